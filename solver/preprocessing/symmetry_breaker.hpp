#pragma once
// Symmetry breaking over constants of uninterpreted sorts.
//
// A set of constants is symmetric when every permutation of it maps the
// conjunction of the asserted formulas onto itself, up to the order of the
// operands of and, or, iff and equalities. Exchanging the values of such
// constants in a model gives a model again. So when a conjunct says that a
// term t (holding none of them) equals one of them, the search may take,
// without loss of generality, the first one no earlier term took: for the
// terms t1, t2, ... of such conjuncts the clauses are t1 = c1, then
// t2 = c1 or t2 = c2, and so on. They keep the conjunction satisfiable
// exactly when it is (a model is permuted into them), and the search no
// longer refutes every renaming of a case on its own (pigeons mapped to
// holes: a handful of conflicts instead of a factorial number).
//
// Only the constants that such a conjunct lets a term choose from are tried
// as a set, through the transpositions of one member with each of the
// others, which generate all its permutations. A transposition changes
// only the conjuncts that hold one of its two constants; those are compared
// as multisets of canonical forms, built exactly (no hashing), so a
// symmetry is reported only when it holds. A second set is broken only when
// none of its constants occurs in the clauses of the sets before it, which
// keeps the formulas with those clauses symmetric in it. All work is
// counted against a budget of visited terms; past it, no clause is given.

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "solver/base/hashtable.hpp"
#include "solver/terms/term.hpp"

namespace zelk {

class TermManager;
class Type;

class SymmetryBreaker {
 public:
  explicit SymmetryBreaker(TermManager* tm, std::uint64_t budget = 4000000);

  // Clauses that keep the conjunction of `formulas` satisfiable exactly
  // when it is, each a disjunction of equalities; empty when none is found.
  std::vector<const Term_*> operator()(const std::vector<const Term_*>& formulas);

  // The symmetric sets of the last call, each in order of first occurrence.
  const std::vector<std::vector<const Term_*>>& symmetric_sets() const { return sets_; }

 private:
  // Canonical form of a term; `swap_a` and `swap_b` exchanged when set.
  std::uint32_t canon(const Term_* t, const Term_* swap_a, const Term_* swap_b,
                      hsh::HashMap<const Term_*, std::uint32_t>& memo);
  void operands(const Term_* t, std::vector<const Term_*>& out) const;
  bool candidate(const Term_* t) const;
  bool spend(std::uint64_t n);
  void collect_conjuncts(const std::vector<const Term_*>& formulas);
  void collect_constants();
  bool transposition_keeps(const Term_* a, const Term_* b);
  // The constants a disjunction of equalities t = c1 or t = c2 ... lets t
  // choose from, by term id; empty when `k` has not that form.
  void membership_group(const Term_* k, std::vector<const Term_*>& out) const;
  void find_sets(const std::vector<std::vector<const Term_*>>& groups);
  // The constants among `t`'s subterms into `out` (each once).
  void constants_of(const Term_* t, hsh::HashSet<const Term_*>& out);
  // The term t when `k` says t equals one of `set` (one or more equalities).
  const Term_* membership_term(const Term_* k, const hsh::HashSet<const Term_*>& set);
  void break_set(const std::vector<const Term_*>& set, hsh::HashSet<const Term_*>& used,
                 std::vector<const Term_*>& out);

  TermManager* tm_;
  std::uint64_t budget_;
  std::uint64_t spent_ = 0;
  std::vector<const Term_*> conjuncts_;
  // For each candidate constant, the indexes of the conjuncts that hold it.
  hsh::HashMap<const Term_*, std::vector<std::uint32_t>> occurs_;
  std::map<std::vector<std::uint64_t>, std::uint32_t> forms_;
  hsh::HashMap<const Term_*, std::uint32_t> plain_forms_;
  std::vector<std::vector<const Term_*>> sets_;
};

}  // namespace zelk
