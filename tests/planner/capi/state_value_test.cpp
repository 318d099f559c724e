// Reading fluent values from a lent search state through the C interface.
#include <gtest/gtest.h>

#include <string>

#include "planner/capi/capi_internal.hpp"
#include "planner/foundation/environment.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/model_factory.hpp"
#include "planner/plans/search_state.hpp"
#include "ruvex.h"

namespace ruvex {
namespace {

// Lends a search state and an interpretation to the C interface and reads fluent values back
// through the resulting handles. The interpretation maps the fluent reference p to 1, and the
// state stores true for p through that same interpretation, so a read needs both handles. Every
// failed read gives a null expression, and the reason is in the last error message.
TEST(StateGetValue, ReadsTheSlotOfTheFluent) {
  Environment env;
  auto& ef = env.expression_factory;
  auto& mf = *env.model_factory;
  auto p = mf.make_fluent("p", mf.make_boolean_type(), {}, {});
  auto q = mf.make_fluent("q", mf.make_boolean_type(), {}, {});
  Interpretation interpretation{{ef.make_fluent_reference(p), 1}};
  SearchState state(2, 1);
  state.set_value(interpretation, ef.make_fluent_reference(p), ef.make_boolean_constant(true));
  // The lent objects hold the addresses of the two locals above, so they are declared after them
  // and destroyed before them.
  const capi::Lent lent_state(capi::LentKind::state, &state);
  const capi::Lent lent_interpretation(capi::LentKind::interpretation, &interpretation);
  ruvex_classical_state s{lent_state.ticket()};
  ruvex_interpretation i{lent_interpretation.ticket()};

  ruvex_expr value = ruvex_state_get_value(s, i, ruvex_expr{ef.make_fluent_reference(p)});
  EXPECT_EQ(value.repr, ef.make_boolean_constant(true));

  // q exists in the environment but has no entry in the interpretation, so the message names it.
  value = ruvex_state_get_value(s, i, ruvex_expr{ef.make_fluent_reference(q)});
  EXPECT_EQ(value.repr, nullptr);
  EXPECT_NE(std::string(ruvex_get_last_error_message()).find("Found an unexpected fluent: q"),
            std::string::npos);
  EXPECT_EQ(ruvex_state_get_value(s, i, ruvex_expr{nullptr}).repr, nullptr);
  // A ticket of the other kind is no state.
  value = ruvex_state_get_value(ruvex_classical_state{i.repr}, i,
                                ruvex_expr{ef.make_fluent_reference(p)});
  EXPECT_EQ(value.repr, nullptr);
  EXPECT_STREQ(ruvex_get_last_error_message(),
               "InvalidParameterError: The ruvex_classical_state handle is a handle of another "
               "kind (ruvex_interpretation)");
}

}  // namespace
}  // namespace ruvex
