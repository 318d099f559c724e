/*
 * Builds the clauses that cut off linear models which disagree with exp, sin or π. Each lemma
 * method first asks the filter, then compares the model values of the terms involved and adds just
 * those clauses the model may falsify, returning how many were kept. General facts (signs, special
 * values, monotonicity, the reduction of a sine into one period) need no numbers from the caller,
 * while tangents, secants and the bounds of π are built from rational enclosures passed in. The
 * facts about reduced sines lean on the range −π ≤ y < π, which is itself stated by a lemma here.
 */
#include "solver/na/trans_axioms.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "solver/na/qarith.hpp"
#include "solver/terms/term.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk::na {

namespace {

// Literal shorthands over one provider: a < b is not(b ≤ a), a > b is
// not(a ≤ b), a ≥ b is b ≤ a, a ≠ b is not(a = b).
struct Lits {
  AxiomsProvider& p;
  TheoryLit lt(const Term_* a, const Term_* b) { return p.make_op(RelOp::LT, a, b); }
  TheoryLit le(const Term_* a, const Term_* b) { return p.make_op(RelOp::LE, a, b); }
  TheoryLit eq(const Term_* a, const Term_* b) { return p.make_op(RelOp::EQ, a, b); }
  // Negates the EQ literal instead of asking for a separate relation, so eq and ne over the same
  // pair are complementary literals.
  TheoryLit ne(const Term_* a, const Term_* b) { return ~p.make_op(RelOp::EQ, a, b); }
  TheoryLit ge(const Term_* a, const Term_* b) { return p.make_op(RelOp::GE, a, b); }
  TheoryLit gt(const Term_* a, const Term_* b) { return p.make_op(RelOp::GT, a, b); }
};

// The test for the clause "not a, or b": it asks whether a may hold in the model while b fails. An
// equivalence therefore takes two calls, mc(a, b) for one direction and mc(b, a) for the converse.
bool mc(lbool a, lbool b) { return AxiomsProvider::may_conflict(a, b, true, false); }
// The three flags are the truth values that would falsify the clause: true for a premise, which
// enters the clause negated, and false for a conclusion. For "a and b imply c" they are true,
// true, false.
bool mc3(lbool a, lbool b, lbool c, bool s1, bool s2, bool s3) {
  return AxiomsProvider::may_conflict(a, b, c, s1, s2, s3);
}

std::string dec(std::uint64_t v) { return std::to_string(v); }

}  // namespace

// One clause through the incremental builder; 1 when it was kept.
#define ZELK_NA_LEMMA(Class, counter, ...)                  \
  [&]() -> std::uint64_t {                                  \
    const std::uint64_t before = counter;                   \
    begin_lemma(out);                                       \
    for (TheoryLit l_ : {__VA_ARGS__}) lemma_add_lit(l_);   \
    end_lemma<Class>(counter, proofs);                      \
    return counter - before;                                \
  }()

// ---- Exponential ---------------------------------------------------------------

ExpAxioms::ExpAxioms(TermManager* tm, ModelEvaluator* evaluator, RationalApproximator* ra)
    : AxiomsProvider(tm, evaluator), approximator(ra) {}

std::uint64_t ExpAxioms::make_initial_lemma(const Term_* e, LemmaSink& out, ProofSink* proofs) {
  // The filter answering true suppresses the lemma. The result is then 0, the same as when the
  // model already satisfies the facts, so a caller cannot tell the two apart from the count.
  if (filter != nullptr && (*filter)(e)) return 0;
  TermManager& tm = *manager;
  Lits L{*this};
  const Term_* x = e->get_child(0);
  const Term_* zero = tm.make_number(0);
  const Term_* one = tm.make_number(1);
  std::uint64_t n = 0;
  if (cmp(e, zero, RelOp::GT) == l_False) {
    // The lemma macro picks up `out` and `proofs` by name from the enclosing method, so each
    // method that uses it must keep these parameter names.
    n += ZELK_NA_LEMMA(ExpLemma, num_initial_lemmas, L.gt(e, zero));
  }
  // x = 0 exactly when exp(x) = 1, split into two clauses of which just the violated one is added.
  // With x = 0 and e = 2 in the model, a holds and b fails, which gives "x ≠ 0 or e = 1"; with x =
  // 2 and e = 1 the converse is added instead.
  lbool a = cmp(x, zero, RelOp::EQ), b = cmp(e, one, RelOp::EQ);
  if (mc(a, b)) n += ZELK_NA_LEMMA(ExpLemma, num_initial_lemmas, L.ne(x, zero), L.eq(e, one));
  if (mc(b, a)) n += ZELK_NA_LEMMA(ExpLemma, num_initial_lemmas, L.ne(e, one), L.eq(x, zero));
  a = cmp(x, zero, RelOp::LT), b = cmp(e, one, RelOp::LT);
  if (mc(a, b)) n += ZELK_NA_LEMMA(ExpLemma, num_initial_lemmas, L.le(zero, x), L.lt(e, one));
  if (mc(b, a)) n += ZELK_NA_LEMMA(ExpLemma, num_initial_lemmas, L.le(one, e), L.lt(x, zero));
  // exp(x) lies strictly above its tangent x + 1 except at x = 0, where both are 1. The premise x
  // ≠ 0 is what allows the strict relation: x = 1 with e = 2 is cut off, since e must exceed 2.
  const Term_* t = tm.make_plus(x, one);
  a = cmp(x, zero, RelOp::NE), b = cmp(e, t, RelOp::GT);
  if (mc(a, b)) n += ZELK_NA_LEMMA(ExpLemma, num_initial_lemmas, L.eq(x, zero), L.gt(e, t));
  if (mc(b, a)) n += ZELK_NA_LEMMA(ExpLemma, num_initial_lemmas, L.le(e, t), L.ne(x, zero));
  return n;
}

