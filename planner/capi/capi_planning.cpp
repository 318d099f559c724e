// C functions that run the search planners (the classical ones and the forward
// temporal one): each builds its planner over the problem's own environment,
// solves once and hands out the plan. No plan is the null handle with no error
// message; a failure is the null handle with the error's text.
#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "planner/capi/capi_internal.hpp"
#include "planner/foundation/environment.hpp"
#include "planner/classical/heuristic.hpp"
#include "planner/classical/is_effect.hpp"
#include "planner/classical/iw_planner.hpp"
#include "planner/classical/ruzidoz_planner.hpp"
#include "planner/expressions/analysis_walkers.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/expression_printer.hpp"
#include "planner/model/action.hpp"
#include "planner/model/fluent.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/model/user_type.hpp"
#include "planner/plans/pot_plan.hpp"
#include "planner/plans/time_triggered_plan.hpp"
#include "planner/temporal/ftp_planner.hpp"
#include "planner/transformations/planner.hpp"

using namespace ruvex;
using namespace ruvex::capi;

namespace {

ruvex_potplan to_potplan_handle(const std::shared_ptr<Plan>& plan) {
  if (!plan) return null_handle<ruvex_potplan>();
  auto pot = std::dynamic_pointer_cast<POTPlan>(plan);
  if (!pot) throw InternalError("The classical planner returned a plan that is not partial-order");
  return make_handle<ruvex_potplan>(pot);
}

ruvex_ttplan to_ttplan_handle(const std::shared_ptr<Plan>& plan) {
  if (!plan) return null_handle<ruvex_ttplan>();
  auto timed = std::dynamic_pointer_cast<TimeTriggeredPlan>(plan);
  if (!timed)
    throw InternalError("The temporal planner returned a plan that is not time-triggered");
  return make_handle<ruvex_ttplan>(timed);
}

// The caller's callback as a planner heuristic: each evaluation lends the
// state and the interpretation for the length of the call.
HCustom::Function callback_heuristic(ruvex_heuristic_callback callback, void* user_data) {
  // A missing callback would only fail inside the search; refuse it here.
  if (callback == nullptr)
    throw InvalidParameterError("A custom heuristic needs a callback function");
  return [callback, user_data](const SearchState* state, const Interpretation& interpretation) {
    double value;
    {
      const Lent lent_state(LentKind::state, state);
      const Lent lent_interpretation(LentKind::interpretation, &interpretation);
      const CallbackScope scope;
      value = callback(ruvex_classical_state{lent_state.ticket()},
                       ruvex_interpretation{lent_interpretation.ticket()}, user_data);
    }
    // NaN orders no state: the search would silently lose its way.
    if (std::isnan(value))
      throw InvalidParameterError("The custom heuristic returned NaN, not a number");
    return value;
  };
}

// True when every bound of the time the expression holds at is the start or
// the end of its action: what the search planners can keep by applying the
// action at once.
bool timed_at_start_or_end(model::ExpressionFactory& ef, Node* timed) {
  Node* interval = timed->children[0];
  for (std::size_t i = 0; i < interval->num_children; ++i) {
    Node* bound = interval->children[i];
    if (!ef.is_start_anchor(bound) && !ef.is_end_anchor(bound)) return false;
  }
  return true;
}

// The duration constraint of an action whose duration lies in an interval
// with different bounds; null for any other action.
Node* uncertain_duration(const model::ActionImpl& action) {
  if (!action.is_temporally_uncertain(true)) return nullptr;
  model::ExpressionFactory& ef = action.environment().expression_factory;
  for (Node* x : action.get_expressions()) {
    if (ef.is_in_assign(x)) return x;
    if (ef.is_temporal_expression(x) && ef.is_in_assign(x->children[1])) return x->children[1];
  }
  return nullptr;
}

// The search planners read every condition of an action before any of its
// effects. A condition read after the start (at the end or over the action)
// of a fluent that the action itself sets at its start (an untimed effect
// included) would be read too early: a wrong "no plan" or a plan the
// validator refuses. Such an action is refused naming both.
void refuse_condition_after_own_start_effect(const model::ActionImpl& action,
                                             const std::string& name, const char* planner) {
  model::ExpressionFactory& ef = action.environment().expression_factory;
  // Two references may name the same ground fluent unless some argument
  // position holds two different objects or values.
  auto is_value = [&ef](Node* n) { return ef.is_constant(n) || ef.is_instance_reference(n); };
  auto may_meet = [&](Node* a, Node* b) {
    if (ef.get_fluent_from_reference(a) != ef.get_fluent_from_reference(b)) return false;
    for (std::size_t i = 0; i < a->num_children && i < b->num_children; ++i) {
      Node* x = a->children[i];
      Node* y = b->children[i];
      if (x != y && is_value(x) && is_value(y)) return false;
    }
    return true;
  };
  std::vector<std::pair<Node*, Node*>> set_at_start;  // (target, effect statement)
  for (Node* x : action.get_expressions()) {
    Node* effect = x;
    if (ef.is_temporal_expression(x)) {
      Node* interval = x->children[0];
      if (!ef.is_point_interval(interval) || !ef.is_start_anchor(interval->children[0])) continue;
      effect = x->children[1];
    }
    if (!ef.is_assign(effect) || !ef.is_fluent_reference(effect->children[0])) continue;
    set_at_start.emplace_back(effect->children[0], x);
  }
  if (set_at_start.empty()) return;
  model::ExpressionFreeVars fluents_of(action.environment());
  for (Node* x : action.get_expressions()) {
    if (!ef.is_temporal_expression(x) || ef.is_assign(x->children[1])) continue;
    Node* interval = x->children[0];
    if (ef.is_point_interval(interval) && ef.is_start_anchor(interval->children[0])) continue;
    const NodeSet read = fluents_of(x->children[1]);
    for (const auto& entry : set_at_start) {
      // Named outside the lambda: a structured binding cannot be captured
      // before C++20's relaxation, which clang 14 does not take.
      Node* target = entry.first;
      Node* effect = entry.second;
      if (std::none_of(read.begin(), read.end(), [&](Node* r) { return may_meet(r, target); }))
        continue;
      std::ostringstream text;
      text << planner << " cannot plan action " << name << ": its condition " << print_expression(x)
           << " reads " << ef.get_fluent_from_reference(target)->name()
           << ", which the action sets at its start with " << print_expression(effect)
           << ", and the search reads every condition before any effect; the FTP planner "
              "(ruvex_do_ftp_planning) plans it";
      throw InvalidParameterError(text.str());
    }
  }
}

// What of one action the search planners (RUzidoz and IW) cannot keep when
// they apply it at once, refused naming the action `name`.
void refuse_what_search_cannot_apply(const model::ActionImpl& action, const std::string& name,
                                     const char* planner, model::CheckContainsWalker& has_end,
                                     model::CheckContainsWalker& has_assign) {
  model::ExpressionFactory& ef = action.environment().expression_factory;
  // An uncertain duration makes an effect at the end happen anywhere from
  // the shortest duration on: the compiled action assigns it inside its
  // duration.
  if (Node* duration = uncertain_duration(action)) {
    for (Node* x : action.get_expressions()) {
      if (!ef.is_temporal_expression(x) || !has_end(x->children[0]) || !has_assign(x->children[1]))
        continue;
      std::ostringstream text;
      text << planner << " cannot plan action " << name << ": its duration is uncertain "
           << print_expression(duration) << " and it has an effect at its end ("
           << print_expression(x)
           << "), which may happen as early as its shortest duration; the FTP planner "
              "(ruvex_do_ftp_planning) plans it";
      throw InvalidParameterError(text.str());
    }
  }
  for (Node* x : action.get_expressions()) {
    if (!ef.is_temporal_expression(x) || timed_at_start_or_end(ef, x)) continue;
    std::ostringstream text;
    text << planner << " cannot plan action " << name
         << ": it has a condition or effect timed inside its duration (" << print_expression(x)
         << "); the FTP planner (ruvex_do_ftp_planning) plans it";
    throw InvalidParameterError(text.str());
  }
  refuse_condition_after_own_start_effect(action, name, planner);
}

// The search planners (RUzidoz and IW) apply each action at once and read the
// problem's conditions as goals at its end. A problem they would answer
// wrongly, or with a silent "no plan", is refused naming what they miss.
void refuse_what_search_cannot_plan(const model::ProblemInstanceImpl& problem,
                                    const char* planner) {
  refuse_effects_over_intervals(problem, planner);
  refuse_contains_with_duration(problem, planner);
  model::ExpressionFactory& ef = problem.environment().expression_factory;
  for (Node* x : problem.get_expressions()) {
    if (is_effect(ef, x)) continue;
    if (!ef.is_temporal_expression(x)) refuse_untimed_condition(x);
    // A goal at the end is checked on the last state. A condition timed
    // anywhere else, a "contains" window included, would be passed over,
    // and the plan would break it.
    Node* interval = x->children[0];
    if (ef.is_point_interval(interval) && ef.is_end_anchor(interval->children[0])) continue;
    std::ostringstream text;
    text << planner << " cannot plan the problem's condition " << print_expression(x)
         << ": the search reads the problem's conditions at the end of the plan only; the FTP "
            "planner (ruvex_do_ftp_planning) plans it";
    throw InvalidParameterError(text.str());
  }
  model::CheckContainsWalker has_end(problem.environment(), model::ExpressionKind::END_ANCHOR);
  model::CheckContainsWalker has_assign(problem.environment(), model::ExpressionKind::ASSIGN);
  // The actions of the problem, then those of its user types at any depth
  // (flattening makes them actions of the problem), named type.action.
  std::vector<std::pair<std::string, const model::TypeScope*>> scopes{{"", &problem}};
  for (std::size_t i = 0; i < scopes.size(); ++i) {
    const auto [prefix, scope] = scopes[i];
    for (const auto& [name, action] : scope->get_actions())
      refuse_what_search_cannot_apply(*action, prefix + name, planner, has_end, has_assign);
    for (const auto& [name, type] : scope->get_user_types())
      scopes.emplace_back(prefix + name + ".", type.get());
  }
}

ruvex_potplan run_ruzidoz(ruvex_problem problem, HCustom::Function heuristic) {
  auto p = TO_CXX_PTR(problem, "problem");
  refuse_what_search_cannot_plan(*p, "RUzidoz");
  // A custom heuristic or a simulated effect runs the caller's callbacks.
  const auto pin = pin_call_environment();
  ruzidoz::RUzidozPlanner planner(p->environment(), p, 0, std::move(heuristic));
  return to_potplan_handle(planner.solve());
}

ruvex_ttplan run_ftp(ruvex_problem problem, HCustom::Function heuristic) {
  auto p = TO_CXX_PTR(problem, "problem");
  refuse_effects_over_intervals(*p, "FTP");
  refuse_contains_with_duration(*p, "FTP");
  // A custom heuristic or a simulated effect runs the caller's callbacks.
  const auto pin = pin_call_environment();
  tp::ftp::FtpPlanner planner(p->environment(), p, std::move(heuristic));
  return to_ttplan_handle(planner.solve());
}

}  // namespace

