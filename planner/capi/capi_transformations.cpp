// C functions that apply one problem transformation each: grounding,
// flattening and bounding. Each builds its transformer for the length of the
// call, takes the new problem and hands it out in a new problem handle; the
// transformer (and with it every table for mapping plans back) is gone when
// the call returns.
#include "planner/capi/capi_internal.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/transformations/bounder.hpp"
#include "planner/transformations/flattener.hpp"
#include "planner/transformations/grounder.hpp"

using ruvex::capi::guarded;
using ruvex::capi::make_handle;
using ruvex::capi::null_handle;
using ruvex::capi::TO_CXX_PTR;

namespace {

// The new problem of the transformer in a new problem handle.
template <typename Transformer, typename... Args>
ruvex_problem transform(Args&&... args) {
  Transformer transformer(std::forward<Args>(args)...);
  return make_handle<ruvex_problem>(transformer.get_new_problem());
}

}  // namespace

extern "C" {

ruvex_problem ruvex_problem_ground(ruvex_problem p, int ground_fluents_and_constants,
                                   int prune_actions) {
  return guarded(null_handle<ruvex_problem>(), [&] {
    return transform<ruvex::model::Grounder>(TO_CXX_PTR(p, "p"), ground_fluents_and_constants == 1,
                                             prune_actions == 1);
  });
}

ruvex_problem ruvex_problem_flatten(ruvex_problem p) {
  return guarded(null_handle<ruvex_problem>(),
                 [&] { return transform<ruvex::model::Flattener>(TO_CXX_PTR(p, "p")); });
}

ruvex_problem ruvex_problem_bound(ruvex_problem p, ruvex_problem bounding_problem) {
  return guarded(null_handle<ruvex_problem>(), [&] {
    auto bounding = TO_CXX_PTR(bounding_problem, "bounding_problem");
    return transform<ruvex::model::Bounder>(TO_CXX_PTR(p, "p"), bounding);
  });
}

}  // extern "C"
