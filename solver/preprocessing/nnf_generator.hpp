#pragma once
// Negation normal form.
//
// Equivalences are replaced by two clauses and negations pushed down until
// they stand only on atoms. The partial form keeps the equivalences that
// define a Boolean constant and are reached from the root through
// conjunctions only. Only the term manager's and, or, not and iff are
// connectives; every other term is a leaf and is never entered. The result
// is equivalent and introduces no symbol, so nothing is recorded.
//
// Both passes are iterative post-order walks over the DAG; each node (with
// its polarity, in the negation pass) is rewritten once per call, and the
// caches keep their storage from call to call.

#include <vector>

#include "solver/base/hashtable.hpp"
#include "solver/terms/term.hpp"
#include "solver/terms/theory_lit.hpp"

namespace zelk {

class TermManager;

class NNFGenerator {
 public:
  explicit NNFGenerator(TermManager* tm) : tm_(tm) {}

  // The full negation normal form.
  const Term_* operator()(const Term_* formula) { return push_not(elim_iff<false>(formula)); }
  // Keeps the top-level equivalences that define a Boolean constant.
  const Term_* apply_partial(const Term_* formula) { return push_not(elim_iff<true>(formula)); }

  template <bool KeepDefinitions>
  const Term_* elim_iff(const Term_* formula);
  const Term_* push_not(const Term_* formula);

 private:
  bool is_connective(const Term_* t) const;

  TermManager* tm_;
  hsh::HashMap<TheoryLit, const Term_*> neg_cache_;
  hsh::HashMap<const Term_*, const Term_*> iff_cache_;
  std::vector<const Term_*> work_;
  std::vector<bool> flags_;
  std::vector<const Term_*> args_;
};

}  // namespace zelk
