/*
 * Checks how a value is held against a fluent's bounds, how an effect is applied to a search state
 * and how a ground condition is evaluated in one. The fixture builds a handful of fluents and
 * numbers their ground references into slots; start() then fills a state through that numbering.
 * The tests change or read such a state and compare return values, whole assignment lists or error
 * texts. A state holds values by position alone, so a state and the slots map it was filled with
 * must be used together.
 */
#include "planner/temporal/temporal_state.hpp"

#include "planner/model/expression_printer.hpp"
#include "planner/model/fluent.hpp"
#include "planner/model/types.hpp"
#include "planner/plans/compiled_task.hpp"
#include "tests/planner/classical/classical_fixture.hpp"

namespace ruvex {
namespace {

// The smallest concrete temporal state.
class PlainState : public tp::SearchState {
 public:
  using tp::SearchState::SearchState;
  // Neither override matters to the results checked below; they are there so that the class can be
  // instantiated.
  std::size_t open_actions() const override { return 0; }
  std::unordered_map<std::shared_ptr<model::ActionImpl>, unsigned long> todo_sizes()
      const override {
    return {};
  }
};

class TemporalStateTest : public ClassicalTest {
 protected:
  // The order matters: types come before the instances and fluents that use them, fluents before
  // their references, and the numbering last, because it needs the finished nodes.
  TemporalStateTest() {
    auto obj = keep(mf().make_user_type("obj"));
    r1 = ef().make_instance_reference(keep(mf().make_instance("r1", obj)));
    r2 = ef().make_instance_reference(keep(mf().make_instance("r2", obj)));
    small = fluent("small", mf().make_integer_type(integer(0), integer(5)));
    x = ef().make_fluent_reference(small);
    y = ef().make_fluent_reference(fluent("y", mf().make_integer_type(integer(0), integer(5))));
    half = fluent("half", mf().make_rational_type(rational(0), rational(integer(5), integer(2))));
    h = ef().make_fluent_reference(half);
    p = atom("p");
    holder = ef().make_fluent_reference(fluent("holder", obj));
    at = fluent("at", mf().make_boolean_type(), {std::make_shared<model::ParameterImpl>("o", obj)});
    at_r1 = ef().make_fluent_reference(at, {r1});
    at_r2 = ef().make_fluent_reference(at, {r2});
    // Slots belong to ground references, not to fluents, so at takes two of them, one for r1 and
    // one for r2.
    slots = numbering({x, y, h, p, holder, at_r1, at_r2});
  }
  // Hands back the pointer it stores, so an object can be created, kept alive and passed on within
  // one expression.
  template <typename T>
  std::shared_ptr<T> keep(std::shared_ptr<T> o) {
    kept_.push_back(o);
    return o;
  }
  Node* i(long v) { return integer_constant(v); }

  // x = 1, y = 2, h = 1/2, p true, holder r2, at(r1) false, at(r2) false.
  PlainState start() {
    PlainState s(slots.size(), 1);
    // set_value gives each slot its first value here; the tests use override_value for slots that
    // are already filled.
    for (auto [f, v] : std::vector<std::pair<Node*, Node*>>{{x, i(1)},
                                                            {y, i(2)},
                                                            {h, rational_constant(1, 2)},
                                                            {p, yes()},
                                                            {holder, r2},
                                                            {at_r1, no()},
                                                            {at_r2, no()}})
      s.set_value(slots, f, v);
    return s;
  }

