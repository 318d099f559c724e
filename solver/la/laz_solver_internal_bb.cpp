// The internal branch and bound: the internal problem on a second simplex,
// the unit cube test, and a depth-first search with conflict-directed
// backjumping.
//
// The internal problem is the stack of the linear-arithmetic simplex,
// simplified: constraints of ignored literals, constraints true by
// themselves, integer equalities that equality elimination handles, and
// constraints that only bound one variable from one side (that variable can
// always satisfy them afterwards) are left out; tightened constraints stand
// for the constraints they came from; the substitutions of the eliminated
// variables are added as equations. When the problem stays feasible with
// every constraint tightened by half the sum of its absolute coefficients,
// a unit cube fits around that solution and rounding it gives an integer
// solution: no search is needed. Otherwise the search branches on
// non-integral variables (or, with cuts from proofs, on cut equations),
// records the conflict below each branch, and skips a right branch when the
// conflict below the left one did not depend on the left branch. When the
// eliminations parametrise the integer points by vectors with large
// coefficients, the problem also gets coordinates over a reduced basis of
// that lattice, and the search splits on those first.
//
// Every index the search takes from the term mapper is given back when it
// ends, also when a termination request interrupts it; the second simplex
// is kept afterwards, as the integer model when the search found one.
#include <algorithm>

#include "solver/base/logger.hpp"
#include "solver/la/constraint_mapper.hpp"
#include "solver/la/la_solver.hpp"
#include "solver/la/laz_proof.hpp"
#include "solver/la/laz_solver.hpp"
#include "solver/la/term_mapper.hpp"

namespace zelk::laz {

namespace {
bool laz_bb_integral(const la::DNumber& d) {
  return d.delta().sign() == 0 && d.rational().is_integer();
}
}  // namespace

bool Solver::needs_integer_value(int v) const {
  return diophantine_.is_artificial_var(v, false) || is_int_var(v) ||
         std::find(reduced_coordinates_.begin(), reduced_coordinates_.end(), v) !=
             reduced_coordinates_.end();
}

namespace {

using LatticeVector = std::vector<QNumber>;

QNumber lattice_dot(const LatticeVector& a, const LatticeVector& b) {
  QNumber s;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].sign() != 0 && b[i].sign() != 0) s.self_addmul(a[i], b[i]);
  return s;
}

// a -= q * b.
void lattice_sub_mul(LatticeVector& a, const QNumber& q, const LatticeVector& b) {
  const QNumber minus_q = q.neg();
  for (std::size_t i = 0; i < a.size(); ++i)
    if (b[i].sign() != 0) a[i].self_addmul(minus_q, b[i]);
}

// Gram-Schmidt coefficients mu and squared lengths norms of the basis b;
// false when the vectors are not independent.
bool lattice_gram_schmidt(const std::vector<LatticeVector>& b, std::vector<LatticeVector>& mu, LatticeVector& norms) {
  const std::size_t n = b.size();
  std::vector<LatticeVector> star(b);
  mu.assign(n, LatticeVector(n));
  norms.assign(n, QNumber());
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      mu[i][j] = lattice_dot(b[i], star[j]);
      mu[i][j] /= norms[j];
      lattice_sub_mul(star[i], mu[i][j], star[j]);
    }
    norms[i] = lattice_dot(star[i], star[i]);
    if (norms[i].sign() == 0) return false;
  }
  return true;
}

// Lattice basis reduction (Lenstra, Lenstra and Lovász, factor 3/4) of the
// vectors b, in exact rationals. change[j] receives the integer coefficients
// of reduced vector j over the given vectors (a unimodular matrix). False
// when the vectors are dependent or the reduction takes too long.
bool reduce_lattice(std::vector<LatticeVector> b, std::vector<LatticeVector>& change) {
  const std::size_t n = b.size();
  change.assign(n, LatticeVector(n));
  for (std::size_t i = 0; i < n; ++i) change[i][i] = QNumber(1);
  std::vector<LatticeVector> mu;
  LatticeVector norms;
  if (!lattice_gram_schmidt(b, mu, norms)) return false;
  const QNumber three_quarters(3, 4), half(1, 2);
  std::size_t k = 1;
  for (int steps = 0; k < n; ++steps) {
    if (steps > 2000) return false;
    for (std::size_t j = k; j-- > 0;) {
      QNumber q = mu[k][j];
      q += half;
      q = q.floor();
      if (q.sign() == 0) continue;
      lattice_sub_mul(b[k], q, b[j]);
      lattice_sub_mul(change[k], q, change[j]);
      for (std::size_t l = 0; l < j; ++l) mu[k][l].self_addmul(q.neg(), mu[j][l]);
      mu[k][j] -= q;
    }
    QNumber m2 = mu[k][k - 1];
    m2 *= mu[k][k - 1];
    QNumber bound = three_quarters - m2;
    bound *= norms[k - 1];
    if (!(norms[k] < bound)) {
      ++k;
      continue;
    }
    std::swap(b[k], b[k - 1]);
    std::swap(change[k], change[k - 1]);
    if (!lattice_gram_schmidt(b, mu, norms)) return false;
    k = std::max<std::size_t>(k - 1, 1);
  }
  return true;
}

}  // namespace

