// Literals of the SAT engine (its truth values, `lbool`, are shared with the
// theory layer and live in solver/base/lbool.hpp).
//
// A literal is a plain 32-bit integer: variable v with sign s (1 = negated)
// is 2v + s, so negation is XOR 1 and sorting by value groups the two
// literals of a variable, positive first. -2 is no literal and -1 the
// placeholder a learnt clause starts with before its asserting literal is
// known.
#pragma once

#include <cstdint>
#include <ostream>

#include "solver/base/lbool.hpp"

namespace zelk {
namespace dpll {

using Lit = std::int32_t;

inline constexpr Lit lit_Undef = -2;
inline constexpr Lit lit_Error = -1;

inline constexpr Lit mk_lit(int var, bool negated = false) { return 2 * var + (negated ? 1 : 0); }
inline constexpr int var(Lit l) { return l >> 1; }
inline constexpr bool sign(Lit l) { return (l & 1) != 0; }
inline constexpr Lit neg(Lit l) { return l ^ 1; }

// Stream adaptor for a literal: "~7" for literal 15, "7" for literal 14.
struct outlit {
  Lit lit;
  explicit outlit(Lit l) : lit(l) {}
};
std::ostream& operator<<(std::ostream& os, outlit l);

}  // namespace dpll
}  // namespace zelk
