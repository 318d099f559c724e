// Mid points between two bound values, for splitting intervals.
#pragma once

#include "solver/base/ieee_float.hpp"

namespace zelk {
namespace fp {
namespace utils {

// b + (a - b) / 2 with every step rounded toward -inf; the arguments may come
// in either order, infinities are clipped to the largest finite values.
IEEEFloat pick_mid_avg(IEEEFloat a, IEEEFloat b);
// Half way between a and b counted in bit patterns of the bound order.
IEEEFloat pick_mid_packed(const IEEEFloat& a, const IEEEFloat& b);

}  // namespace utils
}  // namespace fp
}  // namespace zelk
