#include "planner/smt/smt.hpp"

#include <algorithm>
#include <chrono>
#include <ostream>

#include "planner/foundation/environment.hpp"
#include "planner/foundation/interrupt.hpp"
#include "planner/foundation/log.hpp"
#include "planner/classical/is_effect.hpp"
#include "planner/compilers/chain_steps.hpp"
#include "planner/compilers/duration_bounds.hpp"
#include "planner/expressions/analysis_walkers.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/expressions/hash.hpp"
#include "planner/model/expression_printer.hpp"
#include "planner/semantics/simplifier.hpp"
#include "planner/model/action.hpp"
#include "planner/model/domain.hpp"
#include "planner/model/fluent.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/model/types.hpp"
#include "planner/model/user_type.hpp"
#include "planner/plans/time_triggered_plan.hpp"
#include "planner/smt/lintova.hpp"
#include "planner/transformations/effect.hpp"

namespace ruvex {

namespace {

namespace steps = model::steps;

// Sets only compile once the actions are ground.
constexpr model::TransformationStep kSmtSteps[] = {
    steps::kFlatten,
    steps::kForall,
    steps::kTemporalUncertainty,
    steps::kDefinedReads,
    {&steps::has_sets_and_lifted_actions, &steps::action_grounder, nullptr},
    steps::kSets,
};

bool logs(LogLevel level) { return static_cast<int>(level) <= Log::reporting_level_; }

std::vector<std::uint64_t> ids_of(const std::vector<Node*>& nodes) {
  std::vector<std::uint64_t> ids;
  ids.reserve(nodes.size());
  for (Node* n : nodes) ids.push_back(n->id);
  return ids;
}

}  // namespace

std::size_t SmtPlanner::WalkerKeyHash::operator()(const WalkerKey& k) const {
  // The action is told apart by address here only to pick a bucket; the
  // table is never iterated.
  std::uint64_t h = hash_combine(0, reinterpret_cast<std::uintptr_t>(k.action));
  h = hash_combine(h, k.fluent_step);
  h = hash_combine(h, k.action_step);
  h = hash_combine(h, k.argument_step);
  h = hash_combine(h, k.horizon);
  return static_cast<std::size_t>(hash_combine(h, k.abstract ? 1 : 0));
}

SmtPlanner::SmtPlanner(Environment& env, std::shared_ptr<model::ProblemInstanceImpl> problem)
    : Planner(env, std::move(problem)), factory_(env) {
  apply(kSmtSteps, steps::kSearchRefusals);
  model::ExpressionFactory& ef = env.expression_factory;
  model::ExpressionSimplifier simplifier(env);
  auto add_effects = [&](const model::ExpressionScope& scope,
                         const std::shared_ptr<model::ActionImpl>& action) {
    for (Node* e : scope.get_expressions()) {
      if (auto effect = get_effect(ef, simplifier(e), action))
        effects_[effect->fluent->name()].push_back(std::move(effect));
    }
  };
  add_effects(*this->problem, nullptr);
  for (const auto& [name, action] : this->problem->get_actions()) add_effects(*action, action);
  std::uint64_t number = 0;
  for (const auto& [name, inst] : this->problem->get_instances()) {
    Node* n = factory_.make_rational_constant(rational(static_cast<unsigned long>(number++)));
    instance_numbers_.emplace_back(inst, n);
    instance_by_name_.emplace(name, n);
  }
}

SmtPlanner::~SmtPlanner() = default;

std::shared_ptr<Plan> SmtPlanner::solve() {
  const Configuration& configuration = environment().configuration;
  model::ExpressionSimplifier simplifier(environment());
  const std::int64_t max_horizon = configuration.options().smt_max_horizon;
  if (max_horizon < 3) return nullptr;
  // The best plan complete by its last concrete step found so far, and its
  // objective's value: the optimum of a horizon may leave the plan to the
  // abstract step at every horizon (its relaxed conditions can rank a plan
  // that cannot be completed first), and a complete plan is still a plan.
  std::shared_ptr<TimeTriggeredPlan> best;
  rational best_value;
  // Under a final-value metric a longer plan may end with a better value
  // (an action done once more), and no abstract step bounds the longer
  // plans: every horizon up to the bound is tried and its optimum kept
  // where it ranks first.
  std::shared_ptr<TimeTriggeredPlan> best_final;
  rational best_final_value;
  for (std::uint64_t h = 2; h < static_cast<std::uint64_t>(max_horizon); ++h) {
    const bool optimal = configuration.options().smt_optimal;
    std::shared_ptr<smt::SmtSolver> solver = factory_.make_smt_solver(optimal);
    if (logs(LogLevel::INFO)) {
      Log line(LogLevel::INFO);
      line.stream() << "[SMTPlanner] h: " << h;
    }
    const auto started = std::chrono::steady_clock::now();
    final_objective_ = nullptr;
    const bool abstract =
        optimal && encode_optimization_objectives(
                       h, dynamic_cast<smt::SmtOptimizer&>(*solver), simplifier);
    encode(h, *solver, simplifier, abstract);
    const auto encoded = std::chrono::steady_clock::now();
    // An optimising solver answers 0 only with a proven optimum and raises
    // when its check ends undecided.
    const int answer = solver->solve();
    horizons_.back().encode_seconds = std::chrono::duration<double>(encoded - started).count();
    horizons_.back().solve_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - encoded).count();
    if (abstract) {
      // The abstract step stands for every longer plan: without a model no
      // plan exists at any horizon; with one, the plan is complete only when
      // everything is over by the last concrete step.
      if (answer == 1) {
        if (logs(LogLevel::INFO)) {
          Log line(LogLevel::INFO);
          line.stream()
              << "[SMTPlanner] The formula with the abstract step is unsatisfiable: problem "
                 "unsolvable.";
        }
        // No plan has h - 1 time points or more: a shorter complete one is
        // the best there is.
        return best ? map_back(best) : nullptr;
      }
      if (answer == 0 && smt::SmtFactory::is_true(solver->get_value(concrete_goal_)))
        return map_back(build_plan(h, *solver));
      if (answer == 0) {
        // The optimum bounds every plan of h - 1 time points or more from
        // below; a complete plan that reaches it is optimal.
        const rational bound = rational_value(*solver, abstract_objective_);
        solver.reset();
        if (!best || bound < best_value) {
          rational value;
          if (auto complete = best_complete_plan(h, simplifier, value);
              complete && (!best || value < best_value)) {
            best = std::move(complete);
            best_value = value;
          }
        }
        if (best && !(bound < best_value)) return map_back(best);
        continue;
      }
    }
    if (answer == 0 && !abstract && final_objective_ != nullptr) {
      const rational value = rational_value(*solver, final_objective_);
      if (!best_final ||
          (final_minimised_ ? value < best_final_value : best_final_value < value)) {
        best_final = build_plan(h, *solver);
        best_final_value = value;
      }
      continue;
    }
    if (answer == 0) return map_back(build_plan(h, *solver));
    // Only a proven unsatisfiability says that no plan has h time points.
    if (answer != 1)
      throw SmtSolverError("The solver could not decide whether a plan with ")
          << h << " time points exists";
  }
  if (best_final) return map_back(best_final);
  // Past the bound: the best complete plan found, though a longer one might
  // be better.
  return best ? map_back(best) : nullptr;
}

