/*
 * Each encoder describes one operator application t by clauses over other operators, appended to
 * constraints and mostly written as implications, "not guard, or fact". Fresh constants made on
 * the way are named after the term's identifier and recorded in added. Where an operator has no
 * fixed value, t is tied to an uninterpreted function of the operands, so equal operands still
 * give equal results. Encoders build on one another: the power encoder runs those for logarithm,
 * floor and congruence on terms it creates, and the integer and bit-vector conversions share
 * mksum. Only the float to bit-vector encoder sets out, to a term that takes t's place.
 */
#include "solver/preprocessing/operator_encoders.hpp"

#include <algorithm>

#include "solver/base/bvnumber.hpp"
#include "solver/base/ieee_float.hpp"
#include "solver/preprocessing/internal_symbols.hpp"
#include "solver/preprocessing/term_ite_encoder.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk {

namespace {

const Term_* enc_num(TermManager* tm, const QNumber& q) { return tm->make_number(q); }
// The order is total, so a < b is stated as not (b <= a) and no strict comparison is needed.
const Term_* enc_lt(TermManager* tm, const Term_* a, const Term_* b) {
  return tm->make_not(tm->make_leq(b, a));
}
// The left-nested product of k factors t.
const Term_* enc_power(TermManager* tm, const Term_* t, long k) {
  // For k = 3 this gives (t * t) * t; a k below 1 also yields t, so callers pass at least 1.
  const Term_* p = t;
  for (long i = 1; i < k; ++i) p = tm->make_times(p, t);
  return p;
}
// A fresh constant named prefix followed by the term's identifier.
const Term_* enc_fresh(TermManager* tm, std::ostringstream& name, const char* prefix,
                       const Term_* t, const Type* sort) {
  // The stream is reused between calls and must be emptied first, or the new name would be
  // appended to the last one. The prefix keeps two constants of the same term apart.
  name.str(std::string());
  name << '.' << prefix << t->get_id();
  return tm->make_constant(declare_internal_symbol(tm, name.str(), sort));
}
// Returns 0 for a term that is not a bit-vector, so a caller can tell that case from a real width.
unsigned long enc_width(TermManager* tm, const Term_* t) {
  unsigned long w = 0;
  return tm->is_bv_type(TermManager::sort_of(t), &w) ? w : 0;
}
// Declaration and lookup both build names here; division_by_zero_function finds its symbol only
// while the two agree.
std::string enc_uf_name(SymbolTag::tag tag) { return ".uf." + SymbolTag::to_str(tag); }

}  // namespace

// ---- Arithmetic and transcendental operators ---------------------------------

bool IntModCongrEncoder::operator()(TermManager* tm, const Term_* t, const Term_*& out,
                                    EncConstraints& constraints, EncAdded& added) {
  (void)out;
  // The congruence is split by division with remainder: x = y + m*X where t holds, x = y + m*X + Y
  // with 1 <= Y <= m - 1 where it does not. For m = 3, x = 7 and y = 2 the difference 5 is 3*1 +
  // 2, so X = 1, Y = 2 and t is false; for y = 1 the difference 6 gives X = 2 and t is true.
  tm->is_int_modular_congruence(t->get_symbol(), &modulus_);
  const Term_* x = t->get_child(0);
  const Term_* y = t->get_child(1);
  const Term_* X = enc_fresh(tm, name_, "int_mod_x_", t, tm->int_type);
  const Term_* Y = enc_fresh(tm, name_, "int_mod_y_", t, tm->int_type);
  added.insert(X);
  added.insert(Y);
  const Term_* base = tm->make_plus(y, tm->make_times(enc_num(tm, modulus_), X));
  const Term_* x_is_base = tm->make_equal(x, base);
  const Term_* not_t = tm->make_not(t);
  constraints.push_back(tm->make_or(not_t, x_is_base));
  constraints.push_back(tm->make_or(t, tm->make_equal(x, tm->make_plus(Y, base))));
  // The remainder's bounds hold only where the congruence is false: with
  // modulus 1 the congruence is always true and 1 <= Y <= 0 must not bind.
  QNumber top = modulus_;
  top -= QNumber(1);
  constraints.push_back(tm->make_or(t, tm->make_leq(enc_num(tm, QNumber(1)), Y)));
  constraints.push_back(tm->make_or(t, tm->make_leq(Y, enc_num(tm, top))));
  return true;
}

