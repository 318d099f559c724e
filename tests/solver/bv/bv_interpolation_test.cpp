// Bit-vector interpolation from the inside: the integer encoding and its
// way back, the order in which the front tries its strategies, and the
// shape of bit-level interpolants.

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "solver/api/aux_environments.hpp"
#include "solver/bv/bv_bit_interpolator.hpp"
#include "solver/bv/bv_interpolator.hpp"
#include "solver/bv/bv_lia_encoder.hpp"
#include "solver/bv/bv_lia_interpolator.hpp"
#include "solver/bv/lazy_bv_solver.hpp"
#include "solver/classifiers/eqitpmap.hpp"
#include "solver/terms/term_manager.hpp"
#include "tests/solver/classifiers/theory_query_fixture.hpp"

namespace bv_itp_test {
namespace {

using zelk::QNumber;
using zelk::Term_;
using zelk::TermManager;
using zelk::TheoryLit;
using zelk::bv::lazy::BitInterpolator;
using zelk::bv::lazy::BvLiaEncoder;
using zelk::bv::lazy::BvProof;
using zelk::bv::lazy::Interpolator;
using zelk::bv::lazy::LiaInterpolator;
using zelk::itp::TheoryAtomClassifier;
using Tag = zelk::SymbolTag;

const Term_* bv_var(TermManager& tm, const char* name, unsigned long w) {
  return tm.make_constant(tm.make_symbol(name, tm.get_bv_type(w)));
}

// Every distinct subterm of t.
void subterms(const Term_* t, std::set<const Term_*>& out) {
  std::vector<const Term_*> stack{t};
  while (!stack.empty()) {
    const Term_* u = stack.back();
    stack.pop_back();
    if (!out.insert(u).second) continue;
    for (std::size_t i = 0; i < u->get_arity(); ++i) stack.push_back(u->get_child(i));
  }
}

// A bit-vector manager, an integer manager and the full encoding between
// them, without simplifiers, so that terms keep the shape they are built in.
struct Encoding {
  TermManager bv;
  TermManager lia;
  BvLiaEncoder enc{&bv, &lia, false};
};

TEST(BvLiaEncoderTest, SumOfLeavesHasOneBoundedMultiplier) {
  for (int leaves : {2, 3, 5}) {
    SCOPED_TRACE(leaves);
    Encoding e;
    TermManager& bv = e.bv;
    TermManager& lia = e.lia;
    BvLiaEncoder& enc = e.enc;
    const Term_* sum = bv_var(bv, "x0", 8);
    for (int i = 1; i < leaves; ++i) {
      const std::string name = "x" + std::to_string(i);
      const Term_* x = bv_var(bv, name.c_str(), 8);
      sum = bv.make_bv_add(sum, x);
    }
    const auto [f, sigma] = enc(bv.make_bv_ule(sum, bv_var(bv, "y", 8)));
    EXPECT_EQ(sigma, lia.true_term);
    std::set<const Term_*> all;
    subterms(f, all);
    // The sum's own encoding names its leaves' encodings and one multiplier
    // of 2^8 (nested sums are flattened into it).
    std::set<const Term_*> in_sum;
    subterms(enc.get(sum), in_sum);
    std::vector<const Term_*> multipliers;
    for (const Term_* t : in_sum) {
      if (t->get_arity() == 0 && std::string(t->get_symbol()->get_name()).rfind(".sigma", 0) == 0)
        multipliers.push_back(t);
    }
    ASSERT_EQ(multipliers.size(), 1u);
    const Term_* s = multipliers[0];
    EXPECT_TRUE(all.count(lia.make_leq(s, lia.make_number(leaves - 1))) != 0);
    EXPECT_TRUE(all.count(lia.make_leq(lia.make_number(0), s)) != 0);
  }
}

TEST(BvLiaEncoderTest, BitOperatorsEncodeAsTheirValues) {
  Encoding e;
  TermManager& bv = e.bv;
  TermManager& lia = e.lia;
  BvLiaEncoder& enc = e.enc;
  const Term_* x = bv_var(bv, "x", 8);
  const Term_* y = bv_var(bv, "y", 4);
  const Term_* z = bv_var(bv, "z", 12);
  const Term_* cat = bv.make_bv_concat(x, y);
  const Term_* low = bv.make_bv_and(x, bv.make_bv_number(0x0F, 8));
  const Term_* all_bits = bv.make_bv_extract(7, 0, x);
  const Term_* f = bv.make_and(bv.make_equal(cat, z),
                               bv.make_bv_ule(low, bv.make_bv_extract(7, 0, z)));
  enc(bv.make_and(f, bv.make_equal(all_bits, x)));
  const Term_* X = enc.get(x);
  const Term_* Y = enc.get(y);
  ASSERT_NE(X, nullptr);
  ASSERT_NE(Y, nullptr);
  // The high part counts 2^4 times.
  EXPECT_EQ(enc.get(cat), lia.make_plus(lia.make_times(lia.make_number(16), X), Y));
  // The low four bits of x, as one variable standing for that extraction.
  const Term_* z0 = nullptr;
  for (auto it = enc.back_map().begin(); it != enc.back_map().end(); ++it) {
    if (it->second == bv.make_bv_extract(3, 0, x)) z0 = it->first;
  }
  ASSERT_NE(z0, nullptr);
  EXPECT_EQ(enc.get(low), lia.make_plus(lia.make_number(0), lia.make_times(lia.make_number(1), z0)));
  // Extracting every bit is the value itself.
  EXPECT_EQ(enc.get(all_bits), X);
}

// Integer formulas over the encoding's variables, translated back.
TEST(BvLiaBackTranslationTest, RowsTranslateAsWrapAroundOperators) {
  Encoding e;
  TermManager& bv = e.bv;
  TermManager& lia = e.lia;
  BvLiaEncoder& enc = e.enc;
  const Term_* x = bv_var(bv, "x", 8);
  const Term_* y = bv_var(bv, "y", 8);
  const Term_* w = bv_var(bv, "w", 16);
  enc(bv.make_and(bv.make_bv_ule(x, y), bv.make_bv_ule(bv.make_bv_number(0, 16), w)));
  const Term_* X = enc.get(x);
  const Term_* Y = enc.get(y);
  const Term_* W = enc.get(w);
  struct Row {
    const char* what;
    const Term_* lia;
    const Term_* expected;
  };
  const Row rows[] = {
      {"true", lia.true_term, bv.true_term},
      {"x + 3 <= y", lia.make_leq(lia.make_plus(X, lia.make_number(3)), Y),
       bv.make_bv_ule(bv.make_bv_add(x, bv.make_bv_number(3, 8)), y)},
      {"300 beside an 8-bit operand", lia.make_leq(X, lia.make_number(300)),
       bv.make_bv_ule(x, bv.make_bv_number(44, 8))},
      {"-1 beside an 8-bit operand", lia.make_equal(X, lia.make_number(-1)),
       bv.make_equal(x, bv.make_bv_sub(bv.make_bv_number(0, 8), bv.make_bv_number(1, 8)))},
      {"widths 8 and 16", lia.make_leq(X, W), bv.make_bv_ule(bv.make_bv_zero_extend(8, x), w)},
      {"congruence mod 3", lia.make_int_modular_congruence(QNumber(3), X, Y),
       bv.make_equal(bv.make_bv_urem(x, bv.make_bv_number(3, 8)), y)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(enc.make_bv(r.lia, true), r.expected);
  }
  // A variable of the encoding's own has no meaning among bit-vectors.
  const Term_* aux = lia.make_constant(lia.make_symbol("aux", lia.int_type));
  EXPECT_EQ(enc.make_bv(lia.make_leq(aux, X), true), nullptr);
}

using Query = theory_query_fixture::TheoryQuery;

// x between a local a below 3 and a local b above 9; `ordered`: through
// unsigned comparisons, else through equalities.
struct SharedByte {
  const Term_* x;
  const Term_* a;
  const Term_* b;
};
SharedByte shared_byte_conflict(Query& q, bool ordered) {
  TermManager& tm = q.tm;
  const SharedByte s{bv_var(tm, "x", 8), bv_var(tm, "a", 8), bv_var(tm, "b", 8)};
  q.a(ordered ? tm.make_bv_ule(s.x, s.a) : tm.make_equal(s.x, s.a));
  q.a(tm.make_bv_ult(s.a, tm.make_bv_number(3, 8)));
  q.b(ordered ? tm.make_bv_ule(s.b, s.x) : tm.make_equal(s.x, s.b));
  q.b(tm.make_bv_ult(tm.make_bv_number(9, 8), s.b));
  return s;
}

TEST(BvInterpolationFrontTest, OptionValuesSelectModesAndStrategies) {
  struct Row {
    int option;
    Interpolator::Mode mode;
    bool lia;
    bool eqsubst;
  };
  const Row rows[] = {
      {0, Interpolator::EQSUBST_LIA_BITS, true, true},
      {1, Interpolator::LIA_BITS, true, false},
      {2, Interpolator::BITS_ONLY, false, false},
      {3, Interpolator::LIA_EQSUBST_BITS, true, true},
      {4, Interpolator::EQSUBST_BITS, false, true},
      {7, Interpolator::EQSUBST_LIA_BITS, true, true},
  };
  TermManager tm;
  zelk::bv::lazy::AtomMap map;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.option);
    EXPECT_EQ(Interpolator::mode_of_option(r.option), r.mode);
    Interpolator front(&tm, &map, r.mode, false, zelk::make_itp_environment);
    EXPECT_EQ(front.has_lia(), r.lia);
    EXPECT_EQ(front.has_eqsubst(), r.eqsubst);
  }
}

// Whether a formula built from one-bit constants holds.
bool holds_on_constants(TermManager& tm, const Term_* f) {
  std::function<int(const Term_*)> value = [&](const Term_* t) -> int {
    QNumber v;
    if (t == tm.true_term) return 1;
    if (t == tm.false_term) return 0;
    if (t->get_arity() == 0 && tm.is_number(t->get_symbol(), &v)) return v.sign() == 0 ? 0 : 1;
    const Tag::tag tag = tm.get_tag(t->get_symbol());
    if (tag == Tag::AND || tag == Tag::BV_AND) return value(t->get_child(0)) & value(t->get_child(1));
    if (tag == Tag::OR || tag == Tag::BV_OR) return value(t->get_child(0)) | value(t->get_child(1));
    if (tag == Tag::NOT || tag == Tag::BV_NOT) return 1 - value(t->get_child(0));
    if (tag == Tag::EQ) return value(t->get_child(0)) == value(t->get_child(1)) ? 1 : 0;
    ADD_FAILURE() << "not a constant: " << t->to_str();
    return -1;
  };
  return value(f) == 1;
}

TEST(BitInterpolatorTest, SharedByteGivesOneBitEqualitiesOverItsExtracts) {
  Query q;
  TermManager& tm = q.tm;
  const Term_* x = shared_byte_conflict(q, false).x;
  BvProof proof(q.lits);
  zelk::bv::lazy::AtomMap map;
  BitInterpolator bits(&tm, &map, false);
  const Term_* itp = bits.get_interpolant(&q.tc, &proof);
  ASSERT_NE(itp, nullptr);
  const Term_* one = tm.make_bv_number(1, 1);
  std::vector<const Term_*> conjuncts;
  std::vector<const Term_*> stack{itp};
  while (!stack.empty()) {
    const Term_* t = stack.back();
    stack.pop_back();
    if (t == tm.true_term) continue;
    if (tm.get_tag(t->get_symbol()) == Tag::AND) {
      stack.push_back(t->get_child(0));
      stack.push_back(t->get_child(1));
    } else {
      conjuncts.push_back(t);
    }
  }
  ASSERT_FALSE(conjuncts.empty());
  for (const Term_* c : conjuncts) {
    ASSERT_EQ(tm.get_tag(c->get_symbol()), Tag::EQ) << c->to_str();
    const Term_* zero = tm.make_bv_number(0, 1);
    EXPECT_TRUE(c->get_child(0) == one || c->get_child(1) == one || c->get_child(0) == zero ||
                c->get_child(1) == zero)
        << c->to_str();
    std::set<const Term_*> all;
    subterms(c, all);
    for (const Term_* t : all) {
      unsigned long hi = 0, lo = 0, w = 0;
      if (tm.is_bv_extract(t->get_symbol(), &hi, &lo, &w)) {
        EXPECT_EQ(hi, lo);
        EXPECT_EQ(t->get_child(0), x);
      }
      EXPECT_TRUE(t->get_arity() != 0 || t == x || tm.is_number(t->get_symbol(), nullptr))
          << "a leaf other than x: " << t->to_str();
    }
  }
}

// A fixes a shared byte, B bounds it from above: A implies every bit of
// the byte, but B is refuted by one of them, and only that one stays. The
// kept bit must have A's value, and every byte with that bit so set must
// break B's bound.
TEST(BitInterpolatorTest, OnlyTheBitsBNeedsAreKept) {
  struct Row {
    unsigned a_value;
    unsigned b_below;
  };
  const Row rows[] = {{5, 3}, {12, 4}, {0x80, 0x80}, {0xff, 0x10}, {0x24, 0x20}};
  for (const Row& r : rows) {
    SCOPED_TRACE("s = " + std::to_string(r.a_value) + ", s < " + std::to_string(r.b_below));
    Query q;
    TermManager& tm = q.tm;
    const Term_* s = bv_var(tm, "s", 8);
    const Term_* a_num = tm.make_bv_number(r.a_value, 8);
    q.a(tm.make_equal(s, a_num));
    const Term_* b_num = tm.make_bv_number(r.b_below, 8);
    q.b(tm.make_bv_ult(s, b_num));
    BvProof proof(q.lits);
    zelk::bv::lazy::AtomMap map;
    BitInterpolator bits(&tm, &map, false);
    const Term_* itp = bits.get_interpolant(&q.tc, &proof);
    ASSERT_NE(itp, nullptr);
    ASSERT_EQ(tm.get_tag(itp->get_symbol()), Tag::EQ) << "not a single conjunct: " << itp->to_str();
    const Term_* ext = itp->get_child(0);
    const Term_* bit = itp->get_child(1);
    unsigned long hi = 0, lo = 0, w = 0;
    ASSERT_TRUE(tm.is_bv_extract(ext->get_symbol(), &hi, &lo, &w)) << itp->to_str();
    EXPECT_EQ(hi, lo);
    EXPECT_EQ(ext->get_child(0), s);
    QNumber v;
    ASSERT_TRUE(tm.is_number(bit->get_symbol(), &v)) << itp->to_str();
    const unsigned want = (r.a_value >> lo) & 1u;
    EXPECT_EQ(v.sign() == 0 ? 0u : 1u, want) << itp->to_str();
    for (unsigned x = 0; x < 256; ++x) {
      if (((x >> lo) & 1u) != want) continue;
      EXPECT_GE(x, r.b_below) << "bit " << lo << " allows " << x;
    }
  }
}

TEST(BitInterpolatorTest, OneSidedConflictsGiveTrueOrFalse) {
  for (bool a_side : {true, false}) {
    SCOPED_TRACE(a_side ? "only A literals" : "only B literals");
    Query q;
    TermManager& tm = q.tm;
    const Term_* x = bv_var(tm, "x", 4);
    const Term_* y = bv_var(tm, "y", 4);
    const Term_* lt = tm.make_bv_ult(x, y);
    const Term_* gt = tm.make_bv_ult(y, x);
    if (a_side) {
      q.a(lt);
      q.a(gt);
    } else {
      q.b(lt);
      q.b(gt);
    }
    BvProof proof(q.lits);
    zelk::bv::lazy::AtomMap map;
    BitInterpolator bits(&tm, &map, false);
    const Term_* itp = bits.get_interpolant(&q.tc, &proof);
    ASSERT_NE(itp, nullptr);
    // No A literal: the interpolant holds; no B literal: it fails.
    EXPECT_EQ(holds_on_constants(tm, itp), !a_side) << itp->to_str();
  }
}

TEST(BitInterpolatorTest, MixedLiteralIsRefusedWithItsStatus) {
  Query q;
  TermManager& tm = q.tm;
  const Term_* x = bv_var(tm, "x", 4);
  const Term_* y = bv_var(tm, "y", 4);
  const Term_* z = bv_var(tm, "z", 4);
  q.a(tm.make_bv_ult(x, y));
  q.b(tm.make_bv_ult(y, z));
  q.lits.emplace_back(tm.make_bv_ult(z, x), false);
  BvProof proof(q.lits);
  zelk::bv::lazy::AtomMap map;
  BitInterpolator bits(&tm, &map, false);
  try {
    bits.get_interpolant(&q.tc, &proof);
    ADD_FAILURE() << "no refusal";
  } catch (const zelk::Exception& e) {
    EXPECT_NE(std::string(e.what()).find("Bad classification for lit "), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("UNKNOWN"), std::string::npos) << e.what();
  }
}

// The integer road on a conflict whose interpolant is a bound: it answers a
// bit-vector formula over the shared x alone, and mode 4 never takes it.
TEST(LiaInterpolatorTest, BoundThroughSharedByte) {
  Query q;
  TermManager& tm = q.tm;
  const SharedByte s = shared_byte_conflict(q, true);
  const Term_* a = s.a;
  const Term_* b = s.b;
  BvProof proof(q.lits);
  LiaInterpolator lia(&tm, zelk::make_itp_environment);
  lia.init(&q.tc, &proof);
  const Term_* itp = lia.get_interpolant(false);
  ASSERT_NE(itp, nullptr);
  std::set<const Term_*> all;
  subterms(itp, all);
  for (const Term_* t : all) {
    EXPECT_FALSE(t->get_arity() == 0 && (t == a || t == b)) << itp->to_str();
  }
  EXPECT_TRUE(lia.check_bv_interpolant(itp));
  // A formula that is no interpolant fails the check.
  EXPECT_FALSE(lia.check_bv_interpolant(tm.true_term));

  zelk::bv::lazy::AtomMap map;
  Interpolator bits_only(&tm, &map, Interpolator::BITS_ONLY, false, zelk::make_itp_environment);
  BitInterpolator direct(&tm, &map, false);
  EXPECT_EQ(bits_only.get_interpolant(&q.tc, &proof), direct.get_interpolant(&q.tc, &proof));
}

// A product of two variables is defined only by the refinement
// constraints: without them the encoding is satisfiable and the road gives
// up; with them it answers under its limits, never with an exception.
TEST(LiaInterpolatorTest, ProductsNeedTheRefinement) {
  Query q;
  TermManager& tm = q.tm;
  const Term_* x = bv_var(tm, "x", 4);
  const Term_* y = bv_var(tm, "y", 4);
  const Term_* a = bv_var(tm, "a", 4);
  q.a(tm.make_equal(tm.make_bv_mul(x, y), a));
  q.a(tm.make_equal(a, tm.make_bv_number(6, 4)));
  const Term_* b = bv_var(tm, "b", 4);
  q.b(tm.make_equal(x, b));
  q.b(tm.make_equal(b, tm.make_bv_number(0, 4)));
  BvProof proof(q.lits);
  LiaInterpolator lia(&tm, zelk::make_itp_environment);
  lia.init(&q.tc, &proof);
  EXPECT_EQ(lia.get_interpolant(false), nullptr);
  const Term_* refined = nullptr;
  EXPECT_NO_THROW(refined = lia.get_interpolant(true));
  if (refined != nullptr) {
    EXPECT_TRUE(lia.check_bv_interpolant(refined)) << refined->to_str();
  }
}

// Each mode's first strategy that answers gives the front's answer: an
// equality chain goes to substitution where it comes first, a bound to the
// integer road where that comes first.
TEST(BvInterpolationFrontTest, FirstAnsweringStrategyWins) {
  struct Row {
    Interpolator::Mode mode;
    bool ordered;        // the conflict of bounds, else of equalities
    bool expect_lia;     // the answer is the integer road's
  };
  const Row rows[] = {
      {Interpolator::LIA_EQSUBST_BITS, true, true},
      {Interpolator::LIA_BITS, true, true},
      {Interpolator::EQSUBST_LIA_BITS, false, false},
      {Interpolator::EQSUBST_BITS, false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(static_cast<int>(r.mode));
    Query q;
    shared_byte_conflict(q, r.ordered);
    BvProof proof(q.lits);
    zelk::bv::lazy::AtomMap map;
    Interpolator front(&q.tm, &map, r.mode, false, zelk::make_itp_environment);
    const Term_* got = front.get_interpolant(&q.tc, &proof);
    ASSERT_NE(got, nullptr);
    if (r.expect_lia) {
      LiaInterpolator lia(&q.tm, zelk::make_itp_environment);
      lia.init(&q.tc, &proof);
      EXPECT_EQ(got, lia.get_interpolant(false)) << got->to_str();
    } else {
      zelk::bv::lazy::EqSubstInterpolator eq(&q.tm);
      EXPECT_EQ(got, eq.get_interpolant(&q.tc, &proof)) << got->to_str();
    }
  }
}

// The diagnostics hand their formulas to the caller's writer and write
// nothing themselves: the query is A and B together, the check pair shares
// one number and holds A with the negated interpolant and B with it.
TEST(BvInterpolationFrontTest, DumpsGoThroughTheWriter) {
  Query q;
  shared_byte_conflict(q, true);
  BvProof proof(q.lits);
  zelk::bv::lazy::AtomMap map;
  Interpolator front(&q.tm, &map, Interpolator::BITS_ONLY, false, zelk::make_itp_environment);
  struct Written {
    std::string name;
    const Term_* formula;
    bool check;
  };
  std::vector<Written> written;
  auto write = [&](const std::string& n, const Term_* f, bool c) { written.push_back({n, f, c}); };
  TermManager& tm = q.tm;
  const Term_* a = tm.make_and(tm.make_and(tm.true_term, q.lits[0].atom()), q.lits[1].atom());
  const Term_* b = tm.make_and(tm.make_and(tm.true_term, q.lits[2].atom()), q.lits[3].atom());
  front.dump_interpolation_problem(&q.tc, &proof, write);
  const Term_* itp = front.get_interpolant(&q.tc, &proof);
  front.dump_interpolation_check(&q.tc, &proof, itp, write);
  ASSERT_EQ(written.size(), 3u);
  EXPECT_EQ(written[0].name.rfind("itp_query.", 0), 0u);
  EXPECT_EQ(written[0].formula, tm.make_and(a, b));
  const std::string n = written[1].name.substr(std::string("a_implies_itp.").size());
  EXPECT_EQ(written[1].name, "a_implies_itp." + n);
  EXPECT_EQ(written[2].name, "b_and_itp." + n);
  EXPECT_EQ(written[1].formula, tm.make_and(a, tm.make_not(itp)));
  EXPECT_EQ(written[2].formula, tm.make_and(b, itp));
  for (const Written& w : written) EXPECT_TRUE(w.check) << w.name;
}

TEST(LiaInterpolatorTest, TrivialSidesAnswerWithoutSolving) {
  struct Row {
    const char* what;
    bool a_local;  // A holds an A-local literal
    bool b_local;  // B holds a B-local literal
  };
  const Row rows[] = {{"all literals of B", false, true}, {"all literals of A", true, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Query q;
    TermManager& tm = q.tm;
    const Term_* x = bv_var(tm, "x", 4);
    const Term_* y = bv_var(tm, "y", 4);
    if (r.a_local) {
      q.a(tm.make_bv_ult(x, y));
      q.a(tm.make_bv_ult(y, x));
    } else {
      q.b(tm.make_bv_ult(x, y));
      q.b(tm.make_bv_ult(y, x));
    }
    BvProof proof(q.lits);
    LiaInterpolator lia(&tm, zelk::make_itp_environment);
    lia.init(&q.tc, &proof);
    EXPECT_EQ(lia.get_interpolant(false), r.a_local ? tm.false_term : tm.true_term);
  }
}

TEST(BvInterpolationFrontTest, NegatedMixedEqualityIsRefused) {
  Query q;
  TermManager& tm = q.tm;
  const Term_* x = bv_var(tm, "x", 4);
  const Term_* y = bv_var(tm, "y", 4);
  const Term_* c = bv_var(tm, "c", 4);
  const Term_* eq = tm.make_equal(x, y);
  zelk::itp::EqItpMap map(&tm);
  map.insert(eq, {x, y, c});
  zelk::bv::lazy::AtomMap atoms;
  Interpolator front(&tm, &atoms, Interpolator::EQSUBST_BITS, false, zelk::make_itp_environment);
  {
    BvProof positive({TheoryLit(eq)});
    auto [p1, p2] = front.split_mixed_proof(&q.tc, &positive, map);
    EXPECT_EQ(p2, nullptr);
    auto* halves = dynamic_cast<BvProof*>(p1);
    ASSERT_NE(halves, nullptr);
    ASSERT_EQ(halves->lits().size(), 2u);
    EXPECT_FALSE(halves->lits()[0].sign());
    EXPECT_FALSE(halves->lits()[1].sign());
    p1->release();
  }
  BvProof negative({TheoryLit(eq, true)});
  try {
    front.split_mixed_proof(&q.tc, &negative, map);
    ADD_FAILURE() << "no refusal";
  } catch (const Interpolator::error& e) {
    EXPECT_STREQ(e.what(), "can't handle negated AB-mixed equality");
  }
}

}  // namespace
}  // namespace bv_itp_test
