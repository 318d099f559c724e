#include "planner/classical/hmax.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "planner/foundation/environment.hpp"
#include "planner/expressions/analysis_walkers.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/action.hpp"
#include "planner/model/fluent.hpp"
#include "planner/plans/compiled_task.hpp"
#include "planner/plans/state_packer.hpp"

namespace ruvex {

bool has_unbounded_numeric_fluent(model::ExpressionFactory& factory,
                                  const Interpretation& interpretation) {
  for (const auto& [reference, slot] : interpretation) {
    auto type = factory.get_fluent_from_reference(reference)->type();
    if ((type->is_integer() || type->is_rational()) && !type->is_finite_domain()) return true;
  }
  return false;
}

// The fact form: fact f is one (slot, value) pair; an action needs the facts
// of its condition and adds the facts of its effects.
struct HMax::Facts {
  // A list of ranges over one flat array: range i is
  // items[first[i]] .. items[first[i + 1]].
  struct Ranges {
    std::vector<std::uint32_t> first{0};
    std::vector<std::uint32_t> items;
    void close() { first.push_back(static_cast<std::uint32_t>(items.size())); }
    const std::uint32_t* begin(std::size_t i) const { return items.data() + first[i]; }
    const std::uint32_t* end(std::size_t i) const { return items.data() + first[i + 1]; }
  };

  std::vector<std::vector<std::pair<Node*, std::uint32_t>>> by_slot;  // slot -> (value, fact)
  std::vector<std::size_t> fact_slots;                                // the slots with a fact
  std::size_t facts = 0;
  Ranges needs;    // action -> facts of its condition, each once
  Ranges adds;     // action -> facts of its effects
  Ranges needers;  // fact -> actions needing it
  // fact -> the facts added by the actions needing it alone. Such an action
  // has no counter to keep: reaching its fact makes it ready at once, so it
  // is listed here (one entry per add, in action order) and not in `needers`.
  Ranges unary_adds;
  std::vector<std::uint32_t> free_actions;  // actions needing nothing
  std::vector<std::uint32_t> goal;          // goal facts, each once
  bool goal_impossible = false;

  // Evaluation buffers: a mark or counter belongs to the current evaluation
  // when its stamp is the current one.
  std::uint64_t stamp = 0;
  std::vector<std::uint64_t> reached;  // by fact
  std::vector<std::uint64_t> counted;  // by action
  std::vector<std::uint32_t> missing;  // by action: condition facts not reached
  std::vector<std::uint32_t> ready, next_ready, added;
  // The facts the last pass reached first: their lone-need actions apply
  // in the next one.
  std::vector<std::uint32_t> frontier;

  // The fact of `v` in `slot`, or -1.
  std::int64_t fact_of(std::size_t slot, Node* v) const {
    const auto& values = by_slot[slot];
    // A few values are found faster by a scan.
    auto it = values.size() <= 8
                  ? std::find_if(values.begin(), values.end(),
                                 [v](const auto& x) { return x.first == v; })
                  : std::lower_bound(values.begin(), values.end(), v,
                                     [](const auto& x, Node* y) { return x.first < y; });
    if (it == values.end() || it->first != v) return -1;
    return it->second;
  }

  // Packed states (see HMax::read_packed): each slot of fact_slots, in that
  // order, reads its fact from packed_code_facts (a stored field with a
  // fixed value list: `at` is the fact of code 0), holds one fixed fact (a
  // static slot: `at` is that fact) or looks up its value node (a field
  // whose values are numbered as they come). Static slots without a fact
  // are left out.
  enum class Packed : std::uint8_t { kStored, kStatic, kOpen };
  struct PackedSlot {
    std::uint32_t slot;
    std::uint32_t field;
    std::uint32_t at;
    Packed kind;
  };
  std::vector<PackedSlot> packed_slots;
  std::vector<std::int64_t> packed_code_facts;

