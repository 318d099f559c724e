// The C functions over function values (the value tables of constants) and
// simulated effects (effects whose values a caller's callback computes).
#include <iterator>
#include <memory>
#include <vector>

#include "planner/capi/capi_internal.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/foundation/environment.hpp"
#include "planner/model/action.hpp"
#include "planner/model/fluent.hpp"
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
  TO_CXX_PTR(ruvex_expr{entries.begin()->second});
}

}  // namespace ruvex::capi

extern "C" {

ruvex_function_value ruvex_function_value_new(void) {
  return guarded(null_handle<ruvex_function_value>(), [] {
    return make_handle<ruvex_function_value>(std::make_shared<FunctionValueImpl>());
  });
}

ruvex_function_value ruvex_function_value_new_default_value(ruvex_expr default_value) {
  return guarded(null_handle<ruvex_function_value>(), [&] {
    Node* value = TO_CXX_PTR(default_value);
    return make_handle<ruvex_function_value>(std::make_shared<FunctionValueImpl>(value));
  });
}

int ruvex_function_value_add_assignment(ruvex_function_value fv, ruvex_expr* arguments, int count,
                                        ruvex_expr value) {
  return guarded(1, [&] {
    const std::vector<Node*> tuple = convert_array(arguments, count);
    std::shared_ptr<FunctionValueImpl> table = TO_CXX_PTR(fv);
    Node* node = TO_CXX_PTR(value);
    note_table_environment(*table);
    table->add_assignment(tuple, node);
    return 0;
  });
}

int ruvex_function_value_set_default_value(ruvex_function_value fv, ruvex_expr value) {
  return guarded(1, [&] {
    std::shared_ptr<FunctionValueImpl> table = TO_CXX_PTR(fv);
    Node* node = TO_CXX_PTR(value);
    note_table_environment(*table);
    table->default_value(node);
    return 0;
  });
}

ruvex_expr ruvex_function_value_get_default_value(ruvex_function_value fv) {
  return guarded(null_handle<ruvex_expr>(),
                 [&] { return ruvex_expr{TO_CXX_PTR(fv)->default_value()}; });
}

ruvex_expr ruvex_function_value_get_assignment(ruvex_function_value fv, ruvex_expr* arguments,
                                               int count) {
  return guarded(null_handle<ruvex_expr>(), [&] {
    const std::vector<Node*> tuple = convert_array(arguments, count);
    std::shared_ptr<FunctionValueImpl> table = TO_CXX_PTR(fv);
    note_table_environment(*table);
    return ruvex_expr{table->assignment(tuple)};
  });
}

ruvex_expr ruvex_function_value_get_jth_param_of_ith_assignment(ruvex_function_value fv,
                                                                unsigned int i, unsigned int j) {
  return guarded(null_handle<ruvex_expr>(), [&] {
    std::shared_ptr<FunctionValueImpl> table = TO_CXX_PTR(fv);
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
    std::vector<Node*> fluent_list = convert_array(fluents, count);
    Node* when = TO_CXX_PTR(timing);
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
        [callback, user_data](const ruvex::SearchState* state,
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
          return values;
        };
    return make_handle<ruvex_simulated_effect>(
        std::make_shared<SimulatedEffectImpl>(when, std::move(fluent_list), std::move(function)));
  });
}

}  // extern "C"