rational SmtPlanner::rational_value(smt::SmtSolver& solver, Node* formula) {
  Node* v = solver.get_value(formula);
  if (smt::SmtFactory::is_integer_constant(v)) return rational(factory_.get_integer_constant(v));
  return factory_.get_rational_constant(v);
}

std::shared_ptr<TimeTriggeredPlan> SmtPlanner::best_complete_plan(
    std::uint64_t h, model::ExpressionSimplifier& simplifier, rational& value) {
  std::shared_ptr<smt::SmtSolver> solver = factory_.make_smt_solver(true);
  encode_optimization_objectives(h, dynamic_cast<smt::SmtOptimizer&>(*solver), simplifier);
  encode(h, *solver, simplifier, true);
  solver->add_assertion(concrete_goal_);
  const int answer = solver->solve();
  if (answer == 1) return nullptr;
  if (answer != 0)
    throw SmtSolverError("The solver could not decide whether a plan complete with ")
        << h << " time points exists";
  value = rational_value(*solver, abstract_objective_);
  return build_plan(h, *solver);
}

void SmtPlanner::assert_formula(smt::SmtSolver& solver, Node* formula) {
  // Encoding a long horizon takes a while of its own.
  check_interrupt();
  solver.add_assertion(formula);
  ++asserted_;
}

