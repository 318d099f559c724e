// What every C function shares: the last error message, the version, the
// logging level with its log line, the error tests, destroying error handles,
// and the environment's warnings.
#include <gtest/gtest.h>

#include <climits>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>

#include "planner/capi/capi_internal.hpp"
#include "planner/foundation/environment.hpp"
#include "planner/foundation/log.hpp"
#include "planner/expressions/warning_manager.hpp"
#include "ruvex.h"
#include "tests/planner/capi/capi_test_support.hpp"

namespace {

using ruvex::test::last_error;

// Restores the process-wide log settings when it goes.
class KeepLogSettings {
 public:
  // Runs on every way out of a test body, also when a fatal assertion returns early, so the tests
  // that follow in this process find the settings they had before.
  ~KeepLogSettings() {
    ruvex::Log::reporting_level_ = level_;
    ruvex::Log::stream_ = stream_;
  }

 private:
  // Both initializers copy the globals at construction, so the object has to be declared before
  // the first call that changes the level or the stream. The stream pointer is borrowed and not
  // freed.
  int level_ = ruvex::Log::reporting_level_;
  std::ostream* stream_ = ruvex::Log::stream_;
};

// Redirects standard error while alive.
class CaptureCerr {
 public:
  // Only the buffer of std::cerr is swapped. The stream object keeps its address, so a log that
  // holds &std::cerr writes into text_. The initializer uses text_, so text_ must stay declared
  // before old_.
  CaptureCerr() : old_(std::cerr.rdbuf(text_.rdbuf())) {}
  // The body runs before the members are destroyed, so std::cerr has its own buffer back by the
  // time text_ goes. Without this it would keep writing into a destroyed buffer.
  ~CaptureCerr() { std::cerr.rdbuf(old_); }
  std::string text() const { return text_.str(); }

