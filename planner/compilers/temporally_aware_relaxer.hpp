// The temporally aware relaxer.
//
// The classical relaxation heuristics know nothing of durative actions, and
// relaxing each action into one instantaneous step would let the heuristics
// ignore that an action's end effects come only after its start conditions.
// The relaxer cuts every durative action into a chain of stage actions: the
// action's time points are laid out on a timeline (end points placed by an
// estimated duration), and each stage checks the conditions of one time point
// or makes one group of effects. Fresh Boolean token fluents chain the stages
// of one action: stage k needs token k and passes it to token k + 1 (the last
// stage hands it back to token 1), so a relaxed plan must run an action's
// stages in order. Timed effects of the problem become actions that may run
// at any time; the relaxed problem keeps no metric.
//
// Its users (the forward temporal planner's heuristics) read the relaxed
// problem and two tables: per input action its tokens by stage number and its
// stage actions in stage order. The number and order of the stages are part
// of that interface: a state that records an action as running with r stages
// still to go holds token N - r + 1 of it. Plans are never mapped through the
// relaxer; its four mapping operations raise.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "planner/expressions/node.hpp"
#include "planner/model/action.hpp"
#include "planner/transformations/basic_transformer.hpp"

namespace ruvex::model {

class TemporallyAwareRelaxer : public BasicTransformer {
 public:
  // Per input action: stage number (1 to N) to the token's reference node.
  // Users walk the table into goal lists and heuristic tables, so it is
  // ordered by action name and stage number, never by address.
  using NewFluentTable =
      std::map<std::shared_ptr<ActionImpl>, std::map<std::uint64_t, Node*>, ActionLt>;
  // Per input action: its stage actions in stage order.
  using NewActionTable =
      std::map<std::shared_ptr<ActionImpl>, std::vector<std::shared_ptr<ActionImpl>>, ActionLt>;

  explicit TemporallyAwareRelaxer(std::shared_ptr<ProblemInstanceImpl> problem);
  ~TemporallyAwareRelaxer() override;

  RUVEX_TRANSFORMER_OVERRIDES

  // Both tables are filled by the computation of the relaxed problem: request
  // it (get_new_problem) first.
  const NewFluentTable& get_new_fluent() const { return new_fluent_; }
  const NewActionTable& get_new_action() const { return new_action_; }

  // The action's name followed by the counter, raised only while that name
  // was already issued; the input problem's names are not consulted.
  const std::string& get_action_fresh_name(const std::shared_ptr<ActionImpl>& action);

 private:
  std::int32_t counter_ = 0;
  std::unordered_set<std::string> issued_names_;
  NewFluentTable new_fluent_;
  NewActionTable new_action_;
};

}  // namespace ruvex::model
