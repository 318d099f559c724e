// The floating-point engines' shared tests of terms: which terms are alien,
// which are leaves, which atoms the engines take, and the value of a term
// under IEEE values of its leaves (checked against the folding of the same
// term over constants).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "solver/fp/fp_solver_helpers.hpp"
#include "solver/simplification/std_term_simplifier.hpp"
#include "solver/terms/term_manager.hpp"

namespace {

using zelk::IEEEFloat;
using zelk::QNumber;
using zelk::Term_;
using zelk::TermManager;
using zelk::Type;
namespace fp = zelk::fp;

// Terms shared by both tests, all from one manager. f(x) and g(x) give uninterpreted applications
// of floating-point and rounding sort, so tests can tell the sort of a term from the way it was
// built.
struct HelperTerms {
  HelperTerms() : simp(&tm) {
    tm.simplifier = &simp;
    f16 = tm.get_fp_type(5, 10);
    bv8 = tm.get_bv_type(8);
    rm_sort = tm.get_fprounding_type();
    x = tm.make_constant(tm.make_symbol("x", f16));
    y = tm.make_constant(tm.make_symbol("y", f16));
    r = tm.make_constant(tm.make_symbol("r", rm_sort));
    b = tm.make_constant(tm.make_symbol("b", bv8));
    c = tm.make_constant(tm.make_symbol("c", bv8));
    p = tm.make_constant(tm.make_symbol("p", tm.bool_type));
    // These four are built from the manager's own rounding symbols and so are concrete modes. The
    // variable r and the application g(x) have the same sort without being one.
    rne = tm.make_constant(tm.fprounding_even_symbol);
    rtz = tm.make_constant(tm.fprounding_zero_symbol);
    rtp = tm.make_constant(tm.fprounding_plus_inf_symbol);
    rtn = tm.make_constant(tm.fprounding_minus_inf_symbol);
    const zelk::Symbol* f = tm.make_symbol("f", tm.get_function_type({f16}, f16));
    fx = tm.make_uninterpreted_function(f, {x});
    const zelk::Symbol* g = tm.make_symbol("g", tm.get_function_type({f16}, rm_sort));
    gx = tm.make_uninterpreted_function(g, {x});
  }
  // Must stay declared before simp: members are initialised in declaration order, and simp takes
  // the manager's address.
  TermManager tm;
  zelk::StdTermSimplifier simp;
  const Type *f16, *bv8, *rm_sort;
  const Term_ *x, *y, *r, *b, *c, *p, *rne, *rtz, *rtp, *rtn, *fx, *gx;
};

TEST(FpSolverHelpersTest, ClassifiesTermsByTagAndSort) {
  HelperTerms h;
  TermManager& tm = h.tm;
  const Term_* add = tm.make_fp_add(h.rne, h.x, h.y);
  const Term_* ite = tm.make_term_ite(h.p, h.x, h.y);
  struct Case {
    const char* name;
    const Term_* t;
    bool alien, terminal, handled;
  };
  // Being alien is judged near the top of a term: an addition over f(x) is not alien, while f(x)
  // itself is. An equality looks one step down, so x = f(x) is alien yet still handled, and b = c
  // is alien and not handled because its sides are bit-vectors. Alien and terminal are
  // independent: f(x) is both, to_sbv only alien, x only terminal. The from_ieee_bv row uses
  // format (2, 5) because 1 sign + 2 exponent + 5 fraction bits match the 8-bit b.
  const Case cases[] = {
      {"x = f(x)", tm.make_equal(h.x, h.fx), true, false, true},
      {"x = y", tm.make_equal(h.x, h.y), false, false, true},
      {"b = c", tm.make_equal(h.b, h.c), true, false, false},
      {"r = RNE", tm.make_equal(h.r, h.rne), false, false, true},
      {"to_sbv", tm.make_fp_to_sbv(8, h.rne, h.x), true, false, false},
      {"to_ubv", tm.make_fp_to_ubv(8, h.rne, h.x), true, false, false},
      {"as_ieee_bv", tm.make_fp_as_ieeebv(h.x), true, false, false},
      {"from_sbv", tm.make_fp_from_sbv(5, 10, h.rne, h.b), false, true, false},
      {"from_ubv", tm.make_fp_from_ubv(5, 10, h.rtz, h.b), false, true, false},
      {"from_ieee_bv", tm.make_fp_from_ieeebv(2, 5, h.b), false, false, false},
      {"add over an alien argument", tm.make_fp_add(h.rne, h.fx, h.y), false, false, false},
      {"add", add, false, false, false},
      {"fp.lt", tm.make_fp_lt(h.x, h.y), false, false, true},
      {"fp.eq", tm.make_fp_equal(h.x, h.y), false, false, true},
      {"isnan", tm.make_fp_isnan(h.x), false, false, true},
      {"ispos", tm.make_fp_ispos(add), false, false, true},
      {"RNE", h.rne, false, true, false},
      {"RTZ", h.rtz, false, true, false},
      {"RTP", h.rtp, false, true, false},
      {"RTN", h.rtn, false, true, false},
      {"rounding variable", h.r, false, true, false},
      {"rounding application", h.gx, true, true, false},
      {"fp application", h.fx, true, true, false},
      {"fp if-then-else", ite, false, true, false},
      {"fp variable", h.x, false, true, false},
      {"fp numeral", tm.make_fp_bits_number(QNumber(0x3c00L), 5, 10), false, true, false},
      {"and", tm.make_and(h.p, tm.make_fp_isnan(h.x)), true, false, false},
      {"not", tm.make_not(h.p), true, false, false},
      {"bv variable", h.b, true, true, false},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(fp::is_alien(&tm, k.t), k.alien) << k.name;
    EXPECT_EQ(fp::is_terminal(&tm, k.t), k.terminal) << k.name;
    EXPECT_EQ(fp::should_handle(&tm, k.t), k.handled) << k.name;
  }
  // Sort alone does not make a rounding term concrete, hence the variable and the application as
  // counterexamples.
  const Term_* rounding[] = {h.rne, h.rtz, h.rtp, h.rtn};
  for (const Term_* t : rounding) EXPECT_TRUE(fp::is_concrete_rounding(&tm, t));
  EXPECT_FALSE(fp::is_concrete_rounding(&tm, h.r));
  EXPECT_FALSE(fp::is_concrete_rounding(&tm, h.gx));
}

// Reads the low 16 bits as sign, 5 exponent bits and 10 fraction bits. For example, 0x4000 has
// exponent field 16 and fraction 0, which is 2.0.
IEEEFloat half(uint64_t bits) {
  return IEEEFloat::from_bits(QNumber(static_cast<long>(bits)), IEEEFloat::format(5, 10));
}

// Values of terms under a model, each compared with the same term built
// directly over the constants (which the simplifier folds).
TEST(FpSolverHelpersTest, EvaluatesTermsUnderAModel) {
  HelperTerms h;
  TermManager& tm = h.tm;
  zelk::hsh::HashMap<const Term_*, IEEEFloat> model;
  const uint64_t xv = 0x3e00;  // 1.5
  const uint64_t yv = 0xc100;  // -2.5
  model[h.x] = half(xv);
  model[h.y] = half(yv);
  const Term_* cx = tm.make_fp_bits_number(QNumber(static_cast<long>(xv)), 5, 10);
  const Term_* cy = tm.make_fp_bits_number(QNumber(static_cast<long>(yv)), 5, 10);
  tm.simplification_enabled = false;
  std::vector<std::pair<const char*, std::pair<const Term_*, const Term_*>>> pairs;
  // Builds the same expression twice. Over the variables, folding is off so the operations stay in
  // the term; over the constants it is on, giving the expected value. The switch is left off,
  // which the check after the loop relies on.
  auto both = [&](const char* name, auto make) {
    tm.simplification_enabled = false;
    const Term_* t = make(h.x, h.y);
    tm.simplification_enabled = true;
    const Term_* v = make(cx, cy);
    tm.simplification_enabled = false;
    pairs.push_back({name, {t, v}});
  };
  both("add", [&](const Term_* a, const Term_* b) { return tm.make_fp_add(h.rtp, a, b); });
  both("mul", [&](const Term_* a, const Term_* b) { return tm.make_fp_mul(h.rne, a, b); });
  // Nested operations with three different rounding needs: 1.5 - (-2.5) is exactly 4, and 4 / 2.5
  // = 1.6 has no exact half-precision value, so the outer mode has to be applied.
  both("div nested", [&](const Term_* a, const Term_* b) {
    return tm.make_fp_div(h.rtn, tm.make_fp_sub(h.rtz, a, b), tm.make_fp_abs(b));
  });
  both("lt", [&](const Term_* a, const Term_* b) { return tm.make_fp_lt(a, b); });
  // The maximum of 1.5 and -2.5 is 1.5, so the expected answer is false; this covers a predicate
  // over a computed argument.
  both("isneg", [&](const Term_* a, const Term_* b) { return tm.make_fp_isneg(tm.make_fp_max(a, b)); });
  for (const auto& [name, tv] : pairs) {
    // Compared by pointer, so evaluation has to return the very term that direct folding produced.
    const Term_* got = fp::evaluate_with_model(&tm, model, tv.first);
    EXPECT_EQ(got, tv.second) << name;
    ASSERT_NE(got, nullptr) << name;
    // Equality alone would also hold if neither side had been folded; this demands a numeral or a
    // truth value.
    EXPECT_TRUE(tm.is_number(got->get_symbol(), nullptr) || got == tm.true_term ||
                got == tm.false_term)
        << name;
  }
  // The caller's switch comes back.
  EXPECT_FALSE(tm.simplification_enabled);

  // A term valued in the model is its value, whatever its arguments.
  const Term_* s = tm.make_fp_sqrt(h.rne, h.fx);
  // f(x) has no value in the model, so evaluation can succeed only by finding the square root's
  // own entry before looking at its arguments.
  model[s] = half(0x4000);
  EXPECT_EQ(fp::evaluate_with_model(&tm, model, s), tm.make_fp_bits_number(QNumber(0x4000L), 5, 10));

  // Leaves without values: a variable, an application, an if-then-else whose
  // parts all have values, a rounding application.
  const Term_* z = tm.make_constant(tm.make_symbol("z", h.f16));
  // One missing leaf makes the whole result null, even when it sits under an operation. The
  // if-then-else counts as a leaf itself: its condition and branches could be evaluated, but only
  // an entry for the whole term would give it a value.
  const Term_* missing[] = {
      tm.make_fp_add(h.rne, h.x, z),
      tm.make_fp_neg(h.fx),
      tm.make_fp_neg(tm.make_term_ite(tm.make_fp_lt(h.x, h.y), h.x, h.y)),
      tm.make_fp_add(h.gx, h.x, h.y),
  };
  for (const Term_* t : missing) EXPECT_EQ(fp::evaluate_with_model(&tm, model, t), nullptr);
  // The switch must also be restored when evaluation gives up with null.
  EXPECT_FALSE(tm.simplification_enabled);
}

}  // namespace
