// Interval projections of a rounded square root x = sqrt(rm, y).
//
// The root of a value below -0 is NaN, and a root never rounds to a zero
// from a positive operand, so a non-NaN x means y >= -0 and x's zeros come
// only from y's zeros of the same sign. Directly, y's bounds (clamped at -0)
// are rooted outwards; backwards, x's bounds are moved one value outwards
// and squared, one value inside an exact square.
//
// The engine runs a projection through a member pointer of FpIcp; these two
// take the engine as their first argument, so that the operation table can
// reach them through two members that forward to them.
#pragma once

#include "solver/fp/fpicp.hpp"

namespace zelk {
namespace fp {

// Narrows x (d.term) from y (d.first) under the rounding term d.rounding.
const Term_* project_sqrt_direct(FpIcp& icp, const FpIcp::ProjData& d);
// Narrows y (d.first) from x (d.term).
const Term_* project_sqrt_inverse(FpIcp& icp, const FpIcp::ProjData& d);

}  // namespace fp
}  // namespace zelk
