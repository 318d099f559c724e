// Projections of the rounded arithmetic operations and conversions.
//
// A direct projection bounds an operation's result by the operation on the
// operand bounds, each rounded outwards; a mode that is not known yet rounds
// lower bounds down and upper bounds up, so no rounding mode a model may pick
// loses a value. An inverse projection bounds an operand from the result and
// the other operand through theta_round, which undoes an unknown rounding
// soundly. IEEE special values are settled first: when the operands decide
// that the result is one NaN, infinity or zero, the result is fixed to it (or
// found impossible). Once every operand is a single value and the mode is
// known, the operation is evaluated exactly and the result fixed or refuted.
//
// Every candidate bound is computed on copies, in the format of the bound it
// replaces; a bound that crosses the other one is written all the same, and
// the engine reads the emptied interval as the conflict.
#include <utility>

#include "solver/fp/fpicp.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk {
namespace fp {

namespace {

using RM = IEEEFloat::rounding_mode;

bool lies_below(const IEEEFloat& a, const IEEEFloat& b) {
  return IEEEFloat::Packed(a) < IEEEFloat::Packed(b);
}
bool same_bits(const IEEEFloat& a, const IEEEFloat& b) {
  return IEEEFloat::Packed(a) == IEEEFloat::Packed(b);
}
bool holds(const FpValueInterval& iv, const IEEEFloat& v) {
  return !lies_below(v, iv.lo()) && !lies_below(iv.hi(), v);
}
bool zeros(const IEEEFloat& a, const IEEEFloat& b) { return a.is_zero() && b.is_zero(); }
bool holds_only_zeros(const FpValueInterval& iv) { return zeros(iv.lo(), iv.hi()); }
bool has_zero(const FpValueInterval& iv) { return FpIcp::contains_zero(iv.lo(), iv.hi()); }
bool has_infinity(const FpValueInterval& iv) { return iv.lo().is_inf() || iv.hi().is_inf(); }

// a := a op b in mode rm.
void apply(FpIcp::operation op, IEEEFloat& a, const IEEEFloat& b, RM rm) {
  a.set_rounding_mode(rm);
  switch (op) {
    case FpIcp::OP_ADD: a += b; break;
    case FpIcp::OP_SUB: a -= b; break;
    case FpIcp::OP_MUL: a *= b; break;
    case FpIcp::OP_DIV: a /= b; break;
  }
}

IEEEFloat computed(FpIcp::operation op, const IEEEFloat& a, const IEEEFloat& b, RM rm) {
  IEEEFloat r(a);
  apply(op, r, b, rm);
  return r;
}

// The least and the greatest of four candidates in the bound order.
struct Corners {
  IEEEFloat lo;
  IEEEFloat hi;
};
Corners extremes(const IEEEFloat (&c)[4]) {
  Corners r{c[0], c[0]};
  for (int i = 1; i < 4; ++i) {
    if (lies_below(c[i], r.lo)) r.lo = c[i];
    if (lies_below(r.hi, c[i])) r.hi = c[i];
  }
  return r;
}

FpIcp::specialval infinity(bool negative) {
  return negative ? FpIcp::SV_MINUS_INF : FpIcp::SV_PLUS_INF;
}
FpIcp::specialval zero(bool negative) {
  return negative ? FpIcp::SV_MINUS_ZERO : FpIcp::SV_PLUS_ZERO;
}
bool is_true(lbool v) { return v == l_True; }
bool is_false(lbool v) { return v == l_False; }
// The sign bit of a product or quotient of operands with (defined) signs a, b.
bool sign_xor(lbool a, lbool b) { return is_true(a) != is_true(b); }

FpIcp::ProjData first_and_second_swapped(const FpIcp::ProjData& d) {
  FpIcp::ProjData r(d);
  std::swap(r.first, r.second);
  return r;
}

// Writes the candidate bounds that narrow t (the lower one only when
// `lower_allowed`); returns t when one was written, null when nothing was.
const Term_* write_tighter(FpIcp& icp, const Term_* t, const IEEEFloat& lo, const IEEEFloat& hi,
                           bool lower_allowed) {
  bool changed = false;
  if (!lo.is_nan() && lower_allowed && lies_below(icp.domain(t).lo(), lo)) {
    icp.set_lower(t, lo);
    changed = true;
  }
  if (!hi.is_nan() && lies_below(hi, icp.domain(t).hi())) {
    icp.set_upper(t, hi);
    return t;
  }
  return changed ? t : nullptr;
}

}  // namespace

// ---- Shared machinery ------------------------------------------------------

IEEEFloat::rounding_mode FpIcp::get_rounding(const Term_* rm, bool lower) const {
  const int code = manager_->fprounding_code(rm->get_symbol());
  if (code >= 0) return static_cast<RM>(code);
  auto it = rounding_values_.find(rm);
  if (it != rounding_values_.end()) return it->second;
  // Unknown: round every lower bound down and every upper bound up.
  return lower ? IEEEFloat::ROUND_TOWARD_NEGATIVE : IEEEFloat::ROUND_TOWARD_POSITIVE;
}

IEEEFloat FpIcp::theta_round(operation op, bool up, const IEEEFloat& a, const IEEEFloat& b,
                             bool step_first) {
  const RM toward = up ? IEEEFloat::ROUND_TOWARD_POSITIVE : IEEEFloat::ROUND_TOWARD_NEGATIVE;
  // A sum or difference rounds to zero only when it is exactly zero, so a
  // zero operand leaves no rounding to undo. A product or quotient rounds to
  // zero from any magnitude below the least subnormal: a zero that stands for
  // the operation's result is stepped like any other value, past both zeros.
  const bool multiplicative = op == OP_MUL || op == OP_DIV;
  const IEEEFloat& stepped_in = step_first ? a : b;
  const IEEEFloat& other_in = step_first ? b : a;
  IEEEFloat r(a);
  if (other_in.is_zero() || (stepped_in.is_zero() && !multiplicative)) {
    apply(op, r, b, toward);
    return r;
  }
  IEEEFloat other(b);
  IEEEFloat& stepped = step_first ? r : other;
  // The operand moves one value against the direction: every exact result
  // that rounds onto the bound lies strictly within one step of it.
  const bool signed_zeros = !multiplicative;
  if (up) {
    stepped.decrement(signed_zeros);
  } else {
    stepped.increment(signed_zeros);
  }
  IEEEFloat down(r);
  apply(op, r, other, IEEEFloat::ROUND_TOWARD_POSITIVE);
  apply(op, down, other, IEEEFloat::ROUND_TOWARD_NEGATIVE);
  if (same_bits(r, down)) {
    // Exact: the stepped operand's own result is excluded, so go one past it.
    if (r.is_inf() || r.is_nan()) return r;
    if (up) {
      r.increment(true);
    } else {
      r.decrement(true);
    }
    return r;
  }
  return up ? r : down;
}

const Term_* FpIcp::check_set_special(const Term_* t, specialval v) {
  const FpValueInterval& iv = domain(t);
  IEEEFloat value(iv.lo().get_format(), IEEEFloat::ROUND_NEAREST_EVEN);
  switch (v) {
    case SV_NAN: value.self_nan(); break;
    case SV_PLUS_INF: value.self_inf(false); break;
    case SV_MINUS_INF: value.self_inf(true); break;
    case SV_PLUS_ZERO: break;
    case SV_MINUS_ZERO: value.set_sign(true); break;
  }
  if (!holds(iv, value)) {
    set_empty(t);
    return t;
  }
  if (iv.singleton()) return nullptr;
  set_lower(t, value);
  set_upper(t, value);
  return t;
}

namespace {

// The end of every exact evaluation: v, the one value the operation can
// take, against the interval of the projected term's operation result x.
const Term_* settle_exact(FpIcp& icp, const Term_* t, const Term_* x, const IEEEFloat& v,
                          bool is_result) {
  const FpValueInterval& xi = icp.domain(x);
  if (holds(xi, v)) {
    if (!is_result || xi.singleton()) return nullptr;
    icp.set_lower(t, v);
    icp.set_upper(t, v);
    return t;
  }
  icp.set_empty(t);
  return t;
}

}  // namespace

const Term_* FpIcp::check_op_conflict(operation op, const Term_* t, const ProjData& d,
                                      bool is_result) {
  const FpValueInterval& y = domain(d.first);
  const FpValueInterval& z = domain(d.second);
  if (!y.is_set() || !z.is_set() || !y.singleton() || !z.singleton()) return nullptr;
  const RM rm = get_rounding(d.rounding, true);
  if (rm != get_rounding(d.rounding, false)) return nullptr;
  const IEEEFloat v = computed(op, y.lo(), z.lo(), rm);
  return settle_exact(*this, t, d.term, v, is_result);
}

const Term_* FpIcp::check_cast_conflict(const Term_* t, const ProjData& d, bool is_result) {
  const FpValueInterval& y = domain(d.first);
  if (!y.is_set() || !y.singleton()) return nullptr;
  const RM rm = get_rounding(d.rounding, true);
  if (rm != get_rounding(d.rounding, false)) return nullptr;
  IEEEFloat v(y.lo());
  v.set_rounding_mode(rm);
  v.set_format(domain(d.term).lo().get_format());
  return settle_exact(*this, t, d.term, v, is_result);
}

const Term_* FpIcp::check_neg_conflict(const Term_* t, const ProjData& d, bool is_result) {
  const FpValueInterval& y = domain(d.first);
  if (!y.is_set() || !y.singleton()) return nullptr;
  IEEEFloat v(y.lo());
  v.self_neg();
  return settle_exact(*this, t, d.term, v, is_result);
}

// ---- The four rounded operations --------------------------------------------

namespace {

// What a direct projection of x = y op z knows once its operands are
// decided not to be NaN.
struct Operands {
  const FpValueInterval* y;
  const FpValueInterval* z;
  bool x_may_be_nan;
  lbool iy, iz, sy, sz;
};

// The steps every direct projection starts with: a NaN result only admits
// the exact check, a NaN operand makes the result NaN, an operand that may
// or may not be NaN decides nothing. True when the projection ends there,
// with its result in *out.
bool direct_start(FpIcp& icp, FpIcp::operation op, const FpIcp::ProjData& d, Operands* o,
                  const Term_** out) {
  const FpValueInterval& xi = icp.domain(d.term);
  if (FpIcp::is_nan(xi)) {
    *out = icp.check_op_conflict(op, d.term, d, true);
    return true;
  }
  const FpValueInterval& y = icp.domain(d.first);
  const FpValueInterval& z = icp.domain(d.second);
  const lbool ny = y.get_nan();
  const lbool nz = z.get_nan();
  if (is_true(ny) || is_true(nz)) {
    icp.set_nan(d.term, true);
    *out = d.term;
    return true;
  }
  if (ny.is_undef() || nz.is_undef()) {
    *out = nullptr;
    return true;
  }
  *o = {&y,
        &z,
        xi.lo().is_nan(),
        FpIcp::is_inf(y),
        FpIcp::is_inf(z),
        FpIcp::get_sign(y),
        FpIcp::get_sign(z)};
  return false;
}

const Term_* direct_finish(FpIcp& icp, FpIcp::operation op, const FpIcp::ProjData& d,
                           const IEEEFloat& lo, const IEEEFloat& hi, bool lower_allowed) {
  if (const Term_* r = write_tighter(icp, d.term, lo, hi, lower_allowed)) return r;
  return icp.check_op_conflict(op, d.term, d, true);
}

// The special cases of a sum y + s*z, with sz the sign of s*z; -1 when the
// bounds decide.
int sum_special(lbool iy, lbool iz, lbool sy, lbool sz) {
  if (is_true(iy) && is_true(iz)) return sy == sz ? infinity(is_true(sy)) : FpIcp::SV_NAN;
  if (is_true(iy) && is_false(iz)) return infinity(is_true(sy));
  if (is_true(iy) && iz.is_undef() && sy == sz) return infinity(is_true(sy));
  if (!is_true(iy) && is_true(iz) && (is_false(iy) || sy == sz)) return infinity(is_true(sz));
  return -1;
}

// x = y + z or y - z: the difference reads the subtrahend's sign reversed
// and pairs the opposite bounds.
const Term_* project_sum(FpIcp& icp, FpIcp::operation op, const FpIcp::ProjData& d) {
  Operands o;
  const Term_* out = nullptr;
  if (direct_start(icp, op, d, &o, &out)) return out;
  const bool minus = op == FpIcp::OP_SUB;
  const lbool sz = minus ? o.sz ^ true : o.sz;
  const int special = sum_special(o.iy, o.iz, o.sy, sz);
  if (special >= 0) return icp.check_set_special(d.term, static_cast<FpIcp::specialval>(special));
  if (minus && d.first == d.second) {
    // y - y is a zero for every finite y (its sign set by the rounding mode,
    // as 0 - 0 has it) and NaN for an infinite one. The corners bound it only
    // by y.lo - y.hi and y.hi - y.lo, and an atom that excludes the zeros
    // would then walk y's bounds through the format one value at a time.
    IEEEFloat zero = o.y->lo();
    zero.self_zero(false);
    const IEEEFloat lo = computed(op, zero, zero, icp.get_rounding(d.rounding, true));
    const IEEEFloat hi = computed(op, zero, zero, icp.get_rounding(d.rounding, false));
    return direct_finish(icp, op, d, lo, hi, !o.x_may_be_nan || is_false(o.iy));
  }
  const IEEEFloat lo =
      computed(op, o.y->lo(), minus ? o.z->hi() : o.z->lo(), icp.get_rounding(d.rounding, true));
  const IEEEFloat hi =
      computed(op, o.y->hi(), minus ? o.z->lo() : o.z->hi(), icp.get_rounding(d.rounding, false));
  // Opposite infinities could still make a NaN.
  const bool lower_allowed =
      !o.x_may_be_nan || is_false(o.iy) || is_false(o.iz) || (o.sy == sz && !o.sy.is_undef());
  return direct_finish(icp, op, d, lo, hi, lower_allowed);
}

// The least and greatest of op over the four corners of y and z, rounded
// in the modes of a lower and of an upper bound.
Corners outward_corners(FpIcp& icp, FpIcp::operation op, const FpIcp::ProjData& d,
                        const Operands& o) {
  const RM down = icp.get_rounding(d.rounding, true);
  const RM up = icp.get_rounding(d.rounding, false);
  const IEEEFloat* ys[2] = {&o.y->lo(), &o.y->hi()};
  const IEEEFloat* zs[2] = {&o.z->lo(), &o.z->hi()};
  IEEEFloat low[4];
  IEEEFloat high[4];
  for (int i = 0; i < 4; ++i) {
    low[i] = computed(op, *ys[i / 2], *zs[i % 2], down);
    high[i] = computed(op, *ys[i / 2], *zs[i % 2], up);
  }
  return {extremes(low).lo, extremes(high).hi};
}

// Steps 1 to 3 shared by the inverse projections onto `target` of the
// atom x = y op z: 0 to go on, 1 when only the exact check may run, 2 when
// nothing can be said.
int inverse_guard(FpIcp& icp, const Term_* target, const Term_* other1, const Term_* other2) {
  if (FpIcp::is_nan(icp.domain(target))) return 1;
  const lbool n1 = icp.domain(other1).get_nan();
  const lbool n2 = icp.domain(other2).get_nan();
  if (is_true(n1) || is_true(n2)) return 1;
  if (n1.is_undef() || n2.is_undef()) return 2;
  return 0;
}

const Term_* inverse_finish(FpIcp& icp, FpIcp::operation op, const Term_* target,
                            const FpIcp::ProjData& d, const IEEEFloat& lo, const IEEEFloat& hi) {
  if (const Term_* r = write_tighter(icp, target, lo, hi, true)) return r;
  return icp.check_op_conflict(op, target, d, false);
}

// Bounds of y from x = y op z by the inverse operation inv over the four
// corners: lower corners from x's lower bound, upper ones from its upper.
Corners inverse_corners(FpIcp& icp, FpIcp::operation inv, const FpValueInterval& x,
                        const FpValueInterval& z) {
  const IEEEFloat c[4] = {icp.theta_round(inv, true, x.lo(), z.lo(), true),
                          icp.theta_round(inv, true, x.lo(), z.hi(), true),
                          icp.theta_round(inv, false, x.hi(), z.lo(), true),
                          icp.theta_round(inv, false, x.hi(), z.hi(), true)};
  return extremes(c);
}

// y from x = y op z for a product (inv division) or a quotient (inv
// product). A factor or divisor that may be a zero or infinite leaves y
// free: an infinite factor makes the product infinite, an infinite divisor
// the quotient a zero, whatever y is.
const Term_* project_factor(FpIcp& icp, FpIcp::operation op, FpIcp::operation inv,
                            const FpIcp::ProjData& d) {
  const Term_* y = d.first;
  const int guard = inverse_guard(icp, y, d.term, d.second);
  if (guard == 2) return nullptr;
  const FpValueInterval& z = icp.domain(d.second);
  if (guard == 1 || has_zero(z) || has_infinity(z)) return icp.check_op_conflict(op, y, d, false);
  const Corners b = inverse_corners(icp, inv, icp.domain(d.term), z);
  return inverse_finish(icp, op, y, d, b.lo, b.hi);
}

}  // namespace

const Term_* FpIcp::proj_add_direct(const ProjData& d) { return project_sum(*this, OP_ADD, d); }

const Term_* FpIcp::proj_sub_direct(const ProjData& d) { return project_sum(*this, OP_SUB, d); }

namespace {

// y from x = y + z (by x - z) or x = y - z (by x + z); a zero bound of x
// over a zero of z leaves y at that zero of either sign.
const Term_* project_addend(FpIcp& icp, FpIcp::operation op, const FpIcp::ProjData& d) {
  const Term_* y = d.first;
  const int guard = inverse_guard(icp, y, d.term, d.second);
  if (guard == 1) return icp.check_op_conflict(op, y, d, false);
  if (guard == 2) return nullptr;
  const bool plus = op == FpIcp::OP_ADD;
  const FpIcp::operation inv = plus ? FpIcp::OP_SUB : FpIcp::OP_ADD;
  const FpValueInterval& x = icp.domain(d.term);
  const FpValueInterval& z = icp.domain(d.second);
  const IEEEFloat& z_for_lo = plus ? z.hi() : z.lo();
  const IEEEFloat& z_for_hi = plus ? z.lo() : z.hi();
  IEEEFloat lo = icp.theta_round(inv, true, x.lo(), z_for_lo, true);
  if (zeros(x.lo(), z_for_lo)) lo.self_zero(true);
  IEEEFloat hi = icp.theta_round(inv, false, x.hi(), z_for_hi, true);
  if (zeros(x.hi(), z_for_hi)) hi.self_zero(false);
  return inverse_finish(icp, op, y, d, lo, hi);
}

}  // namespace

const Term_* FpIcp::proj_add_inv1(const ProjData& d) { return project_addend(*this, OP_ADD, d); }

const Term_* FpIcp::proj_add_inv2(const ProjData& d) {
  return proj_add_inv1(first_and_second_swapped(d));
}

const Term_* FpIcp::proj_sub_inv1(const ProjData& d) { return project_addend(*this, OP_SUB, d); }

const Term_* FpIcp::proj_sub_inv2(const ProjData& d) {
  // z = y - x, with x the stepped operand: the lower bound rounds down and
  // the upper one up, one value looser than the tightest bound.
  const Term_* z = d.second;
  const int guard = inverse_guard(*this, z, d.term, d.first);
  if (guard == 1) return check_op_conflict(OP_SUB, z, d, false);
  if (guard == 2) return nullptr;
  const FpValueInterval& x = domain(d.term);
  const FpValueInterval& y = domain(d.first);
  IEEEFloat lo = theta_round(OP_SUB, false, y.lo(), x.hi(), false);
  if (zeros(x.hi(), y.lo())) lo.self_zero(true);
  IEEEFloat hi = theta_round(OP_SUB, true, y.hi(), x.lo(), false);
  if (zeros(x.lo(), y.hi())) hi.self_zero(false);
  return inverse_finish(*this, OP_SUB, z, d, lo, hi);
}

const Term_* FpIcp::proj_mul_direct(const ProjData& d) {
  Operands o;
  const Term_* out = nullptr;
  if (direct_start(*this, OP_MUL, d, &o, &out)) return out;
  const Term_* x = d.term;
  const bool y_zero = holds_only_zeros(*o.y);
  const bool z_zero = holds_only_zeros(*o.z);
  const bool sign = sign_xor(o.sy, o.sz);
  if (is_true(o.iy) && is_true(o.iz)) return check_set_special(x, infinity(sign));
  // An infinite operand times an operand that may hold a zero and other
  // values: neither rule decides, the zero rule and the bounds follow.
  if (is_true(o.iy)) {
    if (!has_zero(*o.z)) return check_set_special(x, infinity(sign));
    if (z_zero) return check_set_special(x, SV_NAN);
  } else if (is_true(o.iz)) {
    if (!has_zero(*o.y)) return check_set_special(x, infinity(sign));
    if (y_zero) return check_set_special(x, SV_NAN);
  }
  if (!o.sy.is_undef() && !o.sz.is_undef() &&
      ((is_false(o.iy) && z_zero) || (is_false(o.iz) && y_zero))) {
    return check_set_special(x, zero(sign));
  }
  const Corners b = outward_corners(*this, OP_MUL, d, o);
  // An operand that may be infinite while the other may be a zero could
  // make the product NaN.
  const bool lower_allowed = !o.x_may_be_nan || ((is_false(o.iy) || !has_zero(*o.z)) &&
                                                 (is_false(o.iz) || !has_zero(*o.y)));
  return direct_finish(*this, OP_MUL, d, b.lo, b.hi, lower_allowed);
}

const Term_* FpIcp::proj_div_direct(const ProjData& d) {
  Operands o;
  const Term_* out = nullptr;
  if (direct_start(*this, OP_DIV, d, &o, &out)) return out;
  const Term_* x = d.term;
  const bool sign = sign_xor(o.sy, o.sz);
  // Undecided mixtures of an infinite and a possibly infinite operand, and
  // a zero divisor under a dividend that holds a zero and other values, may
  // give NaN or either of two other kinds of value: the general bounds
  // below cover them (a NaN corner leaves the lower bound alone).
  if (is_true(o.iy) && is_true(o.iz)) return check_set_special(x, SV_NAN);
  if (is_true(o.iy) && is_false(o.iz) && !o.sz.is_undef()) {
    return check_set_special(x, infinity(sign));
  }
  if (is_true(o.iz) && is_false(o.iy) && !o.sy.is_undef()) {
    return check_set_special(x, zero(sign));
  }
  if (has_zero(*o.z)) {
    if (!o.z->singleton()) return check_op_conflict(OP_DIV, x, d, true);
    if (holds_only_zeros(*o.y)) return check_set_special(x, SV_NAN);
    if (o.sy.is_undef() || o.sz.is_undef()) return check_op_conflict(OP_DIV, x, d, true);
    if (!has_zero(*o.y)) return check_set_special(x, infinity(sign));
  }
  if (o.y->singleton() && o.y->lo().is_zero() && !o.sy.is_undef() && !o.sz.is_undef()) {
    return check_set_special(x, zero(sign));
  }
  const Corners b = outward_corners(*this, OP_DIV, d, o);
  return direct_finish(*this, OP_DIV, d, b.lo, b.hi, true);
}

const Term_* FpIcp::proj_mul_inv1(const ProjData& d) {
  return project_factor(*this, OP_MUL, OP_DIV, d);
}

const Term_* FpIcp::proj_mul_inv2(const ProjData& d) {
  return proj_mul_inv1(first_and_second_swapped(d));
}

const Term_* FpIcp::proj_div_inv1(const ProjData& d) {
  // y = x * z.
  return project_factor(*this, OP_DIV, OP_MUL, d);
}

const Term_* FpIcp::proj_div_inv2(const ProjData& d) {
  // z = y / x, x stepped: down for its lower bound, up for its upper one.
  const Term_* z = d.second;
  const int guard = inverse_guard(*this, z, d.term, d.first);
  if (guard == 2) return nullptr;
  const FpValueInterval& x = domain(d.term);
  const FpValueInterval& y = domain(d.first);
  // An infinite quotient may come from a zero divisor, and an infinite
  // dividend gives an infinite quotient for every finite divisor.
  if (guard == 1 || has_zero(x) || has_infinity(x) || has_infinity(y)) {
    return check_op_conflict(OP_DIV, z, d, false);
  }
  const IEEEFloat c[4] = {theta_round(OP_DIV, true, y.lo(), x.lo(), false),
                          theta_round(OP_DIV, true, y.hi(), x.lo(), false),
                          theta_round(OP_DIV, false, y.lo(), x.hi(), false),
                          theta_round(OP_DIV, false, y.hi(), x.hi(), false)};
  const Corners b = extremes(c);
  return inverse_finish(*this, OP_DIV, z, d, b.lo, b.hi);
}

// ---- Conversion and negation -------------------------------------------------

namespace {

// x = y converted to x's format: directly, y's bounds rounded outwards into
// x's format; backwards, x's bounds moved one pattern outwards and converted
// down and up into y's format (every value of y that rounds into x lies
// strictly within one step of x's bounds).
const Term_* project_conversion(FpIcp& icp, const FpIcp::ProjData& d, bool direct) {
  const Term_* t = direct ? d.term : d.first;
  const Term_* from = direct ? d.first : d.term;
  const FpValueInterval& ti = icp.domain(t);
  if (FpIcp::is_nan(ti)) return icp.check_cast_conflict(t, d, direct);
  const FpValueInterval& fi = icp.domain(from);
  if (FpIcp::is_nan(fi)) {
    icp.set_nan(t, true);
    return t;
  }
  const IEEEFloat::format f = ti.lo().get_format();
  IEEEFloat lo(fi.lo());
  IEEEFloat hi(fi.hi());
  if (direct) {
    lo.set_rounding_mode(icp.get_rounding(d.rounding, true));
    hi.set_rounding_mode(icp.get_rounding(d.rounding, false));
  } else {
    lo.packed_next(false);
    hi.packed_next(true);
    lo.set_rounding_mode(IEEEFloat::ROUND_TOWARD_NEGATIVE);
    hi.set_rounding_mode(IEEEFloat::ROUND_TOWARD_POSITIVE);
  }
  lo.set_format(f);
  hi.set_format(f);
  bool changed = false;
  if (ti.get_nan().is_undef() && is_false(fi.get_nan())) {
    icp.set_nan(t, false);
    changed = true;
  }
  if (const Term_* r = write_tighter(icp, t, lo, hi, true)) return r;
  return changed ? t : icp.check_cast_conflict(t, d, direct);
}

}  // namespace

const Term_* FpIcp::proj_cast_direct(const ProjData& d) {
  return project_conversion(*this, d, true);
}

const Term_* FpIcp::proj_cast_inv(const ProjData& d) { return project_conversion(*this, d, false); }

const Term_* FpIcp::proj_neg_direct(const ProjData& d) {
  const Term_* x = d.term;
  const FpValueInterval& xi = domain(x);
  if (is_nan(xi)) return check_neg_conflict(x, d, true);
  const FpValueInterval& y = domain(d.first);
  if (is_nan(y)) {
    set_nan(x, true);
    return x;
  }
  IEEEFloat lo(y.hi());
  lo.self_neg();
  IEEEFloat hi(y.lo());
  hi.self_neg();
  const bool lower_allowed = !xi.lo().is_nan() || !y.lo().is_nan();
  if (const Term_* r = write_tighter(*this, x, lo, hi, lower_allowed)) return r;
  return check_neg_conflict(x, d, true);
}

const Term_* FpIcp::proj_neg_inv(const ProjData& d) {
  ProjData r(d);
  std::swap(r.term, r.first);
  return proj_neg_direct(r);
}

}  // namespace fp
}  // namespace zelk
