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
//
// Three tables of the searches keep mixes of their own, below, each suited to
// its key: the state registry (a state's value slots), hadd's memo (a packed
// key of words) and the simulator's successor cache (a state and an index).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace ruvex {

inline constexpr std::uint64_t kHashMultiplier = 0x9e3779b97f4a7c15ull;

// The running hash `h` with the part `v` folded in.
constexpr std::uint64_t hash_combine(std::uint64_t h, std::uint64_t v) noexcept {
  return (std::rotl(h, 5) ^ v) * kHashMultiplier;
}

// The running hash `h` with the part `v` folded in by shift-and-add: cheap,
// for keys whose first part is already spread (an address). The constant is
// the 32-bit golden ratio, so a zero part still moves the value.
constexpr std::uint64_t hash_fold_add_golden(std::uint64_t h, std::uint64_t v) noexcept {
  return h ^ (0x9e3779b9ull + v + (h << 6) + (h >> 2));
}

// Every bit of `h` spread over every bit of the result (the 64-bit finaliser
// of MurmurHash3). Folding each part in as hash_avalanche(h ^ v), from the
// seed kHashMultiplier, gives a hash whose low bits depend on every bit of
// every part: the state registry's, whose parts are packed state words.
constexpr std::uint64_t hash_avalanche(std::uint64_t h) noexcept {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return h;
}

// The hash of `size` packed 32-bit words: each word is multiplied in and its
// high half folded down, from a seed (the first digits of pi) that holds the
// length, so keys that are prefixes of each other differ.
constexpr std::uint64_t hash_words(const std::uint32_t* words, std::size_t size) noexcept {
  std::uint64_t h = 0x243F6A8885A308D3ull ^ size;
  for (std::size_t i = 0; i < size; ++i) {
    h = (h ^ words[i]) * kHashMultiplier;
    h ^= h >> 32;
  }
  return h;
}

// The hash of the parts, in order.
template <typename... Parts>
constexpr std::uint64_t hash_parts(Parts... parts) noexcept {
  std::uint64_t h = 0;
  ((h = hash_combine(h, static_cast<std::uint64_t>(parts))), ...);
  return h;
}

}  // namespace ruvex
