// Which instances of the lifted actions can ever fire, found before any of
// them is built.
//
// The grounder numbers the combinations of values of an action's
// finite-domain parameters (the first parameter varying fastest) and, when
// pruning, drops the combinations whose conditions simplify to false or that
// assign one fluent twice at one time point. Building every surviving
// instance only to let the classical task drop the ones that can never apply
// costs far more than the search on tasks like gripper or logistics, where a
// few hundred of hundreds of thousands are kept. This analysis reads the
// actions whose bodies are plain enough (a conjunction of Boolean fluent
// literals and equalities over parameters and instances, effects that set
// Boolean fluents to constants, user-typed parameters only) as schemas over
// small integer values, and runs a relaxed exploration over the lifted task:
// facts (ground fluent, value) reached from the initial state when deletes
// are ignored, each schema's bindings joined from the facts reached. It
// over-approximates the classical task's own exploration (see CompiledTask):
// a literal over a reference that the initial state leaves unset counts as
// holding, and any fluent written by an action the analysis does not read
// counts as holding every value. So every instance that exploration keeps
// is selected here, and the classical task drops the rest as before.
//
// Names and order stay those of the full enumeration: a selected instance
// carries the counter its name would get if every surviving combination were
// grounded, counted over the parameters the pruning reads (equalities, and
// the arguments of two writes to one fluent) without walking the others or
// building any node. Each read action with surviving combinations but none selected
// keeps its first one, unreachable: the goal-relevance of the fluents is
// decided over the grounder's list, and every survivor of a read action
// mentions the same fluents, so one stands for all.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace ruvex::model {

class ActionImpl;
class MinimizeActionCost;
class ProblemInstanceImpl;

class LiftedReachability {
 public:
  // A combination to ground and the counter its name takes.
  struct Selected {
    std::uint64_t combination;
    std::uint64_t number;
  };

  // `cost_metric` may be null.
  LiftedReachability(ProblemInstanceImpl& problem, const MinimizeActionCost* cost_metric);
  ~LiftedReachability();

  // The combinations of `action` to ground, ascending; null when the
  // analysis does not read the action (every combination is grounded).
  const std::vector<Selected>* selection(const ActionImpl* action) const;

 private:
  std::unordered_map<const ActionImpl*, std::vector<Selected>> selected_;
};

}  // namespace ruvex::model
