/*
 * Produces clauses that tie a product t = x·y to its factors, since the linear solver is free to
 * give t a value unrelated to theirs. Each lemma method evaluates the relations of a candidate
 * clause in the current model, emits the clause when those values call for it, and returns how
 * many it emitted. make_initial_axioms chains the families that need nothing but t, while the
 * bound, monotonicity and tangent lemmas take further terms or points from the caller. All of them
 * end in emit_or, which keeps sink, proofs and counters in step.
 */
#include "solver/na/mult_axioms.hpp"

#include <string>
#include <vector>

#include "solver/na/qarith.hpp"
#include "solver/terms/term.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk::na {

namespace {

const Term_* first(const Term_* t) { return t->get_child(0); }
const Term_* second(const Term_* t) { return t->get_child(1); }

}  // namespace

MultAxioms::MultAxioms(TermManager* tm, ModelEvaluator* evaluator)
    : AxiomsProvider(tm, evaluator) {}

const Term_* MultAxioms::zero() { return manager->make_number(0); }
const Term_* MultAxioms::one() { return manager->make_number(1); }
// Unlike make_neg this does not look inside v, and unlike make_mul it leaves the simplifier
// setting alone.
const Term_* MultAxioms::minus_one_times(const Term_* v) {
  return manager->make_times(manager->make_number(-1), v);
}
TheoryLit MultAxioms::pos(const Term_* v) { return make_op(RelOp::GT, v, zero()); }
TheoryLit MultAxioms::neg(const Term_* v) { return make_op(RelOp::LT, v, zero()); }
// A missing value counts as not negative, so callers then work with the term itself and the
// premise that it is ≥ 0.
bool MultAxioms::is_neg(const Term_* v) { return cmp(v, zero(), RelOp::LT) == l_True; }

// Builds the clause ¬p1 ∨ … ∨ q1 ∨ … from premises and conclusions. Nothing is written until every
// literal is accepted, so an undefined or constant true literal leaves sink, proofs and counter
// untouched. The bool result is added to the callers' counts as 0 or 1.
template <class L>
bool MultAxioms::emit_or(std::initializer_list<TheoryLit> premises,
                         std::initializer_list<TheoryLit> conclusions, LemmaSink& out,
                         ProofSink* proofs, std::uint64_t& counter) {
  Clause c;
  for (TheoryLit p : premises) {
    if (p.is_undef() || !add_unless_true(*manager, c, p, true)) return false;
  }
  for (TheoryLit q : conclusions) {
    if (q.is_undef() || !add_unless_true(*manager, c, q, false)) return false;
  }
  // The proof copies the clause, so it has to be made before the clause is moved into the sink.
  mkproof<L>(proofs, c);
  out.push_back(std::move(c));
  ++counter;
  return true;
}

template <class L>
bool MultAxioms::emit(std::initializer_list<TheoryLit> premises, TheoryLit conclusion,
                      LemmaSink& out, ProofSink* proofs, std::uint64_t& counter) {
  return emit_or<L>(premises, {conclusion}, out, proofs, counter);
}

// Without `all` the first family that yields a clause ends the round, so later families run only
// when the earlier ones found nothing; with `all` every family runs.
std::uint64_t MultAxioms::make_initial_axioms(bool all, const Term_* t, LemmaSink& out,
                                              ProofSink* proofs) {
  if (filter != nullptr && (*filter)(t)) return 0;
  std::uint64_t n = make_sign_lemma(t, out, proofs);
  if (n > 0 && !all) return n;
  n += make_zero_lemma(t, out, proofs);
  if (n > 0 && !all) return n;
  n += make_neutral_lemma(t, out, proofs);
  if (n > 0 && !all) return n;
  n += make_proportionality_lemma(t, first(t), second(t), out, proofs);
  // For a square the swapped call would be the same call and repeat its clauses.
  if (first(t) != second(t)) n += make_proportionality_lemma(t, second(t), first(t), out, proofs);
  return n;
}

