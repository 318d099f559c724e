// Reading a fluent's value from the search state lent to a custom heuristic or
// a simulated effect.
#include "planner/capi/capi_internal.hpp"
#include "planner/plans/search_state.hpp"

using namespace ruvex;
using namespace ruvex::capi;

extern "C" ruvex_expr ruvex_state_get_value(ruvex_classical_state state,
                                            ruvex_interpretation interpretation,
                                            ruvex_expr fluent) {
  return guarded(ruvex_expr{nullptr}, [&] {
    Node* reference = TO_CXX_PTR(fluent, "fluent");
    // The state and the interpretation are lent by the planner for the call.
    const auto* s =
        static_cast<const SearchState*>(lent_object(state.repr, LentKind::state, "state"));
    const auto* map = static_cast<const Interpretation*>(
        lent_object(interpretation.repr, LentKind::interpretation, "interpretation"));
    return ruvex_expr{s->value(*map, reference)};
  });
}