std::uint64_t ExpAxioms::make_monotonicity_lemma(const Term_* e1, const Term_* e2,
                                                 LemmaSink& out, ProofSink* proofs) {
  if (filter != nullptr && (*filter)(e1, e2)) return 0;
  Lits L{*this};
  const Term_* x1 = e1->get_child(0);
  const Term_* x2 = e2->get_child(0);
  // Only the order x1 < x2 exposes equal values. With x1 = 1, x2 = 2 and e1 = e2 the first clause
  // below is violated, but with the two terms swapped both comparisons are false and neither
  // clause is added.
  const lbool a = cmp(x1, x2, RelOp::LT), b = cmp(e1, e2, RelOp::LT);
  std::uint64_t n = 0;
  if (mc(a, b)) {
    n += ZELK_NA_LEMMA(ExpLemma, num_monotonicity_lemmas, L.le(x2, x1), L.lt(e1, e2));
  }
  if (mc(b, a)) {
    n += ZELK_NA_LEMMA(ExpLemma, num_monotonicity_lemmas, L.le(e2, e1), L.lt(x1, x2));
  }
  return n;
}

// Proves that the line a·x + b stays strictly below exp everywhere. False means "not proven", not
// "crosses". For a = 1, b = 0 we get g = 1 and 1 < e holds; for a = 3, b = 0 the test 3 < e fails,
// and 3·x does cross exp; for a = 1, b = 1 we get g = 0 and 1 < 1 fails, because x + 1 touches exp
// at 0.
bool ExpAxioms::below_exp(const QNumber& a, const QNumber& b, unsigned precision) {
  // Besides being required by ln a, a positive slope keeps the inversion of a below from dividing
  // by zero. Lines with a zero or negative slope are refused even where they do lie below exp.
  if (a.sign() <= 0) return false;
  // The minimum of exp(x) − a·x − b lies at x = ln a, where it is
  // a·(1 − ln a) − b: positive exactly when a < e^g with g = 1 − b/a. Both
  // sides of g = 1 are compared with the lower end of the enclosure of e^g,
  // the only end that proves the line below exp.
  const QNumber g = QNumber(1) - qmul(b, a.inv());
  // The approximator is local to this call, so the termination test has to be handed to it each
  // time; the one set on the provider does not reach it otherwise.
  PowerSeriesApproximator ps(*approximator);
  ps.set_termination_test(termination_test);
  return a < ps.maclaurin_exp_bounds(g, precision).first;
}

bool ExpAxioms::no_exp_intersection(const QNumber& a, const QNumber& b) {
  // The precision is fixed and independent of the term's own, so a false result may just mean that
  // this enclosure of e^g is too coarse. The tangent lemma has a fallback for that case.
  return below_exp(a, b, 3);
}

std::uint64_t ExpAxioms::make_tangent_lemma(const Term_* e, const QNumber& p,
                                            const QPair& bounds, const QPair& der_bounds,
                                            int precision, LemmaSink& out, ProofSink* proofs) {
  if (filter != nullptr && (*filter)(e)) return 0;
  TermManager& tm = *manager;
  Lits L{*this};
  const Term_* x = e->get_child(0);
  // Slope and value both come from the lower ends of their enclosures. When these are the same
  // number l ≤ e^p, the line l + l·(x − p) is at or below the tangent of exp at ln l, hence below
  // exp for all x.
  QNumber slope = der_bounds.first;
  QNumber intercept = bounds.first - qmul(slope, p);
  if (precision != 0) {
    const unsigned prec = static_cast<unsigned>(precision);
    const QNumber c2 = approximator->approx(intercept, prec, -1);
    // Changing the slope turns the line about its point at x = 0, which lowers one side and raises
    // the other, so no rounding direction is sound by itself and the result must be proven. For
    // intercept 0 and a slope shortened to 2.7, g is 1 and 2.7 < e^1 lets it through if the
    // enclosure is tight enough.
    const QNumber s2 = approximator->approx(slope, prec, intercept.sign() > 0 ? 1 : -1);
    if (no_exp_intersection(s2, intercept)) {
      slope = s2;
    } else {
      // Lowering the intercept moves the whole line away from exp, so this fallback needs no
      // proof, but it must keep the unshortened slope. Taking both short values would leave the
      // pair unproven.
      intercept = c2;
    }
  }
  const Term_* offset = tm.make_number(intercept);
  const Term_* line = tm.make_plus(tm.make_times(tm.make_number(slope), x), offset);
  if (intercept == 1) {
    // The tangent at 0 touches exp there: only the weak relation holds.
    if (cmp(e, line, RelOp::GE) == l_True) return 0;
    return ZELK_NA_LEMMA(ExpLemma, num_tangent_lemmas, L.le(line, e));
  }
  if (cmp(e, line, RelOp::GT) == l_True) return 0;
  return ZELK_NA_LEMMA(ExpLemma, num_tangent_lemmas, L.gt(e, line));
}

