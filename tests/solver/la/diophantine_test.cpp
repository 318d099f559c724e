/*
 * Checks integer equations and the solver for systems of them, which eliminates variables one by
 * one and brings in fresh ones where no coefficient is 1 or -1. Equations go in under positive
 * ids; batch mode decides them in check(), incremental mode as they are added, with pops undoing
 * the additions. A solvable system yields a model over its free variables, an unsolvable one a
 * list of ids and multipliers. Fixed cases pin exact texts and id orders, while the random runs at
 * the end recompute both kinds of answer from the input equations alone.
 */
#include "solver/la/diophantine.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <random>
#include <sstream>
#include <utility>
#include <vector>

#include "solver/base/termination_test.hpp"

namespace {

using zelk::QNumber;
using zelk::laz::DiophantineSystem;
using IntEquation = zelk::laz::Equation;

// Builds the sum plus k, read as "= 0". A zero k is never added, so a case that needs an explicit
// zero constant has to call add_const itself.
IntEquation ieq(std::initializer_list<std::pair<int, long>> terms, long k) {
  IntEquation e;
  for (const auto& [v, c] : terms) e.add_var(QNumber(c), v);
  if (k != 0) e.add_const(QNumber(k));
  return e;
}

// Hands out ids from `next`, reusing given-back ones last in first out;
// records every call.
struct CountingProvider : zelk::laz::FreshVarProvider {
  // The first id must lie above every variable of the test's equations, or a fresh variable would
  // coincide with an input one.
  explicit CountingProvider(int first) : next(first) {}
  int new_var() override {
    int v;
    if (!freed.empty()) {
      v = freed.back();
      freed.pop_back();
    } else {
      v = next++;
    }
    made.push_back(v);
    return v;
  }
  void free_var(int v) override { freed.push_back(v); }
  int next;
  std::vector<int> made;
  std::vector<int> freed;
};

TEST(IntegerEquation, SubstitutionCombinationTextAndSplit) {
  // 3*x1 + 2*x2 + 5 with x1 := 4*x2 + 1 (definition -x1 + 4*x2 + 1 = 0).
  IntEquation e = ieq({{1, 3}, {2, 2}}, 5);
  // The definition carries x1 with coefficient -1, so adding it 3 times cancels x1: 12 + 2 gives
  // 14*x2 and 3 + 5 gives 8.
  e.substitute_var(1, ieq({{1, -1}, {2, 4}}, 1));
  EXPECT_EQ(e.to_str(), "14*x2 + 8 = 0");
  IntEquation f = ieq({{1, 3}, {2, 2}}, 5);
  f.substitute_var(1, ieq({{1, -1}, {2, 4}}, 0));
  EXPECT_EQ(f.to_str(), "14*x2 + 5 = 0");

  IntEquation g = ieq({{1, 2}, {3, 1}}, 1);
  g.comb_with(ieq({{1, 1}, {2, 1}}, 4), QNumber(-2));  // x1 cancels
  EXPECT_EQ(g.to_str(), "-2*x2 + 1*x3 + -7 = 0");
  IntEquation empty;
  // Combining into an empty equation leaves just the scaled argument: 2 * 3 = 6 and 2 * -1 = -2.
  empty.comb_with(ieq({{2, 3}}, -1), QNumber(2));
  EXPECT_EQ(empty.to_str(), "6*x2 + -2 = 0");
  IntEquation h = ieq({{1, 1}}, 0);
  // This form scales the receiver as well: 3 * x1, then -1 * (x2 + 1).
  h.comb_with(QNumber(3), ieq({{2, 1}}, 1), QNumber(-1));
  EXPECT_EQ(h.to_str(), "3*x1 + -1*x2 + -1 = 0");

  EXPECT_EQ(IntEquation().to_str(), "EMPTY");
  EXPECT_EQ(ieq({}, 4).to_str(), "4 = 0");
  IntEquation t = ieq({{-5, -1}, {3, 2}}, 7);
  EXPECT_EQ(t.to_str(), "-1*x-5 + 2*x3 + 7 = 0");
  std::ostringstream os;
  os << ieq({}, 0);
  EXPECT_EQ(os.str(), "EMPTY");

  struct Split {
    QNumber in;
    bool big;
    const char* whole;
    const char* frac;
  };
  // self_decompose returns the whole part and leaves the fraction in the number. The two
  // representations round differently: -7/2 splits into -3 and -1/2 in the small one, but into -4
  // and 1/2 after to_big(). Both pairs add up to the input, so callers may rely on the sum but not
  // on the sign of the fraction.
  const Split cases[] = {
      {QNumber(-7, 2), false, "-3", "-1/2"}, {QNumber(7, 2), false, "3", "1/2"},
      {QNumber(-7, 2), true, "-4", "1/2"},   {QNumber(5), false, "5", "0"},
      {QNumber(-9, 3), false, "-3", "0"},
  };
  for (const Split& c : cases) {
    QNumber q = c.in;
    if (c.big) q.to_big();
    const QNumber whole = q.self_decompose();
    EXPECT_EQ(whole.to_str(), c.whole) << c.in;
    EXPECT_EQ(q.to_str(), c.frac) << c.in;
  }
  EXPECT_EQ(zelk::gcd(QNumber(-12), QNumber(18)).to_str(), "6");
  // The gcd is non-negative and 0 is its neutral element, which lets expect_refutation fold
  // coefficients starting from zero.
  EXPECT_EQ(zelk::gcd(QNumber(0), QNumber(-5)).to_str(), "5");
}

TEST(Diophantine, WorkedExample) {
  CountingProvider p(10);
  DiophantineSystem d(&p, false);
  ASSERT_TRUE(d.add_equation(1, ieq({{4, 3}, {6, 5}}, -7)));
  ASSERT_TRUE(d.check());
  EXPECT_EQ(p.made, (std::vector<int>{10, 11}));
  EXPECT_TRUE(d.is_artificial_var(10, false));
  EXPECT_TRUE(d.is_artificial_var(11, false));
  EXPECT_FALSE(d.is_artificial_var(4, false));
  EXPECT_FALSE(d.is_artificial_var(0, false));
  EXPECT_FALSE(d.is_artificial_var(-1, true));
  // The fresh variable 10 is itself eliminated later; 11 stays free and becomes the parameter of
  // the whole solution.
  for (int v : {4, 6, 10}) EXPECT_TRUE(d.has_substitution(v)) << v;
  EXPECT_FALSE(d.has_substitution(11));
  d.build_model();
  EXPECT_TRUE(d.is_artificial_var(10, true));
  EXPECT_TRUE(d.is_artificial_var(11, true));
  EXPECT_FALSE(d.is_artificial_var(4, true));
  // Each text is the value of the variable, not a relation containing it: x4 = -5*x11 + 4 and x6 =
  // 3*x11 - 1. Put into 3*x4 + 5*x6 - 7, the x11 terms cancel (-15 + 15) and 12 - 5 - 7 = 0, so
  // any integer x11 gives a solution.
  const std::pair<int, const char*> values[] = {
      {4, "-5*x11 + 4 = 0"}, {6, "3*x11 + -1 = 0"}, {10, "-2*x11 + 1 = 0"}};
  for (const auto& [v, text] : values) {
    IntEquation out;
    ASSERT_TRUE(d.get_model_value(v, &out));
    EXPECT_EQ(out.to_str(), text) << v;
  }
  // A free variable has no value expression: the call returns false and must leave the output
  // argument as it was.
  IntEquation untouched = ieq({{1, 1}}, 0);
  EXPECT_FALSE(d.get_model_value(11, &untouched));
  EXPECT_EQ(untouched.to_str(), "1*x1 = 0");

  // Rewriting a constraint over x4 by the eliminations: 2*x4 + 1 becomes
  // -10*x11 + 9, whose variable part has gcd 10.
  IntEquation out;
  std::vector<int> ids;
  std::vector<QNumber> coeffs;
  QNumber g;
  EXPECT_TRUE(d.apply_substitution(ieq({{4, 2}}, 1), &out, &ids, &g, &coeffs));
  EXPECT_EQ(out.to_str(), "-1*x11 + 9/10 = 0");
  EXPECT_EQ(g.to_str(), "10");
  // The id names the input equation whose elimination was used. The constant 9/10 left after
  // dividing by the gcd is not an integer, so 2*x4 + 1 = 0 has no integer solution.
  EXPECT_EQ(ids, (std::vector<int>{1}));
  EXPECT_EQ(coeffs.size(), 1u);
  zelk::la::Equation extra;
  extra.add_var(QNumber(1), 6);
  extra.add_var(QNumber(-1), 9);
  // x6 - x9 becomes 3*x11 - 1 - x9. The result tells whether anything was replaced, hence false
  // for the equation over x11 alone further down.
  EXPECT_TRUE(d.apply_model(extra));
  EXPECT_EQ(extra.to_str(true), "-1*x9 + 3*x11 + -1 = 0");
  zelk::la::Equation free_only;
  free_only.add_var(QNumber(2), 11);
  EXPECT_FALSE(d.apply_model(free_only));
  EXPECT_EQ(free_only.to_str(true), "2*x11 = 0");
}

TEST(Diophantine, RefutationsAndPivots) {
  {  // The input alone fails the gcd test.
    CountingProvider p(100);
    DiophantineSystem d(&p, false);
    // gcd(2, 4) = 2 does not divide 3, so even batch mode refuses the equation on adding it,
    // before any check().
    EXPECT_FALSE(d.add_equation(1, ieq({{4, 2}, {6, 4}}, -3)));
    std::vector<int> ids;
    std::vector<QNumber> coeffs;
    d.get_unsat_proof(&ids, &coeffs);
    EXPECT_EQ(ids, (std::vector<int>{1}));
    ASSERT_EQ(coeffs.size(), 1u);
    EXPECT_EQ(coeffs[0], 1);
  }
  {  // x4 - x6 = 0 and x4 + x6 - 1 = 0: 2*x6 - 1 plus tags fails.
    CountingProvider p(100);
    DiophantineSystem d(&p, false);
    ASSERT_TRUE(d.add_equation(1, ieq({{4, 1}, {6, -1}}, 0)));
    ASSERT_TRUE(d.add_equation(2, ieq({{4, 1}, {6, 1}}, -1)));
    EXPECT_FALSE(d.check());
    std::vector<int> ids;
    std::vector<QNumber> coeffs;
    d.get_unsat_proof(&ids, &coeffs);
    // Ids and multipliers run in parallel: 1 * (x4 + x6 - 1) - 1 * (x4 - x6) = 2*x6 - 1, and 2
    // does not divide 1.
    EXPECT_EQ(ids, (std::vector<int>{2, 1}));
    ASSERT_EQ(coeffs.size(), 2u);
    EXPECT_EQ(coeffs[0], 1);
    EXPECT_EQ(coeffs[1], -1);
    EXPECT_TRUE(p.made.empty());
  }
  {  // Pivots with coefficient -1 and 1 make no fresh variable.
    CountingProvider p(100);
    DiophantineSystem d(&p, false);
    IntEquation minus = ieq({{1, -1}, {2, 3}}, 2);
    // Starts at a non-zero value so that the 0 expected below proves that decompose wrote it.
    int fresh = 7;
    EXPECT_TRUE(d.decompose(1, minus, &fresh).empty());
    EXPECT_EQ(fresh, 0);
    EXPECT_EQ(minus.to_str(), "-1*x1 + 3*x2 + 2 = 0");
    IntEquation plus = ieq({{1, 1}, {2, 3}}, 2);
    EXPECT_TRUE(d.decompose(1, plus, &fresh).empty());
    // The equation is negated in place, so that the pivot ends up with coefficient -1, the form
    // substitute_var is given for a definition.
    EXPECT_EQ(plus.to_str(), "-1*x1 + -3*x2 + -2 = 0");
    EXPECT_TRUE(p.made.empty());
  }
  {  // Equations that vanish: 3*x4 - 3*x6 after x4 := x6, with a stored 0.
    CountingProvider p(100);
    DiophantineSystem d(&p, true);
    IntEquation a = ieq({{4, -2}, {6, 2}}, 0), b = ieq({{4, 3}, {6, -3}}, 0);
    a.add_const(QNumber());
    b.add_const(QNumber());
    EXPECT_TRUE(d.add_equation(5, a));
    EXPECT_TRUE(d.add_equation(6, b));
  }
  {  // Empty systems.
    CountingProvider p(100);
    DiophantineSystem batch(&p, false), inc(&p, true);
    EXPECT_TRUE(batch.check());
    EXPECT_TRUE(inc.check());
    // Incremental mode decides at once: 2*x1 + 1 = 0 fails here. The check() that follows still
    // returns true, so the refusal has to be taken from this result.
    EXPECT_FALSE(inc.add_equation(3, ieq({{1, 2}}, 1)));
    EXPECT_TRUE(inc.check());  // nothing queued
    std::ostringstream os;
    DiophantineSystem(&p, true).dump_tableau(os);
    EXPECT_EQ(os.str(),
              "BEGIN DIOPHANTINE TABLEAU\nequations:\n\nsubstituted_vars:\n\nsubstituted_eqs:\n"
              "\nvar_queue:\n\nequations_stack:\nEND DIOPHANTINE TABLEAU\n");
  }
  {  // A batch reset gives each fresh variable back once, newest first.
    CountingProvider p(10);
    DiophantineSystem d(&p, false);
    d.add_equation(1, ieq({{4, 3}, {6, 5}}, -7));
    d.check();
    d.reset();
    EXPECT_EQ(p.freed, (std::vector<int>{11, 10}));
    EXPECT_EQ(d.size(), 0u);
    EXPECT_FALSE(d.has_substitution(4));
  }
  {  // No eliminated variable: tags out, the variable part over its gcd.
    CountingProvider p(100);
    DiophantineSystem d(&p, false);
    // Variable -3 is the tag of equation 3. It goes to ids and not into the result, where only 4
    // and 6 are divided by their gcd 2, turning the constant 3 into 3/2.
    IntEquation in = ieq({{-3, 2}, {1, 4}, {2, 6}}, 3);
    IntEquation out;
    std::vector<int> ids;
    QNumber g;
    EXPECT_FALSE(d.apply_substitution(in, &out, &ids, &g, nullptr));
    EXPECT_EQ(ids, (std::vector<int>{3}));
    EXPECT_EQ(g.to_str(), "2");
    EXPECT_EQ(out.to_str(), "2*x1 + 3*x2 + 3/2 = 0");
    IntEquation constant;
    EXPECT_FALSE(d.apply_substitution(ieq({}, 5), &constant, &ids, &g, nullptr));
    // Without variables the gcd is 0, and the constant stays undivided.
    EXPECT_EQ(g.to_str(), "0");
    EXPECT_EQ(constant.to_str(), "5 = 0");
  }
}

TEST(Diophantine, IncrementalPopRestores) {
  CountingProvider p(10);
  DiophantineSystem d(&p, true);
  ASSERT_TRUE(d.add_equation(5, ieq({{1, 1}, {2, -2}}, 0)));  // x1 := 2*x2
  EXPECT_EQ(d.get_last_added_equation(), 5);
  // No coefficient is 1 or -1, so this addition has to make fresh variables, which the pop must
  // then remove.
  ASSERT_TRUE(d.add_equation(6, ieq({{2, 3}, {3, 5}}, -7)));
  EXPECT_EQ(d.get_last_added_equation(), 6);
  EXPECT_FALSE(p.made.empty());
  const std::vector<int> fresh = p.made;
  EXPECT_EQ(d.pop_equation(), 6);
  EXPECT_FALSE(d.has_equation(6));
  for (int t : fresh) {
    EXPECT_FALSE(d.has_equation(-t));
    EXPECT_FALSE(d.is_artificial_var(t, false));
  }
  // Nothing was reused in this test, so equal counts mean that the pop gave back as many ids as
  // were handed out.
  EXPECT_EQ(p.freed.size(), fresh.size());
  EXPECT_FALSE(d.has_substitution(2));
  EXPECT_FALSE(d.has_substitution(3));
  EXPECT_TRUE(d.has_substitution(1));
  EXPECT_EQ(d.get_last_added_equation(), 5);
  EXPECT_EQ(d.pop_equation(), 5);
  // 0 stands for "no equation left", so it can't serve as an equation id.
  EXPECT_EQ(d.get_last_added_equation(), 0);
  EXPECT_EQ(d.size(), 0u);
}

// Polls once and then asks to stop.
struct StopAfter : zelk::TerminationTest {
  explicit StopAfter(int n) : left(n) {}
  void operator()() const override {
    // Throws only on the poll that finds the counter at 0: StopAfter(0) stops the very first one.
    // Later polls count on below zero without throwing.
    if (left-- == 0) throw terminated("stop");
  }
  mutable int left;
};

TEST(Diophantine, TerminationLeavesTheQueue) {
  CountingProvider p(10);
  DiophantineSystem d(&p, false);
  StopAfter stop(0);
  d.set_termination_test(&stop);
  d.add_equation(1, ieq({{4, 3}, {6, 5}}, -7));
  EXPECT_THROW(d.check(), zelk::TerminationTest::terminated);
  // The equation is not added again: the interrupted check must have kept it queued for do_check()
  // to find the elimination of x4.
  stop.left = 100;
  EXPECT_TRUE(d.do_check());
  EXPECT_TRUE(d.has_substitution(4));
}

// Random systems over variables 1..n with small coefficients: a satisfiable
// answer must come with substitutions under which every input equation holds
// for any integer values of the free variables; a refutation must name
// multipliers whose combination has integer coefficients with a gcd that does
// not divide its constant. The incremental runs pop every addition and must
// find the system as it was.
struct RandomSystem {
  int n;
  std::vector<IntEquation> eqs;
};

RandomSystem random_system(std::mt19937& rng) {
  std::uniform_int_distribution<int> nvar(2, 6), neq(1, 4), coeff(-7, 7), konst(-20, 20),
      density(0, 2);
  RandomSystem s;
  s.n = nvar(rng);
  const int m = neq(rng);
  for (int i = 0; i < m; ++i) {
    IntEquation e;
    for (int v = 1; v <= s.n; ++v)
      if (density(rng) != 0) e.add_var(QNumber(coeff(rng)), v);
    // Keeps every equation non-empty when all variables were skipped. With n = 2, the third
    // equation (i = 2) becomes 3*x1 plus its constant.
    if (e.empty()) e.add_var(QNumber(1 + i), 1 + i % s.n);
    e.add_const(QNumber(konst(rng)));
    s.eqs.push_back(e);
  }
  return s;
}

// Values are indexed by variable id, so the equation must not contain tags, whose ids are
// negative.
QNumber eval(const IntEquation& e, const std::vector<QNumber>& value) {
  QNumber s = e.get_const();
  for (const auto& t : e) s.self_addmul(t.coeff, value[static_cast<std::size_t>(t.var)]);
  return s;
}

// id_base is the id under which the first equation of s was added; it turns proof ids back into
// indices.
void expect_refutation(const DiophantineSystem& d, const RandomSystem& s, int id_base) {
  std::vector<int> ids;
  std::vector<QNumber> coeffs;
  d.get_unsat_proof(&ids, &coeffs);
  ASSERT_FALSE(ids.empty());
  IntEquation comb;
  for (std::size_t i = 0; i < ids.size(); ++i)
    comb.comb_with(s.eqs[static_cast<std::size_t>(ids[i] - id_base)], coeffs[i]);
  QNumber g;
  for (const auto& t : comb) {
    // With fractional coefficients the gcd argument would prove nothing, so integrality is
    // required first.
    ASSERT_TRUE(t.coeff.is_integer());
    g = zelk::gcd(g, t.coeff);
  }
  const QNumber k = comb.get_const();
  ASSERT_TRUE(k.is_integer());
  // All variables cancelled: the combination reads k = 0, a contradiction only for a non-zero k.
  if (g.sign() == 0) {
    EXPECT_NE(k.sign(), 0);
  } else {
    QNumber q = k;
    q /= g;
    EXPECT_FALSE(q.is_integer()) << comb.to_str();
  }
}

// top is one past the highest id handed out, so fresh variables get values too.
void expect_solutions(DiophantineSystem& d, const RandomSystem& s, std::mt19937& rng, int top) {
  d.build_model();
  std::uniform_int_distribution<int> pick(-5, 5);
  for (int round = 0; round < 3; ++round) {
    std::vector<QNumber> value(static_cast<std::size_t>(top), QNumber());
    for (int v = 1; v < top; ++v)
      if (!d.has_substitution(v)) value[static_cast<std::size_t>(v)] = QNumber(pick(rng));
    for (int v = 1; v <= s.n; ++v) {
      // Eliminated variables still hold 0 at this point, so a definition evaluates correctly only
      // if build_model has reduced it to free variables. Those return false here and keep their
      // random value.
      IntEquation def;
      if (!d.get_model_value(v, &def)) continue;
      QNumber x = eval(def, value);
      ASSERT_TRUE(x.is_integer());
      value[static_cast<std::size_t>(v)] = x;
    }
    for (const IntEquation& e : s.eqs) EXPECT_EQ(eval(e, value).sign(), 0) << e.to_str();
  }
}

TEST(Diophantine, RandomSystems) {
  std::mt19937 rng(35);
  int sat = 0, unsat = 0;
  for (int iter = 0; iter < 600; ++iter) {
    RandomSystem s = random_system(rng);
    // Batch mode.
    CountingProvider p(s.n + 1);
    DiophantineSystem batch(&p, false);
    bool ok = true;
    for (std::size_t i = 0; i < s.eqs.size() && ok; ++i)
      ok = batch.add_equation(static_cast<int>(i) + 1, s.eqs[i]);
    if (ok) ok = batch.check();
    if (ok) {
      ++sat;
      expect_solutions(batch, s, rng, p.next);
    } else {
      ++unsat;
      expect_refutation(batch, s, 1);
    }

    // Incremental mode gives the same answer; every pop restores.
    CountingProvider q(s.n + 1);
    DiophantineSystem inc(&q, true);
    bool inc_ok = true;
    for (std::size_t i = 0; i < s.eqs.size(); ++i) {
      const int id = static_cast<int>(i) + 1;
      std::vector<bool> before;
      for (int v = 1; v < q.next; ++v) before.push_back(inc.has_substitution(v));
      const std::size_t size_before = inc.size();
      const int last_before = inc.get_last_added_equation();
      // made gains an entry for each id handed out and freed one for each id returned, so without
      // reuse in between the difference comes back to this value only if the pop returns as many
      // ids as the addition took.
      const std::size_t live_before = q.made.size() - q.freed.size();
      // A refused equation is still on the stack: its proof is read first, and the pop after it
      // must return its id as well.
      if (!inc.add_equation(id, s.eqs[i])) {
        inc_ok = false;
        expect_refutation(inc, s, 1);
      }
      // Pop and re-add: the system must be back where it was.
      EXPECT_EQ(inc.pop_equation(), id);
      EXPECT_EQ(inc.size(), size_before);
      EXPECT_EQ(inc.get_last_added_equation(), last_before);
      EXPECT_EQ(q.made.size() - q.freed.size(), live_before);
      for (int v = 1; v < static_cast<int>(before.size()) + 1; ++v)
        EXPECT_EQ(inc.has_substitution(v), before[static_cast<std::size_t>(v - 1)]);
      if (!inc_ok) break;
      ASSERT_TRUE(inc.add_equation(id, s.eqs[i]));
    }
    // Both modes may stop at an early equation, yet the answers are comparable, since a system
    // with an unsolvable part is unsolvable as a whole.
    EXPECT_EQ(inc_ok, ok) << iter;
    if (inc_ok) expect_solutions(inc, s, rng, q.next);
  }
  // Guards against a generator that drifts to one side and leaves either kind of answer hardly
  // tested.
  EXPECT_GT(sat, 100);
  EXPECT_GT(unsat, 100);
}

}  // namespace
