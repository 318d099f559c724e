// The floating-point to bit-vector encoder: its frame (leaves, cache, trail,
// fresh constants) and its operators checked against the IEEE folding. An
// encoding is evaluated by substituting numerals for its fresh constants in
// a destination manager that folds constants, the side constraints telling
// the values of the constants that replace if-then-else terms.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fp_folding_manager.hpp"
#include "solver/fp/fp_bv_encoder.hpp"
#include "solver/terms/term_manager.hpp"

namespace {

using zelk::Configuration;
using zelk::QNumber;
using zelk::Term_;
using zelk::TermManager;
using zelk::fp::FpBvEncoder;

using Folding = fp_test::FoldingManager;

bool numeral(const TermManager& tm, const Term_* t, QNumber* v) {
  return tm.is_number(t->get_symbol(), v);
}

// An encoder in the two-manager form over a plain source manager and a
// folding destination.
class EncoderFixture {
 public:
  EncoderFixture() : options(cfg.theory.fp), enc(&src, &dst.tm, &options) {}

  // The value of the encoding of t with the source variables vars set to
  // the bit patterns vals: true/false for a predicate, the pattern otherwise.
  // Every side constraint must hold.
  QNumber eval(const Term_* t, const std::vector<const Term_*>& vars,
               const std::vector<uint64_t>& vals) {
    // Each term is encoded once; its encoding and side constraints are then
    // evaluated for every input.
    auto it = encoded.find(t);
    if (it == encoded.end()) {
      Encoding fresh_encoding;
      fresh_encoding.result = enc.get_bv_encoding(t, &fresh_encoding.side);
      it = encoded.emplace(t, fresh_encoding).first;
    }
    const Term_* r = it->second.result;
    const std::vector<const Term_*>& side = it->second.side;
    std::vector<const Term_*> from, to;
    for (size_t i = 0; i < vars.size(); ++i) {
      const Term_* k = enc.get_cached(vars[i]);
      unsigned long w = 0;
      dst.tm.is_bv_type(TermManager::sort_of(k), &w);
      from.push_back(k);
      to.push_back(dst.tm.make_bv_number(QNumber(static_cast<long>(vals[i])), w));
    }
    // The constants standing for if-then-else terms are fixed by the side
    // constraint whose condition holds once the inputs are known. Each pass
    // substitutes through one map, so that the subterms the constraints share
    // are folded once a pass; a constraint that folded to true or fixed a
    // constant folds to true from then on and is not visited again (debug
    // mode names every circuit term: the passes are many).
    std::vector<char> settled(side.size(), 0);
    for (bool changed = true; changed;) {
      changed = false;
      TermMap map = bindings(from, to);
      for (size_t i = 0; i < side.size(); ++i) {
        if (settled[i]) continue;
        const Term_* v = dst.tm.substitute(side[i], map, bits, false);
        if (v == dst.tm.true_term) {
          settled[i] = 1;
          continue;
        }
        // A named Boolean (debug mode) folds to the constant or its negation
        // once the term it names is known.
        const bool bool_leaf = v->get_arity() == 0 && v != dst.tm.false_term;
        const bool negated_leaf = dst.tm.get_tag(v->get_symbol()) == zelk::SymbolTag::NOT &&
                                  v->get_child(0)->get_arity() == 0;
        if (bool_leaf || negated_leaf) {
          from.push_back(bool_leaf ? v : v->get_child(0));
          to.push_back(bool_leaf ? dst.tm.true_term : dst.tm.false_term);
          changed = true;
          settled[i] = 1;
          continue;
        }
        if (dst.tm.get_tag(v->get_symbol()) == zelk::SymbolTag::EQ) {
          const Term_* a = v->get_child(0);
          const Term_* b = v->get_child(1);
          QNumber q;
          if (numeral(dst.tm, b, &q) && a->get_arity() == 0) {
            from.push_back(a), to.push_back(b), changed = true, settled[i] = 1;
          } else if (numeral(dst.tm, a, &q) && b->get_arity() == 0) {
            from.push_back(b), to.push_back(a), changed = true, settled[i] = 1;
          }
        }
      }
    }
    // A division by zero inside a circuit is an unspecified value that only
    // inputs the flags override reach (0/0, x/0): the constraints that
    // depend on it need not fold then.
    TermMap map = bindings(from, to);
    std::vector<const Term_*> values;
    bool unspecified = false;
    for (const Term_* c : side) {
      values.push_back(dst.tm.substitute(c, map, bits, false));
      const std::string text = values.back()->to_str();
      if (text.find("bvudiv") != std::string::npos || text.find("bvurem") != std::string::npos)
        unspecified = true;
    }
    if (!unspecified) {
      for (const Term_* v : values) EXPECT_EQ(v, dst.tm.true_term) << v->to_str();
    }
    const Term_* v = dst.tm.substitute(r, map, bits, false);
    if (v == dst.tm.true_term) return QNumber(1L);
    if (v == dst.tm.false_term) return QNumber(0L);
    QNumber q;
    EXPECT_TRUE(numeral(dst.tm, v, &q)) << "does not fold: " << v->to_str();
    return q;
  }

