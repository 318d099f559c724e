// The universal-quantifier compiler.
//
// A forall over parameters with finite domains stands for one copy of its
// bodies per combination of parameter values. A forall at the top of an
// action expression or of a problem expression (possibly under one temporal
// qualifier) becomes its copies, each its own expression (under the same
// qualifier); a forall anywhere else (inside a conjunction, a negation, the
// body of another forall ...) becomes the conjunction of its copies. The
// result problem has no forall anywhere. Combinations are enumerated with the
// first parameter varying fastest; within one combination, bodies keep their
// order.
//
// Actions keep their names, parameters and simulated effects, so plans map by
// exchanging each step's action for the action of the same name.
#pragma once

#include <memory>
#include <vector>

#include "planner/transformations/basic_transformer.hpp"
#include "planner/transformations/plan_mapping.hpp"

namespace ruvex::model {

class ForallCompiler : public BasicTransformer {
 public:
  explicit ForallCompiler(std::shared_ptr<ProblemInstanceImpl> problem);
  ~ForallCompiler() override;

  RUVEX_TRANSFORMER_OVERRIDES

  // The expressions that replace one expression: the copies of a top-level
  // forall (one level), or the expression itself.
  std::vector<Node*> expand_forall(Node* e) const;

  // The forall-free expressions that replace one expression: the top-level
  // expansion repeated while a copy is itself a forall, then every forall
  // left inside turned into the conjunction of its copies.
  std::vector<Node*> expand_all(Node* e) const;

 private:
  ActionMap back_;
  ActionMap forward_;
};

}  // namespace ruvex::model
