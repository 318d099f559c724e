#pragma once
// The deduction step of the interval search.
//
// For one examined constraint (an asserted atom or a learnt disjunction of
// bounds) the manager runs interval propagation in its own engine over the
// trail's current intervals, in single mode with one pass, and reports every
// bound of a leaf term that moved as a new bound element: at most two, both
// on the one variable the engine narrowed, the lower bound first. A
// propagation that empties an interval is a conflict. Compound terms never
// yield elements, nor do constants.
#include <vector>

#include "solver/fp/fpicp.hpp"

namespace zelk {

class Logger;

namespace fp {

class FpBoundsTrail;

class FpIntervalDeductionManager {
 public:
  FpIntervalDeductionManager(Logger* logger, FpIntervalDomain& domain,
                             int single_propagation_limit);
  FpIntervalDeductionManager(const FpIntervalDeductionManager&) = delete;
  FpIntervalDeductionManager& operator=(const FpIntervalDeductionManager&) = delete;

  // The record the engine and this manager count into from now on.
  void set_stats(FpIcp::stats& stats);
  void set_rounding_value(const Term_* term, IEEEFloat::rounding_mode mode);

  bool is_unit(FpBoundsTrail& trail, const FpConstraint& constraint);
  // False on a conflict (out untouched); otherwise true with the implied
  // bounds in `out`.
  bool deduce(FpBoundsTrail& trail, const FpConstraint& constraint,
              std::vector<const FpBoundElement*>& out);

 private:
  FpIntervalDomain& domain_;
  FpIcp engine_;
  FpIcp::stats* statistics_ = nullptr;
};

}  // namespace fp
}  // namespace zelk
