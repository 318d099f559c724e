// The preprocessing rule set: which families a mask loads, and the families'
// rewrites through a whole-formula normaliser over a term manager with the
// standard simplifier installed (as the solver environment sets them up).

#include <memory>
#include <set>
#include <string>
#include <typeinfo>

#include "simplification_test_util.hpp"
#include "solver/simplification/rewrite_stack.hpp"
#include "solver/simplification/normalizer.hpp"

namespace zelk_test {
namespace {

using zelk::Configuration;
using zelk::RewriteStack;
using zelk::TermNormalizer;

// Each test loads a normaliser for the families it needs. The configuration is handed over by
// address and lives in the fixture, so a test can still change a setting after loading.
class PreprocessingTest : public SimplifierTest {
 protected:
  // A normaliser loaded for `mask`.
  std::unique_ptr<TermNormalizer> load(int mask, RewriteStack* s = nullptr) {
    // The mask is written into the shared configuration, so a later load replaces the mask of an
    // earlier one. The caller owns the returned normaliser; registration only borrows it.
    config.preprocessor.simplification = mask;
    auto n = std::make_unique<TermNormalizer>(&tm);
    zelk::register_preprocessing_normalizations(&config, n.get(), s);
    return n;
  }
  // Counts just the rules filed under a symbol tag. Global rules and session handlers are kept
  // apart, so mask 8 gives a total of 0 while holding two global rules.
  static size_t total_rules(const TermNormalizer& n) {
    size_t k = 0;
    for (int tag = 0; tag < TermNormalizer::num_tags; ++tag) {
      k += n.get_rules(static_cast<SymbolTag::tag>(tag)).size();
    }
    return k;
  }
  // The 0/1 indicator of c, the summand from which the counting constraints below are built.
  const Term_* ite01(const Term_* c) { return tm.make_term_ite(c, num(1), num(0)); }

