#include "planner/transformations/lifted_reachability.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <unordered_set>
#include <utility>

#include "planner/foundation/environment.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/expressions/hash.hpp"
#include "planner/semantics/simplifier.hpp"
#include "planner/model/action.hpp"
#include "planner/model/domain.hpp"
#include "planner/model/fluent.hpp"
#include "planner/model/metric.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/model/types.hpp"
#include "planner/transformations/effect.hpp"
#include "planner/transformations/transformer_support.hpp"

namespace ruvex::model {

namespace {

using Parameters = std::vector<std::shared_ptr<ParameterImpl>>;

constexpr std::uint32_t kUnbound = UINT32_MAX;

// A parameter (its place among the action's parameters) or an instance (its
// identifier).
struct Term {
  bool parameter;
  std::uint32_t index;
};

// A Boolean fluent reference required to hold `value`, or written to it.
struct Atom {
  std::uint32_t fluent;
  bool value;
  std::vector<Term> args;
  Node* timing = nullptr;  // of a write
};

struct Equality {
  Term a, b;
  bool equal;  // (= a b) rather than (not (= a b))
};

struct WordsHash {
  std::size_t operator()(const std::vector<std::uint32_t>& w) const {
    return static_cast<std::size_t>(hash_words(w.data(), w.size()));
  }
};

// Which tuples of instance ids a flat list (`arity` words each) holds: an
// open-addressed table of their numbers, so that a lookup or an insertion
// allocates nothing per tuple.
struct TupleIndex {
  std::vector<std::uint32_t> slots;  // tuple number + 1; 0 is empty
  std::size_t count = 0;

  static bool same(const std::vector<std::uint32_t>& flat, std::size_t arity,
                   std::uint32_t number, const std::uint32_t* args) {
    const std::uint32_t* t = flat.data() + std::size_t{number} * arity;
    for (std::size_t k = 0; k < arity; ++k)
      if (t[k] != args[k]) return false;
    return true;
  }
  // The slot holding `args`, or the empty slot where it would go.
  std::size_t slot(const std::vector<std::uint32_t>& flat, std::size_t arity,
                   const std::uint32_t* args) const {
    const std::size_t mask = slots.size() - 1;
    std::size_t h = static_cast<std::size_t>(hash_words(args, arity)) & mask;
    while (slots[h] != 0 && !same(flat, arity, slots[h] - 1, args)) h = (h + 1) & mask;
    return h;
  }
  bool contains(const std::vector<std::uint32_t>& flat, std::size_t arity,
                const std::uint32_t* args) const {
    return !slots.empty() && slots[slot(flat, arity, args)] != 0;
  }
  // Appends `args` to `flat` unless it holds them already.
  bool insert(std::vector<std::uint32_t>& flat, std::size_t arity, const std::uint32_t* args) {
    if ((count + 1) * 2 > slots.size()) {
      slots.assign(std::max<std::size_t>(16, slots.size() * 2), 0);
      for (std::uint32_t i = 0; i < count; ++i)
        slots[slot(flat, arity, flat.data() + std::size_t{i} * arity)] = i + 1;
    }
    const std::size_t h = slot(flat, arity, args);
    if (slots[h] != 0) return false;
    flat.insert(flat.end(), args, args + arity);
    slots[h] = static_cast<std::uint32_t>(++count);
    return true;
  }
};
using WordCounts = std::unordered_map<std::vector<std::uint32_t>, std::uint64_t, WordsHash>;

// One step of a schema's join: check a literal or an equality whose terms
// are all bound, bind a literal's free parameters from the facts reached, or
// bind a parameter to each value of its domain.
struct Step {
  enum Kind { kCheck, kScan, kEquality, kDomain } kind;
  std::uint32_t index;
  std::vector<std::uint32_t> binds;  // of a scan: the parameters it binds
};

struct Schema {
  const ActionImpl* action = nullptr;
  std::string name;
  std::vector<std::vector<std::uint32_t>> domains;  // per parameter: instance ids in value order
  std::vector<std::vector<std::uint32_t>> places;   // per parameter, by instance id: its digit
  std::vector<std::uint64_t> radix;                 // per parameter: its digit's weight
  std::uint64_t count = 1;
  bool never = false;  // a condition is the constant false
  std::vector<Atom> literals;
  std::vector<Equality> equalities;
  std::vector<Atom> writes;
  // Writes at one time point to one fluent: the combination assigns it twice
  // when the terms of each pair agree (the argument places that differ).
  std::vector<std::vector<std::pair<Term, Term>>> clashes;
  // By parameter: whether the grounder's pruning reads it (an equality or a
  // clash does).
  std::vector<bool> pruning_reads;
  std::vector<Step> plan;
  // The combinations met so far: a bit per combination while there are few
  // of them (each round meets most of them again), else a set.
  std::vector<bool> fired_bits;
  std::unordered_set<std::uint64_t> fired;
  std::vector<std::uint64_t> fired_list;
  // The fact lists the literals read (fluent * 2 + value) and the number of
  // facts they held when the last join began: a join that could meet no new
  // fact is skipped.
  std::vector<std::uint32_t> reads;
  std::vector<std::size_t> seen;
  bool joined = false;
};

constexpr std::uint64_t kFiredBitsLimit = std::uint64_t{1} << 22;

struct Analysis {
  ExpressionFactory& ef;
  ProblemInstanceImpl& problem;
  std::unordered_map<Node*, std::uint32_t, NodePtrHash> instance_ids;
  std::unordered_map<const FluentImpl*, std::uint32_t> fluent_ids;
  std::vector<const FluentImpl*> fluents;
  std::vector<bool> wild;      // by fluent: may hold any value
  std::vector<bool> complete;  // by fluent: every reference has an initial value
  bool all_wild = false;
  // By fluent: the references with an initial value (args, flat).
  std::vector<std::vector<std::uint32_t>> assigned;
  std::vector<TupleIndex> assigned_index;
  // By fluent * 2 + value: the facts reached (args, flat), in order reached.
  std::vector<std::vector<std::uint32_t>> by_fact;
  std::vector<TupleIndex> reached;
  // fluent * 2 + value, argument place, instance id: the facts of by_fact
  // with that instance there (their numbers, ascending), so that a scan
  // with a bound argument meets only the facts that fit it.
  std::vector<std::vector<std::vector<std::vector<std::uint32_t>>>> by_argument;
  std::vector<Schema> schemas;
  std::vector<std::uint32_t> key;      // scratch
  std::vector<std::uint32_t> written;  // scratch
  bool changed = false;

