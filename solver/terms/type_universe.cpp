/*
 * Creates, compares and frees the sorts of one term manager. Both forms of make_type insert into
 * types_, which compares by structure: simple sorts by id, compound ones component by component.
 * remove_type only takes a sort out of use and parks it in removed_; gc or the destructor deletes
 * it. The subtype relation maps a sort to its single direct supertype, and is_subtype climbs these
 * links.
 */
#include "solver/terms/type_universe.hpp"

#include <sstream>

namespace zelk {

const std::string& Type::get_name() const {
  if (id_ == 0) {
    throw TypeUniverse::error("Not a simple type!");
  }
  return name_;
}

const Type* Type::get_component(size_t i) const {
  if (id_ != 0) {
    throw TypeUniverse::error(to_str() + " is a simple type");
  }
  if (i >= components_.size()) {
    throw TypeUniverse::error(to_str() + " has not enough components");
  }
  return components_[i];
}

uint64_t Type::hash() const {
  if (id_ != 0) {
    return id_;
  }
  // The fold depends on component order, in step with datatype_equal. Components with ids 1 and 2
  // give 1, then 1 ^ (2 + 64 + 0) = 67; in the order 2, 1 the result is 131.
  uint64_t h = 0;
  for (const Type* c : components_) {
    h ^= c->hash() + h * 64 + h / 4;
  }
  return h;
}

std::string Type::to_str() const {
  if (id_ != 0) {
    if (!name_.empty()) {
      return name_;
    }
    return "T(" + std::to_string(id_) + ")";
  }
  std::string s = "<";
  for (const Type* c : components_) {
    s += c->to_str();
    s += ", ";
  }
  s += ">";
  return s;
}

std::ostream& operator<<(std::ostream& os, const Type* t) { return os << t->to_str(); }

// Id 0 marks compound sorts and 1 is the application sort, so named sorts start at 2. The
// application sort is a member and never enters types_, which is why holds tests for it
// separately.
TypeUniverse::TypeUniverse() : next_id_(2), application_type_(1, "->", {}) {}

TypeUniverse::~TypeUniverse() {
  for (const Type* t : types_) {
    delete t;
  }
  for (const Type* t : removed_) {
    delete t;
  }
}

bool TypeUniverse::datatype_equal(const Type* a, const Type* b) {
  if (a == b) {
    return true;
  }
  if (a->id_ != 0 || b->id_ != 0) {
    return a->id_ == b->id_;
  }
  if (a->components_.size() != b->components_.size()) {
    return false;
  }
  for (size_t i = 0; i < a->components_.size(); ++i) {
    if (!datatype_equal(a->components_[i], b->components_[i])) {
      return false;
    }
  }
  return true;
}

// Names are not looked up: two calls with the same name give two different sorts. The id advances
// only after the insertion succeeded.
const Type* TypeUniverse::make_type(const std::string& name) {
  Type* t = new Type(next_id_, name, {});
  try {
    types_.insert(t);
  } catch (...) {
    delete t;
    throw;
  }
  ++next_id_;
  return t;
}

bool TypeUniverse::holds(const Type* t) const {
  if (t == &application_type_) {
    return true;
  }
  if (types_.empty()) {
    return false;
  }
  auto it = types_.find(t);
  return it != types_.end() && *it == t;
}

const Type* TypeUniverse::make_type(const std::vector<const Type*>& components) {
  // A stack object is enough to probe the table; a heap sort is made only when no equal one
  // exists.
  Type candidate(0, std::string(), components);
  if (!types_.empty()) {
    auto it = types_.find(&candidate);
    if (it != types_.end()) {
      return *it;
    }
  }
  Type* t = new Type(0, std::string(), std::move(candidate.components_));
  try {
    types_.insert(t);
  } catch (...) {
    delete t;
    throw;
  }
  return t;
}

void TypeUniverse::set_subtype(const Type* super, const Type* sub) {
  if (super == &application_type_ || sub == &application_type_) {
    throw error("the special application type can't occur in the subtype relation");
  }
  // One supertype per sort, together with the cycle test below, guarantees that the climb in
  // is_subtype ends.
  if (supertypes_.find(sub) != supertypes_.end()) {
    throw error(sub->to_str() + " is already a subtype of another type");
  }
  if (is_subtype(super, sub)) {
    throw error(super->to_str() + " is a subtype of " + sub->to_str());
  }
  supertypes_.insert(std::make_pair(sub, super));
}

bool TypeUniverse::is_subtype(const Type* a, const Type* b) const {
  if (a == b) {
    return true;
  }
  const Type* cur = a;
  while (true) {
    auto it = supertypes_.find(cur);
    if (it == supertypes_.end()) {
      break;
    }
    cur = it->second;
    if (cur == b) {
      return true;
    }
  }
  // cur is now the topmost supertype of a, and only this one is compared by components. Each
  // position must be a subtype: with Int below Real, [->, Int] is below [->, Real].
  if (cur->id_ != 0) {
    return false;
  }
  if (cur->components_.empty() || b->id_ != 0 || b->components_.size() != cur->components_.size()) {
    return false;
  }
  for (size_t i = 0; i < cur->components_.size(); ++i) {
    if (!is_subtype(cur->components_[i], b->components_[i])) {
      return false;
    }
  }
  return true;
}

void TypeUniverse::remove_type(const Type* t) {
  // Entries that name t as their supertype stay until the next gc, which recognises them by
  // looking in removed_.
  removed_.insert(t);
  auto it = types_.find(t);
  if (it != types_.end() && *it == t) {
    types_.erase(t);
  }
  supertypes_.erase(t);
}

// A kept compound sort needs its components in `keep` too, because dropped sorts are deleted. The
// result also counts sorts parked earlier by remove_type.
size_t TypeUniverse::gc(const hsh::HashSet<const Type*>& keep) {
  uint64_t max_id = 1;
  std::vector<const Type*> dropped;
  for (const Type* t : types_) {
    if (keep.find(t) != keep.end()) {
      if (t->id_ > max_id) {
        max_id = t->id_;
      }
    } else {
      dropped.push_back(t);
    }
  }
  // Nothing is deleted yet: erasing a compound sort hashes its components, which may themselves be
  // dropped.
  for (const Type* t : dropped) {
    types_.erase(t);
    supertypes_.erase(t);
    removed_.insert(t);
  }
  // Ids above the largest kept one are given out again: if 2 and 5 stay, the next sort gets 6.
  next_id_ = max_id + 1;
  if (!removed_.empty()) {
    std::vector<const Type*> stale;
    for (const auto& entry : supertypes_) {
      if (removed_.find(entry.second) != removed_.end()) {
        stale.push_back(entry.first);
      }
    }
    for (const Type* t : stale) {
      supertypes_.erase(t);
    }
  }
  size_t count = 0;
  for (const Type* t : removed_) {
    delete t;
    ++count;
  }
  removed_.clear();
  return count;
}

}  // namespace zelk