void Solver::internal_bb_add_reduced_coordinates(
    const std::vector<std::pair<int, Equation>>& substitutions) {
  // The integer points of the equalities are x = c + sum of t_f * b_f over
  // the free variables t_f of the substitutions (b_f: the coefficients of
  // t_f in every eliminated variable, and 1 on t_f itself when it is a
  // variable of the problem). When those vectors are long and skewed, the
  // region the bounds leave is a thin sliver across the t_f, and splits on
  // single t_f cross it without end. Over a reduced basis of the same
  // lattice the region is short in every coordinate: the search gets those
  // coordinates u_j (t = W u, W unimodular, so t is integral exactly when u
  // is) and splits on them first.
  std::vector<int> free_vars, rows;
  for (const auto& [v, res] : substitutions) {
    rows.push_back(v);
    for (const la::Equation::VarCoeff& e : res) free_vars.push_back(e.var);
  }
  std::sort(free_vars.begin(), free_vars.end());
  free_vars.erase(std::unique(free_vars.begin(), free_vars.end()), free_vars.end());
  const std::size_t k = free_vars.size();
  if (k < 2 || k > 8) return;
  for (int f : free_vars)
    if (!diophantine_.is_artificial_var(f, false)) rows.push_back(f);
  if (rows.size() > 64) return;
  auto column = [&free_vars](int f) {
    return static_cast<std::size_t>(std::lower_bound(free_vars.begin(), free_vars.end(), f) -
                                    free_vars.begin());
  };
  std::vector<LatticeVector> basis(k, LatticeVector(rows.size()));
  QNumber largest;
  for (std::size_t r = 0; r < substitutions.size(); ++r) {
    for (const la::Equation::VarCoeff& e : substitutions[r].second) {
      basis[column(e.var)][r] = e.coeff;
      if (largest < abs(e.coeff)) largest = abs(e.coeff);
    }
  }
  // Small coefficients leave no sliver worth the work.
  if (largest < QNumber(1000)) return;
  for (std::size_t r = substitutions.size(); r < rows.size(); ++r)
    basis[column(rows[r])][r] = QNumber(1);
  std::vector<LatticeVector> change;
  if (!reduce_lattice(basis, change)) return;
  bool identity = true;
  for (std::size_t i = 0; i < k; ++i)
    for (std::size_t j = 0; j < k; ++j) identity = identity && change[i][j] == (i == j ? 1L : 0L);
  if (identity) return;
  for (std::size_t j = 0; j < k; ++j) reduced_coordinates_.push_back(term_mapper_->take_var());
  for (std::size_t i = 0; i < k; ++i) {
    // t_i - sum_j W[i][j] u_j = 0, W[i][j] = change[j][i]; it holds by
    // construction, so it names no source in a conflict.
    la::LinearTerm lt;
    lt.equation.add_var(QNumber(1), free_vars[i]);
    for (std::size_t j = 0; j < k; ++j)
      if (change[j][i].sign() != 0) lt.equation.add_var(change[j][i].neg(), reduced_coordinates_[j]);
    lt.relation = la::LinearTerm::EQ;
    const int n = take_internal_index(lt);
    tell_internal_bb(n, lt, true);
    internal_bb_problem_.push_back(n);
    tightening_sources_[n] = {};
    log(4) << "  adding reduced coordinates: " << n << ", linear: " << lt << endlog;
  }
}

void Solver::tell_internal_bb(int index, const la::LinearTerm& lt, bool is_int) {
  internal_bb_mapper_->tell_constraint(internal_bb_simplex_, index, lt, is_int);
}

int Solver::take_internal_index(const la::LinearTerm& lt) {
  const int n = term_mapper_->take_constraint();
  internal_bb_constraints_.push_back(n);
  linear_terms_[n] = lt;
  return n;
}