void SmtPlanner::encode(std::uint64_t h, smt::SmtSolver& solver,
                        model::ExpressionSimplifier& simplifier, bool abstract) {
  model::ExpressionFactory& ef = environment().expression_factory;
  asserted_ = 0;
  const std::uint64_t n = abstract ? h : h - 1;
  for (std::uint64_t i = 0; i < n; ++i) {
    Node* next = t(i + 1);
    assert_formula(solver, factory_.make_lt(t(i), next));
  }
  for (Node* e : problem->get_expressions()) {
    Node* x = to_smt(nullptr, simplifier(e), 0, 0, 0, h, abstract);
    if (Node* opens = window_opens(e, h, n, abstract)) x = factory_.make_imply(opens, x);
    assert_formula(solver, x);
  }
  // An untimed condition of an action holds when the action starts, in the
  // state before its own start effects, as the validator reads it; untimed
  // effects and duration constraints over numbers already read as they
  // should. A duration read from a fluent is read there too: in the state
  // the action starts from, before the effects of its start time point.
  model::CheckContainsWalker mentions_duration(environment(),
                                               model::ExpressionKind::DURATION_ANCHOR);
  model::CheckContainsWalker reads_fluent(environment(), model::ExpressionKind::FLUENT_REFERENCE);
  Node* at_start_point = ef.make_point_interval(ef.make_start_anchor());
  auto timed = [&](Node* e) {
    Node* x = simplifier(e);
    if (ef.is_temporal_expression(x) || is_effect(ef, x)) return x;
    if (mentions_duration(x) && !reads_fluent(x)) return x;
    return ef.make_temporal_expression(at_start_point, x);
  };
  for (const auto& [name, a] : problem->get_actions()) {
    for (std::uint64_t j = 1; j <= n; ++j) {
      // Every parameter's variable, with its type's constraint, whether the
      // action reads it or not: the plan reads each one back, and a variable
      // made only then would take any value the solver likes.
      for (const auto& p : a->parameters()) parameter(a, p, j);
      std::vector<Node*> body;
      for (Node* e : a->get_expressions())
        if (Node* x = to_smt(a, timed(e), j, j, j, h, abstract)) body.push_back(x);
      Node* all = factory_.make_and(body);
      assert_formula(solver, factory_.make_imply(action(a, j), all));
    }
  }
  encode_frame_axioms(h, solver, abstract);
  if (abstract) {
    encode_mod_formula(h, solver);
    encode_concrete_goal(h, simplifier);
    encode_density_formula(h, solver);
    for (Node* c : domain_constraints_) assert_formula(solver, c);
    horizons_.push_back({h, asserted_, factory_.num_nodes()});
    return;
  }
  // Everything ends before the last time point, which is the plan's end.
  for (const auto& [name, a] : problem->get_actions()) {
    for (std::uint64_t j = 1; j <= h - 1; ++j) {
      Node* last = t(h - 1);
      Node* length = dur(a, j);
      Node* ends_before = factory_.make_lt(factory_.make_plus(t(j), length), last);
      assert_formula(solver, factory_.make_imply(action(a, j), ends_before));
    }
  }
  for (Node* e : problem->get_expressions()) {
    if (!ef.is_temporal_expression(e)) continue;
    Node* interval = e->children[0];
    Node* time = nullptr;
    if (ef.is_point_interval(interval)) {
      if (ef.is_end_anchor(interval->children[0])) continue;
      time = interval->children[0];
    } else if (model::kind_of(interval) == model::ExpressionKind::INTERVAL) {
      time = ef.is_end_anchor(interval->children[1]) ? interval->children[0]
                                                     : interval->children[1];
    } else {
      continue;
    }
    Node* last = t(h - 1);
    Node* before = factory_.make_lt(to_smt(nullptr, time, 0, 0, 0, h), last);
    if (Node* opens = window_opens(e, h, h - 1, false)) before = factory_.make_imply(opens, before);
    assert_formula(solver, before);
  }
  for (Node* c : domain_constraints_) assert_formula(solver, c);
  horizons_.push_back({h, asserted_, factory_.num_nodes()});
}

Node* SmtPlanner::to_smt(const std::shared_ptr<model::ActionImpl>& action, Node* expression,
                         std::uint64_t fluent_step, std::uint64_t action_step,
                         std::uint64_t argument_step, std::uint64_t horizon, bool abstract) {
  return to_smt_walker(action, fluent_step, action_step, argument_step, horizon,
                       abstract)(expression);
}

ToSmtWalker& SmtPlanner::to_smt_walker(const std::shared_ptr<model::ActionImpl>& action,
                                       std::uint64_t fluent_step, std::uint64_t action_step,
                                       std::uint64_t argument_step, std::uint64_t horizon,
                                       bool abstract) {
  auto& slot = walkers_[WalkerKey{action.get(), fluent_step, action_step, argument_step, horizon,
                                  abstract}];
  if (!slot)
    slot = std::make_unique<ToSmtWalker>(*this, action, fluent_step, action_step, argument_step,
                                         horizon, abstract);
  return *slot;
}

