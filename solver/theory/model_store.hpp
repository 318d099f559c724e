#pragma once
// The model handed out after a satisfiable check.
//
// The store answers value queries for any term of the term manager, also
// for terms that preprocessing removed from what the SAT engine saw. It
// works lazily in two stages. Stage 1 (compute) reads what the engines know:
// the truth value of every relevant atom, the theory value of every relevant
// non-Boolean term, and the active preprocessing rewrites. Stage 2
// (compute_full, run by the first value query) feeds these as constraints
// into a private congruence closure, undoes the rewrites newest first so
// that eliminated terms get values, lets the ad hoc calculators choose
// values for the free inputs of applications the free-input eliminator
// replaced, and gives every remaining class a concrete or abstract value
// (abstract values are fresh constants whose names start with "@"). The
// model is then checked against every asserted formula.
//
// Inside the model, a class's value is found by evaluating its
// representative bottom-up under a simplifier that folds values;
// representatives are chosen so that a class holding a value is represented
// by it and no representative contains another member of its class. A value
// query evaluates the queried term itself from the values of its parts:
// operators fold over their arguments' values, and only constants,
// applications of declared functions (at their arguments' values) and what
// folding leaves open are read from the classes, which also hold what the
// engines claimed about compound terms. Every answer is remembered, so later
// queries stay consistent with earlier ones.
//
// Without a theory manager the store is a Boolean model: the values of the
// assigned atoms, and every other term stands for itself.
//
// The store is shared by reference count between the environment and the
// model handles of the C interface; it belongs to one thread. A handle may
// outlive the engines the store was computed from (a reset destroys them) or
// the terms themselves (the environment's destruction, a collection): the
// environment detaches the stores it gives up while handles hold them, so
// that they answer from what they copied, or refuse every query once their
// terms are gone.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "solver/base/configuration.hpp"
#include "solver/base/exception.hpp"
#include "solver/base/qnumber.hpp"
#include "solver/simplification/std_term_simplifier.hpp"
#include "solver/base/hashtable.hpp"
#include "solver/terms/signature.hpp"
#include "solver/terms/term.hpp"

namespace zelk {

class DpllSolver;
class FreeCoder;
class Logger;
class PolarityChecker;
class RewriteStack;
class TermManager;
class TermNormalizer;
class TerminationTest;
class TheoryManager;
class Type;

namespace euf {
class Solver;
}

namespace adhoccalculator {
class AdHocCalculator;
}

class ModelStore {
 public:
  class error : public Exception {
   public:
    explicit error(const std::string& msg) : Exception(msg, true) {}
  };

  // A root whose value at the model's point is irrational (x = 3 making
  // y = x^(1/2) once preprocessing solved the formula for y) has no value a
  // model can give.
  static constexpr const char* kIrrationalRootRefusal =
      "unimplemented: model generation with irrational roots";

  struct ModelData {
    const Term_* term;
    const Term_* value;  // null: a SAT atom; a rewrite: its result
    bool flag;           // the atom's truth; true for a value; a rewrite's is_adhoc
  };

  using TermValue = std::pair<const Term_*, const Term_*>;

  class ModelIterator {
   public:
    ModelIterator(ModelStore* store, std::size_t position) : store_(store), position_(position) {}
    TermValue& operator*();
    ModelIterator& operator++() {
      ++position_;
      return *this;
    }
    bool operator==(const ModelIterator& o) const { return position_ == o.position_; }
    bool operator!=(const ModelIterator& o) const { return position_ != o.position_; }
    std::size_t position() const { return position_; }

   private:
    ModelStore* store_;
    std::size_t position_;
    TermValue current_{nullptr, nullptr};
  };

  ModelStore(TermManager* tm, RewriteStack* rewrites, FreeCoder* free_coder, DpllSolver* dpll,
             TheoryManager* theory_manager, PolarityChecker* polarity, TermNormalizer* normalizer);
  ~ModelStore();
  ModelStore(const ModelStore&) = delete;
  ModelStore& operator=(const ModelStore&) = delete;