// x·y equals (−x)·(−y), −((−x)·y) and −(x·(−y)), but the linear solver sees the products inside
// these as separate variables. If t is 6 and (−x)·(−y) is 5 in the model, the premise-free clause
// t = (−x)·(−y) is emitted.
std::uint64_t MultAxioms::make_sign_lemma(const Term_* t, LemmaSink& out, ProofSink* proofs) {
  const Term_* x = first(t);
  const Term_* y = second(t);
  const Term_* neg_y = make_neg(y);
  const Term_* both_negated = make_mul(make_neg(x), neg_y);
  const Term_* products[3] = {both_negated,
                              make_neg(make_mul(make_neg(x), y)),
                              make_neg(make_mul(x, make_neg(y)))};
  std::uint64_t n = 0;
  for (const Term_* p : products) {
    // An undefined comparison is skipped too: only two known and different values give a lemma.
    if (cmp(t, p, RelOp::NE) != l_True) continue;
    n += emit<MulSignLemma>({}, make_op(RelOp::EQ, t, p), out, proofs, num_sign);
  }
  return n;
}

// First ties t = 0 to a factor being 0, then ties the sign of t to the signs of the factors. With
// x = 2, y = 3 and t = −1 the model breaks x > 0 ∧ y > 0 → t > 0, and that clause is emitted. In
// each may_conflict call the flags are true for premises and false for conclusions, in the order
// of the values.
std::uint64_t MultAxioms::make_zero_lemma(const Term_* t, LemmaSink& out, ProofSink* proofs) {
  const Term_* x = first(t);
  const Term_* y = second(t);
  const Term_* z = zero();
  const bool square = x == y;
  std::uint64_t n = 0;
  const TheoryLit x0 = make_op(RelOp::EQ, x, z);
  const TheoryLit y0 = make_op(RelOp::EQ, y, z);
  const TheoryLit t0 = make_op(RelOp::EQ, t, z);
  if (may_conflict(cmp(x, z, RelOp::EQ), cmp(t, z, RelOp::EQ), true, false)) {
    n += emit<MulZeroLemma>({x0}, t0, out, proofs, num_zero);
  }
  if (!square && may_conflict(cmp(y, z, RelOp::EQ), cmp(t, z, RelOp::EQ), true, false)) {
    n += emit<MulZeroLemma>({y0}, t0, out, proofs, num_zero);
  }
  if (may_conflict(cmp(t, z, RelOp::EQ), cmp(x, z, RelOp::EQ), cmp(y, z, RelOp::EQ), true, false,
                   false)) {
    // Both conclusions would be the same literal for a square, so one is enough.
    if (square) {
      n += emit<MulZeroLemma>({t0}, x0, out, proofs, num_zero);
    } else {
      n += emit_or<MulZeroLemma>({t0}, {x0, y0}, out, proofs, num_zero);
    }
  }
  const lbool px = cmp(x, z, RelOp::GT), py = cmp(y, z, RelOp::GT), pt = cmp(t, z, RelOp::GT);
  const lbool nx = cmp(x, z, RelOp::LT), ny = cmp(y, z, RelOp::LT), nt = cmp(t, z, RelOp::LT);
  // A square is positive for either sign of x, and the rules for factors of different sign have no
  // use here. A negative t at x = 0 is already ruled out by x = 0 → t = 0 above.
  if (square) {
    if (may_conflict(px, pt, true, false)) {
      n += emit<MulZeroLemma>({pos(x)}, pos(t), out, proofs, num_zero);
    }
    if (may_conflict(nx, pt, true, false)) {
      n += emit<MulZeroLemma>({neg(x)}, pos(t), out, proofs, num_zero);
    }
    return n;
  }
  // This clause and the next together allow t > 0 only with both factors positive or both
  // negative: x > 0 forces y > 0 through the second, x < 0 forces y < 0 through the first, and x =
  // 0 would need both.
  if (may_conflict(pt, ny, px, true, false, false)) {
    n += emit_or<MulZeroLemma>({pos(t)}, {neg(y), pos(x)}, out, proofs, num_zero);
  }
  if (may_conflict(pt, nx, py, true, false, false)) {
    n += emit_or<MulZeroLemma>({pos(t)}, {neg(x), pos(y)}, out, proofs, num_zero);
  }
  if (may_conflict(px, py, pt, true, true, false)) {
    n += emit<MulZeroLemma>({pos(x), pos(y)}, pos(t), out, proofs, num_zero);
  }
  if (may_conflict(nx, ny, pt, true, true, false)) {
    n += emit<MulZeroLemma>({neg(x), neg(y)}, pos(t), out, proofs, num_zero);
  }
  // This pair does the same for t < 0: one clause asks for a negative factor, the other for a
  // positive one, so the signs must differ.
  if (may_conflict(nt, ny, nx, true, false, false)) {
    n += emit_or<MulZeroLemma>({neg(t)}, {neg(y), neg(x)}, out, proofs, num_zero);
  }
  if (may_conflict(nt, px, py, true, false, false)) {
    n += emit_or<MulZeroLemma>({neg(t)}, {pos(x), pos(y)}, out, proofs, num_zero);
  }
  if (may_conflict(px, ny, nt, true, true, false)) {
    n += emit<MulZeroLemma>({pos(x), neg(y)}, neg(t), out, proofs, num_zero);
  }
  if (may_conflict(nx, py, nt, true, true, false)) {
    n += emit<MulZeroLemma>({neg(x), pos(y)}, neg(t), out, proofs, num_zero);
  }
  return n;
}

