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
#pragma once

#include <memory>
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

  std::unordered_set<std::shared_ptr<ActionImpl>> fresh_actions_;
  std::unordered_set<Node*, NodePtrHash> fresh_references_;
};

}  // namespace ruvex::model
