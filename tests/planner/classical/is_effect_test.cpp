/*
 * Checks is_effect, which tells from an expression alone whether it counts as an effect, on small
 * expressions and on large conjunctions. The fixture's helpers build the nodes, and each expected
 * answer follows from the first assignment the search meets: true if it sets a fluent, false if it
 * sets the duration. An expression with no assignment gives false.
 */
#include "planner/classical/is_effect.hpp"

#include "tests/planner/classical/classical_fixture.hpp"

namespace ruvex {
namespace {

class IsEffectTest : public ClassicalTest {};

// The table varies the target of the assignment and what wraps it. Timing wrappers and
// conjunctions are looked through, so a nested fluent assignment still counts, while an increase
// of a fluent does not.
TEST_F(IsEffectTest, AnAssignmentToAFluentAnywhereMakesAnEffect) {
  Node* p = atom("p");
  Node* q = atom("q");
  auto n = fluent("n", mf().make_integer_type());
  Node* nref = ef().make_fluent_reference(n);
  Node* duration = ef().make_duration_anchor();
  struct Case {
    const char* what;
    Node* expression;
    bool effect;
  };
  // clang-format off
  const std::vector<Case> cases = {
    {"condition",                 at_start(p),                                              false},
    {"fluent assignment",         at_end(assign(p, yes())),                                 true},
    {"duration assignment",       assign(duration, integer_constant(3)),                    false},
    {"timed duration assignment", at_start(assign(duration, integer_constant(3))),          false},
    {"increase",                  at_start(ef().make_increase(nref, integer_constant(1))),  false},
    {"conjunction with effect",   at_start(ef().make_and(q, assign(p, no()))),              true},
    {"constant",                  yes(),                                                    false},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(is_effect(ef(), c.expression), c.effect) << c.what;
}

TEST_F(IsEffectTest, TheLastChildIsSearchedFirst) {
  // The first assignment met decides: the duration assignment, listed last,
  // is met before the fluent assignment.
  Node* p = atom("p");
  Node* both =
      ef().make_and(assign(p, yes()), assign(ef().make_duration_anchor(), integer_constant(2)));
  // A search for just any fluent assignment would answer true here, so this expectation pins the
  // order. The same two operands reversed give true below.
  EXPECT_FALSE(is_effect(ef(), both));
  Node* swapped =
      ef().make_and(assign(ef().make_duration_anchor(), integer_constant(2)), assign(p, yes()));
  EXPECT_TRUE(is_effect(ef(), swapped));
}

// Statements wider or deeper than a few dozen nodes are searched in the same
// order: the last child first, the first assignment met deciding.
TEST_F(IsEffectTest, LargeStatementsAreSearchedInTheSameOrder) {
  Node* p = atom("p");
  Node* duration = assign(ef().make_duration_anchor(), integer_constant(2));
  std::vector<Node*> conditions;
  // With 40 conditions, wide builds 42 operands, and deep nests 40 levels with two operands left
  // waiting at each.
  for (int i = 0; i < 40; ++i) conditions.push_back(atom("c" + std::to_string(i)));
  auto wide = [&](Node* first, Node* last) {
    std::vector<Node*> operands{first};
    operands.insert(operands.end(), conditions.begin(), conditions.end());
    operands.push_back(last);
    return ef().make_and(operands);
  };
  // Each level leaves its other operands pending on the walk's stack.
  auto deep = [&](Node* first, Node* last) {
    // Built from the inside out: conditions[0] sits beside last at the bottom, conditions[39] at
    // the top. The search reaches last after 40 levels. If last is a plain condition, the search
    // backs out, and the innermost copy of first decides.
    Node* inner = last;
    for (Node* c : conditions) inner = ef().make_and({first, c, inner});
    return inner;
  };
  struct Case {
    const char* what;
    Node* expression;
    bool effect;
  };
  // clang-format off
  const std::vector<Case> cases = {
    {"wide, duration last",   wide(assign(p, yes()), duration),                         false},
    {"wide, fluent last",     wide(duration, assign(p, yes())),                         true},
    {"wide, no assignment",   ef().make_and(conditions),                                false},
    {"deep, duration last",   deep(assign(p, yes()), duration),                         false},
    {"deep, fluent last",     deep(duration, assign(p, yes())),                         true},
    {"deep, fluent first",    deep(assign(p, yes()), conditions[0]),                    true},
    {"deep, duration first",  deep(duration, conditions[0]),                            false},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(is_effect(ef(), c.expression), c.effect) << c.what;
}

}  // namespace
}  // namespace ruvex
