// The intermediate-effects compiler.
//
// A durative action whose conditions or effects are timed strictly between
// its start and its end is cut at those time points into a chain of pieces:
// the first piece runs from the start to the first point, one piece runs
// after each point, the last one up to the action's end. At every point a
// connector of duration 2 x epsilon and three fresh Boolean flags (before,
// window, after) force the piece that ends there and the piece that starts
// there to meet inside the connector's window. Every piece then has
// conditions and effects only at its own start, at its own end or over its
// whole duration, which is what the PDDL 2.1 writer needs. Actions without
// such expressions are copied.
//
// Plans map back only: the first piece of a split action (and every copied
// action) stands for the input action, the other pieces and the connectors
// are kept in a secondary map so that a partial-order plan can carry their
// precedences over to the occurrence they belong to.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "planner/expressions/numbers.hpp"
#include "planner/transformations/basic_transformer.hpp"
#include "planner/transformations/plan_mapping.hpp"

namespace ruvex {
class POTPlan;
}  // namespace ruvex

namespace ruvex::model {

class FluentImpl;

class IntermediateEffectsCompiler : public BasicTransformer {
 public:
  IntermediateEffectsCompiler(std::shared_ptr<ProblemInstanceImpl> problem, rational epsilon);
  ~IntermediateEffectsCompiler() override;

  RUVEX_TRANSFORMER_OVERRIDES

  // With a suffix: "f_" and the suffix, with a counter while that is taken;
  // without one: registers the fluent's own name. The name is taken from then
  // on.
  const std::string& get_fluent_fresh_name(const std::shared_ptr<FluentImpl>& fluent,
                                           const char* suffix);
  // The action's name, "_" and the suffix when one is given, with a counter
  // while that is taken; the name is taken from then on.
  const std::string& get_action_fresh_name(const std::shared_ptr<ActionImpl>& action,
                                           const char* suffix);

 private:
  // Where a made action stands in the chain of its input action.
  struct PieceInfo {
    std::shared_ptr<ActionImpl> input;
    bool last_piece = false;
  };

  void split_action(const std::shared_ptr<ActionImpl>& action, Node* duration,
                    const std::vector<std::pair<rational, std::vector<Node*>>>& keys,
                    std::vector<std::shared_ptr<ActionImpl>>& actions,
                    std::vector<std::shared_ptr<FluentImpl>>& fluents,
                    std::vector<Node*>& initial_flags);
  // The conjuncts of the post-condition over input fluents; null for null.
  Node* filtered_post_condition(Node* post_condition) const;
  std::shared_ptr<Plan> map_back_time_triggered(const TimeTriggeredPlan& plan) const;
  std::shared_ptr<Plan> map_back_partial_order(const POTPlan& plan) const;

  rational epsilon_;
  std::int32_t fluent_counter_ = 1;
  std::int32_t action_counter_ = 1;
  std::unordered_set<std::string> used_fluent_names_;
  std::unordered_set<std::string> used_action_names_;
  ActionMap back_;
  ActionMap secondary_back_;
  std::unordered_set<std::shared_ptr<FluentImpl>> fresh_fluents_;
  // Every piece of a split action (connectors are not pieces).
  std::unordered_map<std::shared_ptr<ActionImpl>, PieceInfo> pieces_;
};

}  // namespace ruvex::model
