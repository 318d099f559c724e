// Top-level propagation: the propagation call, candidates and their order,
// backtracking and rewrite steps, the substitution checks, and on random
// formulas that the result with its substitutions keeps the models.

#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "preprocessing_test_util.hpp"
#include "solver/base/logger.hpp"
#include "solver/simplification/rewrite_stack.hpp"
#include "solver/preprocessing/toplevel_propagator.hpp"
#include "solver/preprocessing/toplevel_substitutions.hpp"

namespace {

using zelk::RewriteStack;
using zelk::ToplevelPropagator;
using zelk_test::PreprocTest;
using zelk_test::Term_;
namespace tpsubst = zelk::tpsubst;

// Runs a propagator that writes its rewrite steps to a stack and its messages to a string, so
// tests can compare the returned formula, the recorded substitutions, the order of the steps and
// the log.
class PropagatorTest : public PreprocTest {
 protected:
  // The tests look for iteration, candidate and erasure messages, so all sections are switched on
  // and the output goes to log_text.
  PropagatorTest() {
    log.set_stream(log_text);
    log.set_verbosity(2);
    log.enable_all_sections(true);
    tp.set_logger(&log);
  }
  // A conjunction in the order written, untouched by the simplifier.
  const Term_* conj(std::vector<const Term_*> parts) {
    // Needs at least one part. Three parts give and(and(f1, f2), f3); a single part comes back
    // unchanged. The order matters because candidates are collected in it.
    const Term_* f = parts[0];
    for (size_t i = 1; i < parts.size(); ++i) f = raw(tm.and_symbol, {f, parts[i]});
    return f;
  }
  std::vector<const Term_*> stack_sources() {
    std::vector<const Term_*> out;
    for (auto it = stack.begin(); it != stack.end(); ++it) out.push_back((*it)->src());
    return out;
  }