  ExpressionSimplifier simplify;

  Analysis(ExpressionFactory& f, ProblemInstanceImpl& p)
      : ef(f), problem(p), simplify(p.environment()) {}

  std::uint32_t instance_id(Node* n) {
    auto [it, inserted] =
        instance_ids.try_emplace(n, static_cast<std::uint32_t>(instance_ids.size()));
    return it->second;
  }
  std::uint32_t fluent_id(const FluentImpl* f) {
    auto [it, inserted] = fluent_ids.try_emplace(f, static_cast<std::uint32_t>(fluents.size()));
    if (inserted) {
      fluents.push_back(f);
      wild.push_back(false);
      complete.push_back(false);
      assigned.emplace_back();
      assigned_index.emplace_back();
      by_fact.resize(by_fact.size() + 2);
      reached.resize(reached.size() + 2);
      by_argument.resize(by_argument.size() + 2);
    }
    return it->second;
  }

  void note_target(Node* reference) {
    if (ef.is_fluent_reference(reference))
      wild[fluent_id(ef.get_fluent_from_reference(reference).get())] = true;
    else
      all_wild = true;
  }

  // Every fluent some expression of `root` assigns, increases or decreases
  // may hold any value.
  void note_writes(Node* root) {
    std::vector<Node*> pending{root};
    while (!pending.empty()) {
      Node* n = pending.back();
      pending.pop_back();
      if ((ef.is_assign(n) || ef.is_increase(n) || ef.is_decrease(n)) && n->num_children > 0)
        note_target(n->children[0]);
      pending.insert(pending.end(), n->begin(), n->end());
    }
  }

