#pragma once
// The three-valued truth value of the SAT engine and the theory layer.
//
// One byte: true 0, false 1, undefined 2 (bit 1 set). The value of a literal
// under a variable's value is the byte XOR the literal's sign, so every
// undefinedness test looks at bit 1, never at equality with 2.

#include <cstdint>
#include <ostream>

namespace zelk {

class lbool {
 public:
  constexpr lbool() = default;
  constexpr explicit lbool(std::uint8_t v) : value_(v) {}
  constexpr explicit lbool(bool b) : value_(b ? 0 : 1) {}

  constexpr std::uint8_t value() const { return value_; }
  constexpr bool is_undef() const { return (value_ & 2) != 0; }
  constexpr lbool operator^(bool sign) const {
    return lbool(static_cast<std::uint8_t>(value_ ^ static_cast<std::uint8_t>(sign)));
  }
  // Undefined values are all equal, whatever their low bit.
  constexpr bool operator==(lbool o) const {
    return ((value_ & 2) != 0 && (o.value_ & 2) != 0) || value_ == o.value_;
  }
  constexpr bool operator!=(lbool o) const { return !(*this == o); }

 private:
  std::uint8_t value_ = 2;
};

inline constexpr lbool l_True{std::uint8_t{0}};
inline constexpr lbool l_False{std::uint8_t{1}};
inline constexpr lbool l_Undef{std::uint8_t{2}};

// Writes "l_True", "l_False" or "l_Undef".
std::ostream& operator<<(std::ostream& os, lbool b);

}  // namespace zelk
