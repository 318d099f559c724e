/*
 * Runs one constraint through a private propagation engine and turns the difference between the
 * engine's intervals and the trail's into new bound elements. `deduce` has the engine check the
 * constraint, then compares each interval the engine wrote with the trail's interval for that
 * term. Nothing here puts the results on the trail; that is left to the caller.
 */
#include "solver/fp/fpicdeduction.hpp"

#include "solver/fp/fp_solver_helpers.hpp"
#include "solver/fp/fpicdomain.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk::fp {

FpIntervalDeductionManager::FpIntervalDeductionManager(Logger* logger, FpIntervalDomain& domain,
                                                       int single_propagation_limit)
    : domain_(domain), engine_(logger, domain, true, 1) {
  engine_.set_single_propoagation_limit(single_propagation_limit);
}

// Only the address is kept, so the record must outlive its use here.
void FpIntervalDeductionManager::set_stats(FpIcp::stats& stats) {
  statistics_ = &stats;
  engine_.set_stats(&stats);
}

void FpIntervalDeductionManager::set_rounding_value(const Term_* term,
                                                    IEEEFloat::rounding_mode mode) {
  engine_.set_rounding_value(term, mode);
}

bool FpIntervalDeductionManager::is_unit(FpBoundsTrail& trail, const FpConstraint& constraint) {
  if (trail.empty_term != nullptr) return false;
  return engine_.is_unit(trail.values, constraint);
}

bool FpIntervalDeductionManager::deduce(FpBoundsTrail& trail, const FpConstraint& constraint,
                                        std::vector<const FpBoundElement*>& out) {
  // Counted before the early exit, so calls on a trail already in conflict are included.
  if (statistics_ != nullptr) ++statistics_->calls;
  if (trail.empty_term != nullptr) return false;
  if (!engine_.check_sat(trail.values, constraint, 1, true)) return false;
  // Cleared only after the check succeeds, which keeps `out` intact on a conflict; true with an
  // empty `out` means no reportable bound moved.
  out.clear();
  TermManager* tm = domain_.get_manager();
  for (auto& entry : engine_.written()) {
    const Term_* t = entry.first;
    // Only the variables of the floating-point layer get bounds; constants
    // (numerals included) already are single values.
    if (!is_terminal(tm, t)) continue;
    if (t->get_arity() == 0 && tm->is_number(t->get_symbol(), nullptr)) continue;
    const FpValueInterval& now = entry.second;
    // If t goes from [1, 5] to [1, 3], only `t <= 3` is made.
    const FpValueInterval& before = trail.get_interval(t);
    // Exact patterns: -0 and +0 differ, so a move between them is reported.
    if (!(IEEEFloat::Packed(now.lower.back()) == IEEEFloat::Packed(before.lower.back())))
      out.push_back(domain_.make_element(t, true, now.lower.back()));
    if (!(IEEEFloat::Packed(now.upper.back()) == IEEEFloat::Packed(before.upper.back())))
      out.push_back(domain_.make_element(t, false, now.upper.back()));
  }
  return true;
}

}  // namespace fp
