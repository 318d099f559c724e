#include "planner/transformations/grounder.hpp"

#include <algorithm>
#include <functional>
#include <optional>
#include <span>
#include <sstream>
#include <unordered_set>

#include "planner/foundation/environment.hpp"
#include "planner/foundation/interrupt.hpp"
#include "planner/expressions/analysis_walkers.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/expression_printer.hpp"
#include "planner/model/domain.hpp"
#include "planner/model/model_factory.hpp"
#include "planner/transformations/effect.hpp"
#include "planner/transformations/lifted_reachability.hpp"
#include "planner/transformations/transformer_support.hpp"

namespace ruvex::model {

namespace {

using Substitution = ExpressionSubstituter::Substitution;
using ParameterList = ModelFactory::ParameterList;

void split_parameters(const ParameterList& parameters, ParameterList& finite,
                      ParameterList& other) {
  for (const auto& p : parameters) (p->type()->is_finite_domain() ? finite : other).push_back(p);
}

// The name of the ground object numbered `counter` made from `name`.
std::string counted_name(const std::string& name, std::uint64_t counter) {
  std::string out = name;
  out += '_';
  out += std::to_string(counter);
  return out;
}

// Fresh parameters with the names and types of the given ones.
ParameterList fresh_copies(const ParameterList& parameters) {
  ParameterList result;
  result.reserve(parameters.size());
  for (const auto& p : parameters)
    result.push_back(std::make_shared<ParameterImpl>(p->name(), p->type()));
  return result;
}

// Boolean fluents that only the initial state assigns, and the initial value
// of each of their references: a literal over one of them has the same value
// in every state a plan can reach.
class StaticFacts {
 public:
  StaticFacts(ExpressionFactory& ef, const ProblemInstanceImpl& problem) : ef_(ef) {
    for (const auto& [name, action] : problem.get_actions()) {
      for (Node* e : action->get_expressions()) note_assigned(e, nullptr);
      for (const auto& s : action->simulated_effects())
        for (Node* f : s->fluents()) note_target(f);
    }
    ExpressionSimplifier simplify(problem.environment());
    for (Node* e : problem.get_expressions()) {
      Node* initial = nullptr;
      if (auto effect = get_effect(ef, e, nullptr);
          effect && (ef.is_start_anchor(effect->timing) || ef.is_zero(simplify(effect->timing))))
        initial = ef.is_temporal_expression(e) ? e->children[1] : e;
      note_assigned(e, initial);
      if (initial == nullptr || !ef.is_fluent_reference(initial->children[0])) continue;
      // Two different initial values leave the reference unknown.
      auto [it, inserted] = initial_.try_emplace(initial->children[0], initial->children[1]);
      if (!inserted && it->second != initial->children[1]) it->second = nullptr;
    }
  }

  // True when `x`, an expression of a ground action, is a condition that
  // requires a static literal false in the initial state over a time span
  // that is never empty. A span between the action's start and end counts
  // only when `positive_duration` (an empty span asks for nothing).
  bool refutes(Node* x, bool positive_duration) const {
    Node* body = x;
    if (ef_.is_temporal_expression(x)) {
      Node* interval = x->children[0];
      const bool whole = interval->num_children == 2 &&
                         ef_.is_start_anchor(interval->children[0]) &&
                         ef_.is_end_anchor(interval->children[1]);
      // A closed span with an offset ([start + 1, end]) is empty for the
      // durations below its offset, like an open one.
      if (!ef_.is_point_interval(interval) &&
          !(whole && (ef_.is_closed_interval(interval) || positive_duration)))
        return false;
      body = x->children[1];
    }
    if (has_effect(body)) return false;
    const std::span<Node* const> conjuncts =
        ef_.is_and(body) ? std::span<Node* const>(body->begin(), body->end())
                         : std::span<Node* const>(&body, 1);
    bool refuted = false;
    for (Node* c : conjuncts) {
      const bool negated = ef_.is_not(c);
      Node* atom = negated ? c->children[0] : c;
      if (!ef_.is_fluent_reference(atom) ||
          changed_.count(ef_.get_fluent_from_reference(atom).get()) != 0)
        continue;
      auto it = initial_.find(atom);
      if (it == initial_.end() || it->second == nullptr || !ef_.is_boolean_constant(it->second))
        continue;
      refuted = refuted || ef_.get_boolean_constant(it->second) == negated;
    }
    return refuted;
  }

