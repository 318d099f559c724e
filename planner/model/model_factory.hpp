#pragma once
// The model factory: the single creator and interner of model objects.
//
// Types are interned in caches held strongly for the factory's life (the
// Boolean and unbounded numeric types, bounded types by their bounds, set
// types over non-user element types, placeholders and set types over
// placeholders by name, the root type "object"). Named model objects (user
// types, set types over user types, instances, fluents, constants, actions,
// problems) are deduplicated through registries of weak references: a request
// equal to a live object gets that object, and the registries never keep an
// object alive. An object leaves its registry from its destructor; removal
// finds the entry through an index by address, so tearing down n objects
// costs O(n), not O(n^2).
//
// The environment owns the factory through a shared reference; every object
// the factory makes refers back to it only weakly.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "planner/expressions/flat_table.hpp"
#include "planner/model/action.hpp"
#include "planner/model/fluent.hpp"
#include "planner/model/metric.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/model/problem_parts.hpp"
#include "planner/model/types.hpp"
#include "planner/model/user_type.hpp"

namespace ruvex::model {

// Weak references to live objects, found by structural hash and equality.
// Each entry keeps its hash (contents are never hashed again, neither on
// growth nor on removal), and a second table from address to hash makes
// removal O(1). Both are flat: registering an object allocates nothing.
template <typename T, typename Hash, typename Equality>
class Registry {
 public:
  // The live registered object equal to `candidate`, or null.
  std::shared_ptr<T> find(const T* candidate, std::uint64_t hash) const {
    std::shared_ptr<T> live;
    records_.find(hash, [&](const Record& r) {
      if (r.object == candidate || !Equality()(r.object, candidate)) return false;
      live = r.ref.lock();
      return live != nullptr;
    });
    return live;
  }
  void insert(const std::shared_ptr<T>& object, std::uint64_t hash) {
    records_.insert(Record{hash, object.get(), object});
    hashes_.insert(HashOf{object.get(), hash});
  }
  void remove(const T* object) {
    HashOf* entry =
        hashes_.find(address_key(object), [object](const HashOf& e) { return e.object == object; });
    if (entry == nullptr) return;
    const std::uint64_t hash = entry->hash;
    hashes_.erase(entry);
    Record* record = records_.find(hash, [object](const Record& r) { return r.object == object; });
    if (record != nullptr) records_.erase(record);
  }
  std::size_t size() const { return hashes_.size(); }

 private:
  struct Record {
    std::uint64_t hash = 0;
    const T* object = nullptr;
    std::weak_ptr<T> ref;
  };
  struct RecordKeys {
    static std::uint64_t key(const Record& r) { return r.hash; }
    static bool empty(const Record& r) { return r.object == nullptr; }
  };
  struct HashOf {
    const T* object = nullptr;
    std::uint64_t hash = 0;
  };
  static std::uint64_t address_key(const T* object) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(object));
  }
  struct HashOfKeys {
    static std::uint64_t key(const HashOf& e) { return address_key(e.object); }
    static bool empty(const HashOf& e) { return e.object == nullptr; }
  };
  FlatTable<Record, RecordKeys> records_;
  FlatTable<HashOf, HashOfKeys> hashes_;
};

class ModelFactory : public EnvObject, public std::enable_shared_from_this<ModelFactory> {
 public:
  using ValueTables = std::map<std::string, std::shared_ptr<FunctionValueImpl>>;
  using ParameterList = std::vector<std::shared_ptr<ParameterImpl>>;
  using Path = std::vector<std::string>;

  explicit ModelFactory(Environment& env);
  virtual ~ModelFactory();

  std::shared_ptr<ModelFactory> get_shared_ptr() { return shared_from_this(); }

  std::shared_ptr<TypeBase> make_boolean_type();
  std::shared_ptr<TypeBase> make_integer_type();
  std::shared_ptr<TypeBase> make_rational_type();
  std::shared_ptr<TypeBase> make_integer_type(const integer& lower, const integer& upper);
  std::shared_ptr<TypeBase> make_rational_type(const rational& lower, const rational& upper);
  std::shared_ptr<TypeBase> make_integer_type(const integer& bound, bool is_lower);
  std::shared_ptr<TypeBase> make_rational_type(const rational& bound, bool is_lower);
  std::shared_ptr<TypeBase> make_set_type(std::shared_ptr<TypeBase> element);
  std::shared_ptr<TypeBase> make_unresolved_type(const std::string& name);
  std::shared_ptr<UserTypeImpl> make_object_type();

