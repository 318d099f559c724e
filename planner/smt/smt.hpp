// The SMT planner: planning by bounded encoding.
//
// SmtPlanner compiles its problem (flattening, universal quantifiers,
// uncertain durations, sets) and then, for horizons h = 2, 3, ..., encodes
// every plan with h time points as formulas and asks a fresh solver for a
// model; the first model is decoded into a time-triggered plan and mapped
// back to the problem given.
//
// The encoding. Step k happens at time t(k), with t(0) = 0 < t(1) < ...;
// actions start at steps 1 .. h-1, each with a Boolean action(a, j), its
// duration dur(a, j) and its parameters at j. Every fluent has one value per
// step (a ground fluent one per ground instance); the state of step k is the
// one after step k's effects. An effect picks the step whose time it happens
// at, a condition reads the states in force over its interval, and the frame
// axioms let a value change between two steps only through an effect at the
// later one, never through two at once.
//
// A planning expression is translated from one point of view: the fluent
// step it reads, the step its action starts at, the step the arguments of its
// fluents are read at, and the horizon. ToSmtWalker translates for one such
// key; the planner keeps one walker per key for its whole life, and every
// variable, constant and duration in tables that only grow, so a horizon
// reuses what shorter ones made and each fresh solver receives the same
// nodes. Tables whose order can show (the debug dump) are ordered by name.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "planner/expressions/analysis_walkers.hpp"
#include "planner/expressions/expression_walker.hpp"
#include "planner/model/domain.hpp"
#include "planner/smt/factory.hpp"
#include "planner/transformations/planner.hpp"

namespace ruvex {

struct Effect;
class TimeTriggeredPlan;
class SmtPlanner;

namespace model {
class ActionImpl;
class ExpressionFactory;
class ExpressionSimplifier;
class FluentImpl;
class InstanceImpl;
class ParameterImpl;
class TypeBase;
}  // namespace model

namespace smt {
class SmtOptimizer;
class SmtSolver;
}

// Translates planning expressions into formulas, seen from one (action,
// fluent step, action step, argument step, horizon, abstract step). With the
// abstract step, step `horizon` stands for everything a plan still does
// after t(horizon - 1): an effect may fall after that time, and a condition
// starting after it holds in the last concrete state or reads a fluent the
// abstract step may change.
class ToSmtWalker : public model::ExpressionWalker<Node*> {
 public:
  ToSmtWalker(SmtPlanner& planner, std::shared_ptr<model::ActionImpl> action,
              std::uint64_t fluent_step, std::uint64_t action_step, std::uint64_t argument_step,
              std::uint64_t horizon, bool abstract);
  ~ToSmtWalker() override;

  RUVEX_WALK_OVERRIDES

 private:
  // The translation of `e` by the planner's walker of this action and
  // horizon at the given steps.
  Node* translate(Node* e, std::uint64_t fluent_step, std::uint64_t action_step,
                  std::uint64_t argument_step) const;
  Node* t(std::uint64_t k) const;
  Node* effect(Node* e) const;
  Node* contains_condition(Node* e) const;
  Node* interval_condition(Node* e) const;
  Node* fold(Node* e, Node* (smt::SmtFactory::*build)(Node*, Node*)) const;
  // When a condition starting at `lower` starts after the last concrete time
  // point: its body holds in the last concrete state, or the abstract step
  // may change a fluent the body reads.
  Node* after_last_step(Node* lower, Node* body) const;

  SmtPlanner& planner_;
  model::ExpressionFactory& ef_;
  smt::SmtFactory& f_;
  std::shared_ptr<model::ActionImpl> action_;
  std::uint64_t fluent_step_;
  std::uint64_t action_step_;
  std::uint64_t argument_step_;
  std::uint64_t horizon_;
  bool abstract_;
};

class SmtPlanner : public Planner {
 public:
  SmtPlanner(Environment& env, std::shared_ptr<model::ProblemInstanceImpl> problem);
  ~SmtPlanner() override;

  std::string name() const override { return "SMT Planner"; }
  // The plan of the first satisfiable horizon below "smt-max-horizon", or
  // null when there is none.
  std::shared_ptr<Plan> solve() override;

  // Asserts the encoding of horizon h on the solver, with the abstract step
  // h after the concrete steps 1 .. h-1 when `abstract`.
  void encode(std::uint64_t h, smt::SmtSolver& solver, model::ExpressionSimplifier& simplifier,
              bool abstract = false);

