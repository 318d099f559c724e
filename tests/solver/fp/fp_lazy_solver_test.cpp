// The lazy floating-point solver on its own: checks over recorded
// assumptions, models read back through the private encoding and checked by
// folding, conflicts read back through the literals assumed, interface
// equalities, backtrack points, proofs, statistics and refused requests.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "solver/bv/lazy_bv_solver.hpp"
#include "solver/fp/fp_lazy_solver.hpp"
#include "solver/classifiers/eqitpmap.hpp"
#include "solver/simplification/std_term_simplifier.hpp"
#include "solver/terms/interface_eq_simplifier.hpp"
#include "solver/terms/term_manager.hpp"

namespace {

using zelk::Configuration;
using zelk::QNumber;
using zelk::Term_;
using zelk::TermManager;
using zelk::TheoryEq;
using zelk::TheoryLit;
using zelk::fp::FpBvLazySolver;

// Half precision.
constexpr unsigned long kE = 5, kM = 10;
constexpr long kOne = 0x3C00, kTwo = 0x4000, kTiny = 0x0001;

// A main term manager whose construction-time simplifier folds constants
// when switched on, which is how models are checked.
struct LazyContext {
  LazyContext() { tm.simplifier = &simplifier; }
  ~LazyContext() { tm.simplifier = nullptr; }
  LazyContext(const LazyContext&) = delete;
  LazyContext& operator=(const LazyContext&) = delete;

  const Term_* var(const char* name) {
    return tm.make_constant(tm.make_symbol(name, tm.get_fp_type(kE, kM)));
  }
  const Term_* rm_var(const char* name) {
    return tm.make_constant(tm.make_symbol(name, tm.fprounding_type));
  }
  const Term_* num(long bits) { return tm.make_fp_bits_number(QNumber(bits), kE, kM); }
  const Term_* boolean(const char* name) {
    return tm.make_constant(tm.make_symbol(name, tm.bool_type));
  }
  // The atom with every variable replaced by the solver's model value,
  // folded.
  const Term_* fold(FpBvLazySolver& s, const Term_* atom, const std::vector<const Term_*>& vars) {
    std::vector<const Term_*> values;
    for (const Term_* v : vars) {
      const Term_* value = s.get_model_value(v);
      EXPECT_NE(value, nullptr) << v->to_shallow_str();
      values.push_back(value != nullptr ? value : v);
    }
    tm.simplification_enabled = true;
    const Term_* r = tm.substitute(atom, vars, values);
    tm.simplification_enabled = false;
    return r;
  }

  Configuration cfg;
  TermManager tm;
  zelk::StdTermSimplifier simplifier{&tm};
};

// An equality that explains itself by fixed literals.
class ReasonedEq : public TheoryEq {
 public:
  ReasonedEq(const Term_* a, const Term_* b, std::vector<TheoryLit> why)
      : TheoryEq(a, b), why_(std::move(why)) {}
  bool explain(std::vector<TheoryLit>& out, zelk::dpll::proof::TheoryProof** proof) override {
    out.insert(out.end(), why_.begin(), why_.end());
    if (proof != nullptr) *proof = nullptr;
    return true;
  }
  TheoryEq* new_copy() const override { return new ReasonedEq(*this); }

