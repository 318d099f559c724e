// Hash mixing for the solver's structural hashes.
//
// A structural hash (of a term's symbol and children) folds the identifiers
// of its parts, in order and starting from 0, into one 64-bit value with
// hash_combine: rotate the running value, mix the part in, multiply by an odd
// constant (2^64 divided by the golden ratio). Neighbouring identifiers, the
// common case for the children of terms built one after another, land far
// apart, so distinct terms get distinct hashes and the tables' chains stay
// short; the step is a bijection of the running value for a fixed part.
#pragma once

#include <bit>
#include <cstdint>

namespace zelk {

// The running hash `h` with the part `v` folded in.
constexpr std::uint64_t hash_combine(std::uint64_t h, std::uint64_t v) noexcept {
  return (std::rotl(h, 5) ^ v) * 0x9e3779b97f4a7c15ull;
}

}  // namespace zelk
