#pragma once
// The watch lists of the floating-point search over intervals.
//
// For every term, the constraints to examine again when a bound on that term
// is asserted. A learnt constraint watches the term of each of its bounds;
// an asserted atom watches the leaves of its atom as the interval engines see
// them: constants (numerals and rounding modes included) and variable terms,
// never the arithmetic terms between them, since bounds are only ever
// asserted on leaves. One manager lives for one check; constraints are the
// search's and are never unregistered.

#include <vector>

#include "solver/base/hashtable.hpp"
#include "solver/fp/fpicdomain.hpp"
#include "solver/terms/term.hpp"

namespace zelk {

class TermManager;

namespace fp {

class FpIntervalConstraintDepManager {
 public:
  using WatchList = std::vector<const FpConstraint*>;

  FpIntervalConstraintDepManager(TermManager* tm, FpIntervalDomain& d);
  FpIntervalConstraintDepManager(const FpIntervalConstraintDepManager&) = delete;
  FpIntervalConstraintDepManager& operator=(const FpIntervalConstraintDepManager&) = delete;

  // Appends c to the watch lists of the terms it mentions (in registration
  // order; a bound constraint naming a term twice is listed twice).
  void register_constraint(const FpConstraint* c);

  // The constraints watching t, or null when none does.
  const WatchList* watches_of(const Term_* t) const {
    auto it = watches.find(t);
    return it == watches.end() ? nullptr : &it->second;
  }

  // The walk's callback over an atom: lists c under each leaf it meets.
  class DepVisitor {
   public:
    DepVisitor(FpIntervalConstraintDepManager* owner, const FpConstraint* c) : owner_(owner), c_(c) {}
    int visit(const Term_* u, bool preorder);

   private:
    FpIntervalConstraintDepManager* owner_;
    const FpConstraint* c_;
  };

  hsh::HashMap<const Term_*, WatchList> watches;

 private:
  TermManager* manager_;
  FpIntervalDomain& domain_;
  // The walk's visit marks, kept for their storage.
  std::vector<bool> marks_;
};

}  // namespace fp
}  // namespace zelk
