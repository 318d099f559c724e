/*
 * Turns grounded classical actions into tests and writes on numbered state slots, then indexes
 * them by the facts they test. The slot helpers translate conditions and effect targets through
 * the interpretation, and the task constructor uses them to build a slot form per action, find the
 * slots no action writes and drop actions that a delete-free exploration never fires. An action
 * that does not fit the slot form is kept with an empty optional in its place, so actions and
 * forms share one numbering. The successor index is built over those forms, and its results are
 * positions in that same numbering.
 */
#include "planner/classical/compiled_task.hpp"

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <utility>

#include "planner/expressions/expression_factory.hpp"
#include "planner/model/action.hpp"
#include "planner/transformations/effect.hpp"

namespace ruvex {

namespace {

std::optional<std::uint32_t> slot_of(model::ExpressionFactory& f,
                                     const Interpretation& interpretation, Node* reference) {
  if (!f.is_fluent_reference(reference)) return std::nullopt;
  auto it = interpretation.find(reference);
  if (it == interpretation.end()) return std::nullopt;
  return static_cast<std::uint32_t>(it->second);
}

}  // namespace

// Reads three shapes: a bare reference tests for true, its negation for false, and an equality for
// the instance on its right-hand side. Anything else, such as an equality with a number or with
// the instance on the left, gives nullopt.
std::optional<SlotTest> slot_literal(model::ExpressionFactory& f,
                                     const Interpretation& interpretation, Node* e) {
  if (auto s = slot_of(f, interpretation, e)) return SlotTest{*s, f.make_boolean_constant(true)};
  if (f.is_not(e)) {
    if (auto s = slot_of(f, interpretation, e->children[0]))
      return SlotTest{*s, f.make_boolean_constant(false)};
  } else if (f.is_equals(e) && f.is_instance_reference(e->children[1])) {
    if (auto s = slot_of(f, interpretation, e->children[0])) return SlotTest{*s, e->children[1]};
  }
  return std::nullopt;
}

// Appends to `out` and only ever raises `never`, so one action's conditions can be gathered over
// several calls. On a false return `out` may already hold part of the tests. For and(a, not(b),
// true) the constant adds nothing and the stack yields b = false, then a = true.
bool slot_conjunction(model::ExpressionFactory& f, const Interpretation& interpretation,
                      Node* condition, std::vector<SlotTest>& out, bool& never) {
  std::vector<Node*> stack{condition};
  while (!stack.empty()) {
    Node* e = stack.back();
    stack.pop_back();
    if (f.is_and(e)) {
      for (Node* child : *e) stack.push_back(child);
    } else if (f.is_boolean_constant(e)) {
      if (!f.get_boolean_constant(e)) never = true;
    } else if (auto t = slot_literal(f, interpretation, e)) {
      out.push_back(*t);
    } else {
      return false;
    }
  }
  return true;
}

// The lookup goes by node pointer, so the reference is rebuilt through the factory to reach the
// unique node used as key. An argument that is not an instance gives nullopt, since the target is
// then not one fixed slot.
std::optional<std::uint32_t> effect_slot(model::ExpressionFactory& f,
                                         const Interpretation& interpretation, Node* reference) {
  if (!f.is_fluent_reference(reference)) return std::nullopt;
  model::ExpressionFactory::NodeList args;
  for (Node* x : *reference) {
    if (!f.is_instance_reference(x)) return std::nullopt;
    args.push_back(x);
  }
  return slot_of(f, interpretation,
                 f.make_fluent_reference(f.get_fluent_from_reference(reference), args));
}

CompiledTask::CompiledTask(model::ExpressionFactory& f, const Interpretation& interpretation,
                           std::vector<ClassicalAction> grounded, const SearchState& initial)
    : grounded_(std::move(grounded)) {
  const std::size_t slots = interpretation.size();
  const std::size_t n = grounded_.size();

  // Each action's slot form, and for the analyses: whether its condition
  // reads as tests (`tested`) and which slots it may write to any value
  // (`open_writes`; `writes_anywhere` when a target has no ground reference).
  std::vector<std::optional<SlotAction>> forms(n);
  std::vector<std::vector<SlotTest>> tests(n);
  std::vector<bool> tested(n, false);
  std::vector<std::vector<SlotTest>> writes(n);
  std::vector<std::vector<std::uint32_t>> open_writes(n);
  bool writes_anywhere = false;
  // A reference with instance arguments only: one slot at most, which an
  // effect without one cannot write (the state refuses it).
  auto ground_reference = [&](Node* r) {
    return f.is_fluent_reference(r) &&
           std::all_of(r->begin(), r->end(), [&](Node* x) { return f.is_instance_reference(x); });
  };
  for (std::size_t i = 0; i < n; ++i) {
    const ClassicalAction& a = grounded_[i];
    SlotAction form;
    bool fits = true;
    for (Node* c : a.conditions())
      if (fits) fits = slot_conjunction(f, interpretation, c, form.tests, form.never);
    // A constant false may go unnoticed by a relaxed exploration reading the
    // condition's normal form: such an action is taken as open, so kept.
    tested[i] = fits && !form.never;
    // Copied because the form is moved away below, while the exploration needs the tests even of
    // actions that get no form.
    if (tested[i]) tests[i] = form.tests;
    bool writes_fit = a.simulated_effects().empty();
    for (const auto& [reference, effect] : a.effects()) {
      Node* v = effect->value;
      auto slot = effect_slot(f, interpretation, reference);
      // Constants of these kinds are never out of bounds.
      if (slot && (f.is_boolean_constant(v) || f.is_instance_reference(v))) {
        writes[i].push_back({*slot, v});
        continue;
      }
      // One unfit effect denies the action its slot form, but the loop goes on: the analyses below
      // need every slot the action may write.
      writes_fit = false;
      if (slot)
        open_writes[i].push_back(*slot);
      else if (!ground_reference(reference))
        writes_anywhere = true;
    }
    for (const auto& simulated : a.simulated_effects())
      for (Node* r : simulated->fluents()) {
        if (auto slot = effect_slot(f, interpretation, r))
          open_writes[i].push_back(*slot);
        else if (!ground_reference(r))
          writes_anywhere = true;
      }
    if (fits && writes_fit) {
      form.writes = writes[i];
      forms[i] = std::move(form);
    }
  }

  static_.assign(slots, !writes_anywhere);
  for (std::size_t i = 0; i < n; ++i) {
    for (const SlotTest& w : writes[i]) static_[w.slot] = false;
    for (std::uint32_t s : open_writes[i]) static_[s] = false;
  }

  // Facts reachable when deletes are ignored: per slot the values reached,
  // or every value once an open write may touch it.
  std::vector<std::vector<Node*>> reached(slots);
  std::vector<bool> any(slots, writes_anywhere);
  for (std::size_t s = 0; s < slots; ++s) reached[s].push_back(initial.value(s));
  auto holds = [&](const SlotTest& t) {
    const auto& values = reached[t.slot];
    return any[t.slot] || std::find(values.begin(), values.end(), t.value) != values.end();
  };
  std::vector<bool> fired(n, false);
  // Runs to a fixed point, each action firing at most once. With p true at first, A testing p and
  // writing q, and B testing q, a list order of B, A fires A in the first pass and B in the
  // second; a third changes nothing and ends the loop. Untested actions fire in the first pass.
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t i = 0; i < n; ++i) {
      if (fired[i]) continue;
      if (tested[i] && !std::all_of(tests[i].begin(), tests[i].end(), holds)) continue;
      fired[i] = changed = true;
      for (const SlotTest& w : writes[i])
        if (!holds(w)) reached[w.slot].push_back(w.value);
      for (std::uint32_t s : open_writes[i]) any[s] = true;
    }
  }

  // A kept action's tests on static slots hold in every reachable state (the
  // slot only ever holds the value that let the action fire): they go.
  for (std::size_t i = 0; i < n; ++i) {
    if (!fired[i]) continue;
    actions_.push_back(grounded_[i]);
    if (forms[i])
      std::erase_if(forms[i]->tests, [&](const SlotTest& t) { return static_[t.slot]; });
    slot_actions_.push_back(std::move(forms[i]));
  }
}

