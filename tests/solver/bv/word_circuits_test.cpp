// Every operator's circuit, in every bit-blasting mode and both
// division-by-zero semantics, against a brute-force evaluator: for each
// width from 1 to 4 and every value of the operands, the clauses must admit
// the right result and no other.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "bv_blast_support.hpp"
#include "solver/bv/aig_word_clausifier.hpp"
#include "solver/bv/word_clausifier.hpp"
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
using zelk::bv::WordClausifierInterface;

// Checks each operator's clauses by exhaustive search against plain integer arithmetic.
// operators() pairs a term builder with a reference evaluator, and CircuitTest walks that table
// over widths and parameters for each mode. check_operator bit-blasts one atom tying a result
// variable to the term, then solves the recorded clauses for each operand pair: once to see that
// the reference value comes out, once more to see that no other value can. Values travel as
// unsigned words in the low w bits, and sval and uval convert to and from the signed reading.
std::unique_ptr<WordClausifierInterface> make_blaster(int mode, TermManager* tm,
                                                      Configuration::Theory::Bv* bv) {
  bv->bit_blast_mode = mode;
  if (mode == 0) return std::make_unique<zelk::bv::WordClausifier>(tm, bv);
  return std::make_unique<zelk::bv::AigWordClausifier>(tm, bv, false);
}

// w must stay below 64, as a shift by the full word size is undefined; mask(4) is 15.
uint64_t mask(unsigned w) { return (uint64_t{1} << w) - 1; }
// Two's complement reading of the low w bits, for w of at least 1 and v already within the mask:
// with w = 4, 14 has its top bit set and gives 14 - 16 = -2.
int64_t sval(uint64_t v, unsigned w) {
  return (v >> (w - 1) & 1) != 0 ? static_cast<int64_t>(v) - (int64_t{1} << w)
                                 : static_cast<int64_t>(v);
}
// Wraps a signed value back to w bits, so uval(-3, 4) is 13.
uint64_t uval(int64_t v, unsigned w) { return static_cast<uint64_t>(v) & mask(w); }

// The reference semantics; division by zero as a hardware divider gives it.
uint64_t udiv(uint64_t a, uint64_t b, unsigned w) { return b == 0 ? mask(w) : a / b; }
// A zero divisor leaves the dividend as the remainder, which also keeps the C++ % away from zero.
uint64_t urem(uint64_t a, uint64_t b) { return b == 0 ? a : a % b; }
// Divides the magnitudes and negates the quotient when the signs differ. The most negative value
// is its own magnitude in w bits: 8 by 15 on 4 bits is -8 by -1, the magnitudes 8 and 1 give 8,
// and equal signs leave it at 8.
uint64_t sdiv(uint64_t a, uint64_t b, unsigned w) {
  const int64_t x = sval(a, w), y = sval(b, w);
  const uint64_t q = udiv(uval(x < 0 ? -x : x, w), uval(y < 0 ? -y : y, w), w);
  return (x < 0) != (y < 0) ? uval(-static_cast<int64_t>(q), w) : q;
}
// Only the dividend's sign decides the remainder's sign. On 4 bits, -7 by -2 gives 7 % 2 = 1,
// negated to 15; -3 by 0 gives urem(3, 0) = 3, negated to 13, which is the dividend again.
uint64_t srem(uint64_t a, uint64_t b, unsigned w) {
  const int64_t x = sval(a, w), y = sval(b, w);
  const uint64_t r = urem(uval(x < 0 ? -x : x, w), uval(y < 0 ? -y : y, w));
  return x < 0 ? uval(-static_cast<int64_t>(r), w) : r;
}

// Both functions must read k the same way, and eval must return the value already cut to the width
// of the built term, with 0 or 1 for a Boolean one, because it is compared directly with the
// solved word.
struct Op {
  const char* name;
  // Builds the term over x and y (width w); k is a numeral parameter.
  std::function<const Term_*(TermManager&, const Term_*, const Term_*, unsigned, unsigned)> build;
  std::function<uint64_t(uint64_t, uint64_t, unsigned, unsigned)> eval;
  unsigned params;    // values of k to try: 0 .. params-1 (1 when unused)
  bool division;      // depends on the division-by-zero semantics
};

