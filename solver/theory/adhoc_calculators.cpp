/*
 * Runs operators backwards during model construction: given an application and the value it must
 * have, a calculator picks operand values that produce it. Each calculator first passes its
 * operands through is_free, which either reports an operand as open or replaces it by its model
 * value. It then computes the open operands from the wanted value and the fixed ones, usually by
 * folding the inverse operator over numerals. The results go through calculated_value, which
 * records them in the model store as constraints. When too few operands are open, or the fixed one
 * rules out the wanted value, an error is thrown.
 */
#include "solver/theory/adhoc_calculators.hpp"

#include "solver/base/bvnumber.hpp"
#include "solver/base/logger.hpp"
#include "solver/base/qnumber.hpp"
#include "solver/preprocessing/freecoder.hpp"
#include "solver/simplification/term_simplifications.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/theory/model_store.hpp"

namespace zelk::adhoccalculator {

namespace {

// Raised when an operand that has to be open already has a value.
constexpr const char* kNotFree = "Error: term is not free, cannot compute model!";
// Raised when an operand is open but the fixed side leaves nothing to choose, such as x < 0
// unsigned.
constexpr const char* kNoValue = "We cannot find a value for this atom!";

QNumber ahc_num(const TermManager& tm, const Term_* t) {
  QNumber v;
  // A term that is not a numeral counts as 0 without any error, so operands must be resolved by
  // is_free before they are read here.
  if (!tm.is_number(t->get_symbol(), &v)) return QNumber(0L);
  return v;
}

unsigned long ahc_width(const TermManager& tm, const Term_* t) {
  // The width stays 0 for a term whose sort is not a bit-vector.
  unsigned long w = 0;
  tm.is_bv_type(TermManager::sort_of(t), &w);
  return w;
}

QNumber ahc_pow2(unsigned long w) { return BVNumber::pow2(w); }

// Maps a number at most one period outside [0, 2^w) into it.
QNumber twos_complement(const QNumber& n, unsigned long w) {
  // With w = 4, 16 becomes 0 and -1 becomes 15. One correction is enough because callers step a
  // value in range by at most 1.
  const QNumber p = ahc_pow2(w);
  if (n >= p) {
    QNumber r = n;
    r -= p;
    return r;
  }
  if (n < QNumber(0L)) {
    QNumber r = n;
    r += p;
    return r;
  }
  return n;
}

// Folds a bit-vector operator over numerals with its construction rule.
template <class Rule>
const Term_* ahc_fold(TermManager* tm, const Symbol* s, std::vector<const Term_*> args) {
  Rule rule;
  return rule(tm, s, args);
}

bool ahc_true(const TermManager& tm, const Term_* v) { return v->get_symbol() == tm.true_symbol; }

QNumber ahc_plus(const QNumber& a, long b) {
  QNumber r = a;
  r += QNumber(b);
  return r;
}

// The two operands of a binary application after is_free resolved them.
struct AhcOperands {
  // x and y are the original terms while their flag is true, and the resolved values once it is
  // false.
  const Term_* x;
  const Term_* y;
  bool fx;
  bool fy;
  // Selects the open side only when exactly one flag is set; with both set it simply gives x.
  const Term_* free_one() const { return fx ? x : y; }
  const Term_* other() const { return fx ? y : x; }
};

}  // namespace

// Tells whether the caller may choose a value for `term`. On true the term is unchanged; on false
// it has been replaced by its normalized form, so callers must go on with the updated variable.
// The call can change the model, since it may assign constants.
bool AdHocCalculator::is_free(const Term_*& term) {
  const Term_* n = store->get_normalized(term, false);
  if (store->is_good_model_value(n)) {
    term = n;
    return false;
  }
  // Only a proxy of the free coder counts as open. Without a free coder, a term lacking a value is
  // always settled below.
  if (free_coder != nullptr && free_coder->is_proxy_for_unconstrained_term(term)) return true;
  int counter = 0;
  // Constants left in the normalized term are assigned first; normalizing again then takes these
  // assignments into account.
  store->assign_free_constants(n, &counter);
  term = store->get_normalized(term, false);
  return false;
}

// Records term = value as a constraint that holds in the model. Boolean terms use an iff instead
// of an equality and are also entered directly with set_value.
void AdHocCalculator::calculated_value(const Term_* term, const Term_* value) {
  if (store->logging(2)) {
    store->log(2) << "calculated adhoc " << term->to_shallow_str()
                  << " := " << value->to_shallow_str() << " .." << endlog;
  }
  const Term_* c;
  if (TermManager::sort_of(term) == term_manager->bool_type) {
    c = term_manager->make_iff(term, value);
    store->set_value(term, value);
  } else {
    c = term_manager->make_equal(term, value);
  }
  store->add_model_constraint(c, true);
}

// ---- Boolean connectives, equality, if-then-else ---------------------------------

namespace {

// Resolves x before y (resolving may assign free constants, so the order is
// observable) and throws `msg` when neither operand is free.
AhcOperands ahc_some_free(AdHocCalculator& c, const Term_* app, const char* msg = kNotFree) {
  AhcOperands o{app->get_child(0), app->get_child(1), false, false};
  // is_free works on the struct's own copies, so the children of the application stay as they are
  // while o receives the values.
  o.fx = c.is_free(o.x);
  o.fy = c.is_free(o.y);
  if (!o.fx && !o.fy) throw AdHocCalculator::error(msg);
  return o;
}

// As ahc_some_free, but both operands must be free.
AhcOperands ahc_both_free(AdHocCalculator& c, const Term_* app) {
  // The first call already throws when both sides are fixed; the test below catches the case of
  // one fixed side.
  AhcOperands o = ahc_some_free(c, app);
  if (!o.fx || !o.fy) throw AdHocCalculator::error(kNotFree);
  return o;
}

// Both free: x takes `xv` and y `yv`, as numbers of width w.
template <class XV>
void ahc_set_both(AdHocCalculator& c, TermManager& tm, const AhcOperands& o, const XV& xv, int yv,
                  unsigned long w) {
  c.calculated_value(o.x, tm.make_bv_number(xv, w));
  c.calculated_value(o.y, tm.make_bv_number(yv, w));
}

// o + 1: a value that differs from o.
const Term_* ahc_successor(TermManager& tm, const Term_* o, unsigned long w) {
  // The addition wraps, so the result differs from o even at the top: with w = 4, 15 + 1 gives 0.
  return ahc_fold<termsimpl::BVAddSimpl>(&tm, tm.make_bv_add_symbol(w),
                                         {o, tm.make_bv_number(1, w)});
}

// (= x y) or (bvcomp x y) takes `equal`; o's sides were resolved already.
void ahc_equal(AdHocCalculator& c, TermManager& tm, const AhcOperands& o, bool equal,
               unsigned long w) {
  if (o.fx && o.fy) {
    // Equal sides become 0 and 0, different ones 1 and 0.
    ahc_set_both(c, tm, o, equal ? 0 : 1, 0, w);
  } else if (equal) {
    c.calculated_value(o.free_one(), o.other());
  } else {
    c.calculated_value(o.free_one(), ahc_successor(tm, o.other(), w));
  }
}

void ahc_and_or(AdHocCalculator& c, TermManager& tm, const Term_* app, const Term_* value) {
  // Giving both sides the wanted value works for either connective, as (and v v) and (or v v) are
  // both v. One fixed side could block it: with x false, no y makes (and x y) true.
  const AhcOperands o = ahc_both_free(c, app);
  const Term_* t = ahc_true(tm, value) ? tm.true_term : tm.false_term;
  c.calculated_value(o.x, t);
  c.calculated_value(o.y, t);
}

}  // namespace

void AndAdHocCalculator::operator()(const Term_* app, const Term_* value) {
  ahc_and_or(*this, *term_manager, app, value);
}

void OrAdHocCalculator::operator()(const Term_* app, const Term_* value) {
  ahc_and_or(*this, *term_manager, app, value);
}

void NotAdHocCalculator::operator()(const Term_* app, const Term_* value) {
  const TermManager& tm = *term_manager;
  const Term_* x = app->get_child(0);
  if (!is_free(x)) throw error(kNotFree);
  // The operand gets the opposite of the wanted value.
  calculated_value(x, ahc_true(tm, value) ? tm.false_term : tm.true_term);
}

void IffAdHocCalculator::operator()(const Term_* app, const Term_* value) {
  const TermManager& tm = *term_manager;
  const bool v = ahc_true(tm, value);
  const Term_* a = app->get_child(0);
  const Term_* b = app->get_child(1);
  if (is_free(a)) {
    if (is_free(b)) {
      // With a set to true, the iff has the same truth value as b, so b takes v.
      calculated_value(a, tm.true_term);
      calculated_value(b, v ? tm.true_term : tm.false_term);
    } else {
      // a must be true exactly when b's truth value equals v. If b is false and v is false, a
      // becomes true, and (iff true false) is false as wanted.
      calculated_value(a, ahc_true(tm, b) == v ? tm.true_term : tm.false_term);
    }
    return;
  }
  if (!is_free(b)) throw error(kNotFree);
  calculated_value(b, ahc_true(tm, a) == v ? tm.true_term : tm.false_term);
}

void EqAdHocCalculator::operator()(const Term_* app, const Term_* value) {
  TermManager& tm = *term_manager;
  const bool v = ahc_true(tm, value);
  const AhcOperands o = ahc_some_free(*this, app);
  unsigned long w = 0;
  // w stays 0 for other sorts. That does no harm, because ahc_equal does not use the width when it
  // only copies the fixed side.
  const bool bv = tm.is_bv_type(TermManager::sort_of(o.x), &w);
  // Only a new bit-vector value can be made up; copying the other side needs none.
  const bool copies = v && !(o.fx && o.fy);
  if (!copies) {
    // Reached when an open side must differ from a fixed one, or when both are open and a value
    // has to be invented.
    if (!(o.fx && o.fy) && tm.is_array_type(TermManager::sort_of(o.free_one()), nullptr, nullptr)) {
      throw error("arrays are not yet supported..\n");
    }
    if (!bv) throw error("asked to create non supported type..\n");
  }
  ahc_equal(*this, tm, o, v, w);
}

void IteAdHocCalculator::operator()(const Term_* app, const Term_* value) {
  const TermManager& tm = *term_manager;
  const Term_* c = app->get_child(0);
  const Term_* t = app->get_child(1);
  const Term_* e = app->get_child(2);
  // All three are resolved before any decision, so the count below sees final states and c, t and
  // e hold values where they are not open.
  const bool fc = is_free(c);
  const bool ft = is_free(t);
  const bool fe = is_free(e);
  const int k = (fc ? 1 : 0) + (ft ? 1 : 0) + (fe ? 1 : 0);
  // Two open operands are the minimum. With only the condition open, for instance, neither fixed
  // branch need equal the wanted value.
  if (k < 2) throw error(kNotFree);
  // The condition is fixed here, so both branches are open. Both get the value, which makes the
  // result right whichever one is selected.
  if (c == tm.true_term || c == tm.false_term) {
    calculated_value(t, value);
    calculated_value(e, value);
    return;
  }
  // A valued branch keeps its value: the condition selects the other one.
  if (!ft) {
    calculated_value(c, tm.false_term);
    calculated_value(e, value);
  } else if (!fe) {
    calculated_value(c, tm.true_term);
    calculated_value(t, value);
  } else {
    // With everything open the condition is arbitrary, and the branch it does not select gets the
    // value too.
    calculated_value(c, tm.true_term);
    calculated_value(t, value);
    calculated_value(e, value);
  }
}

// ---- Bit-vector operators ----------------------------------------------------------

namespace {

// Both operands must be free: x takes the value (as a number of the
// operands' width) and y the neutral operand `y_neutral`.
void ahc_binary_neutral(AdHocCalculator& c, TermManager& tm, const Term_* app, const Term_* value,
                        int y_neutral) {
  // Both sides must be open because x alone carries the value, and that works only if y can be set
  // to the neutral operand: 7 / 1 = 7, 7 << 0 = 7.
  const AhcOperands o = ahc_both_free(c, app);
  ahc_set_both(c, tm, o, ahc_num(tm, value), y_neutral, ahc_width(tm, o.x));
}

// x op y = value for an operator with neutral right operand `y_neutral`
// whose inverse `Inverse` (symbol made by `inverse`) gives the free side as
// Inverse(value, other).
template <class Inverse>
void ahc_invertible(AdHocCalculator& c, TermManager& tm, const Term_* app, const Term_* value,
                    int y_neutral, const Symbol* (TermManager::*inverse)(unsigned long),
                    const char* neither = kNotFree) {
  const AhcOperands o = ahc_some_free(c, app, neither);
  const unsigned long w = ahc_width(tm, app);
  if (o.fx && o.fy) {
    // With both sides open, x carries the value and y is neutral, so no inverse is needed.
    ahc_set_both(c, tm, o, ahc_num(tm, value), y_neutral, w);
  } else {
    // For x + 12 = 3 with w = 4 the inverse is subtraction: 3 - 12 wraps to 7, and 7 + 12 = 19 is
    // 3 modulo 16. The operator must be commutative, since the same formula serves an open x and
    // an open y.
    c.calculated_value(o.free_one(), ahc_fold<Inverse>(&tm, (tm.*inverse)(w), {value, o.other()}));
  }
}

// Both operands free, each set to the value itself (bvand, bvor).
void ahc_bv_same(AdHocCalculator& c, TermManager& tm, const Term_* app, const Term_* value) {
  const AhcOperands o = ahc_both_free(c, app);
  // v & v and v | v are both v, so a single numeral serves both sides.
  const Term_* v = tm.make_bv_number(ahc_num(tm, value), ahc_width(tm, o.x));
  c.calculated_value(o.x, v);
  c.calculated_value(o.y, v);
}

// `assigned` is the operand value that the caller has already computed by inverting the operator.
void ahc_unary(AdHocCalculator& c, const Term_* app, const Term_* assigned) {
  const Term_* x = app->get_child(0);
  if (!c.is_free(x)) throw AdHocCalculator::error(kNotFree);
  c.calculated_value(x, assigned);
}

// x < y (unsigned) = V, with x and y classified here.
void ahc_ult(AdHocCalculator& c, TermManager& tm, const Term_* x, const Term_* y, bool v,
             unsigned long w) {
  if (c.is_free(x)) {
    if (c.is_free(y)) {
      // 0 < 1 holds and 0 < 0 does not, so x can be 0 in either case.
      c.calculated_value(x, tm.make_bv_number(0, w));
      c.calculated_value(y, tm.make_bv_number(v ? 1 : 0, w));
      return;
    }
    const QNumber yv = ahc_num(tm, y);
    if (v) {
      // Nothing is below 0. Otherwise the nearest value is taken: y = 5 gives x = 4 when x < y
      // must hold, and x = 5 when it must not.
      if (yv == QNumber(0L)) throw AdHocCalculator::error(kNoValue);
      c.calculated_value(x, tm.make_bv_number(ahc_plus(yv, -1), w));
    } else {
      c.calculated_value(x, tm.make_bv_number(yv, w));
    }
    return;
  }
  const QNumber xv = ahc_num(tm, x);
  if (!c.is_free(y)) throw AdHocCalculator::error(kNotFree);
  if (v) {
    // The largest number of width w has no successor: with w = 4 and x = 15, no y satisfies x < y.
    if (xv == ahc_plus(ahc_pow2(w), -1)) throw AdHocCalculator::error(kNoValue);
    c.calculated_value(y, tm.make_bv_number(ahc_plus(xv, 1), w));
  } else {
    c.calculated_value(y, tm.make_bv_number(xv, w));
  }
}

// x < y (signed) = V.
void ahc_slt(AdHocCalculator& c, TermManager& tm, const Term_* x, const Term_* y, bool v) {
  const unsigned long w = ahc_width(tm, x);
  const bool fx = c.is_free(x);
  const bool fy = c.is_free(y);
  if (!fx && !fy) throw AdHocCalculator::error(kNotFree);
  if (fx && fy) {
    // At width 1 the bit pattern 1 means -1, so the pair 0, 1 would give 0 < -1. The true case
    // therefore uses x = 1 and y = 0.
    if (w == 1) {
      c.calculated_value(x, tm.make_bv_number(v ? 1 : 0, 1));
      c.calculated_value(y, tm.make_bv_number(0, 1));
    } else {
      c.calculated_value(x, tm.make_bv_number(0, w));
      c.calculated_value(y, tm.make_bv_number(v ? 1 : 0, w));
    }
    return;
  }
  // As an unsigned pattern, half is the smallest signed number and half - 1 the largest. With w =
  // 4 these are 8 (meaning -8) and 7.
  const QNumber half = ahc_pow2(w - 1);
  if (fy) {
    const QNumber xv = ahc_num(tm, x);
    if (v) {
      if (xv == ahc_plus(half, -1)) throw AdHocCalculator::error(kNoValue);
      // Stepping up from -1 leaves the unsigned range: with w = 4, pattern 15 goes to 16, which is
      // mapped to 0.
      c.calculated_value(y, tm.make_bv_number(twos_complement(ahc_plus(xv, 1), w), w));
    } else {
      c.calculated_value(y, tm.make_bv_number(xv, w));
    }
    return;
  }
  const QNumber yv = ahc_num(tm, y);
  if (v) {
    // Nothing lies below the smallest signed number. Elsewhere y - 1 is used, and for y = 0 the -1
    // is mapped to 2^w - 1.
    if (yv == half) throw AdHocCalculator::error(kNoValue);
    c.calculated_value(x, tm.make_bv_number(twos_complement(ahc_plus(yv, -1), w), w));
  } else {
    c.calculated_value(x, tm.make_bv_number(yv, w));
  }
}

}  // namespace

void BVNotAdHocCalculator::operator()(const Term_* app, const Term_* value) {
  TermManager& tm = *term_manager;
  const unsigned long w = ahc_width(tm, value);
  // Complement is its own inverse, so applying it to the value gives the operand. The same holds
  // for negation below.
  ahc_unary(*this, app, ahc_fold<termsimpl::BVNotSimpl>(&tm, tm.make_bv_not_symbol(w), {value}));
}

void BVNegAdHocCalculator::operator()(const Term_* app, const Term_* value) {
  TermManager& tm = *term_manager;
  const unsigned long w = ahc_width(tm, value);
  ahc_unary(*this, app, ahc_fold<termsimpl::BVNegSimpl>(&tm, tm.make_bv_neg_symbol(w), {value}));
}

void BVRolAdHocCalculator::operator()(const Term_* app, const Term_* value) {
  TermManager& tm = *term_manager;
  unsigned long k = 0;
  unsigned long w = 0;
  // Rotating the value back by the same k undoes the operator. With w = 4 and k = 1, value 0011
  // gives operand 1001, which rotates left to 0011.
  tm.is_bv_rotate_left(app->get_symbol(), &k, &w);
  ahc_unary(*this, app,
            ahc_fold<termsimpl::BVRorSimpl>(&tm, tm.make_bv_rotate_right_symbol(k, w), {value}));
}

void BVRorAdHocCalculator::operator()(const Term_* app, const Term_* value) {
  TermManager& tm = *term_manager;
  unsigned long k = 0;
  unsigned long w = 0;
  tm.is_bv_rotate_right(app->get_symbol(), &k, &w);
  ahc_unary(*this, app,
            ahc_fold<termsimpl::BVRolSimpl>(&tm, tm.make_bv_rotate_left_symbol(k, w), {value}));
}

void BVAndAdHocCalculator::operator()(const Term_* app, const Term_* value) {
  ahc_bv_same(*this, *term_manager, app, value);
}

void BVOrAdHocCalculator::operator()(const Term_* app, const Term_* value) {
  ahc_bv_same(*this, *term_manager, app, value);
}

void BVXorAdHocCalculator::operator()(const Term_* app, const Term_* value) {
  // Xor is its own inverse: (value ^ other) ^ other is value.
  ahc_invertible<termsimpl::BVXorSimpl>(*this, *term_manager, app, value, 0,
                                        &TermManager::make_bv_xor_symbol);
}

void BVAddAdHocCalculator::operator()(const Term_* app, const Term_* value) {
  ahc_invertible<termsimpl::BVSubSimpl>(*this, *term_manager, app, value, 0,
                                        &TermManager::make_bv_sub_symbol, "term was not free..\n");
}

void BVSubAdHocCalculator::operator()(const Term_* app, const Term_* value) {
  TermManager& tm = *term_manager;
  // Subtraction is not commutative, so the two one-sided cases need different formulas and cannot
  // go through ahc_invertible.
  const AhcOperands o = ahc_some_free(*this, app);
  const unsigned long w = ahc_width(tm, app);
  if (o.fx && o.fy) {
    ahc_set_both(*this, tm, o, ahc_num(tm, value), 0, w);
  } else if (o.fy) {
    // From x - y = value follows y = x - value. With w = 4, x = 5 and value 7, y is 5 - 7, which
    // wraps to 14, and 5 - 14 wraps to 7.
    calculated_value(o.y,
                     ahc_fold<termsimpl::BVSubSimpl>(&tm, tm.make_bv_sub_symbol(w), {o.x, value}));
  } else {
    calculated_value(o.x,
                     ahc_fold<termsimpl::BVAddSimpl>(&tm, tm.make_bv_add_symbol(w), {o.y, value}));
  }
}

void BVMulAdHocCalculator::operator()(const Term_* app, const Term_* value) {
  TermManager& tm = *term_manager;
  const AhcOperands o = ahc_some_free(*this, app);
  const unsigned long w = ahc_width(tm, app);
  if (o.fx && o.fy) {
    // With both sides open, x carries the value and y is 1.
    ahc_set_both(*this, tm, o, ahc_num(tm, value), 1, w);
    return;
  }
  // One factor c is fixed, so the other is value times the inverse of c modulo 2^w.
  const Term_* f = o.free_one();
  const QNumber c = ahc_num(tm, o.other());
  const QNumber m = ahc_num(tm, value);
  const QNumber M = ahc_pow2(w);
  QNumber q;
  QNumber r;
  c.divmod(QNumber(2L), q, r);
  // An even factor has no inverse modulo 2^w and is refused. An odd one has no common divisor with
  // 2^w, so the loop below ends with r0 = 1.
  if (r == QNumber(0L)) throw error(kNoValue);
  // The inverse of the odd factor modulo 2^w.
  QNumber r0 = M;
  QNumber r1 = c;
  QNumber t0(0L);
  QNumber t1(1L);
  // Extended Euclid, keeping r0 = t0 * c and r1 = t1 * c modulo M. For c = 3 and M = 16, r0 runs
  // 16, 3, 1 and t0 runs 0, 1, -5; at the end t0 is the inverse.
  while (r1 > QNumber(0L)) {
    r0.divmod(r1, q, r);
    r0 = r1;
    r1 = r;
    QNumber t2 = q;
    t2 *= t1;
    QNumber nt = t0;
    nt -= t2;
    t0 = t1;
    t1 = nt;
  }
  // The coefficient may be negative: -5 becomes 11, and 3 * 11 = 33 is 1 modulo 16.
  if (t0 < QNumber(0L)) t0 += M;
  QNumber prod = t0;
  prod *= m;
  // Reduces the product into the range of width w. For value 6 and inverse 11, 66 modulo 16 is 2,
  // and 3 * 2 = 6.
  prod.divmod(M, q, r);
  calculated_value(f, tm.make_bv_number(r, w));
}

void BVUdivAdHocCalculator::operator()(const Term_* app, const Term_* value) {
  // The divisor becomes 1, so the dividend is the value itself.
  ahc_binary_neutral(*this, *term_manager, app, value, 1);
}

void BVSdivAdHocCalculator::operator()(const Term_* app, const Term_* value) {
  ahc_binary_neutral(*this, *term_manager, app, value, 1);
}

void BVLslAdHocCalculator::operator()(const Term_* app, const Term_* value) {
  // A shift by 0 leaves x unchanged, so x takes the value; the two right shifts below work the
  // same way.
  ahc_binary_neutral(*this, *term_manager, app, value, 0);
}

void BVLsrAdHocCalculator::operator()(const Term_* app, const Term_* value) {
  ahc_binary_neutral(*this, *term_manager, app, value, 0);
}

void BVAsrAdHocCalculator::operator()(const Term_* app, const Term_* value) {
  ahc_binary_neutral(*this, *term_manager, app, value, 0);
}

void BVUltAdHocCalculator::operator()(const Term_* app, const Term_* value) {
  TermManager& tm = *term_manager;
  unsigned long w = 0;
  tm.is_bv_ult(app->get_symbol(), &w);
  ahc_ult(*this, tm, app->get_child(0), app->get_child(1), ahc_true(tm, value), w);
}

void BVSltAdHocCalculator::operator()(const Term_* app, const Term_* value) {
  TermManager& tm = *term_manager;
  ahc_slt(*this, tm, app->get_child(0), app->get_child(1), ahc_true(tm, value));
}

void BVUleAdHocCalculator::operator()(const Term_* app, const Term_* value) {
  TermManager& tm = *term_manager;
  // Rejects two fixed sides first. ahc_ult then classifies the operands again, now starting from
  // the resolved terms. For x <= 5 to be false, it is asked for 5 < x to be true and sets x to 6.
  const AhcOperands o = ahc_some_free(*this, app);
  unsigned long w = 0;
  tm.is_bv_ule(app->get_symbol(), &w);
  // x <= y holds exactly when y < x does not.
  ahc_ult(*this, tm, o.y, o.x, !ahc_true(tm, value), w);
}

void BVSleAdHocCalculator::operator()(const Term_* app, const Term_* value) {
  TermManager& tm = *term_manager;
  const AhcOperands o = ahc_some_free(*this, app);
  // The same swap and negation as for the unsigned case, with the signed order.
  ahc_slt(*this, tm, o.y, o.x, !ahc_true(tm, value));
}

void BVCompAdHocCalculator::operator()(const Term_* app, const Term_* value) {
  TermManager& tm = *term_manager;
  const AhcOperands o = ahc_some_free(*this, app);
  // The result is a single bit, so the width for new values must come from an operand and not from
  // the application.
  ahc_equal(*this, tm, o, ahc_num(tm, value) == QNumber(1L), ahc_width(tm, o.x));
}

void BVConcatAdHocCalculator::operator()(const Term_* app, const Term_* value) {
  TermManager& tm = *term_manager;
  unsigned long w1 = 0;
  unsigned long w2 = 0;
  tm.is_bv_concat(app->get_symbol(), &w1, &w2);
  // Each operand supplies its own part of the result, so both must be open to reach an arbitrary
  // value.
  const AhcOperands o = ahc_both_free(*this, app);
  const unsigned long w = w1 + w2;
  // x takes the upper w1 bits and y the lower w2. With both widths 4, value 165 (1010 0101) splits
  // into x = 10 and y = 5.
  calculated_value(o.x, ahc_fold<termsimpl::BVSelectSimpl>(
                            &tm, tm.make_bv_extract_symbol(w - 1, w2, w), {value}));
  calculated_value(o.y, ahc_fold<termsimpl::BVSelectSimpl>(
                            &tm, tm.make_bv_extract_symbol(w2 - 1, 0, w), {value}));
}

void BVSelectAdHocCalculator::operator()(const Term_* app, const Term_* value) {
  TermManager& tm = *term_manager;
  unsigned long hi = 0;
  unsigned long lo = 0;
  unsigned long W = 0;
  tm.is_bv_extract(app->get_symbol(), &hi, &lo, &W);
  const Term_* x = app->get_child(0);
  if (!is_free(x)) throw error(kNotFree);
  // Rebuilds a full operand around the n selected bits, with 0 in the others. For W = 8, hi = 5,
  // lo = 2 and value 9 (1001), appending two zeros gives 100100 = 36, which is then extended to 8
  // bits.
  const unsigned long n = hi - lo + 1;
  const Term_* r = tm.make_bv_number(ahc_num(tm, value), n);
  // The guards here and below skip padding of width 0 when the selection touches the lowest or the
  // highest bit.
  if (lo > 0) {
    r = ahc_fold<termsimpl::BVConcatSimpl>(&tm, tm.make_bv_concat_symbol(n, lo),
                                           {r, tm.make_bv_number(0, lo)});
  }
  if (lo + n < W) {
    r = ahc_fold<termsimpl::BVZextSimpl>(&tm, tm.make_bv_zero_extend_symbol(W - lo - n, lo + n),
                                         {r});
  }
  calculated_value(x, r);
}

namespace {

// Shared by the operators whose applications are not expected to be open, so a call means that the
// caller classified a term wrongly.
[[noreturn]] void ahc_never_free() {
  throw AdHocCalculator::error("Should not be called is never free!");
}

}  // namespace

void BVUremAdHocCalculator::operator()(const Term_*, const Term_*) { ahc_never_free(); }
void BVSremAdHocCalculator::operator()(const Term_*, const Term_*) { ahc_never_free(); }
void BVZextAdHocCalculator::operator()(const Term_*, const Term_*) { ahc_never_free(); }
void BVSextAdHocCalculator::operator()(const Term_*, const Term_*) { ahc_never_free(); }

// ---- Registry ------------------------------------------------------------------------

const std::vector<CalculatorEntry>& calculator_table() {
// Turns one list item into a table row: the symbol tag and a captureless function that creates the
// calculator with new. Whoever calls that function receives a raw pointer.
#define ZELK_ADHOC_ENTRY(tag, Name)                                                       \
  {SymbolTag::tag, [](TermManager* tm, ModelStore* s, FreeCoder* f) -> AdHocCalculator* { \
     return new Name(tm, s, f);                                                           \
   }},
  // Built once, on the first call, and shared afterwards, so the returned reference stays valid
  // for later callers.
  static const std::vector<CalculatorEntry> table = {ZELK_ADHOC_CALCULATORS(ZELK_ADHOC_ENTRY)};
#undef ZELK_ADHOC_ENTRY
  return table;
}

}  // namespace zelk::adhoccalculator
