// C functions over the feature compilers and the plan validator. A compiler
// is built for the length of the call and hands its new problem out in a new
// problem handle; the compiler, with its plan mapping, is gone when the call
// returns. The validator likewise lives for one call.
#include "planner/capi/capi_internal.hpp"
#include "planner/foundation/environment.hpp"
#include "planner/compilers/intermediate_effects_compiler.hpp"
#include "planner/compilers/temporal_uncertainty_compiler.hpp"
#include "planner/compilers/usertype_fluents_compiler.hpp"
#include "planner/compilers/validator.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/plans/time_triggered_plan.hpp"

using ruvex::capi::guarded;
using ruvex::capi::make_handle;
using ruvex::capi::null_handle;
using ruvex::capi::TO_CXX_PTR;

extern "C" {

ruvex_problem ruvex_problem_temporal_uncertainty_compiler(ruvex_problem p) {
  return guarded(null_handle<ruvex_problem>(), [&] {
    ruvex::model::TemporalUncertaintyCompiler compiler(TO_CXX_PTR(p, "p"));
    return make_handle<ruvex_problem>(compiler.get_new_problem());
  });
}

ruvex_problem ruvex_problem_intermediate_effects_compiler(ruvex_problem problem) {
  return guarded(null_handle<ruvex_problem>(), [&] {
    auto p = TO_CXX_PTR(problem, "p");
    // Read on every call: the option may change between calls.
    ruvex::rational epsilon =
        ruvex::rational_from_string(p->environment().configuration.options().plan_epsilon);
    ruvex::model::IntermediateEffectsCompiler compiler(p, std::move(epsilon));
    return make_handle<ruvex_problem>(compiler.get_new_problem());
  });
}

ruvex_problem ruvex_problem_usertype_fluents_compiler(ruvex_problem p) {
  return guarded(null_handle<ruvex_problem>(), [&] {
    ruvex::model::UserTypeFluentsCompiler compiler(TO_CXX_PTR(p, "p"));
    return make_handle<ruvex_problem>(compiler.get_new_problem());
  });
}

// 1 for a valid plan, 0 for an invalid one (the reason goes to the log),
// -1 with the last error message when the plan cannot be checked.
int ruvex_ttplan_validate(ruvex_problem problem, ruvex_ttplan plan) {
  return guarded(-1, [&] {
    auto p = TO_CXX_PTR(problem, "problem");
    // Simulated effects run the caller's callbacks.
    const auto pin = ruvex::capi::pin_call_environment();
    ruvex::TTValidator validator(p->environment(), p);
    std::shared_ptr<ruvex::TimeTriggeredPlan> steps = TO_CXX_PTR(plan, "plan");
    return validator.check_validity(steps) ? 1 : 0;
  });
}

}  // extern "C"
