#include "planner/classical/hadd.hpp"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <unordered_map>

#include "planner/foundation/environment.hpp"
#include "planner/expressions/analysis_walkers.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/expressions/hash.hpp"
#include "planner/model/action.hpp"
#include "planner/model/fluent.hpp"
#include "planner/plans/compiled_task.hpp"
#include "planner/plans/state_evaluator.hpp"

namespace ruvex {

namespace {

// A predicate that reads a fluent at an argument outside its parameter's
// bounds is false in the state, as the searches read such a condition.
bool predicate_holds(model::ExpressionFactory& f, const ExpressionEvaluator& evaluator, Node* e) {
  try {
    return f.get_boolean_constant(evaluator(e));
  } catch (const OutOfBoundsValue&) {
    return false;
  }
}

// The fluent reference of f, not f or f == instance (null for any other
// shape); `leaves` tells whether the literal's other nodes are leaves other
// than references, so that it reads that one reference and no other fluent.
Node* literal_reference(model::ExpressionFactory& f, Node* p, bool& leaves) {
  Node* reference = p;
  leaves = true;
  if (f.is_not(p)) {
    reference = p->children[0];
  } else if (f.is_equals(p) && f.is_instance_reference(p->children[1])) {
    reference = p->children[0];
    leaves = p->children[1]->num_children == 0;
  }
  if (!f.is_fluent_reference(reference)) return nullptr;
  for (Node* x : *reference) leaves = leaves && x->num_children == 0 && !f.is_fluent_reference(x);
  return reference;
}

}  // namespace

bool is_simple_literal(model::ExpressionFactory& f, model::ExpressionFreeVars& fluents_of,
                       Node* p) {
  // The shape decides first; the walk is needed only when the reference
  // has arguments that may hold fluents.
  bool leaves = true;
  if (literal_reference(f, p, leaves) == nullptr) return false;
  return leaves || fluents_of(p).size() <= 1;
}

HAdd::HAdd(Environment& env, const Interpretation& interpretation, const DnfList& goal,
           const std::vector<ClassicalAction>& actions)
    : Heuristic(env), goal_dnf(goal), interpretation(interpretation), actions(actions) {
  auto& f = env.expression_factory;
  NodeMap<std::uint32_t> ids;
  std::vector<Node*> nodes;
  auto id = [&](Node* p) {
    auto [at, fresh] = ids.try_emplace(p, static_cast<std::uint32_t>(nodes.size()));
    if (fresh) nodes.push_back(p);
    return *at;
  };
  auto add_disjuncts = [&](const DnfList& dnf) {
    for (const auto& disjunct : dnf) {
      for (Node* p : disjunct) disjuncts.items.push_back(id(p));
      disjuncts.close();
    }
  };

  // Actions: their disjuncts, what they add, and the index by predicate
  // (as (predicate, action) pairs, sorted by predicate once all are known).
  Node* always = f.make_boolean_constant(true);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> indexed;
  auto index = [&](Node* p, std::size_t action) {
    indexed.emplace_back(id(p), static_cast<std::uint32_t>(action));
  };
  first_disjunct.reserve(this->actions.size() + 1);
  first_disjunct.push_back(0);
  adds.first.reserve(this->actions.size() + 1);
  for (std::size_t i = 0; i < this->actions.size(); ++i) {
    ClassicalAction& a = this->actions[i];
    add_disjuncts(a.dnf_condition());
    first_disjunct.push_back(static_cast<std::uint32_t>(disjuncts.size()));
    for (Node* p : a.predicates_added(false)) adds.items.push_back(id(p));
    adds.close();
    const auto& predicates = a.predicates_conditions();
    if (predicates.empty()) index(always, i);
    for (Node* p : predicates) index(p, i);
  }
  goal_first = disjuncts.size();
  add_disjuncts(goal_dnf);

  // Complex predicates of the actions and the goal, each once.
  model::ExpressionFreeVars fluents_of(env);
  std::vector<bool> complex_seen;
  auto start = [&](Node* p) {
    if (is_simple_literal(f, fluents_of, p)) return;
    std::uint32_t i = id(p);
    if (complex_seen.size() <= i) complex_seen.resize(i + 1, false);
    if (complex_seen[i]) return;
    complex_seen[i] = true;
    complex_predicates.emplace_back(i, p);
  };
  for (const auto& a : this->actions)
    for (Node* p : a.predicates_conditions()) start(p);
  for (const auto& disjunct : goal_dnf)
    for (Node* p : disjunct) start(p);

  const std::size_t n = nodes.size();
  // By counting: each predicate's range lists its actions in the order
  // they were indexed.
  achievers_of.first.assign(n + 1, 0);
  for (const auto& [p, action] : indexed) ++achievers_of.first[p + 1];
  for (std::size_t p = 0; p < n; ++p) achievers_of.first[p + 1] += achievers_of.first[p];
  achievers_of.items.resize(indexed.size());
  {
    std::vector<std::uint32_t> next(achievers_of.first.begin(), achievers_of.first.end() - 1);
    for (const auto& [p, action] : indexed) achievers_of.items[next[p]++] = action;
  }
  if (const std::uint32_t* p = ids.find(always);
      p != nullptr && achievers_of.begin(*p) != achievers_of.end(*p))
    unconditioned = *p;

  // The literals a state's values make hold, by slot: only propositions
  // something reads or adds matter, so only those are listed.
  slot_literals.resize(interpretation.size());
  Node* yes = f.make_boolean_constant(true);
  Node* no = f.make_boolean_constant(false);
  true_node_ = yes;
  false_node_ = no;
  for (std::size_t p = 0; p < n; ++p) {
    auto t = slot_literal(f, interpretation, nodes[p]);
    if (!t) continue;
    SlotLiterals& l = slot_literals[t->slot];
    if (t->value == yes)
      l.if_true = static_cast<std::int64_t>(p);
    else if (t->value == no)
      l.if_false = static_cast<std::int64_t>(p);
    else
      l.equal_to.emplace_back(t->value, static_cast<std::uint32_t>(p));
  }
  for (std::size_t s = 0; s < slot_literals.size(); ++s) {
    auto& l = slot_literals[s];
    std::stable_sort(l.equal_to.begin(), l.equal_to.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    if (l.if_true >= 0 || l.if_false >= 0 || !l.equal_to.empty()) literal_slots.push_back(s);
  }

  // The ordered exploration needs each action indexed under exactly the
  // predicates of its disjuncts (an action is examined only once one of them
  // holds or dropped), no complex predicate (their cost 1 triggers nothing)
  // and costs that never go below 0.
  ordered_ = complex_predicates.empty();
  std::vector<std::uint32_t> listed, read;
  for (std::size_t i = 0; i < this->actions.size() && ordered_; ++i) {
    if (this->actions[i].cost() < 0) ordered_ = false;
    listed.clear();
    read.clear();
    for (Node* p : this->actions[i].predicates_conditions()) listed.push_back(*ids.find(p));
    for (std::size_t d = first_disjunct[i]; d < first_disjunct[i + 1]; ++d)
      read.insert(read.end(), disjuncts.begin(d), disjuncts.end(d));
    for (auto* v : {&listed, &read}) {
      std::sort(v->begin(), v->end());
      v->erase(std::unique(v->begin(), v->end()), v->end());
    }
    if (listed != read) ordered_ = false;
    if (this->actions[i].predicates_conditions().empty())
      unconditioned_actions_.push_back(static_cast<std::uint32_t>(i));
  }
  if (ordered_) {
    // By counting, each proposition's disjuncts in ascending order.
    occurs_in_.first.assign(n + 1, 0);
    for (std::uint32_t p : disjuncts.items) ++occurs_in_.first[p + 1];
    for (std::size_t p = 0; p < n; ++p) occurs_in_.first[p + 1] += occurs_in_.first[p];
    occurs_in_.items.resize(disjuncts.items.size());
    std::vector<std::uint32_t> next(occurs_in_.first.begin(), occurs_in_.first.end() - 1);
    disjunct_size_.reserve(disjuncts.size());
    for (std::size_t d = 0; d < disjuncts.size(); ++d) {
      for (const std::uint32_t* p = disjuncts.begin(d); p != disjuncts.end(d); ++p)
        occurs_in_.items[next[*p]++] = static_cast<std::uint32_t>(d);
      disjunct_size_.push_back(static_cast<std::uint32_t>(disjuncts.end(d) - disjuncts.begin(d)));
      if (d >= goal_first && disjunct_size_.back() > 0) ++goal_waiting_;
    }
    disjunct_action_.assign(disjuncts.size(), kGoal);
    for (std::size_t i = 0; i < this->actions.size(); ++i)
      for (std::size_t d = first_disjunct[i]; d < first_disjunct[i + 1]; ++d)
        disjunct_action_[d] = static_cast<std::uint32_t>(i);
    missing_.reserve(disjuncts.size());
    pass_.assign(n, 0);
    settled_.assign(n, 0);
    heap_.reserve(n);
    bucketed_ = std::all_of(this->actions.begin(), this->actions.end(), [](const auto& a) {
      return a.cost() >= 1 && a.cost() == static_cast<double>(static_cast<std::uint64_t>(a.cost()));
    });
    // A counted disjunct keeps the sum of its settled costs (each below
    // kBuckets) in 32 bits: at most kBuckets propositions.
    whole_ = bucketed_ &&
             std::all_of(this->actions.begin(), this->actions.end(),
                         [](const auto& a) { return a.cost() < static_cast<double>(kBuckets); }) &&
             std::all_of(disjunct_size_.begin(), disjunct_size_.end(),
                         [](std::uint32_t size) { return size < kBuckets; });
  }
  if (whole_) {
    for (const auto& a : this->actions)
      action_cost_.push_back(static_cast<std::uint32_t>(a.cost()));
    // Only the propositions the goal needs, directly or through a condition
    // of an action adding one it needs, can change the value or a support
    // the relaxed plan reads: a goal proposition's cost is decided by its
    // adders' conditions alone, and so on down. The others (the literals
    // that deletes make hold, which nothing reads, and what only leads to
    // them) are neither held, offered nor counted.
    relevant_.assign(n, 0);
    {
      // By proposition, the actions adding it, each once, by counting.
      Ranges adders;
      adders.first.assign(n + 1, 0);
      std::vector<std::uint32_t> last(n, UINT32_MAX);  // the latest action listed
      for (std::size_t a = 0; a < adds.size(); ++a)
        for (const std::uint32_t* q = adds.begin(a); q != adds.end(a); ++q)
          if (last[*q] != a) {
            last[*q] = static_cast<std::uint32_t>(a);
            ++adders.first[*q + 1];
          }
      for (std::size_t p = 0; p < n; ++p) adders.first[p + 1] += adders.first[p];
      adders.items.resize(adders.first.back());
      std::vector<std::uint32_t> next(adders.first.begin(), adders.first.end() - 1);
      std::fill(last.begin(), last.end(), UINT32_MAX);
      for (std::size_t a = 0; a < adds.size(); ++a)
        for (const std::uint32_t* q = adds.begin(a); q != adds.end(a); ++q)
          if (last[*q] != a) {
            last[*q] = static_cast<std::uint32_t>(a);
            adders.items[next[*q]++] = static_cast<std::uint32_t>(a);
          }
      std::vector<std::uint32_t> work;
      auto need = [&](std::uint32_t p) {
        if (relevant_[p]) return;
        relevant_[p] = 1;
        work.push_back(p);
      };
      for (std::size_t d = goal_first; d < disjuncts.size(); ++d)
        for (const std::uint32_t* p = disjuncts.begin(d); p != disjuncts.end(d); ++p) need(*p);
      std::vector<std::uint8_t> needed_action(this->actions.size(), 0);
      while (!work.empty()) {
        const std::uint32_t p = work.back();
        work.pop_back();
        for (const std::uint32_t* at = adders.begin(p); at != adders.end(p); ++at) {
          const std::uint32_t a = *at;
          if (needed_action[a]) continue;
          needed_action[a] = 1;
          for (std::size_t d = first_disjunct[a]; d < first_disjunct[a + 1]; ++d)
            for (const std::uint32_t* q = disjuncts.begin(d); q != disjuncts.end(d); ++q) need(*q);
        }
      }
      for (std::size_t a = 0; a < adds.size(); ++a) {
        for (const std::uint32_t* q = adds.begin(a); q != adds.end(a); ++q)
          if (relevant_[*q]) whole_adds_.items.push_back(*q);
        whole_adds_.close();
      }
    }
    unary_first_.push_back(0);
    for (std::size_t p = 0; p < n; ++p) {
      for (const std::uint32_t* d = occurs_in_.begin(p); d != occurs_in_.end(p); ++d) {
        const std::uint32_t a = disjunct_action_[*d];
        if (a == kGoal) {
          counted_in_.items.push_back(*d);
          continue;
        }
        // An action adding nothing needed offers nothing.
        if (whole_adds_.begin(a) == whole_adds_.end(a)) continue;
        if (disjunct_size_[*d] != 1) {
          counted_in_.items.push_back(*d);
          continue;
        }
        for (const std::uint32_t* q = whole_adds_.begin(a); q != whole_adds_.end(a); ++q) {
          unary_.push_back({*q, action_cost_[a], a, *d});
          unary_costs_.push_back({*q, action_cost_[a]});
        }
      }
      counted_in_.close();
      unary_first_.push_back(static_cast<std::uint32_t>(unary_.size()));
    }
    wcost_.assign(n, kUnreached);
    wtouched_.resize(n);
    size_counter_.assign(disjunct_size_.begin(), disjunct_size_.end());
    pass_is_cost_ = std::all_of(action_cost_.begin(), action_cost_.end(),
                                [](std::uint32_t c) { return c == 1; });
    for (std::size_t d = 0; d < goal_first && pass_is_cost_; ++d)
      pass_is_cost_ = disjunct_size_[d] <= 1;
  }

  cost_.assign(n, -1.0);
  staged_.assign(n, 0.0);
  staged_mark_.assign(n, 0);
  visit_mark_.assign(this->actions.size(), 0);
  touched_.reserve(n);
  frontier_.reserve(n);
  visit_.reserve(this->actions.size());
  staged_list_.reserve(n);
}

HAdd::~HAdd() = default;

std::pair<std::size_t, double> HAdd::cheapest(std::size_t from, std::size_t to) const {
  if (whole_costs_) {
    return cheapest_of(
        [this](std::uint32_t p) {
          return wcost_[p] == kUnreached ? -1.0 : static_cast<double>(wcost_[p]);
        },
        from, to);
  }
  return cheapest_of([this](std::uint32_t p) { return cost_[p]; }, from, to);
}

template <class Cost>
std::pair<std::size_t, double> HAdd::cheapest_of(const Cost& cost, std::size_t from,
                                                 std::size_t to) const {
  if (from == to) return {0, 0.0};
  std::size_t best = 0;
  double best_cost = -1.0;
  for (std::size_t d = from; d < to; ++d) {
    double sum = 0;
    bool reachable = true;
    for (const std::uint32_t* p = disjuncts.begin(d); p != disjuncts.end(d); ++p) {
      double c = cost(*p);
      if (c < 0) {
        reachable = false;
        break;
      }
      sum += c;
    }
    if (reachable && (best_cost < 0 || sum < best_cost)) {
      best = d - from;
      best_cost = sum;
    }
  }
  if (best_cost < 0) return {0, -1.0};
  return {best, best_cost};
}

double HAdd::operator()(const SearchState& state, bool record) {
  if (goal_dnf.empty()) return 0;
  if (base_applied_) drop_base();
  ++evaluation_;
  auto& f = env_.expression_factory;
  for (std::uint32_t p : touched_) {
    cost_[p] = -1.0;
  }
  touched_.clear();
  // An evaluation that reached much of the task is forgotten faster by one
  // fill than by a scattered store per proposition.
  if (wtouched_size_ > wcost_.size() / 8)
    std::fill(wcost_.begin(), wcost_.end(), kUnreached);
  else
    for (std::size_t i = 0; i < wtouched_size_; ++i) wcost_[wtouched_[i]] = kUnreached;
  wtouched_size_ = 0;
  frontier_.clear();
  const bool whole = whole_ && !record;
  whole_costs_ = whole;
  auto reach = [&](std::uint32_t p, double c) {
    if (cost_[p] < 0) touched_.push_back(p);
    cost_[p] = c;
  };
  // Starting costs: the literals holding in the state at 0, the complex
  // predicates at 0 or 1 by their truth.
  auto hold = [&](std::int64_t p) {
    if (p < 0) return;
    if (whole) {
      if (!relevant_[p]) return;
      if (wcost_[p] == 0) return;
      wcost_[p] = 0;
      wtouched_[wtouched_size_++] = static_cast<std::uint32_t>(p);
    } else {
      if (cost_[p] == 0) return;
      reach(static_cast<std::uint32_t>(p), 0.0);
    }
    frontier_.push_back(static_cast<std::uint32_t>(p));
  };
  for (std::size_t s : literal_slots) {
    const SlotLiterals& l = slot_literals[s];
    Node* v = state.value(s);
    if (f.is_boolean_constant(v)) {
      hold(f.get_boolean_constant(v) ? l.if_true : l.if_false);
    } else if (f.is_instance_reference(v)) {
      auto it = std::lower_bound(l.equal_to.begin(), l.equal_to.end(), v,
                                 [](const auto& x, Node* y) { return x.first < y; });
      for (; it != l.equal_to.end() && it->first == v; ++it) hold(it->second);
    }
  }
  if (!complex_predicates.empty()) {
    ExpressionEvaluator evaluator(env_, interpretation, state);
    for (const auto& [p, e] : complex_predicates) {
      if (predicate_holds(f, evaluator, e)) {
        hold(p);
      } else {
        // Nothing ever lowers it, so nothing would ever visit the actions
        // indexed under it: an action whose conditions are all complex and
        // false would stay unreached, and a goal only it adds would be
        // called a dead end. Its cost of 1 is offered in the first pass.
        reach(p, 1.0);
        frontier_.push_back(p);
      }
    }
  }

  // The unconditioned actions get a first pass whenever anything at all holds
  // in the state, even a literal nothing reads.
  bool forced = false;
  if (frontier_.empty() && unconditioned >= 0) {
    for (std::size_t s = 0; s < slot_literals.size() && !forced; ++s) {
      Node* v = state.value(s);
      forced = f.is_boolean_constant(v) || f.is_instance_reference(v);
    }
  }
  if (whole) {
    // explore_unit counts the goal's disjuncts only.
    if (!pass_is_cost_)
      counter_.assign(size_counter_.begin(), size_counter_.end());
    else if (missing_.size() == disjunct_size_.size())
      std::copy(disjunct_size_.begin() + goal_first, disjunct_size_.end(),
                missing_.begin() + goal_first);
    else
      missing_.assign(disjunct_size_.begin(), disjunct_size_.end());
    if (pass_is_cost_       ? explore_unit(forced)
        : track_supporters_ ? explore_whole<true, false, false>(forced, goal_waiting_)
                            : explore_whole<false, false, false>(forced, goal_waiting_))
      return cheapest(goal_first, disjuncts.size()).second;
    // A cost too large for the buckets: again over doubles, as a fresh
    // evaluation (supports marked so far are left behind).
    ++evaluation_;
    whole_costs_ = false;
    for (std::uint32_t p : frontier_) reach(p, 0.0);
    explore_ordered(forced);
  } else if (ordered_ && !record) {
    explore_ordered(forced);
  } else {
    explore_passes(forced, record);
  }
  return cheapest(goal_first, disjuncts.size()).second;
}

void HAdd::explore_passes(bool forced, bool record) {
  auto reach = [&](std::uint32_t p, double c) {
    if (cost_[p] < 0) touched_.push_back(p);
    cost_[p] = c;
  };
  while (!frontier_.empty() || forced) {
    forced = false;
    const std::uint64_t pass = ++stamp_;
    visit_.clear();
    auto add = [&](std::uint32_t p) {
      for (const std::uint32_t* a = achievers_of.begin(p); a != achievers_of.end(p); ++a) {
        if (visit_mark_[*a] == pass) continue;
        visit_mark_[*a] = pass;
        visit_.push_back(*a);
      }
    };
    if (unconditioned >= 0) add(static_cast<std::uint32_t>(unconditioned));
    for (std::uint32_t p : frontier_) add(p);
    frontier_.clear();
    staged_list_.clear();
    // Supporter ties go to the earliest action: visit in list order (costs
    // of one pass do not depend on the order).
    if (track_supporters_) std::sort(visit_.begin(), visit_.end());
    for (std::uint32_t i : visit_) {
      const auto [best, c] = cheapest(first_disjunct[i], first_disjunct[i + 1]);
      if (c == -1) continue;
      if (record) reached.insert(actions[i].action());
      const double next = actions[i].cost() + c;
      for (const std::uint32_t* p = adds.begin(i); p != adds.end(i); ++p) {
        if (staged_mark_[*p] == pass) {
          if (!(staged_[*p] > next)) continue;
        } else {
          if (cost_[*p] >= 0 && !(cost_[*p] > next)) continue;
          staged_mark_[*p] = pass;
          staged_list_.push_back(*p);
        }
        staged_[*p] = next;
        if (track_supporters_)
          staged_supporter_[*p] = {i, first_disjunct[i] == first_disjunct[i + 1]
                                          ? kNoDisjunct
                                          : static_cast<std::uint32_t>(first_disjunct[i] + best)};
      }
    }
    // Costs set in a pass are seen from the next one on.
    for (std::uint32_t p : staged_list_) {
      reach(p, staged_[p]);
      frontier_.push_back(p);
      if (track_supporters_) {
        supported_[p] = evaluation_;
        supporter_[p] = staged_supporter_[p];
      }
    }
  }
}

void HAdd::explore_ordered(bool forced) {
  // Passes order equal costs only for the supports (a bucket holds one cost)
  // and for the heap's order: plain hadd over whole costs needs neither.
  if (track_supporters_ || !bucketed_)
    explore_ordered_as<true>(forced);
  else
    explore_ordered_as<false>(forced);
}

template <bool kPasses>
void HAdd::explore_ordered_as(bool forced) {
  const std::uint64_t evaluation = evaluation_;
  missing_.assign(disjunct_size_.begin(), disjunct_size_.end());
  // Plain pointers: none of these arrays is resized here, and the compiler
  // need not reload them after every push.
  double* const cost = cost_.data();
  std::uint32_t* const pass_of = pass_.data();
  std::uint32_t* const missing = missing_.data();
  std::uint64_t* const settled = settled_.data();
  const std::uint32_t* const occurs_first = occurs_in_.first.data();
  const std::uint32_t* const occurs_items = occurs_in_.items.data();
  const std::uint32_t* const disjunct_first = disjuncts.first.data();
  const std::uint32_t* const disjunct_items = disjuncts.items.data();
  const std::uint32_t* const disjunct_action = disjunct_action_.data();
  const std::uint32_t* const disjunct_size = disjunct_size_.data();
  const std::uint32_t* const adds_first = adds.first.data();
  const std::uint32_t* const adds_items = adds.items.data();
  heap_.clear();
  for (std::size_t b = 0; b < buckets_.size() && b <= bucket_top_; ++b) buckets_[b].clear();
  bucket_top_ = 0;
  auto later = [](const Offer& x, const Offer& y) {
    return x.cost > y.cost || (x.cost == y.cost && x.pass > y.pass);
  };
  // With whole action costs of at least 1, an offer goes to a bucket above
  // the one being settled, so a bucket is complete (and holds each
  // proposition's least pass) when its turn comes: no order inside it.
  auto push = [&](std::uint32_t p) {
    const double c = cost[p];
    if (bucketed_ && c < static_cast<double>(kBuckets)) {
      const std::size_t b = static_cast<std::size_t>(c);
      if (b >= buckets_.size()) buckets_.resize(b + 1);
      buckets_[b].push_back(p);
      bucket_top_ = std::max(bucket_top_, b);
      return;
    }
    heap_.push_back({c, kPasses ? pass_of[p] : 0, p});
    std::push_heap(heap_.begin(), heap_.end(), later);
  };
  // Action `a` applies at cost `c` by disjunct `d` from pass `pass` on.
  auto offer = [&](std::uint32_t a, std::uint32_t d, double c, std::uint32_t pass) {
    const double next = actions[a].cost() + c;
    for (const std::uint32_t *q = adds_items + adds_first[a], *e = adds_items + adds_first[a + 1];
         q != e; ++q) {
      const std::uint32_t p = *q;
      if constexpr (!kPasses) {
        if (cost[p] < 0)
          touched_.push_back(p);
        else if (!(cost[p] > next))
          continue;
        cost[p] = next;
        push(p);
        continue;
      }
      if (cost[p] < 0) {
        touched_.push_back(p);
      } else if (cost[p] < next || (cost[p] == next && pass_of[p] < pass)) {
        continue;
      } else if (cost[p] == next && pass_of[p] == pass) {
        if (track_supporters_ && std::make_pair(a, d) < supporter_[p]) supporter_[p] = {a, d};
        continue;
      }
      const bool queued = cost[p] == next;  // a lower pass at the same cost
      cost[p] = next;
      pass_of[p] = pass;
      if (!queued || !bucketed_) push(p);
      if (track_supporters_) {
        supported_[p] = evaluation;
        supporter_[p] = {a, d};
      }
    }
  };
  std::uint32_t goal_waiting = goal_waiting_;
  // Settles `p` at its cost; true once every goal predicate is settled:
  // nothing later changes the value or the supports the relaxed plan reads.
  auto settle = [&](std::uint32_t p) {
    settled[p] = evaluation;
    for (const std::uint32_t *d = occurs_items + occurs_first[p],
                             *e = occurs_items + occurs_first[p + 1];
         d != e; ++d) {
      if (--missing[*d] != 0) continue;
      const std::uint32_t a = disjunct_action[*d];
      if (a == kGoal) {
        if (--goal_waiting == 0) return true;
        continue;
      }
      double sum = 0;
      std::uint32_t pass = 0;
      if (disjunct_size[*d] == 1) {
        // The one proposition is `p` itself.
        sum = cost[p];
        if constexpr (kPasses) pass = pass_of[p];
      } else {
        for (const std::uint32_t *q = disjunct_items + disjunct_first[*d],
                                 *e = disjunct_items + disjunct_first[*d + 1];
             q != e; ++q) {
          sum += cost[*q];
          if constexpr (kPasses) pass = std::max(pass, pass_of[*q]);
        }
      }
      offer(a, *d, sum, pass + 1);
    }
    return false;
  };
  for (std::uint32_t p : frontier_) {
    if constexpr (kPasses) pass_of[p] = 0;
    push(p);
  }
  if (!frontier_.empty() || forced) {
    for (std::uint32_t a : unconditioned_actions_)
      offer(a, first_disjunct[a] == first_disjunct[a + 1] ? kNoDisjunct : first_disjunct[a], 0.0,
            1);
  }
  // Buckets grow while they are settled: index, never hold references.
  for (std::size_t b = 0; b < buckets_.size() && b <= bucket_top_; ++b) {
    for (std::size_t i = 0; i < buckets_[b].size(); ++i) {
      const std::uint32_t p = buckets_[b][i];
      if (settled[p] == evaluation || cost[p] != static_cast<double>(b)) continue;
      if (settle(p)) return;
    }
  }
  while (!heap_.empty()) {
    std::pop_heap(heap_.begin(), heap_.end(), later);
    const Offer o = heap_.back();
    heap_.pop_back();
    const std::uint32_t p = o.proposition;
    if (settled[p] == evaluation || o.cost != cost[p] || (kPasses && o.pass != pass_of[p]))
      continue;
    if (settle(p)) return;
  }
}

template <bool kTies, bool kBased, bool kFlagged>
bool HAdd::explore_whole(bool forced, std::uint32_t goal_waiting) {
  constexpr bool based = kBased;
  std::uint32_t* const cost = wcost_.data();
  std::uint64_t* const counter = counter_.data();
  std::uint32_t* const touched = wtouched_.data();
  std::size_t touched_size = wtouched_size_;
  const std::uint32_t* const counted_first = counted_in_.first.data();
  const std::uint32_t* const counted_items = counted_in_.items.data();
  // From a base, the offers without the held base literals, in full where
  // flagged. Without ties the offers' action and disjunct are not read:
  // the half-size form keeps more of them in cache.
  using Unary = std::conditional_t<kTies, UnaryOffer, UnaryCost>;
  const std::uint32_t* const unary_first = based ? base_unary_first_.data() : unary_first_.data();
  const std::uint32_t* const all_unary_first = unary_first_.data();
  const Unary* unary;
  const Unary* all_unary;
  if constexpr (kTies) {
    unary = based ? base_unary_offers_.data() : unary_.data();
    all_unary = unary_.data();
  } else {
    unary = based ? base_unary_costs_.data() : unary_costs_.data();
    all_unary = unary_costs_.data();
  }
  const std::uint8_t* const full_unary = full_unary_.data();
  const std::uint32_t* const disjunct_action = disjunct_action_.data();
  const std::uint32_t* const adds_first =
      based ? base_adds_.first.data() : whole_adds_.first.data();
  const std::uint32_t* const adds_items =
      based ? base_adds_.items.data() : whole_adds_.items.data();
  const std::uint32_t* const all_adds_first = whole_adds_.first.data();
  const std::uint32_t* const all_adds_items = whole_adds_.items.data();
  const std::uint8_t* const full_adds = full_adds_.data();
  const std::uint32_t* const action_cost = action_cost_.data();
  // Each counted disjunct adds up its propositions' costs as they settle: a
  // settled cost is final, so the sum is ready when the last one settles,
  // without a second walk over the disjunct. The held base literals, counted
  // before, cost 0. The sum shares the counter's word (see counter_): one add
  // settles both.
  // With ties, every offer at a proposition's cost so far is listed (see
  // ties_), the first being the one that set it.
  if constexpr (kTies) {
    if (tie_head_.size() != wcost_.size()) tie_head_.resize(wcost_.size());
  }
  std::uint32_t* const tie_head = tie_head_.data();
  Tie* ties = ties_.data();
  std::size_t ties_size = 0;
  std::size_t ties_capacity = ties_.size();
  auto grow_ties = [&]() __attribute__((noinline)) {
    ties_.resize(2 * ties_capacity + 64);
    ties = ties_.data();
    ties_capacity = ties_.size();
  };

  // Buckets by cost: a settled proposition only offers above its own cost,
  // so a bucket is complete (with every offer at each proposition's cost)
  // when its turn comes, and the order inside it does not matter. Each
  // proposition enters a bucket once per cost it improves to.
  std::uint32_t* head = bucket_head_.data();
  std::size_t heads = bucket_head_.size();
  for (std::size_t b = 0; b < heads && b <= bucket_last_; ++b) head[b] = kUnreached;
  BucketEntry* entries = bucket_entries_.data();
  std::size_t entries_size = 0;
  std::size_t entries_capacity = bucket_entries_.size();
  std::uint32_t last = 0;
  // Growing is rare (the arrays are kept from one evaluation to the next):
  // out of line, so the common push stays a few instructions.
  auto grow = [&](std::uint32_t c) __attribute__((noinline)) {
    if (c >= heads) {
      bucket_head_.resize(std::max<std::size_t>(c + 1, 2 * heads), kUnreached);
      head = bucket_head_.data();
      heads = bucket_head_.size();
    }
    if (entries_size == entries_capacity) {
      bucket_entries_.resize(2 * entries_capacity + 64);
      entries = bucket_entries_.data();
      entries_capacity = bucket_entries_.size();
    }
  };
  auto push = [&](std::uint32_t p, std::uint32_t c) __attribute__((always_inline)) {
    if (c >= heads || entries_size == entries_capacity) [[unlikely]]
      grow(c);
    entries[entries_size] = {p, head[c]};
    head[c] = static_cast<std::uint32_t>(entries_size++);
    last = std::max(last, c);
  };
  bool overflow = false;
  // Action `a` offers `p` cost `next` by disjunct `d`.
  auto improve = [&](std::uint32_t p, std::uint32_t next, std::uint32_t a, std::uint32_t d)
      __attribute__((always_inline)) {
    if constexpr (kTies) {
      if (next > cost[p]) return;
      if (ties_size == ties_capacity) [[unlikely]]
        grow_ties();
      if (next == cost[p]) {
        ties[ties_size] = {a, d, tie_head[p]};
        tie_head[p] = static_cast<std::uint32_t>(ties_size++);
        return;
      }
      ties[ties_size] = {a, d, kUnreached};
      tie_head[p] = static_cast<std::uint32_t>(ties_size++);
    } else if (next >= cost[p]) {
      return;
    }
    if (cost[p] == kUnreached) touched[touched_size++] = p;
    cost[p] = next;
    push(p, next);
  };
  auto offer = [&](std::uint32_t a, std::uint32_t d, std::uint64_t sum)
      __attribute__((always_inline)) {
    const std::uint64_t next = action_cost[a] + sum;
    if (next >= kBuckets) {
      overflow = true;
      return;
    }
    const std::uint32_t *q = adds_items + adds_first[a], *e = adds_items + adds_first[a + 1];
    if (kFlagged && full_adds[a]) {
      q = all_adds_items + all_adds_first[a];
      e = all_adds_items + all_adds_first[a + 1];
    }
    for (; q != e; ++q) improve(*q, static_cast<std::uint32_t>(next), a, d);
  };
  // Settles `p` at its cost; true once every goal predicate is settled:
  // nothing later changes the value or the supports the relaxed plan reads.
  auto settle = [&](std::uint32_t p) __attribute__((always_inline)) {
    const std::uint32_t c = cost[p];
    for (const std::uint32_t *d = counted_items + counted_first[p],
                             *e = counted_items + counted_first[p + 1];
         d != e; ++d) {
      // The count goes down by one and the sum up by c: c - 1 carried into
      // the high half (the count is at least 1, so nothing borrows from it).
      const std::uint64_t word = counter[*d] += (std::uint64_t{c} << 32) - 1;
      if (static_cast<std::uint32_t>(word) != 0) continue;
      const std::uint32_t a = disjunct_action[*d];
      if (a == kGoal) {
        if (--goal_waiting == 0) return true;
        continue;
      }
      offer(a, *d, word >> 32);
    }
    const Unary *u = unary + unary_first[p], *e = unary + unary_first[p + 1];
    if (kFlagged && full_unary[p]) {
      u = all_unary + all_unary_first[p];
      e = all_unary + all_unary_first[p + 1];
    }
    auto supporter = [](const Unary& o) __attribute__((always_inline)) {
      if constexpr (kTies)
        return std::make_pair(o.action, o.disjunct);
      else
        return std::make_pair(kUnreached, kUnreached);
    };
    for (; u != e; ++u) {
      // Both below kBuckets: no wrap.
      const std::uint32_t next = c + u->cost;
      if (next >= kBuckets) {
        overflow = true;
        continue;
      }
      improve(u->adds, next, supporter(*u).first, supporter(*u).second);
    }
    return false;
  };
  for (std::uint32_t p : frontier_) push(p, 0);
  if (!frontier_.empty() || forced) {
    for (std::uint32_t a : unconditioned_actions_)
      offer(a, first_disjunct[a] == first_disjunct[a + 1] ? kNoDisjunct : first_disjunct[a], 0);
  }
  // The base literals still held are settled at 0: what settling them offers
  // is offered here (in any order: bucket 0 is complete before it is
  // settled, and the offers go above it).
  bool done = false;
  if (based) {
    for (std::uint32_t d : base_complete_)
      if (static_cast<std::uint32_t>(counter[d]) == 0) offer(disjunct_action[d], d, 0);
    for (const BaseOffer& b : base_unary_)
      if (cost[b.from] == 0)
        improve(b.offer.adds, b.offer.cost, b.offer.action, b.offer.disjunct);
    // Every goal disjunct complete on held literals alone: the goal costs 0.
    done = goal_waiting_ != 0 && goal_waiting == 0;
  }
  // Nothing pushed at all (no proposition holds, nothing unconditioned)
  // leaves the buckets unallocated: `b < heads` guards that case.
  for (std::uint32_t b = 0; b <= last && b < heads && !done && !overflow; ++b) {
    while (head[b] != kUnreached) {
      const BucketEntry entry = entries[head[b]];
      head[b] = entry.next;
      if (cost[entry.proposition] != b) continue;  // improved since
      if (settle(entry.proposition)) {
        done = true;
        break;
      }
      if (overflow) break;
    }
  }
  bucket_last_ = last;
  wtouched_size_ = touched_size;
  return !overflow;
}

bool HAdd::explore_unit(bool forced) {
  std::uint32_t* const cost = wcost_.data();
  std::uint32_t* const missing = missing_.data();
  // The propositions reached so far are the queue: those held at 0 first,
  // then each one as it is reached, so the list the next evaluation forgets
  // is written once.
  std::uint32_t* const queue = wtouched_.data();
  std::size_t tail = wtouched_size_;
  const std::uint32_t* const counted_first = counted_in_.first.data();
  const std::uint32_t* const counted_items = counted_in_.items.data();
  const std::uint32_t* const unary_first = unary_first_.data();
  const UnaryCost* const unary = unary_costs_.data();
  std::uint32_t goal_waiting = goal_waiting_;
  // A proposition gets its cost from one other, one higher, so the first
  // cost it gets is its least and it enters the queue once: the queue holds
  // the costs in order, as the buckets would, without stale entries.
  std::size_t head = 0;
  auto reach = [&](std::uint32_t q, std::uint32_t c) __attribute__((always_inline)) {
    if (cost[q] != kUnreached) return;
    cost[q] = c;
    queue[tail++] = q;
  };
  if (!frontier_.empty() || forced) {
    for (std::uint32_t a : unconditioned_actions_)
      for (const std::uint32_t* q = whole_adds_.begin(a); q != whole_adds_.end(a); ++q)
        reach(*q, 1);
  }
  bool overflow = false;
  while (head < tail) {
    const std::uint32_t p = queue[head++];
    // Only the goal's disjuncts are counted: an action reads at most one
    // proposition per disjunct.
    bool done = false;
    for (const std::uint32_t *d = counted_items + counted_first[p],
                             *e = counted_items + counted_first[p + 1];
         d != e; ++d)
      if (--missing[*d] == 0 && --goal_waiting == 0) done = true;
    if (done) break;
    const std::uint32_t next = cost[p] + 1;
    if (next >= kBuckets) {
      overflow = true;
      break;
    }
    for (const UnaryCost *u = unary + unary_first[p], *e = unary + unary_first[p + 1]; u != e; ++u)
      reach(u->adds, next);
  }
  wtouched_size_ = tail;
  return !overflow;
}

void HAdd::drop_base() {
  for (std::size_t i = 0; i < wtouched_size_; ++i) wcost_[wtouched_[i]] = kUnreached;
  wtouched_size_ = 0;
  for (std::uint32_t p : base_literals_) wcost_[p] = kUnreached;
  unheld_.clear();
  base_applied_ = false;
}

void HAdd::set_base(const SearchState& base, const std::vector<std::size_t>& slots) {
  if (base_applied_) drop_base();
  based_ = false;
  base_literals_.clear();
  base_complete_.clear();
  base_unary_.clear();
  plain_.clear();
  goal_rest_ = Ranges{};
  if (!whole_) return;
  auto& f = env_.expression_factory;
  base_slot_.assign(slot_literals.size(), 0);
  base_literal_.assign(slot_literals.size(), -1);
  std::vector<std::uint8_t> is_base_literal(wcost_.size(), 0);
  for (std::size_t s : slots) {
    if (s >= slot_literals.size()) continue;
    Node* v = base.value(s);
    if (!f.is_boolean_constant(v)) continue;
    base_slot_[s] = 1;
    const std::int64_t p =
        f.get_boolean_constant(v) ? slot_literals[s].if_true : slot_literals[s].if_false;
    base_literal_[s] = p;
    if (p < 0 || !relevant_[p] || is_base_literal[p]) continue;
    is_base_literal[p] = 1;
    base_literals_.push_back(static_cast<std::uint32_t>(p));
  }
  for (std::size_t s : literal_slots) {
    if (base_slot_[s]) continue;
    const SlotLiterals& l = slot_literals[s];
    auto needed = [&](std::int64_t p) {
      return p >= 0 && relevant_[p] ? static_cast<std::int32_t>(p) : -1;
    };
    const bool equal = std::any_of(l.equal_to.begin(), l.equal_to.end(),
                                   [&](const auto& e) { return relevant_[e.second] != 0; });
    const std::int32_t if_true = needed(l.if_true), if_false = needed(l.if_false);
    // A slot none of whose literals is needed holds nothing worth reading.
    if (if_true < 0 && if_false < 0 && !equal) continue;
    plain_.push_back({static_cast<std::uint32_t>(s), if_true, if_false, equal});
  }
  held_.assign(wcost_.size(), 0);

  base_missing_.assign(disjunct_size_.begin(), disjunct_size_.end());
  for (std::uint32_t p : base_literals_) {
    for (const std::uint32_t* d = counted_in_.begin(p); d != counted_in_.end(p); ++d)
      --base_missing_[*d];
    for (std::uint32_t u = unary_first_[p]; u != unary_first_[p + 1]; ++u)
      base_unary_.push_back({p, unary_[u]});
  }
  base_goal_waiting_ = goal_waiting_;
  for (std::size_t d = 0; d < disjuncts.size(); ++d) {
    if (disjunct_size_[d] == 0 || base_missing_[d] != 0) continue;
    if (d >= goal_first)
      --base_goal_waiting_;
    else if (disjunct_size_[d] > 1)
      base_complete_.push_back(static_cast<std::uint32_t>(d));
  }
  base_counter_.assign(base_missing_.begin(), base_missing_.end());
  for (std::size_t d = goal_first; d < disjuncts.size(); ++d) {
    for (const std::uint32_t* p = disjuncts.begin(d); p != disjuncts.end(d); ++p)
      if (!is_base_literal[*p]) goal_rest_.items.push_back(*p);
    goal_rest_.close();
  }
  base_index_.assign(wcost_.size(), kUnreached);
  for (std::size_t i = 0; i < base_literals_.size(); ++i)
    base_index_[base_literals_[i]] = static_cast<std::uint32_t>(i);
  std::vector<std::vector<std::uint32_t>> adders(base_literals_.size()), sources(adders.size());
  base_adds_ = Ranges{};
  for (std::size_t a = 0; a < whole_adds_.size(); ++a) {
    for (const std::uint32_t* q = whole_adds_.begin(a); q != whole_adds_.end(a); ++q) {
      if (!is_base_literal[*q]) {
        base_adds_.items.push_back(*q);
        continue;
      }
      auto& list = adders[base_index_[*q]];
      if (list.empty() || list.back() != a) list.push_back(static_cast<std::uint32_t>(a));
    }
    base_adds_.close();
  }
  base_unary_first_.assign(1, 0);
  base_unary_offers_.clear();
  base_unary_costs_.clear();
  for (std::size_t p = 0; p + 1 < unary_first_.size(); ++p) {
    for (std::uint32_t u = unary_first_[p]; u != unary_first_[p + 1]; ++u) {
      if (!is_base_literal[unary_[u].adds]) {
        base_unary_offers_.push_back(unary_[u]);
        base_unary_costs_.push_back(unary_costs_[u]);
        continue;
      }
      auto& list = sources[base_index_[unary_[u].adds]];
      if (list.empty() || list.back() != p) list.push_back(static_cast<std::uint32_t>(p));
    }
    base_unary_first_.push_back(static_cast<std::uint32_t>(base_unary_offers_.size()));
  }
  adders_of_base_ = Ranges{};
  unary_to_base_ = Ranges{};
  for (std::size_t i = 0; i < adders.size(); ++i) {
    adders_of_base_.items.insert(adders_of_base_.items.end(), adders[i].begin(), adders[i].end());
    adders_of_base_.close();
    unary_to_base_.items.insert(unary_to_base_.items.end(), sources[i].begin(), sources[i].end());
    unary_to_base_.close();
  }
  full_adds_.assign(adds.size(), 0);
  full_unary_.assign(wcost_.size(), 0);
  goal_extra_.assign(disjuncts.size() - goal_first, 0);
  // Keys name propositions relative to this base.
  std::fill(memo_table_.begin(), memo_table_.end(), 0);
  memo_words_.clear();
  memo_count_ = 0;
  unheld_.reserve(base_literals_.size());
  based_ = true;
}

double HAdd::evaluate_moved(const SearchState& state, const std::uint32_t* moved,
                            std::size_t count) {
  const double h = explore_moved(state, moved, count);
  if (!memo_hit_) memo_store(h);
  return h;
}

void HAdd::memo_store(double value) {
  if (memo_key_.empty()) return;  // not an evaluation from the base
  const std::size_t size = memo_key_.size();
  const std::size_t record = kMemoHeader + size;
  if (memo_words_.size() + record > memo_limit_) {
    // Full: everything is forgotten (values remembered again from here).
    std::fill(memo_table_.begin(), memo_table_.end(), 0);
    memo_words_.clear();
    memo_count_ = 0;
    if (record > memo_limit_) return;
  }
  if (2 * (memo_count_ + 1) > memo_table_.size()) {
    std::vector<std::uint64_t> old(std::max<std::size_t>(1024, 2 * memo_table_.size()), 0);
    old.swap(memo_table_);
    const std::size_t mask = memo_table_.size() - 1;
    for (const std::uint64_t e : old) {
      if (e == 0) continue;
      const std::uint32_t* r = memo_words_.data() + ((e & 0xFFFFFFFFu) - 1);
      std::size_t i = hash_words(r + kMemoHeader, r[0]) & mask;
      while (memo_table_[i] != 0) i = (i + 1) & mask;
      memo_table_[i] = e;
    }
  }
  const std::size_t mask = memo_table_.size() - 1;
  std::size_t i = memo_hash_ & mask;
  while (memo_table_[i] != 0) i = (i + 1) & mask;
  memo_table_[i] = (memo_hash_ & 0xFFFFFFFF00000000ull) | (memo_words_.size() + 1);
  std::uint32_t header[kMemoHeader];
  header[0] = static_cast<std::uint32_t>(size);
  std::memcpy(header + 1, &value, sizeof value);
  memo_words_.insert(memo_words_.end(), header, header + kMemoHeader);
  memo_words_.insert(memo_words_.end(), memo_key_.begin(), memo_key_.end());
  ++memo_count_;
}

double HAdd::explore_moved(const SearchState& state, const std::uint32_t* moved,
                           std::size_t count) {
  memo_hit_ = false;
  memo_key_.clear();
  if (!based_) return (*this)(state, false);
  if (goal_dnf.empty()) return 0;
  auto& f = env_.expression_factory;
  start_from_base();
  frontier_.clear();

  // The held propositions go to held_ (each once: a held one is at 0).
  std::uint32_t* const wcost = wcost_.data();
  std::uint32_t* const wtouched = wtouched_.data();
  std::uint32_t* const held = held_.data();
  std::size_t touched_size = 0, held_size = 0;
  const std::uint8_t* const relevant = relevant_.data();
  auto hold = [&](std::uint32_t p) __attribute__((always_inline)) {
    if (!relevant[p] || wcost[p] == 0) return;
    wcost[p] = 0;
    wtouched[touched_size++] = p;
    held[held_size++] = p;
  };
  auto hold_equal = [&](const SlotLiterals& l, Node* v) {
    if (!f.is_instance_reference(v)) return;
    auto it = std::lower_bound(l.equal_to.begin(), l.equal_to.end(), v,
                               [](const auto& x, Node* y) { return x.first < y; });
    for (; it != l.equal_to.end() && it->first == v; ++it) hold(it->second);
  };
  // The truth constants are compared first: the general test is a call.
  auto truth = [&](Node * v) __attribute__((always_inline)) {
    if (v == true_node_) return 1;
    if (v == false_node_) return 0;
    if (!f.is_boolean_constant(v)) return -1;
    return f.get_boolean_constant(v) ? 1 : 0;
  };
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t s = moved[i];
    if (s >= base_slot_.size() || !base_slot_[s]) continue;
    Node* v = state.value(s);
    const SlotLiterals& l = slot_literals[s];
    const std::int64_t b = base_literal_[s];
    const int t = truth(v);
    if (b >= 0 && t >= 0 && (t ? l.if_true : l.if_false) == b) continue;  // kept
    if (b >= 0 && wcost[b] == 0) {
      // No longer held (the disjuncts counting it are told below).
      const auto p = static_cast<std::uint32_t>(b);
      wcost[p] = kUnreached;
      unheld_.push_back(p);
    }
    if (t >= 0) {
      const std::int64_t p = t ? l.if_true : l.if_false;
      if (p >= 0) hold(static_cast<std::uint32_t>(p));
    } else {
      hold_equal(l, v);
    }
  }
  const std::size_t moved_held = held_size;
  Node* const* const values = state.assignments().data();
  for (const PlainSlot& plain : plain_) {
    Node* v = values[plain.slot];
    const int t = truth(v);
    if (t >= 0) {
      const std::int32_t p = t ? plain.if_true : plain.if_false;
      if (p >= 0) hold(static_cast<std::uint32_t>(p));
    } else if (plain.equal) {
      hold_equal(slot_literals[plain.slot], v);
    }
  }
  wtouched_size_ = touched_size;
  frontier_.assign(held, held + held_size);

  const bool base_held = unheld_.size() < base_literals_.size();
  bool forced = false;
  if (frontier_.empty() && !base_held && unconditioned >= 0) {
    for (std::size_t s = 0; s < slot_literals.size() && !forced; ++s) {
      Node* v = state.value(s);
      forced = f.is_boolean_constant(v) || f.is_instance_reference(v);
    }
  }
  forced = forced || base_held;

  // What decides the evaluation (see memo_key_): a state whose key was seen
  // before takes the value remembered.
  memo_key_.assign(held, held + moved_held);
  std::sort(memo_key_.begin(), memo_key_.end());
  memo_key_.insert(memo_key_.end(), held + moved_held, held + held_size);
  memo_key_.push_back(kMemoSeparator);
  const std::size_t unheld_at = memo_key_.size();
  memo_key_.insert(memo_key_.end(), unheld_.begin(), unheld_.end());
  std::sort(memo_key_.begin() + unheld_at, memo_key_.end());
  memo_key_.push_back(forced ? 1 : 0);
  memo_hash_ = hash_words(memo_key_.data(), memo_key_.size());
  if (!memo_table_.empty()) {
    const std::size_t mask = memo_table_.size() - 1;
    const std::uint64_t tag = memo_hash_ & 0xFFFFFFFF00000000ull;
    for (std::size_t i = memo_hash_ & mask; memo_table_[i] != 0; i = (i + 1) & mask) {
      const std::uint64_t e = memo_table_[i];
      if ((e & 0xFFFFFFFF00000000ull) != tag) continue;
      const std::uint32_t* r = memo_words_.data() + ((e & 0xFFFFFFFFu) - 1);
      if (r[0] == memo_key_.size() &&
          std::equal(memo_key_.begin(), memo_key_.end(), r + kMemoHeader)) {
        double value;
        std::memcpy(&value, r + 1, sizeof value);
        memo_hit_ = true;
        return value;
      }
    }
  }

  // The disjuncts counting an unheld literal miss it again.
  counter_.assign(base_counter_.begin(), base_counter_.end());
  std::uint32_t goal_waiting = base_goal_waiting_;
  for (std::uint32_t p : unheld_)
    for (const std::uint32_t* d = counted_in_.begin(p); d != counted_in_.end(p); ++d)
      if (static_cast<std::uint32_t>(counter_[*d]++) == 0 && *d >= goal_first) ++goal_waiting;
  // Whatever offers to an unheld literal offers in full.
  for (std::uint32_t p : unheld_) {
    const std::uint32_t i = base_index_[p];
    for (const std::uint32_t* a = adders_of_base_.begin(i); a != adders_of_base_.end(i); ++a)
      if (!full_adds_[*a]) {
        full_adds_[*a] = 1;
        flagged_actions_.push_back(*a);
      }
    for (const std::uint32_t* q = unary_to_base_.begin(i); q != unary_to_base_.end(i); ++q)
      if (!full_unary_[*q]) {
        full_unary_[*q] = 1;
        flagged_propositions_.push_back(*q);
      }
  }

  const bool ties = track_supporters_ && !pass_is_cost_;
  const bool flagged = !flagged_actions_.empty() || !flagged_propositions_.empty();
  const bool fits = ties ? flagged ? explore_whole<true, true, true>(forced, goal_waiting)
                                   : explore_whole<true, true, false>(forced, goal_waiting)
                  : flagged ? explore_whole<false, true, true>(forced, goal_waiting)
                            : explore_whole<false, true, false>(forced, goal_waiting);
  for (std::uint32_t a : flagged_actions_) full_adds_[a] = 0;
  for (std::uint32_t p : flagged_propositions_) full_unary_[p] = 0;
  flagged_actions_.clear();
  flagged_propositions_.clear();
  if (fits) return cheapest_goal_based().second;
  // A cost too large for the buckets: the evaluation is done again in full.
  drop_base();
  return (*this)(state, false);
}

void HAdd::read_packed(const StatePacker& packer, const SearchState& base) {
  packer_ = nullptr;
  packed_slots_.clear();
  packed_first_.clear();
  packed_holds_.clear();
  packed_base_.reset();
  if (!whole_) return;
  auto& f = env_.expression_factory;
  const std::size_t width = slot_literals.size();
  std::vector<std::uint32_t> field_of(width, kUnreached);
  for (std::size_t k = 0; k < packer.slots().size(); ++k)
    if (packer.slots()[k] < width) field_of[packer.slots()[k]] = static_cast<std::uint32_t>(k);
  auto literal_value = [&](Node* v) {
    return v != nullptr && (f.is_boolean_constant(v) || f.is_instance_reference(v));
  };
  std::vector<std::size_t> statics;
  static_value_held_ = false;
  for (std::size_t s = 0; s < width; ++s) {
    if (field_of[s] != kUnreached) continue;
    statics.push_back(s);
    static_value_held_ = static_value_held_ || literal_value(base.value(s));
  }
  set_base(base, statics);
  if (!based_) return;
  // The literals value `v` makes hold in slot `s`, in the order operator()
  // holds them, closing one range of packed_first_.
  auto list = [&](std::size_t s, Node* v) {
    const SlotLiterals& l = slot_literals[s];
    if (v != nullptr && f.is_boolean_constant(v)) {
      const std::int64_t p = f.get_boolean_constant(v) ? l.if_true : l.if_false;
      if (p >= 0 && relevant_[p]) packed_holds_.push_back(static_cast<std::uint32_t>(p));
    } else if (v != nullptr && f.is_instance_reference(v)) {
      auto it = std::lower_bound(l.equal_to.begin(), l.equal_to.end(), v,
                                 [](const auto& x, Node* y) { return x.first < y; });
      for (; it != l.equal_to.end() && it->first == v; ++it)
        if (relevant_[it->second]) packed_holds_.push_back(it->second);
    }
    packed_first_.push_back(static_cast<std::uint32_t>(packed_holds_.size()));
  };
  for (const PlainSlot& plain : plain_) {
    const std::uint32_t k = field_of[plain.slot];
    PackedSlot e{
        plain.slot, k, static_cast<std::uint32_t>(packed_first_.size()), PackedKind::kStored, {}};
    if (k == kUnreached) {
      e.kind = PackedKind::kStatic;
      packed_first_.push_back(static_cast<std::uint32_t>(packed_holds_.size()));
      list(plain.slot, base.value(plain.slot));
    } else if (packer.open(k)) {
      e.kind = PackedKind::kOpen;
    } else {
      e.place = packer.place(k);
      packed_first_.push_back(static_cast<std::uint32_t>(packed_holds_.size()));
      for (std::uint32_t c = 0; c < packer.value_count(k); ++c)
        list(plain.slot, packer.value(k, c));
    }
    packed_slots_.push_back(e);
  }
  // One-bit fields holding at most one literal between their two codes are
  // read a word at a time (see bit_when_set_); the others stay slot by slot.
  bit_when_set_.assign(packer.words(), 0);
  bit_when_clear_.assign(packer.words(), 0);
  bit_holds_.assign(packer.words() * 64, 0);
  std::size_t kept = 0;
  for (const PackedSlot& e : packed_slots_) {
    if (e.kind == PackedKind::kStored && e.place.mask == 1 && packer.value_count(e.field) == 2) {
      const std::uint32_t clear_size = packed_first_[e.codes + 1] - packed_first_[e.codes];
      const std::uint32_t set_size = packed_first_[e.codes + 2] - packed_first_[e.codes + 1];
      if (clear_size + set_size <= 1) {
        const std::uint64_t bit = std::uint64_t{1} << e.place.shift;
        std::uint32_t& held = bit_holds_[std::size_t{e.place.word} * 64 + e.place.shift];
        if (set_size == 1) {
          bit_when_set_[e.place.word] |= bit;
          held = packed_holds_[packed_first_[e.codes + 1]];
        } else if (clear_size == 1) {
          bit_when_clear_[e.place.word] |= bit;
          held = packed_holds_[packed_first_[e.codes]];
        }
        continue;
      }
    }
    packed_slots_[kept++] = e;
  }
  packed_slots_.resize(kept);
  packed_base_ = std::make_unique<SearchState>(base);
  packer_ = &packer;
}

bool HAdd::packed_forced(const std::uint64_t* packed) const {
  if (static_value_held_) return true;
  auto& f = env_.expression_factory;
  for (std::size_t k = 0; k < packer_->slots().size(); ++k) {
    Node* v = packer_->value(k, packer_->get(packed, k));
    if (f.is_boolean_constant(v) || f.is_instance_reference(v)) return true;
  }
  return false;
}

// Starts an evaluation from the base: the previous evaluation's costs are
// forgotten and the base literals (static, so never left unheld by a moved
// slot) are at 0, as the frontier's.
void HAdd::start_from_base() {
  ++evaluation_;
  for (std::uint32_t p : touched_) cost_[p] = -1.0;
  touched_.clear();
  for (std::size_t i = 0; i < wtouched_size_; ++i) wcost_[wtouched_[i]] = kUnreached;
  wtouched_size_ = 0;
  if (!base_applied_) {
    for (std::uint32_t p : base_literals_) wcost_[p] = 0;
    base_applied_ = true;
  } else {
    for (std::uint32_t p : unheld_) wcost_[p] = 0;
  }
  unheld_.clear();
  whole_costs_ = true;
}

double HAdd::explore_packed(const std::uint64_t* packed) {
  if (goal_dnf.empty()) return 0;
  start_from_base();

  std::uint32_t* const wcost = wcost_.data();
  std::uint32_t* const wtouched = wtouched_.data();
  std::uint32_t* const held = held_.data();
  std::size_t touched_size = 0, held_size = 0;
  // The tables list needed propositions only (see read_packed); a value
  // numbered as it comes is tested.
  auto hold = [&](std::uint32_t p) __attribute__((always_inline)) {
    if (wcost[p] == 0) return;
    wcost[p] = 0;
    wtouched[touched_size++] = p;
    held[held_size++] = p;
  };
  auto hold_needed = [&](std::uint32_t p) {
    if (relevant_[p]) hold(p);
  };
  const std::uint32_t* const first = packed_first_.data();
  const std::uint32_t* const holds = packed_holds_.data();
  // The one-bit fields, by the bits that make their literal hold (the order
  // of the held literals matters nowhere: they all settle at 0 first).
  for (std::size_t w = 0; w < bit_when_set_.size(); ++w) {
    std::uint64_t bits = (packed[w] & bit_when_set_[w]) | (~packed[w] & bit_when_clear_[w]);
    for (; bits != 0; bits &= bits - 1)
      hold(bit_holds_[w * 64 + static_cast<std::size_t>(__builtin_ctzll(bits))]);
  }
  for (const PackedSlot& e : packed_slots_) {
    std::uint32_t c = 0;
    if (e.kind == PackedKind::kStored) {
      c = static_cast<std::uint32_t>((packed[e.place.word] >> e.place.shift) & e.place.mask);
    } else if (e.kind == PackedKind::kOpen) {
      // Values numbered as they come: the literals of the value node.
      auto& f = env_.expression_factory;
      Node* v = packer_->value(e.field, packer_->get(packed, e.field));
      const SlotLiterals& l = slot_literals[e.slot];
      if (f.is_boolean_constant(v)) {
        const std::int64_t p = f.get_boolean_constant(v) ? l.if_true : l.if_false;
        if (p >= 0) hold_needed(static_cast<std::uint32_t>(p));
      } else if (f.is_instance_reference(v)) {
        auto it = std::lower_bound(l.equal_to.begin(), l.equal_to.end(), v,
                                   [](const auto& x, Node* y) { return x.first < y; });
        for (; it != l.equal_to.end() && it->first == v; ++it) hold_needed(it->second);
      }
      continue;
    }
    for (const std::uint32_t *p = holds + first[e.codes + c], *end = holds + first[e.codes + c + 1];
         p != end; ++p)
      hold(*p);
  }
  wtouched_size_ = touched_size;
  frontier_.assign(held, held + held_size);

  bool forced = !base_literals_.empty();
  if (!forced && frontier_.empty() && unconditioned >= 0) forced = packed_forced(packed);
  counter_.assign(base_counter_.begin(), base_counter_.end());
  // No base slot moves: nothing is flagged.
  const bool fits = track_supporters_ && !pass_is_cost_
                        ? explore_whole<true, true, false>(forced, base_goal_waiting_)
                        : explore_whole<false, true, false>(forced, base_goal_waiting_);
  if (fits) return cheapest_goal_based().second;
  // A cost too large for the buckets: the evaluation is done again in full,
  // over the state's value nodes.
  drop_base();
  packer_->unpack(packed, *packed_base_);
  return (*this)(*packed_base_, false);
}

std::pair<std::size_t, double> HAdd::cheapest_goal_based() {
  // What the unheld literals add to each goal disjunct (kUnreached: not
  // reachable).
  constexpr std::uint64_t kNone = UINT64_MAX;
  std::fill(goal_extra_.begin(), goal_extra_.end(), 0);
  for (std::uint32_t p : unheld_) {
    for (const std::uint32_t* d = counted_in_.begin(p); d != counted_in_.end(p); ++d) {
      if (*d < goal_first) continue;
      std::uint64_t& extra = goal_extra_[*d - goal_first];
      if (wcost_[p] == kUnreached)
        extra = kNone;
      else if (extra != kNone)
        extra += wcost_[p];
    }
  }
  std::size_t best = 0;
  double best_cost = -1.0;
  for (std::size_t g = 0; g < goal_rest_.size(); ++g) {
    if (goal_extra_[g] == kNone) continue;
    double sum = static_cast<double>(goal_extra_[g]);
    bool reachable = true;
    for (const std::uint32_t* p = goal_rest_.begin(g); p != goal_rest_.end(g); ++p) {
      if (wcost_[*p] == kUnreached) {
        reachable = false;
        break;
      }
      sum += static_cast<double>(wcost_[*p]);
    }
    if (reachable && (best_cost < 0 || sum < best_cost)) {
      best = g;
      best_cost = sum;
    }
  }
  if (best_cost < 0) return {0, -1.0};
  return {best, best_cost};
}

HAdd::ActionSet HAdd::useful_among(Environment& env, const DnfList& goal,
                                   const std::vector<ClassicalAction>& actions) {
  auto& f = env.expression_factory;
  model::ExpressionFreeVars walker(env);
  // Fluents by number, in the order met; `changers` lists by fluent number
  // the actions changing it (by an effect or a simulated effect), sorted
  // by fluent number once every action is read.
  std::unordered_map<const model::FluentImpl*, std::uint32_t> number;
  auto number_of = [&](Node* reference) {
    const std::shared_ptr<model::FluentImpl> fluent = f.get_fluent_from_reference(reference);
    const auto next = static_cast<std::uint32_t>(number.size());
    return number.try_emplace(fluent.get(), next).first->second;
  };
  std::vector<std::pair<std::uint32_t, std::uint32_t>> changes;
  for (std::size_t i = 0; i < actions.size(); ++i) {
    const ClassicalAction& a = actions[i];
    const auto action = static_cast<std::uint32_t>(i);
    for (const auto& [target, effect] : a.effects())
      changes.emplace_back(number_of(target), action);
    for (const auto& simulated : a.simulated_effects())
      for (Node* r : simulated->fluents()) changes.emplace_back(number_of(r), action);
  }
  std::stable_sort(changes.begin(), changes.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });

