#include "planner/classical/hlandmarks.hpp"

#include <algorithm>
#include <bit>
#include <deque>
#include <optional>
#include <unordered_map>

#include "planner/foundation/environment.hpp"
#include "planner/classical/hmax.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/action.hpp"
#include "planner/model/fluent.hpp"
#include "planner/plans/compiled_task.hpp"
#include "planner/plans/state_evaluator.hpp"
#include "planner/plans/state_packer.hpp"

namespace ruvex {

HLandmarks::HLandmarks(Environment& env, const Interpretation& interpretation, const DnfList& goal,
                       const std::vector<ClassicalAction>& actions)
    : Heuristic(env),
      interpretation(interpretation),
      goal_dnf(goal),
      actions(actions),
      unbounded_(has_unbounded_numeric_fluent(env.expression_factory, interpretation)) {}

HLandmarks::~HLandmarks() = default;

// The actions as facts (slot, value): an action whose condition is a
// conjunction of slot literals needs its facts and adds the facts its
// constant effects set. Over such a task, a condition or landmark can be true
// over the value sets exactly when every (for a landmark: some) fact it names
// is reached, so the passes of first_achievers become a reachability over
// facts that creates no expression.
//
// The passes from one set of initial values are the same for every
// landmark, only where they stop differs: so they run once, recording for
// each fact the pass at whose start it is reached (its level) and for each
// action the first pass in which it can apply. The passes for a landmark then
// stop at its level (the least level of its facts), the achievers are the
// actions applicable in the pass before, and what is reached at the stop is
// every fact of a level not above it.
struct HLandmarks::Facts {
  static constexpr std::uint32_t kNever = UINT32_MAX;
  std::vector<std::vector<std::pair<Node*, std::uint32_t>>> by_slot;  // slot -> (value, fact)
  std::size_t count = 0;
  // By action, ranges over one flat array each: range i is
  // items[first[i]] .. items[first[i + 1]].
  std::vector<std::uint32_t> needs_first{0}, needs;
  std::vector<std::uint32_t> adds_first{0}, adds;
  std::vector<bool> never;  // by action: a constant false condition

  // The levels, from the initial value of every slot in `initial`.
  bool leveled = false;
  std::vector<Node*> initial;
  std::vector<std::uint32_t> fact_level;    // kNever: not reached
  std::vector<std::uint32_t> action_level;  // kNever: never applicable

  // A landmark read as slot literals: its operands (one, or those of its
  // disjunction) as the fact each names, or, for a value no action reads
  // or sets, the slot test itself. `literal` is false when it reads
  // otherwise.
  struct Operand {
    std::int64_t fact;
    std::uint32_t slot;
    Node* value;
  };
  struct Reading {
    bool literal = false;
    std::uint32_t first = 0, end = 0;  // in `operands`
  };
  NodeMap<Reading> readings;
  std::vector<Operand> operands;

  std::int64_t find(std::uint32_t slot, Node* value) const {
    for (const auto& [v, id] : by_slot[slot])
      if (v == value) return id;
    return -1;
  }
  std::uint32_t fact(std::uint32_t slot, Node* value) {
    if (std::int64_t id = find(slot, value); id >= 0) return static_cast<std::uint32_t>(id);
    by_slot[slot].emplace_back(value, static_cast<std::uint32_t>(count));
    return static_cast<std::uint32_t>(count++);
  }

  // The passes from `initial` (at most `limit`), as levels.
  void level(std::size_t limit) {
    const std::size_t n = never.size();
    fact_level.assign(count, kNever);
    for (std::size_t s = 0; s < by_slot.size(); ++s)
      for (const auto& [value, id] : by_slot[s])
        if (initial[s] == value) fact_level[id] = 0;
    action_level.assign(n, kNever);
    for (std::size_t pass = 0; pass < limit; ++pass) {
      const auto p = static_cast<std::uint32_t>(pass);
      for (std::size_t i = 0; i < n; ++i) {
        if (never[i] || action_level[i] != kNever) continue;
        bool can = true;
        for (std::uint32_t k = needs_first[i]; k < needs_first[i + 1] && can; ++k)
          can = fact_level[needs[k]] <= p;
        if (can) action_level[i] = p;
      }
      bool grew = false;
      for (std::size_t i = 0; i < n; ++i) {
        if (action_level[i] != p) continue;
        for (std::uint32_t k = adds_first[i]; k < adds_first[i + 1]; ++k)
          if (fact_level[adds[k]] == kNever) {
            fact_level[adds[k]] = p + 1;
            grew = true;
          }
      }
      if (!grew) break;
    }
    leveled = true;
  }