void Solver::internal_bb_push_cube_constraints(int, la::LinearTerm& lt, bool is_int) {
  if (!config_->laz_unit_cube_test) return;
  const la::LinearTerm::op r = lt.relation;
  const QNumber k = lt.constant;
  QNumber h;
  for (const la::Equation::VarCoeff& e : lt.equation) h += abs(e.coeff);
  h /= QNumber(2);
  auto add = [&](la::LinearTerm::op rel, const QNumber& c) {
    lt.relation = rel;
    lt.constant = c;
    const int n = take_internal_index(lt);
    tell_internal_bb(n, lt, is_int);
    internal_bb_cube_.push_back(n);
  };
  if (r == la::LinearTerm::GE || r == la::LinearTerm::GT) {
    QNumber c(k);
    c += h;
    add(r, c);
  } else if (r == la::LinearTerm::EQ) {
    add(la::LinearTerm::LE, k - h);
    QNumber c(k);
    c += h;
    add(la::LinearTerm::GE, c);
  } else {
    add(r, k - h);
  }
  lt.relation = r;
  lt.constant = k;
}

lbool Solver::internal_bb_init(const hsh::HashSet<TheoryLit>& ignored) {
  delete internal_bb_simplex_;
  internal_bb_simplex_ = nullptr;
  delete internal_bb_mapper_;
  internal_bb_mapper_ = nullptr;
  redundant_by_var_.clear();
  if (proofs_enabled_) internal_bb_proofs_.clear();
  internal_bb_cube_.clear();
  log(4) << "initializing internal Branch&Bound" << endlog;

  internal_bb_mapper_ = new la::ConstraintMapper(term_mapper_);
  internal_bb_simplex_ = create_bb_solver();
  internal_bb_simplex_->set_deduction_level(0);
  internal_bb_simplex_->set_eliminate_unconstrained(false);
  internal_bb_simplex_->set_termination_test(termination_test_);
  internal_bb_simplex_->set_proofs_enabled(proofs_enabled_);
  internal_bb_mapper_->set_proof_logging(proofs_enabled_);

  hsh::HashSet<int> left_out;
  auto is_out = [&left_out](int c) { return left_out.find(c) != left_out.end(); };
  const bool eqelim = should_use_laz_equality_elimination();
  internal_bb_substituted_ = eqelim && !proofs_enabled_;
  const bool verbose = logger_->get_verbosity() > 3;

  // The stack's entries with their working indices; a working index met
  // again (a tightened constraint that is on the stack itself while the
  // tightening check runs) is taken once.
  struct WorkEntry {
    int c;
    int tightened;  // the working index phase 1 uses
    int work;       // the one phases 2 and 3 use
  };
  std::vector<WorkEntry> entries;
  {
    hsh::HashSet<int> seen;
    for (int c : stack_indices(simplex_)) {
      const int t = find_in_tightening_cache(c);
      const int tightened = t > 0 ? t : c;
      if (!seen.insert(tightened).second) continue;
      entries.push_back({c, tightened, proofs_enabled_ ? c : tightened});
    }
  }

  // Phase 1: constraints that need no place in the problem.
  for (const WorkEntry& w : entries) {
    const TheoryLit lit = term_mapper_->constraint_to_lit(w.c);
    if (!lit.is_undef() && ignored.find(lit) != ignored.end()) {
      left_out.insert(w.c);
      continue;
    }
    const int c = w.tightened;
    const la::LinearTerm* lt = get_linear_term(c);
    if (lt->is_true()) {
      left_out.insert(c);
    } else if (eqelim && !proofs_enabled_ && constr_is_int(c)) {
      if (lt->relation == la::LinearTerm::EQ) {
        log(4) << "constraint " << (c == w.c ? "original " : "") << c << ", (linear: " << *lt << ")"
               << " redundant because EQ" << endlog;
        left_out.insert(c);
      } else if (lt->relation == la::LinearTerm::NE) {
        log(4) << "not checking NE constraint " << c << endlog;
      }
    }
  }

  // The substitutions of the eliminated variables over the remaining ones,
  // worked out once: phase 4 tells them as equations, and the variables in
  // them are never bounded from one side only (those equations tie them to
  // the eliminated variables' own constraints), so they cannot be set aside.
  struct Substitution {
    int var;
    Equation res;
    std::vector<int> ids;
    QNumber g;
  };
  std::vector<Substitution> substitutions;
  hsh::HashSet<int> in_substitutions;
  if (eqelim && !proofs_enabled_) {
    for (int v : constraint_mapper_->get_all_vars()) {
      if (!diophantine_.has_substitution(v)) continue;
      Substitution s{v, Equation(), {}, QNumber()};
      Equation one;
      one.add_var(QNumber(1), v);
      diophantine_.apply_substitution(one, &s.res, &s.ids, &s.g, nullptr);
      add_pinning_partners(s.ids);
      for (const la::Equation::VarCoeff& e : s.res) in_substitutions.insert(e.var);
      substitutions.push_back(std::move(s));
    }
  }

  // Phase 2: constraints that bound a variable from one side only, in
  // passes until nothing more goes.
  std::size_t total_redundant = 0;
  for (bool more = true; more;) {
    more = false;
    for (int v : constraint_mapper_->get_all_vars()) {
      if (!proofs_enabled_ && diophantine_.has_substitution(v)) continue;
      if (in_substitutions.find(v) != in_substitutions.end()) continue;
      if (interface_term_checker_ != nullptr && (*interface_term_checker_)(v)) continue;
      int d = 0;
      bool ok = true;
      std::vector<int> limits;
      for (const WorkEntry& w : entries) {
        if (is_out(w.work)) continue;
        const la::LinearTerm* lt = get_linear_term(w.work);
        if (lt->relation != la::LinearTerm::LE && lt->relation != la::LinearTerm::GE) {
          ok = false;
          break;
        }
        const QNumber& a = lt->equation.get_coeff(v);
        if (a.sign() == 0) continue;
        const int s = (a.sign() > 0) == (lt->relation == la::LinearTerm::LE) ? 1 : -1;
        if (d == 0) {
          d = s;
        } else if (s != d) {
          ok = false;
          break;
        }
        limits.push_back(w.work);
      }
      if (!ok || d == 0) continue;
      log(4) << "found " << limits.size() << " redundant constraints "
             << "because of var: " << d * v << endlog;
      if (verbose)
        for (int c : limits) log(4) << "   " << c << endlog;
      for (int c : limits) left_out.insert(c);
      total_redundant += limits.size();
      more = more || !limits.empty();
      redundant_by_var_.emplace_back(d * v, std::move(limits));
    }
  }

  // Phase 3: the problem itself, each constraint with its cube constraints.
  internal_bb_problem_.clear();
  bool substituted_var_told = false;
  for (const WorkEntry& w : entries) {
    const int c = w.work;
    la::LinearTerm* lt = get_linear_term(c);
    // A tightened constraint is integral, unless it is the rewritten form of
    // one over rational variables.
    const bool is_int = c != w.c ? !has_rational_var(*lt) : constr_is_int(c);
    if (is_out(c)) {
      if (verbose)
        log(4) << "skipping redundant " << (c == w.c ? "original " : "") << "constraint: " << c
               << ", linear: " << *lt << endlog;
      continue;
    }
    tell_internal_bb(c, *lt, is_int);
    internal_bb_problem_.push_back(c);
    log(4) << "adding simplified constraint: " << c << " (original: " << w.c << ")"
           << ", linear: " << *lt << endlog;
    for (const la::Equation::VarCoeff& e : lt->equation)
      substituted_var_told = substituted_var_told || diophantine_.has_substitution(e.var);
    la::LinearTerm copy = *lt;
    internal_bb_push_cube_constraints(c, copy, is_int);
  }

  // Phase 4: the substitutions of the eliminated variables as equations.
  // An eliminated objective is among them even when no constraint above
  // names an eliminated variable: left out, the second simplex would have
  // nothing to optimise, and its point would stand wherever the constraints
  // let it first; a linear search would then gain one unit of the objective
  // per step.
  const int objective = objective_var();
  if (objective >= 1 && diophantine_.has_substitution(objective)) substituted_var_told = true;
  reduced_coordinates_.clear();
  if (eqelim && !proofs_enabled_ && substituted_var_told) {
    log(4) << "internal BB: adding equations "
           << "in the diophantine tableau" << endlog;
    for (Substitution& s : substitutions) {
      const int v = s.var;
      const Equation& res = s.res;
      const QNumber& g = s.g;
      la::LinearTerm lt;
      for (const la::Equation::VarCoeff& e : res) lt.equation.add_var(e.coeff, e.var);
      lt.equation.add_var(g.sign() == 0 ? QNumber(-1) : g.inv().neg(), v);
      lt.relation = la::LinearTerm::EQ;
      lt.constant = res.get_const().neg();
      const int n = take_internal_index(lt);
      tell_internal_bb(n, lt, true);
      internal_bb_problem_.push_back(n);
      tightening_sources_[n] = std::move(s.ids);
      log(4) << "  adding diophantine equation: " << n << ", linear: " << lt << endlog;
      internal_bb_push_cube_constraints(n, lt, true);
    }
  }
  if (eqelim && !proofs_enabled_ && !substitutions.empty()) {
    // Each eliminated variable over the free ones: its expression above
    // times the gcd divided out of it.
    std::vector<std::pair<int, Equation>> parametrisation;
    for (const Substitution& s : substitutions) {
      parametrisation.emplace_back(s.var, s.res);
      if (s.g.sign() != 0) parametrisation.back().second.mult(s.g);
    }
    internal_bb_add_reduced_coordinates(parametrisation);
  }

  // Phase 5: the relaxation.
  lbool answer = l_Undef;
  for (int c : internal_bb_problem_)
    if (!internal_bb_simplex_->push_constraint(c)) answer = l_False;
  if (!internal_bb_simplex_->check(false)) answer = l_False;
  if (answer == l_False) {
    std::vector<int> raw;
    raw.swap(internal_bb_simplex_->conflict_set());
    conflict_.clear();
    std::vector<int> appended;
    for (int c : raw) {
      const std::vector<int>* sources = tightening_sources(c);
      if (sources != nullptr)
        appended.insert(appended.end(), sources->begin(), sources->end());
      else
        conflict_.push_back(c);
    }
    conflict_.insert(conflict_.end(), appended.begin(), appended.end());
  }

  // Phase 6.
  log(4) << "internal BB: tot_redundant: " << total_redundant << endlog;
  internal_bb_equations_.clear();

  // Phase 7: the unit cube test.
  if (answer.is_undef() && config_->laz_unit_cube_test) {
    for (int c : internal_bb_cube_) internal_bb_simplex_->push_constraint(c);
    if (internal_bb_simplex_->check(false)) {
      if (internal_bb_round_cube_solution()) answer = l_True;
    } else {
      for (std::size_t k = 0; k < internal_bb_cube_.size(); ++k)
        internal_bb_simplex_->pop_constraint();
    }
  }
  internal_bb_cube_.clear();
  return answer;
}

