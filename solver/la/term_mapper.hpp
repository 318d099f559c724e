#pragma once
// The dictionary between terms and the simplex.
//
// The mapper gives every arithmetic leaf term (a constant, an uninterpreted
// application, a non-linear product, ...) a variable id, translates atoms and
// arithmetic terms into linear terms, gives every atom one constraint index
// per polarity, and keeps the two-way map between constraint indices and
// theory literals. Variable ids and constraint indices come from two
// counters starting at 1 (0 means none) and are given back from the top, so
// its owner undoes everything in stack order.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "solver/base/exception.hpp"
#include "solver/base/logger.hpp"
#include "solver/la/linear_term.hpp"
#include "solver/base/hashtable.hpp"
#include "solver/terms/term.hpp"
#include "solver/terms/theory_lit.hpp"

namespace zelk {
class TermManager;
class TheoryEq;
}  // namespace zelk

namespace zelk::la {

class LinearTermMapper {
 public:
  // A term the mapper cannot translate; the message names it.
  class error : public Exception {
   public:
    explicit error(const std::string& msg) : Exception(msg, false) {}
  };

  // A received theory equality, by its two terms in the equality's order.
  struct TEqKey {
    const Term_* left;
    const Term_* right;
    bool operator==(const TEqKey& o) const { return left == o.left && right == o.right; }
  };
  struct TEqKeyHash {
    std::uint64_t operator()(const TEqKey& k) const;
  };

  explicit LinearTermMapper(TermManager* tm);
  ~LinearTermMapper();
  LinearTermMapper(const LinearTermMapper&) = delete;
  LinearTermMapper& operator=(const LinearTermMapper&) = delete;

  void set_logger(Logger* logger);
  Logger* get_logger() const { return logger_; }
  TermManager* get_term_manager() const { return term_manager_; }
  // The logger set to section "MAPPER" at the given level, "MAPPER - " written.
  Logger& log(int level);

  LinearTerm::op get_op(const Term_* t) const;
  int variable(const Term_* t, bool lookup_only);
  void set_variable(int var, const Term_* t);
  // The term of a variable, null when none.
  const Term_* term(int var) const;

  LinearTerm make_linear(const Term_* t, bool negated);
  // make_linear into `out`; a term that cannot be translated releases the
  // variables made on the way and leaves `out` as it was.
  void make_linear_or_release(const Term_* t, bool negated, LinearTerm& out);
  // make_linear when it needs no new variable; otherwise the new ids are
  // released again and the answer is false.
  bool get_linear(const Term_* t, LinearTerm& out);

  int map_term(const Term_* atom, bool negated, LinearTerm* out, bool record_lit);
  int do_map_term(const Term_* atom, bool negated, LinearTerm* out);
  // The constraint index of a received equality, given on first use; `out`
  // receives the linear term of its interface-equality atom.
  int map_teq(const TheoryEq* eq, LinearTerm* out);
  void map_constr_to_lit(int index, TheoryLit lit);
  LinearTerm linear_term(int index);
  TheoryLit constraint_to_lit(int index) const;
  int lit_to_constraint(TheoryLit lit) const;
  bool is_mapped(const Term_* atom) const {
    return atom_constraints_.find(atom) != atom_constraints_.end();
  }

  void unmap_term(const Term_* atom);
  void unmap_teq(const TheoryEq* eq);
  void free_vars_upto(int bound);
  void free_constraint(int) { --next_constraint_; }

  // The counters, read and advanced by the owner and the arithmetic extensions.
  int next_var() const { return next_var_; }
  int next_constraint() const { return next_constraint_; }
  int take_var() { return next_var_++; }
  int take_constraint() { return next_constraint_++; }
  // Variables made for products of two non-numeral factors, oldest first.
  const std::vector<int>& nonlinear_vars() const { return nonlinear_vars_; }

 private:
  TermManager* term_manager_;
  Logger* logger_;
  bool owns_logger_ = true;
  int next_constraint_ = 1;
  int next_var_ = 1;
  hsh::HashMap<const Term_*, int> term_to_var_;
  hsh::HashMap<int, const Term_*> var_to_term_;
  // Per atom: the index of the atom and of its negation, 0 while unassigned.
  hsh::HashMap<const Term_*, std::pair<std::uint64_t, std::uint64_t>> atom_constraints_;
  std::vector<TheoryLit> constraint_lits_;
  hsh::HashMap<TEqKey, int, TEqKeyHash> teq_constraints_;
  hsh::HashMap<TheoryLit, int> lit_constraints_;
  std::vector<int> nonlinear_vars_;
};

}  // namespace zelk::la
