/*
 * Checks the compiler that cuts an action at the time points inside it, so that effects and
 * conditions stand at the start, at the end or over the whole of some piece. Each distinct inner
 * point is a key: it splits the action in two, and a short connector action bridges the cut with
 * the help of three boolean flags. The first suite looks at the pieces, their durations and the
 * refusals. The second maps plans back, joining the pieces of one occurrence into a single step;
 * the compiler that built the pieces does this, so its get_new_problem runs first.
 */
#include "planner/compilers/intermediate_effects_compiler.hpp"

#include <gtest/gtest.h>

#include "planner/model/problem_instance.hpp"
#include "tests/planner/compilers/compiler_fixture.hpp"

namespace ruvex::model {
namespace {

class IntermediateEffectsCompilerTest : public CompilerTest {
 protected:
  void SetUp() override {
    g = bool_fluent("g");
    h = bool_fluent("h");
    ints = mf().make_integer_type(integer(0), integer(9));
    k = fluent("k", ints);
  }
  Node* start_plus(long c) { return ef().make_plus(ef().make_start_anchor(), integer_constant(c)); }
  // A duration is an ordinary expression of the action, an assignment to the duration anchor, and
  // stands in the same set as effects and conditions.
  Node* duration(Node* value) { return ef().make_assign(ef().make_duration_anchor(), value); }
  Node* at(Node* point, Node* e) {
    return ef().make_temporal_expression(ef().make_point_interval(point), e);
  }
  Node* over(Node* interval, Node* e) { return ef().make_temporal_expression(interval, e); }
  // Open and closed ends give different nodes, so a lookup finds a condition just when both of its
  // ends match exactly.
  Node* whole(bool lower_open, bool upper_open) {
    Node* s = ef().make_start_anchor();
    Node* e = ef().make_end_anchor();
    if (lower_open && upper_open) return ef().make_open_interval(s, e);
    if (lower_open) return ef().make_left_open_interval(s, e);
    if (upper_open) return ef().make_right_open_interval(s, e);
    return ef().make_closed_interval(s, e);
  }
  Node* rat(long n, long d = 1) { return rational_constant(n, d); }
  bool has(const std::shared_ptr<ActionImpl>& action, Node* e) {
    return action->get_expressions().count(e) != 0;
  }
  // The duration an action assigns, as text.
  std::string duration_of(const std::shared_ptr<ActionImpl>& action) {
    for (Node* e : action->get_expressions())
      if (ef().is_assign(e) && ef().is_duration_anchor(e->children[0]))
        return text(print_expression(e->children[1]));
    // Lets a comparison fail with a readable word when an action assigns no duration.
    return "none";
  }
  std::shared_ptr<ProblemInstanceImpl> compiled(IntermediateEffectsCompiler& compiler) {
    return compiler.get_new_problem();
  }