// The callers keep v within w bits; the test loop stops k at mask(w) for the entries that use
// this.
const Term_* num(TermManager& tm, uint64_t v, unsigned w) {
  return tm.make_bv_number(QNumber(static_cast<long>(v)), w);
}

std::vector<Op> operators() {
  using T = const Term_*;
  auto wide = [](unsigned w) { return 1u << w; };
  (void)wide;
  std::vector<Op> ops = {
      {"not", [](TermManager& tm, T x, T, unsigned, unsigned) { return tm.make_bv_not(x); },
       [](uint64_t a, uint64_t, unsigned w, unsigned) { return ~a & mask(w); }, 1, false},
      {"neg", [](TermManager& tm, T x, T, unsigned, unsigned) { return tm.make_bv_neg(x); },
       [](uint64_t a, uint64_t, unsigned w, unsigned) { return (0 - a) & mask(w); }, 1, false},
      {"and", [](TermManager& tm, T x, T y, unsigned, unsigned) { return tm.make_bv_and(x, y); },
       [](uint64_t a, uint64_t b, unsigned, unsigned) { return a & b; }, 1, false},
      {"or", [](TermManager& tm, T x, T y, unsigned, unsigned) { return tm.make_bv_or(x, y); },
       [](uint64_t a, uint64_t b, unsigned, unsigned) { return a | b; }, 1, false},
      {"xor", [](TermManager& tm, T x, T y, unsigned, unsigned) { return tm.make_bv_xor(x, y); },
       [](uint64_t a, uint64_t b, unsigned, unsigned) { return a ^ b; }, 1, false},
      {"add", [](TermManager& tm, T x, T y, unsigned, unsigned) { return tm.make_bv_add(x, y); },
       [](uint64_t a, uint64_t b, unsigned w, unsigned) { return (a + b) & mask(w); }, 1, false},
      {"sub", [](TermManager& tm, T x, T y, unsigned, unsigned) { return tm.make_bv_sub(x, y); },
       [](uint64_t a, uint64_t b, unsigned w, unsigned) { return (a - b) & mask(w); }, 1, false},
      {"mul", [](TermManager& tm, T x, T y, unsigned, unsigned) { return tm.make_bv_mul(x, y); },
       [](uint64_t a, uint64_t b, unsigned w, unsigned) { return (a * b) & mask(w); }, 1, false},
      {"mul by numeral",
       [](TermManager& tm, T, T y, unsigned w, unsigned k) {
         // The numeral takes the first operand's place, so x does not occur in the term and the
         // reference ignores a.
         return tm.make_bv_mul(num(tm, k, w), y);
       },
       [](uint64_t, uint64_t b, unsigned w, unsigned k) { return (k * b) & mask(w); }, 16, false},
      {"udiv", [](TermManager& tm, T x, T y, unsigned, unsigned) { return tm.make_bv_udiv(x, y); },
       [](uint64_t a, uint64_t b, unsigned w, unsigned) { return udiv(a, b, w); }, 1, true},
      {"urem", [](TermManager& tm, T x, T y, unsigned, unsigned) { return tm.make_bv_urem(x, y); },
       [](uint64_t a, uint64_t b, unsigned, unsigned) { return urem(a, b); }, 1, true},
      {"sdiv", [](TermManager& tm, T x, T y, unsigned, unsigned) { return tm.make_bv_sdiv(x, y); },
       [](uint64_t a, uint64_t b, unsigned w, unsigned) { return sdiv(a, b, w); }, 1, true},
      {"srem", [](TermManager& tm, T x, T y, unsigned, unsigned) { return tm.make_bv_srem(x, y); },
       [](uint64_t a, uint64_t b, unsigned w, unsigned) { return srem(a, b, w); }, 1, true},
      {"lshl", [](TermManager& tm, T x, T y, unsigned, unsigned) { return tm.make_bv_lshl(x, y); },
       [](uint64_t a, uint64_t b, unsigned w, unsigned) { return b >= w ? 0 : (a << b) & mask(w); },
       1, false},
      {"lshr", [](TermManager& tm, T x, T y, unsigned, unsigned) { return tm.make_bv_lshr(x, y); },
       [](uint64_t a, uint64_t b, unsigned w, unsigned) { return b >= w ? 0 : a >> b; }, 1, false},
      {"ashr", [](TermManager& tm, T x, T y, unsigned, unsigned) { return tm.make_bv_ashr(x, y); },
       [](uint64_t a, uint64_t b, unsigned w, unsigned) {
         // Counts of w or more act like w - 1, which fills the word with the sign bit: on 4 bits,
         // 8 shifted by 9 becomes -8 >> 3 = -1, that is 15. The clamp also keeps the C++ shift in
         // range.
         return uval(sval(a, w) >> (b >= w ? w - 1 : b), w);
       },
       1, false},
      {"lshl by numeral",
       [](TermManager& tm, T x, T, unsigned w, unsigned k) { return tm.make_bv_lshl(x, num(tm, k, w)); },
       [](uint64_t a, uint64_t, unsigned w, unsigned k) { return k >= w ? 0 : (a << k) & mask(w); },
       16, false},
      {"lshr by numeral",
       [](TermManager& tm, T x, T, unsigned w, unsigned k) { return tm.make_bv_lshr(x, num(tm, k, w)); },
       [](uint64_t a, uint64_t, unsigned w, unsigned k) { return k >= w ? 0 : a >> k; }, 16, false},
      {"ashr by numeral",
       [](TermManager& tm, T x, T, unsigned w, unsigned k) { return tm.make_bv_ashr(x, num(tm, k, w)); },
       [](uint64_t a, uint64_t, unsigned w, unsigned k) {
         return uval(sval(a, w) >> (k >= w ? w - 1 : k), w);
       },
       16, false},
      {"rotate left",
       [](TermManager& tm, T x, T, unsigned, unsigned k) { return tm.make_bv_rotate_left(k, x); },
       [](uint64_t a, uint64_t, unsigned w, unsigned k) {
         // The term receives k unreduced, so counts up to 8 test the wrap-around. On 4 bits, 9
         // rotated by 5 is a rotation by 1: (18 | 1) & 15 = 3.
         k %= w;
         return ((a << k) | (a >> (w - k))) & mask(w);
       },
       9, false},
      {"rotate right",
       [](TermManager& tm, T x, T, unsigned, unsigned k) { return tm.make_bv_rotate_right(k, x); },
       [](uint64_t a, uint64_t, unsigned w, unsigned k) {
         // Mirror of the left rotation: 9 by 5 on 4 bits gives (4 | 72) & 15 = 12.
         k %= w;
         return ((a >> k) | (a << (w - k))) & mask(w);
       },
       9, false},
      {"zero extend",
       [](TermManager& tm, T x, T, unsigned, unsigned k) { return tm.make_bv_zero_extend(k, x); },
       [](uint64_t a, uint64_t, unsigned, unsigned) { return a; }, 3, false},
      {"sign extend",
       [](TermManager& tm, T x, T, unsigned, unsigned k) { return tm.make_bv_sign_extend(k, x); },
       [](uint64_t a, uint64_t, unsigned w, unsigned k) { return uval(sval(a, w), w + k); }, 3,
       false},
      {"extract",  // k picks the bounds hi = k / 4, lo = k % 4
       [](TermManager& tm, T x, T, unsigned w, unsigned k) {
         const unsigned hi = k / 4, lo = k % 4;
         // Bounds outside the word or in the wrong order give no term, and check_operator then
         // skips the pair. For k = 6 the bounds are hi = 1, lo = 2, so nothing is built.
         return hi < w && lo <= hi ? tm.make_bv_extract(hi, lo, x) : nullptr;
       },
       [](uint64_t a, uint64_t, unsigned, unsigned k) {
         // Reached only for bounds the builder accepted, so hi - lo + 1 cannot wrap below 1. With
         // k = 9 and a = 13, bits 2 to 1 give (13 >> 1) & 3 = 2.
         const unsigned hi = k / 4, lo = k % 4;
         return (a >> lo) & mask(hi - lo + 1);
       },
       16, false},
      {"concat", [](TermManager& tm, T x, T y, unsigned, unsigned) { return tm.make_bv_concat(x, y); },
       [](uint64_t a, uint64_t b, unsigned w, unsigned) { return (a << w) | b; }, 1, false},
      {"comp", [](TermManager& tm, T x, T y, unsigned, unsigned) { return tm.make_bv_comp(x, y); },
       [](uint64_t a, uint64_t b, unsigned, unsigned) -> uint64_t { return a == b; }, 1, false},
      {"equal", [](TermManager& tm, T x, T y, unsigned, unsigned) { return tm.make_equal(x, y); },
       [](uint64_t a, uint64_t b, unsigned, unsigned) -> uint64_t { return a == b; }, 1, false},
      {"ult", [](TermManager& tm, T x, T y, unsigned, unsigned) { return tm.make_bv_ult(x, y); },
       [](uint64_t a, uint64_t b, unsigned, unsigned) -> uint64_t { return a < b; }, 1, false},
      {"ule", [](TermManager& tm, T x, T y, unsigned, unsigned) { return tm.make_bv_ule(x, y); },
       [](uint64_t a, uint64_t b, unsigned, unsigned) -> uint64_t { return a <= b; }, 1, false},
      {"slt", [](TermManager& tm, T x, T y, unsigned, unsigned) { return tm.make_bv_slt(x, y); },
       [](uint64_t a, uint64_t b, unsigned w, unsigned) -> uint64_t {
         // The signed reading matters once the top bit is set: on 4 bits, 15 is -1 and so less
         // than 1, the opposite of the ult entry.
         return sval(a, w) < sval(b, w);
       },
       1, false},
      {"sle", [](TermManager& tm, T x, T y, unsigned, unsigned) { return tm.make_bv_sle(x, y); },
       [](uint64_t a, uint64_t b, unsigned w, unsigned) -> uint64_t {
         return sval(a, w) <= sval(b, w);
       },
       1, false},
  };
  return ops;
}