 private:
  std::ostringstream text_;
  std::streambuf* old_;
};

TEST(LastErrorTest, PendingUntilResetAndReplacedByTheNextFailure) {
  // The message is pending across calls and tests, so it is cleared first. Otherwise the null
  // check below would depend on which test ran before.
  ruvex_reset_error_message();
  EXPECT_EQ(ruvex_get_last_error_message(), nullptr);
  // A handle whose pointer is null is the error handle. The count reports it as -1, since 0 is a
  // valid number of warnings.
  const ruvex_env bad{nullptr};
  EXPECT_EQ(ruvex_env_get_warnings_num(bad), -1);
  EXPECT_EQ(
      last_error(),
      "InternalError: Error-object passed to deref function: an error handle was given for the "
      "parameter 'env'");

  ruvex_env env = ruvex_env_new();
  ASSERT_FALSE(ruvex_env_is_error(env));
  // A success leaves the pending message alone.
  EXPECT_EQ(ruvex_env_get_warnings_num(env), 0);
  EXPECT_EQ(
      last_error(),
      "InternalError: Error-object passed to deref function: an error handle was given for the "
      "parameter 'env'");
  // A second failure replaces it.
  EXPECT_EQ(ruvex_env_set_boolean_option(env, "nothing", 1), -1);
  // The whole text is compared, so the second message must take the place of the first and not be
  // appended to it.
  EXPECT_EQ(last_error(), "InvalidParameterError: Undefined option nothing");
  ruvex_reset_error_message();
  EXPECT_EQ(ruvex_get_last_error_message(), nullptr);
  // A reset with nothing pending has to be harmless.
  ruvex_reset_error_message();
  EXPECT_EQ(ruvex_get_last_error_message(), nullptr);
  ruvex_env_destroy(env);
}

TEST(VersionTest, IsTheStaticVersionText) {
  EXPECT_STREQ(ruvex_get_version(), "Ruvex v0.0.1");
  // EXPECT_EQ on two char pointers compares addresses, where EXPECT_STREQ above compares
  // characters. Both calls must return the same storage, so a caller must not free it.
  EXPECT_EQ(ruvex_get_version(), ruvex_get_version());
}

TEST(LoggingTest, LevelIsClampedAndTheLogGoesToStandardError) {
  KeepLogSettings keep;
  // The return value is a status and not the level: it is 0 for each of the three calls. The level
  // is clamped to the range 0 to 5, so -3 is stored as 0, 9 as 5, and 3 stays 3.
  EXPECT_EQ(ruvex_set_logging_level(-3), 0);
  EXPECT_EQ(ruvex::Log::reporting_level_, 0);
  // Setting the level also points the log at standard error. The comparison is by address, which
  // is why the capture below can work by swapping the buffer alone.
  EXPECT_EQ(ruvex::Log::stream_, &std::cerr);
  EXPECT_EQ(ruvex_set_logging_level(9), 0);
  EXPECT_EQ(ruvex::Log::reporting_level_, 5);
  EXPECT_EQ(ruvex_set_logging_level(3), 0);
  EXPECT_EQ(ruvex::Log::reporting_level_, 3);
  {
    // The temporary log object ends at the semicolon, so its line is finished before the text is
    // read. The closing newline comes from the log, as the streamed text "hello 42" has none.
    CaptureCerr capture;
    { ruvex::Log(ruvex::LogLevel::INFO).stream() << "hello " << 42; }
    // regex_match has to cover the whole text, so exactly one line may have been written. The time
    // stamp is tested for its shape only, since its value changes from run to run.
    EXPECT_TRUE(std::regex_match(
        capture.text(), std::regex(R"(- \d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} INFO: hello 42\n)")))
        << capture.text();
  }
}

TEST(LoggingTest, WarningsAreLoggedOnlyFromLevelTwoButAlwaysCollected) {
  KeepLogSettings keep;
  ruvex_env env = ruvex_env_new();
  // Goes through the handle to the C++ environment, so that the test can raise warnings directly.
  // The reference points into the environment and must not be used after the destroy at the end.
  auto& warnings = ruvex::capi::environment_of_handle(env.repr)->warning_manager;
  {
    CaptureCerr capture;
    ruvex_set_logging_level(1);
    // At level 1 the warning prints nothing, yet it is still collected: it comes back below as
    // index 0.
    warnings.warn("quiet");
    EXPECT_EQ(capture.text(), "");
    ruvex_set_logging_level(2);
    warnings.warn("loud");
    // The earlier "quiet" must be absent from the captured text as well, because the pattern has
    // to match all of it.
    EXPECT_TRUE(std::regex_match(
        capture.text(), std::regex(R"(- \d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} WARNING: loud\n)")))
        << capture.text();
  }
  EXPECT_EQ(ruvex_env_get_warnings_num(env), 2);
  EXPECT_STREQ(ruvex_env_get_warning(env, 0), "quiet");
  EXPECT_STREQ(ruvex_env_get_warning(env, 1), "loud");
  ruvex_reset_error_message();
  // The largest index guards the range check against wrapping: in unsigned arithmetic UINT_MAX + 1
  // is 0, so a test such as index + 1 <= count would let it through.
  EXPECT_EQ(ruvex_env_get_warning(env, UINT_MAX), nullptr);
  EXPECT_EQ(last_error(), "InvalidParameterError: Warning index " + std::to_string(UINT_MAX) +
                              " is out of range for an environment with 2 warnings");
  ruvex_env_destroy(env);
}

TEST(EnvironmentTest, FreshEnvironmentHasNoWarnings) {
  ruvex_env env = ruvex_env_new();
  ruvex_reset_error_message();
  EXPECT_EQ(ruvex_env_get_warnings_num(env), 0);
  // With no warnings even index 0 is out of range. The count above is a success and sets no
  // message, so the text below belongs to this call.
  EXPECT_EQ(ruvex_env_get_warning(env, 0), nullptr);
  EXPECT_EQ(last_error(),
            "InvalidParameterError: Warning index 0 is out of range for an environment with 0 "
            "warnings");
  ruvex_reset_error_message();
  EXPECT_EQ(ruvex_env_destroy(env), 0);
  // Destroying an error handle counts as success and sets no message, much as free accepts null.
  // Cleanup code can therefore destroy a handle without testing it first.
  EXPECT_EQ(ruvex_env_destroy(ruvex_env{nullptr}), 0);
  EXPECT_EQ(ruvex_get_last_error_message(), nullptr);
}

TEST(HandleFamiliesTest, ErrorTestsAndDestroysOfErrorHandles) {
  ruvex_reset_error_message();
  // Gives a pointer that is not null but leads to no library object. The error tests must decide
  // by null alone, since reading through it would find only an int. For the same reason these
  // handles are not passed to a destroy.
  int marker = 0;
  void* some = &marker;
  EXPECT_EQ(ruvex_env_is_error(ruvex_env{nullptr}), 1);
  EXPECT_EQ(ruvex_env_is_error(ruvex_env{some}), 0);
  EXPECT_EQ(ruvex_expr_is_error(ruvex_expr{nullptr}), 1);
  EXPECT_EQ(ruvex_expr_is_error(ruvex_expr{some}), 0);
  EXPECT_EQ(ruvex_problem_is_error(ruvex_problem{nullptr}), 1);
  EXPECT_EQ(ruvex_type_is_error(ruvex_type{nullptr}), 1);
  EXPECT_EQ(ruvex_fluent_is_error(ruvex_fluent{nullptr}), 1);
  EXPECT_EQ(ruvex_constant_is_error(ruvex_constant{nullptr}), 1);
  EXPECT_EQ(ruvex_function_value_is_error(ruvex_function_value{nullptr}), 1);
  EXPECT_EQ(ruvex_action_is_error(ruvex_action{some}), 0);
  EXPECT_EQ(ruvex_simulated_effect_is_error(ruvex_simulated_effect{nullptr}), 1);
  EXPECT_EQ(ruvex_instance_is_error(ruvex_instance{nullptr}), 1);
  EXPECT_EQ(ruvex_param_is_error(ruvex_param{nullptr}), 1);
  EXPECT_EQ(ruvex_fluent_iter_is_error(ruvex_fluent_iter{nullptr}), 1);
  EXPECT_EQ(ruvex_constant_iter_is_error(ruvex_constant_iter{nullptr}), 1);
  EXPECT_EQ(ruvex_action_iter_is_error(ruvex_action_iter{nullptr}), 1);
  EXPECT_EQ(ruvex_instance_iter_is_error(ruvex_instance_iter{nullptr}), 1);
  EXPECT_EQ(ruvex_param_iter_is_error(ruvex_param_iter{nullptr}), 1);
  EXPECT_EQ(ruvex_expr_iter_is_error(ruvex_expr_iter{some}), 0);

  // From here each destroy gets an error handle, must return 0 and must leave no message behind.
  EXPECT_EQ(ruvex_type_destroy(ruvex_type{nullptr}), 0);
  EXPECT_EQ(ruvex_problem_destroy(ruvex_problem{nullptr}), 0);
  EXPECT_EQ(ruvex_fluent_destroy(ruvex_fluent{nullptr}), 0);
  EXPECT_EQ(ruvex_constant_destroy(ruvex_constant{nullptr}), 0);
  EXPECT_EQ(ruvex_function_value_destroy(ruvex_function_value{nullptr}), 0);
  EXPECT_EQ(ruvex_parameter_destroy(ruvex_param{nullptr}), 0);
  EXPECT_EQ(ruvex_instance_destroy(ruvex_instance{nullptr}), 0);
  EXPECT_EQ(ruvex_action_destroy(ruvex_action{nullptr}), 0);
  EXPECT_EQ(ruvex_simulated_effect_destroy(ruvex_simulated_effect{nullptr}), 0);
  EXPECT_EQ(ruvex_action_iter_destroy(ruvex_action_iter{nullptr}), 0);
  EXPECT_EQ(ruvex_fluent_iter_destroy(ruvex_fluent_iter{nullptr}), 0);
  EXPECT_EQ(ruvex_constant_iter_destroy(ruvex_constant_iter{nullptr}), 0);
  EXPECT_EQ(ruvex_expr_iter_destroy(ruvex_expr_iter{nullptr}), 0);
  EXPECT_EQ(ruvex_param_iter_destroy(ruvex_param_iter{nullptr}), 0);
  EXPECT_EQ(ruvex_instance_iter_destroy(ruvex_instance_iter{nullptr}), 0);
  // Covers everything since the reset at the top: neither the error tests nor the destroys may set
  // a message, even though nearly all of them were given null.
  EXPECT_EQ(ruvex_get_last_error_message(), nullptr);
}

}  // namespace