  std::shared_ptr<UserTypeImpl> make_user_type(const std::string& name);
  std::shared_ptr<InstanceImpl> make_instance(const std::string& name,
                                              std::shared_ptr<UserTypeImpl> type);
  std::shared_ptr<FluentImpl> make_fluent(const std::string& name, std::shared_ptr<TypeBase> type,
                                          const Path& path, const ParameterList& parameters);
  std::shared_ptr<ConstantImpl> make_constant(const std::string& name,
                                              std::shared_ptr<TypeBase> type, const Path& path,
                                              const ParameterList& parameters,
                                              const ValueTables& values);
  std::shared_ptr<ActionImpl> make_action(
      const std::string& name, const Path& path, bool process, const ParameterList& parameters,
      const std::vector<Node*>& expressions,
      const std::vector<std::shared_ptr<SimulatedEffectImpl>>& simulated_effects);
  // The problem made of the parts: actions, fluents, constants, instances and
  // user types (each with its set type) are added in list order, then the
  // label orderings, the expressions (labelled containments also name their
  // label) and the metrics; an equal live problem is returned instead.
  std::shared_ptr<ProblemInstanceImpl> make_problem_instance(const ProblemParts& parts);
  // The same from the parts given one by one (tests and small builders).
  std::shared_ptr<ProblemInstanceImpl> make_problem_instance(
      std::vector<std::shared_ptr<ActionImpl>> actions,
      std::vector<std::shared_ptr<FluentImpl>> fluents,
      std::vector<std::shared_ptr<ConstantImpl>> constants,
      std::vector<std::shared_ptr<InstanceImpl>> instances,
      std::vector<std::shared_ptr<UserTypeImpl>> user_types, std::vector<Node*> expressions,
      std::vector<std::pair<Node*, Node*>> orderings,
      std::vector<std::shared_ptr<PlanQualityMetric>> metrics) {
    return make_problem_instance(ProblemParts{std::move(user_types), std::move(instances),
                                              std::move(fluents), std::move(constants),
                                              std::move(actions), std::move(expressions),
                                              std::move(metrics), std::move(orderings), nullptr});
  }

  // Called by the destructors of registered objects.
  void remove_user_type(const UserTypeImpl* object) { user_type_registry_.remove(object); }
  void remove_set_type(const SetTypeBase* object) { set_type_registry_.remove(object); }
  void remove_fluent(const FluentImpl* object) { fluent_registry_.remove(object); }
  void remove_constant(const ConstantImpl* object) { constant_registry_.remove(object); }
  void remove_action(const ActionImpl* object) { action_registry_.remove(object); }
  void remove_instance(const InstanceImpl* object) { instance_registry_.remove(object); }
  void remove_problem_instance(const ProblemInstanceImpl* object) {
    problem_registry_.remove(object);
  }

 private:
  struct BoundPairHash {
    template <typename Number>
    std::uint64_t operator()(const std::pair<Number, Number>& key) const;
  };
  struct OneSidedHash {
    template <typename Number>
    std::uint64_t operator()(const std::pair<Number, bool>& key) const;
  };
  struct TypeAddressHash {
    std::size_t operator()(const std::shared_ptr<TypeBase>& t) const {
      return std::hash<const TypeBase*>()(t.get());
    }
  };

  template <typename T, typename Hash, typename Equality>
  std::shared_ptr<T> intern(std::unique_ptr<T> fresh, Registry<T, Hash, Equality>& registry);

  std::shared_ptr<BooleanTypeBase> boolean_type_;
  std::shared_ptr<RationalTypeBase> rational_type_;
  std::unordered_map<std::pair<rational, rational>, std::shared_ptr<RationalTypeBase>,
                     BoundPairHash>
      bounded_rational_types_;
  std::unordered_map<std::pair<rational, bool>, std::shared_ptr<RationalTypeBase>, OneSidedHash>
      one_sided_rational_types_;
  std::shared_ptr<IntegerTypeBase> integer_type_;
  std::unordered_map<std::pair<integer, integer>, std::shared_ptr<IntegerTypeBase>, BoundPairHash>
      bounded_integer_types_;
  std::unordered_map<std::pair<integer, bool>, std::shared_ptr<IntegerTypeBase>, OneSidedHash>
      one_sided_integer_types_;
  std::unordered_map<std::shared_ptr<TypeBase>, std::shared_ptr<SetTypeBase>, TypeAddressHash>
      set_types_by_element_;
  Registry<SetTypeBase, SetTypeHash, SetTypeEquality> set_type_registry_;
  Registry<UserTypeImpl, UserTypeHash, UserTypeEquality> user_type_registry_;
  Registry<FluentImpl, FluentHash, FluentEquality> fluent_registry_;
  Registry<ConstantImpl, ConstantHash, ConstantEquality> constant_registry_;
  Registry<ActionImpl, ActionHash, ActionEquality> action_registry_;
  Registry<InstanceImpl, InstanceHash, InstanceEquality> instance_registry_;
  Registry<ProblemInstanceImpl, ProblemInstanceHash, ProblemInstanceEquality> problem_registry_;
  std::unordered_map<std::string, std::shared_ptr<UnresolvedType>> unresolved_types_;
  std::unordered_map<std::string, std::shared_ptr<SetTypeBase>> unresolved_set_types_;
  std::shared_ptr<UserTypeImpl> object_type_;
};

}  // namespace ruvex::model
