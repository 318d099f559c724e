// The compiled classical task: slot literals, and actions dropped because
// they can never apply, checked against every state reachable from the
// initial one (breadth-first enumeration with the full grounded list).
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "planner/foundation/environment.hpp"
#include "planner/classical/ruzidoz_planner.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/languages/anml_reader.hpp"
#include "planner/model/action.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/plans/compiled_task.hpp"
#include "planner/plans/state_evaluator.hpp"
#include "search_problems.hpp"

namespace ruvex {
namespace {

TEST(CompiledTask, SlotLiteralsAndConjunctions) {
  Environment env;
  auto& ef = env.expression_factory;
  test::ProblemBuilder b(env);
  auto cell = b.user_type("cell");
  auto c0 = b.inst(b.instance("c0", cell));
  auto at = b.fluent("at", cell);
  auto on = b.fluent("on", b.mf_.make_boolean_type());
  auto off = b.fluent("off", b.mf_.make_boolean_type());  // no slot
  Interpretation interpretation{{b.ref(at), 0}, {b.ref(on), 1}};
  Node* yes = ef.make_boolean_constant(true);
  Node* no = ef.make_boolean_constant(false);

  EXPECT_EQ(slot_literal(ef, interpretation, b.ref(on)), (SlotTest{1, yes}));
  EXPECT_EQ(slot_literal(ef, interpretation, ef.make_not(b.ref(on))), (SlotTest{1, no}));
  EXPECT_EQ(slot_literal(ef, interpretation, ef.make_equals(b.ref(at), c0)), (SlotTest{0, c0}));
  EXPECT_FALSE(slot_literal(ef, interpretation, b.ref(off)));
  EXPECT_FALSE(slot_literal(ef, interpretation, ef.make_or(b.ref(on), b.ref(off))));

  std::vector<SlotTest> tests;
  bool never = false;
  EXPECT_TRUE(slot_conjunction(
      ef, interpretation,
      ef.make_and(ef.make_and(ef.make_equals(b.ref(at), c0), yes), ef.make_not(b.ref(on))), tests,
      never));
  EXPECT_EQ(tests.size(), 2u);
  EXPECT_FALSE(never);
  EXPECT_TRUE(slot_conjunction(ef, interpretation, ef.make_and(b.ref(on), no), tests, never));
  EXPECT_TRUE(never);
  EXPECT_FALSE(
      slot_conjunction(ef, interpretation, ef.make_and(b.ref(on), b.ref(off)), tests, never));
}

// An effect writes the slot of its reference when every argument is an
// instance; other references have none.
TEST(CompiledTask, EffectsWriteTheSlotOfTheirGroundReference) {
  Environment env;
  auto& ef = env.expression_factory;
  test::ProblemBuilder b(env);
  auto cell = b.user_type("cell");
  auto c0 = b.inst(b.instance("c0", cell));
  auto c1 = b.inst(b.instance("c1", cell));
  auto p = b.param("p", cell);
  auto lit = b.fluent("lit", b.mf_.make_boolean_type(), {p});
  auto on = b.fluent("on", b.mf_.make_boolean_type());
  Interpretation interpretation{{b.ref(on), 0}, {b.ref(lit, {c1}), 1}, {b.ref(lit, {c0}), 2}};
  const struct {
    Node* reference;
    std::optional<std::uint32_t> slot;
  } cases[] = {
      {b.ref(on), 0},
      {b.ref(lit, {c0}), 2},
      {b.ref(lit, {c1}), 1},
      {b.ref(lit, {ef.make_parameter_reference(p)}), std::nullopt},  // not ground
      {b.ref(b.fluent("off", b.mf_.make_boolean_type())), std::nullopt},  // no slot
      {c0, std::nullopt},  // no fluent reference
  };
  for (const auto& c : cases)
    EXPECT_EQ(effect_slot(ef, interpretation, c.reference), c.slot) << c.reference->id;
}

// Values are numbered in the order the relaxed exploration reaches them:
// passes over the list in its order, where a value reached early in a pass
// lets later actions of the same pass fire, and an action waiting on several
// tests fires in the pass after its last test first holds.
TEST(CompiledTask, DomainsListValuesInTheOrderThePassesReachThem) {
  Environment env;
  auto& ef = env.expression_factory;
  test::ProblemBuilder b(env);
  auto cell = b.user_type("cell");
  std::vector<Node*> c;
  for (int i = 0; i < 5; ++i) c.push_back(b.inst(b.instance(b.name("c", i), cell)));
  auto pos = b.fluent("pos", cell);
  auto lit = b.fluent("lit", b.mf_.make_boolean_type());
  auto mark = b.fluent("mark", b.mf_.make_boolean_type());
  Interpretation interpretation{{b.ref(pos), 0}, {b.ref(lit), 1}, {b.ref(mark), 2}};
  Node* yes = ef.make_boolean_constant(true);
  Node* no = ef.make_boolean_constant(false);
  auto at = [&](int i) { return ef.make_equals(b.ref(pos), c[i]); };
  struct Act {
    std::vector<Node*> conditions;
    std::vector<std::pair<Node*, Node*>> effects;
  };
  const std::vector<Act> acts = {
      // Its first test holds from the second pass, its second from the third.
      {{at(3), b.ref(lit)}, {{b.ref(pos), c[2]}}},
      {{at(3)}, {{b.ref(pos), c[1]}}},  // second pass
      {{at(0)}, {{b.ref(pos), c[3]}}},  // first pass
      {{at(1)}, {{b.ref(lit), yes}}},   // second pass, after the one above
      {{at(4)}, {{b.ref(mark), yes}}},  // never
  };
  std::vector<GroundBody> bodies(acts.size());
  for (std::size_t i = 0; i < acts.size(); ++i) {
    bodies[i].conditions = &acts[i].conditions;
    bodies[i].effects = acts[i].effects;
  }
  SearchState initial(3, 0);
  initial.override_slot(0, c[0]);
  initial.override_slot(1, no);
  initial.override_slot(2, no);
  CompiledTask task(ef, interpretation, bodies, initial);

  EXPECT_EQ(task.kept(), (std::vector<std::uint32_t>{0, 1, 2, 3}));
  EXPECT_EQ(task.static_slots(), (std::vector<bool>{false, false, true}));
  ASSERT_EQ(task.domains().size(), 3u);
  EXPECT_EQ(task.domains()[0], (std::vector<Node*>{c[0], c[3], c[1], c[2]}));
  EXPECT_EQ(task.domains()[1], (std::vector<Node*>{no, yes}));
  EXPECT_EQ(task.domains()[2], (std::vector<Node*>{no}));
  // Every kept action has its slot form, its writes in order.
  ASSERT_EQ(task.slot_actions().size(), 4u);
  EXPECT_EQ(task.slot_actions()[0]->tests, (std::vector<SlotTest>{{0, c[3]}, {1, yes}}));
  EXPECT_EQ(task.slot_actions()[3]->writes, (std::vector<SlotTest>{{1, yes}}));
}

// Every action the compiled task drops is inapplicable in every state
// reachable with the grounder's full list; the task drops what it should.
TEST(CompiledTask, DroppedActionsNeverApply) {
  struct Case {
    bool search;
    std::set<std::string> kept_extra;  // kept besides the moves between neighbours
  };
  const Case cases[] = {
      {false, {}},
      // The open search action may set the key in hand: the teleports stay.
      {true, {"search", "teleport_0", "teleport_1", "teleport_2", "teleport_3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.search);
    Environment env;
    env.configuration.set_value("ruzidoz-heuristic", std::string("blind"));
    auto problem = test::roads_problem(env, 2, c.search);
    ruzidoz::RUzidozPlanner planner(env, problem, 0, {});
    const Interpretation& interpretation = planner.get_interpretation();
    std::unique_ptr<ruzidoz::SearchState> s0(planner.initial_state());

    std::vector<ClassicalAction> grounded;
    for (const auto& [name, action] : problem->get_actions())
      grounded.emplace_back(problem, action);
    std::vector<GroundBody> bodies;
    for (const ClassicalAction& a : grounded) bodies.push_back(ground_body(a));
    CompiledTask task(env.expression_factory, interpretation, bodies, *s0);

    std::set<std::string> kept;
    for (std::uint32_t i : task.kept()) kept.insert(grounded[i].action()->name());
    std::set<std::string> expected = c.kept_extra;
    for (const char* move : {"move_0_1", "move_0_2", "move_1_0", "move_1_3", "move_2_0", "move_2_3",
                             "move_3_1", "move_3_2"})
      expected.insert(move);
    EXPECT_EQ(kept, expected);
    std::set<std::string> planner_kept;
    for (const auto& a : planner.get_actions()) planner_kept.insert(a.action()->name());
    EXPECT_EQ(planner_kept, kept);

    std::size_t statics = 0;
    for (const auto& [reference, slot] : interpretation) {
      const bool road =
          env.expression_factory.get_fluent_from_reference(reference)->name() == "road";
      const bool key =
          env.expression_factory.get_fluent_from_reference(reference)->name() == "key_here";
      // Without the search action only the dropped grab writes `holding`.
      const bool holding =
          env.expression_factory.get_fluent_from_reference(reference)->name() == "holding";
      EXPECT_EQ(task.static_slots()[slot], road || key || (holding && !c.search));
      statics += task.static_slots()[slot];
    }
    EXPECT_EQ(statics, 4u * 3u + 1u + (c.search ? 0u : 1u));

    std::vector<const ClassicalAction*> dropped;
    for (const auto& a : grounded)
      if (kept.count(a.action()->name()) == 0) dropped.push_back(&a);
    ASSERT_FALSE(dropped.empty());

    // Breadth-first over the reachable states, with every grounded action.
    std::vector<std::unique_ptr<ruzidoz::SearchState>> states;
    std::unordered_set<ruzidoz::SearchState*, ruzidoz::SSHasher, ruzidoz::SSEquality> seen;
    states.push_back(std::move(s0));
    seen.insert(states.back().get());
    for (std::size_t next = 0; next < states.size(); ++next) {
      const ruzidoz::SearchState* s = states[next].get();
      ExpressionEvaluator evaluator(env, interpretation, *s);
      for (const ClassicalAction* a : dropped)
        EXPECT_FALSE(planner.is_applicable(*a, evaluator)) << a->action()->name();
      for (const auto& a : grounded) {
        std::unique_ptr<ruzidoz::SearchState> succ(planner.apply(a, s, evaluator));
        if (succ && seen.count(succ.get()) == 0) {
          seen.insert(succ.get());
          states.push_back(std::move(succ));
        }
      }
    }
    EXPECT_EQ(states.size(), 4u);
  }
}

// A slot that only actions which can never fire write keeps its initial
// value in every reachable state: it is static, and no stored state holds it.
TEST(CompiledTask, SlotsOnlyDroppedActionsWriteAreStatic) {
  Environment env;
  env.configuration.set_value("ruzidoz-heuristic", std::string("blind"));
  // `open` needs a lock that nothing sets, and alone writes `opened`.
  std::istringstream text(R"(
type door;
instance door d0, d1;
fluent boolean blank(door d); fluent boolean lock(door d); fluent boolean opened(door d);
action cut(door d) { duration := 1; [start] blank(d); [end] blank(d) := false; };
action open(door d) { duration := 1; [start] lock(d); [end] opened(d) := true; };
[start] { blank(d0) := true; blank(d1) := true; lock(d0) := false; lock(d1) := false;
          opened(d0) := false; opened(d1) := false; };
[end] opened(d1);
)");
  auto problem = AnmlParser(env).parse(text);
  ruzidoz::RUzidozPlanner planner(env, problem, 0, {});
  auto ground = planner.get_problem();
  std::vector<ClassicalAction> grounded;
  for (const auto& [name, action] : ground->get_actions()) grounded.emplace_back(ground, action);
  std::vector<GroundBody> bodies;
  for (const ClassicalAction& a : grounded) bodies.push_back(ground_body(a));
  std::unique_ptr<ruzidoz::SearchState> s0(planner.initial_state());
  CompiledTask task(env.expression_factory, planner.get_interpretation(), bodies, *s0);
  EXPECT_EQ(task.kept().size(), 2u);
  for (const auto& [reference, slot] : planner.get_interpretation()) {
    const std::string name =
        env.expression_factory.get_fluent_from_reference(reference)->name();
    EXPECT_EQ(task.static_slots()[slot], name != "blank") << name;
  }
}

}  // namespace
}  // namespace ruvex