  using TermMap = zelk::hsh::HashMap<const Term_*, const Term_*>;
  static TermMap bindings(const std::vector<const Term_*>& from,
                          const std::vector<const Term_*>& to) {
    TermMap map;
    for (size_t i = 0; i < from.size(); ++i) map[from[i]] = to[i];
    return map;
  }

  struct Encoding {
    const Term_* result = nullptr;
    std::vector<const Term_*> side;
  };

  TermManager src;
  Folding dst;
  std::map<const Term_*, Encoding> encoded;
  std::vector<bool> bits;  // the substitution walks' visit marks
  Configuration cfg;
  Configuration::Theory::Fp& options;
  FpBvEncoder enc;
};

struct UnOp {
  const char* name;
  std::function<const Term_*(TermManager&, const Term_*)> make;
};
struct BinOp {
  const char* name;
  std::function<const Term_*(TermManager&, const Term_*, const Term_*)> make;
};

uint64_t canonical_nan_bits(unsigned e, unsigned m) {
  return ((uint64_t{1} << (e + 1)) - 1) << m | 1;
}
bool is_nan_bits(uint64_t b, unsigned e, unsigned m) {
  return ((b >> m) & ((uint64_t{1} << e) - 1)) == (uint64_t{1} << e) - 1 &&
         (b & ((uint64_t{1} << m) - 1)) != 0;
}

// The result the folding gives for op over numerals, when it folds.
bool oracle(TermManager& tm, const Term_* t, QNumber* out) {
  if (t == tm.true_term) return *out = QNumber(1L), true;
  if (t == tm.false_term) return *out = QNumber(0L), true;
  return tm.is_number(t->get_symbol(), out);
}

// Every operator without rounding over every operand (pair) of small
// formats, one with e > m + 1 among them: the encoding agrees with the
// folding wherever the folding gives a value. Operands are canonical (the
// fresh constants' side constraint admits only the canonical NaN).
TEST(FpBvEncoderTest, OperatorsWithoutRoundingMatchTheFolding) {
  const UnOp unary[] = {
      {"isnan", [](TermManager& tm, const Term_* x) { return tm.make_fp_isnan(x); }},
      {"isinf", [](TermManager& tm, const Term_* x) { return tm.make_fp_isinf(x); }},
      {"iszero", [](TermManager& tm, const Term_* x) { return tm.make_fp_iszero(x); }},
      {"issubnormal", [](TermManager& tm, const Term_* x) { return tm.make_fp_issubnormal(x); }},
      {"isnormal", [](TermManager& tm, const Term_* x) { return tm.make_fp_isnormal(x); }},
      {"isneg", [](TermManager& tm, const Term_* x) { return tm.make_fp_isneg(x); }},
      {"ispos", [](TermManager& tm, const Term_* x) { return tm.make_fp_ispos(x); }},
      {"neg", [](TermManager& tm, const Term_* x) { return tm.make_fp_neg(x); }},
      {"abs", [](TermManager& tm, const Term_* x) { return tm.make_fp_abs(x); }},
  };
  const BinOp binary[] = {
      {"fp.eq", [](TermManager& tm, const Term_* x, const Term_* y) { return tm.make_fp_equal(x, y); }},
      {"fp.lt", [](TermManager& tm, const Term_* x, const Term_* y) { return tm.make_fp_lt(x, y); }},
      {"fp.le", [](TermManager& tm, const Term_* x, const Term_* y) { return tm.make_fp_le(x, y); }},
      {"=", [](TermManager& tm, const Term_* x, const Term_* y) { return tm.make_equal(x, y); }},
      {"min", [](TermManager& tm, const Term_* x, const Term_* y) { return tm.make_fp_min(x, y); }},
      {"max", [](TermManager& tm, const Term_* x, const Term_* y) { return tm.make_fp_max(x, y); }},
  };
  struct Format {
    unsigned e, m;
  };
  for (Format f : {Format{2, 3}, Format{4, 2}}) {
    EncoderFixture fx;
    Folding o;
    const zelk::Type* sort = fx.src.get_fp_type(f.e, f.m);
    const Term_* x = fx.src.make_named_variable("x", sort);
    const Term_* y = fx.src.make_named_variable("y", sort);
    std::vector<uint64_t> values;
    for (uint64_t b = 0; b < (uint64_t{1} << (f.e + f.m + 1)); ++b)
      if (!is_nan_bits(b, f.e, f.m) || b == canonical_nan_bits(f.e, f.m)) values.push_back(b);
    auto num = [&](uint64_t b) {
      return o.tm.make_fp_bits_number(QNumber(static_cast<long>(b)), f.e, f.m);
    };
    for (const UnOp& op : unary) {
      const Term_* t = op.make(fx.src, x);
      for (uint64_t a : values) {
        QNumber want;
        ASSERT_TRUE(oracle(o.tm, op.make(o.tm, num(a)), &want)) << op.name;
        EXPECT_EQ(fx.eval(t, {x}, {a}), want) << op.name << " " << a;
      }
    }
    for (const BinOp& op : binary) {
      const Term_* t = op.make(fx.src, x, y);
      int compared = 0;
      for (uint64_t a : values) {
        for (uint64_t b : values) {
          QNumber want;
          if (!oracle(o.tm, op.make(o.tm, num(a), num(b)), &want)) continue;
          ++compared;
          ASSERT_EQ(fx.eval(t, {x, y}, {a, b}), want) << op.name << " " << a << " " << b;
        }
      }
      EXPECT_GT(compared, 0) << op.name;
    }
  }
}

// Addition, subtraction, multiplication and division in every rounding mode over
// every operand pair of a small format (a spread sample of larger ones),
// and through a rounding-mode
// variable on a seeded sample: the encoding agrees with the IEEE folding.
TEST(FpBvEncoderTest, ArithmeticMatchesTheFolding) {
  using Make = const Term_* (TermManager::*)(const Term_*, const Term_*, const Term_*);
  const std::pair<const char*, Make> ops[] = {{"add", &TermManager::make_fp_add},
                                              {"sub", &TermManager::make_fp_sub},
                                              {"mul", &TermManager::make_fp_mul},
                                              {"div", &TermManager::make_fp_div}};
  struct Format {
    unsigned e, m;
  };
  for (Format f : {Format{2, 2}, Format{3, 3}, Format{2, 4}}) {
    EncoderFixture fx;
    Folding o;
    const zelk::Type* sort = fx.src.get_fp_type(f.e, f.m);
    const Term_* x = fx.src.make_named_variable("x", sort);
    const Term_* y = fx.src.make_named_variable("y", sort);
    const Term_* r = fx.src.make_named_variable("r", fx.src.fprounding_type);
    std::vector<uint64_t> values;
    for (uint64_t b = 0; b < (uint64_t{1} << (f.e + f.m + 1)); ++b)
      if (!is_nan_bits(b, f.e, f.m) || b == canonical_nan_bits(f.e, f.m)) values.push_back(b);
    auto num = [&](uint64_t b) {
      return o.tm.make_fp_bits_number(QNumber(static_cast<long>(b)), f.e, f.m);
    };
    const Term_* src_modes[] = {fx.src.make_fprounding_even(), fx.src.make_fprounding_zero(),
                                fx.src.make_fprounding_plus_inf(),
                                fx.src.make_fprounding_minus_inf()};
    const Term_* oracle_modes[] = {o.tm.make_fprounding_even(), o.tm.make_fprounding_zero(),
                                   o.tm.make_fprounding_plus_inf(),
                                   o.tm.make_fprounding_minus_inf()};
    uint64_t seed = 99;
    for (const auto& [name, make] : ops) {
      for (int code = 0; code < 4; ++code) {
        const Term_* t = (fx.src.*make)(src_modes[code], x, y);
        const Term_* tv = (fx.src.*make)(r, x, y);
        // Every pair for the smallest format; for the larger ones every
        // 23rd, the offset moving with the first operand.
        const size_t step = f.e + f.m > 4 ? 23 : 1;
        for (size_t i = 0; i < values.size(); ++i) {
          for (size_t j = (i * 7) % step; j < values.size(); j += step) {
            const uint64_t a = values[i], b = values[j];
            QNumber want;
            ASSERT_TRUE(oracle(o.tm, (o.tm.*make)(oracle_modes[code], num(a), num(b)), &want));
            ASSERT_EQ(fx.eval(t, {x, y}, {a, b}), want)
                << name << " rm " << code << " " << a << " " << b;
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            if ((seed >> 58) == 0) {
              ASSERT_EQ(fx.eval(tv, {x, y, r}, {a, b, static_cast<uint64_t>(code)}), want)
                  << name << " rm variable " << code << " " << a << " " << b;
            }
          }
        }
      }
    }
  }
}

// The 32-bit format at the edges of rounding: overflow under each mode,
// exact cancellation and the signs of zero sums, underflow of a product,
// and the invalid operations.
TEST(FpBvEncoderTest, Float32RoundingEdges) {
  const uint64_t max = 0x7f7fffff, inf = 0x7f800000, two = 0x40000000, one = 0x3f800000;
  const uint64_t pz = 0, nz = 0x80000000, tiny = 1, nan = 0xff800001;
  using Make = const Term_* (TermManager::*)(const Term_*, const Term_*, const Term_*);
  struct Case {
    Make op;
    uint64_t a, b;
    uint64_t want[4];  // by rounding mode: RNE, RTZ, RTP, RTN
  };
  const Make add = &TermManager::make_fp_add, sub = &TermManager::make_fp_sub,
             mul = &TermManager::make_fp_mul;
  const Case cases[] = {
      {mul, max, two, {inf, max, inf, max}},
      {mul, max | nz, two, {inf | nz, max | nz, max | nz, inf | nz}},
      {sub, one, one, {pz, pz, pz, nz}},
      {add, pz, nz, {pz, pz, pz, nz}},
      {add, nz, nz, {nz, nz, nz, nz}},
      {mul, tiny, tiny, {pz, pz, tiny, pz}},
      {sub, inf, inf, {nan, nan, nan, nan}},
      {mul, pz, inf, {nan, nan, nan, nan}},
      {add, inf, one, {inf, inf, inf, inf}},
  };
  EncoderFixture fx;
  const zelk::Type* sort = fx.src.get_fp_type(8, 23);
  const Term_* x = fx.src.make_named_variable("x", sort);
  const Term_* y = fx.src.make_named_variable("y", sort);
  const Term_* modes[] = {fx.src.make_fprounding_even(), fx.src.make_fprounding_zero(),
                          fx.src.make_fprounding_plus_inf(), fx.src.make_fprounding_minus_inf()};
  for (const Case& c : cases) {
    for (int code = 0; code < 4; ++code) {
      const Term_* t = (fx.src.*c.op)(modes[code], x, y);
      EXPECT_EQ(fx.eval(t, {x, y}, {c.a, c.b}), QNumber(static_cast<long>(c.want[code])))
          << c.a << " " << c.b << " rm " << code;
    }
  }
}

// Square root and the conversions (between formats, from unsigned and
// signed bit-vectors, into a format with e > m + 1 among them) over every
// operand in every rounding mode.
TEST(FpBvEncoderTest, SquareRootAndConversionsMatchTheFolding) {
  const Term_* (TermManager::*modes[])() = {
      &TermManager::make_fprounding_even, &TermManager::make_fprounding_zero,
      &TermManager::make_fprounding_plus_inf, &TermManager::make_fprounding_minus_inf};
  struct Case {
    const char* name;
    unsigned in_bits;  // operand width
    bool fp_operand;   // a floating-point operand of format (e1, m1), else a bit-vector
    unsigned e1, m1;
    std::function<const Term_*(TermManager&, const Term_*, const Term_*)> make;
  };
  const Case cases[] = {
      {"sqrt (3,3)", 7, true, 3, 3,
       [](TermManager& tm, const Term_* rm, const Term_* x) { return tm.make_fp_sqrt(rm, x); }},
      {"roundToIntegral (3,3)", 7, true, 3, 3,
       [](TermManager& tm, const Term_* rm, const Term_* x) { return tm.make_fp_round_to_int(rm, x); }},
      {"roundToIntegral (2,4)", 7, true, 2, 4,
       [](TermManager& tm, const Term_* rm, const Term_* x) { return tm.make_fp_round_to_int(rm, x); }},
      {"sqrt (2,4)", 7, true, 2, 4,
       [](TermManager& tm, const Term_* rm, const Term_* x) { return tm.make_fp_sqrt(rm, x); }},
      {"cast (3,3)->(2,4)", 7, true, 3, 3,
       [](TermManager& tm, const Term_* rm, const Term_* x) { return tm.make_fp_cast(2, 4, rm, x); }},
      {"cast (2,4)->(3,3)", 7, true, 2, 4,
       [](TermManager& tm, const Term_* rm, const Term_* x) { return tm.make_fp_cast(3, 3, rm, x); }},
      {"cast (2,2)->(3,4)", 5, true, 2, 2,
       [](TermManager& tm, const Term_* rm, const Term_* x) { return tm.make_fp_cast(3, 4, rm, x); }},
      {"ubv6 (3,3)", 6, false, 0, 0,
       [](TermManager& tm, const Term_* rm, const Term_* b) { return tm.make_fp_from_ubv(3, 3, rm, b); }},
      {"sbv6 (2,4)", 6, false, 0, 0,
       [](TermManager& tm, const Term_* rm, const Term_* b) { return tm.make_fp_from_sbv(2, 4, rm, b); }},
      {"ubv8 (5,2)", 8, false, 0, 0,
       [](TermManager& tm, const Term_* rm, const Term_* b) { return tm.make_fp_from_ubv(5, 2, rm, b); }},
      {"sbv8 (5,2)", 8, false, 0, 0,
       [](TermManager& tm, const Term_* rm, const Term_* b) { return tm.make_fp_from_sbv(5, 2, rm, b); }},
  };
  for (const Case& c : cases) {
    EncoderFixture fx;
    Folding o;
    const zelk::Type* sort =
        c.fp_operand ? fx.src.get_fp_type(c.e1, c.m1) : fx.src.get_bv_type(c.in_bits);
    const Term_* x = fx.src.make_named_variable("x", sort);
    for (int code = 0; code < 4; ++code) {
      const Term_* t = c.make(fx.src, (fx.src.*modes[code])(), x);
      for (uint64_t a = 0; a < (uint64_t{1} << c.in_bits); ++a) {
        if (c.fp_operand && is_nan_bits(a, c.e1, c.m1) && a != canonical_nan_bits(c.e1, c.m1))
          continue;
        const Term_* operand =
            c.fp_operand ? o.tm.make_fp_bits_number(QNumber(static_cast<long>(a)), c.e1, c.m1)
                         : o.tm.make_bv_number(QNumber(static_cast<long>(a)), c.in_bits);
        QNumber want;
        ASSERT_TRUE(oracle(o.tm, c.make(o.tm, (o.tm.*modes[code])(), operand), &want)) << c.name;
        ASSERT_EQ(fx.eval(t, {x}, {a}), want) << c.name << " rm " << code << " " << a;
      }
    }
  }
}

TEST(FpBvEncoderTest, LeavesAndFreshConstants) {
  EncoderFixture fx;
  std::vector<const Term_*> side{fx.src.true_term};
  const Term_* rms[] = {fx.src.make_fprounding_even(), fx.src.make_fprounding_zero(),
                        fx.src.make_fprounding_plus_inf(), fx.src.make_fprounding_minus_inf()};
  for (int code = 0; code < 4; ++code) {
    EXPECT_EQ(fx.enc.get_bv_encoding(rms[code], &side), fx.dst.tm.make_bv_number(code, 2));
    EXPECT_TRUE(side.empty());
  }
  const Term_* r = fx.src.make_named_variable("r", fx.src.fprounding_type);
  const Term_* er = fx.enc.get_bv_encoding(r, &side);
  EXPECT_EQ(er->to_str(), ".fp.r1");
  EXPECT_TRUE(side.empty());
  const Term_* f = fx.src.make_named_variable("f", fx.src.get_fp_type(8, 23));
  const Term_* ef = fx.enc.get_bv_encoding(f, &side);
  EXPECT_EQ(ef->to_str(), ".fp.f1");
  unsigned long w = 0;
  ASSERT_TRUE(fx.dst.tm.is_bv_type(TermManager::sort_of(ef), &w));
  EXPECT_EQ(w, 32u);
  ASSERT_EQ(side.size(), 1u);
  EXPECT_NE(side[0]->to_str().find("4286578689"), std::string::npos) << side[0]->to_str();
  // A cached term: same encoding, no side constraint.
  EXPECT_EQ(fx.enc.get_bv_encoding(f, &side), ef);
  EXPECT_TRUE(side.empty());
  // The NaN constant is the canonical pattern.
  EXPECT_EQ(fx.enc.get_bv_encoding(fx.src.make_fp_nan(8, 23), &side),
            fx.dst.tm.make_bv_number(QNumber(4286578689L), 32));
  // A bit-vector operand of a floating-point atom is a new bit-vector term;
  // the counter is shared with the floating-point constants.
  const Term_* b = fx.src.make_named_variable("b", fx.src.get_bv_type(32));
  const Term_* viewed = fx.src.make_fp_from_ieeebv(8, 23, b);
  fx.enc.get_bv_encoding(fx.src.make_fp_isnan(viewed), &side);
  EXPECT_EQ(fx.enc.get_cached(b)->to_str(), ".fp.bv2");
  EXPECT_EQ(fx.enc.get_cached(viewed)->to_str(), ".fp.f3");
  std::vector<const Term_*> fresh{f};
  ASSERT_TRUE(fx.enc.get_new_bv_terms(fresh));
  EXPECT_EQ(fresh, std::vector<const Term_*>({b}));
  EXPECT_FALSE(fx.enc.get_new_bv_terms(fresh));
  EXPECT_EQ(fresh, std::vector<const Term_*>({b}));
  // Retracting a term never encoded empties everything but the rounding
  // constants.
  fx.enc.retract_upto(fx.src.true_term);
  EXPECT_EQ(fx.enc.get_cached(f), nullptr);
  EXPECT_EQ(fx.enc.get_cached(b), nullptr);
  for (int code = 0; code < 4; ++code)
    EXPECT_EQ(fx.enc.get_cached(rms[code]), fx.dst.tm.make_bv_number(code, 2));
  // Encoded again, a variable gets a new constant.
  EXPECT_EQ(fx.enc.get_bv_encoding(f, &side)->to_str(), ".fp.f4");
}

// With one manager the leaves are their own terms: a floating-point
// variable is read through its IEEE view, a bit-vector one stays itself,
// and a rounding-mode variable keeps one constant, also when it is encoded
// again after a retraction.
TEST(FpBvEncoderTest, SingleManagerLeaves) {
  TermManager tm;
  Configuration cfg;
  FpBvEncoder enc(&tm, &cfg.theory.fp);
  std::vector<const Term_*> side;
  const Term_* f = tm.make_named_variable("f", tm.get_fp_type(3, 3));
  EXPECT_EQ(enc.get_bv_encoding(f, &side), tm.make_fp_as_ieeebv(f));
  EXPECT_EQ(side.size(), 1u);
  const Term_* b = tm.make_named_variable("b", tm.get_bv_type(5));
  EXPECT_EQ(enc.get_bv_encoding(b, &side), b);
  const Term_* r = tm.make_named_variable("r", tm.fprounding_type);
  const Term_* first = enc.get_bv_encoding(r, &side);
  unsigned long w = 0;
  ASSERT_TRUE(tm.is_bv_type(TermManager::sort_of(first), &w));
  EXPECT_EQ(w, 2u);
  enc.retract_upto(r);
  EXPECT_EQ(enc.get_cached(r), nullptr);
  EXPECT_EQ(enc.get_bv_encoding(r, &side), first);
  const Term_* other = tm.make_named_variable("r2", tm.fprounding_type);
  EXPECT_NE(enc.get_bv_encoding(other, &side), first);
}

TEST(FpBvEncoderTest, RefusedTerms) {
  EncoderFixture fx;
  const Term_* i = fx.src.make_named_variable("i", fx.src.int_type);
  std::vector<const Term_*> side;
  try {
    fx.enc.get_bv_encoding(fx.src.make_equal(i, fx.src.make_number(1)), &side);
    FAIL();
  } catch (const zelk::Exception& e) {
    EXPECT_EQ(std::string(e.what()).rfind("unsupported: ", 0), 0u) << e.what();
  }
  const Term_* x = fx.src.make_named_variable("x", fx.src.get_fp_type(3, 3));
  fx.options.minmax_zero_mode = 7;
  try {
    fx.enc.get_bv_encoding(fx.src.make_fp_isnan(fx.src.make_fp_min(x, x)), &side);
    FAIL();
  } catch (const zelk::Exception& e) {
    EXPECT_STREQ(e.what(), "unknown semantics for fp.min/fp.max");
  }
}

// Minimum and maximum of zeros of opposite signs, by the configured mode.
TEST(FpBvEncoderTest, MinMaxOfOppositeZeros) {
  const uint64_t pz = 0, nz = uint64_t{1} << 6;
  struct Case {
    int mode;
    bool is_min;
    uint64_t a, b, want;
  };
  const Case cases[] = {
      {0, true, pz, nz, nz}, {0, true, nz, pz, nz}, {1, true, pz, nz, pz}, {1, true, nz, pz, pz},
      {0, false, pz, nz, pz}, {0, false, nz, pz, pz}, {1, false, nz, pz, pz},
      {2, true, nz, pz, nz}, {2, false, pz, nz, pz}, {3, true, nz, pz, pz}, {3, false, pz, nz, nz},
  };
  for (const Case& c : cases) {
    EncoderFixture fx;
    fx.options.minmax_zero_mode = c.mode;
    const zelk::Type* sort = fx.src.get_fp_type(3, 3);
    const Term_* x = fx.src.make_named_variable("x", sort);
    const Term_* y = fx.src.make_named_variable("y", sort);
    const Term_* t = c.is_min ? fx.src.make_fp_min(x, y) : fx.src.make_fp_max(x, y);
    EXPECT_EQ(fx.eval(t, {x, y}, {c.a, c.b}), QNumber(static_cast<long>(c.want)))
        << "mode " << c.mode << " min " << c.is_min << " " << c.a << " " << c.b;
  }
}

// Every NaN pattern read from an IEEE bit-vector is the canonical NaN; every
// other pattern is kept.
TEST(FpBvEncoderTest, FromIeeeBitVectorCanonicalisesNaN) {
  EncoderFixture fx;
  const Term_* b = fx.src.make_named_variable("b", fx.src.get_bv_type(7));
  const Term_* t = fx.src.make_fp_from_ieeebv(3, 3, b);
  for (uint64_t v = 0; v < 128; ++v) {
    const uint64_t want = is_nan_bits(v, 3, 3) ? canonical_nan_bits(3, 3) : v;
    EXPECT_EQ(fx.eval(t, {b}, {v}), QNumber(static_cast<long>(want))) << v;
  }
}

}  // namespace