std::uint64_t MultAxioms::make_neutral_lemma(const Term_* t, LemmaSink& out, ProofSink* proofs) {
  std::uint64_t n = 0;
  const Term_* factors[2] = {first(t), second(t)};
  // In a square both rounds would see the same pair of factors.
  const int rounds = factors[0] == factors[1] ? 1 : 2;
  for (int r = 0; r < rounds; ++r) {
    // Round 0: x = 1 → t = y and y = 0 → t = y; round 1 with x and y swapped.
    const Term_* x = factors[r];
    const Term_* y = factors[1 - r];
    const lbool x1 = cmp(x, one(), RelOp::EQ);
    const lbool y0 = cmp(y, zero(), RelOp::EQ);
    const lbool ty = cmp(t, y, RelOp::EQ);
    const TheoryLit lx1 = make_op(RelOp::EQ, x, one());
    const TheoryLit ly0 = make_op(RelOp::EQ, y, zero());
    const TheoryLit lty = make_op(RelOp::EQ, t, y);
    if (may_conflict(x1, ty, true, false)) {
      n += emit<MulNeutralLemma>({lx1}, lty, out, proofs, num_neutral);
    }
    if (may_conflict(y0, ty, true, false)) {
      n += emit<MulNeutralLemma>({ly0}, lty, out, proofs, num_neutral);
    }
    // The converse: t = y → x = 1 ∨ y = 0. With x = 3, y = 2 and t = 2 both conclusions are false
    // and the clause is violated. The flags follow the argument order here, so the premise comes
    // last.
    if (may_conflict(x1, y0, ty, false, false, true)) {
      n += emit_or<MulNeutralLemma>({lty}, {lx1, ly0}, out, proofs, num_neutral);
    }
  }
  return n;
}

// Compares |t| with |b| according to whether |a| is at least or at most 1. The absolute values are
// written as A, B and T, each the term or its negation by the signs in the model. For a = −2, b =
// 3, t = −2 this gives A = 2, B = 3, T = 2; A ≥ 1 holds but T ≥ B does not, so the clause for that
// case is emitted.
std::uint64_t MultAxioms::make_proportionality_lemma(const Term_* t, const Term_* a,
                                                     const Term_* b, LemmaSink& out,
                                                     ProofSink* proofs) {
  const bool na = is_neg(a);
  const bool nb = is_neg(b);
  const Term_* A = na ? minus_one_times(a) : a;
  const Term_* B = nb ? minus_one_times(b) : b;
  // T is negated when exactly one factor is, which keeps T = A·B.
  const Term_* T = na != nb ? minus_one_times(t) : t;
  // A and B are known to be non-negative only in the current model, so both facts must be premises
  // for the clauses to hold elsewhere.
  const TheoryLit pa = make_op(RelOp::LE, zero(), A);
  const TheoryLit pb = make_op(RelOp::LE, zero(), B);
  {
    // A trial run: if either premise is constant false, every clause below would be trivially
    // true, so the method stops before building them. The prefix itself is thrown away.
    Clause prefix;
    if (!add_unless_true(*manager, prefix, pa, true) ||
        !add_unless_true(*manager, prefix, pb, true)) {
      return 0;
    }
  }
  std::uint64_t n = 0;
  const lbool bz = cmp(b, zero(), RelOp::EQ);
  const TheoryLit lbz = make_op(RelOp::EQ, b, zero());
  // The same three lemmas for T ≥ B against A ≥ 1 and for T ≤ B against A ≤ 1.
  for (RelOp op : {RelOp::GE, RelOp::LE}) {
    const lbool tB = cmp(T, B, op);
    const lbool A1 = cmp(A, one(), op);
    const TheoryLit ltB = make_op(op, T, B);
    const TheoryLit lA1 = make_op(op, A, one());
    if (may_conflict(A1, tB, true, false)) {
      n += emit<MulProportionalityLemma>({pa, pb, lA1}, ltB, out, proofs, num_proportionality);
    }
    if (may_conflict(bz, tB, true, false)) {
      n += emit<MulProportionalityLemma>({pa, pb, lbz}, ltB, out, proofs, num_proportionality);
    }
    // The way back needs b = 0 as an alternative, since then T and B are both 0 and say nothing
    // about A.
    if (may_conflict(tB, A1, bz, true, false, false)) {
      n += emit_or<MulProportionalityLemma>({pa, pb, ltB}, {lA1, lbz}, out, proofs,
                                            num_proportionality);
    }
  }
  return n;
}

