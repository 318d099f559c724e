// The time-triggered plan validator.
//
// A plan is replayed against its problem: the conditions and effects of
// every step, the problem's own timed effects and conditions and its goals
// become timed events, sorted by time, and are simulated over exact rational
// time on a map from ground fluent to value. Effects of one time are
// collected and become visible only when time moves on, so every condition
// and value is read in the state that holds when its time begins. The first
// violated condition or conflicting pair of effects makes the plan invalid
// (one DEBUG line names the reason); reaching the end makes it valid. A step
// whose arguments do not fit its action's parameter types is invalid before
// anything is simulated.
//
// The validator first compiles away what its simulation does not handle
// (user-type members, quantifiers, uncertain durations, sets) and maps the
// plan forward through those compilers. Times are rounded to 5 decimal
// places; comparisons with an action's duration allow a slack of 1e-5.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "planner/foundation/env_object.hpp"
#include "planner/expressions/numbers.hpp"
#include "planner/semantics/simplifier.hpp"
#include "planner/transformations/transformation_chain.hpp"

namespace ruvex {

class TimeTriggeredPlan;
struct TimeTriggeredStep;

namespace model {
class ProblemInstanceImpl;
class SimulatedEffectImpl;
}  // namespace model

using ValueMap = std::unordered_map<Node*, Node*>;

struct Event {
  rational start;
  rational end;
  Node* expression = nullptr;
  Node* fluent = nullptr;
  std::shared_ptr<model::SimulatedEffectImpl> simulated_effect;
  bool start_included = true;
  bool is_effect = false;
  bool is_contains = false;
  // A contains condition with a duration: how long its expression must hold
  // unbroken inside the interval (0 asks for one moment). While the
  // simulation runs, `holding` tells whether it holds since `held_since`.
  rational held_for{0};
  bool holding = false;
  rational held_since{0};
};

// The simplifier that evaluates for the validator: nodes whose result is a
// key of `substitution` (anchors, parameters, ground fluents) are replaced by
// the mapped node, and comparisons with the duration allow the tolerance.
class DurSimplifier : public model::ExpressionSimplifier {
 public:
  DurSimplifier(Environment& env, const ValueMap& substitution);
  ~DurSimplifier() override;

  Node* walk_equals(Node* e) const override;
  Node* walk_le(Node* e) const override;
  Node* walk_ge(Node* e) const override;
  Node* walk_assign(Node* e) const override;
  void do_memoize_value(Node* e, Node* value) const override;

 private:
  bool on_duration(Node* e) const;

  const ValueMap& substitution;
  rational tolerance;
};

class TTValidator : public EnvObject {
 public:
  TTValidator(Environment& env, std::shared_ptr<model::ProblemInstanceImpl> problem);
  TTValidator(const TTValidator&) = delete;
  TTValidator& operator=(const TTValidator&) = delete;
  virtual ~TTValidator();

  // True when the plan solves the problem; errors for what cannot be
  // evaluated.
  bool check_validity(const std::shared_ptr<TimeTriggeredPlan>& plan) const;

 private:
  bool simulate(const std::shared_ptr<TimeTriggeredPlan>& plan) const;
  // What the plan names that the input problem does not have (an action or
  // an object, with its step), or nothing.
  std::string foreign_name(const TimeTriggeredPlan& plan) const;

  // The problem after the chain (declared first, so that the chain, with its
  // transformers, is released before it).
  std::shared_ptr<model::ProblemInstanceImpl> problem;
  model::TransformationChain chain;
};

// Stores the problem's initial values into `values` and appends its timed
// events; the problem's end stands for `end_time`.
void fill_initial_state(const std::shared_ptr<model::ProblemInstanceImpl>& problem,
                        const rational& end_time, std::size_t places, ValueMap& values,
                        std::vector<Event>& events);

// Why a step is no execution of its action: an argument count that differs
// from the action's parameters, or an argument outside its parameter's type
// (a user type's own objects, a number within the bounds); empty when the
// step fits. The validator refuses such a plan; planners and tests may ask
// the same of their steps.
std::string ill_typed_step(Environment& env, const TimeTriggeredStep& step);

// The order of the simulation: by start; at one start, conditions with an
// open lower end first, then other conditions, then effects.
bool event_cmp(const Event& a, const Event& b);

}  // namespace ruvex
