#pragma once
// Containers keyed by arithmetic variable.
//
// The simplex and its tableau index everything by arithmetic variable: a
// positive int handed out densely from 1. Three shapes cover every use:
//   - VarSet: a sorted vector with lazy deletion, for sets that keep losing
//     and regaining the same members (touched variables, the columns of the
//     tableau). An erased entry keeps its place with its low bit set, so
//     erasing is a binary search and a bit flip, re-inserting it is another,
//     and the vector is compacted only once erased entries outnumber the live
//     ones three to one.
//   - VarSparseSet: a plain sorted vector (the basic variables that may
//     violate their bounds, scanned in ascending order).
//   - VarMap: a dense vector indexed by variable that grows on access, with
//     one presence byte per slot when the second flag is set.
// All of them are single-threaded value types.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

namespace zelk::la {

class VarSet {
 public:
  // The variable times 2, plus 1 when the entry is erased.
  struct VarFlag {
    std::int32_t word;
    int var() const { return word >> 1; }
    bool erased() const { return (word & 1) != 0; }
  };

  // Stands on a live entry or at the end; skips erased entries.
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = int;
    using difference_type = std::ptrdiff_t;
    using pointer = const int*;
    using reference = int;

    iterator() = default;
    iterator(const VarFlag* cur, const VarFlag* end) : cur_(cur), end_(end) { skip(); }
    int operator*() const { return cur_->var(); }
    iterator& operator++() {
      ++cur_;
      skip();
      return *this;
    }
    bool operator==(const iterator& o) const { return cur_ == o.cur_; }
    bool operator!=(const iterator& o) const { return cur_ != o.cur_; }

   private:
    void skip() {
      while (cur_ != end_ && cur_->erased()) ++cur_;
    }
    const VarFlag* cur_ = nullptr;
    const VarFlag* end_ = nullptr;
  };

  std::pair<iterator, bool> insert(int v) {
    std::size_t pos = lower_bound(v);
    if (pos < entries_.size() && entries_[pos].var() == v) {
      bool revived = entries_[pos].erased();
      if (revived) {
        entries_[pos].word &= ~1;
        ++live_;
      }
      return {at(pos), revived};
    }
    entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(pos), VarFlag{2 * v});
    ++live_;
    return {at(pos), true};
  }

  // Inserts every variable of a range of another set.
  template <class It>
  void insert(It first, It last) {
    for (; first != last; ++first) insert(*first);
  }

  // Adds every live member of `other` in one merge pass.
  void insert_all(const VarSet& other);
  // Adds, or removes, the members of an ascending list in one merge pass.
  void insert_sorted(const std::vector<int>& vars);
  void erase_sorted(const std::vector<int>& gone);

  bool erase(int v) {
    std::size_t pos = lower_bound(v);
    if (pos == entries_.size() || entries_[pos].var() != v || entries_[pos].erased()) return false;
    entries_[pos].word |= 1;
    --live_;
    if (4 * live_ < entries_.size()) compact();
    return true;
  }

  bool contains(int v) const {
    std::size_t pos = lower_bound(v);
    return pos < entries_.size() && entries_[pos].var() == v && !entries_[pos].erased();
  }

  iterator begin() const { return iterator(data(), data() + entries_.size()); }
  iterator end() const { return iterator(data() + entries_.size(), data() + entries_.size()); }
  std::size_t size() const { return live_; }
  bool empty() const { return live_ == 0; }
  // Live and erased entries together.
  std::size_t num_entries() const { return entries_.size(); }
  void clear() {
    entries_.clear();
    live_ = 0;
  }

 private:
  const VarFlag* data() const { return entries_.data(); }
  iterator at(std::size_t pos) const { return iterator(data() + pos, data() + entries_.size()); }
  // First entry whose variable is not below v, erased entries included.
  std::size_t lower_bound(int v) const { return lower_bound_from(0, v); }
  // The same, searching only from position lo on.
  std::size_t lower_bound_from(std::size_t lo, int v) const {
    std::size_t hi = entries_.size();
    while (lo < hi) {
      std::size_t mid = (lo + hi) / 2;
      if (entries_[mid].var() < v)
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo;
  }
  // Merges of fewer than one member per this many entries search instead of walking.
  static constexpr std::size_t kSearchRatio = 8;
  void compact();
  template <class Get>
  void merge_in(std::size_t n, Get get);

  std::vector<VarFlag> entries_;
  std::size_t live_ = 0;
};

class VarSparseSet {
 public:
  using iterator = std::vector<int>::const_iterator;

  std::pair<iterator, bool> insert(int v) {
    auto it = std::lower_bound(vars_.begin(), vars_.end(), v);
    if (it != vars_.end() && *it == v) return {it, false};
    it = vars_.insert(it, v);
    return {it, true};
  }
  bool erase(int v) {
    auto it = std::lower_bound(vars_.begin(), vars_.end(), v);
    if (it == vars_.end() || *it != v) return false;
    vars_.erase(it);
    return true;
  }
  bool contains(int v) const { return std::binary_search(vars_.begin(), vars_.end(), v); }
  // Removes every member of the ascending list `gone` in one merge pass.
  void erase_sorted(const std::vector<int>& gone);