bool FloorEncoder::operator()(TermManager* tm, const Term_* t, const Term_*& out,
                              EncConstraints& constraints, EncAdded& added) {
  (void)out;
  (void)added;
  // States t <= x < t + 1, which has one integer solution t: for x = -1.5 it is -2, since -2 <=
  // -1.5 and -1 <= -1.5 fails.
  const Term_* x = t->get_child(0);
  constraints.push_back(tm->make_leq(t, x));
  constraints.push_back(tm->make_not(tm->make_leq(tm->make_plus(t, enc_num(tm, 1)), x)));
  return true;
}

bool LogEncoder::operator()(TermManager* tm, const Term_* t, const Term_*& out,
                            EncConstraints& constraints, EncAdded& added) {
  (void)out;
  (void)added;
  const Term_* x = t->get_child(0);
  // The exponential is injective, so exp(t) = x fixes t for a positive x. For x <= 0 no t could
  // satisfy it; the guard leaves t open there instead of making the formula unsatisfiable.
  const Term_* exp_is_x = tm->make_equal(tm->make_exp(t), x);
  const Term_* not_positive = tm->make_leq(x, enc_num(tm, 0));
  constraints.push_back(tm->make_or(not_positive, exp_is_x));
  return true;
}

bool ASinEncoder::operator()(TermManager* tm, const Term_* t, const Term_*& out,
                             EncConstraints& constraints, EncAdded& added) {
  (void)out;
  (void)added;
  const Term_* x = t->get_child(0);
  const Term_* below_one = tm->make_leq(x, enc_num(tm, 1));
  const Term_* above_minus_one = tm->make_leq(enc_num(tm, -1), x);
  const Term_* in_range = tm->make_and(above_minus_one, below_one);
  const Term_* sin_is_x = tm->make_equal(tm->make_sin(t), x);
  // Both clauses carry this guard, so outside [-1, 1] nothing is said about t.
  const Term_* out_of_range = tm->make_not(in_range);
  constraints.push_back(tm->make_or(out_of_range, sin_is_x));
  // sin(t) = x has a solution in every period; the arcsine is the one in
  // [-pi/2, pi/2], where sin is increasing, so asin(0) is 0 and not pi.
  const Term_* half_pi = tm->make_times(enc_num(tm, QNumber(1, 2)), tm->make_pi());
  const Term_* minus_half_pi = tm->make_times(enc_num(tm, QNumber(-1, 2)), tm->make_pi());
  const Term_* above_low = tm->make_leq(minus_half_pi, t);
  const Term_* below_high = tm->make_leq(t, half_pi);
  constraints.push_back(tm->make_or(out_of_range, tm->make_and(above_low, below_high)));
  return true;
}

bool TimesIteEncoder::operator()(TermManager* tm, const Term_* t, const Term_*& out,
                                 EncConstraints& constraints, EncAdded& added) {
  (void)out;
  (void)added;
  const Term_* a = t->get_child(0);
  const Term_* b = t->get_child(1);
  // After the swap b is a conditional if either factor is one. If both are, a remains one too and
  // gets its own round below.
  if (tm->is_term_ite(a->get_symbol(), nullptr)) std::swap(a, b);
  if (!tm->is_term_ite(b->get_symbol(), nullptr)) return false;
  std::vector<const Term_*> conds;
  std::vector<const Term_*> terminals;
  // A conditional with numeric leaves makes the product linear on each path: for t = ite(c, 2, 5)
  // * y the axioms are c implies t = 2*y, and not c implies t = 5*y.
  if (collect_terminals(tm, b, conds, terminals)) {
    add_axioms(tm, t, a, conds, terminals, constraints);
  }
  if (tm->is_term_ite(a->get_symbol(), nullptr)) {
    // The first round may have filled these vectors, or left them partly filled on failure; stale
    // entries would pair the wrong factor with the wrong conditions.
    conds.clear();
    terminals.clear();
    if (collect_terminals(tm, a, conds, terminals)) {
      add_axioms(tm, t, b, conds, terminals, constraints);
    }
  }
  return false;
}