  // What each solved horizon asserted, in order of the horizons tried.
  struct HorizonRecord {
    std::uint64_t horizon;
    std::uint64_t formulas;  // assertions made
    std::uint64_t nodes;     // formula nodes existing after the encoding
    // Wall-clock seconds of building and asserting the encoding, and of the
    // solver's answer (for measurements only; nothing else reads them).
    double encode_seconds = 0;
    double solve_seconds = 0;
  };
  const std::vector<HorizonRecord>& horizons() const { return horizons_; }

  smt::SmtFactory& factory() { return factory_; }

  Node* to_smt(const std::shared_ptr<model::ActionImpl>& action, Node* expression,
               std::uint64_t fluent_step, std::uint64_t action_step, std::uint64_t argument_step,
               std::uint64_t horizon, bool abstract = false);
  ToSmtWalker& to_smt_walker(const std::shared_ptr<model::ActionImpl>& action,
                             std::uint64_t fluent_step, std::uint64_t action_step,
                             std::uint64_t argument_step, std::uint64_t horizon,
                             bool abstract = false);

  Node* t(std::uint64_t k);
  Node* action(const std::shared_ptr<model::ActionImpl>& a, std::uint64_t j);
  Node* dur(const std::shared_ptr<model::ActionImpl>& a, std::uint64_t j);
  Node* parameter(const std::shared_ptr<model::ActionImpl>& a,
                  const std::shared_ptr<model::ParameterImpl>& p, std::uint64_t j);
  Node* fluent(const std::shared_ptr<model::FluentImpl>& f, std::uint64_t k);
  Node* fluent_function(const std::shared_ptr<model::FluentImpl>& f,
                        const std::vector<Node*>& arguments, std::uint64_t k);
  // Whether the abstract step changes a fluent (a ground fluent).
  Node* mod_fluent(const std::shared_ptr<model::FluentImpl>& f);
  Node* mod_fluent_function(const std::shared_ptr<model::FluentImpl>& f,
                            const std::vector<Node*>& arguments);
  // The modification variables of every fluent an expression reads, each
  // parametric reference giving all groundings of its fluent (first
  // parameter varying fastest); references in node-identifier order.
  std::vector<Node*> modification_variables(Node* expression);
  Node* instance(const std::shared_ptr<model::InstanceImpl>& i);
  smt::SmtType* smt_type(const std::shared_ptr<model::TypeBase>& type);
  Node* smt_type_constraints(Node* variable, const std::shared_ptr<model::TypeBase>& type);
  // The value at step k of the fluent applied to argument formulas: the
  // ground variable itself when the arguments match one instance exactly,
  // else a chain of if-then-else over the instances they may match.
  Node* fluent_encoding(const std::shared_ptr<model::FluentImpl>& f,
                        const std::vector<Node*>& arguments, std::uint64_t k);

  // Also lists, per step, every cause of a change that happens at it.
  void encode_frame_axioms(std::uint64_t h, smt::SmtSolver& solver, bool abstract = false);
  // Each modification variable holds exactly when an effect on its fluent
  // happens after t(h-1).
  void encode_mod_formula(std::uint64_t h, smt::SmtSolver& solver);
  // True when every goal at the end holds at step h-1 and everything timed
  // ends before t(h-1); not asserted.
  Node* encode_concrete_goal(std::uint64_t h, model::ExpressionSimplifier& simplifier);
  // For a problem window from a time of its own up to the plan's end: true
  // when it opens by that end, which stands one unit after the last step
  // ends (1 for a plan of no step), steps 1 to n counted. Null for any other
  // expression, which is always asked.
  Node* window_opens(Node* e, std::uint64_t h, std::uint64_t n, bool abstract);
  // Unless the concrete goal holds, every concrete step has a happening.
  void encode_density_formula(std::uint64_t h, smt::SmtSolver& solver);
  // Adds the problem's metrics as objectives and soft formulas for horizon
  // h; true when the horizon is to be encoded with the abstract step.
  bool encode_optimization_objectives(std::uint64_t h, smt::SmtOptimizer& optimizer,
                                      model::ExpressionSimplifier& simplifier);
  std::shared_ptr<TimeTriggeredPlan> build_plan(std::uint64_t h, smt::SmtSolver& solver);
  // The optimal plan among those complete by step h - 1 (the concrete goal
  // asserted), with its objective's value; null when there is none.
  std::shared_ptr<TimeTriggeredPlan> best_complete_plan(std::uint64_t h,
                                                        model::ExpressionSimplifier& simplifier,
                                                        rational& value);
  // The model's value of a number formula.
  rational rational_value(smt::SmtSolver& solver, Node* formula);
  // Every variable of the encoding with its model value.
  void print_debug_information(smt::SmtSolver& solver, std::ostream& out);

