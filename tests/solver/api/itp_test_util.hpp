#pragma once
// Checking interpolants through the C interface: A and not I, and I and B,
// are unsatisfiable in fresh environments, and I speaks only of symbols
// that A and B share.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "lintova.h"

namespace itp_test_util {

// The user symbols (constants and functions) of a term.
inline void itp_symbols(zelk_env env, zelk_term t, std::set<void*>& out) {
  std::vector<zelk_term> stack{t};
  std::set<void*> seen;
  while (!stack.empty()) {
    zelk_term u = stack.back();
    stack.pop_back();
    if (!seen.insert(u.impl).second) continue;
    if (zelk_term_is_constant(env, u) || zelk_term_is_uf(env, u))
      out.insert(zelk_term_get_decl(u).impl);
    for (size_t i = 0; i < zelk_term_arity(u); ++i) stack.push_back(zelk_term_get_arg(u, i));
  }
}

// The term with every congruence t1 = t2 (mod m) replaced by r = 0, where
// fresh integers q and r satisfy t1 - t2 = m*q + r and 0 <= r < m (added to
// `side`): the solver decides congruences only through such remainders.
inline zelk_term itp_without_congruences(zelk_env env, zelk_term t, std::vector<zelk_term>& side,
                                         int& fresh) {
  mpz_t m;
  mpz_init(m);
  const bool congruence = zelk_term_is_int_modular_congruence(env, t, m) != 0;
  std::string modulus;
  if (congruence) {
    char* text = mpz_get_str(nullptr, 10, m);
    modulus = text;
    void (*free_fn)(void*, size_t);
    mp_get_memory_functions(nullptr, nullptr, &free_fn);
    free_fn(text, std::strlen(text) + 1);
  }
  mpz_clear(m);
  auto arg = [&](size_t i) { return itp_without_congruences(env, zelk_term_get_arg(t, i), side, fresh); };
  if (congruence) {
    auto fresh_int = [&] {
      const std::string name = "itp_check_" + std::to_string(fresh++);
      return zelk_make_constant(
          env, zelk_declare_function(env, name.c_str(), zelk_get_integer_type(env)));
    };
    zelk_term q = fresh_int(), r = fresh_int();
    zelk_term mod = zelk_make_number(env, modulus.c_str());
    zelk_term diff =
        zelk_make_plus(env, arg(0), zelk_make_times(env, zelk_make_number(env, "-1"), arg(1)));
    side.push_back(zelk_make_equal(env, diff, zelk_make_plus(env, zelk_make_times(env, mod, q), r)));
    side.push_back(zelk_make_leq(env, zelk_make_number(env, "0"), r));
    side.push_back(zelk_make_leq(env, r, zelk_make_plus(env, mod, zelk_make_number(env, "-1"))));
    return zelk_make_equal(env, r, zelk_make_number(env, "0"));
  }
  if (zelk_term_is_and(env, t)) return zelk_make_and(env, arg(0), arg(1));
  if (zelk_term_is_or(env, t)) return zelk_make_or(env, arg(0), arg(1));
  if (zelk_term_is_not(env, t)) return zelk_make_not(env, arg(0));
  if (zelk_term_is_iff(env, t)) return zelk_make_iff(env, arg(0), arg(1));
  return t;
}

// A solver option by name and value.
struct ItpOption {
  std::string name;
  std::string value;
};

// Decides the conjunction of `fs` in a fresh environment beside `sibling`,
// under `options` (those that give the operators their meaning must match
// the interpolating solver's).
inline int itp_decide(zelk_env sibling, const std::vector<zelk_term>& fs,
                      const std::vector<ItpOption>& options = {}) {
  zelk_config cfg = zelk_create_config();
  for (const ItpOption& o : options)
    EXPECT_EQ(zelk_set_option(cfg, o.name.c_str(), o.value.c_str()), 0) << o.name;
  zelk_env fresh = zelk_create_shared_env(cfg, sibling);
  zelk_destroy_config(cfg);
  for (zelk_term f : fs) zelk_assert_formula(fresh, f);
  const int r = zelk_solve(fresh);
  zelk_destroy_env(fresh);
  return r;
}

// A formula and its group, as asserted.
struct ItpFormula {
  int group;
  zelk_term f;
};

// Checks the interpolant of every partition of `groups` groups. With
// `refusals`, a partition may instead be refused with an error whose message
// contains one of `allowed`; such partitions are counted there.
inline void itp_check_all_partitions(zelk_env env, int groups, const std::vector<ItpFormula>& fs,
                                     int* refusals = nullptr,
                                     const std::vector<const char*>& allowed = {}) {
  for (unsigned mask = 0; mask < (1u << groups); ++mask) {
    SCOPED_TRACE("A groups mask " + std::to_string(mask));
    std::vector<int> a_groups;
    for (int g = 0; g < groups; ++g)
      if ((mask >> g) & 1u) a_groups.push_back(g);
    zelk_term itp = zelk_get_interpolant(env, a_groups.data(), a_groups.size());
    if (ZELK_ERROR_TERM(itp) && refusals != nullptr &&
        std::any_of(allowed.begin(), allowed.end(), [&](const char* m) {
          return std::strstr(zelk_last_error_message(env), m) != nullptr;
        })) {
      ++*refusals;
      continue;
    }
    ASSERT_FALSE(ZELK_ERROR_TERM(itp)) << zelk_last_error_message(env);
    std::vector<zelk_term> side;
    int fresh = 0;
    const zelk_term plain = itp_without_congruences(env, itp, side, fresh);
    std::vector<zelk_term> a{zelk_make_not(env, plain)}, b{plain};
    a.insert(a.end(), side.begin(), side.end());
    b.insert(b.end(), side.begin(), side.end());
    std::set<void*> a_syms, b_syms, i_syms;
    for (const ItpFormula& x : fs) {
      const bool in_a = ((mask >> x.group) & 1u) != 0;
      (in_a ? a : b).push_back(x.f);
      itp_symbols(env, x.f, in_a ? a_syms : b_syms);
    }
    itp_symbols(env, itp, i_syms);
    EXPECT_EQ(itp_decide(env, a), ZELK_UNSAT) << "A does not imply the interpolant";
    EXPECT_EQ(itp_decide(env, b), ZELK_UNSAT) << "the interpolant is consistent with B";
    for (void* s : i_syms)
      EXPECT_TRUE(a_syms.count(s) != 0 && b_syms.count(s) != 0) << "a symbol not shared";
  }
}

// One interpolation case: symbols declared in SMT-LIB text, the formulas of
// A and of B (one SMT-LIB term each), and solver options besides
// "interpolation", which is always on.
struct ItpListCase {
  std::string decls;
  std::vector<std::string> a;
  std::vector<std::string> b;
  std::vector<ItpOption> options;
};

// What a case came to: the solver's answer, the interpolant's SMT-LIB text
// when one was given, and otherwise the message it was refused with.
struct ItpListOutcome {
  int status = ZELK_UNKNOWN;
  bool answered = false;
  std::string interpolant;
  std::string error;
};

// Checks the interpolant of a conjunction of A formulas against B formulas
// already asserted in `env`, in groups `a_group` and `b_group`: A and not I
// unsatisfiable, I and B unsatisfiable, I over shared symbols only, both
// decided under `options`. A refusal is returned, not failed: the caller
// decides whether it was expected.
inline ItpListOutcome itp_check_terms(zelk_env env, int a_group, const std::vector<zelk_term>& a,
                                      const std::vector<zelk_term>& b,
                                      const std::vector<ItpOption>& options = {}) {
  ItpListOutcome out;
  zelk_term itp = zelk_get_interpolant(env, &a_group, 1);
  if (ZELK_ERROR_TERM(itp)) {
    const char* m = zelk_last_error_message(env);
    out.error = m != nullptr ? m : "";
    EXPECT_FALSE(out.error.empty()) << "an interpolant refused without a message";
    return out;
  }
  out.answered = true;
  if (char* text = zelk_to_smtlib2_term(env, itp)) {
    out.interpolant = text;
    zelk_free(text);
  }
  std::vector<zelk_term> side;
  int fresh = 0;
  const zelk_term plain = itp_without_congruences(env, itp, side, fresh);
  std::vector<zelk_term> with_a{zelk_make_not(env, plain)}, with_b{plain};
  with_a.insert(with_a.end(), side.begin(), side.end());
  with_b.insert(with_b.end(), side.begin(), side.end());
  with_a.insert(with_a.end(), a.begin(), a.end());
  with_b.insert(with_b.end(), b.begin(), b.end());
  std::set<void*> a_syms, b_syms, i_syms;
  for (zelk_term f : a) itp_symbols(env, f, a_syms);
  for (zelk_term f : b) itp_symbols(env, f, b_syms);
  itp_symbols(env, itp, i_syms);
  EXPECT_EQ(itp_decide(env, with_a, options), ZELK_UNSAT)
      << "A does not imply the interpolant " << out.interpolant;
  EXPECT_EQ(itp_decide(env, with_b, options), ZELK_UNSAT)
      << "the interpolant " << out.interpolant << " is consistent with B";
  for (void* s : i_syms)
    EXPECT_TRUE(a_syms.count(s) != 0 && b_syms.count(s) != 0)
        << "a symbol not shared in " << out.interpolant;
  return out;
}

// Runs one case through the C interface: A in group 0, B in group 1, solved
// and, when unsatisfiable, interpolated and checked as itp_check_terms does
// under the case's options.
inline ItpListOutcome itp_check_lists(const ItpListCase& c) {
  zelk_config cfg = zelk_create_config();
  zelk_set_option(cfg, "interpolation", "true");
  for (const ItpOption& o : c.options)
    EXPECT_EQ(zelk_set_option(cfg, o.name.c_str(), o.value.c_str()), 0) << o.name;
  zelk_env env = zelk_create_env(cfg);
  zelk_destroy_config(cfg);
  ItpListOutcome out;
  const int ga = zelk_create_itp_group(env);
  const int gb = zelk_create_itp_group(env);
  if (!c.decls.empty()) {
    EXPECT_FALSE(ZELK_ERROR_TERM(zelk_from_smtlib2(env, c.decls.c_str())))
        << zelk_last_error_message(env);
  }
  std::vector<zelk_term> a, b;
  auto add = [&](int group, const std::vector<std::string>& texts, std::vector<zelk_term>& to) {
    for (const std::string& text : texts) {
      const zelk_term f = zelk_from_string(env, text.c_str());
      EXPECT_FALSE(ZELK_ERROR_TERM(f)) << text << ": " << zelk_last_error_message(env);
      if (ZELK_ERROR_TERM(f)) continue;
      EXPECT_EQ(zelk_set_itp_group(env, group), 0);
      EXPECT_EQ(zelk_assert_formula(env, f), 0) << zelk_last_error_message(env);
      to.push_back(f);
    }
  };
  add(ga, c.a, a);
  add(gb, c.b, b);
  out.status = zelk_solve(env);
  if (out.status == ZELK_UNSAT) {
    const int status = out.status;
    out = itp_check_terms(env, ga, a, b, c.options);
    out.status = status;
  } else {
    const char* m = zelk_last_error_message(env);
    out.error = m != nullptr ? m : "";
  }
  zelk_destroy_env(env);
  return out;
}

// Asserts each text in one of three groups drawn from `rng`, solves, and
// when unsatisfiable checks the interpolant of every partition (refusals
// named in `allowed` are counted). Answers the solver's result.
inline int itp_spread_and_check(const std::string& decls, const std::vector<std::string>& texts,
                     const std::vector<ItpOption>& options, std::mt19937& rng,
                     int* refusals, const std::vector<const char*>& allowed) {
  constexpr int kGroups = 3;
  zelk_config cfg = zelk_create_config();
  zelk_set_option(cfg, "interpolation", "true");
  for (const auto& o : options) zelk_set_option(cfg, o.name.c_str(), o.value.c_str());
  zelk_env env = zelk_create_env(cfg);
  zelk_destroy_config(cfg);
  for (int g = 0; g < kGroups; ++g) zelk_create_itp_group(env);
  EXPECT_FALSE(ZELK_ERROR_TERM(zelk_from_smtlib2(env, decls.c_str())));
  std::vector<ItpFormula> fs;
  for (const std::string& text : texts) {
    const int group = static_cast<int>(rng() % kGroups);
    const zelk_term f = zelk_from_string(env, text.c_str());
    EXPECT_FALSE(ZELK_ERROR_TERM(f)) << text;
    EXPECT_EQ(zelk_set_itp_group(env, group), 0);
    EXPECT_EQ(zelk_assert_formula(env, f), 0);
    fs.push_back({group, f});
  }
  const int r = zelk_solve(env);
  EXPECT_NE(r, ZELK_UNKNOWN) << zelk_last_error_message(env);
  if (r == ZELK_UNSAT) itp_check_all_partitions(env, kGroups, fs, refusals, allowed);
  zelk_destroy_env(env);
  return r;
}

}  // namespace itp_test_util