Node* SmtPlanner::variable(const std::string& name, smt::SmtType* sort, bool log_creation) {
  if (log_creation && logs(LogLevel::DEBUG)) {
    Log line(LogLevel::DEBUG);
    line.stream() << "Created: " << name;
  }
  return factory_.make_variable(name, sort);
}

Node* SmtPlanner::t(std::uint64_t k) {
  while (times_.size() <= k) {
    const std::uint64_t i = times_.size();
    times_.push_back(i == 0 ? factory_.make_rational_constant(rational(0))
                            : variable("t_" + std::to_string(i), factory_.real_type(), false));
  }
  return times_[k];
}

Node* SmtPlanner::action(const std::shared_ptr<model::ActionImpl>& a, std::uint64_t j) {
  Node*& slot = actions_[{a->name(), j}];
  if (slot == nullptr)
    slot = variable("action_" + a->name() + "_" + std::to_string(j), factory_.boolean_type(), false);
  return slot;
}

Node* SmtPlanner::dur(const std::shared_ptr<model::ActionImpl>& a, std::uint64_t j) {
  Node*& slot = durations_[{a->name(), j}];
  if (slot != nullptr) return slot;
  model::ExpressionFactory& ef = environment().expression_factory;
  for (Node* e : a->get_expressions()) {
    if (!(ef.is_assign(e) || ef.is_equals(e)) || !ef.is_duration_anchor(e->children[0])) continue;
    model::ExpressionSimplifier simplifier(environment());
    Node* value = simplifier(e->children[1]);
    if (ef.is_rational_constant(value))
      slot = factory_.make_rational_constant(ef.get_rational_constant(value));
    else if (ef.is_integer_constant(value))
      slot = factory_.make_rational_constant(rational(ef.get_integer_constant(value)));
    break;
  }
  // An action written without a duration takes place at one instant.
  if (slot == nullptr && has_no_duration(environment(), *a))
    slot = factory_.make_rational_constant(rational(0));
  if (slot == nullptr) {
    slot = variable("dur_" + a->name() + "_" + std::to_string(j), factory_.real_type(), false);
    // A duration is never negative, whatever constrains it.
    domain_constraints_.push_back(
        factory_.make_ge(slot, factory_.make_rational_constant(rational(0))));
  }
  return slot;
}

Node* SmtPlanner::parameter(const std::shared_ptr<model::ActionImpl>& a,
                            const std::shared_ptr<model::ParameterImpl>& p, std::uint64_t j) {
  if (!a) throw InternalError("Found a parameter outside an action: ") << p->name();
  Node*& slot = parameters_[{a->name(), p->name(), j}];
  if (slot != nullptr) return slot;
  slot = variable("param_" + a->name() + "_" + p->name() + "_" + std::to_string(j),
                  smt_type(p->type()), false);
  if (p->type()->is_user_defined()) {
    // The objects of exactly the parameter's type, as the grounders take
    // them: an object of a subtype would name ground fluents the problem
    // does not have. A parameter without any has no value to take: the
    // action cannot start at j. (Its empty choice of values, asserted as it
    // stands, would rule out every plan, not just this action.)
    std::vector<Node*> choices;
    for (Node* value : model::domain_values(environment().expression_factory,
                                            problem->get_instances(), p->type()))
      choices.push_back(factory_.make_equals(slot, to_smt(nullptr, value, 0, 0, 0, 0)));
    domain_constraints_.push_back(choices.empty() ? factory_.make_not(action(a, j))
                                                  : factory_.make_or(choices));
  } else if (Node* c = smt_type_constraints(slot, p->type())) {
    domain_constraints_.push_back(c);
  }
  return slot;
}

Node* SmtPlanner::fluent(const std::shared_ptr<model::FluentImpl>& f, std::uint64_t k) {
  Node*& slot = fluents_[{f->name(), k}];
  if (slot != nullptr) return slot;
  slot = variable("fluent_" + f->name() + "_" + std::to_string(k), smt_type(f->type()), false);
  if (Node* c = smt_type_constraints(slot, f->type())) domain_constraints_.push_back(c);
  return slot;
}

