// Grounding only the instances a relaxed exploration of the lifted task
// reaches: every instance the classical task keeps is still built, under the
// name and with the arguments the full enumeration gives it, so the planner
// sees the same actions in the same order.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "planner/foundation/environment.hpp"
#include "planner/classical/ruzidoz_planner.hpp"
#include "planner/languages/anml_reader.hpp"
#include "planner/model/action.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/plans/plan.hpp"
#include "planner/plans/pot_plan.hpp"
#include "planner/transformations/grounder.hpp"
#include "tests/planner/classical/search_replay.hpp"

namespace ruvex::model {
namespace {

struct ReachCase {
  const char* name;
  std::string text;
  std::size_t full;       // instances the full enumeration keeps
  std::size_t reachable;  // instances built when only reachable ones are
};

// Gripper with its type tests as static fluents: most combinations fail a
// static test, and a move from a room to itself assigns one fluent twice.
const char* const kGripper = R"(
type obj;
instance obj ra, rb, left, b1, b2;
fluent boolean room(obj r); fluent boolean ball(obj b); fluent boolean gripper(obj g);
fluent boolean robby(obj r); fluent boolean at(obj b, obj r); fluent boolean free(obj g);
fluent boolean carry(obj b, obj g);
action move(obj from, obj to) {
  duration := 1;
  [start] { room(from); room(to); robby(from); };
  [end] { robby(to) := true; robby(from) := false; };
};
action pick(obj b, obj r, obj g) {
  duration := 1;
  [start] { ball(b); room(r); gripper(g); at(b, r); robby(r); free(g); };
  [end] { carry(b, g) := true; at(b, r) := false; free(g) := false; };
};
action drop(obj b, obj r, obj g) {
  duration := 1;
  [start] { ball(b); room(r); gripper(g); carry(b, g); robby(r); };
  [end] { at(b, r) := true; free(g) := true; carry(b, g) := false; };
};
[start] {
@ };
[end] { at(b1, rb); at(b2, rb); };
)";

// The same among idle objects: few of the many combinations are reached,
// and their names are counted without a walk over all of them.
const std::string kIdleGripper = [] {
  std::string text = kGripper;
  text.replace(text.find("b2;"), 3, "b2, o1, o2, o3, o4;");
  return text;
}();

// Equalities and a negative condition; names the input already uses
// ("step_1", "step_3") are skipped by the counter, as in the full
// enumeration.
const char* const kTour = R"(
type city;
instance city c0, c1, c2, step_1;
fluent boolean here(city c); fluent boolean seen(city c); fluent boolean step_3;
action step(city a, city b) {
  duration := 1;
  [start] { a != b; here(a); not seen(b); b != step_1; };
  [end] { here(a) := false; here(b) := true; seen(b) := true; };
};
action stay(city a, city b) {
  duration := 1;
  [start] { a == b; here(a); };
  [end] { seen(a) := true; };
};
[start] { @ step_3 := false; };
[end] { seen(c2); };
)";

// A parameter the pruning does not read between two it does: the names
// count the dropped combinations (a = b) across every pass.
const char* const kRide = R"(
type city;
type pass;
instance city c0, c1, c2;
instance pass p0, p1;
fluent boolean here(city c); fluent boolean valid(pass p);
action ride(city a, pass x, city b) {
  duration := 1;
  [start] { a != b; here(a); valid(x); };
  [end] { here(a) := false; here(b) := true; };
};
[start] { @ here(c0) := true; here(c1) := false; here(c2) := false;
          valid(p0) := false; valid(p1) := true; };
[end] here(c2);
)";

// A lamp lit only by an action the analysis cannot read (it moves a
// position fluent of an instance type): whatever it writes may hold.
const char* const kMixed = R"(
type spot;
instance spot s0, s1, s2;
fluent spot pos;
fluent boolean lit(spot s); fluent boolean done(spot s);
action go(spot s) {
  duration := 1;
  [start] pos != s;
  [end] { pos := s; lit(s) := true; };
};
action finish(spot s) {
  duration := 1;
  [start] lit(s);
  [end] done(s) := true;
};
[start] { pos := s0; @ };
[end] done(s2);
)";

// `open` can never fire (no key is ever made), yet it makes `key` relevant
// to the goal, so `cut`, which changes `key` and can fire, stays useful:
// one unreachable instance of `open` is kept for that.
const char* const kRelevance = R"(
type door;
instance door d0, d1;
fluent boolean key(door d); fluent boolean blank(door d); fluent boolean lock(door d);
fluent boolean opened(door d);
action cut(door d) {
  duration := 1;
  [start] blank(d);
  [end] { blank(d) := false; key(d) := false; };
};
action open(door d) {
  duration := 1;
  [start] { key(d); lock(d); };
  [end] opened(d) := true;
};
[start] { @ };
[end] opened(d1);
)";

// `mark` reads a fluent without arguments that only `act`, named after it,
// sets: the round after `act` fires must join `mark` again, though a fact
// without arguments takes no room in the list of facts reached.
const char* const kLateWriter = R"(
type obj;
instance obj o0, o1;
fluent boolean power; fluent boolean tag(obj o);
action mark(obj o) {
  duration := 1;
  [start] power;
  [end] tag(o) := true;
};
action zap(obj x) {
  duration := 2;
  [end] power := true;
};
[start] { power := false; @ };
[end] tag(o1);
)";

