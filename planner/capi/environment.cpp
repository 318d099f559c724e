#include "planner/capi/environment.hpp"

#include "planner/model/model_factory.hpp"

namespace ruvex {

// The model factory is shared from birth, so that it can hand out shared
// references to itself to the objects it makes. The planner options are
// registered last, with their defaults.
Environment::Environment()
    : model_factory(std::make_shared<model::ModelFactory>(*this)),
      expression_factory(*this),
      type_checker(*this) {
  register_planner_options(configuration);
}

Environment::~Environment() = default;

}  // namespace ruvex
