/*
 * Checks the SMV text that LtlEncoder writes for small planning problems built in memory. The
 * tests make fluents, actions and expressions with the fixture's factories, join them with
 * problem(), and let model_text() run a new encoder over the result. They then compare the whole
 * text, the declarations before LTLSPEC, or single formulas within it. The formulas speak of a
 * clock, an end of time and, for an action, a flag, a start and a duration. Refusals are checked
 * by their messages, some raised by the constructor alone.
 */
#include "planner/languages/ltl_encoder.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "planner/model/action.hpp"
#include "planner/model/problem_instance.hpp"
#include "tests/planner/model/model_fixture.hpp"

namespace ruvex::ltl {
namespace {

// The helpers return nodes and nest, so at(rat(5), assign(ref(x), rat(2))) reads as one timed
// effect.
class LtlEncoderTest : public model::ModelTest {
 protected:
  // Takes only the lists that vary between tests; the other three arguments go in empty.
  std::shared_ptr<model::ProblemInstanceImpl> problem(
      std::vector<std::shared_ptr<model::ActionImpl>> actions,
      std::vector<std::shared_ptr<model::FluentImpl>> fluents, std::vector<Node*> expressions,
      std::vector<std::shared_ptr<model::InstanceImpl>> instances = {},
      std::vector<std::shared_ptr<model::UserTypeImpl>> types = {}) {
    return mf().make_problem_instance(actions, fluents, {}, instances, types, expressions, {}, {});
  }
  // An action without parameters. The false marks it as no process; the refusal test passes true
  // there.
  std::shared_ptr<model::ActionImpl> action(const std::string& name, std::vector<Node*> e) {
    return mf().make_action(name, {}, false, {}, e, {});
  }
  Node* t() { return ef().make_boolean_constant(true); }
  Node* f() { return ef().make_boolean_constant(false); }
  // Prints as f'5/1, whereas an integer bound prints plain, as in (x >= 0).
  Node* rat(long v) { return ef().make_rational_constant(rational(integer(v))); }
  Node* assign(Node* target, Node* value) { return ef().make_assign(target, value); }
  // The interval is the single point `time`: an anchor or an offset from one inside an action, or
  // a plain number for absolute time in the problem.
  Node* at(Node* time, Node* e) {
    return ef().make_temporal_expression(ef().make_point_interval(time), e);
  }
  // Constructs and prints in one step, so an error from either stage reaches the caller.
  std::string model_text(std::shared_ptr<model::ProblemInstanceImpl> p) {
    LtlEncoder encoder(*env_, std::move(p));
    std::ostringstream out;
    encoder.print_smv_planning_model(out);
    return out.str();
  }
  // Without the marker, find gives npos and substr returns the whole text, so a comparison fails
  // and shows it.
  static std::string declarations(const std::string& model) {
    return model.substr(0, model.find("LTLSPEC\n"));
  }
  static bool has(const std::string& text, const std::string& fragment) {
    return text.find(fragment) != std::string::npos;
  }
};

// The smallest run: one boolean fluent, false at the start and wanted at the
// end, no action.
TEST_F(LtlEncoderTest, WholeModelOfOneFluent) {
  auto p = bool_fluent("p");
  // The specification is the negation of everything a valid run must satisfy, so a model checker's
  // counterexample is a plan. Inside stand the clock rules, then the initial value and the goal,
  // then the rule for changes of p. The goal at the end needs two formulas: one for the step on
  // which the clock reaches the end, one for a clock that already stands there at 0. With no
  // action, p may change only into a state at time 0.
  EXPECT_EQ(model_text(problem({}, {p}, {at_start(assign(ref(p), f())), at_end(ref(p))})),
            "MODULE main\n"
            "VAR\n"
            "  t__ : real;\n"
            "  end_of_time__ : real;\n"
            "  p : boolean;\n"
            "LTLSPEC\n"
            "!(((t__ = f'0/1) & (G (end_of_time__ = next(end_of_time__))) & "
            "(end_of_time__ > f'0/1) & (G ((t__ < end_of_time__) -> (t__ < next(t__)))) & "
            "(G ((t__ >= end_of_time__) -> ((p = next(p)) & (t__ = next(t__))))) & "
            "(G ((X (t__ < end_of_time__)) -> !(p = next(p))))) & "
            "((p = FALSE) & ((end_of_time__ >= end_of_time__) & "
            "(G (((t__ < end_of_time__) & (X (t__ >= end_of_time__))) -> p)) & "
            "(G (((t__ = end_of_time__) & (t__ = f'0/1)) -> p)))) & "
            "(G (!(p = next(p)) -> (X (t__ = f'0/1)))));\n");
}

TEST_F(LtlEncoderTest, DeclarationsAndFreshNames) {
  auto p = bool_fluent("p");
  auto a = action("a", {at_end(assign(ref(p), t()))});
  EXPECT_EQ(declarations(model_text(problem({a}, {p}, {}))),
            "MODULE main\nVAR\n  t__ : real;\n  end_of_time__ : real;\n  a : boolean;\n"
            "  start_a__ : real;\n  duration_a__ : real;\n  p : boolean;\n");
  // A fluent keeps its name; the clock and the variables of actions named
  // like a taken name take a counter.
  auto clock = bool_fluent("t__");
  // The action's flag keeps the name, so the end-of-time variable gives way and becomes
  // end_of_time___0. The prefix and the two underscores go around the whole action name, which
  // gives start_end_of_time____.
  auto named = action("end_of_time__", {});
  EXPECT_EQ(declarations(model_text(problem({named}, {clock}, {}))),
            "MODULE main\nVAR\n  t___0 : real;\n  end_of_time___0 : real;\n"
            "  end_of_time__ : boolean;\n  start_end_of_time____ : real;\n"
            "  duration_end_of_time____ : real;\n  t__ : boolean;\n");
  // The set is both read and extended: each call records the name it returns, which is why the
  // same request gives v, then v_0, then v_1.
  std::unordered_set<std::string> used;
  EXPECT_EQ(get_fresh_variable_name("v", used), "v");
  EXPECT_EQ(get_fresh_variable_name("v", used), "v_0");
  EXPECT_EQ(get_fresh_variable_name("v", used), "v_1");
}

TEST_F(LtlEncoderTest, BoundsAndInstances) {
  auto x = fluent("x", mf().make_integer_type(integer(0), integer(5)));
  auto y = fluent("y", mf().make_rational_type());
  auto place = mf().make_user_type("place");
  auto home = mf().make_instance("home", place);
  auto shop = mf().make_instance("shop", place);
  auto depot = mf().make_instance("depot", place);
  auto where = fluent("where", place);
  // The instances are passed as home, shop, depot, so numbering by position would make shop 1;
  // only numbering by name makes it 2. The fluents, passed as x, y, where, are likewise declared
  // in another order.
  std::string text = model_text(
      problem({}, {x, y, where}, {at_start(assign(ref(where), ef().make_instance_reference(shop)))},
              {home, shop, depot}, {place}));
  EXPECT_TRUE(has(text, "  where : integer;\n  x : integer;\n  y : real;\n")) << text;
  std::size_t lower = text.find("(G (x >= 0))");
  ASSERT_NE(lower, std::string::npos);
  // The upper bound must follow the lower one directly, so its position is the lower one's plus
  // the length of the first formula and the joining " & ".
  EXPECT_EQ(text.find("(G (x <= 5))"), lower + std::string("(G (x >= 0)) & ").size());
  // A type without bounds adds no formula.
  EXPECT_FALSE(has(text, "(G (y >="));
  // Instances are numbered in name order: depot 0, home 1, shop 2.
  EXPECT_TRUE(has(text, "(where = 2)")) << text;
}

TEST_F(LtlEncoderTest, ActionConditionsEffectsAndExclusions) {
  auto x = fluent("x", mf().make_rational_type());
  auto p = bool_fluent("p");
  Node* start_plus_5 = ef().make_plus(ef().make_start_anchor(), rat(5));
  // Three entries of different kinds: the duration, a condition over the closed interval, and an
  // effect five units after the start.
  auto a = action(
      "a",
      {assign(ef().make_duration_anchor(), rat(10)),
       ef().make_temporal_expression(
           ef().make_closed_interval(ef().make_start_anchor(), ef().make_end_anchor()), ref(p)),
       at(start_plus_5, assign(ref(x), rat(1)))});
  auto b = action("b", {at_end(assign(ref(x), rat(2)))});
  // An assignment without an interval counts as happening at the start of the action, so its cause
  // below compares the clock with start_c__ alone.
  auto c = action("c", {assign(ref(x), rat(3))});
  std::string text = model_text(problem({a, b, c}, {p, x}, {}));
  // The duration, fixed when the action starts.
  EXPECT_TRUE(has(text,
                  "(G (((X a) & (t__ < next(start_a__)) & (X (t__ >= start_a__))) -> "
                  "(duration_a__ = f'10/1)))"))
      << text;
  // The condition over [start, end]: at the activation, then while running
  // before the end.
  EXPECT_TRUE(has(text, "(G (((X a) & (t__ < next(start_a__)) & (X (t__ >= start_a__))) -> p))"));
  EXPECT_TRUE(
      has(text, "(G ((a & (t__ >= start_a__) & (t__ < (start_a__ + duration_a__))) -> p))"));
  // The effect at [start + 5], in its own formula and as a cause of x.
  EXPECT_TRUE(
      has(text, "(G ((!a & (X a)) -> (X (a U ((t__ = (start_a__ + f'5/1)) & (x = f'1/1))))))"));
  // The causes stand under X because a change between this state and the next is explained by what
  // holds in the next one.
  std::string ca = "(X (a & (t__ = (start_a__ + f'5/1))))";
  std::string cb = "(X (b & (t__ = (start_b__ + duration_b__))))";
  std::string cc = "(X (c & (t__ = start_c__)))";
  // If x changes, the disjunction demands at least one cause and the three negated pairs forbid
  // two at once, so exactly one action may be responsible.
  EXPECT_TRUE(has(text, "(G (!(x = next(x)) -> ((" + ca + " | " + cb + " | " + cc + ") & !(" + ca +
                            " & " + cb + ") & !(" + ca + " & " + cc + ") & !(" + cb + " & " + cc +
                            "))))"))
      << text;
  // A fluent without any cause never changes.
  EXPECT_TRUE(has(text, "(G (!(p = next(p)) -> FALSE))"));
}

TEST_F(LtlEncoderTest, TimedInitialLiteralsAndGoalIntervals) {
  auto x = fluent("x", mf().make_rational_type());
  auto p = bool_fluent("p");
  std::string text = model_text(
      problem({}, {p, x},
              {at(rat(0), assign(ref(x), rat(1))), at(rat(5), assign(ref(x), rat(2))),
               ef().make_temporal_expression(ef().make_open_interval(rat(1), rat(3)), ref(p)),
               at(rat(4), ref(p))}));
  // The effect at time 0 becomes a plain constraint on the initial state, without F.
  EXPECT_TRUE(has(text, "(x = f'1/1)"));
  // A later effect needs the end of time strictly after it, here > 5, while the conditions below
  // accept an end equal to their upper bound.
  EXPECT_TRUE(has(text, "(end_of_time__ > f'5/1) & (F ((t__ = f'5/1) & (x = f'2/1)))")) << text;
  // Timed effects are causes as well: x may change only into a state at time 0 or 5.
  EXPECT_TRUE(has(text, "(X (t__ = f'0/1)) | (X (t__ = f'5/1))"));
  // The open interval: no formula for the clock standing on the lower bound.
  EXPECT_TRUE(has(text,
                  "(end_of_time__ >= f'3/1) & (G (((t__ <= f'1/1) & (X (t__ > f'1/1))) -> p)) "
                  "& (G (((t__ > f'1/1) & (t__ < f'3/1)) -> p))"))
      << text;
  EXPECT_FALSE(has(text, "(t__ = f'1/1) & (t__ = f'0/1)"));
  // The closed point splits the step at t < 4 and then t >= 4, where the open interval splits it
  // at t <= 1 and then t > 1. The last formula covers a clock that stands on the bound in the
  // first instant.
  EXPECT_TRUE(has(text,
                  "(end_of_time__ >= f'4/1) & (G (((t__ < f'4/1) & (X (t__ >= f'4/1))) -> p)) & "
                  "(G (((t__ = f'4/1) & (t__ = f'0/1)) -> p))"));
}

TEST_F(LtlEncoderTest, Refusals) {
  auto text = std::make_shared<model::StringTypeBase>();  // fluents hold types weakly
  auto s = fluent("s", text);
  auto p = bool_fluent("p");
  auto x = fluent("x", mf().make_rational_type());
  Node* inside = ef().make_temporal_expression(
      ef().make_contains(ef().make_closed_interval(rat(1), rat(2))), ref(p));
  // Constructing the encoder is enough for this refusal; nothing is printed.
  EXPECT_EQ(error_text([&] { LtlEncoder(*env_, problem({}, {s}, {})); }),
            "LtlEncoderError: Fluent type not supported");
  EXPECT_EQ(error_text([&] { model_text(problem({}, {p}, {inside})); }),
            "LtlEncoderError: 'contains' is not supported.");
  // The same expression is refused inside an action as well as among the problem's own
  // expressions.
  EXPECT_EQ(error_text([&] { model_text(problem({action("a", {inside})}, {p}, {})); }),
            "LtlEncoderError: 'contains' is not supported.");
  EXPECT_EQ(
      error_text([&] {
        // Increase effects end in an InternalError with an empty message, so only the prefix is
        // compared.
        model_text(problem({action("a", {at_end(ef().make_increase(ref(x), rat(1)))})}, {x}, {}));
      }),
      "InternalError: ");
  // The true in third place makes this a process, which the constructor refuses.
  auto loop = mf().make_action("loop", {}, true, {}, {}, {});
  EXPECT_EQ(error_text([&] { LtlEncoder(*env_, problem({loop}, {}, {})); }),
            "InternalError: Processes are not supported!");
}

// Lifted problems are grounded first; the caller's problem is unchanged and
// the text is the same on every call.
TEST_F(LtlEncoderTest, GroundsAndRepeatsItself) {
  auto place = mf().make_user_type("place");
  auto home = mf().make_instance("home", place);
  auto shop = mf().make_instance("shop", place);
  auto to = param("to", place);
  auto at_place = bool_fluent("at", {param("p", place)});
  auto go = mf().make_action(
      "go", {}, false, {to},
      {at_end(assign(ref(at_place, {ef().make_parameter_reference(to)}), t()))}, {});
  // One action with one parameter over two instances: grounding gives go for home and go for shop.
  auto lifted = problem({go}, {at_place}, {}, {home, shop}, {place});
  std::string first = model_text(lifted);
  // Two encoders run over one problem in one environment, so a name counter or a change left
  // behind by the first would alter the second text.
  EXPECT_EQ(model_text(lifted), first);
  EXPECT_EQ(lifted->get_actions().size(), 1u);
  LtlEncoder encoder(*env_, lifted);
  // A pointer comparison: the encoder works on a problem object of its own, with two actions,
  // while the caller's still has one.
  EXPECT_NE(encoder.problem(), lifted);
  EXPECT_EQ(encoder.problem()->get_actions().size(), 2u);
  EXPECT_TRUE(has(declarations(first), "boolean;")) << first;
}

}  // namespace
}  // namespace ruvex::ltl