  // The level of a landmark: the pass from which it can hold (kNever for
  // none); nothing when it is no literal or disjunction of slot literals.
  std::optional<std::uint32_t> landmark_level(model::ExpressionFactory& f,
                                              const Interpretation& interpretation, Node* l) {
    auto [reading, fresh] = readings.try_emplace(l);
    if (fresh) {
      reading->literal = true;
      reading->first = static_cast<std::uint32_t>(operands.size());
      const std::size_t n = f.is_or(l) ? l->num_children : 1;
      for (std::size_t k = 0; k < n && reading->literal; ++k) {
        auto test = slot_literal(f, interpretation, f.is_or(l) ? l->children[k] : l);
        if (!test) {
          reading->literal = false;
          break;
        }
        operands.push_back({find(test->slot, test->value), test->slot, test->value});
      }
      reading->end = static_cast<std::uint32_t>(operands.size());
    }
    if (!reading->literal) return std::nullopt;
    std::uint32_t least = kNever;
    for (std::uint32_t k = reading->first; k < reading->end; ++k) {
      const Operand& o = operands[k];
      const std::uint32_t at =
          o.fact >= 0 ? fact_level[o.fact] : (initial[o.slot] == o.value ? 0 : kNever);
      least = std::min(least, at);
    }
    return least;
  }
};

bool HLandmarks::fact_achievers(Node* landmark, const ValueMap& initial_values,
                                std::vector<std::uint32_t>& result) {
  auto& f = env_.expression_factory;
  if (!facts_tried_) {
    facts_tried_ = true;
    auto t = std::make_unique<Facts>();
    t->by_slot.resize(interpretation.size());
    bool fits = true;
    std::vector<SlotTest> tests;
    EffectFacts effect_facts;
    for (std::size_t i = 0; i < actions.size() && fits; ++i) {
      const ClassicalAction& a = actions[i];
      tests.clear();
      bool never = false;
      fits = a.simulated_effects().empty() &&
             slot_conjunction(f, interpretation, a.condition(), tests, never);
      for (const SlotTest& test : tests) t->needs.push_back(t->fact(test.slot, test.value));
      for (const auto& [key, effect] : a.effects()) {
        if (!fits) break;
        Node* value = effect->value;
        auto slot = effect_facts.slot(f, interpretation, key);
        fits = slot && (f.is_boolean_constant(value) || f.is_instance_reference(value));
        if (!fits) break;
        if (EffectFacts::kept(f, value, effect->fluent->type()))
          t->adds.push_back(t->fact(*slot, value));
      }
      t->needs_first.push_back(static_cast<std::uint32_t>(t->needs.size()));
      t->adds_first.push_back(static_cast<std::uint32_t>(t->adds.size()));
      t->never.push_back(never);
    }
    if (fits) facts_ = std::move(t);
  }
  if (!facts_) return false;
  Facts& t = *facts_;

  // The initial value of every slot (read once while initialize() runs:
  // its values do not change meanwhile).
  const std::size_t limit = unbounded_ ? HMax::kMaxNumericPasses : SIZE_MAX;
  if (!t.leveled || !initial_checked_ || &initial_values != initializing_) {
    std::vector<Node*> initial(interpretation.size(), nullptr);
    if (initial_values.size() != interpretation.size()) return false;
    for (const auto& [fluent, value] : initial_values) {
      auto it = interpretation.find(fluent);
      if (it == interpretation.end()) return false;
      initial[it->second] = value;
    }
    if (!t.leveled || initial != t.initial) {
      t.initial = std::move(initial);
      t.level(limit);
    }
    initial_checked_ = &initial_values == initializing_;
  }
  const auto at = t.landmark_level(f, interpretation, landmark);
  if (!at) return false;
  for (Node* other : landmarks)
    if (!t.landmark_level(f, interpretation, other)) return false;

  // The passes stop where the landmark first holds, or where nothing grows
  // (every level reached is below the stop), or at the limit (levels go no
  // higher); with no initial value there is no pass.
  std::uint32_t stop = Facts::kNever;
  if (initial_values.empty()) {
    stop = 0;
  } else if (*at != Facts::kNever && *at < limit) {
    stop = *at;
    // The achievers: the actions applicable in the pass before, in order,
    // each once per operand of the landmark it adds. A disjunction may have
    // many operands and an action adds few literals, so the literals are
    // looked up among the operands (counted with their repeats).
    const bool disjunction = f.is_or(landmark);
    NodeMap<std::uint32_t> operands;
    if (disjunction)
      for (Node* operand : *landmark) ++*operands.try_emplace(operand, 0).first;
    for (std::uint32_t i = 0; stop > 0 && i < actions.size(); ++i) {
      if (t.action_level[i] > stop - 1) continue;
      const NodeSet& added = actions[i].predicates_added(true);
      if (disjunction) {
        for (Node* literal : added)
          if (const std::uint32_t* repeats = operands.find(literal))
            result.insert(result.end(), *repeats, i);
      } else if (added.count(landmark) != 0) {
        result.push_back(i);
      }
    }
  }
  for (Node* other : landmarks) {
    const std::uint32_t from = *t.landmark_level(f, interpretation, other);
    if (from == Facts::kNever || from > stop) orderings.emplace(landmark, other);
  }
  return true;
}

std::vector<Node*> HLandmarks::landmarks_from_dnf(const DnfList& dnf) const {
  std::vector<std::vector<Node*>> columns;
  std::vector<NodeSet> seen;
  for (const NodeSet& conjunction : dnf) {
    std::size_t i = 0;
    for (Node* member : conjunction) {
      if (i == columns.size()) {
        columns.emplace_back();
        seen.emplace_back();
      }
      // A column is a set: its members are distinct, in insertion order.
      if (seen[i].insert(member).second) columns[i].push_back(member);
      ++i;
    }
  }
  std::vector<Node*> result;
  result.reserve(columns.size());
  for (const auto& column : columns) {
    result.push_back(column.size() == 1 ? column.front() : env_.expression_factory.make_or(column));
  }
  return result;
}

bool HLandmarks::can_be_true(AllValuesEvaluator& evaluator, Node* formula) const {
  return HMax::can_be_true(evaluator, formula);
}

bool HLandmarks::can_be_true(AllValuesEvaluator& evaluator, const DnfList& dnf) const {
  for (const NodeSet& conjunction : dnf) {
    if (std::all_of(conjunction.begin(), conjunction.end(),
                    [&](Node* p) { return can_be_true(evaluator, p); })) {
      return true;
    }
  }
  return false;
}

std::uint64_t HLandmarks::get_num_assignments(const PossibleValues& values) const {
  return HMax::get_num_assignments(values);
}

std::vector<std::uint32_t> HLandmarks::first_achievers(Node* landmark,
                                                       const ValueMap& initial_values) {
  {
    std::vector<std::uint32_t> result;
    if (fact_achievers(landmark, initial_values, result)) return result;
  }
  auto& f = env_.expression_factory;
  PossibleValues values;
  for (const auto& [fluent, value] : initial_values) values[fluent] = ValueSet{value};
  std::uint64_t previous = values.size();
  std::vector<std::uint32_t> achievable;
  std::vector<std::uint32_t> result;
  const std::size_t limit = unbounded_ ? HMax::kMaxNumericPasses : SIZE_MAX;
  for (std::size_t passes = 0; !values.empty() && passes < limit; ++passes) {
    AllValuesEvaluator evaluator(env_, values);
    if (can_be_true(evaluator, landmark)) {
      for (std::uint32_t i : achievable) {
        const NodeSet& added = actions[i].predicates_added(true);
        if (f.is_or(landmark)) {
          for (Node* operand : *landmark) {
            if (added.count(operand) != 0) result.push_back(i);
          }
        } else if (added.count(landmark) != 0) {
          result.push_back(i);
        }
      }
      break;  // nothing changes any more
    }
    achievable.clear();
    for (std::uint32_t i = 0; i < actions.size(); ++i) {
      if (can_be_true(evaluator, actions[i].condition())) achievable.push_back(i);
    }
    PossibleValues added_values;
    for (std::uint32_t i : achievable) {
      ClassicalAction& a = actions[i];
      for (const auto& [key, effect] : a.effects()) {
        ValueSet v = evaluator(effect->value);
        prune_impossible_values(f, v, effect->fluent->type());
        added_values[f.make_fluent_reference(effect->fluent, effect->arguments)].insert(v.begin(),
                                                                                        v.end());
      }
      for (const auto& simulated : a.simulated_effects()) {
        for (Node* r : simulated->fluents()) {
          ValueSet& into = added_values[r];
          for (Node* x : a.predicates_added(true)) {
            if (x == r) {
              into.insert(f.make_boolean_constant(true));
            } else if (f.is_not(x) && x->children[0] == r) {
              into.insert(f.make_boolean_constant(false));
            } else if (f.is_equals(x) && x->children[0] == r) {
              into.insert(x->children[1]);
            }
          }
        }
      }
    }
    for (auto& [reference, v] : added_values) values[reference].insert(v.begin(), v.end());
    std::uint64_t total = get_num_assignments(values);
    if (total == previous) break;
    previous = total;
  }
  Node* yes = f.make_boolean_constant(true);
  for (Node* other : landmarks) {
    AllValuesEvaluator evaluator(env_, values);
    if (evaluator(other).count(yes) == 0) orderings.emplace(landmark, other);
  }
  return result;
}

void HLandmarks::initialize(const ValueMap& initial_values) {
  struct Initializing {
    HLandmarks& h;
    ~Initializing() {
      h.initializing_ = nullptr;
      h.initial_checked_ = false;
    }
  } initializing{*this};
  initializing_ = &initial_values;
  initial_checked_ = false;
  auto& f = env_.expression_factory;
  Node* no = f.make_boolean_constant(false);
  ExpressionEvaluatorFromMap evaluate(env_, initial_values);
  std::deque<Node*> queue;
  for (Node* g : landmarks_from_dnf(goal_dnf)) {
    goal_landmarks.push_back(g);
    queue.push_back(g);
    landmarks.insert(g);
  }
  auto is_operand = [](Node* disjunction, Node* x) {
    return std::find(disjunction->begin(), disjunction->end(), x) != disjunction->end();
  };
  while (!queue.empty()) {
    Node* landmark = queue.front();
    queue.pop_front();
    // Only landmarks false initially are expanded.
    if (evaluate(landmark) != no) continue;
    DnfList preconditions;
    for (std::uint32_t i : first_achievers(landmark, initial_values)) {
      const DnfList& condition = actions[i].dnf_condition();
      preconditions.insert(preconditions.end(), condition.begin(), condition.end());
    }
    for (Node* candidate : landmarks_from_dnf(preconditions)) {
      if (evaluate(candidate) != no) continue;
      bool is_or = f.is_or(candidate);
      bool known = false;
      bool dropped = false;
      std::vector<Node*> removed;
      for (Node* existing : landmarks) {
        if (existing == candidate) known = true;
        if (is_or && is_operand(candidate, existing)) {
          dropped = true;
          break;
        }
        if (is_or && f.is_or(existing) &&
            std::any_of(candidate->begin(), candidate->end(),
                        [&](Node* x) { return is_operand(existing, x); })) {
          dropped = true;
          break;
        }
        // A weaker disjunction gives way to the atom.
        if (!is_or && f.is_or(existing) && is_operand(existing, candidate))
          removed.push_back(existing);
      }
      if (dropped) continue;
      for (Node* r : removed) landmarks.erase(r);
      for (Node* r : removed) {
        for (Node* m : landmarks) {
          orderings.erase({m, r});
          orderings.erase({r, m});
        }
      }
      if (!known) {
        queue.push_back(candidate);
        landmarks.insert(candidate);
      }
      orderings.emplace(candidate, landmark);
    }
  }
}

HLandmarks::ValueMap HLandmarks::fluents_value(const SearchState& state) const {
  ValueMap values;
  for (const auto& [fluent, slot] : interpretation) values[fluent] = state.value(slot);
  return values;
}

struct HLandmarks::Index {
  std::vector<Node*> order;  // the landmarks, in set order
  // By position, the landmarks ordered before and after it, as the words of a
  // record they fill (`first` has one entry more, the end of the last); a
  // landmark ordered against one dropped from the set is marked `outside`.
  struct Bits {
    std::uint32_t word;
    std::uint64_t bits;
  };
  struct Neighbours {
    std::vector<std::uint32_t> first;
    std::vector<Bits> words;
    std::vector<char> outside;
  };
  Neighbours before, after;
  std::vector<std::uint64_t> goal;                        // record: the goal landmarks
  std::optional<std::vector<std::vector<SlotTest>>> tests;  // some must hold
  // Reused records: the landmarks true and false in the state evaluated, the
  // parent's record, whole, and this state's.
  std::vector<std::uint64_t> truth, falsity, parent, accepted;
  std::uint64_t last = ~std::uint64_t{0};  // the bits of the last word that name landmarks
};

// Which landmarks a stored state makes hold, by value id: for each stored
// field some landmark tests, the landmarks each of its codes makes hold; the
// landmarks a static slot makes hold are fixed. A field numbering its values
// as they come has no fixed codes, so its tests compare value nodes.
struct HLandmarks::Packed {
  const StatePacker* packer = nullptr;
  std::vector<std::uint64_t> fixed;  // record
  struct Field {
    std::uint32_t word, shift;
    std::uint64_t mask;
    std::uint32_t first;  // in `starts`, for code 0
  };
  std::vector<Field> fields;
  // By (field, code): where its landmarks begin in `holds`; each field has
  // one entry more than codes, the end of its last.
  std::vector<std::uint32_t> starts;
  std::vector<std::uint32_t> holds;
  struct OpenTest {
    std::uint32_t field;
    Node* value;
    std::uint32_t landmark;
  };
  std::vector<OpenTest> open;
};

namespace {

void set_landmark_bit(std::uint64_t* record, std::size_t i) {
  record[i / 64] |= std::uint64_t{1} << (i % 64);
}

bool has_landmark_bit(const std::uint64_t* record, std::size_t i) {
  return ((record[i / 64] >> (i % 64)) & 1) != 0;
}

}  // namespace

HLandmarks::LandmarkSet HLandmarks::landmarks_in(Record record) const {
  LandmarkSet out;
  std::size_t i = 0;
  for (Node* l : landmarks) {
    if (i / 64 < record.size() && has_landmark_bit(record.data(), i)) out.insert(l);
    ++i;
  }
  return out;
}

void HLandmarks::build_index() {
  auto& f = env_.expression_factory;
  index_ = std::make_unique<Index>();
  Index& x = *index_;
  x.order.assign(landmarks.begin(), landmarks.end());
  std::unordered_map<Node*, std::uint32_t> position;
  for (std::uint32_t i = 0; i < x.order.size(); ++i) position.emplace(x.order[i], i);
  const std::size_t n = x.order.size();
  std::vector<std::vector<std::uint32_t>> before(n), after(n);
  // An ordering names a landmark outside the set only when one was dropped
  // after being ordered; such an entry can never be accepted.
  const auto outside = static_cast<std::uint32_t>(n);
  for (const auto& [first, second] : orderings) {
    auto a = position.find(first), b = position.find(second);
    const std::uint32_t pa = a == position.end() ? outside : a->second;
    const std::uint32_t pb = b == position.end() ? outside : b->second;
    if (pb != outside) before[pb].push_back(pa);
    if (pa != outside) after[pa].push_back(pb);
  }
  auto as_words = [&](std::vector<std::vector<std::uint32_t>>& lists, Index::Neighbours& into) {
    for (auto& list : lists) {
      into.first.push_back(static_cast<std::uint32_t>(into.words.size()));
      into.outside.push_back(std::find(list.begin(), list.end(), outside) != list.end());
      std::sort(list.begin(), list.end());
      for (std::uint32_t p : list) {
        if (p == outside) continue;
        const auto word = static_cast<std::uint32_t>(p / 64);
        if (into.words.size() == into.first.back() || into.words.back().word != word)
          into.words.push_back({word, 0});
        into.words.back().bits |= std::uint64_t{1} << (p % 64);
      }
    }
    into.first.push_back(static_cast<std::uint32_t>(into.words.size()));
  };
  as_words(before, x.before);
  as_words(after, x.after);
  const std::size_t words = record_words();
  x.goal.assign(words, 0);
  for (std::size_t i = 0; i < x.order.size(); ++i)
    if (std::find(goal_landmarks.begin(), goal_landmarks.end(), x.order[i]) != goal_landmarks.end())
      set_landmark_bit(x.goal.data(), i);
  x.truth.assign(words, 0);
  x.falsity.assign(words, 0);
  x.parent.assign(words, 0);
  x.accepted.assign(words, 0);
  if (x.order.size() % 64 != 0) x.last = (std::uint64_t{1} << (x.order.size() % 64)) - 1;
  if (!reads_slots_) return;
  std::vector<std::vector<SlotTest>> tests;
  for (Node* l : x.order) {
    tests.emplace_back();
    const std::size_t literals = f.is_or(l) ? l->num_children : 1;
    for (std::size_t k = 0; k < literals; ++k) {
      auto t = slot_literal(f, interpretation, f.is_or(l) ? l->children[k] : l);
      if (!t) return;
      tests.back().push_back(*t);
    }
  }
  x.tests = std::move(tests);
}

void HLandmarks::read_packed(const StatePacker& packer, const SearchState& base) {
  packed_.reset();
  if (!index_) build_index();
  const Index& x = *index_;
  if (!x.tests) return;
  auto p = std::make_unique<Packed>();
  p->packer = &packer;
  p->fixed.assign(record_words(), 0);
  std::vector<std::uint32_t> field_of(interpretation.size(), UINT32_MAX);
  for (std::size_t k = 0; k < packer.slots().size(); ++k)
    if (packer.slots()[k] < field_of.size())
      field_of[packer.slots()[k]] = static_cast<std::uint32_t>(k);
  // By field, by code: the landmarks it makes hold, in position order.
  std::vector<std::vector<std::vector<std::uint32_t>>> by_code(packer.slots().size());
  for (std::uint32_t i = 0; i < x.order.size(); ++i) {
    for (const SlotTest& t : (*x.tests)[i]) {
      const std::uint32_t k = t.slot < field_of.size() ? field_of[t.slot] : UINT32_MAX;
      if (k == UINT32_MAX) {
        if (base.value(t.slot) == t.value) set_landmark_bit(p->fixed.data(), i);
      } else if (packer.open(k)) {
        p->open.push_back({k, t.value, i});
      } else {
        std::uint32_t code = 0;
        while (code < packer.value_count(k) && packer.value(k, code) != t.value) ++code;
        // A value the slot never takes makes nothing hold.
        if (code == packer.value_count(k)) continue;
        by_code[k].resize(packer.value_count(k));
        by_code[k][code].push_back(i);
      }
    }
  }
  for (std::size_t k = 0; k < by_code.size(); ++k) {
    if (by_code[k].empty()) continue;
    const StatePacker::Place at = packer.place(k);
    p->fields.push_back({at.word, at.shift, at.mask, static_cast<std::uint32_t>(p->starts.size())});
    for (const auto& list : by_code[k]) {
      p->starts.push_back(static_cast<std::uint32_t>(p->holds.size()));
      p->holds.insert(p->holds.end(), list.begin(), list.end());
    }
    p->starts.push_back(static_cast<std::uint32_t>(p->holds.size()));
  }
  packed_ = std::move(p);
}

double HLandmarks::operator()(const SearchState& state) {
  auto& f = env_.expression_factory;
  if (!index_) build_index();
  Index& x = *index_;
  const std::size_t n = x.order.size();
  std::fill(x.truth.begin(), x.truth.end(), 0);
  std::fill(x.falsity.begin(), x.falsity.end(), 0);
  // Whether each landmark holds in the state.
  if (x.tests) {
    for (std::size_t i = 0; i < n; ++i) {
      bool holds = false;
      for (const SlotTest& t : (*x.tests)[i]) holds = holds || state.value(t.slot) == t.value;
      set_landmark_bit(holds ? x.truth.data() : x.falsity.data(), i);
    }
  } else {
    Node* yes = f.make_boolean_constant(true);
    Node* no = f.make_boolean_constant(false);
    ValueMap values = fluents_value(state);
    ExpressionEvaluatorFromMap evaluate(env_, values);
    for (std::size_t i = 0; i < n; ++i) {
      Node* v = evaluate(x.order[i]);
      if (v == yes) set_landmark_bit(x.truth.data(), i);
      if (v == no) set_landmark_bit(x.falsity.data(), i);
    }
  }
  return count(state);
}

double HLandmarks::evaluate_packed(const std::uint64_t* packed, const SearchState& state) {
  Index& x = *index_;
  const Packed& p = *packed_;
  const std::size_t words = x.truth.size();
  std::uint64_t* truth = x.truth.data();
  for (std::size_t k = 0; k < words; ++k) truth[k] = p.fixed[k];
  for (const Packed::Field& field : p.fields) {
    const auto code = static_cast<std::uint32_t>((packed[field.word] >> field.shift) & field.mask);
    const std::uint32_t* range = p.starts.data() + field.first + code;
    for (std::uint32_t j = range[0]; j < range[1]; ++j) set_landmark_bit(truth, p.holds[j]);
  }
  for (const Packed::OpenTest& t : p.open)
    if (p.packer->value(t.field, p.packer->get(packed, t.field)) == t.value)
      set_landmark_bit(truth, t.landmark);
  // A stored slot always has a value: every landmark not true is false.
  for (std::size_t k = 0; k < words; ++k) x.falsity[k] = ~truth[k];
  if (words != 0) x.falsity[words - 1] &= x.last;
  return count(state);
}

double HLandmarks::count(const SearchState& state) {
  Index& x = *index_;
  const std::size_t n = x.order.size();
  const std::size_t words = x.accepted.size();
  std::uint64_t* in = x.accepted.data();
  const std::uint64_t* truth = x.truth.data();
  // A landmark true now is accepted when every landmark ordered before it was
  // accepted at the parent (at the initial state: when none is ordered
  // before it). Records are bits by position, so accepting is setting a bit
  // and only the landmarks newly true are looked at.
  if (is_initial_state(state)) {
    for (std::size_t k = 0; k < words; ++k) {
      in[k] = 0;
      for (std::uint64_t m = truth[k]; m != 0; m &= m - 1) {
        const std::size_t i = k * 64 + static_cast<std::size_t>(std::countr_zero(m));
        if (x.before.first[i] == x.before.first[i + 1] && !x.before.outside[i])
          set_landmark_bit(in, i);
      }
    }
  } else {
    const Record parent = parent_reached(state);
    for (std::size_t k = 0; k < words; ++k) x.parent[k] = k < parent.size() ? parent[k] : 0;
    if (words != 0) x.parent[words - 1] &= x.last;
    const std::uint64_t* was = x.parent.data();
    for (std::size_t k = 0; k < words; ++k) {
      in[k] = was[k];
      for (std::uint64_t m = truth[k] & ~was[k]; m != 0; m &= m - 1) {
        const std::size_t i = k * 64 + static_cast<std::size_t>(std::countr_zero(m));
        bool ready = !x.before.outside[i];
        for (std::uint32_t e = x.before.first[i]; e < x.before.first[i + 1] && ready; ++e)
          ready = (was[x.before.words[e].word] & x.before.words[e].bits) == x.before.words[e].bits;
        if (ready) set_landmark_bit(in, i);
      }
    }
  }
  set_reached(state, Record(in, words));

  // The landmarks not accepted, and the accepted ones false now that are
  // goals or needed before one not accepted.
  std::size_t counted = n;
  for (std::size_t k = 0; k < words; ++k) {
    counted -= static_cast<std::size_t>(std::popcount(in[k]));
    const std::uint64_t again = in[k] & x.falsity[k];
    counted += static_cast<std::size_t>(std::popcount(again & x.goal[k]));
    for (std::uint64_t m = again & ~x.goal[k]; m != 0; m &= m - 1) {
      const std::size_t i = k * 64 + static_cast<std::size_t>(std::countr_zero(m));
      bool needed_before = x.after.outside[i] != 0;
      for (std::uint32_t e = x.after.first[i]; e < x.after.first[i + 1] && !needed_before; ++e)
        needed_before = (in[x.after.words[e].word] & x.after.words[e].bits) != x.after.words[e].bits;
      if (needed_before) ++counted;
    }
  }
  return static_cast<double>(counted);
}

}  // namespace ruvex