  // Members are destroyed in reverse order, so the propagator goes before the stack and the logger
  // it points to, and the logger before its stream.
  std::ostringstream log_text;
  zelk::Logger log;
  RewriteStack stack;
  ToplevelPropagator tp{&tm, &stack, false, true, true};
};

TEST_F(PropagatorTest, SingleFactBecomesASubstitution) {
  const Term_* x = ivar("x");
  // A limit of 0 means no limit. The equation is used up by the substitution x := 5, so nothing
  // but true remains.
  EXPECT_EQ(tp(eq(x, num(5)), 0), tm.true_term);
  EXPECT_TRUE(tp.is_substituted(x));
  EXPECT_EQ(tp.get_subst_value(x), num(5));
  ASSERT_EQ(stack_sources(), std::vector<const Term_*>{x});
  EXPECT_EQ((*stack.begin())->dst(), num(5));
  EXPECT_NE(log_text.str().find("TOPLEVELPROP - iter: 0\n"), std::string::npos);
  EXPECT_NE(log_text.str().find("TOPLEVELPROP - candidate: x --> 5"), std::string::npos);
}

TEST_F(PropagatorTest, VariableSeenEarlierKeepsItsEquation) {
  const Term_* x = ivar("x");
  const Term_* positive = Not(leq(x, num(0)));
  EXPECT_EQ(tp(positive, 0), positive);
  // The first call already handed out a formula with x in it. Returning true here would lose the
  // link between that x and 3, so the equation is returned although the substitution is recorded.
  EXPECT_EQ(tp(eq(x, num(3)), 0), eq(x, num(3)));
  EXPECT_EQ(tp.get_substitution(x), num(3));
}

TEST_F(PropagatorTest, IterationLimit) {
  const Term_* b = pvar("b");
  const Term_* x = ivar("x");
  const Term_* f = conj({Iff(b, eq(x, num(1))), b});
  // One iteration gets rid of b and leaves x = 1; it takes another to use that equation as well
  // and reach true.
  EXPECT_EQ(tp(f, 1), eq(x, num(1)));
  // New propagators are used because tp has already seen b and x and would keep their equations.
  // With a null stack no rewrite steps are recorded.
  ToplevelPropagator unlimited(&tm, nullptr, false, true, true);
  EXPECT_EQ(unlimited(f, 0), tm.true_term);
  ToplevelPropagator negative(&tm, nullptr, false, true, true);
  EXPECT_EQ(negative(f, -1), tm.true_term);
  EXPECT_EQ(negative.get_substitution(b), tm.true_term);
}

TEST_F(PropagatorTest, CandidatesComposeInDependencyOrder) {
  const Term_* x = ivar("x");
  const Term_* y = ivar("y");
  const Term_* z = ivar("z");
  const Term_* f = conj({eq(z, plus(y, num(1))), eq(y, plus(x, num(2))), eq(x, num(3))});
  EXPECT_EQ(tp(f, 0), tm.true_term);
  // The facts come in the opposite order, but x must be stepped first, then y, which uses x, then
  // z, which uses y. The values follow as y = 3 + 2 = 5 and z = 5 + 1 = 6.
  ASSERT_EQ(stack_sources(), (std::vector<const Term_*>{x, y, z}));
  // The recorded values are resolved (and composed values kept linear).
  EXPECT_EQ(tp.get_subst_value(y), num(5));
  EXPECT_EQ(tp.get_subst_value(z), num(6));
  auto it = stack.begin();
  ++it;
  // The second step is that of y. The step for x lies before it, so its replacement must already
  // be free of x.
  EXPECT_FALSE(mentions((*it)->dst(), x));
}

TEST_F(PropagatorTest, CyclesAreBroken) {
  const Term_* x = ivar("x");
  const Term_* y = ivar("y");
  // x := y + 1 and y := x + 1, collected in that order: y is erased.
  const Term_* xf = raw(tm.int_equal_symbol, {x, raw(tm.int_plus_symbol, {y, num(1)})});
  const Term_* yf = raw(tm.int_equal_symbol, {y, raw(tm.int_plus_symbol, {x, num(1)})});
  // With x := y + 1 put into the second equation, y = (y + 1) + 1 remains, which no integer
  // satisfies.
  EXPECT_EQ(tp(conj({xf, yf}), 1), tm.false_term);
  EXPECT_EQ(stack_sources(), std::vector<const Term_*>{x});
  EXPECT_FALSE(tp.is_substituted(y));
  EXPECT_NE(log_text.str().find("TOPLEVELPROP - erased: y"), std::string::npos);
  // x = x + 1 proposes x := x + 1, which is erased.
  ToplevelPropagator other(&tm, nullptr, false, true, true);
  const Term_* self = raw(tm.int_equal_symbol, {y, raw(tm.int_plus_symbol, {y, num(1)})});
  other(self, 1);
  EXPECT_FALSE(other.is_substituted(y));
}

TEST_F(PropagatorTest, ProtectedTermsStay) {
  const Term_* x = ivar("x");
  const Term_* p = pvar("p");
  tp.set_protected(x);
  tp.set_protected(p);
  EXPECT_EQ(tp(eq(x, num(5)), 0), eq(x, num(5)));
  EXPECT_EQ(tp(p, 0), p);
  // Neither the equation nor the bare fact p, which would otherwise give p := true, leaves a
  // rewrite step.
  EXPECT_EQ(stack.size(), 0u);
}

TEST_F(PropagatorTest, PopForgetsTheSubstitution) {
  const Term_* x = ivar("x");
  // The stack and the propagator keep separate backtrack points, so they are pushed and popped in
  // pairs.
  stack.push_backtrack_point();
  tp.push_backtrack_point();
  tp(eq(x, num(1)), 0);
  EXPECT_TRUE(tp.is_seen(x));
  EXPECT_EQ(tp.get_substitution(x), num(1));
  stack.pop_backtrack_point();
  tp.pop_backtrack_point();
  EXPECT_FALSE(tp.is_seen(x));
  EXPECT_EQ(tp.get_substitution(x), nullptr);
  // Asserted again, x is new again.
  EXPECT_EQ(tp(eq(x, num(2)), 0), tm.true_term);
}

TEST_F(PropagatorTest, SubstitutionsResolveLaterOnes) {
  const Term_* p = pvar("p");
  const Term_* q = pvar("q");
  const Term_* r = pvar("r");
  EXPECT_EQ(tp(Iff(p, And(q, r)), 0), tm.true_term);
  // q occurred in the first formula: its equation comes back.
  EXPECT_EQ(tp(q, 0), q);
  // get_subst_value gives the value as recorded, while get_substitution applies later
  // substitutions too: with q := true, and(q, r) becomes r.
  EXPECT_EQ(tp.get_subst_value(p), And(q, r));
  EXPECT_EQ(tp.get_substitution(p), r);
}

TEST_F(PropagatorTest, PartialDefinitionsKeepTheirEquation) {
  // The first flag is true here, unlike in the fixture, and makes a definition by a division keep
  // its equation.
  ToplevelPropagator keeping(&tm, &stack, true, true, true);
  const Term_* x = rvar("x");
  const Term_* a = rvar("a");
  const Term_* b = rvar("b");
  const Term_* div = tm.make_divide(a, b);
  const Term_* use = Not(leq(x, num(0)));
  const Term_* result = keeping(conj({eq(x, div), use}), 1);
  // The use of x is replaced by the quotient, and the equation is added back behind it, so x stays
  // tied to a / b.
  EXPECT_EQ(result, And(Not(leq(div, num(0))), eq(x, div)));
  // The equation is still in the formula, so x is protected and not picked from it again.
  EXPECT_TRUE(keeping.is_protected(x));
  EXPECT_FALSE(keeping.is_substituted(x));
  EXPECT_EQ(stack.size(), 0u);
}

TEST_F(PropagatorTest, OccursTest) {
  const Term_* y = ivar("y");
  const Term_* old_term = plus(y, num(7));
  const Term_* x = ivar("x");
  // x was created after old_term and so cannot occur in it.
  EXPECT_FALSE(tp.occurs(x, old_term, false));
  EXPECT_TRUE(tp.occurs(y, old_term, false));
  EXPECT_TRUE(tp.occurs(x, times(num(2), plus(x, y)), true));
  // During a candidate search the test answers false: x := x + 1 is proposed.
  const Term_* self = raw(tm.int_equal_symbol, {x, raw(tm.int_plus_symbol, {x, num(1)})});
  std::vector<ToplevelPropagator::TermPair> cands;
  zelk::hsh::HashMap<const Term_*, ToplevelPropagator::TermSet> deps;
  tp.find_candidate_substitutions(self, cands, deps);
  ASSERT_EQ(cands.size(), 1u);
  EXPECT_EQ(cands[0].var, x);
  // The search notes that x depends on itself; erasing such a candidate is left to the propagation
  // call, as CyclesAreBroken shows.
  EXPECT_EQ(deps[x].size(), 1u);
}

TEST_F(PropagatorTest, SecondFactAboutAVariableStays) {
  const Term_* x = ivar("x");
  const Term_* a = ivar("a");
  const Term_* b = ivar("b");
  // With a and b protected, x is the only constant that can be replaced. After x := a the second
  // fact turns into a = b and must not be lost.
  tp.set_protected(a);
  tp.set_protected(b);
  EXPECT_EQ(tp(conj({eq(x, a), eq(x, b)}), 1), eq(a, b));
}

// ---- The checks, called directly --------------------------------------------

class ChecksTest : public PropagatorTest {
 protected:
  // What a check returned together with its three out parameters.
  struct Answer {
    bool ok;
    const Term_* var;
    const Term_* value;
    bool keep;
  };
  Answer ask(ToplevelPropagator::subst_check_fun& c, const Term_* fact) {
    // Preset, so that an output a check leaves alone is compared as null or false and not as an
    // indeterminate value.
    Answer a{false, nullptr, nullptr, false};
    // The check gets the fixture's propagator, so protecting a term between two calls of ask
    // changes the later answer.
    a.ok = c(&tp, &tm, fact, &a.var, &a.value, &a.keep);
    return a;
  }
  // Built raw to keep the sides as written, since the checks try the left side first.
  const Term_* eqraw(const Term_* a, const Term_* b) {
    return raw(tm.make_equality_symbol(zelk::TermManager::sort_of(a)), {a, b});
  }
};

TEST_F(ChecksTest, Equalities) {
  tpsubst::EqSubst check(false);
  const Term_* x = ivar("x");
  const Term_* y = ivar("y");
  Answer a = ask(check, eqraw(x, y));
  EXPECT_TRUE(a.ok && a.var == x && a.value == y && !a.keep);
  tp.set_protected(x);
  a = ask(check, eqraw(x, y));
  // The left side is now protected, so the right one is taken.
  EXPECT_TRUE(a.ok && a.var == y && a.value == x);
  // x is still protected and a number cannot be replaced, so neither side will do.
  EXPECT_FALSE(ask(check, eqraw(num(3), x)).ok);
  const Term_* i = ivar("i");
  const Term_* r = rvar("r");
  a = ask(check, raw(tm.rat_equal_symbol, {i, r}));
  // The real constant takes the integer one as its value; the other way round, i could be given a
  // fraction.
  EXPECT_TRUE(a.ok && a.var == r && a.value == i);
  const Term_* z = ivar("z");
  // Outside a candidate search the occurs test does its work, so z := z + 1 is refused here.
  EXPECT_FALSE(ask(check, eqraw(z, raw(tm.int_plus_symbol, {z, num(1)}))).ok);
}

TEST_F(ChecksTest, BooleanFacts) {
  const Term_* p = pvar("p");
  const Term_* q = pvar("q");
  tpsubst::IffSubst iff;
  tpsubst::NotIffSubst not_iff;
  tpsubst::BoolConstSubst bconst;
  tpsubst::NegBoolConstSubst nbconst;
  Answer a = ask(iff, raw(tm.iff_symbol, {p, q}));
  EXPECT_TRUE(a.ok && a.var == p && a.value == q);
  // Raw terms keep the simplifier from rewriting the negated equivalence before the check sees it.
  a = ask(not_iff, raw(tm.not_symbol, {raw(tm.iff_symbol, {p, q})}));
  EXPECT_TRUE(a.ok && a.var == p && a.value == Not(q));
  a = ask(bconst, p);
  EXPECT_TRUE(a.ok && a.var == p && a.value == tm.true_term);
  a = ask(nbconst, Not(p));
  EXPECT_TRUE(a.ok && a.var == p && a.value == tm.false_term);
  EXPECT_EQ(iff.get_signature(), "IffSubst");
}

TEST_F(ChecksTest, LinearEqualities) {
  tpsubst::RatPolyEqSubst check;
  EXPECT_TRUE(check.is_expensive());
  const Term_* y = ivar("y");
  const Term_* z = ivar("z");
  const Term_* w = ivar("w");
  // Switched off so that both the facts and the expected values keep the shape in which they are
  // built.
  tm.simplification_enabled = false;
  const Term_* f1 = eq(plus(y, times(num(2), z)), num(5));
  Answer a = ask(check, f1);
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.var, y);
  // The other summand moves over with factor -1: y + 2z = 5 gives y = -1 * (2z) + 5.
  EXPECT_EQ(a.value, plus(times(num(-1), times(num(2), z)), num(5)));
  tp.set_protected(z);
  a = ask(check, eq(plus(times(num(-1), y), z), num(5)));
  ASSERT_TRUE(a.ok);
  // With coefficient -1 the signs turn round: -y + z = 5 gives y = z - 5, for instance y = 2 for z
  // = 7.
  EXPECT_EQ(a.value, plus(z, times(num(-1), num(5))));
  tp.set_protected(w);
  // w is protected and y has coefficient 2, so solving for y would need a division: w = 0 would
  // give 5/2, which is no integer.
  EXPECT_FALSE(ask(check, eq(plus(times(num(2), y), w), num(5))).ok);
  tm.simplification_enabled = true;
}

