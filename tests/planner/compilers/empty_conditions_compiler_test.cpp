/*
 * These tests cover the splitting of an action whose durative conditions may span no instant at
 * some durations. Such an action becomes several variants, one for each range of durations, and a
 * variant keeps only the conditions that span an instant in its range. The tests go from ranges
 * and names through refused input to plans. A plan is mapped forward by choosing the variant whose
 * range accepts the step's duration, and mapped back by restoring the input action, both on a
 * compiler that has already made its new problem.
 */
#include "planner/compilers/empty_conditions_compiler.hpp"

#include <gtest/gtest.h>

#include "planner/compilers/validator.hpp"
#include "planner/model/problem_instance.hpp"
#include "tests/planner/compilers/compiler_fixture.hpp"

namespace ruvex::model {
namespace {

class EmptyConditionsCompilerTest : public CompilerTest {
 protected:
  void SetUp() override {
    p = bool_fluent("p");
    q = bool_fluent("q");
  }
  Node* d() { return ef().make_duration_anchor(); }
  // The offset is kept even when it is 0, so the result is a sum or difference and not the bare
  // anchor.
  Node* s(long c) { return ef().make_plus(ef().make_start_anchor(), integer_constant(c)); }
  Node* e(long c) { return ef().make_minus(ef().make_end_anchor(), integer_constant(c)); }
  Node* r(long v) { return ef().make_rational_constant(rational(v)); }
  // A duration left to the planner; an action that names no duration at all
  // lasts 0.
  Node* any_duration() { return ef().make_ge(d(), integer_constant(0)); }
  Node* closed(Node* lo, Node* hi) {
    return ef().make_temporal_expression(ef().make_closed_interval(lo, hi), ref(p));
  }
  Node* left_open(Node* lo, Node* hi) {
    return ef().make_temporal_expression(ef().make_left_open_interval(lo, hi), ref(p));
  }
  Node* right_open(Node* lo, Node* hi) {
    return ef().make_temporal_expression(ef().make_right_open_interval(lo, hi), ref(p));
  }
  Node* effect() { return at_end(ef().make_assign(ref(q), t())); }
  std::shared_ptr<ProblemInstanceImpl> problem_of(std::vector<std::shared_ptr<ActionImpl>> actions,
                                                  std::vector<Node*> expressions = {}) {
    return mf().make_problem_instance(actions, {p, q}, {}, {}, {}, expressions, {}, {});
  }
  // Variant names with their duration constraints and whether they hold
  // the condition `c`.
  std::string variants_text(const std::shared_ptr<ProblemInstanceImpl>& result, Node* c) {
    // What is not a temporal expression is taken to be a duration constraint, so effects and
    // conditions stay out of the text. Only the condition passed in is marked, as +c.
    std::ostringstream out;
    for (const auto& [name, a] : result->get_actions()) {
      out << name << ":";
      for (Node* x : a->get_expressions())
        if (!ef().is_temporal_expression(x)) out << print_expression(x);
      if (c != nullptr && a->get_expressions().count(c)) out << "+c";
      out << ";";
    }
    return out.str();
  }