  // The initial facts and which fluents start with a value everywhere.
  // The parts of an assignment of the problem, read in place as get_effect
  // reads them (the problem assigns every initial value, often many
  // thousands, and an Effect each would cost more than the rest): false when
  // `e` is no assignment. The forms get_effect rejects are left to it to
  // throw.
  bool initial_assignment(Node* e, Node*& timing, Node*& target, Node*& value) {
    Node* assignment = ef.is_temporal_expression(e) ? e->children[1] : e;
    if (!ef.is_assign(assignment) || ef.is_duration_anchor(assignment->children[0])) return false;
    timing = nullptr;  // the start
    if (assignment != e) {
      if (!ef.is_point_interval(e->children[0])) {
        get_effect(ef, e, nullptr);
        return false;
      }
      timing = e->children[0]->children[0];
    }
    target = assignment->children[0];
    if (!ef.is_fluent_reference(target)) {
      get_effect(ef, e, nullptr);
      return false;
    }
    value = assignment->children[1];
    return true;
  }

  void read_initial_state() {
    std::vector<std::uint64_t> counts;
    std::vector<std::uint32_t> ref;
    std::vector<std::int8_t> boolean;  // by fluent: unknown (-1), or whether Boolean
    for (Node* e : problem.get_expressions()) {
      Node *timing, *target, *value;
      if (!initial_assignment(e, timing, target, value)) continue;
      const std::uint32_t f = fluent_id(ef.get_fluent_from_reference(target).get());
      if (boolean.size() <= f) boolean.resize(f + 1, -1);
      if (boolean[f] < 0) boolean[f] = fluents[f]->type()->is_boolean() ? 1 : 0;
      const bool initial =
          timing == nullptr || ef.is_start_anchor(timing) || ef.is_zero(simplify(timing));
      bool plain = initial && boolean[f] == 1 && ef.is_boolean_constant(value);
      ref.clear();
      for (Node* a : *target) {
        if (!ef.is_instance_reference(a)) plain = false;
        ref.push_back(plain ? instance_id(a) : 0);
      }
      if (!plain) {
        note_writes(e);
        continue;
      }
      if (counts.size() <= f) counts.resize(f + 1, 0);
      if (assigned_index[f].insert(assigned[f], ref.size(), ref.data())) ++counts[f];
      add_fact(f, ef.get_boolean_constant(value), ref.data(), ref.size());
    }
    counts.resize(fluents.size(), 0);
    for (std::size_t f = 0; f < fluents.size(); ++f) {
      std::uint64_t all = 1;
      for (const auto& p : fluents[f]->parameters()) {
        if (!p->type()->is_user_defined()) {
          all = 0;
          break;
        }
        all *= problem.instances(p->type()).size();
      }
      complete[f] = counts[f] == all;
    }
  }

  void add_fact(std::uint32_t f, bool value, const std::uint32_t* args, std::size_t n) {
    auto& list = by_fact[f * 2 + (value ? 1 : 0)];
    const std::size_t number = list.size() / (n == 0 ? 1 : n);
    if (!reached[f * 2 + (value ? 1 : 0)].insert(list, n, args)) return;
    if (n > 1) {
      auto& places = by_argument[f * 2 + (value ? 1 : 0)];
      places.resize(n);
      for (std::size_t k = 0; k < n; ++k) {
        if (places[k].size() <= args[k]) places[k].resize(args[k] + 1);
        places[k][args[k]].push_back(static_cast<std::uint32_t>(number));
      }
    }
    changed = true;
  }

  // ---- reading an action as a schema ----

  bool term(const Parameters& parameters, Node* n, Term& out) {
    if (ef.is_instance_reference(n)) {
      out = {false, instance_id(n)};
      return true;
    }
    if (!ef.is_parameter_reference(n)) return false;
    const ParameterImpl* p = ef.get_parameter_from_reference(n).get();
    for (std::uint32_t i = 0; i < parameters.size(); ++i) {
      if (parameters[i].get() == p) {
        out = {true, i};
        return true;
      }
    }
    return false;
  }

  bool atom(const Parameters& parameters, Node* reference, bool value,
            Atom& out) {
    if (!ef.is_fluent_reference(reference)) return false;
    auto fluent = ef.get_fluent_from_reference(reference);
    if (!fluent->type()->is_boolean()) return false;
    out.fluent = fluent_id(fluent.get());
    out.value = value;
    for (Node* a : *reference) {
      Term t{};
      if (!term(parameters, a, t)) return false;
      out.args.push_back(t);
    }
    return true;
  }

