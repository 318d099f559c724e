/*
 * Translates the parts of an expression whose meaning depends on the encoding: time anchors,
 * fluents and instances. Their nodes come from the encoder, while operators and literal constants
 * keep the inherited translation. `action_` decides what the anchors refer to.
 */
#include "planner/languages/anml_to_ltl.hpp"

#include "planner/foundation/environment.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/languages/ltl_encoder.hpp"
#include "planner/model/action.hpp"
#include "planner/model/user_type.hpp"

namespace ruvex::ltl {

// Results are memoised and the anchors depend on `action_`, so each action needs a translator of
// its own.
AnmlToLtl::AnmlToLtl(Environment& env, LtlEncoder& encoder,
                     std::shared_ptr<model::ActionImpl> action)
    : AnmlToSmv(env, encoder.ltl_factory()),
      ef_(env.expression_factory),
      encoder_(encoder),
      action_(std::move(action)) {}

AnmlToLtl::~AnmlToLtl() = default;

Node* AnmlToLtl::walk_start(Node*) const {
  if (action_ == nullptr) return ltl_.make_rational_constant(rational(0));
  return encoder_.start_variable(*action_);
}

Node* AnmlToLtl::walk_end(Node*) const {
  if (action_ == nullptr) return encoder_.end_of_time_variable();
  // The end is a sum, not a variable: start 3 and duration 2 give 5.
  return ltl_.make_plus(encoder_.start_variable(*action_), encoder_.duration_variable(*action_));
}

Node* AnmlToLtl::walk_duration(Node*) const {
  if (action_ == nullptr)
    throw InternalError(
        "A duration can only be encoded within an action, not in a problem-level expression");
  return encoder_.duration_variable(*action_);
}

Node* AnmlToLtl::walk_fluent_reference(Node* e) const {
  return encoder_.fluent_variable(ef_.get_fluent_from_reference(e)->name());
}

Node* AnmlToLtl::walk_instance_reference(Node* e) const {
  return encoder_.instance_constant(ef_.get_instance_from_reference(e).get());
}

}  // namespace ruvex::ltl
