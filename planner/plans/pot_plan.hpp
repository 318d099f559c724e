// Partial-order temporal plans: numbered steps with delays and durations, and
// precedences between steps. A step starts, after its delay, once all its
// predecessors have ended.
//
// Steps are immutable, shared by reference and identified by their address:
// two steps with equal fields are different steps. The step set and the
// predecessor sets are hash sets keyed by identity, so their iteration order
// (and with it the order of the printed lines) is the hash table's and no
// other. Ids count from 1 in order of addition.
//
// The text written by `print` is for display only; nothing reads it back:
//   Steps to execute:
//    <id>) [<object>.]<action>(<params>)[ with delay <d>][ with duration <d>]
//   Subject to:
//    <id> > <predecessor id>, <predecessor id>
#pragma once

#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "planner/expressions/node.hpp"
#include "planner/expressions/numbers.hpp"
#include "planner/plans/plan.hpp"

namespace ruvex {

namespace model {
class ActionImpl;
class InstanceImpl;
}  // namespace model

struct POTStep {
  // With a duration.
  POTStep(std::uint64_t id, const rational& delay, std::shared_ptr<model::ActionImpl> action,
          const std::vector<Node*>& parameters, const rational& duration, Node* post_condition,
          std::shared_ptr<model::InstanceImpl> instance);
  // Without a duration: `duration` is 0 and not printed.
  POTStep(std::uint64_t id, const rational& delay, std::shared_ptr<model::ActionImpl> action,
          const std::vector<Node*>& parameters, Node* post_condition,
          std::shared_ptr<model::InstanceImpl> instance);

  // How long after its release (all predecessors ended) the step starts.
  const rational delay;
  const std::shared_ptr<model::ActionImpl> action;
  const std::vector<Node*> parameters;
  const rational duration;
  const bool has_duration;
  Node* const post_condition;
  const std::uint64_t id;
  const std::shared_ptr<model::InstanceImpl> instance;
};

class POTPlan : public Plan {
 public:
  using StepPtr = std::shared_ptr<POTStep>;
  // std::hash of a shared reference hashes the address: sets by identity.
  using StepSet = std::unordered_set<StepPtr>;

  explicit POTPlan(Environment& env) : Plan(env) {}
  // Copies a partial-order plan (new steps, renumbered, same precedences) or
  // converts a time-triggered plan; any other plan raises InternalError.
  explicit POTPlan(const std::shared_ptr<Plan>& plan);

  // Makes, numbers and inserts a new step with a duration; it has no
  // predecessors yet.
  StepPtr add_step(const rational& delay, std::shared_ptr<model::ActionImpl> action,
                   const std::vector<Node*>& parameters, const rational& duration,
                   Node* post_condition, std::shared_ptr<model::InstanceImpl> instance);
  // Inserts a step made elsewhere (with or without a duration, with its own
  // id) with an empty predecessor set; plan mappings rebuild steps this way.
  void add_step(const StepPtr& step) { insert_step(step); }
  // Records that a precedes b. Both must be steps of this plan.
  void add_precedence(const StepPtr& a, const StepPtr& b);

  const StepSet& get_steps() const { return steps_; }
  const StepSet& get_predecessors(const StepPtr& step) const;
  // The steps not in `done` whose predecessors are all in `done`, in the
  // iteration order of the step set.
  std::vector<StepPtr> schedulable_steps(StepSet done) const;

  std::uint64_t size() const override { return steps_.size(); }
  std::string kind() const override { return "Partial-Order Temporal Plan"; }
  std::ostream& print(std::ostream& out) const override;

 private:
  // Inserts a made step with an empty predecessor set.
  void insert_step(const StepPtr& step);

  StepSet steps_;
  std::unordered_map<StepPtr, StepSet> predecessors_;
};

}  // namespace ruvex
