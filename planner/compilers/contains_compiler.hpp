// The contains compiler.
//
// A top-level "contains" expression asks that its body hold at some moment
// of a window, optionally under a label; labelled ones may be ordered, and
// other invariants may run from or until the moment a labelled one is
// satisfied. Each contains expression number n becomes a window fluent
// (true while the window is open), a done fluent (false at the start, a goal
// at the end) and an action of duration 1 that can start only inside the
// window, when the body holds, once, and after the contains ordered before
// it are done; label-bounded invariants become whole-plan invariants over
// the done fluents. The input actions are carried over as they are, so plans
// map back by leaving out the steps of the fresh actions.
//
// A contains condition of an action without parameters (every action once
// grounded) is compiled alike, within each run of the action: its window
// fluent opens at the window's lower bound and closes at its upper bound,
// its done fluent is cleared at the action's start and required at the
// window's end, and a fresh action of no duration sets it where the body
// holds inside the window. Such an action is rebuilt without the contains
// condition, and its steps map back to the input action. Where the bounds
// fall on one instant of a run, the window is that instant, a condition
// there: so with a duration known without the state, and in a copy of the
// action fixed at each length that puts a window's bounds (or a lower bound
// counted from the end and the start) together, where the duration is
// chosen or read as the action starts.
#pragma once

#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "planner/expressions/node.hpp"
#include "planner/transformations/basic_transformer.hpp"

namespace ruvex::model {

class ContainsCompiler : public BasicTransformer {
 public:
  explicit ContainsCompiler(std::shared_ptr<ProblemInstanceImpl> problem);
  ~ContainsCompiler() override;

  RUVEX_TRANSFORMER_OVERRIDES

 private:
  // The post-condition without the conjuncts over fresh fluents.
  Node* filtered_post_condition(Node* post_condition) const;
  // The input action a step of the result stands for.
  std::shared_ptr<ActionImpl> input_action(const std::shared_ptr<ActionImpl>& action) const;

  std::unordered_set<std::shared_ptr<ActionImpl>> fresh_actions_;
  // Rebuilt action to the input action it stands for.
  std::unordered_map<std::shared_ptr<ActionImpl>, std::shared_ptr<ActionImpl>> rebuilt_;
  std::unordered_set<Node*, NodePtrHash> fresh_references_;
};

}  // namespace ruvex::model