namespace {
// The nearest integer, a value exactly halfway rounding down.
QNumber laz_round(const QNumber& q) {
  QNumber f = q.floor();
  QNumber frac = q - f;
  if (QNumber(1, 2) < frac) f += 1L;
  return f;
}

// The same for a value with an infinitesimal part, which stays infinitesimal:
// n + 1/2 + δ rounds up, n + 1/2 − δ down.
QNumber laz_round(const la::DNumber& d) {
  const QNumber f = d.floor();
  const la::DNumber rest = d - la::DNumber(f, 0);
  return la::cmp(rest, la::DNumber(QNumber(1, 2), 0)) > 0 ? f + 1L : f;
}
}  // namespace

bool Solver::internal_bb_round_cube_solution() {
  // The rounding is taken once, from the cube's point with the
  // infinitesimal left infinitesimal, and fixed on the second simplex: read
  // as an abstract value (the objective search's view) and as a model
  // value (after the infinitesimal is given a number, which can carry a
  // non-integral value into another integer cell), the point would
  // otherwise round to two different integer solutions, and the optimum
  // reported would belong to neither model.
  std::vector<std::pair<int, QNumber>> fixes;
  for (int v : internal_bb_simplex_->tableau().get_all_variables()) {
    if (v >= internal_bb_var_limit_ || !needs_integer_value(v) || should_skip_variable(v)) continue;
    // Sums follow their variables.
    if (internal_bb_mapper_->is_equation_var(v) || constraint_mapper_->is_equation_var(v)) continue;
    la::DNumber d;
    // Integral ones too: the check below would move them otherwise.
    if (!internal_bb_simplex_->get_abstract_value(v, &d)) continue;
    fixes.emplace_back(v, laz_round(d));
  }
  // Rounded, the point keeps every constraint the cube constraints
  // tightened; the cube constraints themselves it may break.
  for (std::size_t k = 0; k < internal_bb_cube_.size(); ++k) internal_bb_simplex_->pop_constraint();
  if (fixes.empty()) return internal_bb_simplex_->check(false);
  std::size_t pushed = 0;
  bool ok = true;
  for (const auto& [v, r] : fixes) {
    la::LinearTerm lt;
    lt.equation.add_var(QNumber(1), v);
    lt.relation = la::LinearTerm::EQ;
    lt.constant = r;
    const int n = take_internal_index(lt);
    tell_internal_bb(n, lt, true);
    ++pushed;
    if (!internal_bb_simplex_->push_constraint(n)) {
      ok = false;
      break;
    }
  }
  if (ok && internal_bb_simplex_->check(false)) return true;
  // Not expected; the search starts from the plain relaxation then.
  for (std::size_t k = 0; k < pushed; ++k) internal_bb_simplex_->pop_constraint();
  internal_bb_simplex_->check(false);
  return false;
}

