/*
 * Checks how PartialOrderCompiler splits an action into variants, one for each order its time
 * points can take as the duration changes, and how plans travel between the input and the compiled
 * problem. The fixture builds points as offsets from the start or the end of an action; a start
 * offset and an end offset coincide when the duration is their sum, and the splits fall there. The
 * first test compares the variants' duration constraints as text, the second maps plans forward,
 * validates them and maps them back.
 */
#include "planner/compilers/partial_order_compiler.hpp"

#include <gtest/gtest.h>

#include "planner/compilers/validator.hpp"
#include "planner/model/problem_instance.hpp"
#include "tests/planner/compilers/compiler_fixture.hpp"

namespace ruvex::model {
namespace {

class PartialOrderCompilerTest : public CompilerTest {
 protected:
  void SetUp() override {
    p = bool_fluent("p");
    q = bool_fluent("q");
  }
  Node* d() { return ef().make_duration_anchor(); }
  Node* at(Node* point, Node* e) {
    return ef().make_temporal_expression(ef().make_point_interval(point), e);
  }
  // With e() below this decides where a split falls: s(5) and e(1) are the same moment when start
  // + 5 = end - 1, so at duration 6.
  Node* s(long c) { return ef().make_plus(ef().make_start_anchor(), integer_constant(c)); }
  Node* e(long c) { return ef().make_minus(ef().make_end_anchor(), integer_constant(c)); }
  Node* range(Node* low, long high) {
    return ef().make_and(low, ef().make_le(d(), integer_constant(high)));
  }
  Node* at_least(long v) { return ef().make_ge(d(), integer_constant(v)); }
  // Each action of the result with its duration constraint.
  std::string actions_text(const std::shared_ptr<ProblemInstanceImpl>& result) {
    std::ostringstream out;
    for (const auto& [name, a] : result->get_actions()) {
      out << name << ":";
      // Timed conditions and effects are skipped, which leaves the untimed duration constraint.
      for (Node* x : a->get_expressions())
        if (!ef().is_temporal_expression(x)) out << print_expression(x);
      out << ";";
    }
    return out.str();
  }
  std::shared_ptr<ProblemInstanceImpl> compile(std::vector<Node*> expressions) {
    auto a = action("a", {}, expressions);
    return PartialOrderCompiler(mf().make_problem_instance({a}, {p, q}, {}, {}, {}, {}, {}, {}))
        .get_new_problem();
  }

  std::shared_ptr<FluentImpl> p, q;
};

TEST_F(PartialOrderCompilerTest, SweepMakesOneVariantPerOrderOfTheTimePoints) {
  Node* cond5 = at(s(5), ref(p));
  Node* cond3 = at(s(3), ref(p));
  Node* cond1 = at(s(1), ref(p));
  Node* eff = at(e(1), ef().make_assign(ref(q), t()));
  struct Case {
    std::vector<Node*> expressions;
    const char* expected;
  };
  // In the first case p is read at start + 5 and q set at end - 1. Below duration 6 the effect
  // comes first, at 6 both coincide, above 6 the condition comes first, so the range 2 to 10 falls
  // into three parts.
  const Case cases[] = {
      {{range(at_least(2), 10), cond5, eff},
       "a0:((duration >= 2.0) and (duration < 6.0));a1:(duration == 6.0);a2:((duration > 6.0) "
       "and (duration <= 10.0));"},
      // At the lower bound 4 the end point meets the start offset 3.
      {{range(at_least(4), 10), cond3, eff},
       "a0:(duration == 4.0);a1:((duration > 4.0) and (duration <= 10.0));"},
      // A strict lower bound excludes the duration at which they meet.
      {{range(ef().make_gt(d(), integer_constant(4)), 10), cond3, eff},
       "a0:((duration > 4.0) and (duration <= 10.0));"},
      // Two assignments to q meet at duration 6: no variant fixed there.
      {{range(at_least(2), 10), at(s(5), ef().make_assign(ref(q), f())), eff},
       "a0:((duration >= 2.0) and (duration < 6.0));a1:((duration > 6.0) and (duration <= 10.0));"},
  };
  for (const auto& x : cases) EXPECT_EQ(actions_text(compile(x.expressions)), x.expected);

  // Kept as the same object: no meeting above the lower bound, only zero
  // offsets at the end, no upper bound.
  for (std::vector<Node*> kept :
       {std::vector<Node*>{range(at_least(3), 10), cond1, eff},
        {range(at_least(2), 10), at_start(ref(p)), cond3, at_end(ef().make_assign(ref(q), t()))},
        {at_least(2), cond5, eff}}) {
    // In the first list the points meet at duration 1 + 1 = 2, below the lower bound 3, so one
    // order covers the whole range.
    auto a = action("a", {}, kept);
    auto result =
        PartialOrderCompiler(mf().make_problem_instance({a}, {p, q}, {}, {}, {}, {}, {}, {}))
            .get_new_problem();
    // Shared pointers are compared, so an equal copy would fail; so would a numbered name, since
    // at() throws on a missing key.
    EXPECT_EQ(result->get_actions().at("a"), a);
  }
  EXPECT_EQ(error_text([&] {
              compile({ef().make_assign(d(), integer_constant(0)), cond5, eff});
            }),
            "InternalError: Zero-duration action not allowed!");
}

TEST_F(PartialOrderCompilerTest, TimeTriggeredPlansMapForwardValidateAndMapBack) {
  auto a = action(
      "a", {}, {range(at_least(2), 10), at(s(5), ref(p)), at(e(1), ef().make_assign(ref(q), t()))});
  Node* init_p = at_start(ef().make_assign(ref(p), t()));
  Node* init_q = at_start(ef().make_assign(ref(q), f()));
  auto problem =
      mf().make_problem_instance({a}, {p, q}, {}, {}, {}, {init_p, init_q, at_end(ref(q))}, {}, {});
  PartialOrderCompiler compiler(problem);
  auto result = compiler.get_new_problem();
  // The split is again at 5 + 1 = 6, so each duration picks the variant whose range holds it: 3
  // lies below, 6 on and 8 above the split.
  for (auto [duration, expected] :
       {std::pair{6L, "0 a1()[6];"}, {3L, "0 a0()[3];"}, {8L, "0 a2()[8];"}}) {
    auto plan = std::make_shared<TimeTriggeredPlan>(*env_);
    plan->add_step(std::make_shared<TimeTriggeredStep>(rational(0), a, std::vector<Node*>{},
                                                       rational(duration), nullptr, nullptr));
    auto forward = compiler.map_forward(plan);
    EXPECT_EQ(steps_text(*forward), expected);
    // The check runs on the compiled problem: p is true from the start, and q is set one unit
    // before the end, in time for the goal.
    EXPECT_TRUE(TTValidator(*env_, result).check_validity(forward)) << expected;
    auto back = std::dynamic_pointer_cast<TimeTriggeredPlan>(compiler.map_back(forward));
    EXPECT_EQ(steps_text(*back), steps_text(*plan));
  }
}

}  // namespace
}  // namespace ruvex::model
