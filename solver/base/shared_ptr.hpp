#pragma once
// A reference-counted pointer for state shared by several owners of one
// thread (for example the rules of one family registered with a normaliser).
// The object and its count live in a separate holder; copying increments the
// count, destroy() (also run by the destructor) decrements it and deletes the
// object and the holder with the last reference. Counts are plain integers.

namespace zelk {

template <class T>
class SharedPtr {
 public:
  SharedPtr() = default;
  // Takes ownership of p (deleted at once if the holder cannot be made).
  explicit SharedPtr(T* p) {
    try {
      holder_ = new Holder{p, 1};
    } catch (...) {
      delete p;
      throw;
    }
  }
  SharedPtr(const SharedPtr& o) : holder_(o.holder_) {
    if (holder_ != nullptr) ++holder_->count;
  }
  SharedPtr& operator=(const SharedPtr& o) {
    if (o.holder_ != nullptr) ++o.holder_->count;
    destroy();
    holder_ = o.holder_;
    return *this;
  }
  ~SharedPtr() { destroy(); }

  // Lets go of this reference.
  void destroy() {
    if (holder_ != nullptr && --holder_->count == 0) {
      delete holder_->object;
      delete holder_;
    }
    holder_ = nullptr;
  }

  T* get() const { return holder_ != nullptr ? holder_->object : nullptr; }
  T* operator->() const { return holder_->object; }
  T& operator*() const { return *holder_->object; }
  long use_count() const { return holder_ != nullptr ? holder_->count : 0; }

 private:
  struct Holder {
    T* object;
    long count;
  };
  Holder* holder_ = nullptr;
};

}  // namespace zelk