  Configuration config;
  RewriteStack stack;
};

TEST_F(PreprocessingTest, MasksSelectFamilies) {
  // Neither 0 nor 1 loads anything, so the lowest bit alone selects no family.
  for (int mask : {0, 1}) {
    auto n = load(mask);
    EXPECT_EQ(total_rules(*n), 0u);
    EXPECT_TRUE(n->get_global_rules().empty());
    EXPECT_TRUE(n->get_session_handlers().empty());
  }
  auto arith = load(16);
  EXPECT_EQ(total_rules(*arith), 11u);
  EXPECT_EQ(arith->get_session_handlers().size(), 1u);
  EXPECT_TRUE(arith->get_global_rules().empty());
  auto global = load(8);
  EXPECT_EQ(total_rules(*global), 0u);
  // The size is asserted before the first element is used, since indexing an empty list would be
  // undefined.
  ASSERT_EQ(global->get_global_rules().size(), 2u);
  EXPECT_EQ(global->get_global_rules()[0]->get_signature(), "(and ... t ... (not t)) >> false");

  // Bits combine, and rules for one tag line up in registration order. The position therefore
  // matters in these checks: the multiplication chain rule comes third among the ITE rules.
  auto both = load(2 | 16);
  const auto& ites = both->get_rules(SymbolTag::ITE);
  ASSERT_EQ(ites.size(), 3u);
  // typeid of references: no evaluated call inside the operand.
  const auto& third_ite = *ites[2];
  EXPECT_EQ(typeid(third_ite), typeid(zelk::norm::RewriteRule_mult_chain_ITE));

  auto all = load(2 | 4 | 8 | 16 | 32, &stack);
  struct Count {
    SymbolTag::tag tag;
    size_t n;
  };
  const Count counts[] = {
      {SymbolTag::UNKNOWN, 2},       {SymbolTag::PLUS, 1},       {SymbolTag::TIMES, 1},
      {SymbolTag::FLOOR, 1},         {SymbolTag::LEQ, 2},        {SymbolTag::ITE, 4},
      {SymbolTag::INT_MOD_CONGR, 1}, {SymbolTag::ARRAY_READ, 2}, {SymbolTag::ARRAY_WRITE, 1},
      {SymbolTag::ARRAY_CONST, 1},   {SymbolTag::BV_UREM, 7}};
  // The tag is printed with a failure, as the loop alone would not show which count was wrong.
  for (const Count& c : counts) EXPECT_EQ(all->get_rules(c.tag).size(), c.n) << c.tag;
  EXPECT_EQ(all->get_equality_rules(TermNormalizer::GROUP_ARITH).size(), 1u);
  EXPECT_EQ(all->get_equality_rules(TermNormalizer::GROUP_BV_FP).size(), 1u);
  EXPECT_EQ(all->get_equality_rules(TermNormalizer::GROUP_ARRAY).size(), 1u);
  const auto& first_unknown = *all->get_rules(SymbolTag::UNKNOWN)[0];
  EXPECT_EQ(typeid(first_unknown), typeid(zelk::norm::RewriteRule_array_write_uf));
  const auto& second_leq = *all->get_rules(SymbolTag::LEQ)[1];
  EXPECT_EQ(typeid(second_leq), typeid(zelk::norm::RewriteRule_pb_ite_sum));
}

TEST_F(PreprocessingTest, CardinalityConstraints) {
  auto n = load(32);
  const Term_* a = pvar("a");
  const Term_* b = pvar("b");
  const Term_* c = pvar("c");
  // An indicator is at most 0 exactly when its condition is false.
  EXPECT_EQ((*n)(tm.make_leq(ite01(c), num(0))), tm.make_not(c));
  // At most one of a and b holds exactly when they do not both hold.
  EXPECT_EQ((*n)(tm.make_leq(tm.make_plus(ite01(a), ite01(b)), num(1))),
            tm.make_not(tm.make_and(b, a)));
  const Term_* three = tm.make_plus(tm.make_plus(ite01(a), ite01(b)), ite01(c));
  // Three indicators add up to 3 at most, so the bound 5 always holds. In the same way a sum that
  // cannot go below 0 makes the bound -1 false.
  EXPECT_EQ((*n)(tm.make_leq(three, num(5))), tm.true_term);
  const Term_* d = pvar("d");
  EXPECT_EQ((*n)(tm.make_leq(tm.make_plus(ite01(a), ite01(d)), num(-1))), tm.false_term);
  // With the numeral on the left the atom asks for at least one true condition, which comes out as
  // "not both false".
  const Term_* two_or_more = (*n)(tm.make_leq(num(1), tm.make_plus(ite01(a), ite01(c))));
  EXPECT_EQ(two_or_more, tm.make_not(tm.make_and(tm.make_not(c), tm.make_not(a))));
  // Not counting sums: left as they are.
  const Term_* x = ivar("x");
  // The branch value 2 and the bare x each keep this sum from being a count of conditions.
  const Term_* not_counting =
      tm.make_leq(tm.make_plus(tm.make_term_ite(a, num(2), num(0)), x), num(1));
  EXPECT_EQ((*n)(not_counting), not_counting);
}

TEST_F(PreprocessingTest, CardinalityEncodingExactlyAsBuilt) {
  const Term_* a = pvar("a");
  const Term_* b = pvar("b");
  // With the simplifier on, the conjunction would be sorted by identifier and the order chosen by
  // the encoding could not be seen.
  tm.simplification_enabled = false;
  const Term_* sum = raw(tm.int_plus_symbol, {ite01(a), ite01(b)});
  const Term_* atom = raw(tm.int_leq_symbol, {sum, num(1)});
  auto n = load(32);
  // The conditions are taken right to left: the network over [b, a].
  EXPECT_EQ((*n)(atom), raw(tm.not_symbol, {raw(tm.and_symbol, {b, a})}));
}

TEST_F(PreprocessingTest, SortingNetworkSizes) {
  std::vector<const Term_*> in;
  for (int k = 0; k < 6; ++k) {
    std::string name = "p";
    name += std::to_string(k);
    in.push_back(pvar(name));
  }
  zelk::CardManager card(&tm, &in);
  // The first list is taken from the start of the six inputs and the second from position 3, so
  // neither size may exceed 3: a larger first list would overlap the second, and a larger second
  // one would run past the end.
  auto merged = [&](size_t a, size_t b) {
    std::vector<const Term_*> x(in.begin(), in.begin() + static_cast<long>(a));
    std::vector<const Term_*> y(in.begin() + 3, in.begin() + 3 + static_cast<long>(b));
    std::vector<const Term_*> out;
    card.make_merge(&tm, &x, &y, &out);
    return out.size();
  };
  // Merging loses no element: the output has as many terms as both inputs together, also for
  // uneven sizes such as 1 and 2.
  EXPECT_EQ(merged(1, 2), 3u);
  EXPECT_EQ(merged(2, 2), 4u);
  EXPECT_EQ(merged(3, 3), 6u);
}

TEST_F(PreprocessingTest, BitVectorFamilyAndDivisionByZeroMode) {
  auto n = load(2);
  const Term_* x = bv("x", 8);
  const Term_* y = bv("y", 8);
  const Term_* zero = bvn(0, 8);
  // In mode 0 division by zero yields all ones, 255 in 8 bits, and the remainder by zero is the
  // dividend.
  EXPECT_EQ((*n)(tm.make_bv_udiv(x, zero)), bvn(255, 8));
  EXPECT_EQ((*n)(tm.make_bv_urem(x, zero)), x);
  EXPECT_EQ((*n)(tm.make_bv_urem(y, y)), zero);
  const Term_* u = bv("u", 8);
  const Term_* v = bv("v", 8);
  // The mode is changed on a normaliser that is already loaded, and it takes effect there. The
  // divisions by u and v below were not given to it under mode 0.
  config.theory.bv.div_by_zero_mode = 1;
  const Term_* udiv = tm.make_bv_udiv(u, zero);
  EXPECT_EQ((*n)(udiv), udiv);
  // v may be zero, so in this mode v urem v cannot be folded to 0, although y urem y was folded
  // above. The quotients 0/y and u/u stay for the same reason.
  const Term_* urem = tm.make_bv_urem(v, v);
  EXPECT_EQ((*n)(urem), urem);
  const Term_* zero_by_y = tm.make_bv_udiv(zero, y);
  EXPECT_EQ((*n)(zero_by_y), zero_by_y);
  const Term_* sdiv = tm.make_bv_sdiv(u, u);
  EXPECT_EQ((*n)(sdiv), sdiv);
  config.theory.bv.div_by_zero_mode = 0;

  const Term_* p = pvar("p");
  // The addition moves into both branches and is folded there: 1 + 2 is 3 and 1 + 3 is 4.
  EXPECT_EQ((*n)(tm.make_bv_add(bvn(1, 8), tm.make_term_ite(p, bvn(2, 8), bvn(3, 8)))),
            tm.make_term_ite(p, bvn(3, 8), bvn(4, 8)));
  const Term_* x4 = bv("x4", 4);
  const Term_* y4 = bv("y4", 4);
  // 15 in 8 bits is 0000 1111, so the high half x4 must be 0 and the low half y4 must be 15.
  const Term_* split = (*n)(tm.make_equal(tm.make_bv_concat(x4, y4), bvn(15, 8)));
  EXPECT_EQ(split, tm.make_and(tm.make_equal(x4, bvn(0, 4)), tm.make_equal(y4, bvn(15, 4))));
  const Term_* lifted = (*n)(tm.make_bv_extract(3, 0, tm.make_term_ite(p, x, y)));
  EXPECT_EQ(lifted, tm.make_term_ite(p, tm.make_bv_extract(3, 0, x), tm.make_bv_extract(3, 0, y)));
}

TEST_F(PreprocessingTest, DivisionRulesOnNumeralsAsBuilt) {
  auto n = load(2);
  // With the simplifier off, the numeral divisions reach the normaliser unfolded, so its own rules
  // have to do the work.
  tm.simplification_enabled = false;
  const Term_* three = bvn(3, 8);
  config.theory.bv.div_by_zero_mode = 1;
  // Even in mode 1 these quotients fold, because the divisors 3 and 5 are numerals known to be
  // nonzero.
  EXPECT_EQ((*n)(raw(tm.make_bv_sdiv_symbol(8), {three, three})), bvn(1, 8));
  EXPECT_EQ((*n)(raw(tm.make_bv_udiv_symbol(8), {bvn(0, 8), bvn(5, 8)})), bvn(0, 8));
}

TEST_F(PreprocessingTest, MultiplicationChains) {
  auto n = load(16);
  const Term_* x = ivar("x");
  const Term_* y = ivar("y");
  const Term_* z = ivar("z");
  const Symbol* f = tm.make_symbol("f", tm.get_function_type({tm.int_type}, tm.int_type));
  auto app = [&](const Term_* a) { return tm.make_uninterpreted_function(f, {a}); };
  const Term_* six_xy = tm.make_times(num(6), tm.make_times(x, y));
  // Numeral factors are collected in front: (2x)(3y) becomes 6(xy).
  EXPECT_EQ((*n)(app(tm.make_times(tm.make_times(num(2), x), tm.make_times(num(3), y)))),
            app(six_xy));
  const Term_* xx = tm.make_times(x, x);
  const Term_* x4 = tm.make_times(xx, xx);
  // Four equal factors are regrouped into the square of a square, so differently nested products
  // meet in one term. Three factors become x times xx.
  EXPECT_EQ((*n)(app(tm.make_times(x, tm.make_times(x, tm.make_times(x, x))))), app(x4));
  EXPECT_EQ((*n)(app(tm.make_times(tm.make_times(x, x), x))), app(tm.make_times(x, xx)));
  const Term_* linear = app(tm.make_plus(tm.make_times(num(3), x), z));
  EXPECT_EQ((*n)(linear), linear);
  // Products of sums are multiplied out.
  const Term_* prod = tm.make_times(tm.make_plus(x, y), z);
  // (x + y)z is expected as xz + yz.
  const Term_* want = tm.make_plus(tm.make_times(x, z), tm.make_times(y, z));
  EXPECT_EQ((*n)(app(prod)), app(want));
}

TEST_F(PreprocessingTest, ProductsOfNumeralsAsBuilt) {
  auto n = load(16);
  const Term_* x = ivar("x");
  const Symbol* f = tm.make_symbol("f", tm.get_function_type({tm.int_type}, tm.int_type));
  tm.simplification_enabled = false;
  const Term_* p = raw(tm.int_times_symbol, {raw(tm.int_times_symbol, {num(2), num(3)}), num(4)});
  const Term_* fp = raw(f, {p});
  // The nested product (2 * 3) * 4 is folded as a whole to 24.
  EXPECT_EQ((*n)(fp), raw(f, {num(24)}));
  const Term_* q = raw(tm.int_times_symbol, {num(3), x});  // no chain root
  EXPECT_EQ((*n)(raw(f, {q})), raw(f, {q}));
}

TEST_F(PreprocessingTest, GlobalConjunctionRules) {
  auto n = load(8);
  const Term_* p = pvar("p");
  const Term_* q = pvar("q");
  // p and its negation sit at different depths, so the contradiction is found only by looking at
  // all conjuncts of the nested conjunction together.
  EXPECT_EQ((*n)(tm.make_and(tm.make_and(p, q), tm.make_not(p))), tm.false_term);
  // The switch is off just while the term is built; otherwise q and not q would fold to false
  // before the normaliser saw them.
  tm.simplification_enabled = false;
  const Term_* nested = tm.make_and(p, tm.make_and(q, tm.make_not(q)));
  tm.simplification_enabled = true;
  EXPECT_EQ((*n)(nested), tm.false_term);
  const Term_* x = ivar("x");
  const Term_* y = ivar("y");
  const Term_* w = ivar("w");
  const Term_* pair = (*n)(tm.make_and(tm.make_and(tm.make_leq(x, y), tm.make_leq(y, x)), p));
  ASSERT_EQ(pair->get_symbol(), tm.and_symbol);
  // A set is compared because the order of the children depends on identifiers, and the equality
  // is a newly built term.
  std::set<const Term_*> parts{pair->get_child(0), pair->get_child(1)};
  EXPECT_EQ(parts, (std::set<const Term_*>{p, tm.make_equal(x, y)}));
  // Without the opposite inequality there is nothing to merge, and the conjunction comes back as
  // the same term.
  const Term_* one_sided = tm.make_and(tm.make_leq(x, y), p);
  EXPECT_EQ((*n)(one_sided), one_sided);
  // The matching pair collapses into x = y while the unrelated x <= w survives next to it.
  const Term_* three =
      (*n)(tm.make_and(tm.make_and(tm.make_leq(x, y), tm.make_leq(y, x)), tm.make_leq(x, w)));
  ASSERT_EQ(three->get_symbol(), tm.and_symbol);
  std::set<const Term_*> kept{three->get_child(0), three->get_child(1)};
  EXPECT_TRUE(kept.count(tm.make_equal(x, y)) == 1);
  EXPECT_TRUE(kept.count(tm.make_leq(x, w)) == 1);
  // A root that is no conjunction is not seen by the global rules.
  tm.simplification_enabled = false;
  const Term_* disj = tm.make_or(tm.make_and(p, tm.make_not(p)), q);
  EXPECT_EQ((*n)(disj), disj);
}

TEST_F(PreprocessingTest, DoubleNegationIsNoContradiction) {
  auto n = load(8);
  const Term_* p = pvar("p");
  tm.simplification_enabled = false;
  // The outer negation is of not p, which is no conjunct here, so the two parts do not contradict
  // each other. The switch must be off, as make_not would otherwise strip the double negation.
  const Term_* f = tm.make_and(p, tm.make_not(tm.make_not(p)));
  EXPECT_EQ((*n)(f), f);
}

TEST_F(PreprocessingTest, ArrayReadsAreEliminatedAndRecorded) {
  auto n = load(4, &stack);
  const Type* A = tm.get_array_type(tm.int_type, tm.int_type);
  const Term_* a = var("a", A);
  const Term_* b = var("b", A);
  const Term_* x = ivar("x");
  const Term_* y = ivar("y");
  // The outer write at 2 cannot affect index 1 and is passed over; the inner write at 1 matches
  // and supplies x.
  const Term_* read =
      tm.make_array_read(tm.make_array_write(tm.make_array_write(a, num(1), x), num(2), y), num(1));
  EXPECT_EQ((*n)(read), x);
  std::vector<const zelk::RewriteStep*> steps;
  for (auto it = stack.begin(); it != stack.end(); ++it) steps.push_back(*it);
  // Passing two writes counts as one step, recorded from the original read straight to its final
  // result.
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0]->src(), read);
  EXPECT_EQ(steps[0]->dst(), x);
  EXPECT_FALSE(steps[0]->is_adhoc());
  EXPECT_TRUE(steps[0]->is_active());

