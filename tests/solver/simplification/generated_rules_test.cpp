// The generated bit-vector rewrite rules: the registered set (order, class
// names, signatures) and one table of rewrites, each applied as a single step
// with construction-time simplification off, so that a result is exactly what
// the rule builds.

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <typeinfo>

#include "simplification_test_util.hpp"
#include "solver/simplification/generated_rules.hpp"

namespace zelk_test {
namespace {

using zelk::TermNormalizer;

// typeid on the reference yields the rule's dynamic class, not norm_fun. The demangled text comes
// from malloc, hence std::free; on failure the pointer is null, the result is an empty string and
// freeing null does nothing.
std::string class_name(const TermNormalizer::norm_fun& r) {
  int status = 0;
  char* d = abi::__cxa_demangle(typeid(r).name(), nullptr, nullptr, &status);
  std::string out = d != nullptr ? d : "";
  std::free(d);
  return out;
}

TEST(GeneratedRuleSet, StandardSetInPositionOrder) {
  std::set<std::string> names;
  std::set<std::string> signatures;
  // Positions count from 1, so the bound is inclusive. The factory hands over ownership of a new
  // rule for every call.
  for (std::size_t pos = 1; pos <= zelk::standard_rewrite_rule_count; ++pos) {
    std::unique_ptr<TermNormalizer::norm_fun> r(zelk::make_standard_rewrite_rule(pos));
    ASSERT_NE(r, nullptr) << pos;
    EXPECT_EQ(r->get_group(), TermNormalizer::GROUP_BV_FP);
    names.insert(class_name(*r));
    signatures.insert(r->get_signature());
  }
  // The sets drop duplicates, so 179 entries in both prove that no two rules share a class name or
  // a signature.
  EXPECT_EQ(names.size(), 179u);
  EXPECT_EQ(signatures.size(), 179u);
  // One past the last position yields null, which marks the end of the set.
  EXPECT_EQ(zelk::make_standard_rewrite_rule(180), nullptr);

  // Pins single positions: which operator a rule applies to, its class name and its signature. A
  // null name or signature means that this part is not checked for the row.
  struct Known {
    std::size_t pos;
    SymbolTag::tag applicant;
    const char* name;
    const char* signature;
  };
  // A signature reads as pattern, then conditions, then ">>" and the result. Positions 174 and 175
  // show that an equality pattern needs one rule per side order: the first has the zero extension
  // on the left, the second on the right.
  const Known known[] = {
      {1, SymbolTag::BV_NEG, "zelk::GeneratedRewriteRule_bvneg_bvneg_t___WITH__TO_t",
       "rewrite(bvneg(bvneg(t)), ) >> t"},
      {4, SymbolTag::BV_ULT, "zelk::GeneratedRewriteRule_bvult_0_t__WITH__TO_NOT__t_EQ_0__",
       "rewrite(bvult(0, t), (0 == 0)) >> ~((t == 0))"},
      {24, SymbolTag::BV_ADD,
       "zelk::GeneratedRewriteRule_bvadd_bvmul_c1_t1__bvmul_c2_t2___WITH___c1_ID_c2_TO_bvmul_c1_"
       "bvadd_t1_t2__",
       "rewrite(bvadd(bvmul(c1, t1), bvmul(c2, t2)), const(c1), const(c2), identity(c1, c2)) >> "
       "bvmul(c1, bvadd(t1, t2))"},
      {62, SymbolTag::BV_ASHR,
       "zelk::GeneratedRewriteRule_bvashr_bvashr_t_c1__c2__WITH____TO_bvashr_t_bvadd_c1_c2__",
       "rewrite(bvashr(bvashr(t, c1), c2), const(c1), const(c2), fits(size(t), _c1 + c2_)) >> "
       "bvashr(t, bvadd(c1, c2))"},
      {110, SymbolTag::EQ, nullptr,
       "rewrite((extract(m, l, bvlshr(t, c1)) == 1), const(c1), (1 == 1), (m == l), (m == _size(t) "
       "- 1_), (c1 > 0)) >> false"},
      {123, SymbolTag::BV_ZEXT,
       "zelk::GeneratedRewriteRule_zext_n_concat_t2_t___WITH___TO_zext_w_t_",
       "rewrite(zext(n, concat(t2, t)), varvalue(t2, 0), w=_n + size(t2)_) >> zext(w, t)"},
      {174, SymbolTag::EQ, "zelk::GeneratedRewriteRule__zext_n_t__EQ_t2__WITH___TO_FALSE", nullptr},
      {175, SymbolTag::EQ, "zelk::GeneratedRewriteRule__t2_EQ_zext_n_t___WITH___TO_FALSE", nullptr},
      {179, SymbolTag::EQ, nullptr, "rewrite((t2 == sext(n, t1)), (t2 == -1)) >> (t1 == -1)"},
  };
  for (const Known& k : known) {
    // A fresh rule is built for the check, independent of those registered with a normalizer.
    std::unique_ptr<TermNormalizer::norm_fun> r(zelk::make_standard_rewrite_rule(k.pos));
    EXPECT_EQ(r->get_applicant(), k.applicant) << k.pos;
    if (k.name != nullptr) {
      EXPECT_EQ(class_name(*r), k.name) << k.pos;
    }
    if (k.signature != nullptr) {
      EXPECT_EQ(r->get_signature(), k.signature) << k.pos;
    }
  }
}

TEST(GeneratedRuleSet, PreprocessingSet) {
  // The rules are given a pointer into this configuration, which is declared first and so outlives
  // them.
  zelk::Configuration config;
  std::set<std::string> names;
  for (std::size_t pos = 1; pos <= zelk::preprocessing_bv_rewrite_rule_count; ++pos) {
    std::unique_ptr<TermNormalizer::norm_fun> r(
        zelk::make_preprocessing_bv_rewrite_rule(pos, &config.theory.bv));
    ASSERT_NE(r, nullptr);
    names.insert(class_name(*r));
  }
  EXPECT_EQ(names.size(), 36u);
  std::unique_ptr<TermNormalizer::norm_fun> r(
      zelk::make_preprocessing_bv_rewrite_rule(34, &config.theory.bv));
  // Position 34 splits an equality between a concatenation and a constant into two equalities, one
  // per part, each against the matching slice of the constant.
  EXPECT_EQ(
      class_name(*r),
      "zelk::GeneratedRewriteRule__concat_t1_t2__EQ_c__WITH_____TO___t1_EQ_extract_mm2_w1_c___"
      "AND__t2_EQ_extract_mm1_n_1_c___");
}

using GeneratedRulesTest = SimplifierTest;

TEST_F(GeneratedRulesTest, RegisteredPerOperatorInPositionOrder) {
  TermNormalizer& n = simp.get_normalizer();
  // Summing the lists of all operators must give the size of the standard set again, so a rule
  // that was lost or registered twice would show up here.
  std::size_t total = 0;
  for (int tag = 0; tag < TermNormalizer::num_tags; ++tag) {
    total += n.get_rules(static_cast<SymbolTag::tag>(tag)).size();
  }
  EXPECT_EQ(total, 179u);
  EXPECT_EQ(n.get_equality_rules(TermNormalizer::GROUP_BV_FP).size(), 57u);
  // Bit-vector and arithmetic equalities have separate rule lists; the generated rules must not
  // leak into the arithmetic one.
  EXPECT_TRUE(n.get_equality_rules(TermNormalizer::GROUP_ARITH).empty());
  const auto& ult = n.get_rules(SymbolTag::BV_ULT);
  // Stops the test on a wrong size, because the lines below index the first and last of the six
  // entries.
  ASSERT_EQ(ult.size(), 6u);
  EXPECT_EQ(ult[0]->get_signature(), "rewrite(bvult(t, 0), (0 == 0)) >> false");
  EXPECT_EQ(ult[5]->get_signature(), "rewrite(bvult(t, t_0), identity(t, t_0)) >> false");
  const auto& eqs = n.get_equality_rules(TermNormalizer::GROUP_BV_FP);
  // The first 30 characters are enough to recognise the rule; position 110 in the table of known
  // rules starts the same way.
  EXPECT_EQ(eqs[0]->get_signature().substr(0, 30), "rewrite((extract(m, l, bvlshr(");
}

class RuleStepTest : public SimplifierTest {
 protected:
  // The order of creation matters: commutative arguments are sorted by term age, so x made before
  // y is why add(y, x) becomes add(x, y) and add(x, y) is left alone.
  RuleStepTest() {
    x = bv("x", 8);
    y = bv("y", 8);
    z = bv("z", 8);
    // One bit is the edge case where the numeral 2 does not exist: add(x1, x1) must become an
    // exclusive or instead of a multiplication by 2.
    x1 = bv("x1", 1);
    // Nested shifts by 3 and 5 add up to 8, which does not fit in 3 bits and would wrap to 0, so
    // the two shifts must not be merged at this width.
    x3 = bv("x3", 3);
    // In 4 bits the sum 8 is representable, so the same nested shifts do merge.
    x4 = bv("x4", 4);
    y4 = bv("y4", 4);
    a = bv("a", 8);
    // Four bits below the 8 of `a` put the seam of concat(a, b4) at bit 4. Extracting bits 5 to 2
    // then crosses it and takes bits 1 to 0 of `a` and 3 to 2 of b4.
    b4 = bv("b4", 4);
  }
  // Builds the application through raw() with exactly these arguments, so a reducible term such as
  // add(x, x) can serve as rule input. The width comes from the left operand and both sides must
  // share it, except for "concat". Leaving out `r` gives a unary application.
  const Term_* op(const char* name, const Term_* l, const Term_* r = nullptr) {
    unsigned long w = 0;
    tm.is_bv_type(TermManager::sort_of(l), &w);
    std::string n = name;
    const Symbol* s = nullptr;
    if (n == "neg") s = tm.make_bv_neg_symbol(w);
    if (n == "not") s = tm.make_bv_not_symbol(w);
    if (n == "add") s = tm.make_bv_add_symbol(w);
    if (n == "sub") s = tm.make_bv_sub_symbol(w);
    if (n == "mul") s = tm.make_bv_mul_symbol(w);
    if (n == "and") s = tm.make_bv_and_symbol(w);
    if (n == "or") s = tm.make_bv_or_symbol(w);
    if (n == "xor") s = tm.make_bv_xor_symbol(w);
    if (n == "ult") s = tm.make_bv_ult_symbol(w);
    if (n == "ule") s = tm.make_bv_ule_symbol(w);
    if (n == "slt") s = tm.make_bv_slt_symbol(w);
    if (n == "sle") s = tm.make_bv_sle_symbol(w);
    if (n == "udiv") s = tm.make_bv_udiv_symbol(w);
    if (n == "urem") s = tm.make_bv_urem_symbol(w);
    if (n == "srem") s = tm.make_bv_srem_symbol(w);
    if (n == "lshl") s = tm.make_bv_lshl_symbol(w);
    if (n == "lshr") s = tm.make_bv_lshr_symbol(w);
    if (n == "ashr") s = tm.make_bv_ashr_symbol(w);
    if (n == "concat") {
      // Concatenation is the one operator here whose operands may differ in width, so the right
      // one is measured separately.
      unsigned long w2 = 0;
      tm.is_bv_type(TermManager::sort_of(r), &w2);
      s = tm.make_bv_concat_symbol(w, w2);
    }
    // A name that matches none of the comparisons above leaves the symbol null and is reported
    // here.
    EXPECT_NE(s, nullptr) << name;
    return r == nullptr ? raw(s, {l}) : raw(s, {l, r});
  }
  // The left side's type selects the equality symbol, so both sides must have that type.
  const Term_* eq(const Term_* l, const Term_* r) {
    return raw(tm.make_equality_symbol(TermManager::sort_of(l)), {l, r});
  }
  const Term_* lnot(const Term_* t) { return raw(tm.not_symbol, {t}); }
  // Both bounds are inclusive and bit 0 is the lowest: extract(7, 7, x) is the top bit of an 8-bit
  // term.
  const Term_* extract(unsigned long h, unsigned long l, const Term_* t) {
    unsigned long w = 0;
    tm.is_bv_type(TermManager::sort_of(t), &w);
    return raw(tm.make_bv_extract_symbol(h, l, w), {t});
  }
  // `n` is the number of bits added, not the final width: ext(false, 4, x) is 12 bits wide.
  const Term_* ext(bool sign, unsigned long n, const Term_* t) {
    unsigned long w = 0;
    tm.is_bv_type(TermManager::sort_of(t), &w);
    return raw(sign ? tm.make_bv_sign_extend_symbol(n, w) : tm.make_bv_zero_extend_symbol(n, w),
               {t});
  }
  // The amount is passed on unreduced, so that rol(17, x) reaches the rules as 17 and their
  // reduction modulo the width can be observed.
  const Term_* rol(unsigned long n, const Term_* t) {
    unsigned long w = 0;
    tm.is_bv_type(TermManager::sort_of(t), &w);
    return raw(tm.make_bv_rotate_left_symbol(n, w), {t});
  }

