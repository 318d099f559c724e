#pragma once
// Value-returning arithmetic on exact rationals for the non-linear solver's
// formulas, which read better as expressions than as chains of in-place
// updates.
#include "solver/base/qnumber.hpp"

namespace zelk::na {

inline QNumber qadd(QNumber a, const QNumber& b) { return a += b; }
inline QNumber qsub(QNumber a, const QNumber& b) { return a -= b; }
inline QNumber qmul(QNumber a, const QNumber& b) { return a *= b; }
inline QNumber qdiv(QNumber a, const QNumber& b) { return a /= b; }

}  // namespace zelk::na