bool TimesIteEncoder::collect_terminals(TermManager* tm, const Term_* u,
                                        std::vector<const Term_*>& conds,
                                        std::vector<const Term_*>& terminals) {
  // Walks the conditional's branches with an explicit stack, pairing each pending term with the
  // conjunction of conditions that leads to it. For ite(c, 1, ite(d, 2, 3)) the leaves come out as
  // 3, 2, 1 with the paths (not c and not d), (not c and d) and c. Paths exclude one another and
  // together cover every case. On a false return the output vectors may be partly filled and must
  // not be used.
  const Term_* c = u->get_child(0);
  std::vector<const Term_*> terms{u->get_child(1), u->get_child(2)};
  std::vector<const Term_*> paths{c, tm->make_not(c)};
  hsh::HashSet<const Term_*> nested;
  while (!terms.empty()) {
    const Term_* v = terms.back();
    const Term_* k = paths.back();
    terms.pop_back();
    paths.pop_back();
    if (tm->is_term_ite(v->get_symbol(), nullptr)) {
      // A nested conditional met a second time is reached by several paths, whose number can grow
      // exponentially with such sharing, so the walk gives up.
      if (!nested.insert(v).second) return false;
      const Term_* d = v->get_child(0);
      terms.push_back(v->get_child(1));
      paths.push_back(tm->make_and(k, d));
      terms.push_back(v->get_child(2));
      paths.push_back(tm->make_and(k, tm->make_not(d)));
    } else if (tm->is_number(v->get_symbol(), nullptr)) {
      conds.push_back(k);
      terminals.push_back(v);
    } else {
      return false;
    }
  }
  return true;
}

void TimesIteEncoder::add_axioms(TermManager* tm, const Term_* t, const Term_* other,
                                 const std::vector<const Term_*>& conds,
                                 const std::vector<const Term_*>& terminals,
                                 EncConstraints& constraints) {
  for (size_t i = 0; i < conds.size(); ++i) {
    // The product built here has a number as a factor, so it is linear in other. Where the path
    // condition fails the clause holds trivially.
    const Term_* value = tm->make_equal(t, tm->make_times(terminals[i], other));
    const Term_* off_path = tm->make_not(conds[i]);
    constraints.push_back(tm->make_or(off_path, value));
  }
}

bool TimesZeroLineEncoder::operator()(TermManager* tm, const Term_* t, const Term_*& out,
                                      EncConstraints& constraints, EncAdded& added) {
  (void)out;
  (void)added;
  const Term_* x = t->get_child(0);
  const Term_* y = t->get_child(1);
  // With a numeric factor the product is already linear and needs no sign lemmas.
  if (tm->is_number(x->get_symbol(), nullptr) || tm->is_number(y->get_symbol(), nullptr)) {
    return false;
  }
  const Term_* zero = enc_num(tm, 0);
  const Term_* t_zero = tm->make_equal(t, zero);
  const Term_* y_zero = tm->make_equal(y, zero);
  const Term_* x_zero = tm->make_equal(x, zero);
  const Term_* a_factor_zero = tm->make_or(x_zero, y_zero);
  constraints.push_back(tm->make_iff(a_factor_zero, t_zero));
  const Term_* y_neg = enc_lt(tm, y, zero);
  const Term_* x_neg = enc_lt(tm, x, zero);
  const Term_* both_neg = tm->make_and(x_neg, y_neg);
  const Term_* y_pos = enc_lt(tm, zero, y);
  const Term_* x_pos = enc_lt(tm, zero, x);
  const Term_* both_pos = tm->make_and(x_pos, y_pos);
  const Term_* same_sign = tm->make_or(both_pos, both_neg);
  const Term_* t_pos = enc_lt(tm, zero, t);
  constraints.push_back(tm->make_iff(t_pos, same_sign));
  // Terms are compared by address. For x * x opposite signs cannot occur, and the two equivalences
  // above already rule out a negative t: it is zero exactly when x is, and positive otherwise.
  if (x != y) {
    const Term_* neg_pos = tm->make_and(x_neg, y_pos);
    const Term_* pos_neg = tm->make_and(x_pos, y_neg);
    const Term_* opposite_signs = tm->make_or(pos_neg, neg_pos);
    const Term_* t_neg = enc_lt(tm, t, zero);
    constraints.push_back(tm->make_iff(t_neg, opposite_signs));
  }
  // Sign constraints leave the product's value open: it stays in the formula.
  return false;
}

