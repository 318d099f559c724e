/*
 * Holds a problem's named tables, expressions, metrics and label orderings, answers questions
 * about them and defines when two problems are equal. The add methods fill it, and instance and
 * label names already in use are refused; the instance table may be shared with other holders and
 * is copied before a change. Queries walk the tables on demand, either to ground fluents over
 * their parameters' values or to search expressions for a node kind. The hash and equality at the
 * end must agree, because the model factory looks for an equal live problem by hash first.
 */
#include "planner/model/problem_instance.hpp"

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "planner/foundation/environment.hpp"
#include "planner/expressions/analysis_walkers.hpp"
#include "planner/foundation/errors.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/expressions/hash.hpp"
#include "planner/model/action.hpp"
#include "planner/model/domain.hpp"
#include "planner/model/fluent.hpp"
#include "planner/model/model_factory.hpp"

namespace ruvex::model {

std::uint64_t NodePairHash::operator()(const std::pair<Node*, Node*>& p) const {
  return hash_parts(NodePtrHash()(p.first), NodePtrHash()(p.second));
}

ProblemInstanceImpl::ProblemInstanceImpl(Environment& env)
    : EnvObject(env),
      TypeScope(env),
      ExpressionScope(env),
      factory_(env.model_factory->get_shared_ptr()),
      instances_(std::make_shared<InstanceMap>()) {}

ProblemInstanceImpl::~ProblemInstanceImpl() {
  // Only a registered problem has an entry to remove; a candidate that intern discards is not
  // flagged. The factory is held weakly and may be gone already, in which case there is no
  // registry left to update.
  if (shared_) {
    if (auto factory = factory_.lock()) factory->remove_problem_instance(this);
  }
}

bool ProblemInstanceImpl::has_name(const std::string& name) const {
  return has_name_but_instance(name) || instances_->count(name);
}

bool ProblemInstanceImpl::has_name_but_instance(const std::string& name) const {
  return actions_.count(name) || user_types_.count(name) || labels_.count(name) ||
         fluents_.count(name) || constants_.count(name);
}

void ProblemInstanceImpl::add_instance(std::shared_ptr<InstanceImpl> instance) {
  const std::string& name = instance->name();
  // Instances copied from another problem come in name order: a name after
  // the last one is new to the instances and goes to the end in constant time.
  const bool last = instances_->empty() || instances_->rbegin()->first < name;
  // With instances a and c present, d sorts last, so only the other tables need a search; b does
  // not, and has_name searches the instances as well.
  if (last ? has_name_but_instance(name) : has_name(name))
    throw RedefinitionError("") << "Instance '" << name << "' already defined";
  // Another holder may be reading this table, as after share_instances, so it is copied before the
  // write. The end iterator for the hint is taken afterwards and so belongs to the copy.
  if (instances_.use_count() > 1) instances_ = std::make_shared<InstanceMap>(*instances_);
  if (last) {
    instances_->emplace_hint(instances_->end(), name, std::move(instance));
  } else {
    instances_->emplace(name, std::move(instance));
  }
}

// Takes over the whole table without copying its entries. Names are tested against the other
// tables only: within the map they are unique already, and the problem may have no instances of
// its own yet. All names are checked before the table is replaced, so a clash leaves the problem
// unchanged.
void ProblemInstanceImpl::share_instances(std::shared_ptr<const InstanceMap> table) {
  if (!instances_->empty()) throw InternalError("The problem has instances already");
  for (const auto& [name, instance] : *table) {
    if (has_name_but_instance(name))
      throw RedefinitionError("") << "Instance '" << name << "' already defined";
  }
  // Shared tables are never changed: add_instance copies a shared one first.
  instances_ = std::const_pointer_cast<InstanceMap>(std::move(table));
}

// Collects the types of the instances and of the parameters of fluents, constants and actions,
// each once. It starts from an empty list, so a second call replaces the first result.
void ProblemInstanceImpl::keep_named_types() {
  named_types_.clear();
  auto keep = [this](std::shared_ptr<TypeBase> type) {
    // A cheap filter for runs of one type: A, A, B, A is stored as A, B, A, and the sort and
    // unique below leave one A and one B.
    if (named_types_.empty() || named_types_.back() != type) named_types_.push_back(std::move(type));
  };
  auto keep_parameters = [&keep](const auto& object) {
    for (const auto& p : object->parameters()) keep(p->type());
  };
  for (const auto& [name, instance] : *instances_) keep(instance->type());
  for (const auto& [name, fluent] : fluents_) keep_parameters(fluent);
  for (const auto& [name, constant] : constants_) keep_parameters(constant);
  for (const auto& [name, action] : actions_) keep_parameters(action);
  // Sorting by address brings equal pointers together for unique, which drops only neighbouring
  // duplicates; the resulting order carries no meaning.
  std::sort(named_types_.begin(), named_types_.end());
  named_types_.erase(std::unique(named_types_.begin(), named_types_.end()), named_types_.end());
}

void ProblemInstanceImpl::add_label(const std::string& name, Node* node) {
  if (has_name(name)) throw RedefinitionError("") << "Label '" << name << "' already defined";
  labels_.emplace(name, node);
}

void ProblemInstanceImpl::add_labels_ordering(Node* first, Node* second) {
  labels_orderings_.emplace(first, second);
}

void ProblemInstanceImpl::add_metric(std::shared_ptr<PlanQualityMetric> metric) {
  metrics_.push_back(std::move(metric));
}

// Costs gather in the first action-cost metric, and one is created only when the list has none.
// For an action that already has a cost there, add_cost keeps the old one.
void ProblemInstanceImpl::add_action_cost(std::shared_ptr<ActionImpl> action, Node* cost) {
  for (const auto& metric : metrics_) {
    if (metric->kind() == MINIMIZE_ACTION_COST) {
      static_cast<MinimizeActionCost&>(*metric).add_cost(std::move(action), cost);
      return;
    }
  }
  auto metric = std::make_shared<MinimizeActionCost>();
  metric->add_cost(std::move(action), cost);
  metrics_.push_back(std::move(metric));
}

bool ProblemInstanceImpl::is_flat() const {
  for (const auto& [name, type] : user_types_) {
    if (!type->get_actions().empty() || !type->get_user_types().empty() ||
        !type->get_fluents().empty())
      return false;
  }
  return true;
}

const ProblemInstanceImpl::InstanceMap& ProblemInstanceImpl::instances(
    std::shared_ptr<TypeBase> type) const {
  auto found = instances_cache_.find(type);
  if (found != instances_cache_.end()) return found->second;
  InstanceMap& entry = instances_cache_[type];
  for (const auto& [name, instance] : *instances_) {
    auto own = instance->type();
    if (type->is_equal(own) || own->is_derived_from(type, true)) entry.emplace(name, instance);
  }
  return entry;
}

// Returns a reference for each fluent and combination of argument values, with fluents in table
// order. It throws if the problem is not flat or if a fluent has a parameter without a finite
// domain; non-Boolean fluents skipped through only_boolean are not examined for that.
ProblemInstanceImpl::GroundFluentList ProblemInstanceImpl::all_ground_fluents(bool only_boolean) {
  if (!is_flat()) throw InvalidParameterError("The problem instance is not flat!");
  GroundFluentList result;
  auto& factory = env_.expression_factory;
  for (const auto& [name, fluent] : fluents_) {
    if (only_boolean && !fluent->type()->is_boolean()) continue;
    if (!fluent->has_parameters()) {
      result.push_back(factory.make_fluent_reference(fluent, {}));
      continue;
    }
    std::shared_ptr<ProblemInstanceImpl> self;
    std::vector<std::uint64_t> sizes;
    std::vector<std::shared_ptr<TypeBase>> types;
    std::uint64_t combinations = 1;
    for (const auto& parameter : fluent->parameters()) {
      auto type = parameter->type();
      if (!type->is_finite_domain())
        throw InvalidParameterError("The problem instance contains a non-groundable fluent.");
      // The instance table is read through an owning reference to the problem.
      if (!self) self = shared_from_this();
      sizes.push_back(domain_size(*self->instances_, parameter));
      types.push_back(std::move(type));
      combinations *= sizes.back();
    }
    // One parameter with no values leaves no combination, so the fluent yields nothing.
    if (combinations == 0) continue;
    // Values are made on first use, in the order the enumeration meets
    // them, exactly as item-by-item lookups would make them; the instances
    // of a user type are collected once instead of once per item.
    std::vector<std::vector<Node*>> items(sizes.size());
    std::vector<std::vector<std::shared_ptr<InstanceImpl>>> members(sizes.size());
    for (std::size_t k = 0; k < sizes.size(); ++k) {
      items[k].assign(sizes[k], nullptr);
      if (types[k]->is_user_defined()) {
        for (const auto& [iname, instance] : *self->instances_)
          if (instance->type().get() == dynamic_cast<UserTypeImpl*>(types[k].get()))
            members[k].push_back(instance);
      }
    }
    std::vector<Node*> arguments(sizes.size());
    for (std::uint64_t i = 0; i < combinations; ++i) {
      // The counter is read as a number with one digit per parameter, the first changing fastest.
      // With sizes 2 and 3, i = 3 gives the digit 3 % 2 = 1 and the rest 1, then the digit 1 % 3 =
      // 1, so both parameters take their second value.
      std::uint64_t rest = i;
      for (std::size_t k = 0; k < sizes.size(); ++k) {
        std::uint64_t digit = rest % sizes[k];
        rest /= sizes[k];
        Node*& item = items[k][digit];
        if (item == nullptr) {
          item = types[k]->is_user_defined()
                     ? factory.make_instance_reference(members[k][digit])
                     : domain_item(env_.expression_factory, *self->instances_, types[k], digit);
        }
        arguments[k] = item;
      }
      result.push_back(factory.make_fluent_reference(fluent, arguments));
    }
  }
  return result;
}

bool ProblemInstanceImpl::expressions_contain(ExpressionKind kind) const {
  CheckContainsWalker walker(env_, kind);
  for (Node* e : expressions_)
    if (walker(e)) return true;
  return false;
}

bool ProblemInstanceImpl::has_contains() const {
  return expressions_contain(ExpressionKind::CONTAINS);
}

bool ProblemInstanceImpl::any_expression_contains(ExpressionKind kind,
                                                  std::size_t scan_nodes) const {
  // The expressions of a (ground) problem are mostly small trees: a plain
  // scan of each, without the memo's lookups, decides them. One that runs
  // past `scan_nodes` nodes goes to one walker for all such, whose memo
  // visits a subexpression the actions share once. Both search the same
  // children: an unresolved symbol's arguments are not searched.
  std::optional<CheckContainsWalker> walker;
  std::vector<Node*> stack;
  auto contains = [&](Node* root) {
    // The loop below tests children only, so the root's own kind is tested here.
    if (kind_of(root) == kind) return true;
    stack.assign(1, root);
    std::size_t met = 1;
    while (!stack.empty()) {
      Node* n = stack.back();
      stack.pop_back();
      if (kind_of(n) == ExpressionKind::UNRESOLVED_SYMBOL) continue;
      // Nodes are counted when their parent is opened: with a limit of 64, a root with 70 children
      // gives 1 + 70 = 71 and goes to the walker at once. The walker starts again from the root,
      // so nothing of the partial scan is carried over.
      met += n->num_children;
      if (met > scan_nodes) {
        if (!walker) walker.emplace(env_, kind);
        return (*walker)(root);
      }
      // Each child's kind is read as it is met; only children with children
      // of their own are stacked (leaves, most of a statement, are done then).
      for (Node* c : *n) {
        if (kind_of(c) == kind) return true;
        if (c->num_children > 0) stack.push_back(c);
      }
    }
    return false;
  };
  for (Node* e : expressions_)
    if (contains(e)) return true;
  for (const auto& [name, action] : actions_)
    for (Node* e : action->get_expressions())
      if (contains(e)) return true;
  return false;
}

// The problem's expressions and actions are searched first, then each user type answers for
// itself. The scan limit affects the cost, not the answer.
bool ProblemInstanceImpl::has_forall() const {
  if (any_expression_contains(ExpressionKind::FORALL, 1024)) return true;
  for (const auto& [name, type] : user_types_)
    if (type->has_forall()) return true;
  return false;
}

bool ProblemInstanceImpl::has_continuous_change() const {
  if (any_expression_contains(ExpressionKind::TIME_ANCHOR, 64)) return true;
  for (const auto& [name, type] : user_types_)
    if (type->has_continuous_change()) return true;
  return false;
}

namespace {

std::uint64_t metric_hash(const PlanQualityMetric& m) {
  const std::uint64_t h = hash_parts(m.kind());
  // The kind code tells the record type, which makes the casts valid; the base has no virtual
  // functions, so dynamic_cast could not be used.
  switch (m.kind()) {
    case MINIMIZE_EXPRESSION_ON_FINAL_VALUE:
      return hash_combine(
          h, NodePtrHash()(static_cast<const MinimizeExpressionOnFinalValue&>(m).expression()));
    case MAXIMIZE_EXPRESSION_ON_FINAL_VALUE:
      return hash_combine(
          h, NodePtrHash()(static_cast<const MaximizeExpressionOnFinalValue&>(m).expression()));
    case MINIMIZE_ACTION_COST: {
      // Order-independent over the cost table (hashed by address).
      std::uint64_t sum = 0;
      // Equal unordered maps may iterate differently, and a sum comes out the same in any order.
      // Names are hashed where same_metric compares action pointers: the same pointer gives the
      // same name, so equal metrics hash alike.
      for (const auto& [action, cost] : static_cast<const MinimizeActionCost&>(m).costs())
        sum += hash_combine(std::hash<std::string>()(action->name()), NodePtrHash()(cost));
      return hash_combine(h, sum);
    }
    default: break;
  }
  return h;
}

bool same_metric(const PlanQualityMetric& a, const PlanQualityMetric& b) {
  if (&a == &b) return true;
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case MINIMIZE_EXPRESSION_ON_FINAL_VALUE:
      return static_cast<const MinimizeExpressionOnFinalValue&>(a).expression() ==
             static_cast<const MinimizeExpressionOnFinalValue&>(b).expression();
    case MAXIMIZE_EXPRESSION_ON_FINAL_VALUE:
      return static_cast<const MaximizeExpressionOnFinalValue&>(a).expression() ==
             static_cast<const MaximizeExpressionOnFinalValue&>(b).expression();
    case MINIMIZE_ACTION_COST:
      return static_cast<const MinimizeActionCost&>(a).costs() ==
             static_cast<const MinimizeActionCost&>(b).costs();
    default: return true;
  }
}

// Walks both tables in step, so it needs containers that give equal contents in equal order, as
// sorted maps do. Values are compared as pointers: two problems whose fluent f is a different
// object are not equal.
template <typename Map>
bool same_table(const Map& a, const Map& b) {
  if (a.size() != b.size()) return false;
  auto y = b.begin();
  for (auto x = a.begin(); x != a.end(); ++x, ++y)
    if (x->first != y->first || x->second != y->second) return false;
  return true;
}

}  // namespace

