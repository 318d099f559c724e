/*
 * Checks that HCustom hands back its callback's result unchanged, lets the callback's exceptions
 * through, and takes its weight from the environment's configuration.
 */
#include "planner/classical/heuristic.hpp"

#include <functional>

#include "classical_fixture.hpp"

namespace ruvex {
namespace {

using HeuristicTest = ClassicalTest;

TEST_F(HeuristicTest, CustomHeuristicReadsTheWeightLiveAndPassesValuesThrough) {
  Interpretation planner_map{{atom("a"), 0}};
  const Interpretation* seen = nullptr;
  const SearchState* seen_state = nullptr;
  double answer = 2.5;
  // Captures by reference, so changing answer later alters what the same heuristic returns.
  HCustom h(*env_, planner_map, [&](const SearchState* s, const Interpretation& i) {
    seen = &i;
    seen_state = s;
    return answer;
  });
  EXPECT_DOUBLE_EQ(h.weight(), 0.5);
  // Set after h was built: a weight copied at construction would still read 0.5.
  env_->configuration.set_value("weight", 0.8);
  EXPECT_DOUBLE_EQ(h.weight(), 0.8);

  SearchState state(1, 0);
  EXPECT_EQ(h(state), 2.5);
  // A negative result must come back as -1, not clamped to zero.
  answer = -1;
  EXPECT_EQ(h(state), -1);
  EXPECT_EQ(seen_state, &state);
  // The callback sees the heuristic's own copy, the same object every call.
  const Interpretation* first = seen;
  h(state);
  EXPECT_EQ(seen, first);
  EXPECT_NE(seen, &planner_map);
  EXPECT_EQ(*seen, planner_map);
}

TEST_F(HeuristicTest, CustomHeuristicErrorsPropagate) {
  // Construction accepts an empty function; std::bad_function_call arises only on evaluation.
  HCustom empty(*env_, {}, HCustom::Function());
  SearchState state(0, 0);
  EXPECT_THROW(empty(state), std::bad_function_call);
  HCustom failing(*env_, {}, [](const SearchState*, const Interpretation&) -> double {
    throw InvalidParameterError("boom");
  });
  EXPECT_EQ(error_text([&] { failing(state); }), "InvalidParameterError: boom");
}

}  // namespace
}  // namespace ruvex
