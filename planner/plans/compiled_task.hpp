// The ground task as every search runs it: conditions and effects read once
// as slot tests and slot writes, one index of candidate bodies, and the
// numbering that stored states use for slot values.
//
// Every ground fluent already has its slot (the interpretation). Most ground
// bodies need nothing more than comparing and writing slot values: a
// condition that is a conjunction of slot literals (f, not f, f == instance,
// and Boolean constants), an effect that sets slotted fluents to Boolean or
// instance constants. Such a body gets its slot tests and slot writes here;
// any other body is "open": it keeps the expression evaluator, and its
// callers take the one fallback path for it.
//
// Two readers fill the same forms. The classical one reads the grounder's
// simplified bodies (a literal is a slot reference as it stands). The
// temporal one reads event bodies as the evaluator would: constant operands
// are evaluated once, arguments are checked against their parameters'
// domains, and a condition it leaves compiled answers exactly as the
// evaluator does, handing the call to it wherever the evaluator would raise
// (an unset fluent read).
//
// The classical task (CompiledTask) also drops ground actions that can never
// apply, before anything else sees the list: it explores the facts (slot,
// value) reachable from the initial state when deletes are ignored, and an
// action whose tests need a fact outside that set never applies in any
// reachable state. The exploration over-approximates what the search and the
// relaxed heuristics can ever reach: an open action is taken as applicable
// from the start and as writing any value to the slots it may touch (every
// slot, when a target is not a ground reference). So a dropped action is
// inapplicable in every reachable state and never fires in a relaxed
// exploration started from one; every heuristic value, expansion and plan
// stays as it was with the full list. A slot that no kept action can write
// is static: it keeps its initial value in every reachable state. The same
// exploration gives each other slot the values it can ever hold, which is
// what lets a stored state keep a few bits per slot (see StatePacker).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "planner/expressions/node.hpp"
#include "planner/plans/search_state.hpp"
#include "planner/plans/state_packer.hpp"

namespace ruvex {

class Environment;

namespace model {
class ExpressionFactory;
}

// The slot holds the value (a Boolean constant or an instance reference).
struct SlotTest {
  std::uint32_t slot;
  Node* value;
  bool operator==(const SlotTest&) const = default;
};

// A conjunction of slot tests; `never` when the condition holds a constant
// false.
struct SlotConjunction {
  bool never = false;
  std::vector<SlotTest> tests;
  bool holds(const SearchState& s) const {
    if (never) return false;
    for (const SlotTest& t : tests)
      if (s.value(t.slot) != t.value) return false;
    return true;
  }
};

// ---- the classical reader ----

// f, not f or f == instance over a fluent reference that has a slot: the one
// slot test it reads as, else nothing.
std::optional<SlotTest> slot_literal(model::ExpressionFactory& f,
                                     const Interpretation& interpretation, Node* literal);

// Appends to `out` the tests of a conjunction (nested) of slot literals and
// Boolean constants; false when the condition reads otherwise. `never` is set
// when the conjunction holds the constant false.
bool slot_conjunction(model::ExpressionFactory& f, const Interpretation& interpretation,
                      Node* condition, std::vector<SlotTest>& out, bool& never);

// The slot an effect on `reference` (instance arguments only) writes, if it
// has one.
std::optional<std::uint32_t> effect_slot(model::ExpressionFactory& f,
                                         const Interpretation& interpretation, Node* reference);

// What the task needs of one ground action: its conditions (all must hold),
// its effects as (fluent reference, value) in the order they are applied, and
// the references its simulated effects write.
struct GroundBody {
  const std::vector<Node*>* conditions = nullptr;
  std::vector<std::pair<Node*, Node*>> effects;
  bool simulated = false;
  std::vector<Node*> simulated_targets;
};

class CompiledTask {
 public:
  // An action read as slot tests and slot writes in the order its effects
  // are applied.
  struct SlotAction : SlotConjunction {
    std::vector<SlotTest> writes;
  };

  // `grounded` is the grounder's list in its order, `initial` the initial
  // state.
  CompiledTask(model::ExpressionFactory& f, const Interpretation& interpretation,
               const std::vector<GroundBody>& grounded, const SearchState& initial);

  // The actions kept, as indices into the grounder's list, ascending, with
  // their slot form where they have one (without the tests on static slots,
  // which always hold); an action without one is open.
  const std::vector<std::uint32_t>& kept() const { return kept_; }
  const std::vector<std::optional<SlotAction>>& slot_actions() const { return slot_actions_; }
  // By slot: no kept action can change it.
  const std::vector<bool>& static_slots() const { return static_; }
  // By slot: the values it can hold in a reachable state (the initial one
  // first, then in the order the exploration reached them), or nothing when
  // an open action may write it any value.
  const std::vector<std::optional<std::vector<Node*>>>& domains() const { return domains_; }

