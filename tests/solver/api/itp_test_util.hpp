#pragma once
// Checking interpolants through the C interface: A and not I, and I and B,
// are unsatisfiable in fresh environments, and I speaks only of symbols
// that A and B share.
#include <gtest/gtest.h>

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

inline int itp_decide(zelk_env sibling, const std::vector<zelk_term>& fs) {
  zelk_config cfg = zelk_create_config();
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

// Checks the interpolant of every partition of `groups` groups.
inline void itp_check_all_partitions(zelk_env env, int groups, const std::vector<ItpFormula>& fs) {
  for (unsigned mask = 0; mask < (1u << groups); ++mask) {
    SCOPED_TRACE("A groups mask " + std::to_string(mask));
    std::vector<int> a_groups;
    for (int g = 0; g < groups; ++g)
      if ((mask >> g) & 1u) a_groups.push_back(g);
    zelk_term itp = zelk_get_interpolant(env, a_groups.data(), a_groups.size());
    ASSERT_FALSE(ZELK_ERROR_TERM(itp)) << zelk_last_error_message(env);
    std::vector<zelk_term> a{zelk_make_not(env, itp)}, b{itp};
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

}  // namespace itp_test_util
