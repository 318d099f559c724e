// Simplifiers of the Boolean connectives, the term if-then-else and the
// equality and order atoms.

#include "solver/simplification/simplifier_support.hpp"
#include "solver/simplification/term_simplifications.hpp"

namespace zelk::termsimpl {

namespace {

// Whether one of a, b is the negation of the other.
bool complementary(const TermManager* tm, const Term_* a, const Term_* b) {
  // Both being negations, or neither being one, ends the test here. A term and its double negation
  // thus count as complementary to nothing special, which is enough because NotSimpl strips double
  // negations.
  if (a->get_symbol() == b->get_symbol()) return false;
  return (a->get_symbol() == tm->not_symbol && a->get_child(0) == b) ||
         (b->get_symbol() == tm->not_symbol && b->get_child(0) == a);
}

// The symbol an equality or order atom over (a, b) is built with.
const Symbol* eqleq_symbol(TermManager* tm, const Symbol* s, const Term_* a, const Term_* b) {
  // The integer symbol needs both sides to be integer; one side that is not gives the rational
  // symbol, whichever of the two `s` was. Callers therefore pass the final sides, not the original
  // ones.
  bool ints = both_int(tm, a, b);
  if (s == tm->rat_leq_symbol || s == tm->int_leq_symbol) {
    return ints ? tm->int_leq_symbol : tm->rat_leq_symbol;
  }
  return ints ? tm->int_equal_symbol : tm->rat_equal_symbol;
}

}  // namespace

const Term_* NotSimpl::operator()(TermManager* tm, const Symbol* s,
                                  const std::vector<const Term_*>& args) {
  const Term_* x = args[0];
  if (x == tm->true_term) return tm->false_term;
  if (x == tm->false_term) return tm->true_term;
  if (x->get_symbol() == tm->not_symbol) return x->get_child(0);
  return build(tm, s, x);
}

const Term_* AndSimpl::operator()(TermManager* tm, const Symbol* s,
                                  const std::vector<const Term_*>& args) {
  const Term_* a = args[0];
  const Term_* b = args[1];
  if (a == b) return a;
  if (a == tm->true_term) return b;
  if (b == tm->true_term) return a;
  if (a == tm->false_term) return a;
  if (b == tm->false_term) return b;
  // Tested only once the constants are dealt with: `x` and its negation are never both true, so no
  // conjunction is built.
  if (complementary(tm, a, b)) return tm->false_term;
  return build_ordered(tm, s, a, b);
}

const Term_* OrSimpl::operator()(TermManager* tm, const Symbol* s,
                                 const std::vector<const Term_*>& args) {
  const Term_* a = args[0];
  const Term_* b = args[1];
  if (a == b) return a;
  if (a == tm->true_term) return a;
  if (b == tm->true_term) return b;
  if (a == tm->false_term) return b;
  if (b == tm->false_term) return a;
  if (complementary(tm, a, b)) return tm->true_term;
  return build_ordered(tm, s, a, b);
}

const Term_* IffSimpl::operator()(TermManager* tm, const Symbol* s,
                                  const std::vector<const Term_*>& args) {
  const Term_* a = args[0];
  const Term_* b = args[1];
  if (a == b) return tm->true_term;
  if (a == tm->true_term) return b;
  if (b == tm->true_term) return a;
  // Equivalence with false is negation, so the result is the other side negated rather than an
  // atom of its own.
  if (a == tm->false_term) return tm->make_not(b);
  if (b == tm->false_term) return tm->make_not(a);
  if (complementary(tm, a, b)) return tm->false_term;
  return build_ordered(tm, s, a, b);
}

const Term_* TermIteSimpl::operator()(TermManager* tm, const Symbol* s,
                                      const std::vector<const Term_*>& args) {
  const Term_* c = args[0];
  const Term_* t = args[1];
  const Term_* e = args[2];
  if (c == tm->true_term) return t;
  if (c == tm->false_term) return e;
  // With equal branches the condition no longer matters and is dropped, even when its truth is
  // unknown.
  if (t == e) return e;
  return build(tm, s, c, t, e);
}

const Term_* GenericEqSimpl::operator()(TermManager* tm, const Symbol* s,
                                        const std::vector<const Term_*>& args) {
  const Term_* a = args[0];
  const Term_* b = args[1];
  if (a == b) return tm->true_term;
  bool na = is_numeral(tm, a);
  bool nb = is_numeral(tm, b);
  // The arguments are different terms here, and two different numerals are taken as different
  // values. Numbers of sort int or real that may differ as terms but not in value are compared by
  // value in EqLeqSimpl before they could get here.
  if (na && nb) return tm->false_term;
  const Type* sa = TermManager::sort_of(a);
  const Type* sb = TermManager::sort_of(b);
  if (tm->is_array_type(sa, nullptr, nullptr)) {
    if (tm->is_array_const(a->get_symbol(), nullptr, nullptr) &&
        tm->is_array_const(b->get_symbol(), nullptr, nullptr)) {
      // Constant arrays of truth values are equal when their elements are
      // equivalent: truth values have no equality term.
      const Term_* r = same_value(tm, a->get_child(0), b->get_child(0));
      // Null means the elements gave no answer; the equality of the two arrays is then built
      // below.
      if (r != nullptr) return r;
    } else if (is_value(tm, a, true) && is_value(tm, b, true)) {
      // A result of 0 is undecided, for example when a write index is not a numeral, and falls
      // through to building the atom.
      int v = eval_array_values(tm, a, b);
      if (v < 0) return tm->false_term;
      if (v > 0) return tm->true_term;
    }
  }
  // Sides of different sorts are compared at their common supertype, so the symbol passed in is
  // kept only when the sorts agree.
  const Symbol* eq = sa == sb ? s : tm->make_equality_symbol(tm->get_supertype(sa, sb));
  // A lone numeral goes to the right. With no numeral the order is left to build_ordered, and in
  // the last case the numeral is on the right already.
  if (na && !nb) return build(tm, eq, b, a);
  if (!na && !nb) return build_ordered(tm, eq, a, b);
  return build(tm, eq, a, b);
}

EqLeqSimpl::EqLeqSimpl(TermManager* tm) : real_type_(tm->real_type), int_type_(tm->int_type) {}

const Term_* EqLeqSimpl::operator()(TermManager* tm, const Symbol* s,
                                    const std::vector<const Term_*>& args) {
  const Term_* a = args[0];
  const Term_* b = args[1];
  if (a == b) return tm->true_term;
  const Type* sa = TermManager::sort_of(a);
  // Only sides of sort real or int go on to the arithmetic below, judged by the first argument
  // alone.
  if (sa != real_type_ && sa != int_type_) return generic_(tm, s, args);

  QNumber va;
  QNumber vb;
  bool na = numeral_value(tm, a, &va);
  bool nb = numeral_value(tm, b, &vb);
  bool is_leq = s == tm->rat_leq_symbol || s == tm->int_leq_symbol;
  if (na && nb) {
    if (va < vb) return is_leq ? tm->true_term : tm->false_term;
    return va == vb ? tm->true_term : tm->false_term;
  }

  if (!is_leq) {
    // An equality between numerals and uninterpreted terms needs no polynomial: there is nothing
    // to cancel or collect.
    bool ua = !na && !tm->is_interpreted(a->get_symbol());
    bool ub = !nb && !tm->is_interpreted(b->get_symbol());
    if ((na || ua) && (nb || ub)) {
      if (ua && ub) {
        // Ordering by id makes `u = v` and `v = u` the same atom.
        if (b->get_id() < a->get_id()) std::swap(a, b);
        return build(tm, eqleq_symbol(tm, s, a, b), a, b);
      }
      // One numeral c and one uninterpreted term u, as (u, c).
      if (na) {
        std::swap(a, b);
        // The values move with the terms, since the integrality test below reads `vb` as the value
        // of the numeral.
        std::swap(va, vb);
      }
      if (TermManager::sort_of(a) == int_type_ && !vb.is_integer()) return tm->false_term;
      return build(tm, eqleq_symbol(tm, s, a, b), a, b);
    }
  }

  // The form stands for `a - b`, compared with 0. If all monomials cancel, the constant decides:
  // `x + 1 <= x` leaves 1 and is false, `x <= x + 1` leaves -1 and is true.
  poly_norm(tm, a, b, true, form_);
  auto& p = form_.monomials;
  if (p.empty()) {
    int k = form_.constant.sign();
    if (is_leq) return k <= 0 ? tm->true_term : tm->false_term;
    return k == 0 ? tm->true_term : tm->false_term;
  }
  // The first coefficient is made positive. Without a flip the constant changes sign as it moves
  // to the right; with one, negating both sides cancels that change, and an order atom becomes a
  // lower bound, `d <= p`.
  bool flipped = p[0].second.sign() < 0;
  QNumber d = form_.constant;
  if (flipped) {
    for (auto& m : p) m.second.self_neg();
  } else {
    d.self_neg();
  }
  // An integer left side cannot equal a fraction, and a bound on it can be rounded. For d = 5/2,
  // an upper bound becomes 2, while a flipped, lower bound becomes 2 + 1 = 3. Adding 1 is right
  // only because `d` is known not to be an integer here.
  if (form_.all_int && !d.is_integer()) {
    if (!is_leq) return tm->false_term;
    d = d.floor();
    if (flipped) d += QNumber(1);
  }
  bool swap_sides = is_leq && flipped;
  const Term_* x;
  const Term_* y;
  if (p.size() == 1) {
    // The coefficient is positive after the flip, so dividing by it keeps the direction of the
    // order.
    d /= p[0].second;
    x = p[0].first;
    y = tm->make_number(d);
  } else if (p.size() == 2 && d.sign() == 0 && p[1].second == QNumber(p[0].second).self_neg()) {
    // Opposite coefficients and no constant leave a plain comparison of two terms: `3*u - 3*v <=
    // 0` becomes `u <= v`.
    x = p[0].first;
    y = p[1].first;
  } else {
    // `p` refers to the monomials inside `form_`, so the term built here already has the flipped
    // signs that `d` was computed for.
    x = poly_to_term(tm, form_);
    y = tm->make_number(d);
  }
  // Only a flipped order atom swaps, to put the lower bound on the left. The symbol is then chosen
  // anew from the final sides, whose sorts may differ from those of the arguments.
  if (swap_sides) std::swap(x, y);
  return build(tm, eqleq_symbol(tm, s, x, y), x, y);
}

}  // namespace zelk::termsimpl
