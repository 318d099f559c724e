// The checked allocator: malloc that reports exhaustion as std::bad_alloc
// instead of a null pointer, so that no caller has to test for it.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

namespace zelk {

template <class T>
T* xmalloc(std::size_t count) {
  std::size_t bytes = count * sizeof(T);
  void* p = std::malloc(bytes == 0 ? 1 : bytes);
  if (p == nullptr) throw std::bad_alloc();
  return static_cast<T*>(p);
}

}  // namespace zelk