  // True when one of `expressions` fixes the action's duration to a
  // positive constant.
  bool positive_duration(const std::vector<Node*>& expressions) const {
    for (Node* e : expressions) {
      if (!ef_.is_equals(e) || e->num_children != 2) continue;
      Node* a = e->children[0];
      Node* b = e->children[1];
      if (ef_.is_duration_anchor(b)) std::swap(a, b);
      if (!ef_.is_duration_anchor(a)) continue;
      if ((ef_.is_rational_constant(b) && ef_.get_rational_constant(b) > rational(0)) ||
          (ef_.is_integer_constant(b) && ef_.get_integer_constant(b) > integer(0)))
        return true;
    }
    return false;
  }

 private:
  void note_target(Node* reference) {
    if (ef_.is_fluent_reference(reference))
      changed_.insert(ef_.get_fluent_from_reference(reference).get());
  }
  // Every fluent assigned, increased or decreased in `root`, except by the
  // node `initial`.
  void note_assigned(Node* root, Node* initial) {
    std::vector<Node*> pending{root};
    while (!pending.empty()) {
      Node* n = pending.back();
      pending.pop_back();
      if (n != initial && (ef_.is_assign(n) || ef_.is_increase(n) || ef_.is_decrease(n)) &&
          n->num_children > 0)
        note_target(n->children[0]);
      pending.insert(pending.end(), n->begin(), n->end());
    }
  }

  bool has_effect(Node* root) const {
    std::vector<Node*> pending{root};
    while (!pending.empty()) {
      Node* n = pending.back();
      pending.pop_back();
      if (ef_.is_assign(n) || ef_.is_increase(n) || ef_.is_decrease(n) ||
          kind_of(n) == ExpressionKind::IN_ASSIGN)
        return true;
      pending.insert(pending.end(), n->begin(), n->end());
    }
    return false;
  }

  ExpressionFactory& ef_;
  std::unordered_set<const FluentImpl*> changed_;
  std::unordered_map<Node*, Node*, NodePtrHash> initial_;
};

// Which ground instances can ever apply, judged by the values they read: a
// fluent reference that the initial state leaves unset has no value until
// some instance or timed effect of the problem assigns it, and an instance
// that reads a value no state holds never applies (PDDL's meaning of an
// unset function: `(ctime i d)` set only for the pairs where calibrating
// is possible, an increment of a function `:init` never sets).
class DefinedValues {
 public:
  DefinedValues(ExpressionFactory& ef, const ProblemInstanceImpl& problem) : ef_(ef) {
    ExpressionSimplifier simplify(problem.environment());
    for (Node* e : problem.get_expressions()) {
      auto effect = get_effect(ef, e, nullptr);
      if (!effect) continue;
      Node* reference = ef.make_fluent_reference(effect->fluent, effect->arguments);
      if (ef.is_start_anchor(effect->timing) || ef.is_zero(simplify(effect->timing))) {
        initial_.insert(reference);
        // Two different initial values leave the reference unknown.
        Node* value = simplify(effect->value);
        auto [it, inserted] = initial_value_.try_emplace(reference, value);
        if (!inserted && it->second != value) it->second = nullptr;
      } else
        later_.push_back(reference);
    }
  }

