// The max heuristic: layers of parallel relaxed action application.
//
// Every ground fluent ranges over a set of possible values, starting with its
// value in the state. A pass applies at once every action whose condition can
// be true over the current sets (the all-values evaluator decides), adding
// the values its effects can assign; what actions undo is ignored. The value
// of a state is the number of passes after which every goal condition can be
// true, or -1 when a pass adds no value first (a dead end).
//
// Numeric fluents of infinite types (integers missing a bound, rationals of
// more than one point) can take new values forever, for instance under an
// increment, so the propagation could never settle. When the interpretation
// holds such a fluent the passes are capped at `kMaxNumericPasses`; a state
// whose goals are still impossible then is reported as a dead end (-1).
//
// Most ground tasks need none of the value-set machinery: when every action
// condition and every goal is a conjunction of slot literals (f, not f,
// f == instance) and every effect sets a slot to a constant, the sets are
// facts (slot, value), and the passes are layers of a counter-driven
// reachability over integer facts and actions built once at construction:
// an evaluation allocates nothing and touches only the facts and actions it
// reaches. Anything else goes through the all-values evaluator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "planner/classical/all_values_evaluator.hpp"
#include "planner/classical/classical_action.hpp"
#include "planner/classical/heuristic.hpp"

namespace ruvex {

class StatePacker;

class HMax : public Heuristic {
 public:
  // Passes allowed when value sets may grow without end.
  static constexpr std::size_t kMaxNumericPasses = 1000;

  HMax(Environment& env, const Interpretation& interpretation, const std::vector<Node*>& goals,
       const std::vector<ClassicalAction>& actions);
  ~HMax() override;

  double operator()(const SearchState& state) override;
  // The passes the last evaluation ran (a dead end found before any pass
  // ran none).
  std::size_t passes_run() const { return passes_run_; }
  // The propagated value sets (the goals' sets once they can be true).
  PossibleValues assignments(const SearchState& state);
  // Each fluent of the interpretation with the set of its value in the state.
  virtual PossibleValues initial_assignments(const SearchState& state);

  static bool can_be_true(AllValuesEvaluator& evaluator, Node* condition);
  static bool can_be_true(AllValuesEvaluator& evaluator, const std::vector<Node*>& conditions);
  static std::uint64_t get_num_assignments(const PossibleValues& values);

  const std::vector<Node*>& goals() const { return goals_; }
  const Interpretation& interpretation() const { return interpretation_; }

  // Whether the task has the fact form.
  bool has_facts() const { return facts_ != nullptr; }
  // On the fact form: the value when the facts (slot, value) of `extra` hold
  // at the start beside the state's own (a caller whose state stands for
  // several values of a slot).
  double facts_value(const SearchState& state,
                     const std::vector<std::pair<std::size_t, Node*>>& extra);

  // On the fact form: evaluations of states as `packer` stores them (see
  // StatePacker), each stored slot's value id naming its fact by a table
  // built here once; every slot the packer does not store keeps its value
  // in `base`. Without the fact form nothing is built and reads_packed()
  // stays false.
  void read_packed(const StatePacker& packer, const SearchState& base);
  bool reads_packed() const { return packer_ != nullptr; }
  // The value of operator()(state) for the state `packed` stores.
  double packed_value(const std::uint64_t* packed);

 protected:
  // Adds to `into` the values that the action's effects can assign.
  // `self_assignment_rule`: an effect assigning a fluent to itself gives the
  // values its literals name, as a simulated effect does.
  void gather(ClassicalAction& action, AllValuesEvaluator& evaluator, PossibleValues& into,
              bool self_assignment_rule);
  // The number of passes allowed (unbounded when every fluent is finite).
  std::size_t pass_limit() const { return unbounded_ ? kMaxNumericPasses : SIZE_MAX; }

  const Interpretation& interpretation_;
  std::vector<Node*> goals_;
  std::vector<ClassicalAction> actions_;
  bool unbounded_ = false;
  // The conjuncts of the goals that read only fluents no action changes
  // (or no fluent at all): false in a state, they stay false in every state
  // after it, so the state is a dead end without a pass (which, beside a
  // number that takes new values forever, would run to the pass limit).
  std::vector<Node*> unchanged_goals_;
  std::size_t passes_run_ = 0;

 private:
  struct Facts;
  // The fact form of the task, or null when it does not fit one.
  std::unique_ptr<Facts> facts_;
  double facts_value(const SearchState& state) { return facts_value(state, {}); }
  // The layers over the facts that `seed` reaches at the start (it is given
  // the function that reaches a fact).
  template <class Seed>
  double run_facts(const Seed& seed);
  const StatePacker* packer_ = nullptr;
};

// Whether some fluent of the interpretation has a numeric type with
// infinitely many values.
bool has_unbounded_numeric_fluent(model::ExpressionFactory& factory,
                                  const Interpretation& interpretation);

// How the fact forms (of this heuristic and of the landmark one) read an
// action's constant effect as a fact (slot, value). A task's actions write
// the same few references again and again, so each reference's slot is
// looked up once; and only a bounded numeric type can drop a constant as
// impossible, so the value set prune_impossible_values works on is built for
// those types alone.
class EffectFacts {
 public:
  // effect_slot(f, interpretation, reference), remembered by reference.
  std::optional<std::uint32_t> slot(model::ExpressionFactory& f,
                                    const Interpretation& interpretation, Node* reference);
  // Whether prune_impossible_values keeps `value` among values of `type`.
  static bool kept(model::ExpressionFactory& f, Node* value,
                   const std::shared_ptr<model::TypeBase>& type);

 private:
  NodeMap<std::int64_t> slots_;  // -1: no slot
};

}  // namespace ruvex
