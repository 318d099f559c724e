/*
 * Checks that a warning manager stores warnings in call order, duplicates included, and separately
 * writes them to the log when the reporting level allows. The fixture points the process-wide log
 * stream at a string, so tests can read what was logged.
 */
#include "planner/expressions/warning_manager.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "planner/foundation/environment.hpp"
#include "planner/foundation/log.hpp"

namespace ruvex {
namespace {

class WarningManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_level_ = Log::reporting_level_;
    saved_stream_ = Log::stream_;
    Log::stream_ = &log_;
  }
  void TearDown() override {
    // Both settings are static and outlive the fixture. Without this, the stream pointer would
    // dangle once log_ is destroyed.
    Log::reporting_level_ = saved_level_;
    Log::stream_ = saved_stream_;
  }
  std::ostringstream log_;
  int saved_level_ = 0;
  std::ostream* saved_stream_ = nullptr;
};

TEST_F(WarningManagerTest, KeepsEveryWarningInOrder) {
  Environment env;
  EXPECT_EQ(env.warning_manager.size(), 0u);
  Log::reporting_level_ = 1;
  env.warning_manager.warn("first");
  env.warning_manager.warn("second");
  env.warning_manager.warn("first");
  EXPECT_EQ(env.warning_manager.warnings(), (std::vector<std::string>{"first", "second", "first"}));
  EXPECT_EQ(log_.str(), "");  // below the warning level nothing is logged
}

TEST_F(WarningManagerTest, LogsOneLinePerWarningFromLevelTwo) {
  WarningManager w;
  Log::reporting_level_ = 2;
  w.warn("bounds differ");
  Log::reporting_level_ = 5;
  w.warn("again");
  const std::string text = log_.str();
  // Two warnings at levels 2 and 5 give exactly two line feeds, so nothing else was logged.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
  EXPECT_NE(text.find(" WARNING: bounds differ\n"), std::string::npos);
  EXPECT_NE(text.find(" WARNING: again\n"), std::string::npos);
  EXPECT_EQ(w.size(), 2u);
}

}  // namespace
}  // namespace ruvex