void Solver::internal_bb_deinit() {
  // Everything cached under the indices goes with them (their integer
  // equations too: the indices will name other constraints).
  defining_equations_.clear();
  for (std::size_t k = internal_bb_constraints_.size(); k-- > 0;) {
    const int c = internal_bb_constraints_[k];
    retract_constraint(c);
    if (internal_bb_mapper_ != nullptr) internal_bb_mapper_->retract_constraint(nullptr, c);
    term_mapper_->free_constraint(c);
  }
  internal_bb_constraints_.clear();
  bb_frames_.clear();
  for (auto& entry : internal_bb_proofs_) proof::release(entry.second);
  internal_bb_proofs_.clear();
}

void Solver::internal_bb_abort() {
  bb_frames_.clear();
  internal_bb_deinit();
  // The second simplex stopped in the middle of the search: it is no model.
  delete internal_bb_simplex_;
  internal_bb_simplex_ = nullptr;
  delete internal_bb_mapper_;
  internal_bb_mapper_ = nullptr;
  redundant_by_var_.clear();
  conflict_.clear();
  branch_vars_.clear();
}

int Solver::internal_bb(const hsh::HashSet<TheoryLit>& ignored, unsigned limit) {
  ++num_internal_bb_calls_;
  const int next_var_at_entry = term_mapper_->next_var();
  internal_bb_var_limit_ = next_var_at_entry;
  int result;
  try {
    const lbool init = internal_bb_init(ignored);
    if (init == l_False) {
      internal_bb_deinit();
      result = -1;
    } else if (init == l_True) {
      internal_bb_deinit();
      result = 2;
    } else {
      result = internal_bb_search(config_->laz_cuts_from_proofs_mode == 1, limit);
    }
  } catch (...) {
    reduced_coordinates_.clear();
    internal_bb_abort();
    defining_system_.reset();
    if (term_mapper_->next_var() > next_var_at_entry)
      term_mapper_->free_vars_upto(next_var_at_entry);
    fresh_var_provider_->retract_vars_upto(next_var_at_entry);
    throw;
  }
  // Every id the search took goes back: the rows of the second simplex keep
  // their numbers, but no value above the limit is read from it.
  reduced_coordinates_.clear();
  defining_system_.reset();
  if (term_mapper_->next_var() > next_var_at_entry) term_mapper_->free_vars_upto(next_var_at_entry);
  fresh_var_provider_->retract_vars_upto(next_var_at_entry);
  return result;
}

