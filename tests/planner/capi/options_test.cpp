// The planner options: the configuration store, its command-line parse, and
// the five C setters with their exact error texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "planner/foundation/configuration.hpp"
#include "planner/capi/capi_internal.hpp"
#include "planner/foundation/environment.hpp"
#include "planner/foundation/planner_options.hpp"
#include "planner/foundation/errors.hpp"
#include "ruvex.h"
#include "tests/planner/capi/capi_test_support.hpp"

namespace {

using ruvex::test::last_error;

// Gives each test its own environment, made and destroyed through the C interface, and a view of
// the C++ configuration behind its handle. The tests call the C setters and then read the stored
// value through config(), so a result is checked in the store itself and not through another C
// call.
class OptionsTest : public ::testing::Test {
 protected:
  // The error message is cleared before the environment is created, so that text left by an
  // earlier test in the same process cannot pass for one of this test. The checks that expect no
  // message after a series of successful calls depend on it.
  void SetUp() override {
    ruvex_reset_error_message();
    env_ = ruvex_env_new();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so config() is not reached
    // with an error handle. TearDown still runs.
    ASSERT_FALSE(ruvex_env_is_error(env_));
  }
  void TearDown() override {
    ruvex_env_destroy(env_);
    ruvex_reset_error_message();
  }
  // Returns a reference into the live environment, not a snapshot, so a new call sees what the
  // last setter stored. The reference must not be used once TearDown has destroyed the
  // environment.
  const ruvex::Configuration& config() const {
    return ruvex::capi::environment_of_handle(env_.repr)->configuration;
  }