  // ---- Sharing ----------------------------------------------------------------
  // Why the environment lets a store go that handles still hold.
  enum class Detach {
    kEnginesGone,  // the engines and preprocessors are destroyed or change
    kTermsGone,    // the term manager or its terms are destroyed
  };
  void keep() { ++refcount_; }
  // Engines gone: finishes stage 2 while they still exist and forgets them;
  // later queries answer from the store's own tables. Terms gone: drops
  // everything that refers to terms; later queries raise `reason_text`.
  void detach(Detach why, const std::string& reason_text);
  // Raises the reason a detached store can no longer answer.
  void check_answerable() const;
  // Drops one reference; destroys the store with the last one.
  static void release(ModelStore* s);
  std::uint64_t refcount() const { return refcount_; }

  // Where the model handles of the C interface leave the reason of a failed
  // query (the message text of the environment the model comes from); null
  // when there is none, and again once that environment is gone.
  void set_failure_note(std::string* note) { failure_note_ = note; }
  std::string* failure_note() const { return failure_note_; }

  void set_logger(Logger* l);
  // The test the computation and the value queries poll: a stop raises
  // there and leaves the store as it was before the query, answering the
  // next one.
  void set_termination_test(const TerminationTest* t);
  Logger& log(int level);
  bool logging(int level) const;

  // ---- Computation --------------------------------------------------------
  void add_formula(const Term_* f) { formulas_.push_back(f); }
  // Stage 1. A failure (a theory that refuses model values) is kept and
  // raised again by every later query.
  void compute();
  void compute_full();
  // Runs stage 2 and the model check once; raises "Invalid model".
  void check_compute_full();
  bool debug_check();
  void add_model_constraint(const Term_* atom, bool polarity);
  void init_aux_structures();
  void test_init_aux_structures();
  void register_ad_hoc_rule(SymbolTag::tag tag, adhoccalculator::AdHocCalculator* c);
  void register_ad_hoc_rules();
  std::uint32_t state() const { return state_; }

  // ---- Values -----------------------------------------------------------------
  const Term_* get_normalized(const Term_* t, bool normalize);
  // With `chain` (a write chain whose index t is), a value of a finite sort
  // that another class already holds is taken, where one can be, from a
  // class that neither holds another index of the chain nor is read at
  // through the chain's class.
  int set_abstract_model_value(const Term_* t, int counter, bool fresh,
                               const Term_* chain = nullptr);
  // Whether giving t the value c would change what the write chain `chain`
  // reads at c's class: c's class holds another of its indices, or a read of
  // an array of the chain's class.
  bool collides_with_chain(const Term_* t, const Term_* c, const Term_* chain);
  // Whether giving t the value c would change what a read at t's class
  // finds: a write chain of the read's array class writes, at c's class, an
  // element the read's class does not hold (the engines' congruence closure
  // here does not read through writes, so merging would not conflict).
  bool collides_with_reads(const Term_* t, const Term_* c);
  // With `evaluate` unset, only values classes hold count (no evaluation).
  const Term_* array_class_value(const Term_* r, std::vector<const Term_*>& members,
                                 bool evaluate);
  // The value of write m built from its arguments' values; null when one
  // has none.
  const Term_* write_value(const Term_* m, bool evaluate);
  // A constant array of t's sort whose element is a value of its own (fresh:
  // one for t alone).
  const Term_* default_array(const Term_* t, int* counter, bool fresh);
  // When x's class holds a write chain over a constant array (or a bare
  // constant array): values for the chain's indices and elements and the
  // constant array's element, then the chain's value.
  // With `finite_indices_only`, values only the chain's indices of a sort
  // with finitely many values, and returns null.
  const Term_* value_const_chain(const Term_* x, int* counter, bool fresh,
                                 std::vector<const Term_*>& members,
                                 bool finite_indices_only = false);
  const Term_* get_abstract_model_value(const Term_* t);
  const Term_* assign_free_constants(const Term_* t, int* counter);
  bool unmergeable_terms(const Term_* a, const Term_* b);
  // t's value, computed from the values of its parts (evaluation).
  const Term_* get_value(const Term_* t);
  ModelIterator begin();
  ModelIterator end();
  const Term_* make_number(const QNumber& n, const Type* sort);
  const Term_* make_number(int n, const Type* sort);
  bool is_good_model_value(const Term_* t) const;
  void dump_congruence_classes(std::ostream& out);
  void dump_congruence_classes();

