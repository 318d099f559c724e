// Truth values and literals of the SAT engine.
//
// `lbool` is one byte: 0 true, 1 false, 2 (or 3) undefined. The value of a
// literal under the engine's per-variable values is the variable's byte XOR
// the literal's sign bit, so undefinedness is always tested on bit 1, never by
// equality with 2.
//
// A literal is a plain 32-bit integer: variable v with sign s (1 = negated)
// is 2v + s, so negation is XOR 1 and sorting by value groups the two
// literals of a variable, positive first. -2 is no literal and -1 the
// placeholder a learnt clause starts with before its asserting literal is
// known.
#pragma once

#include <cstdint>
#include <ostream>

namespace zelk {

class lbool {
 public:
  constexpr lbool() : value_(2) {}
  constexpr explicit lbool(std::uint8_t v) : value_(v) {}
  constexpr explicit lbool(bool b) : value_(b ? 0 : 1) {}

  constexpr std::uint8_t value() const { return value_; }
  constexpr bool is_undef() const { return (value_ & 2) != 0; }
  // Values compare equal when both are undefined, whatever bit 0 says.
  constexpr bool operator==(lbool o) const {
    return ((value_ & 2) != 0 && (o.value_ & 2) != 0) || value_ == o.value_;
  }
  constexpr bool operator!=(lbool o) const { return !(*this == o); }
  constexpr lbool operator^(bool b) const { return lbool(static_cast<std::uint8_t>(value_ ^ b)); }

 private:
  std::uint8_t value_;
};

inline constexpr lbool l_True{std::uint8_t{0}};
inline constexpr lbool l_False{std::uint8_t{1}};
inline constexpr lbool l_Undef{std::uint8_t{2}};

// Writes "l_True", "l_False" or "l_Undef".
std::ostream& operator<<(std::ostream& os, lbool b);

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