// Tables are hashed by name alone, a looser test than the name and pointer comparison in
// ProblemInstanceEquality, so equal tables hash alike. Nothing marks where one table ends: a
// problem holding just the name x hashes the same whether x is a fluent or a constant, and
// equality separates the two.
std::uint64_t ProblemInstanceHash::operator()(const ProblemInstanceImpl* p) const {
  std::uint64_t seed = 0;
  std::hash<std::string> text;
  for (const auto& entry : p->get_instances()) seed = hash_combine(seed, text(entry.first));
  for (const auto& entry : p->get_user_types()) seed = hash_combine(seed, text(entry.first));
  for (const auto& entry : p->get_fluents()) seed = hash_combine(seed, text(entry.first));
  for (const auto& entry : p->get_constants()) seed = hash_combine(seed, text(entry.first));
  for (const auto& entry : p->get_actions()) seed = hash_combine(seed, text(entry.first));
  for (Node* n : p->get_expressions()) seed = hash_combine(seed, NodePtrHash()(n));
  for (const auto& metric : p->get_metrics()) seed = hash_combine(seed, metric_hash(*metric));
  std::uint64_t orderings = 0;  // a hash set: combine independently of its order
  for (const auto& pair : p->get_labels_orderings())
    orderings += hash_combine(NodePairHash()(pair), 1);
  return hash_combine(seed, orderings);
}

