// Reading fluent values from a lent search state through the C interface.
#include <gtest/gtest.h>

#include <string>

#include "planner/capi/environment.hpp"
#include "planner/model/model_factory.hpp"
#include "planner/plans/search_state.hpp"
#include "ruvex.h"

namespace ruvex {
namespace {

TEST(StateGetValue, ReadsTheSlotOfTheFluent) {
  Environment env;
  auto& ef = env.expression_factory;
  auto& mf = *env.model_factory;
  auto p = mf.make_fluent("p", mf.make_boolean_type(), {}, {});
  auto q = mf.make_fluent("q", mf.make_boolean_type(), {}, {});
  Interpretation interpretation{{ef.make_fluent_reference(p), 1}};
  SearchState state(2, 1);
  state.set_value(interpretation, ef.make_fluent_reference(p), ef.make_boolean_constant(true));
  ruvex_classical_state s{&state};
  ruvex_interpretation i{&interpretation};

  ruvex_expr value = ruvex_state_get_value(s, i, ruvex_expr{ef.make_fluent_reference(p)});
  EXPECT_EQ(value.repr, ef.make_boolean_constant(true));

  value = ruvex_state_get_value(s, i, ruvex_expr{ef.make_fluent_reference(q)});
  EXPECT_EQ(value.repr, nullptr);
  EXPECT_NE(std::string(ruvex_get_last_error_message()).find("Found an unexpected fluent: q"),
            std::string::npos);
  EXPECT_EQ(ruvex_state_get_value(s, i, ruvex_expr{nullptr}).repr, nullptr);
}

}  // namespace
}  // namespace ruvex
