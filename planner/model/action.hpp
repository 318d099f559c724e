#pragma once
// Actions, processes and simulated effects.
//
// An action is an expression scope: its conditions, effects and duration
// constraints are expression nodes of one set, in creation order, their timing
// and kind read from the expressions themselves. It also has ordered
// parameters and simulated effects, whose new values caller code computes
// during planning. The model factory interns actions with `ActionHash` and
// `ActionEquality`.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "planner/expressions/expression_payload.hpp"
#include "planner/model/fluent.hpp"
#include "planner/model/type_scope.hpp"

namespace ruvex {
class SearchState;
}

namespace ruvex::model {

class SimulatedEffectImpl {
 public:
  using FluentIndexMap = std::unordered_map<Node*, std::uint64_t>;
  using Function = std::function<std::vector<Node*>(const SearchState*, const FluentIndexMap&,
                                                    const std::vector<Node*>&)>;

  SimulatedEffectImpl(Node* timing, std::vector<Node*> fluents, Function function)
      : timing_(timing), fluents_(std::move(fluents)), function_(std::move(function)) {}

  Node* timing() const { return timing_; }
  const std::vector<Node*>& fluents() const { return fluents_; }
  const Function& function() const { return function_; }

 private:
  Node* timing_;
  std::vector<Node*> fluents_;
  Function function_;
};

class ActionImpl : public ExpressionScope, public ParametricObject {
 public:
  using NodeSet = std::unordered_set<Node*>;

  ActionImpl(Environment& env, const std::string& name, std::vector<std::string> path,
             bool process);
  ~ActionImpl() override;

  const std::string& name() const { return name_; }
  const std::vector<std::string>& path() const { return path_; }
  const std::vector<std::shared_ptr<ParameterImpl>>& parameters() const { return parameters_; }
  const std::vector<std::shared_ptr<SimulatedEffectImpl>>& simulated_effects() const {
    return simulated_effects_;
  }
  bool is_process() const { return process_; }
  bool has_parameters() const { return !parameters_.empty(); }
  void set_shared() { shared_ = true; }

  void add_parameter(std::shared_ptr<ParameterImpl> parameter);
  void add_simulated_effect(std::shared_ptr<SimulatedEffectImpl> effect) {
    simulated_effects_.push_back(std::move(effect));
  }

  // Feature queries; expressions are visited in identifier order.
  bool is_temporally_uncertain(bool non_degenerate_only) const;
  bool has_intermediate_effects() const;
  NodeSet intermediate_expressions() const;
  bool has_continuous_change() const;
  bool has_forall() const;

 private:
  bool contains_kind(ExpressionKind kind) const;

  std::weak_ptr<ModelFactory> factory_;
  std::string name_;
  std::vector<std::string> path_;
  bool process_;
  bool shared_ = false;
  std::vector<std::shared_ptr<ParameterImpl>> parameters_;
  std::vector<std::shared_ptr<SimulatedEffectImpl>> simulated_effects_;
};

// Hash and equality used by the factory's registry. Beyond name, path,
// parameter objects and expressions they also look at the process flag and the
// simulated effects (by identity), so that an action and a process, or actions
// with different simulated effects, are never merged into one object.
struct ActionHash {
  std::uint64_t operator()(const ActionImpl* a) const;
};
struct ActionEquality {
  bool operator()(const ActionImpl* a, const ActionImpl* b) const;
};
// Orders actions by name only.
struct ActionLt {
  bool operator()(const std::shared_ptr<ActionImpl>& a,
                  const std::shared_ptr<ActionImpl>& b) const {
    return a->name() < b->name();
  }
};

}  // namespace ruvex::model
