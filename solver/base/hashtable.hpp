// The solver's chained hash table and its two faces, HashMap and HashSet.
//
// Every cache, index and memo table of the solver is one Hashtable: an array
// of bucket heads, each a singly linked chain of nodes taken from the table's
// own MemoryPool (chunks of 16 nodes doubling to 8192), so that inserting
// does not call the system allocator once per element and erasing or
// clearing recycles nodes at once. A node stays at its address until its
// element is erased: rehashing relinks nodes and never moves them, so
// references to stored values survive later insertions.
//
// A table starts with 31 buckets and, when an insertion call finds the load
// (elements / buckets, in single precision) above 0.7, first grows to the
// next size of a fixed prime table. The bucket of a key is its 64-bit hash
// modulo the number of buckets. Hashes: integers hash to themselves (int
// sign-extended), pointers to their address, strings by h = 5*h + c over
// their characters taken as signed bytes up to the first NUL, and structured
// keys through their `zelk::Hasher` specialisation.
//
// Not safe for concurrent use; the solver runs in its caller's thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "solver/base/memory_pool.hpp"

namespace zelk {

template <class T>
struct Hasher;

namespace hsh {

// Permitted bucket counts, ascending.
static constexpr std::size_t primes[28] = {
    31ul,       73ul,        151ul,       313ul,       643ul,        1291ul,       2593ul,
    5233ul,     10501ul,     21013ul,     42073ul,     84181ul,      168451ul,     337219ul,
    674701ul,   1349473ul,   2699299ul,   5398891ul,   10798093ul,   21596719ul,   43193641ul,
    86387383ul, 172775299ul, 345550609ul, 691101253ul, 1382202559ul, 2764405229ul, 4294867387ul};

inline std::uint64_t hash_c_string(const char* s) {
  std::uint64_t h = 0;
  for (; *s != '\0'; ++s)
    h = 5 * h + static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<signed char>(*s)));
  return h;
}

// Structured keys hash through their zelk::Hasher specialisation.
template <class T>
struct hash {
  std::uint64_t operator()(const T& v) const { return Hasher<T>()(v); }
};
template <class T>
struct hash<T*> {
  std::uint64_t operator()(const T* p) const { return reinterpret_cast<std::uintptr_t>(p); }
};
template <>
struct hash<unsigned long> {
  std::uint64_t operator()(unsigned long v) const { return v; }
};
template <>
struct hash<long> {
  std::uint64_t operator()(long v) const { return static_cast<std::uint64_t>(v); }
};
template <>
struct hash<unsigned int> {
  std::uint64_t operator()(unsigned int v) const { return v; }
};
template <>
struct hash<int> {
  std::uint64_t operator()(int v) const {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(v));
  }
};
template <>
struct hash<const char*> {
  std::uint64_t operator()(const char* s) const { return hash_c_string(s); }
};
template <>
struct hash<char*> {
  std::uint64_t operator()(const char* s) const { return hash_c_string(s); }
};
// A standard string hashes through its C-string view: characters after an
// embedded NUL do not contribute (equality still compares all of them).
template <>
struct hash<std::string> {
  std::uint64_t operator()(const std::string& s) const { return hash_c_string(s.c_str()); }
};

template <class K, class V>
struct GetKey_pair {
  const K& operator()(const std::pair<K, V>& p) const { return p.first; }
};
template <class T>
struct GetKey_identity {
  const T& operator()(const T& v) const { return v; }
};

template <class Value, class GetKey, class Key, class Hash, class Eq>
class Hashtable {
 public:
  struct Bucket {
    Bucket* next;
    Value value;
  };
  static_assert(alignof(Bucket) <= alignof(void*), "pool nodes are aligned to 8 bytes");

  static constexpr std::size_t initial_buckets = 31;
  static constexpr double max_load = 0.7;