  // The relevant fluents: those the goal mentions, and those the condition
  // of an action changing a relevant one mentions. The useful actions are
  // the actions changing a relevant fluent; whatever order the closure is
  // walked in, both sets come out the same.
  std::vector<std::uint32_t> work;
  std::vector<std::uint8_t> relevant;
  auto relevant_reference = [&](Node* r) {
    const std::uint32_t k = number_of(r);
    if (relevant.size() <= k) relevant.resize(k + 1, 0);
    if (relevant[k]) return;
    relevant[k] = 1;
    work.push_back(k);
  };
  // Most literals read one reference with leaf arguments: that reference is
  // all the walk would find.
  auto mention = [&](Node* p) {
    bool leaves = false;
    if (Node* r = literal_reference(f, p, leaves); r != nullptr && leaves) {
      relevant_reference(r);
      return;
    }
    for (Node* r : walker(p))
      if (f.is_fluent_reference(r)) relevant_reference(r);
  };
  for (const auto& disjunct : goal)
    for (Node* p : disjunct) mention(p);
  std::vector<std::uint8_t> useful(actions.size(), 0);
  ActionSet result;
  result.reserve(actions.size());
  while (!work.empty()) {
    const std::uint32_t k = work.back();
    work.pop_back();
    auto it = std::lower_bound(changes.begin(), changes.end(), k,
                               [](const auto& x, std::uint32_t y) { return x.first < y; });
    for (; it != changes.end() && it->first == k; ++it) {
      const std::uint32_t i = it->second;
      if (useful[i]) continue;
      useful[i] = 1;
      result.insert(actions[i].action());
      for (const auto& disjunct : actions[i].dnf_condition())
        for (Node* p : disjunct) mention(p);
    }
  }
  return result;
}

}  // namespace ruvex
