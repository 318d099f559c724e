// C functions over the feature compilers. Each builds its compiler for the
// length of the call and hands the new problem out in a new problem handle;
// the compiler, with its plan mapping, is gone when the call returns.
#include "planner/capi/capi_internal.hpp"
#include "planner/compilers/temporal_uncertainty_compiler.hpp"
#include "planner/model/problem_instance.hpp"

using ruvex::capi::guarded;
using ruvex::capi::make_handle;
using ruvex::capi::null_handle;
using ruvex::capi::TO_CXX_PTR;

extern "C" {

ruvex_problem ruvex_problem_temporal_uncertainty_compiler(ruvex_problem problem) {
  return guarded(null_handle<ruvex_problem>(), [&] {
    ruvex::model::TemporalUncertaintyCompiler compiler(TO_CXX_PTR(problem));
    return make_handle<ruvex_problem>(compiler.get_new_problem());
  });
}

}  // extern "C"
