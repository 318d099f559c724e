// Seeded linear problems over x, y, z in 0..3 for the multi-objective tests
// of the C interface: two random constraints and a few random objectives,
// and the terms that state them in an environment; the small generator
// the seeded tests of the optimising C interface draw from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "optilintova.h"

namespace linear_problems {

constexpr int kVars = 3;

// c0*x + c1*y + c2*z, or <= bound for a constraint.
struct Linear {
  int c[kVars];
  int bound;
};
struct Objective {
  Linear term;
  bool maximize;
};
struct Problem {
  std::vector<Linear> hard;
  std::vector<Objective> objectives;
};

struct Rng {
  std::uint64_t s;
  int below(int n) {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<int>((s >> 33) % static_cast<std::uint64_t>(n));
  }
};

inline Linear random_linear(Rng& r) {
  return {{r.below(5) - 2, r.below(5) - 2, r.below(5) - 2}, r.below(6) - 1};
}

inline Problem random_problem(std::uint64_t seed, int objectives) {
  Rng r{seed};
  Problem p;
  for (int i = 0; i < 2; ++i) p.hard.push_back(random_linear(r));
  for (int i = 0; i < objectives; ++i) p.objectives.push_back({random_linear(r), r.below(2) == 1});
  return p;
}

inline int eval(const Linear& l, const int* v) {
  return l.c[0] * v[0] + l.c[1] * v[1] + l.c[2] * v[2];
}

struct Terms {
  explicit Terms(zelk_env e) : env(e) {
    for (const char* n : {"x", "y", "z"}) {
      vars.push_back(
          zelk_make_constant(env, zelk_declare_function(env, n, zelk_get_integer_type(env))));
      zelk_assert_formula(env, zelk_make_leq(env, num(0), vars.back()));
      zelk_assert_formula(env, zelk_make_leq(env, vars.back(), num(3)));
    }
  }
  zelk_term num(long v) { return zelk_make_number(env, std::to_string(v).c_str()); }
  zelk_term linear(const Linear& l) {
    zelk_term t = num(0);
    for (int i = 0; i < kVars; ++i) {
      t = zelk_make_plus(env, t,
                         zelk_make_times(env, num(l.c[i]), vars[static_cast<std::size_t>(i)]));
    }
    return t;
  }
  void assert_hard(const Problem& p) {
    for (const Linear& h : p.hard)
      zelk_assert_formula(env, zelk_make_leq(env, linear(h), num(h.bound)));
  }
  zelk_env env;
  std::vector<zelk_term> vars;
};

}  // namespace linear_problems