bool DivideEncoder::operator()(TermManager* tm, const Term_* t, const Term_*& out,
                               EncConstraints& constraints, EncAdded& added) {
  (void)out;
  (void)added;
  // The symbol is declared on first use and kept, so later divisions share one function.
  if (div_by_zero_ == nullptr) {
    div_by_zero_ = declare_internal_symbol(tm, enc_uf_name(SymbolTag::DIVIDE),
                                           tm->get_function_type({tm->real_type}, tm->real_type));
  }
  const Term_* x = t->get_child(0);
  const Term_* y = t->get_child(1);
  const Term_* z = tm->make_equal(y, enc_num(tm, 0));
  // Division is stated by multiplying back: y = 0 or y*t = x, which fixes t whenever the divisor
  // is nonzero.
  constraints.push_back(tm->make_or(z, tm->make_equal(tm->make_times(y, t), x)));
  // Without uf_ a division by zero yields 0. With it the result is a function of the dividend
  // alone, so 1/0 and 2/0 may differ while equal dividends agree. If the divisor's zero test has
  // folded to false, the second form has nothing to add.
  if (!uf_) {
    const Term_* t_zero = tm->make_equal(t, enc_num(tm, 0));
    const Term_* y_nonzero = tm->make_not(z);
    constraints.push_back(tm->make_or(y_nonzero, t_zero));
  } else if (z != tm->false_term) {
    const Term_* fx = tm->make_uninterpreted_function(div_by_zero_, {x});
    const Term_* t_fx = tm->make_equal(t, fx);
    const Term_* y_nonzero = tm->make_not(z);
    constraints.push_back(tm->make_or(y_nonzero, t_fx));
  }
  return false;
}

const Symbol* division_by_zero_function(TermManager* tm) {
  return tm->signature->get_symbol(enc_uf_name(SymbolTag::DIVIDE).c_str());
}

bool is_root_exponent(TermManager* tm, const Term_* y, long* k) {
  QNumber yv;
  // Accepts exactly the positive fractions 1/k: 1/3 gives k = 3 and 1 gives k = 1, while 2/3 and
  // -1/2 are refused. k is written only on success.
  if (!tm->is_number(y->get_symbol(), &yv) || yv.sign() <= 0 || !(yv.get_num() == QNumber(1)) ||
      !yv.get_den().is_int()) {
    return false;
  }
  *k = yv.get_den().to_long();
  return true;
}