 private:
  std::vector<std::uint32_t> kept_;
  std::vector<std::optional<SlotAction>> slot_actions_;
  std::vector<bool> static_;
  std::vector<std::optional<std::vector<Node*>>> domains_;
};

// `c` over the states `packer` stores. A test of a slot the packer leaves out
// is decided here against `base` (such a slot keeps its value in every state
// the search reaches); a value its field never holds makes the conjunction
// never hold. A field that numbers values as met numbers a tested value now.
FieldConjunction field_conjunction(StatePacker& packer, const SlotConjunction& c,
                                   const SearchState& base);

// ---- the temporal reader ----

// The truth of a ground condition in the state through the evaluator; a
// condition that does not evaluate to a Boolean constant raises
// InternalError. One that reads a fluent or constant at an argument outside
// its parameter's bounds is false.
bool evaluate_condition(Environment& env, const SearchState& state, Node* condition,
                        const Interpretation& interpretation);

class CompiledCondition {
 public:
  CompiledCondition(Environment& env, Node* condition, const Interpretation& interpretation);

  // The answer of evaluate_condition(env, state, condition, interpretation).
  bool check(Environment& env, const SearchState& state,
             const Interpretation& interpretation) const {
    if (open_) return evaluate_condition(env, state, condition_, interpretation);
    bool holds = !tests_.never;
    for (const SlotTest& t : tests_.tests) {
      Node* v = state.value(t.slot);
      // The evaluator reads every operand first and raises for an unset one.
      if (v == nullptr) return evaluate_condition(env, state, condition_, interpretation);
      holds = holds && v == t.value;
    }
    return holds;
  }

  Node* condition() const { return condition_; }
  bool is_open() const { return open_; }
  // The slot tests of a compiled condition.
  const SlotConjunction& tests() const { return tests_; }

 private:
  Node* condition_;
  bool open_ = true;
  SlotConjunction tests_;
};

class CompiledEffect {
 public:
  CompiledEffect(Environment& env, Node* effect, const Interpretation& interpretation);

  Node* effect() const { return effect_; }
  // An open effect is applied by the evaluator's path (tp::apply).
  bool is_open() const { return open_; }
  // The writes of a compiled effect; false, with nothing written, when a
  // value leaves its fluent's bounds.
  bool apply(SearchState& state) const {
    if (out_of_bounds_) return false;
    for (const SlotTest& w : writes_) state.override_slot(w.slot, w.value);
    return true;
  }

 private:
  Node* effect_;
  bool open_ = true;
  bool out_of_bounds_ = false;  // some value leaves its fluent's bounds
  std::vector<SlotTest> writes_;
};

// The conditions of `list` as one conjunction a CandidateIndex can watch in
// the states that derive from `initial` by transitions, or nothing. A slot
// set in the initial state stays set (no transition unsets one), so when
// every condition is compiled and reads only such slots, the list fails,
// without raising, wherever the conjunction fails.
std::optional<SlotConjunction> watchable_conjunction(const std::vector<CompiledCondition>& list,
                                                     const SearchState& initial);

// ---- candidates ----

// Which of many conjunctions can hold in a state, found without testing
// every one: each is watched under one of its tests (the one the fewest
// conjunctions share), and only those whose watched test holds are
// candidates. A conjunction given as null (an open body, or one the caller
// cannot watch) or without tests is always a candidate; one that holds a
// constant false never is. Candidates come in list order, so the caller
// meets the holding ones in the same order as by testing every one.
class CandidateIndex {
 public:
  explicit CandidateIndex(const std::vector<const SlotConjunction*>& lists);

  // The candidates of `state` (indices into the list), ascending.
  void candidates(const SearchState& state, std::vector<std::uint32_t>& out) const;

 private:
  // Flat tables, read at every expansion: per watched slot a range of
  // watches (sorted by the value's node identifier), per watch a range of
  // conjunction indices.
  struct WatchedSlot {
    std::uint32_t slot, begin, end;
  };
  struct Watch {
    Node* value;
    std::uint32_t begin, end;
  };
  std::vector<std::uint32_t> always_;
  std::vector<WatchedSlot> slots_;
  std::vector<Watch> watches_;
  std::vector<std::uint32_t> lists_;
  // One bit per conjunction, set for the candidates met and read back in
  // ascending order (cheaper than sorting them): all clear between calls.
  mutable std::vector<std::uint64_t> marks_;
};

// The same over stored states: each conjunction is watched under one of its
// field tests, and a watched field's code picks its watchers from a table
// indexed by code. A code numbered after the index was built is watched by
// none (no test names it).
class PackedCandidateIndex {
 public:
  PackedCandidateIndex(const StatePacker& packer,
                       const std::vector<std::optional<FieldConjunction>>& lists);

  // The candidates of the state packed as `packed`, ascending.
  void candidates(const std::uint64_t* packed, std::vector<std::uint32_t>& out) const;

 private:
  struct WatchedField {
    std::uint32_t word, shift;
    std::uint64_t mask;
    std::uint32_t first, codes;  // code c: lists_[offsets_[first + c], offsets_[first + c + 1])
  };
  std::vector<std::uint32_t> always_;
  std::vector<WatchedField> fields_;
  std::vector<std::uint32_t> offsets_;
  std::vector<std::uint32_t> lists_;
  mutable std::vector<std::uint64_t> marks_;  // as CandidateIndex's
};

}  // namespace ruvex
