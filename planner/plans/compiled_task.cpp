#include "planner/plans/compiled_task.hpp"

#include <algorithm>
#include <bit>
#include <unordered_map>
#include <utility>

#include "planner/foundation/environment.hpp"
#include "planner/foundation/errors.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/expression_printer.hpp"
#include "planner/model/fluent.hpp"
#include "planner/model/types.hpp"
#include "planner/plans/state_evaluator.hpp"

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

namespace {

// One conjunct that is no conjunction: a slot literal or a Boolean constant.
bool slot_conjunct(model::ExpressionFactory& f, const Interpretation& interpretation, Node* e,
                   std::vector<SlotTest>& out, bool& never) {
  if (f.is_boolean_constant(e)) {
    if (!f.get_boolean_constant(e)) never = true;
  } else if (auto t = slot_literal(f, interpretation, e)) {
    out.push_back(*t);
  } else {
    return false;
  }
  return true;
}

}  // namespace

bool slot_conjunction(model::ExpressionFactory& f, const Interpretation& interpretation,
                      Node* condition, std::vector<SlotTest>& out, bool& never) {
  // Most conditions of a ground action are one literal: no stack for them.
  if (!f.is_and(condition)) return slot_conjunct(f, interpretation, condition, out, never);
  std::vector<Node*> stack{condition};
  while (!stack.empty()) {
    Node* e = stack.back();
    stack.pop_back();
    if (f.is_and(e)) {
      for (Node* child : *e) stack.push_back(child);
    } else if (!slot_conjunct(f, interpretation, e, out, never)) {
      return false;
    }
  }
  return true;
}

std::optional<std::uint32_t> effect_slot(model::ExpressionFactory& f,
                                         const Interpretation& interpretation, Node* reference) {
  if (!f.is_fluent_reference(reference)) return std::nullopt;
  for (Node* x : *reference)
    if (!f.is_instance_reference(x)) return std::nullopt;
  // The store keeps one node per fluent and argument list, so the reference
  // remade from its own fluent and arguments would be `reference` itself.
  return slot_of(f, interpretation, reference);
}

