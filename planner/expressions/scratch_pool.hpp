// Working memory that walkers give back instead of freeing.
//
// A walker's memo and stack grow with the DAG it walks and die with the
// walker, and most walkers live for one call. Freed to the allocator, a large
// memo's blocks go back to the kernel (they are above malloc's mmap and trim
// thresholds), and the next walker takes fresh pages again: every page the
// process takes from the kernel costs a fault and a zeroing, which on a
// virtual machine costs up to a hundred times a cached access per byte. The
// pool instead keeps every block given back, by power-of-two size, and hands
// it to the next walker of the same environment: repeated walks of a large
// DAG run on warm memory, and the many walkers of a reader that each walk a
// few nodes allocate nothing once the pool holds their few small blocks.
//
// The pool belongs to an environment's node store and is shared (by
// reference count) with every memo and stack that draws on it, so one that
// outlives the store still gives its blocks back safely. Blocks are 64-byte
// aligned raw memory; what lives in them is the user's business. Like the
// node store, a pool serves one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace ruvex {

class Environment;

class ScratchPool {
 public:
  ScratchPool() = default;
  ScratchPool(const ScratchPool&) = delete;
  ScratchPool& operator=(const ScratchPool&) = delete;
  ~ScratchPool();

  // The size a request for `bytes` is served with: the next power of two,
  // at least kMinBytes.
  static std::size_t rounded(std::size_t bytes);

  // A block of rounded(bytes) bytes, reused when one of that size was given
  // back. Throws std::bad_alloc when memory runs out.
  void* take(std::size_t bytes);
  // Gives back a block taken with the same `bytes` (or its rounded size).
  void give(void* block, std::size_t bytes) noexcept;

  // Bytes held for reuse (given back and not taken again).
  std::size_t idle_bytes() const { return idle_bytes_; }

  static constexpr std::size_t kMinBytes = 256;

  // Raw blocks without a pool (a memo made on its own): straight from and to
  // the allocator, in the same sizes and alignment.
  static void* take(ScratchPool* pool, std::size_t bytes);
  static void give(ScratchPool* pool, void* block, std::size_t bytes) noexcept;

 private:
  static unsigned size_class(std::size_t bytes);

  // Free blocks by size class (class k holds blocks of 2^k bytes). Each list
  // has room for every block of its class ever made (made when the block is),
  // so giving back never allocates.
  std::vector<void*> idle_[64];
  std::size_t made_[64] = {};
  std::size_t idle_bytes_ = 0;
};

// A stack of machine words in pool blocks (a walker's pending nodes): grows
// by doubling into a block twice the size, gives the smaller one back.
class ScratchStack {
 public:
  // Blocks from `pool` (which must outlive the stack), or from the
  // allocator when null.
  explicit ScratchStack(ScratchPool* pool) : pool_(pool) {}
  ScratchStack(const ScratchStack&) = delete;
  ScratchStack& operator=(const ScratchStack&) = delete;
  ~ScratchStack() { ScratchPool::give(pool_, data_, capacity_ * sizeof(std::uintptr_t)); }

  std::size_t size() const { return size_; }
  std::uintptr_t& back() { return data_[size_ - 1]; }
  void pop_back() { --size_; }
  void push_back(std::uintptr_t v) {
    if (size_ == capacity_) grow();
    data_[size_++] = v;
  }
  // Drops entries down to `n` (n <= size()).
  void shrink_to(std::size_t n) { size_ = n; }

 private:
  void grow();

  ScratchPool* pool_;
  std::uintptr_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Memory for large arrays read at random (the node store's table and node
// chunks, big memo blocks): a block of kHugePageBytes or more is aligned to
// that size and asks the system for huge pages, which halves the cost of
// taking fresh pages and spares nearly every random access a miss in the
// address translation cache. Smaller blocks are `alignment`-aligned
// (a power of two, at most 4096). Release with release_large_block.
// Throws std::bad_alloc when memory runs out.
inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;
void* take_large_block(std::size_t bytes, std::size_t alignment = 64);
// The same, zero-filled (a small block through calloc, which knows when the
// allocator's memory is still untouched and need not be cleared).
void* take_zeroed_large_block(std::size_t bytes);
void release_large_block(void* block) noexcept;

// The pool of the environment's node store.
std::shared_ptr<ScratchPool> scratch_pool_of(Environment& env);

}  // namespace ruvex