bool PowEncoder::operator()(TermManager* tm, const Term_* t, const Term_*& out,
                            EncConstraints& constraints, EncAdded& added) {
  (void)out;
  const Term_* x = t->get_child(0);
  const Term_* y = t->get_child(1);
  const Term_* zero = enc_num(tm, 0);
  long k = 0;
  if (is_root_exponent(tm, y, &k)) {
    // A root: x = t^k; an even root exists only for a non-negative x, and
    // of its two solutions t and -t it is the non-negative one.
    const Term_* eq = tm->make_equal(x, enc_power(tm, t, k));
    if (k % 2 == 0) {
      const Term_* negative_base = tm->make_not(tm->make_leq(zero, x));
      constraints.push_back(tm->make_or(negative_base, eq));
      constraints.push_back(tm->make_or(negative_base, tm->make_leq(zero, t)));
    } else {
      // An odd root exists for any base, so no guard is needed: for x = -8 and k = 3 the equation
      // gives t = -2.
      constraints.push_back(eq);
    }
    return true;
  }
  // From here on the power is defined case by case on the signs of x and y. No case covers 0 to
  // the power 0, nor a negative base with a non-integer exponent; t stays open there.
  const Term_* x_is_0 = tm->make_equal(x, zero);
  const Term_* y_is_0 = tm->make_equal(y, zero);
  const Term_* t_zero = tm->make_equal(t, zero);
  const Term_* y_nonzero = tm->make_not(y_is_0);
  const Term_* zero_base = tm->make_and(x_is_0, y_nonzero);
  constraints.push_back(tm->make_or(tm->make_not(zero_base), t_zero));
  LogEncoder log_enc;
  const Term_* none = nullptr;
  const Term_* L = tm->make_log(x);
  // The logarithm is created here rather than taken from the formula, so its defining clause has
  // to be added along with it.
  log_enc(tm, L, none, constraints, added);
  const Term_* t_exp = tm->make_equal(t, tm->make_exp(tm->make_times(L, y)));
  const Term_* positive_base = enc_lt(tm, zero, x);
  constraints.push_back(tm->make_or(tm->make_not(positive_base), t_exp));
  // The sign of a negative base's power is its exponent's parity, which only
  // an integer exponent has: the parity is taken of floor(y), and the two
  // signed cases apply only where floor(y) = y.
  const Term_* F = tm->make_floor(y);
  // The manager may return something other than a floor term. FloorEncoder reads the operand as
  // child 0, so it must run on a real floor application only; the congruence below is checked for
  // the same reason.
  if (tm->get_tag(F->get_symbol()) == SymbolTag::FLOOR) {
    FloorEncoder floor_enc;
    floor_enc(tm, F, none, constraints, added);
  }
  const Term_* integral = tm->make_equal(F, y);
  const Term_* E = tm->make_int_modular_congruence(QNumber(2), F, zero);
  if (tm->get_tag(E->get_symbol()) == SymbolTag::INT_MOD_CONGR) {
    IntModCongrEncoder congr_enc;
    congr_enc(tm, E, none, constraints, added);
  }
  const Term_* negative = tm->make_and(enc_lt(tm, x, zero), integral);
  // For a negative base the magnitude is computed from -x and the sign added after. With x = -2
  // and y = 3, V is exp(3 * log 2) = 8; 3 is odd, so E is false and t = -8.
  const Term_* L2 = tm->make_log(tm->make_times(enc_num(tm, -1), x));
  log_enc(tm, L2, none, constraints, added);
  const Term_* V = tm->make_exp(tm->make_times(L2, y));
  const Term_* t_is_v = tm->make_equal(t, V);
  const Term_* even_case = tm->make_not(tm->make_and(negative, E));
  constraints.push_back(tm->make_or(even_case, t_is_v));
  const Term_* t_is_minus_v = tm->make_equal(t, tm->make_times(enc_num(tm, -1), V));
  const Term_* odd = tm->make_not(E);
  const Term_* odd_case = tm->make_not(tm->make_and(negative, odd));
  constraints.push_back(tm->make_or(odd_case, t_is_minus_v));
  const Term_* t_one = tm->make_equal(t, enc_num(tm, 1));
  const Term_* x_nonzero = tm->make_not(x_is_0);
  const Term_* zero_exponent = tm->make_and(x_nonzero, y_is_0);
  constraints.push_back(tm->make_or(tm->make_not(zero_exponent), t_one));
  // For the exponents 1 to 5 t also equals a plain product, whatever the sign of x, so these
  // values can be used without reasoning about exp and log: y = 2 gives t = x * x.
  for (long i = 1; i <= 5; ++i) {
    const Term_* t_power = tm->make_equal(t, enc_power(tm, x, i));
    const Term_* y_is_i = tm->make_equal(y, enc_num(tm, QNumber(i)));
    constraints.push_back(tm->make_or(tm->make_not(y_is_i), t_power));
  }
  return true;
}

// ---- Conversions between integers and bit-vectors ------------------------------