void Solver::internal_bb_store_proof(int index, proof::Proof* p) {
  proof::Proof*& slot = internal_bb_proofs_[index];
  proof::release(slot);
  slot = p;
}

void Solver::internal_bb_record_branch_conflict(BBFrame& frame, int branch) {
  conflict_.clear();
  conflict_.swap(internal_bb_simplex_->conflict_set());
  if (proofs_enabled_) {
    internal_bb_store_proof(branch,
                            get_tightening_proof(internal_bb_simplex_->get_conflict_proof()));
    log(4) << "internal BB: attached proof to "
           << "constraint: " << branch << endlog;
  }
  for (int c : conflict_) frame.conflict_constraints.insert(c);
}

proof::Proof* Solver::internal_bb_subtree_proof(const BBFrame& frame) {
  const int l = frame.left < 0 ? -frame.left : frame.left;
  const int r = frame.right < 0 ? -frame.right : frame.right;
  auto find = [this](int c) -> proof::Proof* {
    auto it = internal_bb_proofs_.find(c);
    return it == internal_bb_proofs_.end() ? nullptr : it->second;
  };
  proof::Proof* pl = find(l);
  proof::Proof* pr = find(r);
  if (pr == nullptr) {
    if (pl != nullptr) pl->keep();
    return pl;
  }
  LaZInternalBBProof* node = new LaZInternalBBProof();
  if (pl != nullptr) pl->keep();
  pr->keep();
  node->first_proof = pl;
  node->second_proof = pr;
  node->first_constraint = l;
  node->second_constraint = r;
  node->first_term = *get_linear_term(l);
  node->second_term = *get_linear_term(r);
  return node;
}

