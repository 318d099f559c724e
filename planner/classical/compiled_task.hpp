// The classical task as the search and its heuristics run it, built once
// after the transformation chain.
//
// Every ground fluent already has its slot (the interpretation). Most ground
// actions need nothing more than comparing and writing slot values: their
// condition is a conjunction of slot literals (f, not f, f == instance, and
// Boolean constants) and every effect sets a slotted fluent to a Boolean or
// instance constant. Such an action gets its slot tests and slot writes here;
// any other action keeps going through the expression evaluator and counts as
// "open" below.
//
// The grounder enumerates every combination of arguments, most of which can
// never apply. Two analyses drop those actions before anything else sees the
// list:
// - a slot that no action can write (no effect, no simulated effect targets
//   it) is static: it keeps its initial value in every reachable state, so an
//   action testing it for another value never applies;
// - facts (slot, value) reachable when deletes are ignored, from the initial
//   state: an action whose tests need a fact outside that set never applies
//   in any reachable state either.
// Both over-approximate what the search and the relaxed heuristics can ever
// reach: an open action is taken as applicable from the start and as writing
// any value to the slots it may touch (every slot, when a target is not a
// ground reference). So a dropped action is inapplicable in every reachable
// state and never fires in a relaxed exploration started from one; every
// heuristic value, expansion and plan stays as it was with the full list.
// The grounder's own list and names are untouched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "planner/classical/classical_action.hpp"
#include "planner/plans/search_state.hpp"

namespace ruvex {

namespace model {
class ExpressionFactory;
}

// The slot holds the value (a Boolean constant or an instance reference).
struct SlotTest {
  std::uint32_t slot;
  Node* value;
  bool operator==(const SlotTest&) const = default;
};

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

class CompiledTask {
 public:
  // An action read as slot tests (all must hold; `never` when the condition
  // holds a constant false) and slot writes in the order apply() meets its
  // effects.
  struct SlotAction {
    bool never = false;
    std::vector<SlotTest> tests;
    std::vector<SlotTest> writes;
    bool holds(const SearchState& s) const {
      if (never) return false;
      for (const SlotTest& t : tests)
        if (s.value(t.slot) != t.value) return false;
      return true;
    }
  };

  // `grounded` is the grounder's list in its order, `initial` the initial
  // state.
  CompiledTask(model::ExpressionFactory& f, const Interpretation& interpretation,
               std::vector<ClassicalAction> grounded, const SearchState& initial);

  // The actions kept, in the grounder's order, with their slot form where
  // they have one (without the tests on static slots, which always hold).
  const std::vector<ClassicalAction>& actions() const { return actions_; }
  const std::vector<std::optional<SlotAction>>& slot_actions() const { return slot_actions_; }
  // The grounder's list, every action included.
  const std::vector<ClassicalAction>& grounded() const { return grounded_; }
  // By slot: no action can change it.
  const std::vector<bool>& static_slots() const { return static_; }

 private:
  std::vector<ClassicalAction> grounded_;
  std::vector<ClassicalAction> actions_;
  std::vector<std::optional<SlotAction>> slot_actions_;
  std::vector<bool> static_;
};

// Fact -> action index for generating successors: each action with slot
// tests is listed under one of its tests (the one shared by the fewest
// actions), so only the actions whose listed test holds in a state are
// candidates; actions without a slot form, or without tests, always are.
// Actions whose condition holds a constant false are never candidates.
// Candidates come in list order, so successors are generated in the same
// order as by trying every action.
class SuccessorIndex {
 public:
  explicit SuccessorIndex(const std::vector<std::optional<CompiledTask::SlotAction>>& actions);

  // The candidate actions of `state` (indices into the list), ascending.
  void candidates(const SearchState& state, std::vector<std::uint32_t>& out) const;

 private:
  struct Key {
    Node* value;
    std::vector<std::uint32_t> actions;
  };
  std::vector<std::uint32_t> always_;
  // Slots with listed actions, and per such slot its keys sorted by value.
  std::vector<std::uint32_t> slots_;
  std::vector<std::vector<Key>> keys_;
};

}  // namespace ruvex
