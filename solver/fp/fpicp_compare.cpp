// Projections of the floating-point predicates: term equality, IEEE
// equality, the two orderings and the five classifications, each asserted
// and negated. None of them rounds: every bound written is a bound that
// already exists, a neighbour of one, or an extreme value of the format, so
// no value satisfying the predicate is ever cut off.
//
// Intervals are read again after every write: domain() hands out the
// caller's interval until the first write to a term copies it.
#include "solver/fp/fpicp.hpp"

namespace zelk {
namespace fp {

namespace {


bool bound_below(const IEEEFloat& x, const IEEEFloat& y) { return IEEEFloat::Packed(x) < IEEEFloat::Packed(y); }
bool bound_same(const IEEEFloat& x, const IEEEFloat& y) { return IEEEFloat::Packed(x) == IEEEFloat::Packed(y); }

FpIcp::ProjData operands_swapped(const FpIcp::ProjData& d) {
  FpIcp::ProjData r;
  r.term = d.term;
  r.first = d.second;
  r.second = d.first;
  r.rounding = d.rounding;
  r.lit = d.lit;
  r.inverse = d.inverse;
  return r;
}

// The values of one format that the classifications cut at.
struct Landmarks {
  explicit Landmarks(const IEEEFloat::format& f)
      : zero(f, IEEEFloat::ROUND_NEAREST_EVEN),
        tiny(zero),
        max_sub(IEEEFloat::max_subnormal_value(f)),
        min_normal(max_sub),
        max_finite(IEEEFloat::max_value(f)),
        inf(zero) {
    tiny.next_representable(true);
    min_normal.next_representable(true);
    inf.self_inf(false);
  }
  static IEEEFloat neg(IEEEFloat v) {
    v.self_neg();
    return v;
  }
  IEEEFloat zero;        // +0
  IEEEFloat tiny;        // least positive subnormal
  IEEEFloat max_sub;     // largest positive subnormal
  IEEEFloat min_normal;  // least positive normal
  IEEEFloat max_finite;  // largest finite
  IEEEFloat inf;         // +inf
};

// Writers that move one bound inwards only: the lower bound up to v when it
// lies below v, the upper bound down to v when it lies above v.
void raise_lower(FpIcp& icp, const Term_* t, const IEEEFloat& v, bool* changed) {
  if (!bound_below(icp.domain(t).lo(), v)) return;
  icp.set_lower(t, v);
  *changed = true;
}

void cut_upper(FpIcp& icp, const Term_* t, const IEEEFloat& v, bool* changed) {
  if (!bound_below(v, icp.domain(t).hi())) return;
  icp.set_upper(t, v);
  *changed = true;
}

// The asserted classifications other than NaN exclude NaN: an exact NaN
// empties t (true returned), a possible NaN is dropped.
bool exclude_nan(FpIcp& icp, const Term_* t, bool* changed) {
  const lbool nan = icp.domain(t).get_nan();
  if (nan == l_True) {
    icp.set_empty(t);
    *changed = true;
    return true;
  }
  if (nan == l_Undef) {
    icp.set_nan(t, false);
    *changed = true;
  }
  return false;
}

// Whether neither operand of a binary atom can be NaN.
bool neither_nan(FpIcp& icp, const FpIcp::ProjData& d) {
  return icp.domain(d.first).get_nan() == l_False && icp.domain(d.second).get_nan() == l_False;
}

}  // namespace

// ---- Equalities ----

const Term_* FpIcp::proj_eq_arg1(const ProjData& d) {
  const Term_* a = d.first;
  const FpValueInterval& b_iv = domain(d.second);
  const lbool b_nan = b_iv.get_nan();
  const IEEEFloat b_lo = b_iv.lo();
  const IEEEFloat b_hi = b_iv.hi();
  if (is_nan(domain(a))) {
    if (b_nan != l_False) return nullptr;
    set_empty(a);
    return a;
  }
  if (b_nan == l_True) {
    set_nan(a, true);
    return a;
  }
  bool changed = false;
  if (domain(a).get_nan() == l_Undef && b_nan == l_False) {
    set_nan(a, false);
    changed = true;
  }
  raise_lower(*this, a, b_lo, &changed);
  cut_upper(*this, a, b_hi, &changed);
  return changed ? a : nullptr;
}

const Term_* FpIcp::proj_eq_arg2(const ProjData& d) { return proj_eq_arg1(operands_swapped(d)); }

const Term_* FpIcp::proj_eq_neg_arg1(const ProjData& d) { return do_proj_eq_neg_arg1(d, false); }

const Term_* FpIcp::proj_eq_neg_arg2(const ProjData& d) { return proj_eq_neg_arg1(operands_swapped(d)); }

const Term_* FpIcp::proj_fpeq_arg1(const ProjData& d) {
  const Term_* a = d.first;
  const FpValueInterval& b_iv = domain(d.second);
  if (is_nan(b_iv)) {
    set_empty(a);
    return a;
  }
  // IEEE equality does not tell the zeros apart: a zero bound of b admits
  // both zeros in a.
  IEEEFloat lo = b_iv.lo();
  IEEEFloat hi = b_iv.hi();
  if (lo.is_zero()) lo.self_zero(true);
  if (hi.is_zero()) hi.self_zero(false);
  if (is_nan(domain(a))) return nullptr;
  bool changed = false;
  if (domain(a).get_nan() == l_Undef) {
    set_nan(a, false);
    changed = true;
  }
  raise_lower(*this, a, lo, &changed);
  cut_upper(*this, a, hi, &changed);
  return changed ? a : nullptr;
}

const Term_* FpIcp::proj_fpeq_arg2(const ProjData& d) { return proj_fpeq_arg1(operands_swapped(d)); }

const Term_* FpIcp::proj_fpeq_neg_arg1(const ProjData& d) {
  // A NaN operand makes the IEEE disequality hold whatever the other one is.
  if (!neither_nan(*this, d)) return nullptr;
  return do_proj_eq_neg_arg1(d, true);
}

const Term_* FpIcp::proj_fpeq_neg_arg2(const ProjData& d) {
  return proj_fpeq_neg_arg1(operands_swapped(d));
}

const Term_* FpIcp::do_proj_eq_neg_arg1(const ProjData& d, bool merge_zeros) {
  const Term_* a = d.first;
  if (d.second == a) {
    // a != a holds for no value (the IEEE form comes here only once NaN is
    // ruled out). Stepping a bound past the other side's single value would
    // walk the whole format one value at a time.
    set_empty(a);
    return a;
  }
  const FpValueInterval& b_iv = domain(d.second);
  const bool b_is_nan = is_nan(b_iv);
  if (is_nan(domain(a))) {
    if (!b_is_nan) return nullptr;
    set_empty(a);
    return a;
  }
  if (b_is_nan) {
    if (domain(a).get_nan() != l_Undef) return nullptr;
    set_nan(a, false);
    return a;
  }
  if (b_iv.get_nan() != l_False || !b_iv.singleton()) return nullptr;
  const IEEEFloat v = b_iv.lo();
  // Only a bound equal to the excluded value can move: one step inwards.
  const IEEEFloat a_lo = domain(a).lo();
  const IEEEFloat a_hi = domain(a).hi();
  if (merge_zeros && v.is_zero()) {
    const bool lo_hit = a_lo.is_zero();
    const bool hi_hit = a_hi.is_zero();
    if (!lo_hit && !hi_hit) return nullptr;
    if (lo_hit) {
      IEEEFloat step = a_lo;
      step.self_zero(false);
      step.increment(true);
      set_lower(a, step);
    }
    if (hi_hit) {
      IEEEFloat step = a_hi;
      step.self_zero(true);
      step.decrement(true);
      set_upper(a, step);
    }
    return a;
  }
  const bool lo_hit = bound_same(a_lo, v);
  const bool hi_hit = bound_same(a_hi, v);
  if (!lo_hit && !hi_hit) return nullptr;
  if (lo_hit) {
    IEEEFloat step = a_lo;
    step.increment(true);
    set_lower(a, step);
  }
  if (hi_hit) {
    IEEEFloat step = a_hi;
    step.decrement(true);
    set_upper(a, step);
  }
  return a;
}

// ---- Orderings ----
//
// p is the projected operand, o the other one. An ordered comparison with a
// NaN is false, so a NaN o empties p; with drop_nan (the asserted polarity)
// p loses NaN, otherwise a p that may be NaN says nothing.

namespace {

// Which bound an ordering routine writes and from which bound of the other
// operand: a < b lowers a's upper bound to below B.hi and raises b's lower
// bound above A.lo; a <= b does the same without the step, a zero candidate
// widened to the zero that admits both.
enum class OrderBound { kLtUpper, kLtLower, kLeUpper, kLeLower };

const Term_* project_order(FpIcp& icp, const Term_* p, const Term_* o, bool drop_nan, OrderBound kind) {
  const FpValueInterval& o_iv = icp.domain(o);
  if (FpIcp::is_nan(o_iv)) {
    icp.set_empty(p);
    return p;
  }
  const bool strict = kind == OrderBound::kLtUpper || kind == OrderBound::kLtLower;
  if (strict && p == o) {
    // a < a holds for no value. Stepping a bound below the other side's
    // bound would chase it one value at a time through the whole format.
    // The negated polarity only comes here once NaN is ruled out.
    icp.set_empty(p);
    return p;
  }
  const bool upper = kind == OrderBound::kLtUpper || kind == OrderBound::kLeUpper;
  IEEEFloat cand = upper ? o_iv.hi() : o_iv.lo();
  switch (kind) {
    case OrderBound::kLtUpper: cand.next_representable(false); break;
    case OrderBound::kLtLower: cand.next_representable(true); break;
    case OrderBound::kLeUpper:
      if (cand.is_zero()) cand.self_zero(false);
      break;
    case OrderBound::kLeLower:
      if (cand.is_zero()) cand.self_zero(true);
      break;
  }
  if (FpIcp::is_nan(icp.domain(p))) return nullptr;
  bool changed = false;
  if (icp.domain(p).get_nan() == l_Undef) {
    if (!drop_nan) return nullptr;
    icp.set_nan(p, false);
    changed = true;
  }
  if (upper)
    cut_upper(icp, p, cand, &changed);
  else
    raise_lower(icp, p, cand, &changed);
  return changed ? p : nullptr;
}

}  // namespace

const Term_* FpIcp::do_proj_lt_arg1(const ProjData& d, bool drop_nan) {
  return project_order(*this, d.first, d.second, drop_nan, OrderBound::kLtUpper);
}
const Term_* FpIcp::do_proj_lt_arg2(const ProjData& d, bool drop_nan) {
  return project_order(*this, d.second, d.first, drop_nan, OrderBound::kLtLower);
}
const Term_* FpIcp::do_proj_le_arg1(const ProjData& d, bool drop_nan) {
  return project_order(*this, d.first, d.second, drop_nan, OrderBound::kLeUpper);
}
const Term_* FpIcp::do_proj_le_arg2(const ProjData& d, bool drop_nan) {
  return project_order(*this, d.second, d.first, drop_nan, OrderBound::kLeLower);
}

const Term_* FpIcp::proj_lt_arg1(const ProjData& d) { return do_proj_lt_arg1(d, true); }
const Term_* FpIcp::proj_lt_arg2(const ProjData& d) { return do_proj_lt_arg2(d, true); }
const Term_* FpIcp::proj_le_arg1(const ProjData& d) { return do_proj_le_arg1(d, true); }
const Term_* FpIcp::proj_le_arg2(const ProjData& d) { return do_proj_le_arg2(d, true); }

// A negated ordering holds for every NaN operand, so it narrows only when
// neither operand can be NaN: then not (a < b) is b <= a and not (a <= b)
// is b < a.

const Term_* FpIcp::proj_lt_neg_arg1(const ProjData& d) {
  if (!neither_nan(*this, d)) return nullptr;
  return do_proj_le_arg2(operands_swapped(d), false);
}

const Term_* FpIcp::proj_lt_neg_arg2(const ProjData& d) {
  if (!neither_nan(*this, d)) return nullptr;
  return do_proj_le_arg1(operands_swapped(d), false);
}

const Term_* FpIcp::proj_le_neg_arg1(const ProjData& d) {
  if (!neither_nan(*this, d)) return nullptr;
  return do_proj_lt_arg2(operands_swapped(d), false);
}

const Term_* FpIcp::proj_le_neg_arg2(const ProjData& d) {
  if (!neither_nan(*this, d)) return nullptr;
  return do_proj_lt_arg1(operands_swapped(d), false);
}

// ---- Classifications ----

namespace {

// isNaN and its negation: a settled interval is either left alone or
// emptied; an undecided one becomes NaN only, or loses NaN.
const Term_* project_nan(FpIcp& icp, const Term_* t, bool want_nan) {
  const lbool nan = icp.domain(t).get_nan();
  if (nan == lbool(want_nan)) return nullptr;
  if (nan == l_Undef)
    icp.set_nan(t, want_nan);
  else
    icp.set_empty(t);
  return t;
}

}  // namespace

const Term_* FpIcp::proj_isnan(const ProjData& d) { return project_nan(*this, d.first, true); }
const Term_* FpIcp::proj_isnan_neg(const ProjData& d) { return project_nan(*this, d.first, false); }

const Term_* FpIcp::proj_isinf(const ProjData& d) {
  const Term_* t = d.first;
  bool changed = false;
  if (exclude_nan(*this, t, &changed)) return t;
  IEEEFloat inf = domain(t).lo();
  inf.self_inf(false);
  IEEEFloat minus_inf = inf;
  minus_inf.self_inf(true);
  raise_lower(*this, t, minus_inf, &changed);
  // Each step reads the interval the previous one left: a range strictly
  // between the infinities ends up empty.
  if (bound_below(domain(t).hi(), inf) && !bound_same(domain(t).hi(), minus_inf)) {
    set_upper(t, minus_inf);
    changed = true;
  }
  if (bound_below(minus_inf, domain(t).lo()) && !bound_same(domain(t).lo(), inf)) {
    set_lower(t, inf);
    changed = true;
  }
  return changed ? t : nullptr;
}

const Term_* FpIcp::proj_isinf_neg(const ProjData& d) {
  const Term_* t = d.first;
  if (domain(t).get_nan() != l_False) return nullptr;
  const Landmarks k(domain(t).lo().get_format());
  bool changed = false;
  raise_lower(*this, t, Landmarks::neg(k.max_finite), &changed);
  cut_upper(*this, t, k.max_finite, &changed);
  return changed ? t : nullptr;
}

const Term_* FpIcp::proj_iszero(const ProjData& d) {
  const Term_* t = d.first;
  bool changed = false;
  if (exclude_nan(*this, t, &changed)) return t;
  IEEEFloat zero = domain(t).lo();
  zero.self_zero(false);
  raise_lower(*this, t, Landmarks::neg(zero), &changed);
  cut_upper(*this, t, zero, &changed);
  return changed ? t : nullptr;
}

const Term_* FpIcp::proj_iszero_neg(const ProjData& d) {
  const Term_* t = d.first;
  if (domain(t).get_nan() != l_False) return nullptr;
  const bool lo_zero = domain(t).lo().is_zero();
  const bool hi_zero = domain(t).hi().is_zero();
  if (!lo_zero && !hi_zero) return nullptr;
  IEEEFloat tiny = domain(t).lo();
  tiny.self_zero(false);
  tiny.next_representable(true);
  if (lo_zero) set_lower(t, tiny);
  if (hi_zero) set_upper(t, Landmarks::neg(tiny));
  return t;
}

const Term_* FpIcp::proj_issubnormal(const ProjData& d) {
  const Term_* t = d.first;
  bool changed = false;
  if (exclude_nan(*this, t, &changed)) return t;
  const Landmarks k(domain(t).lo().get_format());
  raise_lower(*this, t, Landmarks::neg(k.max_sub), &changed);
  cut_upper(*this, t, k.max_sub, &changed);
  // A zero bound is no subnormal: step over both zeros.
  if (domain(t).lo().is_zero()) {
    set_lower(t, k.tiny);
    changed = true;
  }
  if (domain(t).hi().is_zero()) {
    set_upper(t, Landmarks::neg(k.tiny));
    changed = true;
  }
  return changed ? t : nullptr;
}

const Term_* FpIcp::proj_issubnormal_neg(const ProjData& d) {
  const Term_* t = d.first;
  if (domain(t).get_nan() != l_False) return nullptr;
  const Landmarks k(domain(t).lo().get_format());
  const IEEEFloat minus_zero = Landmarks::neg(k.zero);
  const IEEEFloat lo = domain(t).lo();
  const IEEEFloat hi = domain(t).hi();
  bool changed = false;
  if (bound_below(Landmarks::neg(k.max_sub), lo)) {
    // A positive subnormal lower bound jumps to the least normal, a
    // negative subnormal one to the zeros.
    if (bound_below(k.zero, lo))
      raise_lower(*this, t, k.min_normal, &changed);
    else
      raise_lower(*this, t, minus_zero, &changed);
  }
  if (bound_below(hi, k.max_sub)) {
    if (bound_below(hi, minus_zero))
      cut_upper(*this, t, Landmarks::neg(k.min_normal), &changed);
    else
      cut_upper(*this, t, k.zero, &changed);
  }
  return changed ? t : nullptr;
}

const Term_* FpIcp::proj_isnormal(const ProjData& d) {
  const Term_* t = d.first;
  bool changed = false;
  if (exclude_nan(*this, t, &changed)) return t;
  const Landmarks k(domain(t).lo().get_format());
  const IEEEFloat neg_max = Landmarks::neg(k.max_finite);
  const IEEEFloat neg_min_normal = Landmarks::neg(k.min_normal);
  const IEEEFloat lo = domain(t).lo();
  if (!lo.get_sign()) {
    raise_lower(*this, t, k.min_normal, &changed);
  } else if (bound_below(lo, neg_max)) {
    set_lower(t, neg_max);
    changed = true;
  } else if (bound_below(neg_min_normal, lo)) {
    // A negative subnormal or -0: the first normal value above is MN.
    set_lower(t, k.min_normal);
    changed = true;
  }
  const IEEEFloat hi = domain(t).hi();
  if (!hi.get_sign() && bound_below(hi, k.min_normal)) {
    // A zero or a positive subnormal: the first normal value below is -MN.
    set_upper(t, neg_min_normal);
    changed = true;
  } else {
    cut_upper(*this, t, hi.get_sign() ? neg_min_normal : k.max_finite, &changed);
  }
  return changed ? t : nullptr;
}

const Term_* FpIcp::proj_isnormal_neg(const ProjData& d) {
  const Term_* t = d.first;
  if (domain(t).get_nan() != l_False) return nullptr;
  const Landmarks k(domain(t).lo().get_format());
  const IEEEFloat neg_max_sub = Landmarks::neg(k.max_sub);
  const IEEEFloat minus_inf = Landmarks::neg(k.inf);
  // Every test reads the bounds as they were on entry.
  const IEEEFloat lo = domain(t).lo();
  const IEEEFloat hi = domain(t).hi();
  bool changed = false;
  if (bound_below(minus_inf, lo) && bound_below(lo, neg_max_sub)) {
    set_lower(t, neg_max_sub);
    changed = true;
  }
  if (bound_below(hi, neg_max_sub)) {
    set_upper(t, minus_inf);
    changed = true;
  }
  if (bound_below(hi, k.inf) && bound_below(k.max_sub, hi)) {
    set_upper(t, k.max_sub);
    changed = true;
  }
  if (bound_below(k.max_sub, lo)) {
    set_lower(t, k.inf);
    changed = true;
  }
  return changed ? t : nullptr;
}

}  // namespace fp
}  // namespace zelk