// Debug mode names the intermediate terms of every rounding circuit: each
// circuit encoded once over a small format declares every name it tracks
// (and nothing with debug off), and the constants those names stand for
// only restate terms, so each encoding still gives the folding's value with
// every side constraint holding, for every rounding mode.
TEST(FpBvEncoderTest, DebugModeNamesTheCircuitTerms) {
  const std::vector<std::string> normalise = {
      "norm_shift_exp", "norm_shift_mant", "enc_norm_log_shift", "enc_norm_log_mant",
      "enc_norm_log_final_exp", "enc_norm_log_final_mant"};
  const std::vector<std::string> pack = {"biased_exp",   "pack_input_mant", "pack_denormal",
                                         "pack_res_sign", "pack_res_exp",   "pack_res_mant",
                                         "pack_nan",      "pack_inf"};
  const std::vector<std::string> pipeline = {
      "round_correction_bit", "round_ret",
      "denorm_shift_exp", "denorm_shift_mant", "denorm_shift_smallexp", "denorm_shift_distance",
      "denorm_shift_denormal", "denorm_shift_shifted", "denorm_shift_shifted_nonzero",
      "denorm_shift_rshift", "denorm_shift_out_mant", "denorm_shift_out_exp",
      "round_mant_before", "round_rounding", "round_mant_lastbits", "round_sticky_bit",
      "round_rounding_bit", "round_mant_after_chop", "round_rounding_least", "round_increment",
      "out_correction_bit", "round_overflow", "mant_round_before_integer_part",
      "round_mant_integer_part", "mant_round_mant", "exp_round_mant",
      "exp_old_exp", "exp_max_exp", "exp_exponent_too_large", "exp_out_correction_bit",
      "exp_round_exp"};
  using Make = std::function<const Term_*(TermManager&, const Term_*, const Term_*, const Term_*)>;
  struct Case {
    const char* name;
    unsigned e, m;  // operand format
    bool binary;
    bool rounds;      // goes through the whole rounding pipeline
    bool normalises;  // shifts a significand by the leading-zero count
    Make make;
    std::vector<std::string> own;
  };
  const Case cases[] = {
      {"add", 3, 3, true, true, true,
       [](TermManager& tm, const Term_* r, const Term_* x, const Term_* y) { return tm.make_fp_add(r, x, y); },
       {"add_exp1", "add_exp2", "add_mant1", "add_mant2", "add_exp_bigger", "add_exp1_biased",
        "add_exp2_biased", "add_distance", "add_addres", "add_mant1_ext", "add_mant2_ext",
        "add_sticky_bit", "add_samesign", "add_mant_res_sign", "add_mant_res", "add_res_exp",
        "add_inf", "add_nan", "add_add_sub_sign", "add_absres", "add_sub_arg0", "add_sub_arg1",
        "add_sub_arg2", "add_sub_result"}},
      {"sub", 2, 2, true, true, true,
       [](TermManager& tm, const Term_* r, const Term_* x, const Term_* y) { return tm.make_fp_sub(r, x, y); },
       {"add_exp1", "add_distance", "add_addres", "add_absres", "add_sub_arg2", "add_sub_result"}},
      {"mul", 3, 3, true, true, true,
       [](TermManager& tm, const Term_* r, const Term_* x, const Term_* y) { return tm.make_fp_mul(r, x, y); },
       {"mul_exp1", "mul_exp2", "mul_sign1", "mul_sign2", "mul_mant1", "mul_mant2", "mul_inf1",
        "mul_inf2", "mul_nan1", "mul_nan2", "mul_zero1", "mul_zero2", "mul_mant", "mul_exp",
        "mul_arg0", "mul_arg1", "mul_arg2", "mul_result"}},
      {"div", 3, 3, true, true, true,
       [](TermManager& tm, const Term_* r, const Term_* x, const Term_* y) { return tm.make_fp_div(r, x, y); },
       {"div_exp1", "div_exp2", "div_sign1", "div_sign2", "div_mant1", "div_mant2", "div_inf1",
        "div_inf2", "div_nan1", "div_nan2", "div_zero1", "div_zero2", "div_exp1_norm",
        "div_exp2_norm", "div_mant1_norm", "div_mant2_norm", "div_mant1_pad", "div_mant2_pad",
        "div_div", "div_rem", "div_mant", "div_exp1_ext", "div_exp2_ext", "div_exp", "div_sign",
        "div_inf", "div_nan", "div_zero_cond", "div_arg0", "div_arg1", "div_arg2", "div_result"}},
      {"sqrt", 3, 3, false, true, true,
       [](TermManager& tm, const Term_* r, const Term_* x, const Term_*) { return tm.make_fp_sqrt(r, x); },
       {"sqrt_exp", "sqrt_sign", "sqrt_mant", "sqrt_inf", "sqrt_nan", "sqrt_zero",
        "sqrt_exp_norm", "sqrt_mant_norm", "sqrt_exp_odd_bit", "sqrt_exp_divided",
        "sqrt_mant_shifted", "sqrt_q0", "sqrt_r0", "sqrt_ri", "sqrt_qi", "sqrt_t", "sqrt_t_neg",
        "sqrt_q_new", "sqrt_r_new", "sqrt_q_end", "sqrt_r_end", "sqrt_mant_result",
        "sqrt_exp_result", "sqrt_arg0", "sqrt_arg1", "sqrt_result"}},
      {"roundToIntegral", 3, 3, false, false, false,
       [](TermManager& tm, const Term_* r, const Term_* x, const Term_*) { return tm.make_fp_round_to_int(r, x); },
       {"round_to_int_exp1", "round_to_int_sign1", "round_to_int_mant1", "round_to_int_inf1",
        "round_to_int_nan1", "round_to_int_distance", "round_to_int_neg_distance",
        "round_to_int_mask", "round_to_int_zmant", "round_to_int_need_rounding",
        "round_to_int_one", "round_to_int_mant_too_small", "round_to_int_zmant_1_overflow",
        "round_to_int_dist_down", "round_to_int_dist_up", "round_to_int_tie",
        "round_to_int_nearest_up", "round_to_int_zmant_even", "round_to_int_zmant_1",
        "round_to_int_is_rounding_up", "round_to_int_exp_incr", "round_to_int_res_mant",
        "round_to_int_arg0", "round_to_int_arg1", "round_to_int_result"}},
      {"cast (2,2)->(3,4)", 2, 2, false, false, true,
       [](TermManager& tm, const Term_* r, const Term_* x, const Term_*) { return tm.make_fp_cast(3, 4, r, x); },
       {"cast_exp1", "cast_sign1", "cast_mant1", "cast_inf1", "cast_nan1", "cast_mant_padded",
        "cast_exp_padded", "cast_arg0", "cast_arg1", "cast_result"}},
      {"cast (3,3)->(2,2)", 3, 3, false, true, true,
       [](TermManager& tm, const Term_* r, const Term_* x, const Term_*) { return tm.make_fp_cast(2, 2, r, x); },
       {"cast_exp1", "cast_sign1", "cast_mant1", "cast_inf1", "cast_nan1", "cast_mant_padded",
        "cast_arg0", "cast_arg1", "cast_result"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> names = c.own;
    if (c.normalises) names.insert(names.end(), normalise.begin(), normalise.end());
    if (c.rounds) names.insert(names.end(), pipeline.begin(), pipeline.end());
    names.insert(names.end(), pack.begin(), pack.end());
    EncoderFixture plain, traced;
    traced.enc.set_debug_flag(true);
    const Term_* results[2];
    const Term_* vars[2][3];
    EncoderFixture* fixtures[2] = {&plain, &traced};
    for (int k = 0; k < 2; ++k) {
      TermManager& tm = fixtures[k]->src;
      const zelk::Type* sort = tm.get_fp_type(c.e, c.m);
      vars[k][0] = tm.make_named_variable("r", tm.fprounding_type);
      vars[k][1] = tm.make_named_variable("x", sort);
      vars[k][2] = tm.make_named_variable("y", sort);
      results[k] = c.make(tm, vars[k][0], vars[k][1], vars[k][2]);
      std::vector<const Term_*> side;
      fixtures[k]->enc.get_bv_encoding(results[k], &side);
      fixtures[k]->enc.retract_upto(results[k]);
    }
    for (const std::string& n : names) {
      EXPECT_NE(traced.dst.tm.get_unused_symbol_name(n), n) << c.name << " does not track " << n;
      EXPECT_EQ(plain.dst.tm.get_unused_symbol_name(n), n) << c.name << " tracks " << n;
    }
    const uint64_t count = uint64_t{1} << (c.e + c.m + 1);
    const uint64_t step = c.binary ? 11 : 1;
    for (uint64_t code = 0; code < 4; ++code) {
      for (uint64_t a = 0; a < count; ++a) {
        if (is_nan_bits(a, c.e, c.m) && a != canonical_nan_bits(c.e, c.m)) continue;
        for (uint64_t b = c.binary ? (a * 3) % step : 0; b < (c.binary ? count : 1); b += step) {
          if (c.binary && is_nan_bits(b, c.e, c.m) && b != canonical_nan_bits(c.e, c.m)) continue;
          const std::vector<uint64_t> vals = {code, a, b};
          const size_t used = c.binary ? 3 : 2;
          const std::vector<const Term_*> pv(vars[0], vars[0] + used);
          const std::vector<const Term_*> tv(vars[1], vars[1] + used);
          const std::vector<uint64_t> v(vals.begin(), vals.begin() + used);
          ASSERT_EQ(traced.eval(results[1], tv, v), plain.eval(results[0], pv, v))
              << c.name << " rm " << code << " " << a << " " << b;
        }
      }
    }
  }
}
