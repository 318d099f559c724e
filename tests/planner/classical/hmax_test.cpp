#include "planner/classical/hmax.hpp"

#include "classical_fixture.hpp"

namespace ruvex {
namespace {

class HMaxTest : public ClassicalTest {
 protected:
  Node *a = atom("a"), *b = atom("b"), *c = atom("c");
  Interpretation interpretation = numbering({a, b, c});
  SearchState initial = state(interpretation, {{a, yes()}, {b, no()}, {c, no()}});

  ClassicalAction make(const std::string& name, Node* pre, const std::vector<Node*>& effects) {
    std::vector<Node*> expressions{effects};
    if (pre != nullptr) expressions.push_back(at_start(pre));
    return ClassicalAction(problem(), action(name, expressions));
  }
};

TEST_F(HMaxTest, PassesUntilTheGoalsCanHold) {
  std::vector<ClassicalAction> acts{make("bc", b, {assign(c, yes())}),
                                    make("ab", a, {assign(b, yes())}),
                                    make("never", no(), {assign(a, no())})};
  EXPECT_EQ(HMax(*env_, interpretation, {}, acts)(initial), 0);
  EXPECT_EQ(HMax(*env_, interpretation, {a}, acts)(initial), 0);
  EXPECT_EQ(HMax(*env_, interpretation, {b}, acts)(initial), 1);
  EXPECT_EQ(HMax(*env_, interpretation, {c}, acts)(initial), 2);
  EXPECT_EQ(HMax(*env_, interpretation, {c, b}, acts)(initial), 2);
  // Only the action whose condition is false could make a false.
  EXPECT_EQ(HMax(*env_, interpretation, {ef().make_not(a)}, acts)(initial), -1);

  HMax hmax(*env_, interpretation, {c}, acts);
  PossibleValues propagated = hmax.assignments(initial);
  EXPECT_EQ(propagated.at(a), (ValueSet{yes()}));
  EXPECT_EQ(propagated.at(c), (ValueSet{no(), yes()}));
}

// Actions needing one fact and actions needing several in one task: an
// action of two facts applies in the pass after its later fact is reached,
// one of a single fact in the pass after that fact, whichever way the fact
// came (held in the state or added).
TEST_F(HMaxTest, PassesMixActionsOfOneAndOfSeveralFacts) {
  Node* d = atom("d");
  Interpretation four = numbering({a, b, c, d});
  std::vector<ClassicalAction> acts{
      make("acd", ef().make_and(a, c), {assign(d, yes())}), make("bc", b, {assign(c, yes())}),
      make("ab", a, {assign(b, yes())}), make("da", d, {assign(a, no())})};
  struct Case {
    std::vector<Node*> goals;
    std::vector<std::pair<Node*, Node*>> state;
    double value;
  };
  const Case cases[] = {
      {{d}, {{a, yes()}, {b, no()}, {c, no()}, {d, no()}}, 3},
      {{d, b}, {{a, yes()}, {b, no()}, {c, no()}, {d, no()}}, 3},
      {{c}, {{a, yes()}, {b, no()}, {c, no()}, {d, no()}}, 2},
      {{d}, {{a, yes()}, {b, no()}, {c, yes()}, {d, no()}}, 1},
      {{ef().make_not(a)}, {{a, yes()}, {b, yes()}, {c, no()}, {d, no()}}, 3},
      // Without a, neither b nor d ever comes.
      {{d}, {{a, no()}, {b, no()}, {c, yes()}, {d, no()}}, -1},
  };
  for (const Case& k : cases) {
    HMax hmax(*env_, four, k.goals, acts);
    ASSERT_TRUE(hmax.has_facts());
    const SearchState s = state(four, k.state);
    EXPECT_EQ(hmax(s), k.value) << &k - cases;
    EXPECT_EQ(hmax(s), k.value) << &k - cases;  // again, on used buffers
  }
}

TEST_F(HMaxTest, StateWithoutSlots) {
  Interpretation none;
  SearchState empty(0, 0);
  HMax hmax(*env_, none, {yes()}, {});
  EXPECT_EQ(hmax(empty), -1);
  EXPECT_TRUE(hmax.assignments(empty).empty());
}

TEST_F(HMaxTest, SelfAssignmentTakesTheValuesItsLiteralsName) {
  // a := a with a non-constant value lists both a and not a among the
  // literals: the fluent may become either in the estimate, not when the
  // sets are propagated.
  std::vector<ClassicalAction> acts{make("keep", nullptr, {assign(a, a)})};
  HMax hmax(*env_, interpretation, {ef().make_not(a)}, acts);
  EXPECT_EQ(hmax(initial), 1);
  EXPECT_EQ(hmax.assignments(initial).at(a), (ValueSet{yes()}));
}

TEST_F(HMaxTest, ValuesOutsideTheFluentTypeAreNotAdded) {
  auto small =
      ef().make_fluent_reference(fluent("small", mf().make_integer_type(integer(0), integer(3))));
  Interpretation interp = numbering({small});
  auto s = state(interp, {{small, integer_constant(0)}});
  std::vector<ClassicalAction> acts{make("big", nullptr, {assign(small, integer_constant(5))}),
                                    make("two", nullptr, {assign(small, integer_constant(2))})};
  EXPECT_EQ(HMax(*env_, interp, {ef().make_equals(small, integer_constant(2))}, acts)(s), 1);
  EXPECT_EQ(HMax(*env_, interp, {ef().make_equals(small, integer_constant(5))}, acts)(s), -1);
}

TEST_F(HMaxTest, UnboundedNumericGrowthIsCapped) {
  auto n = ef().make_fluent_reference(fluent("n", mf().make_integer_type()));
  Interpretation interp = numbering({n});
  auto s = state(interp, {{n, integer_constant(0)}});
  std::vector<ClassicalAction> acts{
      make("inc", nullptr, {assign(n, ef().make_plus(n, integer_constant(1)))})};
  EXPECT_EQ(HMax(*env_, interp, {ef().make_ge(n, integer_constant(5))}, acts)(s), 5);
  // n never becomes negative: without the cap the sets would grow forever.
  HMax never(*env_, interp, {ef().make_lt(n, integer_constant(0))}, acts);
  EXPECT_EQ(never(s), -1);
  EXPECT_EQ(never.assignments(s).at(n).size(), HMax::kMaxNumericPasses + 1);
}

}  // namespace
}  // namespace ruvex
