// The C functions over function values (the value tables of constants) and
// simulated effects (effects whose values a caller's callback computes).
#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>
#include <vector>

#include "planner/capi/capi_internal.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/expressions/node.hpp"
#include "planner/foundation/environment.hpp"
#include "planner/model/action.hpp"
#include "planner/model/expression_printer.hpp"
#include "planner/model/fluent.hpp"
#include "planner/model/user_type.hpp"
#include "planner/semantics/type_checker.hpp"

using namespace ruvex::capi;
using ruvex::Node;
using ruvex::model::ExpressionFactory;
using ruvex::model::FunctionValueImpl;
using ruvex::model::SimulatedEffectImpl;

namespace ruvex::capi {

void note_table_environment(const FunctionValueImpl& table) {
  const auto& entries = table.assignments();
  if (entries.empty()) return;
  // Converted like an argument: its environment meets the call's.
  TO_CXX_PTR(ruvex_expr{entries.begin()->second}, "value");
}

}  // namespace ruvex::capi

namespace {

// Whether `value` is a value a state may hold in a slot of type `type`: a
// constant (or an instance) of the type's kind. Bounds are not asked here: a
// value outside its fluent's range is the planners' to meet (the successor is
// dropped), as for any other effect.
bool fits(const ExpressionFactory& f, Node* value,
          const std::shared_ptr<ruvex::model::TypeBase>& type) {
  if (type->is_boolean()) return f.is_boolean_constant(value);
  if (type->is_integer() || type->is_rational())
    return f.is_integer_constant(value) || f.is_rational_constant(value);
  if (type->is_set()) return f.is_set_constant(value);
  if (type->is_user_defined()) {
    if (!f.is_instance_reference(value)) return false;
    const auto instance_type = f.get_instance_from_reference(value)->type();
    return instance_type == type || (instance_type && instance_type->is_derived_from(type, true));
  }
  return f.is_constant(value) || f.is_instance_reference(value);
}

// Refuses a value the callback gave that its fluent cannot hold (a number or a
// fluent reference for a Boolean fluent, say): stored, it would be read as a
// value of the fluent's type, and the search would go on in states that mean
// nothing. Values past the effect's fluents are not read, and a short list is
// the planners' to refuse.
void check_values(const std::vector<Node*>& fluents, const std::vector<Node*>& values) {
  if (fluents.empty()) return;
  const ruvex::NodeManager* store = ruvex::NodeManager::store_of(fluents.front());
  if (store == nullptr || store->environment() == nullptr) return;
  const ExpressionFactory& f = store->environment()->expression_factory;
  const std::size_t n = std::min(fluents.size(), values.size());
  for (std::size_t i = 0; i < n; ++i) {
    // What is no fluent reference is refused where the value is stored.
    if (!f.is_fluent_reference(fluents[i])) continue;
    const auto type = f.get_fluent_from_reference(fluents[i])->type();
    if (!fits(f, values[i], type)) {
      throw ruvex::TypeCheckingError("A simulated effect gave the fluent ")
          << ruvex::print_expression(fluents[i]) << " of type " << type->reference_name()
          << " the value " << ruvex::print_expression(values[i]) << ", which is not of that type";
    }
  }
}

}  // namespace

