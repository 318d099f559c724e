#include "planner/capi/environment.hpp"

namespace ruvex {

Environment::Environment() : expression_factory(*this) {}

Environment::~Environment() = default;

}  // namespace ruvex
