// Bound implications: constraints entailed by one pushed bound, and by the
// range a row gives its basic variable or any other of its members.
#include <string>

#include "solver/base/logger.hpp"
#include "solver/la/la_solver.hpp"
#include "solver/la/la_solver_row_members.hpp"

namespace zelk::la {

std::vector<int>& Solver::push_implication(int c, std::uint64_t level) {
  if (num_implications_ < implications_.size()) {
    auto& entry = implications_[num_implications_];
    entry.first = c;
    entry.second.level = level;
    entry.second.reason.clear();  // the storage stays for reuse
  } else {
    implications_.emplace_back(c, ImplInfo{{}, level});
  }
  return implications_[num_implications_++].second.reason;
}

int Solver::next_implied() {
  int c = implications_[num_reported_implications_].first;
  ++num_reported_implications_;
  return c;
}

namespace {

// Whether the bound (ks, v) on a variable entails the candidate (kt, w) on it.
bool la_bound_entails(int ks, const DNumber& v, int kt, const DNumber& w) {
  const int c = cmp(v, w, true);
  switch (ks) {
    case RangeConstraint::LOWER:
      return (kt == RangeConstraint::LOWER && c >= 0) || (kt == RangeConstraint::DISEQ && c > 0);
    case RangeConstraint::UPPER:
      return (kt == RangeConstraint::UPPER && c <= 0) || (kt == RangeConstraint::DISEQ && c < 0);
    case RangeConstraint::EQUAL:
      switch (kt) {
        case RangeConstraint::LOWER: return c >= 0;
        case RangeConstraint::EQUAL: return c == 0;
        case RangeConstraint::UPPER: return c <= 0;
        case RangeConstraint::DISEQ: return c != 0;
        default: return false;
      }
    default: return false;
  }
}

}  // namespace

void Solver::try_trivial_implications(int s, const RangeConstraint& rc, bool lower_half) {
  const int ks = rc.kind;
  if (ks == RangeConstraint::DISEQ) return;
  const std::vector<int>& on_var = var_constraints_[rc.variable];
  for (std::size_t i = 0; i < on_var.size(); ++i) {
    const int t = on_var[i];
    if (t == s) continue;
    RangeConstraint& rt = constraints_.find(t)->second;
    if (!candidate(rt)) continue;
    const int kt = rt.kind;
    if (proofs_enabled_) {
      // The proof uses one half of an equality: it must be the half that
      // entails the candidate.
      if (ks == RangeConstraint::EQUAL &&
          kt != (lower_half ? RangeConstraint::LOWER : RangeConstraint::UPPER))
        continue;
      if (kt == RangeConstraint::EQUAL || kt == RangeConstraint::DISEQ) continue;
    }
    if (!la_bound_entails(ks, rc.bound, kt, rt.bound)) continue;
    if (verbosity_ > 0) trace(1) << "LA - try_trivial_implications: " << s << " -> " << t << endlog;
    push_implication(t, constraint_stack_.size()).push_back(s);
    rt.implied = 1;
    if (proofs_enabled_)
      implication_proofs_.emplace_back(t,
                                       new LaCombImp(t, 0, get_or_create_hyp_proof(s, lower_half)));
  }
}

bool Solver::try_range_implications(int b) {
  const Equation& row = tableau_.row(b);
  // The range [L, U] the row gives b from the bounds of its other variables.
  DNumber lo, hi;
  bool lo_inf = false, hi_inf = false;
  bool has_entry = false;
  for (const Equation::VarCoeff& e : row) {
    if (e.var == b) continue;
    has_entry = true;
    const VariableBounds& bx = var_bounds_[e.var];
    const bool pos = e.coeff.sign() > 0;
    const DNumber& for_hi = pos ? bx.upper() : bx.lower();
    const DNumber& for_lo = pos ? bx.lower() : bx.upper();
    if (!hi_inf) {
      if (for_hi.is_inf())
        hi_inf = true;
      else
        hi.add_mul(for_hi, e.coeff);
    }
    if (!lo_inf) {
      if (for_lo.is_inf())
        lo_inf = true;
      else
        lo.add_mul(for_lo, e.coeff);
    }
    if (lo_inf && hi_inf) return true;
  }
  if (!has_entry) {
    trace(0) << "ERROR: Equation is: " << row.to_str(true) << endlog;
    lo = DNumber();
    hi = DNumber();
  }
  return try_range_implications(b, lo, hi, lo_inf, hi_inf);
}

bool Solver::try_range_implications(int b, const DNumber& lo, const DNumber& hi, bool lo_inf,
                                    bool hi_inf) {
  const Equation& row = tableau_.row(b);
  if (lo_inf && hi_inf) return true;
  const DNumber& lo_show = lo_inf ? DNumber::minus_inf : lo;
  const DNumber& hi_show = hi_inf ? DNumber::plus_inf : hi;
  if (verbosity_ > 0)
    trace(1) << "LA - try_range_implications, bounds on " << b << ": lower: " << lo_show.to_str()
             << ", upper: " << hi_show.to_str() << endlog;
  const DNumber cur_l = lower(b);
  const DNumber cur_u = upper(b);
  const std::vector<int>& on_b = var_constraints_[b];
  for (std::size_t i = 0; i < on_b.size(); ++i) {
    const int c = on_b[i];
    RangeConstraint& rc = constraints_.find(c)->second;
    if (!candidate(rc)) continue;
    const DNumber& w = rc.bound;
    int reason_kind = 0;  // 1, 2 or 3 when implied or in conflict
    int opposite = 0;     // the clashing bound of b: 1 its lower, 3 its upper
    switch (rc.kind) {
      case RangeConstraint::LOWER:
        if (!lo_inf && cmp(lo, w) >= 0) {
          reason_kind = 1;
          if (cmp(w, cur_u, true) > 0) opposite = 3;
        }
        break;
      case RangeConstraint::UPPER:
        if (!hi_inf && cmp(hi, w) <= 0) {
          reason_kind = 3;
          if (cmp(w, cur_l, true) < 0) opposite = 1;
        }
        break;
      case RangeConstraint::EQUAL:
        if (!proofs_enabled_ && !lo_inf && !hi_inf && cmp(lo, hi) == 0 && cmp(lo, w) == 0) {
          reason_kind = 2;
          if (cmp(w, cur_l, true) < 0)
            opposite = 1;
          else if (cmp(w, cur_u, true) > 0)
            opposite = 3;
        }
        break;
      case RangeConstraint::DISEQ:
        if (proofs_enabled_) break;
        if (!lo_inf && cmp(lo, w) > 0 && cmp(lo, cur_l, true) <= 0)
          reason_kind = 1;
        else if (!hi_inf && cmp(hi, w) < 0 && cmp(hi, cur_u, true) >= 0)
          reason_kind = 3;
        break;
      default: break;
    }
    if (reason_kind == 0) continue;
    proof::Proof* proof = nullptr;
    if (opposite == 0) {
      std::vector<int>& reason = push_implication(c, constraint_stack_.size());
      build_range_implication_reason(row, reason_kind, &reason, &proof);
      rc.implied = 1;
      if (verbosity_ > 0) {
        Logger& out = trace(1);
        out << "LA - try_range_implications, constraint " << c << " is implied by: ";
        for (int r : reason) out << r << " ";
        out << "\nEquation used: " << row.to_str(true) << "\ncur_l: " << cur_l.to_str()
            << ", cur_u: " << cur_u.to_str() << ", x_lower: " << lo_show.to_str()
            << ", x_upper: " << hi_show.to_str() << endlog;
      }
      if (proofs_enabled_) implication_proofs_.emplace_back(c, new LaCombImp(c, 0, proof));
      continue;
    }
    // The row's range excludes b's own bounds: after a successful search this
    // cannot happen; it guards against an inconsistent state.
    build_range_implication_reason(row, reason_kind, &conflict_set_, &proof);
    const VariableBounds& bb = var_bounds_[b];
    const int clash = opposite == 3 ? bb.upper_constraint() : bb.lower_constraint();
    conflict_set_.push_back(clash);
    if (verbosity_ > 0)
      trace(1) << "LA - try_range_implications found a conflict: " << c
               << " is implied by equation " << row.to_str(true)
               << ", but is inconsistent with this state" << endlog;
    inconsistent_ = true;
    if (proofs_enabled_) {
      // This conflict's own proof: the bound the row implies on b, plus b's
      // clashing bound.
      proof::Proof* clash_hyp = get_or_create_hyp_proof(clash, opposite == 1);
      set_conflict_proof(proof != nullptr ? new LaComb(nullptr, proof, nullptr, clash_hyp, 0, 0, 0)
                                          : clash_hyp);
    } else {
      proof::release(proof);
    }
    return false;
  }
  return true;
}

void Solver::build_range_implication_reason(const Equation& row, int kind, std::vector<int>* reason,
                                            proof::Proof** proof) {
  reason_set_.clear();
  reason->clear();
  std::vector<std::pair<QNumber*, proof::Proof*>> pairs;
  const int basic = row.get_basic_var();
  // The constraint behind one bound of x (0 when that bound is infinite).
  auto bound_constraint = [&](int x, bool upper_side) {
    const VariableBounds& bx = var_bounds_[x];
    if ((upper_side ? bx.upper() : bx.lower()).is_inf()) return 0;
    return upper_side ? bx.upper_constraint() : bx.lower_constraint();
  };
  auto add_reason = [&](int idx) {
    if (idx != 0 && reason_set_.insert(idx).second) reason->push_back(idx);
  };
  auto add_pair = [&](int idx, const QNumber& a, bool upper_side) {
    if (idx != 0 && proofs_enabled_)
      pairs.emplace_back(new QNumber(a.sign() < 0 ? a.neg() : a),
                         get_or_create_hyp_proof(idx, !upper_side));
  };
  for (const Equation::VarCoeff& e : row) {
    if (e.var == basic) continue;
    const bool pos = e.coeff.sign() > 0;
    if (kind == 1 || kind == 3) {
      // A lower bound of b takes the lower bounds of the positive entries.
      const bool upper_side = (kind == 3) == pos;
      const int idx = bound_constraint(e.var, upper_side);
      add_reason(idx);
      add_pair(idx, e.coeff, upper_side);
    } else {
      const int lo_c = bound_constraint(e.var, false);
      const int hi_c = bound_constraint(e.var, true);
      add_reason(pos ? lo_c : hi_c);
      add_reason(pos ? hi_c : lo_c);
      // The proof takes the upper bound's pair first in both cases.
      add_pair(hi_c, e.coeff, true);
      add_pair(lo_c, e.coeff, false);
    }
  }
  if (!proofs_enabled_) return;
  if (pairs.empty()) {
    *proof = nullptr;
    return;
  }
  if (pairs.size() == 1) {
    auto [c1, p1] = pairs[0];
    if (*c1 == 1) {
      delete c1;
      *proof = p1;
    } else {
      p1->keep();  // held twice by the node
      *proof = new LaComb(c1, p1, new QNumber(0), p1, 0, 0, 0);
    }
    return;
  }
  proof::Proof* acc =
      new LaComb(pairs[0].first, pairs[0].second, pairs[1].first, pairs[1].second, 0, 0, 0);
  for (std::size_t i = 2; i < pairs.size(); ++i)
    acc = new LaComb(nullptr, acc, pairs[i].first, pairs[i].second, 0, 0, 0);
  *proof = acc;
}

// Counts, per side, the terms of b's row that are unbounded there. A touched
// row is scanned once, before either kind of range implication spends any
// arithmetic on it.
Solver::RowScan Solver::scan_row(int b) {
  const Equation& row = tableau_.row(b);
  RowScan scan;
  const VariableBounds& bb = bounds_or_none(b);
  // The row is read as sum_j a_j x_j - b = 0: -b is smallest at b's upper
  // bound and largest at its lower bound.
  scan.start(b, bb);
  for (const Equation::VarCoeff& e : row) {
    if (e.var == b) continue;
    scan.has_entry = true;
    const VariableBounds& bx = bounds_or_none(e.var);
    const bool pos = e.coeff.sign() > 0;
    if (scan.count_member(e.var, (pos ? bx.lower() : bx.upper()).is_inf(),
                          (pos ? bx.upper() : bx.lower()).is_inf())) {
      return scan;
    }
    if (!scan.any_constrained && has_told_constraints(e.var)) scan.any_constrained = true;
  }
  return scan;
}

// Both kinds of range implication read the same sums: the finite smallest
// and largest terms of the row's non-basic members. A touched row is summed
// once, for the sides either kind can use, then handed to both.
bool Solver::try_row_implications(int b) {
  const RowScan scan = scan_row(b);
  return imply_from_scanned_row(
      b, scan,
      [&](RowSums& sums, bool need_lo, bool need_hi) {
        for (const Equation::VarCoeff& e : tableau_.row(b)) {
          if (e.var == b) continue;
          const VariableBounds& bx = bounds_or_none(e.var);
          const bool pos = e.coeff.sign() > 0;
          if (need_lo) {
            const DNumber& t = pos ? bx.lower() : bx.upper();
            if (!t.is_inf()) sums.lo.add_mul(t, e.coeff);
          }
          if (need_hi) {
            const DNumber& t = pos ? bx.upper() : bx.lower();
            if (!t.is_inf()) sums.hi.add_mul(t, e.coeff);
          }
        }
      },
      [&](const RowSums& sums) { try_row_member_implications(b, scan, sums); });
}

// x's reason walked along the row, each constraint taken once.
void Solver::member_reason(const Equation& row, int b, int x, const VariableBounds& bb,
                           bool others_max, std::vector<int>& reason) {
  reason_set_.clear();
  auto add_reason = [&](int idx) {
    if (reason_set_.insert(idx).second) reason.push_back(idx);
  };
  add_reason(others_max ? bb.lower_constraint() : bb.upper_constraint());
  for (const Equation::VarCoeff& o : row) {
    if (o.var == b || o.var == x) continue;
    const VariableBounds& bo = bounds_or_none(o.var);
    add_reason((o.coeff.sign() > 0) == others_max ? bo.upper_constraint() : bo.lower_constraint());
  }
}

void Solver::try_row_member_implications(int b, const RowScan& scan, const RowSums& sums) {
  const Equation& row = tableau_.row(b);
  const VariableBounds& bb = bounds_or_none(b);
  const int lo_infs = scan.lo_infs, hi_infs = scan.hi_infs;
  const int lo_inf_var = scan.lo_inf_var, hi_inf_var = scan.hi_inf_var;
  const bool lo_helps = sums.lo_helps, hi_helps = sums.hi_helps;
  // Sums of the finite smallest and largest terms, b's among them.
  const MemberSums ms(scan, sums, bb);
  for (const Equation::VarCoeff& e : row) {
    const int x = e.var;
    if (x == b || !has_told_constraints(x)) continue;
    const bool have_min = lo_helps && (lo_infs == 0 || lo_inf_var == x);
    const bool have_max = hi_helps && (hi_infs == 0 || hi_inf_var == x);
    if (!have_min && !have_max) continue;
    const VariableBounds& bx = bounds_or_none(x);
    MemberRange r(have_min, have_max);
    if (!member_range(e, bx, ms, r)) continue;
    // Short rows walk the row for each reason.
    imply_from_member_range(row, b, e, bb, bx, r, [](bool, std::vector<int>&) { return false; });
  }
}

}  // namespace zelk::la
