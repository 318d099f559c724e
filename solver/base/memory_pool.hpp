// Fixed-size node allocator for the solver's tables and stores.
//
// A MemoryPool hands out nodes of N bytes from chunks that it allocates as
// one block each: the first 8 bytes of a chunk link it to the chunk allocated
// before it, then follow the chunk's nodes back to back. Free nodes form a
// singly linked list through their own first 8 bytes, so allocation and
// release are a pointer swap, and released nodes are handed out again
// last-released-first. Chunks grow by a factor up to a cap and are returned
// to the system only when the pool is destroyed.
//
// The nodes of the newest chunk that were never handed out are not linked
// into the free list; they are handed out in ascending address order after
// the free list is used up, which is the order a fully linked chunk would
// give. Linking a whole chunk up front writes every page of it, and a
// pool whose first chunk is large (a congruence engine's node pool holds
// about a megabyte) would pay that on every creation.
//
// The Boolean parameter is reserved for a variant the solver does not use.
#pragma once

#include <cstddef>
#include <cstdlib>

#include "solver/base/xmalloc.hpp"

namespace zelk {

template <std::size_t N, bool B = false>
class MemoryPool {
  static_assert(N >= sizeof(void*), "a node must hold the free-list link");

 public:
  MemoryPool(std::size_t next_chunk_size, float growth_factor, std::size_t chunk_cap)
      : next_chunk_size_(next_chunk_size), growth_factor_(growth_factor), chunk_cap_(chunk_cap) {}
  MemoryPool(const MemoryPool&) = delete;
  MemoryPool& operator=(const MemoryPool&) = delete;
  ~MemoryPool() {
    while (chunks_ != nullptr) {
      void* older = *static_cast<void**>(chunks_);
      std::free(chunks_);
      chunks_ = older;
    }
  }

  void* allocate() {
    if (free_ != nullptr) {
      void* node = free_;
      free_ = *static_cast<void**>(node);
      return node;
    }
    if (fresh_ == fresh_end_) return grow_pool();
    void* node = fresh_;
    fresh_ += N;
    return node;
  }
  void release(void* node) {
    *static_cast<void**>(node) = free_;
    free_ = node;
  }

  // Adds one chunk and returns its first node; the chunk's other nodes
  // follow it in ascending address order.
  void* grow_pool() {
    std::size_t n = next_chunk_size_ == 0 ? 1 : next_chunk_size_;
    char* chunk = xmalloc<char>(sizeof(void*) + n * N);
    *reinterpret_cast<void**>(chunk) = chunks_;
    chunks_ = chunk;
    std::size_t next = static_cast<std::size_t>(static_cast<float>(n) * growth_factor_);
    if (chunk_cap_ != 0 && next > chunk_cap_) next = chunk_cap_;
    next_chunk_size_ = next;
    char* first = chunk + sizeof(void*);
    fresh_ = first + N;
    fresh_end_ = first + n * N;
    return first;
  }

  std::size_t next_chunk_size() const { return next_chunk_size_; }

 private:
  std::size_t next_chunk_size_;
  float growth_factor_;
  std::size_t chunk_cap_;
  void* chunks_ = nullptr;
  void* free_ = nullptr;
  // The part of the newest chunk not yet handed out.
  char* fresh_ = nullptr;
  char* fresh_end_ = nullptr;
};

}  // namespace zelk
