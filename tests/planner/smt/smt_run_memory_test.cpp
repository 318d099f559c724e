// The simulator's training memory along the SMT planner's plan: one entry per
// state of the replayed plan, nothing without a plan, and the log's settings
// back as they were after every run.
#include <gtest/gtest.h>

#include <sstream>

#include "planner/foundation/log.hpp"
#include "planner/compilers/validator.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/metric.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/plans/time_triggered_plan.hpp"
#include "planner/smt/smt.hpp"
#include "planner/smt/smt_run_memory.hpp"
#include "tests/planner/temporal/rl_fixture.hpp"

namespace ruvex {
namespace {

class SmtRunMemoryTest : public RLTest {
 protected:
  void SetUp() override {
    saved_stream_ = Log::stream_;
    saved_level_ = Log::reporting_level_;
    Log::stream_ = &log_;
    Log::reporting_level_ = 3;
  }
  void TearDown() override {
    Log::stream_ = saved_stream_;
    Log::reporting_level_ = saved_level_;
  }
  void expect_log_restored() {
    EXPECT_EQ(Log::stream_, &log_);
    EXPECT_EQ(Log::reporting_level_, 3);
  }

  std::ostringstream log_;
  std::ostream* saved_stream_ = nullptr;
  int saved_level_ = 0;
};

TEST_F(SmtRunMemoryTest, OneEntryPerStateOfTheReplayedPlan) {
  auto problem = read(kOvenProblem);
  tp::ftp::RLSimulator sim(*env_, problem, 100, all_on(), 10);
  sim.initialize_heuristic();
  const tp::ftp::TrainingMemory memory = tp::ftp::get_memory_from_a_smt_run(sim, 8);
  expect_log_restored();
  EXPECT_EQ(env_->configuration.options().smt_max_horizon, 8);
  // The same plan, replayed: its path has as many events as the memory has
  // entries, the first of which is the initial state's.
  env_->configuration.set_value("smt-max-horizon", std::int64_t{8});
  SmtPlanner planner(*env_, problem);
  auto plan = std::dynamic_pointer_cast<TimeTriggeredPlan>(planner.solve());
  ASSERT_TRUE(plan);
  EXPECT_TRUE(TTValidator(*env_, problem).check_validity(plan));
  auto goal = sim.goal_state(plan);
  std::size_t length = 0;
  for (auto* p = goal->path().get(); p != nullptr; p = p->parent().get()) ++length;
  ASSERT_GT(length, 0u);
  ASSERT_EQ(memory.size(), length);
  EXPECT_EQ(memory.front().first, sim.get_state_as_float_vec(*sim.initial_state()));
  std::ostringstream text;
  tp::ftp::RLSimulator::dump_memory(text, memory);
  EXPECT_EQ(tp::ftp::dump_memory_from_a_smt_run(sim, 8), text.str());
}

TEST_F(SmtRunMemoryTest, NoPlanGivesNoMemoryAndAFailureRestoresTheLog) {
  auto problem = read(kOvenProblem);
  tp::ftp::RLSimulator sim(*env_, problem, 100, all_on(), 10);
  sim.initialize_heuristic();
  EXPECT_EQ(tp::ftp::dump_memory_from_a_smt_run(sim, 2), "");
  expect_log_restored();
  EXPECT_EQ(env_->configuration.options().smt_max_horizon, 2);
  // A Boolean cannot be minimised: the optimal run below fails on it.
  problem->add_metric(std::make_shared<model::MinimizeExpressionOnFinalValue>(
      env_->expression_factory.make_boolean_constant(true)));
  env_->configuration.set_value("smt-optimal", true);
  EXPECT_THROW(tp::ftp::get_memory_from_a_smt_run(sim, 8), InternalError);
  expect_log_restored();
  EXPECT_EQ(env_->configuration.options().smt_max_horizon, 8);
}

}  // namespace
}  // namespace ruvex
