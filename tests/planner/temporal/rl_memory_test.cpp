#include <algorithm>
#include <sstream>

#include "planner/plans/time_triggered_plan.hpp"
#include "planner/temporal/ftp_planner.hpp"
#include "tests/planner/temporal/rl_fixture.hpp"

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
