#ifndef RUVEX_PLANNER_EXPRESSIONS_BOUNDS_HPP
#define RUVEX_PLANNER_EXPRESSIONS_BOUNDS_HPP

// Possibly infinite bounds.
//
// The type checker derives the bounds of numeric result types by interval
// arithmetic. A missing lower bound of an integer or rational type stands for
// minus infinity and a missing upper bound for plus infinity, so a bound is
// either an exact rational or one of the two infinities. The value is small
// and copied freely; min and max hand back one of their operands so that a
// fold over several candidates copies nothing.

#include "planner/expressions/numbers.hpp"

namespace ruvex {

class PossiblyInfiniteRational {
 public:
  enum class Infinity : bool { minus = false, plus = true };

  // A finite value; zero counts as positive.
  PossiblyInfiniteRational(const rational& r);  // NOLINT: implicit on purpose
  // An infinity of the given sign.
  explicit PossiblyInfiniteRational(Infinity sign);

  static PossiblyInfiniteRational plus_infinity() {
    return PossiblyInfiniteRational(Infinity::plus);
  }
  static PossiblyInfiniteRational minus_infinity() {
    return PossiblyInfiniteRational(Infinity::minus);
  }

  bool is_infinite() const { return infinite_; }
  // For an infinity its sign; for a finite value whether it is at least 0.
  bool is_positive() const { return positive_; }

  // The finite value; raises InternalError on an infinity.
  const rational& num() const;

  const PossiblyInfiniteRational& max(const PossiblyInfiniteRational& o) const;
  const PossiblyInfiniteRational& min(const PossiblyInfiniteRational& o) const;

  PossiblyInfiniteRational operator+(const PossiblyInfiniteRational& b) const;
  PossiblyInfiniteRational operator-(const PossiblyInfiniteRational& b) const;
  PossiblyInfiniteRational operator*(const PossiblyInfiniteRational& b) const;
  PossiblyInfiniteRational operator/(const PossiblyInfiniteRational& b) const;

 private:
  rational value_;
  bool infinite_;
  bool positive_;
};

}  // namespace ruvex

#endif
