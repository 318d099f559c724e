// A hash map from nodes to values, the memo of every expression walker.
//
// Keys are node pointers placed by node identifier. Identifiers are dense and
// follow the order in which nodes were built, so a walk, which meets children
// before parents, mostly visits neighbouring identifiers. The map keeps that
// locality: eight consecutive identifiers share one page (their keys and
// values side by side), and only pages are hashed, by page number (the
// system-wide node hash of the identifier, shifted), in an open-addressing
// table of (page number, page) slots where eight consecutive pages sit side
// by side and groups of them are spread. A dense walk of n nodes thus touches
// about n/64 table lines and n/8 pages in the order they were made, instead of
// n slots scattered over a table twice the size: on large DAGs the per-node cost stays that of a
// small one, where a table of one slot per node falls out of the caches.
//
// Values live in their page and pages never move (they are cut in order
// from chunks that double up to 2 MiB), so references to values stay valid
// while the map grows, and growing only moves the small table slots. Chunks
// and the table come from a ScratchPool when the map has one, and go back to
// it when the map is cleared or destroyed: the next map of the same pool
// reuses warm memory, and a map allocates nothing per entry. Two different
// nodes with one identifier (nodes of two stores in one map) are kept exactly
// as well: the later one goes to a side table.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "planner/expressions/hash.hpp"
#include "planner/expressions/node.hpp"
#include "planner/expressions/scratch_pool.hpp"

namespace ruvex {

template <typename T>
class NodeMap {
 public:
  // Blocks straight from the allocator.
  NodeMap() = default;
  // Blocks from `pool`, which must outlive the map.
  explicit NodeMap(ScratchPool* pool) : pool_(pool) {}
  NodeMap(const NodeMap&) = delete;
  NodeMap& operator=(const NodeMap&) = delete;
  ~NodeMap() { release(); }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  T* find(const Node* key) {
    const std::uint64_t id = NodePtrHash()(key);
    Page* p = page(id >> kPageBits);
    if (p == nullptr) return nullptr;
    const std::size_t k = static_cast<std::size_t>(id & kPageMask);
    if (p->keys[k] == key) return p->value(k);
    if (p->keys[k] == nullptr || others_.empty()) return nullptr;
    auto it = others_.find(key);
    return it == others_.end() ? nullptr : &it->second;
  }
  const T* find(const Node* key) const { return const_cast<NodeMap*>(this)->find(key); }
  bool contains(const Node* key) const { return find(key) != nullptr; }

  // Inserts a value built from args unless the key is present; returns the
  // entry and whether it was inserted.
  template <typename... Args>
  std::pair<T*, bool> try_emplace(const Node* key, Args&&... args) {
    const std::uint64_t id = NodePtrHash()(key);
    Page& p = page_for(id >> kPageBits);
    const std::size_t k = static_cast<std::size_t>(id & kPageMask);
    if (p.keys[k] == key) return {p.value(k), false};
    if (p.keys[k] != nullptr) {
      auto [it, inserted] = others_.try_emplace(key, std::forward<Args>(args)...);
      size_ += inserted ? 1 : 0;
      return {&it->second, inserted};
    }
    ::new (static_cast<void*>(p.storage[k])) T(std::forward<Args>(args)...);
    p.keys[k] = key;  // only once the value exists
    ++size_;
    return {p.value(k), true};
  }

  // Removes every entry and destroys the values; the map stays usable.
  void clear() {
    release();
    slots_ = nullptr;
    capacity_ = 0;
    shift_ = 64;
    pages_ = 0;
    last_number_ = 0;
    last_page_ = nullptr;
    chunks_ = nullptr;
    free_ = end_ = nullptr;
    next_chunk_bytes_ = kFirstChunkBytes;
    size_ = 0;
  }

 private:
  static constexpr unsigned kPageBits = 3;
  static constexpr std::uint64_t kPageMask = (std::uint64_t{1} << kPageBits) - 1;
  static constexpr std::size_t kPageSlots = std::size_t{1} << kPageBits;
  static constexpr unsigned kGroupBits = 3;
  static constexpr std::uint64_t kGroupMask = (std::uint64_t{1} << kGroupBits) - 1;

  struct Page {
    const Node* keys[kPageSlots];  // null: no value in this place
    alignas(T) unsigned char storage[kPageSlots][sizeof(T)];
    T* value(std::size_t k) { return std::launder(reinterpret_cast<T*>(storage[k])); }
  };
  struct Slot {
    std::uint64_t number;  // page number + 1; 0 marks an empty slot
    Page* page;
  };
  // The start of every chunk: chunks are chained for release.
  struct alignas(Page) Chunk {
    Chunk* next;
    std::size_t bytes;
  };
  static_assert(alignof(Page) <= 64, "scratch blocks are 64-byte aligned");
  // Chunks double from 1 KiB (enough for a small walk) to a huge page (a
  // large walk's memo then costs few fresh pages and address translations),
  // and hold at least one page of large values.
  static constexpr std::size_t kFirstChunkBytes =
      std::bit_ceil(std::max<std::size_t>(1024, sizeof(Chunk) + sizeof(Page)));
  static constexpr std::size_t kLastChunkBytes =
      std::max<std::size_t>(kHugePageBytes, kFirstChunkBytes);

