// The solver's growable array of plain elements.
//
// One realloc'd block {data, size, capacity}: no constructors or destructors
// run for the elements, so it only holds trivially copyable types (literals,
// watches, variable numbers). When full, the capacity grows to
// max(2, (3 * capacity + 1) / 2). Watch lists, occurrence lists and the SAT
// engine's scratch arrays are made of it; unlike std::vector it can be
// shrunk in place without touching the elements and moved without copying.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace zelk {

template <class T>
class ReallocVector {
  static_assert(std::is_trivially_copyable_v<T>, "ReallocVector holds plain elements only");

 public:
  ReallocVector() = default;
  ReallocVector(const ReallocVector&) = delete;
  ReallocVector& operator=(const ReallocVector&) = delete;
  ReallocVector(ReallocVector&& o) noexcept : data_(o.data_), size_(o.size_), cap_(o.cap_) {
    o.data_ = nullptr;
    o.size_ = o.cap_ = 0;
  }
  ReallocVector& operator=(ReallocVector&& o) noexcept {
    if (this != &o) {
      std::free(data_);
      data_ = o.data_;
      size_ = o.size_;
      cap_ = o.cap_;
      o.data_ = nullptr;
      o.size_ = o.cap_ = 0;
    }
    return *this;
  }
  ~ReallocVector() { std::free(data_); }

  std::size_t size() const { return size_; }
  std::size_t capacity() const { return cap_; }
  bool empty() const { return size_ == 0; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  T& last() { return data_[size_ - 1]; }
  const T& last() const { return data_[size_ - 1]; }

  void push(const T& v) {
    if (size_ == cap_) {
      T copy = v;  // v may live inside the block that grows
      grow_to(size_ + 1);
      data_[size_++] = copy;
      return;
    }
    data_[size_++] = v;
  }
  void pop() { --size_; }
  // Drops elements from the end; the storage stays.
  void shrink(std::size_t n) { size_ -= n; }
  void shrink_to(std::size_t n) { size_ = n; }
  void clear() { size_ = 0; }
  // Gives the storage back.
  void release() {
    std::free(data_);
    data_ = nullptr;
    size_ = cap_ = 0;
  }

  // Makes room for at least n elements, growing by the usual step.
  void capacity_at_least(std::size_t n) {
    if (n > cap_) grow_to(n);
  }
  // Grows to n elements whose new ones the caller writes next.
  void grow_uninitialised(std::size_t n) {
    if (n > cap_) grow_to(n);
    size_ = n;
  }
  // Grows (new elements are filled with `fill`) or shrinks to n elements.
  void resize(std::size_t n, const T& fill = T()) {
    if (n > cap_) grow_to(n);
    for (std::size_t i = size_; i < n; ++i) data_[i] = fill;
    size_ = n;
  }

  void swap(ReallocVector& o) noexcept {
    std::swap(data_, o.data_);
    std::swap(size_, o.size_);
    std::swap(cap_, o.cap_);
  }

 private:
  void grow_to(std::size_t needed) {
    std::size_t cap = cap_;
    while (cap < needed) {
      std::size_t next = (3 * cap + 1) / 2;
      cap = next < 2 ? 2 : next;
    }
    void* p = std::realloc(static_cast<void*>(data_), cap * sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    data_ = static_cast<T*>(p);
    cap_ = cap;
  }

  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t cap_ = 0;
};

}  // namespace zelk
