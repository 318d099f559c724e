// The arithmetic interpolator over hand-built refutations: the
// interpolation term mapper's fake identifiers, the summaries of
// constraints, the combination of summary lists, the terms made from
// them, and whole proofs in the three modes with their refusals.
#include "solver/la/la_interpolator.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "solver/la/la_itp_mapper.hpp"
#include "solver/la/la_proof.hpp"
#include "solver/la/laz_proof.hpp"
#include "solver/la/term_mapper.hpp"
#include "solver/classifiers/classifier.hpp"
#include "solver/classifiers/eqitpmap.hpp"
#include "solver/terms/interface_eq_simplifier.hpp"
#include "solver/simplification/std_term_simplifier.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/terms/term_printing.hpp"
#include "tests/solver/dpll/dpll_test_util.hpp"

namespace la_interpolator_test {
namespace {

using zelk::QNumber;
using zelk::Term_;
using zelk::TheoryLit;
using zelk::itp::TheoryAtomClassifier;
namespace la = zelk::la;
using Itp = la::Interpolator;

struct ItpFixture {
  zelk::dpll_test::TermEngine engine;
  zelk::itp::AtomClassifier groups;
  zelk::TermManager& tm = engine.tm;
  zelk::StdTermSimplifier simplifier{&tm};
  la::LinearTermMapper mapper{&tm};
  zelk::hsh::HashMap<int, zelk::TheoryEq*> teqs;
  la::LaItpMapper itp_mapper{&tm, &mapper, teqs};
  const Term_* x;
  const Term_* y;
  ItpFixture() {
    groups.set_dpll(engine.s.get());
    // As in an environment: terms are simplified while they are built.
    tm.simplifier = &simplifier;
    tm.simplification_enabled = true;
    x = real("x");
    y = real("y");
  }
  ~ItpFixture() { tm.simplifier = nullptr; }
  ItpFixture(const ItpFixture&) = delete;
  ItpFixture& operator=(const ItpFixture&) = delete;
  const Term_* real(const char* name) {
    return tm.make_constant(tm.make_symbol(name, tm.real_type));
  }
  const Term_* num(long v) { return tm.make_number(QNumber(v)); }
  const Term_* sum(const Term_* a, const Term_* b) { return tm.make_plus(a, b); }
  // The constraint index of an atom, or of its negation.
  int constraint(const Term_* atom, bool negated = false) {
    return mapper.map_term(atom, negated, nullptr, true);
  }
  int var(const Term_* t) { return mapper.variable(t, false); }
  // An equation over the fixture's terms; `eps` is the epsilon coefficient.
  la::Equation equation(std::vector<std::pair<const Term_*, long>> entries, long k, long eps = 0) {
    la::Equation e;
    for (auto& [t, c] : entries) e.add_var(QNumber(c), var(t));
    if (eps != 0) e.add_var(QNumber(eps), -1);
    if (k != 0) e.add_const(QNumber(k));
    return e;
  }
};

bool same(const la::Equation& a, const la::Equation& b) {
  if (a.size() != b.size() || a.get_const() != b.get_const()) return false;
  for (const auto& vc : a)
    if (b.get_coeff(vc.var) != vc.coeff) return false;
  return true;
}

TEST(LaItpMapper, FakeIdentifiersCountDownFromTheFirstFreeIndex) {
  ItpFixture f;
  const Term_* c = f.real("c");
  const Term_* d = f.real("d");
  EXPECT_EQ(f.itp_mapper.get_fake_variable(c), -2);
  EXPECT_EQ(f.itp_mapper.get_fake_variable(c), -2);
  EXPECT_EQ(f.itp_mapper.get_fake_variable(d), -3);
  EXPECT_EQ(f.itp_mapper.to_term(-2), c);
  EXPECT_EQ(f.itp_mapper.to_variable(c, true), -2);
  EXPECT_EQ(f.itp_mapper.to_variable(c, false), 0);
  const TheoryLit eq(f.tm.make_equal(f.x, c));
  EXPECT_EQ(f.itp_mapper.new_fake_constraint(eq), -2);
  EXPECT_EQ(f.itp_mapper.new_fake_constraint(eq), -3);
  EXPECT_EQ(f.itp_mapper.to_lit(-2), eq);
  EXPECT_EQ(f.itp_mapper.to_lit(-3), eq);
  EXPECT_EQ(f.itp_mapper.to_constraint(eq), -2);
  // -1 is the zero constraint and the epsilon variable: never handed out.
  EXPECT_EQ(f.itp_mapper.get_zero_constraint(), -1);
  EXPECT_EQ(f.itp_mapper.get_epsilon_var(), -1);
  EXPECT_TRUE(f.itp_mapper.to_lit(-1).is_undef());
  EXPECT_EQ(f.itp_mapper.to_term(-1), nullptr);
  // The solver's own index wins over a fake one for the same literal.
  const Term_* bound = f.tm.make_leq(f.x, f.num(1));
  const int real = f.constraint(bound);
  f.itp_mapper.new_fake_constraint(TheoryLit(bound));
  EXPECT_EQ(f.itp_mapper.to_constraint(TheoryLit(bound)), real);
  EXPECT_THROW(f.itp_mapper.linear_term(real + 100), Itp::error);
}

TEST(LaInterpolatorSummaries, ConstraintsBecomeSummaries) {
  ItpFixture f;
  Itp itp(&f.tm, nullptr, &f.itp_mapper, Itp::SINGLE_A, false);
  const int le = f.constraint(f.tm.make_leq(f.sum(f.x, f.y), f.num(4)));
  const int gt =
      f.constraint(f.tm.make_leq(f.sum(f.x, f.tm.make_times(f.num(-1), f.y)), f.num(2)), true);
  const int eq = f.constraint(f.tm.make_equal(f.x, f.num(3)));
  struct Row {
    int constraint;
    int direction;
    la::Equation expected;
  };
  const std::vector<Row> rows{
      {le, 0, f.equation({{f.x, -1}, {f.y, -1}}, 4)},
      {gt, 0, f.equation({{f.x, 1}, {f.y, -1}}, -2, -1)},
      {eq, -1, f.equation({{f.x, -1}}, 3)},
      {eq, 1, f.equation({{f.x, 1}}, -3)},
  };
  for (const Row& r : rows) {
    const la::Equation* e = itp.get_as_rhs(r.constraint, r.direction);
    EXPECT_TRUE(same(*e, r.expected))
        << r.constraint << "/" << r.direction << ": " << e->to_str(false) << " vs "
        << r.expected.to_str(false) << " eps " << e->get_coeff(-1).to_str();
  }
  EXPECT_EQ(itp.get_as_rhs(-1, 0), itp.get_zero());
}

TEST(LaInterpolatorSummaries, ListsMergeOnlyOverVariablesNotInB) {
  ItpFixture f;
  Itp itp(&f.tm, nullptr, &f.itp_mapper, Itp::SINGLE_A, false);
  f.constraint(f.tm.make_leq(f.sum(f.x, f.y), f.num(4)));
  la::Equation x_minus_y = f.equation({{f.x, 1}, {f.y, -1}}, 0);
  la::Equation y_minus_1 = f.equation({{f.y, 1}}, -1);
  QNumber two(2), three(3);
  const Itp::CoeffList l1{{&two, &x_minus_y}}, l2{{&three, &y_minus_1}};
  Itp::TermSet none, with_y;
  with_y.insert(f.y);
  Itp::CoeffList merged, apart;
  itp.combine_eq_coeff_lists(l1, l2, &merged, none);
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_TRUE(same(*merged[0].second, f.equation({{f.x, 2}, {f.y, 1}}, -3)))
      << itp.coefflist_to_str(merged);
  itp.combine_eq_coeff_lists(l1, l2, &apart, with_y);
  EXPECT_EQ(apart.size(), 2u) << itp.coefflist_to_str(apart);
  // Lists of the zero equation only give the zero equation back.
  Itp::CoeffList zero{{nullptr, itp.get_zero()}}, out;
  itp.combine_eq_coeff_lists(zero, zero, &out, none);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].second, itp.get_zero());
  // One summary reached through both lists counts with both weights.
  Itp::CoeffList twice;
  itp.combine_eq_coeff_lists(l1, Itp::CoeffList{{&three, &x_minus_y}}, &twice, none);
  ASSERT_EQ(twice.size(), 1u);
  ASSERT_NE(twice[0].first, nullptr);
  EXPECT_EQ(*twice[0].first, QNumber(5));
}

