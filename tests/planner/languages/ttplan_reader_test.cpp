/*
 * Reads time-triggered plan texts with TTPParser against one small fixed problem and checks either
 * the steps that come out or the exact error message. The fixture builds the problem; read()
 * parses a text, error() turns a failure into its message, and steps() and exact_text() make a
 * plan easy to compare. Plans are ordered by time, so the expected steps often stand in another
 * order than the lines of the text. Numbers are compared as exact rationals throughout, and
 * printed plans are also read back.
 */
#include "planner/languages/ttplan_reader.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>

#include "planner/foundation/environment.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/languages/parser_error.hpp"
#include "planner/model/action.hpp"
#include "planner/model/model_factory.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/model/user_type.hpp"
#include "planner/plans/time_triggered_plan.hpp"

namespace ruvex {
namespace {

class TTPlanReaderTest : public ::testing::Test {
 protected:
  // "load" exists twice, on truck with one parameter and on zzz with none, and is left out of the
  // problem's own action list. A step that names it can therefore be resolved only through the
  // user types. The parameter of "any" is declared as a place, yet the tests also pass it numbers
  // and booleans.
  TTPlanReaderTest() {
    auto& mf = *env->model_factory;
    auto place = mf.make_user_type("place");
    truck = mf.make_user_type("truck");
    auto zzz = mf.make_user_type("zzz");
    a = mf.make_instance("a", place);
    b = mf.make_instance("b", place);
    t1 = mf.make_instance("t1", truck);
    auto p = [&](const char* n) { return std::make_shared<model::ParameterImpl>(n, place); };
    move = mf.make_action("move", {}, false, {p("from"), p("to")}, {}, {});
    auto wait = mf.make_action("wait", {}, false, {}, {}, {});
    auto any = mf.make_action("any", {}, false, {p("x")}, {}, {});
    load = mf.make_action("load", {}, false, {p("what")}, {}, {});
    truck->add_action(load);
    zzz->add_action(mf.make_action("load", {}, false, {}, {}, {}));
    // Only a, b and t1 are known instances; the error tests use names such as c, d and t2 because
    // they are not in this list.
    problem = mf.make_problem_instance({move, wait, any}, {}, {}, {a, b, t1}, {place, truck, zzz},
                                       {}, {}, {});
  }