TEST_F(ChecksTest, BitVectorFacts) {
  const Term_* x = bv("x", 8);
  tpsubst::BVSelectEqSubst sel;
  const Term_* high = tm.make_bv_extract(7, 4, x);
  Answer a = ask(sel, eq(high, bvn(5, 4)));
  ASSERT_TRUE(a.ok);
  // The new constant stands for the bits the fact leaves open. Its name is made of the extract's
  // id and the range 3 to 0, and it is looked up after the check has run because the check creates
  // it.
  std::string low_name = ".ruw" + std::to_string(high->get_id()) + "_3_0";
  const Term_* v = tm.make_constant(tm.signature->get_symbol(low_name.c_str()));
  EXPECT_EQ(a.var, x);
  EXPECT_EQ(a.value, tm.make_bv_concat(bvn(5, 4), v));
  // A second call must come back with the same constant for the open bits, not another new one.
  EXPECT_EQ(ask(sel, eq(high, bvn(5, 4))).value, a.value);
  const Term_* low = tm.make_bv_extract(3, 0, x);
  a = ask(sel, eq(low, bvn(5, 4)));
  std::string high_name = ".ruw" + std::to_string(low->get_id()) + "_7_4";
  const Term_* u = tm.make_constant(tm.signature->get_symbol(high_name.c_str()));
  // Now the upper half is open, so the new constant goes in front of the known bits.
  EXPECT_EQ(a.value, tm.make_bv_concat(u, bvn(5, 4)));

  tpsubst::BVZextEqSubst zext;
  a = ask(zext, eq(tm.make_bv_zero_extend(8, x), bvn(300, 16)));
  // x gets the low eight bits of the number: 300 = 256 + 44, so 44.
  EXPECT_TRUE(a.ok && a.var == x && a.value == bvn(44, 8));

  tpsubst::BVDiseqOneSubst diseq;
  const Term_* b = bv("b", 1);
  // One bit has just two values, so being different from 1 fixes b to 0.
  a = ask(diseq, raw(tm.not_symbol, {eqraw(b, bvn(1, 1))}));
  EXPECT_TRUE(a.ok && a.var == b && a.value == bvn(0, 1));
}