const Term_* mksum(TermManager* tm, const Term_* b, size_t w, EncConstraints& constraints,
                   EncAdded& added) {
  // Builds the unsigned value of b as a sum over its bits, bit i contributing 2^i if it is 1 and 0
  // otherwise: 1010 gives 2 + 8 = 10. A width of 0 gives 0.
  TermIteEncoder ite_enc(tm, false, 0, false);
  const Term_* zero = enc_num(tm, 0);
  const Term_* one = tm->make_bv_number(1, 1);
  const Term_* s = zero;
  for (size_t i = 0; i < w; ++i) {
    const Term_* e = tm->make_equal(tm->make_bv_extract(i, i, b), one);
    const Term_* u = tm->make_term_ite(e, enc_num(tm, BVNumber::pow2(i)), zero);
    // If the conditional has folded, as it may for a known bit, there is nothing to define;
    // otherwise its own constraints must come with it.
    if (tm->is_term_ite(u->get_symbol(), nullptr)) {
      const Term_* none = nullptr;
      ite_enc(tm, u, none, constraints, added);
    }
    s = tm->make_plus(s, u);
  }
  return s;
}

bool IntToBvEncoder::operator()(TermManager* tm, const Term_* t, const Term_*& out,
                                EncConstraints& constraints, EncAdded& added) {
  (void)out;
  // t holds x modulo 2^w, and Y counts the multiples of 2^w left over. A non-negative x is S1 +
  // 2^w * Y; for a negative x the same is said of -x and the negated bits. For w = 4, x = 19 gives
  // S1 = 3 and Y = 1, so t is 0011; x = -3 gives S2 = 3 and Y = 0, so t is 1101.
  const Term_* x = t->get_child(0);
  const Term_* G = tm->make_leq(enc_num(tm, 0), x);
  const Term_* Y = enc_fresh(tm, name_, "int2bv_y_", t, tm->int_type);
  // Since each bit sum lies between 0 and 2^w - 1, a non-negative Y makes the split unique.
  constraints.push_back(tm->make_leq(enc_num(tm, 0), Y));
  added.insert(Y);
  unsigned long w = enc_width(tm, t);
  const Term_* S1 = mksum(tm, t, w, constraints, added);
  const Term_* S2 = w == 0 ? mksum(tm, t, 0, constraints, added)
                           : mksum(tm, tm->make_bv_neg(t), w, constraints, added);
  const Term_* K = enc_num(tm, w == 0 ? QNumber(1) : BVNumber::pow2(w));
  const Term_* KY = tm->make_times(K, Y);
  const Term_* E1 = tm->make_equal(x, tm->make_plus(S1, KY));
  const Term_* S2_KY = tm->make_plus(S2, KY);
  const Term_* minus_x = tm->make_times(enc_num(tm, -1), x);
  const Term_* E2 = tm->make_equal(minus_x, S2_KY);
  // When the sign of x is already decided, the clause for the other sign would hold trivially and
  // is left out.
  if (G != tm->false_term) constraints.push_back(tm->make_or(tm->make_not(G), E1));
  if (G != tm->true_term) constraints.push_back(tm->make_or(G, E2));
  return true;
}

bool IntFromBvEncoder::operator()(TermManager* tm, const Term_* t, const Term_*& out,
                                  EncConstraints& constraints, EncAdded& added) {
  (void)out;
  const Term_* b = t->get_child(0);
  unsigned long w = enc_width(tm, b);
  if (tag_ == SymbolTag::INT_FROM_UBV) {
    const Term_* S = mksum(tm, b, w, constraints, added);
    constraints.push_back(tm->make_equal(t, S));
    // The bounds 0 and 2^w - 1 follow from the bit sum, but give the range without looking at the
    // bits.
    constraints.push_back(tm->make_leq(enc_num(tm, 0), t));
    QNumber top = BVNumber::pow2(w);
    top -= QNumber(1);
    constraints.push_back(tm->make_leq(t, enc_num(tm, top)));
    return true;
  }
  const Term_* bit_one = tm->make_bv_number(1, 1);
  // The top bit selects the case: clear, t is the plain bit sum; set, t is minus the sum of the
  // negated vector's bits. For 1011 the negation is 0101, so t = -5; for 1000 the negation is 1000
  // again and t = -8. The width must be at least 1 here.
  const Term_* s = tm->make_equal(tm->make_bv_extract(w - 1, w - 1, b), bit_one);
  const Term_* S1 = mksum(tm, b, w, constraints, added);
  const Term_* neg_sum = mksum(tm, tm->make_bv_neg(b), w, constraints, added);
  const Term_* S2 = tm->make_times(enc_num(tm, -1), neg_sum);
  if (s != tm->true_term) constraints.push_back(tm->make_or(s, tm->make_equal(t, S1)));
  if (s != tm->false_term) {
    const Term_* t_is_S2 = tm->make_equal(t, S2);
    const Term_* non_negative = tm->make_not(s);
    constraints.push_back(tm->make_or(non_negative, t_is_S2));
  }
  // The signed range is -2^(w-1) to 2^(w-1) - 1, so -8 to 7 for four bits.
  QNumber half = BVNumber::pow2(w - 1);
  QNumber lo = half;
  lo *= QNumber(-1);
  QNumber hi = half;
  hi -= QNumber(1);
  constraints.push_back(tm->make_leq(enc_num(tm, lo), t));
  constraints.push_back(tm->make_leq(t, enc_num(tm, hi)));
  return true;
}

