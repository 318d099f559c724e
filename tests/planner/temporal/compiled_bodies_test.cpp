/*
 * Checks the compiled forms of conditions and effects against the evaluator, and the index that
 * picks candidate lists by slot values. The fixture builds five fluent references with one slot
 * each, and states() yields 33 states over them: every combination of two values per slot, plus
 * one with a single slot set. The first two tests run each body both ways on all these states and
 * compare the outcomes as text. The last builds the index for two initial states and checks every
 * list it leaves out by evaluating it.
 */
#include "planner/plans/compiled_task.hpp"

#include "planner/model/expression_printer.hpp"
#include "planner/model/fluent.hpp"
#include "planner/temporal/temporal_state.hpp"
#include "tests/planner/classical/classical_fixture.hpp"

namespace ruvex {
namespace {

// Concrete state with stub answers for actions and pending work, since these tests look only at
// slot values.
class SlotState : public tp::SearchState {
 public:
  using tp::SearchState::SearchState;
  std::size_t open_actions() const override { return 0; }
  std::unordered_map<std::shared_ptr<model::ActionImpl>, unsigned long> todo_sizes()
      const override {
    return {};
  }
};

// Every compiled body must answer as the evaluator does, on every state of a
// small family (unset slots included): same truth, same writes, same error.
class CompiledBodiesTest : public ClassicalTest {
 protected:
  CompiledBodiesTest() {
    auto obj = keep(mf().make_user_type("obj"));
    r1 = ef().make_instance_reference(keep(mf().make_instance("r1", obj)));
    r2 = ef().make_instance_reference(keep(mf().make_instance("r2", obj)));
    p = atom("p");
    q = atom("q");
    holder = ef().make_fluent_reference(fluent("holder", obj));
    at = fluent("at", mf().make_boolean_type(), {std::make_shared<model::ParameterImpl>("o", obj)});
    at_r1 = ef().make_fluent_reference(at, {r1});
    small = fluent("small", mf().make_integer_type(integer(0), integer(5)));
    x = ef().make_fluent_reference(small);
    // at(r2) gets no slot although the fluent exists, so the cases below can name a reference
    // outside the interpretation.
    slots = numbering({p, q, holder, at_r1, x});
  }
  // Also holds the object in kept_, so the type and the instances do not depend on the
  // constructor's locals to stay alive.
  template <typename T>
  std::shared_ptr<T> keep(std::shared_ptr<T> o) {
    kept_.push_back(o);
    return o;
  }

  std::vector<SlotState> states() {
    std::vector<SlotState> out;
    // One bit picks each slot's value: bits = 21 (16 + 4 + 1) gives p true, q false, holder r1,
    // at(r1) false and x = 5.
    for (int bits = 0; bits < 32; ++bits) {
      SlotState s(slots.size(), 1);
      s.override_value(slots, p, bits & 1 ? yes() : no());
      s.override_value(slots, q, bits & 2 ? yes() : no());
      s.override_value(slots, holder, bits & 4 ? r1 : r2);
      s.override_value(slots, at_r1, bits & 8 ? yes() : no());
      s.override_value(slots, x, integer_constant(bits & 16 ? 5 : 0));
      out.push_back(s);
    }
    // Only p has a value here, so a body that reads another slot meets an unset one.
    SlotState unset(slots.size(), 1);
    unset.override_value(slots, p, no());
    out.push_back(unset);
    return out;
  }

  // Folds the result or the error message into one string, so a raise on one side only, or a
  // different message, is a mismatch. Exceptions other than RuvexError pass through.
  template <typename F>
  std::string outcome(F&& f) {
    try {
      return f() ? "true" : "false";
    } catch (const RuvexError& e) {
      return e.what();
    }
  }

