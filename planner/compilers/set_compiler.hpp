// The set compiler.
//
// Every fluent and constant whose value is a finite set becomes a Boolean
// fluent or constant of the same name with one more parameter in front, the
// element: it holds for an element exactly when the element belongs to the
// set. Every expression of the problem (conditions, effects, initial values,
// goals, costs, final-value metrics, label orderings) goes through the set
// expression rewriter and then the simplifier; an assignment of a set fluent
// becomes one effect per element whose membership changes. Actions are
// rebuilt one for one over new parameter objects, so plans map step by step.
#pragma once

#include <memory>
#include <vector>

#include "planner/transformations/basic_transformer.hpp"
#include "planner/transformations/plan_mapping.hpp"

namespace ruvex::model {

class SetCompiler : public BasicTransformer {
 public:
  explicit SetCompiler(std::shared_ptr<ProblemInstanceImpl> problem);
  ~SetCompiler() override;

  RUVEX_TRANSFORMER_OVERRIDES

 private:
  ActionMap back_;
  ActionMap forward_;
};

}  // namespace ruvex::model
