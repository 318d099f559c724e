// The C function of the SMT planner: it stores its bound as the problem's
// "smt-max-horizon", solves once and hands out the plan. No plan is the null
// handle with no error message; a failure is the null handle with the
// error's text.
#include "planner/capi/capi_internal.hpp"
#include "planner/foundation/environment.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/plans/time_triggered_plan.hpp"
#include "planner/smt/smt.hpp"
#include "planner/transformations/planner.hpp"

using namespace ruvex;
using namespace ruvex::capi;

extern "C" {

ruvex_ttplan ruvex_do_smt_planning(ruvex_problem problem, long bound) {
  return guarded(null_handle<ruvex_ttplan>(), [&] {
    auto p = TO_CXX_PTR(problem, "problem");
    // The bound stays in the environment after the call, whatever happens.
    p->environment().configuration.set_value("smt-max-horizon", static_cast<std::int64_t>(bound));
    refuse_effects_over_intervals(*p, "The SMT planner");
    refuse_contains_with_duration(*p, "The SMT planner");
    SmtPlanner planner(p->environment(), p);
    auto plan = std::dynamic_pointer_cast<TimeTriggeredPlan>(planner.solve());
    return plan ? make_handle<ruvex_ttplan>(plan) : null_handle<ruvex_ttplan>();
  });
}

}  // extern "C"