  // ---- Access (calculators and tests) ------------------------------------------
  // False for a Boolean-only store, which has values for assigned atoms alone.
  bool with_theories() const { return with_theories_; }
  TermManager* get_term_manager() const { return term_manager_; }
  FreeCoder* get_free_coder() const { return free_coder_; }
  TheoryManager* get_theory_manager() const { return theory_manager_; }
  euf::Solver* get_euf() const { return euf_; }
  const hsh::HashMap<const Term_*, const Term_*>& values() const { return values_; }
  // Sets t's value; a Boolean constant's value is an input of every
  // normalisation, which then starts afresh.
  void set_value(const Term_* t, const Term_* v);
  const std::vector<const Term_*>& terminals() const { return terminals_; }
  const std::vector<int>& bool_vars() const { return bool_vars_; }
  const std::vector<ModelData>& atom_values() const { return atom_values_; }
  const std::vector<ModelData>& rewrites() const { return rewrites_; }
  std::size_t num_ad_hoc_rules() const { return adhoc_rules_.size(); }
  adhoccalculator::AdHocCalculator* ad_hoc_rule(SymbolTag::tag tag) const;

 private:
  class ModelRootSelector;
  class ModelTermSimplifier;

  // Drops the pointers to the environment's components.
  void forget_engines();
  // Destroys what stage 2 built: the private engine, its representative
  // selector and the calculators.
  void drop_private_engine();
  // Polls the termination test every kPollInterval calls: the loops of the
  // computation and of evaluation call it once per term they handle.
  void poll() const;
  // Stage 2 and its model check; a stop there goes back to stage 1.
  void compute_full_or_roll_back();

  // t under the environment's normaliser, with nothing recorded as a
  // preprocessing rewrite.
  const Term_* normalize(const Term_* t);
  void find_terminals();
  void do_compute();
  void init_iter_terminals();
  // Tells t to the private engine when it has no node yet.
  void tell(const Term_* t);
  bool known(const Term_* t) const;
  const Term_* rep(const Term_* t) const;
  bool is_bool_connective(const Term_* t) const;
  bool is_bool_constant(const Term_* t) const;
  // Terms collected in mode `mode` (0 all, 1 Boolean, 2 non-Boolean, 3
  // all, if-then-else excluded, 4 all and the floating-point operations
  // whose results may be unspecified) in pre-order or post-order.
  void collect_transcendentals(const Term_* atom, hsh::HashSet<const Term_*>& seen);
  // Whether the theories interpret exp, sin and pi (the non-linear solver is
  // on): a model where they take part is then refused, since their values
  // at rational points are irrational. Elsewhere (an auxiliary solver with
  // the non-linear solver off) they are uninterpreted, valued by the
  // classes.
  bool interprets_transcendentals() const;
  // Whether t is exp, sin, pi, log, asin or a power other than a root.
  bool defined_through_transcendentals(const Term_* t) const;
  // What folding leaves of an application of exp, sin, log, asin or pow to
  // values: r itself where it is unspecified (an even root of a negative
  // number, valued by the classes); a refusal otherwise. (Other roots of
  // numbers fold to their exact values.)
  const Term_* transcendental_value(const Term_* r);
  void collect_terminals(const Term_* t, int mode, bool preorder, hsh::HashSet<const Term_*>& seen,
                         std::vector<const Term_*>& out) const;
  // Sorts representatives or terminals in the model order.
  void model_sort(std::vector<const Term_*>& terms);
  // t's value from the bottom up: operators folded over their arguments'
  // values; constants, declared functions at argument values and what
  // folding leaves open valued through the classes. Recorded in `values_`.
  const Term_* evaluate(const Term_* t);
  // t's value read from its class (a constant, an application), a default
  // given and asserted when the class has none. Recorded in `values_`.
  const Term_* class_value_query(const Term_* t);
  // The number a division by zero stands for (v itself for any other value).
  const Term_* number_of_division_by_zero(const Term_* v);
  // Whether t applies an operation whose result the options may leave
  // unspecified: a conversion of floating point to a bit-vector (out of
  // range) or the minimum or maximum of floating point (of two zeros of
  // opposite signs); also a bit-vector division or remainder where division
  // by zero is left unspecified.
  bool may_be_unspecified(const Term_* t) const;
  // When such an operation at the values of t's arguments is left open by
  // folding and its class has no value, chooses one by the operation's
  // rules; returns the abstract value counter.
  int value_unspecified(const Term_* t, int counter, bool fresh);
  const Term_* default_value(const Type* sort);
  // Values for the array classes still without one, consistent with the
  // reads that reach them, and for the reads that wait for their arrays;
  // returns the abstract value counter.
  int value_array_classes(int counter, const std::vector<const Term_*>& waiting);
  hsh::HashSet<const Term_*> arrays_settled_by_members(const std::vector<const Term_*>& reps);
  void reads_reaching(const Term_* r, const std::vector<const Term_*>& reads,
                      std::vector<TermValue>& out);
  int value_from_reads(const Term_* r, const std::vector<TermValue>& reads, int counter);
  // t's value: its class's representative when that is a value (a class
  // holding a value is represented by it), else t evaluated (or, without
  // `evaluate`, the representative).
  const Term_* class_value(const Term_* t, bool evaluate);
  // The members of r's class with operator `tag`, oldest first. Array
  // values are built in one form, so any write or read of a class whose
  // arguments have values gives the class the same value; the order only
  // has to repeat from run to run.
  void class_members_of_kind(const Term_* r, SymbolTag::tag tag, std::vector<const Term_*>& out);