  Node *r1, *r2, *x, *y, *h, *p, *holder, *at_r1, *at_r2;
  // These fluents are held besides their references because the tests pass them to check_bounds or
  // build further references from them.
  std::shared_ptr<model::FluentImpl> small, half, at;
  Interpretation slots;
};

TEST_F(TemporalStateTest, BoundsIncludeTheirEndsAndIgnoreIntegrality) {
  auto unbounded = fluent("n", mf().make_integer_type());
  // Only a lower bound of 1 applies: 99/100 is refused, while 1000 passes.
  auto at_least_one = fluent("m", mf().make_rational_type(rational(1), true));
  auto flag = fluent("flag", mf().make_boolean_type());
  struct Case {
    std::shared_ptr<model::FluentImpl> fluent;
    Node* value;
    bool within;
  };
  // The type of the value is not compared with that of the fluent, only its size: 5/2 fits the
  // integer fluent small because it lies between 0 and 5, while 11/2 exceeds 5. Both ends belong
  // to the range, so 5/2 is still accepted for half. For the Boolean fluents flag and at there is
  // nothing to compare, and even 9 or an object passes.
  const Case cases[] = {
      {small, i(0), true},
      {small, i(5), true},
      {small, i(6), false},
      {small, i(-1), false},
      {small, rational_constant(5, 2), true},
      {small, rational_constant(11, 2), false},
      {half, rational_constant(5, 2), true},
      {half, i(2), true},
      {half, i(3), false},
      {half, rational_constant(-1, 100), false},
      {unbounded, i(-1000000), true},
      {at_least_one, rational_constant(99, 100), false},
      {at_least_one, i(1000), true},
      {flag, i(9), true},
      {at, r1, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tp::check_bounds(*env_, c.fluent, c.value), c.within)
        << c.fluent->name() << " " << print_expression(c.value);
  }
  // Where the fluent does have numeric bounds, a value that is no number raises an error instead
  // of returning false.
  EXPECT_EQ(error_text([&] { tp::check_bounds(*env_, small, yes()); }),
            "InvalidParameterError: A rational constant was expected, got true");
}

TEST_F(TemporalStateTest, ApplyReadsEverythingBeforeWritingAndWritesAllOrNothing) {
  auto plus = [&](Node* a, Node* b) { return ef().make_plus(a, b); };
  auto conj = [&](std::vector<Node*> v) { return ef().make_and(v); };
  struct Case {
    const char* name;
    Node* effect;
    // The expected return value of apply. False goes with an empty changed list, as a refused
    // effect must leave the state as it was.
    bool applied;
    std::vector<std::pair<Node*, Node*>> changed;  // slots that differ from start()
  };
  // With x = 1, adding 4 gives 5, the included upper bound, while adding 5 gives 6 and is refused.
  // The swap works only if both right sides are read before either write. When y would become 6,
  // the valid x = 4 must not be written either. Since holder is r2 at the start, at(holder) means
  // at(r2), even if the same effect moves holder to r1.
  const Case cases[] = {
      {"single", assign(x, i(3)), true, {{x, i(3)}}},
      {"from the state", assign(x, plus(x, i(4))), true, {{x, i(5)}}},
      {"above the bound", assign(x, plus(x, i(5))), false, {}},
      {"rational bound", assign(h, rational_constant(5, 2)), true, {{h, rational_constant(5, 2)}}},
      {"swap", conj({assign(x, y), assign(y, x)}), true, {{x, i(2)}, {y, i(1)}}},
      {"second leaves its bound", conj({assign(x, i(4)), assign(y, i(6))}), false, {}},
      {"empty", conj({}), true, {}},
      {"later wins", conj({assign(x, i(4)), assign(x, i(0))}), true, {{x, i(0)}}},
      {"argument read from the state",
       assign(ef().make_fluent_reference(at, {holder}), yes()),
       true,
       {{at_r2, yes()}}},
      {"arguments read before the writes",
       conj({assign(holder, r1), assign(ef().make_fluent_reference(at, {holder}), yes())}),
       true,
       {{holder, r1}, {at_r2, yes()}}},
      {"timed body", at_end(assign(p, no())), true, {{p, no()}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlainState s = start();
    // g and f get values of their own so that the checks below can show that apply leaves them
    // alone.
    s.set_g(3);
    s.set_f(4, 0);
    PlainState expected = start();
    // Starts from the same values as s, so the comparison covers the untouched slots as well as
    // the changed ones.
    for (auto [f, v] : c.changed) expected.override_value(slots, f, v);
    EXPECT_EQ(tp::apply(*env_, s, c.effect, slots), c.applied);
    EXPECT_EQ(s.assignments(), expected.assignments());
    EXPECT_EQ(s.g(), 3.0);
    EXPECT_EQ(s.f(0), 4.0);
  }
}

TEST_F(TemporalStateTest, ApplyRefusesWhatIsNoAssignmentAndFluentsOutsideTheState) {
  // Created after the fixture numbered its references, so this one has no slot.
  auto outside = ef().make_fluent_reference(fluent("outside", mf().make_boolean_type()));
  PlainState s = start();
  EXPECT_EQ(error_text([&] { tp::apply(*env_, s, ef().make_increase(x, i(1)), slots); }),
            "InternalError: Found an unknown effect kind: (small :+= 1)");
  EXPECT_EQ(error_text([&] {
              tp::apply(*env_, s, ef().make_and(std::vector<Node*>{p, assign(x, i(1))}), slots);
            }),
            "InternalError: Found an unknown effect kind: p");
  // The assignment to x comes first and is valid by itself; the error for the second must still
  // arrive before x is written.
  EXPECT_EQ(error_text([&] {
              tp::apply(*env_, s,
                        ef().make_and(std::vector<Node*>{assign(x, i(4)), assign(outside, yes())}),
                        slots);
            }),
            "InternalError: Found an unexpected fluent: outside");
  // One state went through all three failing calls, so a partial write such as x = 4 would show
  // here.
  EXPECT_EQ(s.assignments(), start().assignments());
}

TEST_F(TemporalStateTest, CheckGivesTheTruthOfAGroundCondition) {
  PlainState s = start();
  struct Case {
    Node* condition;
    bool holds;
  };
  // holder is r2, so it differs from r1, and at(holder) reads the slot of at(r2), which is false.
  const Case cases[] = {
      {p, true},
      {at_r1, false},
      {ef().make_and(std::vector<Node*>{p, ef().make_not(at_r2)}), true},
      {ef().make_lt(x, y), true},
      {ef().make_equals(holder, r1), false},
      {ef().make_fluent_reference(at, {holder}), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(evaluate_condition(*env_, s, c.condition, slots), c.holds) << print_expression(c.condition);

  // The constant true reads nothing: every slot may be unset.
  PlainState empty(slots.size(), 1);
  EXPECT_TRUE(evaluate_condition(*env_, empty, yes(), slots));
  // Every operand is evaluated first, so an unset fluent raises even next to
  // a false conjunct.
  EXPECT_EQ(error_text([&] {
              evaluate_condition(*env_, empty, ef().make_and(std::vector<Node*>{no(), p}), slots);
            }),
            "InternalError: Found an uninitialized fluent: p");
  // The sum is evaluated to 1 + 2 = 3 first, and only the result is rejected for not being
  // Boolean.
  EXPECT_EQ(error_text([&] { evaluate_condition(*env_, s, ef().make_plus(x, y), slots); }),
            "InternalError: A boolean constant was expected: 3");
}

}  // namespace
}  // namespace ruvex