// The reference itself on the worked cases: 7 / 2 on 3 bits, and the signed
// quotients truncated toward zero with the remainder's sign the dividend's.
TEST(ReferenceTest, DivisionCases) {
  EXPECT_EQ(udiv(7, 2, 3), 3u);
  EXPECT_EQ(urem(7, 2), 1u);
  EXPECT_EQ(sdiv(7, uval(-2, 4), 4), uval(-3, 4));
  EXPECT_EQ(srem(7, uval(-2, 4), 4), 1u);
  EXPECT_EQ(sdiv(uval(-7, 4), uval(-2, 4), 4), 3u);
  EXPECT_EQ(srem(uval(-7, 4), uval(-2, 4), 4), uval(-1, 4));
  EXPECT_EQ(sdiv(uval(-7, 4), 2, 4), uval(-3, 4));
  EXPECT_EQ(sdiv(8, 15, 4), 8u);  // the most negative value by -1
  // Zero counts as non-negative, so a negative dividend flips the all-ones quotient: udiv(3, 0, 4)
  // is 15, and -15 cut to 4 bits is 1. The positive dividend below keeps 15.
  EXPECT_EQ(sdiv(uval(-3, 4), 0, 4), 1u);
  EXPECT_EQ(sdiv(3, 0, 4), 15u);
}

