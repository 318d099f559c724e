#include "planner/temporal/compiled_bodies.hpp"

#include "planner/model/fluent.hpp"
#include "tests/planner/classical/classical_fixture.hpp"

namespace ruvex {
namespace {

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
    slots = numbering({p, q, holder, at_r1, x});
  }
  template <typename T>
  std::shared_ptr<T> keep(std::shared_ptr<T> o) {
    kept_.push_back(o);
    return o;
  }

  std::vector<SlotState> states() {
    std::vector<SlotState> out;
    for (int bits = 0; bits < 32; ++bits) {
      SlotState s(slots.size(), 1);
      s.override_value(slots, p, bits & 1 ? yes() : no());
      s.override_value(slots, q, bits & 2 ? yes() : no());
      s.override_value(slots, holder, bits & 4 ? r1 : r2);
      s.override_value(slots, at_r1, bits & 8 ? yes() : no());
      s.override_value(slots, x, integer_constant(bits & 16 ? 5 : 0));
      out.push_back(s);
    }
    SlotState unset(slots.size(), 1);
    unset.override_value(slots, p, no());
    out.push_back(unset);
    return out;
  }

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
    tp::CompiledCondition compiled(*env_, c.condition, slots);
    EXPECT_EQ(compiled.is_compiled(), c.compiled) << print_expression(c.condition);
    for (const SlotState& s : states()) {
      EXPECT_EQ(outcome([&] { return compiled.check(*env_, s, slots); }),
                outcome([&] { return tp::check(*env_, s, c.condition, slots); }))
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
    tp::CompiledEffect compiled(*env_, c.effect, slots);
    EXPECT_EQ(compiled.is_compiled(), c.compiled) << print_expression(c.effect);
    for (const SlotState& s : states()) {
      SlotState a = s, b = s;
      EXPECT_EQ(outcome([&] { return compiled.apply(*env_, a, slots); }),
                outcome([&] { return tp::apply(*env_, b, c.effect, slots); }))
          << print_expression(c.effect);
      EXPECT_EQ(a.assignments(), b.assignments()) << print_expression(c.effect);
    }
  }
}

}  // namespace
}  // namespace ruvex