// Derives |m1| ≤ |m2|, or the strict form, from the factors of m1 being no larger in absolute
// value than those of m2. The general case below treats m1 only as the smaller product, so the
// other direction needs a call with the arguments swapped.
std::uint64_t MultAxioms::make_monotonicity_lemma(const Term_* m1, const Term_* m2,
                                                  LemmaSink& out, ProofSink* proofs) {
  if (filter != nullptr && (*filter)(m1, m2)) return 0;
  // Sorting by absolute value lets small be compared with small and large with large. For 5·2 and
  // 3·6 the pairs become 2 ≤ 3 and 5 ≤ 6, whereas the written order would fail on 5 ≤ 3. When a
  // value is missing the written order stays.
  auto order = [this](const Term_* m, const Term_*& lo, const Term_*& hi) {
    const bool swap = evaluator->cmp_model(first(m), second(m), RelOp::GT, true) == l_True;
    lo = swap ? second(m) : first(m);
    hi = swap ? first(m) : second(m);
  };
  const Term_ *a1, *b1, *a2, *b2;
  order(m1, a1, b1);
  order(m2, a2, b2);

  // A common factor reduces the comparison to a bound lemma on the others.
  const Term_* common = nullptr;
  const Term_* u = nullptr;
  const Term_* v = nullptr;
  if (a1 == a2) {
    common = a1, u = b1, v = b2;
  } else if (a1 == b2) {
    common = a1, u = b1, v = a2;
  } else if (b1 == a2) {
    common = b1, u = a1, v = b2;
  } else if (b1 == b2) {
    common = b1, u = a1, v = a2;
  }
  if (common != nullptr) {
    // make_bound_lemma counts its clauses in num_bound; they are moved to num_monotonicity so that
    // each is counted once. If it emits none, num_bound has not changed and the general case is
    // tried.
    const std::uint64_t saved = num_bound;
    const std::uint64_t k = make_bound_lemma(common, u, v, make_op(RelOp::LT, u, v), RelOp::LT,
                                             m1, m2, out, proofs);
    if (k > 0) {
      num_bound = saved;
      num_monotonicity += k;
      return k;
    }
  }

  const bool n_a1 = is_neg(a1), n_b1 = is_neg(b1), n_a2 = is_neg(a2), n_b2 = is_neg(b2);
  const Term_* A1 = n_a1 ? minus_one_times(a1) : a1;
  const Term_* B1 = n_b1 ? minus_one_times(b1) : b1;
  const Term_* A2 = n_a2 ? minus_one_times(a2) : a2;
  const Term_* B2 = n_b2 ? minus_one_times(b2) : b2;
  const Term_* M1 = n_a1 != n_b1 ? minus_one_times(m1) : m1;
  const Term_* M2 = n_a2 != n_b2 ? minus_one_times(m2) : m2;
  // Fixes the sign under which a factor or its negation is the absolute value. Without it the
  // clause would be false in models where that factor has the other sign.
  auto weak = [this](const Term_* v, bool n) {
    return n ? make_op(RelOp::LT, v, zero()) : make_op(RelOp::GE, v, zero());
  };
  // Also excludes 0, which a strict conclusion needs: with |a1| = 1, |a2| = 2 and b1 = b2 = 0 both
  // products are 0, and M1 < M2 fails although A1 < A2 and B1 ≤ B2 hold.
  auto strict = [this](const Term_* v, bool n) {
    return n ? make_op(RelOp::LT, v, zero()) : make_op(RelOp::GT, v, zero());
  };
  std::uint64_t n = 0;
  if (may_conflict(cmp(A1, A2, RelOp::LE), cmp(B1, B2, RelOp::LE), cmp(M1, M2, RelOp::LE), true,
                   true, false)) {
    n += emit<MulMonotonicityLemma>(
        {weak(a1, n_a1), weak(b1, n_b1), weak(a2, n_a2), weak(b2, n_b2),
         make_op(RelOp::LE, A1, A2), make_op(RelOp::LE, B1, B2)},
        make_op(RelOp::LE, M1, M2), out, proofs, num_monotonicity);
  }
  // A strict sign premise on a factor that is 0 in the model is false there:
  // the lemma would already hold, and handing it out again and again would
  // refine nothing while the search keeps coming back to the same model.
  auto nonzero = [this](const Term_* v) { return cmp(v, zero(), RelOp::EQ) != l_True; };
  if (nonzero(b1) && nonzero(b2) &&
      may_conflict(cmp(A1, A2, RelOp::LT), cmp(B1, B2, RelOp::LE), cmp(M1, M2, RelOp::LT), true,
                   true, false)) {
    n += emit<MulMonotonicityLemma>(
        {weak(a1, n_a1), strict(b1, n_b1), weak(a2, n_a2), strict(b2, n_b2),
         make_op(RelOp::LT, A1, A2), make_op(RelOp::LE, B1, B2)},
        make_op(RelOp::LT, M1, M2), out, proofs, num_monotonicity);
  }
  // The mirror case, with the strict step between the b factors, so now a1 and a2 must not be 0.
  // For a1 = 2, a2 = −2, b1 = 3, b2 = 4 it demands 6 < 8 of the absolute products.
  if (nonzero(a1) && nonzero(a2) &&
      may_conflict(cmp(A1, A2, RelOp::LE), cmp(B1, B2, RelOp::LT), cmp(M1, M2, RelOp::LT), true,
                   true, false)) {
    n += emit<MulMonotonicityLemma>(
        {strict(a1, n_a1), weak(b1, n_b1), strict(a2, n_a2), weak(b2, n_b2),
         make_op(RelOp::LE, A1, A2), make_op(RelOp::LT, B1, B2)},
        make_op(RelOp::LT, M1, M2), out, proofs, num_monotonicity);
  }
  return n;
}

