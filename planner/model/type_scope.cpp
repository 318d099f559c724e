/*
 * Implements the sorted expression list and the named tables that make up a scope. Each add
 * function checks the name first and inserts afterwards, so a refused entry leaves the tables
 * unchanged. The name check goes through a virtual call, which lets a derived scope reserve
 * further names. The feature queries look at the scope's own tables and then recurse into nested
 * user types, which ends only because add_user_type refuses cycles.
 */
#include "planner/model/type_scope.hpp"

#include <algorithm>
#include <functional>
#include <unordered_set>
#include <vector>

#include "planner/foundation/errors.hpp"
#include "planner/model/action.hpp"
#include "planner/model/anml_printer.hpp"
#include "planner/model/fluent.hpp"
#include "planner/model/user_type.hpp"

namespace ruvex::model {

bool ExpressionLt::operator()(const Node* a, const Node* b) const { return a->id < b->id; }

// Nodes count as equal when their ids are equal, so the list holds one node per id.
bool ExpressionList::insert(Node* expression) {
  if (items_.empty() || items_.back()->id < expression->id) {
    items_.push_back(expression);
    return true;
  }
  auto at = std::lower_bound(items_.begin(), items_.end(), expression, ExpressionLt());
  // No end check is needed: the list is not empty and its last id is at least the new one, so the
  // search always finds a position.
  if ((*at)->id == expression->id) return false;
  items_.insert(at, expression);
  return true;
}

void ExpressionList::insert_all(const std::vector<Node*>& expressions) {
  const ExpressionLt less;
  // The search looks for a neighbouring pair that does not strictly rise. Equal neighbours count
  // as such a pair, so repeats also take the slow path.
  const bool ascending =
      std::adjacent_find(expressions.begin(), expressions.end(), [&](const Node* a, const Node* b) {
        return !less(a, b);
      }) == expressions.end();
  // Appending in bulk is valid only if the first new id lies above the last stored one; otherwise
  // the sorted order that find relies on would break.
  if (ascending &&
      (items_.empty() || expressions.empty() || less(items_.back(), expressions.front()))) {
    items_.insert(items_.end(), expressions.begin(), expressions.end());
    return;
  }
  // Out of order or with repeats: merged through one sort, which keeps the
  // cost n log n whatever the order (one insertion at a time would be
  // quadratic for a list in reverse).
  std::size_t old_size = items_.size();
  // With stored ids 2, 5, 9 and new ids 7, 5, 3, the sorted tail is 3, 5, 7, the merge gives 2, 3,
  // 5, 5, 7, 9, and removing equal neighbours leaves 2, 3, 5, 7, 9.
  items_.insert(items_.end(), expressions.begin(), expressions.end());
  std::sort(items_.begin() + static_cast<std::ptrdiff_t>(old_size), items_.end(), less);
  std::inplace_merge(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(old_size),
                     items_.end(), less);
  items_.erase(std::unique(items_.begin(), items_.end(),
                           [](const Node* a, const Node* b) { return a->id == b->id; }),
               items_.end());
}

ExpressionList::const_iterator ExpressionList::find(const Node* expression) const {
  auto at = std::lower_bound(items_.begin(), items_.end(), expression, ExpressionLt());
  // The lower bound may be a node with a larger id, so both the end and the id are tested before a
  // match is reported.
  return at != items_.end() && (*at)->id == expression->id ? at : items_.end();
}

bool UserTypeLt::operator()(const std::shared_ptr<UserTypeImpl>& a,
                            const std::shared_ptr<UserTypeImpl>& b) const {
  int c = a->name().compare(b->name());
  if (c != 0) return c < 0;
  // std::less gives a total order over unrelated pointers, which the built-in comparison does not
  // promise.
  return std::less<const UserTypeImpl*>()(a.get(), b.get());
}

TypeScope::~TypeScope() = default;

bool TypeScope::has_name(const std::string& name) const {
  return actions_.count(name) || user_types_.count(name) || fluents_.count(name) ||
         constants_.count(name);
}

void TypeScope::check_new_name(const std::string& name) const {
  if (has_name(name))
    throw RedefinitionError("") << "Name '" << name << "' already defined in this scope";
}

void TypeScope::add_action(std::shared_ptr<ActionImpl> action) {
  check_new_name(action->name());
  // The name is copied out before the action is moved into the table. The emplace cannot silently
  // skip an entry, because check_new_name has already ruled out an equal key.
  std::string name = action->name();
  actions_.emplace(std::move(name), std::move(action));
}

void TypeScope::add_user_type(std::shared_ptr<UserTypeImpl> user_type) {
  check_new_name(user_type->name());
  // A user type that contained itself, directly or through the types nested
  // in it, would have every walk over nested types (the printers, the
  // flattener, the feature queries below) recurse without end.
  if (const auto* self = dynamic_cast<const UserTypeImpl*>(this)) {
    if (user_type.get() == self)
      throw InvalidParameterError("")
          << "User type '" << self->name() << "' cannot be nested in itself";
    // Depth-first walk with its own stack over everything nested in the new type. If A contains B
    // and B contains C, adding A to C visits A, then B, and throws on meeting C.
    std::vector<const UserTypeImpl*> pending{user_type.get()};
    std::unordered_set<const UserTypeImpl*> visited{user_type.get()};
    while (!pending.empty()) {
      const UserTypeImpl* type = pending.back();
      pending.pop_back();
      for (const auto& [name, nested] : type->get_user_types()) {
        if (nested.get() == self)
          throw InvalidParameterError("")
              << "User type '" << user_type->name() << "' cannot be nested in user type '"
              << self->name() << "': '" << user_type->name() << "' contains '" << self->name()
              << "', which would then contain itself";
        // A type reachable along several paths is queued once, so shared nesting does not multiply
        // the work.
        if (visited.insert(nested.get()).second) pending.push_back(nested.get());
      }
    }
  }
  std::string name = user_type->name();
  user_types_.emplace(std::move(name), std::move(user_type));
}

void TypeScope::add_fluent(std::shared_ptr<FluentImpl> fluent) {
  check_new_name(fluent->name());
  std::string name = fluent->name();
  fluents_.emplace(std::move(name), std::move(fluent));
}

void TypeScope::add_constant(std::shared_ptr<ConstantImpl> constant) {
  check_new_name(constant->name());
  std::string name = constant->name();
  constants_.emplace(std::move(name), std::move(constant));
}

bool TypeScope::has_set_type(std::shared_ptr<UserTypeImpl> user_type) const {
  return set_types_.count(user_type) != 0;
}

// Set types are keyed by their element type and not by name, so they take no part in
// check_new_name; a second set over the same element is refused instead.
void TypeScope::add_set_type(std::shared_ptr<SetTypeBase> set_type) {
  auto element = std::dynamic_pointer_cast<UserTypeImpl>(set_type->type());
  if (has_set_type(element))
    throw RedefinitionError("") << "Set type 'set(" << element
                                << ")' already defined in this scope";
  set_types_.emplace(std::move(element), std::move(set_type));
}

// Stops at the first uncertain action, looking at this scope's own actions before any nested type.
bool TypeScope::has_temporal_uncertainty() const {
  for (const auto& [name, action] : actions_)
    if (action->is_temporally_uncertain(false)) return true;
  for (const auto& [name, nested] : user_types_)
    if (nested->has_temporal_uncertainty()) return true;
  return false;
}

bool TypeScope::has_intermediate_effects() const {
  for (const auto& [name, action] : actions_)
    if (action->has_intermediate_effects()) return true;
  for (const auto& [name, nested] : user_types_)
    if (nested->has_intermediate_effects()) return true;
  return false;
}

bool TypeScope::has_processes() const {
  for (const auto& [name, action] : actions_)
    if (action->is_process()) return true;
  for (const auto& [name, nested] : user_types_)
    if (nested->has_processes()) return true;
  return false;
}

// Looks at the types of fluents and constants only; a set type that is merely declared in the
// scope does not count.
bool TypeScope::has_sets() const {
  for (const auto& [name, fluent] : fluents_)
    if (fluent->type()->is_set()) return true;
  for (const auto& [name, constant] : constants_)
    if (constant->type()->is_set()) return true;
  for (const auto& [name, nested] : user_types_)
    if (nested->has_sets()) return true;
  return false;
}

// Unlike the queries above, one offender anywhere makes the result false, so an empty scope is
// ground. `actions_only` is handed down unchanged, which leaves fluents and constants unchecked at
// every depth.
bool TypeScope::is_ground(bool actions_only) const {
  for (const auto& [name, action] : actions_)
    if (action->has_parameters()) return false;
  if (!actions_only) {
    for (const auto& [name, fluent] : fluents_)
      if (fluent->has_parameters()) return false;
    for (const auto& [name, constant] : constants_)
      if (constant->has_parameters()) return false;
  }
  for (const auto& [name, nested] : user_types_)
    if (!nested->is_ground(actions_only)) return false;
  return true;
}

}  // namespace ruvex::model
