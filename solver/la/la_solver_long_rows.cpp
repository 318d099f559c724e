// Range implications over long rows, kept between checks: a row of
// thousands of members is re-summed only where its members' bounds moved.
// Compiled on its own, outside the folder's unity batch, so that the short
// rows' pass is compiled as if this file did not exist.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

#include "solver/base/logger.hpp"
#include "solver/la/la_solver.hpp"
#include "solver/la/la_solver_row_members.hpp"

namespace zelk::la {

// The scan of scan_row over a long row's record, brought up to date on the
// way: a member whose bounds moved has its old terms taken out of the sums
// and its new ones put in (rational sums are exact, so the order of the
// additions does not change them).
Solver::RowCache& Solver::scan_cached_row(int b, RowScan& scan) {
  const Equation& row = tableau_.row(b);
  const auto slot_index = static_cast<std::size_t>(b);
  if (row_caches_.size() <= slot_index) row_caches_.resize(slot_index + 1);
  std::unique_ptr<RowCache>& slot = row_caches_[slot_index];
  if (slot == nullptr) slot = std::make_unique<RowCache>();
  RowCache& cache = *slot;
  // Same members with the same coefficients in the same order, or rebuilt.
  bool same = true;
  std::size_t j = 0;
  for (const Equation::VarCoeff& e : row) {
    if (e.var == b) continue;
    if (j >= cache.members.size() || cache.members[j].var != e.var ||
        cache.members[j].coeff != e.coeff) {
      same = false;
      break;
    }
    ++j;
  }
  if (!same || j != cache.members.size()) {
    cache.members.clear();
    cache.lo = DNumber();
    cache.hi = DNumber();
    for (const Equation::VarCoeff& e : row) {
      if (e.var == b) continue;
      // Recorded unbounded, so that the walk below adds its real terms.
      cache.members.push_back({e.var, e.coeff, DNumber::minus_inf, DNumber::plus_inf, DNumber()});
    }
  }
  const VariableBounds& bb = bounds_or_none(b);
  scan.start(b, bb);
  for (CachedMember& m : cache.members) {
    scan.has_entry = true;
    const VariableBounds& bx = bounds_or_none(m.var);
    const DNumber& l = bx.lower();
    const DNumber& u = bx.upper();
    const bool pos = m.coeff.sign() > 0;
    const bool l_moved = cmp(l, m.lower, true) != 0;
    const bool u_moved = cmp(u, m.upper, true) != 0;
    if (l_moved || u_moved) {
      const QNumber minus_a = m.coeff.neg();
      auto replace_term = [&](DNumber& sum, const DNumber& was, const DNumber& now) {
        if (!was.is_inf()) sum.add_mul(was, minus_a);
        if (!now.is_inf()) sum.add_mul(now, m.coeff);
      };
      // A lower bound gives the smallest term when a > 0, the largest when a < 0.
      if (l_moved) replace_term(pos ? cache.lo : cache.hi, m.lower, l);
      if (u_moved) replace_term(pos ? cache.hi : cache.lo, m.upper, u);
      m.lower = l;
      m.upper = u;
      if (l.is_inf() || u.is_inf()) {
        m.width = DNumber();
      } else {
        m.width = u - l;
        m.width = m.width * (pos ? m.coeff : minus_a);
      }
    }
    if (scan.count_member(m.var, (pos ? l : u).is_inf(), (pos ? u : l).is_inf())) return cache;
    if (!scan.any_constrained && has_told_constraints(m.var)) scan.any_constrained = true;
  }
  return cache;
}

// try_row_implications over a long row: the scan and the sums come from
// the row's record, and the member pass uses it to pass members over.
bool Solver::try_long_row_implications(int b) {
  RowScan scan;
  const RowCache& cache = scan_cached_row(b, scan);
  return imply_from_scanned_row(
      b, scan,
      [&](RowSums& sums, bool need_lo, bool need_hi) {
        if (need_lo) sums.lo = cache.lo;
        if (need_hi) sums.hi = cache.hi;
      },
      [&](const RowSums& sums) { try_long_row_member_implications(b, scan, sums, cache); });
}

bool Solver::list_member_reasons(const Equation& row, int b, const VariableBounds& bb, int side) {
  std::vector<int>& ids = member_reason_ids_[side];
  ids.clear();
  for (const Equation::VarCoeff& o : row) {
    if (o.var == b) continue;
    const VariableBounds& bo = bounds_or_none(o.var);
    ids.push_back((o.coeff.sign() > 0) == (side == 1) ? bo.upper_constraint()
                                                      : bo.lower_constraint());
  }
  std::vector<int>& sorted = member_reason_sorted_;
  sorted.assign(ids.begin(), ids.end());
  sorted.push_back(side == 1 ? bb.lower_constraint() : bb.upper_constraint());
  std::sort(sorted.begin(), sorted.end());
  return std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
}

void Solver::try_long_row_member_implications(int b, const RowScan& scan, const RowSums& sums,
                                               const RowCache& cache) {
  const Equation& row = tableau_.row(b);
  const VariableBounds& bb = bounds_or_none(b);
  const int lo_infs = scan.lo_infs, hi_infs = scan.hi_infs;
  const int lo_inf_var = scan.lo_inf_var, hi_inf_var = scan.hi_inf_var;
  const bool lo_helps = sums.lo_helps, hi_helps = sums.hi_helps;
  // Sums of the finite smallest and largest terms, b's among them.
  const MemberSums ms(scan, sums, bb);
  // How far the terms may rise above their smallest sum (-lo_sum) and fall
  // below their largest (hi_sum): a member's range is tighter than its own
  // bounds only where its term is wider than that.
  DNumber lo_slack;
  if (lo_helps) lo_slack = -ms.lo_sum;
  // A member's reason is b's bound and the other members' bounds on one
  // side, in row order. On a long row each side's bound constraints are
  // listed once, at its first implication; when they are all distinct, a
  // reason is that list without x's entry, as member_reason would build it.
  int listed[2] = {0, 0};  // per side: 0 not yet, 1 distinct, 2 not distinct
  std::size_t j = 0;
  for (const Equation::VarCoeff& e : row) {
    const int x = e.var;
    if (x == b) continue;
    const std::size_t jx = j++;
    const CachedMember& m = cache.members[jx];
    if (!has_told_constraints(x)) continue;
    const bool have_min = lo_helps && (lo_infs == 0 || lo_inf_var == x);
    const bool have_max = hi_helps && (hi_infs == 0 || hi_inf_var == x);
    if (!have_min && !have_max) continue;
    // With both bounds of x finite, its smallest end comes from the other
    // side's sum (and so on): the comparisons below decide the same as
    // member_range's ends, without computing them.
    if (!m.lower.is_inf() && !m.upper.is_inf() && !(have_min && cmp(m.width, lo_slack, true) > 0) &&
        !(have_max && cmp(m.width, ms.hi_sum, true) > 0))
      continue;
    const VariableBounds& bx = bounds_or_none(x);
    MemberRange r(have_min, have_max);
    if (!member_range(e, bx, ms, r)) continue;
    auto listed_reason = [&](bool others_max, std::vector<int>& reason) {
      const int side = others_max ? 1 : 0;
      if (listed[side] == 0) listed[side] = list_member_reasons(row, b, bb, side) ? 1 : 2;
      if (listed[side] != 1) return false;
      const std::vector<int>& ids = member_reason_ids_[side];
      const auto at_x = ids.begin() + static_cast<std::ptrdiff_t>(jx);
      reason.push_back(others_max ? bb.lower_constraint() : bb.upper_constraint());
      reason.insert(reason.end(), ids.begin(), at_x);
      reason.insert(reason.end(), at_x + 1, ids.end());
      return true;
    };
    imply_from_member_range(row, b, e, bb, bx, r, listed_reason);
  }
}

}  // namespace zelk::la
