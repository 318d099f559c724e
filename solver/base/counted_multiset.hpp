#pragma once
// A multiset of keys: each key with its number of occurrences.
//
// Solvers that register the subterms of every atom they are told keep such
// counts, so that a term stays registered while any atom that contains it is
// still told and goes with the last one. It is one HashMap from key to count:
// iteration visits each distinct key once, in the table's order, and a key
// leaves the table when its count drops to zero.
#include <cstddef>
#include <utility>

#include "solver/base/hashtable.hpp"

namespace zelk {

template <class K, class Hash = hsh::hash<K>>
class CountedMultiset {
  using Map = hsh::HashMap<K, std::size_t, Hash>;

 public:
  using iterator = typename Map::Iter;

  // Adds one occurrence; `second` is true when the key was not there.
  std::pair<iterator, bool> insert(const K& key) {
    auto r = map_.insert(std::make_pair(key, std::size_t{0}));
    ++r.first->second;
    return r;
  }

  // Takes one occurrence away, dropping the key at zero; false (and nothing
  // changed) when the key is absent.
  bool erase(const K& key) {
    auto it = map_.find(key);
    if (it == map_.end()) return false;
    if (--it->second == 0) map_.erase(it);
    return true;
  }

  std::size_t count(const K& key) const {
    auto it = map_.find(key);
    return it == map_.end() ? 0 : it->second;
  }
  bool contains(const K& key) const { return map_.find(key) != map_.end(); }
  // The number of distinct keys.
  std::size_t size() const { return map_.size(); }
  bool empty() const { return map_.empty(); }
  void clear() { map_.clear(); }

  // Iteration yields (key, count) pairs, one per distinct key.
  iterator begin() const { return map_.begin(); }
  iterator end() const { return map_.end(); }

 private:
  Map map_;
};

}  // namespace zelk
