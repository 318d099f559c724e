// Hash mixing for the solver's structural hashes.
//
// A structural hash (of a term's symbol and children) folds the identifiers
// of its parts, in order and starting from 0, into one 64-bit value with
// hash_combine: rotate the running value, mix the part in, multiply by an odd
// constant (2^64 divided by the golden ratio). Neighbouring identifiers, the
// common case for the children of terms built one after another, land far
// apart, so distinct terms get distinct hashes and the tables' chains stay
// short; the step is a bijection of the running value for a fixed part.
//
// The other mixes below are kept with their exact values because tables keyed
// with them iterate in bucket order, and that order reaches the theory
// solvers' explanations and models: changing a formula would change answers.
#pragma once

#include <bit>
#include <cstdint>

namespace zelk {

// The running hash `h` with the part `v` folded in.
constexpr std::uint64_t hash_combine(std::uint64_t h, std::uint64_t v) noexcept {
  return (std::rotl(h, 5) ^ v) * 0x9e3779b97f4a7c15ull;
}

// The running hash `h` with the part `v` folded in by shift-and-add (the mix
// of a linear row: `v` is the sum of a coefficient's hash and its variable).
// Cheaper than hash_combine and weaker: used where the keys are rows whose
// coefficients already hash well.
constexpr std::uint64_t hash_fold_add(std::uint64_t h, std::uint64_t v) noexcept {
  return h ^ (v + (h << 6) + (h >> 2));
}

// An ordered pair of identifiers below 2^32: the first in the high word, the
// second added below it, so distinct pairs get distinct values.
constexpr std::uint64_t hash_id_pair_shifted(std::uint64_t a, std::uint64_t b) noexcept {
  return (a << 32) + b;
}

// An ordered pair of 64-bit identifiers: the first rotated by half a word and
// xored with the second, so ids below 2^32 keep their two halves apart and no
// bit of either identifier is lost.
constexpr std::uint64_t hash_id_pair_rotated(std::uint64_t a, std::uint64_t b) noexcept {
  return std::rotl(a, 32) ^ b;
}

}  // namespace zelk