// `text` with its "@" replaced by an initial value for every reference of
// the fluents (name and arity) over `objects`: true for the atoms listed.
std::string with_initial(const char* text,
                         std::initializer_list<std::pair<const char*, int>> fluents,
                         std::initializer_list<const char*> objects,
                         std::initializer_list<const char*> holding) {
  std::string values;
  for (const auto& [name, arity] : fluents)
    for (const char* a : objects)
      for (const char* b : objects) {
        std::string atom = std::string(name) + "(" + a;
        if (arity == 2) atom += std::string(", ") + b;
        atom += ")";
        bool holds = false;
        for (const char* h : holding) holds = holds || atom == h;
        values += atom + (holds ? " := true; " : " := false; ");
        if (arity == 1) break;
      }
  std::string out = text;
  out.replace(out.find('@'), 1, values);
  return out;
}

std::vector<ReachCase> reach_cases() {
  return {
      {"gripper",
       with_initial(kGripper,
                    {{"room", 1}, {"ball", 1}, {"gripper", 1}, {"robby", 1}, {"free", 1},
                     {"at", 2}, {"carry", 2}},
                    {"ra", "rb", "left", "b1", "b2"},
                    {"room(ra)", "room(rb)", "gripper(left)", "free(left)", "robby(ra)",
                     "ball(b1)", "ball(b2)", "at(b1, ra)", "at(b2, ra)"}),
       5 * 5 - 5 + 2 * 125, 2 + 2 * 4},
      {"gripper among idle objects",
       with_initial(kIdleGripper.c_str(),
                    {{"room", 1}, {"ball", 1}, {"gripper", 1}, {"robby", 1}, {"free", 1},
                     {"at", 2}, {"carry", 2}},
                    {"ra", "rb", "left", "b1", "b2", "o1", "o2", "o3", "o4"},
                    {"room(ra)", "room(rb)", "gripper(left)", "free(left)", "robby(ra)",
                     "ball(b1)", "ball(b2)", "at(b1, ra)", "at(b2, ra)"}),
       9 * 9 - 9 + 2 * 729, 2 + 2 * 4},
      {"tour",
       with_initial(kTour, {{"here", 1}, {"seen", 1}}, {"c0", "c1", "c2", "step_1"},
                    {"here(c0)", "seen(c0)"}),
       9 + 4, 4 + 3},
      {"ride",
       with_initial(kRide, {}, {}, {}),
       3 * 2 * 2, 3 * 2},
      {"mixed", with_initial(kMixed, {{"lit", 1}, {"done", 1}}, {"s0", "s1", "s2"}, {}), 3 + 3,
       6},
      {"relevance",
       with_initial(kRelevance, {{"key", 1}, {"blank", 1}, {"lock", 1}, {"opened", 1}},
                    {"d0", "d1"}, {"blank(d0)", "blank(d1)"}),
       4, 3},
      {"late writer", with_initial(kLateWriter, {{"tag", 1}}, {"o0", "o1"}, {}), 4, 4},
  };
}

std::shared_ptr<ProblemInstanceImpl> read(Environment& env, const std::string& text) {
  std::istringstream in(text);
  return AnmlParser(env).parse(in);
}

// The names of the actions the planner searches over `ground`, in its order.
std::vector<std::string> searched(Environment& env, std::shared_ptr<ProblemInstanceImpl> ground,
                                  const char* heuristic) {
  env.configuration.set_value("ruzidoz-heuristic", std::string(heuristic));
  ruzidoz::RUzidozPlanner planner(env, std::move(ground), 0, {}, true);
  std::vector<std::string> names;
  for (const auto& a : planner.get_actions()) names.push_back(a.action()->name());
  return names;
}

TEST(LiftedReachabilityTest, BuildsEverySearchedInstanceUnderItsFullName) {
  for (const ReachCase& c : reach_cases()) {
    SCOPED_TRACE(c.name);
    Environment env;
    auto problem = read(env, c.text);
    Grounder full(problem, false, true);
    Grounder reachable(problem, false, true, false, true);
    auto all = full.get_new_problem();
    auto some = reachable.get_new_problem();
    EXPECT_EQ(all->get_actions().size(), c.full);
    EXPECT_EQ(some->get_actions().size(), c.reachable);
    for (const auto& [name, action] : some->get_actions()) {
      SCOPED_TRACE(name);
      auto it = all->get_actions().find(name);
      ASSERT_NE(it, all->get_actions().end());
      EXPECT_TRUE(reachable.map_back(nullptr, action, {}) ==
                  full.map_back(nullptr, it->second, {}));
      EXPECT_EQ(action->get_expressions(), it->second->get_expressions());
    }
    for (const char* heuristic : {"blind", "hff", "hadd", "hmax", "hlandmarks"}) {
      SCOPED_TRACE(heuristic);
      EXPECT_EQ(searched(env, some, heuristic), searched(env, all, heuristic));
    }
  }
}

// The planner's own chain grounds this way: its plans are still found and
// valid.
TEST(LiftedReachabilityTest, PlansThroughTheChainAreValid) {
  for (const ReachCase& c : reach_cases()) {
    SCOPED_TRACE(c.name);
    Environment env;
    env.configuration.set_value("ruzidoz-heuristic", std::string("hff"));
    auto problem = read(env, c.text);
    ruzidoz::RUzidozPlanner planner(env, problem, 0, {});
    auto plan = planner.solve();
    if (std::string(c.name) == "relevance") {
      EXPECT_EQ(plan, nullptr);
      continue;
    }
    auto steps = std::dynamic_pointer_cast<POTPlan>(plan);
    ASSERT_NE(steps, nullptr);
    EXPECT_EQ(test::check_plan(env, problem, steps), "");
  }
}

}  // namespace
}  // namespace ruvex::model
