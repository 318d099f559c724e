// The temporal-uncertainty compiler.
//
// An action whose duration lies in an interval [l, u] with different bounds
// ends at a time the planner does not control. The compiler gives it the
// fixed duration u and makes the problem robust against the early end at
// start + l: every fluent that such an action assigns at its end gets a
// sigma fluent, carrying the value the fluent has once the early end may
// have happened. The end assignment is made on the sigma fluent at start + l
// and on the fluent at the end, and a condition over (start + l, end] keeps
// the sigma fluent at the assigned value. Every other condition and effect,
// and every problem expression, is repeated for each choice between a fluent
// and its sigma fluent, so that it holds whichever value is current.
//
// Fresh sigma names ("f_sigma", or with a counter "f_sigma1") never clash
// with any name of the input problem. Plans map both ways step by step.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "planner/transformations/basic_transformer.hpp"
#include "planner/transformations/plan_mapping.hpp"

namespace ruvex::model {

class FluentImpl;

class TemporalUncertaintyCompiler : public BasicTransformer {
 public:
  explicit TemporalUncertaintyCompiler(std::shared_ptr<ProblemInstanceImpl> problem);
  ~TemporalUncertaintyCompiler() override;

  RUVEX_TRANSFORMER_OVERRIDES

  // A name not taken yet: the fluent's name, "_sigma" when `sigma` is set,
  // and a counter when that is taken; the name is taken from then on.
  const std::string& get_fluent_fresh_name(const std::shared_ptr<FluentImpl>& fluent, bool sigma);

 private:
  int counter_ = 1;
  std::unordered_set<std::string> taken_;
  std::unordered_map<std::shared_ptr<FluentImpl>, std::shared_ptr<FluentImpl>> sigma_;
  ActionMap forward_;
  // New action -> (input action, whether its duration is uncertain).
  std::unordered_map<std::shared_ptr<ActionImpl>, std::pair<std::shared_ptr<ActionImpl>, bool>>
      back_;
  std::unordered_set<std::shared_ptr<FluentImpl>> sigma_set_;
};

}  // namespace ruvex::model
