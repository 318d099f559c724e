/*
 * Checks how expressions are reduced to constant nodes against a planning state or a plain map of
 * fluent values, and which errors are raised when that fails. The fixture gives six ground fluents
 * a slot number and a value, and the tests then build expressions over them and compare the
 * resulting nodes. Those comparisons are by pointer, so they rely on the expression factory
 * returning the same node for equal expressions. The last test needs no state: it checks the
 * numeric domain test directly.
 */
#include "planner/plans/state_evaluator.hpp"

#include "plan_fixture.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/expression_printer.hpp"
#include "planner/model/fluent.hpp"

namespace ruvex {
namespace {

// Shared model for the evaluator tests. The constructor works in a fixed order: types, fluents,
// slot numbers, then the state, because each step uses the one before.
class StateEvaluatorTest : public PlanTest {
 protected:
  StateEvaluatorTest() {
    auto& mf = *env->model_factory;
    bounded = mf.make_integer_type(integer(0), integer(10));
    auto param = [&](std::shared_ptr<model::TypeBase> t) {
      return std::make_shared<model::ParameterImpl>("i", std::move(t));
    };
    level = mf.make_fluent("level", mf.make_integer_type(), {}, {param(bounded)});
    // Same shape as level but with an unbounded parameter, so an argument such as -7 can show that
    // no range is enforced.
    free_level =
        mf.make_fluent("free_level", mf.make_integer_type(), {}, {param(mf.make_integer_type())});
    at = mf.make_fluent("at", mf.make_boolean_type(), {}, {param(thing)});
    flag = mf.make_fluent("flag", mf.make_boolean_type(), {}, {});
    // level(11) gets a slot although 11 lies outside 0..10. An error on reading it must therefore
    // come from the bounds check and not from a missing slot.
    for (Node* g : {level_of(num(10)), level_of(rat(5, 2)), level_of(num(11)), free_of(num(-7)),
                    at_of(x1), flag_ref()}) {
      // The right side is evaluated before the subscript inserts the key (C++17 order), so the
      // slots run 0, 1, ... 5.
      interpretation[g] = interpretation.size();
    }
    // Sized from the finished interpretation; creating the state before the loop above would leave
    // it without slots for these fluents.
    state = std::make_unique<SearchState>(interpretation.size(), 0);
    state->set_value(interpretation, level_of(num(10)), num(3));
    state->set_value(interpretation, level_of(rat(5, 2)), num(4));
    state->set_value(interpretation, level_of(num(11)), num(5));
    state->set_value(interpretation, free_of(num(-7)), num(6));
    state->set_value(interpretation, at_of(x1), ef().make_boolean_constant(true));
    state->set_value(interpretation, flag_ref(), ef().make_boolean_constant(false));
  }

  Node* num(long v) { return ef().make_integer_constant(integer(v)); }
  Node* rat(long n, long d) { return ef().make_rational_constant(q(n, d)); }
  Node* level_of(Node* a) { return ef().make_fluent_reference(level, {a}); }
  Node* free_of(Node* a) { return ef().make_fluent_reference(free_level, {a}); }
  Node* at_of(const std::shared_ptr<model::InstanceImpl>& i) {
    return ef().make_fluent_reference(at, {ref(i)});
  }
  Node* flag_ref() { return ef().make_fluent_reference(flag, {}); }
  // Gives the text the evaluator appends to its error messages, so expectations need not spell out
  // the printer's format.
  std::string printed(Node* n) {
    std::ostringstream out;
    out << print_expression(n);
    return out.str();
  }
  // Returns the message of a RuvexError, or a marker text when nothing is thrown, so a missing
  // error shows up as a string mismatch. Other exception types pass through to the test framework.
  template <typename F>
  static std::string error_text(F&& f) {
    try {
      f();
    } catch (const RuvexError& e) {
      return e.what();
    }
    return "(no error)";
  }