std::uint64_t ExpAxioms::make_secant_lemma(const Term_* e, const QNumber& p1,
                                           const QPair& bounds1, const QNumber& p2,
                                           const QPair& bounds2, int precision, LemmaSink& out,
                                           ProofSink* proofs) {
  if (filter != nullptr && (*filter)(e)) return 0;
  TermManager& tm = *manager;
  Lits L{*this};
  const Term_* x = e->get_child(0);
  // lo and hi serve the guards only. The enclosures stay paired with p1 and p2 in the order given,
  // so the secant below must be built from the original points.
  const QNumber& lo = p1 < p2 ? p1 : p2;
  const QNumber& hi = p1 < p2 ? p2 : p1;
  // At 0 the exact value 1 lets the secant meet exp, so the strict conclusion would be false there
  // and the end point is left out. For the points 0 and 1 with upper values 1 and 2.72 the lemma
  // reads e < 1.72·x + 1 for 0 < x ≤ 1; at x = 0 both sides are 1.
  const RelOp op_lo = lo.sign() == 0 ? RelOp::GT : RelOp::GE;
  const RelOp op_hi = hi.sign() == 0 ? RelOp::LT : RelOp::LE;
  QNumber u1 = bounds1.second;
  QNumber u2 = bounds2.second;
  if (precision != 0) {
    // Rounding up only lifts the chord further above the convex curve, so the shortened ends need
    // no check like the one for tangents.
    u1 = approximator->approx(u1, static_cast<unsigned>(precision), 1);
    u2 = approximator->approx(u2, static_cast<unsigned>(precision), 1);
  }
  // The chord bounds exp from above just between its two points; outside them exp rises over it.
  // That is why both range literals belong in the clause.
  const Term_* S = make_secant(manager, x, p1, u1, p2, u2);
  const Term_* nlo = tm.make_number(lo);
  const Term_* nhi = tm.make_number(hi);
  const lbool a = cmp(x, nlo, op_lo), b = cmp(x, nhi, op_hi), c = cmp(e, S, RelOp::LT);
  if (!mc3(a, b, c, true, true, false)) return 0;
  return ZELK_NA_LEMMA(ExpLemma, num_secant_lemmas, ~make_op(op_lo, x, nlo),
                       ~make_op(op_hi, x, nhi), L.lt(e, S));
}

Stats ExpAxioms::get_stats() const {
  return {{"trans_exp_num_initial_lemmas", dec(num_initial_lemmas)},
          {"trans_exp_num_tangent_lemmas", dec(num_tangent_lemmas)},
          {"trans_exp_num_secant_lemmas", dec(num_secant_lemmas)},
          {"trans_exp_num_monotonicity_lemmas", dec(num_monotonicity_lemmas)}};
}

// ---- Sine ----------------------------------------------------------------------

SinAxioms::SinAxioms(TermManager* tm, ModelEvaluator* evaluator, RationalApproximator* ra,
                     const Symbol* shift, const Symbol* pi)
    : AxiomsProvider(tm, evaluator), approximator(ra), shift_symbol(shift), pi_symbol(pi) {}

const Term_* SinAxioms::pi_term() { return manager->make_constant(pi_symbol); }

const Term_* SinAxioms::pi_times(const QNumber& c) {
  // A product of π with a number stays linear in π, so the linear solver can handle these
  // multiples directly.
  const Term_* factor = manager->make_number(c);
  return manager->make_times(pi_term(), factor);
}

