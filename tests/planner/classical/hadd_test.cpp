#include "planner/classical/hadd.hpp"

#include <algorithm>
#include <map>
#include <random>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "classical_fixture.hpp"
#include "relaxed_plan_reference.hpp"
#include "planner/model/action.hpp"
#include "planner/model/model_factory.hpp"
#include "planner/model/user_type.hpp"
#include "planner/plans/state_packer.hpp"

namespace ruvex {
namespace {

// Boolean fluents a, b, c, d; a holds initially, the rest do not.
class HAddTest : public ClassicalTest {
 protected:
  Node *a = atom("a"), *b = atom("b"), *c = atom("c"), *d = atom("d");
  Interpretation interpretation = numbering({a, b, c, d});
  SearchState initial = state(interpretation, {{a, yes()}, {b, no()}, {c, no()}, {d, no()}});

  // An action with condition `pre` (null: none) making every fluent of `adds` true.
  ClassicalAction make(const std::string& name, Node* pre, const std::vector<Node*>& adds) {
    std::vector<Node*> expressions;
    if (pre != nullptr) expressions.push_back(at_start(pre));
    for (Node* f : adds) expressions.push_back(at_end(assign(f, yes())));
    return ClassicalAction(problem(), action(name, expressions));
  }

  // An action with condition `pre` (null: none) giving each fluent of
  // `effects` its value, in a problem over `instances`.
  ClassicalAction sets(const std::string& name, Node* pre,
                       const std::vector<std::pair<Node*, Node*>>& effects,
                       const std::vector<std::shared_ptr<model::InstanceImpl>>& instances = {}) {
    std::vector<Node*> expressions;
    if (pre != nullptr) expressions.push_back(at_start(pre));
    for (const auto& [f, v] : effects) expressions.push_back(at_end(assign(f, v)));
    return ClassicalAction(problem(instances), action(name, expressions));
  }
};

TEST_F(HAddTest, GoalStateEmptyGoalAndDeadEnd) {
  std::vector<ClassicalAction> acts{make("ab", a, {b})};
  for (bool ff : {false, true}) {
    auto value = [&](const DnfList& goal, const SearchState& s) {
      if (ff) return HFF(*env_, interpretation, goal, acts)(s);
      return HAdd(*env_, interpretation, goal, acts)(s);
    };
    EXPECT_EQ(value({}, initial), 0);
    EXPECT_EQ(value({{a}}, initial), 0);
    EXPECT_EQ(value({{ef().make_not(c)}}, initial), 0);
    EXPECT_EQ(value({{d}}, initial), -1);
    EXPECT_EQ(value({{b}}, initial), 1);
  }
  // A task whose grounding left no action at all.
  for (const DnfList& goal : {DnfList{{a}}, DnfList{{b}}}) {
    const double expected = goal == DnfList{{a}} ? 0 : -1;
    EXPECT_EQ(HAdd(*env_, interpretation, goal, {})(initial), expected);
    EXPECT_EQ(HFF(*env_, interpretation, goal, {})(initial), expected);
  }
}

TEST_F(HAddTest, ChainCostsAddUp) {
  std::vector<ClassicalAction> acts{make("bc", b, {c}), make("ab", a, {b}), make("cd", c, {d})};
  HAdd hadd(*env_, interpretation, {{d}}, acts);
  HFF hff(*env_, interpretation, {{d}}, acts);
  EXPECT_EQ(hadd(initial), 3);
  EXPECT_EQ(hff(initial), 3);
  // Each state is valued on its own: nothing of an earlier evaluation stays.
  auto later = state(interpretation, {{a, yes()}, {b, yes()}, {c, yes()}, {d, no()}});
  EXPECT_EQ(hadd(later), 1);
  EXPECT_EQ(hff(later), 1);
  EXPECT_EQ(hff(initial), 3);
}

TEST_F(HAddTest, SharedSupporterCountsOnceInTheRelaxedPlan) {
  std::vector<ClassicalAction> acts{make("both", a, {b, c}), make("ad", a, {d})};
  HAdd hadd(*env_, interpretation, {{b, c}}, acts);
  HFF hff(*env_, interpretation, {{b, c}}, acts);
  EXPECT_EQ(hadd(initial), 2);
  EXPECT_EQ(hff(initial), 1);
  // An unconditioned action applies in every pass.
  std::vector<ClassicalAction> free{make("free", nullptr, {d})};
  EXPECT_EQ(HAdd(*env_, interpretation, {{d}}, free)(initial), 1);
}

TEST_F(HAddTest, CheapestGoalDisjunctWinsEarliestOnTies) {
  std::vector<ClassicalAction> acts{make("ab", a, {b}), make("ac", a, {c}), make("bd", b, {d})};
  HFF first(*env_, interpretation, {{d}, {b}, {c}}, acts);
  EXPECT_EQ(first(initial), 1);
  // Equal disjuncts: the relaxed plan is read from the first, {b, c}.
  HFF tie(*env_, interpretation, {{b, c}, {d}}, acts);
  EXPECT_EQ(tie(initial), 2);
  HAdd hadd(*env_, interpretation, {{b, c}, {d}}, acts);
  EXPECT_EQ(hadd(initial), 2);
}

// d costs 2 through b or through c; the goal {d, c} needs c anyway, so the
// relaxed plan is shorter when d's supporter is the action needing c. Of two
// equally cheap supporters the earlier in the action list holds.
TEST_F(HAddTest, EarliestActionHoldsATiedSupport) {
  struct Case {
    std::vector<std::string> order;
    double hff;
  };
  const Case cases[] = {{{"bd", "cd", "ab", "ac"}, 3}, {{"cd", "bd", "ab", "ac"}, 2}};
  for (const Case& k : cases) {
    std::vector<ClassicalAction> acts;
    for (const std::string& name : k.order) {
      Node* from = name[0] == 'a' ? a : name[0] == 'b' ? b : c;
      acts.push_back(make(name, from, {name[1] == 'b' ? b : name[1] == 'c' ? c : d}));
    }
    EXPECT_EQ(HAdd(*env_, interpretation, {{d, c}}, acts)(initial), 3);
    EXPECT_EQ(HFF(*env_, interpretation, {{d, c}}, acts)(initial), k.hff) << k.order[0];
  }
}

// Ties among actions costing 1 with one-proposition conditions: an action
// without condition against a conditioned one (d at 1 by "free" or by "ade",
// which gives e too), and the disjuncts of one action (d at 2 through b or c,
// the goal needing c anyway): the earlier action, then the earlier disjunct.
TEST_F(HAddTest, UnitCostTiesGoToTheEarlierActionThenDisjunct) {
  Node* e = atom("e");
  Interpretation five = numbering({a, b, c, d, e});
  auto s = state(five, {{a, yes()}, {b, no()}, {c, no()}, {d, no()}, {e, no()}});
  struct Case {
    std::vector<std::string> order;
    DnfList goal;
    double hadd, hff;
  };
  const Case cases[] = {
      {{"free", "ade"}, {{d, e}}, 2, 2},
      {{"ade", "free"}, {{d, e}}, 2, 1},
      {{"bcd", "ab", "ac"}, {{d, c}}, 3, 3},
      {{"cbd", "ab", "ac"}, {{d, c}}, 3, 2},
  };
  for (const Case& k : cases) {
    std::vector<ClassicalAction> acts;
    for (const std::string& name : k.order) {
      if (name == "free") acts.push_back(make(name, nullptr, {d}));
      if (name == "ade") acts.push_back(make(name, a, {d, e}));
      if (name == "ab") acts.push_back(make(name, a, {b}));
      if (name == "ac") acts.push_back(make(name, a, {c}));
      if (name == "bcd") acts.push_back(make(name, ef().make_or(b, c), {d}));
      if (name == "cbd") acts.push_back(make(name, ef().make_or(c, b), {d}));
    }
    EXPECT_EQ(HAdd(*env_, five, k.goal, acts)(s), k.hadd) << k.order[0] << k.order[1];
    HFF hff(*env_, five, k.goal, acts);
    EXPECT_EQ(hff(s), k.hff) << k.order[0] << k.order[1];
    EXPECT_EQ(hff(s), k.hff) << k.order[0] << k.order[1];  // again, from a used walk
  }
}

// A chain x0 -> x1 -> ... of unit actions valued from states near its end
// (an evaluation that reaches a few propositions) and from its start (one
// that reaches them all), in turn: whatever the last evaluation reached, the
// next one starts clean.
TEST_F(HAddTest, EvaluationsStartCleanWhateverTheyReached) {
  constexpr int kLength = 40;
  std::vector<Node*> x;
  for (int i = 0; i <= kLength; ++i) x.push_back(atom("x" + std::to_string(i)));
  Interpretation chain = numbering(x);
  std::vector<ClassicalAction> acts;
  for (int i = 0; i < kLength; ++i) acts.push_back(make("step", x[i], {x[i + 1]}));
  auto at = [&](int i) {
    std::vector<std::pair<Node*, Node*>> values;
    for (int k = 0; k <= kLength; ++k) values.emplace_back(x[k], k == i ? yes() : no());
    return state(chain, values);
  };
  HAdd hadd(*env_, chain, {{x[kLength]}}, acts);
  HFF hff(*env_, chain, {{x[kLength]}}, acts);
  for (int i : {kLength - 1, 0, kLength - 2, kLength, 3, kLength - 1, kLength / 2}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(hadd(at(i)), kLength - i);
    EXPECT_EQ(hff(at(i)), kLength - i);
  }
}

// Of equal costs, the support goes to the offer met in the earliest layer of
// the exploration before the earliest action: d costs 3 by "ed" (after e,
// itself after b) and by "bcd" (after b and c), and "bcd" is met a layer
// earlier although listed later. A disjunctive condition is supported by
// its disjunct met first of the cheapest ones, here b and c before e.
TEST_F(HAddTest, EarlierLayerHoldsATiedSupportBeforeEarlierAction) {
  Node* e = atom("e");
  Interpretation five = numbering({a, b, c, d, e});
  auto s = state(five, {{a, yes()}, {b, no()}, {c, no()}, {d, no()}, {e, no()}});
  std::vector<ClassicalAction> acts{make("ed", e, {d}), make("bcd", ef().make_and(b, c), {d}),
                                    make("ab", a, {b}), make("ac", a, {c}), make("be", b, {e})};
  EXPECT_EQ(HAdd(*env_, five, {{d, e}}, acts)(s), 5);
  EXPECT_EQ(HFF(*env_, five, {{d, e}}, acts)(s), 4);
  std::vector<ClassicalAction> either{make("or", ef().make_or(ef().make_and(b, c), e), {d}),
                                      make("ab", a, {b}), make("ac", a, {c}), make("be", b, {e})};
  EXPECT_EQ(HAdd(*env_, five, {{d, e}}, either)(s), 5);
  EXPECT_EQ(HFF(*env_, five, {{d, e}}, either)(s), 4);
  // Nothing holds that an action reads: the unconditioned action still
  // applies, and what it adds feeds the rest.
  std::vector<ClassicalAction> from_nothing{make("free", nullptr, {b}), make("bd", b, {d})};
  auto none = state(five, {{a, no()}, {b, no()}, {c, no()}, {d, no()}, {e, no()}});
  EXPECT_EQ(HAdd(*env_, five, {{d}}, from_nothing)(none), 2);
  EXPECT_EQ(HFF(*env_, five, {{d}}, from_nothing)(none), 2);
}

// A condition's layer is the latest of its propositions' layers, whatever
// order they settle in. d costs 7 by "xyd" (x at cost 3 in layer 3 through
// b and e, y at cost 3 in layer 2 through b and c, y settling last) and by
// "zd" (z at cost 6 in layer 3 from y, b and c): both offers come in layer
// 4, so the earlier action holds the support, and the relaxed plan through
// "zd" has 5 actions, through "xyd" 6.
TEST_F(HAddTest, AConditionsLayerIsItsLatestPropositions) {
  Node *e = atom("e"), *x = atom("x"), *y = atom("y"), *z = atom("z");
  Interpretation eight = numbering({a, b, c, d, e, x, y, z});
  auto s = state(eight, {{a, yes()}, {b, no()}, {c, no()}, {d, no()}, {e, no()}, {x, no()},
                         {y, no()}, {z, no()}});
  for (const bool zd_first : {true, false}) {
    std::vector<ClassicalAction> acts;
    ClassicalAction zd = make("zd", z, {d});
    ClassicalAction xyd = make("xyd", ef().make_and(x, y), {d});
    acts.push_back(zd_first ? zd : xyd);
    acts.push_back(zd_first ? xyd : zd);
    for (auto [name, pre, add] : {std::tuple{"ab", a, b}, {"ac", a, c}, {"be", b, e},
                                  {"ex", e, x}, {"bcy", ef().make_and(b, c), y},
                                  {"ybcz", ef().make_and({y, b, c}), z}})
      acts.push_back(make(name, pre, {add}));
    EXPECT_EQ(HAdd(*env_, eight, {{d}}, acts)(s), 7);
    EXPECT_EQ(HFF(*env_, eight, {{d}}, acts)(s), zd_first ? 5 : 6);
  }
}

// Costs beyond what the exploration keeps in buckets (2^16): a chain
// x1 .. xk of one action each, and an action needing every xi, which costs
// 1 + k (k + 1) / 2. The value must match the pass-based exploration (the
// recording one) on both sides of that bound, and after such an evaluation
// the next one starts clean.
TEST_F(HAddTest, CostsBeyondTheBucketsAgreeWithThePasses) {
  for (int k : {300, 362}) {
    std::vector<Node*> x{a};
    for (int i = 1; i <= k; ++i) x.push_back(atom("x" + std::to_string(i)));
    Node* g = atom("g");
    std::vector<Node*> slots = x;
    slots.push_back(g);
    Interpretation interp = numbering(slots);
    std::vector<std::pair<Node*, Node*>> values;
    for (Node* f : slots) values.emplace_back(f, f == a ? yes() : no());
    auto s = state(interp, values);
    std::vector<ClassicalAction> acts;
    for (int i = 1; i <= k; ++i) acts.push_back(make("step" + std::to_string(i), x[i - 1], {x[i]}));
    acts.push_back(make("all", ef().make_and(std::vector<Node*>(x.begin() + 1, x.end())), {g}));
    const double expected = 1 + k * (k + 1) / 2.0;
    HAdd hadd(*env_, interp, {{g}}, acts);
    HFF hff(*env_, interp, {{g}}, acts);
    EXPECT_EQ(hadd(s), expected) << k;
    EXPECT_EQ(hadd(s, true), expected) << k;
    EXPECT_EQ(hff(s), k + 1) << k;
    EXPECT_EQ(hadd(s), expected) << k;
    // From x1 on, every cost drops by one step.
    values[1].second = yes();
    auto later = state(interp, values);
    EXPECT_EQ(hadd(later), 1 + (k - 1) * k / 2.0) << k;
    EXPECT_EQ(hff(later), k) << k;
  }
}

// Evaluations from a base (three token-like slots t1 = true, t2 = t3 =
// false) against full evaluations by a fresh heuristic, over every state of
// seven slots in turn: base literals read by a disjunct with other
// propositions, by a one-proposition disjunct, by the goal, a disjunct the
// base literals complete alone (an action's, and a goal's in the last task),
// and base literals no longer held that become reachable, also after the
// goal's cheapest disjunct. Listing only the moved slots or every base slot, and full
// evaluations in between, give the same values.
TEST_F(HAddTest, EvaluationsFromABaseEqualFullOnes) {
  Node *t1 = atom("t1"), *t2 = atom("t2"), *t3 = atom("t3");
  const std::vector<Node*> slots{a, b, c, d, t1, t2, t3};
  Interpretation interp = numbering(slots);
  Node* not_t1 = ef().make_not(t1);
  Node* not_t2 = ef().make_not(t2);
  Node* not_t3 = ef().make_not(t3);
  struct Task {
    std::vector<ClassicalAction> actions;
    DnfList goal;
  };
  // Conditions of one proposition each (the unit-cost walk of hff) and of
  // several (the tracked supports).
  const Task tasks[] = {
      {{sets("start", ef().make_and(t1, a), {{t2, yes()}, {t1, no()}}),
        sets("run", t2, {{t3, yes()}, {b, yes()}, {t2, no()}}),
        sets("finish", ef().make_and(t3, b), {{t1, yes()}, {t3, no()}}),
        sets("idle", ef().make_and(t1, not_t3), {{d, yes()}}),
        sets("waiting", not_t2, {{c, yes()}}), sets("cb", c, {{b, yes()}})},
       {{b, t1, not_t2, not_t3}, {d, not_t1}, {d}}},
      {{sets("start", t1, {{t2, yes()}, {t1, no()}}),
        sets("run", t2, {{t3, yes()}, {b, yes()}, {t2, no()}}),
        sets("finish", t3, {{t1, yes()}, {t3, no()}}), sets("waiting", not_t2, {{c, yes()}}),
        sets("cb", c, {{b, yes()}}), sets("ad", a, {{d, yes()}})},
       {{b, d, t1, not_t2, not_t3}}},
      // The base literals of the first goal disjunct, once moved, complete
      // it before the cheaper second one is settled.
      {{sets("ab", a, {{b, yes()}}), sets("bc", b, {{c, yes()}}), sets("cd", c, {{d, yes()}}),
        sets("r1", b, {{t1, yes()}}), sets("r2", b, {{t2, no()}}), sets("r3", b, {{t3, no()}})},
       {{t1, not_t2, not_t3}, {d}}},
      // Nothing reads the base values of t2 and t3: a moved t3 holds a
      // literal without taking one of the base back.
      {{sets("go", t3, {{d, yes()}}), sets("ab", a, {{b, yes()}}), sets("bc", b, {{c, yes()}})},
       {{d}, {c, t1}}},
  };
  const std::vector<std::size_t> base_slots{4, 5, 6};
  // Every state comes back (remembered values), in a second order too; a
  // small limit forgets them every few evaluations.
  for (std::size_t k = 0; k < std::size(tasks) * 2; ++k) {
    const Task& task = tasks[k % std::size(tasks)];
    std::vector<std::pair<Node*, Node*>> base_values;
    for (Node* f : slots) base_values.emplace_back(f, f == t1 ? yes() : no());
    const SearchState base = state(interp, base_values);
    HAdd hadd(*env_, interp, task.goal, task.actions);
    HFF hff(*env_, interp, task.goal, task.actions);
    if (k >= std::size(tasks)) {
      hadd.set_memo_limit(20);
      hff.set_memo_limit(20);
    }
    hadd.set_base(base, base_slots);
    hff.set_base(base, base_slots);
    for (unsigned bits = 0; bits < 128 * 4; ++bits) {
      const unsigned visited = bits < 128 * 3 ? bits % 128 : (bits * 37) % 128;
      std::vector<std::pair<Node*, Node*>> values;
      for (std::size_t i = 0; i < slots.size(); ++i)
        values.emplace_back(slots[i], (visited >> i) & 1 ? yes() : no());
      const SearchState s = state(interp, values);
      std::vector<std::uint32_t> moved;
      for (std::uint32_t slot : {4u, 5u, 6u})
        if (bits >= 128 || s.value(slot) != base.value(slot)) moved.push_back(slot);
      if (bits >= 128 * 3) std::reverse(moved.begin(), moved.end());
      const double want_add = HAdd(*env_, interp, task.goal, task.actions)(s);
      const double want_ff = HFF(*env_, interp, task.goal, task.actions)(s);
      if (bits >= 256 && bits % 5 == 0) {
        EXPECT_EQ(hadd(s), want_add);
        EXPECT_EQ(hff(s), want_ff);
      }
      EXPECT_EQ(hadd.evaluate_moved(s, moved.data(), moved.size()), want_add) << k << " " << bits;
      EXPECT_EQ(hff.evaluate_moved(s, moved.data(), moved.size()), want_ff) << k << " " << bits;
    }
  }
}

// Evaluations of packed states against full evaluations by fresh
// heuristics, over every state of the stored slots, visited twice in two
// orders. The slots: static Booleans read as f and not f (made a base), a
// static instance slot read as f == instance, stored Boolean and instance
// slots with fixed value lists, and a stored slot whose values are numbered
// as they come. One task has conditions of several propositions (tracked
// supports), one has one proposition per condition (the unit-cost walk of
// hff); both have an action without condition.
TEST_F(HAddTest, PackedStatesEvaluateAsFullOnes) {
  auto cell = mf().make_user_type("cell");
  kept_.push_back(cell);
  std::vector<std::shared_ptr<model::InstanceImpl>> cells;
  std::vector<Node*> c;
  for (const char* name : {"c0", "c1", "c2"}) {
    cells.push_back(mf().make_instance(name, cell));
    c.push_back(ef().make_instance_reference(cells.back()));
  }
  Node* on = atom("on");
  Node* off = atom("off");
  Node* at = ef().make_fluent_reference(fluent("at", cell));
  Node* where = ef().make_fluent_reference(fluent("where", cell));
  Node* g = atom("g");
  // Slots 0-3 static (d stays false), 4-7 stored (b open).
  const std::vector<Node*> slots{on, off, where, d, at, a, b, g};
  Interpretation interp = numbering(slots);
  auto is = [&](Node* f, Node* v) { return ef().make_equals(f, v); };
  auto sets = [&](const std::string& name, Node* pre,
                  const std::vector<std::pair<Node*, Node*>>& effects) {
    return HAddTest::sets(name, pre, effects, cells);
  };
  Node* not_off = ef().make_not(off);
  // Nothing makes b false again: a state with b and without g is a dead end.
  Node* not_b = ef().make_not(b);
  struct Task {
    std::vector<ClassicalAction> actions;
    DnfList goal;
  };
  const Task tasks[] = {
      {{sets("m01", ef().make_and(is(at, c[0]), on), {{at, c[1]}}),
        sets("m12", ef().make_and(is(at, c[1]), is(where, c[1])), {{at, c[2]}}),
        sets("m20", ef().make_and(is(at, c[2]), not_off), {{at, c[0]}}),
        sets("seta", is(at, c[2]), {{a, yes()}}), sets("setb", ef().make_and(a, on), {{b, yes()}}),
        sets("goal", ef().make_and(a, ef().make_and(not_b, is(at, c[0]))), {{g, yes()}}),
        sets("tick", nullptr, {{a, no()}})},
       {{g}, {b, is(at, c[1]), is(where, c[1]), d}}},
      {{sets("m01", is(at, c[0]), {{at, c[1]}}), sets("m12", is(where, c[1]), {{at, c[2]}}),
        sets("m20", not_off, {{at, c[0]}}), sets("seta", is(at, c[2]), {{a, yes()}}),
        sets("setb", a, {{b, yes()}}), sets("goal", not_b, {{g, yes()}}),
        sets("tick", nullptr, {{a, no()}})},
       {{g, is(at, c[1])}, {d}}},
  };
  std::vector<std::optional<std::vector<Node*>>> domains(slots.size());
  domains[4] = std::vector<Node*>{c[2], c[0], c[1]};
  domains[5] = std::vector<Node*>{no(), yes()};
  domains[7] = std::vector<Node*>{yes(), no()};
  auto value_of = [&](std::size_t slot, unsigned n) -> Node* {
    if (slot == 0) return yes();
    if (slot == 1 || slot == 3) return no();
    if (slot == 2) return c[1];
    if (slot == 4) return c[n % 3];
    return (n >> (slot - 4)) & 1 ? yes() : no();
  };
  for (std::size_t k = 0; k < std::size(tasks); ++k) {
    const Task& task = tasks[k];
    StatePacker packer({4, 5, 6, 7}, domains);
    std::vector<std::pair<Node*, Node*>> base_values;
    for (std::size_t i = 0; i < slots.size(); ++i)
      base_values.emplace_back(slots[i], value_of(i, 0));
    const SearchState base = state(interp, base_values);
    HAdd hadd(*env_, interp, task.goal, task.actions);
    HFF hff(*env_, interp, task.goal, task.actions);
    hadd.read_packed(packer, base);
    hff.read_packed(packer, base);
    ASSERT_TRUE(hadd.reads_packed() && hff.reads_packed());
    std::vector<std::uint64_t> words(packer.words());
    std::set<double> seen;
    for (unsigned visit = 0; visit < 48 * 2; ++visit) {
      const unsigned n = visit < 48 ? visit : (visit * 29) % 48;
      std::vector<std::pair<Node*, Node*>> values;
      for (std::size_t i = 0; i < slots.size(); ++i) values.emplace_back(slots[i], value_of(i, n));
      const SearchState s = state(interp, values);
      packer.pack(s, words.data());
      const double want_add = HAdd(*env_, interp, task.goal, task.actions)(s);
      const double want_ff = HFF(*env_, interp, task.goal, task.actions)(s);
      EXPECT_EQ(hadd.evaluate_packed(words.data()), want_add) << k << " " << n;
      EXPECT_EQ(hff.evaluate_packed(words.data()), want_ff) << k << " " << n;
      seen.insert(want_add);
      // Full evaluations in between leave the packed ones unchanged.
      if (visit % 7 == 0) {
        EXPECT_EQ(hff(s), want_ff);
      }
    }
    EXPECT_GE(seen.size(), 4u) << k;  // the table reaches several values, dead ends included
    EXPECT_EQ(seen.count(-1), 1u) << k;
  }
}

// A packed evaluation whose costs outgrow the buckets is done again over the
// state's value nodes, with the values of the full evaluation.
TEST_F(HAddTest, PackedStatesBeyondTheBucketsEvaluateInFull) {
  const int k = 362;
  std::vector<Node*> x{a};
  for (int i = 1; i <= k; ++i) x.push_back(atom("x" + std::to_string(i)));
  Node* g = atom("g");
  std::vector<Node*> slots = x;
  slots.push_back(g);
  Interpretation interp = numbering(slots);
  std::vector<std::pair<Node*, Node*>> values;
  for (Node* f : slots) values.emplace_back(f, f == a ? yes() : no());
  std::vector<ClassicalAction> acts;
  for (int i = 1; i <= k; ++i) acts.push_back(make("step" + std::to_string(i), x[i - 1], {x[i]}));
  acts.push_back(make("all", ef().make_and(std::vector<Node*>(x.begin() + 1, x.end())), {g}));
  std::vector<std::uint32_t> stored;
  std::vector<std::optional<std::vector<Node*>>> domains(slots.size());
  for (std::uint32_t s = 1; s < slots.size(); ++s) {
    stored.push_back(s);
    domains[s] = std::vector<Node*>{no(), yes()};
  }
  StatePacker packer(stored, domains);
  HAdd hadd(*env_, interp, {{g}}, acts);
  HFF hff(*env_, interp, {{g}}, acts);
  hadd.read_packed(packer, state(interp, values));
  hff.read_packed(packer, state(interp, values));
  std::vector<std::uint64_t> words(packer.words());
  for (int from : {0, 1, 0}) {
    values[1].second = from == 1 ? yes() : no();
    packer.pack(state(interp, values), words.data());
    const int left = k - from;
    EXPECT_EQ(hadd.evaluate_packed(words.data()), 1 + left * (left + 1) / 2.0) << from;
    EXPECT_EQ(hff.evaluate_packed(words.data()), left + 1) << from;
  }
}

// Propositions no goal disjunct needs, directly or through a condition of
// an action adding one it needs, leave every value alone: what deletes make
// hold (read by nothing), an action adding only those, and the second
// disjunct of a condition as the one way to the goal. Over every state of
// the five slots, hadd matches the recording exploration, which costs every
// proposition, and hff its expected relaxed plan.
TEST_F(HAddTest, PropositionsNoGoalNeedsLeaveValuesAlone) {
  Node* e = atom("e");
  Interpretation five = numbering({a, b, c, d, e});
  // d through "or" by c (never added) or by b (from a, deleting a); e and
  // "not a" are read by nothing.
  std::vector<ClassicalAction> acts{sets("or", ef().make_or(c, b), {{d, yes()}, {e, yes()}}),
                                    sets("ab", a, {{b, yes()}, {a, no()}}),
                                    sets("ae", a, {{e, yes()}}), sets("free", nullptr, {{a, no()}}),
                                    sets("ea", e, {{a, yes()}})};
  HAdd hadd(*env_, five, {{d}}, acts);
  HFF hff(*env_, five, {{d}}, acts);
  for (unsigned bits = 0; bits < 32; ++bits) {
    std::vector<std::pair<Node*, Node*>> values;
    for (std::size_t i = 0; i < 5; ++i)
      values.emplace_back(std::vector<Node*>{a, b, c, d, e}[i], (bits >> i) & 1 ? yes() : no());
    const SearchState s = state(five, values);
    const bool has_a = bits & 1, has_b = bits & 2, has_c = bits & 4, has_d = bits & 8;
    const bool has_e = bits & 16;
    const double want = has_d                                   ? 0
                        : has_b || has_c                        ? 1
                        : has_a                                 ? 2
                        : has_e                                 ? 3
                                                                : -1;
    EXPECT_EQ(hadd(s), want) << bits;
    EXPECT_EQ(hadd(s, true), want) << bits;
    EXPECT_EQ(hff(s), want) << bits;
  }
}

// Random tasks of unit actions over eight Boolean fluents, conditions of one
// or several literals (negative ones too, which deletes make hold), some
// disjunctive, some actions without condition, with many equal costs: over
// every state with at most two fluents true (long chains of costs), hadd and
// hff match the reference passes (relaxed_plan_reference.hpp).
TEST_F(HAddTest, RandomTasksMatchTheReferencePasses) {
  constexpr std::size_t kFluents = 8;
  std::vector<Node*> x;
  for (std::size_t i = 0; i < kFluents; ++i) x.push_back(atom("x" + std::to_string(i)));
  Interpretation interp = numbering(x);
  std::mt19937 rng(7);
  auto draw = [&](std::uint32_t bound) { return static_cast<std::size_t>(rng() % bound); };
  auto literal = [&]() {
    Node* f = x[draw(kFluents)];
    if (draw(8) != 0) return f;
    return ef().make_not(f);
  };
  auto conjunction = [&](std::size_t size) {
    std::vector<Node*> parts;
    for (std::size_t k = 0; k < size; ++k) parts.push_back(literal());
    if (parts.size() == 1) return parts[0];
    return ef().make_and(parts);
  };
  for (int task = 0; task < 400; ++task) {
    SCOPED_TRACE(task);
    std::vector<ClassicalAction> acts;
    const std::size_t count = 10 + draw(8);
    for (std::size_t i = 0; i < count; ++i) {
      Node* pre = nullptr;
      const std::size_t shape = i == 0 ? 1 : draw(8);
      if (shape == 0) {
        pre = nullptr;
      } else if (shape <= 3) {
        pre = conjunction(1 + draw(3));
      } else if (shape <= 6) {
        Node* left = conjunction(1 + draw(2));
        Node* right = conjunction(1 + draw(3));
        pre = ef().make_or(left, right);
      } else {
        pre = literal();
      }
      if (i == 0) {
        Node* first = x[draw(kFluents)];
        Node* second = x[draw(kFluents)];
        pre = ef().make_and(first, second);
      }
      // Each fluent set once (two values at once would contradict).
      std::vector<std::pair<Node*, Node*>> effects;
      std::set<std::size_t> used;
      auto fresh = [&]() {
        std::size_t f = draw(kFluents);
        while (used.count(f) != 0) f = (f + 1) % kFluents;
        used.insert(f);
        return x[f];
      };
      const std::size_t adds = 1 + draw(2);
      for (std::size_t k = 0; k < adds; ++k) effects.emplace_back(fresh(), yes());
      if (draw(2) == 0) effects.emplace_back(fresh(), no());
      acts.push_back(sets("a" + std::to_string(i), pre, effects));
    }
    DnfList goal(1);
    for (int k = 0; k < 2; ++k) goal[0].insert(x[draw(kFluents)]);
    if (draw(2) == 0) {
      goal.emplace_back();
      for (int k = 0; k < 3; ++k) goal[1].insert(literal());
    }
    HAdd hadd(*env_, interp, goal, acts);
    HFF hff(*env_, interp, goal, acts);
    for (unsigned bits = 0; bits < (1u << kFluents); ++bits) {
      if (__builtin_popcount(bits) > 2) continue;
      SCOPED_TRACE(bits);
      auto holds = [&](Node* p) {
        if (ef().is_not(p)) return ((bits >> interp.at(p->children[0])) & 1) == 0;
        return ((bits >> interp.at(p)) & 1) != 0;
      };
      const auto [want_add, want_ff] = test::reference_hadd_hff(acts, goal, holds);
      std::vector<std::pair<Node*, Node*>> values;
      for (std::size_t i = 0; i < kFluents; ++i)
        values.emplace_back(x[i], (bits >> i) & 1 ? yes() : no());
      const SearchState s = state(interp, values);
      EXPECT_EQ(hadd(s), want_add);
      EXPECT_EQ(hff(s), want_ff);
    }
  }
}

TEST_F(HAddTest, ComplexPredicatesStartAtTheirTruth) {
  auto n = ef().make_fluent_reference(fluent("n", mf().make_integer_type()));
  Interpretation with_number = numbering({a, n});
  auto s = state(with_number, {{a, yes()}, {n, integer_constant(5)}});
  Node* small = ef().make_lt(n, integer_constant(3));
  std::vector<ClassicalAction> acts{};
  HAdd hadd(*env_, with_number, {{small}}, acts);
  HFF hff(*env_, with_number, {{small}}, acts);
  EXPECT_EQ(hadd(s), 1);
  EXPECT_EQ(hff(s), 0);
  HAdd holds(*env_, with_number, {{ef().make_gt(n, integer_constant(3)), a}}, acts);
  EXPECT_EQ(holds(s), 0);
}

// An action whose only condition is numeric and false in the state (n >= 1
// while n is 0) is still applied in the relaxation, at that condition's
// cost 1: it is reached, and what only it adds is not a dead end. Rows: with
// and without an unconditioned action raising n beside it, the condition
// alone or beside a held literal.
TEST_F(HAddTest, FalseComplexConditionsStillOpenTheirActions) {
  auto n = ef().make_fluent_reference(fluent("n", mf().make_integer_type()));
  Interpretation interp = numbering({a, b, n});
  auto s = state(interp, {{a, yes()}, {b, no()}, {n, integer_constant(0)}});
  Node* positive = ef().make_ge(n, integer_constant(1));
  for (bool raise : {false, true}) {
    for (bool with_a : {false, true}) {
      SCOPED_TRACE(testing::Message() << "raise " << raise << ", with a " << with_a);
      std::vector<ClassicalAction> acts{
          make("nb", with_a ? ef().make_and(positive, a) : positive, {b})};
      if (raise)
        acts.emplace_back(problem(),
                          action("up", {at_end(assign(n, ef().make_plus(n, integer_constant(1))))}));
      HAdd hadd(*env_, interp, {{b}}, acts);
      EXPECT_EQ(hadd(s, true), 2);
      EXPECT_EQ(hadd.reachable().count(acts[0].action()), 1u);
      EXPECT_EQ(HFF(*env_, interp, {{b}}, acts)(s), 1);
    }
  }
}

TEST_F(HAddTest, ReachableAndUsefulActions) {
  auto g = atom("g");
  auto sim = atom("sim");
  Interpretation interp = numbering({a, b, c, d, g, sim});
  auto s = state(interp, {{a, yes()}, {b, no()}, {c, no()}, {d, no()}, {g, no()}, {sim, no()}});
  auto simulated = std::make_shared<model::SimulatedEffectImpl>(
      ef().make_point_interval(ef().make_end_anchor()), std::vector<Node*>{b},
      model::SimulatedEffectImpl::Function());
  std::vector<ClassicalAction> acts{
      make("bg", b, {g}), ClassicalAction(problem(), action("sets_b", {at_start(c)}, {simulated})),
      make("ac", a, {c}), make("dd", d, {d}), make("unrelated", a, {sim})};
  HAdd hadd(*env_, interp, {{g}}, acts);
  EXPECT_EQ(hadd(s, true), 3);
  HAdd::ActionSet reachable;
  for (const auto& act : acts) {
    if (act.action()->name() != "dd") reachable.insert(act.action());
  }
  EXPECT_EQ(hadd.reachable(), reachable);
  HAdd::ActionSet useful{acts[0].action(), acts[1].action(), acts[2].action()};
  EXPECT_EQ(hadd.useful_actions(), useful);
  // A goal without fluents makes nothing useful.
  EXPECT_TRUE(HAdd(*env_, interp, {{yes()}}, acts).useful_actions().empty());
}

}  // namespace
}  // namespace ruvex
