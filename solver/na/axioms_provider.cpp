/*
 * Turns relations between terms into literals, collects them into clauses, and judges from model
 * values whether a clause is worth building. Everything is reduced to two kinds of atom, ≤ and =,
 * with the literal's sign carrying the rest. A clause is filled either in a caller's own vector
 * through add_unless_true or in place in a sink through begin_lemma, lemma_add_lit and end_lemma.
 * That second route keeps its state in open_lemma, so the three calls must come in this order.
 */
#include "solver/na/axioms_provider.hpp"

#include "solver/na/qarith.hpp"
#include "solver/terms/term.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk::na {

namespace {


bool expected(lbool v, bool s) { return v == (s ? l_True : l_False); }

}  // namespace

// The setting is saved before it is cleared, so scopes nest: an inner one saves false and restores
// false, and the outermost brings back the caller's value.
SimplifierOff::SimplifierOff(TermManager* tm) : tm_(tm), saved_(tm->simplification_enabled) {
  tm_->simplification_enabled = false;
}

SimplifierOff::~SimplifierOff() { tm_->simplification_enabled = saved_; }

lbool compare_values(const QNumber& a, const QNumber& b, RelOp op) {
  switch (op) {
    case RelOp::LT: return lbool(a < b);
    case RelOp::LE: return lbool(a <= b);
    case RelOp::EQ: return lbool(a == b);
    case RelOp::NE: return lbool(a != b);
    case RelOp::GE: return lbool(a >= b);
    case RelOp::GT: return lbool(a > b);
    default: return l_Undef;
  }
}

const Term_* AxiomsProvider::make_mul(const Term_* a, const Term_* b) {
  SimplifierOff off(manager);
  return manager->make_times(a, b);
}

// Recurses through binary sums and numeric left factors, so 2·x + 3 becomes (−2)·x + (−3); any
// other term is multiplied by −1 as a whole.
const Term_* AxiomsProvider::make_neg(const Term_* t) {
  const Symbol* s = t->get_symbol();
  // A numeral is negated exactly, whether or not a simplifier would fold
  // (−1)·c.
  QNumber c;
  if (manager->is_number(s, &c)) return manager->make_number(c.neg());
  if (t->get_arity() == 2) {
    const SymbolTag::tag tag = manager->get_tag(s);
    if (tag == SymbolTag::PLUS) {
      // Made in its own statement because C++ leaves the order of argument evaluation open, and
      // the order in which terms are created should not depend on it.
      const Term_* neg_right = make_neg(t->get_child(1));
      return manager->make_plus(make_neg(t->get_child(0)), neg_right);
    }
    if (tag == SymbolTag::TIMES && manager->is_number(t->get_child(0)->get_symbol(), nullptr)) {
      return make_mul(make_neg(t->get_child(0)), t->get_child(1));
    }
  }
  return manager->make_times(manager->make_number(-1), t);
}

TheoryLit AxiomsProvider::lit_of(const TermManager& tm, const Term_* t, bool negated) {
  while (t->get_symbol() == tm.not_symbol) {
    t = t->get_child(0);
    negated = !negated;
  }
  return TheoryLit(t, negated);
}

TheoryLit AxiomsProvider::make_op(RelOp op, const Term_* a, const Term_* b) {
  const TermManager& tm = *manager;
  switch (op) {
    // The order is total, so a < b is the negation of b ≤ a.
    case RelOp::LT: return lit_of(tm, manager->make_leq(b, a), true);
    case RelOp::LE: return lit_of(tm, manager->make_leq(a, b));
    case RelOp::EQ: return lit_of(tm, manager->make_equal(a, b));
    case RelOp::GE: return lit_of(tm, manager->make_leq(b, a));
    case RelOp::GT: return lit_of(tm, manager->make_leq(a, b), true);
    // Callers have to test is_undef before putting the result into a clause, as emit_or does.
    default: return tlit_Undef;
  }
}

// For x = 0 → t = 0 the flags are true, false. Values (true, false) violate the clause and (true,
// undefined) leave it unit, so both pass; (false, false) already satisfies it and two undefined
// values say too little.
bool AxiomsProvider::may_conflict(lbool v1, lbool v2, bool s1, bool s2) {
  const int undef = v1.is_undef() + v2.is_undef();
  return undef <= 1 && (v1.is_undef() || expected(v1, s1)) &&
         (v2.is_undef() || expected(v2, s2));
}

bool AxiomsProvider::may_conflict(lbool v1, lbool v2, lbool v3, bool s1, bool s2, bool s3) {
  const int undef = v1.is_undef() + v2.is_undef() + v3.is_undef();
  return undef <= 1 && (v1.is_undef() || expected(v1, s1)) &&
         (v2.is_undef() || expected(v2, s2)) && (v3.is_undef() || expected(v3, s3));
}

bool AxiomsProvider::may_conflict(lbool v1, lbool v2, lbool v3, lbool v4, bool s1, bool s2,
                                  bool s3, bool s4) {
  const int undef = v1.is_undef() + v2.is_undef() + v3.is_undef() + v4.is_undef();
  return undef <= 1 && (v1.is_undef() || expected(v1, s1)) &&
         (v2.is_undef() || expected(v2, s2)) && (v3.is_undef() || expected(v3, s3)) &&
         (v4.is_undef() || expected(v4, s4));
}

bool AxiomsProvider::is_const_true(const TermManager& tm, TheoryLit l) {
  const Symbol* s = l.atom()->get_symbol();
  return (s == tm.true_symbol && !l.sign()) || (s == tm.false_symbol && l.sign());
}

bool AxiomsProvider::is_const_false(const TermManager& tm, TheoryLit l) {
  return is_const_true(tm, ~l);
}

// On a false answer c may already hold earlier literals, so the caller must drop it.
bool AxiomsProvider::add_unless_true(const TermManager& tm, Clause& c, TheoryLit lit,
                                     bool negate) {
  if (negate) lit = ~lit;
  if (is_const_true(tm, lit)) return false;
  if (!is_const_false(tm, lit)) c.push_back(lit);
  return true;
}

// The clause enters the sink empty and is filled through back(), so nothing else may be appended
// to that sink before end_lemma.
void AxiomsProvider::begin_lemma(LemmaSink& out) {
  open_lemma = &out;
  out.emplace_back();
}

void AxiomsProvider::lemma_add_lit(TheoryLit lit) {
  if (open_lemma == nullptr) return;
  if (is_const_true(*manager, lit)) {
    // Clearing open_lemma makes later literals no-ops and stops end_lemma from counting or proving
    // the removed clause.
    open_lemma->pop_back();
    open_lemma = nullptr;
    return;
  }
  if (is_const_false(*manager, lit)) return;
  open_lemma->back().push_back(lit);
}

const Term_* AxiomsProvider::make_secant(TermManager* tm, const Term_* x, const QNumber& x1,
                                         const QNumber& y1, const QNumber& x2,
                                         const QNumber& y2) {
  // Through (0, 1) and (2, 5) the slope is 4/2 = 2 and the intercept 1 − 2·0 = 1, giving 2·x + 1.
  const QNumber slope = qdiv(y2 - y1, x2 - x1);
  const QNumber intercept = y1 - qmul(slope, x1);
  const Term_* offset = tm->make_number(intercept);
  return tm->make_plus(tm->make_times(tm->make_number(slope), x), offset);
}

}  // namespace zelk::na
