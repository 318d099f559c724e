/*
 * Turns conditions and effects into flat lists of (slot, value) tests and writes, so that most of
 * the work on a search state is comparing or storing node pointers. The constructors translate
 * once through ConstantReader; a form they cannot express leaves compiled_ unset, and check and
 * apply then pass the original expression to the general functions. ConditionIndex uses the
 * compiled tests to narrow down which lists of conditions can hold in a state. Slots come from the
 * Interpretation, so states must be laid out by the one given at construction.
 */
#include "planner/temporal/compiled_bodies.hpp"

#include <algorithm>
#include <iterator>
#include <map>

#include "planner/capi/environment.hpp"
#include "planner/expressions/errors.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/fluent.hpp"
#include "planner/model/types.hpp"
#include "planner/plans/state_evaluator.hpp"
#include "planner/transformations/effect.hpp"

namespace ruvex::tp {

namespace {

// Reads constant nodes exactly as the evaluator would, once, at compile time;
// every question that would need the state (or raise) answers "no".
class ConstantReader {
 public:
  // The evaluator needs some state to be built on, so it gets blank_. Only constant nodes are ever
  // passed to it.
  ConstantReader(Environment& env, const Interpretation& interpretation)
      : factory_(env.expression_factory),
        blank_(interpretation.size(), 0),
        evaluator_(env, interpretation, blank_),
        interpretation_(interpretation) {}

  static bool is_constant_kind(model::ExpressionFactory& f, Node* n) {
    return f.is_boolean_constant(n) || f.is_integer_constant(n) || f.is_rational_constant(n) ||
           f.is_instance_reference(n);
  }

  // The evaluated constant, or null when `n` is no constant.
  Node* constant(Node* n) const { return is_constant_kind(factory_, n) ? evaluator_(n) : nullptr; }

  // Whether `r` is a reference to a fluent of Boolean type (or, with
  // `instances`, of a user type).
  bool typed(Node* r, bool instances) const {
    if (!factory_.is_fluent_reference(r)) return false;
    auto type = factory_.get_fluent_from_reference(r)->type();
    return instances ? type->is_user_defined() : type->is_boolean();
  }

  // The ground fluent that the reference `r` (constant arguments only) names
  // and its slot; when `check_arguments`, arguments must also lie within
  // their parameters' domains (the evaluator raises otherwise).
  bool slot_of(Node* r, bool check_arguments, std::uint32_t& slot) const {
    if (!factory_.is_fluent_reference(r)) return false;
    auto fluent = factory_.get_fluent_from_reference(r);
    Node* ground = r;
    if (fluent->arity() != 0) {
      model::ExpressionFactory::NodeList args;
      for (std::size_t i = 0; i < r->num_children; ++i) {
        Node* a = constant(r->children[i]);
        if (a == nullptr) return false;
        if (check_arguments && i < fluent->parameters().size() &&
            !check_domain(factory_, a, fluent->parameters()[i]->type()))
          return false;
        args.push_back(a);
      }
      // The arguments are now evaluated constants, so the rebuilt reference can be looked up as a
      // key of the interpretation.
      ground = factory_.make_fluent_reference(fluent, args);
    }
    // The slot is written only on success; after a false result it keeps its old value.
    auto it = interpretation_.find(ground);
    if (it == interpretation_.end()) return false;
    slot = static_cast<std::uint32_t>(it->second);
    return true;
  }