  const Term_* k = ivar("k");
  // k may or may not be 1, so the read stays, and no step is recorded for a term that did not
  // change.
  const Term_* open = tm.make_array_read(tm.make_array_write(a, k, x), num(1));
  EXPECT_EQ((*n)(open), open);
  EXPECT_EQ(stack.size(), 1u);

  const Term_* c = pvar("c");
  // The read goes into both branches: the first resolves to x, the second remains a read of b.
  // This again adds a single step.
  const Term_* through_ite =
      tm.make_array_read(tm.make_term_ite(c, tm.make_array_write(a, num(1), x), b), num(1));
  EXPECT_EQ((*n)(through_ite), tm.make_term_ite(c, x, tm.make_array_read(b, num(1))));
  EXPECT_EQ(stack.size(), 2u);

  // Without a rewrite stack the rule fires all the same.
  auto quiet = load(4);
  const Term_* read2 = tm.make_array_read(tm.make_array_write(a, num(3), y), num(3));
  EXPECT_EQ((*quiet)(read2), y);
  EXPECT_EQ(stack.size(), 2u);
}

TEST_F(PreprocessingTest, ArrayWriteChains) {
  auto n = load(4, &stack);
  const Type* A = tm.get_array_type(tm.int_type, tm.int_type);
  const Term_* a = var("a", A);
  const Term_* x = ivar("x");
  const Term_* y = ivar("y");
  // Two writes to the same array at the same index are equal exactly when the written elements
  // are.
  EXPECT_EQ(
      (*n)(tm.make_equal(tm.make_array_write(a, num(1), x), tm.make_array_write(a, num(1), y))),
      tm.make_equal(x, y));
  const Symbol* f = tm.make_symbol("g", tm.get_function_type({A}, tm.int_type));
  // The simplifier already merges writes at one index, so the chain has to be built with it off to
  // reach the normaliser.
  tm.simplification_enabled = false;
  const Term_* inner = tm.make_array_write(tm.make_array_write(a, num(1), x), num(1), y);
  const Term_* fw = tm.make_uninterpreted_function(f, {inner});
  tm.simplification_enabled = true;
  EXPECT_EQ((*n)(fw), tm.make_uninterpreted_function(f, {tm.make_array_write(a, num(1), y)}));
  const Term_* kept = tm.make_array_write(tm.make_array_write(a, num(1), x), num(2), y);
  EXPECT_EQ((*n)(tm.make_uninterpreted_function(f, {kept})),
            tm.make_uninterpreted_function(f, {kept}));
}