  // A conjunction (nested) of Boolean fluent literals, equalities between
  // terms, their negations and Boolean constants.
  bool condition(Schema& s, const Parameters& parameters, Node* c) {
    std::vector<Node*> pending{c};
    while (!pending.empty()) {
      Node* n = pending.back();
      pending.pop_back();
      if (ef.is_and(n)) {
        pending.insert(pending.end(), n->begin(), n->end());
        continue;
      }
      if (ef.is_boolean_constant(n)) {
        if (!ef.get_boolean_constant(n)) s.never = true;
        continue;
      }
      const bool negated = ef.is_not(n);
      Node* inner = negated ? n->children[0] : n;
      if (ef.is_equals(inner)) {
        Equality e{{}, {}, !negated};
        if (!term(parameters, inner->children[0], e.a) ||
            !term(parameters, inner->children[1], e.b))
          return false;
        s.equalities.push_back(e);
        continue;
      }
      Atom a;
      // A literal over a fluent that some reference leaves without an
      // initial value may make the whole condition unreadable as slot tests
      // (the classical task then takes the instance as always applicable).
      if (!atom(parameters, inner, !negated, a) || !complete[a.fluent]) return false;
      s.literals.push_back(std::move(a));
    }
    return true;
  }

  // A constraint on the duration that reads no parameter, fluent or
  // constant: the same in every combination, so the grounder keeps all of
  // them or none.
  bool duration_constraint(Schema& s, Node* x) {
    bool duration = false;
    std::vector<Node*> pending{x};
    while (!pending.empty()) {
      Node* n = pending.back();
      pending.pop_back();
      if (ef.is_parameter_reference(n) || ef.is_fluent_reference(n) ||
          ef.is_constant_reference(n))
        return false;
      duration = duration || ef.is_duration_anchor(n);
      pending.insert(pending.end(), n->begin(), n->end());
    }
    if (!duration) return false;
    Node* simplified = simplify(x);
    Node* inner = ef.is_temporal_expression(simplified) ? simplified->children[1] : simplified;
    if (ef.is_boolean_constant(inner) && !ef.get_boolean_constant(inner)) s.never = true;
    return true;
  }

  bool read(Schema& s, const std::shared_ptr<ActionImpl>& action,
            const MinimizeActionCost* cost_metric) {
    if (!action->simulated_effects().empty() || action->parameters().empty()) return false;
    for (const auto& p : action->parameters())
      if (!p->type()->is_user_defined()) return false;
    if (cost_metric != nullptr) {
      Node* cost = action_cost(*cost_metric, action);
      if (!ef.is_integer_constant(cost) && !ef.is_rational_constant(cost)) return false;
    }
    const auto& parameters = action->parameters();
    for (Node* x : action->get_expressions()) {
      if (auto effect = get_effect(ef, x, nullptr)) {
        Atom w;
        if (!ef.is_boolean_constant(effect->value)) return false;
        if (!ef.is_start_anchor(effect->timing) && !ef.is_end_anchor(effect->timing)) return false;
        Node* reference = ef.make_fluent_reference(effect->fluent, effect->arguments);
        if (!atom(parameters, reference, ef.get_boolean_constant(effect->value), w))
          return false;
        w.timing = effect->timing;
        s.writes.push_back(std::move(w));
        continue;
      }
      if (duration_constraint(s, x)) continue;
      Node* body = ef.is_temporal_expression(x) ? x->children[1] : x;
      if (!condition(s, parameters, body)) return false;
    }
    s.pruning_reads.assign(parameters.size(), false);
    auto note = [&](const Term& t) {
      if (t.parameter) s.pruning_reads[t.index] = true;
    };
    for (const Equality& e : s.equalities) {
      note(e.a);
      note(e.b);
    }
    for (std::uint32_t i = 0; i < s.writes.size(); ++i)
      for (std::uint32_t j = i + 1; j < s.writes.size(); ++j) {
        const Atom& x = s.writes[i];
        const Atom& y = s.writes[j];
        if (x.timing != y.timing || x.fluent != y.fluent) continue;
        std::vector<std::pair<Term, Term>> pairs;
        bool possible = true;
        for (std::size_t k = 0; k < x.args.size(); ++k) {
          const Term& a = x.args[k];
          const Term& b = y.args[k];
          if (a.parameter == b.parameter && a.index == b.index) continue;
          if (!a.parameter && !b.parameter) possible = false;  // two instances
          pairs.emplace_back(a, b);
        }
        if (!possible) continue;
        if (pairs.empty()) s.never = true;
        for (const auto& [a, b] : pairs) {
          note(a);
          note(b);
        }
        s.clashes.push_back(std::move(pairs));
      }
    return true;
  }