  std::shared_ptr<FluentImpl> p, q;
};

TEST_F(EmptyConditionsCompilerTest, VariantsPerDurationRange) {
  struct Case {
    std::vector<Node*> conditions;
    Node* marked;
    const char* expected;
  };
  // The interval from start + 2 to end - 3 has length duration - 5. At duration 5 both bounds fall
  // on instant 2, where the closed form still holds one instant and the left-open form none, so
  // one needs duration >= 5 and the other duration > 5.
  Node* c25 = closed(s(2), e(3));
  Node* o25 = left_open(s(2), e(3));
  Node* stepped = closed(ef().make_minus(s(3), integer_constant(1)),
                         ef().make_minus(e(1), integer_constant(2)));
  // With both forms in one action there are three ranges: below 5 neither condition applies, at
  // exactly 5 only the closed one, and above 5 both. Conditions with the same sum of offsets, 1 +
  // 4 and 2 + 3, share a threshold and give two variants, not three.
  const Case cases[] = {
      {{c25}, c25, "a0:((duration >= 0.0) and (duration < 5.0));a1:((duration >= 5.0))+c;"},
      {{o25}, o25, "a0:((duration >= 0.0) and (duration <= 5.0));a1:((duration > 5.0))+c;"},
      {{c25, o25},
       c25,
       "a0:((duration >= 0.0) and (duration < 5.0));a1:(duration == 5.0)+c;a2:((duration > "
       "5.0))+c;"},
      // One threshold for [start + 1, end - 4] and [start + 3, end - 2].
      {{closed(s(1), e(4)), c25},
       c25,
       "a0:((duration >= 0.0) and (duration < 5.0));a1:((duration >= 5.0))+c;"},
      // Offsets written in steps: [start + 3 - 1, end - 1 - 2] is [start + 2, end - 3].
      {{stepped},
       stepped,
       "a0:((duration >= 0.0) and (duration < 5.0));a1:((duration >= 5.0))+c;"},
  };
  for (const auto& x : cases) {
    std::vector<Node*> expressions = x.conditions;
    expressions.push_back(any_duration());
    auto a = action("a", {}, expressions);
    auto result = EmptyConditionsCompiler(problem_of({a})).get_new_problem();
    EXPECT_EQ(variants_text(result, x.marked), x.expected);
  }
}

TEST_F(EmptyConditionsCompilerTest, SameAnchorConditionsNamesAndUnchangedProblems) {
  // [start, end] alone: the range below 0 is empty, one variant: no rewrite.
  auto whole = action("w", {}, {closed(ef().make_start_anchor(), ef().make_end_anchor())});
  // The fixed duration 10 is above the threshold 5, so the condition applies in the only variant
  // there is.
  auto fixed = action("x", {}, {ef().make_assign(d(), integer_constant(10)), closed(s(2), e(3))});
  // Both bounds lie on the same anchor at the same offset, so the interval is one instant whatever
  // the duration, and there is nothing to split.
  auto kept = action("k", {}, {closed(s(3), s(3)), closed(e(2), e(2))});
  auto untouched = EmptyConditionsCompiler(problem_of({whole, fixed, kept})).get_new_problem();
  EXPECT_EQ(untouched->get_actions().at("w"), whole);
  EXPECT_EQ(untouched->get_actions().at("x"), fixed);
  EXPECT_EQ(untouched->get_actions().at("k"), kept);

  // The first interval is crossed and the second excludes its only instant, so both are empty at
  // every duration. The single variant drops the condition, and losing it is enough for the action
  // to be rebuilt as a0.
  for (Node* empty : {closed(s(5), s(3)), right_open(s(3), s(3))}) {
    auto a = action("a", {}, {empty, effect()});
    auto result = EmptyConditionsCompiler(problem_of({a})).get_new_problem();
    ASSERT_TRUE(result->has_action("a0")) << print_expression(empty);
    EXPECT_FALSE(result->get_actions().at("a0")->get_expressions().count(empty));
  }

  // One counter for all actions: a0, a1, then a01 for the input a0, then b1;
  // those two name no duration and last 0.
  auto a = action("a", {}, {closed(s(2), e(3)), any_duration()});
  auto a0 = action("a0", {}, {effect()});
  auto b = action("b", {}, {effect()});
  // Once one action is split, the others are rebuilt too: b has no condition at all, yet it is
  // renamed and given an explicit duration of 0. The number 1 serves a1, a01 and b1 alike, because
  // the resulting names differ.
  auto named = EmptyConditionsCompiler(problem_of({a, a0, b})).get_new_problem();
  EXPECT_EQ(variants_text(named, nullptr),
            "a0:((duration >= 0.0) and (duration < 5.0));a01:(duration == 0.0);a1:((duration >= "
            "5.0));b1:(duration == 0.0);");
  // Without a duration, [start + 2, end - 3] holds no instant: one variant
  // without it.
  auto instant = action("i", {}, {closed(s(2), e(3)), effect()});
  auto at_once = EmptyConditionsCompiler(problem_of({instant})).get_new_problem();
  EXPECT_EQ(variants_text(at_once, closed(s(2), e(3))), "i0:(duration == 0.0);");
}

TEST_F(EmptyConditionsCompilerTest, RefusalsAndStrictPointRanges) {
  auto n = mf().make_fluent("n", mf().make_integer_type(integer(0), integer(9)), {}, {});
  struct Case {
    std::vector<Node*> expressions;
    const char* message;
  };
  // A threshold can be compared only with one range of constant bounds. A disjunction gives two
  // ranges, and a duration equal to the fluent n has no constant value, so both are refused, the
  // latter with the constraint itself in the message.
  const Case cases[] = {
      {{ef().make_or(ef().make_ge(d(), integer_constant(2)),
                     ef().make_le(d(), integer_constant(1)))},
       "Duration disjunctions not supported!"},
      {{closed(s(2), ef().make_start_anchor())},
       "Durative conditions must have the form: [start + c1, start + c2], [start + c1, end - c2] "
       "or [end - c1, end - c2] with c1>=0 and c2>=0"},
      {{ef().make_assign(d(), ref(n)), closed(s(2), e(3))}, "(duration == n)"},
  };
  for (const auto& x : cases) {
    auto text = error_text([&] {
      EmptyConditionsCompiler(problem_of({action("a", {}, x.expressions)})).get_new_problem();
    });
    EXPECT_NE(text.find(x.message), std::string::npos) << text;
  }
  // duration < 5 with an open condition at 5: the range (5, 5) is empty, so
  // only the variant without the condition is made.
  auto a = action("a", {}, {ef().make_lt(d(), integer_constant(5)), left_open(s(2), e(3))});
  auto result = EmptyConditionsCompiler(problem_of({a})).get_new_problem();
  // The action states only duration < 5; the lower limit of 0 is added by the compiler.
  EXPECT_EQ(variants_text(result, left_open(s(2), e(3))),
            "a0:((duration >= 0.0) and (duration < 5.0));");
}

TEST_F(EmptyConditionsCompilerTest, PlansMapForwardByDurationAndBackToTheInputActions) {
  auto a = action("a", {}, {closed(s(2), e(3)), effect(), any_duration()});
  // Here p is true from the start and nothing changes it, so the durative condition can be met,
  // and q becomes true only through the action's effect.
  Node* init = at_start(ef().make_assign(ref(p), t()));
  Node* init_q = at_start(ef().make_assign(ref(q), f()));
  Node* goal = at_end(ref(q));
  auto problem = problem_of({a}, {init, init_q, goal});
  EmptyConditionsCompiler compiler(problem);
  auto result = compiler.get_new_problem();
  // The two steps lie on either side of the threshold 5: duration 4 selects a0, which has no
  // condition, and duration 5 selects a1.
  auto plan = std::make_shared<TimeTriggeredPlan>(*env_);
  plan->add_step(std::make_shared<TimeTriggeredStep>(rational(0), a, std::vector<Node*>{},
                                                     rational(4), nullptr, nullptr));
  plan->add_step(std::make_shared<TimeTriggeredStep>(rational(1), a, std::vector<Node*>{},
                                                     rational(5), nullptr, nullptr));
  auto forward = compiler.map_forward(plan);
  EXPECT_EQ(steps_text(*forward), "0 a0()[4];1 a1()[5];");
  // In the mapped plan a1 runs from 1 to 6, so its condition covers [1 + 2, 6 - 3], the single
  // instant 3, where p holds. The plan is checked against the rewritten problem, since its steps
  // use that problem's actions.
  EXPECT_TRUE(TTValidator(*env_, result).check_validity(forward));
  auto back = std::dynamic_pointer_cast<TimeTriggeredPlan>(compiler.map_back(forward));
  EXPECT_EQ(steps_text(*back), steps_text(*plan));

  // The action z belongs to no problem given to this compiler, so neither direction has an entry
  // for it.
  auto stray = std::make_shared<TimeTriggeredPlan>(*env_);
  stray->add_step(std::make_shared<TimeTriggeredStep>(
      rational(0), action("z", {}, {}), std::vector<Node*>{}, rational(1), nullptr, nullptr));
  EXPECT_EQ(error_text([&] { compiler.map_back(stray); }),
            "InternalError: Found an action that is unknown to the transformer!");
  EXPECT_EQ(error_text([&] { compiler.map_forward(stray); }),
            "InternalError: Found an action that is unknown to the transformer!");

  // A duration no guard accepts is refused rather than dropped.
  auto b = action("b", {}, {ef().make_le(d(), integer_constant(8)), closed(s(2), e(3))});
  EmptyConditionsCompiler other(problem_of({b}));
  // The result is not used, but this call makes the variants among which map_forward chooses.
  other.get_new_problem();
  auto long_step = std::make_shared<TimeTriggeredPlan>(*env_);
  long_step->add_step(std::make_shared<TimeTriggeredStep>(rational(0), b, std::vector<Node*>{},
                                                          rational(9), nullptr, nullptr));
  EXPECT_NE(error_text([&] { other.map_forward(long_step); }).find("No variant of b accepts"),
            std::string::npos);
}

}  // namespace
}  // namespace ruvex::model