// The two numbers go unchanged into the configuration's bit_blast_mode and div_by_zero_mode.
struct Mode {
  int blast;
  int div_by_zero;
};

class CircuitTest : public ::testing::TestWithParam<Mode> {};

// The result variable r is tied to the operator's term by an atom that is
// asserted; each operand value must then force r to the reference value.
void check_operator(const Op& op, Mode mode, unsigned w, unsigned k) {
  TermManager tm;
  Configuration cfg;
  cfg.theory.bv.div_by_zero_mode = mode.div_by_zero;
  // Declared after tm and cfg, whose addresses it receives, so that it is destroyed before them.
  auto blaster = make_blaster(mode.blast, &tm, &cfg.theory.bv);
  const Term_* x = tm.make_named_variable("x", tm.get_bv_type(w));
  const Term_* y = tm.make_named_variable("y", tm.get_bv_type(w));
  const Term_* t = op.build(tm, x, y, w, k);
  if (t == nullptr) return;
  const zelk::Type* sort = TermManager::sort_of(t);
  const Term_* r = tm.make_named_variable("r", sort);
  // A Boolean term is tied to r by an equivalence, and a word by an equality; rb then holds the
  // result bits in both cases.
  const Term_* atom = sort == tm.bool_type ? tm.make_iff(r, t) : tm.make_equal(r, t);
  RecordingSink sink;
  const BvLit root = blaster->bit_blast(atom, &sink);
  BvLitList xb, yb, rb;
  // An operand that the term does not use has no bits.
  ASSERT_EQ(blaster->get_bits(x, xb), blaster->is_cached(x));
  ASSERT_EQ(blaster->get_bits(y, yb), blaster->is_cached(y));
  ASSERT_TRUE(blaster->get_bits(r, rb));
  for (uint64_t a = 0; a <= mask(w); ++a) {
    for (uint64_t b = 0; b <= mask(w); ++b) {
      const uint64_t want = op.eval(a, b, w, k);
      // The atom's literal is assumed along with the operand bits; without it nothing would link r
      // to the term.
      std::vector<BvLit> units{root};
      bvtest::fix_word(units, xb, a);
      bvtest::fix_word(units, yb, b);
      Dpll dpll(sink.clauses, sink.num_vars);
      SCOPED_TRACE(std::string(op.name) + " w=" + std::to_string(w) + " k=" + std::to_string(k) +
                   " a=" + std::to_string(a) + " b=" + std::to_string(b));
      // This must hold for a zero divisor in every mode too: even where the quotient is left open,
      // the clauses have to admit some value.
      ASSERT_TRUE(dpll.solve(units));
      // Under div_by_zero_mode 1 the result for a zero divisor is not fixed, so neither the value
      // nor its uniqueness is checked.
      const bool free_result = op.division && mode.div_by_zero == 1 && b == 0;
      if (free_result) continue;
      ASSERT_EQ(dpll.word(rb), want);
      // No other result: r differs from `want` in some bit.
      auto clauses = sink.clauses;
      // Collects one clause saying that some bit of r is unlike `want`. For want = 5 on three bits
      // it reads: not r0, or r1, or not r2.
      std::vector<int> differs;
      for (size_t i = 0; i < rb.size(); ++i) {
        const BvLit l = (want >> i & 1) != 0 ? -rb[i] : rb[i];
        // Zero marks a constant bit that already differs; it cannot clash with a real literal,
        // since those are numbered from 1.
        if (l == zelk::bv::l_true) differs.push_back(0);
        // What remains constant here is false, and a false literal adds nothing to a clause.
        if (l.is_const()) continue;
        // Variables count from 0, but a signed integer cannot carry a sign on 0, hence the shift
        // by one.
        differs.push_back(l.negated() ? -(l.var() + 1) : l.var() + 1);
      }
      // A clause with a true literal excludes nothing, so a second solve would prove nothing.
      if (std::find(differs.begin(), differs.end(), 0) != differs.end()) continue;
      clauses.push_back(differs);
      Dpll other(clauses, sink.num_vars);
      // If every bit of r is constant and agrees with `want`, the added clause is empty, which no
      // assignment satisfies.
      ASSERT_FALSE(other.solve(units));
    }
  }
}