std::uint64_t SinAxioms::make_initial_lemma(const Term_* s, LemmaSink& out, ProofSink* proofs) {
  if (filter != nullptr && (*filter)(s)) return 0;
  TermManager& tm = *manager;
  Lits L{*this};
  const Term_* x = s->get_child(0);
  const Term_* zero = tm.make_number(0);
  const Term_* one = tm.make_number(1);
  const Term_* minus_one = tm.make_number(-1);
  std::uint64_t n = 0;
  if (cmp(s, one, RelOp::LE) == l_False) {
    n += ZELK_NA_LEMMA(SinLemma, num_initial_lemmas, L.le(s, one));
  }
  if (cmp(s, minus_one, RelOp::GE) == l_False) {
    n += ZELK_NA_LEMMA(SinLemma, num_initial_lemmas, L.le(minus_one, s));
  }
  // Only one direction is a fact for an unreduced argument: sin(x) = 0 also holds at the other
  // multiples of π, so the converse is left to the lemmas on reduced arguments.
  if (mc(cmp(x, zero, RelOp::EQ), cmp(s, zero, RelOp::EQ))) {
    n += ZELK_NA_LEMMA(SinLemma, num_initial_lemmas, L.ne(x, zero), L.eq(s, zero));
  }
  // sin is odd: sin(x) = −sin(−x). The negation of a negated argument is
  // the argument itself, so the lemma of sin(−x) names sin(x) again instead
  // of a new term, and the chain of new sine terms ends there.
  const Term_* u = tm.make_times(minus_one, x);
  QNumber c;
  if (x->get_arity() == 2 && tm.get_tag(x->get_symbol()) == SymbolTag::TIMES &&
      tm.is_number(x->get_child(0)->get_symbol(), &c)) {
    // For x = 3·z this gives u = −3·z, and the lemma for sin(−3·z) in turn gives 3·z. For x = −1·z
    // it gives z itself rather than 1·z. The pattern relies on the numeric factor being the first
    // child of the product.
    u = c == -1 ? x->get_child(1) : tm.make_times(tm.make_number(c.neg()), x->get_child(1));
  }
  // This may create a sine term that did not exist before, and it does so even when the comparison
  // below then adds no lemma.
  const Term_* w = tm.make_times(minus_one, tm.make_term(s->get_symbol(), {u}));
  if (cmp(s, w, RelOp::EQ) == l_False) {
    n += ZELK_NA_LEMMA(SinLemma, num_initial_lemmas, L.eq(s, w));
  }
  return n;
}

