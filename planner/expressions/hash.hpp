// Hash mixing for every structural hash of the planner.
//
// A structural hash (of a node's payload and children, a search state's value
// slots, a model object's name, path and parameter names, a number's limbs)
// folds the hashes of its parts, in order, into one 64-bit value with
// hash_combine. Each step rotates the running value, mixes the next part in
// and multiplies by an odd constant (2^64 divided by the golden ratio), so
// parts that differ only a little, such as neighbouring node identifiers or
// consecutive limbs, end up far apart in the upper bits, and different
// orders of the same parts give different values. The step is a bijection of
// the running value for a fixed part, so no information is lost on the way.
//
// A hash starts from 0, or from a value that is already spread (a string
// hash), and folds in every part, the first one too: starting from a small
// number or an address would let a part of the seed and a neighbouring part
// cancel out (hash_parts does this for a fixed list of parts).
//
// Hashes only pick buckets: nothing the planner prints or returns depends on
// their values (tables whose iteration order shows are keyed by identifiers,
// which hash to themselves, or are ordered containers).
#pragma once

#include <bit>
#include <cstdint>

namespace ruvex {

inline constexpr std::uint64_t kHashMultiplier = 0x9e3779b97f4a7c15ull;

// The running hash `h` with the part `v` folded in.
constexpr std::uint64_t hash_combine(std::uint64_t h, std::uint64_t v) noexcept {
  return (std::rotl(h, 5) ^ v) * kHashMultiplier;
}

// The hash of the parts, in order.
template <typename... Parts>
constexpr std::uint64_t hash_parts(Parts... parts) noexcept {
  std::uint64_t h = 0;
  ((h = hash_combine(h, static_cast<std::uint64_t>(parts))), ...);
  return h;
}

}  // namespace ruvex
