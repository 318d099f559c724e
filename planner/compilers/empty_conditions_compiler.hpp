// The empty-conditions compiler.
//
// A durative condition over [start + c1, end - c2] is empty for the durations
// below c1 + c2 (and at c1 + c2 itself when an end is open), so its meaning
// depends on the duration the planner picks. The compiler splits every action
// with such conditions into variants, one per range of durations between
// consecutive thresholds c1 + c2: each variant holds exactly the conditions
// that are non-empty over its whole range and a duration constraint that
// keeps it there. Conditions with both ends on one anchor are kept or, when
// always empty, dropped. Plans map back variant by variant; a time-triggered
// plan maps forward by picking, per step, the variant whose duration guard
// holds for the step's duration.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "planner/expressions/numbers.hpp"
#include "planner/plans/temporal_network.hpp"
#include "planner/transformations/basic_transformer.hpp"
#include "planner/transformations/plan_mapping.hpp"

namespace ruvex {

namespace model {
class ExpressionFactory;
}

// The duration constraint of the range between the two bounds: a conjunction
// of duration >/>= lower and, for an upper value above 0, duration </<= upper;
// the single equality duration == v for a point range with two non-strict
// bounds.
Node* update_duration_expression(model::ExpressionFactory& factory, const Bound<rational>& lower,
                                 const Bound<rational>& upper);

namespace model {

class EmptyConditionsCompiler : public BasicTransformer {
 public:
  // (variant of the new problem, duration guard: when the variant applies)
  using Variant = std::pair<std::shared_ptr<ActionImpl>, Node*>;

  explicit EmptyConditionsCompiler(std::shared_ptr<ProblemInstanceImpl> problem);
  ~EmptyConditionsCompiler() override;

  RUVEX_TRANSFORMER_OVERRIDES

  // The action's name followed by the counter, raised while that is taken.
  const std::string& get_action_fresh_name(const std::shared_ptr<ActionImpl>& action);

 protected:
  // The same object stands for itself, with the guard true.
  void keep_action(const std::shared_ptr<ActionImpl>& action);

  std::int32_t counter_ = 0;
  std::unordered_set<std::string> used_names_;
  ActionMap back_;
  std::unordered_map<std::shared_ptr<ActionImpl>, std::vector<Variant>> variants_;
};

}  // namespace model
}  // namespace ruvex
