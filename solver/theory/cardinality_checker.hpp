#pragma once
// The finite-cardinality check of the equality solver's model.
//
// The congruence closure treats terms of uninterpreted functions as opaque,
// so a model of it may have more classes of a finite sort (bit-vectors,
// floating point, rounding modes) than the sort has values. On a full
// Boolean model, with models asked for or not, the check counts the classes
// of every finite sort. Where a sort has too many, it first tries to fix the
// model by equating each class representative with the value another theory
// gives it; the fix is kept (and asserted around model building) when the
// engine accepts it, the sort then fits and, for rounding modes and floating
// point, every class has such a value.
// When it does not, the check queues lemmas: for a bit-vector sort of fewer
// than 256 values one clause per representative, stating that it is one of
// the sort's numerals; otherwise one clause stating that two
// representatives are equal, whose equalities the search then tries first.
// With models, the clauses' atoms reach the model like the problem's own.
//
// Representatives that received their numeral clause are remembered, so the
// clause is made once; the memory follows the backtrack points, so a clause
// dropped with a popped point is made again after it.
//
// With interpolation a clause's new equalities join the groups whose
// symbols they use, and its justification names them: a clause all of
// whose equalities lie on one side is that side's fact (false for A, true
// for B); one that mixes the sides would need an interpolant of the sort's
// size over shared terms, which is refused by name.
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "solver/base/exception.hpp"
#include "solver/base/hashtable.hpp"
#include "solver/terms/term.hpp"
#include "solver/terms/theory_lit.hpp"
#include "solver/terms/theory_solver.hpp"

namespace zelk {

class Logger;
class QNumber;
class TermManager;
class Term_;
class Type;

namespace euf {
class Solver;
}

namespace itp {
class TheoryAtomClassifier;
}

namespace proof {
class Proof;
}

class CardinalityChecker {
 public:
  class error : public Exception {
   public:
    explicit error(const std::string& msg) : Exception(msg, true) {}
  };

  explicit CardinalityChecker(euf::Solver* engine);
  ~CardinalityChecker();
  CardinalityChecker(const CardinalityChecker&) = delete;
  CardinalityChecker& operator=(const CardinalityChecker&) = delete;

  void add_theory_solver(TheorySolver* s) { theory_solvers_.push_back(s); }
  void set_logger(Logger* l);
  Logger& log(int level);

  // True when lemmas were queued for a violated sort.
  bool check();
  // Whether `check` reads the theories' model values: only a sort with more
  // classes than values is mended from them, so without one the model need
  // not be built for it.
  bool needs_model() const;
  bool has_lemmas() const { return !lemmas_.empty(); }
  TheorySolver::LemmaDesc get_lemma(std::vector<TheoryLit>& out);
  // The justification of the clause the last get_lemma gave (the engine
  // asks for it right after taking the clause).
  proof::Proof* get_lemma_proof(void* handle);
  void retract_lemma(void* handle);
  const Term_* get_theory_interpolant(itp::TheoryAtomClassifier* c, proof::Proof* p);
  // A clause of one side needs no split: its justification comes back
  // whole as the first half.
  std::pair<proof::Proof*, proof::Proof*> split_mixed_proof(itp::TheoryAtomClassifier* c,
                                                            proof::Proof* p);

  void begin_build_model();
  void end_build_model();

  void push_backtrack_point();
  void pop_backtrack_point();

  // The first value another solver gives `t`, or `t` itself.
  const Term_* get_value(const Term_* t);
  // The numerals 0 .. n-1 of a bit-vector sort; nothing for other sorts.
  void create_numbers(const Type* sort, std::uint64_t n, std::vector<const Term_*>& out);

  bool model_fix_pending() const { return model_fix_pending_; }
  const std::vector<const Term_*>& model_fix_equalities() const { return model_fix_equalities_; }
  std::size_t num_queued_lemmas() const { return lemmas_.size(); }
  std::uint64_t small_domain_limit() const { return small_domain_limit_; }

 private:
  // Sorts in order of first appearance with their class counts; sorts are
  // one key exactly when they are one sort.
  struct Occurrences {
    std::vector<const Type*> sorts;
    std::vector<std::uint64_t> counts;
    hsh::HashMap<const Type*, std::size_t> index;
  };

  // Whether the sort has finitely many values (Bool aside, whose classes
  // are the truth values) and how many.
  bool finite_size(const Type* sort, QNumber* size) const;
  bool exceeds(const Type* sort, std::uint64_t count) const;
  std::uint64_t classes_of(const Type* sort) const;
  void count_classes(const std::vector<const Term_*>& reps, Occurrences& occ) const;
  bool violated(const Type* sort, std::uint64_t count);
  bool do_check_fix_euf_model(const std::vector<const Term_*>& reps, const Occurrences& occ);
  bool do_check_generate_lemmas(const std::vector<const Term_*>& reps, const Occurrences& occ);
  bool is_known(const Term_* t) const;
  // 0 when every equality of the clause justified by `p` may be coloured
  // A, 1 when every one may be coloured B (preferred), -1 otherwise.
  int side_of(itp::TheoryAtomClassifier* c, proof::Proof* p) const;

  euf::Solver* euf_solver_;
  TermManager* term_manager_;
  std::vector<TheorySolver*> theory_solvers_;
  Logger* logger_;
  bool owns_logger_ = true;
  hsh::HashSet<const Term_*> instantiated_;
  // Insertion order of `instantiated_` and its size at each open backtrack
  // point, so that a pop forgets what was instantiated under it.
  std::vector<const Term_*> instantiated_trail_;
  std::vector<std::size_t> instantiated_marks_;
  std::uint64_t small_domain_limit_ = 256;
  std::deque<std::vector<TheoryLit>> lemmas_;
  std::vector<const Term_*> last_lemma_atoms_;
  bool model_fix_pending_ = false;
  std::vector<const Term_*> model_fix_equalities_;
};

}  // namespace zelk