TEST_F(ChecksTest, ArrayReads) {
  const zelk::Type* arr = tm.get_array_type(tm.int_type, tm.int_type);
  const Term_* m = var("m", arr);
  const Term_* read = tm.make_array_read(m, num(2));
  tpsubst::ArrayReadEqSubst check;
  Answer a = ask(check, eqraw(read, ivar("k")));
  // What gets replaced is the read term, not a constant, and the check asks for the equation to be
  // kept.
  EXPECT_TRUE(a.ok && a.var == read && a.keep);
  EXPECT_FALSE(ask(check, eqraw(read, tm.make_array_read(m, num(3)))).ok);
}

// ---- Random formulas ----------------------------------------------------------

class PropagationRandom : public PreprocTest {};

TEST_F(PropagationRandom, KeepsModels) {
  std::mt19937 rng(3);
  for (int round = 0; round < 120; ++round) {
    // Must come first in the round: the first call fills bools and words, which the next lines
    // index.
    const Term_* f = random_formula(rng, 3);
    const Term_* word = random_word(rng, 1);
    const Term_* last = rng() % 2 ? bools[rng() % 3] : Not(bools[0]);
    // The equality and the literal give the propagator top-level facts to work on even when f
    // offers none.
    f = And(And(f, eq(words[rng() % 3], word)), last);
    // New in each round, since constants seen in an earlier round would keep their equations.
    ToplevelPropagator tp(&tm, nullptr, false, true, true);
    const Term_* g = tp(f, 0);
    // The result and the definitions of the eliminated constants together.
    const Term_* defs = g;
    for (const Term_* c : constants_of(f)) {
      const Term_* s = tp.get_substitution(c);
      if (s == nullptr) continue;
      // A resolved value that still held its own constant would make the definition below
      // circular.
      ASSERT_FALSE(mentions(s, c));
      defs = And(defs, zelk::TermManager::sort_of(c) == tm.bool_type ? Iff(c, s) : eq(c, s));
    }
    std::vector<const Term_*> vars = constants_of(f, defs);
    for_each_assignment(vars, [&](const std::vector<const Term_*>& vals) {
      // Equal answers under all assignments mean that no model is lost and none is added.
      ASSERT_EQ(holds(f, vars, vals), holds(defs, vars, vals)) << f->to_str();
    });
  }
}

