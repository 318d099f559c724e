// Objects that live as long as their owner, drawn from fixed-size chunks.
//
// An engine that makes many small records during one run and frees them all
// together (bound elements of one check, projection constraints of one
// propagation engine) takes them from an ObjectPool: one allocation per chunk,
// stable addresses, and every object destroyed with the pool. There is no
// release of a single object and hence no free list.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#include "solver/base/xmalloc.hpp"

namespace zelk {

template <class T>
class ObjectPool {
 public:
  explicit ObjectPool(std::size_t chunk_size) : chunk_size_(chunk_size == 0 ? 1 : chunk_size) {}
  ObjectPool(const ObjectPool&) = delete;
  ObjectPool& operator=(const ObjectPool&) = delete;
  ~ObjectPool() {
    for (std::size_t i = 0; i < count_; ++i) at(i).~T();
    for (T* chunk : chunks_) std::free(chunk);
  }

  // A new object constructed from args in the next free slot.
  template <class... Args>
  T* make(Args&&... args) {
    if (count_ == chunks_.size() * chunk_size_) chunks_.push_back(xmalloc<T>(chunk_size_));
    T* slot = &at(count_);
    T* obj = new (slot) T(std::forward<Args>(args)...);
    ++count_;
    return obj;
  }

  std::size_t size() const { return count_; }

 private:
  T& at(std::size_t i) { return chunks_[i / chunk_size_][i % chunk_size_]; }

  std::size_t chunk_size_;
  std::vector<T*> chunks_;
  std::size_t count_ = 0;
};

}  // namespace zelk
