// The bounder: puts a flat problem over the objects of a bounding problem.
//
// The result has the bounding problem's instances. Those whose names the input
// problem does not have are inactive: each user type T gets a boolean
// constant "_is_active_" + T (parameter "p") that is false exactly for them,
// every action may only start with active objects, and every ground fluent
// that mentions an inactive object starts from a fixed default value. Plans of
// the result map back onto the input problem's actions; the other mappings
// are not offered.
#pragma once

#include <memory>
#include <set>
#include <unordered_map>

#include "planner/transformations/basic_transformer.hpp"
#include "planner/transformations/transformer_support.hpp"

namespace ruvex::model {

class Bounder : public BasicTransformer {
 public:
  Bounder(std::shared_ptr<ProblemInstanceImpl> problem,
          std::shared_ptr<ProblemInstanceImpl> bounding_problem);
  ~Bounder() override;

  RUVEX_TRANSFORMER_OVERRIDES

 private:
  // The input action a result action was made from.
  std::shared_ptr<ActionImpl> source_action(const std::shared_ptr<ActionImpl>& action) const;
  // The post-condition without the conjuncts about inactive objects.
  Node* post_condition_back(Node* post_condition) const;

  std::shared_ptr<ProblemInstanceImpl> bounding_problem;
  std::unordered_map<std::shared_ptr<ActionImpl>, std::shared_ptr<ActionImpl>> source_actions;
  std::set<std::shared_ptr<InstanceImpl>, AddressLess> inactive_instances;
};

}  // namespace ruvex::model
