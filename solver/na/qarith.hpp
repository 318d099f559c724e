#pragma once
// Value-returning arithmetic on exact rationals for the non-linear solver's
// formulas, which read better as expressions than as chains of in-place
// updates.
#include <algorithm>
#include <cstdint>

#include "solver/base/qnumber.hpp"

namespace zelk::na {

inline QNumber qadd(QNumber a, const QNumber& b) { return a += b; }
inline QNumber qsub(QNumber a, const QNumber& b) { return a -= b; }
inline QNumber qmul(QNumber a, const QNumber& b) { return a *= b; }
inline QNumber qdiv(QNumber a, const QNumber& b) { return a /= b; }

// Raises `num` and `den` to the bit lengths of v's numerator and
// denominator when those are longer (the refinement's number-size record).
inline void note_bits(const QNumber& v, std::uint64_t& num, std::uint64_t& den) {
  num = std::max<std::uint64_t>(num, v.bit_length());
  den = std::max<std::uint64_t>(den, v.get_den().bit_length());
}

}  // namespace zelk::na
