/*
 * Turns ANML text into a planning problem in two stages: `read` runs the grammar, and `parse`
 * passes its result to name resolution. During a read the grammar calls back into this object,
 * filling `problem_` and the cost fields and counting nesting. Those fields are the working state
 * of a single read, so a reader can be used again but not for two reads at once.
 */
#include "planner/languages/anml_reader.hpp"

#include <istream>
#include <string>

#include "planner/foundation/environment.hpp"
#include "planner/languages/anml_grammar.hpp"
#include "planner/languages/name_resolver.hpp"
#include "planner/languages/parser_error.hpp"
#include "planner/model/action.hpp"
#include "planner/model/metric.hpp"
#include "planner/model/problem_instance.hpp"

// The scanner's entry points (generated with the reader's prefix).
int ruvex_anml_parser_lex_init(void** scanner);
void ruvex_anml_parser_set_extra(std::istream* extra, void* scanner);
int ruvex_anml_parser_get_lineno(void* scanner);
int ruvex_anml_parser_lex_destroy(void* scanner);

namespace ruvex {

namespace {

// Destroys the scanner of a parse on every way out of it.
class ScannerGuard {
 public:
  explicit ScannerGuard(void*& scanner) : scanner_(scanner) {}
  ScannerGuard(const ScannerGuard&) = delete;
  ScannerGuard& operator=(const ScannerGuard&) = delete;
  ~ScannerGuard() {
    if (scanner_ != nullptr) ruvex_anml_parser_lex_destroy(scanner_);
    scanner_ = nullptr;
  }

 private:
  // A reference to the reader's own member, so clearing it here also makes a later `raise_error`
  // leave out the line number instead of asking a destroyed scanner.
  void*& scanner_;
};

}  // namespace

AnmlParser::AnmlParser(Environment& env) : EnvObject(env) { reset(); }

AnmlParser::~AnmlParser() = default;

void AnmlParser::reset() {
  problem_.reset();
  minimize_cost_ = false;
  action_costs_.clear();
  default_cost_ = nullptr;
}

std::shared_ptr<model::ProblemInstanceImpl> AnmlParser::parse(std::istream& in) {
  std::shared_ptr<model::ProblemInstanceImpl> problem = read(in);
  NameResolver resolver(env_, nullptr, &taken_types_);
  return resolver(problem);
}

std::shared_ptr<model::ProblemInstanceImpl> AnmlParser::read(std::istream& in) {
  reset();
  // Kept past the read's end: name resolution, which follows, reads them.
  taken_types_.clear();
  pending_error_ = nullptr;
  // An error can leave both counters above zero, and `reset` does not touch them.
  depth_ = 0;
  brace_depth_ = 0;
  problem_ = std::make_shared<model::ProblemInstanceImpl>(env_);
  if (ruvex_anml_parser_lex_init(&scanner_) != 0) {
    scanner_ = nullptr;
    throw ParserError("Unable to create the ANML scanner");
  }
  ScannerGuard guard(scanner_);
  ruvex_anml_parser_set_extra(&in, scanner_);
  ruvex_anml_parser_parse(scanner_, this);
  if (pending_error_) {
    // Moved to a local first, so the reader holds neither the error nor the half-built problem
    // when the exception leaves.
    std::exception_ptr error = pending_error_;
    pending_error_ = nullptr;
    reset();
    std::rethrow_exception(error);
  }
  std::shared_ptr<model::ProblemInstanceImpl> problem = problem_;
  if (minimize_cost_) {
    CostMap costs = action_costs_;
    // Actions without a cost of their own get the default: with costs {a: 5}, actions a and b and
    // default 1, the metric holds a: 5 and b: 1. Without a default the entry is null.
    for (const auto& [name, action] : problem->get_actions())
      if (costs.count(action) == 0) costs.emplace(action, default_cost_);
    problem->add_metric(std::make_shared<model::MinimizeActionCost>(std::move(costs)));
  }
  reset();
  return problem;
}

void AnmlParser::open_parenthesis() {
  // Counts before testing, so exactly `kAnmlMaxNesting` open levels pass and the next one raises.
  if (++depth_ > kAnmlMaxNesting) {
    raise_error("Expressions nested deeper than " + std::to_string(kAnmlMaxNesting) +
                " parentheses");
  }
}

void AnmlParser::open_brace() {
  if (++brace_depth_ > kAnmlMaxNesting) {
    raise_error("Blocks nested deeper than " + std::to_string(kAnmlMaxNesting) + " braces");
  }
}

void AnmlParser::raise_error(const std::string& message) const {
  if (scanner_ != nullptr) {
    throw ParserError(message) << " at line " << ruvex_anml_parser_get_lineno(scanner_);
  }
  throw ParserError(message);
}

}  // namespace ruvex