std::uint64_t SinAxioms::make_shift_initial_lemma(const Term_* s, LemmaSink& out,
                                                  ProofSink* proofs) {
  const Term_* y = s->get_child(0);
  // The facts below hold only within one period, so a sine whose argument is not an application of
  // the shift symbol gets none of them.
  if (y->get_symbol() != shift_symbol) return 0;
  if (filter != nullptr && (*filter)(s)) return 0;
  TermManager& tm = *manager;
  Lits L{*this};
  const Term_* zero = tm.make_number(0);
  const Term_* P = pi_term();
  const Term_* nP = tm.make_times(tm.make_number(-1), P);
  const Term_* ny = tm.make_times(tm.make_number(-1), y);
  // This must be a reference: the lemma macro both increments the counter and reads the difference
  // through it, and a copy would leave the statistics unchanged.
  std::uint64_t& k = num_shift_initial_lemmas;
  std::uint64_t n = 0;
  // y < π is tested but is not a literal of the clause. The range lemma of
  // make_shift_invariant_lemma already guarantees it, and a model with y ≥ π is that lemma's to
  // cut off.
  const lbool a1 = cmp(y, zero, RelOp::GT), a2 = cmp(y, P, RelOp::LT),
              a3 = cmp(s, zero, RelOp::GT);
  if (mc3(a1, a2, a3, true, true, false)) {
    n += ZELK_NA_LEMMA(SinLemma, k, L.le(y, zero), L.gt(s, zero));
  }
  if (mc(a3, a1)) n += ZELK_NA_LEMMA(SinLemma, k, L.le(s, zero), L.gt(y, zero));
  // The negative half: sin y < 0 exactly when −π < y < 0. The lower limit has to be a literal
  // here, because y = −π belongs to the range and has sine 0. The converse concludes two bounds
  // and so becomes two clauses.
  const lbool b1 = cmp(y, nP, RelOp::GT), b2 = cmp(y, zero, RelOp::LT),
              b3 = cmp(s, zero, RelOp::LT);
  if (mc3(b1, b2, b3, true, true, false)) {
    n += ZELK_NA_LEMMA(SinLemma, k, L.le(y, nP), L.le(zero, y), L.lt(s, zero));
  }
  if (mc(b3, b1)) n += ZELK_NA_LEMMA(SinLemma, k, L.le(zero, s), L.gt(y, nP));
  if (mc(b3, b2)) n += ZELK_NA_LEMMA(SinLemma, k, L.le(zero, s), L.lt(y, zero));
  const lbool c1 = cmp(s, y, RelOp::LT);
  if (mc(a1, c1)) n += ZELK_NA_LEMMA(SinLemma, k, L.le(y, zero), L.lt(s, y));
  if (mc(c1, a1)) n += ZELK_NA_LEMMA(SinLemma, k, L.le(y, s), L.gt(y, zero));
  const lbool c2 = cmp(s, y, RelOp::GT);
  if (mc(b2, c2)) n += ZELK_NA_LEMMA(SinLemma, k, L.le(zero, y), L.gt(s, y));
  if (mc(c2, b2)) n += ZELK_NA_LEMMA(SinLemma, k, L.le(s, y), L.lt(y, zero));
  // For y < π, sin y = sin(π − y) lies below π − y, the tangent at π. At y = 3 that is 0.1411 <
  // 0.1416. As y < π holds throughout the range, the clause is the bare conclusion.
  const Term_* t1 = tm.make_plus(ny, P);
  const lbool d1 = cmp(s, t1, RelOp::LT);
  if (mc(a2, d1)) n += ZELK_NA_LEMMA(SinLemma, k, L.lt(s, t1));
  // The mirror image at −π: sin y > −y − π, at y = −3 the relation −0.1411 > −0.1416. At y = −π
  // both sides are 0, hence the guard that the bound at π can do without.
  const Term_* t2 = tm.make_plus(ny, nP);
  const lbool d2 = cmp(s, t2, RelOp::GT);
  if (mc(b1, d2)) n += ZELK_NA_LEMMA(SinLemma, k, L.le(y, nP), L.gt(s, t2));
  if (mc(d2, b1)) n += ZELK_NA_LEMMA(SinLemma, k, L.le(s, t2), L.gt(y, nP));
  // Within the range the sine is zero at 0 and −π only; π is not listed because the range excludes
  // it.
  const lbool e1 = cmp(y, zero, RelOp::EQ), e2 = cmp(y, nP, RelOp::EQ),
              e3 = cmp(s, zero, RelOp::EQ);
  if (mc3(e3, e1, e2, true, false, false)) {
    n += ZELK_NA_LEMMA(SinLemma, k, L.ne(s, zero), L.eq(y, zero), L.eq(y, nP));
  }
  if (mc(e1, e3)) n += ZELK_NA_LEMMA(SinLemma, k, L.ne(y, zero), L.eq(s, zero));
  if (mc(e2, e3)) n += ZELK_NA_LEMMA(SinLemma, k, L.ne(y, nP), L.eq(s, zero));
  // Special values: sin = ±1 at ±π/2 only, and ±1/2 at ±π/6 and ±5π/6.
  struct Special {
    long vn, vd;        // the value
    long pn, pd;        // first point, a multiple of π
    long qn, qd;        // second point, or none (qd = 0)
  };
  const Special specials[] = {{1, 1, 1, 2, 0, 0},
                              {-1, 1, -1, 2, 0, 0},
                              {1, 2, 1, 6, 5, 6},
                              {-1, 2, -1, 6, -5, 6}};
  for (const Special& sp : specials) {
    const Term_* v = tm.make_number(QNumber(sp.vn, sp.vd));
    // −π/2 is built as (−P)·(1/2), the others as P·c.
    const Term_* p1 = sp.vn == -1 && sp.vd == 1
                          ? tm.make_times(nP, tm.make_number(QNumber(1, 2)))
                          : pi_times(QNumber(sp.pn, sp.pd));
    const lbool f1 = cmp(s, v, RelOp::EQ), f2 = cmp(y, p1, RelOp::EQ);
    // Single-point rows must leave the loop body here, before a second point with denominator 0 is
    // built.
    if (sp.qd == 0) {
      if (mc(f1, f2)) n += ZELK_NA_LEMMA(SinLemma, k, L.ne(s, v), L.eq(y, p1));
      if (mc(f2, f1)) n += ZELK_NA_LEMMA(SinLemma, k, L.ne(y, p1), L.eq(s, v));
      continue;
    }
    const Term_* p2 = pi_times(QNumber(sp.qn, sp.qd));
    const lbool f3 = cmp(y, p2, RelOp::EQ);
    // A value with two points needs both in one clause: sin y = 1/2 implies y = π/6 or y = 5π/6.
    // The converses are independent facts, one clause per point.
    if (mc3(f1, f2, f3, true, false, false)) {
      n += ZELK_NA_LEMMA(SinLemma, k, L.ne(s, v), L.eq(y, p1), L.eq(y, p2));
    }
    if (mc(f2, f1)) n += ZELK_NA_LEMMA(SinLemma, k, L.ne(y, p1), L.eq(s, v));
    if (mc(f3, f1)) n += ZELK_NA_LEMMA(SinLemma, k, L.ne(y, p2), L.eq(s, v));
  }
  return n;
}

