#include "planner/model/expression_printer.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "planner/foundation/environment.hpp"
#include "planner/expressions/expression_factory.hpp"

namespace ruvex::model {
namespace {

std::string text(Node* n) {
  std::ostringstream out;
  out << print_expression(n);
  return out.str();
}

TEST(ExpressionPrinter, KindsWithoutModelObjects) {
  Environment env;
  ExpressionFactory& f = env.expression_factory;
  Node* a = f.make_unresolved_symbol("a");
  Node* b = f.make_unresolved_symbol("b");
  Node* s = f.make_start_anchor();
  Node* e = f.make_end_anchor();
  Node* two = f.make_integer_constant(integer(2));
  Node* five = f.make_integer_constant(integer(5));
  struct Case {
    Node* node;
    const char* text;
  } cases[] = {
      {f.make_iff(a, b), "(unresolved<a> == unresolved<b>)"},
      {f.make_and({a, b, a}), "(unresolved<a> and unresolved<b> and unresolved<a>)"},
      {f.make_or(std::vector<Node*>{}), "()"},
      {f.make_not(a), "(not unresolved<a>)"},
      {f.make_rational_constant(rational(3)), "3.0"},
      {f.make_rational_constant(rational(integer(-1), integer(2))), "-1/2"},
      {f.make_integer_constant(integer(-3)), "-3"},
      {f.make_point_interval(s), "[start]"},
      {f.make_closed_interval(s, e), "[all]"},
      {f.make_right_open_interval(s, e), "[all)"},
      {f.make_open_interval(s, five), "(start, 5)"},
      {f.make_in_assign(f.make_duration_anchor(), f.make_closed_interval(two, five)),
       "(duration :in [2, 5])"},
      {f.make_unresolved_symbol("x", {a, b}), "unresolved<x>(unresolved<a>, unresolved<b>)"},
      {f.make_contains(a), "unresolved<a> contains"},
      {f.make_contains(a, b, "l"), "unresolved<a> contains [unresolved<b>] l:"},
      {f.make_sqrt(a, two), "(sqrt(unresolved<a>, 2))"},
      {f.make_difference(a, b), "(unresolved<a> \\ unresolved<b>)"},
      {f.make_set_constant({}), "{}"},
      {f.make_set_constant({two, five}), "{2, 5}"},
      {f.make_temporal_expression(f.make_point_interval(s), f.make_time_anchor()), "[start] #t"},
      {f.make_scoping(a, b), "unresolved<a>.unresolved<b>"},
      {f.make_label_reference("l"), "start(l)"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(c.node), c.text);
}

}  // namespace
}  // namespace ruvex::model
