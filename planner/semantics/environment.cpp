#include "planner/foundation/environment.hpp"

#include <exception>
#include <ostream>
#include <string>

#include "planner/expressions/expression_factory.hpp"
#include "planner/expressions/numbers.hpp"
#include "planner/expressions/warning_manager.hpp"
#include "planner/model/expression_printer.hpp"
#include "planner/model/model_factory.hpp"
#include "planner/semantics/type_checker.hpp"

namespace ruvex {

namespace {

// A separation between actions: a number as the planner reads decimal text,
// and not below 0 (a negative one would start a step before the step it
// follows has ended).
bool is_separation(const std::string& text) {
  // No number text holds other characters: refused without the reading,
  // whose error would quote the whole text.
  if (text.find_first_not_of("0123456789+-./xXabcdefABCDEF") != std::string::npos) return false;
  // The reading takes a text without digits ("", "-") for 0; no number is
  // written so.
  if (text.find_first_of("0123456789") == std::string::npos) return false;
  try {
    return rational_from_string(text) >= rational(0);
  } catch (const std::exception&) {
    return false;
  }
}

void write_printed_expression(std::ostream& out, const Node* n) { out << print_expression(n); }

}  // namespace

// The model factory is shared from birth, so that it can hand out shared
// references to itself to the objects it makes. The planner options are
// registered last, with their defaults.
Environment::Environment()
    : model_factory(std::make_shared<model::ModelFactory>(*this)),
      expression_factory_owner_(std::make_unique<model::ExpressionFactory>(*this)),
      expression_factory(*expression_factory_owner_),
      type_checker_owner_(std::make_unique<model::ExpressionTypeChecker>(*this)),
      type_checker(*type_checker_owner_),
      warning_manager_owner_(std::make_unique<WarningManager>()),
      warning_manager(*warning_manager_owner_) {
  OptionTextTests tests;
  tests.separation = &is_separation;
  register_planner_options(configuration, tests);
  write_expression = &write_printed_expression;
}

// Members go in reverse order, so each reference is gone before the object
// it names.
Environment::~Environment() = default;

}  // namespace ruvex
