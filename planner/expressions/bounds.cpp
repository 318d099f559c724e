/*
 * When both operands are finite, the operators and min/max use the exact rationals. Once an
 * infinity takes part, the answer follows from the sign flags, apart from a zero factor in a
 * product. Combinations that have no defined value raise InternalError.
 */
#include "planner/expressions/bounds.hpp"

#include "planner/foundation/errors.hpp"

namespace ruvex {

namespace {

// Orders the three classes of values: minus infinity, finite, plus infinity.
int rank(const PossiblyInfiniteRational& v) {
  if (!v.is_infinite()) return 1;
  return v.is_positive() ? 2 : 0;
}

PossiblyInfiniteRational infinity(bool positive) {
  return PossiblyInfiniteRational(positive ? PossiblyInfiniteRational::Infinity::plus
                                           : PossiblyInfiniteRational::Infinity::minus);
}

bool is_zero(const PossiblyInfiniteRational& v) {
  return !v.is_infinite() && v.num() == rational(0);
}

}  // namespace

PossiblyInfiniteRational::PossiblyInfiniteRational(const rational& r)
    : value_(r), infinite_(false), positive_(r >= rational(0)) {}

PossiblyInfiniteRational::PossiblyInfiniteRational(Infinity sign)
    : value_(), infinite_(true), positive_(sign == Infinity::plus) {}

const rational& PossiblyInfiniteRational::num() const {
  if (infinite_) {
    throw InternalError("Accessing num() on an infinite PossiblyInfiniteRational instance");
  }
  return value_;
}

const PossiblyInfiniteRational& PossiblyInfiniteRational::max(
    const PossiblyInfiniteRational& o) const {
  // The result refers to one of the two operands, so it must not outlive them. Equal finite values
  // give *this.
  if (!infinite_ && !o.infinite_) return value_ >= o.value_ ? *this : o;
  // Between equal infinities the argument is the answer.
  return rank(*this) > rank(o) ? *this : o;
}

const PossiblyInfiniteRational& PossiblyInfiniteRational::min(
    const PossiblyInfiniteRational& o) const {
  if (!infinite_ && !o.infinite_) return value_ <= o.value_ ? *this : o;
  return rank(*this) < rank(o) ? *this : o;
}

PossiblyInfiniteRational PossiblyInfiniteRational::operator+(
    const PossiblyInfiniteRational& b) const {
  if (!infinite_ && !b.infinite_) return PossiblyInfiniteRational(value_ + b.value_);
  if (!infinite_) return infinity(b.positive_);
  if (!b.infinite_) return infinity(positive_);
  if (positive_ == b.positive_) return infinity(positive_);
  throw InternalError("Sum between -inf and +inf is not possible");
}

PossiblyInfiniteRational PossiblyInfiniteRational::operator-(
    const PossiblyInfiniteRational& b) const {
  if (!infinite_ && !b.infinite_) return PossiblyInfiniteRational(value_ - b.value_);
  // Subtracting an infinity turns its sign round: 5 - (+inf) is -inf.
  if (!infinite_) return infinity(!b.positive_);
  if (!b.infinite_) return infinity(positive_);
  if (positive_ != b.positive_) return infinity(positive_);
  throw InternalError(
      "Subtraction between -inf and -inf or "
      "between +inf and +inf is not possible");
}

PossiblyInfiniteRational PossiblyInfiniteRational::operator*(
    const PossiblyInfiniteRational& b) const {
  if (!infinite_ && !b.infinite_) return PossiblyInfiniteRational(value_ * b.value_);
  // Zero absorbs an infinity: a bound of 0 times an unbounded side stays 0.
  if (is_zero(*this) || is_zero(b)) return PossiblyInfiniteRational(rational(0));
  // Equal signs give plus infinity, so -2 * -inf is +inf. The zero test has to come first, because
  // zero carries the positive flag and 0 * -inf would otherwise come out as -inf.
  return infinity(positive_ == b.positive_);
}

PossiblyInfiniteRational PossiblyInfiniteRational::operator/(
    const PossiblyInfiniteRational& b) const {
  // An infinite divisor is refused even under a finite dividend; the quotient is not taken to be
  // 0.
  if (b.infinite_) {
    throw InternalError("Division having the divisor not finite is not allowed");
  }
  if (b.value_ == rational(0)) {
    throw InternalError("Division having the divisor equal to 0 is not possible");
  }
  if (!infinite_) return PossiblyInfiniteRational(value_ / b.value_);
  // Here the dividend is infinite and the divisor finite and nonzero, so signs decide: -inf / -2
  // is +inf.
  return infinity(positive_ == b.positive_);
}

}  // namespace ruvex