  class Iter {
   public:
    Iter() = default;
    Iter(Bucket* const* buckets, std::size_t nbuckets, std::size_t index, Bucket* node)
        : buckets_(buckets), nbuckets_(nbuckets), index_(index), node_(node) {}
    Value& operator*() const { return node_->value; }
    Value* operator->() const { return &node_->value; }
    Iter& operator++() {
      node_ = node_->next;
      if (node_ == nullptr) adjust();
      return *this;
    }
    // Moves to the head of the next non-empty bucket, or to the end.
    void adjust() {
      for (++index_; index_ < nbuckets_; ++index_) {
        if (buckets_[index_] != nullptr) {
          node_ = buckets_[index_];
          return;
        }
      }
      node_ = nullptr;
    }
    bool operator==(const Iter& o) const { return node_ == o.node_; }
    bool operator!=(const Iter& o) const { return node_ != o.node_; }
    std::size_t bucket_index() const { return index_; }
    Bucket* node() const { return node_; }

   private:
    Bucket* const* buckets_ = nullptr;
    std::size_t nbuckets_ = 0;
    std::size_t index_ = 0;
    Bucket* node_ = nullptr;
  };
  using iterator = Iter;
  using const_iterator = Iter;

  explicit Hashtable(const Hash& h = Hash(), const Eq& e = Eq())
      : pool_(16, 2.0f, 8192), hash_(h), eq_(e), buckets_(initial_buckets, nullptr) {}

  Hashtable(const Hashtable& o)
      : pool_(16, 2.0f, 8192), hash_(o.hash_), eq_(o.eq_), buckets_(o.buckets_.size(), nullptr) {
    try {
      copy_chains(o);
    } catch (...) {
      destroy_all();
      throw;
    }
  }

  // The previous content is destroyed (its nodes return to the pool), then
  // the table becomes an exact copy of the source, bucket layout included.
  Hashtable& operator=(const Hashtable& o) {
    if (this == &o) return *this;
    clear(false);
    buckets_.resize(o.buckets_.size(), nullptr);
    hash_ = o.hash_;
    eq_ = o.eq_;
    copy_chains(o);
    return *this;
  }

  ~Hashtable() { destroy_all(); }

  Iter find(const Key& key) const {
    if (count_ == 0) return end();
    std::size_t index = hash_(key) % buckets_.size();
    for (Bucket* b = buckets_[index]; b != nullptr; b = b->next)
      if (eq_(GetKey()(b->value), key)) return Iter(buckets_.data(), buckets_.size(), index, b);
    return end();
  }

  std::pair<Iter, bool> insert(const Value& value) {
    std::size_t index;
    Bucket* node;
    bool inserted = do_insert(value, &index, &node);
    return {Iter(buckets_.data(), buckets_.size(), index, node), inserted};
  }

  bool do_insert(const Value& value, std::size_t* index_out, Bucket** node_out) {
    maybe_rehash();
    const Key& key = GetKey()(value);
    std::size_t index = hash_(key) % buckets_.size();
    *index_out = index;
    for (Bucket* b = buckets_[index]; b != nullptr; b = b->next) {
      if (eq_(GetKey()(b->value), key)) {
        *node_out = b;
        return false;
      }
    }
    Bucket* node = new_Bucket(value);
    node->next = buckets_[index];
    buckets_[index] = node;
    ++count_;
    *node_out = node;
    return true;
  }

  Bucket* new_Bucket(const Value& value) {
    void* mem = pool_.allocate();
    try {
      return new (mem) Bucket{nullptr, value};
    } catch (...) {
      pool_.release(mem);
      throw;
    }
  }

  std::size_t erase(const Key& key) {
    if (count_ == 0) return 0;
    std::size_t index = hash_(key) % buckets_.size();
    Bucket** link = &buckets_[index];
    for (Bucket* b = *link; b != nullptr; link = &b->next, b = b->next) {
      if (eq_(GetKey()(b->value), key)) {
        *link = b->next;
        free_node(b);
        --count_;
        return 1;
      }
    }
    return 0;
  }

  // Erases the element at `pos` and returns the position of the next one.
  Iter erase(Iter pos) {
    Bucket* target = pos.node();
    std::size_t index = pos.bucket_index();
    Bucket** link = &buckets_[index];
    while (*link != target) link = &(*link)->next;
    Bucket* next = target->next;
    *link = next;
    free_node(target);
    --count_;
    Iter it(buckets_.data(), buckets_.size(), index, next);
    if (next == nullptr) it.adjust();
    return it;
  }