// Labels are not compared; make_problem_instance derives them from the expressions, which are
// compared by pointer and in order.
bool ProblemInstanceEquality::operator()(const ProblemInstanceImpl* a,
                                         const ProblemInstanceImpl* b) const {
  if (!same_table(a->get_instances(), b->get_instances())) return false;
  if (!same_table(a->get_fluents(), b->get_fluents())) return false;
  if (!same_table(a->get_user_types(), b->get_user_types())) return false;
  if (!same_table(a->get_constants(), b->get_constants())) return false;
  if (!same_table(a->get_actions(), b->get_actions())) return false;
  const auto& ea = a->get_expressions();
  const auto& eb = b->get_expressions();
  if (ea.size() != eb.size() || !std::equal(ea.begin(), ea.end(), eb.begin())) return false;
  const auto& ma = a->get_metrics();
  const auto& mb = b->get_metrics();
  if (ma.size() != mb.size()) return false;
  // Metrics are compared by content, since separately made ones are distinct objects. Position
  // counts, so two different metrics listed the other way round make the problems unequal.
  for (std::size_t i = 0; i < ma.size(); ++i)
    if (!same_metric(*ma[i], *mb[i])) return false;
  return a->get_labels_orderings() == b->get_labels_orderings();
}

}  // namespace ruvex::model
