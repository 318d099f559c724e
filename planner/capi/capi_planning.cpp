// C functions that run the classical planners: each builds its planner over
// the problem's own environment, solves once and hands out the plan. No plan
// is the null handle with no error message; a failure is the null handle with
// the error's text.
#include <cmath>

#include "planner/capi/capi_internal.hpp"
#include "planner/capi/environment.hpp"
#include "planner/classical/iw_planner.hpp"
#include "planner/classical/ruzidoz_planner.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/plans/pot_plan.hpp"

using namespace ruvex;
using namespace ruvex::capi;

namespace {

ruvex_potplan to_potplan_handle(const std::shared_ptr<Plan>& plan) {
  if (!plan) return null_handle<ruvex_potplan>();
  auto pot = std::dynamic_pointer_cast<POTPlan>(plan);
  if (!pot) throw InternalError("The classical planner returned a plan that is not partial-order");
  return make_handle<ruvex_potplan>(pot);
}

ruvex_potplan run_ruzidoz(ruvex_problem problem,
                          ruzidoz::RUzidozPlanner::CustomHeuristic heuristic) {
  auto p = TO_CXX_PTR(problem);
  // A custom heuristic or a simulated effect runs the caller's callbacks.
  const auto pin = pin_call_environment();
  ruzidoz::RUzidozPlanner planner(p->environment(), p, 0, std::move(heuristic));
  return to_potplan_handle(planner.solve());
}

}  // namespace

extern "C" {

ruvex_potplan ruvex_do_ruzidoz_planning(ruvex_problem problem) {
  return guarded(null_handle<ruvex_potplan>(), [&] { return run_ruzidoz(problem, {}); });
}

ruvex_potplan ruvex_do_ruzidoz_planning_with_custom_heuristic(ruvex_problem problem,
                                                              ruvex_heuristic_callback callback,
                                                              void* user_data) {
  return guarded(null_handle<ruvex_potplan>(), [&] {
    // A missing callback would only fail inside the search; refuse it here.
    if (callback == nullptr)
      throw InvalidParameterError("A custom heuristic needs a callback function");
    ruzidoz::RUzidozPlanner::CustomHeuristic heuristic =
        [callback, user_data](const SearchState* state, const Interpretation& interpretation) {
          double value;
          {
            const Lent lent_state(LentKind::state, state);
            const Lent lent_interpretation(LentKind::interpretation, &interpretation);
            value = callback(ruvex_classical_state{lent_state.ticket()},
                             ruvex_interpretation{lent_interpretation.ticket()}, user_data);
          }
          // NaN orders no state: the search would silently lose its way.
          if (std::isnan(value))
            throw InvalidParameterError("The custom heuristic returned NaN, not a number");
          return value;
        };
    return run_ruzidoz(problem, std::move(heuristic));
  });
}

ruvex_potplan ruvex_do_iw_planning(ruvex_problem problem) {
  return guarded(null_handle<ruvex_potplan>(), [&] {
    auto p = TO_CXX_PTR(problem);
    // Simulated effects run the caller's callbacks.
    const auto pin = pin_call_environment();
    iw::IWPlanner planner(p->environment(), p);
    return to_potplan_handle(planner.solve());
  });
}

}  // extern "C"
