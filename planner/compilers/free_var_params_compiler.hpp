// The free-variable-parameters compiler.
//
// A fluent read directly as an argument of another fluent or constant, or
// read on the right of an assignment to a Boolean fluent, becomes a fresh
// parameter of its action ("_p0", "_p1", ... per action), bound by an
// equality condition at the same time point; the read is replaced by the
// parameter. Outer reads are replaced before the reads nested inside them,
// whose equality conditions are then rewritten in turn. Expressions reading a
// fluent or constant without a finite domain are not examined.
//
// Plans map back by dropping the fresh parameters' values, which come last.
// A time-triggered plan maps forward when none of its actions gained a fresh
// parameter (their values would depend on the state); otherwise it is refused.
#pragma once

#include <memory>
#include <vector>

#include "planner/transformations/plan_mapping.hpp"
#include "planner/expressions/analysis_walkers.hpp"
#include "planner/transformations/basic_transformer.hpp"

namespace ruvex::model {

// The function applications of an expression: every fluent reference and
// every constant reference with arguments, nested ones included.
class ExpressionFunApply : public ExpressionFreeVars {
 public:
  explicit ExpressionFunApply(Environment& env) : ExpressionFreeVars(env) {}
  ~ExpressionFunApply() override;

  NodeSet walk_fluent_reference(Node* e) const override;
  NodeSet walk_constant_reference(Node* e) const override;
};

class FreeVarParamsCompiler : public BasicTransformer {
 public:
  explicit FreeVarParamsCompiler(std::shared_ptr<ProblemInstanceImpl> problem);
  ~FreeVarParamsCompiler() override;

  RUVEX_TRANSFORMER_OVERRIDES

 private:
  ActionMap back_;
};

}  // namespace ruvex::model
