#include "planner/expressions/scratch_pool.hpp"

#include <bit>
#include <cstring>
#include <new>

#include "planner/capi/environment.hpp"

namespace ruvex {

namespace {

constexpr std::align_val_t kScratchAlignment{64};

}  // namespace

ScratchPool::~ScratchPool() {
  for (unsigned k = 0; k < 64; ++k) {
    for (void* block : idle_[k]) ::operator delete(block, kScratchAlignment);
  }
}

std::size_t ScratchPool::rounded(std::size_t bytes) {
  return bytes <= kMinBytes ? kMinBytes : std::bit_ceil(bytes);
}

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
  void* block = ::operator new (std::size_t{1} << k, kScratchAlignment);
  try {
    idle.reserve(made_[k] + 1);
  } catch (...) {
    ::operator delete(block, kScratchAlignment);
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
  return ::operator new(rounded(bytes), kScratchAlignment);
}

void ScratchPool::give(ScratchPool* pool, void* block, std::size_t bytes) noexcept {
  if (block == nullptr) return;
  if (pool != nullptr) {
    pool->give(block, bytes);
  } else {
    ::operator delete(block, kScratchAlignment);
  }
}

void ScratchStack::grow() {
  const std::size_t cap =
      capacity_ == 0 ? ScratchPool::kMinBytes / sizeof(std::uintptr_t) : capacity_ * 2;
  auto* fresh =
      static_cast<std::uintptr_t*>(ScratchPool::take(pool_, cap * sizeof(std::uintptr_t)));
  if (size_ > 0) std::memcpy(fresh, data_, size_ * sizeof(std::uintptr_t));
  ScratchPool::give(pool_, data_, capacity_ * sizeof(std::uintptr_t));
  data_ = fresh;
  capacity_ = cap;
}

std::shared_ptr<ScratchPool> scratch_pool_of(Environment& env) {
  return env.expression_factory.node_manager().scratch_pool();
}

}  // namespace ruvex