extern "C" {

ruvex_potplan ruvex_do_ruzidoz_planning(ruvex_problem problem) {
  return guarded(null_handle<ruvex_potplan>(), [&] { return run_ruzidoz(problem, {}); });
}

ruvex_potplan ruvex_do_ruzidoz_planning_with_custom_heuristic(ruvex_problem problem,
                                                              ruvex_heuristic_callback callback,
                                                              void* user_data) {
  return guarded(null_handle<ruvex_potplan>(),
                 [&] { return run_ruzidoz(problem, callback_heuristic(callback, user_data)); });
}

ruvex_potplan ruvex_do_iw_planning(ruvex_problem problem) {
  return guarded(null_handle<ruvex_potplan>(), [&] {
    auto p = TO_CXX_PTR(problem, "problem");
    refuse_what_search_cannot_plan(*p, "IW");
    // Simulated effects run the caller's callbacks.
    const auto pin = pin_call_environment();
    iw::IWPlanner planner(p->environment(), p);
    return to_potplan_handle(planner.solve());
  });
}

ruvex_ttplan ruvex_do_ftp_planning(ruvex_problem problem) {
  return guarded(null_handle<ruvex_ttplan>(), [&] { return run_ftp(problem, {}); });
}

ruvex_ttplan ruvex_do_ftp_planning_with_custom_heuristic(ruvex_problem problem,
                                                         ruvex_heuristic_callback callback,
                                                         void* user_data) {
  return guarded(null_handle<ruvex_ttplan>(),
                 [&] { return run_ftp(problem, callback_heuristic(callback, user_data)); });
}

}  // extern "C"
