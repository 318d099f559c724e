// The translation of planning expressions for the LTL encoder.
//
// AnmlToLtl is AnmlToSmv seen from one action, or from the problem as a whole
// when it has no action: fluents and instances become the encoder's own
// variables and integer constants, and the time anchors the action's start,
// end (start plus duration) and duration variables; at problem level the
// start is 0 and the end the end-of-time variable, and a duration has no
// meaning.
#pragma once

#include <memory>

#include "planner/languages/anml_to_smv.hpp"

namespace ruvex::model {
class ActionImpl;
class ExpressionFactory;
}  // namespace ruvex::model

namespace ruvex::ltl {

class LtlEncoder;

class AnmlToLtl : public AnmlToSmv {
 public:
  AnmlToLtl(Environment& env, LtlEncoder& encoder, std::shared_ptr<model::ActionImpl> action);
  ~AnmlToLtl() override;

  Node* walk_start(Node* e) const override;
  Node* walk_end(Node* e) const override;
  Node* walk_duration(Node* e) const override;
  Node* walk_fluent_reference(Node* e) const override;
  Node* walk_instance_reference(Node* e) const override;

 private:
  model::ExpressionFactory& ef_;
  LtlEncoder& encoder_;
  std::shared_ptr<model::ActionImpl> action_;  // empty at problem level
};

}  // namespace ruvex::ltl
