// Conditions and effects of events read once as slot tests and slot writes.
//
// `check` and `apply` evaluate a body through the expression evaluator: a
// walk with its own memo, hash-consing of every ground reference and of every
// intermediate result. The forward planner checks and applies event bodies
// (and re-checks every active condition) for every successor, so it compiles
// each body once against its interpretation:
// - a condition that is a conjunction of f, not f, f == c and c == f (f a
//   ground fluent of the interpretation, c an instance reference or a Boolean
//   constant), possibly with constant conjuncts, becomes a list of
//   (slot, expected value) tests;
// - an assignment, or a conjunction of assignments, of constant values to
//   ground fluents of the interpretation becomes a list of (slot, value)
//   writes, the bounds of each value tested once.
// Every other body keeps the evaluator. A compiled body answers exactly as the
// evaluator does: same truth, same values written, and wherever the evaluator
// would raise (an unset fluent read by a condition) the compiled form hands
// the call to it so the same error comes out.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "planner/expressions/node.hpp"
#include "planner/temporal/temporal_state.hpp"

namespace ruvex::tp {

class CompiledCondition {
 public:
  CompiledCondition(Environment& env, Node* condition, const Interpretation& interpretation);

  // The answer of `check(env, state, condition, interpretation)`.
  bool check(Environment& env, const SearchState& state,
             const Interpretation& interpretation) const;

  Node* condition() const { return condition_; }
  bool is_compiled() const { return compiled_; }
  // The slot tests of a compiled condition.
  const std::vector<std::pair<std::uint32_t, Node*>>& tests() const { return tests_; }

 private:
  Node* condition_;
  bool compiled_ = false;
  bool never_ = false;  // a false constant among the conjuncts
  std::vector<std::pair<std::uint32_t, Node*>> tests_;
};

// Which of many lists of conditions can hold in a state, found without
// testing every list: each list that is compiled throughout is watched under
// one of its slot tests (the one fewest lists share), and only the lists whose
// watched test holds are candidates. The index is built for the states that
// derive from one initial state by transitions: a slot set there stays set
// (no transition unsets a slot), so a list all of whose slots are set in the
// initial state fails, without raising, wherever its watched test fails.
// Lists reading a slot unset in the initial state, or a condition the
// evaluator answers, are always candidates.
class ConditionIndex {
 public:
  // `lists[i]` is the i-th list (read only here).
  ConditionIndex(const std::vector<const std::vector<CompiledCondition>*>& lists,
                 const SearchState& initial);

  // The lists that may hold in `state`, ascending; every other list has a
  // condition that is false there.
  void candidates(const SearchState& state, std::vector<std::uint32_t>& out) const;

 private:
  struct Watch {
    Node* value;
    std::vector<std::uint32_t> lists;
  };
  std::vector<std::pair<std::uint32_t, std::vector<Watch>>> watched_;  // by slot
  std::vector<std::uint32_t> always_;
};

class CompiledEffect {
 public:
  CompiledEffect(Environment& env, Node* effect, const Interpretation& interpretation);

  // The answer and the writes of `apply(env, state, effect, interpretation)`.
  bool apply(Environment& env, SearchState& state, const Interpretation& interpretation) const;

  Node* effect() const { return effect_; }
  bool is_compiled() const { return compiled_; }

 private:
  Node* effect_;
  bool compiled_ = false;
  bool out_of_bounds_ = false;  // some value leaves its fluent's bounds
  std::vector<std::pair<std::uint32_t, Node*>> writes_;
};

}  // namespace ruvex::tp
