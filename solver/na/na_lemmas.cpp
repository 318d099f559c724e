// Lemma generation for products, level by level, with bounds taken from the
// trail, and the choice of tangent points around the model (the frontier of
// the points used so far, searches inside the grid they form).
#include <vector>

#include "solver/base/logger.hpp"
#include "solver/base/resource_usage.hpp"
#include "solver/na/na_solver_interface.hpp"
#include "solver/na/qarith.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/terms/term_printing.hpp"

namespace zelk {

namespace {

const char* rel_name(na::RelOp op) {
  switch (op) {
    case na::RelOp::LT: return "LT";
    case na::RelOp::LE: return "LE";
    case na::RelOp::EQ: return "EQ";
    case na::RelOp::GE: return "GE";
    case na::RelOp::GT: return "GT";
    default: return "UNDEF";
  }
}

QNumber half(const QNumber& v) { return na::qmul(v, QNumber(1, 2)); }

}  // namespace

// Returns true when `lemmas` grew during this call. Only level 0 reads `conflicts`; levels 1 and 2
// walk the registered monomials instead. Within those two levels the families run in a fixed
// order, bounds (level 1 only), monotonicity, tangents, and a family is reached only if the ones
// before it added nothing. check() asks for level 2 only after level 1 has returned false.
bool NaSolverInterface::add_lemmas(int level, const std::vector<const Term_*>& conflicts) {
  // The destructor books the elapsed CPU time, so every return path below is counted.
  struct AddTime {
    double& total;
    double start;
    ~AddTime() { total += get_cpu_time_sec() - start; }
  } add_time{axiom_check_time, get_cpu_time_sec()};
  const std::size_t start = lemmas.size();
  na::ProofSink* proofs = lemma_proofs.get();
  if (level == 0) {
    for (const Term_* m : conflicts) {
      const std::uint64_t n =
          mult_axioms.make_initial_axioms(options->eager_lemmas, m, lemmas, proofs);
      if (n > 0) {
        if (Logger* l = logf(3)) {
          *l << "added " << n << " initial axioms for [" << m->get_id() << "] "
             << outterm(term_manager, m) << endlog;
        }
        if (Logger* l = logf(4)) {
          for (std::size_t k = lemmas.size() - n; k < lemmas.size(); ++k) {
            *l << "lemma: " << outtlitlist(term_manager, lemmas[k]) << endlog;
          }
        }
      }
    }
    return lemmas.size() > start;
  }
  if (level == 1 && options->bound_lemmas_enabled) {
    // Bounds are rebuilt from the literals assumed now, because an entry from an earlier call
    // could name a reason that is no longer assumed.
    extracted_bounds.clear();
    for (TheoryLit lit : assumed_lits) extract_bounds(lit);
    for (const Term_* x : ordered_keys(var2monomial)) {
      auto bounds = extracted_bounds.find(x);
      if (bounds == extracted_bounds.end()) continue;
      const auto ms = ordered_keys(var2monomial.find(x)->second);
      bool done = false;
      for (const BoundInfo& bi : bounds->second) {
        const Term_* mult = term_manager->make_times(bi.coeff, x);
        for (const Term_* m : ms) {
          const Term_* coeff = get_coeff(m, x);
          // A bound on a variable with a number coefficient is multiplied
          // into the monomials that hold the variable. A bound whose
          // coefficient holds other variables (a product bounded, the
          // variable one of its factors) gives lemmas of ever higher
          // degree instead, and keeps the products as the normaliser leaves
          // them, which few lemmas match.
          const bool numeric = term_manager->is_number(bi.coeff->get_symbol(), nullptr);
          // The bound reads mult op bi.rhs, and both sides are multiplied by coeff. With 2·x ≤ z
          // as the bound and y as coeff, the lemma relates y·(2·x) to y·z, each normalised first.
          const Term_* lhs = term_manager->make_times(coeff, mult);
          const Term_* rhs = term_manager->make_times(coeff, bi.rhs);
          const Term_* newlhs = numeric ? norm_monomial(lhs) : norm(lhs);
          const Term_* newrhs = numeric ? norm_monomial(rhs) : norm(rhs);
          // Both lines name the same candidate; only the level differs.
          auto fields = [&](Logger& l) -> Logger& {
            return l << " x = " << outterm(term_manager, x) << ", y = " << outterm(term_manager, m)
                     << ", mult = " << outterm(term_manager, coeff)
                     << ", coeff = " << outterm(term_manager, bi.coeff)
                     << ", rhs = " << outterm(term_manager, bi.rhs)
                     << ", newlhs = " << outterm(term_manager, newlhs)
                     << ", newrhs = " << outterm(term_manager, newrhs);
          };
          if (Logger* l = logf(4)) fields(*l << "considering bounds for lemma: ") << endlog;
          if (!is_poly_relevant(newlhs) || !is_poly_relevant(newrhs)) continue;
          if (mult_axioms.make_bound_lemma(coeff, mult, bi.rhs, bi.reason, bi.op, newlhs, newrhs,
                                           lemmas, proofs) > 0) {
            if (Logger* l = logf(3)) {
              fields(*l << "added bound lemma for: ") << endlog;
            }
            if (Logger* l = logf(3)) *l << outtlitlist(term_manager, lemmas.back()) << endlog;
            // A kept lemma ends the search for this x: the flag also leaves the loop over its
            // bounds, and the next variable starts afresh.
            done = true;
            break;
          }
        }
        if (done) break;
      }
    }
    if (lemmas.size() > start) return true;
  }
  // Level 1 takes the monomials flagged as linear occurrences and level 2 the others, so the two
  // levels never work on the same monomial.
  const bool linear = level == 1;
  std::vector<const Term_*> ms;
  for (const Term_* m : ordered_keys(monomials)) {
    if (monomials.find(m)->second.linear_occurrence == linear) ms.push_back(m);
  }
  for (std::size_t i = 0; i < ms.size(); ++i) {
    // Each unordered pair is visited once and tried in both argument orders, so the work is
    // quadratic: 4 monomials make 6 pairs and 12 calls.
    for (std::size_t j = i + 1; j < ms.size(); ++j) {
      const std::uint64_t n = mult_axioms.make_monotonicity_lemma(ms[i], ms[j], lemmas, proofs) +
                              mult_axioms.make_monotonicity_lemma(ms[j], ms[i], lemmas, proofs);
      if (n > 0) {
        if (Logger* l = logf(3)) {
          *l << "added " << n << " monotonicity axioms for [" << ms[i]->get_id() << "] "
             << outterm(term_manager, ms[i]) << " and [" << ms[j]->get_id() << "] "
             << outterm(term_manager, ms[j]) << endlog;
        }
      }
    }
  }
  if (lemmas.size() > start) return true;
  if (!options->tangent_lemmas_enabled) return false;
  for (const Term_* m : ms) {
    const std::uint64_t n = add_tangent_mul_lemmas(m);
    if (n > 0) {
      if (Logger* l = logf(3)) {
        *l << "added " << n << " tangent axioms for [" << m->get_id() << "] "
           << outterm(term_manager, m) << endlog;
      }
    }
    // The limit is tested between monomials, so the last one may overshoot it. Zero or a negative
    // value means no limit. The count starts at this call's first lemma, not at the start of the
    // list.
    if (options->tangent_lemmas_limit > 0 &&
        lemmas.size() - start >= static_cast<std::size_t>(options->tangent_lemmas_limit)) {
      return true;
    }
  }
  return lemmas.size() > start;
}

// Solves the literal for each non-numeric factor of each summand and stores the result as coeff·x
// op rhs under x, with the literal that justifies it. From 2·x + y ≤ z, x gets coefficient 2, LE
// and the right side z − y, while z, on the other side, gets GE. Atoms other than LEQ and real
// equalities give nothing.
void NaSolverInterface::extract_bounds(TheoryLit lit) {
  TermManager& tm = *term_manager;
  if (Logger* l = logf(4)) *l << "extracting bounds from: " << outtlit(term_manager, lit) << endlog;
  const Term_* atom = lit.atom();
  if (atom->get_arity() != 2) return;
  const SymbolTag::tag tag = tm.get_tag(atom->get_symbol());
  const Term_* a = atom->get_child(0);
  const Term_* b = atom->get_child(1);
  na::RelOp op;
  TheoryLit reason = lit;
  if (tag == SymbolTag::LEQ) {
    // Not (a ≤ b) is the strict a > b, so no separate strict atom is needed.
    op = lit.sign() ? na::RelOp::GT : na::RelOp::LE;
  } else if (tag == SymbolTag::EQ && tm.is_subtype(TermManager::sort_of(a), tm.real_type)) {
    op = na::RelOp::EQ;
    if (lit.sign()) {
      // A disequality keeps the side that holds in the model.
      if (cmp_values(a, b, na::RelOp::GT) == l_True) {
        // The reason can no longer be the disequality itself, which does not imply a > b. It
        // becomes the literal not (a ≤ b), and the lemma then rests on that.
        reason = TheoryLit(tm.make_leq(a, b), true);
        op = na::RelOp::GT;
      } else {
        reason = TheoryLit(tm.make_leq(b, a), true);
        op = na::RelOp::LT;
      }
    }
  } else {
    return;
  }
  const std::vector<const Term_*> sides[2] = {get_elements(a, false), get_elements(b, false)};
  const Term_* others[2] = {b, a};
  for (int side = 0; side < 2; ++side) {
    // Read from b's side the relation turns round: a ≤ b becomes b ≥ a. The flip stays in `op`,
    // which is why side 0 must come first.
    if (side == 1) op = la::LinearTerm::flip_op(op);
    const auto& list = sides[side];
    for (std::size_t i = 0; i < list.size(); ++i) {
      const Term_* rest = make_sum(list, i);
      // The other summands of this side move across with their sign changed, leaving list[i] alone
      // on the left.
      const Term_* rhs = tm.make_plus(others[side], tm.make_times(tm.make_number(-1), rest));
      for (const Term_* x : get_elements(list[i], true)) {
        if (tm.is_number(x->get_symbol(), nullptr)) continue;
        const Term_* coeff = make_prod(get_elements(list[i], true), x);
        extracted_bounds[x].insert(BoundInfo{coeff, op, rhs, reason});
        if (Logger* l = logf(4)) {
          *l << "bound: x = " << outterm(term_manager, x) << ", m = "
             << outterm(term_manager, coeff) << ", info = [" << rel_name(op) << " "
             << outterm(term_manager, rhs) << "]" << endlog;
        }
      }
    }
  }
}

// ---- Tangent points ------------------------------------------------------------

// How many convergents of a kept tangent coordinate are tried before its
// exact value, and the denominator up to which it is used as it is.
constexpr unsigned kTangentConvergents = 8;
constexpr long kTangentShortDenominator = 1000;

// Tells whether the tangent plane at (p, q) separates the model point (a, b) with product value tv
// from the true product. T is the plane's value there, and a·b − T = (a − p)·(b − q). With a and b
// on the same side of p and q the plane is a lower bound, otherwise an upper one. For (a, b) = (3,
// 3), (p, q) = (2, 2) and tv = 7, T is 6 + 6 − 4 = 8 and 7 < 8, so the point is cut. When a = p or
// b = q, T is a·b and any wrong tv is cut.
bool NaSolverInterface::cut_test(const QNumber& a, const QNumber& b, const QNumber& tv,
                                 const QNumber& p, const QNumber& q) const {
  using na::qadd;
  using na::qmul;
  const QNumber T = qadd(qmul(q, a), qmul(p, b)) - qmul(p, q);
  return (a <= p && b >= q && T < tv) || (a >= p && b <= q && T < tv) ||
         (a <= p && b <= q && tv < T) || (a >= p && b >= q && tv < T);
}

// Returns how many lemmas were added for t, those from covering the frontier included, and 0 when
// a factor or t has no value. First a moved point from adjust_frontier is tried, then points with
// one rounded coordinate.
std::uint64_t NaSolverInterface::add_tangent_mul_lemmas(const Term_* t) {
  QNumber a;
  QNumber b;
  QNumber tv;
  if (!get_value(t->get_child(0), a, true) || !get_value(t->get_child(1), b, true) ||
      !evaluator->get_model(t, tv)) {
    return 0;
  }
  // These coordinates seed the grid that adjust_inner searches. The sets hold no duplicates, so
  // repeating this on each call changes nothing.
  for (int v : {0, 1, -1}) {
    tangent_points_x[t].insert(QNumber(v));
    tangent_points_y[t].insert(QNumber(v));
  }
  const std::size_t start = lemmas.size();
  na::ProofSink* proofs = lemma_proofs.get();
  std::vector<std::pair<QNumber, QNumber>> points;
  // adjust_frontier writes the moved point into a and b. If it moves them but no lemma follows,
  // the fallback below therefore starts from the moved point, not from the model's.
  if (adjust_frontier(t, a, b) &&
      mult_axioms.make_tangent_lemma(t, a, b, true, lemmas, proofs) > 0) {
    points.emplace_back(a, b);
  } else {
    // One coordinate goes to the integers around it; the other is kept, but
    // once its denominator is long, through its shortest continued-fraction
    // convergent that still gives a cutting lemma. Tangent points at the raw
    // model values carry the model's denominators into the lemmas, the next
    // model then has larger ones, and a refinement that chases a boundary
    // point stalls on huge coefficients.
    const bool round_x = b.get_den() < a.get_den();
    // The coordinate with the larger denominator is rounded, and on a tie it is b. For a = 7/3 and
    // b = 1/2, b is kept and the points tried are (2, 1/2) and (3, 1/2).
    const QNumber& kept = round_x ? b : a;
    const QNumber f = (round_x ? a : b).floor();
    auto try_point = [&](const QNumber& k) {
      // Both neighbours are tried even if the first already gives a lemma, so one call can add two
      // points.
      for (const QNumber& r : {f, f + 1L}) {
        const QNumber& p = round_x ? r : k;
        const QNumber& q = round_x ? k : r;
        if (mult_axioms.make_tangent_lemma(t, p, q, true, lemmas, proofs) > 0) {
          points.emplace_back(p, q);
        }
      }
      return !points.empty();
    };
    bool done = false;
    if (kept.get_den() > QNumber(kTangentShortDenominator)) {
      QNumber last = kept;
      for (unsigned n = 1; n <= kTangentConvergents && !done; ++n) {
        const QNumber k = rat_approx.do_approx(kept, n);
        // A convergent equal to the value itself means that nothing shorter is left; the exact
        // value is then tried after the loop.
        if (k == kept) break;
        if (k == last) continue;
        last = k;
        done = try_point(k);
      }
    }
    if (!done) try_point(kept);
  }
  for (const auto& [p, q] : points) {
    tangent_points_x[t].insert(p);
    tangent_points_y[t].insert(q);
  }
  if (options->enable_tangent_lemmas_frontier) cover_tangent_frontier(t, points);
  return lemmas.size() - start;
}

// Tries to push a point outside the frontier box further out, so that one lemma covers more. A
// point beyond the box in both coordinates belongs to a quadrant; any other goes to adjust_inner.
// Returns false with a and b untouched when t has no frontier yet or no better point was found.
bool NaSolverInterface::adjust_frontier(const Term_* t, QNumber& a, QNumber& b) {
  auto it = tangent_frontiers.find(t);
  if (it == tangent_frontiers.end()) return false;
  const TangentFrontier F = it->second;
  QNumber tv;
  if (!evaluator->get_model(t, tv)) tv = QNumber(0);
  int quadrant;
  if (a >= F.x_hi) {
    if (b >= F.y_hi) {
      quadrant = 1;
    } else if (b <= F.y_lo) {
      quadrant = 2;
    } else {
      return adjust_inner(t, a, b);
    }
  } else if (a <= F.x_lo) {
    if (b <= F.y_lo) {
      quadrant = 3;
    } else if (b >= F.y_hi) {
      quadrant = 4;
    } else {
      return adjust_inner(t, a, b);
    }
  } else {
    return adjust_inner(t, a, b);
  }
  // The integer from which distances are doubled: the floor of the midpoint if both ends have the
  // same sign and different floors, else 0. For 2 and 7 it is 4, for −1 and 3 it is 0.
  auto centre = [](const QNumber& lo, const QNumber& hi) {
    if (lo.sign() == hi.sign() && lo.floor() != hi.floor()) {
      return na::qadd(lo, half(hi - lo)).floor();
    }
    return QNumber(0);
  };
  const QNumber cx = centre(F.x_lo, F.x_hi);
  const QNumber cy = centre(F.y_lo, F.y_hi);
  // dx and dy hold the last accepted offset from the centre, sx and sy the one on trial. Accepted
  // offsets start at the model point itself, so stopping early leaves a valid choice.
  QNumber dx = a - cx;
  QNumber dy = b - cy;
  QNumber sx = na::qmul(dx, QNumber(2));
  QNumber sy = na::qmul(dy, QNumber(2));
  int good = 10;
  int bad = 10;
  for (;;) {
    // Rounding goes away from the centre, up on the high side and down on the low one. With centre
    // 0 and a = 5/2 in quadrant 1, the first trial is 5, rounded to 6; if that cuts, the next is
    // 12, rounded to 13.
    sx = (quadrant == 1 || quadrant == 2) ? sx.floor() + 1L : sx.floor();
    sy = (quadrant == 1 || quadrant == 4) ? sy.floor() + 1L : sy.floor();
    if (cut_test(a, b, tv, na::qadd(sx, cx), na::qadd(sy, cy))) {
      // Doubling stops where the numbers would leave the machine-word form.
      if ((!sx.is_small() && dx.is_small()) || (!sy.is_small() && dy.is_small())) break;
      dx = sx;
      dy = sy;
      sx = na::qmul(dx, QNumber(2));
      sy = na::qmul(dy, QNumber(2));
      if (--good == 0) break;
    } else {
      // Failures are counted over the whole search, not in a row, so together with the limit on
      // successes the loop always ends. Each failure brings the trial halfway back to the accepted
      // offset.
      if (--bad == 0) break;
      sx = na::qadd(dx, half(sx - dx));
      sy = na::qadd(dy, half(sy - dy));
    }
  }
  const QNumber nx = na::qadd(dx, cx);
  const QNumber ny = na::qadd(dy, cy);
  // No trial was accepted, so the caller must fall back to rounding.
  if (nx == a && ny == b) return false;
  if (Logger* l = logf(2)) {
    *l << "pushed frontier of quadrant " << quadrant << " from (" << a << ", " << b << ") to ("
       << nx << ", " << ny << ")" << endlog;
  }
  a = nx;
  b = ny;
  return true;
}

bool NaSolverInterface::move_inner_point(QNumber& a, QNumber& b, const QNumber& cx,
                                         const QNumber& cy) {
  if (Logger* l = logf(2)) {
    *l << "pushed inner point from (" << a << ", " << b << ") to (" << cx << ", " << cy << ")"
       << endlog;
  }
  a = cx;
  b = cy;
  return true;
}

// Handles a point that is not beyond the frontier in both coordinates. It acts only where a
// coordinate of the point was used before and has a larger used neighbour: both such coordinates
// span a grid cell, one spans a corridor, and with none the point is left as it is.
bool NaSolverInterface::adjust_inner(const Term_* t, QNumber& a, QNumber& b) {
  QNumber tv;
  if (!evaluator->get_model(t, tv)) tv = QNumber(0);
  const std::set<QNumber>& Sx = tangent_points_x[t];
  const std::set<QNumber>& Sy = tangent_points_y[t];
  auto next_x = Sx.upper_bound(a);
  auto next_y = Sy.upper_bound(b);
  const bool on_x = Sx.count(a) > 0 && next_x != Sx.end();
  const bool on_y = Sy.count(b) > 0 && next_y != Sy.end();
  if (!on_x && !on_y) return false;
  if (!on_y) return adjust_corridor(t, a, b, false);
  if (!on_x) return adjust_corridor(t, a, b, true);
  const QNumber x_lo = a, x_hi = *next_x, y_lo = b, y_hi = *next_y;
  const QNumber mx = na::qadd(x_lo, half(x_hi - x_lo));
  const QNumber my = na::qadd(y_lo, half(y_hi - y_lo));
  // upper_bound returns a strictly larger coordinate, so mx > a and the division is defined. The
  // line runs from (a, b) through the centre of the cell.
  const QNumber slope = na::qdiv(my - b, mx - a);
  const QNumber intercept = b - na::qmul(slope, a);
  const int n = options->tangent_lemmas_rat_approx;
  QNumber px = x_hi;
  QNumber py;
  for (int i = 0; i < 14; ++i) {
    QNumber cx;
    QNumber cy;
    switch (i) {
      // This corner is the model point itself, as x_lo = a and y_lo = b. The plane there has the
      // value a·b, so it cuts whenever tv differs from that.
      case 0: cx = x_lo, cy = y_lo; break;
      case 1: cx = x_lo, cy = y_hi; break;
      case 2: cx = x_hi, cy = y_lo; break;
      case 3: cx = x_hi, cy = y_hi; break;
      default:
        cx = px;
        cy = na::qadd(na::qmul(slope, cx), intercept);
        if (n != 0) {
          cx = rat_approx.approx(cx, static_cast<unsigned>(n), 0);
          cy = rat_approx.approx(cy, static_cast<unsigned>(n), 0);
        }
    }
    if (cut_test(a, b, tv, cx, cy)) return move_inner_point(a, b, cx, cy);
    if (i >= 4) px = na::qadd(cx, half(a - cx));
  }
  return false;
}

// Only one coordinate lies on a used value: b if along_y, else a. That one is set to the middle of
// the gap up to its next used neighbour and stays there, while the other starts near the model's
// value. Returns false, with the point unchanged, after ten failed rounds.
bool NaSolverInterface::adjust_corridor(const Term_* t, QNumber& a, QNumber& b, bool along_y) {
  QNumber tv;
  if (!evaluator->get_model(t, tv)) tv = QNumber(0);
  const std::set<QNumber>& S = along_y ? tangent_points_y[t] : tangent_points_x[t];
  const QNumber lo = along_y ? b : a;
  auto next = S.upper_bound(lo);
  if (next == S.end()) return false;
  const QNumber mid = na::qadd(lo, half(*next - lo));
  const int n = options->tangent_lemmas_rat_approx;
  auto simplify = [&](const QNumber& v) {
    return n != 0 ? rat_approx.approx(v, static_cast<unsigned>(n), 0) : v;
  };
  QNumber cx = along_y ? mid : simplify(a);
  QNumber cy = along_y ? simplify(b) : mid;
  for (int round = 0; round < 10; ++round) {
    if (along_y) {
      cx = simplify(cx);
    } else {
      cy = simplify(cy);
    }
    if (cut_test(a, b, tv, cx, cy)) return move_inner_point(a, b, cx, cy);
    // The plane misses the true product by (a − cx)·(b − cy). Halving the free coordinate's
    // distance to the model halves that error, so a later round can cut where an earlier one did
    // not.
    if (along_y) {
      cx = na::qadd(cx, half(a - cx));
    } else {
      cy = na::qadd(cy, half(b - cy));
    }
  }
  return false;
}

// Extends the frontier box of t to take in the new points, adding tangent lemmas at the points
// that span it. Without points nothing changes. The first call takes the corners of the points'
// bounding box; a single point gives a box of zero width.
void NaSolverInterface::cover_tangent_frontier(
    const Term_* t, const std::vector<std::pair<QNumber, QNumber>>& points) {
  if (points.empty()) return;
  QNumber xmin = points[0].first, xmax = xmin, ymin = points[0].second, ymax = ymin;
  for (const auto& [p, q] : points) {
    xmin = std::min(xmin, p);
    xmax = std::max(xmax, p);
    ymin = std::min(ymin, q);
    ymax = std::max(ymax, q);
  }
  const std::pair<QNumber, QNumber> corners[4] = {
      {xmin, ymin}, {xmin, ymax}, {xmax, ymin}, {xmax, ymax}};
  std::vector<std::pair<QNumber, QNumber>> candidates;
  auto it = tangent_frontiers.find(t);
  if (it == tangent_frontiers.end()) {
    candidates.assign(std::begin(corners), std::end(corners));
  } else {
    const TangentFrontier F = it->second;
    // A corner already inside the box needs nothing. One outside is paired with all four sides:
    // for the box [0, 4] × [0, 4] and the corner (6, 3) the candidates are (6, 0), (6, 4), (0, 3)
    // and (4, 3), and the box grows to [0, 6] × [0, 4].
    for (const auto& [cx, cy] : corners) {
      if (F.x_lo <= cx && cx <= F.x_hi && F.y_lo <= cy && cy <= F.y_hi) continue;
      candidates.emplace_back(cx, F.y_lo);
      candidates.emplace_back(cx, F.y_hi);
      candidates.emplace_back(F.x_lo, cy);
      candidates.emplace_back(F.x_hi, cy);
    }
  }
  for (const auto& [p, q] : candidates) {
    mult_axioms.make_tangent_lemma(t, p, q, false, lemmas, lemma_proofs.get());
    // The box grows whether or not the call above added a lemma, since its result is not looked
    // at.
    update_tangent_frontier(t, p, q);
    tangent_points_x[t].insert(p);
    tangent_points_y[t].insert(q);
  }
}

void NaSolverInterface::update_tangent_frontier(const Term_* t, const QNumber& a,
                                                const QNumber& b) {
  auto it = tangent_frontiers.find(t);
  if (it == tangent_frontiers.end()) {
    tangent_frontiers.insert({t, TangentFrontier{a, a, b, b}});
    return;
  }
  // The cast changes only the mapped value, never the key, so the lookup structure stays intact.
  // The box only ever widens, which keeps lo ≤ hi on both axes.
  auto& F = const_cast<TangentFrontier&>(it->second);
  F.x_lo = std::min(F.x_lo, a);
  F.x_hi = std::max(F.x_hi, a);
  F.y_lo = std::min(F.y_lo, b);
  F.y_hi = std::max(F.y_hi, b);
}

}  // namespace zelk
