// Whether the bounds held now already separate two terms.
//
// Rows of the tableau, and the equations variables were eliminated with, are
// identities of the defining equations, so a - b written over the remaining
// free variables is a - b in every model; summing the
// current bounds of those variables gives a range that every model meeting
// the bounds respects. When it misses 0 the literals that asserted those
// bounds imply a != b, whatever the search decided besides them.

#include <algorithm>
#include <utility>
#include <vector>

#include "solver/la/la_solver_interface.hpp"

namespace zelk {

namespace {

using BoundsQueryTerm = std::pair<int, QNumber>;

// Writes `coeff` times variable v over the non-basic variables of the
// tableau: a basic variable by its row, an eliminated one by the equation
// it was eliminated with (which may name basic or eliminated variables in
// turn). `budget` bounds the substitutions; false when it runs out.
bool bounds_query_add(const la::Tableau& tab, int v, const QNumber& coeff, int& budget,
                      std::vector<BoundsQueryTerm>& out) {
  const la::Equation* def = nullptr;
  if (tab.is_eliminated(v)) {
    def = tab.get_eliminated_equation(v);
  } else if (tab.is_basic(v)) {
    def = &tab.row(v);
  }
  if (def == nullptr) {
    out.emplace_back(v, coeff);
    return true;
  }
  if (--budget < 0) return false;
  for (const la::Equation::VarCoeff& e : *def) {
    if (e.var == v) continue;
    QNumber c = e.coeff;
    c *= coeff;
    if (!bounds_query_add(tab, e.var, c, budget, out)) return false;
  }
  return true;
}

}  // namespace

bool LaSolverInterface::disequal_by_bounds(const Term_* a, const Term_* b,
                                           std::vector<TheoryLit>& reasons) {
  reasons.clear();
  if (euf_fragment_ || a == b) return false;
  const int x = term_mapper_.variable(a, true);
  const int y = term_mapper_.variable(b, true);
  if (x == 0 || y == 0 || x == y) return false;
  const la::Tableau& tab = simplex_->tableau();
  std::vector<BoundsQueryTerm> sum;
  int budget = 256;
  if (!bounds_query_add(tab, x, QNumber(1L), budget, sum) ||
      !bounds_query_add(tab, y, QNumber(-1L), budget, sum))
    return false;
  std::sort(sum.begin(), sum.end(),
            [](const BoundsQueryTerm& p, const BoundsQueryTerm& q) { return p.first < q.first; });
  // Merge repeated variables; a zero coefficient drops its variable.
  std::size_t n = 0;
  for (std::size_t k = 0; k < sum.size(); ++k) {
    if (n != 0 && sum[n - 1].first == sum[k].first) {
      sum[n - 1].second += sum[k].second;
    } else {
      sum[n++] = std::move(sum[k]);
    }
    if (sum[n - 1].second.sign() == 0) --n;
  }
  sum.resize(n);
  if (sum.empty()) return false;
  // hi: the sum's greatest value (upper bounds of positive terms, lower of
  // negative ones); lo its least.
  la::DNumber hi, lo;
  bool hi_finite = true, lo_finite = true;
  for (const BoundsQueryTerm& t : sum) {
    const bool pos = t.second.sign() > 0;
    const la::VariableBounds& vb = simplex_->bounds(t.first);
    const la::DNumber& up = vb.upper();
    const la::DNumber& down = vb.lower();
    const la::DNumber& for_hi = pos ? up : down;
    const la::DNumber& for_lo = pos ? down : up;
    if (hi_finite && !for_hi.is_inf()) {
      hi.add_mul(for_hi, t.second);
    } else {
      hi_finite = false;
    }
    if (lo_finite && !for_lo.is_inf()) {
      lo.add_mul(for_lo, t.second);
    } else {
      lo_finite = false;
    }
    if (!hi_finite && !lo_finite) return false;
  }
  const la::DNumber zero;
  const bool below = hi_finite && la::cmp(hi, zero) < 0;
  const bool above = !below && lo_finite && la::cmp(lo, zero) > 0;
  if (!below && !above) return false;
  for (const BoundsQueryTerm& t : sum) {
    const bool upper_side = (t.second.sign() > 0) == below;
    const la::VariableBounds& vb = simplex_->bounds(t.first);
    const int c = upper_side ? vb.upper_constraint() : vb.lower_constraint();
    const TheoryLit lit = c > 0 ? term_mapper_.constraint_to_lit(c) : tlit_Undef;
    // A bound without an asserted literal (a received equality, an
    // internal constraint) cannot be named in a clause.
    if (lit.is_undef()) {
      reasons.clear();
      return false;
    }
    reasons.push_back(lit);
  }
  return true;
}

}  // namespace zelk