  // ---- the join ----

  bool enumerable(const Atom& a) const { return !all_wild && !wild[a.fluent] && complete[a.fluent]; }

  void plan(Schema& s) {
    const std::size_t n = s.domains.size();
    std::vector<bool> bound(n, false);
    auto is_bound = [&](const Term& t) { return !t.parameter || bound[t.index]; };
    auto free_count = [&](const Atom& a) {
      std::size_t k = 0;
      for (const Term& t : a.args) k += !is_bound(t);
      return k;
    };
    std::vector<bool> literal_done(s.literals.size(), false);
    std::vector<bool> equality_done(s.equalities.size(), false);
    std::size_t bound_count = 0;
    for (;;) {
      // Whatever can be checked is checked as early as possible.
      for (std::uint32_t i = 0; i < s.literals.size(); ++i) {
        if (literal_done[i] || free_count(s.literals[i]) != 0) continue;
        literal_done[i] = true;
        s.plan.push_back({Step::kCheck, i, {}});
      }
      for (std::uint32_t i = 0; i < s.equalities.size(); ++i) {
        const Equality& e = s.equalities[i];
        if (equality_done[i] || !is_bound(e.a) || !is_bound(e.b)) continue;
        equality_done[i] = true;
        s.plan.push_back({Step::kEquality, i, {}});
      }
      if (bound_count == n) break;
      // Else bind through the literal with the fewest free parameters.
      std::uint32_t best = kUnbound;
      std::size_t best_free = 0;
      for (std::uint32_t i = 0; i < s.literals.size(); ++i) {
        if (literal_done[i] || !enumerable(s.literals[i])) continue;
        const std::size_t k = free_count(s.literals[i]);
        if (best == kUnbound || k < best_free) {
          best = i;
          best_free = k;
        }
      }
      if (best != kUnbound) {
        literal_done[best] = true;
        Step scan{Step::kScan, best, {}};
        for (const Term& t : s.literals[best].args)
          if (t.parameter && !bound[t.index]) {
            bound[t.index] = true;
            ++bound_count;
            scan.binds.push_back(t.index);
          }
        s.plan.push_back(std::move(scan));
        continue;
      }
      std::uint32_t p = 0;
      while (bound[p]) ++p;
      bound[p] = true;
      ++bound_count;
      s.plan.push_back({Step::kDomain, p, {}});
    }
  }

  // The instance `t` names under `binding`.
  static std::uint32_t value(const Term& t, const std::vector<std::uint32_t>& binding) {
    return t.parameter ? binding[t.index] : t.index;
  }

  // Whether a literal whose terms are bound may hold in the relaxed
  // exploration.
  bool may_hold(const Atom& a, const std::vector<std::uint32_t>& binding) {
    if (all_wild || wild[a.fluent]) return true;
    key.clear();
    for (const Term& t : a.args) key.push_back(value(t, binding));
    const std::size_t n = key.size();
    // No initial value: never compiled to a test.
    if (!assigned_index[a.fluent].contains(assigned[a.fluent], n, key.data())) return true;
    const std::uint32_t list = a.fluent * 2 + (a.value ? 1 : 0);
    return reached[list].contains(by_fact[list], n, key.data());
  }

  // Whether the grounder keeps the combination bound (every parameter bound).
  static bool survives(const Schema& s, const std::vector<std::uint32_t>& binding) {
    if (s.never) return false;
    for (const Equality& e : s.equalities)
      if ((value(e.a, binding) == value(e.b, binding)) != e.equal) return false;
    for (const auto& pairs : s.clashes) {
      bool same = true;
      for (const auto& [a, b] : pairs) same = same && value(a, binding) == value(b, binding);
      if (same) return false;
    }
    return true;
  }