  // The instances in `actions` that can ever apply, in their order; the
  // others are left out. An instance that reads a value the initial state
  // leaves unset and some other part of the problem may set later is
  // refused naming both, since the searches keep a value for every fluent
  // from the start.
  std::vector<std::shared_ptr<ActionImpl>> applicable(
      const std::vector<std::shared_ptr<ActionImpl>>& actions,
      const std::function<std::string(const ActionImpl&)>& written_name) {
    std::vector<Access> access(actions.size());
    for (std::size_t i = 0; i < actions.size(); ++i)
      for (Node* x : actions[i]->get_expressions()) walk(x, access[i]);
    std::unordered_set<Node*, NodePtrHash> defined(initial_.begin(), initial_.end());
    defined.insert(later_.begin(), later_.end());
    std::unordered_set<const FluentImpl*> any_reference;  // written with open arguments
    for (const Access& a : access) any_reference.insert(a.open_writes.begin(), a.open_writes.end());
    auto is_defined = [&](Node* reference) {
      return defined.count(reference) != 0 ||
             any_reference.count(ef_.get_fluent_from_reference(reference).get()) != 0;
    };
    std::vector<bool> can_apply(actions.size(), false);
    for (bool changed = true; changed;) {
      changed = false;
      for (std::size_t i = 0; i < actions.size(); ++i) {
        if (can_apply[i] ||
            !std::all_of(access[i].reads.begin(), access[i].reads.end(), is_defined))
          continue;
        can_apply[i] = true;
        changed = true;
        defined.insert(access[i].writes.begin(), access[i].writes.end());
      }
    }
    std::vector<std::shared_ptr<ActionImpl>> kept;
    for (std::size_t i = 0; i < actions.size(); ++i) {
      if (!can_apply[i]) continue;
      for (Node* r : access[i].reads) {
        if (initial_.count(r) != 0) continue;
        std::ostringstream text;
        text << "The initial state gives " << print_expression(r)
             << " no value, and action " << written_name(*actions[i])
             << " reads it: give it an initial value (a function PDDL's :init leaves unset "
                "can only make the actions that read it never apply, and this one may apply "
                "once another part of the problem sets it)";
        throw InvalidParameterError(text.str());
      }
      kept.push_back(actions[i]);
    }
    // The values no applicable instance nor timed effect changes: fixed
    // for every plan.
    fixed_.clear();
    std::unordered_set<Node*, NodePtrHash> changed(later_.begin(), later_.end());
    for (std::size_t i = 0; i < actions.size(); ++i)
      if (can_apply[i]) changed.insert(access[i].writes.begin(), access[i].writes.end());
    for (const auto& [reference, value] : initial_value_) {
      if (value == nullptr || changed.count(reference) != 0 ||
          any_reference.count(ef_.get_fluent_from_reference(reference).get()) != 0)
        continue;
      if (ef_.is_constant(value) || ef_.is_instance_reference(value)) fixed_[reference] = value;
    }
    return kept;
  }

  // The references whose value is the same in every state, with that value
  // (known after `applicable`).
  const ExpressionSubstituter::Substitution& fixed() const { return fixed_; }

 private:
  struct Access {
    std::vector<Node*> reads;   // ground references
    std::vector<Node*> writes;  // ground references
    std::vector<const FluentImpl*> open_writes;
  };

  bool is_ground(Node* reference) const {
    for (Node* a : *reference)
      if (!ef_.is_constant(a) && !ef_.is_instance_reference(a)) return false;
    return true;
  }

  void walk(Node* n, Access& access) {
    const bool assigns = ef_.is_assign(n) || ef_.is_increase(n) || ef_.is_decrease(n);
    if (assigns && n->num_children == 2 && ef_.is_fluent_reference(n->children[0])) {
      Node* target = n->children[0];
      if (is_ground(target))
        access.writes.push_back(target);
      else
        access.open_writes.push_back(ef_.get_fluent_from_reference(target).get());
      // An increase reads what it adds to.
      if (!ef_.is_assign(n)) read(target, access);
      for (Node* a : *target) walk(a, access);
      walk(n->children[1], access);
      return;
    }
    if (ef_.is_fluent_reference(n)) {
      read(n, access);
      for (Node* a : *n) walk(a, access);
      return;
    }
    for (Node* c : *n) walk(c, access);
  }

  void read(Node* reference, Access& access) const {
    if (is_ground(reference)) access.reads.push_back(reference);
  }