// An inner write is dropped when an outer write's index equals its own, by
// identity or after folding, and kept otherwise.
TEST_F(PreprocessingTest, ArrayWriteChainsOverConstantIndices) {
  const Type* A = tm.get_array_type(tm.int_type, tm.int_type);
  const Symbol* f = tm.make_symbol("g", tm.get_function_type({A}, tm.int_type));
  const Term_* i = ivar("i");
  const Term_* j = ivar("j");
  const Term_* x = ivar("x");
  const Term_* y = ivar("y");
  const Term_* z = ivar("z");
  const Term_* a = var("a", A);
  auto n = load(4, &stack);
  tm.simplification_enabled = false;
  // i0 is i + 0 left unfolded: a different term from i with the same value, so index comparison by
  // pointer alone would miss the match.
  const Term_* i0 = tm.make_plus(i, num(0));
  tm.simplification_enabled = true;
  // k1 is the innermost index and k3 the outermost. The chain is built plainly so that repeated
  // indices survive until normalisation.
  auto chain = [&](const Term_* k1, const Term_* k2, const Term_* k3) {
    tm.simplification_enabled = false;
    const Term_* w = tm.make_array_write(
        tm.make_array_write(tm.make_array_write(a, k1, x), k2, y), k3, z);
    tm.simplification_enabled = true;
    return w;
  };
  struct Case {
    const Term_* before;
    const Term_* after;
  };
  // In chain(i, j, i) the innermost write is dropped although the write at j lies between. In the
  // last case z serves as both index and element, and with no two indices known equal all three
  // writes stay.
  const Case cases[] = {
      {chain(i, j, i), tm.make_array_write(tm.make_array_write(a, j, y), i, z)},
      {chain(i, j, i0), tm.make_array_write(tm.make_array_write(a, j, y), i0, z)},
      {chain(i0, j, i), tm.make_array_write(tm.make_array_write(a, j, y), i, z)},
      {chain(i, i, j), tm.make_array_write(tm.make_array_write(a, i, y), j, z)},
      {chain(i, j, z), chain(i, j, z)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ((*n)(tm.make_uninterpreted_function(f, {c.before})),
              tm.make_uninterpreted_function(f, {c.after}));
  }
}

// Reading a long chain of writes at different constant indices builds a
// number of terms linear in the chain, not one equality per pair of indices.
TEST_F(PreprocessingTest, ArrayReadOverLongChainStaysLinear) {
  auto n = load(4, &stack);
  const Type* A = tm.get_array_type(tm.int_type, tm.int_type);
  constexpr int kLength = 300;
  const Term_* w = var("a", A);
  for (int k = 0; k < kLength; ++k) {
    w = tm.make_array_write(w, ivar("i" + std::to_string(k)), ivar("e" + std::to_string(k)));
  }
  const Term_* read = tm.make_array_read(w, ivar("j"));
  // The size is taken after the chain is built, so the difference covers only the final equality
  // and what normalising it creates.
  const size_t before = tm.term_bank->size();
  const Term_* result = (*n)(tm.make_equal(read, ivar("v")));
  EXPECT_NE(result, tm.true_term);
  // The bound is 20 * 300 = 6000 terms, while one equality for each pair of indices would need 300
  // * 299 / 2 = 44850.
  EXPECT_LT(tm.term_bank->size() - before, size_t{20} * kLength);
}

}  // namespace
}  // namespace zelk_test
