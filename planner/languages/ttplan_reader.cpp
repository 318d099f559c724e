#include "planner/languages/ttplan_reader.hpp"

#include <algorithm>
#include <cstdint>
#include <istream>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "planner/foundation/environment.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/languages/parser_error.hpp"
#include "planner/model/action.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/model/user_type.hpp"
#include "planner/plans/time_triggered_plan.hpp"

namespace ruvex {

namespace {

// The line grammar, scanned by hand in one left-to-right pass: no recursion
// and no backtracking, so a line of any length (a long comment, a long name,
// thousands of parameters) is read in linear time with constant stack. The
// character classes are those of the plain "C" locale: white space is one of
// " \t\n\v\f\r", a word character a letter, a digit or "_".
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_word(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
// A parameter token: word characters, "/" and ".".
bool is_token(char c) { return is_word(c) || c == '/' || c == '.'; }

class LineScanner {
 public:
  explicit LineScanner(std::string_view line) : p_(line.data()), end_(p_ + line.size()) {}

  bool at_end() const { return p_ == end_; }
  bool peek(char c) const { return p_ != end_ && *p_ == c; }
  bool take(char c) {
    if (!peek(c)) return false;
    ++p_;
    return true;
  }
  void skip_space() {
    while (p_ != end_ && is_space(*p_)) ++p_;
  }
  // A maximal run of characters of one class; empty when none is there.
  template <typename Class>
  std::string_view run(Class in_class) {
    const char* from = p_;
    while (p_ != end_ && in_class(*p_)) ++p_;
    return {from, static_cast<std::size_t>(p_ - from)};
  }
  // Digits, optionally followed by "." or "/" and more digits; empty when the
  // text does not start with a digit.
  std::string_view number() {
    const char* from = p_;
    if (run(is_digit).empty()) return {};
    if (p_ + 1 < end_ && (*p_ == '.' || *p_ == '/') && is_digit(p_[1])) {
      ++p_;
      run(is_digit);
    }
    return {from, static_cast<std::size_t>(p_ - from)};
  }
  // A time or a duration: a number as above and, after a whole or decimal
  // one, an optional exponent ("e" or "E", an optional sign, digits), the
  // form in which the plan printer writes large values in its decimal mode
  // (1e+28, 1.23457e+06).
  std::string_view time_number() {
    const char* from = p_;
    const std::string_view mantissa = number();
    if (mantissa.empty() || mantissa.find('/') != std::string_view::npos) return mantissa;
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      const char* q = p_ + 1;
      if (q != end_ && (*q == '+' || *q == '-')) ++q;
      if (q != end_ && is_digit(*q)) {
        p_ = q;
        run(is_digit);
      }
    }
    return {from, static_cast<std::size_t>(p_ - from)};
  }
  // Whether the rest holds no carriage return (a comment's text).
  bool rest_is_comment_text() const { return std::find(p_, end_, '\r') == end_; }

 private:
  const char* p_;
  const char* end_;
};

// White space only, optionally followed by ";" and a comment that holds no
// carriage return.
bool is_blank_line(std::string_view line) {
  LineScanner in(line);
  in.skip_space();
  if (in.at_end()) return true;
  return in.take(';') && in.rest_is_comment_text();
}

// The parts of a step line:
//   <start> ":" [<object> "."] <action> "(" [<token> {"," <token>}] ")" "[" <duration> "]"
// with white space allowed around each part, except before a comma.
struct StepLine {
  std::string_view start;
  std::string_view object;  // empty when the line names none
  std::string_view action;
  std::vector<std::string_view> parameters;
  std::string_view duration;
};

bool scan_step_line(std::string_view line, StepLine& step) {
  LineScanner in(line);
  in.skip_space();
  step.start = in.time_number();
  if (step.start.empty()) return false;
  in.skip_space();
  if (!in.take(':')) return false;
  in.skip_space();
  step.object = {};
  step.action = in.run(is_word);
  if (step.action.empty()) return false;
  if (in.take('.')) {
    step.object = step.action;
    step.action = in.run(is_word);
    if (step.action.empty()) return false;
  }
  in.skip_space();
  if (!in.take('(')) return false;
  step.parameters.clear();
  if (!in.peek(')')) {
    do {
      if (!step.parameters.empty()) in.skip_space();
      std::string_view token = in.run(is_token);
      if (token.empty()) return false;
      step.parameters.push_back(token);
    } while (in.take(','));
  }
  if (!in.take(')')) return false;
  in.skip_space();
  if (!in.take('[')) return false;
  in.skip_space();
  step.duration = in.time_number();
  if (step.duration.empty()) return false;
  in.skip_space();
  if (!in.take(']')) return false;
  in.skip_space();
  return in.at_end();
}

// What a parameter token is. A token is read from its start: one that starts
// with a digit is a number, one that starts with "true" or "false" is that
// constant, any other a name; the token must end where that reading ends.
enum class ParameterKind { integer, fraction, truth, falsity, name, malformed };

ParameterKind classify_parameter(std::string_view token) {
  LineScanner in(token);
  if (is_digit(token.front())) {
    const std::string_view number = in.number();
    if (!in.at_end()) return ParameterKind::malformed;
    return number.find_first_of("./") == std::string_view::npos ? ParameterKind::integer
                                                                : ParameterKind::fraction;
  }
  if (token.starts_with("true"))
    return token.size() == 4 ? ParameterKind::truth : ParameterKind::malformed;
  if (token.starts_with("false"))
    return token.size() == 5 ? ParameterKind::falsity : ParameterKind::malformed;
  in.run(is_word);
  return in.at_end() ? ParameterKind::name : ParameterKind::malformed;
}

// A whole-number parameter: an integer constant of 32 bits. A larger one
// fails as the standard library's text-to-int conversion does.
std::int32_t whole_parameter(std::string_view digits) {
  std::int64_t value = 0;
  for (char c : digits) {
    value = value * 10 + (c - '0');
    if (value > std::numeric_limits<std::int32_t>::max()) throw std::out_of_range("stoi");
  }
  return static_cast<std::int32_t>(value);
}

// Times, durations and fractional parameters: every digit decimal.
rational plan_number(const std::string& text) { return rational_from_string(text); }

// The decimal exponent of every double lies within 400 of 0, so the printer
// never writes a larger one; reading one would build a huge power of ten.
constexpr unsigned long kMaxExponent = 400;

// A time or a duration, exactly: the mantissa in decimal times ten to the
// exponent.
rational time_number(std::string_view text, unsigned long line) {
  const std::size_t e = text.find_first_of("eE");
  if (e == std::string_view::npos) return plan_number(std::string(text));
  std::string mantissa(text.substr(0, e));
  // A whole mantissa is decimal too ("010e1" is 100).
  if (mantissa.find('.') == std::string::npos) mantissa += ".0";
  std::string_view exponent = text.substr(e + 1);
  const bool negative = exponent.front() == '-';
  if (exponent.front() == '+' || negative) exponent.remove_prefix(1);
  unsigned long power = 0;
  for (char c : exponent) {
    power = power * 10 + static_cast<unsigned long>(c - '0');
    if (power > kMaxExponent)
      throw ParserError("Exponent beyond ") << kMaxExponent << " at line " << line;
  }
  const rational scale(integer(10).pow(power));
  rational value = plan_number(mantissa);
  if (negative) {
    value /= scale;
  } else {
    value *= scale;
  }
  return value;
}

std::shared_ptr<model::ActionImpl> find_action(const model::ProblemInstanceImpl& problem,
                                               const std::string& name) {
  const auto& actions = problem.get_actions();
  if (auto it = actions.find(name); it != actions.end()) return it->second;
  for (const auto& [type_name, type] : problem.get_user_types()) {
    const auto& members = type->get_actions();
    if (auto it = members.find(name); it != members.end()) return it->second;
  }
  return nullptr;
}

}  // namespace

TTPParser::TTPParser(Environment& env, std::shared_ptr<model::ProblemInstanceImpl> problem)
    : EnvObject(env), problem_(std::move(problem)) {}

std::shared_ptr<TimeTriggeredPlan> TTPParser::parse(std::istream& in) {
  auto plan = std::make_shared<TimeTriggeredPlan>(env_);
  model::ExpressionFactory& factory = env_.expression_factory;
  const auto& instances = problem_->get_instances();
  std::string line;
  unsigned long number = 0;
  StepLine step;
  while (std::getline(in, line)) {
    ++number;
    if (is_blank_line(line)) continue;
    if (!scan_step_line(line, step))
      throw ParserError("at line ") << number;

    const rational start = time_number(step.start, number);

    std::shared_ptr<model::InstanceImpl> instance;
    if (!step.object.empty()) {
      auto it = instances.find(std::string(step.object));
      if (it == instances.end())
        throw ParserError("Object not found at line ") << number;
      instance = it->second;
    }

    const std::string action_name(step.action);
    auto action = find_action(*problem_, action_name);
    if (!action) throw ParserError("Action not found at line ") << number;

    std::vector<Node*> values;
    values.reserve(step.parameters.size());
    for (std::string_view token : step.parameters) {
      switch (classify_parameter(token)) {
        case ParameterKind::integer:
          values.push_back(
              factory.make_integer_constant(integer(whole_parameter(token))));
          break;
        case ParameterKind::fraction:
          values.push_back(factory.make_rational_constant(plan_number(std::string(token))));
          break;
        case ParameterKind::truth: values.push_back(factory.make_boolean_constant(true)); break;
        case ParameterKind::falsity: values.push_back(factory.make_boolean_constant(false)); break;
        case ParameterKind::name: {
          const std::string name(token);
          auto it = instances.find(name);
          if (it == instances.end()) {
            throw ParserError("Parameter not correct: ") << name << " at line " << number;
          }
          values.push_back(factory.make_instance_reference(it->second));
          break;
        }
        case ParameterKind::malformed:
          throw ParserError("Action parameters not correct at line ") << number;
      }
    }
    if (values.size() != action->parameters().size()) {
      throw ParserError("Wrong number of parameters at line ") << number;
    }

    const rational duration = time_number(step.duration, number);
    plan->add_step(
        std::make_shared<TimeTriggeredStep>(start, action, values, duration, nullptr, instance));
  }
  // A stream that fails while being read must not pass for a complete plan.
  if (in.bad()) throw ParserError("Read error at line ") << number + 1;
  return plan;
}

}  // namespace ruvex