std::uint64_t SinAxioms::make_shift_invariant_lemma(const Term_* s, const Term_* s_shift,
                                                    LemmaSink& out, ProofSink* proofs) {
  if (filter != nullptr && (*filter)(s, s_shift)) return 0;
  TermManager& tm = *manager;
  Lits L{*this};
  const Term_* x = s->get_child(0);
  const Term_* y = s_shift->get_child(0);
  const Term_* P = pi_term();
  const Term_* nP = tm.make_times(tm.make_number(-1), P);
  std::uint64_t& k = num_shift_invariant_lemmas;
  std::uint64_t n = 0;
  // These range and equality clauses are added unless the model definitely satisfies them, a
  // weaker condition than the definite violation that other lemmas wait for. Other clauses on
  // reduced sines leave out range literals on the strength of the first two.
  if (cmp(y, nP, RelOp::GE) != l_True) n += ZELK_NA_LEMMA(SinLemma, k, L.le(nP, y));
  if (cmp(y, P, RelOp::LT) != l_True) n += ZELK_NA_LEMMA(SinLemma, k, L.lt(y, P));
  if (cmp(s, s_shift, RelOp::EQ) != l_True) n += ZELK_NA_LEMMA(SinLemma, k, L.eq(s, s_shift));
  // An argument already in [−π, π) is its own reduction, so y equals x there without any multiple
  // of π.
  if (mc3(cmp(x, nP, RelOp::GE), cmp(x, P, RelOp::LT), cmp(x, y, RelOp::EQ), true, true,
          false)) {
    n += ZELK_NA_LEMMA(SinLemma, k, L.lt(x, nP), L.le(P, x), L.eq(x, y));
  }
  return n;
}

std::uint64_t SinAxioms::make_shift_lemma(const Term_* s, const Term_* s_shift, const QNumber& k,
                                          LemmaSink& out, ProofSink* proofs) {
  if (filter != nullptr && (*filter)(s, s_shift)) return 0;
  TermManager& tm = *manager;
  Lits L{*this};
  const Term_* x = s->get_child(0);
  const Term_* y = s_shift->get_child(0);
  // Here k is the number of the period, not a counter as in the neighbouring methods, and it must
  // be an integer. For k = 1 the clause says that π ≤ x < 3π implies y = x − 2π; a model with x =
  // 7 then needs y ≈ 0.717. The clause is true for any integer k, and one that does not match the
  // model's x just yields no lemma.
  const QNumber two_k = qmul(QNumber(2), k);
  const Term_* P = pi_term();
  const Term_* lo = tm.make_times(tm.make_number(two_k - 1L), P);
  const Term_* hi = tm.make_times(tm.make_number(two_k + 1L), P);
  const Term_* t = tm.make_plus(x, tm.make_times(tm.make_number(two_k.neg()), P));
  if (!mc3(cmp(x, lo, RelOp::GE), cmp(x, hi, RelOp::LT), cmp(y, t, RelOp::EQ), true, true,
           false)) {
    return 0;
  }
  return ZELK_NA_LEMMA(SinLemma, num_shift_lemmas, L.lt(x, lo), L.le(hi, x), L.eq(y, t));
}

std::uint64_t SinAxioms::make_monotonicity_lemma(const Term_* s1, const Term_* s2,
                                                 LemmaSink& out, ProofSink* proofs) {
  if (filter != nullptr && (*filter)(s1, s2)) return 0;
  Lits L{*this};
  const Term_* x1 = s1->get_child(0);
  const Term_* x2 = s2->get_child(0);
  const Term_* nP = pi_times(QNumber(-1));
  const Term_* hP = pi_times(QNumber(1, 2));
  const Term_* nhP = pi_times(QNumber(-1, 2));
  std::uint64_t& k = num_monotonicity_lemmas;
  std::uint64_t n = 0;
  // Unlike the exponential's version, all three cases need x1 < x2 in the model, so terms given in
  // the other order yield nothing.
  const lbool b = cmp(x1, x2, RelOp::LT);
  // The sine rises on [−π/2, π/2]. A model with x1 = 0, x2 = 1, s1 = 0.5 and s2 = 0.4 breaks this
  // clause. The two cases after it cover the falling stretches on either side.
  if (AxiomsProvider::may_conflict(cmp(nhP, x1, RelOp::LE), b, cmp(x2, hP, RelOp::LE),
                                   cmp(s1, s2, RelOp::LT), true, true, true, false)) {
    n += ZELK_NA_LEMMA(SinLemma, k, L.lt(x1, nhP), L.le(x2, x1), L.gt(x2, hP), L.gt(s2, s1));
  }
  if (AxiomsProvider::may_conflict(cmp(nP, x1, RelOp::LE), b, cmp(x2, nhP, RelOp::LE),
                                   cmp(s1, s2, RelOp::GT), true, true, true, false)) {
    n += ZELK_NA_LEMMA(SinLemma, k, L.lt(x1, nP), L.le(x2, x1), L.gt(x2, nhP), L.gt(s1, s2));
  }
  // The upper limit x2 < π is neither tested nor stated, so this clause is true only for reduced
  // arguments.
  if (mc3(cmp(hP, x1, RelOp::LE), b, cmp(s1, s2, RelOp::GT), true, true, false)) {
    n += ZELK_NA_LEMMA(SinLemma, k, L.lt(x1, hP), L.le(x2, x1), L.gt(s1, s2));
  }
  return n;
}