  std::uint64_t refcount_ = 1;
  TermManager* term_manager_;
  FreeCoder* free_coder_;
  RewriteStack* rewrite_stack_;
  DpllSolver* dpll_;
  TheoryManager* theory_manager_;
  PolarityChecker* polarity_checker_;
  TermNormalizer* normalizer_;
  const TerminationTest* termination_test_ = nullptr;
  static constexpr std::uint32_t kPollInterval = 64;
  mutable std::uint32_t polls_ = 0;
  Logger* logger_;
  bool owns_logger_ = true;
  euf::Solver* euf_ = nullptr;
  ModelRootSelector* root_selector_ = nullptr;
  std::uint32_t state_ = 0;
  // Values are computed over theories (not a Boolean model only).
  bool with_theories_;
  const Configuration::Theory* theory_config_;
  // Set when the store can no longer answer: the reason it raises.
  std::string unanswerable_;
  std::string* failure_note_ = nullptr;
  // Detached because its terms are gone: nothing may read a term any more.
  bool terms_gone_ = false;
  StdTermSimplifier simplifier_;
  std::vector<const Term_*> formulas_;
  std::vector<const Term_*> terminals_;
  std::vector<const Term_*> theory_terminals_;
  std::vector<int> bool_vars_;
  std::vector<const Term_*> iter_terminals_;
  hsh::HashMap<const Term_*, const Term_*> values_;
  hsh::HashMap<const Type*, const Term_*> abstract_values_;
  hsh::HashMap<int, adhoccalculator::AdHocCalculator*> adhoc_rules_;
  std::vector<ModelData> atom_values_;
  std::vector<ModelData> rewrites_;
  std::vector<const Term_*> work_stack_;
  std::vector<const Term_*> args_;
  std::vector<const Term_*> iter_args_;
  // The normal forms of earlier walks, and what they were read from: the
  // merges of the private engine, the Boolean constants valued, the
  // simplifier that folded. They hold while all of these stay the same.
  hsh::HashMap<const Term_*, const Term_*> norm_cache_;
  struct NormStamp {
    std::uint64_t merges = 0;
    std::uint64_t bool_values = 0;
    const void* simplifier = nullptr;
    bool simplifying = false;
    bool operator==(const NormStamp&) const = default;
  };
  NormStamp norm_stamp_;
  std::uint64_t bool_values_set_ = 0;
  hsh::HashSet<const Term_*> on_path_;
  // Terms the model simplifier rebuilds from their own arguments as
  // themselves. Evaluation starts afresh on every call, and rebuilding a
  // long array value write by write costs a walk of its chain per write.
  hsh::HashSet<const Term_*> rebuilt_as_self_;
  // Array values that evaluated to themselves, their class represented by
  // them. Values keep their classes' representatives, so such a value
  // evaluates to itself again and is not walked down: a model holding the
  // values of many prefixes of a long write chain would otherwise walk each
  // of them on every evaluation that reaches it.
  hsh::HashSet<const Term_*> self_values_;
  // Write chains known to be in the one form of array values, each with its
  // constant array's element: a write over such a chain is checked against
  // its top alone, not walked (a value of n writes built write by write
  // would cost n walks of its chain).
  hsh::HashMap<const Term_*, const Term_*> canonical_chains_;
};

}  // namespace zelk