  // Owned by the fixture: SetUp creates it and TearDown destroys it, so a test must not destroy it
  // itself.
  ruvex_env env_{};
};

// The expected values are written out as literals on purpose: changing a default in the option
// table must also be done here. No setter runs first, so the values come from creating the
// environment alone.
TEST_F(OptionsTest, FreshEnvironmentHoldsTheDefaults) {
  const ruvex::Configuration& c = config();
  EXPECT_EQ(c.get_string_value("algorithm"), "ftp");
  EXPECT_EQ(c.get_string_value("plan-epsilon"), "0.01");
  EXPECT_EQ(c.get_string_value("output-planner"), "./gplanner.cxx");
  EXPECT_EQ(c.get_string_value("output-simulator"), "./gsimulator.cxx");
  EXPECT_EQ(c.get_string_value("ruzidoz-heuristic"), "hmax");
  EXPECT_EQ(c.get_string_value("bounding-problem"), "");
  EXPECT_EQ(c.get_integer_value("smt-max-horizon"), 100);
  EXPECT_EQ(c.get_integer_value("ftp-diamond"), -1);
  EXPECT_EQ(c.get_integer_value("subgoals-reward"), 1);
  EXPECT_EQ(c.get_integer_value("rlftp-max-plan-size"), 1200);
  EXPECT_EQ(c.get_integer_value("logging-level"), 0);
  EXPECT_EQ(c.get_float_value("weight"), 0.5);
  // The comparison is exact. 0.99 has no exact binary form, so a default that had passed through a
  // float on its way would fail here, while the 0.5 of "weight" would not show it.
  EXPECT_EQ(c.get_float_value("rlftp-gamma"), 0.99);
  EXPECT_EQ(c.get_vector_string_value("ftp-heuristic"), std::vector<std::string>{"hadd"});
  EXPECT_TRUE(c.get_vector_string_value("transformer").empty());
  for (const char* name : {"debug",
                           "pddl",
                           "showproblem",
                           "disable-prune-actions",
                           "problem-free",
                           "rational-precision",
                           "time-triggered",
                           "mission",
                           "smt-optimal",
                           "ruzidoz-goals-serialization",
                           "ftp-deordering",
                           "ftp-deordering-plan",
                           "weak-equality",
                           "simultaneity",
                           "rlftp-disable-use-fluents-as-input",
                           "rlftp-disable-use-actions-as-input",
                           "rlftp-use-is-applicable-as-input",
                           "rlftp-use-was-applied-as-input",
                           "rlftp-use-will-be-applicable-as-input",
                           "rlftp-disable-use-constants-as-input",
                           "rlftp-disable-use-goals-as-input",
                           "rlftp-disable-use-tn-as-input",
                           "rlftp-use-heuristic-as-input",
                           "rlftp-use-makespan-as-input",
                           "disable-shell",
                           "iw-disable-tuple-computation-in-initial-states",
                           "version"}) {
    // The name is added to the message because the whole list shares this one check, and the line
    // number alone would not tell which option failed.
    EXPECT_FALSE(c.get_boolean_value(name)) << name;
  }
  // A text option without a default reads as the empty text and does not throw. This includes
  // "target" and "input-format", whose setters otherwise accept only listed names.
  for (const char* name :
       {"output", "target", "output-domain", "output-problem", "output-model", "output-query",
        "input-format", "trace", "output-plan", "plan", "rlftp-model"}) {
    EXPECT_EQ(c.get_string_value(name), "") << name;
  }
  EXPECT_EQ(c.get_integer_value("smt-optimization-rounds"), 0);
  // No command is chosen until the setter or the first positional argument of a command line gives
  // one.
  EXPECT_EQ(c.get_string_value("function"), "");
}

// The typed getters do not convert. Asking for the float option "weight" as an integer throws
// instead of returning 0 or a rounded value.
TEST_F(OptionsTest, ReadingUnderAnotherTypeIsAnUndefinedOption) {
  try {
    (void)config().get_integer_value("weight");
    // Reached only when the getter did not throw. FAIL records the failure and returns; it throws
    // nothing that the handler below could catch.
    FAIL() << "no error";
  } catch (const ruvex::InvalidParameterError& e) {
    // The getter's text stops after the option's type. The C setters report the same mismatch with
    // one more part, the name of the setter to use.
    EXPECT_STREQ(e.what(), "InvalidParameterError: Undefined option weight: it is a float option");
  }
}

TEST_F(OptionsTest, SettersStoreConvertedValues) {
  // Every number but 0 is true.
  for (int value : {1, 2, -7}) {
    // 2 and -7 are tried beside 1 because a comparison with 1, or a test for positive numbers,
    // would store false for them.
    EXPECT_EQ(ruvex_env_set_boolean_option(env_, "ftp-deordering", value), 0) << value;
    EXPECT_TRUE(config().get_boolean_value("ftp-deordering")) << value;
  }
  EXPECT_EQ(ruvex_env_set_boolean_option(env_, "ftp-deordering", 0), 0);
  EXPECT_FALSE(config().get_boolean_value("ftp-deordering"));

  // A negative number must keep its sign when the C int is widened to 64 bits. Passed through an
  // unsigned 32-bit type, -7 would come back as 4294967289.
  EXPECT_EQ(ruvex_env_set_integer_option(env_, "smt-max-horizon", -7), 0);
  EXPECT_EQ(config().get_integer_value("smt-max-horizon"), std::int64_t{-7});

  // The float is widened exactly: the single-precision 0.3, not the double 0.3.
  EXPECT_EQ(ruvex_env_set_float_option(env_, "weight", 0.3f), 0);
  // As a double, 0.3f is about 0.30000001192. The cast in the expected value performs the same
  // widening, so exact equality holds.
  EXPECT_EQ(config().get_float_value("weight"), static_cast<double>(0.3f));
  EXPECT_NE(config().get_float_value("weight"), 0.3);

  EXPECT_EQ(ruvex_env_set_string_option(env_, "algorithm", "smt"), 0);
  EXPECT_EQ(config().get_string_value("algorithm"), "smt");
  EXPECT_EQ(ruvex_env_set_string_option(env_, "function", "solve"), 0);
  EXPECT_EQ(ruvex_env_set_boolean_option(env_, "version", 1), 0);
  EXPECT_TRUE(config().get_boolean_value("version"));

  const char* heuristics[] = {"hff", "hmax", "blind"};
  // The array has three names but the count is 2, so "blind" must not be stored: the count decides
  // how far the setter reads, not the array.
  EXPECT_EQ(ruvex_env_set_vector_string_option(env_, "ftp-heuristic", heuristics, 2), 0);
  // The new list takes the place of the default {"hadd"}; it is not appended to it.
  EXPECT_EQ(config().get_vector_string_value("ftp-heuristic"),
            (std::vector<std::string>{"hff", "hmax"}));
  // Covers every setter call of this test at once: a successful call must not leave a message
  // behind.
  EXPECT_EQ(ruvex_get_last_error_message(), nullptr);
}

TEST_F(OptionsTest, SetterFailuresKeepValuesAndReportTheirText) {
  // The count picks the case: with 1 the list holds only valid text, with 2 the setter reaches the
  // null element.
  const char* list[] = {"a", nullptr};
  const ruvex_env bad{nullptr};
  // Clearing the message before the call ensures that the compared text comes from this call and
  // not from the case before it. The call is a lambda, so it runs only after the reset.
  auto check = [&](const char* what, auto call, const char* message) {
    ruvex_reset_error_message();
    EXPECT_EQ(call(), -1) << what;
    EXPECT_EQ(last_error(), message) << what;
  };
  check(
      "float option through the integer setter",
      [&] { return ruvex_env_set_integer_option(env_, "weight", 1); },
      "InvalidParameterError: Undefined option weight: it is a float option, set it with "
      "ruvex_env_set_float_option");
  check(
      "unknown name", [&] { return ruvex_env_set_boolean_option(env_, "no-such-option", 1); },
      "InvalidParameterError: Undefined option no-such-option");
  // Only one element is passed, so the null in the list plays no part and the option's type is the
  // single cause of the error.
  check(
      "string option through the list setter",
      [&] { return ruvex_env_set_vector_string_option(env_, "algorithm", list, 1); },
      "InvalidParameterError: Undefined option algorithm: it is a string option, set it with "
      "ruvex_env_set_string_option");
  check(
      "error handle", [&] { return ruvex_env_set_float_option(bad, "weight", 1.0f); },
      "InternalError: Error-object passed to deref function: an error handle was given for the "
      "parameter 'env'");
  check(
      "null name", [&] { return ruvex_env_set_boolean_option(env_, nullptr, 1); },
      "InvalidParameterError: A null pointer was given for the parameter 'name'");
  check(
      "null value", [&] { return ruvex_env_set_string_option(env_, "algorithm", nullptr); },
      "InvalidParameterError: A null pointer was given for the parameter 'value'");
  // Elements are counted from 0, so "text 1" is the second one. "a" is no known heuristic either,
  // yet the null is what gets reported: the texts are converted before their names are checked.
  check(
      "null list element",
      [&] { return ruvex_env_set_vector_string_option(env_, "ftp-heuristic", list, 2); },
      "InvalidParameterError: A null pointer was given for the text 1 of the parameter 'values'");
  // Both the handle and the value are wrong here, so the message shows which argument is converted
  // first. Swapping the two conversions in the setter would change the text that callers see.
  check(
      "string setter converts the environment before the value",
      [&] { return ruvex_env_set_string_option(bad, "algorithm", nullptr); },
      "InternalError: Error-object passed to deref function: an error handle was given for the "
      "parameter 'env'");
  // The opposite order to the string setter: with a bad handle and a null element, the element is
  // reported. The two setters cannot be given a common order without changing one of these texts.
  check(
      "list setter copies the values first",
      [&] { return ruvex_env_set_vector_string_option(bad, "ftp-heuristic", list, 2); },
      "InvalidParameterError: A null pointer was given for the text 1 of the parameter 'values'");
  // The 2 is not what is refused, since any nonzero number counts as true. The error is about the
  // option's type alone.
  check(
      "a number that is no boolean, for an integer option",
      [&] { return ruvex_env_set_boolean_option(env_, "ftp-diamond", 2); },
      "InvalidParameterError: Undefined option ftp-diamond: it is an integer option, set it with "
      "ruvex_env_set_integer_option");
  EXPECT_FALSE(config().get_boolean_value("simultaneity"));

  // These three options were the targets of the refused calls above and must still hold their
  // defaults; a setter that stored first and checked afterwards would fail here.
  EXPECT_EQ(config().get_float_value("weight"), 0.5);
  EXPECT_EQ(config().get_string_value("algorithm"), "ftp");
  EXPECT_EQ(config().get_vector_string_value("ftp-heuristic"), std::vector<std::string>{"hadd"});
}

// A float option refuses what the planner cannot use (NaN, infinities, values
// outside its range) and keeps its value; the bounds themselves are accepted.
TEST_F(OptionsTest, FloatOptionsRefuseValuesOutsideTheirRange) {
  struct Case {
    const char* option;
    float value;
    const char* message;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // NaN needs its own case because each ordered comparison with it is false: a check written as
  // "below 0 or above 1" would let it through, while "not between 0 and 1" refuses it. The
  // infinities and the finite values cover both sides of the range.
  const Case refused[] = {
      {"weight", std::numeric_limits<float>::quiet_NaN(),
       "InvalidParameterError: Invalid value nan for option weight, expected a number between 0 "
       "and 1"},
      {"weight", inf,
       "InvalidParameterError: Invalid value inf for option weight, expected a number between 0 "
       "and 1"},
      {"weight", -inf,
       "InvalidParameterError: Invalid value -inf for option weight, expected a number between 0 "
       "and 1"},
      {"weight", -0.5f,
       "InvalidParameterError: Invalid value -0.5 for option weight, expected a number between 0 "
       "and 1"},
      {"weight", 2.0f,
       "InvalidParameterError: Invalid value 2 for option weight, expected a number between 0 "
       "and 1"},
      {"rlftp-gamma", 1.5f,
       "InvalidParameterError: Invalid value 1.5 for option rlftp-gamma, expected a number "
       "between 0 and 1"},
  };
  for (const Case& c : refused) {
    ruvex_reset_error_message();
    EXPECT_EQ(ruvex_env_set_float_option(env_, c.option, c.value), -1) << c.message;
    EXPECT_EQ(last_error(), c.message);
  }
  // Checked after all the refusals, so a single one that stored its value would show, unless a
  // later call overwrote it.
  EXPECT_EQ(config().get_float_value("weight"), 0.5);
  EXPECT_EQ(config().get_float_value("rlftp-gamma"), 0.99);
  // Both bounds belong to the range. The calls run in this order, so "weight" ends at 1.
  EXPECT_EQ(ruvex_env_set_float_option(env_, "weight", 0.0f), 0);
  EXPECT_EQ(ruvex_env_set_float_option(env_, "weight", 1.0f), 0);
  EXPECT_EQ(config().get_float_value("weight"), 1.0);

  // The command line applies the same range.
  ruvex::Configuration& c = ruvex::capi::environment_of_handle(env_.repr)->configuration;
  std::vector<std::string> files;
  // There is no null pointer after the last argument, so the parser has to rely on the count of 4.
  // The const_cast below only satisfies the parameter type: these are string literals, and writing
  // to them would be undefined behaviour.
  const char* argv[] = {"ruvex", "solve", "--weight", "-3"};
  // Keeps the parser's error output out of the test log. GoogleTest allows one capture per stream
  // at a time, so each capture must be ended before another test starts its own.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // Only a result other than 0 is required; the exact code for a refused value is not fixed by
  // this test.
  EXPECT_NE(c.parse_from_command_line(4, const_cast<char**>(argv), files), 0);
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
}

// The heuristic options refuse, as they are set through the C setters, a name
// the planners do not know and an empty list, and keep their values.
TEST_F(OptionsTest, HeuristicSettersRefuseUnknownNames) {
  // The allowed names in the exact form the message gives them: alphabetical, separated by commas,
  // with "or" before the last. A new heuristic changes this text.
  const char* ftp_allowed = "blind, hadd, hff, hlandmarks, hmax, hsize, rldistance or rlvalue";
  const char* hfoo[] = {"hfoo"};
  // "hff" is valid, so the refusal must come from the second element, and the message must quote
  // "HADD" and not the first name.
  const char* upper[] = {"hff", "HADD"};
  struct Case {
    const char* what;
    // Each lambda has its own type, and std::function lets them share one table. They capture the
    // local arrays by reference, so they may only be called while this test is running.
    std::function<int()> call;
    std::string message;
  };
  const Case cases[] = {
      {"unknown list element",
       [&] { return ruvex_env_set_vector_string_option(env_, "ftp-heuristic", hfoo, 1); },
       std::string(
           "InvalidParameterError: Invalid value \"hfoo\" for option ftp-heuristic, expected ") +
           ftp_allowed},
      {"names are case-sensitive",
       [&] { return ruvex_env_set_vector_string_option(env_, "ftp-heuristic", upper, 2); },
       std::string(
           "InvalidParameterError: Invalid value \"HADD\" for option ftp-heuristic, expected ") +
           ftp_allowed},
      {"empty list",
       [&] { return ruvex_env_set_vector_string_option(env_, "ftp-heuristic", hfoo, 0); },
       std::string("InvalidParameterError: Option ftp-heuristic needs at least one value, from ") +
           ftp_allowed},
      {"unknown name",
       [&] { return ruvex_env_set_string_option(env_, "ruzidoz-heuristic", "hfoo"); },
       "InvalidParameterError: Invalid value \"hfoo\" for option ruzidoz-heuristic, expected "
       "blind, hadd, hff, hlandmarks or hmax"},
      {"list option with the string setter",
       [&] { return ruvex_env_set_string_option(env_, "ftp-heuristic", "hfoo"); },
       "InvalidParameterError: Undefined option ftp-heuristic: it is a list of strings option, "
       "set it with ruvex_env_set_vector_string_option"},
  };
  for (const Case& c : cases) {
    ruvex_reset_error_message();
    EXPECT_EQ(c.call(), -1) << c.what;
    EXPECT_EQ(last_error(), c.message) << c.what;
  }
  EXPECT_EQ(config().get_vector_string_value("ftp-heuristic"), std::vector<std::string>{"hadd"});
  EXPECT_EQ(config().get_string_value("ruzidoz-heuristic"), "hmax");
  // A known name still goes through the same setter, which shows that the earlier refusal was
  // about the name "hfoo" and not about the option.
  EXPECT_EQ(ruvex_env_set_string_option(env_, "ruzidoz-heuristic", "hff"), 0);
  EXPECT_EQ(config().get_string_value("ruzidoz-heuristic"), "hff");
}

// Every string and list option with allowed values, and "plan-epsilon",
// refuses through its setter what the planner cannot read, naming the option
// and what it accepts, and keeps its value; what it accepts goes through.
TEST_F(OptionsTest, SettersRefuseValuesThePlannerCannotRead) {
  const std::string epsilon = "expected a decimal number of at least 0, such as 0.01";
  // A value this long must be shortened in the message, which quotes only its beginning and gives
  // the length, 100000000. The text is built once and its case refers to it directly; the text()
  // helper below would keep a second copy of 100 MB.
  const std::string huge(100'000'000, 'v');
  // "flattener" is allowed and "grounder" is not, though it is the ending of "action-grounder" and
  // "full-grounder". Names must therefore match as a whole, and the second element is the one
  // reported.
  const char* grounder[] = {"flattener", "grounder"};
  // Used with a count of 0, so its null element must not be looked at. An empty list is accepted
  // for "transformer", unlike for "ftp-heuristic".
  const char* nothing[] = {nullptr};
  // One table for refused and accepted values. The messages omit the "InvalidParameterError: "
  // prefix, which the loop adds when it compares.
  struct Case {
    const char* option;
    std::function<int()> call;
    std::string message;  // empty: accepted
  };
  // An option's value as one text, list elements joined by spaces.
  const auto value_text = [&](const std::string& option) {
    // "transformer" is the only list option among the cases, and reading a list with the string
    // getter would throw. A case for another list option has to be added to this condition.
    if (option != "transformer") return config().get_string_value(option);
    std::string joined;
    for (const std::string& v : config().get_vector_string_value(option)) joined += v + " ";
    return joined;
  };
  // Returns a call to be made later. The option pointer and the value are captured by copy because
  // the temporary string passed as value is gone by the time the loop runs the call; a reference
  // to it would dangle.
  const auto text = [&](const char* option, const std::string& value) {
    return
        [this, option, value] { return ruvex_env_set_string_option(env_, option, value.c_str()); };
  };
  // The order matters for the accepted cases, since each of them changes the environment for those
  // after it. The checks after the loop expect what the last one for "transformer" and for
  // "plan-epsilon" left. Two pairs mark the edge of the number syntax: "1/8" is accepted but "1/0"
  // is not, and "0" is accepted but "1e-400" is not.
  const Case cases[] = {
      {"algorithm", text("algorithm", "astar"),
       "Invalid value \"astar\" for option algorithm, expected ctp, ftp, iw, rlftp, ruzidoz, smt "
       "or smt-incr"},
      {"target", text("target", "json"),
       "Invalid value \"json\" for option target, expected ltl, pddl, smv or uppaal"},
      {"input-format", text("input-format", "UPPAAL"),
       "Invalid value \"UPPAAL\" for option input-format, expected smv or uppaal"},
      {"function", text("function", "run"),
       "Invalid value \"run\" for option function, expected code-generate, convert-to, repl, "
       "solve, trace-to-plan, transform or validate"},
      {"transformer",
       [&] { return ruvex_env_set_vector_string_option(env_, "transformer", grounder, 2); },
       "Invalid value \"grounder\" for option transformer, expected action-grounder, bounder, "
       "constant-promoter, contains-compiler, empty-conditions-compiler, flattener, "
       "forall-compiler, free-var-params-compiler, full-grounder, intermediate-effects-compiler, "
       "partial-order-compiler, set-compiler, temporal-uncertainty-compiler or "
       "usertype-fluents-compiler"},
      {"plan-epsilon",
       [&] { return ruvex_env_set_string_option(env_, "plan-epsilon", huge.c_str()); },
       "Invalid value \"vvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvv...\" (100000000 characters) for "
       "option plan-epsilon, " +
           epsilon},
      {"plan-epsilon", text("plan-epsilon", "1e-400"),
       "Invalid value \"1e-400\" for option plan-epsilon, " + epsilon},
      {"plan-epsilon", text("plan-epsilon", "-1"),
       "Invalid value \"-1\" for option plan-epsilon, " + epsilon},
      {"plan-epsilon", text("plan-epsilon", "1/0"),
       "Invalid value \"1/0\" for option plan-epsilon, " + epsilon},
      // Texts without a digit, which the number reading takes for 0.
      {"plan-epsilon", text("plan-epsilon", ""),
       "Invalid value \"\" for option plan-epsilon, " + epsilon},
      {"plan-epsilon", text("plan-epsilon", "-"),
       "Invalid value \"-\" for option plan-epsilon, " + epsilon},
      // The defaults, and what the allowed values and the number syntax take.
      {"target", text("target", ""), ""},
      {"algorithm", text("algorithm", "ruzidoz"), ""},
      {"transformer",
       [&] { return ruvex_env_set_vector_string_option(env_, "transformer", nothing, 0); }, ""},
      {"plan-epsilon", text("plan-epsilon", "0"), ""},
      {"plan-epsilon", text("plan-epsilon", "0.25"), ""},
      {"plan-epsilon", text("plan-epsilon", "1/8"), ""},
  };
  for (const Case& c : cases) {
    // Names the case in a failure report, by the option if the value is accepted and otherwise by
    // the first 60 characters of the message, which are enough to show the value.
    SCOPED_TRACE(c.message.empty() ? c.option : c.message.substr(0, 60));
    ruvex_reset_error_message();
    if (c.message.empty()) {
      EXPECT_EQ(c.call(), 0);
      EXPECT_EQ(ruvex_get_last_error_message(), nullptr);
      continue;
    }
    // The value is read just before the call instead of being compared with the default, so a
    // refused case may also stand after an accepted one that changed the option.
    const std::string before = value_text(c.option);
    EXPECT_EQ(c.call(), -1);
    EXPECT_EQ(last_error(), "InvalidParameterError: " + c.message);
    EXPECT_EQ(value_text(c.option), before);
  }
  EXPECT_TRUE(config().get_vector_string_value("transformer").empty());
  // The option keeps the text as it was given: the last accepted case reads back as "1/8" and not
  // as 0.125.
  EXPECT_EQ(config().get_string_value("plan-epsilon"), "1/8");
}

// Guards against option values kept in static or shared storage: setting 3 in one environment must
// leave the default 100 in the other.
TEST_F(OptionsTest, EnvironmentsDoNotShareOptions) {
  ruvex_env other = ruvex_env_new();
  ASSERT_EQ(ruvex_env_set_integer_option(other, "smt-max-horizon", 3), 0);
  EXPECT_EQ(config().get_integer_value("smt-max-horizon"), 100);
  EXPECT_EQ(ruvex::capi::environment_of_handle(other.repr)
                ->configuration.get_integer_value("smt-max-horizon"),
            3);
  // The fixture only releases its own env_; this second environment belongs to the test.
  ruvex_env_destroy(other);
}

// Every option a planner reads while it works, with the typed field that the
// planner reads: a value set by name is the field's value, and a value
// written to the field is what the name reads.
TEST(PlannerOptionsFieldsTest, NamesAndFieldsShareOneValue) {
  using O = ruvex::PlannerOptions;
  // A bare configuration is enough here, without a C environment, because the test is about the
  // store and its typed fields.
  ruvex::Configuration c;
  ruvex::register_planner_options(c);
  // A reference to the options inside c. Had this been a copy, neither direction of the checks
  // below could work.
  O& fields = c.options();
  // Each entry ties an option's name to a pointer to the member that should hold its value. If a
  // name were registered with the wrong field, the paired field would not take the value set by
  // name.
  const std::pair<const char*, bool O::*> booleans[] = {
      {"pddl", &O::pddl},
      {"disable-prune-actions", &O::disable_prune_actions},
      {"rational-precision", &O::rational_precision},
      {"ruzidoz-goals-serialization", &O::ruzidoz_goals_serialization},
      {"ftp-deordering", &O::ftp_deordering},
      {"ftp-deordering-plan", &O::ftp_deordering_plan},
      {"weak-equality", &O::weak_equality},
      {"simultaneity", &O::simultaneity},
      {"iw-disable-tuple-computation-in-initial-states",
       &O::iw_disable_tuple_computation_in_initial_states},
  };
  for (const auto& [name, field] : booleans) {
    c.set_value(name, true);
    EXPECT_TRUE(fields.*field) << name;
    // The second direction. After set_value stored true, writing false to the field must be seen
    // through the name; a store with a separate copy would still answer true.
    fields.*field = false;
    EXPECT_FALSE(c.get_boolean_value(name)) << name;
  }
  const std::pair<const char*, std::int64_t O::*> integers[] = {
      {"smt-max-horizon", &O::smt_max_horizon},
      {"ftp-diamond", &O::ftp_diamond},
      {"subgoals-reward", &O::subgoals_reward},
  };
  for (const auto& [name, field] : integers) {
    // The explicit type selects an integer value. A plain 41 is an int, which converts to bool and
    // double just as readily as to a 64-bit integer.
    c.set_value(name, std::int64_t{41});
    EXPECT_EQ(fields.*field, 41) << name;
    fields.*field = -3;
    EXPECT_EQ(c.get_integer_value(name), -3) << name;
  }
  const std::pair<const char*, double O::*> floats[] = {
      {"weight", &O::weight},
      {"rlftp-gamma", &O::rlftp_gamma},
  };
  for (const auto& [name, field] : floats) {
    // 0.125 and 0.75 have exact binary forms, so equality is reliable, and both lie between 0 and
    // 1 as these two options require of their setters.
    c.set_value(name, 0.125);
    EXPECT_EQ(fields.*field, 0.125) << name;
    fields.*field = 0.75;
    EXPECT_EQ(c.get_float_value(name), 0.75) << name;
  }
  const std::pair<const char*, std::string O::*> strings[] = {
      {"plan-epsilon", &O::plan_epsilon},
      {"ruzidoz-heuristic", &O::ruzidoz_heuristic},
      {"rlftp-model", &O::rlftp_model},
  };
  for (const auto& [name, field] : strings) {
    // "first" is neither a number nor a known heuristic, yet set_value must store it. The checks
    // on allowed texts that the C setters make are thus not expected at this level.
    c.set_value(name, "first");
    EXPECT_EQ(fields.*field, "first") << name;
    fields.*field = "second";
    EXPECT_EQ(c.get_string_value(name), "second") << name;
  }
  c.set_value("ftp-heuristic", std::vector<std::string>{"hff", "hmax"});
  EXPECT_EQ(fields.ftp_heuristic, (std::vector<std::string>{"hff", "hmax"}));
  // Emptying the list is possible through the field, although the C setter refuses an empty list
  // for this option.
  fields.ftp_heuristic.clear();
  EXPECT_TRUE(c.get_vector_string_value("ftp-heuristic").empty());
}

// Help texts are what users read in the command-line help and in the option
// listing generated from the table; they are kept word for word, in
// registration order.
TEST(PlannerOptionsFieldsTest, HelpTextsAreKeptWordForWordInOrder) {
  // Position counts as well as text: a new option needs its row at the place where it is
  // registered, and any edit to a help text must be repeated here letter by letter.
  const std::vector<std::pair<std::string, std::string>> published = {
      {"logging-level",
       "The logging level in the range 0..5 with 0 being no-long and 5 being all log."},
      {"debug", "Enables debug mode, letting exceptions to propagate to top-level."},
      {"pddl", "Expect a PDDL specification instead of an ANML one."},
      {"transformer", "The transformer to apply to the input problem."},
      {"showproblem", "Print the planning problem after transforming it."},
      {"bounding-problem", "File name of the bounding problem used by the bounder."},
      {"disable-prune-actions", "Disable actions pruning in the grounding."},
      {"output", "Output file name of the transformed problem."},
      {"target", "The target format to which to convert the problem."},
      {"output-domain", "Output file name of the PDDL domain."},
      {"output-problem", "Output file name of the PDDL problem."},
      {"output-model", "Output file name of the UPPAAL, LTL or SMV model."},
      {"output-query", "Output file name of the UPPAAL query."},
      {"input-format", "The format of the input trace."},
      {"trace", "The trace to be converted."},
      {"output-plan", "Output file name of the converted plan."},
      {"plan", "Name of the file containing the plan to validate."},
      {"problem-free", "Generate a problem free planner."},
      {"output-planner", "Output file name of the generated planner."},
      {"output-simulator", "Output file name of the generated simulator."},
      {"algorithm", "Name of the algorithm to be used."},
      {"plan-epsilon",
       "The time quantum used to separate two actions in a partial-order-termoral plan."},
      {"rational-precision", "Forces the plan timing to have a rational precision."},
      {"time-triggered", "Forces the produced plan to be a time-triggered plan."},
      {"mission", "Forces the produced plan to be a mission plan."},
      {"smt-max-horizon", "maximal number of steps in SMT-based planning."},
      {"smt-optimal", "Finds an optimal plan"},
      {"smt-optimization-rounds", "Number of optimization steps in SMT-based planning."},
      {"weight", "Weight parameter for weighted A*, between 0 and 1."},
      {"ruzidoz-heuristic", "Name of the heuristic to be used in ruzidoz."},
      {"ruzidoz-goals-serialization", "Enables goals serialization in ruzidoz."},
      {"ftp-heuristic", "Name of the heuristic to be used in ftp."},
      {"ftp-deordering", "Enables deordering in ftp planner."},
      {"ftp-deordering-plan", "Enables plan deordering in ftp planner."},
      {"weak-equality", "Enables weak equality in ftp and ctp planner."},
      {"simultaneity", "Prunes simultaneous-requiring paths in ftp and ctp planner."},
      {"ftp-diamond", "Compresses the search of the ftp planner."},
      {"rlftp-model", "Name of the file containing the NN to use as heuristic."},
      {"rlftp-gamma", "The gamma value used in RL."},
      {"rlftp-max-plan-size", "The max plan size value."},
      {"rlftp-disable-use-fluents-as-input",
       "Disables the use of fluents as input in the state vector."},
      {"rlftp-disable-use-actions-as-input",
       "Disables the use of actions as input in the state vector."},
      {"rlftp-use-is-applicable-as-input",
       "Enables the use of is applicable actions as input in the state vector."},
      {"rlftp-use-was-applied-as-input",
       "Enables the use of applied actions as input in the state vector."},
      {"rlftp-use-will-be-applicable-as-input",
       "Enables the use of possible applicable actions as input in the state vector."},
      {"rlftp-disable-use-constants-as-input",
       "Disables the use of constants as input in the state vector."},
      {"rlftp-disable-use-goals-as-input",
       "Disables the use of goals as input in the state vector."},
      {"rlftp-disable-use-tn-as-input", "Disables the use of tn as input in the state vector."},
      {"rlftp-use-heuristic-as-input",
       "Enables the use of heuristic as input in the state vector."},
      {"rlftp-use-makespan-as-input", "Enables the use of makespan as input in the state vector."},
      {"subgoals-reward",
       "Level of subgoals reward: 0 no reward, 1 once per path, 2 when it is achieved, 3 "
       "continuous reward."},
      {"disable-shell",
       "Disables the interactive shell, allowing only the execution of the input files."},
      {"iw-disable-tuple-computation-in-initial-states",
       "Disables the tuple computation in the initial states."},
  };
  // The listing has one row per option: "| `name` | ... | help |".
  std::ostringstream listing;
  ruvex::write_planner_option_table(listing);
  std::istringstream lines(listing.str());
  std::vector<std::pair<std::string, std::string>> listed;
  for (std::string line; std::getline(lines, line);) {
    // A prefix test: with 0 as its start, rfind can only match at the beginning of the line. It
    // drops the lines that are not option rows, and ensures that a row has at least 3 characters,
    // so size() - 3 below cannot wrap around.
    if (line.rfind("| `", 0) != 0) continue;
    // The search starts at 3, just past the opening "| `", and so finds the backtick that closes
    // the name.
    const std::size_t name_end = line.find('`', 3);
    // Searching backwards finds the separator in front of the last column, whatever the columns
    // between contain. A help text that itself held " | " would be cut at that point.
    const std::size_t help_begin = line.rfind(" | ", line.size() - 3);
    ASSERT_NE(name_end, std::string::npos) << line;
    ASSERT_NE(help_begin, std::string::npos) << line;
    // The 5 is the 3 characters of " | " plus the closing " |". For the 11 characters of "| `a` |
    // h |", name_end is 4 and help_begin is 5, so the name is substr(3, 1), "a", and the help is
    // substr(8, 1), "h".
    listed.emplace_back(line.substr(3, name_end - 3),
                        line.substr(help_begin + 3, line.size() - help_begin - 5));
  }
  // Must be fatal, because the loop indexes both lists by the length of the published one and
  // would read past the end of a shorter listing.
  ASSERT_EQ(listed.size(), published.size());
  for (std::size_t i = 0; i < published.size(); ++i) {
    EXPECT_EQ(listed[i].first, published[i].first) << "row " << i + 1;
    EXPECT_EQ(listed[i].second, published[i].second) << published[i].first;
  }
}

TEST(PlannerOptionsFieldsTest, ScopeRestoresTheFieldOnEveryWayOut) {
  ruvex::Configuration c;
  ruvex::register_planner_options(c);
  try {
    // The scope is a named object inside the try block, so it lasts until the throw and is
    // destroyed during unwinding, before the handler runs. Without a name it would be destroyed at
    // the end of this statement, and the option would be false again at the next check.
    const ruvex::BooleanOptionScope scope(c.options().simultaneity, true);
    EXPECT_TRUE(c.get_boolean_value("simultaneity"));
    throw std::runtime_error("leave");
  } catch (const std::runtime_error&) {
  }
  // The value went from the default false to true and back. Only the destructor can have restored
  // it, since the handler does nothing.
  EXPECT_FALSE(c.get_boolean_value("simultaneity"));
}

// Runs a command-line parse on a fresh configuration with the planner options.
int parse(ruvex::Configuration& c, std::vector<std::string> args, std::vector<std::string>& files) {
  // The pointers lead into args, which is taken by value: the parser gets writable,
  // null-terminated texts that stay alive until it returns. The strings must not be changed while
  // argv is in use, as that could move their characters.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  return c.parse_from_command_line(static_cast<int>(argv.size()), argv.data(), files);
}

TEST(ConfigurationParseTest, ShortLettersPositionalsAndMembership) {
  {
    ruvex::Configuration c;
    ruvex::register_planner_options(c);
    std::vector<std::string> files;
    // Short letters that take a value, one flag and the positionals are mixed. "-d" is a flag, so
    // the "problem.anml" after it is a file and not its value. Of the three positionals, the first
    // becomes "function" and the other two go to files, in order.
    EXPECT_EQ(parse(c,
                    {"ruvex", "solve", "-H", "20", "-a", "smt", "-B", "hff", "-d", "problem.anml",
                     "other.anml"},
                    files),
              0);
    EXPECT_EQ(c.get_integer_value("smt-max-horizon"), 20);
    EXPECT_EQ(c.get_string_value("algorithm"), "smt");
    EXPECT_EQ(c.get_string_value("function"), "solve");
    EXPECT_TRUE(c.get_boolean_value("ftp-deordering"));
    // A list given on the command line replaces the default {"hadd"}, as it does through the C
    // setter.
    EXPECT_EQ(c.get_vector_string_value("ftp-heuristic"), std::vector<std::string>{"hff"});
    EXPECT_EQ(files, (std::vector<std::string>{"problem.anml", "other.anml"}));
  }
  {
    // A new configuration, so the values set by the first parse cannot hide what a failed parse
    // leaves behind.
    ruvex::Configuration c;
    ruvex::register_planner_options(c);
    std::vector<std::string> files;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_NE(parse(c, {"ruvex", "-a", "dijkstra"}, files), 0);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    // The refused name must not be stored even for a moment that outlives the parse: the option
    // still reads as its default.
    EXPECT_EQ(c.get_string_value("algorithm"), "ftp");
  }
}

TEST(ConfigurationParseTest, HelpFlagPrintsGroupedHelpAndReturnsOne) {
  ruvex::Configuration c;
  ruvex::register_planner_options(c);
  std::vector<std::string> files;
  testing::internal::CaptureStdout();
  // Help gives exactly 1 and not 0, so a caller can tell it from a parse that succeeded and left
  // options and files to work with.
  EXPECT_EQ(parse(c, {"ruvex", "--help"}, files), 1);
  const std::string help = testing::internal::GetCapturedStdout();
  // Only fragments are looked for: a group heading, a long option name, the help flag's own text
  // and the positional's text. Layout and line wrapping may change without breaking the test.
  EXPECT_NE(help.find("solve options"), std::string::npos);
  EXPECT_NE(help.find("--smt-max-horizon"), std::string::npos);
  EXPECT_NE(help.find("Print this help message and exit"), std::string::npos);
  EXPECT_NE(help.find("The list of input files."), std::string::npos);
}

}  // namespace
