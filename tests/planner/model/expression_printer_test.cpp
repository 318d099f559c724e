/*
 * Checks the text of single expression trees, built straight from an ExpressionFactory without
 * fluents, types or problems. A first table pairs each of a range of node kinds with its expected
 * text, a second fixes which nested operators share one pair of parentheses, and a last test
 * prints very deep chains. Each test owns its Environment, which must outlive the nodes because
 * its factory makes them.
 */
#include "planner/model/expression_printer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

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
  // Unresolved symbols serve as operands because they need no declared object behind them. They
  // print as "unresolved<a>", without parentheses, so each parenthesis in an expected text comes
  // from the operators around them.
  Node* a = f.make_unresolved_symbol("a");
  Node* b = f.make_unresolved_symbol("b");
  Node* s = f.make_start_anchor();
  Node* e = f.make_end_anchor();
  Node* two = f.make_integer_constant(integer(2));
  Node* five = f.make_integer_constant(integer(5));
  // Some forms depend on the operands, not just the node kind. A whole rational keeps a decimal
  // part, so 3 prints as "3.0" and stays distinct from the integer, while -1/2 prints as a
  // fraction. An interval from start to end shortens to "[all]" or "[all)", but one from start to
  // 5 spells out both bounds. An empty disjunction still prints its parentheses.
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

// Chains take one pair of parentheses, whichever way they nest, in the
// forms the ANML reader reads back; what regroups a value differently keeps
// its parentheses.
TEST(ExpressionPrinter, ChainsAreFlat) {
  Environment env;
  ExpressionFactory& f = env.expression_factory;
  Node* a = f.make_unresolved_symbol("a");
  Node* b = f.make_unresolved_symbol("b");
  Node* c = f.make_unresolved_symbol("c");
  Node* d = f.make_unresolved_symbol("d");
  // Left-nested minus may go flat, right-nested may not: with 9, 5 and 2, (9 - 5) - 2 is 2 but 9 -
  // (5 - 2) is 6. Implication groups to the right instead: with three false operands, a implies (b
  // implies c) is true while (a implies b) implies c is false, so the left-nested form keeps its
  // inner pair. A difference on the right of a plus also keeps its pair, although the value would
  // be the same without it.
  struct Case {
    Node* node;
    const char* text;
  } cases[] = {
      {f.make_and(a, f.make_and(b, c)), "(unresolved<a> and unresolved<b> and unresolved<c>)"},
      {f.make_and(f.make_and(a, b), c), "(unresolved<a> and unresolved<b> and unresolved<c>)"},
      {f.make_or(f.make_or(a, b), f.make_or({c, d, a})),
       "(unresolved<a> or unresolved<b> or unresolved<c> or unresolved<d> or unresolved<a>)"},
      {f.make_and(a, f.make_or(b, c)), "(unresolved<a> and (unresolved<b> or unresolved<c>))"},
      // A list of one operand is no chain.
      {f.make_and(a, f.make_and(std::vector<Node*>{b})), "(unresolved<a> and (unresolved<b>))"},
      {f.make_plus(a, f.make_plus(b, c)), "(unresolved<a> + unresolved<b> + unresolved<c>)"},
      {f.make_minus(f.make_minus(a, b), c), "(unresolved<a> - unresolved<b> - unresolved<c>)"},
      {f.make_plus(f.make_minus(a, b), c), "(unresolved<a> - unresolved<b> + unresolved<c>)"},
      {f.make_minus(f.make_plus(a, f.make_plus(b, c)), d),
       "(unresolved<a> + unresolved<b> + unresolved<c> - unresolved<d>)"},
      {f.make_minus(a, f.make_minus(b, c)), "(unresolved<a> - (unresolved<b> - unresolved<c>))"},
      {f.make_plus(a, f.make_minus(b, c)), "(unresolved<a> + (unresolved<b> - unresolved<c>))"},
      {f.make_plus(a, f.make_plus(f.make_minus(b, c), d)),
       "(unresolved<a> + (unresolved<b> - unresolved<c>) + unresolved<d>)"},
      {f.make_plus(a, f.make_times(b, c)), "(unresolved<a> + (unresolved<b> * unresolved<c>))"},
      {f.make_times(f.make_div(f.make_times(a, b), c), d),
       "(unresolved<a> * unresolved<b> / unresolved<c> * unresolved<d>)"},
      {f.make_div(a, f.make_div(b, c)), "(unresolved<a> / (unresolved<b> / unresolved<c>))"},
      {f.make_imply(a, f.make_imply(b, c)),
       "(unresolved<a> implies unresolved<b> implies unresolved<c>)"},
      {f.make_imply(f.make_imply(a, b), c),
       "((unresolved<a> implies unresolved<b>) implies unresolved<c>)"},
      {f.make_not(f.make_not(f.make_not(a))), "(not not not unresolved<a>)"},
      {f.make_not(f.make_not(f.make_and(a, b))), "(not not (unresolved<a> and unresolved<b>))"},
  };
  for (const Case& k : cases) EXPECT_EQ(text(k.node), k.text);
}

// A chain tens of thousands of links long prints in one line without
// nesting (and without a deep walk).
TEST(ExpressionPrinter, LongChainsTakeOnePairOfParentheses) {
  Environment env;
  ExpressionFactory& f = env.expression_factory;
  Node* a = f.make_unresolved_symbol("a");
  Node* conjunction = a;
  Node* negation = a;
  Node* difference = a;
  for (int i = 0; i < 50000; ++i) {
    // The three chains grow in different ways: the conjunction nests in its right operand, the
    // difference in its left, and the negation has a single operand. Each ends up 50000 operators
    // deep, so a printer that recursed per link could exhaust the stack on any of these shapes.
    conjunction = f.make_and(f.make_integer_constant(integer(i)), conjunction);
    negation = f.make_not(negation);
    difference = f.make_minus(difference, f.make_integer_constant(integer(1)));
  }
  for (Node* chain : {conjunction, negation, difference}) {
    const std::string printed = text(chain);
    // The operands print without parentheses, so the one "(" counted must belong to the chain
    // itself. A failure shows just the first 80 characters, since the full text is very long.
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '('), 1) << printed.substr(0, 80);
  }
}

}  // namespace
}  // namespace ruvex::model