CompiledTask::CompiledTask(model::ExpressionFactory& f, const Interpretation& interpretation,
                           const std::vector<GroundBody>& grounded, const SearchState& initial) {
  const std::size_t slots = interpretation.size();
  const std::size_t n = grounded.size();

  // Each action's slot form, and for the analyses: whether its condition
  // reads as tests (`tested`) and which slots it may write to any value
  // (`open_writes`; `writes_anywhere` when a target has no ground reference).
  // The analyses' lists sit flat, action after action: action i's tests are
  // tests[test_begin[i], test_begin[i + 1]), and likewise its writes and open
  // writes.
  std::vector<std::optional<SlotAction>> forms(n);
  std::vector<SlotTest> tests, writes;
  std::vector<std::uint32_t> open_writes;
  std::vector<std::uint32_t> test_begin(n + 1, 0), write_begin(n + 1, 0), open_begin(n + 1, 0);
  // Flags a byte each: the passes read them for every action and slot.
  std::vector<std::uint8_t> tested(n, 0);
  bool writes_anywhere = false;
  {
    // Mostly a test per condition and a write per effect.
    std::size_t conditions = 0, effects = 0;
    for (const GroundBody& a : grounded) {
      conditions += a.conditions->size();
      effects += a.effects.size();
    }
    tests.reserve(conditions);
    writes.reserve(effects);
  }
  // A reference with instance arguments only: one slot at most, which an
  // effect without one cannot write (the state refuses it).
  auto ground_reference = [&](Node* r) {
    return f.is_fluent_reference(r) &&
           std::all_of(r->begin(), r->end(), [&](Node* x) { return f.is_instance_reference(x); });
  };
  for (std::size_t i = 0; i < n; ++i) {
    const GroundBody& a = grounded[i];
    SlotAction form;
    // A condition is mostly one literal.
    form.tests.reserve(a.conditions->size());
    bool fits = true;
    for (Node* c : *a.conditions)
      if (fits) fits = slot_conjunction(f, interpretation, c, form.tests, form.never);
    // A constant false may go unnoticed by a relaxed exploration reading the
    // condition's normal form: such an action is taken as open, so kept.
    tested[i] = fits && !form.never ? 1 : 0;
    if (tested[i] != 0) tests.insert(tests.end(), form.tests.begin(), form.tests.end());
    test_begin[i + 1] = static_cast<std::uint32_t>(tests.size());
    bool writes_fit = !a.simulated;
    for (const auto& [reference, v] : a.effects) {
      auto slot = effect_slot(f, interpretation, reference);
      // Constants of these kinds are never out of bounds.
      if (slot && (f.is_boolean_constant(v) || f.is_instance_reference(v))) {
        writes.push_back({*slot, v});
        continue;
      }
      writes_fit = false;
      if (slot)
        open_writes.push_back(*slot);
      else if (!ground_reference(reference))
        writes_anywhere = true;
    }
    for (Node* r : a.simulated_targets) {
      if (auto slot = effect_slot(f, interpretation, r))
        open_writes.push_back(*slot);
      else if (!ground_reference(r))
        writes_anywhere = true;
    }
    write_begin[i + 1] = static_cast<std::uint32_t>(writes.size());
    open_begin[i + 1] = static_cast<std::uint32_t>(open_writes.size());
    if (fits && writes_fit) {
      form.writes.assign(writes.begin() + write_begin[i], writes.end());
      forms[i] = std::move(form);
    }
  }

  // Facts reachable when deletes are ignored: per slot the values reached,
  // or every value once an open write may touch it.
  std::vector<std::vector<Node*>> reached(slots);
  std::vector<std::uint8_t> any(slots, writes_anywhere ? 1 : 0);
  for (std::size_t s = 0; s < slots; ++s) reached[s].push_back(initial.value(s));
  auto holds = [&](const SlotTest& t) {
    const auto& values = reached[t.slot];
    return any[t.slot] != 0 || std::find(values.begin(), values.end(), t.value) != values.end();
  };
  // Passes over the list in its order until none fires an action (the order
  // in which values are reached numbers them in the packed states). A test
  // that held keeps holding, as facts are only ever added: an action waiting
  // to fire resumes at its first test that failed (`next`).
  std::vector<std::uint8_t> fired(n, 0);
  std::vector<std::uint32_t> next(test_begin.begin(), test_begin.end() - 1);
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t i = 0; i < n; ++i) {
      if (fired[i] != 0) continue;
      if (tested[i] != 0) {
        std::uint32_t k = next[i];
        while (k < test_begin[i + 1] && holds(tests[k])) ++k;
        next[i] = k;
        if (k < test_begin[i + 1]) continue;
      }
      fired[i] = 1;
      changed = true;
      for (std::uint32_t k = write_begin[i]; k < write_begin[i + 1]; ++k)
        if (!holds(writes[k])) reached[writes[k].slot].push_back(writes[k].value);
      for (std::uint32_t k = open_begin[i]; k < open_begin[i + 1]; ++k) any[open_writes[k]] = 1;
    }
  }
  // Only an action that can fire changes a slot: one that only unreachable
  // actions write keeps its initial value in every reachable state. A write
  // to any slot makes every fact reached from the start, so every action
  // fires then and no slot is static.
  static_.assign(slots, !writes_anywhere);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (fired[i] == 0) continue;
    ++kept;
    for (std::uint32_t k = write_begin[i]; k < write_begin[i + 1]; ++k)
      static_[writes[k].slot] = false;
    for (std::uint32_t k = open_begin[i]; k < open_begin[i + 1]; ++k)
      static_[open_writes[k]] = false;
  }
  domains_.resize(slots);
  for (std::size_t s = 0; s < slots; ++s)
    if (any[s] == 0) domains_[s] = std::move(reached[s]);

  // A kept action's tests on static slots hold in every reachable state (the
  // slot only ever holds the value that let the action fire): they go.
  kept_.reserve(kept);
  slot_actions_.reserve(kept);
  for (std::size_t i = 0; i < n; ++i) {
    if (fired[i] == 0) continue;
    kept_.push_back(static_cast<std::uint32_t>(i));
    if (forms[i])
      std::erase_if(forms[i]->tests, [&](const SlotTest& t) { return static_[t.slot]; });
    slot_actions_.push_back(std::move(forms[i]));
  }
}

