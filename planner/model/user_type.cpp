/*
 * Keeps the graph of base types between user types, the members a type holds as a scope, and the
 * tie between types or instances and their factory. A base normally goes into an owning set; one
 * that would close a cycle is kept as a weak reference instead, so derivation queries and
 * replacements look in both stores. Objects flagged as shared take themselves out of the factory
 * when destroyed.
 */
#include "planner/model/user_type.hpp"

#include <algorithm>
#include <functional>
#include <unordered_set>

#include "planner/foundation/environment.hpp"
#include "planner/foundation/errors.hpp"
#include "planner/model/action.hpp"
#include "planner/model/model_factory.hpp"

namespace ruvex::model {

bool TypeNameLt::operator()(const std::shared_ptr<TypeBase>& a,
                            const std::shared_ptr<TypeBase>& b) const {
  int c = a->reference_name().compare(b->reference_name());
  if (c != 0) return c < 0;
  // Without this tie-break, two distinct types of one name would collapse into a single set entry.
  // std::less orders even unrelated pointers, which a bare < does not promise.
  return std::less<const TypeBase*>()(a.get(), b.get());
}

UserTypeImpl::UserTypeImpl(Environment& env, const std::string& name, bool unresolved)
    : EnvObject(env),
      TypeScope(env),
      TypeBase(unresolved ? UNRESOLVED_TYPE : USER_DEFINED_TYPE),
      factory_(env.model_factory->get_shared_ptr()),
      name_(name) {}

UserTypeImpl::~UserTypeImpl() {
  if (shared_) {
    // The factory is held weakly and may be gone first; then there is no registry left to leave.
    if (auto factory = factory_.lock()) factory->remove_user_type(this);
  }
}

UserTypeImpl::BaseTypeSet UserTypeImpl::base_types() const {
  BaseTypeSet all = base_types_;
  for (const auto& base : cycle_bases_)
    if (auto live = base.lock()) all.insert(std::move(live));
  return all;
}

void UserTypeImpl::add_base_type(std::shared_ptr<TypeBase> type) {
  if (base_types_.count(type) != 0) return;
  for (const auto& base : cycle_bases_)
    if (base.lock() == type) return;
  auto* user = dynamic_cast<UserTypeImpl*>(type.get());
  // If B already has base A, adding B as a base of A finds that B derives from A, so A holds B
  // weakly. The test must run before the insertion, while the new edge is still absent.
  if (user != nullptr && (user == this || user->is_derived_from_user_type(this))) {
    cycle_bases_.push_back(type);
    return;
  }
  base_types_.insert(std::move(type));
}

bool UserTypeImpl::is_derived_from(std::shared_ptr<TypeBase> type, bool transitive) const {
  return derives_from([&](const TypeBase& base) { return base.is_equal(type); }, transitive);
}

bool UserTypeImpl::is_derived_from_user_type(const UserTypeImpl* type) const {
  return derives_from([&](const TypeBase& base) { return &base == type; }, true);
}

template <typename Match>
bool UserTypeImpl::derives_from(Match&& match, bool transitive) const {
  // Breadth-first over the base-type graph, remembering the types visited,
  // so that a cycle among base types (never refused when built) terminates.
  std::vector<const UserTypeImpl*> pending{this};
  // The start counts as visited but is never matched up front, so a type derives from itself only
  // when a cycle leads back to it.
  std::unordered_set<const UserTypeImpl*> visited{this};
  auto visit = [&](const TypeBase& base) {
    // Matching comes before the cast, so a base that is no user type can still match; it just
    // leads no further.
    if (match(base)) return true;
    auto user = dynamic_cast<const UserTypeImpl*>(&base);
    if (transitive && user && visited.insert(user).second) pending.push_back(user);
    return false;
  };
  // Indexed because visit appends to pending, which would invalidate iterators.
  for (std::size_t i = 0; i < pending.size(); ++i) {
    for (const auto& base : pending[i]->base_types_)
      if (visit(*base)) return true;
    for (const auto& weak : pending[i]->cycle_bases_) {
      auto base = weak.lock();
      if (base && visit(*base)) return true;
    }
    if (!transitive) break;
  }
  return false;
}

// Does nothing when old_type is not a base. The replacement goes through add_base_type after the
// old edge is gone, so duplicates and cycles are judged afresh and a weak edge may become an
// owning one.
void UserTypeImpl::resolve_base_type(std::shared_ptr<TypeBase> old_type,
                                     std::shared_ptr<TypeBase> new_type) {
  auto it = base_types_.find(old_type);
  if (it != base_types_.end()) {
    base_types_.erase(it);
  } else {
    auto weak = std::find_if(cycle_bases_.begin(), cycle_bases_.end(),
                             [&](const auto& base) { return base.lock() == old_type; });
    if (weak == cycle_bases_.end()) return;
    cycle_bases_.erase(weak);
  }
  add_base_type(std::move(new_type));
}

void UserTypeImpl::resolve_action(std::shared_ptr<ActionImpl> action) {
  std::string name = action->name();
  actions_[name] = std::move(action);
}

void UserTypeImpl::resolve_fluent(std::shared_ptr<FluentImpl> fluent) {
  std::string name = fluent->name();
  fluents_[name] = std::move(fluent);
}

void UserTypeImpl::resolve_constant(std::shared_ptr<ConstantImpl> constant) {
  std::string name = constant->name();
  constants_[name] = std::move(constant);
}

void UserTypeImpl::resolve_user_type(std::shared_ptr<UserTypeImpl> user_type) {
  std::string name = user_type->name_;
  user_types_[name] = std::move(user_type);
}

// Descends into nested user types but does not consult base types.
bool UserTypeImpl::has_forall() const {
  for (const auto& [name, action] : actions_)
    if (action->has_forall()) return true;
  for (const auto& [name, nested] : user_types_)
    if (nested->has_forall()) return true;
  return false;
}

bool UserTypeImpl::has_continuous_change() const {
  for (const auto& [name, action] : actions_)
    if (action->has_continuous_change()) return true;
  for (const auto& [name, nested] : user_types_)
    if (nested->has_continuous_change()) return true;
  return false;
}

// EnvObject is a virtual base, so the most derived class has to initialise it. For "T", name()
// stays "T" while reference_name() gives "unresolved<T>".
UnresolvedType::UnresolvedType(Environment& env, const std::string& name)
    : EnvObject(env), UserTypeImpl(env, name, true), reference_name_("unresolved<" + name + ">") {}

InstanceImpl::InstanceImpl(ModelFactory& factory, const std::string& name,
                           std::shared_ptr<UserTypeImpl> type)
    : factory_(factory.get_shared_ptr()), name_(name), type_(type) {}

InstanceImpl::~InstanceImpl() {
  if (shared_) {
    if (auto factory = factory_.lock()) factory->remove_instance(this);
  }
}

std::shared_ptr<UserTypeImpl> InstanceImpl::type() const {
  auto t = type_.lock();
  if (!t) throw InternalError("Trying to lock an expired weak_ptr!");
  return t;
}

// Locks directly instead of calling type(), which throws once the type has expired. Of two
// instances with one name, both expired compare equal, and one expired against one live compares
// unequal.
bool InstanceImpl::operator==(const InstanceImpl& other) const {
  if (name_ != other.name_) return false;
  auto mine = type_.lock();
  auto theirs = other.type_.lock();
  if (!mine || !theirs) return !mine && !theirs;
  return mine == theirs;
}

std::uint64_t UserTypeHash::operator()(const UserTypeImpl* t) const {
  return std::hash<std::string>()(t->name());
}

// Compares the bare name, so a placeholder and a declared type of the same name are equal here.
bool UserTypeEquality::operator()(const UserTypeImpl* a, const UserTypeImpl* b) const {
  return a->name() == b->name();
}

// Leaves the type out: same-named instances of different types collide and are told apart by
// InstanceEquality.
std::uint64_t InstanceHash::operator()(const InstanceImpl* i) const {
  return std::hash<std::string>()(i->name());
}

}  // namespace ruvex::model