int Solver::internal_bb_search(bool use_cuts, unsigned limit) {
  bb_frames_.clear();
  conflict_.clear();
  bool last_sat = true;
  int depth = 0;
  unsigned branches = 0;
  proof::Proof* final_proof = nullptr;
  int result = 0;
  auto give_up = [&]() {
    ++num_internal_bb_timeouts_;
    bb_frames_.clear();
    internal_bb_deinit();
    conflict_.clear();
    result = 0;
  };
  for (;;) {
    if (last_sat) {
      if (internal_bb_model_is_integral()) {
        log(4) << "internal BB: found integral model" << endlog;
        for (int k = 0; k < depth; ++k) internal_bb_simplex_->pop_constraint();
        bb_frames_.clear();
        internal_bb_deinit();
        conflict_.clear();
        result = 1;
        break;
      }
      log(4) << "internal BB: non-integral solution found,"
             << " determining constraints for B&B" << endlog;
      if (!bb_frames_.empty()) {
        BBVarScore& score = bb_var_scores_[bb_frames_.back().var];
        score.fractional_total += branch_vars_.size();
        ++score.observations;
      }
      if (!internal_bb_branch(use_cuts)) {
        log(4) << "internal BB: couldn't find "
               << "a suitable variable for branching" << endlog;
        branch_vars_.clear();
        give_up();
        break;
      }
      branch_vars_.clear();
    }
    if (limit != 0 && branches >= limit) {
      log(4) << "internal BB: reached limit on branches" << endlog;
      give_up();
      break;
    }
    BBFrame* f = &bb_frames_.back();
    bool go_right = false;
    if (f->left > 0) {
      log(4) << "internal BB: going left, constraint: " << f->left << ", "
             << *get_linear_term(f->left) << endlog;
      ++branches;
      internal_bb_simplex_->push_constraint(f->left);
      f->left = -f->left;
      ++depth;
      if (internal_bb_simplex_->check(false)) {
        last_sat = true;
        continue;
      }
      log(4) << "internal BB: conflict left!" << endlog;
      internal_bb_record_branch_conflict(*f, -f->left);
      internal_bb_simplex_->pop_constraint();
      go_right = true;
    } else if (f->right > 0) {
      internal_bb_simplex_->pop_constraint();
      go_right = true;
    } else {
      internal_bb_simplex_->pop_constraint();
    }
    if (go_right) {
      log(4) << "internal BB: going right, constraint: " << f->right << ", "
             << *get_linear_term(f->right) << endlog;
      ++branches;
      internal_bb_simplex_->push_constraint(f->right);
      f->right = -f->right;
      if (internal_bb_simplex_->check(false)) {
        last_sat = true;
        continue;
      }
      log(4) << "internal BB: conflict right!" << endlog;
      internal_bb_record_branch_conflict(*f, -f->right);
      internal_bb_simplex_->pop_constraint();
    }

    // Backtracking from f, whose last branch constraint is off the stack.
    const int fl = -f->left, fr = -f->right;
    if (bb_frames_.size() == 1) {
      log(4) << "internal BB: final conflict!" << endlog;
      conflict_.clear();
      for (int c : f->conflict_constraints) {
        if (c == fl || c == fr) continue;
        log(4) << " BB: constr: " << c << endlog;
        const std::vector<int>* sources = tightening_sources(c);
        if (sources != nullptr)
          conflict_.insert(conflict_.end(), sources->begin(), sources->end());
        else
          conflict_.push_back(c);
      }
      if (proofs_enabled_) final_proof = internal_bb_subtree_proof(*f);
    } else {
      f->conflict_constraints.erase(fl);
      f->conflict_constraints.erase(fr);
      BBFrame& p = bb_frames_[bb_frames_.size() - 2];
      const int pl = p.left < 0 ? -p.left : p.left;
      int stored_at;
      if (p.right > 0 && f->conflict_constraints.find(pl) == f->conflict_constraints.end()) {
        log(4) << "internal BB: backjumping over "
               << "constraint: " << p.right << endlog;
        p.right = -p.right;
        p.conflict_constraints = f->conflict_constraints;
        stored_at = pl;
      } else {
        for (int c : f->conflict_constraints) p.conflict_constraints.insert(c);
        stored_at = p.right > 0 ? pl : -p.right;
      }
      if (proofs_enabled_) {
        internal_bb_store_proof(stored_at, internal_bb_subtree_proof(*f));
        log(4) << "internal BB: "
               << "attached proof to constraint: " << stored_at << endlog;
      }
    }
    log(4) << "internal BB: backtracking" << endlog;
    bb_frames_.pop_back();
    --depth;
    last_sat = false;
    if (bb_frames_.empty()) {
      internal_bb_deinit();
      if (proofs_enabled_) set_conflict_proof(final_proof);
      result = -1;
      break;
    }
  }
  num_internal_bb_branches_ += branches;
  return result;
}