  std::shared_ptr<model::TypeBase> bounded;
  std::shared_ptr<model::FluentImpl> level, free_level, at, flag;
  Interpretation interpretation;
  // Held by pointer because its size is known only in the constructor body, once the
  // interpretation is filled.
  std::unique_ptr<SearchState> state;
};

TEST_F(StateEvaluatorTest, FluentArgumentsAreEvaluatedAndBoundsChecked) {
  ExpressionEvaluator eval(*env, interpretation, *state);
  // level(5 + 5) reads level(10); level(12 - 1) leaves the bounds.
  EXPECT_EQ(eval(ef().make_fluent_reference(level, {ef().make_plus(num(5), num(5))})), num(3));
  // 5/2 is accepted for an integer parameter: it lies within 0..10, and being whole is not
  // required.
  EXPECT_EQ(eval(level_of(rat(5, 2))), num(4));
  EXPECT_EQ(error_text([&] {
              eval(ef().make_fluent_reference(level, {ef().make_minus(num(12), num(1))}));
            }),
            "OutOfBoundsValue: ");
  // Unbounded and non-numeric parameters never raise.
  EXPECT_EQ(eval(free_of(num(-7))), num(6));
  // The argument is an object, not a number, so there is no range to compare it with.
  EXPECT_EQ(eval(at_of(x1)), ef().make_boolean_constant(true));
}

TEST_F(StateEvaluatorTest, ConditionsFoldToConstants) {
  ExpressionEvaluator eval(*env, interpretation, *state);
  // With level(10) = 3 and flag false this is (3 + 1 > 3) and not false, hence true.
  Node* cond = ef().make_and(ef().make_gt(ef().make_plus(level_of(num(10)), num(1)), num(3)),
                             ef().make_not(flag_ref()));
  EXPECT_EQ(eval(cond), ef().make_boolean_constant(true));
  EXPECT_EQ(eval(ef().make_equals(at_of(x1), flag_ref())), ef().make_boolean_constant(false));
}

TEST_F(StateEvaluatorTest, MemoServesOneState) {
  ExpressionEvaluator eval(*env, interpretation, *state);
  Node* e = ef().make_plus(level_of(num(10)), num(1));
  EXPECT_EQ(eval(e), num(4));
  // Changes level(10) from 3 to 9 behind the evaluator's back. The first evaluator still answers 3
  // + 1 = 4 from its memo, while a new one computes 9 + 1 = 10, so an evaluator must be replaced
  // when its state changes.
  state->override_value(interpretation, level_of(num(10)), num(9));
  EXPECT_EQ(eval(e), num(4));  // memoised
  ExpressionEvaluator fresh(*env, interpretation, *state);
  EXPECT_EQ(fresh(e), num(10));
}

TEST_F(StateEvaluatorTest, StateErrorsPassThrough) {
  // Has the right number of slots but no values, which separates a known fluent without a value
  // from one that has no slot.
  SearchState empty(interpretation.size(), 0);
  ExpressionEvaluator eval(*env, interpretation, empty);
  EXPECT_EQ(error_text([&] { eval(flag_ref()); }),
            "InternalError: Found an uninitialized fluent: " + printed(flag_ref()));
  // x2 was not numbered in the fixture, so the lookup fails before any value is sought, giving the
  // other message.
  Node* outside = at_of(x2);
  EXPECT_EQ(error_text([&] { eval(outside); }),
            "InternalError: Found an unexpected fluent: " + printed(outside));
}

TEST_F(StateEvaluatorTest, Constants) {
  auto& mf = *env->model_factory;
  auto table = std::make_shared<model::FunctionValueImpl>(nullptr);
  table->add_assignment({}, num(42));
  auto answer = mf.make_constant("answer", mf.make_integer_type(), {}, {}, {{"", table}});
  // Declared without any table, so even a reference with no arguments has nothing to find.
  auto missing = mf.make_constant("missing", mf.make_integer_type(), {}, {}, {});
  auto indexed_table = std::make_shared<model::FunctionValueImpl>(nullptr);
  // The single entry is at 2. The argument 1 + 1 must be folded to that same node before the
  // lookup can match it.
  indexed_table->add_assignment({num(2)}, num(20));
  auto indexed = mf.make_constant("indexed", mf.make_integer_type(), {},
                                  {std::make_shared<model::ParameterImpl>("i", bounded)},
                                  {{"", indexed_table}});

  ExpressionEvaluator eval(*env, interpretation, *state);
  EXPECT_EQ(eval(ef().make_constant_reference(answer, {})), num(42));
  Node* m = ef().make_constant_reference(missing, {});
  EXPECT_EQ(error_text([&] { eval(m); }),
            "InvalidParameterError: Found uninitialized constant in the model: " + printed(m));
  EXPECT_EQ(eval(ef().make_constant_reference(indexed, {ef().make_plus(num(1), num(1))})), num(20));
  // 12 is absent from the table as well, yet the bounds error is reported: the range is tested
  // before the lookup.
  EXPECT_EQ(error_text([&] { eval(ef().make_constant_reference(indexed, {num(12)})); }),
            "OutOfBoundsValue: ");
  // 3 passes the range 0..10 but has no entry, so this one reaches the lookup and fails there.
  Node* absent = ef().make_constant_reference(indexed, {num(3)});
  EXPECT_EQ(error_text([&] { eval(absent); }),
            "InvalidParameterError: Found uninitialized constant in the model: " + printed(absent));

  // An empty map is enough here, since constants take their values from their own tables and not
  // from the fluent map.
  ExpressionEvaluatorFromMap from_map(*env, {});
  EXPECT_EQ(from_map(ef().make_constant_reference(answer, {})), num(42));
  // Without bounds checks the lookup simply finds nothing.
  EXPECT_EQ(error_text([&] {
              // Searching backwards from position 0 tests for a prefix, so the printed node at the
              // end of the message is not compared.
              from_map(ef().make_constant_reference(indexed, {num(12)}));
            }).rfind("InvalidParameterError: Found uninitialized constant in the model: ", 0),
            0u);
}

TEST_F(StateEvaluatorTest, MapEvaluatorSkipsBoundsChecks) {
  // flag is Boolean but is mapped to the number 1. The evaluator uses the mapped value as given,
  // so flag + 1 below yields 2.
  ExpressionEvaluatorFromMap::ValueMap values = {{level_of(num(11)), num(5)}, {flag_ref(), num(1)}};
  ExpressionEvaluatorFromMap eval(*env, values);
  EXPECT_EQ(eval(ef().make_fluent_reference(level, {ef().make_plus(num(10), num(1))})), num(5));
  EXPECT_EQ(eval(ef().make_plus(flag_ref(), num(1))), num(2));
  // 1 is within level's bounds but missing from the map, so the failure concerns the missing entry
  // and not the range.
  Node* outside = level_of(num(1));
  EXPECT_EQ(error_text([&] { eval(outside); }),
            "InternalError: Found an unexpected fluent: " + printed(outside));
}

// Neither kind of node can be reduced to a value, so both must raise an error. Unresolved symbols
// are tried on both evaluators and give the same message.
TEST_F(StateEvaluatorTest, ParametersAndUnresolvedNamesAreRefused) {
  auto p = std::make_shared<model::ParameterImpl>("p", thing);
  Node* param = ef().make_parameter_reference(p);
  Node* unresolved = ef().make_unresolved_symbol("nowhere");
  ExpressionEvaluator eval(*env, interpretation, *state);
  ExpressionEvaluatorFromMap from_map(*env, {});
  EXPECT_EQ(error_text([&] { eval(param); }),
            "InternalError: Found a parameter reference while FTP planning!");
  EXPECT_EQ(error_text([&] { from_map(unresolved); }),
            "InternalError: Found an unresolved symbol while planning!");
  EXPECT_EQ(error_text([&] { eval(unresolved); }),
            "InternalError: Found an unresolved symbol while planning!");
}

TEST(CheckDomainTest, BoundsAreInclusiveAndOnlyNumericTypesCheck) {
  Environment env;
  auto& mf = *env.model_factory;
  auto& f = env.expression_factory;
  auto i = [&](long v) { return f.make_integer_constant(integer(v)); };
  auto r = [&](long n, long d) {
    return f.make_rational_constant(rational(integer(n), integer(d)));
  };
  auto int_0_10 = mf.make_integer_type(integer(0), integer(10));
  // Sets a lower bound of 2 and leaves the top open, which is why 1 fails and 1000 passes below.
  auto int_ge_2 = mf.make_integer_type(integer(2), true);
  auto rat_half = mf.make_rational_type(rational(integer(1), integer(2)), rational(1));
  struct Case {
    std::shared_ptr<model::TypeBase> type;
    Node* value;
    bool ok;
  };
  // The rows sit on and just beyond the limits. For 0..10, 21/2 = 10.5 fails while 19/2 = 9.5
  // passes although the type is integer, so the range alone decides. For 1/2..1, both ends pass
  // and 1/3 falls short. Unbounded integers and Booleans have no limit to break.
  const Case cases[] = {
      {int_0_10, i(0), true},
      {int_0_10, i(10), true},
      {int_0_10, i(11), false},
      {int_0_10, i(-1), false},
      {int_0_10, r(21, 2), false},
      {int_0_10, r(19, 2), true},
      {int_ge_2, i(1), false},
      {int_ge_2, i(1000), true},
      {rat_half, i(1), true},
      {rat_half, i(0), false},
      {rat_half, r(1, 2), true},
      {rat_half, r(1, 3), false},
      {mf.make_integer_type(), i(-99), true},
      {mf.make_boolean_type(), f.make_boolean_constant(true), true},
  };
  for (const Case& c : cases) EXPECT_EQ(check_domain(f, c.value, c.type), c.ok);
}

}  // namespace
}  // namespace ruvex
