// The expression printer, through its public entry point `print_expression`.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <sstream>

#include "planner/foundation/environment.hpp"
#include "planner/foundation/errors.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/expression_printer.hpp"
#include "planner/model/model_factory.hpp"

namespace ruvex::model {
namespace {

// Writing happens while the result is streamed, directly into the given stream. That is why the
// stream's base affects numbers and why an error part way leaves the text written so far.
std::string print(const Node* n) {
  std::ostringstream out;
  out << print_expression(n);
  return out.str();
}

class PrinterTest : public ::testing::Test {
 protected:
  // Must stay the first member: the members below are initialised in declaration order, and the
  // references and handles among them are all taken from this environment.
  Environment env_;
  ExpressionFactory& f = env_.expression_factory;
  ModelFactory& mf = *env_.model_factory;
  std::shared_ptr<UserTypeImpl> robot = mf.make_user_type("robot");
  std::shared_ptr<ParameterImpl> r = std::make_shared<ParameterImpl>("r", robot);
  // One fluent with a parameter and one without, to cover both forms of reference: ready(r) prints
  // its argument list, while g prints as the bare name without parentheses.
  std::shared_ptr<FluentImpl> ready = mf.make_fluent("ready", mf.make_boolean_type(), {}, {r});
  std::shared_ptr<FluentImpl> g = mf.make_fluent("g", mf.make_integer_type(), {}, {});
  std::shared_ptr<InstanceImpl> r1 = mf.make_instance("r1", robot);
  // Unresolved symbols stand in for operands of whatever type. Their text, such as unresolved<a>,
  // is easy to tell apart from the operator text around it.
  Node* a = f.make_unresolved_symbol("a");
  Node* b = f.make_unresolved_symbol("b");
  Node* start = f.make_start_anchor();
  Node* end = f.make_end_anchor();
  Node* integer_constant(long v) { return f.make_integer_constant(integer(v)); }
  // The value stays a rational even when it is whole: 3 over 1 prints as "3.0", while the integer
  // constant 3 prints as "3".
  Node* rational_constant(long n, long d) {
    return f.make_rational_constant(rational(integer(n), integer(d)));
  }
};

// One row for each form of output. Operators put parentheses around their operands, and an empty
// conjunction leaves just "()". Equals and iff give the same text here. An interval from start to
// end is shortened to "all", with the brackets still showing which side is open, as in "[all)".
// With the bounds swapped, or with a bound such as 5, both are written out.
TEST_F(PrinterTest, EveryKind) {
  Node* x = f.make_unresolved_symbol("x");
  Node* ready_r = f.make_fluent_reference(ready, {f.make_parameter_reference(r)});
  auto move = mf.make_action("move", {}, false, {}, {}, {});
  auto speed = mf.make_constant("speed", mf.make_integer_type(), {}, {}, {});
  struct Case {
    Node* node;
    const char* text;
  };
  const Case cases[] = {
      {f.make_and(a, b), "(unresolved<a> and unresolved<b>)"},
      {f.make_and(std::vector<Node*>{}), "()"},
      {f.make_or(std::vector<Node*>{a, b, x}), "(unresolved<a> or unresolved<b> or unresolved<x>)"},
      {f.make_not(a), "(not unresolved<a>)"},
      {f.make_imply(a, b), "(unresolved<a> implies unresolved<b>)"},
      {f.make_equals(a, b), "(unresolved<a> == unresolved<b>)"},
      {f.make_iff(a, b), "(unresolved<a> == unresolved<b>)"},
      {f.make_lt(a, b), "(unresolved<a> < unresolved<b>)"},
      {f.make_le(a, b), "(unresolved<a> <= unresolved<b>)"},
      {f.make_gt(a, b), "(unresolved<a> > unresolved<b>)"},
      {f.make_ge(a, b), "(unresolved<a> >= unresolved<b>)"},
      {f.make_times(std::vector<Node*>{a, b, x}),
       "(unresolved<a> * unresolved<b> * unresolved<x>)"},
      {f.make_plus(a, b), "(unresolved<a> + unresolved<b>)"},
      {f.make_div(a, b), "(unresolved<a> / unresolved<b>)"},
      {f.make_minus(a, b), "(unresolved<a> - unresolved<b>)"},
      {f.make_sqrt(a, integer_constant(3)), "(sqrt(unresolved<a>, 3))"},
      {f.make_assign(ready_r, f.make_boolean_constant(false)), "(ready(r) := false)"},
      {f.make_increase(f.make_fluent_reference(g), integer_constant(1)), "(g :+= 1)"},
      {f.make_decrease(f.make_fluent_reference(g), integer_constant(1)), "(g :-= 1)"},
      {f.make_in_assign(f.make_duration_anchor(),
                        f.make_closed_interval(integer_constant(2), integer_constant(5))),
       "(duration :in [2, 5])"},
      {f.make_point_interval(start), "[start]"},
      {f.make_closed_interval(start, end), "[all]"},
      {f.make_right_open_interval(start, end), "[all)"},
      {f.make_left_open_interval(start, end), "(all]"},
      {f.make_open_interval(start, integer_constant(5)), "(start, 5)"},
      {f.make_closed_interval(end, start), "[end, start]"},
      {f.make_temporal_expression(f.make_point_interval(start), ready_r), "[start] ready(r)"},
      {f.make_temporal_expression(
           f.make_closed_interval(start, end),
           f.make_assign(f.make_fluent_reference(g), rational_constant(1, 1))),
       "[all] (g := 1.0)"},
      {f.make_duration_anchor(), "duration"},
      {f.make_time_anchor(), "#t"},
      {f.make_scoping(f.make_instance_reference(r1), f.make_fluent_reference(g)), "r1.g"},
      {f.make_boolean_constant(true), "true"},
      {rational_constant(3, 1), "3.0"},
      {rational_constant(1, 2), "1/2"},
      {rational_constant(-1, 2), "-1/2"},
      {integer_constant(3), "3"},
      {integer_constant(-3), "-3"},
      {x, "unresolved<x>"},
      {f.make_unresolved_symbol("x", {a, b}), "unresolved<x>(unresolved<a>, unresolved<b>)"},
      {f.make_fluent_reference(g), "g"},
      {f.make_constant_reference(speed, {f.make_instance_reference(r1)}), "speed(r1)"},
      {f.make_label_reference("l"), "start(l)"},
      {f.make_action_status_is(move, "done"), "move.action_status_is(done)"},
      {f.make_action_status_is(r1, move, "done"), "r1.move.action_status_is(done)"},
      {f.make_contains(a), "unresolved<a> contains"},
      {f.make_contains(a, b, "l"), "unresolved<a> contains [unresolved<b>] l:"},
      {f.make_in(a, b), "(unresolved<a> in unresolved<b>)"},
      {f.make_subset(a, b), "(unresolved<a> subset unresolved<b>)"},
      {f.make_union(a, b), "(unresolved<a> union unresolved<b>)"},
      {f.make_intersection(a, b), "(unresolved<a> intersection unresolved<b>)"},
      {f.make_difference(a, b), "(unresolved<a> \\ unresolved<b>)"},
      {f.make_set_constant({}), "{}"},
      {f.make_set_constant({integer_constant(1), integer_constant(2)}), "{1, 2}"},
      {f.make_forall({r}, {f.make_equals(ready_r, f.make_boolean_constant(true))}),
       "forall (robot r ) {(ready(r) == true);}"},
  };
  // print returns a std::string, so the comparison is by content and not by pointer. EXPECT_EQ
  // lets the loop go on after a mismatch, so one run reports all wrong rows.
  for (const auto& c : cases) EXPECT_EQ(print(c.node), c.text);
}

// std::hex stays set on the stream, so it governs both constants and both halves of the rational:
// 255 is FF and 16 is 10, which gives "FF/10". The letters are upper case although std::uppercase
// is not set.
TEST_F(PrinterTest, NumbersFollowTheStreamBase) {
  std::ostringstream out;
  out << std::hex << print_expression(integer_constant(255)) << " "
      << print_expression(rational_constant(255, 16));
  EXPECT_EQ(out.str(), "FF FF/10");
}

// Two failures inside the printer: a reference whose fluent has been destroyed, and a node of a
// kind it does not handle. The first is reported as an invalid parameter, the second as an
// internal error.
TEST_F(PrinterTest, DeadObjectsAndUnknownKinds) {
  auto gone = mf.make_fluent("gone", mf.make_boolean_type(), {}, {});
  Node* n = f.make_fluent_reference(gone);
  Node* wrapped = f.make_not(n);
  // This releases the last owner. The node does not keep its fluent alive, so the reference inside
  // the negation is now dangling in a way that the printer can detect.
  gone.reset();
  std::ostringstream out;
  try {
    out << print_expression(wrapped);
    FAIL();
  } catch (const InvalidParameterError& e) {
    EXPECT_STREQ(e.what(),
                 "InvalidParameterError: The expression refers to a fluent that no longer exists "
                 "(every handle and problem that held it was destroyed)");
  }
  // The negation writes its opening before its operand is visited, and the error is raised at the
  // operand, so the closing parenthesis is missing.
  EXPECT_EQ(out.str(), "(not ");  // what was written stays

  ExpressionPayload bogus(static_cast<ExpressionKind>(45));
  // The node is built in raw memory, past the factory, to get a kind the factory has no function
  // for. Its payload is a local that outlives it. As the storage comes from malloc, it goes back
  // through free and no destructor is run.
  Node* block = static_cast<Node*>(std::malloc(sizeof(Node)));
  new (block) Node(&bogus, 0);
  try {
    std::ostringstream sink;
    sink << print_expression(block);
    // A non-fatal failure is used here because FAIL would return from the test and skip the
    // release of the block below.
    ADD_FAILURE();
  } catch (const InternalError& e) {
    EXPECT_STREQ(e.what(), "InternalError: Unknown Node type Encountered in Expression Printing");
  }
  std::free(block);
}

// Error messages quote refused expressions whole, however deep they are.
TEST_F(PrinterTest, DeeplyNestedExpressionsPrintWithoutRecursion) {
  // Each round adds two nodes, so the expression is 200000 levels deep. A printer that called
  // itself for each level would risk exhausting the call stack.
  constexpr int depth = 100000;
  Node* e = integer_constant(1);
  for (int i = 0; i < depth; ++i) e = f.make_not(f.make_plus(e, integer_constant(2)));
  const std::string text = print(e);
  // Each round puts "(not (" before the text and " + 2))" after it, six characters each, around
  // the single innermost "1". For 100000 rounds that makes 1200001 characters.
  EXPECT_EQ(text.size(), 1 + static_cast<size_t>(depth) * (6 + 6));
  // The first twelve characters are the openings of the two outermost rounds, and the last six are
  // the closing of the outermost one.
  EXPECT_EQ(text.substr(0, 12), "(not ((not (");
  EXPECT_EQ(text.substr(text.size() - 6), " + 2))");
}

}  // namespace

}  // namespace ruvex::model