Node* SmtPlanner::fluent_function(const std::shared_ptr<model::FluentImpl>& f,
                                  const std::vector<Node*>& arguments, std::uint64_t k) {
  Node*& slot = ground_fluents_[{f->name(), ids_of(arguments), k}];
  if (slot != nullptr) return slot;
  std::ostringstream name;
  name << "fluent_" << f->name();
  for (Node* a : arguments) name << "_" << print_expression(a);
  name << "_" << k;
  slot = variable(name.str(), smt_type(f->type()), true);
  if (Node* c = smt_type_constraints(slot, f->type())) domain_constraints_.push_back(c);
  return slot;
}

Node* SmtPlanner::instance(const std::shared_ptr<model::InstanceImpl>& i) {
  auto it = instance_by_name_.find(i->name());
  if (it == instance_by_name_.end())
    throw InternalError("Found an instance '") << i->name() << "' that has not been translated";
  return it->second;
}

smt::SmtType* SmtPlanner::smt_type(const std::shared_ptr<model::TypeBase>& type) {
  if (type->is_boolean()) return factory_.boolean_type();
  if (type->is_integer()) return factory_.integer_type();
  // Objects are encoded by their instance numbers.
  if (type->is_rational() || type->is_user_defined()) return factory_.real_type();
  throw InternalError("Unsupported Type: ") << type;
}

Node* SmtPlanner::smt_type_constraints(Node* v, const std::shared_ptr<model::TypeBase>& type) {
  auto bounds = [&](bool has_lower, const rational& lower, bool has_upper,
                    const rational& upper) -> Node* {
    Node* low = has_lower ? factory_.make_ge(v, factory_.make_rational_constant(lower)) : nullptr;
    Node* high = has_upper ? factory_.make_le(v, factory_.make_rational_constant(upper)) : nullptr;
    if (low && high) return factory_.make_and(low, high);
    return low ? low : high;
  };
  if (type->is_boolean()) return nullptr;
  if (type->is_rational()) {
    auto r = std::static_pointer_cast<model::RationalTypeBase>(type);
    const rational zero(0);
    return bounds(r->has_lower_bound(), r->has_lower_bound() ? r->lower_bound() : zero,
                  r->has_upper_bound(), r->has_upper_bound() ? r->upper_bound() : zero);
  }
  if (type->is_integer()) {
    auto i = std::static_pointer_cast<model::IntegerTypeBase>(type);
    const rational zero(0);
    return bounds(i->has_lower_bound(), i->has_lower_bound() ? rational(i->lower_bound()) : zero,
                  i->has_upper_bound(), i->has_upper_bound() ? rational(i->upper_bound()) : zero);
  }
  if (type->is_user_defined()) {
    std::vector<Node*> choices;
    for (const auto& [name, inst] : problem->instances(type))
      choices.push_back(factory_.make_equals(v, instance(inst)));
    return factory_.make_or(choices);
  }
  throw InternalError("Unsupported Type: ") << type;
}

const model::Combinations& SmtPlanner::ground_instances(
    const std::shared_ptr<model::FluentImpl>& f) {
  auto found = ground_instances_.find(f->name());
  if (found != ground_instances_.end()) return found->second;
  for (const auto& p : f->parameters())
    if (!p->type()->is_finite_domain())
      throw InternalError("Unsupported infinite-domain parameter: ") << p->name();
  return ground_instances_
      .try_emplace(f->name(), environment().expression_factory, problem->get_instances(),
                   f->parameters())
      .first->second;
}

Node* SmtPlanner::value_formula(Node* value) {
  Node*& slot = value_formulas_[value];
  if (slot == nullptr) slot = to_smt(nullptr, value, 0, 0, 0, 0);
  return slot;
}

std::size_t SmtPlanner::ReferenceKeyHash::operator()(const ReferenceKey& k) const {
  // Addresses pick a bucket only; the table is never iterated.
  std::uint64_t h = hash_combine(0, reinterpret_cast<std::uintptr_t>(k.fluent));
  h = hash_combine(h, k.step);
  for (Node* a : k.arguments) h = hash_combine(h, a->id);
  return static_cast<std::size_t>(h);
}

Node* SmtPlanner::fluent_encoding(const std::shared_ptr<model::FluentImpl>& f,
                                  const std::vector<Node*>& arguments, std::uint64_t k) {
  if (!f->has_parameters()) return fluent(f, k);
  ReferenceKey key{f.get(), k, arguments};
  auto known = fluent_references_.find(key);
  if (known != fluent_references_.end()) return known->second;
  Node* result = fluent_instance_chain(f, arguments, k);
  fluent_references_.emplace(std::move(key), result);
  return result;
}

