// Planning with goals nested far deeper than any call stack allows: every
// walk that planning makes over a goal (normal forms, simplification,
// grounding, compilation) keeps its own stack, so the planner either plans or
// reports an error, and never ends the process.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "planner/foundation/environment.hpp"
#include "planner/classical/ruzidoz_planner.hpp"
#include "planner/compilers/to_nnf.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/plans/pot_plan.hpp"
#include "search_problems.hpp"
#include "search_replay.hpp"

namespace ruvex {
namespace {

// done, under `depth` one-operand conjunctions.
Node* nested_goal(model::ExpressionFactory& ef, Node* done, int depth) {
  Node* goal = done;
  for (int i = 0; i < depth; ++i) goal = ef.make_and(std::vector<Node*>{goal});
  return goal;
}

class DeepGoalTest : public ::testing::TestWithParam<int> {};

TEST_P(DeepGoalTest, RUzidozPlansAGoalNestedDeeperThanTheStack) {
  Environment env;
  test::ProblemBuilder b(env);
  auto done = b.fluent("done", env.model_factory->make_boolean_type());
  b.action("finish", {}, {{b.ref(done), b.boolean(true)}});
  b.init(b.ref(done), b.boolean(false));
  b.goal(nested_goal(b.ef_, b.ref(done), GetParam()));
  auto problem = b.build();
  ruzidoz::RUzidozPlanner planner(env, problem, 0, {});
  auto plan = planner.solve();
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->size(), 1u);
  EXPECT_EQ(test::check_plan(env, problem, std::dynamic_pointer_cast<POTPlan>(plan)), "");
}

INSTANTIATE_TEST_SUITE_P(Depths, DeepGoalTest, ::testing::Values(100000, 1000000));

TEST(DeepNegationTest, NegationNormalFormOfADeepNegationChain) {
  Environment env;
  auto& ef = env.expression_factory;
  auto p = env.model_factory->make_fluent("p", env.model_factory->make_boolean_type(), {}, {});
  Node* atom = ef.make_fluent_reference(p, {});
  Node* e = atom;
  for (int i = 0; i < 1000001; ++i) e = ef.make_not(ef.make_and(std::vector<Node*>{e}));
  // An odd number of negations: one negation over the atom, under alternating
  // disjunctions and conjunctions.
  Node* nnf = model::ToNNF(env)(e);
  int depth = 0;
  while (ef.is_and(nnf) || ef.is_or(nnf)) {
    ASSERT_EQ(nnf->num_children, 1u);
    EXPECT_EQ(ef.is_or(nnf), depth % 2 == 0);
    nnf = nnf->children[0];
    ++depth;
  }
  EXPECT_EQ(depth, 1000001);
  EXPECT_EQ(nnf, ef.make_not(atom));
}

}  // namespace
}  // namespace ruvex
