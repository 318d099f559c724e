// The model store's second stage in isolation: ad hoc value calculators
// choosing values for free inputs, the calculator registry, representatives
// and abstract values, and Boolean-only stores.
#include "solver/theory/model_store.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "solver/base/configuration.hpp"
#include "solver/dpll/dpllsolver.hpp"
#include "solver/euf/euf_solver.hpp"
#include "solver/preprocessing/freecoder.hpp"
#include "solver/simplification/rewrite_stack.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/theory/adhoc_calculators.hpp"
#include "solver/terms/interface_eq_simplifier.hpp"
#include "solver/theory/theory_manager.hpp"

namespace {

using zelk::SymbolTag;
using zelk::Term_;
using zelk::adhoccalculator::AdHocCalculator;

// The eliminator's answer to "is this a free input" is the test's list.
class ListedFreeInputs : public zelk::FreeCoder {
 public:
  ListedFreeInputs(zelk::TermManager* tm, zelk::RewriteStack* s) : FreeCoder(tm, s) {}
  bool is_proxy_for_unconstrained_term(const Term_* t) const override { return free.count(t) != 0; }
  std::set<const Term_*> free;
};

struct StoreFixture : ::testing::Test {
  StoreFixture() { store.test_init_aux_structures(); }
  ~StoreFixture() override { dpll.set_theory_manager(nullptr); }

  const Term_* constant(const std::string& name, const zelk::Type* sort, bool is_free = true) {
    const Term_* c = tm.make_constant(tm.make_symbol(name, sort));
    if (is_free) inputs.free.insert(c);
    return c;
  }
  const Term_* bv(int n, unsigned long w) { return tm.make_bv_number(n, w); }
  const Term_* value(const Term_* t) { return store.get_normalized(t, false); }
  // The value the store keeps for t, or null.
  const Term_* kept(const Term_* t) const {
    auto it = store.values().find(t);
    return it != store.values().end() ? it->second : nullptr;
  }
  void calc(SymbolTag::tag tag, const Term_* app, const Term_* v) {
    AdHocCalculator* c = store.ad_hoc_rule(tag);
    ASSERT_NE(c, nullptr);
    (*c)(app, v);
  }
  // Binds t to v in the store as a model constraint.
  void bind(const Term_* t, const Term_* v) {
    store.add_model_constraint(zelk::make_interface_equality(&tm, t, v), true);
  }

