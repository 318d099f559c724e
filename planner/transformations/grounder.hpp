// The grounder: instantiates every action of a flat problem for every
// combination of values of its finite-domain parameters.
//
// Combinations are numbered with the first finite-domain parameter varying
// fastest, values in the one enumeration order of finite domains (true before
// false, integers ascending, the instances of exactly the type by name), and
// each surviving instance is named after its action with "_" and a counter
// (skipping names the input problem uses). Each instance's expressions are
// simplified; an instance is pruned when an expression needs a constant
// without a value, and, with pruning on, when a condition is false or it
// assigns one fluent twice at one time point (an action without
// finite-domain parameters too: no execution of it is valid). With pruning and
// `prune_static_conditions` on, an instance is also pruned when one of its
// conditions needs a literal that is false initially and that nothing but
// the initial state assigns (such a condition never holds); a condition
// between the action's start and end counts only when the action's duration
// is a positive constant. With pruning and `reachable_only` on (and neither
// the top-level fluents grounded nor static conditions pruned), the actions
// a relaxed exploration of the lifted task can read are grounded only for
// the combinations it reaches (see LiftedReachability), under the names the
// full enumeration gives them: for a planner that drops the instances that
// can never apply anyway. With `drop_unset_reads` on (and the top-level
// fluents lifted), pruning or not, an instance that reads a fluent reference no
// state can give a value (the initial state leaves it unset, and no
// instance that can apply nor a timed effect sets it) is pruned, and one
// that reads a reference only a later assignment sets is refused
// (InvalidParameterError naming both). Optionally the top-level fluents and constants are
// grounded in the same way, and every reference with fixed arguments is
// redirected to its ground object. The tables kept map plans and
// single actions between the lifted and the ground problem.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "planner/expressions/expression_substituter.hpp"
#include "planner/transformations/basic_transformer.hpp"
#include "planner/transformations/ground_references.hpp"

namespace ruvex::model {

// The fluent reference that one of `expressions` (an action's) assigns a
// second time at the same time point, or null when there is none. References
// are compared as written: over parameters they may differ and still meet.
Node* twice_assigned_reference(ExpressionFactory& ef, const std::vector<Node*>& expressions);

class Grounder : public BasicTransformer {
 public:
  using LiftedAction = std::pair<std::shared_ptr<ActionImpl>, std::vector<Node*>>;

  Grounder(std::shared_ptr<ProblemInstanceImpl> problem, bool ground_top_level, bool prune_actions,
           bool prune_static_conditions = false, bool reachable_only = false,
           bool drop_unset_reads = false);
  ~Grounder() override;

  RUVEX_TRANSFORMER_OVERRIDES

 private:
  // The name for the next ground object made from `name`.
  std::string fresh_name(const std::string& name, std::uint64_t& counter) const;
  // The lifted action of a ground one; InternalError with the message when
  // it is unknown.
  const LiftedAction& lifted(const std::shared_ptr<ActionImpl>& action, const char* unknown) const;
  // The lifted arguments: values for the finite-domain parameters, the
  // remaining arguments for the others, in parameter order.
  std::vector<Node*> merge_arguments(const LiftedAction& lifted,
                                     const std::vector<Node*>& remaining) const;

  bool ground_top_level;
  bool prune_actions;
  bool prune_static_conditions;  // only with pruning and lifted top-level fluents
  bool reachable_only;           // only with pruning, lifted fluents and no static pruning
  bool drop_unset_reads;         // only with lifted fluents
  std::uint64_t action_counter = 0;
  std::uint64_t fluent_counter = 0;
  std::uint64_t constant_counter = 0;
  std::unordered_map<std::shared_ptr<ActionImpl>, LiftedAction> lifted_actions;
  std::unordered_map<GroundKey<ActionImpl>, std::shared_ptr<ActionImpl>, GroundKeyHash>
      ground_actions;
  GroundFluentMap ground_fluents;
  GroundConstantMap ground_constants;
  ExpressionSubstituter::Substitution lifted_fluent_references;
};

}  // namespace ruvex::model
