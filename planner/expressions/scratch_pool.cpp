/*
 * Recycles power-of-two memory blocks among short-lived users and falls back on the C allocator
 * for new ones. A request is rounded up to a size class; take pops an idle block of that class or
 * makes one, and give files it again, so both must be passed sizes that round alike. Pooled blocks
 * are freed only in the pool's destructor. The static overloads accept a null pool, and
 * ScratchStack grows through them.
 */
#include "planner/expressions/scratch_pool.hpp"

#include <sys/mman.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

#include "planner/foundation/environment.hpp"
#include "planner/expressions/expression_factory.hpp"

namespace ruvex {

void* take_large_block(std::size_t bytes, std::size_t alignment) {
  void* block = nullptr;
  if (bytes >= kHugePageBytes) {
    // aligned_alloc wants a size that is a multiple of the alignment; the mask rounds up because
    // that is a power of two, so 3 MiB becomes 4 MiB.
    const std::size_t whole = (bytes + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
    block = std::aligned_alloc(kHugePageBytes, whole);
#ifdef MADV_HUGEPAGE
    // Only advice: memory the allocator had already mapped keeps its pages.
    if (block != nullptr) madvise(block, whole, MADV_HUGEPAGE);
#endif
  } else {
    block = std::aligned_alloc(alignment, (bytes + alignment - 1) & ~(alignment - 1));
  }
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void* take_zeroed_large_block(std::size_t bytes) {
  if (bytes < kHugePageBytes) {
    void* block = std::calloc(1, bytes);
    if (block == nullptr) throw std::bad_alloc();
    return block;
  }
  void* block = take_large_block(bytes);
  std::memset(block, 0, bytes);
  return block;
}

void release_large_block(void* block) noexcept { std::free(block); }

ScratchPool::~ScratchPool() {
  for (unsigned k = 0; k < 64; ++k) {
    for (void* block : idle_[k]) release_large_block(block);
  }
}

std::size_t ScratchPool::rounded(std::size_t bytes) {
  return bytes <= kMinBytes ? kMinBytes : std::bit_ceil(bytes);
}

// The class is the exponent: 300 bytes round to 512, class 9, and anything up to 256 is class 8.
unsigned ScratchPool::size_class(std::size_t bytes) {
  return static_cast<unsigned>(std::countr_zero(rounded(bytes)));
}

void* ScratchPool::take(std::size_t bytes) {
  const unsigned k = size_class(bytes);
  std::vector<void*>& idle = idle_[k];
  if (!idle.empty()) {
    void* block = idle.back();
    idle.pop_back();
    idle_bytes_ -= std::size_t{1} << k;
    return block;
  }
  void* block = take_large_block(std::size_t{1} << k);
  try {
    // Room for the block's return is reserved before it is counted; if that throws, the block is
    // freed and the pool stays as it was.
    idle.reserve(made_[k] + 1);
  } catch (...) {
    release_large_block(block);
    throw;
  }
  ++made_[k];
  return block;
}

void ScratchPool::give(void* block, std::size_t bytes) noexcept {
  const unsigned k = size_class(bytes);
  idle_[k].push_back(block);  // within the capacity reserved when it was made
  idle_bytes_ += std::size_t{1} << k;
}

void* ScratchPool::take(ScratchPool* pool, std::size_t bytes) {
  if (pool != nullptr) return pool->take(bytes);
  return take_large_block(rounded(bytes));
}

void ScratchPool::give(ScratchPool* pool, void* block, std::size_t bytes) noexcept {
  if (block == nullptr) return;
  if (pool != nullptr) {
    pool->give(block, bytes);
  } else {
    release_large_block(block);
  }
}

void ScratchStack::grow() {
  const std::size_t cap =
      capacity_ == 0 ? ScratchPool::kMinBytes / sizeof(std::uintptr_t) : capacity_ * 2;
  auto* fresh =
      static_cast<std::uintptr_t*>(ScratchPool::take(pool_, cap * sizeof(std::uintptr_t)));
  if (size_ > 0) std::memcpy(fresh, data_, size_ * sizeof(std::uintptr_t));
  // On the first growth data_ is null and this does nothing. The old block goes back only after
  // the copy, and a throwing take leaves the stack intact.
  ScratchPool::give(pool_, data_, capacity_ * sizeof(std::uintptr_t));
  data_ = fresh;
  capacity_ = cap;
}

std::shared_ptr<ScratchPool> scratch_pool_of(Environment& env) {
  return env.expression_factory.node_manager().scratch_pool();
}

}  // namespace ruvex