// ---- Operators with unspecified corner cases ---------------------------------

const Symbol* BvDivEncoder::get_uf_div(TermManager* tm, size_t w) {
  // Widths need separate functions because their sorts differ, and the width is part of the name
  // because one name cannot carry two sorts.
  auto it = symbols_.find(w);
  if (it != symbols_.end()) return it->second;
  const Type* bv = tm->get_bv_type(w);
  const Symbol* f = declare_internal_symbol(tm, enc_uf_name(tag_) + "." + std::to_string(w),
                                            tm->get_function_type({bv}, bv));
  symbols_[w] = f;
  return f;
}

bool BvDivEncoder::operator()(TermManager* tm, const Term_* t, const Term_*& out,
                              EncConstraints& constraints, EncAdded& added) {
  (void)out;
  (void)added;
  const Term_* x = t->get_child(0);
  const Term_* y = t->get_child(1);
  unsigned long w = enc_width(tm, x);
  // Only a zero divisor is dealt with here. The result is then a function of the dividend and the
  // width; for other divisors no constraint is added, and none at all if the test has folded to
  // false.
  const Term_* z = tm->make_equal(y, tm->make_bv_number(0, w));
  if (z == tm->false_term) return false;
  const Term_* fx = tm->make_uninterpreted_function(get_uf_div(tm, w), {x});
  const Term_* t_fx = tm->make_equal(t, fx);
  const Term_* y_nonzero = tm->make_not(z);
  constraints.push_back(tm->make_or(y_nonzero, t_fx));
  return false;
}

const Symbol* FpMinMaxEncoder::get_uf_minmax(TermManager* tm, size_t e, size_t m) {
  // Exponent and significand sizes share one key, the first in the upper 32 bits. In the name the
  // underscore keeps formats such as 1_12 and 11_2 apart.
  uint64_t key = (static_cast<uint64_t>(e) << 32) | m;
  auto it = symbols_.find(key);
  if (it != symbols_.end()) return it->second;
  const Type* fp = tm->get_fp_type(e, m);
  const Symbol* f = declare_internal_symbol(
      tm, enc_uf_name(tag_) + "." + std::to_string(e) + "_" + std::to_string(m),
      tm->get_function_type({fp, fp}, fp));
  symbols_[key] = f;
  return f;
}

bool FpMinMaxEncoder::operator()(TermManager* tm, const Term_* t, const Term_*& out,
                                 EncConstraints& constraints, EncAdded& added) {
  (void)out;
  (void)added;
  const Term_* x = t->get_child(0);
  const Term_* y = t->get_child(1);
  unsigned long e = 0;
  unsigned long m = 0;
  if (!tm->is_fp_type(TermManager::sort_of(x), &e, &m)) e = m = 0;
  const Term_* y_zero = tm->make_fp_iszero(y);
  const Term_* x_zero = tm->make_fp_iszero(x);
  const Term_* both_zero = tm->make_and(x_zero, y_zero);
  const Term_* differ = tm->make_not(tm->make_equal(x, y));
  // The open case is two zeros of opposite sign: both are zero, yet they differ as values. The
  // result then comes from a function of both operands in order, so swapping them may pick the
  // other zero.
  const Term_* z = tm->make_and(differ, both_zero);
  if (z == tm->false_term) return false;
  const Term_* fxy = tm->make_uninterpreted_function(get_uf_minmax(tm, e, m), {x, y});
  const Term_* t_fxy = tm->make_equal(t, fxy);
  const Term_* not_signed_zeros = tm->make_not(z);
  constraints.push_back(tm->make_or(not_signed_zeros, t_fxy));
  // This needs no guard: where the operands are not opposite zeros, t is not tied to the
  // function's value, so making it zero does not restrict t.
  constraints.push_back(tm->make_fp_iszero(fxy));
  return true;
}

