/*
 * Turns a planning problem into LTL formulas over symbolic state variables and prints them as an
 * SMV model. The constructor transforms the problem, creates the variables and groups the effects
 * by fluent; the encode operations read those tables and leave them unchanged. Terms of the
 * problem pass through a walker, one for the problem itself and one per action, which looks its
 * variables up in this encoder. A formula under no temporal operator speaks of the first state,
 * and one under next or X of the following state. Printing joins domain, problem and frame
 * condition and negates the result.
 */
#include "planner/languages/ltl_encoder.hpp"

#include <ostream>

#include "planner/foundation/environment.hpp"
#include "planner/compilers/chain_steps.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/action.hpp"
#include "planner/model/model_factory.hpp"
#include "planner/model/problem_instance.hpp"

namespace ruvex::ltl {

namespace {

// The encoding covers flat, quantifier-free, ground problems without
// uncertain durations or sets.
constexpr model::TransformationStep kLtlSteps[] = {model::steps::kFlatten, model::steps::kForall,
                                                   model::steps::kTemporalUncertainty,
                                                   model::steps::kGroundAll, model::steps::kSets};

// An interval with one or two bounds; anything else in an interval's place
// adds no formula.
bool ltl_has_bound(const Node* interval) {
  // Callers read children[0] as the lower bound once this holds, so the kind and the child count
  // are settled before that access.
  return model::kind_of(interval) == model::ExpressionKind::INTERVAL &&
         (interval->num_children == 1 || interval->num_children == 2);
}

template <typename Map>
Node* ltl_lookup(const Map& map, const typename Map::key_type& key, const char* what) {
  auto found = map.find(key);
  // Throwing here keeps a missing entry from entering a formula as a null node and surfacing far
  // from its cause.
  if (found == map.end()) throw InternalError("The LTL encoding has no ") << what;
  return found->second;
}

}  // namespace

std::string get_fresh_variable_name(std::string base, std::unordered_set<std::string>& used) {
  // With `used` holding x and x_0, the base x gives x_1. The suffix is put on the base anew each
  // time, so x_0_1 does not arise.
  std::string candidate = base;
  for (unsigned long counter = 0; used.contains(candidate); ++counter)
    candidate = base + "_" + std::to_string(counter);
  used.insert(candidate);
  return candidate;
}

// The walkers receive this encoder while its tables are still empty, so no term may be translated
// before the body has filled them. Names are claimed in the order fluents, actions, clock, which
// decides who keeps the plain name when two collide.
LtlEncoder::LtlEncoder(Environment& env, std::shared_ptr<model::ProblemInstanceImpl> problem)
    : env_(env),
      problem_(std::move(problem)),
      ef_(&env.expression_factory),
      problem_walker_(env, *this, nullptr) {
  {
    // Only the result is kept: nothing is mapped back through the encoding.
    model::TransformationChain chain(problem_);
    // This has to come before anything is read from the problem: the tables below hold addresses
    // of the transformed problem's actions and instances, not of those passed in.
    chain.apply(kLtlSteps, model::steps::kSearchRefusals);
    problem_ = chain.problem();
  }

  // The key is the address of the action object, so walker() finds an action taken from problem_
  // but not an equally named one from another problem.
  for (const auto& [name, action] : problem_->get_actions())
    action_walkers_.emplace(action.get(), std::make_unique<AnmlToLtl>(env_, *this, action));

  model::ModelFactory& mf = *env_.model_factory;
  for (const auto& [name, fluent] : problem_->get_fluents()) {
    auto type = fluent->type();
    Node* v = nullptr;
    if (type->is_user_defined()) {
      // Instances are encoded as integers.
      v = new_variable(name, mf.make_integer_type());
    } else if (type->is_integer()) {
      v = new_variable(name, type);
      // Bounds 0 and 10 add v >= 0 and v <= 10 to bound_constraints_, and a missing bound adds
      // nothing. They are plain state formulas until encode_domain puts them under G.
      auto* numeric = static_cast<const model::IntegerTypeBase*>(type.get());
      if (numeric->has_lower_bound())
        bound_constraints_.push_back(
            ltl_.make_ge(v, ltl_.make_integer_constant(numeric->lower_bound())));
      if (numeric->has_upper_bound())
        bound_constraints_.push_back(
            ltl_.make_le(v, ltl_.make_integer_constant(numeric->upper_bound())));
    } else if (type->is_rational()) {
      v = new_variable(name, type);
      auto* numeric = static_cast<const model::RationalTypeBase*>(type.get());
      if (numeric->has_lower_bound())
        bound_constraints_.push_back(
            ltl_.make_ge(v, ltl_.make_rational_constant(numeric->lower_bound())));
      if (numeric->has_upper_bound())
        bound_constraints_.push_back(
            ltl_.make_le(v, ltl_.make_rational_constant(numeric->upper_bound())));
    } else if (type->is_boolean()) {
      v = new_variable(name, type);
    } else {
      // Refusing other types here leaves integer, rational and boolean variables in the table, the
      // three cases that print_smv_planning_model declares.
      throw LtlEncoderError("") << "Fluent type not supported";
    }
    fluent_variables_.emplace(name, v);
  }

  for (const auto& [name, action] : problem_->get_actions()) {
    actions_by_name_.emplace(name, action);
    // If a fluent is already called move, the flag of an action move is named move_0, but its key
    // stays move. Look variables up by the action's own name, not by the printed one.
    action_variables_.emplace(name, new_variable(name, mf.make_boolean_type()));
    start_variables_.emplace(name, new_variable("start_" + name + "__", mf.make_rational_type()));
    duration_variables_.emplace(name,
                                new_variable("duration_" + name + "__", mf.make_rational_type()));
  }
  time_ = new_variable("t__", mf.make_rational_type());
  end_of_time_ = new_variable("end_of_time__", mf.make_rational_type());

  // Numbering follows the iteration order of the instances, so three of them become 0, 1 and 2. A
  // fluent of a user-defined type is compared with these numbers.
  long number = 0;
  for (const auto& [name, instance] : problem_->get_instances())
    instance_constants_.emplace(instance.get(), ltl_.make_integer_constant(integer(number++)));

  // The is_effect test guards the rest: it ensures that the left side of the assignment is a
  // fluent reference whose name can be asked for. In a timed effect the assignment is the second
  // child, after the interval.
  for (Node* e : problem_->get_expressions())
    if (is_effect(e))
      problem_effects_[ef_->get_fluent_from_reference(
                              (ef_->is_temporal_expression(e) ? e->children[1] : e)->children[0])
                           ->name()]
          .push_back(e);
  // Each effect is stored with its action because the formulas later need that action's walker and
  // flag.
  for (const auto& [name, action] : problem_->get_actions())
    for (Node* e : action->get_expressions())
      if (is_effect(e))
        action_effects_[ef_->get_fluent_from_reference(
                               (ef_->is_temporal_expression(e) ? e->children[1] : e)->children[0])
                            ->name()]
            .emplace_back(action, e);
}

LtlEncoder::~LtlEncoder() = default;

Node* LtlEncoder::new_variable(const std::string& base, std::shared_ptr<model::TypeBase> type) {
  return ltl_.make_variable_reference(
      ltl_.make_variable(get_fresh_variable_name(base, used_names_), std::move(type)));
}

// An assignment to the duration anchor is not an effect, and neither is one timed by an interval
// other than a point.
bool LtlEncoder::is_effect(Node* e) const {
  auto fluent_assignment = [&](Node* n) {
    return ef_->is_assign(n) && ef_->is_fluent_reference(n->children[0]);
  };
  if (fluent_assignment(e)) return true;
  return ef_->is_temporal_expression(e) && ef_->is_point_interval(e->children[0]) &&
         fluent_assignment(e->children[1]);
}

Node* LtlEncoder::start_variable(const model::ActionImpl& action) const {
  return ltl_lookup(start_variables_, action.name(), "start variable for this action");
}

Node* LtlEncoder::duration_variable(const model::ActionImpl& action) const {
  return ltl_lookup(duration_variables_, action.name(), "duration variable for this action");
}

Node* LtlEncoder::fluent_variable(const std::string& fluent_name) const {
  return ltl_lookup(fluent_variables_, fluent_name, "variable for this fluent");
}

Node* LtlEncoder::instance_constant(const model::InstanceImpl* instance) const {
  return ltl_lookup(instance_constants_, instance, "constant for this instance");
}

AnmlToLtl& LtlEncoder::walker(const model::ActionImpl& action) const {
  auto found = action_walkers_.find(&action);
  if (found == action_walkers_.end()) throw InternalError("The LTL encoding has no such action");
  return *found->second;
}

// Collects conjuncts in a fixed order: clock, bounds, end of the run, progress, then timing and
// conditions per action, and last the action effects.
Node* LtlEncoder::encode_domain() {
  LtlExpressionFactory& l = ltl_;
  Node* T = time_;
  Node* E = end_of_time_;
  Node* zero = l.make_rational_constant(rational(0));
  std::vector<Node*> d;
  d.push_back(l.make_equals(T, zero));
  // The end of the run is an unknown that keeps one value in all states, so the test E > 0 on the
  // first state is enough.
  d.push_back(l.make_g(l.make_equals(E, l.make_next(E))));
  d.push_back(l.make_gt(E, zero));
  // Building operands in statements of their own fixes the order in which nodes are created; C++
  // leaves the evaluation order of arguments within one call open.
  Node* clock_advances = l.make_lt(T, l.make_next(T));
  Node* running = l.make_lt(T, E);
  d.push_back(l.make_g(l.make_imply(running, clock_advances)));
  for (Node* c : bound_constraints_) d.push_back(l.make_g(c));

  // Once the run has ended nothing changes any more.
  std::vector<Node*> frozen;
  for (const auto& [name, v] : fluent_variables_)
    frozen.push_back(l.make_equals(v, l.make_next(v)));
  // With s = dv = 0 and T >= E > 0, the equation T = s + dv cannot hold once the run has ended. An
  // action that starts therefore has to meet its end before the clock reaches E, and none can
  // start afterwards, which is why the action flags need no entry here.
  for (const auto& [name, s] : start_variables_) frozen.push_back(l.make_equals(s, zero));
  for (const auto& [name, dv] : duration_variables_) frozen.push_back(l.make_equals(dv, zero));
  frozen.push_back(l.make_equals(T, l.make_next(T)));
  Node* all_frozen = l.make_and(frozen);
  Node* ended = l.make_ge(T, E);
  d.push_back(l.make_g(l.make_imply(ended, all_frozen)));

  // Before the end every step changes something.
  std::vector<Node*> changes;
  for (const auto& [name, v] : fluent_variables_)
    changes.push_back(l.make_not(l.make_equals(v, l.make_next(v))));
  for (const auto& [name, a] : action_variables_)
    changes.push_back(l.make_not(l.make_equals(a, l.make_next(a))));
  Node* some_change = l.make_or(changes);
  // The test looks at the next state, so the step on which the clock reaches or passes E may leave
  // all fluents and flags as they are.
  Node* runs_on = l.make_x(l.make_lt(T, E));
  d.push_back(l.make_g(l.make_imply(runs_on, some_change)));

  // With all flags false in the first state, each activation shows as a change from false to true.
  // The earliest one falls on the second state, where the clock is already past 0.
  for (const auto& [name, a] : action_variables_) d.push_back(l.make_not(a));

  for (const auto& [name, action] : actions_by_name_) {
    AnmlToLtl& W = walker(*action);
    Node* a = action_variables_.at(name);
    Node* s = start_variables_.at(name);
    Node* dv = duration_variables_.at(name);
    // Since this applies whenever the flag is true in the next state, s and dv already have their
    // values one step before the activation and keep them while the flag stays true.
    Node* unchanged =
        l.make_and({l.make_equals(l.make_next(dv), dv), l.make_equals(l.make_next(s), s)});
    Node* running_next = l.make_x(a);
    d.push_back(l.make_g(l.make_imply(running_next, unchanged)));
    Node* ends_on_time = l.make_equals(T, l.make_plus(s, dv));
    Node* stops_next = l.make_x(l.make_not(a));
    // For a start at 2 and a duration of 3, the flag has to hold until a state whose clock is 5
    // and whose successor has the flag false. The clock must hit 5 exactly; stepping over it does
    // not satisfy the formula.
    Node* runs_to_end = l.make_x(l.make_u(a, l.make_and(stops_next, ends_on_time)));
    Node* starts_now = l.make_x(l.make_equals(s, T));
    Node* start_effects = l.make_and(starts_now, runs_to_end);
    Node* starting = l.make_and(l.make_not(a), running_next);
    d.push_back(l.make_g(l.make_imply(starting, start_effects)));
    for (Node* e : action->get_expressions()) {
      Node* interval;
      Node* body;
      if (ef_->is_temporal_expression(e)) {
        interval = e->children[0];
        body = e->children[1];
      } else {
        // A condition without an interval is treated as one at the start of the action.
        interval = ef_->make_point_interval(ef_->make_start_anchor());
        body = e;
      }
      // The activation step of the action, reached at time t.
      auto starts_at = [&](Node* t, bool strict) {
        // Both forms describe the step that crosses t, seen from the state before it. For t = 2,
        // the step from 1 to 2 meets the non-strict form, and a step from 2 to 3 meets the strict
        // one. The condition is thus asked of the state before the crossing, not of the one after
        // it.
        return strict ? l.make_and(
                            {l.make_x(a), l.make_le(T, l.make_next(t)), l.make_x(l.make_gt(T, t))})
                      : l.make_and(
                            {l.make_x(a), l.make_lt(T, l.make_next(t)), l.make_x(l.make_ge(T, t))});
      };
      if (ef_->is_assign(body)) {
        // The duration is the one assignment handled in this loop; effects on fluents are encoded
        // from action_effects_ further down.
        if (ef_->is_duration_anchor(body->children[0]) && ltl_has_bound(interval)) {
          Node* t = W(interval->children[0]);
          d.push_back(l.make_g(l.make_imply(starts_at(t, false), W(body))));
        }
        continue;
      }
      if (ef_->is_contains(interval)) throw LtlEncoderError("") << "'contains' is not supported.";
      if (!ltl_has_bound(interval)) continue;
      Node* lower = W(interval->children[0]);
      Node* c = W(body);
      if (ef_->is_point_interval(interval)) {
        d.push_back(l.make_g(l.make_imply(starts_at(lower, false), c)));
      } else if ((ef_->is_closed_interval(interval) || ef_->is_right_open_interval(interval)) &&
                 interval->num_children == 2) {
        Node* upper = W(interval->children[1]);
        // Take the interval from 2 to 5 and clock values 1, 2, 4, 5. The crossing formula asks c
        // of the state at 1 and the second formula of those at 2 and 4. Closed and right-open
        // intervals get the same formulas.
        d.push_back(l.make_g(l.make_imply(starts_at(lower, false), c)));
        d.push_back(
            l.make_g(l.make_imply(l.make_and({a, l.make_ge(T, lower), l.make_lt(T, upper)}), c)));
      } else if ((ef_->is_open_interval(interval) || ef_->is_left_open_interval(interval)) &&
                 interval->num_children == 2) {
        Node* upper = W(interval->children[1]);
        // With the same bounds and clock values, the strict crossing is the step from 2 to 4, so c
        // is asked of the states at 2 and 4 but not at 1. What holds just before the lower bound
        // does not matter here.
        d.push_back(l.make_g(l.make_imply(starts_at(lower, true), c)));
        d.push_back(
            l.make_g(l.make_imply(l.make_and({a, l.make_gt(T, lower), l.make_lt(T, upper)}), c)));
      }
    }
  }

  for (const auto& [fluent, effects] : action_effects_) {
    Node* v = fluent_variables_.at(fluent);
    for (const auto& [action, e] : effects) {
      AnmlToLtl& W = walker(*action);
      Node* a = action_variables_.at(action->name());
      Node* t;
      Node* x;
      if (ef_->is_temporal_expression(e)) {
        t = W(e->children[0]->children[0]);
        x = W(e->children[1]->children[1]);
      } else {
        t = start_variables_.at(action->name());
        x = W(e->children[1]);
      }
      Node* takes_value = l.make_equals(v, x);
      Node* at_time = l.make_equals(T, t);
      // Unlike a condition, which accepts a step across its time, an effect needs a state whose
      // clock equals t. For a start at 3 and an effect 2 later, the run must have a state at clock
      // 5 in which v equals x.
      Node* effect = l.make_x(l.make_u(a, l.make_and(at_time, takes_value)));
      Node* running_next = l.make_x(a);
      Node* starting = l.make_and(l.make_not(a), running_next);
      d.push_back(l.make_g(l.make_imply(starting, effect)));
    }
  }
  return l.make_and(d);
}

// Builds one implication per fluent: if its value differs in the next state, a cause must be due
// there. With no causes collected the disjunction is empty, so the fluent keeps its value
// throughout. Leaving out the problem effects also removes timed initial literals as an
// explanation for a change.
Node* LtlEncoder::encode_frame_condition(bool leave_out_problem_effects) {
  LtlExpressionFactory& l = ltl_;
  Node* T = time_;
  std::vector<Node*> frame;
  std::vector<Node*> causes;
  std::vector<Node*> formula;
  for (const auto& [name, fluent] : problem_->get_fluents()) {
    Node* v = fluent_variables_.at(name);
    causes.clear();
    if (!leave_out_problem_effects) {
      if (auto found = problem_effects_.find(name); found != problem_effects_.end())
        for (Node* e : found->second) {
          Node* t = problem_walker_(ef_->is_temporal_expression(e) ? e->children[0]->children[0]
                                                                   : ef_->make_start_anchor());
          causes.push_back(l.make_x(l.make_equals(T, t)));
        }
    }
    if (auto found = action_effects_.find(name); found != action_effects_.end())
      for (const auto& [action, e] : found->second) {
        Node* t = walker(*action)(ef_->is_temporal_expression(e) ? e->children[0]->children[0]
                                                                 : ef_->make_start_anchor());
        // X covers the flag as well as the time, because both are judged in the state where the
        // new value appears.
        causes.push_back(
            l.make_x(l.make_and(action_variables_.at(action->name()), l.make_equals(T, t))));
      }
    // One of the causes, and never two at once.
    formula.clear();
    formula.push_back(l.make_or(causes));
    // Three causes give three excluded pairs, and the number grows with the square of the causes.
    // The exclusion stands inside the implication, so it binds on steps that change the fluent.
    for (std::size_t i = 0; i < causes.size(); ++i)
      for (std::size_t j = i + 1; j < causes.size(); ++j)
        formula.push_back(l.make_not(l.make_and(causes[i], causes[j])));
    Node* explained = l.make_and(formula);
    Node* changes = l.make_not(l.make_equals(v, l.make_next(v)));
    frame.push_back(l.make_g(l.make_imply(changes, explained)));
  }
  return l.make_and(frame);
}

Node* LtlEncoder::encode_tils() {
  LtlExpressionFactory& l = ltl_;
  std::vector<Node*> r;
  for (const auto& [fluent, effects] : problem_effects_) {
    Node* v = fluent_variables_.at(fluent);
    for (Node* e : effects) {
      if (!ef_->is_temporal_expression(e)) {
        r.push_back(l.make_equals(v, problem_walker_(e->children[1])));
        continue;
      }
      Node* tp = e->children[0]->children[0];
      Node* x = problem_walker_(e->children[1]->children[1]);
      // Time zero is the first state, so a plain equation outside any temporal operator states the
      // initial value.
      if (ef_->is_zero(tp) || ef_->is_start_anchor(tp)) {
        r.push_back(l.make_equals(v, x));
      } else {
        Node* t = problem_walker_(tp);
        // A literal at 5 needs E > 5 and a state whose clock is exactly 5 with the value in place.
        // From E on the clock stands still, so the end has to lie beyond the literal.
        r.push_back(l.make_gt(end_of_time_, t));
        Node* takes_value = l.make_equals(v, x);
        Node* at_time = l.make_equals(time_, t);
        r.push_back(l.make_f(l.make_and(at_time, takes_value)));
      }
    }
  }
  return l.make_and(r);
}

Node* LtlEncoder::encode_goals() {
  LtlExpressionFactory& l = ltl_;
  Node* T = time_;
  Node* E = end_of_time_;
  std::vector<Node*> r;
  for (Node* e : problem_->get_expressions()) {
    if (!ef_->is_temporal_expression(e)) continue;
    Node* interval = e->children[0];
    Node* body = e->children[1];
    // Timed assignments are skipped because encode_tils deals with the problem's effects; untimed
    // expressions were skipped just above.
    if (ef_->is_assign(body)) continue;
    if (ef_->is_contains(interval)) throw LtlEncoderError("") << "'contains' is not supported.";
    if (!ltl_has_bound(interval)) continue;
    Node* lower = problem_walker_(interval->children[0]);
    Node* c = problem_walker_(body);
    // The clock reaches the lower bound, or starts on it.
    Node* reached_next = l.make_x(l.make_ge(T, lower));
    Node* before = l.make_lt(T, lower);
    Node* reaches = l.make_g(l.make_imply(l.make_and(before, reached_next), c));
    // When the lower bound is 0 the clock starts on it, so no earlier state exists from which a
    // step could cross it. This formula asks c of the state at 0 instead.
    auto at_zero = [&] {
      Node* clock_zero = l.make_equals(T, l.make_rational_constant(rational(0)));
      Node* on_lower = l.make_equals(T, lower);
      return l.make_g(l.make_imply(l.make_and(on_lower, clock_zero), c));
    };
    if (ef_->is_point_interval(interval)) {
      // Without this a run could end before the bound, and the implications would hold merely
      // because their left sides never come true.
      r.push_back(l.make_ge(E, lower));
      r.push_back(reaches);
      r.push_back(at_zero());
    } else if ((ef_->is_closed_interval(interval) || ef_->is_right_open_interval(interval)) &&
               interval->num_children == 2) {
      Node* upper = problem_walker_(interval->children[1]);
      r.push_back(l.make_ge(E, upper));
      r.push_back(reaches);
      Node* below_upper = l.make_lt(T, upper);
      Node* from_lower = l.make_ge(T, lower);
      r.push_back(l.make_g(l.make_imply(l.make_and(from_lower, below_upper), c)));
      // For an interval from 0 to 0 the range formula above is empty and no step crosses the
      // bound, which leaves this conjunct as the one that demands c.
      r.push_back(at_zero());
    } else if ((ef_->is_open_interval(interval) || ef_->is_left_open_interval(interval)) &&
               interval->num_children == 2) {
      Node* upper = problem_walker_(interval->children[1]);
      r.push_back(l.make_ge(E, upper));
      // No extra case for clock 0 is needed: the left side includes T = lower, so for a lower
      // bound of 0 the first step already triggers it.
      Node* passed_next = l.make_x(l.make_gt(T, lower));
      Node* not_past = l.make_le(T, lower);
      r.push_back(l.make_g(l.make_imply(l.make_and(not_past, passed_next), c)));
      Node* below_upper = l.make_lt(T, upper);
      Node* past_lower = l.make_gt(T, lower);
      r.push_back(l.make_g(l.make_imply(l.make_and(past_lower, below_upper), c)));
    }
  }
  return l.make_and(r);
}

Node* LtlEncoder::encode_problem() {
  // Goals are built before the initial literals although they come second in the conjunction;
  // swapping the statements changes the order of node creation.
  Node* goals = encode_goals();
  Node* tils = encode_tils();
  return ltl_.make_and(tils, goals);
}

void LtlEncoder::print_smv_planning_model(std::ostream& out) {
  out << "MODULE main\nVAR\n";
  auto declare = [&](Node* reference, const char* suffix) {
    out << "  " << print_ltl_expression(reference) << suffix << "\n";
  };
  declare(time_, " : real;");
  declare(end_of_time_, " : real;");
  for (const auto& [name, a] : action_variables_) declare(a, " : boolean;");
  for (const auto& [name, s] : start_variables_) declare(s, " : real;");
  for (const auto& [name, dv] : duration_variables_) declare(dv, " : real;");
  for (const auto& [name, v] : fluent_variables_) {
    // The type is read from the variable, not the fluent, so fluents over instances are declared
    // as integers. Numeric bounds do not appear in the declarations; they are part of the domain
    // formula.
    const auto& type = ltl_.get_variable_from_reference(v)->type();
    if (type->is_boolean())
      declare(v, " : boolean;");
    else if (type->is_integer())
      declare(v, " : integer;");
    else if (type->is_rational())
      declare(v, " : real;");
  }
  out << "LTLSPEC\n";
  Node* domain = encode_domain();
  Node* problem = encode_problem();
  Node* frame = encode_frame_condition(false);
  // The negation makes the property false exactly when some run meets all three parts, so a
  // checker's counterexample is such a run.
  out << print_ltl_expression(ltl_.make_not(ltl_.make_and({domain, problem, frame}))) << ";\n";
}

}  // namespace ruvex::ltl