  // Eight consecutive pages (64 identifiers) have neighbouring slots, so a
  // dense walk meets a new table line once per 64 nodes; the groups are
  // spread by Fibonacci hashing (the top bits of the product depend on every
  // bit of the group number, so neighbouring and strided groups start far
  // apart).
  std::size_t home(std::uint64_t number) const {
    const std::uint64_t group = ((number >> kGroupBits) * kHashMultiplier) >> (shift_ + kGroupBits);
    return static_cast<std::size_t>((group << kGroupBits) | (number & kGroupMask));
  }

  Page* page(std::uint64_t number) {
    if (number + 1 == last_number_) return last_page_;
    if (slots_ == nullptr) return nullptr;
    std::size_t i = home(number);
    while (slots_[i].number != number + 1 && slots_[i].number != 0) i = (i + 1) & (capacity_ - 1);
    // An absent page is remembered as absent too: only page_for makes pages,
    // and it updates what is remembered.
    last_number_ = number + 1;
    last_page_ = slots_[i].page;
    return last_page_;
  }

  Page& page_for(std::uint64_t number) {
    if (number + 1 == last_number_ && last_page_ != nullptr) return *last_page_;
    if ((pages_ + 1) * 2 > capacity_) grow();
    std::size_t i = home(number);
    for (;; i = (i + 1) & (capacity_ - 1)) {
      Slot& s = slots_[i];
      if (s.number == number + 1) break;
      if (s.number == 0) {
        slots_[i] = Slot{number + 1, new_page()};
        ++pages_;
        break;
      }
    }
    last_number_ = slots_[i].number;
    last_page_ = slots_[i].page;
    return *last_page_;
  }

  Page* new_page() {
    if (static_cast<std::size_t>(end_ - free_) < sizeof(Page)) {
      const std::size_t bytes = next_chunk_bytes_;
      Chunk* chunk = ::new (ScratchPool::take(pool_, bytes)) Chunk{chunks_, bytes};
      chunks_ = chunk;
      free_ = reinterpret_cast<unsigned char*>(chunk) + sizeof(Chunk);
      end_ = reinterpret_cast<unsigned char*>(chunk) + bytes;
      if (next_chunk_bytes_ < kLastChunkBytes) next_chunk_bytes_ *= 2;
    }
    Page* p = ::new (static_cast<void*>(free_)) Page;
    std::memset(p->keys, 0, sizeof(p->keys));
    free_ += sizeof(Page);
    return p;
  }

  void grow() {
    const std::size_t cap = capacity_ == 0 ? 16 : capacity_ * 2;
    Slot* fresh = static_cast<Slot*>(ScratchPool::take(pool_, cap * sizeof(Slot)));
    std::memset(static_cast<void*>(fresh), 0, cap * sizeof(Slot));
    Slot* old = slots_;
    const std::size_t old_cap = capacity_;
    slots_ = fresh;
    capacity_ = cap;
    shift_ = static_cast<unsigned>(std::countl_zero(static_cast<std::uint64_t>(cap - 1)));
    for (std::size_t j = 0; j < old_cap; ++j) {
      if (old[j].number == 0) continue;
      std::size_t i = home(old[j].number - 1);
      while (slots_[i].number != 0) i = (i + 1) & (cap - 1);
      slots_[i] = old[j];
    }
    ScratchPool::give(pool_, old, old_cap * sizeof(Slot));
  }

  // Destroys the values and gives every block back.
  void release() noexcept {
    if constexpr (!std::is_trivially_destructible_v<T>) {
      for (std::size_t j = 0; j < capacity_; ++j) {
        Page* p = slots_[j].page;
        if (slots_[j].number == 0) continue;
        for (std::size_t k = 0; k < kPageSlots; ++k) {
          if (p->keys[k] != nullptr) p->value(k)->~T();
        }
      }
    }
    others_.clear();
    ScratchPool::give(pool_, slots_, capacity_ * sizeof(Slot));
    for (Chunk* c = chunks_; c != nullptr;) {
      Chunk* next = c->next;
      ScratchPool::give(pool_, c, c->bytes);
      c = next;
    }
  }

  ScratchPool* pool_ = nullptr;
  Slot* slots_ = nullptr;
  std::size_t capacity_ = 0;  // a power of two, or 0 before the first entry
  unsigned shift_ = 64;       // 64 - log2(capacity): the top bits give a slot's home
  std::size_t pages_ = 0;
  // The page met last (its number + 1, 0 for none; null when it was absent):
  // a walk meets the identifiers of one page one after the other, and pages
  // never move.
  std::uint64_t last_number_ = 0;
  Page* last_page_ = nullptr;
  Chunk* chunks_ = nullptr;        // the newest first
  unsigned char* free_ = nullptr;  // the unused rest of the newest chunk
  unsigned char* end_ = nullptr;
  std::size_t next_chunk_bytes_ = kFirstChunkBytes;
  std::size_t size_ = 0;
  // Entries whose identifier's place is held by another node (node-based:
  // their values never move either).
  std::unordered_map<const Node*, T> others_;
};

}  // namespace ruvex
