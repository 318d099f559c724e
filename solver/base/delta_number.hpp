// Delta-rational numbers: the values, bounds and objectives of the simplex.
//
// A DNumber stands for r + k*delta, with r and k exact rationals and delta a
// positive infinitesimal, so that a strict bound x < c is the non-strict bound
// x <= c - delta. Two further values, plus and minus infinity, stand for absent
// bounds.
//
// A DNumber is one machine word: the address of a shared, reference-counted
// record {r, k, count} with bit 0 as the infinity tag. Records come from the
// calling thread's free list carved out of chunks of 16384 records, so copying a
// number costs one counter update and making or dropping an intermediate
// result in the pivoting loop never calls the general allocator (both
// rationals stay in their inline machine form in the common case). Three
// records live in static storage and are never counted: zero (the default
// value, kept at count 2 so that no in-place update ever writes to it) and the
// two infinities, whose sign is read from their rational part (non-zero: plus
// infinity). The three static records are only read; the free list is one
// per thread, so environments on different threads never share one, and a
// record taken on one thread may go back to another's list (chunks are plain
// memory that is never freed).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <new>
#include <string>

#include "solver/base/qnumber.hpp"

namespace zelk::la {

class DNumber {
 public:
  struct num_repr {
    QNumber r;  // rational part
    QNumber k;  // delta coefficient
    std::int32_t count;

    // A fresh pooled record {r, k, count}; R and K are QNumber or int.
    template <class R, class K>
    static num_repr* alloc(const R& r, const K& k, std::int32_t count) {
      void* mem = pool.take();
      num_repr* p = static_cast<num_repr*>(mem);
      new (&p->r) QNumber(r);
      try {
        new (&p->k) QNumber(k);
      } catch (...) {
        p->r.~QNumber();
        pool.give_back(mem);
        throw;
      }
      p->count = count;
      return p;
    }
  };

  // The free list of records. Its chunks are kept until the process ends
  // (never freed), so that no number can outlive the memory it points to
  // during static destruction or after the thread that made it ended: a
  // thread's chunks go to a process-wide list when the thread ends. The
  // pool itself has nothing to destroy, so that the pivoting loop reaches
  // it without a thread-exit guard.
  struct Pool {
    void* free_list = nullptr;
    void* chunks = nullptr;  // each chunk starts with a link to the previous one
    std::uint64_t next_chunk = 16384;
    std::uint64_t num_chunks = 0;

    void* take() {
      if (free_list == nullptr) grow();
      void* p = free_list;
      free_list = *static_cast<void**>(p);
      return p;
    }
    void give_back(void* p) {
      *static_cast<void**>(p) = free_list;
      free_list = p;
    }
    void grow();  // raises std::bad_alloc, leaving the pool unchanged
  };

  static num_repr zero;
  static const DNumber plus_inf;
  static const DNumber minus_inf;
  static thread_local Pool pool;

  DNumber() noexcept : w_(zero_word()) {}
  DNumber(const QNumber& r, const QNumber& k) : w_(word_of(num_repr::alloc(r, k, 1))) {}
  DNumber(const QNumber& r, int k) : w_(word_of(num_repr::alloc(r, k, 1))) {}
  DNumber(int r, int k) : w_(word_of(num_repr::alloc(r, k, 1))) {}
  DNumber(const DNumber& o) noexcept : w_(o.w_) { o.keep(); }
  DNumber(DNumber&& o) noexcept : w_(o.w_) { o.w_ = zero_word(); }
  DNumber& operator=(const DNumber& o) noexcept {
    o.keep();  // first, so that assigning a number to itself keeps it alive
    drop();
    w_ = o.w_;
    return *this;
  }
  DNumber& operator=(DNumber&& o) noexcept {
    std::uintptr_t w = o.w_;
    o.w_ = w_;
    w_ = w;
    return *this;
  }
  ~DNumber() { drop(); }

  bool is_inf() const { return (w_ & 1) != 0; }
  // Of an infinity: whether it is plus infinity.
  bool is_plus_inf() const { return is_inf() && repr()->r.sign() != 0; }
  bool is_minus_inf() const { return is_inf() && repr()->r.sign() == 0; }
  const QNumber& rational() const { return repr()->r; }
  const QNumber& delta() const { return repr()->k; }
  std::uintptr_t word() const { return w_; }
  std::int32_t use_count() const { return repr()->count; }

  // In place: this + b. Updates the record when this is its only owner.
  DNumber& operator+=(const DNumber& b);
  // In place: this + x*a (an infinite x, or an infinite this, as for + and *).
  DNumber& add_mul(const DNumber& x, const QNumber& a);

  friend DNumber operator+(const DNumber& a, const DNumber& b);
  friend DNumber operator-(const DNumber& a, const DNumber& b);
  friend DNumber operator*(const DNumber& a, const QNumber& c);
  friend DNumber operator*(const DNumber& a, int c);
  DNumber operator-() const;