namespace {

// Reads constant nodes exactly as the evaluator would, once, at compile time;
// every question that would need the state (or raise) answers "no".
class ConstantReader {
 public:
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
      ground = factory_.make_fluent_reference(fluent, args);
    }
    auto it = interpretation_.find(ground);
    if (it == interpretation_.end()) return false;
    slot = static_cast<std::uint32_t>(it->second);
    return true;
  }

 private:
  model::ExpressionFactory& factory_;
  SearchState blank_;
  ExpressionEvaluator evaluator_;
  const Interpretation& interpretation_;
};

// The candidates gathered in `out` put in ascending order. A few sort
// quickly; many are put in order through one bit each (`marks`, all clear
// between calls), read back ascending.
void in_list_order(std::vector<std::uint32_t>& out, std::vector<std::uint64_t>& marks) {
  if (out.size() <= 32) {
    std::sort(out.begin(), out.end());
    return;
  }
  for (std::uint32_t i : out) marks[i / 64] |= std::uint64_t{1} << (i % 64);
  out.clear();
  for (std::size_t k = 0; k < marks.size(); ++k) {
    for (std::uint64_t bits = marks[k]; bits != 0; bits &= bits - 1)
      out.push_back(
          static_cast<std::uint32_t>(k * 64 + static_cast<std::size_t>(std::countr_zero(bits))));
    marks[k] = 0;
  }
}

}  // namespace

bool evaluate_condition(Environment& env, const SearchState& state, Node* condition,
                        const Interpretation& interpretation) {
  model::ExpressionFactory& factory = env.expression_factory;
  ExpressionEvaluator evaluator(env, interpretation, state);
  Node* result = nullptr;
  try {
    result = evaluator(condition);
  } catch (const OutOfBoundsValue&) {
    // A fluent read at an argument outside its parameter's bounds has no
    // value: the condition holds in no state, and the transition that needs
    // it is not taken, as in the classical search.
    return false;
  }
  if (!factory.is_boolean_constant(result)) {
    throw InternalError("A boolean constant was expected: ") << print_expression(result);
  }
  return factory.get_boolean_constant(result);
}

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
      if (!f.get_boolean_constant(e)) tests_.never = true;
    } else if (reader.typed(e, false) && reader.slot_of(e, true, slot)) {
      tests_.tests.push_back({slot, yes});
    } else if (f.is_not(e) && reader.typed(e->children[0], false) &&
               reader.slot_of(e->children[0], true, slot)) {
      tests_.tests.push_back({slot, no});
    } else if (f.is_equals(e)) {
      Node* l = e->children[0];
      Node* r = e->children[1];
      if (!reader.slot_of(l, true, slot)) std::swap(l, r);
      Node* c = reader.constant(r);
      // Only values compared by identity: an integer and a rational of equal
      // magnitude are equal to the evaluator but different nodes.
      const bool instance = c != nullptr && f.is_instance_reference(c);
      if (c == nullptr || !(f.is_boolean_constant(c) || instance) || !reader.typed(l, instance) ||
          !reader.slot_of(l, true, slot))
        return;
      tests_.tests.push_back({slot, c});
    } else {
      return;
    }
  }
  open_ = false;
}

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
      within = check_domain(f, value, f.get_fluent_from_reference(target)->type());
    } catch (const RuvexError&) {
      return;
    }
    if (!within) out_of_bounds_ = true;
    bool replaced = false;
    for (SlotTest& w : writes_) {
      if (w.slot == slot) {
        w.value = value;
        replaced = true;
      }
    }
    if (!replaced) writes_.push_back({slot, value});
  }
  open_ = false;
}

