#include "planner/capi/environment.hpp"

#include "planner/expressions/expression_factory.hpp"
#include "planner/expressions/type_checker.hpp"
#include "planner/expressions/warning_manager.hpp"
#include "planner/model/model_factory.hpp"

namespace ruvex {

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
  register_planner_options(configuration);
}

// Members go in reverse order, so each reference is gone before the object
// it names.
Environment::~Environment() = default;

}  // namespace ruvex