// A fact about some bits of a word defines the word by those bits and new
// constants for the others. With its definitions the result must have the
// input's models once the new constants are chosen freely: every model of
// the input extends to one of the definitions, and no other assignment does.
class PropagationBits : public PreprocTest {};

TEST_F(PropagationBits, FactsAboutBitsKeepModelsUpToTheNewConstants) {
  const Term_* p = pvar("p");
  const Term_* x = bv("x", 3);
  const Term_* y = bv("y", 3);
  const Term_* z = bv("z", 3);
  // The top bit of a 3-bit word, as a word of width 1.
  auto bit2 = [&](const Term_* w) { return tm.make_bv_extract(2, 2, w); };
  // The first two cases reach the bit through p: not p makes the top bit of x 1, and p makes it 0.
  // The third fixes the upper two bits to 10, so x is 4 or 5.
  const std::vector<const Term_*> cases = {
      And(And(Not(p), Iff(p, Not(eq(bit2(x), bvn(1, 1))))), eq(y, z)),
      And(And(p, Iff(p, eq(bit2(x), bvn(0, 1)))), tm.make_bv_ult(x, y)),
      And(eq(tm.make_bv_extract(2, 1, x), bvn(2, 2)), Not(eq(x, y))),
  };
  for (const Term_* f : cases) {
    SCOPED_TRACE(f->to_str());
    ToplevelPropagator tp(&tm, nullptr, false, true, true);
    const Term_* defs = tp(f, 0);
    for (const Term_* c : constants_of(f)) {
      const Term_* s = tp.get_substitution(c);
      if (s != nullptr)
        defs = And(defs, zelk::TermManager::sort_of(c) == tm.bool_type ? Iff(c, s) : eq(c, s));
    }
    const std::vector<const Term_*> vars = constants_of(f);
    std::vector<const Term_*> fresh;
    for (const Term_* k : constants_of(defs)) {
      if (std::find(vars.begin(), vars.end(), k) == vars.end()) fresh.push_back(k);
    }
    // Without new constants the test would no longer cover definitions by bits.
    EXPECT_FALSE(fresh.empty()) << "the word was not defined by its bits";
    for_each_assignment(vars, [&](const std::vector<const Term_*>& vals) {
      // The input's constants are fixed first, which leaves a formula over the new ones alone.
      const Term_* rest = value_of(defs, vars, vals);
      bool extends = false;
      for_each_assignment(fresh, [&](const std::vector<const Term_*>& more) {
        // One fitting choice is enough. In the third case x = 5 and y = 0 extend by setting the
        // open bit to 1, while x = 6 has no extension because its upper bits are 11.
        extends = extends || holds(rest, fresh, more);
      });
      ASSERT_EQ(holds(f, vars, vals), extends);
    });
  }
}

}  // namespace