  const Term_* x;
  const Term_* y;
  const Term_* z;
  const Term_* x1;
  const Term_* x3;
  const Term_* x4;
  const Term_* y4;
  const Term_* a;
  const Term_* b4;
};

// Every row feeds one term to the normalizer and names the result of a single rule application.
// Longer rewrites are split over rows: mul(x, 8) only swaps to mul(8, x), and a later row turns
// that into a left shift by 3, since 8 is 2^3.
TEST_F(RuleStepTest, OneStepRewrites) {
  const Term_* n0 = bvn(0, 8);
  const Term_* n1 = bvn(1, 8);
  // All ones in 8 bits: the largest unsigned value, so nothing lies above it, and also -1. Being
  // odd, it has an inverse modulo 256, which is why mul(255, x) == 0 reduces to x == 0.
  const Term_* n255 = bvn(255, 8);
  struct Case {
    // Source line of the row, printed on failure because all rows share one assertion in the loop.
    int line;
    const Term_* in;
    const Term_* want;  // null: no rule fires
  };
  // Some rows mark where a rule must stop. A left shift by 8 clears an 8-bit term but a shift by 7
  // stays. A zero extension cannot equal all ones when it adds bits, yet with 0 added bits it can,
  // so no rule fires. The top bit after a logical right shift is known to be 0 only if the amount
  // is at least 1. Sign-extending by 4 a term led by two zero bits is a zero extension by 2 + 4 =
  // 6.
  const Case cases[] = {
      // Negation, comparisons and arithmetic.
      {__LINE__, op("ult", x, n0), tm.false_term},
      {__LINE__, op("ult", n0, x), lnot(eq(x, n0))},
      {__LINE__, op("ult", x, n1), eq(x, n0)},
      {__LINE__, op("ult", n255, x), tm.false_term},
      {__LINE__, op("ult", x, n255), lnot(eq(x, n255))},
      {__LINE__, op("ult", x1, bvn(1, 1)), eq(x1, bvn(0, 1))},
      {__LINE__, op("ule", x, x), tm.true_term},
      {__LINE__, op("ule", x, y), lnot(op("ult", y, x))},
      {__LINE__, op("sle", x, y), lnot(op("slt", y, x))},
      {__LINE__, op("slt", x, n0), eq(extract(7, 7, x), bvn(1, 1))},
      {__LINE__, op("add", x, bvn(3, 8)), op("add", bvn(3, 8), x)},
      {__LINE__, op("add", bvn(3, 8), bvn(5, 8)), nullptr},
      {__LINE__, op("add", y, x), op("add", x, y)},
      {__LINE__, op("add", x, y), nullptr},
      {__LINE__, op("mul", y, x), op("mul", x, y)},
      {__LINE__, op("add", x, x), op("mul", bvn(2, 8), x)},
      {__LINE__, op("add", x1, x1), op("xor", x1, x1)},
      {__LINE__, op("mul", x, bvn(8, 8)), op("mul", bvn(8, 8), x)},
      {__LINE__, op("mul", bvn(8, 8), x), op("lshl", x, bvn(3, 8))},
      {__LINE__, op("mul", x, bvn(6, 8)), op("mul", bvn(6, 8), x)},
      {__LINE__, op("mul", bvn(6, 8), x), nullptr},
      {__LINE__, op("mul", n1, x), x},
      {__LINE__, op("udiv", x, n1), x},
      {__LINE__, op("udiv", x, bvn(4, 8)), op("lshr", x, bvn(2, 8))},
      {__LINE__, op("urem", x, n1), n0},
      {__LINE__, op("srem", x, n1), n0},
      {__LINE__, op("sub", x, x), n0},
      {__LINE__, op("sub", x, y), op("add", x, op("neg", y))},
      {__LINE__, op("add", op("neg", x), x), op("add", x, op("neg", x))},
      {__LINE__, op("add", x, op("neg", x)), n0},
      // Equalities.
      {__LINE__, eq(op("add", x, y), x), eq(y, n0)},
      {__LINE__, eq(x, op("add", x, y)), eq(y, n0)},
      {__LINE__, eq(op("add", x, y), y), eq(x, n0)},
      {__LINE__, eq(op("add", bvn(3, 8), x), bvn(7, 8)), eq(x, op("sub", bvn(7, 8), bvn(3, 8)))},
      {__LINE__, eq(op("add", x, y), n0), eq(x, op("neg", y))},
      {__LINE__, eq(n0, op("add", x, y)), eq(x, op("neg", y))},
      {__LINE__, eq(op("add", op("mul", n255, x), y), n0), eq(op("mul", n255, x), op("neg", y))},
      {__LINE__, eq(op("add", x, y), op("add", x, z)), eq(y, z)},
      {__LINE__, eq(op("add", x, op("neg", y)), op("add", z, op("neg", x))),
       eq(z, op("sub", op("add", x, x), y))},
      {__LINE__, eq(op("add", x, op("neg", y)), op("add", y, op("neg", z))),
       eq(x, op("sub", op("add", y, y), z))},
      {__LINE__, eq(op("mul", x, op("mul", y, z)), op("mul", op("mul", y, x), z)), tm.true_term},
      {__LINE__, eq(op("mul", x, op("mul", y, z)), op("mul", op("mul", y, z), x)), nullptr},
      {__LINE__, eq(op("mul", n255, x), n0), eq(x, n0)},
      {__LINE__, eq(op("mul", x, op("add", n255, y)), n0), eq(x, op("mul", x, y))},
      {__LINE__, eq(op("or", bvn(5, 8), x), bvn(3, 8)), tm.false_term},
      {__LINE__, eq(op("or", bvn(3, 8), x), bvn(5, 8)), nullptr},
      {__LINE__, eq(op("neg", x1), x1), tm.true_term},
      {__LINE__, eq(op("neg", x), x), nullptr},
      {__LINE__, eq(op("not", x), x), tm.false_term},
      {__LINE__, eq(op("neg", x), bvn(5, 8)), eq(x, op("neg", bvn(5, 8)))},
      {__LINE__, eq(op("not", x), bvn(5, 8)), eq(x, op("not", bvn(5, 8)))},
      {__LINE__, eq(op("xor", x, y), n0), eq(x, y)},
      {__LINE__, eq(op("xor", x, y), n255), eq(op("not", x), y)},
      {__LINE__, eq(ext(false, 4, x), bvn(0, 12)), eq(x, n0)},
      {__LINE__, eq(ext(false, 4, x), bvn(4095, 12)), tm.false_term},
      {__LINE__, eq(bvn(4095, 12), ext(false, 4, x)), tm.false_term},
      {__LINE__, eq(ext(false, 0, x), n255), nullptr},
      {__LINE__, eq(ext(true, 4, x), bvn(0, 12)), eq(x, n0)},
      {__LINE__, eq(ext(true, 4, x), bvn(4095, 12)), eq(x, n255)},
      {__LINE__, eq(extract(7, 7, op("lshr", x, n1)), bvn(1, 1)), tm.false_term},
      {__LINE__, eq(extract(7, 7, op("lshr", x, n0)), bvn(1, 1)), nullptr},
      {__LINE__, eq(extract(6, 6, op("lshr", x, n1)), bvn(1, 1)), nullptr},
      // Bitwise operations, shifts, rotations, extraction, concatenation.
      {__LINE__, op("lshl", x, bvn(8, 8)), n0},
      {__LINE__, op("lshl", x, bvn(7, 8)), nullptr},
      {__LINE__, op("lshl", x, y), nullptr},
      {__LINE__, op("ashr", op("ashr", x3, bvn(3, 3)), bvn(5, 3)), nullptr},
      {__LINE__, op("ashr", op("ashr", x4, bvn(3, 4)), bvn(5, 4)),
       op("ashr", x4, op("add", bvn(3, 4), bvn(5, 4)))},
      // Rotation amounts are reduced modulo the width in one step.
      {__LINE__, rol(17, x), rol(1, x)},
      {__LINE__, rol(8, x), x},
      {__LINE__, rol(16, x), rol(0, x)},
      {__LINE__, rol(~0ul, x), rol(7, x)},
      {__LINE__, raw(tm.make_bv_rotate_left_symbol(3, 8), {rol(6, x)}), rol(1, x)},
      // 2 + (2^64 - 1) is 2 modulo 3; a 64-bit sum would wrap to 1.
      {__LINE__, raw(tm.make_bv_rotate_left_symbol(2, 3), {rol(~0ul, x3)}), rol(2, x3)},
      {__LINE__, op("and", x, bvn(5, 8)), op("and", bvn(5, 8), x)},
      {__LINE__, op("and", y, x), op("and", x, y)},
      {__LINE__, op("and", x, y), nullptr},
      {__LINE__, op("and", x, op("not", x)), n0},
      {__LINE__, op("or", op("not", x), x), op("or", x, op("not", x))},
      {__LINE__, op("or", x, op("not", x)), n255},
      {__LINE__, op("xor", x, x), n0},
      {__LINE__, extract(5, 2, op("concat", a, x)), extract(5, 2, x)},
      {__LINE__, extract(5, 2, op("concat", a, b4)),
       op("concat", extract(1, 0, a), extract(3, 2, b4))},
      {__LINE__, extract(11, 9, op("concat", a, x)), extract(3, 1, a)},
      {__LINE__, extract(7, 0, ext(false, 8, x)), extract(7, 0, x)},
      {__LINE__, extract(7, 0, x), x},
      {__LINE__, extract(9, 0, ext(false, 8, x)), ext(false, 2, x)},
      {__LINE__, op("concat", op("concat", x, bvn(5, 8)), bvn(7, 8)),
       op("concat", x, op("concat", bvn(5, 8), bvn(7, 8)))},
      {__LINE__, op("concat", bvn(3, 8), op("concat", bvn(4, 8), x)),
       op("concat", op("concat", bvn(3, 8), bvn(4, 8)), x)},
      {__LINE__, ext(true, 4, op("concat", bvn(0, 2), x)), ext(false, 6, x)},
  };
  // Must be off before the first normalize() call, or the terms a rule builds would be simplified
  // in turn: add(x, x) would end as a shift instead of the mul(2, x) the table expects. The
  // fixture is new for every test, so nothing has to be restored.
  tm.simplification_enabled = false;
  TermNormalizer& n = simp.get_normalizer();
  for (const Case& c : cases) {
    const Term_* got = n.normalize(c.in);
    // Terms are shared, so equal pointers mean equal structure. A row without a wanted result
    // expects the input itself back.
    EXPECT_EQ(got, c.want != nullptr ? c.want : c.in)
        << "line " << c.line << ": " << str(c.in) << " gave " << str(got);
  }
}

TEST_F(RuleStepTest, OrderOfSidesAndAges) {
  tm.simplification_enabled = false;
  TermNormalizer& n = simp.get_normalizer();
  // The zero-extension is older than the concatenation: no swap first.
  const Term_* z4 = ext(false, 4, x4);
  // The upper half of z4 and the lower half of this term are zero, so their "or" is simply y4
  // followed by x4. Creating this term before z4 would let the swap fire first.
  const Term_* c = op("concat", y4, bvn(0, 4));
  EXPECT_EQ(n.normalize(op("or", z4, c)), op("concat", y4, x4));
  // The other way round the identifier order swaps the arguments first.
  const Term_* x4b = bv("x4b", 4);
  // Same arguments as `c`, so this yields the term that already exists, which is older than z4b.
  // The new variable x4b is needed because z4 itself predates `c`.
  const Term_* c2 = op("concat", y4, bvn(0, 4));
  const Term_* z4b = ext(false, 4, x4b);
  // Only the swap happens: it uses up the single step, and the merge into a concatenation is left
  // for a further one.
  EXPECT_EQ(n.normalize(op("or", z4b, c2)), op("or", c2, z4b));
  // An equality of floating-point terms reaches the same list; none fires.
  const Term_* f = var("f", tm.get_fp_type(8, 23));
  const Term_* g = var("g", tm.get_fp_type(8, 23));
  // Equality is one operator for all types, so bit-vector rules are tried on these operands too
  // and must decline them.
  const Term_* feq = raw(tm.make_equality_symbol(tm.get_fp_type(8, 23)), {f, g});
  EXPECT_EQ(n.normalize(feq), feq);
}

// Simplification stays on here, so the results of rules are simplified again as they are built and
// several steps chain within one call.
TEST_F(RuleStepTest, ThroughConstruction) {
  EXPECT_EQ(tm.make_bv_mul(bvn(8, 8), x), op("lshl", x, bvn(3, 8)));
  // bvadd(x, x) gives bvmul(2, x), whose construction gives the shift.
  EXPECT_EQ(tm.make_bv_add(x, x), op("lshl", x, bvn(1, 8)));
  // The step to xor(x1, x1) is followed by the rule that turns a self-xor into zero.
  EXPECT_EQ(tm.make_bv_add(x1, x1), bvn(0, 1));
  EXPECT_EQ(tm.make_bv_rotate_left(17, x), rol(1, x));
  // 16 is reduced to a rotation by 0, and building that returns x itself.
  EXPECT_EQ(tm.make_bv_rotate_left(16, x), x);
  // The amounts add up to 9, which is 1 modulo the width 8.
  EXPECT_EQ(tm.make_bv_rotate_left(3, tm.make_bv_rotate_left(6, x)), rol(1, x));
  // A second build of the same application finds the rewrite in the cache.
  const Term_* s = tm.make_bv_sub(x, y);
  EXPECT_EQ(tm.make_bv_sub(x, y), s);
  // The subtraction is replaced by adding the negation, so the cached result is this sum and not a
  // subtraction term.
  EXPECT_EQ(s, op("add", x, op("neg", y)));
}

}  // namespace
}  // namespace zelk_test
