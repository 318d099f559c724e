#include "planner/compilers/validator.hpp"

#include <algorithm>
#include <sstream>
#include <string>

#include "planner/foundation/environment.hpp"
#include "planner/foundation/log.hpp"
#include "planner/compilers/chain_steps.hpp"
#include "planner/compilers/duration_bounds.hpp"
#include "planner/foundation/errors.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/expression_printer.hpp"
#include "planner/expressions/expression_substituter.hpp"
#include "planner/model/action.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/model/types.hpp"
#include "planner/plans/search_state.hpp"
#include "planner/plans/time_triggered_plan.hpp"
#include "planner/semantics/type_checker.hpp"
#include "planner/transformations/effect.hpp"

namespace ruvex {

namespace {

constexpr std::size_t kPlaces = 5;

// Writes one line at `level` when the reporting level lets it through; the
// text is composed only then.
template <typename Compose>
void log_line(LogLevel level, Compose&& compose) {
  if (static_cast<int>(level) > Log::reporting_level_) return;
  Log line(level);
  compose(line.stream());
}

// The value of a number constant; an integer is read as a rational.
rational number(model::ExpressionFactory& f, Node* n) {
  if (f.is_rational_constant(n)) return f.get_rational_constant(n);
  return rational(f.get_integer_constant(n));
}

// A bound of one of the problem's timed conditions: a number written whole
// (`[10] g`) reads as an integer constant, as it does for the problem's
// effects; anything else but a rational constant is refused by the factory.
rational condition_bound(model::ExpressionFactory& f, Node* n) {
  if (f.is_integer_constant(n)) return rational(f.get_integer_constant(n));
  return f.get_rational_constant(n);
}

bool is_interval_start_included(model::ExpressionFactory& f, Node* interval) {
  return f.is_closed_interval(interval) || f.is_right_open_interval(interval);
}

// Whether the interval from `lo` to `hi` holds no time point: its start lies
// after its end, or both are one point and one of its ends is open.
bool is_empty_interval(model::ExpressionFactory& f, Node* interval, const rational& lo,
                       const rational& hi) {
  return lo > hi || (lo == hi && !f.is_closed_interval(interval));
}

// How long a contains condition's expression must hold unbroken inside its
// window (`[all] contains [1] p`): its duration, a number once the step's
// anchors are replaced; 0, one moment, without one.
rational contains_duration(model::ExpressionFactory& f, Node* contains) {
  if (contains->num_children < 2 || contains->children[1] == nullptr) return rational(0);
  rational d = number(f, contains->children[1]);
  return d > rational(0) ? d : rational(0);
}

}  // namespace

DurSimplifier::DurSimplifier(Environment& env, const ValueMap& substitution)
    : model::ExpressionSimplifier(env), substitution(substitution), tolerance(1e-5) {}

DurSimplifier::~DurSimplifier() = default;

bool DurSimplifier::on_duration(Node* e) const {
  auto& f = env_.expression_factory;
  return f.is_duration_anchor(e->children[0]) || f.is_duration_anchor(e->children[1]);
}

Node* DurSimplifier::walk_le(Node* e) const {
  if (!on_duration(e)) return model::ExpressionSimplifier::walk_le(e);
  auto& f = env_.expression_factory;
  Node* slack =
      f.make_lt(e->children[0], f.make_plus(e->children[1], f.make_rational_constant(tolerance)));
  return (*this)(slack);
}

Node* DurSimplifier::walk_ge(Node* e) const {
  if (!on_duration(e)) return model::ExpressionSimplifier::walk_ge(e);
  auto& f = env_.expression_factory;
  Node* slack =
      f.make_gt(e->children[0], f.make_minus(e->children[1], f.make_rational_constant(tolerance)));
  return (*this)(slack);
}

Node* DurSimplifier::walk_equals(Node* e) const {
  if (!on_duration(e)) return model::ExpressionSimplifier::walk_equals(e);
  auto& f = env_.expression_factory;
  Node* at_least = f.make_ge(e->children[0], e->children[1]);
  Node* both = f.make_and(f.make_le(e->children[0], e->children[1]), at_least);
  return (*this)(both);
}

// An assignment reaches the evaluation only as a duration constraint.
Node* DurSimplifier::walk_assign(Node* e) const {
  if (!on_duration(e)) return model::ExpressionSimplifier::walk_assign(e);
  auto& f = env_.expression_factory;
  Node* at_least = f.make_ge(e->children[0], e->children[1]);
  Node* both = f.make_and(f.make_le(e->children[0], e->children[1]), at_least);
  return (*this)(both);
}

void DurSimplifier::do_memoize_value(Node* e, Node* value) const {
  auto it = substitution.find(value);
  model::ExpressionSimplifier::do_memoize_value(e, it == substitution.end() ? value : it->second);
}

namespace {

// What the simulation does not handle: user-type members, quantifiers,
// uncertain durations and sets (grounded first, since the set compiler needs
// ground actions).
constexpr model::TransformationStep kValidatorSteps[] = {
    model::steps::kFlatten,
    model::steps::kForall,
    model::steps::kTemporalUncertainty,
    {&model::steps::has_sets_and_lifted_actions, &model::steps::action_grounder, nullptr},
    model::steps::kSets};

}  // namespace

TTValidator::TTValidator(Environment& env, std::shared_ptr<model::ProblemInstanceImpl> input)
    : EnvObject(env), chain(std::move(input)) {
  chain.apply(kValidatorSteps, model::steps::kSearchRefusals);
  problem = chain.problem();
}

TTValidator::~TTValidator() = default;

void fill_initial_state(const std::shared_ptr<model::ProblemInstanceImpl>& problem,
                        const rational& end_time, std::size_t places, ValueMap& values,
                        std::vector<Event>& events) {
  Environment& env = problem->environment();
  auto& f = env.expression_factory;
  model::ExpressionSubstituter anchors(
      env,
      {{f.make_start_anchor(), f.make_rational_constant(rational(0))},
       {f.make_end_anchor(), f.make_rational_constant(end_time)}},
      {}, false);
  model::ExpressionSimplifier simplify(env);
  for (Node* x : problem->get_expressions()) {
    Node* y = simplify(anchors(x));
    if (auto effect = get_effect(f, y, nullptr)) {
      Node* ref = f.make_fluent_reference(effect->fluent, effect->arguments);
      Node* time = effect->timing;
      if (f.is_zero(time)) {
        values[ref] = effect->value;
      } else if (f.is_rational_constant(time) || f.is_integer_constant(time)) {
        rational t = round(number(f, time), places);
        Event ev{t, t, effect->value, ref, nullptr, true, true, false};
        events.push_back(std::move(ev));
      } else {
        throw InvalidParameterError("Unsupported timing for expression: ") << print_expression(x);
      }
      continue;
    }
    if (!f.is_temporal_expression(y)) {
      events.push_back(Event{rational(0), rational(0), y, nullptr, nullptr, true, false, false});
      continue;
    }
    Node* interval = y->children[0];
    Node* body = y->children[1];
    if (f.is_point_interval(interval)) {
      rational t = round(condition_bound(f, interval->children[0]), places);
      events.push_back(Event{t, t, body, nullptr, nullptr, true, false, false});
      continue;
    }
    bool contains = false;
    rational held_for(0);
    if (f.is_contains(interval)) {
      held_for = contains_duration(f, interval);
      interval = interval->children[0];
      contains = true;
    }
    rational lo = round(condition_bound(f, interval->children[0]), places);
    rational hi = round(condition_bound(f, interval->children[1]), places);
    if (!contains && is_empty_interval(f, interval, lo, hi)) continue;
    events.push_back(Event{lo, hi, body, nullptr, nullptr, is_interval_start_included(f, interval),
                           false, contains, held_for});
  }
}

bool event_cmp(const Event& a, const Event& b) {
  if (a.start < b.start) return true;
  if (a.start > b.start) return false;
  if (a.start_included != b.start_included) return !a.start_included;
  return !a.is_effect && b.is_effect;
}

namespace {

bool scope_has_action(const model::TypeScope& scope, const std::string& name) {
  if (scope.has_action(name)) return true;
  for (const auto& [type_name, type] : scope.get_user_types()) {
    if (scope_has_action(*type, name)) return true;
  }
  return false;
}

}  // namespace

// A plan names its actions and objects; the simulation reads them through
// the plan's own action objects, so a plan of another problem would be judged
// by that other problem's actions, or fail deep inside with no word of why.
std::string TTValidator::foreign_name(const TimeTriggeredPlan& plan) const {
  auto& f = env_.expression_factory;
  for (const auto& [start, steps] : plan.get_steps()) {
    for (const auto& step : steps) {
      auto refuse = [&](const char* what, const std::string& name) {
        std::ostringstream out;
        out << "The plan names the " << what << " '" << name
            << "', which the problem does not have, in the step ";
        print_plan_execution(out, *step->action, step->parameters, step->instance.get());
        return out.str();
      };
      if (!scope_has_action(*chain.input(), step->action->name()))
        return refuse("action", step->action->name());
      if (step->instance != nullptr && !chain.input()->has_instance(step->instance->name()))
        return refuse("object", step->instance->name());
      for (Node* argument : step->parameters) {
        if (!f.is_instance_reference(argument)) continue;
        const std::string& name = f.get_instance_from_reference(argument)->name();
        if (!chain.input()->has_instance(name)) return refuse("object", name);
      }
    }
  }
  return {};
}

std::string ill_typed_step(Environment& env, const TimeTriggeredStep& step) {
  const auto& parameters = step.action->parameters();
  std::ostringstream out;
  out << "The step ";
  print_plan_execution(out, *step.action, step.parameters, step.instance.get());
  if (step.parameters.size() != parameters.size()) {
    out << " has " << step.parameters.size()
        << (step.parameters.size() == 1 ? " argument" : " arguments") << " for the "
        << parameters.size() << (parameters.size() == 1 ? " parameter" : " parameters")
        << " of its action";
    return out.str();
  }
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    Node* argument = step.parameters[i];
    const auto& expected = parameters[i]->type();
    const auto given = env.type_checker(argument);
    if (env.type_checker.compatible_operands(expected, given, false)) continue;
    out << " passes " << print_expression(argument) << ", of type " << given->reference_name()
        << ", for its parameter " << parameters[i]->name() << " of type "
        << expected->reference_name();
    return out.str();
  }
  return {};
}

