/*
 * Builds types, named model objects and whole problems so that equal requests give the same
 * object. Plain types come from caches whose slots are filled on first request. Named objects take
 * another path: a make method builds a complete candidate, and intern then returns an equal live
 * object or registers the candidate. make_problem_instance fills a problem from its parts in a
 * fixed order, asks make_set_type for the set type of each user type, and sends the result through
 * intern too.
 */
#include "planner/model/model_factory.hpp"

#include <functional>
#include <type_traits>

#include "planner/foundation/environment.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/expressions/hash.hpp"

namespace ruvex::model {

namespace {

// Drops the sign and converts to an unsigned long, for hashing only. The bounds -5 and 5 both give
// 5, so unequal keys can share a hash; the map's comparison of the full keys tells them apart.
template <typename Number>
std::uint64_t magnitude(const Number& x) {
  return static_cast<unsigned long>(x < Number(0) ? -x : x);
}

// Whether `instances` lists exactly the instances of `table`, in its order.
bool lists_table(const std::vector<std::shared_ptr<InstanceImpl>>& instances,
                 const InstanceTable* table) {
  // The sizes must match before the walk, because the loop advances listed once per table entry
  // with no end test of its own. Instances are compared by pointer.
  if (table == nullptr || table->size() != instances.size()) return false;
  auto listed = instances.begin();
  for (const auto& entry : *table)
    if (entry.second != *listed++) return false;
  return true;
}

}  // namespace

template <typename Number>
std::uint64_t ModelFactory::BoundPairHash::operator()(const std::pair<Number, Number>& key) const {
  return hash_parts(magnitude(key.first), magnitude(key.second));
}

template <typename Number>
std::uint64_t ModelFactory::OneSidedHash::operator()(const std::pair<Number, bool>& key) const {
  return hash_parts(magnitude(key.first), key.second ? 1 : 0);
}

ModelFactory::ModelFactory(Environment& env) : EnvObject(env) {}

ModelFactory::~ModelFactory() = default;

std::shared_ptr<TypeBase> ModelFactory::make_boolean_type() {
  if (!boolean_type_) boolean_type_ = std::make_shared<BooleanTypeBase>();
  return boolean_type_;
}

std::shared_ptr<TypeBase> ModelFactory::make_integer_type() {
  if (!integer_type_) integer_type_ = std::make_shared<IntegerTypeBase>();
  return integer_type_;
}

std::shared_ptr<TypeBase> ModelFactory::make_rational_type() {
  if (!rational_type_) rational_type_ = std::make_shared<RationalTypeBase>();
  return rational_type_;
}

std::shared_ptr<TypeBase> ModelFactory::make_integer_type(const integer& lower,
                                                          const integer& upper) {
  // operator[] adds an empty slot for new bounds and the next line fills it. If construction
  // throws, the slot stays null and the next request for these bounds tries again.
  auto& slot = bounded_integer_types_[std::make_pair(lower, upper)];
  if (!slot) slot = std::make_shared<IntegerTypeBase>(lower, upper);
  return slot;
}

std::shared_ptr<TypeBase> ModelFactory::make_rational_type(const rational& lower,
                                                           const rational& upper) {
  auto& slot = bounded_rational_types_[std::make_pair(lower, upper)];
  if (!slot) slot = std::make_shared<RationalTypeBase>(lower, upper);
  return slot;
}

std::shared_ptr<TypeBase> ModelFactory::make_integer_type(const integer& bound, bool is_lower) {
  auto& slot = one_sided_integer_types_[std::make_pair(bound, is_lower)];
  if (!slot) slot = std::make_shared<IntegerTypeBase>(bound, is_lower);
  return slot;
}

std::shared_ptr<TypeBase> ModelFactory::make_rational_type(const rational& bound, bool is_lower) {
  auto& slot = one_sided_rational_types_[std::make_pair(bound, is_lower)];
  if (!slot) slot = std::make_shared<RationalTypeBase>(bound, is_lower);
  return slot;
}

std::shared_ptr<TypeBase> ModelFactory::make_set_type(std::shared_ptr<TypeBase> element) {
  if (auto* placeholder = dynamic_cast<UnresolvedType*>(element.get())) {
    auto& slot = unresolved_set_types_[placeholder->name()];
    if (!slot) slot = std::make_shared<SetTypeBase>(env_, element);
    return slot;
  }
  // A user type must not become a key of set_types_by_element_: that map holds its keys strongly
  // for the factory's life and would keep the user type alive. Its set type goes through the weak
  // registry instead.
  if (dynamic_cast<UserTypeImpl*>(element.get()) != nullptr) {
    auto fresh = std::make_unique<SetTypeBase>(env_, std::move(element));
    return intern(std::move(fresh), set_type_registry_);
  }
  // The key is the element's address, which suffices for elements that came from this factory's
  // caches: two requests for the integers from 0 to 9 give one object and so one set type.
  auto& slot = set_types_by_element_[element];
  if (!slot) slot = std::make_shared<SetTypeBase>(env_, element);
  return slot;
}

std::shared_ptr<TypeBase> ModelFactory::make_unresolved_type(const std::string& name) {
  auto& slot = unresolved_types_[name];
  if (!slot) slot = std::make_shared<UnresolvedType>(env_, name);
  return slot;
}

// The root type bypasses intern, so it is not entered in user_type_registry_ and a search there
// does not find it.
std::shared_ptr<UserTypeImpl> ModelFactory::make_object_type() {
  if (!object_type_) object_type_ = std::make_shared<UserTypeImpl>(env_, "object", false);
  return object_type_;
}

// Looks a complete new object up in its registry: an equal live object is
// returned and the new one discarded unregistered; otherwise the new object
// becomes shared, registered and flagged.
template <typename T, typename Hash, typename Equality>
std::shared_ptr<T> ModelFactory::intern(std::unique_ptr<T> fresh,
                                        Registry<T, Hash, Equality>& registry) {
  std::uint64_t hash = Hash()(fresh.get());
  // On a match the candidate dies with its unique_ptr, before any parameter was given an owner or
  // the shared flag was set.
  if (auto live = registry.find(fresh.get(), hash)) return live;
  std::shared_ptr<T> object(fresh.release());
  // Parameters refer back to their owner weakly, which needs the shared_ptr made above. A strong
  // reference would form a cycle from object to parameter and back, and neither would be freed.
  if constexpr (std::is_base_of_v<ParametricObject, T>) {
    std::weak_ptr<ParametricObject> owner = std::static_pointer_cast<ParametricObject>(object);
    for (const auto& parameter : object->parameters()) parameter->set_owner(owner);
  }
  registry.insert(object, hash);
  // The flag follows registration, since it marks an object that has an entry to remove;
  // ~ProblemInstanceImpl tests it before it calls the factory.
  if constexpr (std::is_same_v<T, UserTypeImpl>)
    object->shared_ = true;
  else
    object->set_shared();
  return object;
}

std::shared_ptr<UserTypeImpl> ModelFactory::make_user_type(const std::string& name) {
  return intern(std::make_unique<UserTypeImpl>(env_, name, false), user_type_registry_);
}

std::shared_ptr<InstanceImpl> ModelFactory::make_instance(const std::string& name,
                                                          std::shared_ptr<UserTypeImpl> type) {
  return intern(std::make_unique<InstanceImpl>(*this, name, std::move(type)), instance_registry_);
}

std::shared_ptr<FluentImpl> ModelFactory::make_fluent(const std::string& name,
                                                      std::shared_ptr<TypeBase> type,
                                                      const Path& path,
                                                      const ParameterList& parameters) {
  auto fresh = std::make_unique<FluentImpl>(*this, name, std::move(type), path);
  for (const auto& p : parameters) fresh->add_parameter(p);
  return intern(std::move(fresh), fluent_registry_);
}

std::shared_ptr<ConstantImpl> ModelFactory::make_constant(const std::string& name,
                                                          std::shared_ptr<TypeBase> type,
                                                          const Path& path,
                                                          const ParameterList& parameters,
                                                          const ValueTables& values) {
  auto fresh = std::make_unique<ConstantImpl>(*this, name, std::move(type), path);
  for (const auto& p : parameters) fresh->add_parameter(p);
  for (const auto& [key, value] : values) fresh->set_value(key, value);
  return intern(std::move(fresh), constant_registry_);
}

std::shared_ptr<ActionImpl> ModelFactory::make_action(
    const std::string& name, const Path& path, bool process, const ParameterList& parameters,
    const std::vector<Node*>& expressions,
    const std::vector<std::shared_ptr<SimulatedEffectImpl>>& simulated_effects) {
  auto fresh = std::make_unique<ActionImpl>(env_, name, path, process);
  for (const auto& p : parameters) fresh->add_parameter(p);
  fresh->add_expressions(expressions);
  for (const auto& s : simulated_effects) fresh->add_simulated_effect(s);
  return intern(std::move(fresh), action_registry_);
}

// Hash and equality read the finished contents, so everything goes in before intern. An exception
// on the way, such as a RedefinitionError for a name in use, discards the half-filled problem
// unregistered.
std::shared_ptr<ProblemInstanceImpl> ModelFactory::make_problem_instance(
    const ProblemParts& parts) {
  auto fresh = std::make_unique<ProblemInstanceImpl>(env_);
  for (const auto& a : parts.actions) fresh->add_action(a);
  for (const auto& f : parts.fluents) fresh->add_fluent(f);
  for (const auto& c : parts.constants) fresh->add_constant(c);
  // Sharing the ready table saves copying its entries when the list matches it. With no table, or
  // with another order, the instances are added one by one.
  if (lists_table(parts.instances, parts.instance_table.get())) {
    fresh->share_instances(parts.instance_table);
  } else {
    for (const auto& i : parts.instances) fresh->add_instance(i);
  }
  for (const auto& t : parts.user_types) {
    fresh->add_user_type(t);
    fresh->add_set_type(std::static_pointer_cast<SetTypeBase>(make_set_type(t)));
  }
  for (const auto& [first, second] : parts.orderings) fresh->add_labels_ordering(first, second);
  auto& expression_factory = env_.expression_factory;
  fresh->add_expressions(parts.expressions);
  // Labels are read off temporal expressions whose first child is a containment. Two that carry
  // the same nonempty label make add_label throw.
  for (Node* e : parts.expressions) {
    if (expression_factory.is_temporal_expression(e) &&
        expression_factory.is_contains(e->children[0])) {
      const std::string& label = expression_factory.get_label_from_contains(e->children[0]);
      if (!label.empty()) fresh->add_label(label, e);
    }
  }
  for (const auto& m : parts.metrics) fresh->add_metric(m);
  fresh->keep_named_types();
  return intern(std::move(fresh), problem_registry_);
}

}  // namespace ruvex::model