  // How many combinations before `c` the grounder keeps. Counted place by
  // place from the slowest-varying parameter: the combinations that agree
  // with c above a place and have a smaller value there, whose lower places
  // are free. Only the parameters the pruning reads are enumerated, any
  // other free place multiplies the count by its domain's size, and the
  // count for the lower places is remembered by place and the values read
  // above it (`memo`), so that naming many combinations stays cheap.
  static std::uint64_t kept_before(const Schema& s, std::uint64_t c, WordCounts& memo) {
    if (s.never) return 0;
    const std::size_t n = s.domains.size();
    std::vector<std::uint32_t> binding(n);
    std::vector<std::uint64_t> digit(n);
    for (std::size_t i = 0; i < n; ++i) {
      digit[i] = (c / s.radix[i]) % s.domains[i].size();
      binding[i] = s.domains[i][0];
    }
    std::vector<std::uint32_t> key;
    std::uint64_t total = 0;
    for (std::size_t i = n; i-- > 0;) {
      // Kept assignments of the places below i, the places from i up fixed.
      auto kept_below = [&]() {
        key.assign(1, static_cast<std::uint32_t>(i));
        for (std::size_t j = i; j < n; ++j)
          if (s.pruning_reads[j]) key.push_back(binding[j]);
        if (auto it = memo.find(key); it != memo.end()) return it->second;
        std::uint64_t others = 1;
        std::vector<std::size_t> enumerated;
        for (std::size_t j = 0; j < i; ++j) {
          if (s.pruning_reads[j])
            enumerated.push_back(j);
          else
            others *= s.domains[j].size();
        }
        std::uint64_t kept = 0;
        std::vector<std::size_t> at(enumerated.size(), 0);
        for (bool more = true; more;) {
          kept += survives(s, binding);
          more = false;
          for (std::size_t k = 0; k < enumerated.size() && !more; ++k) {
            const std::size_t j = enumerated[k];
            more = ++at[k] < s.domains[j].size();
            if (!more) at[k] = 0;
            binding[j] = s.domains[j][at[k]];
          }
        }
        memo.emplace(key, kept * others);
        return kept * others;
      };
      if (s.pruning_reads[i]) {
        for (std::uint64_t d = 0; d < digit[i]; ++d) {
          binding[i] = s.domains[i][d];
          total += kept_below();
        }
      } else if (digit[i] != 0) {
        total += digit[i] * kept_below();
      }
      binding[i] = s.domains[i][digit[i]];
    }
    return total;
  }

  void fire(Schema& s, const std::vector<std::uint32_t>& binding) {
    std::uint64_t c = 0;
    for (std::size_t i = 0; i < binding.size(); ++i)
      c += s.places[i][binding[i]] * s.radix[i];
    if (s.count <= kFiredBitsLimit) {
      if (s.fired_bits[c]) return;
      s.fired_bits[c] = true;
    } else if (!s.fired.insert(c).second) {
      return;
    }
    if (!survives(s, binding)) return;
    s.fired_list.push_back(c);
    for (const Atom& w : s.writes) {
      written.clear();
      for (const Term& t : w.args) written.push_back(value(t, binding));
      add_fact(w.fluent, w.value, written.data(), written.size());
    }
  }

  bool in_domain(const Schema& s, std::uint32_t parameter, std::uint32_t id) const {
    const auto& places = s.places[parameter];
    return id < places.size() && places[id] != kUnbound;
  }

