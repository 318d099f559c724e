// Partial-order temporal plans: numbered steps with delays and durations, and
// precedences between steps. A step starts, after its delay, once all its
// predecessors have ended.
//
// Steps are immutable, shared by reference and identified by their address:
// two steps with equal fields are different steps. The step set and the
// predecessor sets find members by identity but iterate in order of
// insertion, so the printed lines, the step iterators and every walk over a
// plan follow the order in which the steps and precedences were added, never
// the addresses. Ids count from 1 in order of addition.
//
// The text written by `print` is for display only; nothing reads it back:
//   Steps to execute:
//    <id>) [<object>.]<action>(<params>)[ with delay <d>][ with duration <d>]
//   Subject to:
//    <id> > <predecessor id>, <predecessor id>
#pragma once

#include <initializer_list>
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

// A set of steps by identity that iterates in order of insertion. Equality
// is that of sets: the same members, in any order.
class POTStepSet {
 public:
  using StepPtr = std::shared_ptr<POTStep>;
  using value_type = StepPtr;
  using const_iterator = std::vector<StepPtr>::const_iterator;
  using iterator = const_iterator;

  POTStepSet() = default;
  POTStepSet(std::initializer_list<StepPtr> steps) : POTStepSet(steps.begin(), steps.end()) {}
  template <typename It>
  POTStepSet(It first, It last) {
    for (; first != last; ++first) insert(*first);
  }

  // Adds the step at the end of the order; false when it is a member already.
  bool insert(const StepPtr& step) {
    if (order_.size() < kScanned) {
      if (count(step) != 0) return false;
      order_.push_back(step);
      if (order_.size() == kScanned)
        for (const StepPtr& s : order_) members_.insert(s.get());
      return true;
    }
    if (!members_.insert(step.get()).second) return false;
    order_.push_back(step);
    return true;
  }
  std::size_t count(const StepPtr& step) const {
    if (order_.size() >= kScanned) return members_.count(step.get());
    for (const StepPtr& s : order_)
      if (s.get() == step.get()) return 1;
    return 0;
  }
  std::size_t size() const { return order_.size(); }
  bool empty() const { return order_.empty(); }
  const_iterator begin() const { return order_.begin(); }
  const_iterator end() const { return order_.end(); }

  friend bool operator==(const POTStepSet& a, const POTStepSet& b) {
    if (a.size() != b.size()) return false;
    for (const StepPtr& s : a.order_)
      if (b.count(s) == 0) return false;
    return true;
  }

 private:
  // Most sets are a step's few predecessors: below this size membership is
  // a scan of the order, from it on the hash set holds every member.
  static constexpr std::size_t kScanned = 8;

  std::vector<StepPtr> order_;
  // Membership only: never walked, so the address hash decides nothing seen.
  std::unordered_set<const POTStep*> members_;
};

class POTPlan : public Plan {
 public:
  using StepPtr = std::shared_ptr<POTStep>;
  using StepSet = POTStepSet;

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
  // order of the step set.
  std::vector<StepPtr> schedulable_steps(StepSet done) const;

  std::uint64_t size() const override { return steps_.size(); }
  std::string kind() const override { return "Partial-Order Temporal Plan"; }
  std::ostream& print(std::ostream& out) const override;

 private:
  // Inserts a made step with an empty predecessor set.
  void insert_step(const StepPtr& step);

  StepSet steps_;
  // Found by identity, never walked.
  std::unordered_map<const POTStep*, StepSet> predecessors_;
};

}  // namespace ruvex
