// The constraint encoder: the frame (table, traversal, elimination, rewrite
// steps, reset), the term if-then-else encoder, the arithmetic, conversion
// and floating-point encoders with their names, and on random formulas that
// the encoded formula extends every model of its input and has no other.

#include <gtest/gtest.h>

#include <random>

#include "preprocessing_test_util.hpp"
#include "solver/preprocessing/constraint_encoder.hpp"
#include "solver/preprocessing/operator_encoders.hpp"
#include "solver/simplification/rewrite_stack.hpp"
#include "solver/preprocessing/term_ite_encoder.hpp"

namespace {

using zelk::ConstraintEncoder;
using zelk::QNumber;
using zelk::RewriteStack;
using zelk::SymbolTag;
using zelk::TermIteEncoder;
using zelk_test::PreprocTest;
using zelk_test::Term_;
using Constraints = std::vector<const Term_*>;

// An interpolation-group source with a fixed current group.
struct GroupTwo {
  // Group 2 shows up as the "@2" at the end of the fresh constant's name in the elimination test.
  int get_current_group() const { return 2; }
};

// Helpers for calling one encoder by itself and for looking into the result of a whole encoding.
// Expected and actual terms are compared by pointer, which works because the term manager shares
// equal terms.
class EncoderTest : public PreprocTest {
 protected:
  // The constraints one encoder appends for one occurrence.
  Constraints run(ConstraintEncoder::enc_fun& e, const Term_* t, bool* defines = nullptr,
                  const Term_** out = nullptr) {
    // The list and the set start empty on each call, so nothing an earlier run added can suppress
    // a constraint in this one.
    Constraints cs;
    zelk::hsh::HashSet<const Term_*> added;
    const Term_* o = nullptr;
    // The return value tells whether the constraints define the term (true for the if-then-else,
    // false for the product signs). o receives a replacement term if the encoder sets one.
    bool r = e(&tm, t, o, cs, added);
    if (defines != nullptr) *defines = r;
    if (out != nullptr) *out = o;
    return cs;
  }
  // Returns null for an undeclared name, so tests can also use it to ask whether an encoder made
  // its helper constant.
  const Term_* internal(const std::string& name) {
    const zelk::Symbol* s = tm.signature->get_symbol(name.c_str());
    return s == nullptr ? nullptr : tm.make_constant(s);
  }
  // Strict order is written as a negated <= with the sides swapped, the form the expected
  // constraints have to match.
  const Term_* lt(const Term_* a, const Term_* b) { return Not(leq(b, a)); }
  // The leaves of a conjunction tree.
  Constraints conjuncts(const Term_* f) {
    // Walks with a stack of its own, last child first. A formula that is no conjunction comes back
    // as its single leaf, and a leaf shared by two conjunctions is listed twice, which does no
    // harm to a membership test.
    Constraints out;
    std::vector<const Term_*> stack{f};
    while (!stack.empty()) {
      const Term_* t = stack.back();
      stack.pop_back();
      if (t->get_symbol() == tm.and_symbol) {
        for (size_t i = 0; i < t->get_arity(); ++i) stack.push_back(t->get_child(i));
      } else {
        out.push_back(t);
      }
    }
    return out;
  }
  bool has_conjunct(const Term_* f, const Term_* c) {
    Constraints all = conjuncts(f);
    return std::find(all.begin(), all.end(), c) != all.end();
  }
  // Built as a disjunction, because that is the form the encoders emit. For a negated premise the
  // tests write Or(c, ...) directly.
  const Term_* implies(const Term_* a, const Term_* b) { return Or(Not(a), b); }
};

// ---- Frame -------------------------------------------------------------------------

TEST_F(EncoderTest, FormulasWithoutEncodedOperatorsStay) {
  // The empty configuration and null rewrite stack are the plainest setup: terms are constrained
  // but stay in the formula, and no steps are recorded.
  ConstraintEncoder enc(&tm, {}, nullptr);
  const Term_* f = And(pvar("p"), eq(bv("x", 4), bvn(3, 4)));
  // The same pointer must come back, not just an equivalent formula.
  EXPECT_EQ(enc(f), f);
  Constraints cs;
  EXPECT_EQ(enc.encode(f, &cs), f);
  EXPECT_TRUE(cs.empty());
}

// encode() returns the formula and hands the constraints to the caller's vector, while calling the
// encoder as a function conjoins them. The vector fixes the order: both constraints of the outer
// term, then both of the inner.
TEST_F(EncoderTest, NestedOccurrencesEncodedOuterFirst) {
  ConstraintEncoder enc(&tm, {}, nullptr);
  const Term_* c = pvar("c");
  const Term_* d = pvar("d");
  const Term_* a = ivar("a");
  const Term_* b = ivar("b");
  const Term_* inner = ite(d, a, b);
  const Term_* outer = ite(c, inner, a);
  const Term_* f = leq(outer, num(3));
  Constraints parts;
  // Without elimination the terms stay in place, so the returned formula is f itself.
  EXPECT_EQ(enc.encode(f, &parts), f);
  EXPECT_EQ(parts, (Constraints{implies(c, eq(outer, inner)), Or(c, eq(outer, a)),
                                implies(d, eq(inner, a)), Or(d, eq(inner, b))}));
  // The formula itself gets them conjoined.
  const Term_* r = enc(f);
  for (const Term_* p : parts) EXPECT_TRUE(has_conjunct(r, p));
  EXPECT_TRUE(has_conjunct(r, f));
  // A visit mark left set would make the next walk over the same terms skip them.
  EXPECT_TRUE(tm.visit_bits.empty() ||
              std::find(tm.visit_bits.begin(), tm.visit_bits.end(), true) == tm.visit_bits.end());
}

// Within one formula an occurrence shared by several parents is encoded once,
// when the walk first meets it, and the walk enters the last argument first;
// the next formula starts with clear marks, so it encodes a shared occurrence
// again.
TEST_F(EncoderTest, SharedOccurrenceEncodedOncePerFormulaLastArgumentFirst) {
  ConstraintEncoder enc(&tm, {}, nullptr);
  const Term_* c = pvar("c");
  const Term_* d = pvar("d");
  const Term_* a = ivar("a");
  const Term_* b = ivar("b");
  const Term_* s = ite(c, a, b);
  const Term_* t = ite(d, s, a);
  const zelk::Symbol* up =
      tm.make_symbol("up2", tm.get_function_type({tm.int_type, tm.int_type}, tm.bool_type));
  // s is the last argument and also sits inside t. The walk enters it first as an argument, so its
  // constraints come before those of t, and reaching it again through t adds none.
  const Term_* f = tm.make_uninterpreted_function(up, {t, s});
  const Constraints of_s{implies(c, eq(s, a)), Or(c, eq(s, b))};
  const Constraints of_t{implies(d, eq(t, s)), Or(d, eq(t, a))};
  Constraints parts;
  EXPECT_EQ(enc.encode(f, &parts), f);
  Constraints expected = of_s;
  expected.insert(expected.end(), of_t.begin(), of_t.end());
  EXPECT_EQ(parts, expected);
  const zelk::Symbol* down =
      tm.make_symbol("down2", tm.get_function_type({tm.int_type, tm.int_type}, tm.bool_type));
  // A second formula with the same encoder: s has to be constrained again, because this result
  // must hold on its own without the first one's constraints.
  const Term_* g = tm.make_uninterpreted_function(down, {s, num(0)});
  Constraints again;
  EXPECT_EQ(enc.encode(g, &again), g);
  EXPECT_EQ(again, of_s);
  const Term_* r = enc(f);
  for (const Term_* p : expected) EXPECT_TRUE(has_conjunct(r, p));
}

// With elimination on, the if-then-else is replaced by a fresh constant, and the replacement is
// recorded so that a model can later be carried back to the original term.
TEST_F(EncoderTest, EliminationNamesFreshConstantsAndRecordsSteps) {
  ConstraintEncoder::config cfg;
  cfg.eliminate_encoded_terms = true;
  RewriteStack stack;
  ConstraintEncoder enc(&tm, cfg, &stack);
  GroupTwo groups;
  enc.set_classifier(&groups);
  const Term_* c = pvar("c");
  const Term_* t = ite(c, ivar("a"), ivar("b"));
  const Term_* r = enc(leq(t, num(3)));
  // The name joins the term's identifier and the classifier's current group: a term with
  // identifier 17 would give ".constr17@2".
  std::string name = ".constr" + std::to_string(t->get_id()) + "@2";
  const Term_* k = internal(name);
  ASSERT_NE(k, nullptr) << name;
  // Reads as an implication: if the condition c occurs in the result, the fresh constant must
  // occur too.
  EXPECT_FALSE(mentions(r, c) && !mentions(r, k));
  EXPECT_EQ(enc.get_added_constants().size(), 1u);
  EXPECT_NE(enc.get_added_constants().find(k), enc.get_added_constants().end());
  ASSERT_EQ(stack.size(), 1u);
  zelk::RewriteStep* step = *stack.begin();
  // The step leads from the original term to its replacement, the direction in which the random
  // test reads src and dst as well.
  EXPECT_EQ(step->src(), t);
  EXPECT_EQ(step->dst(), k);
  EXPECT_FALSE(step->is_adhoc());
  // Undoing a step directly does not take it off the stack, so the size stays at 1.
  step->undo();
  EXPECT_EQ(stack.size(), 1u);
  // The encoded term occurs nowhere, constraints included.
  for (const Term_* u : constants_of(r)) EXPECT_NE(u, t);
  // Without a classifier the name has no group.
  ConstraintEncoder plain(&tm, cfg, nullptr);
  // A different if-then-else, so that its name cannot have been declared by the first encoder.
  const Term_* t2 = ite(c, ivar("e"), ivar("g"));
  plain(leq(t2, num(1)));
  EXPECT_NE(internal(".constr" + std::to_string(t2->get_id())), nullptr);
}

TEST_F(EncoderTest, ResetEmptiesAddedConstantsAndKeepsTheTable) {
  ConstraintEncoder::config cfg;
  cfg.eliminate_encoded_terms = true;
  // The bit-vector encoder is registered only on request, so it is switched on here to show that
  // reset keeps optional entries as well as the built-in one.
  cfg.bv_div_by_zero_uf = true;
  ConstraintEncoder enc(&tm, cfg, nullptr);
  enc(leq(ite(pvar("c"), ivar("a"), ivar("b")), num(3)));
  EXPECT_FALSE(enc.get_added_constants().empty());
  // The added constants belong to the formulas encoded so far, whereas the encoder table follows
  // from the configuration and must outlast the reset.
  enc.reset();
  EXPECT_TRUE(enc.get_added_constants().empty());
  EXPECT_NE(enc.get_ite_encoder(), nullptr);
  EXPECT_TRUE(enc.has_encoder(SymbolTag::BV_UDIV));
  EXPECT_TRUE(enc.has_encoder(SymbolTag::ITE));
}

// With the default configuration, operators that have a corner case left open by their theory pass
// through untouched, and the table has no entry for them.
TEST_F(EncoderTest, OptionalEncodersOnlyWhenAsked) {
  ConstraintEncoder enc(&tm, {}, nullptr);
  const Term_* x = bv("x", 8);
  const Term_* y = bv("y", 8);
  const Term_* f = eq(tm.make_bv_udiv(x, y), x);
  EXPECT_EQ(enc(f), f);
  const zelk::Type* fp = tm.get_fp_type(8, 23);
  const Term_* a = var("fa", fp);
  const Term_* b = var("fb", fp);
  const Term_* g = eq(tm.make_fp_min(a, b), a);
  EXPECT_EQ(enc(g), g);
  const Term_* h = eq(tm.make_fp_to_sbv(16, tm.make_fprounding_even(), a), bvn(3, 16));
  EXPECT_EQ(enc(h), h);
  for (SymbolTag::tag tag : {SymbolTag::BV_UDIV, SymbolTag::BV_SREM, SymbolTag::FP_MIN,
                             SymbolTag::FP_TO_SBV, SymbolTag::FP_TO_UBV}) {
    EXPECT_FALSE(enc.has_encoder(tag));
  }
}

// A collection of the term manager after a reset leaves no cached symbol
// behind: declaring the function again gives a live symbol.
TEST_F(EncoderTest, CachedSymbolsSurviveACollection) {
  ConstraintEncoder::config cfg;
  cfg.bv_div_by_zero_uf = true;
  ConstraintEncoder enc(&tm, cfg, nullptr);
  const Term_* x = bv("x", 32);
  const Term_* y = bv("y", 32);
  // The divisor is a variable, so the zero case needs a function symbol, and this call declares
  // it.
  enc(eq(tm.make_bv_udiv(x, y), x));
  ASSERT_NE(tm.signature->get_symbol(".uf.SymbolTag::BV_UDIV.32"), nullptr);
  // Reset comes before the collection so that the encoder holds no pointer to a symbol about to be
  // freed.
  enc.reset();
  // Only x and y are named as terms to keep. The function is reachable from neither, so its symbol
  // goes, while the two variables can be used again below.
  tm.gc({x, y}, {}, {});
  EXPECT_EQ(tm.signature->get_symbol(".uf.SymbolTag::BV_UDIV.32"), nullptr);
  // The divisor y is again open, so the encoder has to declare the symbol anew rather than reuse a
  // cached one.
  const Term_* r = enc(eq(tm.make_bv_udiv(x, y), y));
  const zelk::Symbol* f = tm.signature->get_symbol(".uf.SymbolTag::BV_UDIV.32");
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(mentions(r, x));
}

// ---- Term if-then-else -----------------------------------------------------------

TEST_F(EncoderTest, IteOccurrenceGetsTwoImplications) {
  // All rewriting is switched off here; the tests below turn on the first flag for minimisation
  // and the last for the basic simplifications. The middle argument is a call limit.
  TermIteEncoder e(&tm, false, 0, false);
  const Term_* c = pvar("c");
  const Term_* a = ivar("a");
  const Term_* b = ivar("b");
  const Term_* t = ite(c, a, b);
  bool defines = false;
  Constraints cs = run(e, t, &defines);
  EXPECT_TRUE(defines);
  // For c true the first constraint forces t = a and the second holds already; for c false the
  // roles are swapped.
  EXPECT_EQ(cs, (Constraints{implies(c, eq(t, a)), Or(c, eq(t, b))}));
}

// A nested if-then-else whose condition is already settled by the outer one shrinks to the branch
// that can be reached. The four cases cover both branches and both signs of the inner condition.
TEST_F(EncoderTest, BasicIteSimplifications) {
  TermIteEncoder e(&tm, false, 0, true);
  const Term_* c = pvar("c");
  const Term_* x = ivar("x");
  const Term_* y = ivar("y");
  const Term_* z = ivar("z");
  const zelk::Symbol* s = tm.make_term_ite_symbol(tm.int_type);
  // Built raw, because the ordinary constructor might fold the nesting before the encoder sees it.
  auto R = [&](const Term_* k, const Term_* a, const Term_* b) { return raw(s, {k, a, b}); };
  auto in_atom = [&](const Term_* t) { return leq(t, num(0)); };
  EXPECT_EQ(e.simplify(in_atom(R(c, R(c, x, y), z))), in_atom(ite(c, x, z)));
  // Inside the then-branch c is true, so Not(c) is false and the inner term yields its else-value
  // y.
  EXPECT_EQ(e.simplify(in_atom(R(c, R(Not(c), x, y), z))), in_atom(ite(c, y, z)));
  EXPECT_EQ(e.simplify(in_atom(R(c, x, R(Not(c), y, z)))), in_atom(ite(c, x, y)));
  EXPECT_EQ(e.simplify(in_atom(R(c, x, R(c, y, z)))), in_atom(ite(c, x, z)));
}

// The rebuild makes its new terms from the last argument back, each term after
// its arguments, so their identifiers come in that order.
TEST_F(EncoderTest, IteRebuildMakesTermsFromTheLastArgumentBack) {
  // Identifiers grow as terms are made, so comparing them reveals the order of creation. This
  // works only because simplify runs before the expected terms are written down: the later ite
  // calls then find the terms it made instead of making new ones.
  TermIteEncoder e(&tm, false, 0, true);
  const Term_* c = pvar("c");
  const Term_* d = pvar("d");
  const Term_* x = ivar("x");
  const Term_* y = ivar("y");
  const Term_* z = ivar("z");
  const zelk::Symbol* s = tm.make_term_ite_symbol(tm.int_type);
  auto R = [&](const Term_* k, const Term_* a, const Term_* b) { return raw(s, {k, a, b}); };
  const Term_* inner_first = R(c, x, y);
  const Term_* first = R(c, inner_first, z);
  const Term_* inner_second = R(d, x, y);
  const Term_* second = R(d, inner_second, z);
  // first and second share no condition, so each needs an image of its own. Being the last
  // argument, second gets its image first and thus the smaller identifier.
  const Term_* f = raw(tm.int_leq_symbol, {first, second});
  const Term_* r = e.simplify(f);
  const Term_* first_image = ite(c, x, z);
  const Term_* second_image = ite(d, x, z);
  EXPECT_GT(first_image->get_id(), f->get_id());
  EXPECT_LT(second_image->get_id(), first_image->get_id());
  EXPECT_EQ(r, leq(first_image, second_image));
  // A second pass over the same terms makes nothing new.
  EXPECT_EQ(e.simplify(f), r);
  // With the arguments swapped, the images already exist and must be put in the new order.
  EXPECT_EQ(e.simplify(raw(tm.int_leq_symbol, {second, first})), leq(second_image, first_image));
}

// When the leaves are numerals, the predicate can be decided on every path and the atom turns into
// a formula over the conditions alone.
TEST_F(EncoderTest, PredicatesOverConstantLeavesBecomeConditions) {
  TermIteEncoder e(&tm, false, 0, true);
  const Term_* c = pvar("c");
  const Term_* d = pvar("d");
  const zelk::Symbol* s = tm.make_term_ite_symbol(tm.int_type);
  const Term_* t1 = raw(s, {c, num(1), num(2)});
  const Term_* t2 = raw(s, {d, num(1), num(2)});
  // t1 is 1 or 2, so it can never equal 3, and the condition c drops out.
  EXPECT_EQ(e.simplify(raw(tm.int_equal_symbol, {t1, num(3)})), tm.false_term);
  // 1 <= 1 holds and 2 <= 1 does not, so the atom is true exactly when c is.
  EXPECT_EQ(e.simplify(raw(tm.int_leq_symbol, {t1, num(1)})), c);
  // The sides agree when both are 1 or both are 2, which is when c and d have the same value.
  EXPECT_EQ(e.simplify(raw(tm.int_equal_symbol, {t1, t2})), Iff(c, d));
  // Only interpreted predicates, and only over constant leaves.
  const zelk::Symbol* up =
      tm.make_symbol("up", tm.get_function_type({tm.int_type, tm.int_type}, tm.bool_type));
  // An uninterpreted predicate has no known value even on numerals, so nothing can be decided and
  // the same term comes back.
  const Term_* atom = tm.make_uninterpreted_function(up, {t1, num(3)});
  EXPECT_EQ(e.simplify(atom), atom);
  const Term_* open = raw(tm.int_equal_symbol, {raw(s, {c, ivar("x"), num(2)}), num(3)});
  // The leaf x is open, so the if-then-else stays. The expected term is made with make_term over
  // the same children, since a rebuilt equality need not be the raw one.
  EXPECT_EQ(e.simplify(open), tm.make_term(tm.int_equal_symbol, {open->get_child(0), num(3)}));
}

// Minimisation is weaker than the basic simplifications: it settles a repeated condition in the
// then-branch but leaves one in the else-branch alone.
TEST_F(EncoderTest, IteMinimisation) {
  const Term_* c = pvar("c");
  const Term_* x = ivar("x");
  const Term_* y = ivar("y");
  const Term_* z = ivar("z");
  const zelk::Symbol* s = tm.make_term_ite_symbol(tm.int_type);
  auto R = [&](const Term_* k, const Term_* a, const Term_* b) { return raw(s, {k, a, b}); };
  TermIteEncoder e(&tm, true, 0, false);
  EXPECT_EQ(e.simplify(R(c, R(c, x, y), z)), ite(c, x, z));
  const Term_* kept_else = R(c, x, R(c, y, z));
  // The basic simplifications would give ite(c, x, z) here; minimisation keeps the inner term.
  EXPECT_EQ(e.simplify(kept_else), ite(c, x, R(c, y, z)));
  // A call limit of 1 rebuilds the top term only.
  TermIteEncoder limited(&tm, true, 1, false);
  // The reducible if-then-else lies one level below the sum, so rebuilding the top term alone
  // finds nothing to change.
  const Term_* deep = raw(tm.int_plus_symbol, {R(c, R(c, x, y), z), num(1)});
  EXPECT_EQ(limited.simplify(deep), deep);
  // With both rewrites off, simplify hands its input back unchanged.
  TermIteEncoder off(&tm, false, 0, false);
  EXPECT_EQ(off.simplify(deep), deep);
}

TEST_F(EncoderTest, IteSimplificationNeedsTheSimplifier) {
  ConstraintEncoder::config cfg;
  cfg.ite_simplifications = true;
  ConstraintEncoder enc(&tm, cfg, nullptr);
  // The flag belongs to the shared term manager, not to the encoder. It is switched off after
  // construction, so the check must happen when a formula is encoded.
  tm.simplification_enabled = false;
  try {
    // The formula has no if-then-else at all: the setting is refused up front, not when a term
    // first needs it.
    enc(pvar("p"));
    ADD_FAILURE() << "no error";
  } catch (const ConstraintEncoder::error& e) {
    EXPECT_STREQ(e.what(),
                 "can't perform Term-ITE simplifications because they are not enabled in the "
                 "TermManager");
  }
  // Reached because the catch handles the error; it puts the manager back into its normal state.
  tm.simplification_enabled = true;
}

// ---- Arithmetic and transcendental operators ---------------------------------------

TEST_F(EncoderTest, FloorAndPowerRoots) {
  const Term_* x = rvar("x");
  zelk::FloorEncoder floor_enc;
  const Term_* t = tm.make_floor(x);
  // Together t <= x and x < t + 1, so x = 5/2 leaves t = 2 as the only integer.
  EXPECT_EQ(run(floor_enc, t), (Constraints{leq(t, x), Not(leq(plus(t, num(1)), x))}));
  zelk::PowEncoder pow_enc;
  // The square root is the non-negative one, and only of a non-negative x:
  // pow(-4, 1/2) stays unconstrained.
  const Term_* sq = raw(tm.pow_symbol, {x, num(1, 2)});
  // Built raw to make sure the encoder receives a power term and not something the constructor has
  // already rewritten.
  const Constraints sqs = run(pow_enc, sq);
  EXPECT_EQ(sqs, (Constraints{implies(leq(num(0), x), eq(x, times(sq, sq))),
                              implies(leq(num(0), x), leq(num(0), sq))}));
  for (const Term_* c : sqs) {
    // x = -4 makes the guard 0 <= x false, so both constraints hold whatever value the root is
    // given, here -2.
    EXPECT_EQ(value_of(c, {x, sq}, {num(-4), num(-2)}), tm.true_term) << c->to_str();
  }
  // For x = 4 the value -2 has the right square, so it takes the second constraint, 0 <= root, to
  // rule it out.
  EXPECT_EQ(value_of(sqs[1], {x, sq}, {num(4), num(-2)}), tm.false_term);
  const Term_* cube = raw(tm.pow_symbol, {x, num(1, 3)});
  // An odd root exists for negative numbers too, so there is no guard: x = -8 gives -2.
  EXPECT_EQ(run(pow_enc, cube), (Constraints{eq(x, times(times(cube, cube), cube))}));
  const Term_* one = raw(tm.pow_symbol, {x, num(1)});
  bool defines = false;
  EXPECT_EQ(run(pow_enc, one, &defines), (Constraints{eq(x, one)}));
  EXPECT_TRUE(defines);
}

TEST_F(EncoderTest, PowerGeneralCase) {
  const Term_* x = rvar("x");
  const Term_* y = rvar("y");
  const Term_* t = raw(tm.pow_symbol, {x, num(2)});
  zelk::PowEncoder pow_enc;
  Constraints cs = run(pow_enc, t);
  // A change in this count means that cases were added or lost for a numeral exponent; the loop
  // below checks what the constraints mean.
  EXPECT_EQ(cs.size(), 12u);  // y is a numeral: floor(2) = 2 and its parity fold
  // x = 3 forces t = 9.
  for (long v : {9L, 8L}) {
    bool violated = false;
    for (const Term_* c : cs) {
      const Term_* r = value_of(c, {x, t}, {num(3), num(v)});
      violated = violated || r == tm.false_term;
    }
    EXPECT_EQ(violated, v != 9);
  }
  // pow(4, y) = 2 is satisfiable (y = 1/2): no constraint is violated, the
  // parity of a non-integral exponent binds nothing.
  const Term_* g = tm.make_pow(x, y);
  Constraints gs = run(pow_enc, g);
  std::vector<const Term_*> vars{x, y, g};
  std::vector<const Term_*> vals{num(4), num(1, 2), num(2)};
  for (const Term_* c : gs) {
    // Tests for not false rather than for true: a constraint over terms without a given value may
    // not reduce to a constant.
    const Term_* r = value_of(c, vars, vals);
    EXPECT_NE(r, tm.false_term) << c->to_str();
  }
  // pow(4, 1/2) = -2 is not.
  const Term_* root = raw(tm.pow_symbol, {x, num(1, 2)});
  bool violated = false;
  // -2 squared is 4, so the equation alone would accept it; the non-negativity constraint must be
  // the one that fails.
  for (const Term_* c : run(pow_enc, root)) {
    violated = violated || value_of(c, {x, root}, {num(4), num(-2)}) == tm.false_term;
  }
  EXPECT_TRUE(violated);
}

TEST_F(EncoderTest, CongruenceNamesAndGuardedBounds) {
  const Term_* x = ivar("x");
  const Term_* y = ivar("y");
  zelk::IntModCongrEncoder congr;
  const Term_* t = tm.make_int_modular_congruence(QNumber(5), x, y);
  // The helper constants carry the term's identifier, which keeps those of different congruences
  // apart and lets the test find them by name.
  std::string id = std::to_string(t->get_id());
  Constraints cs = run(congr, t);
  const Term_* X = internal(".int_mod_x_" + id);
  const Term_* Y = internal(".int_mod_y_" + id);
  ASSERT_NE(X, nullptr);
  ASSERT_NE(Y, nullptr);
  EXPECT_EQ(zelk::TermManager::sort_of(Y), tm.int_type);
  ASSERT_EQ(cs.size(), 4u);
  // If the congruence is false, the remainder Y must lie between 1 and 4, that is 1 and the
  // modulus minus one. A true congruence frees it from both bounds.
  EXPECT_EQ(cs[2], Or(t, leq(num(1), Y)));
  EXPECT_EQ(cs[3], Or(t, leq(Y, num(4))));
  // Modulus 1: every x, y is congruent, and the constraints stay satisfiable.
  const Term_* t1 = raw(tm.make_int_modular_congruence_symbol(QNumber(1)), {x, y});
  Constraints one = run(congr, t1);
  std::string id1 = std::to_string(t1->get_id());
  std::vector<const Term_*> vars{x, y, t1, internal(".int_mod_x_" + id1),
                                 internal(".int_mod_y_" + id1)};
  // The values fit together: 4 - 9 = -5, which is 1 * -5 with remainder 0.
  std::vector<const Term_*> vals{num(4), num(9), tm.true_term, num(-5), num(0)};
  for (const Term_* c : one) EXPECT_EQ(value_of(c, vars, vals), tm.true_term) << c->to_str();
}

// Division is constrained by multiplying back when the divisor is not zero. What happens at zero
// depends on the flag: the result is 0, or an uninterpreted function of the dividend.
TEST_F(EncoderTest, Division) {
  const Term_* x = rvar("x");
  const Term_* y = rvar("y");
  const Term_* t = tm.make_divide(x, y);
  const Term_* z = eq(y, num(0));
  zelk::DivideEncoder plain(false);
  EXPECT_EQ(run(plain, t), (Constraints{Or(z, eq(times(y, t), x)), implies(z, eq(t, num(0)))}));
  zelk::DivideEncoder uf(true);
  Constraints cs = run(uf, t);
  const zelk::Symbol* f = tm.signature->get_symbol(".uf.SymbolTag::DIVIDE");
  ASSERT_NE(f, nullptr);
  // The function takes only x, so two divisions of the same dividend by zero agree, while the
  // value itself stays open.
  EXPECT_EQ(cs[1], implies(z, eq(t, tm.make_uninterpreted_function(f, {x}))));
  const Term_* by_two = raw(tm.rat_divide_symbol, {x, num(2)});
  // A divisor of 2 can never be zero, so the zero case falls away and the multiplication remains.
  EXPECT_EQ(run(uf, by_two).size(), 1u);
}

// Splitting on the condition turns a product of two unknowns into products with a numeral factor,
// one for each branch.
TEST_F(EncoderTest, ProductsWithIteFactors) {
  const Term_* c = pvar("c");
  const Term_* d = pvar("d");
  const Term_* z = ivar("z");
  zelk::TimesIteEncoder e;
  const Term_* f1 = ite(c, num(2), num(3));
  const Term_* t = times(f1, z);
  EXPECT_EQ(run(e, t),
            (Constraints{Or(c, eq(t, times(num(3), z))), implies(c, eq(t, times(num(2), z)))}));
  // One branch is the variable w, so that case would still be nonlinear, and the encoder adds
  // nothing at all.
  EXPECT_TRUE(run(e, times(ite(c, num(2), ivar("w")), z)).empty());
  const Term_* f2 = ite(d, num(4), num(5));
  const Term_* both = times(f1, f2);
  // Both factors are two-way choices between numerals, which doubles the two constraints of the
  // single case.
  EXPECT_EQ(run(e, both).size(), 4u);
}

// The product's sign follows its factors' signs; only zero is pinned down.
TEST_F(EncoderTest, ProductSignConstraints) {
  const Term_* x = rvar("x");
  const Term_* y = rvar("y");
  const Term_* z = num(0);
  zelk::TimesZeroLineEncoder e;
  const Term_* t = times(x, y);
  // Starts as true so that the check below shows the encoder returning false: signs narrow the
  // product but do not fix its value.
  bool defines = true;
  const Constraints cs = run(e, t, &defines);
  EXPECT_FALSE(defines);
  EXPECT_EQ(cs, (Constraints{
                    Iff(Or(eq(x, z), eq(y, z)), eq(t, z)),
                    Iff(lt(z, t), Or(And(lt(z, x), lt(z, y)), And(lt(x, z), lt(y, z)))),
                    Iff(lt(t, z), Or(And(lt(z, x), lt(y, z)), And(lt(x, z), lt(z, y)))),
                }));
  // A square has no negative case; a numeral factor is left to the linear
  // solver.
  EXPECT_EQ(run(e, times(x, x)).size(), 2u);
  EXPECT_TRUE(run(e, times(num(3), y)).empty());
  // Built raw with the numeral second, to show that its position does not matter.
  EXPECT_TRUE(run(e, raw(tm.rat_times_symbol, {x, num(3)})).empty());

  // With the product named p, the constraints hold exactly when p has the
  // sign of x * y.
  const Term_* p = rvar("p");
  Constraints named;
  // The product is replaced by a free constant. Left in place it would be computed from x and y,
  // and a wrong value could never be tried.
  for (const Term_* c : cs) named.push_back(tm.substitute(c, {t}, {p}));
  for (long xv : {-2L, 0L, 3L}) {
    for (long yv : {-5L, 0L, 1L}) {
      for (long pv : {-1L, 0L, 4L}) {
        bool all = true;
        for (const Term_* c : named) all = holds(c, {x, y, p}, {num(xv), num(yv), num(pv)}) && all;
        // Gives -1, 0 or 1: for x = -2 and y = -5 the product is 10 and the sign 1. Then p = 4 is
        // accepted although it is not 10, since magnitude is not constrained.
        const long sign = (xv * yv > 0) - (xv * yv < 0);
        EXPECT_EQ(all, sign == (pv > 0) - (pv < 0)) << xv << " " << yv << " " << pv;
      }
    }
  }

  // The constraint encoder adds them only when asked.
  const Term_* f = leq(t, num(5));
  ConstraintEncoder::config cfg;
  ConstraintEncoder plain(&tm, cfg, nullptr);
  // The unchanged pointer shows that the default configuration leaves products alone.
  EXPECT_EQ(plain(f), f);
  cfg.times_zero_line = true;
  ConstraintEncoder signs(&tm, cfg, nullptr);
  const Term_* g = signs(f);
  EXPECT_TRUE(has_conjunct(g, f));
  for (const Term_* c : cs) EXPECT_TRUE(has_conjunct(g, c)) << c->to_str();
}

// Both functions are tied to an inverse that the rest of the solver handles: exp for the logarithm
// and sine for the arcsine, each under a guard for its domain.
TEST_F(EncoderTest, LogarithmAndArcsineThroughTheirInverses) {
  const Term_* x = rvar("x");
  const Term_* lg = tm.make_log(x);
  const Term_* as = tm.make_asin(x);
  zelk::LogEncoder log_enc;
  zelk::ASinEncoder asin_enc;
  bool defines = false;
  EXPECT_EQ(run(log_enc, lg, &defines), (Constraints{Or(leq(x, num(0)), eq(tm.make_exp(lg), x))}));
  EXPECT_TRUE(defines);
  // Set back, so that the true left by the logarithm cannot stand in for the arcsine's own answer.
  defines = false;
  // sin t = x has a root in every period: the arcsine is the one between
  // -pi/2 and pi/2.
  const Term_* in_range = And(leq(num(-1), x), leq(x, num(1)));
  const Term_* pi = tm.make_pi();
  const Term_* principal = And(leq(times(num(-1, 2), pi), as), leq(as, times(num(1, 2), pi)));
  const Constraints ascs = run(asin_enc, as, &defines);
  EXPECT_EQ(ascs,
            (Constraints{Or(Not(in_range), eq(tm.make_sin(as), x)), Or(Not(in_range), principal)}));
  EXPECT_TRUE(defines);
  // Outside the domain nothing binds the result.
  for (long v : {-3L, 0L}) {
    EXPECT_EQ(value_of(run(log_enc, lg)[0], {x}, {num(v)}), tm.true_term) << v;
  }
  for (const Term_* c : ascs) {
    // x = 2 lies outside -1 to 1, so even the impossible arcsine 7 violates nothing.
    EXPECT_EQ(value_of(c, {x, as}, {num(2), num(7)}), tm.true_term) << c->to_str();
    // x = 1/2 lies inside, so the guard no longer settles the constraint and it still depends on
    // the arcsine, which has no value here.
    EXPECT_NE(value_of(c, {x}, {num(1, 2)}), tm.true_term) << c->to_str();
  }
}

// ---- Conversions and unspecified corner cases ---------------------------------------

TEST_F(EncoderTest, IntegerBitVectorConversions) {
  zelk::IntFromBvEncoder ubv(SymbolTag::INT_FROM_UBV);
  zelk::IntFromBvEncoder sbv(SymbolTag::INT_FROM_SBV);
  const Term_* b = bv("b", 8);
  const Term_* u = tm.make_int_from_ubv(b);
  Constraints cu = run(ubv, u);
  // 2 * 8 + 3 = 19: two constraints per bit and three more, of which the last two are the range 0
  // to 255.
  ASSERT_EQ(cu.size(), 2 * 8 + 3u);
  EXPECT_EQ(cu[cu.size() - 2], leq(num(0), u));
  EXPECT_EQ(cu.back(), leq(u, num(255)));
  const Term_* s = tm.make_int_from_sbv(b);
  Constraints cs = run(sbv, s);
  // 4 * 8 + 4 = 36, twice the number per bit of the unsigned case and one extra. The range at the
  // end is that of 8 signed bits, -128 to 127.
  ASSERT_EQ(cs.size(), 4 * 8 + 4u);
  EXPECT_EQ(cs[cs.size() - 2], leq(num(-128), s));
  EXPECT_EQ(cs.back(), leq(s, num(127)));
  // Bits of a numeral fold: no if-then-else constraints.
  Constraints folded;
  zelk::hsh::HashSet<const Term_*> added;
  // Every bit of the numeral 5 is known, so its sum needs no choice between a power of two and 0.
  zelk::mksum(&tm, bvn(5, 8), 8, folded, added);
  EXPECT_TRUE(folded.empty());

  zelk::IntToBvEncoder to_bv;
  const Term_* x = ivar("x");
  const Term_* t = tm.make_int_to_bv(4, x);
  Constraints ct = run(to_bv, t);
  // 4 * 4 + 3 = 19 for an open argument. The helper constant looked up next is named after the
  // term's identifier.
  EXPECT_EQ(ct.size(), 4 * 4 + 3u);
  EXPECT_NE(internal(".int2bv_y_" + std::to_string(t->get_id())), nullptr);
  const Term_* k = raw(tm.make_int_to_bv_symbol(4), {num(5)});
  Constraints ck = run(to_bv, k);
  // 1 + 8 + 8 + 1 = 18, one fewer than for the open argument x.
  EXPECT_EQ(ck.size(), 1 + 2 * 4 + 2 * 4 + 1u);
}

TEST_F(EncoderTest, BitVectorDivisionByZero) {
  zelk::BvDivEncoder e(SymbolTag::BV_UDIV);
  const Term_* x = bv("x", 32);
  const Term_* y = bv("y", 32);
  EXPECT_TRUE(run(e, tm.make_bv_udiv(x, bvn(7, 32))).empty());
  // Checked before the second run, which declares the symbol. A divisor known to be 7 must not
  // even create it.
  EXPECT_EQ(tm.signature->get_symbol(".uf.SymbolTag::BV_UDIV.32"), nullptr);
  const Term_* t = tm.make_bv_udiv(x, y);
  Constraints cs = run(e, t);
  const zelk::Symbol* f = tm.signature->get_symbol(".uf.SymbolTag::BV_UDIV.32");
  ASSERT_NE(f, nullptr);
  // The constraint speaks about y = 0 alone; for other divisors the operator keeps its ordinary
  // meaning. The width 32 is part of the function's name, so other widths get functions of their
  // own.
  EXPECT_EQ(
      cs, (Constraints{implies(eq(y, bvn(0, 32)), eq(t, tm.make_uninterpreted_function(f, {x})))}));
}

TEST_F(EncoderTest, FloatingPointMinMaxOfZeros) {
  zelk::FpMinMaxEncoder e(SymbolTag::FP_MIN);
  const zelk::Type* fp = tm.get_fp_type(8, 23);
  const Term_* a = var("a", fp);
  const Term_* b = var("b", fp);
  // With the same argument twice the result is that argument whichever is picked, so there is
  // nothing to constrain. Built raw in case the constructor folds it.
  EXPECT_TRUE(run(e, raw(tm.make_fp_min_symbol(8, 23), {a, a})).empty());
  const Term_* t = tm.make_fp_min(a, b);
  Constraints cs = run(e, t);
  EXPECT_EQ(cs.size(), 2u);
  // The name carries the exponent and significand sizes, so formats do not share a function.
  EXPECT_NE(tm.signature->get_symbol(".uf.SymbolTag::FP_MIN.8_23"), nullptr);
}

TEST_F(EncoderTest, FloatingPointToBitVector) {
  ConstraintEncoder::config cfg;
  // Elimination is not asked for, yet this encoder replaces its term anyway, by the function
  // applied to the rounding mode and argument, and records the step on the stack.
  cfg.fp_to_bv_overflow_uf = true;
  RewriteStack stack;
  ConstraintEncoder enc(&tm, cfg, &stack);
  const zelk::Type* fp = tm.get_fp_type(8, 23);
  const Term_* a = var("a", fp);
  const Term_* t = tm.make_fp_to_sbv(16, tm.make_fprounding_even(), a);
  const Term_* r = enc(eq(t, bvn(3, 16)));
  const zelk::Symbol* f = tm.signature->get_symbol(".uf.SymbolTag::FP_TO_SBV.8_23_16");
  ASSERT_NE(f, nullptr);
  const Term_* u = tm.make_uninterpreted_function(f, {tm.make_fprounding_even(), a});
  // The original equation must appear with the function application in the conversion's place.
  EXPECT_TRUE(has_conjunct(r, eq(u, bvn(3, 16))));
  ASSERT_EQ(stack.size(), 1u);
  EXPECT_EQ((*stack.begin())->src(), t);
  EXPECT_EQ((*stack.begin())->dst(), u);
  // The bounds are searched for in the printed conjuncts, so the test does not fix how the range
  // condition is put together.
  std::string text;
  for (const Term_* c : conjuncts(r)) text += c->to_str();
  EXPECT_NE(
      text.find(tm.make_fp_rat_number(QNumber(-32768), 9, 23, tm.make_fprounding_even())->to_str()),
      std::string::npos);
  EXPECT_NE(
      text.find(tm.make_fp_rat_number(QNumber(32768), 9, 23, tm.make_fprounding_even())->to_str()),
      std::string::npos);
}

// The range test rounds under the term's own mode: at 8 signed bits -128.5
// toward zero is -128 (in range), 127.6 to nearest-even is 128 (out).
TEST_F(EncoderTest, FloatingPointRangeUsesTheRoundedValue) {
  zelk::FpToBvEncoder e(SymbolTag::FP_TO_SBV);
  const zelk::Type* fp = tm.get_fp_type(8, 23);
  const Term_* a = var("a", fp);
  struct Case {
    long num, den;
    bool toward_zero;
    bool constrained;
  };
  // -257/2 is -128.5, and 638/5 is 127.6. The third, -128.6, rounds to -129, below the range; the
  // fourth is exactly 127, the largest value allowed.
  for (Case c : {Case{-257, 2, true, true}, Case{638, 5, false, false},
                 Case{-1286, 10, false, false}, Case{1270, 10, false, true}}) {
    const Term_* rm = c.toward_zero ? tm.make_fprounding_zero() : tm.make_fprounding_even();
    const Term_* t = tm.make_fp_to_sbv(8, rm, a);
    Constraints cs = run(e, t);
    ASSERT_EQ(cs.size(), 1u);
    const Term_* v = tm.make_fp_rat_number(QNumber(c.num, c.den), 8, 23, rm);
    const Term_* r = value_of(cs[0], {a}, {v});
    // Out of range the constraint is simply true and leaves the result free. In range it must
    // reduce to something that still restricts the result.
    EXPECT_EQ(r != tm.true_term, c.constrained) << c.num << "/" << c.den << " " << r->to_str();
  }
  // In (3,4) the largest finite value 15.5 rounds up to 16, past it: an
  // integer still, in range of 8 bits.
  zelk::FpToBvEncoder u(SymbolTag::FP_TO_UBV);
  const Term_* small = var("s", tm.get_fp_type(3, 4));
  const Term_* up = tm.make_fprounding_plus_inf();
  Constraints cs = run(u, tm.make_fp_to_ubv(8, up, small));
  ASSERT_EQ(cs.size(), 1u);
  // 31/2 is the 15.5 named above. A test that rounded within the small format would lose the 16
  // and treat the value as out of range.
  const Term_* r = value_of(cs[0], {small}, {tm.make_fp_rat_number(QNumber(31, 2), 3, 4, up)});
  EXPECT_NE(r, tm.true_term) << r->to_str();
}

// ---- Random formulas -------------------------------------------------------------

class EncoderRandom : public PreprocTest {};

TEST_F(EncoderRandom, EncodedFormulaExtendsEveryModel) {
  // A fixed seed makes the 80 formulas the same in every run, so a failure can be repeated.
  std::mt19937 rng(23);
  ConstraintEncoder::config cfg;
  cfg.eliminate_encoded_terms = true;
  cfg.ite_simplifications = true;
  for (int round = 0; round < 80; ++round) {
    const Term_* f = random_formula(rng, 3);
    // A new stack for each formula, so that the pairs read below belong to this formula alone.
    RewriteStack stack;
    ConstraintEncoder enc(&tm, cfg, &stack);
    const Term_* g = enc(f);
    // The fresh constants and the terms they stand for.
    std::vector<const Term_*> fresh;
    std::vector<const Term_*> stands_for;
    for (auto it = stack.begin(); it != stack.end(); ++it) {
      fresh.push_back((*it)->dst());
      stands_for.push_back((*it)->src());
    }
    std::vector<const Term_*> inputs = constants_of(f);
    // Any constant of the result must be an input or have a recorded step; an unrecorded one would
    // have no value to be given below.
    for (const Term_* k : constants_of(g)) {
      bool known = std::find(inputs.begin(), inputs.end(), k) != inputs.end() ||
                   std::find(fresh.begin(), fresh.end(), k) != fresh.end();
      ASSERT_TRUE(known) << k->to_str();
    }
    for_each_assignment(inputs, [&](const std::vector<const Term_*>& vals) {
      // The model extended by the values of the encoded terms.
      std::vector<const Term_*> all = inputs;
      std::vector<const Term_*> all_vals = vals;
      for (size_t i = 0; i < fresh.size(); ++i) {
        all.push_back(fresh[i]);
        // The fresh constant gets the value of the term it replaced, worked out from the inputs
        // alone.
        all_vals.push_back(value_of(stands_for[i], inputs, vals));
      }
      // Equality checks both directions at once: a model of f extends to one of g, and an
      // assignment that falsifies f still falsifies g. A failed assertion leaves just this lambda
      // call.
      ASSERT_EQ(holds(f, inputs, vals), holds(g, all, all_vals)) << f->to_str();
    });
    // No other model: any values of the fresh constants that satisfy g
    // satisfy f.
    std::vector<const Term_*> all = constants_of(f, g);
    for_each_assignment(all, [&](const std::vector<const Term_*>& vals) {
      // Here the fresh constants take arbitrary values, so g may well be false where f is true.
      // The implication runs one way only.
      if (holds(g, all, vals)) {
        ASSERT_TRUE(holds(f, all, vals)) << f->to_str();
      }
    });
  }
}

}  // namespace