 private:
  model::ExpressionFactory& factory_;
  // Must stay declared before evaluator_, which is constructed from it: members are initialised in
  // declaration order.
  ruvex::SearchState blank_;
  ExpressionEvaluator evaluator_;
  const Interpretation& interpretation_;
};

}  // namespace

// Flattens nested conjunctions with an explicit stack. For p and (not q) and r = c it records (r,
// c), (q, false), (p, true): the last child is popped first, which is harmless because the tests
// form a conjunction. An unsupported form returns early and may leave some tests behind, so tests_
// means something only when compiled_ is set.
CompiledCondition::CompiledCondition(Environment& env, Node* condition,
                                     const Interpretation& interpretation)
    : condition_(condition) {
  model::ExpressionFactory& f = env.expression_factory;
  ConstantReader reader(env, interpretation);
  Node* yes = f.make_boolean_constant(true);
  Node* no = f.make_boolean_constant(false);
  std::vector<Node*> stack{condition};
  while (!stack.empty()) {
    Node* e = stack.back();
    stack.pop_back();
    std::uint32_t slot = 0;
    if (f.is_and(e)) {
      for (Node* child : *e) stack.push_back(child);
    } else if (f.is_boolean_constant(e)) {
      // A true constant adds no test. A false one settles the result, yet the walk goes on,
      // because the remaining parts may still need the evaluator.
      if (!f.get_boolean_constant(e)) never_ = true;
    } else if (reader.typed(e, false) && reader.slot_of(e, true, slot)) {
      tests_.emplace_back(slot, yes);
    } else if (f.is_not(e) && reader.typed(e->children[0], false) &&
               reader.slot_of(e->children[0], true, slot)) {
      tests_.emplace_back(slot, no);
    } else if (f.is_equals(e)) {
      Node* l = e->children[0];
      Node* r = e->children[1];
      // Puts the fluent on the left, so c = x is handled like x = c. If neither side names a slot,
      // the second lookup below fails and the condition stays uncompiled.
      if (!reader.slot_of(l, true, slot)) std::swap(l, r);
      Node* c = reader.constant(r);
      // Only values compared by identity: an integer and a rational of equal
      // magnitude are equal to the evaluator but different nodes.
      const bool instance = c != nullptr && f.is_instance_reference(c);
      if (c == nullptr || !(f.is_boolean_constant(c) || instance) || !reader.typed(l, instance) ||
          !reader.slot_of(l, true, slot))
        return;
      tests_.emplace_back(slot, c);
    } else {
      return;
    }
  }
  compiled_ = true;
}

bool CompiledCondition::check(Environment& env, const SearchState& state,
                              const Interpretation& interpretation) const {
  if (!compiled_) return tp::check(env, state, condition_, interpretation);
  // The loop does not stop at the first failed test: a later slot may be unset, and then the
  // evaluator has to decide. A condition without tests holds unless it contained a false constant.
  bool holds = !never_;
  for (const auto& [slot, expected] : tests_) {
    Node* v = state.value(slot);
    // The evaluator reads every operand first and raises for an unset one.
    if (v == nullptr) return tp::check(env, state, condition_, interpretation);
    holds = holds && v == expected;
  }
  return holds;
}

// Files each list under a single test, which must be true for the whole list to hold. With lists
// {p, q} and {p, r}, p is counted twice and q and r once, so the first is watched under q and the
// second under r; a state where only p is true brings up neither.
ConditionIndex::ConditionIndex(const std::vector<const std::vector<CompiledCondition>*>& lists,
                               const SearchState& initial) {
  // How many lists test each (slot, value): the rarest test of a list is the
  // one least often true.
  std::map<std::pair<std::uint32_t, Node*>, std::uint32_t> sharing;
  // A list can be skipped on a failed test only if checking it would never reach the evaluator.
  // Slots are judged by the initial state, so the index relies on those set there staying set.
  auto watchable = [&](const std::vector<CompiledCondition>& list) {
    for (const CompiledCondition& c : list) {
      if (!c.is_compiled()) return false;
      for (const auto& [slot, value] : c.tests())
        if (slot >= initial.assignments().size() || initial.value(slot) == nullptr) return false;
    }
    return true;
  };
  std::vector<bool> watch(lists.size());
  for (std::size_t i = 0; i < lists.size(); ++i) {
    watch[i] = watchable(*lists[i]);
    if (!watch[i]) continue;
    for (const CompiledCondition& c : *lists[i])
      for (const auto& test : c.tests()) ++sharing[test];
  }
  std::map<std::uint32_t, std::vector<Watch>> by_slot;
  for (std::size_t i = 0; i < lists.size(); ++i) {
    const std::pair<std::uint32_t, Node*>* best = nullptr;
    if (watch[i])
      for (const CompiledCondition& c : *lists[i])
        for (const auto& test : c.tests())
          if (best == nullptr || sharing[test] < sharing[*best]) best = &test;
    // Lists that cannot be watched, and those without a single test, are candidates in every
    // state.
    if (best == nullptr) {
      always_.push_back(static_cast<std::uint32_t>(i));
      continue;
    }
    auto& watches = by_slot[best->first];
    auto it = std::find_if(watches.begin(), watches.end(),
                           [&](const Watch& w) { return w.value == best->second; });
    if (it == watches.end()) it = watches.insert(watches.end(), Watch{best->second, {}});
    it->lists.push_back(static_cast<std::uint32_t>(i));
  }
  watched_.assign(std::make_move_iterator(by_slot.begin()), std::make_move_iterator(by_slot.end()));
}

// Replaces the contents of out with the indices of the lists that may hold, in ascending order. A
// candidate has only its watched test confirmed, so its conditions still need checking. Each list
// is filed in one place, hence no index appears twice.
void ConditionIndex::candidates(const SearchState& state, std::vector<std::uint32_t>& out) const {
  out.assign(always_.begin(), always_.end());
  for (const auto& [slot, watches] : watched_) {
    Node* v = state.value(slot);
    for (const Watch& w : watches)
      if (w.value == v) out.insert(out.end(), w.lists.begin(), w.lists.end());
  }
  std::sort(out.begin(), out.end());
}

// Accepts a single assignment or one level of conjunction, with constant values and constant
// target arguments. Anything else, a nested conjunction included, leaves the whole effect to the
// evaluator.
CompiledEffect::CompiledEffect(Environment& env, Node* effect, const Interpretation& interpretation)
    : effect_(effect) {
  model::ExpressionFactory& f = env.expression_factory;
  ConstantReader reader(env, interpretation);
  std::vector<Node*> assignments;
  if (f.is_and(effect))
    assignments.assign(effect->begin(), effect->end());
  else
    assignments.push_back(effect);
  for (Node* a : assignments) {
    if (f.is_temporal_expression(a) || !f.is_assign(a)) return;
    Node* target = a->children[0];
    Node* value = reader.constant(a->children[1]);
    std::uint32_t slot = 0;
    if (value == nullptr || !reader.slot_of(target, false, slot)) return;
    // A value the bounds test refuses to read is left to the evaluator, which
    // raises the same error at every application.
    bool within = false;
    try {
      within = check_bounds(env, f.get_fluent_from_reference(target), value);
    } catch (const RuvexError&) {
      return;
    }
    // The loop continues, since a later assignment can still make the effect uncompilable.
    if (!within) out_of_bounds_ = true;
    bool replaced = false;
    // One write is kept per slot and the last value wins: x := 1 followed by x := 2 leaves only
    // (x, 2).
    for (auto& w : writes_) {
      if (w.first == slot) {
        w.second = value;
        replaced = true;
      }
    }
    if (!replaced) writes_.emplace_back(slot, value);
  }
  compiled_ = true;
}

bool CompiledEffect::apply(Environment& env, SearchState& state,
                           const Interpretation& interpretation) const {
  if (!compiled_) return tp::apply(env, state, effect_, interpretation);
  // Refused before the first write, so the state is left unchanged when the result is false here.
  if (out_of_bounds_) return false;
  for (const auto& [slot, value] : writes_) state.override_slot(slot, value);
  return true;
}

}  // namespace ruvex::tp