TEST(LaInterpolatorSummaries, SummariesBecomeComparisonsWithZero) {
  ItpFixture f;
  Itp itp(&f.tm, nullptr, &f.itp_mapper, Itp::SINGLE_A, false);
  f.constraint(f.tm.make_leq(f.x, f.num(4)));
  zelk::TermManager& tm = f.tm;
  EXPECT_EQ(itp.build_leq_term(itp.get_zero(), true), tm.true_term);
  EXPECT_EQ(itp.build_leq_term(itp.get_zero(), false), tm.make_number(0));
  la::Equation minus_eps = f.equation({}, 0, -1);
  EXPECT_EQ(itp.build_leq_term(&minus_eps, true), tm.false_term);
  la::Equation x_minus_eps = f.equation({{f.x, 1}}, 0, -1);
  la::Equation two_x_plus_1 = f.equation({{f.x, 2}}, 1);
  // The sums are built as written, without the simplifier.
  tm.simplification_enabled = false;
  const Term_* one_x = tm.make_times(tm.make_number(QNumber(1)), f.x);
  const Term_* two_x_1 =
      tm.make_plus(tm.make_times(tm.make_number(QNumber(2)), f.x), tm.make_number(QNumber(1)));
  tm.simplification_enabled = true;
  EXPECT_EQ(itp.build_leq_term(&x_minus_eps, true),
            tm.make_not(tm.make_leq(one_x, tm.make_number(0))));
  EXPECT_EQ(itp.build_leq_term(&two_x_plus_1, true), tm.make_leq(tm.make_number(0), two_x_1));
}