bool Solver::internal_bb_branch(bool use_cuts) {
  log(4) << "internal BB: building BBFrame" << endlog;
  auto push_frame = [this](int var, la::LinearTerm first, la::LinearTerm second) {
    const int a = take_internal_index(first);
    tell_internal_bb(a, first, true);
    const int b = take_internal_index(second);
    tell_internal_bb(b, second, true);
    BBFrame frame;
    frame.var = var;
    frame.left = a;
    frame.right = b;
    if (random_coin()) std::swap(frame.left, frame.right);
    bb_frames_.push_back(std::move(frame));
  };
  if (use_cuts) {
    identify_defining_constraints(internal_bb_simplex_);
    const bool cut = defining_constraints_infeasible() && good_unsat_proof();
    defining_system_.reset();
    if (cut) {
      log(4) << "internal BB: branching on unsat proof: " << cut_equation_ << endlog;
      cut_equation_.mult(cut_gcd_.inv());
      if (internal_bb_equations_.find(cut_equation_) != internal_bb_equations_.end()) {
        const QNumber w = cut_equation_.get_const().neg().floor();
        la::LinearTerm le, ge;
        for (const la::Equation::VarCoeff& t : cut_equation_) {
          le.equation.add_var(t.coeff, t.var);
          ge.equation.add_var(t.coeff, t.var);
        }
        le.relation = la::LinearTerm::LE;
        le.constant = w;
        ge.relation = la::LinearTerm::GE;
        ge.constant = w + 1L;
        push_frame(0, std::move(le), std::move(ge));
        return true;
      }
      internal_bb_equations_.insert(cut_equation_);
    }
  }
  const int v = internal_bb_pick_variable();
  if (v == 0) return false;
  QNumber f;
  internal_bb_simplex_->get_floor_value(v, &f);
  branch_vars_.clear();
  la::LinearTerm le, ge;
  le.equation.add_var(QNumber(1), v);
  ge.equation.add_var(QNumber(1), v);
  le.relation = la::LinearTerm::LE;
  le.constant = f;
  ge.relation = la::LinearTerm::GE;
  ge.constant = f + 1L;
  push_frame(v, std::move(le), std::move(ge));
  return true;
}

int Solver::internal_bb_pick_variable() {
  // Reduced coordinates first: splits on them stay few (see
  // internal_bb_add_reduced_coordinates).
  for (int v : branch_vars_)
    if (std::find(reduced_coordinates_.begin(), reduced_coordinates_.end(), v) !=
        reduced_coordinates_.end())
      return v;
  if (!bb_var_scores_.empty()) {
    int best = 0;
    double best_score = 0;
    for (int v : branch_vars_) {
      auto it = bb_var_scores_.find(v);
      if (it == bb_var_scores_.end()) continue;
      if ((proofs_enabled_ && diophantine_.is_artificial_var(v, false)) || should_skip_variable(v))
        continue;
      const double s = it->second();
      if (best == 0 || s > best_score) {
        best = v;
        best_score = s;
      }
    }
    if (best != 0) return best;
  }
  if (branch_vars_.empty()) return 0;
  const int pick = branch_vars_[random_index(static_cast<std::uint32_t>(branch_vars_.size()))];
  if (proofs_enabled_ && diophantine_.is_artificial_var(pick, false)) {
    for (int v : branch_vars_)
      if (!diophantine_.is_artificial_var(v, false)) return v;
    return branch_vars_.back();
  }
  return pick;
}

bool Solver::internal_bb_model_is_integral() {
  branch_vars_.clear();
  // The tableau's variables, and those that only carry bounds (a unit sum
  // makes no row).
  std::vector<int> vars = internal_bb_simplex_->tableau().get_all_variables();
  const std::vector<int>& bounded = internal_bb_mapper_->get_all_vars();
  vars.insert(vars.end(), bounded.begin(), bounded.end());
  std::sort(vars.begin(), vars.end());
  vars.erase(std::unique(vars.begin(), vars.end()), vars.end());
  auto scan = [&]() {
    la::DNumber value;
    for (int v : vars) {
      if (should_skip_variable(v) || !internal_bb_simplex_->get_abstract_value(v, &value) ||
          laz_bb_integral(value) || !needs_integer_value(v))
        continue;
      branch_vars_.push_back(v);
    }
  };
  scan();
  if (branch_vars_.empty() && !internal_bb_simplex_->pending_diseqs().empty()) {
    internal_bb_simplex_->adjust_model_for_disequalities();
    scan();
  }
  return branch_vars_.empty();
}

bool Solver::internal_bb_get_value(int v, QNumber* out) {
  if (internal_bb_simplex_ == nullptr || v >= internal_bb_var_limit_) return false;
  const bool ok = internal_bb_simplex_->get_value(v, out);
  if (integrality_status_ != 3 && ok && !out->is_integer() &&
      (diophantine_.is_artificial_var(v, true) || is_int_var(v)))
    *out = laz_round(*out);
  return ok;
}

bool Solver::internal_bb_get_abstract_value(int v, la::DNumber* out) {
  auto known = abstract_model_values_.find(v);
  if (known != abstract_model_values_.end()) {
    *out = la::DNumber(known->second, 0);
    return true;
  }
  if (internal_bb_simplex_ == nullptr || v >= internal_bb_var_limit_) return false;
  const bool ok = internal_bb_simplex_->get_abstract_value(v, out);
  if (integrality_status_ == 3 || !ok || laz_bb_integral(*out)) return ok;
  if (needs_integer_value(v)) {
    *out = la::DNumber(laz_round(*out), 0);
  }
  return ok;
}

}  // namespace zelk::laz