  ExpressionFactory& ef_;
  std::unordered_set<Node*, NodePtrHash> initial_;
  std::unordered_map<Node*, Node*, NodePtrHash> initial_value_;
  std::vector<Node*> later_;
  ExpressionSubstituter::Substitution fixed_;
};

// The instantiating substituter of one action, serving all its
// combinations: each binds the parameters again and clears the memo first.
class Instantiation : public ExpressionSubstituter {
 public:
  explicit Instantiation(Environment& env) : ExpressionSubstituter(env, {}, {}, false) {}
  void bind(Node* parameter, Node* value) { expression_substitutions[parameter] = value; }
};

// The ground form of one expression of an action. Instantiation, the ground
// references, simplification and the constant check each compute a function
// of the node they are given, so every combination that gives the same values
// to the parameters an expression mentions gets the same ground form (and
// builds no node the first one did not); it is made once and looked up after.
struct GroundForm {
  Node* x = nullptr;
  bool effect_read = false;  // the two below hold what get_effect found
  Node* timing = nullptr;
  Node* target = nullptr;  // the assigned fluent reference; null: no assignment
};

// How an expression of an action depends on the parameters, and its ground
// forms by the values of those it mentions.
struct ExpressionForms {
  // Positions (in the finite-domain list) of the parameters mentioned.
  std::vector<std::size_t> mentioned;
  // Mentions a parameter of infinite domain: renamed to a fresh parameter of
  // each combination, so no two combinations share the ground form.
  bool open = false;
  std::unordered_map<std::uint64_t, GroundForm> forms;
};

// Records, in `forms`, which of the parameter references `finite` and
// `other` each expression mentions.
void note_mentions(const std::vector<Node*>& expressions, const std::vector<Node*>& finite,
                   const std::vector<Node*>& other, std::vector<ExpressionForms>& forms) {
  forms.resize(expressions.size());
  std::unordered_set<Node*> seen;
  std::vector<Node*> pending;
  for (std::size_t j = 0; j < expressions.size(); ++j) {
    std::vector<bool> mentioned(finite.size(), false);
    seen.clear();
    pending.assign(1, expressions[j]);
    while (!pending.empty()) {
      Node* n = pending.back();
      pending.pop_back();
      if (!seen.insert(n).second) continue;
      for (std::size_t i = 0; i < finite.size(); ++i) mentioned[i] = mentioned[i] || n == finite[i];
      for (Node* o : other) forms[j].open = forms[j].open || n == o;
      pending.insert(pending.end(), n->begin(), n->end());
    }
    for (std::size_t i = 0; i < finite.size(); ++i)
      if (mentioned[i]) forms[j].mentioned.push_back(i);
  }
}

// The (time point, fluent reference) pairs one action assigns, to find one
// assigned twice. Actions assign few: a list searched whole, a hash set past
// a handful.
class AssignedTargets {
 public:
  void clear() {
    list_.clear();
    set_.clear();
  }
  // False when the pair was there already.
  bool insert(Node* timing, Node* target) {
    const std::pair<Node*, Node*> entry{timing, target};
    if (list_.size() < kListed) {
      for (const auto& p : list_)
        if (p == entry) return false;
      list_.push_back(entry);
      if (list_.size() == kListed) set_.insert(list_.begin(), list_.end());
      return true;
    }
    return set_.insert(entry).second;
  }

