// IW: iterated width.
//
// The planner prepares the problem once (flattening, quantifiers, uncertain
// durations and grounding, each only when needed) and then runs the classical
// best-first planner on it with novelty width 1, 2, ... up to the number of
// ground fluents, each width's search from scratch, and returns the first plan
// found, mapped back through its chain. The best-first planner's own steps are
// applied to this planner's chain once, before the first width, so every
// width searches the same prepared problem. No plan at any width is not an
// error.
#pragma once

#include <memory>
#include <string>

#include "planner/transformations/planner.hpp"

namespace ruvex::iw {

class IWPlanner : public Planner {
 public:
  IWPlanner(Environment& env, std::shared_ptr<model::ProblemInstanceImpl> problem);
  ~IWPlanner() override;

  std::string name() const override { return "IW"; }
  std::shared_ptr<Plan> solve() override;
};

}  // namespace ruvex::iw
