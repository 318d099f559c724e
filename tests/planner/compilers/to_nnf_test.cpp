/*
 * Checks the conversion of boolean formulas to negation normal form, where negation stands only
 * directly above an atom. Inputs and expected results are built with the same expression factory
 * and compared as Node pointers, so the checks rely on equal expressions being one shared node.
 * The cases cover the rewriting of each connective, what counts as an atom, which formulas come
 * back as the very same node, and the cost on deep nesting.
 */
#include "planner/compilers/to_nnf.hpp"

#include <sstream>

#include "planner/model/expression_printer.hpp"
#include "tests/planner/classical/classical_fixture.hpp"

namespace ruvex {
namespace {

using model::ToNNF;
using ToNnfTest = ClassicalTest;

TEST_F(ToNnfTest, NegationsSinkToAtoms) {
  Node *a = atom("a"), *b = atom("b");
  auto n = [&](Node* e) { return ef().make_not(e); };
  ToNNF nnf(*env_);
  EXPECT_EQ(nnf(n(n(a))), a);
  EXPECT_EQ(nnf(n(ef().make_and(a, b))), ef().make_or(n(a), n(b)));
  // An implication counts as "not a, or b", so its negation keeps a positive and negates only b.
  EXPECT_EQ(nnf(n(ef().make_imply(a, b))), ef().make_and(a, n(b)));
  EXPECT_EQ(nnf(ef().make_imply(a, b)), ef().make_or(n(a), b));
  EXPECT_EQ(nnf(n(ef().make_iff(a, b))),
            ef().make_or(ef().make_and(a, n(b)), ef().make_and(n(a), b)));
  EXPECT_EQ(nnf(ef().make_iff(a, b)), ef().make_or(ef().make_and(a, b), ef().make_and(n(a), n(b))));
  // Operand lists keep their shape; an empty conjunction negates to an empty
  // disjunction.
  EXPECT_EQ(nnf(n(ef().make_and(std::vector<Node*>{}))), ef().make_or(std::vector<Node*>{}));
  EXPECT_EQ(nnf(ef().make_and(std::vector<Node*>{a})), ef().make_and(std::vector<Node*>{a}));
  // The negation of true is not folded.
  EXPECT_EQ(nnf(n(yes())), n(yes()));
}

// The first operand decides: two boolean fluents give the same node as make_iff, while an integer
// fluent leaves the equality an atom that a negation stays on top of.
TEST_F(ToNnfTest, EqualitiesOverABooleanFirstOperandAreEquivalences) {
  Node *a = atom("a"), *b = atom("b");
  auto count = ef().make_fluent_reference(fluent("count", mf().make_integer_type()));
  ToNNF nnf(*env_);
  EXPECT_EQ(nnf(ef().make_equals(a, b)), nnf(ef().make_iff(a, b)));
  Node* numeric = ef().make_equals(count, integer_constant(3));
  EXPECT_EQ(nnf(numeric), numeric);
  EXPECT_EQ(nnf(ef().make_not(numeric)), ef().make_not(numeric));
  // A parameter reference as first operand leaves the equality whole, although its type is boolean
  // and the other side is a boolean fluent.
  auto flag = std::make_shared<model::ParameterImpl>("p", mf().make_boolean_type());
  Node* on_parameter = ef().make_equals(ef().make_parameter_reference(flag), a);
  EXPECT_EQ(nnf(on_parameter), on_parameter);
}

// The double negation inside the timed expression survives, since that expression is returned
// whole. Likewise 1 < 2 is not evaluated, so its negation stays as written.
TEST_F(ToNnfTest, AtomsAreNotEntered) {
  Node* a = atom("a");
  Node* lt = ef().make_lt(integer_constant(1), integer_constant(2));
  Node* timed = ef().make_temporal_expression(ef().make_point_interval(ef().make_start_anchor()),
                                              ef().make_not(ef().make_not(a)));
  ToNNF nnf(*env_);
  EXPECT_EQ(nnf(timed), timed);
  EXPECT_EQ(nnf(ef().make_not(lt)), ef().make_not(lt));
}

TEST_F(ToNnfTest, LiteralsAndTheirConjunctionsComeBackAsTheyAreOthersAreRewritten) {
  Node *a = atom("a"), *b = atom("b"), *c = atom("c");
  auto n = [&](Node* e) { return ef().make_not(e); };
  auto count = ef().make_fluent_reference(fluent("count", mf().make_integer_type()));
  Node* lt = ef().make_lt(count, integer_constant(3));
  Node* iff_bc = ef().make_or(ef().make_and(b, c), ef().make_and(n(b), n(c)));
  Node* not_iff_bc = ef().make_or(ef().make_and(b, n(c)), ef().make_and(n(b), c));
  struct Case {
    Node* formula;
    Node* expected;  // null: the formula itself
  };
  const std::vector<Case> cases{
      {a, nullptr},
      {n(a), nullptr},
      {n(lt), nullptr},
      {ef().make_and({a, n(b), lt}), nullptr},
      {ef().make_or({n(a), b, n(lt)}), nullptr},
      {ef().make_and({a, ef().make_and(b, n(c))}), nullptr},
      // An operand that is no literal is converted.
      {ef().make_and({a, n(n(b))}), ef().make_and(a, b)},
      {ef().make_and({a, n(ef().make_or(b, c))}), ef().make_and(a, ef().make_and(n(b), n(c)))},
      {ef().make_or({a, ef().make_imply(b, c)}), ef().make_or(a, ef().make_or(n(b), c))},
      {ef().make_and({a, ef().make_equals(b, c)}), ef().make_and(a, iff_bc)},
      {ef().make_and({a, n(ef().make_equals(b, c))}), ef().make_and(a, not_iff_bc)},
      {ef().make_equals(b, c), iff_bc},
      {n(ef().make_iff(b, c)), not_iff_bc},
  };
  for (const auto& [formula, expected] : cases) {
    // A new converter for each case keeps results remembered from an earlier formula out of this
    // one.
    ToNNF nnf(*env_);
    EXPECT_EQ(nnf(formula), expected == nullptr ? formula : expected) << print_expression(formula);
  }
  // Under negative polarity even a conjunction of literals is rewritten.
  ToNNF nnf(*env_);
  // The second argument is the polarity: false asks for the normal form of the negation, so "a and
  // not b" gives "not a, or b".
  EXPECT_EQ(nnf.recursive_conversion(ef().make_and(a, n(b)), false), ef().make_or(n(a), b));
  EXPECT_EQ(nnf.recursive_conversion(a, false), n(a));
}

TEST_F(ToNnfTest, DeepEquivalenceNestingStaysLinear) {
  // 200 nested equivalences would take 2^200 steps without the memo.
  Node* e = atom("x0");
  // Each equivalence needs both operands in both polarities, so the work would double per level.
  // With remembered results a node is converted at most twice, about 400 conversions for the 200
  // equivalences.
  for (int i = 1; i <= 200; ++i) {
    std::ostringstream name;
    name << "x" << i;
    e = ef().make_iff(e, atom(name.str()));
  }
  ToNNF nnf(*env_);
  Node* once = nnf(e);
  EXPECT_EQ(nnf(e), once);
  // Only the top node is examined, because walking the result as a tree would again take
  // exponential time.
  EXPECT_TRUE(ef().is_or(once));
}

}  // namespace
}  // namespace ruvex