TEST_P(CircuitTest, EveryOperatorMatchesTheReferenceAtWidthsOneToFour) {
  for (const Op& op : operators()) {
    // Operators that do not depend on the division semantics run under mode 0 only, as a second
    // pass would repeat the same work.
    if (!op.division && GetParam().div_by_zero == 1) continue;
    for (unsigned w = 1; w <= 4; ++w)
      for (unsigned k = 0; k < op.params; ++k) {
        // For the numeral operands k must fit in w bits, so w = 2 stops after k = 3. Extract is
        // exempt because its k encodes two bounds: at w = 2, k = 5 is still the valid pair hi = 1,
        // lo = 1.
        if (op.params == 16 && k > mask(w) && std::string(op.name) != "extract") break;
        check_operator(op, GetParam(), w, k);
        // A failed ASSERT returns only from check_operator, so the loops have to be left here.
        if (HasFatalFailure()) return;
      }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, CircuitTest,
                         ::testing::Values(Mode{0, 0}, Mode{0, 1}, Mode{1, 0}, Mode{1, 1},
                                           Mode{2, 0}, Mode{2, 1}),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, and must
                           // differ from one another; Mode{2, 1} becomes blast2_divzero1.
                           return "blast" + std::to_string(info.param.blast) + "_divzero" +
                                  std::to_string(info.param.div_by_zero);
                         });

}  // namespace