// Files each action under one test only, the fact that the fewest actions share, so that it is
// proposed rarely. If three actions test a and one of them also tests b, that one is filed under
// b. Ties keep the earlier test.
SuccessorIndex::SuccessorIndex(
    const std::vector<std::optional<CompiledTask::SlotAction>>& actions) {
  // How many actions test each fact (slot, value).
  std::vector<std::unordered_map<Node*, std::size_t>> uses;
  for (const auto& a : actions) {
    if (!a) continue;
    for (const SlotTest& t : a->tests) {
      if (uses.size() <= t.slot) uses.resize(t.slot + 1);
      ++uses[t.slot][t.value];
    }
  }
  std::vector<std::vector<Key>> by_slot(uses.size());
  for (std::size_t i = 0; i < actions.size(); ++i) {
    const auto& a = actions[i];
    const auto id = static_cast<std::uint32_t>(i);
    if (!a || a->tests.empty()) {
      // Without a form nothing is known about applicability, so the action is a candidate in every
      // state. One marked `never` is left out of the index altogether.
      if (!a || !a->never) always_.push_back(id);
      continue;
    }
    if (a->never) continue;
    const SlotTest* best = &a->tests.front();
    for (const SlotTest& t : a->tests)
      if (uses[t.slot][t.value] < uses[best->slot][best->value]) best = &t;
    auto& keys = by_slot[best->slot];
    auto it = std::find_if(keys.begin(), keys.end(),
                           [&](const Key& k) { return k.value == best->value; });
    if (it == keys.end()) it = keys.insert(keys.end(), Key{best->value, {}});
    it->actions.push_back(id);
  }
  for (std::size_t s = 0; s < by_slot.size(); ++s) {
    if (by_slot[s].empty()) continue;
    // Must be the same order as the binary search in `candidates`. std::less is used because the
    // built-in < gives no guaranteed order for unrelated pointers.
    std::sort(by_slot[s].begin(), by_slot[s].end(),
              [](const Key& a, const Key& b) { return std::less<Node*>()(a.value, b.value); });
    slots_.push_back(static_cast<std::uint32_t>(s));
    keys_.push_back(std::move(by_slot[s]));
  }
}

// Gives a superset of the applicable slot-form actions: only the filed test has been matched, so
// the remaining tests are still to be checked. Previous contents of `out` are replaced.
void SuccessorIndex::candidates(const SearchState& state, std::vector<std::uint32_t>& out) const {
  out.assign(always_.begin(), always_.end());
  for (std::size_t k = 0; k < slots_.size(); ++k) {
    Node* v = state.value(slots_[k]);
    const auto& keys = keys_[k];
    auto it = std::lower_bound(keys.begin(), keys.end(), v, [](const Key& key, Node* value) {
      return std::less<Node*>()(key.value, value);
    });
    if (it != keys.end() && it->value == v)
      out.insert(out.end(), it->actions.begin(), it->actions.end());
  }
  // Restores ascending action order across the buckets. No duplicates arise, as each action sits
  // in one bucket at most.
  std::sort(out.begin(), out.end());
}

}  // namespace ruvex
