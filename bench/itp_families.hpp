#pragma once
// Interpolation problems shared by the benchmarks, built through the C
// interface in an environment with two interpolation groups (0 is A).
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "lintova.h"

namespace bench_itp {

// An environment for interpolation under the system `mode` names, with
// proofs and unsat cores too when `certificates` is set, and groups 0 and 1.
inline zelk_env make_env(int mode, bool certificates) {
  zelk_config cfg = zelk_create_config();
  if (certificates) {
    zelk_set_option(cfg, "proof_generation", "true");
    zelk_set_option(cfg, "unsat_core_generation", "1");
  }
  zelk_set_option(cfg, "interpolation", "true");
  zelk_set_option(cfg, "dpll.interpolation_mode", std::to_string(mode).c_str());
  zelk_env env = zelk_create_env(cfg);
  zelk_destroy_config(cfg);
  zelk_create_itp_group(env);
  zelk_create_itp_group(env);
  return env;
}

inline void assert_in(zelk_env env, int group, zelk_term f) {
  zelk_set_itp_group(env, group);
  zelk_assert_formula(env, f);
}

// A holds x0 = x1, ..., x(n-1) = xn and f(x0) = d; B holds xn = y1 ... = yn
// and f(yn) != d (every link its own formula), so the refutation runs the
// whole chain and crosses from A to B once at xn.
inline void build_chain(zelk_env env, int n) {
  zelk_type u = zelk_get_simple_type(env, "U");
  zelk_decl fd = zelk_declare_function(env, "f", zelk_get_function_type(env, &u, 1, u));
  // Named by prefix and number (a built name, not a concatenated literal).
  auto k = [&](const char* prefix, int i) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%d", prefix, i);
    return zelk_make_constant(env, zelk_declare_function(env, name, u));
  };
  std::vector<zelk_term> x, y;
  for (int i = 0; i <= n; ++i) x.push_back(k("x", i));
  y.push_back(x.back());
  for (int i = 1; i <= n; ++i) y.push_back(k("y", i));
  zelk_term d = k("d", 0);
  for (int i = 0; i < n; ++i) assert_in(env, 0, zelk_make_equal(env, x[i], x[i + 1]));
  assert_in(env, 0, zelk_make_equal(env, zelk_make_uf(env, fd, &x[0]), d));
  for (int i = 0; i < n; ++i) assert_in(env, 1, zelk_make_equal(env, y[i], y[i + 1]));
  zelk_term last = y.back();
  assert_in(env, 1, zelk_make_not(env, zelk_make_equal(env, zelk_make_uf(env, fd, &last), d)));
}

// `tenths` * n / 10 random clauses of three literals over n Boolean
// constants, each in A or B by coin; seeded by n.
inline void build_3sat(zelk_env env, int n, int tenths) {
  std::mt19937 rng(static_cast<unsigned>(n));
  std::vector<zelk_term> v;
  for (int i = 0; i < n; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "p%d", i);
    v.push_back(zelk_make_constant(env, zelk_declare_function(env, name, zelk_get_bool_type(env))));
  }
  for (int c = 0; c < n * tenths / 10; ++c) {
    zelk_term f{};
    for (int j = 0; j < 3; ++j) {
      zelk_term l = v[rng() % v.size()];
      if (rng() % 2 == 0) l = zelk_make_not(env, l);
      f = j == 0 ? l : zelk_make_or(env, f, l);
    }
    assert_in(env, static_cast<int>(rng() % 2), f);
  }
}

}  // namespace bench_itp