// A binary product without a value of its own is computed from its factors, recursively: u = 2 and
// v = −3 give −6 for u·v. One factor without a value makes the whole fail.
bool MultAxioms::factor_value(const Term_* x, QNumber& out) {
  if (evaluator->get_model(x, out)) return true;
  const Symbol* s = x->get_symbol();
  if ((s != manager->rat_times_symbol && s != manager->int_times_symbol) || x->get_arity() != 2) {
    return false;
  }
  QNumber a;
  QNumber b;
  if (!factor_value(first(x), a) || !factor_value(second(x), b)) return false;
  out = a;
  out *= b;
  return true;
}

// Multiplies `y op z` by x, or divides x back out; m1 has to be x·y, m2 x·z and lit the literal
// for `y op z`. For x = −2, y = 1, z = 3 and ≤ the relation turns into m1 ≥ m2; if the model has
// m1 = −7 and m2 = −6, the clause x < 0 ∧ y ≤ z → m1 ≥ m2 is emitted.
std::uint64_t MultAxioms::make_bound_lemma(const Term_* x, const Term_* y, const Term_* z,
                                           TheoryLit lit, RelOp op, const Term_* m1,
                                           const Term_* m2, LemmaSink& out, ProofSink* proofs) {
  if (filter != nullptr && (*filter)(x, y, z)) return 0;
  // A numeral times a term is already linear, so there is nothing to refine.
  if (manager->is_number(x->get_symbol(), nullptr)) return 0;
  QNumber vx;
  // At x = 0 neither strict sign premise holds, so no clause built here could be violated.
  if (!factor_value(x, vx) || vx.sign() == 0) return 0;
  const int s = vx.sign();
  const TheoryLit sign = s < 0 ? neg(x) : pos(x);
  const RelOp f = s > 0 ? op : la::LinearTerm::flip_op(op);
  const lbool rel = cmp(y, z, op);
  const lbool prod = cmp(m1, m2, f);
  const TheoryLit h = make_op(f, m1, m2);
  if (h.is_undef() || lit.is_undef()) return 0;
  std::uint64_t n = 0;
  // Both relations need a value; unlike may_conflict this does not accept a clause that is merely
  // unit.
  if (rel == l_True && prod == l_False) {
    n += emit<MulBoundLemma>({sign, lit}, h, out, proofs, num_bound);
  }
  if (prod == l_True && rel == l_False) {
    // Dividing back needs the strict sign of x: with x = 0 both products
    // are 0 and every non-strict relation between them holds, whatever y
    // and z are, so a weak sign premise would make the clause false there.
    n += emit<MulBoundLemma>({h, sign}, lit, out, proofs, num_bound);
  }
  return n;
}