Node* SmtPlanner::fluent_instance_chain(const std::shared_ptr<model::FluentImpl>& f,
                                        const std::vector<Node*>& arguments, std::uint64_t k) {
  const model::Combinations& instances = ground_instances(f);
  if (instances.count() == 0) {
    // A parameter whose type has no object at all leaves the fluent without
    // ground instances. No argument of that type ever has a value in a
    // plan (a parameter of that type keeps its action from starting), so
    // the reference is never read and any value of the fluent's sort does.
    const auto& parameters = f->parameters();
    for (const auto& p : parameters)
      if (p->type()->is_user_defined() && problem->instances(p->type()).empty())
        return f->type()->is_boolean() ? factory_.make_boolean_constant(false)
                                       : factory_.make_rational_constant(rational(0));
    // Otherwise an empty domain need not mean an empty type: the ground
    // instances count only the objects of a parameter's very type, so
    // arguments may take values (objects of subtypes) that this encoding
    // cannot follow.
    for (std::size_t i = 0; i < instances.domains().size(); ++i) {
      if (instances.domains()[i].empty())
        throw InternalError("A parameter have no possible instances: ")
            << parameters[i]->name() << " in fluent " << f->name();
    }
  }
  Node* result = nullptr;
  for (std::uint64_t c = 0; c < instances.count(); ++c) {
    const std::vector<Node*> values = instances.values(c);
    // Constant arguments either are this instance's values or rule it out;
    // the first instance is tested like every other, so a constant outside
    // the domain matches none.
    std::vector<Node*> conditions;
    bool possible = true;
    for (std::size_t i = 0; i < values.size() && i < arguments.size(); ++i) {
      Node* s = value_formula(values[i]);
      if (smt::SmtFactory::is_constant(arguments[i]) && smt::SmtFactory::is_constant(s)) {
        if (arguments[i] != s) possible = false;
        continue;
      }
      conditions.push_back(factory_.make_equals(arguments[i], s));
    }
    if (!possible) continue;
    Node* v = fluent_function(f, values, k);
    if (conditions.empty()) return v;
    result = result == nullptr ? v : factory_.make_ite(factory_.make_and(conditions), v, result);
  }
  if (result == nullptr)
    throw InternalError(
        "Found a fluent function applied to parameters that do not match the formal "
        "specification: ")
        << f->name();
  return result;
}

void SmtPlanner::encode_frame_axioms(std::uint64_t h, smt::SmtSolver& solver, bool abstract) {
  happenings_.assign(h, {});
  for (const auto& [name, f] : problem->get_fluents()) {
    // A fluent without parameters is its own single instance.
    static const std::vector<Node*> kNoValues;
    const model::Combinations* instances = f->has_parameters() ? &ground_instances(f) : nullptr;
    const std::uint64_t count = instances ? instances->count() : 1;
    auto found = effects_.find(name);
    static const std::vector<std::shared_ptr<Effect>> kNone;
    const auto& effects = found == effects_.end() ? kNone : found->second;
    std::size_t stride = 2;  // an effect's arguments, its timing and its action
    for (const auto& e : effects) stride = std::max(stride, e->arguments.size() + 2);
    for (std::uint64_t k = 0; k + 2 <= h; ++k) {
      // The translated operands of the causes at this step do not depend on
      // the instance: each is made by its first use, exactly where it was
      // made before, and read back for every later instance.
      const std::size_t starts = static_cast<std::size_t>(k) + 2;
      cause_operands_.assign(effects.size() * starts * stride, nullptr);
      for (std::uint64_t c = 0; c < count; ++c) {
        const std::vector<Node*> values = instances ? instances->values(c) : kNoValues;
        // This instance's values as formulas, likewise made by first use.
        instance_values_.assign(values.size(), nullptr);
        Node* now = f->has_parameters() ? fluent_function(f, values, k) : fluent(f, k);
        Node* next = f->has_parameters() ? fluent_function(f, values, k + 1) : fluent(f, k + 1);
        Node* changed = factory_.make_not(factory_.make_equals(now, next));
        std::vector<Node*> causes;
        for (std::size_t ei = 0; ei < effects.size(); ++ei) {
          const auto& e = effects[ei];
          // The cause for an action started at step s (s = 0 for the
          // problem's own effects), or none when an argument cannot match.
          auto cause = [&](std::uint64_t s) -> Node* {
            const std::size_t at = (ei * starts + static_cast<std::size_t>(s)) * stride;
            Node** operands = &cause_operands_[at];
            const std::size_t arity = e->arguments.size();
            std::vector<Node*> conjuncts;
            for (std::size_t i = 0; i < values.size() && i < arity; ++i) {
              if (instance_values_[i] == nullptr) instance_values_[i] = value_formula(values[i]);
              Node* g = instance_values_[i];
              if (operands[i] == nullptr)
                operands[i] = to_smt(e->action, e->arguments[i], k, s, k, h, abstract);
              Node* a = operands[i];
              if (smt::SmtFactory::is_constant(g) && smt::SmtFactory::is_constant(a)) {
                if (g != a) return nullptr;
                continue;
              }
              conjuncts.push_back(factory_.make_equals(g, a));
            }
            if (operands[arity] == nullptr)
              operands[arity] = to_smt(e->action, e->timing, k + 1, s, k + 1, h, abstract);
            Node* arrival = t(k + 1);
            conjuncts.push_back(factory_.make_equals(arrival, operands[arity]));
            if (e->action) {
              if (operands[arity + 1] == nullptr) operands[arity + 1] = action(e->action, s);
              conjuncts.push_back(operands[arity + 1]);
            }
            return factory_.make_and(conjuncts);
          };
          const model::ExpressionFactory& ef = environment().expression_factory;
          if (!e->action) {
            if (Node* x = cause(0)) causes.push_back(x);
          } else if (ef.is_start_anchor(e->timing)) {
            if (Node* x = cause(k + 1)) causes.push_back(x);
          } else {
            for (std::uint64_t s = 1; s <= k + 1; ++s)
              if (Node* x = cause(s)) causes.push_back(x);
          }
        }
        for (Node* c : causes) happenings_[k + 1].push_back(c);
        if (causes.empty()) {
          assert_formula(solver, factory_.make_not(changed));
        } else if (causes.size() == 1) {
          assert_formula(solver, factory_.make_imply(changed, causes[0]));
        } else {
          assert_formula(solver, factory_.make_imply(changed, factory_.make_or(causes)));
          for (std::size_t i = 0; i < causes.size(); ++i)
            for (std::size_t j = i + 1; j < causes.size(); ++j)
              assert_formula(solver, factory_.make_not(factory_.make_and(causes[i], causes[j])));
        }
      }
    }
  }
}