  iterator begin() const { return vars_.begin(); }
  iterator end() const { return vars_.end(); }
  std::size_t size() const { return vars_.size(); }
  bool empty() const { return vars_.empty(); }
  void clear() { vars_.clear(); }

 private:
  std::vector<int> vars_;
};

// Dense map from a non-negative variable to a T. Access past the end grows
// the map to the larger of twice its size and key + 1. With Presence set, one
// byte per slot records which keys are present; without, every slot below the
// size is a key. The first flag is kept for the instances' shape and has no
// other effect.
template <class T, bool Flag1, bool Presence>
class VarMap {
 public:
  class KeyIterator {
   public:
    KeyIterator(const VarMap* m, std::size_t pos) : map_(m), pos_(pos) { advance(); }
    int operator*() const { return static_cast<int>(pos_); }
    KeyIterator& operator++() {
      ++pos_;
      advance();
      return *this;
    }
    // Both sides first move on to their next present key, so an iterator
    // whose key was erased meanwhile is still valid.
    bool operator!=(KeyIterator& o) {
      advance();
      o.advance();
      return pos_ != o.pos_;
    }
    bool operator==(KeyIterator& o) { return !(*this != o); }

   private:
    void advance() {
      if constexpr (Presence) {
        while (pos_ < map_->values_.size() && map_->presence_[pos_] == 0) ++pos_;
      }
    }
    const VarMap* map_;
    std::size_t pos_;
  };

  class VarMapIterator {
   public:
    VarMapIterator(VarMap* m, std::size_t pos) : map_(m), pos_(pos) { advance(); }
    // Stores (key, copy of the value) in the iterator and returns it.
    std::pair<int, T>& operator*() {
      current_ = {static_cast<int>(pos_), map_->values_[pos_]};
      return current_;
    }
    std::pair<int, T>* operator->() { return &**this; }
    VarMapIterator& operator++() {
      ++pos_;
      advance();
      return *this;
    }
    bool operator!=(VarMapIterator& o) {
      advance();
      o.advance();
      return pos_ != o.pos_;
    }
    bool operator==(VarMapIterator& o) { return !(*this != o); }
    int key() const { return static_cast<int>(pos_); }

   private:
    void advance() {
      if constexpr (Presence) {
        while (pos_ < map_->values_.size() && map_->presence_[pos_] == 0) ++pos_;
      }
    }
    VarMap* map_;
    std::size_t pos_;
    std::pair<int, T> current_;
  };

  T& operator[](int key) {
    std::size_t k = static_cast<std::size_t>(key);
    if (k >= values_.size()) grow(std::max(2 * values_.size(), k + 1));
    if constexpr (Presence) {
      if (presence_[k] == 0) {
        presence_[k] = 1;
        ++present_;
      }
    }
    return values_[k];
  }
  // The slot of a key below the size, without growing or marking it.
  const T& get(int key) const { return values_[static_cast<std::size_t>(key)]; }
  T& get(int key) { return values_[static_cast<std::size_t>(key)]; }

  bool contains(int key) const {
    std::size_t k = static_cast<std::size_t>(key);
    if (k >= values_.size()) return false;
    if constexpr (Presence) return presence_[k] != 0;
    return true;
  }

  VarMapIterator find(int key) {
    return contains(key) ? VarMapIterator(this, static_cast<std::size_t>(key)) : end();
  }
  VarMapIterator begin() { return VarMapIterator(this, 0); }
  VarMapIterator end() { return VarMapIterator(this, values_.size()); }
  KeyIterator key_begin() const { return KeyIterator(this, 0); }
  KeyIterator key_end() const { return KeyIterator(this, values_.size()); }

  bool key_erase(int key) {
    static_assert(Presence, "only presence-tracking maps erase keys");
    if (!contains(key)) return false;
    std::size_t k = static_cast<std::size_t>(key);
    values_[k] = T();
    presence_[k] = 0;
    --present_;
    return true;
  }

  // Sets the size to n: new slots hold the default value, slots beyond are destroyed.
  void resize(std::size_t n) {
    if constexpr (Presence) {
      for (std::size_t k = n; k < values_.size(); ++k) present_ -= presence_[k];
      presence_.resize(n, 0);
    }
    values_.resize(n);
  }

  std::size_t size() const { return values_.size(); }
  std::size_t num_present() const { return present_; }
  void clear() {
    values_.clear();
    presence_.clear();
    present_ = 0;
  }

 private:
  void grow(std::size_t n) {
    values_.resize(n);
    if constexpr (Presence) presence_.resize(n, 0);
  }

  std::vector<T> values_;
  std::vector<unsigned char> presence_;
  std::size_t present_ = 0;
};

}  // namespace zelk::la
