#include "planner/compilers/to_nnf.hpp"

#include <gtest/gtest.h>

#include "tests/planner/model/model_fixture.hpp"

namespace ruvex::model {
namespace {

class ToNNFTest : public ModelTest {
 protected:
  void SetUp() override {
    fa = bool_fluent("a");
    fb = bool_fluent("b");
    fn = fluent("n", mf().make_integer_type());
    a = ref(fa);
    b = ref(fb);
    n = ref(fn);
  }
  Node* nnf(Node* e) { return ToNNF(*env_)(e); }
  Node* neg(Node* e) { return ef().make_not(e); }

  std::shared_ptr<FluentImpl> fa, fb, fn;
  Node* a = nullptr;
  Node* b = nullptr;
  Node* n = nullptr;
};

TEST_F(ToNNFTest, PushesNegationsToAtomsInOperandOrder) {
  const struct {
    const char* what;
    Node* input;
    Node* expected;
  } cases[] = {
      {"double negation", neg(neg(a)), a},
      {"negated conjunction", neg(ef().make_and(a, b)), ef().make_or(neg(a), neg(b))},
      {"negated disjunction", neg(ef().make_or(a, b)), ef().make_and(neg(a), neg(b))},
      {"implication", ef().make_imply(a, b), ef().make_or(neg(a), b)},
      {"negated implication", neg(ef().make_imply(a, b)), ef().make_and(a, neg(b))},
      {"equivalence", ef().make_iff(a, b),
       ef().make_or(ef().make_and(a, b), ef().make_and(neg(a), neg(b)))},
      {"negated equivalence", neg(ef().make_iff(a, b)),
       ef().make_or(ef().make_and(a, neg(b)), ef().make_and(neg(a), b))},
      {"boolean equality", neg(ef().make_equals(a, b)),
       ef().make_or(ef().make_and(a, neg(b)), ef().make_and(neg(a), b))},
      {"negated true stays", neg(ef().make_boolean_constant(true)),
       neg(ef().make_boolean_constant(true))},
      {"negated comparison stays", neg(ef().make_lt(n, integer_constant(3))),
       neg(ef().make_lt(n, integer_constant(3)))},
      {"empty conjunction", neg(ef().make_and(std::vector<Node*>{})),
       ef().make_or(std::vector<Node*>{})},
      {"nesting and duplicates kept", ef().make_and({ef().make_and({a}), a, a}),
       ef().make_and({ef().make_and({a}), a, a})},
  };
  for (const auto& c : cases) EXPECT_EQ(nnf(c.input), c.expected) << c.what;
}

TEST_F(ToNNFTest, EqualityIsEquivalenceOnlyForBooleanFirstOperand) {
  Node* numeric = ef().make_equals(n, integer_constant(1));
  EXPECT_EQ(nnf(numeric), numeric);
  EXPECT_EQ(ToNNF(*env_).recursive_conversion(numeric, false), neg(numeric));

  auto p = param("p", mf().make_boolean_type());
  Node* on_parameter = ef().make_equals(ef().make_parameter_reference(p), a);
  EXPECT_EQ(ToNNF(*env_).recursive_conversion(on_parameter, false), neg(on_parameter));

  Node* on_constant = ef().make_equals(ef().make_boolean_constant(false), a);
  Node* f = ef().make_boolean_constant(false);
  EXPECT_EQ(nnf(on_constant), ef().make_or(ef().make_and(f, a), ef().make_and(neg(f), neg(a))));
}

TEST_F(ToNNFTest, QuantifiersAndTemporalExpressionsAreAtoms) {
  auto x = param("x", mf().make_boolean_type());
  Node* forall = ef().make_forall({x}, {neg(neg(a))});
  EXPECT_EQ(nnf(forall), forall);
  Node* timed = at_start(neg(ef().make_and(a, b)));
  EXPECT_EQ(nnf(timed), timed);
  EXPECT_EQ(nnf(neg(timed)), neg(timed));
}

// Each level of a <-> (level below) reaches the level below under both
// polarities; without a memo per node and polarity the work doubles per level.
TEST_F(ToNNFTest, DeepEquivalenceNestingConvertsInLinearWork) {
  Node* e = b;
  for (int i = 0; i < 200; ++i) e = ef().make_iff(a, e);
  const std::size_t before = ef().node_manager().size();
  Node* first = nnf(e);
  const std::size_t built = ef().node_manager().size() - before;
  EXPECT_LT(built, 200u * 10u);
  EXPECT_EQ(nnf(e), first);
  // Only atoms stand under the negations of the result.
  std::vector<Node*> stack{first};
  NodeSet seen{first};
  while (!stack.empty()) {
    Node* x = stack.back();
    stack.pop_back();
    if (ef().is_not(x)) {
      EXPECT_TRUE(x->children[0] == a || x->children[0] == b);
      continue;
    }
    for (Node* c : *x)
      if (seen.insert(c).second) stack.push_back(c);
  }
}

}  // namespace
}  // namespace ruvex::model
