// The member step of the row-range implications, shared by the short rows'
// pass (la_solver_implications.cpp) and the long rows' (la_solver_long_rows.cpp).
//
// For a member x of b's row, with coefficient a, the row reads
// a x = -(the other terms): the others' smallest sum bounds a x from above
// and their largest sum from below. member_range computes the ends this
// gives x and whether either is tighter than x's own bounds;
// imply_from_member_range then implies every candidate constraint on x the
// tighter end entails, with the bounds that made the sum as its reason.
//
// Both are forced inline: they sit in the inner loop of the short rows'
// pass, which runs on every touched row of every check, where a call or a
// changed inlining of the pass costs every job-shop search measurably.
// Only the two pass files include this header.
#pragma once

#include <vector>

#include "solver/base/logger.hpp"
#include "solver/la/la_solver.hpp"

namespace zelk::la {

// A side helps the members only for a member with told constraints: every
// member when no term of that side is infinite, else the one infinite member
// alone.
template <class Fill, class Members>
[[gnu::always_inline]] inline bool Solver::imply_from_scanned_row(int b, const RowScan& scan,
                                                                  Fill&& fill, Members&& members) {
  if (scan.hopeless) return true;
  const int member_lo_infs = scan.lo_infs - (scan.b_lo_inf ? 1 : 0);
  const int member_hi_infs = scan.hi_infs - (scan.b_hi_inf ? 1 : 0);
  const bool range = scan.range_possible();
  const bool for_members = wide_implications_ && !proofs_enabled_ && scan.any_constrained;
  auto side_helps = [&](int infs, int inf_var) {
    return for_members &&
           (infs == 0 || (infs == 1 && inf_var != b && has_told_constraints(inf_var)));
  };
  RowSums sums;
  sums.lo_helps = side_helps(scan.lo_infs, scan.lo_inf_var);
  sums.hi_helps = side_helps(scan.hi_infs, scan.hi_inf_var);
  const bool need_lo = (range && member_lo_infs == 0) || sums.lo_helps;
  const bool need_hi = (range && member_hi_infs == 0) || sums.hi_helps;
  if (!need_lo && !need_hi) return true;
  fill(sums, need_lo, need_hi);
  if (range) {
    if (!scan.has_entry)
      trace(0) << "ERROR: Equation is: " << tableau_.row(b).to_str(true) << endlog;
    if (!try_range_implications(b, sums.lo, sums.hi, member_lo_infs != 0, member_hi_infs != 0))
      return false;
  }
  if (sums.lo_helps || sums.hi_helps) members(sums);
  return true;
}

// A member's end from the others' sum: -others / a.
[[gnu::always_inline]] inline DNumber member_end(const DNumber& others, const QNumber& a, bool pos,
                                                 bool unit) {
  if (unit) return pos ? -others : others;
  QNumber scale(-1);
  scale /= a;
  return others * scale;
}

// A side that helps the members has b's term finite: it joins the sum.
[[gnu::always_inline]] inline Solver::MemberSums::MemberSums(const RowScan& scan,
                                                             const RowSums& sums,
                                                             const VariableBounds& bb)
    : lo_all_finite(scan.lo_infs == 0), hi_all_finite(scan.hi_infs == 0) {
  if (sums.lo_helps) {
    lo_sum = sums.lo;
    lo_sum += -bb.upper();
  }
  if (sums.hi_helps) {
    hi_sum = sums.hi;
    hi_sum += -bb.lower();
  }
}

[[gnu::always_inline]] inline bool Solver::member_range(const Equation::VarCoeff& e,
                                                        const VariableBounds& bx,
                                                        const MemberSums& s, MemberRange& r) const {
  const bool pos = e.coeff.sign() > 0;
  const bool unit = e.coeff == 1 || e.coeff == -1;
  // For a > 0 the smallest others give x's upper end; for a < 0 its lower.
  if (r.have_min) {
    DNumber others = s.lo_sum;
    // With every smallest term finite, x's own is in the sum: take it out.
    if (s.lo_all_finite) others.add_mul(pos ? bx.lower() : bx.upper(), e.coeff.neg());
    (pos ? r.x_hi : r.x_lo) = member_end(others, e.coeff, pos, unit);
  }
  if (r.have_max) {
    DNumber others = s.hi_sum;
    if (s.hi_all_finite) others.add_mul(pos ? bx.upper() : bx.lower(), e.coeff.neg());
    (pos ? r.x_lo : r.x_hi) = member_end(others, e.coeff, pos, unit);
  }
  const bool have_hi = pos ? r.have_min : r.have_max;
  const bool have_lo = pos ? r.have_max : r.have_min;
  // A candidate that x's own bounds entail was implied when they were
  // pushed; only a range tighter than them can imply something new.
  r.tighter_lo = have_lo && cmp(r.x_lo, bx.lower(), true) > 0;
  r.tighter_hi = have_hi && cmp(r.x_hi, bx.upper(), true) < 0;
  return r.tighter_lo || r.tighter_hi;
}

template <class ListedReason>
[[gnu::always_inline]] inline void Solver::imply_from_member_range(
    const Equation& row, int b, const Equation::VarCoeff& e, const VariableBounds& bb,
    const VariableBounds& bx, const MemberRange& r, ListedReason&& listed_reason) {
  const int x = e.var;
  const bool pos = e.coeff.sign() > 0;
  const std::vector<int>& on_x = var_constraints_.get(x);
  for (std::size_t i = 0; i < on_x.size(); ++i) {
    const int c = on_x[i];
    RangeConstraint& rc = constraints_.find(c)->second;
    if (!candidate(rc)) continue;
    bool lower_side;
    if (rc.kind == RangeConstraint::LOWER && r.tighter_lo && cmp(r.x_lo, rc.bound) >= 0 &&
        cmp(rc.bound, bx.upper(), true) <= 0)
      lower_side = true;
    else if (rc.kind == RangeConstraint::UPPER && r.tighter_hi && cmp(r.x_hi, rc.bound) <= 0 &&
             cmp(rc.bound, bx.lower(), true) >= 0)
      lower_side = false;
    else
      continue;
    // x's lower end uses the others' largest terms when a > 0.
    const bool others_max = lower_side == pos;
    std::vector<int>& reason = push_implication(c, constraint_stack_.size());
    rc.implied = 1;
    // A caller that keeps the side's bound constraints listed fills the
    // reason from its list; otherwise the row is walked.
    if (!listed_reason(others_max, reason)) member_reason(row, b, x, bb, others_max, reason);
  }
}

}  // namespace zelk::la