Node* SmtPlanner::window_opens(Node* e, std::uint64_t h, std::uint64_t n, bool abstract) {
  model::ExpressionFactory& ef = environment().expression_factory;
  if (!ef.is_temporal_expression(e)) return nullptr;
  Node* interval = e->children[0];
  if (ef.is_point_interval(interval) ||
      model::kind_of(interval) != model::ExpressionKind::INTERVAL ||
      !ef.is_end_anchor(interval->children[1]) || ef.is_end_anchor(interval->children[0]))
    return nullptr;
  // A window opening after the plan's end holds no instant, and asks
  // nothing: the validator reads the end as one unit after the last step.
  Node* lower = to_smt(nullptr, interval->children[0], 0, 0, 0, h, abstract);
  Node* one = factory_.make_rational_constant(rational(1));
  std::vector<Node*> opens{factory_.make_le(lower, one)};
  for (const auto& [name, a] : problem->get_actions())
    for (std::uint64_t j = 1; j <= n; ++j) {
      Node* end = factory_.make_plus(factory_.make_plus(t(j), dur(a, j)), one);
      opens.push_back(factory_.make_and(action(a, j), factory_.make_le(lower, end)));
    }
  return factory_.make_or(opens);
}

Node* SmtPlanner::encode_concrete_goal(std::uint64_t h, model::ExpressionSimplifier& simplifier) {
  model::ExpressionFactory& ef = environment().expression_factory;
  std::vector<Node*> parts;
  for (Node* e : problem->get_expressions()) {
    if (!ef.is_temporal_expression(e)) continue;
    Node* interval = e->children[0];
    if (ef.is_point_interval(interval)) {
      if (ef.is_end_anchor(interval->children[0])) {
        parts.push_back(to_smt(nullptr, simplifier(e->children[1]), h - 1, 0, h - 1, h, true));
      } else {
        Node* last = t(h - 1);
        parts.push_back(
            factory_.make_le(to_smt(nullptr, interval->children[0], 0, 0, 0, h, true), last));
      }
    } else if (model::kind_of(interval) == model::ExpressionKind::INTERVAL) {
      Node* time = ef.is_end_anchor(interval->children[1]) ? interval->children[0]
                                                           : interval->children[1];
      Node* last = t(h - 1);
      Node* before = factory_.make_le(to_smt(nullptr, time, 0, 0, 0, h, true), last);
      if (Node* opens = window_opens(e, h, h, true)) before = factory_.make_imply(opens, before);
      parts.push_back(before);
    }
  }
  for (const auto& [name, a] : problem->get_actions())
    for (std::uint64_t i = 1; i <= h - 1; ++i) {
      Node* last = t(h - 1);
      Node* length = dur(a, i);
      Node* ends_before = factory_.make_le(factory_.make_plus(t(i), length), last);
      parts.push_back(factory_.make_imply(action(a, i), ends_before));
    }
  concrete_goal_ = factory_.make_and(parts);
  return concrete_goal_;
}

