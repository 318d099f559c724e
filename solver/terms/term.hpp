#pragma once
// Terms and the term bank.
//
// A term is one block: its identifier, its symbol, then its children inline
// (as many as the symbol's arity). The bank is the unique table of terms of one
// term manager: equal applications are one object, so terms compare by
// pointer. Identifiers grow from 1 and a term's identifier is always greater
// than its children's. Blocks of arity 0 to 3 come from fixed-size pools;
// larger terms are heap blocks of their own.

#include <cstdint>
#include <string>
#include <vector>

#include "solver/base/hashtable.hpp"
#include "solver/base/memory_pool.hpp"
#include "solver/terms/signature.hpp"

namespace zelk {

class Term_ {
 public:
  Term_(size_t id, const Symbol* symbol) : id_(id), symbol_(symbol) {}

  uint64_t get_id() const { return id_; }
  const Symbol* get_symbol() const { return symbol_; }
  uint64_t get_arity() const { return symbol_->get_arity(); }
  const Term_* get_child(size_t i) const { return children()[i]; }
  void set_child(size_t i, const Term_* t) { children()[i] = t; }

  std::string to_str() const;
  std::string to_shallow_str() const;

 private:
  friend class TermBank;
  const Term_** children() { return reinterpret_cast<const Term_**>(this + 1); }
  const Term_* const* children() const { return reinterpret_cast<const Term_* const*>(this + 1); }

  uint64_t id_;
  const Symbol* symbol_;
};

static_assert(sizeof(Term_) == 2 * sizeof(void*), "children follow the two header words");

namespace hsh {
// Term-keyed tables hash by the term's identifier, not its address, so a
// table's layout does not depend on where terms are allocated.
template <>
struct hash<const Term_*> {
  uint64_t operator()(const Term_* t) const { return t->get_id(); }
};
}  // namespace hsh

// The unique table is open addressing with linear probing over a power-of-two
// array of slots; each slot keeps its term's hash beside the term, so a probe
// that meets another term compares hashes and reads no term, and growing the
// table moves slots without reading any term either. For a large bank every
// term lookup is a random access into memory far beyond the caches; this
// keeps it to one access for a new term and two for an existing one.
class TermBank {
 public:
  struct Term_hash {
    uint64_t operator()(const Term_* t) const;
  };
  struct Term_eq {
    bool operator()(const Term_* a, const Term_* b) const;
  };

  struct Slot {
    uint64_t hash;
    const Term_* term;  // null: a free slot
  };

  // Visits every live term, in slot order.
  class const_iterator {
   public:
    const_iterator(const Slot* at, const Slot* end) : at_(at), end_(end) { skip_free(); }
    const Term_* operator*() const { return at_->term; }
    const_iterator& operator++() {
      ++at_;
      skip_free();
      return *this;
    }
    bool operator==(const const_iterator& o) const { return at_ == o.at_; }
    bool operator!=(const const_iterator& o) const { return at_ != o.at_; }

   private:
    void skip_free() {
      while (at_ != end_ && at_->term == nullptr) ++at_;
    }
    const Slot* at_;
    const Slot* end_;
  };

  TermBank();
  ~TermBank();
  TermBank(const TermBank&) = delete;
  TermBank& operator=(const TermBank&) = delete;

  const Term_* make_term(const Symbol* symbol, const Term_* const* children);
  size_t size() const { return count_; }
  const_iterator begin() const { return {slots_, slots_ + mask_ + 1}; }
  const_iterator end() const { return {slots_ + mask_ + 1, slots_ + mask_ + 1}; }
  size_t remove_unseen(const std::vector<bool>& seen);

 private:
  void* take_block(size_t arity);
  void give_back(const Term_* t);
  size_t home_of(uint64_t hash) const;
  // A table of 2^bits free slots in place of the current one, which keeps
  // its terms only when `keep` is set.
  void resize(unsigned bits, bool keep);

  MemoryPool<sizeof(Term_), false> pool0_;
  MemoryPool<sizeof(Term_) + 1 * sizeof(void*), false> pool1_;
  MemoryPool<sizeof(Term_) + 2 * sizeof(void*), false> pool2_;
  MemoryPool<sizeof(Term_) + 3 * sizeof(void*), false> pool3_;
  Slot* slots_ = nullptr;
  uint64_t mask_ = 0;    // slots - 1
  unsigned shift_ = 64;  // 64 - log2(slots)
  size_t count_ = 0;
  size_t grow_at_ = 0;  // the count at which the table doubles
  // The terms of arity 4 and more, each a heap block of its own.
  std::vector<const Term_*> heap_terms_;
  uint64_t next_id_;
};

}  // namespace zelk