 private:
  std::vector<TheoryLit> why_;
};

// Literals in one fixed order, for comparing conflicts.
std::vector<TheoryLit> sorted(std::vector<TheoryLit> v) {
  std::sort(v.begin(), v.end(), [](TheoryLit p, TheoryLit q) { return p.word() < q.word(); });
  return v;
}

// Tells every atom of `lits`, opens a level and assumes the literals.
void tell_and_assume(FpBvLazySolver& s, const std::vector<TheoryLit>& lits) {
  for (TheoryLit l : lits) s.tell_atom(l.atom());
  s.new_decision_level();
  for (TheoryLit l : lits) s.assume(l);
}

bool on_trail(TheoryLit l, const std::vector<TheoryLit>& trail) {
  return std::find(trail.begin(), trail.end(), l) != trail.end();
}

// Conjunctions of literals decided by the solver; a satisfiable answer's
// model must make every literal true when folded, an unsatisfiable one's
// conflict must be made of assumed literals.
TEST(FpLazySolverTest, ChecksAgreeWithTheFoldedModel) {
  struct Case {
    const char* name;
    std::function<std::vector<TheoryLit>(LazyContext&, const Term_*, const Term_*, const Term_*)>
        lits;
    bool sat;
  };
  const Case cases[] = {
      {"sum of two positives is one",
       [](LazyContext& c, const Term_* x, const Term_* y, const Term_*) {
         TermManager& tm = c.tm;
         return std::vector<TheoryLit>{
             TheoryLit(tm.make_fp_equal(tm.make_fp_add(tm.make_fprounding_even(), x, y), c.num(kOne))),
             TheoryLit(tm.make_fp_lt(c.num(0), x)), TheoryLit(tm.make_fp_lt(c.num(0), y))};
       },
       true},
      {"a square below zero", [](LazyContext& c, const Term_* x, const Term_*, const Term_*) {
         TermManager& tm = c.tm;
         return std::vector<TheoryLit>{
             TheoryLit(tm.make_fp_lt(tm.make_fp_mul(tm.make_fprounding_even(), x, x), c.num(0)))};
       },
       false},
      {"NaN equal to itself by IEEE", [](LazyContext& c, const Term_* x, const Term_*, const Term_*) {
         TermManager& tm = c.tm;
         return std::vector<TheoryLit>{TheoryLit(tm.make_fp_isnan(x)), TheoryLit(tm.make_fp_equal(x, x))};
       },
       false},
      {"equal terms that IEEE calls unequal",
       [](LazyContext& c, const Term_* x, const Term_* y, const Term_*) {
         TermManager& tm = c.tm;
         return std::vector<TheoryLit>{TheoryLit(tm.make_equal(x, y)),
                                       TheoryLit(tm.make_fp_equal(x, y), true)};
       },
       true},
      {"one plus the smallest subnormal rounds up",
       [](LazyContext& c, const Term_*, const Term_*, const Term_* r) {
         TermManager& tm = c.tm;
         return std::vector<TheoryLit>{
             TheoryLit(tm.make_fp_lt(c.num(kOne), tm.make_fp_add(r, c.num(kOne), c.num(kTiny))))};
       },
       true},
      {"one plus the smallest subnormal rounds down or up, not both",
       [](LazyContext& c, const Term_*, const Term_*, const Term_* r) {
         TermManager& tm = c.tm;
         const Term_* s = tm.make_fp_add(r, c.num(kOne), c.num(kTiny));
         return std::vector<TheoryLit>{TheoryLit(tm.make_fp_lt(c.num(kOne), s)),
                                       TheoryLit(tm.make_fp_equal(s, c.num(kOne)))};
       },
       false},
  };
  for (const Case& k : cases) {
    LazyContext c;
    FpBvLazySolver s(&c.cfg.theory.fp, &c.tm);
    const Term_* x = c.var("x");
    const Term_* y = c.var("y");
    const Term_* r = c.rm_var("r");
    const std::vector<TheoryLit> lits = k.lits(c, x, y, r);
    for (TheoryLit l : lits) EXPECT_TRUE(s.should_handle(l.atom())) << k.name;
    tell_and_assume(s, lits);
    ASSERT_EQ(s.check(false), k.sat) << k.name;
    if (k.sat) {
      s.build_model();
      std::vector<const Term_*> vars;
      for (const Term_* v : {x, y, r})
        if (s.has_atom(v)) vars.push_back(v);
      for (TheoryLit l : lits) {
        const Term_* value = c.fold(s, l.atom(), vars);
        EXPECT_EQ(value, l.sign() ? c.tm.false_term : c.tm.true_term) << k.name;
      }
    } else {
      std::vector<TheoryLit> conflict;
      s.get_conflict(conflict);
      EXPECT_FALSE(conflict.empty()) << k.name;
      for (TheoryLit l : conflict) EXPECT_TRUE(on_trail(l, lits)) << k.name;
    }
    s.cancel_until(0);
    EXPECT_TRUE(s.check(false)) << k.name;
  }
}

TEST(FpLazySolverTest, ApproximateChecksDoNoWorkAndStatisticsCountCompleteChecks) {
  LazyContext c;
  FpBvLazySolver s(&c.cfg.theory.fp, &c.tm);
  const auto stats = s.get_stats();
  ASSERT_FALSE(stats.empty());
  EXPECT_EQ(stats[0], (std::pair<std::string, std::string>("fpbv calls", "0")));
  for (size_t i = 1; i < stats.size(); ++i) EXPECT_EQ(stats[i].first.rfind("fpbv ", 0), 0u);
  const Term_* x = c.var("x");
  const Term_* a = c.tm.make_fp_isnan(x);
  EXPECT_FALSE(s.tell_atom(c.boolean("p")).first);
  EXPECT_TRUE(s.tell_atom(a).first);
  s.new_decision_level();
  s.assume(TheoryLit(a));
  EXPECT_TRUE(s.check(true));
  EXPECT_EQ(s.num_checks(), 0u);
  EXPECT_FALSE(s.has_atom(a));  // not encoded before a complete check
  EXPECT_EQ(s.inner().atom_map().size(), 0u);
  EXPECT_TRUE(s.check(false));
  EXPECT_EQ(s.num_checks(), 1u);
  EXPECT_TRUE(s.has_atom(a));
  EXPECT_EQ(s.get_stats()[0].second, "1");
  EXPECT_TRUE(s.has_constraint(a));
  s.cancel_until(0);
  EXPECT_FALSE(s.has_constraint(a));
}

// Two atoms with one encoding: a conflict reads back as the one that was
// assumed, even when the other was told later.
TEST(FpLazySolverTest, ASharedEncodingReadsBackAsTheAssumedAtom) {
  LazyContext c;
  FpBvLazySolver s(&c.cfg.theory.fp, &c.tm);
  const Term_* x = c.var("x");
  const Term_* one = c.num(kOne);
  const Term_* a1 = c.tm.make_fp_le(x, one);
  const Term_* a2 = c.tm.make_fp_le(x, c.tm.make_fp_abs(one));
  const Term_* b = c.tm.make_fp_lt(one, x);
  ASSERT_NE(a1, a2);
  for (const Term_* a : {a1, b, a2}) s.tell_atom(a);
  s.new_decision_level();
  s.assume(TheoryLit(a1));
  s.assume(TheoryLit(b));
  ASSERT_FALSE(s.check(false));
  ASSERT_EQ(s.encoding_of(a1), s.encoding_of(a2));
  std::vector<TheoryLit> conflict;
  s.get_conflict(conflict);
  EXPECT_EQ(sorted(conflict), sorted({TheoryLit(a1), TheoryLit(b)}));
  // Both assumed with opposite signs: each reads back as itself.
  s.cancel_until(0);
  s.new_decision_level();
  s.assume(TheoryLit(a1));
  s.assume(TheoryLit(a2, true));
  ASSERT_FALSE(s.check(false));
  s.get_conflict(conflict);
  for (TheoryLit l : conflict) EXPECT_TRUE(l == TheoryLit(a1) || l == TheoryLit(a2, true));
  EXPECT_EQ(conflict.size(), 2u);
}

TEST(FpLazySolverTest, InterfaceEqualities) {
  LazyContext c;
  FpBvLazySolver s(&c.cfg.theory.fp, &c.tm);
  const Term_* x = c.var("x");
  const Term_* y = c.var("y");
  const TheoryLit p(c.boolean("p"));
  const TheoryLit q(c.boolean("q"));
  const Term_* lt = c.tm.make_fp_lt(x, y);
  s.tell_atom(lt);
  // No floating-point interface term yet: equalities are ignored.
  ReasonedEq xy(x, y, {p});
  s.new_decision_level();
  s.assume(TheoryLit(lt));
  EXPECT_TRUE(s.assume(&xy));
  EXPECT_TRUE(s.check(false));
  s.cancel_until(0);
  s.notify_interface_term(x);
  s.notify_interface_term(y);
  EXPECT_TRUE(s.has_alien_terms());
  // A conflict through the equality is reported as its reasons.
  s.new_decision_level();
  s.assume(TheoryLit(lt));
  EXPECT_TRUE(s.assume(&xy));
  EXPECT_TRUE(s.has_constraint(zelk::make_interface_equality(&c.tm, x, y)));
  ASSERT_FALSE(s.check(false));
  std::vector<TheoryLit> conflict;
  s.get_conflict(conflict);
  EXPECT_EQ(sorted(conflict), sorted({TheoryLit(lt), p}));
  s.cancel_until(0);
  EXPECT_FALSE(s.has_constraint(zelk::make_interface_equality(&c.tm, x, y)));
  // Two different numerals: false at once, explained at the next check.
  ReasonedEq numerals(c.num(kOne), c.num(kTwo), {q});
  s.new_decision_level();
  EXPECT_FALSE(s.assume(&numerals));
  EXPECT_FALSE(s.check(true));
  EXPECT_FALSE(s.check(false));
  s.get_conflict(conflict);
  EXPECT_EQ(conflict, std::vector<TheoryLit>{q});
  s.cancel_until(0);
  EXPECT_TRUE(s.check(false));
  // Retracting the atom told last when the first interface term came
  // switches equalities off again.
  s.retract_atom(lt);
  EXPECT_FALSE(s.has_alien_terms());
  s.new_decision_level();
  EXPECT_TRUE(s.assume(&xy));
  EXPECT_FALSE(s.has_constraint(zelk::make_interface_equality(&c.tm, x, y)));
  s.cancel_until(0);
}

// A false equality is held until the conflict that reports it is asked
// for. When another solver's conflict comes first and the search cancels
// the equality's level (or pops its backtrack point), the equality left
// with the merge that sent it: no later check may report it, since its
// reasons are gone. On the level that stays it is still reported.
TEST(FpLazySolverTest, AFalseEqualityLeavesWithItsLevel) {
  LazyContext c;
  FpBvLazySolver s(&c.cfg.theory.fp, &c.tm);
  const Term_* x = c.var("x");
  const Term_* y = c.var("y");
  s.tell_atom(c.tm.make_fp_lt(x, y));
  s.notify_interface_term(x);
  s.notify_interface_term(y);
  ReasonedEq numerals(c.num(kOne), c.num(kTwo), {TheoryLit(c.boolean("q"))});
  s.new_decision_level();
  s.new_decision_level();
  EXPECT_FALSE(s.assume(&numerals));
  s.cancel_until(1);
  EXPECT_TRUE(s.check(true));
  EXPECT_TRUE(s.check(false));
  EXPECT_FALSE(s.assume(&numerals));
  s.cancel_until(1);  // its own level stays
  EXPECT_FALSE(s.check(false));
  std::vector<TheoryLit> conflict;
  s.get_conflict(conflict);
  EXPECT_EQ(conflict.size(), 1u);
  s.cancel_until(0);
  s.push_backtrack_point();
  EXPECT_FALSE(s.assume(&numerals));
  s.pop_backtrack_point();
  EXPECT_TRUE(s.check(false));
}

TEST(FpLazySolverTest, BacktrackPointsForgetAndRemakeEncodings) {
  LazyContext c;
  FpBvLazySolver s(&c.cfg.theory.fp, &c.tm);
  const Term_* x = c.var("x");
  const Term_* pos = c.tm.make_fp_ispos(x);
  const Term_* neg = c.tm.make_fp_isneg(x);
  s.tell_atom(pos);
  s.push_backtrack_point();
  EXPECT_TRUE(s.has_atom(pos));  // encoded at the push
  s.tell_atom(neg);
  s.new_decision_level();
  s.assume(TheoryLit(pos));
  s.assume(TheoryLit(neg));
  EXPECT_FALSE(s.check(false));
  std::vector<TheoryLit> conflict;
  s.get_conflict(conflict);
  EXPECT_EQ(conflict.size(), 2u);
  s.cancel_until(0);
  s.retract_atom(neg);
  EXPECT_FALSE(s.has_atom(neg));
  s.pop_backtrack_point();
  s.new_decision_level();
  s.assume(TheoryLit(pos));
  EXPECT_TRUE(s.check(false));
  s.build_model();
  const Term_* v = s.get_model_value(x);
  ASSERT_NE(v, nullptr);
  QNumber bits;
  ASSERT_TRUE(c.tm.is_number(v->get_symbol(), &bits));
  EXPECT_TRUE(bits < QNumber(1L << (kE + kM)));  // sign bit clear
  s.cancel_until(0);
  // Told again after the pop: encoded and decided again.
  s.tell_atom(neg);
  s.new_decision_level();
  s.assume(TheoryLit(pos));
  s.assume(TheoryLit(neg));
  EXPECT_FALSE(s.check(false));
}

TEST(FpLazySolverTest, ModelValuesOfRoundingModes) {
  LazyContext c;
  FpBvLazySolver s(&c.cfg.theory.fp, &c.tm);
  const Term_* r = c.rm_var("r");
  const Term_* unused = c.rm_var("u");
  // Rounding toward zero or negative keeps one + tiny at one; its negation
  // excludes those two.
  const Term_* a = c.tm.make_equal(c.tm.make_fp_add(r, c.num(kOne), c.num(kTiny)), c.num(kOne));
  s.tell_atom(a);
  s.new_decision_level();
  s.assume(TheoryLit(a, true));
  ASSERT_TRUE(s.check(false));
  s.build_model();
  const Term_* v = s.get_model_value(r);
  EXPECT_TRUE(v == c.tm.make_fprounding_even() || v == c.tm.make_fprounding_plus_inf())
      << (v != nullptr ? v->to_shallow_str() : "null");
  EXPECT_EQ(s.get_model_value(unused), nullptr);
  EXPECT_EQ(s.get_model_value(c.num(kTwo)), c.num(kTwo));
  EXPECT_EQ(s.get_model_value(c.boolean("p")), nullptr);
}

TEST(FpLazySolverTest, ConflictProofsHoldTheConflictLiterals) {
  LazyContext c;
  c.cfg.proof_generation = true;
  FpBvLazySolver s(&c.cfg.theory.fp, &c.tm);
  const Term_* x = c.var("x");
  const Term_* inf = c.tm.make_fp_isinf(x);
  const Term_* zero = c.tm.make_fp_iszero(x);
  tell_and_assume(s, {TheoryLit(inf), TheoryLit(zero)});
  ASSERT_FALSE(s.check(false));
  std::vector<TheoryLit> conflict;
  s.get_conflict(conflict);
  zelk::proof::Proof* p = s.get_conflict_proof();
  auto* fpp = dynamic_cast<zelk::fp::FpBvProof*>(p);
  ASSERT_NE(fpp, nullptr);
  EXPECT_EQ(fpp->clause(), conflict);
  EXPECT_EQ(s.get_conflict_proof(), nullptr);
  p->release();
}

TEST(FpLazySolverTest, RefusedRequestsHaveFixedTexts) {
  LazyContext c;
  FpBvLazySolver s(&c.cfg.theory.fp, &c.tm);
  const Term_* x = c.var("x");
  std::vector<zelk::bv::BvLit> bits;
  zelk::itp::EqItpMap split(&c.tm);
  const Term_* word = c.tm.make_constant(c.tm.make_symbol("b", c.tm.get_bv_type(kE + kM + 1)));
  const Term_* from_word = c.tm.make_fp_equal(x, c.tm.make_fp_from_ieeebv(kE, kM, word));
  // A numeral word is no shared term.
  const Term_* from_numeral =
      c.tm.make_fp_equal(x, c.tm.make_fp_from_ieeebv(kE, kM, c.tm.make_bv_number(kOne, kE + kM + 1)));
  EXPECT_TRUE(s.tell_atom(from_numeral).first);
  const std::pair<std::function<void()>, std::string> cases[] = {
      {[&] { s.tell_atom(from_word); },
       "floating-point mode 0 cannot share bit-vector terms with the bit-vector solver: " +
           word->to_shallow_str()},
      {[&] { s.set_fp_bv_combination(nullptr); },
       "Lazy FPBV solver doesn't support FP<->BV combination"},
      {[&] { s.fp_bv_comb_notify_tell(x); }, "unsupported"},
      {[&] { s.fp_bv_comb_get_bits(x, bits); }, "unsupported"},
      {[&] { s.split_mixed_proof(nullptr, nullptr, split); },
       "FpBvLazySolver::split_mixed_proof unimplemented"},
  };
  for (const auto& [call, text] : cases) {
    try {
      call();
      ADD_FAILURE() << text;
    } catch (const zelk::Exception& e) {
      EXPECT_EQ(e.what(), text);
    }
  }
  EXPECT_STREQ(s.get_name(), "fp");
}

}  // namespace