std::uint64_t SinAxioms::make_tangent_lemma(const Term_* s, const QNumber& p,
                                            const QPair& bounds, const QPair& der_bounds,
                                            int precision, LemmaSink& out, ProofSink* proofs) {
  if (filter != nullptr && (*filter)(s)) return 0;
  TermManager& tm = *manager;
  Lits L{*this};
  const Term_* y = s->get_child(0);
  const Term_* zero = tm.make_number(0);
  // At 0 the curvature changes and the tangent is y itself, above the sine on the right and below
  // it on the left. Both sides are stated as exact facts, so the enclosures and the precision are
  // not used.
  if (p.sign() == 0) {
    std::uint64_t n = 0;
    std::uint64_t& k = num_tangent_lemmas;
    lbool a = cmp(y, zero, RelOp::EQ), b = cmp(s, zero, RelOp::EQ);
    if (mc(a, b)) n += ZELK_NA_LEMMA(SinLemma, k, L.ne(y, zero), L.eq(s, zero));
    a = cmp(y, zero, RelOp::GT), b = cmp(s, y, RelOp::LT);
    if (mc(a, b)) n += ZELK_NA_LEMMA(SinLemma, k, L.le(y, zero), L.lt(s, y));
    if (mc(b, a)) n += ZELK_NA_LEMMA(SinLemma, k, L.le(y, s), L.gt(y, zero));
    a = cmp(y, zero, RelOp::LT), b = cmp(s, y, RelOp::GT);
    if (mc(a, b)) n += ZELK_NA_LEMMA(SinLemma, k, L.le(zero, y), L.gt(s, y));
    if (mc(b, a)) n += ZELK_NA_LEMMA(SinLemma, k, L.le(s, y), L.lt(y, zero));
    return n;
  }
  // Convex on [−π, 0] (the sine lies above its tangents there), concave on
  // [0, π) (below them).
  const bool convex = p.sign() < 0;
  QNumber t = der_bounds.second;
  // The value end is taken on the outer side of the arc, which moves the line away from the sine
  // at p: down for a convex arc, up for a concave one.
  QNumber c = (convex ? bounds.first : bounds.second) - qmul(t, p);
  // A shortened slope turns the line about the point, and across the range
  // it would cross the sine (the slope −0.628 of the tangent at −9/4
  // shortened to −2/3 put the line above sin y at y = −2.3, cutting off the
  // root of sin y = −3/4 there). The shortened line is therefore moved
  // outwards (down below a convex arc, up above a concave one) by the most
  // the turn can shift it at any y of the range, |y| < 4, and the intercept
  // is then shortened outwards too.
  if (precision != 0) {
    const unsigned prec = static_cast<unsigned>(precision);
    // Rounding away from zero keeps the sign of the slope, which later decides whether the clause
    // needs a range literal.
    const QNumber short_t = approximator->approx(t, prec, t.sign());
    const QNumber reach = qadd(abs(p), QNumber(4));
    // For p = −9/4 and a slope of −0.628 shortened to −2/3, the turn is about 0.0387 and the reach
    // 25/4, so the margin is about 0.242. With a lower value of −0.778 at p, the intercept goes
    // from −2.278 to about −2.520 before it is shortened.
    const QNumber margin = qmul(abs(short_t - t), reach);
    const QNumber at_p = (convex ? bounds.first : bounds.second) - qmul(short_t, p);
    c = convex ? at_p - margin : qadd(at_p, margin);
    c = approximator->approx(c, prec, convex ? -1 : 1);
    t = short_t;
  }
  const Term_* offset = tm.make_number(c);
  const Term_* line = tm.make_plus(tm.make_times(tm.make_number(t), y), offset);
  const RelOp side = convex ? RelOp::GT : RelOp::LT;
  const TheoryLit concl = make_op(side, s, line);
  // A falling line needs no guard on the sign of y. On the convex side it is at most 0 at y = 0
  // and falls further, while the sine is not negative on [0, π); the concave side mirrors this. It
  // does rely on y being a reduced argument.
  if (t.sign() < 0) {
    if (cmp(s, line, side) == l_True) return 0;
    return ZELK_NA_LEMMA(SinLemma, num_tangent_lemmas, concl);
  }
  // A rising line bounds the sine only on its own side of 0, because it crosses the curve on the
  // other, so the clause carries the sign of y as a premise.
  const lbool a = cmp(y, zero, convex ? RelOp::LT : RelOp::GT);
  const lbool b = cmp(s, line, side);
  if (!mc(a, b)) return 0;
  return ZELK_NA_LEMMA(SinLemma, num_tangent_lemmas,
                       convex ? L.le(zero, y) : L.le(y, zero), concl);
}

