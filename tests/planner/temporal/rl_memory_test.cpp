#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <new>
#include <sstream>

#include "planner/plans/time_triggered_plan.hpp"
#include "planner/temporal/ftp_planner.hpp"
#include "tests/planner/temporal/rl_fixture.hpp"
#include "tests/sanitizer_build.hpp"

namespace ruvex {
namespace {

using tp::ftp::MemoryEntry;
using tp::ftp::RLSimulator;
using tp::ftp::StateVector;
using tp::ftp::TrainingMemory;

std::string dump_text(const TrainingMemory& memory) {
  std::ostringstream out;
  RLSimulator::dump_memory(out, memory);
  return out.str();
}

// Whether `child` is the vector of one of the entry's successors.
bool offers(const MemoryEntry& entry, const StateVector& child) {
  return std::any_of(entry.second.begin(), entry.second.end(),
                     [&](const auto& t) { return t.second == child; });
}

TEST(RLMemoryText, NumbersAreWrittenAsTheDefaultStreamFormatWritesThem) {
  const TrainingMemory memory = {
      {{1, 0}, {{1.0, {0, 1}}, {-1.0, {}}}},
      {{1e-07f, 100000, 1e+06f, 123456789.0f, 0.5f, -1, 1.0f / 3}, {}},
      {{}, {{0.0, {}}}},
  };
  EXPECT_EQ(dump_text(memory),
            "[1,0];1:[0,1];-1:None;\n"
            "[1e-07,100000,1e+06,1.23457e+08,0.5,-1,0.333333];\n"
            "[];0:None;\n");
  EXPECT_EQ(dump_text({}), "");
}

class RLMemoryTest : public RLTest {
 protected:
  void SetUp() override {
    env_->configuration.set_value("ftp-heuristic", std::vector<std::string>{"hadd"});
  }
};

TEST_F(RLMemoryTest, LimitsReachedAtTheFirstPopGiveTwoEmptyMemories) {
  auto sim = simulator(kOvenProblem, all_on());
  EXPECT_EQ(sim->dump_memory_from_a_ftp_run(0, 0), "|");
  EXPECT_EQ(sim->dump_memory_from_a_ftp_run(1, 5), "|");
}

TEST_F(RLMemoryTest, AGoalExpansionPutsItsEntryFirstThenItsAncestorsNearestFirst) {
  // Without the heuristic entry, which a fresh initial state lacks.
  Sections sections = all_on();
  sections.heuristic = false;
  auto sim = simulator(kOvenProblem, sections);
  TrainingMemory goal, other;
  sim->get_memory_from_a_ftp_run(0, 1, goal, other);
  ASSERT_GE(goal.size(), 2u);
  const std::size_t size = sim->get_state_size();
  // The first entry offers a goal successor.
  EXPECT_TRUE(std::any_of(goal[0].second.begin(), goal[0].second.end(),
                          [](const auto& t) { return t.first == 1.0; }));
  // Each later entry is the parent of the one before it.
  for (std::size_t i = 0; i + 1 < goal.size(); ++i)
    EXPECT_TRUE(offers(goal[i + 1], goal[i].first)) << i;
  // The last is the initial state's.
  EXPECT_EQ(goal.back().first, sim->get_state_as_float_vec(*sim->initial_state()));
  for (const TrainingMemory* m : {&goal, &other})
    for (const auto& [state, transitions] : *m) {
      EXPECT_EQ(state.size(), size);
      for (const auto& [value, successor] : transitions) EXPECT_EQ(successor.size(), size);
    }
  // A run without limits also ends, with states off the goal's way in the
  // other memory.
  const std::string text = sim->dump_memory_from_a_ftp_run(200, 1000000);
  const auto bar = text.find('|');
  ASSERT_NE(bar, std::string::npos);
  EXPECT_NE(text.substr(bar + 1), "");
}

// `a` and `b` run once each, in either order or overlapping; `c` needs both
// done. Many orders reach the situation "a and b done, nothing running".
const char* kTwoWaysProblem = R"(
fluent boolean sa;
fluent boolean sb;
fluent boolean fa;
fluent boolean fb;
fluent boolean fc;
action a() { duration := 1; [start] not sa; [start] sa := true; [end] fa := true; };
action b() { duration := 2; [start] not sb; [start] sb := true; [end] fb := true; };
action c() { duration := 1; [start] fa; [start] fb; [end] fc := true; };
[start] { sa := false; sb := false; fa := false; fb := false; fc := false; };
[end] fc == true;
)";

TEST_F(RLMemoryTest, ASituationReachedAgainIsNotExpandedAgain) {
  for (const bool simultaneity : {false, true}) {
    env_->configuration.set_value("simultaneity", simultaneity);
    // Without the heuristic entry, which a fresh initial state lacks.
    Sections sections = all_on();
    sections.heuristic = false;
    auto sim = simulator(kTwoWaysProblem, sections);
    TrainingMemory goal, other;
    sim->get_memory_from_a_ftp_run(2000, 1000000, goal, other);
    ASSERT_FALSE(goal.empty());
    // Without repeats the search space is finite: the run ends by itself.
    EXPECT_LT(goal.size() + other.size(), 1999u) << simultaneity;
    // A second expansion of a situation would repeat its entry: the same
    // vector with the same transitions.
    std::vector<MemoryEntry> entries(goal.begin(), goal.end());
    entries.insert(entries.end(), other.begin(), other.end());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(std::adjacent_find(entries.begin(), entries.end()), entries.end()) << simultaneity;
    // Every entry stays a real state with its successors: the initial
    // state's is in the goal memory, and every goal entry but that one is
    // offered by another goal entry.
    const StateVector initial = sim->get_state_as_float_vec(*sim->initial_state());
    EXPECT_TRUE(std::any_of(goal.begin(), goal.end(),
                            [&](const MemoryEntry& e) { return e.first == initial; }));
    for (const MemoryEntry& e : goal) {
      if (e.first == initial) continue;
      EXPECT_TRUE(std::any_of(goal.begin(), goal.end(),
                              [&](const MemoryEntry& p) { return offers(p, e.first); }));
    }
  }
}

#if !RUVEX_TEST_ASAN
// Caps the address space a little above its use, runs a collection that
// never ends by itself and exits with 0 when it raised std::bad_alloc.
[[noreturn]] void collect_in_little_memory(RLSimulator& sim) {
  long pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  const rlim_t cap =
      static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (96u << 20);
  const rlimit limit{cap, cap};
  setrlimit(RLIMIT_AS, &limit);
  TrainingMemory goal, other;
  try {
    sim.get_memory_from_a_ftp_run(0, 1, goal, other);
  } catch (const std::bad_alloc&) {
    std::_Exit(0);
  }
  std::_Exit(1);
}
#endif

// A collection that runs out of memory reports it like any error: the
// entries waiting for a goal are moved to the other memory on the way out,
// and that move must not end the process when it cannot get memory either.
// In a child process whose address space is capped a little above its use.
TEST_F(RLMemoryTest, RunningOutOfMemoryIsAnErrorNotTheEndOfTheProcess) {
#if RUVEX_TEST_ASAN
  GTEST_SKIP() << "the sanitizer's allocator reports an exhausted address space itself";
#else
  // Ever new states (a counter with no reachable goal) with long vectors.
  std::ostringstream text;
  text << "type item;\ninstance item i0";
  for (int i = 1; i < 400; ++i) text << ", i" << i;
  text << ";\nfluent boolean mark(item i);\nfluent integer [0, 1000000000] steps;\n"
       << "action tick() { duration := 1; [start] steps := steps + 1; };\n"
       << "action tock() { duration := 2; [end] steps := steps + 3; };\n"
       << "[start] { steps := 0;";
  for (int i = 0; i < 400; ++i) text << " mark(i" << i << ") := false;";
  text << " };\n[end] steps == 1000000000;\n";
  env_->configuration.set_value("ftp-heuristic", std::vector<std::string>{"blind"});
  Sections sections = all_off();
  sections.fluents = sections.goals = true;
  auto sim = simulator(text.str(), sections);
  EXPECT_EXIT(collect_in_little_memory(*sim), ::testing::ExitedWithCode(0), "");
#endif
}

TEST_F(RLMemoryTest, ReplayingAPlanGivesOneEntryPerPathEventFromTheInitialState) {
  auto problem = read(kOvenProblem);
  tp::ftp::FtpPlanner planner(*env_, problem, {});
  auto plan = std::dynamic_pointer_cast<TimeTriggeredPlan>(planner.solve());
  ASSERT_TRUE(plan);
  RLSimulator sim(*env_, problem, 100, all_on(), 10);
  sim.initialize_heuristic();
  auto goal = sim.goal_state(plan);
  ASSERT_TRUE(goal);
  std::size_t length = 0;
  for (auto* p = goal->path().get(); p != nullptr; p = p->parent().get()) ++length;
  ASSERT_GT(length, 0u);

  for (bool before : {true, false}) {
    env_->configuration.set_value("simultaneity", before);
    std::vector<tp::ftp::StatePtr> goals;
    goals.push_back(sim.goal_state(plan));
    const TrainingMemory memory = sim.get_memory(std::move(goals));
    EXPECT_EQ(env_->configuration.get_boolean_value("simultaneity"), before);
    ASSERT_EQ(memory.size(), length);
    EXPECT_EQ(memory.front().first, sim.get_state_as_float_vec(*sim.initial_state()));
    for (std::size_t i = 0; i + 1 < memory.size(); ++i)
      EXPECT_TRUE(offers(memory[i], memory[i + 1].first)) << i;
    // One transition per to-do list and per action; -1 for those that
    // cannot be applied.
    for (const auto& [state, transitions] : memory) {
      EXPECT_GE(transitions.size(), sim.simulator_actions().size());
      for (const auto& [value, successor] : transitions)
        EXPECT_EQ(value == -1.0, successor.empty());
    }
  }
  // No goal states: nothing, and the option untouched.
  env_->configuration.set_value("simultaneity", true);
  EXPECT_TRUE(sim.get_memory({}).empty());
  EXPECT_TRUE(env_->configuration.get_boolean_value("simultaneity"));
}

}  // namespace
}  // namespace ruvex
