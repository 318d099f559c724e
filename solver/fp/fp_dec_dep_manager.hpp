#pragma once
// The order in which the interval search branches on floating-point terms.
//
// The manager lives as long as the interval solver. From every atom the
// solver accepts it learns which variable terms an equation defines from
// other variable terms ("x = y + z" defines x from y and z) and which
// variable terms occur at all. Each check the solver fills `active` with the
// literals it was given and calls compute_order: terms that no equation
// defines form the first group, the defined ones the second, and within a
// group a term another one is (actively) defined from comes first, ties and
// cycles going by term id. The decision heuristic splits the first term of
// the first group whose interval is not a single value, and looks at the
// second group only when the first one is settled: once the inputs of a
// definition are fixed, propagation usually fixes the defined term itself.
//
// A dependency recorded under an atom counts only while the atom's positive
// literal is active, so a definition asserted false orders nothing.

#include <cstddef>
#include <vector>

#include "solver/base/hashtable.hpp"
#include "solver/terms/term.hpp"
#include "solver/terms/theory_lit.hpp"

namespace zelk {

class TermManager;

namespace fp {

class FpDecDepManager {
 public:
  explicit FpDecDepManager(TermManager* tm);
  FpDecDepManager(const FpDecDepManager&) = delete;
  FpDecDepManager& operator=(const FpDecDepManager&) = delete;

  // Records the dependencies and the floating-point variables of one atom.
  void tell_atom(const Term_* atom);

  // Whether `a` is defined, under an active literal, from `b` (directly).
  bool depends_on(const Term_* a, const Term_* b) const;
  // The variables `t` is defined from under the active literals.
  void get_dependencies(const Term_* t, hsh::HashSet<const Term_*>& out) const;

  // Rebuilds `order` and `order_split` from the told atoms and `active`.
  void compute_order();

  // The literals of the current check; the solver fills and clears it.
  hsh::HashSet<TheoryLit> active;
  // Decision order: order[0, order_split) are the undefined terms.
  std::vector<const Term_*> order;
  std::size_t order_split = 0;

  // Every floating-point variable met in the told atoms.
  const hsh::HashSet<const Term_*>& get_terms() const { return terms_; }
  // Whether some atom defined `t` (it stays so even when the definition
  // was dropped as circular).
  bool is_defined(const Term_* t) const { return deps_.find(t) != deps_.end(); }

 private:
  using AtomDeps = hsh::HashMap<TheoryLit, hsh::HashSet<const Term_*>>;

  // Adds the floating-point variables of `t` to `out`.
  void collect_variables(const Term_* t, hsh::HashSet<const Term_*>& out);
  // Orders order[begin, end) so that a term comes before the terms defined
  // from it; ties and cycles by increasing id.
  void sort_group(std::size_t begin, std::size_t end);

  TermManager* manager_;
  hsh::HashMap<const Term_*, AtomDeps> deps_;
  hsh::HashSet<const Term_*> terms_;
  // Scratch of sort_group, kept for its storage.
  std::vector<const Term_*> scratch_;
};

}  // namespace fp
}  // namespace zelk
