#pragma once
// Sorts of one term manager.
//
// A sort is simple (a positive identifier and a name) or compound (identifier
// 0 and a list of component sorts). Compound sorts are hash-consed by the
// universe: one object per structure, so everywhere else sorts are compared by
// pointer. The universe also holds the direct-supertype relation (Int below
// Real) and the special application sort "->" that heads every function sort
// [->, argument sorts..., result sort].

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "solver/base/exception.hpp"
#include "solver/base/handle_tag.hpp"
#include "solver/base/hashtable.hpp"

namespace zelk {

class TypeUniverse;

class Type {
 public:
  uint64_t get_id() const { return id_; }
  const std::string& get_name() const;
  size_t get_num_components() const { return components_.size(); }
  const std::vector<const Type*>& get_components() const { return components_; }
  const Type* get_component(size_t i) const;
  bool is_simple() const { return id_ != 0; }

  uint64_t hash() const;
  std::string to_str() const;

 private:
  friend class TypeUniverse;
  Type(uint64_t id, std::string name, std::vector<const Type*> components)
      : handle_tag_(HandleKind::kType),
        id_(id),
        name_(std::move(name)),
        components_(std::move(components)) {}

  // First: a type handle points here.
  HandleTag handle_tag_;
  uint64_t id_;
  std::string name_;
  std::vector<const Type*> components_;
};

std::ostream& operator<<(std::ostream& os, const Type* t);

class TypeUniverse {
 public:
  class error : public Exception {
   public:
    explicit error(const std::string& msg) : Exception(msg, true) {}
  };

  struct Type_hash {
    uint64_t operator()(const Type* t) const { return t->hash(); }
  };
  struct Type_eq {
    bool operator()(const Type* a, const Type* b) const { return datatype_equal(a, b); }
  };

  TypeUniverse();
  ~TypeUniverse();
  TypeUniverse(const TypeUniverse&) = delete;
  TypeUniverse& operator=(const TypeUniverse&) = delete;

  const Type* make_type(const std::string& name);
  const Type* make_type(const std::vector<const Type*>& components);
  const Type* get_application_type() const { return &application_type_; }
  // Whether `t` is one of this universe's live sorts, and not an equal sort
  // of another universe.
  bool holds(const Type* t) const;

  void set_subtype(const Type* super, const Type* sub);
  bool is_subtype(const Type* a, const Type* b) const;

  void remove_type(const Type* t);
  size_t gc(const hsh::HashSet<const Type*>& keep);

  static bool datatype_equal(const Type* a, const Type* b);

  size_t size() const { return types_.size(); }

 private:
  hsh::HashSet<const Type*, Type_hash, Type_eq> types_;
  hsh::HashMap<const Type*, const Type*> supertypes_;
  uint64_t next_id_;
  Type application_type_;
  hsh::HashSet<const Type*> removed_;
};

}  // namespace zelk