std::optional<SlotConjunction> watchable_conjunction(const std::vector<CompiledCondition>& list,
                                                     const SearchState& initial) {
  SlotConjunction all;
  for (const CompiledCondition& c : list) {
    if (c.is_open()) return std::nullopt;
    all.never = all.never || c.tests().never;
    for (const SlotTest& t : c.tests().tests) {
      if (t.slot >= initial.assignments().size() || initial.value(t.slot) == nullptr)
        return std::nullopt;
      all.tests.push_back(t);
    }
  }
  return all;
}

CandidateIndex::CandidateIndex(const std::vector<const SlotConjunction*>& lists) {
  // How many conjunctions test each fact (slot, value): the rarest test of a
  // conjunction is the one least often true.
  std::vector<std::unordered_map<Node*, std::size_t>> uses;
  for (const SlotConjunction* a : lists) {
    if (a == nullptr) continue;
    for (const SlotTest& t : a->tests) {
      if (uses.size() <= t.slot) uses.resize(t.slot + 1);
      ++uses[t.slot][t.value];
    }
  }
  struct Key {
    Node* value;
    std::vector<std::uint32_t> lists;
  };
  std::vector<std::vector<Key>> by_slot(uses.size());
  for (std::size_t i = 0; i < lists.size(); ++i) {
    const SlotConjunction* a = lists[i];
    const auto id = static_cast<std::uint32_t>(i);
    if (a == nullptr || a->tests.empty()) {
      if (a == nullptr || !a->never) always_.push_back(id);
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
    it->lists.push_back(id);
  }
  for (std::size_t s = 0; s < by_slot.size(); ++s) {
    auto& keys = by_slot[s];
    if (keys.empty()) continue;
    std::sort(keys.begin(), keys.end(),
              [](const Key& a, const Key& b) { return a.value->id < b.value->id; });
    const auto first = static_cast<std::uint32_t>(watches_.size());
    for (const Key& k : keys) {
      const auto begin = static_cast<std::uint32_t>(lists_.size());
      lists_.insert(lists_.end(), k.lists.begin(), k.lists.end());
      watches_.push_back({k.value, begin, static_cast<std::uint32_t>(lists_.size())});
    }
    slots_.push_back(
        {static_cast<std::uint32_t>(s), first, static_cast<std::uint32_t>(watches_.size())});
  }
  marks_.assign((lists.size() + 63) / 64, 0);
}

void CandidateIndex::candidates(const SearchState& state, std::vector<std::uint32_t>& out) const {
  out.assign(always_.begin(), always_.end());
  for (const WatchedSlot& w : slots_) {
    Node* v = state.value(w.slot);
    if (v == nullptr) continue;
    const Watch* first = watches_.data() + w.begin;
    const Watch* last = watches_.data() + w.end;
    const Watch* hit = nullptr;
    // Most slots have a few watched values (two for a Boolean): a scan by
    // identity reads no node.
    if (last - first <= 8) {
      for (const Watch* x = first; x != last; ++x)
        if (x->value == v) {
          hit = x;
          break;
        }
    } else {
      const Watch* it = std::lower_bound(
          first, last, v->id, [](const Watch& x, std::uint64_t id) { return x.value->id < id; });
      if (it != last && it->value == v) hit = it;
    }
    if (hit != nullptr) out.insert(out.end(), lists_.begin() + hit->begin, lists_.begin() + hit->end);
  }
  in_list_order(out, marks_);
}

FieldConjunction field_conjunction(StatePacker& packer, const SlotConjunction& c,
                                   const SearchState& base) {
  FieldConjunction result;
  result.never = c.never;
  result.tests.reserve(c.tests.size());
  const auto& slots = packer.slots();
  for (const SlotTest& t : c.tests) {
    auto at = std::lower_bound(slots.begin(), slots.end(), t.slot);
    if (at == slots.end() || *at != t.slot) {
      if (base.value(t.slot) != t.value) result.never = true;
      continue;
    }
    const auto field = static_cast<std::size_t>(at - slots.begin());
    std::optional<std::uint32_t> code =
        packer.open(field) ? packer.code(field, t.value) : packer.find(field, t.value);
    if (!code) {
      result.never = true;
      continue;
    }
    result.tests.push_back({static_cast<std::uint32_t>(field), *code});
  }
  return result;
}

PackedCandidateIndex::PackedCandidateIndex(
    const StatePacker& packer, const std::vector<std::optional<FieldConjunction>>& lists) {
  // Codes per field as the index knows them: those the tests name.
  std::vector<std::uint32_t> codes(packer.slots().size(), 0);
  for (const auto& a : lists)
    if (a)
      for (const FieldTest& t : a->tests) codes[t.field] = std::max(codes[t.field], t.code + 1);
  std::vector<std::uint32_t> first(codes.size() + 1, 0);
  for (std::size_t k = 0; k < codes.size(); ++k) first[k + 1] = first[k] + codes[k];
  // How many conjunctions test each (field, code): the rarest test of a
  // conjunction is the one least often true.
  std::vector<std::uint32_t> uses(first.back(), 0);
  for (const auto& a : lists)
    if (a)
      for (const FieldTest& t : a->tests) ++uses[first[t.field] + t.code];
  // Each conjunction's watched test as its (field, code) place, and per
  // place its watchers in list order, flat: place p's are
  // watchers[at[p], at[p + 1]).
  constexpr std::uint32_t kUnwatched = ~std::uint32_t{0};
  std::vector<std::uint32_t> watched_at(lists.size(), kUnwatched);
  std::vector<std::uint32_t> at(first.back() + 1, 0);
  for (std::size_t i = 0; i < lists.size(); ++i) {
    const auto& a = lists[i];
    const auto id = static_cast<std::uint32_t>(i);
    if (!a || a->tests.empty()) {
      if (!a || !a->never) always_.push_back(id);
      continue;
    }
    if (a->never) continue;
    const FieldTest* best = &a->tests.front();
    for (const FieldTest& t : a->tests)
      if (uses[first[t.field] + t.code] < uses[first[best->field] + best->code]) best = &t;
    watched_at[i] = first[best->field] + best->code;
    ++at[watched_at[i] + 1];
  }
  for (std::size_t p = 0; p + 1 < at.size(); ++p) at[p + 1] += at[p];
  std::vector<std::uint32_t> watchers(at.back());
  {
    std::vector<std::uint32_t> fill(at.begin(), at.end() - 1);
    for (std::size_t i = 0; i < lists.size(); ++i)
      if (watched_at[i] != kUnwatched) watchers[fill[watched_at[i]]++] = static_cast<std::uint32_t>(i);
  }
  for (std::size_t k = 0; k < codes.size(); ++k) {
    // Field k has watchers when any of its codes has.
    if (at[first[k]] == at[first[k + 1]]) continue;
    const StatePacker::Place p = packer.place(k);
    fields_.push_back(
        {p.word, p.shift, p.mask, static_cast<std::uint32_t>(offsets_.size()), codes[k]});
    for (std::uint32_t c = 0; c < codes[k]; ++c) {
      offsets_.push_back(static_cast<std::uint32_t>(lists_.size()));
      lists_.insert(lists_.end(), watchers.begin() + at[first[k] + c],
                    watchers.begin() + at[first[k] + c + 1]);
    }
    offsets_.push_back(static_cast<std::uint32_t>(lists_.size()));
  }
  marks_.assign((lists.size() + 63) / 64, 0);
}

void PackedCandidateIndex::candidates(const std::uint64_t* packed,
                                      std::vector<std::uint32_t>& out) const {
  out.assign(always_.begin(), always_.end());
  for (const WatchedField& w : fields_) {
    const auto code = static_cast<std::uint32_t>((packed[w.word] >> w.shift) & w.mask);
    if (code >= w.codes) continue;
    const std::uint32_t* at = offsets_.data() + w.first + code;
    // Most codes a state holds watch nothing (a Boolean's other value).
    if (at[0] != at[1]) out.insert(out.end(), lists_.begin() + at[0], lists_.begin() + at[1]);
  }
  in_list_order(out, marks_);
}

}  // namespace ruvex