  void join(Schema& s, std::size_t step, std::vector<std::uint32_t>& binding) {
    if (step == s.plan.size()) {
      fire(s, binding);
      return;
    }
    const Step& st = s.plan[step];
    switch (st.kind) {
      case Step::kCheck:
        if (may_hold(s.literals[st.index], binding)) join(s, step + 1, binding);
        return;
      case Step::kEquality: {
        const Equality& e = s.equalities[st.index];
        if ((value(e.a, binding) == value(e.b, binding)) == e.equal) join(s, step + 1, binding);
        return;
      }
      case Step::kDomain:
        for (std::uint32_t id : s.domains[st.index]) {
          binding[st.index] = id;
          join(s, step + 1, binding);
        }
        binding[st.index] = kUnbound;
        return;
      case Step::kScan: {
        const Atom& a = s.literals[st.index];
        const std::size_t arity = a.args.size();
        const std::uint32_t list = a.fluent * 2 + (a.value ? 1 : 0);
        // Facts added while scanning are met in a later round.
        const std::size_t end = by_fact[list].size();
        auto try_fact = [&](std::size_t at) {
          bool fits = true;
          for (std::size_t k = 0; k < arity && fits; ++k) {
            const std::uint32_t id = by_fact[list][at + k];
            const Term& t = a.args[k];
            if (!t.parameter) {
              fits = t.index == id;
            } else if (binding[t.index] != kUnbound) {
              fits = binding[t.index] == id;
            } else if (in_domain(s, t.index, id)) {
              binding[t.index] = id;
            } else {
              fits = false;
            }
          }
          if (fits) join(s, step + 1, binding);
          for (std::uint32_t p : st.binds) binding[p] = kUnbound;
        };
        // Through the index of the first argument already fixed, if any.
        std::size_t fixed = arity;
        for (std::size_t k = 0; k < arity && fixed == arity; ++k) {
          const Term& t = a.args[k];
          if (arity > 1 && (!t.parameter || binding[t.index] != kUnbound)) fixed = k;
        }
        if (fixed == arity) {
          for (std::size_t at = 0; at < end; at += arity) try_fact(at);
          return;
        }
        const std::uint32_t id = value(a.args[fixed], binding);
        if (by_argument[list].size() <= fixed || by_argument[list][fixed].size() <= id) return;
        // Read afresh at each fact: the facts the join adds may move the
        // index (they are met in a later round).
        const std::size_t count = by_argument[list][fixed][id].size();
        for (std::size_t i = 0; i < count; ++i) {
          const std::size_t at = std::size_t{by_argument[list][fixed][id][i]} * arity;
          if (at >= end) break;
          try_fact(at);
        }
        return;
      }
    }
  }

