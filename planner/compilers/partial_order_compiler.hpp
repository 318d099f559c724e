// The partial-order compiler.
//
// When an action has time points anchored at its start with a non-zero
// offset and others anchored at its end with a non-zero offset, their order
// depends on the duration: an effect at end - 1 comes before a condition at
// start + 5 for durations below 6 and after it above 6. The compiler sweeps
// the action's duration range and replaces such an action by variants, each
// fixed to one duration at which an end point meets a start point, or
// confined to one open range between two such durations, so that the order of
// the time points of every variant is fixed. A variant fixed to a duration at
// which two assignments to one fluent coincide is not made. Every other
// action passes as the same object. Plans map both ways as for the
// empty-conditions compiler.
#pragma once

#include <memory>

#include "planner/compilers/empty_conditions_compiler.hpp"

namespace ruvex::model {

class PartialOrderCompiler : public EmptyConditionsCompiler {
 public:
  explicit PartialOrderCompiler(std::shared_ptr<ProblemInstanceImpl> problem);
  ~PartialOrderCompiler() override;

  void do_computation() override;
};

}  // namespace ruvex::model