  std::shared_ptr<FluentImpl> g, h, k;
  std::shared_ptr<TypeBase> ints;
};

// An action of duration 10 with an effect at start + 4 and a condition over
// (start + 2, end]: keys 2 and 4, pieces of 2, 2 and 6, two connectors.
TEST_F(IntermediateEffectsCompilerTest, SplitsAtEveryKeyAndPlacesEachExpression) {
  Node* effect = at(start_plus(4), ef().make_assign(ref(g), t()));
  // The interval is open at start + 2 and closed at the end, so the tests can see which piece
  // inherits the open side.
  Node* condition =
      over(ef().make_left_open_interval(start_plus(2), ef().make_end_anchor()), ref(h));
  Node* start_effect = at_start(ef().make_assign(ref(k), integer_constant(1)));
  Node* end_effect = at_end(ef().make_assign(ref(k), integer_constant(2)));
  auto a = action("a", {},
                  {duration(integer_constant(10)), effect, condition, start_effect, end_effect});
  // Its one effect is at the start, so there is no key and the action keeps its name and its
  // shape.
  auto plain = action("b", {}, {duration(integer_constant(3)), start_effect});
  auto problem = mf().make_problem_instance({a, plain}, {g, h, k}, {}, {}, {}, {}, {}, {});
  // The second argument is the margin by which a connector reaches to either side of a key; its
  // duration is twice that, here 2 * 1/100 = 1/50.
  IntermediateEffectsCompiler compiler(problem, rational(1) / rational(100));
  auto result = compiled(compiler);

  const auto& actions = result->get_actions();
  // The first key yields a_s, a_c and a_e; the next key adds a_c1 and a_e1. Two keys thus give 3
  // pieces and 2 connectors, and with b there are 6 actions.
  for (const char* name : {"a_s", "a_c", "a_e", "a_c1", "a_e1", "b"})
    ASSERT_EQ(actions.count(name), 1u) << name;
  EXPECT_EQ(actions.size(), 6u);
  // The cuts at 2 and 4 divide the duration 10 into 2 - 0 = 2, 4 - 2 = 2 and 10 - 4 = 6.
  EXPECT_EQ(duration_of(actions.at("a_s")), "2.0");
  EXPECT_EQ(duration_of(actions.at("a_e")), "2.0");
  EXPECT_EQ(duration_of(actions.at("a_e1")), "6.0");
  EXPECT_EQ(duration_of(actions.at("a_c")), "1/50");
  EXPECT_TRUE(has(actions.at("b"), start_effect));

  // Effects at the outer ends stay there: the start effect goes to the first piece and the end
  // effect to the last one, not to the middle piece.
  EXPECT_TRUE(has(actions.at("a_s"), start_effect));
  EXPECT_TRUE(has(actions.at("a_e1"), end_effect));
  EXPECT_FALSE(has(actions.at("a_e"), end_effect));
  // The point start + 4 is where the last piece begins, so the effect becomes a start effect of
  // that piece.
  EXPECT_TRUE(has(actions.at("a_e1"), at_start(ef().make_assign(ref(g), t()))));
  // The condition over (2, 10] is spread over the two pieces after time 2. The middle one keeps
  // the open left side, the last one is closed on both sides so that nothing is left out at 4, and
  // the first piece gets none.
  EXPECT_TRUE(has(actions.at("a_e"), over(whole(true, false), ref(h))));
  EXPECT_TRUE(has(actions.at("a_e1"), over(whole(false, false), ref(h))));
  EXPECT_FALSE(has(actions.at("a_s"), over(whole(false, false), ref(h))));

  // Each key has its own three flags; the names for the second key carry the suffix 1, as the
  // piece names do.
  for (const char* name : {"f_s", "f_c", "f_e", "f_s1", "f_c1", "f_e1"})
    EXPECT_TRUE(result->has_fluent(name)) << name;
  auto fs = result->get_fluents().at("f_s");
  auto fc = result->get_fluents().at("f_c");
  auto fe = result->get_fluents().at("f_e");
  // The flags make the three actions overlap. The piece before sets f_s at its end and needs f_c
  // there, the piece after sets f_e at its start, and the connector needs f_c throughout its
  // inside and both f_s and f_e at its end. Losing one of these conditions would let the pieces
  // drift apart in a plan.
  EXPECT_TRUE(has(actions.at("a_s"), at_end(ef().make_assign(ref(fs), t()))));
  EXPECT_TRUE(has(actions.at("a_s"), at_end(ref(fc))));
  EXPECT_TRUE(has(actions.at("a_c"), at_end(ef().make_and(ref(fs), ref(fe)))));
  EXPECT_TRUE(has(actions.at("a_c"), over(whole(true, true), ref(fc))));
  EXPECT_TRUE(has(actions.at("a_e"), at_start(ef().make_assign(ref(fe), t()))));
  // Three initial false values per key, then the problem's own expressions.
  EXPECT_EQ(result->get_expressions().size(), 6u);
  // The flags must begin as false, or the connector could end without its neighbouring pieces
  // having met.
  EXPECT_TRUE(result->get_expressions().count(at_start(ef().make_assign(ref(fs), f()))));
  // The input is untouched.
  EXPECT_EQ(problem->get_fluents().size(), 3u);
  EXPECT_EQ(problem->get_actions().at("a"), a);
}

TEST_F(IntermediateEffectsCompilerTest, SharedKeysPointConditionsEpsilonAndNames) {
  // Two expressions at one offset share a key; a point condition at it goes
  // to the end of the piece before and the start of the piece after.
  Node* e1 = at(start_plus(5), ef().make_assign(ref(g), t()));
  Node* e2 = at(start_plus(5), ef().make_assign(ref(k), integer_constant(3)));
  Node* c = at(start_plus(5), ref(h));
  // All three inner expressions lie at 5, so there is one key, and the duration 8 splits into 5
  // and 3.
  auto a = action("a", {}, {duration(integer_constant(8)), e1, e2, c});
  auto taken = bool_fluent("f_s");
  auto problem = mf().make_problem_instance({a}, {g, h, k, taken}, {}, {}, {}, {}, {}, {});
  IntermediateEffectsCompiler compiler(problem, rational(1) / rational(2));
  auto result = compiled(compiler);
  const auto& actions = result->get_actions();
  EXPECT_EQ(actions.size(), 3u);  // a_s, a_c, a_e
  // The margin is 1/2 here, so the connector lasts 2 * 1/2 = 1.
  EXPECT_EQ(duration_of(actions.at("a_c")), "1.0");
  // The condition is asked for on both sides of the cut, since the end of one piece and the start
  // of the next both stand for the time 5.
  EXPECT_TRUE(has(actions.at("a_s"), at_end(ref(h))));
  EXPECT_TRUE(has(actions.at("a_e"), at_start(ref(h))));
  // The two effects at the key both go to the start of the piece after it.
  EXPECT_TRUE(has(actions.at("a_e"), at_start(ef().make_assign(ref(g), t()))));
  EXPECT_TRUE(has(actions.at("a_e"), at_start(ef().make_assign(ref(k), integer_constant(3)))));
  EXPECT_EQ(duration_of(actions.at("a_e")), "3.0");
  // The input fluent named f_s pushes the before flag to f_s1.
  EXPECT_TRUE(result->has_fluent("f_s1"));
  EXPECT_TRUE(result->has_fluent("f_c"));
  // The 4 fluents of the input plus 3 flags for the single key.
  EXPECT_EQ(result->get_fluents().size(), 7u);
}

TEST_F(IntermediateEffectsCompilerTest,
       LiftedActionsGetFlagsOverTheirParametersAndNoInitialValues) {
  auto obj = mf().make_user_type("Obj");
  auto p = param("p", obj);
  // The effect's target depends on the action's parameter, so the flags need a parameter as well;
  // the problem has no instances.
  auto gp = bool_fluent("gp", {param("o", obj)});
  auto a = action("a", {p},
                  {duration(integer_constant(4)),
                   at(start_plus(1), ef().make_assign(ref(gp, {pref(p)}), t()))});
  auto problem = mf().make_problem_instance({a}, {gp}, {}, {}, {}, {}, {}, {});
  IntermediateEffectsCompiler compiler(problem, rational(1) / rational(100));
  auto result = compiled(compiler);
  // The flags of a lifted action have a parameter, and no initial values are stated for them, so
  // this result has no expressions of its own.
  EXPECT_TRUE(result->get_expressions().empty());
  auto piece = result->get_actions().at("a_e");
  ASSERT_EQ(piece->parameters().size(), 1u);
  // The piece has a parameter object of its own, and its expressions must refer to that one. A
  // leftover reference to p would name a parameter the piece does not have.
  EXPECT_NE(piece->parameters()[0], p);
  EXPECT_TRUE(has(piece, at_start(ef().make_assign(ref(gp, {pref(piece->parameters()[0])}), t()))));
  // With the action's parameter on the flag, occurrences with different values do not share one
  // flag.
  EXPECT_EQ(result->get_fluents().at("f_c")->parameters().size(), 1u);
}

TEST_F(IntermediateEffectsCompilerTest, RefusalsAndKeyRange) {
  Node* ten = duration(integer_constant(10));
  // Wraps the expressions in a problem with the single action a, whose name appears in the
  // messages below.
  auto problem_of = [&](std::vector<Node*> expressions) {
    return mf().make_problem_instance({action("a", {}, expressions)}, {g, k}, {}, {}, {}, {}, {},
                                      {});
  };
  auto run = [&](std::vector<Node*> expressions) {
    return error_text([&] {
      IntermediateEffectsCompiler(problem_of(expressions), rational(1)).get_new_problem();
    });
  };
  Node* set_g = ef().make_assign(ref(g), t());
  // A point counted from the end is a fixed time just when the duration is a constant: with
  // duration 10 it is 9, and without a duration it can't be placed.
  Node* end_minus_1 = ef().make_minus(ef().make_end_anchor(), integer_constant(1));
  struct Case {
    std::vector<Node*> expressions;
    const char* message;
  };
  const Case cases[] = {
      {{ten, at_start(duration(integer_constant(3)))},
       "Found two different duration assignments for the same action!"},
      // Time points the state fixes: a user's problem, refused naming the
      // point and the action.
      {{at(end_minus_1, set_g)},
       "InvalidParameterError: An intermediate time point is not a fixed time of its action: "
       "(end - 1) in action a, which has no duration"},
      {{over(ef().make_closed_interval(ef().make_start_anchor(), end_minus_1), ref(g))},
       "InvalidParameterError: An intermediate time point is not a fixed time of its action: "
       "(end - 1) in action a, which has no duration"},
      {{at(ef().make_plus(ef().make_start_anchor(), ref(k)), set_g)},
       "InvalidParameterError: An intermediate time point is not a fixed time of its action: "
       "(start + k) in action a"},
      {{duration(ref(k)), at(end_minus_1, set_g)},
       "InvalidParameterError: An intermediate time point is not a fixed time of its action: "
       "(end - 1) in action a, which lasts k"},
      {{ten, at(start_plus(12), set_g)},
       "InvalidParameterError: An intermediate time point lies outside its action: (start + 12) in "
       "action a, which lasts 10"},
      {{ten, at(start_plus(-1), set_g)},
       "InvalidParameterError: An intermediate time point lies outside its action"},
  };
  for (const auto& c : cases)
    EXPECT_NE(run(c.expressions).find(c.message), std::string::npos) << run(c.expressions);

  // A key of 0 and a key at the end are accepted: pieces of duration 0.
  auto zero = problem_of({ten, at(start_plus(0), set_g), at(end_minus_1, set_g)});
  // The keys are 0 and 10 - 1 = 9, so the pieces last 0, 9 and 1. A piece of length 0 is kept,
  // which leaves the naming the same as for other keys.
  auto result = IntermediateEffectsCompiler(zero, rational(1)).get_new_problem();
  EXPECT_EQ(duration_of(result->get_actions().at("a_s")), "0.0");
  EXPECT_EQ(duration_of(result->get_actions().at("a_e1")), "1.0");

  auto cost = std::make_shared<MinimizeMakespan>();
  // The metric is refused even in a problem without actions, so the refusal does not depend on
  // there being anything to split.
  auto with_metric = mf().make_problem_instance({}, {g}, {}, {}, {}, {}, {}, {cost});
  EXPECT_EQ(
      error_text([&] { IntermediateEffectsCompiler(with_metric, rational(1)).get_new_problem(); }),
      "InvalidParameterError: The intermediate effects compiler does not support metrics: leave "
      "the metric (the ANML \"metric\" annotation) out of the problem");
}

class IntermediateEffectsPlanTest : public IntermediateEffectsCompilerTest {
 protected:
  void SetUp() override {
    // The base set-up must run first, as the actions below use its fluents g and h and the integer
    // type.
    IntermediateEffectsCompilerTest::SetUp();
    n = fluent("n", ints);
    // The key at 4 divides the duration 10 into pieces of 4 and 6.
    a = action("a", {},
               {duration(integer_constant(10)), at(start_plus(4), ef().make_assign(ref(g), t()))});
    // A duration that is not written as a constant.
    b = action("b", {}, {duration(ref(n)), at(start_plus(1), ef().make_assign(ref(h), t()))});
    // An action without inner points, used to see that ordinary steps pass through the mapping
    // beside the joined ones.
    x = action("x", {}, {duration(integer_constant(1))});
    problem = mf().make_problem_instance({a, b, x}, {g, h, n}, {}, {}, {}, {}, {}, {});
    // The compiler is kept for the whole test because the mappings need what it learned while
    // building the result.
    compiler = std::make_unique<IntermediateEffectsCompiler>(problem, rational(1) / rational(2));
    result = compiler->get_new_problem();
  }
  std::shared_ptr<ActionImpl> made(const char* name) { return result->get_actions().at(name); }
  // Builds a step of the compiled problem, so the name is that of a piece, a connector or an
  // untouched action.
  TimeTriggeredPlan::StepPtr tt(long start, const char* name, long d, Node* post = nullptr) {
    return std::make_shared<TimeTriggeredStep>(rational(start), made(name), std::vector<Node*>{},
                                               rational(d), post, nullptr);
  }