std::shared_ptr<TimeTriggeredPlan> SmtPlanner::build_plan(std::uint64_t h,
                                                          smt::SmtSolver& solver) {
  model::ExpressionFactory& ef = environment().expression_factory;
  auto plan = std::make_shared<TimeTriggeredPlan>(problem->environment());
  auto value_of = [&](Node* formula) -> rational {
    Node* v = solver.get_value(formula);
    if (smt::SmtFactory::is_integer_constant(v))
      return rational(factory_.get_integer_constant(v));
    return factory_.get_rational_constant(v);
  };
  for (std::uint64_t i = 1; i + 1 <= h; ++i) {
    const rational start = value_of(t(i));
    for (const auto& [name, a] : problem->get_actions()) {
      if (!smt::SmtFactory::is_true(solver.get_value(action(a, i)))) continue;
      const rational duration = value_of(dur(a, i));
      std::vector<Node*> arguments;
      for (const auto& p : a->parameters()) {
        Node* v = solver.get_value(parameter(a, p, i));
        const auto type = p->type();
        if (type->is_boolean()) {
          arguments.push_back(ef.make_boolean_constant(smt::SmtFactory::is_true(v)));
        } else if (type->is_integer() || type->is_rational()) {
          if (smt::SmtFactory::is_integer_constant(v)) {
            arguments.push_back(ef.make_integer_constant(factory_.get_integer_constant(v)));
          } else {
            // The solver gives every number as a rational; an integer
            // parameter's value is integral and goes back as an integer.
            const rational& r = factory_.get_rational_constant(v);
            arguments.push_back(type->is_integer() && r.denominator() == integer(1)
                                    ? ef.make_integer_constant(r.numerator())
                                    : ef.make_rational_constant(r));
          }
        } else if (type->is_user_defined()) {
          std::shared_ptr<model::InstanceImpl> found;
          for (const auto& [inst, number] : instance_numbers_)
            if (number == v) found = inst;
          if (!found)
            throw InvalidParameterError("Found an unknown instance ")
                << "in the SMT model: " << p->name();
          arguments.push_back(ef.make_instance_reference(found));
        } else {
          throw InvalidParameterError("Unknown parameter type: ") << p->name();
        }
      }
      plan->add_step(std::make_shared<TimeTriggeredStep>(start, a, arguments, duration, nullptr,
                                                         nullptr));
    }
  }
  return plan;
}

void SmtPlanner::print_debug_information(smt::SmtSolver& solver, std::ostream& out) {
  const std::string rule(40, '/');
  auto entry = [&](Node* formula) {
    out << smt::print_formula(formula) << " = " << smt::print_formula(solver.get_value(formula))
        << "\n";
  };
  out << "\n" << rule << "\n";
  out << "T FORMULAE:\n";
  for (Node* x : times_) entry(x);
  out << "\nDUR FORMULAE:\n";
  for (const auto& [key, x] : durations_) entry(x);
  out << "\nFLUENT FORMULAE:\n";
  for (const auto& [key, x] : fluents_) entry(x);
  out << "\nFLUENT FUNCTION FORMULAE:\n";
  for (const auto& [key, x] : ground_fluents_) entry(x);
  out << "\nPARAM FORMULAE:\n";
  for (const auto& [key, x] : parameters_) entry(x);
  out << "\nACTION FORMULAE:\n";
  for (const auto& [key, x] : actions_) entry(x);
  out << "\nINSTANCES:\n";
  for (const auto& [inst, number] : instance_numbers_)
    out << inst->name() << " = " << smt::print_formula(solver.get_value(number)) << "\n";
  out << "\nCONCRETE GOAL:\n";
  if (concrete_goal_ != nullptr) out << smt::print_formula(concrete_goal_) << "\n";
  out << "\nMOD FLUENTS:\n";
  for (const auto& [key, x] : mod_fluents_) entry(x);
  out << "\nMOD FLUENT FUNCTIONS:\n";
  for (const auto& [key, x] : mod_ground_fluents_) entry(x);
  out << rule << "\n\n";
  out.flush();
}

}  // namespace ruvex
