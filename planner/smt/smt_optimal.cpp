// The SMT planner's optimal mode: the abstract step and the objectives.
//
// Asked for an optimal plan under a makespan or action-cost metric, the
// planner encodes horizon h with one more step, h, standing for everything a
// plan may still do after the last concrete time point t(h-1). The
// modification variables say which fluents that step may change, the
// concrete goal says that the plan is over by t(h-1), and the density
// formula makes every concrete step do something unless the plan is over.
// The objectives then penalise what is left to the abstract step (makespan)
// or count what every step costs (action costs).
#include <algorithm>
#include <sstream>

#include "planner/foundation/environment.hpp"
#include "planner/foundation/log.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/expression_printer.hpp"
#include "planner/semantics/simplifier.hpp"
#include "planner/semantics/type_checker.hpp"
#include "planner/model/action.hpp"
#include "planner/model/fluent.hpp"
#include "planner/model/metric.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/model/types.hpp"
#include "planner/smt/lintova.hpp"
#include "planner/smt/smt.hpp"
#include "planner/transformations/effect.hpp"

namespace ruvex {

namespace {

std::vector<std::uint64_t> ids_of_values(const std::vector<Node*>& nodes) {
  std::vector<std::uint64_t> ids;
  ids.reserve(nodes.size());
  for (Node* n : nodes) ids.push_back(n->id);
  return ids;
}

bool is_value(const model::ExpressionFactory& ef, const Node* n) {
  return ef.is_constant(n) || ef.is_instance_reference(n);
}

bool is_number_type(const std::shared_ptr<model::TypeBase>& type) {
  return type->is_integer() || type->is_rational();
}

}  // namespace

Node* SmtPlanner::mod_fluent(const std::shared_ptr<model::FluentImpl>& f) {
  Node*& slot = mod_fluents_[f->name()];
  if (slot == nullptr) slot = variable("mod_fluent_" + f->name(), factory_.boolean_type(), true);
  return slot;
}

Node* SmtPlanner::mod_fluent_function(const std::shared_ptr<model::FluentImpl>& f,
                                      const std::vector<Node*>& arguments) {
  Node*& slot = mod_ground_fluents_[{f->name(), ids_of_values(arguments)}];
  if (slot != nullptr) return slot;
  std::ostringstream name;
  name << "mod_fluent_" << f->name();
  for (Node* a : arguments) name << "_" << print_expression(a);
  slot = variable(name.str(), factory_.boolean_type(), true);
  return slot;
}

std::vector<Node*> SmtPlanner::modification_variables(Node* expression) {
  if (!free_vars_) free_vars_ = std::make_unique<model::ExpressionFreeVars>(environment());
  const NodeSet& found = (*free_vars_)(expression);
  // The set's own order follows addresses; identifiers repeat between runs.
  std::vector<Node*> references(found.begin(), found.end());
  std::sort(references.begin(), references.end(),
            [](const Node* a, const Node* b) { return a->id < b->id; });
  const model::ExpressionFactory& ef = environment().expression_factory;
  std::vector<Node*> result;
  for (Node* r : references) {
    auto f = ef.get_fluent_from_reference(r);
    if (!f->has_parameters()) {
      result.push_back(mod_fluent(f));
      continue;
    }
    const model::Combinations& instances = ground_instances(f);
    for (std::uint64_t c = 0; c < instances.count(); ++c)
      result.push_back(mod_fluent_function(f, instances.values(c)));
  }
  return result;
}

void SmtPlanner::encode_mod_formula(std::uint64_t h, smt::SmtSolver& solver) {
  const model::ExpressionFactory& ef = environment().expression_factory;
  static const std::vector<std::shared_ptr<Effect>> kNone;
  for (const auto& [name, f] : problem->get_fluents()) {
    auto found = effects_.find(name);
    const auto& effects = found == effects_.end() ? kNone : found->second;
    // The events that put an effect after the last concrete time point.
    auto events_of = [&](const Effect& e, std::vector<Node*>& events) {
      if (!e.action) {
        Node* last = t(h - 1);
        events.push_back(factory_.make_gt(to_smt(nullptr, e.timing, 0, 0, 0, h, true), last));
        return;
      }
      for (std::uint64_t j = 1; j <= h; ++j) {
        Node* last = t(h - 1);
        Node* after_last = factory_.make_gt(to_smt(e.action, e.timing, 0, j, 0, h, true), last);
        events.push_back(factory_.make_and(action(e.action, j), after_last));
      }
    };
    if (!f->has_parameters()) {
      std::vector<Node*> events;
      for (const auto& e : effects) events_of(*e, events);
      Node* any_event = factory_.make_or(events);
      assert_formula(solver, factory_.make_iff(mod_fluent(f), any_event));
      continue;
    }
    const model::Combinations& instances = ground_instances(f);
    for (std::uint64_t c = 0; c < instances.count(); ++c) {
      const std::vector<Node*> values = instances.values(c);
      std::vector<Node*> events;
      for (const auto& e : effects) {
        // An effect on other constant arguments never changes this instance.
        bool other = false;
        for (std::size_t i = 0; i < values.size() && i < e->arguments.size(); ++i)
          if (is_value(ef, e->arguments[i]) && is_value(ef, values[i]) &&
              e->arguments[i] != values[i])
            other = true;
        if (!other) events_of(*e, events);
      }
      Node* any_event = factory_.make_or(events);
      assert_formula(solver, factory_.make_iff(mod_fluent_function(f, values), any_event));
    }
  }
}

void SmtPlanner::encode_density_formula(std::uint64_t h, smt::SmtSolver& solver) {
  std::vector<Node*> steps;
  for (std::uint64_t i = 1; i + 1 <= h; ++i) {
    std::vector<Node*> happens =
        i < happenings_.size() ? happenings_[i] : std::vector<Node*>{};
    for (const auto& [name, a] : problem->get_actions()) happens.push_back(action(a, i));
    steps.push_back(factory_.make_or(happens));
  }
  Node* all_steps = factory_.make_and(steps);
  assert_formula(solver, factory_.make_imply(factory_.make_not(concrete_goal_), all_steps));
}

bool SmtPlanner::encode_optimization_objectives(std::uint64_t h, smt::SmtOptimizer& optimizer,
                                                model::ExpressionSimplifier& simplifier) {
  model::ExpressionTypeChecker& types = environment().type_checker;
  const model::ExpressionFactory& ef = environment().expression_factory;
  for (const auto& metric : problem->get_metrics()) {
    switch (metric->kind()) {
      case model::MINIMIZE_EXPRESSION_ON_FINAL_VALUE:
      case model::MAXIMIZE_EXPRESSION_ON_FINAL_VALUE: {
        const bool minimise = metric->kind() == model::MINIMIZE_EXPRESSION_ON_FINAL_VALUE;
        Node* e = minimise
                      ? std::static_pointer_cast<model::MinimizeExpressionOnFinalValue>(metric)
                            ->expression()
                      : std::static_pointer_cast<model::MaximizeExpressionOnFinalValue>(metric)
                            ->expression();
        auto type = types(e);
        if (!is_number_type(type))
          throw InternalError(minimise ? "Impossible to minimize objective of type "
                                       : "Impossible to maximize objective of type ")
              << type << ": " << print_expression(e);
        Node* value = to_smt(nullptr, simplifier(e), h - 1, h - 1, h - 1, h, false);
        if (minimise)
          optimizer.add_minimization_objective(value);
        else
          optimizer.add_maximization_objective(value);
        final_objective_ = value;
        final_minimised_ = minimise;
        break;
      }
      case model::MINIMIZE_MAKESPAN: {
        // First the end: the last concrete time point, or the end of an
        // action started later, whichever comes last. The last time point
        // alone bounds every longer plan from below too, but a prefix of
        // actions that start at once and end late keeps it near 0 at every
        // horizon, so no complete plan ever ranks first; the ends of the
        // actions started count as well, since every plan extending the
        // prefix runs them to their end. Then the number of actions left to
        // the abstract step.
        Node* end = factory_.make_fresh_variable(factory_.real_type(), nullptr);
        optimizer.add_assertion(factory_.make_ge(end, t(h - 1)));
        for (const auto& [name, a] : problem->get_actions())
          for (std::uint64_t i = 1; i <= h; ++i) {
            Node* length = dur(a, i);
            Node* covers = factory_.make_ge(end, factory_.make_plus(t(i), length));
            optimizer.add_assertion(factory_.make_imply(action(a, i), covers));
          }
        // A plan ends after the problem's own timed effects and conditions
        // too (those the concrete goal puts by the last time point): left
        // out, a prefix that leaves an action to the abstract step before a
        // timed literal would rank below every complete plan. A window up to
        // the plan's end bounds it only where the concrete goal asks it to,
        // when it opens by that end: one that opens later holds no instant,
        // and its opening would tie every plan over before it with the
        // shortest, so that a longer one could come back as optimal.
        for (Node* e : problem->get_expressions()) {
          if (!ef.is_temporal_expression(e)) continue;
          Node* interval = e->children[0];
          Node* time = nullptr;
          if (ef.is_point_interval(interval)) {
            if (!ef.is_end_anchor(interval->children[0])) time = interval->children[0];
          } else if (model::kind_of(interval) == model::ExpressionKind::INTERVAL) {
            time = ef.is_end_anchor(interval->children[1]) ? interval->children[0]
                                                           : interval->children[1];
          }
          if (time == nullptr) continue;
          Node* after = factory_.make_ge(end, to_smt(nullptr, time, 0, 0, 0, h, true));
          if (Node* opens = window_opens(e, h, h, true)) after = factory_.make_imply(opens, after);
          optimizer.add_assertion(after);
        }
        optimizer.add_minimization_objective(end);
        abstract_objective_ = end;
        Node* v = factory_.make_fresh_variable(factory_.real_type(), nullptr);
        const std::string& group = factory_.get_variable_name(v);
        Node* one = factory_.make_integer_constant(integer(1));
        for (const auto& [name, a] : problem->get_actions())
          optimizer.assert_soft(factory_.make_not(action(a, h)), one, group);
        optimizer.add_minimization_objective(v);
        return true;
      }
      case model::MINIMIZE_ACTION_COST: {
        const auto& costs =
            std::static_pointer_cast<model::MinimizeActionCost>(metric)->costs();
        // The table is keyed by address; actions are visited by name so that
        // the objective repeats between runs.
        std::vector<std::pair<std::shared_ptr<model::ActionImpl>, Node*>> entries(costs.begin(),
                                                                                  costs.end());
        std::sort(entries.begin(), entries.end(),
                  [](const auto& x, const auto& y) { return x.first->name() < y.first->name(); });
        bool all_constant = true;
        std::vector<Node*> terms;
        std::vector<std::pair<Node*, Node*>> softs;
        for (const auto& [a, cost] : entries) {
          auto type = types(cost);
          if (!is_number_type(type))
            throw InternalError("Impossible to minimize cost of type ")
                << type << ": " << print_expression(cost);
          if (!ef.is_rational_constant(cost) && !ef.is_integer_constant(cost)) all_constant = false;
          for (std::uint64_t i = 1; i <= h; ++i) {
            Node* c = to_smt(a, cost, i, i, i, h, true);
            Node* zero = factory_.make_integer_constant(integer(0));
            terms.push_back(factory_.make_ite(action(a, i), c, zero));
            softs.emplace_back(factory_.make_not(action(a, i)), c);
          }
        }
        if (all_constant) {
          Node* v = factory_.make_fresh_variable(factory_.real_type(), nullptr);
          const std::string& group = factory_.get_variable_name(v);
          for (const auto& [formula, weight] : softs) optimizer.assert_soft(formula, weight, group);
          optimizer.add_minimization_objective(v);
          abstract_objective_ = v;
        } else {
          abstract_objective_ = factory_.make_plus(terms);
          optimizer.add_minimization_objective(abstract_objective_);
        }
        return true;
      }
      default:
        break;
    }
  }
  return false;
}

}  // namespace ruvex
