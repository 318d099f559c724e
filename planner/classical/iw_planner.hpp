// IW: iterated width.
//
// The planner prepares the problem once (flattening, quantifiers, uncertain
// durations and grounding, each only when needed) and then runs the classical
// best-first planner on it with novelty width 1, 2, ... up to the number of
// ground fluents, each width from scratch, and returns the first plan found,
// mapped back through its own transformations. No plan at any width is not an
// error.
#pragma once

#include <memory>
#include <string>

#include "planner/plans/planner.hpp"

namespace ruvex::iw {

class IWPlanner : public Planner {
 public:
  IWPlanner(Environment& env, std::shared_ptr<model::ProblemInstanceImpl> problem);
  ~IWPlanner() override;

  std::string name() const override { return "IW"; }
  std::shared_ptr<Plan> solve() override;
};

}  // namespace ruvex::iw