  // The greatest integer not above r + k*delta (finite numbers only).
  QNumber floor() const;
  // "<r,k>", "+INF" or "-INF".
  std::string to_str() const;

 private:
  static std::uintptr_t zero_word() { return reinterpret_cast<std::uintptr_t>(&zero); }
  static std::uintptr_t word_of(const num_repr* p) { return reinterpret_cast<std::uintptr_t>(p); }
  static DNumber from_word(std::uintptr_t w) {
    DNumber d;
    d.w_ = w;
    return d;
  }
  num_repr* repr() const { return reinterpret_cast<num_repr*>(w_ & ~std::uintptr_t{1}); }
  bool counted() const { return (w_ & 1) == 0 && w_ != zero_word(); }
  void keep() const {
    if (counted()) ++repr()->count;
  }
  void drop() {
    if (counted() && --repr()->count == 0) {
      num_repr* p = repr();
      p->k.~QNumber();
      p->r.~QNumber();
      pool.give_back(p);
    }
  }
  // Makes this a fresh record (r, k) with count 1, letting go of the old one.
  void reset_to(const QNumber& r, const QNumber& k) {
    DNumber fresh(r, k);
    *this = static_cast<DNumber&&>(fresh);
  }

  friend int cmp(const DNumber& a, const DNumber& b);
  friend int cmp(const DNumber& a, const DNumber& b, bool honour_infinities);

  std::uintptr_t w_;
};

// -1, 0 or 1 by the rational parts, then the delta coefficients; the
// infinity tag is not looked at (minus infinity compares like zero).
// Both comparisons are forced inline: the simplex's bound tests call them
// in every inner loop, and left to the inliner a large batch of the
// simplex's files called an out-of-line copy instead.
[[gnu::always_inline]] inline int cmp(const DNumber& a, const DNumber& b) {
  if (a.w_ == b.w_) return 0;
  const DNumber::num_repr* x = a.repr();
  const DNumber::num_repr* y = b.repr();
  if (x->r < y->r) return -1;
  if (x->r != y->r) return 1;
  if (x->k < y->k) return -1;
  return x->k == y->k ? 0 : 1;
}

// With honour_infinities true (every caller's choice): minus infinity below
// and plus infinity above every finite number. With false: the plain order.
[[gnu::always_inline]] inline int cmp(const DNumber& a, const DNumber& b, bool honour_infinities) {
  if (honour_infinities && a.is_inf() != b.is_inf()) {
    if (a.is_inf()) return a.repr()->r.sign() != 0 ? 1 : -1;
    return b.repr()->r.sign() != 0 ? -1 : 1;
  }
  return cmp(a, b);
}

// The delta-rational order with infinities, for ordered containers.
struct DNumberLess {
  bool operator()(const DNumber& a, const DNumber& b) const { return cmp(a, b, true) < 0; }
};
inline bool operator<(const DNumber& a, const DNumber& b) { return cmp(a, b, true) < 0; }
inline bool operator>(const DNumber& a, const DNumber& b) { return cmp(a, b, true) > 0; }
inline bool operator<=(const DNumber& a, const DNumber& b) { return cmp(a, b, true) <= 0; }
inline bool operator>=(const DNumber& a, const DNumber& b) { return cmp(a, b, true) >= 0; }
inline bool operator==(const DNumber& a, const DNumber& b) { return cmp(a, b, true) == 0; }
inline bool operator!=(const DNumber& a, const DNumber& b) { return cmp(a, b, true) != 0; }

std::ostream& operator<<(std::ostream& out, const DNumber& d);

inline DNumber& DNumber::operator+=(const DNumber& b) {
  if (is_inf()) return *this;
  if (b.is_inf()) return *this = b;
  num_repr* p = repr();
  if (p->count < 2) {  // the only owner; zero has count 2 and never comes here
    p->r += b.repr()->r;
    p->k += b.repr()->k;
    return *this;
  }
  QNumber r(p->r), k(p->k);
  r += b.repr()->r;
  k += b.repr()->k;
  reset_to(r, k);
  return *this;
}

inline DNumber& DNumber::add_mul(const DNumber& x, const QNumber& a) {
  if (is_inf()) return *this;
  if (x.is_inf()) return *this = x;
  num_repr* p = repr();
  const num_repr* q = x.repr();
  if (p->count < 2) {
    p->r.self_addmul(q->r, a);
    if (q->k.sign() != 0) p->k.self_addmul(q->k, a);
    return *this;
  }
  QNumber r(p->r), k(p->k);
  r.self_addmul(q->r, a);
  if (q->k.sign() != 0) k.self_addmul(q->k, a);
  reset_to(r, k);
  return *this;
}

}  // namespace zelk::la
