// Floating-point leaves and the conversions from floating point to
// bit-vectors in the bit-blasters, checked against the IEEE folding of the
// term manager: a conversion of numerals folds to the integer the theory
// gives whenever that integer is in range.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bv_blast_support.hpp"
#include "solver/bv/aig_word_clausifier.hpp"
#include "solver/bv/word_clausifier.hpp"
#include "solver/simplification/std_term_simplifier.hpp"
#include "solver/terms/term_manager.hpp"

namespace {

using bvtest::Dpll;
using bvtest::RecordingSink;
using zelk::Configuration;
using zelk::QNumber;
using zelk::Term_;
using zelk::TermManager;
using zelk::bv::BvLit;
using zelk::bv::BvLitList;

uint64_t f32(float v) {
  uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// The rounding-mode constants, indexed by their code.
const Term_* rounding_constant(TermManager& tm, int code) {
  switch (code) {
    case 0: return tm.make_fprounding_even();
    case 1: return tm.make_fprounding_zero();
    case 2: return tm.make_fprounding_plus_inf();
    default: return tm.make_fprounding_minus_inf();
  }
}

BvLitList constant_bits(uint64_t v, size_t n) {
  BvLitList r(n);
  for (size_t i = 0; i < n; ++i)
    r[i] = (i < 64 && ((v >> i) & 1) != 0) ? zelk::bv::l_true : zelk::bv::l_false;
  return r;
}

uint64_t word_of(const BvLitList& bits) {
  uint64_t r = 0;
  for (size_t i = 0; i < bits.size(); ++i) {
    EXPECT_TRUE(bits[i].is_const()) << "bit " << i << " does not fold";
    if (bits[i] == zelk::bv::l_true) r |= uint64_t{1} << i;
  }
  return r;
}

// A term manager that folds constants as it builds terms.
class FoldingManager {
 public:
  FoldingManager() : simp_(&tm) {
    tm.simplifier = &simp_;
    tm.simplification_enabled = true;
  }
  TermManager tm;

 private:
  zelk::StdTermSimplifier simp_;
};

// What the folding gives for a conversion of a numeral, when it folds.
bool folded(TermManager& tm, bool is_signed, unsigned w, int code, uint64_t bits, unsigned e,
            unsigned m, uint64_t* out) {
  const Term_* x = tm.make_fp_bits_number(QNumber(static_cast<long>(bits)), e, m);
  const Term_* rm = rounding_constant(tm, code);
  const Term_* t = is_signed ? tm.make_fp_to_sbv(w, rm, x) : tm.make_fp_to_ubv(w, rm, x);
  QNumber v;
  if (!tm.is_number(t->get_symbol(), &v)) return false;
  *out = static_cast<uint64_t>(v.to_long());
  return true;
}

// Evaluates one conversion circuit with the direct clausifier, its
// floating-point operand (and the rounding mode, when `rm_variable`) given
// constant bits, so that every gate folds.
class FoldingEvaluator {
 public:
  FoldingEvaluator(unsigned e, unsigned m, unsigned w, bool is_signed, bool rm_variable)
      : e_(e), m_(m) {
    wc_.set_fp_encoding(true);
    x_ = tm_.make_named_variable("x", tm_.get_fp_type(e, m));
    r_ = tm_.make_named_variable("r", tm_.fprounding_type);
    for (int code = 0; code < 4; ++code) {
      const Term_* rm = rm_variable ? r_ : rounding_constant(tm_, code);
      conv_[code] = is_signed ? tm_.make_fp_to_sbv(w, rm, x_) : tm_.make_fp_to_ubv(w, rm, x_);
      if (rm_variable) break;
    }
    rm_variable_ = rm_variable;
  }

  uint64_t eval(int code, uint64_t bits) {
    wc_.push_backtrack_point();
    wc_.set_bits(x_, &sink_, constant_bits(bits, e_ + m_ + 1));
    if (rm_variable_) wc_.set_bits(r_, &sink_, constant_bits(static_cast<uint64_t>(code), 2));
    const Term_* t = conv_[rm_variable_ ? 0 : code];
    wc_.bit_blast(t, &sink_);
    BvLitList out;
    EXPECT_TRUE(wc_.get_bits(t, out));
    wc_.pop_backtrack_point();
    return word_of(out);
  }

 private:
  unsigned e_, m_;
  TermManager tm_;
  Configuration cfg_;
  zelk::bv::WordClausifier wc_{&tm_, &cfg_.theory.bv};
  RecordingSink sink_;
  const Term_* x_;
  const Term_* r_;
  const Term_* conv_[4] = {};
  bool rm_variable_ = false;
};

// Every value of small formats (e > m + 1 and m > e among them), every
// rounding mode, signed and unsigned, to words narrower and wider than the
// significand: wherever the folding gives a result, the circuit gives it.
TEST(FpToBvTest, EveryValueOfSmallFormatsMatchesTheFolding) {
  struct Format {
    unsigned e, m;
  };
  for (Format f : {Format{2, 4}, Format{3, 3}, Format{5, 2}, Format{2, 6}, Format{4, 3}}) {
    for (unsigned w : {3u, 7u}) {
      for (bool is_signed : {true, false}) {
        for (bool rm_variable : {false, true}) {
          FoldingEvaluator ev(f.e, f.m, w, is_signed, rm_variable);
          FoldingManager oracle;
          int compared = 0;
          for (uint64_t bits = 0; bits < (uint64_t{1} << (f.e + f.m + 1)); ++bits) {
            for (int code = 0; code < 4; ++code) {
              uint64_t want;
              if (!folded(oracle.tm, is_signed, w, code, bits, f.e, f.m, &want)) continue;
              ++compared;
              ASSERT_EQ(ev.eval(code, bits), want)
                  << "format (" << f.e << "," << f.m << ") w=" << w << " signed=" << is_signed
                  << " rm=" << code << " bits=" << bits;
            }
          }
          EXPECT_GT(compared, 0);
        }
      }
    }
  }
}

// The 32-bit format: the rounding rules at their edges, values with no
// rule of their own (2^31 and 300 into 8 bits wrap), and tiny values, which
// round one unit away from zero under the directed modes.
TEST(FpToBvTest, Float32Cases) {
  const uint64_t smallest_subnormal = 1;
  const uint64_t neg_smallest_subnormal = (uint64_t{1} << 31) | 1;
  struct Case {
    uint64_t x;
    int code;
    unsigned w;
    bool is_signed;
    int64_t want;
  };
  const Case cases[] = {
      {f32(1.5f), 0, 32, true, 2},       {f32(2.5f), 0, 32, true, 2},
      {f32(-2.5f), 0, 32, true, -2},     {f32(0.5f), 0, 32, true, 0},
      {f32(0.5f), 2, 32, true, 1},       {f32(0.5f), 3, 32, true, 0},
      {f32(-0.5f), 3, 32, true, -1},     {f32(-0.5f), 1, 32, true, 0},
      {f32(3.7f), 1, 32, true, 3},       {f32(3.7f), 2, 32, true, 4},
      {f32(-3.7f), 1, 32, true, -3},     {f32(-3.7f), 3, 32, true, -4},
      {f32(2147483648.0f), 0, 32, true, INT32_MIN},
      {f32(2147483648.0f), 0, 32, false, 2147483648LL},
      {f32(300.0f), 0, 8, true, 44},     {f32(-1.0f), 0, 8, false, 255},
      {f32(1e-30f), 2, 32, true, 1},     {f32(-1e-30f), 3, 32, true, -1},
      {smallest_subnormal, 2, 32, true, 1},
      {neg_smallest_subnormal, 3, 32, true, -1},
      {smallest_subnormal, 0, 32, true, 0},
      {neg_smallest_subnormal, 1, 32, true, 0},
      {f32(16777215.0f), 0, 32, true, 16777215},
      {f32(-123456.0f), 3, 32, true, -123456},
  };
  for (const Case& c : cases) {
    FoldingEvaluator ev(8, 23, c.w, c.is_signed, false);
    const uint64_t mask = c.w == 64 ? ~uint64_t{0} : (uint64_t{1} << c.w) - 1;
    EXPECT_EQ(ev.eval(c.code, c.x), static_cast<uint64_t>(c.want) & mask)
        << "x=" << c.x << " rm=" << c.code << " w=" << c.w;
  }
  // Both zeros give 0 in every mode, through a rounding-mode variable too.
  for (bool rm_variable : {false, true}) {
    FoldingEvaluator ev(8, 23, 32, true, rm_variable);
    for (int code = 0; code < 4; ++code)
      for (uint64_t zero : {uint64_t{0}, uint64_t{1} << 31}) EXPECT_EQ(ev.eval(code, zero), 0u);
  }
}

// A bit-blaster of the given mode with floating-point encoding on, its
// term manager and a recording sink.
struct FpBlastContext {
  explicit FpBlastContext(int mode) {
    cfg.theory.bv.bit_blast_mode = mode;
    if (mode == 0) {
      wc = std::make_unique<zelk::bv::WordClausifier>(&tm, &cfg.theory.bv);
    } else {
      wc = std::make_unique<zelk::bv::AigWordClausifier>(&tm, &cfg.theory.bv, false);
    }
    wc->set_fp_encoding(true);
  }
  TermManager tm;
  Configuration cfg;
  std::unique_ptr<zelk::bv::WordClausifierInterface> wc;
  RecordingSink sink;
};

// Through clauses, in every bit-blasting mode: a Float16 conversion under a
// rounding-mode variable, with the operand's and the mode's bits fixed by
// units, forces the folded result on a seeded sample of operands.
TEST(FpToBvTest, ClausesForceTheFoldedResult) {
  for (int mode : {0, 1, 2}) {
    FpBlastContext c(mode);
    FoldingManager oracle;
    TermManager& tm = c.tm;
    auto& wc = c.wc;
    RecordingSink& sink = c.sink;
    const Term_* x = tm.make_named_variable("x", tm.get_fp_type(5, 10));
    const Term_* r = tm.make_named_variable("r", tm.fprounding_type);
    const Term_* y = tm.make_named_variable("y", tm.get_bv_type(6));
    const BvLit eq = wc->bit_blast(tm.make_equal(tm.make_fp_to_sbv(6, r, x), y), &sink);
    BvLitList xb, rb, yb;
    ASSERT_TRUE(wc->get_bits(x, xb));
    ASSERT_TRUE(wc->get_bits(r, rb));
    ASSERT_TRUE(wc->get_bits(y, yb));
    Dpll dpll(sink.clauses, sink.num_vars);
    uint64_t seed = 12345;
    int compared = 0;
    for (int k = 0; k < 60; ++k) {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      const uint64_t bits = (seed >> 33) & 0xffff;
      const int code = static_cast<int>((seed >> 20) & 3);
      uint64_t want;
      if (!folded(oracle.tm, true, 6, code, bits, 5, 10, &want)) continue;
      ++compared;
      std::vector<BvLit> units{eq};
      bvtest::fix_word(units, xb, bits);
      bvtest::fix_word(units, rb, static_cast<uint64_t>(code));
      ASSERT_TRUE(dpll.solve(units)) << "mode " << mode << " bits " << bits;
      EXPECT_EQ(dpll.word(yb), want) << "mode " << mode << " bits " << bits << " rm " << code;
    }
    EXPECT_GT(compared, 10);
  }
}

class CountingCombination : public zelk::FpBvCombination {
 public:
  void tell_term(const Term_* t) override { told.push_back(t); }
  void retract_term(const Term_*) override {}
  void get_bits(const Term_* t, std::vector<BvLit>& bits) override {
    EXPECT_FALSE(told.empty());
    EXPECT_EQ(told.back(), t);
    bits.clear();
    for (int i = 0; i < width; ++i) bits.push_back(BvLit::of_var(100 + i));
  }
  void push_backtrack_point() override {}
  void pop_backtrack_point() override {}

  int width = 0;
  std::vector<const Term_*> told;
};

// The leaves: a variable of format (e, m) gets e + m + 1 fresh bits and is
// reported as a new floating-point term unless a combination owns its bits;
// a rounding-mode variable gets two unconstrained bits (reported by the AIG
// clausifier only), the constants their codes; the IEEE view is the
// operand's own bits.
TEST(FpLeavesTest, VariablesRoundingModesAndTheIeeeView) {
  for (int mode : {0, 1}) {
    FpBlastContext c(mode);
    TermManager& tm = c.tm;
    auto& wc = c.wc;
    RecordingSink& sink = c.sink;
    const Term_* x = tm.make_named_variable("x", tm.get_fp_type(3, 4));
    const Term_* r = tm.make_named_variable("r", tm.fprounding_type);
    const Term_* y = tm.make_named_variable("y", tm.get_bv_type(8));
    wc->bit_blast(tm.make_equal(tm.make_fp_as_ieeebv(x), y), &sink);
    wc->bit_blast(tm.make_equal(tm.make_fp_to_ubv(4, r, x), tm.make_bv_number(0, 4)), &sink);
    std::vector<const Term_*> fresh;
    ASSERT_TRUE(wc->get_new_fp_terms(fresh));
    if (mode == 0) {
      EXPECT_EQ(fresh, std::vector<const Term_*>({x}));
    } else {
      EXPECT_EQ(fresh, std::vector<const Term_*>({x, r}));
    }
    EXPECT_FALSE(wc->get_new_fp_terms(fresh));
    if (mode == 0) {
      BvLitList xb, vb, rb;
      ASSERT_TRUE(wc->get_bits(x, xb));
      ASSERT_TRUE(wc->get_bits(tm.make_fp_as_ieeebv(x), vb));
      ASSERT_TRUE(wc->get_bits(r, rb));
      EXPECT_EQ(xb.size(), 8u);
      EXPECT_EQ(xb, vb);
      EXPECT_EQ(rb.size(), 2u);
      for (BvLit l : rb) EXPECT_FALSE(l.is_const());
    }
  }
  // The constants' codes, low bit first.
  TermManager tm;
  Configuration cfg;
  zelk::bv::WordClausifier wc(&tm, &cfg.theory.bv);
  wc.set_fp_encoding(true);
  RecordingSink sink;
  for (int code = 0; code < 4; ++code) {
    const Term_* c = rounding_constant(tm, code);
    wc.bit_blast(c, &sink);
    BvLitList bits;
    ASSERT_TRUE(wc.get_bits(c, bits));
    EXPECT_EQ(bits, constant_bits(static_cast<uint64_t>(code), 2));
  }
  EXPECT_EQ(sink.received, 0);
}

TEST(FpLeavesTest, ACombinationOwnsTheBitsOfAVariable) {
  for (int mode : {0, 1}) {
    FpBlastContext c(mode);
    TermManager& tm = c.tm;
    auto& wc = c.wc;
    CountingCombination comb;
    comb.width = 8;
    wc->set_fp_combination(&comb);
    RecordingSink& sink = c.sink;
    const Term_* x = tm.make_named_variable("x", tm.get_fp_type(3, 4));
    const Term_* y = tm.make_named_variable("y", tm.get_bv_type(8));
    wc->push_backtrack_point();
    wc->bit_blast(tm.make_equal(tm.make_fp_as_ieeebv(x), y), &sink);
    EXPECT_EQ(comb.told, std::vector<const Term_*>({x}));
    std::vector<const Term_*> fresh;
    EXPECT_FALSE(wc->get_new_fp_terms(fresh));
    BvLitList xb;
    ASSERT_TRUE(wc->get_bits(x, xb));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(xb[i], BvLit::of_var(100 + i)) << "mode " << mode;
    wc->pop_backtrack_point();
  }
}

// A bit-blaster that no floating-point solver drives keeps refusing
// floating-point terms; one that does still refuses floating-point
// arithmetic, which must be lowered before it reaches the bits.
TEST(FpLeavesTest, FloatingPointOperatorsAreRefused) {
  TermManager tm;
  Configuration cfg;
  RecordingSink sink;
  const Term_* x = tm.make_named_variable("x", tm.get_fp_type(3, 4));
  const Term_* y = tm.make_named_variable("y", tm.get_bv_type(8));
  const Term_* view = tm.make_equal(tm.make_fp_as_ieeebv(x), y);
  zelk::bv::WordClausifier off(&tm, &cfg.theory.bv);
  EXPECT_THROW(off.bit_blast(view, &sink), zelk::Exception);
  zelk::bv::WordClausifier on(&tm, &cfg.theory.bv);
  on.set_fp_encoding(true);
  const Term_* sum = tm.make_fp_add(tm.make_fprounding_even(), x, x);
  EXPECT_THROW(on.bit_blast(tm.make_equal(tm.make_fp_as_ieeebv(sum), y), &sink),
               zelk::Exception);
  EXPECT_THROW(on.bit_blast(tm.make_fp_isnan(x), &sink), zelk::Exception);
}

}  // namespace