std::uint64_t SinAxioms::make_secant_lemma(const Term_* s, const QNumber& p1,
                                           const QPair& bounds1, const QNumber& p2,
                                           const QPair& bounds2, int precision, LemmaSink& out,
                                           ProofSink* proofs) {
  if (filter != nullptr && (*filter)(s)) return 0;
  // Two equal points determine no line.
  if (p1 == p2) return 0;
  TermManager& tm = *manager;
  const Term_* y = s->get_child(0);
  const QNumber& lo = p1 < p2 ? p1 : p2;
  const QNumber& hi = p1 < p2 ? p2 : p1;
  const RelOp op_lo = lo.sign() == 0 ? RelOp::GT : RelOp::GE;
  const RelOp op_hi = hi.sign() == 0 ? RelOp::LT : RelOp::LE;
  const Term_* nlo = tm.make_number(lo);
  const Term_* nhi = tm.make_number(hi);
  const lbool a = cmp(y, nlo, op_lo), b = cmp(y, nhi, op_hi);
  bool convex;
  // Both points must lie on one side of 0, where the curvature does not change; 0 itself counts
  // for either side. Only signs are tested, so the caller has to keep the points within [−π, π].
  if (p1.sign() >= 0 && p2.sign() >= 0) {
    convex = false;
  } else if (p1.sign() <= 0 && p2.sign() <= 0) {
    convex = true;
  } else {
    return 0;
  }
  // On the convex side the secant through upper ends lies above the sine,
  // on the concave side the one through lower ends lies below it.
  QNumber v1 = convex ? bounds1.second : bounds1.first;
  QNumber v2 = convex ? bounds2.second : bounds2.first;
  if (precision != 0) {
    v1 = approximator->approx(v1, static_cast<unsigned>(precision), convex ? 1 : -1);
    v2 = approximator->approx(v2, static_cast<unsigned>(precision), convex ? 1 : -1);
  }
  // For the points 0 and 1 with lower values 0 and 0.84, the concave case yields sin y > 0.84·y
  // for 0 < y ≤ 1. The point 0 is excluded by the strict guard, since both sides are 0 there.
  const Term_* S = make_secant(manager, y, p1, v1, p2, v2);
  const RelOp side = convex ? RelOp::LT : RelOp::GT;
  if (!mc3(a, b, cmp(s, S, side), true, true, false)) return 0;
  return ZELK_NA_LEMMA(SinLemma, num_secant_lemmas, ~make_op(op_lo, y, nlo),
                       ~make_op(op_hi, y, nhi), make_op(side, s, S));
}

Stats SinAxioms::get_stats() const {
  return {{"trans_sin_num_initial_lemmas", dec(num_initial_lemmas)},
          {"trans_sin_num_shift_initial_lemmas", dec(num_shift_initial_lemmas)},
          {"trans_sin_num_shift_invariant_lemmas", dec(num_shift_invariant_lemmas)},
          {"trans_sin_num_shift_lemmas", dec(num_shift_lemmas)},
          {"trans_sin_num_monotonicity_lemmas", dec(num_monotonicity_lemmas)},
          {"trans_sin_num_tangent_lemmas", dec(num_tangent_lemmas)},
          {"trans_sin_num_secant_lemmas", dec(num_secant_lemmas)}};
}

// ---- Pi ------------------------------------------------------------------------

std::uint64_t PiAxioms::make_bounds(const Term_* pi, const QPair& bounds, LemmaSink& out,
                                    ProofSink* proofs) {
  if (filter != nullptr && (*filter)(pi)) return 0;
  TermManager& tm = *manager;
  Lits L{*this};
  const Term_* lo = tm.make_number(bounds.first);
  const Term_* hi = tm.make_number(bounds.second);
  std::uint64_t n = 0;
  // The bounds are unconditional clauses, so both ends must be proven strictly around π. With the
  // bounds 3 and 22/7, a model value of 3.2 adds only the upper one, and a value strictly between
  // them adds nothing; cutting it off takes a narrower enclosure from the caller.
  if (cmp(pi, lo, RelOp::GT) == l_False) {
    n += ZELK_NA_LEMMA(PiBoundsLemma, num_bound_lemmas, L.gt(pi, lo));
  }
  if (cmp(pi, hi, RelOp::LT) == l_False) {
    n += ZELK_NA_LEMMA(PiBoundsLemma, num_bound_lemmas, L.lt(pi, hi));
  }
  return n;
}

Stats PiAxioms::get_stats() const { return {{"trans_pi_num_bound_lemmas", dec(num_bound_lemmas)}}; }

#undef ZELK_NA_LEMMA

}  // namespace zelk::na
