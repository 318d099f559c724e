/*
 * Puts hand-built expression trees into single actions and checks what ActionImpl derives from
 * them: uncertain duration, intermediate timings, continuous change and quantifiers. The fixture's
 * helpers make the anchors, intervals and bodies, and action() wraps the finished expressions in
 * an action without parameters. The last test looks at how actions are ordered in a set.
 */
#include "model_fixture.hpp"

namespace ruvex::model {
namespace {

class ActionTest : public ModelTest {
 protected:
  std::shared_ptr<FluentImpl> f_ = bool_fluent("f");
  Node* start() { return ef().make_start_anchor(); }
  Node* end() { return ef().make_end_anchor(); }
  // Two units after t, which gives a time that is neither the start nor the end anchor itself.
  Node* plus2(Node* t) { return ef().make_plus(t, integer_constant(2)); }
  Node* assign() { return ef().make_assign(ref(f_), ef().make_boolean_constant(true)); }
  Node* timed(Node* timing, Node* body) { return ef().make_temporal_expression(timing, body); }
  std::shared_ptr<ActionImpl> action(std::vector<Node*> expressions) {
    return mf().make_action("a", {}, false, {}, expressions, {});
  }
};

TEST_F(ActionTest, EmptyActionHasNoFeatures) {
  auto a = action({});
  EXPECT_FALSE(a->is_temporally_uncertain(false));
  EXPECT_FALSE(a->has_intermediate_effects());
  EXPECT_TRUE(a->intermediate_expressions().empty());
  EXPECT_FALSE(a->has_continuous_change());
  EXPECT_FALSE(a->has_forall());
}

TEST_F(ActionTest, IntermediateTimings) {
  auto& f = ef();
  struct Case {
    const char* what;
    Node* expression;
    // Expected has_intermediate_effects(), which is true for conditions as well, not only for
    // assignments.
    bool has_intermediate;
    // Whether the expression itself is in intermediate_expressions(). The assignment over [start,
    // start+2] shows that the two answers can differ: it sets the flag but is not in the set.
    bool in_set;
  };
  Node* cond = ref(f_);
  const Case cases[] = {
      {"assign at start", timed(f.make_point_interval(start()), assign()), false, false},
      {"assign over all", timed(f.make_closed_interval(start(), end()), assign()), false, false},
      {"assign at start+2", timed(f.make_point_interval(plus2(start())), assign()), true, true},
      {"assign over [start, start+2]",
       timed(f.make_closed_interval(start(), plus2(start())), assign()), true, false},
      {"condition over [start, start+2]",
       timed(f.make_closed_interval(start(), plus2(start())), cond), true, true},
      {"condition at duration", timed(f.make_point_interval(f.make_duration_anchor()), cond), true,
       true},
      {"condition in containment",
       timed(f.make_contains(f.make_closed_interval(start(), end())), cond), true, true},
      {"untimed", cond, false, false},
  };
  for (const auto& c : cases) {
    auto a = action({c.expression});
    EXPECT_EQ(a->has_intermediate_effects(), c.has_intermediate) << c.what;
    EXPECT_EQ(a->intermediate_expressions().count(c.expression) == 1, c.in_set) << c.what;
  }
}

TEST_F(ActionTest, TemporalUncertainty) {
  auto& f = ef();
  Node* two = integer_constant(2);
  Node* three = integer_constant(3);
  // A duration chosen from [2, 5] is uncertain whichever argument is passed.
  Node* wide =
      f.make_in_assign(f.make_duration_anchor(), f.make_closed_interval(two, integer_constant(5)));
  Node* degenerate =
      f.make_in_assign(f.make_duration_anchor(), f.make_closed_interval(three, three));
  Node* point = f.make_in_assign(f.make_duration_anchor(), f.make_point_interval(three));
  auto a = action({wide});
  EXPECT_TRUE(a->is_temporally_uncertain(false));
  EXPECT_TRUE(a->is_temporally_uncertain(true));
  // With false, choosing the duration from an interval is enough to count. With true, an interval
  // holding the single value 3 does not, whether written as [3, 3], as a point or inside a timed
  // expression.
  for (Node* e : {degenerate, timed(f.make_point_interval(start()), degenerate), point}) {
    auto b = action({e});
    EXPECT_TRUE(b->is_temporally_uncertain(false));
    EXPECT_FALSE(b->is_temporally_uncertain(true));
  }
  // A duration fixed by an equality is not uncertain even under the looser argument false.
  EXPECT_FALSE(
      action({f.make_equals(f.make_duration_anchor(), two)})->is_temporally_uncertain(false));
}

TEST_F(ActionTest, ContinuousChangeAndForallAtAnyDepth) {
  auto& f = ef();
  // The time anchor sits below a product, an increase and a timed expression, and that is the
  // second expression of the action, so the search has to visit the whole tree.
  Node* deep = f.make_increase(ref(bool_fluent("g")),
                               f.make_times(integer_constant(2), f.make_time_anchor()));
  auto a = action({ref(f_), timed(f.make_closed_interval(start(), end()), deep)});
  EXPECT_TRUE(a->has_continuous_change());
  EXPECT_FALSE(a->has_forall());
  auto robot = mf().make_user_type("robot");
  Node* forall = f.make_forall({param("r", robot)}, {ref(f_)});
  auto b = action({f.make_and(ref(f_), forall)});
  EXPECT_TRUE(b->has_forall());
  EXPECT_FALSE(b->has_continuous_change());
}

TEST_F(ActionTest, OrderByNameOnly) {
  std::set<std::shared_ptr<ActionImpl>, ActionLt> actions;
  actions.insert(mf().make_action("b", {}, false, {}, {}, {}));
  actions.insert(mf().make_action("a", {}, false, {}, {}, {}));
  // Has the same name as the action before it, so the set drops it although its flag differs. That
  // is_process() is false below shows that the first one stayed.
  actions.insert(mf().make_action("a", {}, true, {}, {}, {}));
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ((*actions.begin())->name(), "a");
  EXPECT_FALSE((*actions.begin())->is_process());
}

}  // namespace
}  // namespace ruvex::model