 private:
  static constexpr std::size_t kListed = 16;
  struct PairHash {
    std::size_t operator()(const std::pair<Node*, Node*>& p) const {
      return static_cast<std::size_t>(hash_parts(NodePtrHash()(p.first), NodePtrHash()(p.second)));
    }
  };
  std::vector<std::pair<Node*, Node*>> list_;
  std::unordered_set<std::pair<Node*, Node*>, PairHash> set_;
};
}  // namespace

Node* twice_assigned_reference(ExpressionFactory& ef, const std::vector<Node*>& expressions) {
  AssignedTargets assigned;
  for (Node* x : expressions) {
    auto effect = get_effect(ef, x, nullptr);
    if (!effect) continue;
    Node* target = ef.make_fluent_reference(effect->fluent, effect->arguments);
    if (!assigned.insert(effect->timing, target)) return target;
  }
  return nullptr;
}

Grounder::Grounder(std::shared_ptr<ProblemInstanceImpl> input, bool top_level, bool prune,
                   bool prune_static, bool reachable, bool drop_unset)
    : BasicTransformer(std::move(input)),
      ground_top_level(top_level),
      prune_actions(prune),
      prune_static_conditions(prune_static && prune && !top_level),
      reachable_only(reachable && prune && !top_level && !prune_static),
      drop_unset_reads(drop_unset) {}

Grounder::~Grounder() = default;

std::string Grounder::fresh_name(const std::string& name, std::uint64_t& counter) const {
  std::string candidate;
  do {
    candidate = counted_name(name, counter++);
  } while (problem->has_name(candidate));
  return candidate;
}

void Grounder::do_computation() {
  Environment& env = problem->environment();
  auto& mf = *env.model_factory;
  auto& ef = env.expression_factory;
  const auto& instance_table = problem->get_instances();

  require_flat(*problem, "The grounding phase can be only applied to flattened models!");
  log_debug("Grounder started!");
  ExpressionSimplifier simplify(env);

  log_debug("--> Re-introduce the top-level instances");
  ProblemParts parts = ProblemParts::of(*problem);

  if (!ground_top_level) {
    log_debug("--> Re-introduce the top-level fluents and constants");
  } else {
    log_debug("--> Ground the top-level fluents and constants");
    auto& fluents = parts.fluents;
    auto& constants = parts.constants;
    fluents.clear();
    constants.clear();
    for (const auto& [name, fluent] : problem->get_fluents()) {
      ParameterList finite, other;
      split_parameters(fluent->parameters(), finite, other);
      if (finite.empty()) {
        fluents.push_back(fluent);
        continue;
      }
      Combinations combinations(env.expression_factory, instance_table, finite);
      fluent_counter = 0;
      for (std::uint64_t c = 0; c < combinations.count(); ++c) {
        auto ground = mf.make_fluent(fresh_name(name, fluent_counter), fluent->type(), {},
                                     fresh_copies(other));
        fluents.push_back(ground);
        auto values = combinations.values(c);
        lifted_fluent_references[ef.make_fluent_reference(ground)] =
            ef.make_fluent_reference(fluent, values);
        ground_fluents[{fluent, std::move(values)}] = ground;
      }
    }
    for (const auto& [name, constant] : problem->get_constants()) {
      if (!constant->has_parameters()) {
        constants.push_back(constant);
        continue;
      }
      for (const auto& p : constant->parameters()) {
        if (!p->type()->is_finite_domain()) {
          throw InternalError(
              "Ground all not supported for Constant with infinite formal parameters!");
        }
      }
      Combinations combinations(env.expression_factory, instance_table, constant->parameters());
      constant_counter = 0;
      // A constant without a value table has no value for any arguments.
      auto table = constant->value();
      for (std::uint64_t c = 0; c < combinations.count(); ++c) {
        auto values = combinations.values(c);
        Node* value = table ? table->assignment(values) : nullptr;
        std::shared_ptr<FunctionValueImpl> ground_value;
        if (value != nullptr) {
          ground_value = std::make_shared<FunctionValueImpl>(value);
        } else if (env.configuration.options().pddl) {
          ground_value = std::make_shared<FunctionValueImpl>();
        } else {
          throw InternalError("Constants values are not fully defined!");
        }
        auto ground = mf.make_constant(fresh_name(name, constant_counter), constant->type(), {}, {},
                                       {{"", ground_value}});
        constants.push_back(ground);
        ground_constants[{constant, std::move(values)}] = ground;
      }
    }
  }

  FunApplySubstituter substitute(env, ground_top_level, ground_fluents, ground_constants);
  // One checker for every ground action: it computes a function of the node
  // walked (or raises at the first constant without a value, which its memo
  // never holds), so its memo may outlive an action.
  ConstantChecker check(env);

  log_debug("--> Re-introduce the user types");
  auto cost_metric = find_cost_metric(*problem);
  parts.rewrite_metrics([&](Node* e) { return substitute(e); }, nullptr);

  log_debug("--> Ground the actions");
  auto& actions = parts.actions;
  actions.clear();
  MinimizeActionCost::CostMap new_costs;
  auto record = [&](const std::shared_ptr<ActionImpl>& lifted_action,
                    const std::shared_ptr<ActionImpl>& ground, std::vector<Node*> values,
                    Node* cost) {
    lifted_actions[ground] = LiftedAction{lifted_action, values};
    ground_actions[{lifted_action, std::move(values)}] = ground;
    actions.push_back(ground);
    if (cost_metric) new_costs[ground] = cost;
  };

  std::optional<StaticFacts> static_facts;
  if (prune_static_conditions) static_facts.emplace(ef, *problem);
  std::optional<LiftedReachability> reachable;
  if (reachable_only) reachable.emplace(*problem, cost_metric.get());

  // Not a structured binding: the lambdas below capture the action, which
  // clang 14 does not allow for a binding.
  for (const auto& entry : problem->get_actions()) {
    const std::string& name = entry.first;
    const std::shared_ptr<ActionImpl>& action = entry.second;
    if (ground_top_level && !action->simulated_effects().empty()) {
      throw InternalError(
          "Grounding on fluents cannot be applied to problem with simulated effects");
    }
    ParameterList finite, other;
    split_parameters(action->parameters(), finite, other);

    if (finite.empty()) {
      // No finite-domain parameter: one action, every expression kept. The
      // parameters (if any) are renamed to fresh copies.
      auto params = fresh_copies(other);
      Substitution rename_table;
      for (std::size_t i = 0; i < other.size(); ++i) {
        rename_table[ef.make_parameter_reference(other[i])] =
            ef.make_parameter_reference(params[i]);
      }
      ExpressionSubstituter rename(env, rename_table, {}, false);
      std::vector<Node*> expressions;
      for (Node* e : action->get_expressions())
        expressions.push_back(simplify(substitute(rename(e))));
      // The cost is evaluated before the action is recorded, so a failing
      // cost leaves no action behind.
      // Like an instance, it is pruned when it assigns one fluent twice at
      // one time: the same meaning whether or not it has parameters.
      if (prune_actions && twice_assigned_reference(ef, expressions) != nullptr) {
        log_debug("--> Pruning action " + name + " because it assigns a fluent twice at once");
        continue;
      }
      Node* cost =
          cost_metric ? simplify(substitute(rename(action_cost(*cost_metric, action)))) : nullptr;
      auto ground = mf.make_action(name, {}, action->is_process(), params, expressions,
                                   action->simulated_effects());
      record(action, ground, {}, cost);
      continue;
    }

    Combinations combinations(env.expression_factory, instance_table, finite);
    action_counter = 0;
    // Combination c's value of parameter i is its digit i in mixed radix.
    std::vector<std::uint64_t> strides, sizes;
    for (std::uint64_t stride = 1; const auto& d : combinations.domains()) {
      strides.push_back(stride);
      sizes.push_back(d.size());
      stride *= d.size();
    }
    const std::vector<Node*> expressions(action->get_expressions().begin(),
                                         action->get_expressions().end());
    // The references to the parameters, made by the first combination (in
    // the order it always made them).
    std::vector<Node*> finite_refs, other_refs;
    std::vector<ExpressionForms> forms;
    Instantiation instantiate(env);
    AssignedTargets assigned;
    // Grounds combination `c`; `number`, when given, is the counter of its
    // name (else the next free one).
    auto ground_combination = [&](std::uint64_t c, const std::uint64_t* number) {
      // A large problem has millions of combinations.
      check_interrupt();
      auto params = fresh_copies(other);
      auto values = combinations.values(c);
      const bool first = finite_refs.empty();
      instantiate.clear_memoization();
      for (std::size_t i = 0; i < other.size(); ++i) {
        Node* fresh = ef.make_parameter_reference(params[i]);
        if (first) other_refs.push_back(ef.make_parameter_reference(other[i]));
        instantiate.bind(other_refs[i], fresh);
      }
      for (std::size_t i = 0; i < finite.size(); ++i) {
        if (first) finite_refs.push_back(ef.make_parameter_reference(finite[i]));
        instantiate.bind(finite_refs[i], values[i]);
      }
      if (first) note_mentions(expressions, finite_refs, other_refs, forms);
      // Without ground top-level objects the reference substituter is the
      // identity walk, which maps what an identity walk built (here the
      // instantiation's output: sums and products already in two-operand
      // chains) to itself, and raises nothing: it is skipped.
      auto ground_expression = [&](Node* e) {
        Node* instantiated = instantiate(e);
        return check(simplify(ground_top_level ? substitute(instantiated) : instantiated));
      };
      auto ground_form = [&](std::size_t j) -> GroundForm& {
        ExpressionForms& f = forms[j];
        if (f.open) {
          f.forms[0] = GroundForm{ground_expression(expressions[j])};
          return f.forms[0];
        }
        std::uint64_t key = 0;
        for (std::size_t i : f.mentioned) key += (c / strides[i]) % sizes[i] * strides[i];
        auto it = f.forms.find(key);
        if (it != f.forms.end()) return it->second;
        // Stored once made: a failed check leaves nothing behind.
        GroundForm made{ground_expression(expressions[j])};
        return f.forms.emplace(key, made).first->second;
      };

      bool discarded = false;
      std::vector<Node*> kept;
      kept.reserve(expressions.size());
      assigned.clear();
      Node* cost = nullptr;
      try {
        for (std::size_t j = 0; j < expressions.size(); ++j) {
          GroundForm& form = ground_form(j);
          Node* x = form.x;
          Node* inner = ef.is_temporal_expression(x) ? x->children[1] : x;
          if (kind_of(inner) == ExpressionKind::TRUE_CONSTANT) continue;
          kept.push_back(x);
          if (kind_of(inner) == ExpressionKind::FALSE_CONSTANT) {
            if (prune_actions) {
              discarded = true;
              break;
            }
            continue;
          }
          if (!form.effect_read) {
            if (auto effect = get_effect(ef, x, nullptr)) {
              form.timing = effect->timing;
              form.target = ef.make_fluent_reference(effect->fluent, effect->arguments);
            }
            form.effect_read = true;
          }
          if (form.target != nullptr && !assigned.insert(form.timing, form.target) &&
              prune_actions) {
            discarded = true;
            break;
          }
        }
        if (!discarded && static_facts) {
          const bool positive = static_facts->positive_duration(kept);
          for (Node* x : kept) {
            if (static_facts->refutes(x, positive)) {
              discarded = true;
              break;
            }
          }
        }
        // The cost is evaluated before the instance is recorded: an instance
        // whose cost needs an undefined constant is pruned like one whose
        // expressions do.
        if (!discarded && cost_metric) {
          cost = check(simplify(substitute(instantiate(action_cost(*cost_metric, action)))));
        }
      } catch (const UndefinedConstantError& error) {
        log_debug("--> Pruning action " + name + " because it contains a constant that " +
                  "is not initialized: " + error.what());
        discarded = true;
      }
      if (discarded) return;

      std::vector<std::shared_ptr<SimulatedEffectImpl>> simulated;
      for (const auto& s : action->simulated_effects()) {
        std::vector<Node*> affected;
        for (Node* f : s->fluents()) affected.push_back(instantiate(f));
        auto function = s->function();
        simulated.push_back(std::make_shared<SimulatedEffectImpl>(
            s->timing(), std::move(affected),
            [function, values](
                const SearchState* state, const SimulatedEffectImpl::FluentIndexMap& indices,
                const std::vector<Node*>&) { return function(state, indices, values); }));
      }
      const std::string ground_name =
          number != nullptr ? counted_name(name, *number) : fresh_name(name, action_counter);
      auto ground =
          mf.make_action(ground_name, {}, action->is_process(), params, kept, simulated);
      record(action, ground, std::move(values), cost);
    };
    if (const auto* selected = reachable ? reachable->selection(action.get()) : nullptr) {
      for (const auto& [c, number] : *selected) ground_combination(c, &number);
    } else {
      for (std::uint64_t c = 0; c < combinations.count(); ++c) ground_combination(c, nullptr);
    }
  }
  // Not a pruning choice: a read of a value no state holds is the meaning
  // "never applies", and a search handed such an instance meets a fluent its
  // states do not hold.
  if (drop_unset_reads && !ground_top_level) {
    DefinedValues defined(ef, *problem);
    // An instance is named as the user wrote its action, with its objects.
    auto written_name = [&](const ActionImpl& a) {
      for (const auto& [ground, lifted] : lifted_actions) {
        if (ground.get() != &a) continue;
        std::ostringstream text;
        text << lifted.first->name();
        if (!lifted.second.empty()) {
          text << "(";
          for (std::size_t i = 0; i < lifted.second.size(); ++i)
            text << (i == 0 ? "" : ", ") << print_expression(lifted.second[i]);
          text << ")";
        }
        return text.str();
      }
      return a.name();
    };
    auto kept = defined.applicable(actions, written_name);
    // A duration given by a value no plan changes (IPC's `(= ?duration
    // (slew_time ?from ?to))`) is that value's constant: the temporal
    // compilers and the searches read a duration as bounds they can fold.
    CheckContainsWalker mentions_duration(env, ExpressionKind::DURATION_ANCHOR);
    ExpressionSubstituter fix(env, defined.fixed(), {}, false);
    for (auto& a : kept) {
      std::vector<Node*> expressions;
      bool rewritten = false;
      for (Node* x : a->get_expressions()) {
        Node* y = x;
        if (!ef.is_temporal_expression(x) && mentions_duration(x)) y = simplify(fix(x));
        rewritten = rewritten || y != x;
        expressions.push_back(y);
      }
      if (!rewritten) continue;
      auto made = mf.make_action(a->name(), {}, a->is_process(), a->parameters(), expressions,
                                 a->simulated_effects());
      if (auto it = lifted_actions.find(a); it != lifted_actions.end()) {
        ground_actions[{it->second.first, it->second.second}] = made;
        lifted_actions[made] = it->second;
        lifted_actions.erase(a);
      }
      if (auto it = new_costs.find(a); it != new_costs.end()) {
        Node* cost = it->second;
        new_costs.erase(it);
        new_costs[made] = cost;
      }
      std::replace(actions.begin(), actions.end(), a, made);
      a = made;
    }
    if (kept.size() != actions.size()) {
      const std::unordered_set<std::shared_ptr<ActionImpl>> still(kept.begin(), kept.end());
      for (const auto& a : actions) {
        if (still.count(a) != 0) continue;
        auto it = lifted_actions.find(a);
        if (it != lifted_actions.end()) {
          ground_actions.erase({it->second.first, it->second.second});
          lifted_actions.erase(it);
        }
        new_costs.erase(a);
      }
      actions = std::move(kept);
    }
  }
  if (cost_metric) parts.add_cost_metric(new_costs);

  log_debug("--> Re-introduce all the expressions");
  parts.rewrite_expressions([&](Node* e) { return substitute(e); });
  parts.rewrite_orderings([&](Node* e) { return substitute(e); });

  new_problem = mf.make_problem_instance(parts);
  std::ostringstream done;
  done << "Grounding completed! (" << actions.size() << " actions resulting)";
  log_debug(done.str());
}

// ---------------------------------------------------------------------------
// Single actions

const Grounder::LiftedAction& Grounder::lifted(const std::shared_ptr<ActionImpl>& action,
                                               const char* unknown) const {
  auto it = lifted_actions.find(action);
  if (it == lifted_actions.end()) throw InternalError(unknown);
  return it->second;
}

std::vector<Node*> Grounder::merge_arguments(const LiftedAction& entry,
                                             const std::vector<Node*>& remaining) const {
  const auto& parameters = entry.first->parameters();
  const auto& values = entry.second;
  if (values.size() + remaining.size() != parameters.size()) {
    throw InternalError("Missing parameters initialization in grounder map-back!");
  }
  std::vector<Node*> result;
  result.reserve(parameters.size());
  std::size_t v = 0, r = 0;
  for (const auto& p : parameters) {
    bool finite = p->type()->is_finite_domain();
    if ((finite && v == values.size()) || (!finite && r == remaining.size())) {
      throw InternalError("Missing parameters initialization in grounder map-back!");
    }
    result.push_back(finite ? values[v++] : remaining[r++]);
  }
  return result;
}

ActionInstance Grounder::map_back(std::shared_ptr<InstanceImpl> instance,
                                  std::shared_ptr<ActionImpl> action,
                                  std::vector<Node*> arguments) const {
  const auto& entry = lifted(action, "Found an action that is unknown to the transformer!");
  return {std::move(instance), entry.first, merge_arguments(entry, arguments)};
}

std::vector<MappedActionInstance> Grounder::map_forward(std::shared_ptr<InstanceImpl>,
                                                        std::shared_ptr<ActionImpl> action,
                                                        std::vector<Node*> arguments) const {
  auto it = ground_actions.find(GroundKey<ActionImpl>{action, arguments});
  if (it == ground_actions.end() || it->second->has_parameters()) {
    throw InternalError("Grounder map forward works only with action with only finite parameters!");
  }
  return {MappedActionInstance{nullptr, it->second, {}, nullptr}};
}

}  // namespace ruvex::model