// A list summed down to one equation: the list itself keeps the one pair
// left, and the answer is a scaled copy, never a summary of the list.
TEST(LaInterpolatorSummaries, ListsSumToOneScaledEquation) {
  ItpFixture f;
  Itp itp(&f.tm, nullptr, &f.itp_mapper, Itp::SINGLE_A, false);
  f.constraint(f.tm.make_leq(f.sum(f.x, f.y), f.num(4)));
  la::Equation x_minus_y = f.equation({{f.x, 1}, {f.y, -1}}, 0);
  la::Equation y_minus_1 = f.equation({{f.y, 1}}, -1);
  QNumber two(2), three(3);
  struct Row {
    const char* name;
    Itp::CoeffList list;
    la::Equation expected;
  };
  const std::vector<Row> rows{
      {"one scaled pair", {{&three, &y_minus_1}}, f.equation({{f.y, 3}}, -3)},
      {"one plain pair", {{nullptr, &x_minus_y}}, f.equation({{f.x, 1}, {f.y, -1}}, 0)},
      {"two pairs", {{&two, &x_minus_y}, {&three, &y_minus_1}},
       f.equation({{f.x, 2}, {f.y, 1}}, -3)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Itp::CoeffList list = r.list;
    const la::Equation* e = itp.build_equation(list);
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(same(*e, r.expected)) << e->to_str(false);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_NE(e, list.front().second);
  }
  // The summaries handed in are left as they were.
  EXPECT_TRUE(same(x_minus_y, f.equation({{f.x, 1}, {f.y, -1}}, 0)));
  EXPECT_TRUE(same(y_minus_1, f.equation({{f.y, 1}}, -1)));
  Itp::CoeffList empty;
  EXPECT_EQ(itp.build_equation(empty), nullptr);
}

// A: x <= 1, y <= 2; B: 4 <= x + y.
struct WorkedExample : ItpFixture {
  const Term_* ax = tm.make_leq(x, num(1));
  const Term_* ay = tm.make_leq(y, num(2));
  const Term_* b = tm.make_leq(num(4), sum(x, y));
  int cx = constraint(ax), cy = constraint(ay), cb = constraint(b);
  TheoryAtomClassifier tc{&groups};
  WorkedExample() {
    tc.add_A_atom(ax);
    tc.add_A_atom(ay);
    tc.add_B_atom(b);
  }
  zelk::proof::Proof* refutation(QNumber* scale_a = nullptr, QNumber* scale_b = nullptr) {
    auto* a_part =
        new la::LaComb(nullptr, new la::LaHyp(cx, 0), nullptr, new la::LaHyp(cy, 0), 0, 0, 0);
    return new la::LaComb(scale_b, new la::LaHyp(cb, 0), scale_a, a_part, 0, 0, 0);
  }
  const Term_* leq(la::Equation e, Itp& itp) { return itp.build_leq_term(&e, true); }
};

TEST(LaInterpolator, TheWorkedExampleInEachMode) {
  WorkedExample f;
  zelk::proof::Proof* p = f.refutation();
  Itp single(&f.tm, nullptr, &f.itp_mapper, Itp::SINGLE_A, false);
  Itp multiple(&f.tm, nullptr, &f.itp_mapper, Itp::MULTIPLE_A, false);
  Itp negated(&f.tm, nullptr, &f.itp_mapper, Itp::SINGLE_NEGATED_B, false);
  EXPECT_EQ(single.get_interpolant(&f.tc, p), f.leq(f.equation({{f.x, -1}, {f.y, -1}}, 3), single));
  EXPECT_EQ(
      multiple.get_interpolant(&f.tc, p),
      f.tm.make_and(f.tm.make_and(f.tm.true_term, f.leq(f.equation({{f.x, -1}}, 1), multiple)),
                    f.leq(f.equation({{f.y, -1}}, 2), multiple)));
  EXPECT_EQ(negated.get_interpolant(&f.tc, p),
            f.tm.make_not(f.leq(f.equation({{f.x, 1}, {f.y, 1}}, -4), negated)));
  // Mode 2 is mode 0 with the sides exchanged, negated.
  TheoryAtomClassifier flipped = f.tc.flip();
  EXPECT_EQ(negated.get_interpolant(&f.tc, p), f.tm.make_not(single.get_interpolant(&flipped, p)));
  p->release();
}

// A coefficient on a side whose list holds several summaries scales them
// all: 2*(1 - x) + 2*(2 - y), not 2*(1 - x) + (2 - y).
TEST(LaInterpolator, ACoefficientScalesEverySummaryOfItsSide) {
  WorkedExample f;
  zelk::proof::Proof* p = f.refutation(new QNumber(2), new QNumber(2));
  Itp single(&f.tm, nullptr, &f.itp_mapper, Itp::SINGLE_A, false);
  EXPECT_EQ(single.get_interpolant(&f.tc, p), f.leq(f.equation({{f.x, -2}, {f.y, -2}}, 6), single));
  p->release();
}

// Without A hypotheses the interpolant is true; in mode 2, where the sides
// are exchanged, the B part is summed and negated, so a proof with no
// hypothesis on either side gives false there.
TEST(LaInterpolator, AProofWithoutAHypothesesGivesTrueOrInModeTwoFalse) {
  WorkedExample f;
  TheoryAtomClassifier all_b{&f.groups};
  for (const Term_* a : {f.ax, f.ay, f.b}) all_b.add_B_atom(a);
  for (int mode = 0; mode < 3; ++mode) {
    SCOPED_TRACE(mode);
    Itp itp(&f.tm, nullptr, &f.itp_mapper, static_cast<Itp::Mode>(mode), false);
    zelk::proof::Proof* p = f.refutation();
    const Term_* got = itp.get_interpolant(&all_b, p);
    EXPECT_EQ(got, f.tm.true_term) << zelk::outterm(&f.tm, got);
    p->release();
    zelk::proof::Proof* zero =
        new la::LaComb(nullptr, new la::LaHyp(-1, 0), nullptr, new la::LaHyp(-1, 0), 0, 0, 0);
    got = itp.get_interpolant(&all_b, zero);
    EXPECT_EQ(got, mode == 2 ? f.tm.false_term : f.tm.true_term) << zelk::outterm(&f.tm, got);
    zero->release();
  }
}

// x != y split into x < y and x > y, each side refuted with an A bound:
// a B disequality joins the sides' interpolants by and, an A one by or, a
// mixed one is refused, and the interpolator works on afterwards.
TEST(LaInterpolator, DisequalitySplitsAtTheRoot) {
  WorkedExample f;
  const Term_* eq = f.tm.make_equal(f.x, f.y);
  const int neq = f.constraint(eq, true);
  Itp itp(&f.tm, nullptr, &f.itp_mapper, Itp::SINGLE_A, false);
  const Term_* t1 = f.leq(f.equation({{f.x, -1}}, 1), itp);
  const Term_* t2 = f.leq(f.equation({{f.y, -1}}, 2), itp);
  auto split = [&]() { return new la::LaNeq(neq, new la::LaHyp(f.cx, 0), new la::LaHyp(f.cy, 0)); };
  struct Row {
    int side;  // 0 A, 1 B, 2 neither
    const char* error;
  };
  for (const Row& r :
       std::vector<Row>{{1, nullptr}, {0, nullptr}, {2, "AB-mixed neq in a LaNeq rule"}}) {
    SCOPED_TRACE(r.side);
    TheoryAtomClassifier tc{&f.groups};
    tc.add_A_atom(f.ax);
    // For the mixed row y is left to B alone, so x = y mixes the sides.
    if (r.side == 2)
      tc.add_B_atom(f.tm.make_leq(f.y, f.real("z")));
    else
      tc.add_A_atom(f.ay);
    if (r.side == 0) tc.add_A_atom(eq);
    if (r.side == 1) tc.add_B_atom(eq);
    zelk::proof::Proof* p = split();
    if (r.error != nullptr) {
      try {
        itp.get_interpolant(&tc, p);
        ADD_FAILURE() << "no error";
      } catch (const Itp::error& e) {
        EXPECT_STREQ(e.what(), r.error);
      }
      zelk::proof::Proof* good = f.refutation();
      EXPECT_EQ(itp.get_interpolant(&f.tc, good),
                f.leq(f.equation({{f.x, -1}, {f.y, -1}}, 3), itp));
      good->release();
    } else {
      EXPECT_EQ(itp.get_interpolant(&tc, p),
                r.side == 1 ? f.tm.make_and(t1, t2) : f.tm.make_or(t1, t2));
    }
    p->release();
  }
}

TEST(LaInterpolator, UnknownNodesAndConstraintsAreErrors) {
  WorkedExample f;
  Itp itp(&f.tm, nullptr, &f.itp_mapper, Itp::SINGLE_A, false);
  try {
    itp.get_interpolant(&f.tc, nullptr);
    ADD_FAILURE() << "no error";
  } catch (const zelk::Exception& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Unrecognized proof rule: ", 0), 0u);
  }
  auto* p = new la::LaHyp(f.cb + 50, 0);
  try {
    itp.get_interpolant(&f.tc, p);
    ADD_FAILURE() << "no error";
  } catch (const Itp::error& e) {
    EXPECT_STREQ(e.what(), "unknown constraint in LaHyp");
  }
  p->release();
}

// A clause lemma's conflict literals, coloured: none A gives true, all A
// false, one A that literal, else the negation of the one B literal.
TEST(LaInterpolator, LemmaInterpolantsFollowTheColoursOfTheirLiterals) {
  WorkedExample f;
  const Term_* e = f.tm.make_equal(f.x, f.y);
  const Term_* l = f.tm.make_leq(f.x, f.y);
  const Term_* g = f.tm.make_leq(f.y, f.x);
  Itp itp(&f.tm, nullptr, &f.itp_mapper, Itp::SINGLE_A, false);
  struct Row {
    std::vector<bool> in_a;  // e, l, g
    const Term_* expected;
  };
  const std::vector<Row> rows{{{false, true, true}, e},
                              {{true, true, false}, f.tm.make_not(g)},
                              {{true, true, true}, f.tm.false_term},
                              {{false, false, false}, f.tm.true_term}};
  for (const Row& r : rows) {
    TheoryAtomClassifier tc{&f.groups};
    const std::vector<const Term_*> atoms{e, l, g};
    for (std::size_t i = 0; i < atoms.size(); ++i) {
      if (r.in_a[i])
        tc.add_A_atom(atoms[i]);
      else
        tc.add_B_atom(atoms[i]);
    }
    auto* split = new la::LaEqSplitLemma(e, l, g);
    EXPECT_EQ(itp.get_interpolant(&tc, split), r.expected);
    split->release();
  }
  // A branch clause {x <= 1, not(y <= 2)} with its first literal in A.
  TheoryAtomClassifier tc{&f.groups};
  tc.add_A_atom(f.ax);
  tc.add_B_atom(f.ay);
  auto* bb = new zelk::laz::LaZBBLemma();
  bb->lit1 = TheoryLit(f.ax);
  bb->lit2 = TheoryLit(f.ay, true);
  EXPECT_EQ(itp.get_interpolant(&tc, bb), f.tm.make_not(f.ax));
  bb->release();
}

// The A summary of an equational conflict: the coefficients of A-local
// variables give the modulus, the shared ones the congruent sum (the
// remainder of -3 by 2 as the number's own division truncates it).
TEST(LaInterpolator, EquationalConflictsGiveCongruences) {
  ItpFixture f;
  const Term_* x = f.tm.make_constant(f.tm.make_symbol("xi", f.tm.int_type));
  const Term_* y = f.tm.make_constant(f.tm.make_symbol("yi", f.tm.int_type));
  TheoryAtomClassifier common_y{&f.groups};
  common_y.add_A_atom(f.tm.make_leq(x, y));
  common_y.add_B_atom(f.tm.make_leq(y, f.num(1)));
  TheoryAtomClassifier a_only{&f.groups};
  a_only.add_A_atom(f.tm.make_leq(x, y));
  Itp itp(&f.tm, nullptr, &f.itp_mapper, Itp::SINGLE_A, false);
  la::Equation both = f.equation({{x, 2}, {y, 4}}, 3);
  la::Equation y_only = f.equation({{y, 4}}, 3);
  const Term_* four_y = f.tm.make_times(f.tm.make_number(QNumber(4)), y);
  itp.set_classifier(&common_y);
  EXPECT_EQ(itp.build_laz_mod_eq_term(&both),
            f.tm.make_int_modular_congruence(QNumber(2), four_y, f.num(-1)));
  EXPECT_EQ(itp.build_laz_mod_eq_term(&y_only), f.tm.make_equal(four_y, f.num(-3)));
  itp.set_classifier(&a_only);
  EXPECT_EQ(itp.build_laz_mod_eq_term(&both), f.tm.false_term);
}

// An internal branch on z <= 0 or z >= 1 whose two branches are refuted
// by the A bounds on x and y: the branches' interpolants are joined by and
// when both branch atoms are B, by or when both are A; branch atoms of
// different sides are refused. The branch literals live for one walk.
TEST(LaInterpolator, InternalBranchesJoinTheirInterpolantsBySide) {
  WorkedExample f;
  const Term_* z = f.real("z");
  const Term_* w = f.real("w");
  Itp itp(&f.tm, nullptr, &f.itp_mapper, Itp::SINGLE_A, false);
  const Term_* t1 = f.leq(f.equation({{f.x, -1}}, 1), itp);
  const Term_* t2 = f.leq(f.equation({{f.y, -1}}, 2), itp);
  auto branch = [&](const Term_* v, la::LinearTerm::op rel, long k) {
    la::LinearTerm lt;
    lt.relation = rel;
    lt.equation.add_var(QNumber(1), f.var(v));
    lt.constant = QNumber(k);
    return lt;
  };
  struct Row {
    const char* name;
    bool z_in_a;
    bool second_over_w;
    int expected;  // 0 and, 1 or, 2 refused
  };
  const std::vector<Row> rows{
      {"B", false, false, 0}, {"A", true, false, 1}, {"mixed", true, true, 2}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TheoryAtomClassifier tc{&f.groups};
    tc.add_A_atom(f.ax);
    tc.add_A_atom(f.ay);
    const Term_* z_atom = f.tm.make_leq(z, f.num(5));
    if (r.z_in_a)
      tc.add_A_atom(z_atom);
    else
      tc.add_B_atom(z_atom);
    tc.add_B_atom(f.tm.make_leq(w, f.num(5)));
    auto* node = new zelk::laz::LaZInternalBBProof();
    node->first_proof = new la::LaHyp(f.cx, 0);
    node->second_proof = new la::LaHyp(f.cy, 0);
    node->first_constraint = 1000;
    node->second_constraint = 1001;
    node->first_term = branch(z, la::LinearTerm::LE, 0);
    node->second_term = branch(r.second_over_w ? w : z, la::LinearTerm::GE, 1);
    if (r.expected == 2) {
      try {
        itp.get_interpolant(&tc, node);
        ADD_FAILURE() << "no error";
      } catch (const Itp::error& e) {
        EXPECT_STREQ(e.what(), "incompatible BB constraints in LaZInternalBBProof");
      }
    } else {
      EXPECT_EQ(itp.get_interpolant(&tc, node),
                r.expected == 0 ? f.tm.make_and(t1, t2) : f.tm.make_or(t1, t2));
    }
    EXPECT_TRUE(itp.to_lit(1000).is_undef());
    node->release();
  }
}

namespace laz = zelk::laz;

// Integer constants xi (A) and yi (B); a tightened bound over both.
struct TightFixture : ItpFixture {
  const Term_* xi = integer("xi");
  const Term_* yi = integer("yi");
  const Term_* integer(const char* name) {
    return tm.make_constant(tm.make_symbol(name, tm.int_type));
  }
  // The node tightening `c` by `k` with the premise `eq` times `q`.
  laz::LaZTighteningProof* node(int eq, int c, long k, int v, long q) {
    auto* n = new laz::LaZTighteningProof();
    n->sources = {eq, c};
    n->multipliers = {QNumber(q), QNumber(0)};
    n->divisor = QNumber(k);
    n->var = v;
    return n;
  }
};

// Which side each constraint lies on decides what a tightening node gives:
// nothing for B alone, the divided total for A alone, and a tightened
// variable with the bound of the rounding when the sides meet over
// variables that are not shared.
TEST(LaInterpolatorTightening, TheSidesDecideWhatANodeGives) {
  struct Row {
    const char* name;
    bool c_in_a, eq_in_a;
    long constant, k;
    long bound;  // -1: nothing recorded
    std::vector<std::pair<int, long>> summary;  // 0 xi, 1 yi: coefficient
    long summary_constant;
  };
  const std::vector<Row> rows{
      {"all B", false, false, 7, 3, -1, {}, 0},
      {"all A, k 2", true, true, 3, 2, -1, {{0, -1}}, 1},
      {"all A, k 0", true, true, 3, 0, -1, {{0, -2}}, 3},
      {"both, 7 by 3", true, false, 7, 3, 1, {}, 0},
      {"both, -7 by 3", true, false, -7, 3, 2, {}, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TightFixture f;
    // c: 2*xi + 2*yi <= constant, kept as written.
    f.tm.simplification_enabled = false;
    const Term_* c_atom = f.tm.make_leq(
        f.sum(f.tm.make_times(f.num(2), f.xi), f.tm.make_times(f.num(2), f.yi)), f.num(r.constant));
    const Term_* eq_atom = f.tm.make_equal(f.yi, f.num(0));
    f.tm.simplification_enabled = true;
    const int c = f.constraint(c_atom);
    const int eq = f.constraint(eq_atom);
    TheoryAtomClassifier tc{&f.groups};
    if (r.c_in_a)
      tc.add_A_atom(c_atom);
    else
      tc.add_B_atom(c_atom);
    if (r.eq_in_a)
      tc.add_A_atom(eq_atom);
    else
      tc.add_B_atom(eq_atom);
    Itp itp(&f.tm, nullptr, &f.itp_mapper, Itp::SINGLE_A, false);
    itp.set_classifier(&tc);
    // -2 times yi = 0 cancels yi from the bound: the total is
    // constant - 2*xi.
    laz::LaZTighteningProof* n = f.node(eq, c, r.k, 77, -2);
    Itp::TermSet b_terms;
    itp.handle_tightproof(n, b_terms);
    if (r.bound < 0) {
      EXPECT_TRUE(itp.tightened().empty());
    } else {
      ASSERT_EQ(itp.tightened().count(77), 1u);
      EXPECT_EQ(itp.tightened().at(77).first, QNumber(r.bound));
    }
    itp.clear_cache();
    EXPECT_TRUE(itp.tightened().empty());
    if (r.bound < 0) {
      // As a whole refutation: the node's summary becomes the interpolant.
      la::Equation expected;
      for (auto [which, coeff] : r.summary)
        expected.add_var(QNumber(coeff), f.var(which == 0 ? f.xi : f.yi));
      if (r.summary_constant != 0) expected.add_const(QNumber(r.summary_constant));
      Itp other(&f.tm, nullptr, &f.itp_mapper, Itp::SINGLE_A, false);
      EXPECT_EQ(other.get_interpolant(&tc, n), other.build_leq_term(&expected, true)) << other.get_interpolant(&tc, n)->to_str() << " vs " << other.build_leq_term(&expected, true)->to_str();
    }
    n->release();
  }
}

// The remainders of two tightened variables with bounds 1 and 2 are
// enumerated like an odometer whose last wheel turns fastest.
TEST(LaInterpolatorTightening, RemaindersAreEnumeratedUpToTheirBounds) {
  TightFixture f;
  f.tm.simplification_enabled = false;
  const Term_* c1 = f.tm.make_leq(f.sum(f.tm.make_times(f.num(3), f.xi), f.yi), f.num(7));
  const Term_* c2 = f.tm.make_leq(f.sum(f.tm.make_times(f.num(3), f.xi), f.yi), f.num(-7));
  const Term_* eq_atom = f.tm.make_equal(f.yi, f.num(0));
  f.tm.simplification_enabled = true;
  const int eq = f.constraint(eq_atom);
  TheoryAtomClassifier tc{&f.groups};
  tc.add_A_atom(c1);
  tc.add_A_atom(c2);
  tc.add_B_atom(eq_atom);
  Itp itp(&f.tm, nullptr, &f.itp_mapper, Itp::SINGLE_A, false);
  itp.set_classifier(&tc);
  laz::LaZTighteningProof* n1 = f.node(eq, f.constraint(c1), 3, 50, -1);
  laz::LaZTighteningProof* n2 = f.node(eq, f.constraint(c2), 3, 51, -1);
  Itp::TermSet b_terms;
  itp.handle_tightproof(n1, b_terms);
  itp.handle_tightproof(n2, b_terms);
  ASSERT_EQ(itp.tightened().size(), 2u);
  std::vector<Itp::TightEntry> entries{{50, QNumber(1), QNumber(0)}, {51, QNumber(1), QNumber(0)}};
  std::vector<std::pair<long, long>> seen;
  do {
    seen.emplace_back(entries[0].value.to_long(), entries[1].value.to_long());
  } while (itp.get_laz_next_tvar_values(entries));
  const std::vector<std::pair<long, long>> expected{{0, 0}, {0, 1}, {0, 2},
                                                    {1, 0}, {1, 1}, {1, 2}};
  EXPECT_EQ(seen, expected);
  itp.clear_cache();
  n1->release();
  n2->release();
}

// A rounding by 100000 leaves 100000 remainders: more than one
// interpolant may enumerate. The request fails with a clear error and the
// count (capped just past the limit) is kept for the statistics.
TEST(LaInterpolatorTightening, TooManyRemaindersAreRefusedAndCounted) {
  TightFixture f;
  f.tm.simplification_enabled = false;
  const Term_* c_atom = f.tm.make_leq(
      f.sum(f.tm.make_times(f.num(2), f.xi), f.tm.make_times(f.num(2), f.yi)), f.num(99999));
  const Term_* eq_atom = f.tm.make_equal(f.yi, f.num(0));
  f.tm.simplification_enabled = true;
  const int c = f.constraint(c_atom);
  const int eq = f.constraint(eq_atom);
  TheoryAtomClassifier tc{&f.groups};
  tc.add_A_atom(c_atom);
  tc.add_B_atom(eq_atom);
  Itp itp(&f.tm, nullptr, &f.itp_mapper, Itp::SINGLE_A, false);
  itp.set_classifier(&tc);
  laz::LaZTighteningProof* n = f.node(eq, c, 100000, 77, -2);
  Itp::TermSet b_terms;
  itp.handle_tightproof(n, b_terms);
  ASSERT_EQ(itp.tightened().count(77), 1u);
  EXPECT_EQ(itp.tightened().at(77).first, QNumber(99999));
  EXPECT_EQ(itp.max_tight_patterns_seen(), 0u);
  la::Equation e;
  e.add_var(QNumber(1), 77);
  e.add_var(QNumber(1), f.var(f.xi));
  try {
    itp.build_term_from_eq_list(Itp::CoeffList{{nullptr, &e}});
    ADD_FAILURE() << "no error";
  } catch (const Itp::error& err) {
    EXPECT_EQ(std::string(err.what()),
              "too many integer tightening patterns to enumerate (more than 65536)");
  }
  EXPECT_EQ(itp.max_tight_patterns_seen(), Itp::kMaxTightPatterns + 1);
  itp.clear_cache();
  n->release();
}


// A pins a to s, B pins b to s: a = b mixes the sides. Each branch of the
// disequality split a != b is refuted with one half of it.
struct MixedFixture : ItpFixture {
  const Term_* a = real("a");
  const Term_* b = real("b");
  const Term_* s = real("s");
  const Term_* eq = tm.make_equal(a, b);
  const Term_* a_le = tm.make_leq(a, s);
  const Term_* a_ge = tm.make_leq(s, a);
  const Term_* b_le = tm.make_leq(b, s);
  const Term_* b_ge = tm.make_leq(s, b);
  int ne = constraint(eq, true);
  int pos = constraint(eq);
  int ca_le = constraint(a_le), ca_ge = constraint(a_ge);
  int cb_le = constraint(b_le), cb_ge = constraint(b_ge);
  TheoryAtomClassifier tc{&groups};
  zelk::itp::EqItpMap map{&tm};
  MixedFixture() {
    tc.add_A_atom(a_le);
    tc.add_A_atom(a_ge);
    tc.add_B_atom(b_le);
    tc.add_B_atom(b_ge);
  }
  la::LaComb* comb(zelk::proof::Proof* p, zelk::proof::Proof* q) {
    return new la::LaComb(nullptr, p, nullptr, q, 0, 0, 0);
  }
  // a < b against a >= s >= b, and a > b against a <= s <= b.
  la::LaNeq* refutation(zelk::proof::Proof* extra = nullptr) {
    zelk::proof::Proof* p1 = comb(comb(new la::LaHyp(ne, -1), new la::LaHyp(ca_ge, 0)),
                                  new la::LaHyp(cb_le, 0));
    if (extra != nullptr) p1 = comb(p1, extra);
    zelk::proof::Proof* p2 = comb(comb(new la::LaHyp(ne, 1), new la::LaHyp(ca_le, 0)),
                                  new la::LaHyp(cb_ge, 0));
    return new la::LaNeq(ne, p1, p2);
  }
};

// What a refutation's hypotheses sum to, each as its summary (>= 0).
la::Equation farkas_sum(Itp& itp, zelk::proof::Proof* p) {
  la::Equation out;
  if (auto* c = dynamic_cast<la::LaComb*>(p)) {
    Itp::add_equation(&out, c->factor1(), farkas_sum(itp, c->proof1));
    Itp::add_equation(&out, c->factor2(), farkas_sum(itp, c->proof2));
  } else if (auto* h = dynamic_cast<la::LaHyp*>(p)) {
    Itp::add_equation(&out, QNumber(1), *itp.get_as_rhs(h->constraint, h->side));
  } else if (auto* fh = dynamic_cast<la::LaFakeHyp*>(p)) {
    Itp::add_equation(&out, QNumber(1), *fh->equation);
  } else {
    ADD_FAILURE() << "unexpected node";
  }
  return out;
}

// Whether `e` >= 0 is a false constant comparison.
bool is_refuted(const la::Equation& e) {
  for (const auto& vc : e)
    if (vc.var != -1 && vc.coeff != 0) return false;
  const QNumber& k = e.get_const();
  return k.sign() < 0 || (k.sign() == 0 && e.get_coeff(-1).sign() < 0);
}

TEST(LaInterpolatorSplit, WithNothingMixedTheProofStays) {
  MixedFixture f;
  Itp itp(&f.tm, nullptr, &f.itp_mapper, Itp::SINGLE_A, false);
  // Not a disequality split: the same object comes back.
  la::LaComb* plain = f.comb(new la::LaHyp(f.ca_le, 0), new la::LaHyp(f.cb_ge, 0));
  auto [first, second] = itp.split_mixed_proof(&f.tc, plain, f.map);
  EXPECT_EQ(first, plain);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(plain->refcount(), 2);
  first->release();
  plain->release();
  // A split of a disequality of one side: a new split over the same
  // branches, and the atom is recorded on its side.
  const Term_* a_eq_s = f.tm.make_equal(f.a, f.s);
  const int ne_a = f.constraint(a_eq_s, true);
  auto* b1 = f.comb(new la::LaHyp(ne_a, -1), new la::LaHyp(f.ca_ge, 0));
  auto* b2 = f.comb(new la::LaHyp(ne_a, 1), new la::LaHyp(f.ca_le, 0));
  auto* neq = new la::LaNeq(ne_a, b1, b2);
  auto [n1, n2] = itp.split_mixed_proof(&f.tc, neq, f.map);
  auto* out = dynamic_cast<la::LaNeq*>(n1);
  ASSERT_NE(out, nullptr);
  EXPECT_NE(out, neq);
  EXPECT_EQ(out->constraint, ne_a);
  EXPECT_EQ(out->proof1, b1);
  EXPECT_EQ(out->proof2, b2);
  EXPECT_EQ(n2, nullptr);
  EXPECT_TRUE(TheoryAtomClassifier::is_A_colorable(f.tc.classify_atom(a_eq_s)));
  n1->release();
  neq->release();
  EXPECT_TRUE(f.map.empty());
}

TEST(LaInterpolatorSplit, AMixedEqualityIsSplitThroughACommonTerm) {
  MixedFixture f;
  Itp itp(&f.tm, nullptr, &f.itp_mapper, Itp::SINGLE_A, false);
  la::LaNeq* root = f.refutation();
  auto [first, second] = itp.split_mixed_proof(&f.tc, root, f.map);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  const zelk::itp::EqItpInfo* info = f.map.find(f.eq);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->a, f.a);
  EXPECT_EQ(info->b, f.b);
  EXPECT_EQ(TheoryAtomClassifier::B_LOCAL, f.tc.classify(info->b, false));
  // The common term speaks of s only.
  EXPECT_EQ(f.tc.classify(info->c, false), TheoryAtomClassifier::AB_COMMON);
  const Term_* ac = zelk::make_interface_equality(&f.tm, info->a, info->c);
  const Term_* bc = zelk::make_interface_equality(&f.tm, info->b, info->c);
  EXPECT_EQ(f.tc.classify_atom(ac), TheoryAtomClassifier::A_LOCAL);
  EXPECT_EQ(f.tc.classify_atom(bc), TheoryAtomClassifier::B_LOCAL);
  // Two disequality splits over the halves, each with one fake hypothesis
  // per branch; their interpolants use shared symbols only.
  for (zelk::proof::Proof* half : {first, second}) {
    auto* neq = dynamic_cast<la::LaNeq*>(half);
    ASSERT_NE(neq, nullptr);
    EXPECT_LT(neq->constraint, -1);
    // Each branch refutes one strict side of its half: with the fake
    // hypothesis on that side, the sum is a false comparison.
    for (zelk::proof::Proof* branch : {neq->proof1, neq->proof2}) {
      auto* c = dynamic_cast<la::LaComb*>(branch);
      ASSERT_NE(c, nullptr);
      EXPECT_NE(dynamic_cast<la::LaFakeHyp*>(c->proof1), nullptr);
      const la::Equation sum = farkas_sum(itp, branch);
      EXPECT_TRUE(is_refuted(sum)) << sum.to_str(false) << " eps " << sum.get_coeff(-1).to_str();
    }
    const Term_* i = itp.get_interpolant(&f.tc, half);
    EXPECT_NE(f.tc.classify(i, false), TheoryAtomClassifier::AB_MIXED) << i->to_str();
    // The check dump states each side of the half: the negated equality and
    // its own hypotheses, never an equality beside its negation (which would
    // make both checks hold whatever the interpolant says).
    std::vector<std::pair<std::string, const Term_*>> dumped;
    itp.debug_dump_interpolation_check(half, i, [&](const std::string& name, const Term_* g, bool) {
      dumped.emplace_back(name, g);
    });
    ASSERT_EQ(dumped.size(), 5u);
    const std::string suffix = dumped[0].first.substr(std::string("la_a_imp_itp").size());
    const char* names[] = {"la_a_imp_itp", "la_b_and_itp", "la_a", "la_b", "la_itp"};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(dumped[k].first, names[k] + suffix);
    const Term_* side_a = dumped[2].second;
    const Term_* side_b = dumped[3].second;
    EXPECT_EQ(dumped[0].second, f.tm.make_and(side_a, f.tm.make_not(i)));
    EXPECT_EQ(dumped[1].second, f.tm.make_and(side_b, i));
    for (const Term_* side : {side_a, side_b}) {
      EXPECT_NE(side, f.tm.false_term);
      std::vector<const Term_*> stack{side}, literals;
      while (!stack.empty()) {
        const Term_* t = stack.back();
        stack.pop_back();
        if (t->get_symbol() == f.tm.and_symbol) {
          for (std::size_t k = 0; k < t->get_arity(); ++k) stack.push_back(t->get_child(k));
        } else {
          literals.push_back(t);
        }
      }
      for (const Term_* l : literals) {
        EXPECT_EQ(std::count(literals.begin(), literals.end(), f.tm.make_not(l)), 0)
            << side->to_str();
      }
    }
  }
  first->release();
  second->release();

  // A later proof assuming a = b assumes a = c and c = b instead: two
  // fake hypotheses whose sum no longer mentions the common term.
  auto* use = f.comb(new la::LaHyp(f.pos, 1), new la::LaHyp(f.cb_ge, 0));
  const int v = f.itp_mapper.get_fake_variable(info->c);
  auto [u1, u2] = itp.split_mixed_proof(&f.tc, use, f.map);
  EXPECT_EQ(u2, nullptr);
  auto* top = dynamic_cast<la::LaComb*>(u1);
  ASSERT_NE(top, nullptr);
  auto* rewritten = dynamic_cast<la::LaComb*>(top->proof1);
  ASSERT_NE(rewritten, nullptr);
  auto* fa = dynamic_cast<la::LaFakeHyp*>(rewritten->proof1);
  auto* fb = dynamic_cast<la::LaFakeHyp*>(rewritten->proof2);
  ASSERT_NE(fa, nullptr);
  ASSERT_NE(fb, nullptr);
  EXPECT_EQ(f.itp_mapper.to_lit(fa->constraint), TheoryLit(ac));
  EXPECT_EQ(f.itp_mapper.to_lit(fb->constraint), TheoryLit(bc));
  EXPECT_EQ(f.itp_mapper.get_fake_variable(info->c), v);
  la::Equation total = *fa->equation;
  Itp::add_equation(&total, QNumber(1), *fb->equation);
  EXPECT_EQ(total.get_coeff(v), QNumber(0)) << total.to_str(false);
  EXPECT_NE(fa->equation->get_coeff(v), QNumber(0));
  u1->release();
  use->release();
  root->release();
}

TEST(LaInterpolatorSplit, ProofsOfOtherShapesAreRefused) {
  struct Row {
    const char* name;
    bool extra_imp;    // an implied bound inside the split root
    bool neq_below;    // a disequality split below the root, map filled
    const char* error;
    bool negated_use = false;  // the split equality assumed false, map filled
  };
  const std::vector<Row> rows{
      {"implied bound", true, false, "can't split a LaCombImp"},
      {"split below the root", false, true, "Unexpected proof rule to split: "},
      {"negated split equality", false, false, "can't handle negated AB-mixed equality", true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    MixedFixture f;
    Itp itp(&f.tm, nullptr, &f.itp_mapper, Itp::SINGLE_A, false);
    zelk::proof::Proof* p = nullptr;
    if (r.extra_imp) {
      p = f.refutation(new la::LaCombImp(f.ca_le, 0, new la::LaHyp(f.ca_ge, 0)));
    } else if (r.negated_use) {
      f.map.insert(f.eq, zelk::itp::EqItpInfo{f.a, f.b, f.s});
      p = f.comb(new la::LaHyp(f.ne, 1), new la::LaHyp(f.cb_ge, 0));
    } else {
      f.map.insert(f.eq, zelk::itp::EqItpInfo{f.a, f.b, f.s});
      p = f.comb(f.refutation(), new la::LaHyp(f.ca_le, 0));
    }
    try {
      itp.split_mixed_proof(&f.tc, p, f.map);
      ADD_FAILURE() << "no error";
    } catch (const Itp::error& e) {
      EXPECT_EQ(std::string(e.what()).rfind(r.error, 0), 0u) << e.what();
    }
    // The next request on the same interpolator works.
    la::LaComb* plain = f.comb(new la::LaHyp(f.ca_le, 0), new la::LaHyp(f.cb_ge, 0));
    auto [first, second] = itp.split_mixed_proof(&f.tc, plain, f.map);
    EXPECT_NE(first, nullptr);
    zelk::proof::release(first);
    zelk::proof::release(second);
    plain->release();
    p->release();
  }
}

// The lemmas a <= s, s <= b |- a <= b (its refutation holding not (a <= b))
// and b <= s, s <= a |- b <= a (an implied bound) join into one refutation
// of a != b whose two directions take the strict sides of a != b and sum
// to false comparisons; it splits through a common term like any other.
// Proofs the join cannot read, a direction that does not refute, and two
// halves over one inequality give no proof.
TEST(LaInterpolatorSplit, TheLemmasOfACaseSplitJoinIntoOneRefutation) {
  struct Row {
    const char* name;
    bool joined;
  };
  const Row rows[] = {{"both halves", true},
                      {"a half without its bound on b", false},
                      {"an implied bound of another atom", false},
                      {"one inequality twice", false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    MixedFixture f;
    Itp itp(&f.tm, nullptr, &f.itp_mapper, Itp::SINGLE_A, false);
    const Term_* ab = f.tm.make_leq(f.a, f.b);
    const Term_* ba = f.tm.make_leq(f.b, f.a);
    const int not_ab = f.constraint(ab, true);
    const int c_ba = f.constraint(ba);
    // An implied bound is read through its negation's constraint.
    f.constraint(ba, true);
    const std::string name = r.name;
    zelk::proof::Proof* p1 = f.comb(new la::LaHyp(not_ab, 0), new la::LaHyp(f.ca_le, 0));
    if (name != "a half without its bound on b") p1 = f.comb(p1, new la::LaHyp(f.cb_ge, 0));
    const int implied = name == "an implied bound of another atom" ? f.ca_le : c_ba;
    zelk::proof::Proof* p2 =
        new la::LaCombImp(implied, 0, f.comb(new la::LaHyp(f.cb_le, 0), new la::LaHyp(f.ca_ge, 0)));
    const TheoryLit second = name == "one inequality twice" ? TheoryLit(ab) : TheoryLit(ba);
    if (name == "one inequality twice") {
      p2->release();
      p2 = f.comb(new la::LaHyp(not_ab, 0), new la::LaHyp(f.ca_le, 0));
      p2 = f.comb(p2, new la::LaHyp(f.cb_ge, 0));
    }
    zelk::proof::Proof* joined = itp.join_split_directions(f.eq, TheoryLit(ab), p1, second, p2);
    EXPECT_EQ(joined != nullptr, r.joined);
    if (joined != nullptr) {
      auto* neq = dynamic_cast<la::LaNeq*>(joined);
      ASSERT_NE(neq, nullptr);
      EXPECT_EQ(neq->constraint, f.ne);
      for (zelk::proof::Proof* d : {neq->proof1, neq->proof2}) {
        const la::Equation sum = farkas_sum(itp, d);
        EXPECT_TRUE(is_refuted(sum)) << sum.to_str(false);
      }
      auto [first, half_b] = itp.split_mixed_proof(&f.tc, joined, f.map);
      ASSERT_NE(first, nullptr);
      ASSERT_NE(half_b, nullptr);
      EXPECT_NE(f.map.find(f.eq), nullptr);
      for (zelk::proof::Proof* half : {first, half_b}) {
        const Term_* i = itp.get_interpolant(&f.tc, half);
        EXPECT_NE(f.tc.classify(i, false), TheoryAtomClassifier::AB_MIXED) << i->to_str();
      }
      first->release();
      half_b->release();
      joined->release();
    }
    // The lemmas' own proofs are left as they were.
    EXPECT_EQ(p1->refcount(), 1);
    EXPECT_EQ(p2->refcount(), 1);
    p1->release();
    p2->release();
  }
}

// The debugging dump shows the tree by indentation, every hypothesis with
// its summary and, with a classifier, its atom and side.
TEST(LaInterpolator, DebugDumpShowsEachNodeIndentedWithItsSummary) {
  WorkedExample f;
  Itp itp(&f.tm, nullptr, &f.itp_mapper, Itp::SINGLE_A, false);
  itp.set_classifier(&f.tc);
  auto* a_part = new la::LaComb(nullptr, new la::LaHyp(f.cx, 0), nullptr,
                                new la::LaCombImp(f.cy, 0, new la::LaHyp(f.cy, 0)), 0, 0, 0);
  zelk::proof::Proof* p = new la::LaComb(new QNumber(3), new la::LaHyp(f.cb, 0), nullptr, a_part,
                                         0, 0, 0);
  const std::string x_sum = itp.get_as_rhs(f.cx, 0)->to_str(true);
  const std::string y_sum = itp.get_as_rhs(f.cy, 0)->to_str(true);
  const std::string b_sum = itp.get_as_rhs(f.cb, 0)->to_str(true);
  itp.clear_cache();
  testing::internal::CaptureStdout();
  itp.debug_dump(p);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string name = [&]() {
    std::ostringstream os;
    os << zelk::outterm(&f.tm, f.ax);
    return os.str();
  }();
  const std::string want =
      "(LACOMB: 3 1\n"
      " (LAHYP: " + std::to_string(f.cb) + " 0 -> " + b_sum + " " +
      [&]() {
        std::ostringstream os;
        os << zelk::outterm(&f.tm, f.b);
        return os.str();
      }() + " " + TheoryAtomClassifier::to_str(f.tc.classify(f.b, false)) + ")\n"
      " (LACOMB: 1 1\n"
      "  (LAHYP: " + std::to_string(f.cx) + " 0 -> " + x_sum + " " + name + " " +
      TheoryAtomClassifier::to_str(f.tc.classify(f.ax, false)) + ")\n"
      "  (LACOMBIMP: " + std::to_string(f.cy) + " 0 -> " + y_sum + "\n";
  EXPECT_EQ(out.substr(0, want.size()), want) << out;
  EXPECT_NE(out.find("\n   (LAHYP: " + std::to_string(f.cy) + " 0 -> "), std::string::npos) << out;
  // The innermost hypothesis closes four nodes.
  EXPECT_EQ(out.substr(out.size() - 5), "))))\n") << out;
  EXPECT_NE(out[out.size() - 6], ')') << out;
  p->release();

  // The other kinds, each on its own line under a disequality.
  auto* tight = new zelk::laz::LaZTighteningProof();
  tight->sources = {f.cx, f.cy};
  tight->multipliers = {QNumber(2), QNumber(1)};
  la::Equation* fake_eq = new la::Equation(f.equation({{f.x, 1}}, -1));
  const std::string fake_text = fake_eq->to_str(true);
  zelk::proof::Proof* neq = new la::LaNeq(f.cb, new la::LaFakeHyp(f.cx, -1, fake_eq), tight);
  testing::internal::CaptureStdout();
  itp.debug_dump(neq);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "(LANEQ: " + std::to_string(f.cb) + "\n (LAFAKEHYP: " + std::to_string(f.cx) + " -1 " +
                fake_text + ")\n (LATIGHTHYP: " + std::to_string(f.cy) + " 2*" +
                std::to_string(f.cx) + " 1*" + std::to_string(f.cy) + " ))\n");
  neq->release();
  testing::internal::CaptureStdout();
  itp.debug_dump(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("(UNKNOWN: ", 0), 0u);
}

}  // namespace
}  // namespace la_interpolator_test