// Builds b·x + a·y − a·b, which differs from x·y by exactly (x − a)·(y − b). For a = 2, b = 3, x =
// 4, y = 5 the plane gives 12 + 10 − 6 = 16 and the product 20, a difference of 2·2.
const Term_* MultAxioms::make_tangent_plane(const Term_* t, const QNumber& a, const QNumber& b) {
  TermManager& tm = *manager;
  const Term_* na = tm.make_number(a);
  const Term_* nb = tm.make_number(b);
  const Term_* constant = tm.make_number(qmul(a, b).neg());
  const Term_* by_second = tm.make_times(na, second(t));
  return tm.make_plus(tm.make_plus(tm.make_times(nb, first(t)), by_second), constant);
}

// Emits the product's exact value on the lines x = a and y = b, and beside them the side of the
// tangent plane on which t must lie. With `check` false the model is not consulted and every
// clause for the given shape is offered; the filter still applies.
std::uint64_t MultAxioms::make_tangent_lemma(const Term_* t, const QNumber& a, const QNumber& b,
                                             bool check, LemmaSink& out, ProofSink* proofs) {
  if (filter != nullptr && (*filter)(t)) return 0;
  TermManager& tm = *manager;
  const Term_* x = first(t);
  const Term_* y = second(t);
  const Term_* na = tm.make_number(a);
  const Term_* nb = tm.make_number(b);
  auto guard2 = [&](lbool v1, lbool v2) { return !check || may_conflict(v1, v2, true, false); };
  auto guard3 = [&](lbool v1, lbool v2, lbool v3) {
    return !check || may_conflict(v1, v2, v3, true, true, false);
  };
  std::uint64_t n = 0;
  const Term_* ay = tm.make_times(na, y);
  if (guard2(cmp(x, na, RelOp::EQ), cmp(t, ay, RelOp::EQ))) {
    n += emit<MulTangentLemma>({make_op(RelOp::EQ, x, na)}, make_op(RelOp::EQ, t, ay), out,
                               proofs, num_tangent);
  }
  const bool square = x == y;
  // For a square with a = b this would repeat the clause above.
  if (!(square && a == b)) {
    const Term_* bx = tm.make_times(nb, x);
    if (guard2(cmp(y, nb, RelOp::EQ), cmp(t, bx, RelOp::EQ))) {
      n += emit<MulTangentLemma>({make_op(RelOp::EQ, y, nb)}, make_op(RelOp::EQ, t, bx), out,
                                 proofs, num_tangent);
    }
  }
  const Term_* T = make_tangent_plane(t, a, b);
  const TheoryLit x_lt = make_op(RelOp::LT, x, na), x_gt = make_op(RelOp::GT, x, na);
  const TheoryLit y_lt = make_op(RelOp::LT, y, nb), y_gt = make_op(RelOp::GT, y, nb);
  const TheoryLit t_lt = make_op(RelOp::LT, t, T), t_gt = make_op(RelOp::GT, t, T);
  // The guards use the non-strict relations although the clauses carry strict ones, so a model
  // sitting on the tangent point still gets the planes around it. With x = a = 2, y = b = 3 and t
  // = 5 the plane is 6, and both clauses with t > T are emitted.
  const lbool xle = cmp(x, na, RelOp::LE), xge = cmp(x, na, RelOp::GE);
  const lbool yle = cmp(y, nb, RelOp::LE), yge = cmp(y, nb, RelOp::GE);
  const lbool tge = cmp(t, T, RelOp::GE), tle = cmp(t, T, RelOp::LE);
  if (square && a == b) {
    // Here t − T is (x − a)², which is positive on either side of a.
    if (guard2(xle, tge)) n += emit<MulTangentLemma>({x_lt}, t_gt, out, proofs, num_tangent);
    if (guard2(xge, tge)) n += emit<MulTangentLemma>({x_gt}, t_gt, out, proofs, num_tangent);
  } else if (square && a < b) {
    // Here y is x and t − T is (x − a)·(x − b), negative strictly between a and b and positive
    // outside. For a = 1, b = 3 the plane is 4·x − 3: at x = 2 it gives 5 > 4, at x = 4 it gives
    // 13 < 16.
    if (guard3(xge, yle, tle)) {
      n += emit<MulTangentLemma>({x_gt, y_lt}, t_lt, out, proofs, num_tangent);
    }
    if (guard2(xle, tge)) n += emit<MulTangentLemma>({x_lt}, t_gt, out, proofs, num_tangent);
    if (guard2(yge, tge)) n += emit<MulTangentLemma>({y_gt}, t_gt, out, proofs, num_tangent);
  } else if (square) {
    // The same with the ends exchanged: the interval now runs from b to a.
    if (guard3(xle, yge, tle)) {
      n += emit<MulTangentLemma>({x_lt, y_gt}, t_lt, out, proofs, num_tangent);
    }
    if (guard2(xge, tge)) n += emit<MulTangentLemma>({x_gt}, t_gt, out, proofs, num_tangent);
    if (guard2(yle, tge)) n += emit<MulTangentLemma>({y_lt}, t_gt, out, proofs, num_tangent);
  } else {
    // With the factors on opposite sides of the point (x − a)·(y − b) is negative and t lies below
    // the plane; on the same side it is positive and t lies above.
    if (guard3(xle, yge, tle)) {
      n += emit<MulTangentLemma>({x_lt, y_gt}, t_lt, out, proofs, num_tangent);
    }
    if (guard3(xge, yle, tle)) {
      n += emit<MulTangentLemma>({x_gt, y_lt}, t_lt, out, proofs, num_tangent);
    }
    if (guard3(xle, yle, tge)) {
      n += emit<MulTangentLemma>({x_lt, y_lt}, t_gt, out, proofs, num_tangent);
    }
    if (guard3(xge, yge, tge)) {
      n += emit<MulTangentLemma>({x_gt, y_gt}, t_gt, out, proofs, num_tangent);
    }
  }
  return n;
}