  std::shared_ptr<FluentImpl> n;
  std::shared_ptr<ActionImpl> a, b, x;
  std::shared_ptr<ProblemInstanceImpl> problem, result;
  std::unique_ptr<IntermediateEffectsCompiler> compiler;
};

TEST_F(IntermediateEffectsPlanTest, TimeTriggeredPlansKeepOneStepPerOccurrence) {
  auto fs = result->get_fluents().at("f_s");
  TimeTriggeredPlan plan(*env_);
  // The post-condition mixes a flag made by the compiler with a fluent of the input, to see which
  // part survives the way back.
  Node* post = ef().make_and(ef().make_equals(ref(fs), t()), ef().make_equals(ref(g), t()));
  // The pieces of a lie at 0..4 and 4..10, so the joined step starts at 0 and lasts 10. Those of b
  // lie at 0..1 and 1..7, which gives 7. The connectors add no time of their own.
  for (auto s : {tt(0, "a_s", 4, post), tt(3, "a_c", 1), tt(4, "a_e", 6), tt(0, "b_s", 1),
                 tt(1, "b_c", 1), tt(1, "b_e", 6), tt(20, "x", 1)})
    plan.add_step(s);
  auto back = std::dynamic_pointer_cast<TimeTriggeredPlan>(
      compiler->map_back(std::make_shared<TimeTriggeredPlan>(plan)));
  ASSERT_NE(back, nullptr);
  // b's duration is the span of its pieces, not an invented 0.
  EXPECT_EQ(steps_text(*back), "0 a()[10];0 b()[7];20 x()[1];");
  for (const auto& [time, steps] : back->get_steps())
    for (const auto& s : steps)
      if (s->action == a) {
        // The part about f_s is gone, as the input problem has no such fluent; the rest stays a
        // conjunction, now with one operand.
        EXPECT_EQ(s->post_condition, ef().make_and({ef().make_equals(ref(g), t())}));
      }

  TimeTriggeredPlan broken(*env_);
  // Only the first piece of b is in this plan. Without the last piece there is no end from which
  // to take the span, so the mapping refuses instead of guessing a duration.
  broken.add_step(tt(0, "b_s", 1));
  EXPECT_NE(error_text([&] {
              compiler->map_back(std::make_shared<TimeTriggeredPlan>(broken));
            }).find("The plan holds no last piece for the step of b"),
            std::string::npos);
  EXPECT_EQ(
      error_text([&] { compiler->map_back(nullptr); }),
      "InternalError: Unknown plan kind to be converted by intermediate effects compiler");
  // Plans are mapped in the backward direction alone; going forward is refused.
  EXPECT_EQ(error_text([&] { compiler->map_forward(std::make_shared<TimeTriggeredPlan>(plan)); }),
            "InternalError: Not supported!");
}

TEST_F(IntermediateEffectsPlanTest, PartialOrderPiecesCarryPrecedencesToTheirOwnOccurrence) {
  POTPlan plan(*env_);
  auto add = [&](const char* name) {
    // The steps all share start 0 and duration 1, so the precedences alone say what comes before
    // what.
    return plan.add_step(rational(0), made(name), {}, rational(1), nullptr, nullptr);
  };
  auto s1 = add("a_s");
  auto c1 = add("a_c");
  auto e1 = add("a_e");
  auto s2 = add("a_s");
  auto c2 = add("a_c");
  auto e2 = add("a_e");
  auto last = add("x");
  // Two chains of piece, connector and piece, joined by the edge from e1 to s2. The two
  // occurrences use the same actions without values, so the edges are what tells their pieces
  // apart.
  plan.add_precedence(s1, c1);
  plan.add_precedence(c1, e1);
  plan.add_precedence(e1, s2);
  plan.add_precedence(s2, c2);
  plan.add_precedence(c2, e2);
  plan.add_precedence(e2, last);
  auto back =
      std::dynamic_pointer_cast<POTPlan>(compiler->map_back(std::make_shared<POTPlan>(plan)));
  ASSERT_NE(back, nullptr);
  // Seven steps become three: two occurrences of a and one of x.
  ASSERT_EQ(back->size(), 3u);
  POTPlan::StepPtr mapped_x;
  for (const auto& s : back->get_steps())
    if (s->action == x) mapped_x = s;
  ASSERT_NE(mapped_x, nullptr);
  // x follows the second occurrence of a, which follows the first.
  ASSERT_EQ(back->get_predecessors(mapped_x).size(), 1u);
  auto second = *back->get_predecessors(mapped_x).begin();
  EXPECT_EQ(second->action, a);
  // The pieces state a duration of 1 here, so the 10 comes from the constant duration of a itself
  // and not from the steps.
  EXPECT_EQ(second->duration, rational(10));
  // The edges within one chain vanish when its pieces are joined, and the edge from e1 to s2
  // becomes the single precedence between the two occurrences.
  ASSERT_EQ(back->get_predecessors(second).size(), 1u);
  EXPECT_EQ((*back->get_predecessors(second).begin())->action, a);

  POTPlan unknown(*env_);
  // The action y does not belong to the compiled problem, so there is no input action to map its
  // step to.
  unknown.add_step(rational(0), action("y", {}, {}), {}, rational(1), nullptr, nullptr);
  EXPECT_EQ(error_text([&] { compiler->map_back(std::make_shared<POTPlan>(unknown)); }),
            "InternalError: Found an action that is unknown to the intermediate effects compiler!");
}

}  // namespace
}  // namespace ruvex::model
