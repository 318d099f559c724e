// Bit-vector objectives through the optimising C interface: signed and
// unsigned readings of one word, and 64-bit optima written exactly.
#include <gtest/gtest.h>

#include <string>

#include "capi_fixture.hpp"
#include "optilintova.h"

namespace {
// Its own namespace: the folder's test files share one unity batch.
namespace capibvopt {

struct Env {
  explicit Env(const char* engine = "obvbs") {
    zelk_config cfg = zelk_create_config();
    zelk_set_option(cfg, "model_generation", "true");
    zelk_set_option(cfg, "opt.theory.bv.engine", engine);
    env = zelk_create_opt_env(cfg);
    zelk_destroy_config(cfg);
  }
  ~Env() { zelk_destroy_env(env); }
  Env(const Env&) = delete;
  Env& operator=(const Env&) = delete;
  zelk_term word(const char* name, size_t width) {
    return zelk_make_constant(env, zelk_declare_function(env, name, zelk_get_bv_type(env, width)));
  }
  zelk_term num(const char* decimal, size_t width) {
    return zelk_make_bv_number(env, decimal, width, 10);
  }
  std::string optimum(zelk_objective o) {
    return term_text(zelk_objective_value_term(env, o, ZELK_OPTIMUM, zelk_term{}, zelk_term{}));
  }
  zelk_env env{};
};

TEST(CapiBvOpt, SignedAndUnsignedReadingsOfOneWord) {
  struct Case {
    const char* engine;
    bool is_signed;
    const char* expected;  // the optimum's bit pattern, in decimal
  };
  // x <=s 100: the signed maximum is 100, the unsigned one 255 (-1).
  const Case cases[] = {{"obvbs", true, "100"}, {"obvbs", false, "255"}, {"obvwa", true, "100"},
                        {"obvwa", false, "255"}, {"omt", true, "100"},   {"omt", false, "255"}};
  for (const Case& c : cases) {
    Env e(c.engine);
    zelk_term x = e.word("x", 8);
    zelk_assert_formula(e.env, zelk_make_bv_sleq(e.env, x, e.num("100", 8)));
    zelk_objective o = c.is_signed ? zelk_make_maximize_signed(e.env, x)
                                   : zelk_make_maximize(e.env, x);
    ASSERT_EQ(zelk_assert_objective(e.env, o), 0);
    ASSERT_EQ(zelk_solve(e.env), ZELK_SAT) << c.engine;
    EXPECT_EQ(zelk_objective_result(e.env, o), 3) << c.engine;
    EXPECT_EQ(e.optimum(o), term_text(e.num(c.expected, 8))) << c.engine << c.is_signed;
    zelk_destroy_objective(e.env, o);
  }
}

TEST(CapiBvOpt, SixtyFourBitOptimaAreExact) {
  Env e;
  zelk_term x = e.word("x", 64);
  zelk_term y = e.word("y", 64);
  zelk_assert_formula(e.env, zelk_make_bv_ult(e.env, x, e.num("18446744073709551000", 64)));
  // y >s -5
  zelk_assert_formula(e.env, zelk_make_bv_slt(e.env, e.num("18446744073709551611", 64), y));
  zelk_objective hi = zelk_make_maximize(e.env, x);
  zelk_objective lo = zelk_make_minimize_signed(e.env, y);
  ASSERT_EQ(zelk_assert_objective(e.env, hi), 0);
  ASSERT_EQ(zelk_assert_objective(e.env, lo), 0);
  ASSERT_EQ(zelk_solve(e.env), ZELK_SAT);
  EXPECT_EQ(e.optimum(hi), term_text(e.num("18446744073709550999", 64)));
  // -4 is the smallest signed value above -5.
  EXPECT_EQ(e.optimum(lo), term_text(e.num("18446744073709551612", 64)));
  zelk_destroy_objective(e.env, hi);
  zelk_destroy_objective(e.env, lo);
}

}  // namespace capibvopt
}  // namespace
