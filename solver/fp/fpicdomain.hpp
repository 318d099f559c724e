// The abstract domain of the floating-point search over intervals.
//
// Its facts are single bounds, "term >= value" or "term <= value", with the
// values ordered by the bound order of IEEEFloat::Packed (NaN lowest, -0 just
// below +0, +inf highest). A bound element packs the term pointer and the
// direction into one word so the trail, the conflict analysis and the
// heuristics move elements around by pointer; the elements themselves come
// from the domain's chunks of 1024 and all die with the domain. Elements are
// never handed back one by one, so there is no free list: a search allocates
// a bounded number per conflict and the whole domain lives for one check.
//
// Constraints are what the search keeps and propagates: an asserted atom with
// its polarity (FpTLitConstraint) or a learnt disjunction of bounds
// (FpBoundsConstraint).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "solver/base/ieee_float.hpp"
#include "solver/base/object_pool.hpp"
#include "solver/terms/term.hpp"
#include "solver/terms/theory_lit.hpp"

namespace zelk {

class TermManager;

namespace fp {

class FpIntervalProofManager;

// One bound of one floating-point term.
struct FpBoundElement {
  // Term pointer with the direction in bit 0 (1: lower bound, term >= value;
  // 0: upper bound, term <= value). A word below 2 holds no term: the
  // domain's top and bottom elements.
  std::uintptr_t word = 0;
  IEEEFloat value;

  const Term_* term() const { return reinterpret_cast<const Term_*>(word & ~std::uintptr_t{1}); }
  bool is_lower() const { return (word & 1) != 0; }
  bool has_term() const { return word >= 2; }
  void set(const Term_* t, bool lower) {
    word = reinterpret_cast<std::uintptr_t>(t) | static_cast<std::uintptr_t>(lower);
  }

  // "MI(" term " >= " or " <= " value ")".
  void print(std::ostream& out) const;
  std::string to_str() const;
};

class FpTLitConstraint;
class FpBoundsConstraint;

class FpConstraint {
 public:
  virtual ~FpConstraint() = default;
  virtual void print(std::ostream& out) const = 0;
  std::string to_str() const;

  // The two kinds are told apart by a flag, not by a cast: every propagated
  // bound examines each constraint watching its term, so the test runs
  // millions of times in a long search.
  const FpTLitConstraint* as_lit() const;
  const FpBoundsConstraint* as_bounds() const;

 protected:
  explicit FpConstraint(bool bounds) : bounds_(bounds) {}

 private:
  bool bounds_;
};

// An asserted floating-point atom with its polarity.
class FpTLitConstraint : public FpConstraint {
 public:
  explicit FpTLitConstraint(TheoryLit l) : FpConstraint(false), lit(l) {}
  void print(std::ostream& out) const override;

  TheoryLit lit;
};

// A learnt disjunction of bounds, held by value.
class FpBoundsConstraint : public FpConstraint {
 public:
  FpBoundsConstraint() : FpConstraint(true) {}
  void print(std::ostream& out) const override;

  std::vector<FpBoundElement> elements;
};

inline const FpTLitConstraint* FpConstraint::as_lit() const {
  return bounds_ ? nullptr : static_cast<const FpTLitConstraint*>(this);
}
inline const FpBoundsConstraint* FpConstraint::as_bounds() const {
  return bounds_ ? static_cast<const FpBoundsConstraint*>(this) : nullptr;
}

class FpIntervalDomain {
 public:
  explicit FpIntervalDomain(TermManager* tm);
  FpIntervalDomain(const FpIntervalDomain&) = delete;
  FpIntervalDomain& operator=(const FpIntervalDomain&) = delete;
  ~FpIntervalDomain();

  TermManager* get_manager() const { return manager_; }

  // Distinguished elements, recognised by address: top always holds (every
  // element entails it), bottom is the contradiction (it entails every
  // element).
  const FpBoundElement* top() const { return &top_; }
  const FpBoundElement* bottom() const { return &bottom_; }

  // A fresh pooled element "t >= v" (lower) or "t <= v".
  FpBoundElement* make_element(const Term_* t, bool lower, const IEEEFloat& v);
  // Top and bottom are returned themselves; any other element is copied into
  // a fresh pooled element.
  const FpBoundElement* copy_element(const FpBoundElement* e);

  // Whether a entails b. Allocation-free.
  bool leq(const FpBoundElement* const& a, const FpBoundElement* const& b) const;

  // A heap constraint owned by the caller, holding copies of the elements in
  // list order.
  FpBoundsConstraint* get_constraint(const std::vector<const FpBoundElement*>& elements) const;

  // Drops, in place, the elements of a learnt clause that entail another
  // element of the same term and direction, keeping the rest in order. Each
  // drop is reported to proofs->notify_redundant(dropped, kept) with two
  // element pointers that are only valid during the call. Proofs is any
  // type with that member (the check's interval proof manager, a test's
  // recorder); a null pointer notifies nothing.
  template <class Proofs>
  void remove_redundant(std::vector<const FpBoundElement*>& clause, Proofs* proofs) {
    remove_redundant_notify(clause, proofs == nullptr ? nullptr : &notify_thunk<Proofs>, proofs);
  }
  void remove_redundant(std::vector<const FpBoundElement*>& clause, std::nullptr_t) {
    remove_redundant_notify(clause, nullptr, nullptr);
  }

  using RedundantNotify = void (*)(void* ctx, const FpBoundElement* dropped,
                                   const FpBoundElement* kept);
  void remove_redundant_notify(std::vector<const FpBoundElement*>& clause, RedundantNotify notify,
                               void* ctx);

  // Number of elements drawn from the pool so far.
  std::size_t pooled_elements() const { return pool_.size(); }

 private:
  template <class Proofs>
  static void notify_thunk(void* ctx, const FpBoundElement* dropped, const FpBoundElement* kept) {
    static_cast<Proofs*>(ctx)->notify_redundant(dropped, kept);
  }
  TermManager* manager_;
  FpBoundElement top_;
  FpBoundElement bottom_;
  ObjectPool<FpBoundElement> pool_{1024};
};

}  // namespace fp
}  // namespace zelk