  // Removes every element; the number of buckets stays. With `release` the
  // bucket array is also reallocated, trimming spare capacity.
  void clear(bool release = false) {
    // An empty table has only empty buckets: a table cleared on every call of
    // a hot path must not pay for a bucket array that once grew large.
    if (count_ == 0 && !release) return;
    for (Bucket*& head : buckets_) {
      Bucket* b = head;
      while (b != nullptr) {
        Bucket* next = b->next;
        free_node(b);
        b = next;
      }
      head = nullptr;
    }
    count_ = 0;
    if (release) std::vector<Bucket*>(buckets_.size(), nullptr).swap(buckets_);
  }

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  std::size_t bucket_count() const { return buckets_.size(); }
  std::size_t pool_next_chunk_size() const { return pool_.next_chunk_size(); }

  Iter begin() const {
    Iter it(buckets_.data(), buckets_.size(), 0, buckets_.empty() ? nullptr : buckets_[0]);
    if (!buckets_.empty() && buckets_[0] == nullptr) it.adjust();
    return it;
  }
  Iter end() const { return Iter(buckets_.data(), buckets_.size(), buckets_.size(), nullptr); }

 protected:
  // Grows the bucket array when the load exceeds the limit; run at the start
  // of every insertion call, before the key is looked up.
  void maybe_rehash() {
    std::size_t b = buckets_.size();
    float load = static_cast<float>(count_) / static_cast<float>(b);
    if (!(static_cast<double>(load) > max_load)) return;
    const std::size_t* p = std::lower_bound(std::begin(primes), std::end(primes), b + 1);
    std::size_t nb = p == std::end(primes) ? primes[27] : *p;
    std::vector<Bucket*> fresh(nb, nullptr);
    for (Bucket* head : buckets_) {
      Bucket* node = head;
      while (node != nullptr) {
        Bucket* next = node->next;
        std::size_t index = hash_(GetKey()(node->value)) % nb;
        node->next = fresh[index];
        fresh[index] = node;
        node = next;
      }
    }
    buckets_.swap(fresh);
  }

  void free_node(Bucket* b) {
    b->value.~Value();
    pool_.release(b);
  }

  void copy_chains(const Hashtable& o) {
    for (std::size_t i = 0; i < o.buckets_.size(); ++i) {
      Bucket** tail = &buckets_[i];
      for (Bucket* b = o.buckets_[i]; b != nullptr; b = b->next) {
        Bucket* node = new_Bucket(b->value);
        *tail = node;
        tail = &node->next;
        ++count_;
      }
    }
  }

  void destroy_all() {
    for (Bucket* head : buckets_) {
      while (head != nullptr) {
        Bucket* next = head->next;
        free_node(head);
        head = next;
      }
    }
    count_ = 0;
  }

  MemoryPool<sizeof(Bucket)> pool_;
  Hash hash_;
  Eq eq_;
  std::vector<Bucket*> buckets_;
  std::size_t count_ = 0;
};

template <class K, class V, class Hash = hash<K>, class Eq = std::equal_to<K>>
class HashMap : public Hashtable<std::pair<K, V>, GetKey_pair<K, V>, K, Hash, Eq> {
  using Base = Hashtable<std::pair<K, V>, GetKey_pair<K, V>, K, Hash, Eq>;
  using Bucket = typename Base::Bucket;

 public:
  using Base::Base;

  // The mapped value of `key`, inserted default-constructed when absent.
  V& operator[](const K& key) {
    this->maybe_rehash();
    std::size_t index = this->hash_(key) % this->buckets_.size();
    for (Bucket* b = this->buckets_[index]; b != nullptr; b = b->next)
      if (this->eq_(b->value.first, key)) return b->value.second;
    void* mem = this->pool_.allocate();
    Bucket* node;
    try {
      node = new (mem) Bucket{nullptr, std::pair<K, V>(key, V())};
    } catch (...) {
      this->pool_.release(mem);
      throw;
    }
    node->next = this->buckets_[index];
    this->buckets_[index] = node;
    ++this->count_;
    return node->value.second;
  }
};

template <class T, class Hash = hash<T>, class Eq = std::equal_to<T>>
class HashSet : public Hashtable<T, GetKey_identity<T>, T, Hash, Eq> {
  using Base = Hashtable<T, GetKey_identity<T>, T, Hash, Eq>;

 public:
  using Base::Base;
};

}  // namespace hsh
}  // namespace zelk
