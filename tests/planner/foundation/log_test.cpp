/*
 * Checks the process-wide logger: its initial settings, the level names, the layout of a line, and
 * logging with no stream set. The tests change static state, so each one relies on the fixture to
 * put it back.
 */
#include "planner/foundation/log.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

namespace ruvex {
namespace {

// Restores the process-wide log settings after each test.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_level_ = Log::reporting_level_;
    saved_stream_ = Log::stream_;
  }
  void TearDown() override {
    Log::reporting_level_ = saved_level_;
    Log::stream_ = saved_stream_;
  }
  int saved_level_ = 0;
  std::ostream* saved_stream_ = nullptr;
};

TEST_F(LogTest, InitiallyErrorsOnlyAndNoStream) {
  // SetUp saved these values before the body ran, so they are the initial settings as long as
  // earlier tests restored theirs.
  EXPECT_EQ(saved_level_, 1);
  EXPECT_EQ(saved_stream_, nullptr);
}

TEST_F(LogTest, LevelNames) {
  const char* names[] = {"NONE", "ERROR", "WARNING", "INFO", "DEBUG", "TRACE"};
  for (int i = 0; i <= 5; ++i) EXPECT_EQ(Log::to_string(static_cast<LogLevel>(i)), names[i]);
}

TEST_F(LogTest, OneLineWithDateTimeAndLevel) {
  std::ostringstream out;
  Log::stream_ = &out;
  {
    // The block destroys the Log before the text is read, so output written on destruction is
    // included.
    Log line(LogLevel::INFO);
    line.stream() << "hello " << 7;
  }
  EXPECT_TRUE(std::regex_match(out.str(),
                               std::regex(R"(- \d{4}/\d\d/\d\d \d\d:\d\d:\d\d INFO: hello 7\n)")))
      << out.str();
}

TEST_F(LogTest, NoStreamWritesNothing) {
  Log::stream_ = nullptr;
  Log line(LogLevel::ERROR);
  line.stream() << "discarded";
  SUCCEED();
}

}  // namespace
}  // namespace ruvex