extern "C" {

ruvex_function_value ruvex_function_value_new(void) {
  return guarded(null_handle<ruvex_function_value>(), [] {
    return make_handle<ruvex_function_value>(std::make_shared<FunctionValueImpl>());
  });
}

ruvex_function_value ruvex_function_value_new_default_value(ruvex_expr default_value) {
  return guarded(null_handle<ruvex_function_value>(), [&] {
    Node* value = TO_CXX_PTR(default_value, "default_value");
    return make_handle<ruvex_function_value>(std::make_shared<FunctionValueImpl>(value));
  });
}

int ruvex_function_value_add_assignment(ruvex_function_value fv, ruvex_expr* arguments, int count,
                                        ruvex_expr value) {
  return guarded(1, [&] {
    const std::vector<Node*> tuple = convert_array(arguments, count, "arguments");
    std::shared_ptr<FunctionValueImpl> table = TO_CXX_PTR(fv, "fv");
    Node* node = TO_CXX_PTR(value, "value");
    note_table_environment(*table);
    table->add_assignment(tuple, node);
    return 0;
  });
}

int ruvex_function_value_set_default_value(ruvex_function_value fv, ruvex_expr value) {
  return guarded(1, [&] {
    std::shared_ptr<FunctionValueImpl> table = TO_CXX_PTR(fv, "fv");
    Node* node = TO_CXX_PTR(value, "value");
    note_table_environment(*table);
    table->default_value(node);
    return 0;
  });
}

ruvex_expr ruvex_function_value_get_default_value(ruvex_function_value fv) {
  return guarded(null_handle<ruvex_expr>(),
                 [&] { return ruvex_expr{TO_CXX_PTR(fv, "fv")->default_value()}; });
}

ruvex_expr ruvex_function_value_get_assignment(ruvex_function_value fv, ruvex_expr* arguments,
                                               int count) {
  return guarded(null_handle<ruvex_expr>(), [&] {
    const std::vector<Node*> tuple = convert_array(arguments, count, "arguments");
    std::shared_ptr<FunctionValueImpl> table = TO_CXX_PTR(fv, "fv");
    note_table_environment(*table);
    return ruvex_expr{table->assignment(tuple)};
  });
}

ruvex_expr ruvex_function_value_get_jth_param_of_ith_assignment(ruvex_function_value fv,
                                                                unsigned int i, unsigned int j) {
  return guarded(null_handle<ruvex_expr>(), [&] {
    std::shared_ptr<FunctionValueImpl> table = TO_CXX_PTR(fv, "fv");
    const FunctionValueImpl::Table& entries = table->assignments();
    if (i >= entries.size()) return null_handle<ruvex_expr>();
    const auto& tuple = std::next(entries.begin(), i)->first;
    if (j >= tuple.size()) {
      throw ruvex::InvalidParameterError("Argument index ")
          << j << " is out of range for an assignment with " << tuple.size() << " arguments";
    }
    return ruvex_expr{tuple[j]};
  });
}

ruvex_simulated_effect ruvex_simulated_effect_new(ruvex_expr timing, ruvex_expr* fluents, int count,
                                                  ruvex_simulated_effect_callback callback,
                                                  void* user_data) {
  return guarded(null_handle<ruvex_simulated_effect>(), [&] {
    std::vector<Node*> fluent_list = convert_array(fluents, count, "fluents");
    Node* when = TO_CXX_PTR(timing, "timing");
    // The planners read an effect's time as the first child of its timing,
    // an interval: a time point alone (the end anchor) stands for the point
    // interval at it, which the type checker refuses for what is no time.
    ruvex::Environment& env = *call_environment;
    ExpressionFactory& f = env.expression_factory;
    if (!f.is_open_interval(when) && !f.is_closed_interval(when) &&
        !f.is_left_open_interval(when) && !f.is_right_open_interval(when) &&
        !f.is_point_interval(when)) {
      when = f.make_point_interval(when);
      env.type_checker(when);
    }
    // A null callback would only fail later, inside planning; refuse it here.
    if (callback == nullptr) {
      throw ruvex::InvalidParameterError("A simulated effect needs a callback function");
    }
    SimulatedEffectImpl::Function function =
        [callback, user_data, fluent_list](
            const ruvex::SearchState* state,
            const SimulatedEffectImpl::FluentIndexMap& interpretation,
            const std::vector<Node*>& inputs) {
          std::vector<Node*> values;
          const Lent lent_state(LentKind::state, state);
          const Lent lent_interpretation(LentKind::interpretation, &interpretation);
          const Lent lent_inputs(LentKind::vector, &inputs);
          const Lent lent_values(LentKind::vector, &values);
          const CallbackScope scope;
          callback(ruvex_classical_state{lent_state.ticket()},
                   ruvex_interpretation{lent_interpretation.ticket()},
                   ruvex_vector_expr{lent_inputs.ticket()}, ruvex_vector_expr{lent_values.ticket()},
                   user_data);
          check_values(fluent_list, values);
          return values;
        };
    return make_handle<ruvex_simulated_effect>(
        std::make_shared<SimulatedEffectImpl>(when, std::move(fluent_list), std::move(function)));
  });
}

}  // extern "C"