  // The number formula of each instance, in name order.
  const std::vector<std::pair<std::shared_ptr<model::InstanceImpl>, Node*>>& instance_numbers()
      const {
    return instance_numbers_;
  }
  const std::vector<Node*>& domain_constraints() const { return domain_constraints_; }
  // The causes of changes per step index, of the last frame axioms encoded.
  const std::vector<std::vector<Node*>>& happenings() const { return happenings_; }
  Node* concrete_goal() const { return concrete_goal_; }

 private:
  // fluent_encoding's chain, built on the first reference.
  Node* fluent_instance_chain(const std::shared_ptr<model::FluentImpl>& f,
                              const std::vector<Node*>& arguments, std::uint64_t k);
  // The ground instances of a parametric fluent, listed once per fluent (the
  // frame axioms and every parametric reference read them).
  const model::Combinations& ground_instances(const std::shared_ptr<model::FluentImpl>& f);
  // The formula of a ground value (a constant or an instance reference),
  // the same from every point of view.
  Node* value_formula(Node* value);
  Node* variable(const std::string& name, smt::SmtType* sort, bool log_creation);
  void assert_formula(smt::SmtSolver& solver, Node* formula);

  struct WalkerKey {
    const model::ActionImpl* action;
    std::uint64_t fluent_step, action_step, argument_step, horizon;
    bool abstract;
    bool operator==(const WalkerKey&) const = default;
  };
  struct WalkerKeyHash {
    std::size_t operator()(const WalkerKey& k) const;
  };
  // A parametric fluent read with given argument formulas at one step.
  struct ReferenceKey {
    const model::FluentImpl* fluent;
    std::uint64_t step;
    std::vector<Node*> arguments;
    bool operator==(const ReferenceKey&) const = default;
  };
  struct ReferenceKeyHash {
    std::size_t operator()(const ReferenceKey& k) const;
  };

  smt::SmtFactory factory_;
  // Lookups only: never iterated where the order could show.
  std::unordered_map<WalkerKey, std::unique_ptr<ToSmtWalker>, WalkerKeyHash> walkers_;
  std::vector<Node*> times_;
  std::map<std::pair<std::string, std::uint64_t>, Node*> durations_;
  std::map<std::pair<std::string, std::uint64_t>, Node*> fluents_;
  std::map<std::tuple<std::string, std::vector<std::uint64_t>, std::uint64_t>, Node*>
      ground_fluents_;
  std::map<std::tuple<std::string, std::string, std::uint64_t>, Node*> parameters_;
  std::map<std::pair<std::string, std::uint64_t>, Node*> actions_;
  std::vector<std::pair<std::shared_ptr<model::InstanceImpl>, Node*>> instance_numbers_;
  std::map<std::string, Node*> instance_by_name_;
  std::map<std::string, std::vector<std::shared_ptr<Effect>>> effects_;
  std::map<std::string, model::Combinations> ground_instances_;
  std::map<std::string, Node*> mod_fluents_;
  std::map<std::pair<std::string, std::vector<std::uint64_t>>, Node*> mod_ground_fluents_;
  std::vector<std::vector<Node*>> happenings_;
  // The frame axioms' cause operands at one step and the values of one
  // instance (see encode_frame_axioms).
  std::vector<Node*> cause_operands_;
  std::vector<Node*> instance_values_;
  std::unique_ptr<model::ExpressionFreeVars> free_vars_;
  std::unordered_map<Node*, Node*> value_formulas_;  // lookups only
  // The walkers of each horizon translate every step anew; the chain over
  // the ground instances for one reference is the same each time, so it is
  // built once. Lookups only.
  std::unordered_map<ReferenceKey, Node*, ReferenceKeyHash> fluent_references_;
  std::vector<Node*> domain_constraints_;
  Node* concrete_goal_ = nullptr;
  // The objective that ranks plans of the abstract encoding (the makespan's
  // end or the actions' cost), set by encode_optimization_objectives.
  Node* abstract_objective_ = nullptr;
  // A final-value metric's objective at the horizon encoded (null without
  // one), and whether it is minimised: it ranks plans of every length.
  Node* final_objective_ = nullptr;
  bool final_minimised_ = false;
  std::vector<HorizonRecord> horizons_;
  std::uint64_t asserted_ = 0;
};

}  // namespace ruvex