  Node *r1, *r2, *p, *q, *holder, *at_r1, *x;
  std::shared_ptr<model::FluentImpl> at, small;
  Interpretation slots;
};

TEST_F(CompiledBodiesTest, ConditionsAnswerAsTheEvaluator) {
  auto conj = [&](std::vector<Node*> v) { return ef().make_and(v); };
  struct Case {
    Node* condition;
    bool compiled;
  };
  // The flag says whether the body must compile. Equality with an object or Boolean constant does;
  // numeric equality, a disjunction and a parameter that is itself a fluent stay open.
  const Case cases[] = {
      {p, true},
      {ef().make_not(q), true},
      {conj({p, ef().make_not(q), at_r1}), true},
      {conj({no(), p}), true},
      {conj({}), true},
      {ef().make_equals(holder, r1), true},
      {ef().make_equals(r2, holder), true},
      {conj({ef().make_equals(p, yes()), conj({q, yes()})}), true},
      {ef().make_fluent_reference(at, {r2}), false},  // not in the interpretation
      {ef().make_equals(x, integer_constant(5)), false},
      {ef().make_or(p, q), false},
      {ef().make_fluent_reference(at, {holder}), false},
      {x, false},
  };
  for (const auto& c : cases) {
    CompiledCondition compiled(*env_, c.condition, slots);
    EXPECT_EQ(!compiled.is_open(), c.compiled) << print_expression(c.condition);
    for (const SlotState& s : states()) {
      // Open conditions are checked too: check must agree with the evaluator whether or not the
      // body compiled.
      EXPECT_EQ(outcome([&] { return compiled.check(*env_, s, slots); }),
                outcome([&] { return evaluate_condition(*env_, s, c.condition, slots); }))
          << print_expression(c.condition);
    }
  }
}

TEST_F(CompiledBodiesTest, EffectsWriteAsTheEvaluator) {
  auto conj = [&](std::vector<Node*> v) { return ef().make_and(v); };
  struct Case {
    Node* effect;
    bool compiled;
  };
  const Case cases[] = {
      {assign(p, yes()), true},
      {conj({assign(p, no()), assign(holder, r1), assign(at_r1, yes())}), true},
      {conj({assign(x, integer_constant(3)), assign(x, integer_constant(4))}), true},
      {conj({assign(q, yes()), assign(x, integer_constant(6))}), true},  // never applies
      {assign(x, rational_constant(5, 2)), true},
      {conj({}), true},
      {assign(p, q), false},
      {conj({assign(p, q), assign(q, p)}), false},
      {assign(ef().make_fluent_reference(at, {holder}), yes()), false},
      {ef().make_increase(x, integer_constant(1)), false},
      {assign(x, yes()), false},
      {assign(ef().make_fluent_reference(at, {r2}), yes()), false},
  };
  for (const auto& c : cases) {
    CompiledEffect compiled(*env_, c.effect, slots);
    EXPECT_EQ(!compiled.is_open(), c.compiled) << print_expression(c.effect);
    for (const SlotState& s : states()) {
      // Each side writes to its own copy, so neither sees the other's changes.
      SlotState a = s, b = s;
      EXPECT_EQ(outcome([&] {
        return compiled.is_open() ? tp::apply(*env_, a, compiled.effect(), slots) : compiled.apply(a);
      }),
                outcome([&] { return tp::apply(*env_, b, c.effect, slots); }))
          << print_expression(c.effect);
      // Compared whatever the outcome was, so a refused or raising effect must also leave the same
      // assignments on both sides.
      EXPECT_EQ(a.assignments(), b.assignments()) << print_expression(c.effect);
    }
  }
}

// A list the index leaves out fails (without raising) on every state whose
// set slots include those of the initial state; only such a list is left out.
TEST_F(CompiledBodiesTest, IndexLeavesOutOnlyListsThatFail) {
  auto conj = [&](std::vector<Node*> v) { return ef().make_and(v); };
  const std::vector<std::vector<Node*>> conditions = {
      {p},
      {ef().make_not(q), at_r1},
      {conj({p, ef().make_not(q)}), ef().make_equals(holder, r1)},
      {ef().make_equals(r2, holder), q},
      {conj({no(), p})},
      {},
      {conj({})},
      {ef().make_or(p, q)},                           // answered by the evaluator
      {p, ef().make_equals(x, integer_constant(5))},  // the same
      {ef().make_not(p), at_r1},
  };
  std::vector<std::vector<CompiledCondition>> lists;
  for (const auto& list : conditions) {
    auto& compiled = lists.emplace_back();
    for (Node* c : list) compiled.emplace_back(*env_, c, slots);
  }
  // Each Case holds a reference into this vector, so it must outlive them and not be resized.
  const std::vector<SlotState> family = states();
  struct Case {
    const SlotState& initial;
    std::vector<std::uint32_t> always;  // the lists every state keeps
  };
  // All slots set; only p set (every list reading another slot is kept).
  const Case cases[] = {{family.front(), {5, 6, 7, 8}}, {family.back(), {1, 2, 3, 5, 6, 7, 8, 9}}};
  for (const auto& c : cases) {
    std::vector<std::optional<SlotConjunction>> watched;
    std::vector<const SlotConjunction*> pointers;
    for (const auto& list : lists) watched.push_back(watchable_conjunction(list, c.initial));
    // The pointers are taken only once watched is full, because a growing vector would move its
    // elements. Null stands for a list with nothing to watch.
    for (const auto& w : watched) pointers.push_back(w ? &*w : nullptr);
    CandidateIndex index(pointers);
    // Starts with every list and loses those missing from some state's candidates, which leaves
    // the intersection over the states visited.
    std::vector<std::uint32_t> always(lists.size());
    for (std::size_t i = 0; i < lists.size(); ++i) always[i] = static_cast<std::uint32_t>(i);
    for (const SlotState& s : family) {
      // A state lacking a slot the initial state has set is outside the index's promise. With the
      // first initial state this skips the state where only p is set; with the second, all 33 take
      // part.
      const bool derived = [&] {
        for (std::size_t slot = 0; slot < slots.size(); ++slot)
          if (c.initial.value(slot) != nullptr && s.value(slot) == nullptr) return false;
        return true;
      }();
      if (!derived) continue;
      std::vector<std::uint32_t> kept;
      index.candidates(s, kept);
      EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end()));
      EXPECT_EQ(std::adjacent_find(kept.begin(), kept.end()), kept.end());
      std::erase_if(always, [&](std::uint32_t i) {
        return !std::binary_search(kept.begin(), kept.end(), i);
      });
      for (std::size_t i = 0; i < lists.size(); ++i) {
        if (std::binary_search(kept.begin(), kept.end(), i)) continue;
        // Conditions run in order and stop at the first false one, so a later condition that would
        // raise is not reached.
        bool holds = true;
        EXPECT_NO_THROW(for (const auto& cond
                             : lists[i]) holds = holds && cond.check(*env_, s, slots));
        EXPECT_FALSE(holds) << "list " << i;
      }
    }
    // Fails in both directions: for an expected list that was dropped, and for one that no state
    // drops. When only p is set initially, just lists 0 and 4 of the ten are ever left out.
    EXPECT_EQ(always, c.always);
  }
}

}  // namespace
}  // namespace ruvex
