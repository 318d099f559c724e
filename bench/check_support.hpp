// What the answer-checking drivers of bench/ share: one portable random
// generator (a seed means the same sequence with any standard library), a
// deadline that a termination test reads, and a term's text.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "lintova.h"

namespace bench_check {

using Clock = std::chrono::steady_clock;

struct Rng {
  uint64_t s;
  explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
  uint64_t next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int below(int n) { return n <= 1 ? 0 : static_cast<int>(next() % static_cast<uint64_t>(n)); }
  int range(int lo, int hi) { return lo + below(hi - lo + 1); }
  bool chance(int percent) { return below(100) < percent; }
  template <class T>
  const T& pick(const std::vector<T>& v) {
    return v[static_cast<size_t>(below(static_cast<int>(v.size())))];
  }
};

// The termination test's data: the time at which a check is asked to stop.
struct Deadline {
  Clock::time_point end;
};

inline int past_deadline(void* data) {
  return Clock::now() >= static_cast<Deadline*>(data)->end ? 1 : 0;
}

inline std::string repr(zelk_term t) {
  char* s = zelk_term_repr(t);
  std::string r = s != nullptr ? s : "?";
  zelk_free(s);
  return r;
}

}  // namespace bench_check