  zelk::Configuration config;
  zelk::TermManager tm;
  zelk::RewriteStack rewrites;
  ListedFreeInputs inputs{&tm, &rewrites};
  zelk::DpllSolver dpll{&config.dpll, &tm};
  zelk::TheoryManager manager{&config.theory, &tm, &dpll};
  zelk::ModelStore store{&tm, &rewrites, &inputs, &dpll, &manager, nullptr, nullptr};
};

TEST_F(StoreFixture, BitVectorCalculators) {
  const zelk::Type* b8 = tm.get_bv_type(8);
  const Term_* x = constant("x", b8);
  const Term_* y = constant("y", b8);
  calc(SymbolTag::BV_ADD, tm.make_bv_add(x, y), bv(5, 8));
  EXPECT_EQ(value(x), bv(5, 8));
  EXPECT_EQ(value(y), bv(0, 8));

  const Term_* s = constant("s", b8);
  calc(SymbolTag::BV_SLT, tm.make_bv_slt(s, bv(0, 8)), tm.true_term);
  EXPECT_EQ(value(s), bv(255, 8));

  const Term_* w = constant("w", tm.get_bv_type(12));
  calc(SymbolTag::BV_EXTRACT, tm.make_bv_extract(7, 4, w), bv(10, 4));
  EXPECT_EQ(value(w), bv(160, 12));

  const Term_* hi = constant("hi", tm.get_bv_type(4));
  const Term_* lo = constant("lo", tm.get_bv_type(4));
  calc(SymbolTag::BV_CONCAT, tm.make_bv_concat(hi, lo), bv(165, 8));
  EXPECT_EQ(value(hi), bv(10, 4));
  EXPECT_EQ(value(lo), bv(5, 4));

  // One free factor: multiplied by the inverse of the odd one.
  const Term_* m = constant("m", b8);
  const Term_* three = constant("three", b8, false);
  bind(three, bv(3, 8));
  calc(SymbolTag::BV_MUL, tm.make_bv_mul(m, three), bv(6, 8));
  EXPECT_EQ(value(m), bv(2, 8));
  const Term_* four = constant("four", b8, false);
  bind(four, bv(4, 8));
  const Term_* m2 = constant("m2", b8);
  EXPECT_THROW(calc(SymbolTag::BV_MUL, tm.make_bv_mul(m2, four), bv(6, 8)), AdHocCalculator::error);

  // A disequality over bit-vectors wraps around.
  const Term_* d = constant("d", b8);
  const Term_* top = constant("top", b8, false);
  bind(top, bv(255, 8));
  calc(SymbolTag::EQ, tm.make_equal(d, top), tm.false_term);
  EXPECT_EQ(value(d), bv(0, 8));
}

TEST_F(StoreFixture, BooleanAndIfThenElseCalculators) {
  const Term_* p = constant("p", tm.bool_type);
  const Term_* q = constant("q", tm.bool_type);
  calc(SymbolTag::AND, tm.make_and(p, q), tm.false_term);
  EXPECT_EQ(kept(p), tm.false_term);
  EXPECT_EQ(kept(q), tm.false_term);

  // A valued then-branch that is no numeral keeps its value: the condition
  // selects the else-branch.
  const zelk::Type* U = tm.get_simple_type("U", false);
  const Term_* c = constant("c", tm.bool_type);
  const Term_* t = constant("t", U, false);
  const Term_* e = constant("e", U);
  const Term_* a0 = tm.make_constant(tm.make_symbol("@0.U", U));
  const Term_* a1 = tm.make_constant(tm.make_symbol("@1.U", U));
  bind(t, a0);
  calc(SymbolTag::ITE, tm.make_term_ite(c, t, e), a1);
  EXPECT_EQ(kept(c), tm.false_term);
  EXPECT_EQ(value(e), a1);
  EXPECT_EQ(value(t), a0);

  // ite with a numeral branch, as the eliminator leaves it.
  const zelk::Type* b4 = tm.get_bv_type(4);
  const Term_* c2 = constant("c2", tm.bool_type);
  const Term_* e2 = constant("e2", b4);
  calc(SymbolTag::ITE, tm.make_term_ite(c2, bv(3, 4), e2), bv(5, 4));
  EXPECT_EQ(kept(c2), tm.false_term);
  EXPECT_EQ(value(e2), bv(5, 4));

  // Only one free operand.
  const Term_* only = constant("only", tm.bool_type);
  const Term_* fixed = constant("fixed", tm.bool_type, false);
  try {
    calc(SymbolTag::AND, tm.make_and(only, fixed), tm.true_term);
    FAIL();
  } catch (const AdHocCalculator::error& err) {
    EXPECT_STREQ(err.what(), "Error: term is not free, cannot compute model!");
  }
}

TEST_F(StoreFixture, RegistryHasOneCalculatorPerTag) {
  EXPECT_EQ(store.num_ad_hoc_rules(), 32u);
  for (int tag : {3, 4, 5, 6, 12, 13}) EXPECT_NE(store.ad_hoc_rule(SymbolTag::tag(tag)), nullptr);
  for (int tag = 15; tag <= 40; ++tag) EXPECT_NE(store.ad_hoc_rule(SymbolTag::tag(tag)), nullptr);
  try {
    store.register_ad_hoc_rule(SymbolTag::AND,
                               new zelk::adhoccalculator::AndAdHocCalculator(&tm, &store, &inputs));
    FAIL();
  } catch (const zelk::Exception& e) {
    EXPECT_EQ(std::string(e.what()), "AdHoc calculations for " + SymbolTag::to_str(SymbolTag::AND) +
                                         " already registered");
  }
  const Term_* x = constant("ux", tm.get_bv_type(8));
  try {
    calc(SymbolTag::BV_UREM, tm.make_bv_urem(x, x), bv(1, 8));
    FAIL();
  } catch (const AdHocCalculator::error& e) {
    EXPECT_STREQ(e.what(), "Should not be called is never free!");
  }
}

TEST_F(StoreFixture, ClassesContainingTheirOwnSubtermAreRepresentedByIt) {
  const zelk::Type* U = tm.get_simple_type("U", false);
  const zelk::Symbol* f = tm.make_symbol("f", tm.get_function_type({U}, U));
  const Term_* x = constant("x", U, false);
  const Term_* fx = tm.make_term(f, {x});
  store.add_model_constraint(zelk::make_interface_equality(&tm, x, fx), true);
  EXPECT_EQ(store.get_euf()->get_representative(fx), x);
  EXPECT_EQ(value(fx), x);
  // Fresh abstract values are numbered per run and named by the sort.
  EXPECT_EQ(store.set_abstract_model_value(x, 0, true), 0);
  EXPECT_STREQ(value(fx)->get_symbol()->get_name(), "@0.U");
}

// A query evaluates a term from the values of its parts: a class that holds
// a compound term together with a value the term's operator denies at its
// arguments' values (an engine's claim about an atom, a sum, a read) does not
// vouch for it. Each row holds such an atom true; its value is false.
TEST_F(StoreFixture, CompoundTermsAreEvaluatedFromTheirPartsNotTheirClasses) {
  const zelk::Type* b8 = tm.get_bv_type(8);
  const zelk::Type* fp = tm.get_fp_type(3, 8);
  const zelk::Type* ints = tm.get_array_type(tm.int_type, tm.int_type);
  const zelk::Symbol* f = tm.make_symbol("f", tm.get_function_type({tm.int_type}, tm.int_type));
  struct Case {
    const char* what;
    std::function<const Term_*()> atom;  // binds values and returns the atom held true
  };
  const Case cases[] = {
      {"sum",
       [&] {
         const Term_* x = constant("x", tm.int_type, false);
         bind(x, tm.make_number(zelk::QNumber(1L)));
         return tm.make_equal(tm.make_plus(x, x), tm.make_number(zelk::QNumber(5L)));
       }},
      {"bit-vector comparison",
       [&] {
         const Term_* x = constant("bx", b8, false);
         const Term_* y = constant("by", b8, false);
         bind(x, bv(3, 8));
         bind(y, bv(2, 8));
         return tm.make_bv_ult(x, y);
       }},
      {"read of a constant array",
       [&] {
         const Term_* a = constant("a", ints, false);
         bind(a, tm.make_array_const(ints, tm.make_number(zelk::QNumber(0L))));
         return tm.make_equal(tm.make_array_read(a, tm.make_number(zelk::QNumber(1L))),
                              tm.make_number(zelk::QNumber(7L)));
       }},
      {"if-then-else",
       [&] {
         const Term_* c = constant("c", tm.bool_type, false);
         store.set_value(c, tm.true_term);
         const Term_* x = constant("ix", tm.int_type, false);
         const Term_* y = constant("iy", tm.int_type, false);
         bind(x, tm.make_number(zelk::QNumber(1L)));
         bind(y, tm.make_number(zelk::QNumber(2L)));
         return tm.make_equal(tm.make_term_ite(c, x, y), y);
       }},
      {"floating-point comparison",
       [&] {
         const Term_* x = constant("fx", fp, false);
         const Term_* zero = tm.make_fp_bits_number(zelk::QNumber(0L), 3, 8);
         bind(x, zero);
         return tm.make_fp_lt(x, zero);
       }},
      {"function at equal argument values",
       [&] {
         const Term_* x = constant("ux", tm.int_type, false);
         bind(x, tm.make_number(zelk::QNumber(1L)));
         bind(tm.make_term(f, {x}), tm.make_number(zelk::QNumber(5L)));
         const Term_* shifted = tm.make_plus(x, tm.make_number(zelk::QNumber(0L)));
         return tm.make_equal(tm.make_term(f, {shifted}), tm.make_number(zelk::QNumber(7L)));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Term_* atom = c.atom();
    store.add_model_constraint(atom, true);
    EXPECT_EQ(store.get_value(atom), tm.false_term);
  }
}

TEST(BooleanModelStore, AnswersEngineValuesAndTermsThemselves) {
  zelk::Configuration config;
  zelk::TermManager tm;
  zelk::DpllSolver dpll(&config.dpll, &tm);
  const Term_* p = tm.make_constant(tm.make_symbol("p", tm.bool_type));
  const Term_* q = tm.make_constant(tm.make_symbol("q", tm.bool_type));
  int vp = -1;
  int vq = -1;
  dpll.make_proxy(p, vp);
  dpll.make_proxy(q, vq);
  dpll.set_problem_var(vp, true);
  dpll.set_problem_var(vq, true);
  std::vector<zelk::dpll::Lit> unit = {zelk::dpll::mk_lit(vp, true)};
  dpll.add_clause_inplace(unit);
  ASSERT_TRUE(dpll.solve());
  auto* store = new zelk::ModelStore(&tm, nullptr, nullptr, &dpll, nullptr, nullptr, nullptr);
  store->compute();
  EXPECT_EQ(store->get_value(p), tm.false_term);
  const Term_* pq = tm.make_or(p, q);
  EXPECT_EQ(store->get_value(pq), pq);
  EXPECT_TRUE(store->begin() == store->end());
  store->keep();
  EXPECT_EQ(store->refcount(), 2u);
  zelk::ModelStore::release(store);
  zelk::ModelStore::release(store);
}

// A model that fails its check stays failed: every later query raises the
// failure again rather than answer from the values stored before it.
TEST(FailedModelStore, EveryLaterQueryRaisesTheFailure) {
  zelk::Configuration config;
  zelk::TermManager tm;
  zelk::DpllSolver dpll(&config.dpll, &tm);
  zelk::TheoryManager manager(&config.theory, &tm, &dpll);
  {
    zelk::ModelStore store(&tm, nullptr, nullptr, &dpll, &manager, nullptr, nullptr);
    const Term_* x = tm.make_constant(tm.make_symbol("x", tm.int_type));
    const Term_* y = tm.make_constant(tm.make_symbol("y", tm.int_type));
    // No engine saw the formula, so the values given freely contradict it.
    store.add_formula(tm.make_equal(x, y));
    store.compute();
    EXPECT_THROW(store.get_value(x), zelk::ModelStore::error);
    EXPECT_THROW(store.get_value(x), zelk::ModelStore::error);
    EXPECT_THROW(store.get_value(y), zelk::ModelStore::error);
    EXPECT_THROW(store.begin(), zelk::ModelStore::error);
  }
  dpll.set_theory_manager(nullptr);
}

}  // namespace