  void run() {
    std::vector<std::uint32_t> binding;
    do {
      changed = false;
      for (Schema& s : schemas) {
        if (s.count == 0) continue;
        bool fresh = !s.joined;
        // Counted in facts, not words: a fact of a fluent without
        // arguments adds no word to its list.
        for (std::size_t i = 0; i < s.reads.size(); ++i) {
          const std::size_t facts = reached[s.reads[i]].count;
          fresh = fresh || facts != s.seen[i];
          s.seen[i] = facts;
        }
        if (!fresh) continue;
        s.joined = true;
        binding.assign(s.domains.size(), kUnbound);
        join(s, 0, binding);
      }
    } while (changed);
  }
};

// By name: the counters that names made as `name` + "_" + counter would
// meet taken, for every name of the problem of that form.
std::map<std::string, std::unordered_set<std::uint64_t>> taken_counters(
    const ProblemInstanceImpl& problem) {
  std::map<std::string, std::unordered_set<std::uint64_t>> taken;
  auto note = [&](const std::string& name) {
    const auto cut = name.rfind('_');
    if (cut == std::string::npos || cut + 1 == name.size() || name.size() - cut > 20) return;
    // A counter is written without leading zeros.
    if (name[cut + 1] == '0' && cut + 2 != name.size()) return;
    std::uint64_t v = 0;
    for (std::size_t i = cut + 1; i < name.size(); ++i) {
      if (name[i] < '0' || name[i] > '9') return;
      v = v * 10 + static_cast<std::uint64_t>(name[i] - '0');
    }
    taken[name.substr(0, cut)].insert(v);
  };
  for (const auto& entry : problem.get_actions()) note(entry.first);
  for (const auto& entry : problem.get_user_types()) note(entry.first);
  for (const auto& entry : problem.get_labels()) note(entry.first);
  for (const auto& entry : problem.get_fluents()) note(entry.first);
  for (const auto& entry : problem.get_constants()) note(entry.first);
  for (const auto& entry : problem.get_instances()) note(entry.first);
  return taken;
}

}  // namespace

LiftedReachability::LiftedReachability(ProblemInstanceImpl& problem,
                                       const MinimizeActionCost* cost_metric) {
  ExpressionFactory& ef = problem.environment().expression_factory;
  Analysis an(ef, problem);
  an.read_initial_state();
  for (const auto& [name, action] : problem.get_actions()) {
    Schema s;
    s.action = action.get();
    s.name = name;
    if (!an.read(s, action, cost_metric)) {
      for (Node* x : action->get_expressions()) an.note_writes(x);
      for (const auto& e : action->simulated_effects())
        for (Node* f : e->fluents()) an.note_target(f);
      continue;
    }
    for (const auto& p : action->parameters()) {
      std::vector<std::uint32_t> ids;
      for (Node* v : domain_values(ef, problem.get_instances(), p->type()))
        ids.push_back(an.instance_id(v));
      s.radix.push_back(s.count);
      s.count *= ids.size();
      s.domains.push_back(std::move(ids));
    }
    an.schemas.push_back(std::move(s));
  }
  for (Schema& s : an.schemas) {
    for (const auto& ids : s.domains) {
      std::vector<std::uint32_t> places(an.instance_ids.size(), kUnbound);
      for (std::uint32_t d = 0; d < ids.size(); ++d) places[ids[d]] = d;
      s.places.push_back(std::move(places));
    }
    if (s.count == 0) continue;
    an.plan(s);
    if (s.count <= kFiredBitsLimit) s.fired_bits.assign(s.count, false);
    for (const Atom& a : s.literals) {
      const std::uint32_t list = a.fluent * 2 + (a.value ? 1 : 0);
      if (std::find(s.reads.begin(), s.reads.end(), list) == s.reads.end()) s.reads.push_back(list);
    }
    s.seen.assign(s.reads.size(), 0);
  }
  an.run();

  // The names: the counter of a selected combination skips the combinations
  // the grounder drops before it and the names the problem has taken.
  const auto taken = taken_counters(problem);
  for (Schema& s : an.schemas) {
    auto& out = selected_[s.action];
    std::vector<std::uint64_t> skipped;
    if (auto t = taken.find(s.name); t != taken.end()) {
      skipped.assign(t->second.begin(), t->second.end());
      std::sort(skipped.begin(), skipped.end());
    }
    auto number = [&](std::uint64_t kept) {
      for (std::uint64_t t : skipped)
        if (t <= kept) ++kept;
      return kept;
    };
    std::sort(s.fired_list.begin(), s.fired_list.end());
    if (!s.fired_list.empty() && !s.never &&
        s.fired_list.back() / 32 < s.fired_list.size()) {
      // Most combinations up to the last are selected: one sweep over them
      // counts the kept ones before each.
      const std::size_t n = s.domains.size();
      std::vector<std::size_t> digit(n, 0);
      std::vector<std::uint32_t> binding(n);
      for (std::size_t i = 0; i < n; ++i) binding[i] = s.domains[i][0];
      std::uint64_t kept = 0;
      std::size_t next = 0;
      for (std::uint64_t c = 0; next < s.fired_list.size(); ++c) {
        if (c == s.fired_list[next]) {
          out.push_back({c, number(kept)});
          ++next;
        }
        kept += Analysis::survives(s, binding);
        for (std::size_t i = 0; i < n; ++i) {
          if (++digit[i] < s.domains[i].size()) {
            binding[i] = s.domains[i][digit[i]];
            break;
          }
          digit[i] = 0;
          binding[i] = s.domains[i][0];
        }
      }
    } else {
      WordCounts memo;
      for (std::uint64_t c : s.fired_list)
        out.push_back({c, number(Analysis::kept_before(s, c, memo))});
    }
    if (!out.empty() || s.never) continue;
    // None reached: the first combination kept stands for the action.
    std::vector<std::uint32_t> binding(s.domains.size());
    for (std::uint64_t c = 0; c < s.count; ++c) {
      for (std::size_t i = 0; i < binding.size(); ++i)
        binding[i] = s.domains[i][(c / s.radix[i]) % s.domains[i].size()];
      if (Analysis::survives(s, binding)) {
        out.push_back({c, number(0)});
        break;
      }
    }
  }
}

LiftedReachability::~LiftedReachability() = default;

const std::vector<LiftedReachability::Selected>* LiftedReachability::selection(
    const ActionImpl* action) const {
  auto it = selected_.find(action);
  return it == selected_.end() ? nullptr : &it->second;
}

}  // namespace ruvex::model