  // Makes a new parser for each text, so no line count or step carries over from one call to the
  // next.
  std::shared_ptr<TimeTriggeredPlan> read(const std::string& text) {
    std::istringstream in(text);
    return TTPParser(*env, problem).parse(in);
  }
  // Catches std::exception and not just ParserError, because an integer parameter out of range
  // ends in a std::out_of_range whose text is compared too.
  std::string error(const std::string& text) {
    try {
      read(text);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "(no error)";
  }
  // Prints times as fractions, such as 3/2 for 1.5. The setting stays on in env afterwards, so a
  // test that wants decimal output has to switch it off itself.
  std::string exact_text(const TimeTriggeredPlan& plan) {
    env->configuration.set_value("rational-precision", true);
    std::ostringstream out;
    plan.print(out);
    return out.str();
  }
  // Flattens the steps, which are grouped by time, into one list: earlier times first, and within
  // one time the order in which the steps were added.
  std::vector<TimeTriggeredPlan::StepPtr> steps(const TimeTriggeredPlan& plan) {
    std::vector<TimeTriggeredPlan::StepPtr> out;
    for (const auto& [t, s] : plan.get_steps()) out.insert(out.end(), s.begin(), s.end());
    return out;
  }

  // Initialized before the constructor body uses it, and declared first so that it is destroyed
  // after the model objects below.
  std::unique_ptr<Environment> env = std::make_unique<Environment>();
  std::shared_ptr<model::UserTypeImpl> truck;
  std::shared_ptr<model::InstanceImpl> a, b, t1;
  std::shared_ptr<model::ActionImpl> move, load;
  std::shared_ptr<model::ProblemInstanceImpl> problem;
};

TEST_F(TTPlanReaderTest, EmptyAndCommentOnlyTextsGiveEmptyPlans) {
  // A blank line may end in "\r\n", and the last line needs no line feed.
  for (const char* text : {"", "\n\n", "; note\n   \n  ;x\n \r\n", "   "}) {
    EXPECT_EQ(read(text)->size(), 0u) << text;
  }
}

TEST_F(TTPlanReaderTest, StepLinesBecomeSteps) {
  // The lines are out of order on purpose. Sorted, they are t1.load at 0, move at 3/2, then move
  // and wait at 2, so s[0] comes from the second line and s[1] from the first.
  auto plan = read("1.5: move(a, b) [2]\n0: t1.load(a) [1/2]\n2: move(a,b)[1]\n2:wait()[0.25]");
  ASSERT_EQ(plan->size(), 4u);
  auto s = steps(*plan);
  EXPECT_EQ(s[0]->instance, t1);
  EXPECT_EQ(s[0]->action, load);  // found among the user types, first by name
  EXPECT_EQ(s[0]->duration, rational(integer(1), integer(2)));
  EXPECT_TRUE(s[0]->has_duration);
  EXPECT_EQ(s[0]->post_condition, nullptr);
  EXPECT_EQ(s[1]->start_time, rational(integer(3), integer(2)));
  EXPECT_EQ(s[1]->action, move);
  // A step written without an object before the action name has a null instance.
  EXPECT_EQ(s[1]->instance, nullptr);
  // The vectors compare node pointers, so this holds only because the factory gives the same node
  // for the same instance each time.
  EXPECT_EQ(s[1]->parameters,
            (std::vector<Node*>{env->expression_factory.make_instance_reference(a),
                                env->expression_factory.make_instance_reference(b)}));
  EXPECT_EQ(exact_text(*plan),
            "0: t1.load(a) [1/2]\n3/2: move(a, b) [2]\n2: move(a, b) [1]\n2: wait() [1/4]\n");
}

TEST_F(TTPlanReaderTest, NumbersAreDecimal) {
  // A leading zero never selects octal, in times, durations and parameters.
  auto plan = read("010: any(010) [08]\n010.5: any(3.0) [6/2]\n 3/4 : any(6/2) [0.010]\n");
  EXPECT_EQ(exact_text(*plan), "3/4: any(3.0) [1/100]\n10: any(10) [8]\n21/2: any(3.0) [3]\n");
  auto s = steps(*plan);
  auto& f = env->expression_factory;
  // The spelling decides the kind of constant: 010 is an integer, while 3.0 and 6/2 are both the
  // rational 3 and not the integer 3.
  EXPECT_EQ(s[1]->parameters[0], f.make_integer_constant(integer(10)));
  EXPECT_EQ(s[2]->parameters[0], f.make_rational_constant(rational(3)));
  EXPECT_EQ(s[0]->parameters[0], f.make_rational_constant(rational(3)));
  EXPECT_EQ(read("0: any(true) [1]\n1: any(false) [1]\n")->size(), 2u);
}

// Every number the printer writes in its decimal mode reads back: as that
// number exactly, which for a value the printer rounded is another value
// than the plan's; the exact mode reads back as the very plan.
TEST_F(TTPlanReaderTest, PrintedTimesReadBackInBothModes) {
  auto wait = problem->get_actions().at("wait");
  const rational third(integer(1), integer(3));
  const rational huge(integer(10).pow(28));
  const rational big(integer(1234567891), integer(1000));
  auto printed = std::make_shared<TimeTriggeredPlan>(*env);
  // Each value serves as both start time and duration, so one printed line tests both places.
  for (const rational& t : {third, huge, big})
    printed->add_step(
        std::make_shared<TimeTriggeredStep>(t, wait, std::vector<Node*>{}, t, nullptr, nullptr));
  // Set explicitly, since the output below depends on the mode and exact_text() later turns it the
  // other way.
  env->configuration.set_value("rational-precision", false);
  std::ostringstream decimal;
  printed->print(decimal);
  ASSERT_EQ(decimal.str(),
            "0.33: wait() [0.33]\n1.23457e+06: wait() [1.23457e+06]\n1e+28: wait() [1e+28]\n");
  auto rounded = read(decimal.str());
  auto s = steps(*rounded);
  ASSERT_EQ(s.size(), 3u);
  // The text said 0.33, so the result is 33/100 and not the original 1/3. In the same way
  // 1.23457e+06 becomes 1234570, while 1e+28 loses nothing.
  EXPECT_EQ(s[0]->start_time, rational(integer(33), integer(100)));
  EXPECT_EQ(s[1]->duration, rational(1234570));
  EXPECT_EQ(s[2]->start_time, huge);
  EXPECT_EQ(s[2]->duration, huge);
  const std::string exact = exact_text(*printed);
  EXPECT_EQ(exact,
            "1/3: wait() [1/3]\n1234567891/1000: wait() [1234567891/1000]\n"
            "10000000000000000000000000000: wait() [10000000000000000000000000000]\n");
  // Printing, reading and printing again must give the same text, which shows that no value was
  // rounded on the way.
  EXPECT_EQ(exact_text(*read(exact)), exact);
}

TEST_F(TTPlanReaderTest, TimesMayCarryAnExponent) {
  // 1.5e2 is 150 and 25E-1 is 5/2; 010e+1 is 100, again with the leading zero ignored; 0.125e-2 is
  // 1/800. Either case of the letter and an optional sign are accepted.
  auto plan = read("1.5e2: wait() [25E-1]\n010e+1: wait() [2e0]\n0.125e-2: wait() [1E+2]\n");
  EXPECT_EQ(exact_text(*plan), "1/800: wait() [100]\n100: wait() [2]\n150: wait() [5/2]\n");
  const std::pair<std::string, std::string> refused[] = {
      // A fraction takes no exponent, an exponent needs digits, and
      // parameters keep their own syntax.
      {"1/2e3: wait() [1]", "ParserError: at line 1"},
      {"1e: wait() [1]", "ParserError: at line 1"},
      {"1e+: wait() [1]", "ParserError: at line 1"},
      {"0: wait() [1e]", "ParserError: at line 1"},
      {"0: any(1e3) [1]", "ParserError: Action parameters not correct at line 1"},
      // What the printer never writes: a sign, a value beyond a double's.
      {"0: wait() [-1]", "ParserError: at line 1"},
      {"inf: wait() [1]", "ParserError: at line 1"},
      {"\n1e401: wait() [1]", "ParserError: Exponent beyond 400 at line 2"},
      {"0: wait() [1e-99999999999999999999]", "ParserError: Exponent beyond 400 at line 1"},
  };
  for (const auto& [text, message] : refused) EXPECT_EQ(error(text), message) << text;
  // The limit of 400 is inclusive in both directions, and the value stays exact although it is far
  // beyond the range of a double.
  EXPECT_EQ(steps(*read("1e400: wait() [1e-400]"))[0]->start_time, rational(integer(10).pow(400)));
}

TEST_F(TTPlanReaderTest, StepsKeepLineOrderUnderOneTime) {
  auto plan = read("5: any(a) [1]\n1: any(b) [1]\n1: any(a) [1]\n");
  // Counts distinct times, not steps: the two steps at time 1 share one entry.
  EXPECT_EQ(plan->get_steps().size(), 2u);
  EXPECT_EQ(exact_text(*plan), "1: any(b) [1]\n1: any(a) [1]\n5: any(a) [1]\n");
}

TEST_F(TTPlanReaderTest, ErrorsNameTheLine) {
  // The messages give the line and, for a bad parameter name, the name:
  // nothing more. An integer parameter beyond 32 bits fails as the standard
  // library's conversion does, with its text alone.
  struct Case {
    std::string text;
    std::string message;
  };
  // When several names are unknown the first is reported, as in move(c, d). Blanks are allowed
  // after a comma but not before it or just inside the parentheses. A comment line that ends in a
  // lone "\r" is refused, unlike a blank one.
  const Case cases[] = {
      {"2: move(a , b) [1]", "ParserError: at line 1"},
      {"2: move(a, b)", "ParserError: at line 1"},
      {"2: mo-ve(a, b) [1]", "ParserError: at line 1"},
      {"-2: move(a, b) [1]", "ParserError: at line 1"},
      {"; note\r", "ParserError: at line 1"},
      {"; one\n; two\n2: move(a,b) [x]", "ParserError: at line 3"},
      {"0: t2.load(a) [1]", "ParserError: Object not found at line 1"},
      {"\n0: fly(a) [1]", "ParserError: Action not found at line 2"},
      {"0: move(a, c) [1]", "ParserError: Parameter not correct: c at line 1"},
      {"0: move(c, d) [1]", "ParserError: Parameter not correct: c at line 1"},
      {"0: any(truex) [1]", "ParserError: Action parameters not correct at line 1"},
      {"0: any(12ab) [1]", "ParserError: Action parameters not correct at line 1"},
      {"0: any(1/2/3) [1]", "ParserError: Action parameters not correct at line 1"},
      {"0: move(a) [1]", "ParserError: Wrong number of parameters at line 1"},
      {"0: wait(a) [1]", "ParserError: Wrong number of parameters at line 1"},
      {"0: any(2147483648) [1]", "stoi"},
      {"\n0: any(99999999999) [1]", "stoi"},
      {"0: move(a, b ) [1]", "ParserError: at line 1"},
      {"0: move( a, b) [1]", "ParserError: at line 1"},
      {"0: t1.(a) [1]", "ParserError: at line 1"},
      {"0: t1.x.load(a) [1]", "ParserError: at line 1"},
      {"1.: wait() [1]", "ParserError: at line 1"},
      {"0: any(3.) [1]", "ParserError: Action parameters not correct at line 1"},
      {"0: any(a.b) [1]", "ParserError: Action parameters not correct at line 1"},
      {"0: any(falsey) [1]", "ParserError: Action parameters not correct at line 1"},
      {"0: any(true) [1]\n0: move(a, b, a) [1]",
       "ParserError: Wrong number of parameters at line 2"},
      // The form other tools write plans in is no step line either.
      {"0.000: (move a b) [1.000]", "ParserError: at line 1"},
  };
  for (const Case& c : cases) EXPECT_EQ(error(c.text), c.message) << c.text;
  // Checks the exception type, which error() does not show. The next line reads 2147483647, the
  // largest value that still fits.
  EXPECT_THROW(read("0: any(2147483648) [1]"), std::out_of_range);
  EXPECT_EQ(read("0: any(2147483647) [1]")->size(), 1u);
  // A zero denominator has to fail, but the wording of the message is left open.
  EXPECT_NE(error("1/0: wait() [1]"), "(no error)");
}

// Lines of any length are read without deep recursion: each of these once
// overflowed the stack of a backtracking matcher.
TEST_F(TTPlanReaderTest, LongLinesReadOrFailWithTheirLine) {
  const std::string comment = "; " + std::string(25000, 'x') + "\n";
  EXPECT_EQ(read(comment + "0: wait() [1]\n")->size(), 1u);
  EXPECT_EQ(read(std::string(100000, ' ') + "\n" + std::string(100000, '\t'))->size(), 0u);
  // The unknown name is repeated in full in the message, however long it is.
  EXPECT_EQ(error("0: any(" + std::string(9000, 'p') + ") [1]"),
            "ParserError: Parameter not correct: " + std::string(9000, 'p') + " at line 1");
  // The digits pass as a well-formed integer parameter and fail only in the conversion.
  EXPECT_EQ(error("0: any(" + std::string(9000, '7') + ") [1]"), "stoi");
  // Builds 50000 parameters, one "a" and 49999 times "b", for an action that takes two.
  std::string many = "0: move(a";
  for (int i = 1; i < 50000; ++i) many += ", b";
  EXPECT_EQ(error(comment + many + ") [1]"),
            "ParserError: Wrong number of parameters at line 2");
  EXPECT_EQ(error("0: wait() [" + std::string(30000, '1') + " x]"), "ParserError: at line 1");
  // The start is 10 to the power 400 and the duration is 400 nines, both written out, so the limit
  // on exponents does not apply. Blanks before the time, before the colon and after the duration
  // are accepted.
  auto plan = read(std::string(20000, ' ') + "1" + std::string(400, '0') + " : wait() [" +
                   std::string(400, '9') + "]" + std::string(20000, ' '));
  ASSERT_EQ(plan->size(), 1u);
}

// Times and durations of thousands of decimals read as their exact values
// in lowest terms.
TEST_F(TTPlanReaderTest, LongDecimalTimesReadExactly) {
  const std::string zeros(3000, '0');
  const std::string sevens(3000, '7');
  // The first line means 5/2 with duration 62/1000, which is 31/500; the second means 1.777...
  // with duration 3 behind 3000 leading zeros. The second starts earlier and so becomes s[0].
  auto plan = read("2.50" + zeros + ": wait() [0.062" + zeros + "]\n1." + sevens +
                   ": move(a, b) [" + zeros + "3." + zeros + "]\n");
  auto s = steps(*plan);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0]->start_time, rational(integer("1" + sevens), integer(10).pow(3000)));
  EXPECT_EQ(s[0]->duration, rational(3));
  EXPECT_EQ(s[1]->start_time, rational(integer(5), integer(2)));
  EXPECT_EQ(s[1]->duration, rational(integer(31), integer(500)));
}

// A stream buffer that hands out some text and then fails.
class FailingBuffer : public std::streambuf {
 public:
  explicit FailingBuffer(std::string text) : text_(std::move(text)) {
    // Must run after text_ is filled, since the read area refers to the member's own storage.
    setg(text_.data(), text_.data(), text_.data() + text_.size());
  }

 protected:
  int_type underflow() override { throw std::runtime_error("device failure"); }

 private:
  std::string text_;
};

TEST_F(TTPlanReaderTest, ReadErrorIsAnErrorNotTheEndOfInput) {
  FailingBuffer buffer("0: wait() [1]\n1: wait() [1]\n");
  std::istream in(&buffer);
  try {
    TTPParser(*env, problem).parse(in);
    FAIL() << "a failing stream passed for a complete plan";
  } catch (const ParserError& e) {
    EXPECT_STREQ(e.what(), "ParserError: Read error at line 3");
  }
}

}  // namespace
}  // namespace ruvex