bool FpToBvEncoder::operator()(TermManager* tm, const Term_* t, const Term_*& out,
                               EncConstraints& constraints, EncAdded& added) {
  (void)added;
  const Term_* r = t->get_child(0);
  const Term_* x = t->get_child(1);
  unsigned long e = 0;
  unsigned long m = 0;
  unsigned long w = 0;
  bool is_signed = tag_ == SymbolTag::FP_TO_SBV;
  if (is_signed) {
    tm->is_fp_to_sbv(t->get_symbol(), &e, &m, &w);
  } else {
    tm->is_fp_to_ubv(t->get_symbol(), &e, &m, &w);
  }
  // Both formats go into the name, since the function's sort depends on all three sizes.
  std::string name = enc_uf_name(tag_) + "." + std::to_string(e) + "_" + std::to_string(m) + "_" +
                     std::to_string(w);
  const Symbol* f = declare_internal_symbol(
      tm, name,
      tm->get_function_type({TermManager::sort_of(r), TermManager::sort_of(x)},
                            TermManager::sort_of(t)));
  const Term_* U = tm->make_uninterpreted_function(f, {r, x});
  // The range is half open, lo <= R < hi: for eight bits it is 0 to 256 unsigned and -128 to 128
  // signed.
  QNumber lo(0);
  QNumber hi = BVNumber::pow2(w);
  if (is_signed) {
    hi = BVNumber::pow2(w - 1);
    lo = hi;
    lo *= QNumber(-1);
  }
  // The conversion is defined when the value rounded to an integral value
  // under the term's own mode is in range (-128.5 toward zero is -128).
  // The rounding is made in a format one exponent bit wider, into which x
  // converts exactly: in x's own format a value just below the largest
  // power of two can round up past the largest finite value, to an
  // infinity, while the integer it stands for (16 for 15.5 in SMT-LIB's
  // (3,5)) may well be in range. The bounds are powers of two, exact in
  // the wider format unless beyond it (then infinite, above every value).
  const unsigned long we = e + 1, wm = std::max(m, e);
  IEEEFloat::format fmt(we, wm);
  const Term_* L = tm->make_fp_bits_number(
      IEEEFloat::from_number(lo, fmt, IEEEFloat::ROUND_NEAREST_EVEN).get_bits(), we, wm);
  const Term_* H = tm->make_fp_bits_number(
      IEEEFloat::from_number(hi, fmt, IEEEFloat::ROUND_NEAREST_EVEN).get_bits(), we, wm);
  const Term_* R = tm->make_fp_round_to_int(r, tm->make_fp_cast(we, wm, r, x));
  const Term_* not_inf = tm->make_not(tm->make_fp_isinf(x));
  const Term_* not_nan = tm->make_not(tm->make_fp_isnan(x));
  // Infinities have to be excluded separately: if the lower bound overflows to minus infinity, a
  // minus infinity operand would pass the range test.
  const Term_* finite = tm->make_and(not_nan, not_inf);
  const Term_* below_top = tm->make_fp_lt(R, H);
  const Term_* above_bottom = tm->make_fp_le(L, R);
  const Term_* in_range = tm->make_and(above_bottom, below_top);
  const Term_* in = tm->make_and(in_range, finite);
  const Term_* U_is_t = tm->make_equal(U, t);
  const Term_* out_of_range = tm->make_not(in);
  // Within range U equals t; outside it U is an arbitrary function of the rounding mode and
  // operand. U replaces t through out, while t itself remains in this clause and keeps its
  // in-range meaning.
  constraints.push_back(tm->make_or(out_of_range, U_is_t));
  out = U;
  return false;
}

}  // namespace zelk