bool TTValidator::check_validity(const std::shared_ptr<TimeTriggeredPlan>& plan) const {
  std::string why = foreign_name(*plan);
  if (!why.empty()) throw InvalidParameterError(why);
  // A step outside its action's parameter types is no execution of the
  // action: the simulation would read ground fluents the problem lacks, or
  // none at all for a parameter nothing reads.
  for (const auto& [start, steps] : plan->get_steps()) {
    // A plan runs from time 0, where the initial state holds: a step before
    // it has no state to start from. The plan reader refuses such a time,
    // and a plan made another way answers the same.
    if (start < rational(0)) {
      // Named outside the lambda: clang 14 captures no structured binding.
      const rational& at = start;
      log_line(LogLevel::DEBUG, [&](std::ostream& out) {
        out << "a step starts at " << at << ", before the plan's start at time 0";
      });
      return false;
    }
    for (const auto& step : steps) {
      why = ill_typed_step(env_, *step);
      if (why.empty()) continue;
      log_line(LogLevel::DEBUG, [&](std::ostream& out) { out << why; });
      return false;
    }
  }
  return simulate(plan);
}

bool TTValidator::simulate(const std::shared_ptr<TimeTriggeredPlan>& input) const {
  auto& f = env_.expression_factory;
  std::shared_ptr<TimeTriggeredPlan> plan = input;
  plan = chain.map_forward(plan);

  std::vector<Event> events;
  rational makespan(0);
  auto stretch = [&makespan](const rational& t) {
    if (t > makespan) makespan = t;
  };
  for (const auto& [start, steps] : plan->get_steps()) {
    for (const auto& step : steps) {
      // The anchors stand at the step's exact times and only the events
      // are put on the time grid: an end reckoned from a rounded start would
      // round apart from another step's end at the same instant (a step at
      // 4/3 lasting 1/3 against one at 0 lasting 5/3).
      const rational s = round(start, kPlaces);
      const rational d = step->duration;
      const rational e = start + d;
      stretch(e);
      ValueMap substitution{{f.make_start_anchor(), f.make_rational_constant(start)},
                            {f.make_duration_anchor(), f.make_rational_constant(d)},
                            {f.make_end_anchor(), f.make_rational_constant(e)}};
      const auto& parameters = step->action->parameters();
      for (std::size_t i = 0; i < parameters.size() && i < step->parameters.size(); ++i)
        substitution[f.make_parameter_reference(parameters[i])] = step->parameters[i];
      DurSimplifier w(env_, substitution);
      // An action written without a duration takes place at one instant:
      // its step is judged as one of `duration := 0`, so another duration
      // is no run of it.
      if (has_no_duration(env_, *step->action))
        events.push_back(
            Event{s, s, w(zero_duration(f)), nullptr, nullptr, true, false, false});
      for (Node* x : step->action->get_expressions()) {
        if (auto effect = get_effect(f, x, step->action)) {
          std::vector<Node*> args;
          for (Node* a : effect->arguments) args.push_back(w(a));
          Node* ref = f.make_fluent_reference(effect->fluent, args);
          Node* time = w(effect->timing);
          rational t = round(number(f, time), kPlaces);
          events.push_back(Event{t, t, w(effect->value), ref, nullptr, true, true, false});
          stretch(t);
          continue;
        }
        Node* c = w(x);
        if (!f.is_temporal_expression(c)) {
          events.push_back(Event{s, s, c, nullptr, nullptr, true, false, false});
          continue;
        }
        Node* interval = c->children[0];
        Node* body = c->children[1];
        if (f.is_point_interval(interval)) {
          rational t = round(number(f, interval->children[0]), kPlaces);
          events.push_back(Event{t, t, body, nullptr, nullptr, true, false, false});
          continue;
        }
        // A contains condition of the action is judged as one of the
        // problem: its window is the interval it carries.
        bool contains = false;
        rational held_for(0);
        if (f.is_contains(interval)) {
          held_for = contains_duration(f, interval);
          interval = interval->children[0];
          contains = true;
        }
        rational lo = round(number(f, interval->children[0]), kPlaces);
        rational hi = round(number(f, interval->children[1]), kPlaces);
        // A condition over a window that this step's duration leaves empty
        // ([start + 1, end] of a step lasting 1/7) constrains nothing, as
        // the planners read it.
        if (!contains && is_empty_interval(f, interval, lo, hi)) continue;
        events.push_back(Event{lo, hi, body, nullptr, nullptr,
                               is_interval_start_included(f, interval), false, contains,
                               held_for});
        stretch(hi);
      }
      for (const auto& effect : step->action->simulated_effects()) {
        rational time = number(f, w(effect->timing()->children[0]));
        stretch(time);
        rational t = round(time, kPlaces);
        std::vector<Node*> fluents;
        for (Node* r : effect->fluents()) fluents.push_back(w(r));
        std::vector<Node*> arguments = step->parameters;
        auto shared = effect;
        auto bound = std::make_shared<model::SimulatedEffectImpl>(
            effect->timing(), fluents,
            [shared, arguments](const SearchState* state,
                                const model::SimulatedEffectImpl::FluentIndexMap& interpretation,
                                const std::vector<Node*>&) {
              return shared->function()(state, interpretation, arguments);
            });
        events.push_back(Event{t, t, nullptr, nullptr, bound, true, true, false});
      }
    }
  }

  // The plan ends after the problem's own timed effects too, as the
  // planners place its end: a goal at the end reads what they assigned.
  {
    model::ExpressionSubstituter at_zero(
        env_, {{f.make_start_anchor(), f.make_rational_constant(rational(0))}}, {}, false);
    model::ExpressionSimplifier simplify(env_);
    for (Node* x : problem->get_expressions()) {
      auto effect = get_effect(f, simplify(at_zero(x)), nullptr);
      if (!effect) continue;
      Node* time = effect->timing;
      if (f.is_rational_constant(time) || f.is_integer_constant(time))
        stretch(round(number(f, time), kPlaces));
    }
  }

  ValueMap values;
  fill_initial_state(problem, makespan + rational(1), kPlaces, values, events);
  Interpretation interpretation;
  for (const auto& [fluent, value] : values) interpretation.emplace(fluent, interpretation.size());
  std::sort(events.begin(), events.end(), event_cmp);

  DurSimplifier v(env_, values);
  rational now(0);
  // The event time before `now`: what holds at `now`, before its effects,
  // has held since just after it.
  rational previous(0);
  ValueMap pending;
  std::vector<Event> active;
  // Whether `r`, what an expression simplified to, still reads a fluent
  // reference that no value was given: the initial state left it unset and
  // nothing assigned it since. An action that reads it does not apply (PDDL's
  // meaning of an unset function), so the plan is not valid.
  auto reads_unset = [&](Node* r) {
    std::vector<Node*> pending{r};
    while (!pending.empty()) {
      Node* n = pending.back();
      pending.pop_back();
      if (f.is_fluent_reference(n) && values.count(n) == 0 &&
          std::all_of(n->begin(), n->end(),
                      [&](Node* a) { return f.is_constant(a) || f.is_instance_reference(a); })) {
        log_line(LogLevel::DEBUG, [&](std::ostream& out) {
          out << print_expression(n) << " is read while it has no value";
        });
        return true;
      }
      pending.insert(pending.end(), n->begin(), n->end());
    }
    return false;
  };
  auto evaluate_condition = [&](Node* e) {
    Node* r = v(e);
    if (!f.is_boolean_constant(r) && reads_unset(r)) return false;
    if (!f.is_boolean_constant(r))
      throw InvalidParameterError("Unable to simplify to a constant! ")
          << print_expression(e) << " -> " << print_expression(r);
    return f.get_boolean_constant(r);
  };
  // A contains condition with a duration whose expression holds from just
  // after `since` up to `until` (inside its window): the run it belongs to
  // starts where it began holding unbroken, or here; whether that run has
  // lasted its duration. Called only when the expression holds.
  auto held_long_enough = [](Event& c, const rational& since, const rational& until) {
    if (!c.holding) {
      c.holding = true;
      c.held_since = since > c.start ? since : c.start;
    }
    return until - c.held_since >= c.held_for;
  };
  auto ground = [&](Node* ref) {
    if (ref->num_children == 0) return ref;
    std::vector<Node*> args;
    for (Node* a : *ref) args.push_back(v(a));
    return f.make_fluent_reference(f.get_fluent_from_reference(ref), args);
  };
  auto double_effect = [&](Node* ref) {
    log_line(LogLevel::DEBUG, [&](std::ostream& out) {
      out << "Double effect on " << print_expression(ref) << " at the same time!";
    });
    return false;
  };

  for (const Event& ev : events) {
    const rational& t = ev.start;
    if (t != now) {
      if (!pending.empty()) {
        for (const auto& [ref, value] : pending) values[ref] = value;
        v.clear_memoization();
        pending.clear();
      }
      previous = now;
      now = t;
    }
    log_line(LogLevel::DEBUG, [&](std::ostream& out) { out << "Simulation Time: " << t; });
    if (Log::reporting_level_ >= static_cast<int>(LogLevel::TRACE)) {
      for (const auto& entry : values) {
        log_line(LogLevel::TRACE, [&](std::ostream& out) { out << "Current State:"; });
        log_line(LogLevel::TRACE, [&](std::ostream& out) {
          out << print_expression(entry.first) << " := " << print_expression(entry.second);
        });
      }
    }
    if (!ev.is_effect) {
      if (ev.start != ev.end || ev.is_contains) {
        active.push_back(ev);
      } else if (!evaluate_condition(ev.expression)) {
        log_line(LogLevel::DEBUG, [&](std::ostream& out) {
          out << "Condition " << print_expression(ev.expression) << " is violated!";
        });
        return false;
      }
    } else if (ev.fluent) {
      Node* ref = ground(ev.fluent);
      if (pending.count(ref) != 0) return double_effect(ref);
      Node* r = v(ev.expression);
      if (!f.is_constant(r) && !f.is_instance_reference(r) && reads_unset(r)) return false;
      if (!f.is_constant(r) && !f.is_instance_reference(r))
        throw InvalidParameterError("Unable to simplify to a constant! ")
            << print_expression(ev.expression) << " -> " << print_expression(r);
      log_line(LogLevel::DEBUG, [&](std::ostream& out) {
        out << "Assigning " << print_expression(ref) << " := " << print_expression(r);
      });
      pending[ref] = r;
    } else {
      SearchState state(interpretation.size(), 0);
      for (const auto& [fluent, value] : values) state.set_value(interpretation, fluent, value);
      std::vector<Node*> results =
          ev.simulated_effect->function()(&state, interpretation, std::vector<Node*>{});
      const auto& fluents = ev.simulated_effect->fluents();
      if (results.size() < fluents.size())
        throw InternalError("A simulated effect returned fewer values than it has fluents");
      for (std::size_t i = 0; i < fluents.size(); ++i) {
        Node* ref = ground(fluents[i]);
        if (pending.count(ref) != 0) return double_effect(ref);
        log_line(LogLevel::DEBUG, [&](std::ostream& out) {
          out << "Assigning " << print_expression(ref) << " := " << print_expression(results[i]);
        });
        pending[ref] = results[i];
      }
    }
    for (std::size_t i = 0; i < active.size();) {
      Event& c = active[i];
      if (t >= c.end && c.held_for > rational(0)) {
        // The state in force since the last event time reaches the window's
        // end; with the run it continues, it must have lasted long enough.
        if (c.start < t && evaluate_condition(c.expression) &&
            held_long_enough(c, previous, c.end)) {
          active.erase(active.begin() + static_cast<std::ptrdiff_t>(i));
          continue;
        }
        log_line(LogLevel::DEBUG, [&](std::ostream& out) {
          out << "Contains condition " << print_expression(c.expression) << " does not hold for "
              << c.held_for << " inside its window!";
        });
        return false;
      }
      if (t >= c.end) {
        // The state in force since the last event time held inside the
        // window (the condition was still open then): a change made at that
        // time may satisfy it. A closed window of one instant holds the state
        // there, as a condition at that point reads it.
        if (c.is_contains && (c.start < t || c.start_included) &&
            evaluate_condition(c.expression)) {
          log_line(LogLevel::DEBUG, [&](std::ostream& out) {
            out << "Contains condition " << print_expression(c.expression) << " satisfied before "
                << t;
          });
          active.erase(active.begin() + static_cast<std::ptrdiff_t>(i));
          continue;
        }
        if (c.is_contains) {
          log_line(LogLevel::DEBUG, [&](std::ostream& out) {
            out << "Contains condition " << print_expression(c.expression) << " is violated!";
          });
          return false;
        }
        // The state in force since the last event time lasts up to the
        // condition's end: a change made then must still keep it.
        if (!evaluate_condition(c.expression)) {
          log_line(LogLevel::DEBUG, [&](std::ostream& out) {
            out << "Durative Condition " << print_expression(c.expression)
                << " is violated at time " << c.end;
          });
          return false;
        }
        active.erase(active.begin() + static_cast<std::ptrdiff_t>(i));
        continue;
      }
      if ((c.start_included || c.start < t) && c.held_for > rational(0)) {
        if (!evaluate_condition(c.expression)) {
          c.holding = false;
          ++i;
          continue;
        }
        if (held_long_enough(c, previous, t)) {
          log_line(LogLevel::DEBUG, [&](std::ostream& out) {
            out << "Contains condition " << print_expression(c.expression) << " held for "
                << c.held_for << " by time " << t;
          });
          active.erase(active.begin() + static_cast<std::ptrdiff_t>(i));
          continue;
        }
        ++i;
        continue;
      }
      if (c.start_included || c.start < t) {
        bool holds = evaluate_condition(c.expression);
        if (!c.is_contains && !holds) {
          log_line(LogLevel::DEBUG, [&](std::ostream& out) {
            out << "Durative Condition " << print_expression(c.expression)
                << " is violated at time " << t;
          });
          return false;
        }
        if (c.is_contains && holds) {
          log_line(LogLevel::DEBUG, [&](std::ostream& out) {
            out << "Contains condition " << print_expression(c.expression) << " satisfied at time "
                << t;
          });
          active.erase(active.begin() + static_cast<std::ptrdiff_t>(i));
          continue;
        }
      }
      ++i;
    }
  }
  // Conditions still running after the last event time hold in the state
  // its effects leave, which lasts up to their ends.
  if (!active.empty()) {
    for (const auto& [ref, value] : pending) values[ref] = value;
    v.clear_memoization();
    for (Event& c : active) {
      if (evaluate_condition(c.expression) &&
          (c.held_for == rational(0) || held_long_enough(c, now, c.end)))
        continue;
      log_line(LogLevel::DEBUG, [&](std::ostream& out) {
        if (c.is_contains)
          out << "Contains condition " << print_expression(c.expression) << " is violated!";
        else
          out << "Durative Condition " << print_expression(c.expression)
              << " is violated at time " << c.end;
      });
      return false;
    }
  }
  return true;
}

}  // namespace ruvex
