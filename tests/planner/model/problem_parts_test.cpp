// The problem-parts record: the parts of a problem, and the rewrites that
// transformations make on them before the factory assembles the new problem.
#include "planner/model/problem_parts.hpp"

#include <gtest/gtest.h>

#include "model_fixture.hpp"

namespace ruvex::model {
namespace {

class ProblemPartsTest : public ModelTest {
 protected:
  // f, g: Boolean fluents; robot with r2, r1; an action; goals on f and g;
  // one ordering; makespan, a final-value metric on f and a cost metric.
  void SetUp() override {
    f_ = bool_fluent("f");
    g_ = bool_fluent("g");
    robot_ = mf().make_user_type("robot");
    go_ = mf().make_action("go", {}, false, {}, {at_start(ref(f_))}, {});
    cost_ = std::make_shared<MinimizeActionCost>(MinimizeActionCost::CostMap{{go_, one()}});
    final_ = std::make_shared<MinimizeExpressionOnFinalValue>(ref(f_));
    problem_ = mf().make_problem_instance(
        {go_}, {g_, f_}, {}, {mf().make_instance("r2", robot_), mf().make_instance("r1", robot_)},
        {robot_}, {at_end(ref(f_)), at_end(ref(g_))}, {{ref(f_), ref(g_)}},
        {std::make_shared<MinimizeMakespan>(), final_, cost_});
  }
  Node* one() { return integer_constant(1); }
  Node* swap_fg(Node* e) {
    if (e == ref(f_)) return ref(g_);
    if (e == ref(g_)) return ref(f_);
    return e;
  }

  std::shared_ptr<FluentImpl> f_, g_;
  std::shared_ptr<UserTypeImpl> robot_;
  std::shared_ptr<ActionImpl> go_;
  std::shared_ptr<MinimizeActionCost> cost_;
  std::shared_ptr<MinimizeExpressionOnFinalValue> final_;
  std::shared_ptr<ProblemInstanceImpl> problem_;
};

TEST_F(ProblemPartsTest, PartsOfAProblemRebuildTheSameProblem) {
  ProblemParts parts = ProblemParts::of(*problem_);
  ASSERT_EQ(parts.fluents.size(), 2u);
  EXPECT_EQ(parts.fluents[0], f_);  // by name
  ASSERT_EQ(parts.instances.size(), 2u);
  EXPECT_EQ(parts.instances[0]->name(), "r1");
  EXPECT_EQ(parts.user_types, std::vector<std::shared_ptr<UserTypeImpl>>{robot_});
  EXPECT_EQ(parts.actions, std::vector<std::shared_ptr<ActionImpl>>{go_});
  EXPECT_EQ(parts.expressions.size(), 2u);
  EXPECT_EQ(parts.metrics, problem_->get_metrics());
  EXPECT_EQ(parts.orderings.size(), 1u);
  // Interning hands back the very problem the parts came from.
  EXPECT_EQ(mf().make_problem_instance(parts), problem_);
}

TEST_F(ProblemPartsTest, RewritesReplaceExpressionsOrderingsAndMetrics) {
  ProblemParts parts = ProblemParts::of(*problem_);
  auto rewrite = [this](Node* e) { return swap_fg(e); };
  parts.rewrite_orderings(rewrite);
  EXPECT_EQ(parts.orderings[0], std::make_pair(ref(g_), ref(f_)));
  parts.rewrite_expressions([this](Node* e) { return e == at_end(ref(f_)) ? one() : e; });
  EXPECT_EQ(parts.expressions[0], one());

  // The cost metric in its place over the new costs, the final value rewritten.
  ProblemParts in_place = parts;
  MinimizeActionCost::CostMap costs{{go_, integer_constant(2)}};
  in_place.rewrite_metrics(rewrite, &costs);
  ASSERT_EQ(in_place.metrics.size(), 3u);
  EXPECT_EQ(in_place.metrics[0], parts.metrics[0]);
  EXPECT_EQ(static_cast<const MinimizeExpressionOnFinalValue&>(*in_place.metrics[1]).expression(),
            ref(g_));
  EXPECT_EQ(static_cast<const MinimizeActionCost&>(*in_place.metrics[2]).costs(), costs);

  // Without costs the cost metric is left out, to be added after the others;
  // without a rewrite the final-value metric stays the same object.
  ProblemParts last = parts;
  last.rewrite_metrics({}, nullptr);
  ASSERT_EQ(last.metrics.size(), 2u);
  EXPECT_EQ(last.metrics[1], final_);
  last.add_cost_metric(costs);
  ASSERT_EQ(last.metrics.size(), 3u);
  EXPECT_EQ(last.metrics[2]->kind(), MINIMIZE_ACTION_COST);
}

}  // namespace
}  // namespace ruvex::model