  // The fact form of the task, or null.
  static std::unique_ptr<Facts> compile(model::ExpressionFactory& f,
                                        const Interpretation& interpretation,
                                        const std::vector<Node*>& goals,
                                        std::vector<ClassicalAction>& actions);
};

std::optional<std::uint32_t> EffectFacts::slot(model::ExpressionFactory& f,
                                               const Interpretation& interpretation,
                                               Node* reference) {
  auto [known, fresh] = slots_.try_emplace(reference, -1);
  if (fresh) {
    if (auto s = effect_slot(f, interpretation, reference)) *known = *s;
  }
  if (*known < 0) return std::nullopt;
  return static_cast<std::uint32_t>(*known);
}

bool EffectFacts::kept(model::ExpressionFactory& f, Node* value,
                       const std::shared_ptr<model::TypeBase>& type) {
  if (!type->is_integer() && !type->is_rational()) return true;
  ValueSet values{value};
  prune_impossible_values(f, values, type);
  return !values.empty();
}

std::unique_ptr<HMax::Facts> HMax::Facts::compile(model::ExpressionFactory& f,
                                                  const Interpretation& interpretation,
                                                  const std::vector<Node*>& goals,
                                                  std::vector<ClassicalAction>& actions) {
  auto facts = std::make_unique<Facts>();
  Facts& t = *facts;
  t.by_slot.resize(interpretation.size());
  auto fact = [&](std::size_t slot, Node* value) {
    for (const auto& [v, id] : t.by_slot[slot])
      if (v == value) return id;
    auto id = static_cast<std::uint32_t>(t.facts++);
    t.by_slot[slot].emplace_back(value, id);
    return id;
  };
  // The facts a conjunction of literals needs into `out`; false when the
  // condition is no such conjunction, `never` set when it holds a false.
  std::vector<SlotTest> tests;
  auto conjunction = [&](Node* c, std::vector<std::uint32_t>& out, bool& never) {
    tests.clear();
    if (!slot_conjunction(f, interpretation, c, tests, never)) return false;
    for (const SlotTest& test : tests) out.push_back(fact(test.slot, test.value));
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return true;
  };

  EffectFacts effect_facts;
  std::vector<std::uint32_t> scratch, added;
  std::vector<std::uint32_t> live;  // the actions whose condition can hold
  live.reserve(actions.size());
  for (std::size_t i = 0; i < actions.size(); ++i) {
    ClassicalAction& a = actions[i];
    if (!a.simulated_effects().empty()) return nullptr;
    scratch.clear();
    bool never = false;
    if (!conjunction(a.condition(), scratch, never)) return nullptr;
    added.clear();
    for (const auto& [key, effect] : a.effects()) {
      Node* value = effect->value;
      if (!f.is_boolean_constant(value) && !f.is_instance_reference(value)) return nullptr;
      auto s = effect_facts.slot(f, interpretation, key);
      if (!s) return nullptr;
      // A value outside the fluent's type is never assigned.
      if (!EffectFacts::kept(f, value, effect->fluent->type())) continue;
      added.push_back(fact(*s, value));
    }
    if (never) {
      t.needs.close();
      t.adds.close();
      continue;
    }
    t.needs.items.insert(t.needs.items.end(), scratch.begin(), scratch.end());
    t.needs.close();
    t.adds.items.insert(t.adds.items.end(), added.begin(), added.end());
    t.adds.close();
    live.push_back(static_cast<std::uint32_t>(i));
  }
  for (Node* g : goals) {
    bool never = false;
    if (!conjunction(g, t.goal, never)) return nullptr;
    t.goal_impossible = t.goal_impossible || never;
  }
  std::sort(t.goal.begin(), t.goal.end());
  t.goal.erase(std::unique(t.goal.begin(), t.goal.end()), t.goal.end());

  // The two indexes by fact, each filled by counting: a first walk over the
  // live actions sizes every fact's range, a second fills it in the same
  // order (so each range lists its entries in action order).
  t.needers.first.assign(t.facts + 1, 0);
  t.unary_adds.first.assign(t.facts + 1, 0);
  for (std::uint32_t a : live) {
    const std::size_t needs = t.needs.end(a) - t.needs.begin(a);
    if (needs == 1) {
      t.unary_adds.first[*t.needs.begin(a) + 1] +=
          static_cast<std::uint32_t>(t.adds.end(a) - t.adds.begin(a));
      continue;
    }
    for (const std::uint32_t* p = t.needs.begin(a); p != t.needs.end(a); ++p)
      ++t.needers.first[*p + 1];
  }
  for (std::size_t fact = 0; fact < t.facts; ++fact) {
    t.needers.first[fact + 1] += t.needers.first[fact];
    t.unary_adds.first[fact + 1] += t.unary_adds.first[fact];
  }
  t.needers.items.resize(t.needers.first.back());
  t.unary_adds.items.resize(t.unary_adds.first.back());
  {
    std::vector<std::uint32_t> next_needer(t.needers.first.begin(), t.needers.first.end() - 1);
    std::vector<std::uint32_t> next_unary(t.unary_adds.first.begin(), t.unary_adds.first.end() - 1);
    for (std::uint32_t a : live) {
      const std::size_t needs = t.needs.end(a) - t.needs.begin(a);
      if (needs == 0) t.free_actions.push_back(a);
      if (needs == 1) {
        for (const std::uint32_t* q = t.adds.begin(a); q != t.adds.end(a); ++q)
          t.unary_adds.items[next_unary[*t.needs.begin(a)]++] = *q;
        continue;
      }
      for (const std::uint32_t* p = t.needs.begin(a); p != t.needs.end(a); ++p)
        t.needers.items[next_needer[*p]++] = a;
    }
  }
  // By value, so that a state's value is found by a binary search among
  // many; the order never reaches a result (each value names one fact of
  // its slot).
  for (auto& values : t.by_slot) std::sort(values.begin(), values.end());
  for (std::size_t s = 0; s < t.by_slot.size(); ++s)
    if (!t.by_slot[s].empty()) t.fact_slots.push_back(s);
  t.reached.assign(t.facts, 0);
  t.counted.assign(actions.size(), 0);
  t.missing.assign(actions.size(), 0);
  t.ready.reserve(actions.size());
  t.next_ready.reserve(actions.size());
  t.added.reserve(t.facts);
  t.frontier.reserve(t.facts);
  return facts;
}

HMax::HMax(Environment& env, const Interpretation& interpretation, const std::vector<Node*>& goals,
           const std::vector<ClassicalAction>& actions)
    : Heuristic(env),
      interpretation_(interpretation),
      goals_(goals),
      actions_(actions),
      unbounded_(has_unbounded_numeric_fluent(env.expression_factory, interpretation)),
      facts_(Facts::compile(env.expression_factory, interpretation, goals_, actions_)) {
  model::ExpressionFactory& f = env.expression_factory;
  // What the actions may change: ground references, and whole fluents for
  // effects whose arguments are read from the state.
  NodeSet changed;
  std::unordered_set<const model::FluentImpl*> touched, wholly;
  auto ground = [&](Node* argument) {
    return f.is_constant(argument) || f.is_instance_reference(argument);
  };
  for (const auto& action : actions_) {
    for (const auto& [key, effect] : action.effects()) {
      touched.insert(effect->fluent.get());
      if (std::all_of(effect->arguments.begin(), effect->arguments.end(), ground))
        changed.insert(f.make_fluent_reference(effect->fluent, effect->arguments));
      else
        wholly.insert(effect->fluent.get());
    }
    for (const auto& simulated : action.simulated_effects())
      for (Node* r : simulated->fluents()) {
        const model::FluentImpl* fluent = f.get_fluent_from_reference(r).get();
        touched.insert(fluent);
        wholly.insert(fluent);
      }
  }
  model::ExpressionFreeVars reads(env);
  auto unchanged = [&](Node* r) {
    const model::FluentImpl* fluent = f.get_fluent_from_reference(r).get();
    if (wholly.count(fluent) != 0) return false;
    // A reference whose arguments are read from the state may name any
    // instance of its fluent.
    if (!std::all_of(r->begin(), r->end(), ground)) return touched.count(fluent) == 0;
    return changed.count(r) == 0;
  };
  std::vector<Node*> pending(goals_.rbegin(), goals_.rend());
  while (!pending.empty()) {
    Node* g = pending.back();
    pending.pop_back();
    if (f.is_and(g)) {
      for (std::uint64_t i = g->num_children; i-- > 0;) pending.push_back(g->children[i]);
      continue;
    }
    const NodeSet read = reads(g);
    if (std::all_of(read.begin(), read.end(), unchanged)) unchanged_goals_.push_back(g);
  }
}

HMax::~HMax() = default;

double HMax::facts_value(const SearchState& state,
                         const std::vector<std::pair<std::size_t, Node*>>& extra) {
  const Facts& t = *facts_;
  return run_facts([&](auto&& reach) {
    // One value per slot, so each fact of the state is met once.
    for (std::size_t s : t.fact_slots) {
      const std::int64_t fact = t.fact_of(s, state.value(s));
      if (fact >= 0) reach(static_cast<std::uint32_t>(fact));
    }
    for (const auto& [s, v] : extra) {
      const std::int64_t fact = t.fact_of(s, v);
      if (fact >= 0) reach(static_cast<std::uint32_t>(fact));
    }
  });
}

void HMax::read_packed(const StatePacker& packer, const SearchState& base) {
  packer_ = nullptr;
  if (!facts_) return;
  Facts& t = *facts_;
  t.packed_slots.clear();
  t.packed_code_facts.clear();
  std::vector<std::uint32_t> field_of(t.by_slot.size(), UINT32_MAX);
  for (std::size_t k = 0; k < packer.slots().size(); ++k)
    if (packer.slots()[k] < field_of.size())
      field_of[packer.slots()[k]] = static_cast<std::uint32_t>(k);
  for (std::size_t s : t.fact_slots) {
    const std::uint32_t k = field_of[s];
    Facts::PackedSlot e{static_cast<std::uint32_t>(s), k, 0, Facts::Packed::kStored};
    if (k == UINT32_MAX) {
      Node* v = base.value(s);
      const std::int64_t fact = v == nullptr ? -1 : t.fact_of(s, v);
      if (fact < 0) continue;
      e.kind = Facts::Packed::kStatic;
      e.at = static_cast<std::uint32_t>(fact);
    } else if (packer.open(k)) {
      e.kind = Facts::Packed::kOpen;
    } else {
      e.at = static_cast<std::uint32_t>(t.packed_code_facts.size());
      for (std::uint32_t c = 0; c < packer.value_count(k); ++c)
        t.packed_code_facts.push_back(t.fact_of(s, packer.value(k, c)));
    }
    t.packed_slots.push_back(e);
  }
  packer_ = &packer;
}

double HMax::packed_value(const std::uint64_t* packed) {
  if (goals_.empty()) return 0;
  if (interpretation_.empty()) return -1;  // a state of no slot, as operator()
  const Facts& t = *facts_;
  const StatePacker& packer = *packer_;
  return run_facts([&](auto&& reach) {
    for (const Facts::PackedSlot& e : t.packed_slots) {
      std::int64_t fact;
      if (e.kind == Facts::Packed::kStored)
        fact = t.packed_code_facts[e.at + packer.get(packed, e.field)];
      else if (e.kind == Facts::Packed::kStatic)
        fact = e.at;
      else
        fact = t.fact_of(e.slot, packer.value(e.field, packer.get(packed, e.field)));
      if (fact >= 0) reach(static_cast<std::uint32_t>(fact));
    }
  });
}

template <class Seed>
double HMax::run_facts(const Seed& seed) {
  Facts& t = *facts_;
  const std::uint64_t stamp = ++t.stamp;
  // An action becomes ready at most once and a fact is reached at most once
  // in an evaluation, so each list has room for all of them, and appending
  // through plain pointers keeps every append inline in this hot loop.
  if (t.ready.size() != t.counted.size() || t.added.size() != t.facts) {
    t.ready.resize(t.counted.size());
    t.next_ready.resize(t.counted.size());
    t.added.resize(t.facts);
    t.frontier.resize(t.facts);
  }
  std::uint32_t* ready = t.ready.data();
  std::uint32_t* next_ready = t.next_ready.data();
  std::uint32_t* added = t.added.data();
  std::uint32_t* frontier = t.frontier.data();
  std::size_t ready_count = t.free_actions.size();
  std::copy(t.free_actions.begin(), t.free_actions.end(), ready);
  // The actions left needing nothing once `fact` is reached join `into`.
  auto propagate = [&](std::uint32_t fact, std::uint32_t* into, std::size_t& count) {
    for (const std::uint32_t* a = t.needers.begin(fact); a != t.needers.end(fact); ++a) {
      if (t.counted[*a] != stamp) {
        t.counted[*a] = stamp;
        t.missing[*a] = t.needs.first[*a + 1] - t.needs.first[*a];
      }
      if (--t.missing[*a] == 0) into[count++] = *a;
    }
  };
  std::size_t frontier_count = 0;
  seed([&](std::uint32_t fact) {
    if (t.reached[fact] == stamp) return;
    t.reached[fact] = stamp;
    frontier[frontier_count++] = fact;
    propagate(fact, ready, ready_count);
  });
  auto goal_holds = [&] {
    if (t.goal_impossible) return false;
    for (std::uint32_t g : t.goal)
      if (t.reached[g] != stamp) return false;
    return true;
  };
  const std::size_t limit = pass_limit();
  for (std::size_t passes = 0;; ++passes) {
    passes_run_ = passes;
    if (goal_holds()) return static_cast<double>(passes);
    if (passes >= limit) return -1;
    // A pass applies the actions whose conditions hold over the facts at its
    // start; what they add is seen from the next pass on.
    std::size_t added_count = 0;
    auto add = [&](const std::uint32_t* p, const std::uint32_t* end) {
      for (; p != end; ++p)
        if (t.reached[*p] != stamp) {
          t.reached[*p] = stamp;
          added[added_count++] = *p;
        }
    };
    for (std::size_t i = 0; i < ready_count; ++i) add(t.adds.begin(ready[i]), t.adds.end(ready[i]));
    for (std::size_t i = 0; i < frontier_count; ++i)
      add(t.unary_adds.begin(frontier[i]), t.unary_adds.end(frontier[i]));
    if (added_count == 0) return -1;
    std::size_t next_count = 0;
    for (std::size_t i = 0; i < added_count; ++i) propagate(added[i], next_ready, next_count);
    std::swap(ready, next_ready);
    ready_count = next_count;
    std::swap(frontier, added);
    frontier_count = added_count;
  }
}

bool HMax::can_be_true(AllValuesEvaluator& evaluator, Node* condition) {
  const ValueSet& values = evaluator(condition);
  if (values.size() >= 2) return true;
  Node* yes = evaluator.environment().expression_factory.make_boolean_constant(true);
  return values.count(yes) != 0;
}

bool HMax::can_be_true(AllValuesEvaluator& evaluator, const std::vector<Node*>& conditions) {
  for (Node* c : conditions) {
    if (!can_be_true(evaluator, c)) return false;
  }
  return true;
}

std::uint64_t HMax::get_num_assignments(const PossibleValues& values) {
  std::uint64_t total = 0;
  for (const auto& [reference, set] : values) total += set.size();
  return total;
}

PossibleValues HMax::initial_assignments(const SearchState& state) {
  PossibleValues sets;
  for (const auto& [reference, slot] : interpretation_)
    sets[reference] = ValueSet{state.value(slot)};
  return sets;
}

void HMax::gather(ClassicalAction& action, AllValuesEvaluator& evaluator, PossibleValues& into,
                  bool self_assignment_rule) {
  auto& f = env_.expression_factory;
  // The values the action's literals name for a fluent that may take any.
  auto named_values = [&](Node* r, ValueSet& out) {
    for (Node* literal : action.predicates_added(true)) {
      if (literal == r) {
        out.insert(f.make_boolean_constant(true));
      } else if (f.is_not(literal) && literal->children[0] == r) {
        out.insert(f.make_boolean_constant(false));
      } else if (f.is_equals(literal) && literal->children[0] == r) {
        out.insert(literal->children[1]);
      }
    }
  };
  for (const auto& [key, effect] : action.effects()) {
    Node* target = f.make_fluent_reference(effect->fluent, effect->arguments);
    if (self_assignment_rule && effect->value == target) {
      named_values(target, into[target]);
      continue;
    }
    ValueSet values = evaluator(effect->value);
    prune_impossible_values(f, values, effect->fluent->type());
    if (!effect->fluent->has_parameters()) {
      into[f.make_fluent_reference(effect->fluent, {})].insert(values.begin(), values.end());
      continue;
    }
    std::vector<ValueSet> arguments;
    const auto& parameters = effect->fluent->parameters();
    for (std::size_t i = 0; i < effect->arguments.size(); ++i) {
      ValueSet a = evaluator(effect->arguments[i]);
      prune_impossible_values(f, a, parameters.at(i)->type());
      arguments.push_back(std::move(a));
    }
    for (const auto& tuple : cartesian_product(arguments)) {
      into[f.make_fluent_reference(effect->fluent, tuple)].insert(values.begin(), values.end());
    }
  }
  for (const auto& simulated : action.simulated_effects()) {
    for (Node* r : simulated->fluents()) named_values(r, into[r]);
  }
}

double HMax::operator()(const SearchState& state) {
  passes_run_ = 0;
  if (goals_.empty()) return 0;
  if (state.assignments().empty()) return -1;
  if (facts_) return facts_value(state);
  PossibleValues sets = initial_assignments(state);
  if (!unchanged_goals_.empty()) {
    AllValuesEvaluator evaluator(env_, sets);
    if (!can_be_true(evaluator, unchanged_goals_)) return -1;
  }
  std::uint64_t previous = state.assignments().size();
  const std::size_t limit = pass_limit();
  for (std::size_t passes = 0;; ++passes) {
    passes_run_ = passes;
    AllValuesEvaluator evaluator(env_, sets);
    if (can_be_true(evaluator, goals_)) return static_cast<double>(passes);
    if (passes >= limit) return -1;
    PossibleValues added;
    for (auto& action : actions_) {
      if (can_be_true(evaluator, action.condition())) gather(action, evaluator, added, true);
    }
    for (auto& [reference, values] : added) sets[reference].insert(values.begin(), values.end());
    std::uint64_t count = get_num_assignments(sets);
    if (count == previous) return -1;
    previous = count;
  }
}

PossibleValues HMax::assignments(const SearchState& state) {
  PossibleValues sets = initial_assignments(state);
  std::uint64_t previous = state.assignments().size();
  if (previous == 0) return sets;
  const std::size_t limit = pass_limit();
  for (std::size_t passes = 0; passes < limit; ++passes) {
    AllValuesEvaluator evaluator(env_, sets);
    if (can_be_true(evaluator, goals_)) return sets;
    for (auto& action : actions_) {
      if (!can_be_true(evaluator, action.condition())) continue;
      // Added at once: expressions not yet evaluated in this pass see them.
      PossibleValues added;
      gather(action, evaluator, added, false);
      for (auto& [reference, values] : added) sets[reference].insert(values.begin(), values.end());
    }
    std::uint64_t count = get_num_assignments(sets);
    if (count == previous) return sets;
    previous = count;
  }
  return sets;
}

}  // namespace ruvex