// Divides f out of the product tree m once, by pointer comparison: (x·y)·x without x gives y·x. If
// f is m itself the result is 1, and if f does not occur the factors of m are multiplied together
// again.
const Term_* MultAxioms::remove_factor(const Term_* m, const Term_* f) {
  TermManager& tm = *manager;
  const Term_* result = tm.make_number(1);
  std::vector<const Term_*> stack{m};
  bool dropped = false;
  while (!stack.empty()) {
    const Term_* s = stack.back();
    stack.pop_back();
    // Tested before a product is split, so f may itself be a product inside m.
    if (!dropped && s == f) {
      dropped = true;
      continue;
    }
    const Symbol* sym = s->get_symbol();
    // Once f has been dropped, remaining subproducts are multiplied in whole.
    if (!dropped && (sym == tm.rat_times_symbol || sym == tm.int_times_symbol)) {
      // The second factor is pushed first so that the first is popped first and factors are
      // visited from left to right.
      stack.push_back(second(s));
      stack.push_back(first(s));
      continue;
    }
    result = tm.make_times(result, s);
  }
  return result;
}

// Monotonicity clauses obtained through a common factor appear under monotonicity, not under
// bound.
Stats MultAxioms::get_stats() const {
  return {{"num_zero_lemmas", std::to_string(num_zero)},
          {"num_sign_lemmas", std::to_string(num_sign)},
          {"num_neutral_lemmas", std::to_string(num_neutral)},
          {"num_proportionality_lemmas", std::to_string(num_proportionality)},
          {"num_bound_lemmas", std::to_string(num_bound)},
          {"num_tangent_lemmas", std::to_string(num_tangent)},
          {"num_monotonicity_lemmas", std::to_string(num_monotonicity)}};
}

}  // namespace zelk::na
