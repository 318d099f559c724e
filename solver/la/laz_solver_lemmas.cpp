// Branch-and-bound lemmas and cuts from proofs.
//
// A non-integral variable x with value v is split: x <= floor(v) or
// x >= floor(v) + 1. Every second call first tries a cut: the integer
// constraints tight at the current vertex (the defining constraints) are
// read as integer equations; when these have no integer solution, the
// Diophantine refutation names a combination of them whose value at the
// vertex is not an integer, and the lemma splits that combination around
// its value (or splits one defining constraint three ways: false, tight, or
// off by at least one).
#include <algorithm>

#include "solver/base/logger.hpp"
#include "solver/la/constraint_mapper.hpp"
#include "solver/la/la_solver.hpp"
#include "solver/la/laz_solver.hpp"
#include "solver/la/term_mapper.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/terms/term_printing.hpp"

namespace zelk::laz {

bool Solver::branch_and_bound(const hsh::HashSet<TheoryLit>&) {
  if (model_is_integral(false)) {
    log(4) << "found integral model" << endlog;
    return true;
  }
  log(4) << "non-integral solution found,"
         << " determining constraints for B&B" << endlog;
  // A sum held between two integer bounds no farther apart than its largest
  // coefficient: splits on single variables cross it without end, so its
  // few values are taken one by one, each an equality for the elimination.
  const int slab = thin_slab_bound();
  if (slab != 0) {
    build_slab_split(slab);
    ++num_extended_bb_lemmas_;
    return true;
  }
  bool use_cut = false;
  const int mode = config_->laz_cuts_from_proofs_mode;
  if (mode != 0 && cuts_countdown_ != 0 && --cuts_countdown_ == 0) {
    cuts_countdown_ = cuts_period_;
    identify_defining_constraints(simplex_);
    use_cut = defining_constraints_infeasible() && good_unsat_proof();
  }
  if (use_cut) {
    // Without interpolation there is no classifier, so modes 1 and 2 always
    // cut along the refutation.
    if (mode == 3)
      build_branch_and_bound_clause_from_defining_constraint();
    else
      build_branch_and_bound_clause_from_unsat_proof();
  } else {
    build_branch_and_bound_clause_from_var();
  }
  if (bb_clause_extended_)
    ++num_extended_bb_lemmas_;
  else
    ++num_normal_bb_lemmas_;
  // The attempt is over: its fresh variables go back now, before the term
  // mapper may give up their ids.
  defining_system_.reset();
  return true;
}

bool Solver::get_branch_and_bound_clause(std::vector<const Term_*>* out, bool* extended) {
  if (bb_clause_.empty()) return false;
  out->clear();
  out->swap(bb_clause_);
  *extended = bb_clause_extended_;
  return true;
}

void Solver::identify_defining_constraints(la::Solver* s) {
  defining_system_.reset();
  defining_equations_.clear();
  max_defining_coeff_ = QNumber();
  int n = 0;
  for (int c : stack_indices(s)) {
    Equation* e = get_equation(c);
    if (e == nullptr || bb_branch_constraints_.find(c) != bb_branch_constraints_.end()) continue;
    if (extended_bb_constraints_.find(c) == extended_bb_constraints_.end()) {
      ++n;
      for (const la::Equation::VarCoeff& t : *e) {
        const QNumber a = abs(t.coeff);
        if (max_defining_coeff_ < a) max_defining_coeff_ = a;
      }
    }
    if (eval_to_zero(s, *e)) {
      defining_equations_[c] = e;
      log(4) << "found defining constraint: " << c << ", eq: " << *e << endlog;
    }
  }
  max_defining_coeff_ *= QNumber(static_cast<long>(static_cast<std::int32_t>(100 * n)));
  log(4) << "alpha = " << max_defining_coeff_ << " (on " << n << " constraints)" << endlog;
}

bool Solver::defining_constraints_infeasible() {
  for (const auto& [c, e] : defining_equations_) {
    for (const la::Equation::VarCoeff& t : *e) fresh_var_provider_->forget(t.var);
    if (!defining_system_.add_equation(c, *e)) return false;
  }
  return !defining_system_.check();
}

bool Solver::good_unsat_proof() {
  defining_proof_ids_.clear();
  std::vector<QNumber> lambda;
  defining_system_.get_unsat_proof(&defining_proof_ids_, &lambda);
  log(4) << "defining constraints infeasible, conflict of size " << defining_proof_ids_.size()
         << endlog;
  cut_equation_ = *defining_equations_.find(defining_proof_ids_[0])->second;
  cut_equation_.mult(lambda[0]);
  for (std::size_t i = 1; i < defining_proof_ids_.size(); ++i)
    cut_equation_.comb_with(*defining_equations_.find(defining_proof_ids_[i])->second, lambda[i]);
  log(4) << "def_unsat_proof: " << cut_equation_ << endlog;
  cut_gcd_ = QNumber();
  for (const la::Equation::VarCoeff& t : cut_equation_) {
    // A combination that is no integer sum of variables has nothing to split.
    if (!t.coeff.is_integer()) return false;
    cut_gcd_ = gcd(cut_gcd_, t.coeff);
  }
  if (cut_gcd_.sign() == 0) return false;
  QNumber threshold(cut_gcd_);
  threshold *= max_defining_coeff_;
  log(4) << "threshold: " << threshold << endlog;
  for (const la::Equation::VarCoeff& t : cut_equation_)
    if (threshold < abs(t.coeff)) return false;
  return true;
}

// Variables that the other constraints name only in the proportions one
// equality gives them are free but for that sum: with a*x + b*y + c*z = k,
// where every other constraint names y and z only as a multiple of
// b*y + c*z (or not at all), the equality says of y and z only that
// T = (b*y + c*z)/g is an integer, g the gcd of b and c, and T is bounded
// wherever a*x is. Splits on y or z let the model run off along the line
// where T stays put, without end, each vertex putting T off the integers
// again; T itself is the integer to split. Constraints over reals are read
// over the integers that fix those reals (pinned pairs of bounds as
// equalities), so a real does not hide how a variable is named. The split
// holds for any integer sum; the proportions only decide which sum is worth
// splitting.
bool Solver::build_free_sum_split() {
  // A split on a variable usually closes what it opened; only one that comes
  // back again and again may be running off along a free sum.
  constexpr int kSplitsBeforeLook = 8;
  hsh::HashSet<int> fractional;
  for (int v : branch_vars_) {
    auto n = var_splits_.find(v);
    if (n == var_splits_.end() || n->second < kSplitsBeforeLook) continue;
    fractional.insert(v);
    // Looked at now: another look only after as many splits again.
    n->second = 0;
  }
  if (fractional.empty()) return false;
  struct Form {
    int constraint = 0;
    int partner = 0;  // the other bound of a pinned pair
    bool equality = false;
    Equation e;
  };
  std::vector<Form> forms;
  hsh::HashMap<Equation, std::size_t, Equation_hash_eq, Equation_hash_eq> bound_forms;
  for (int c : stack_indices(simplex_)) {
    if (bb_branch_constraints_.find(c) != bb_branch_constraints_.end() ||
        extended_bb_constraints_.find(c) != extended_bb_constraints_.end())
      continue;
    const la::LinearTerm* lt = get_linear_term(c);
    Form f;
    f.constraint = c;
    const Equation* e = get_equation(c);
    std::vector<int> sources;
    if (e == nullptr && defined_integer_equation(*lt, &f.e, &sources)) e = &f.e;
    if (e == nullptr) {
      // Read as it stands, over reals and integers alike.
      f.e = Equation(lt->equation);
    } else if (e != &f.e) {
      f.e = *e;
    }
    bool any = false;
    for (const la::Equation::VarCoeff& t : f.e) any = any || t.coeff.sign() != 0;
    if (!any) continue;
    if (lt->relation == la::LinearTerm::EQ && e != nullptr) {
      f.equality = true;
    } else if (e != nullptr &&
               (lt->relation == la::LinearTerm::LE || lt->relation == la::LinearTerm::GE)) {
      // Two bounds of one value on one sum make an equality.
      if (lt->relation == la::LinearTerm::GE) f.e.mult(QNumber(-1));
      Equation opposite(f.e);
      opposite.mult(QNumber(-1));
      auto partner = bound_forms.find(opposite);
      if (partner != bound_forms.end()) {
        Form& first = forms[partner->second];
        first.equality = true;
        first.partner = c;
        bound_forms.erase(partner);
        continue;
      }
      bound_forms.insert({f.e, forms.size()});
    }
    forms.push_back(std::move(f));
  }
  la::DNumber x;
  for (std::size_t i = 0; i < forms.size(); ++i) {
    const Form& f = forms[i];
    if (!f.equality) continue;
    bool candidate = false;
    for (const la::Equation::VarCoeff& t : f.e)
      candidate = candidate || (t.coeff.sign() != 0 && fractional.find(t.var) != fractional.end());
    if (!candidate) continue;
    // Per integer variable of the equality, how the other constraints name
    // it relative to its coefficient here; variables alike form a group.
    using Signature = std::vector<std::pair<std::size_t, QNumber>>;
    std::vector<std::pair<int, Signature>> columns;
    bool usable = true;
    for (const la::Equation::VarCoeff& t : f.e) {
      if (t.coeff.sign() == 0) continue;
      if (!is_int_var(t.var) || diophantine_.has_substitution(t.var)) {
        usable = false;
        break;
      }
      Signature sig;
      for (std::size_t j = 0; j < forms.size(); ++j) {
        if (j == i) continue;
        QNumber q = forms[j].e.get_coeff(t.var);
        if (q.sign() == 0) continue;
        q /= t.coeff;
        sig.emplace_back(j, q);
      }
      columns.emplace_back(t.var, std::move(sig));
    }
    if (!usable) continue;
    for (const auto& [v, sig] : columns) {
      if (fractional.find(v) == fractional.end()) continue;
      // The group of v; the rest of the equality must not be empty.
      QNumber g;
      std::vector<int> group;
      for (const auto& [u, other] : columns) {
        if (other != sig) continue;
        group.push_back(u);
        g = gcd(g, f.e.get_coeff(u));
      }
      if (group.size() == columns.size() || g.sign() == 0) continue;
      la::DNumber value;
      const Term_* sum = nullptr;
      bool known = true;
      for (int u : group) {
        QNumber k = f.e.get_coeff(u);
        k /= g;
        if (!simplex_->get_abstract_value(u, &x)) known = false;
        value.add_mul(x, k);
        const Term_* p = term_manager_->make_times(get_term(k), term_mapper_->term(u));
        sum = sum == nullptr ? p : term_manager_->make_plus(sum, p);
      }
      if (!known || value.delta().sign() != 0 || value.rational().is_integer()) continue;
      const QNumber w = value.rational().floor();
      bb_clause_.clear();
      bb_clause_.push_back(term_manager_->make_leq(sum, get_term(w)));
      bb_clause_.push_back(term_manager_->make_leq(get_term(w + 1L), sum));
      log(4) << "B&B clause on a free sum of " << f.constraint << ": "
             << outterm(term_manager_, bb_clause_[0]) << " | "
             << outterm(term_manager_, bb_clause_[1]) << endlog;
      bb_clause_extended_ = true;
      mark_extended_bb_constraint(bb_clause_[0]);
      mark_extended_bb_constraint(bb_clause_[1]);
      branch_vars_.clear();
      return true;
    }
  }
  return false;
}

void Solver::build_branch_and_bound_clause_from_var() {
  if (build_free_sum_split()) return;
  log(4) << "building B&B clause from violated int var" << endlog;
  const int v = branch_vars_[random_index(static_cast<std::uint32_t>(branch_vars_.size()))];
  const Term_* t = get_term_for_var(v);
  log(4) << "found violated var: " << v << ", term: " << outterm(term_manager_, t) << endlog;
  ++var_splits_[v];
  QNumber f;
  simplex_->get_floor_value(v, &f);
  bb_clause_.clear();
  bb_clause_.push_back(term_manager_->make_leq(t, get_term(f)));
  bb_clause_.push_back(term_manager_->make_leq(get_term(f + 1L), t));
  if (random_coin()) std::swap(bb_clause_[0], bb_clause_[1]);
  log(4) << "B&B clause is: " << outterm(term_manager_, bb_clause_[0]) << " | "
         << outterm(term_manager_, bb_clause_[1]) << endlog;
  bb_clause_extended_ = false;
  for (const Term_* atom : bb_clause_) {
    bb_branch_constraints_.insert(term_mapper_->map_term(atom, false, nullptr, false));
    bb_branch_constraints_.insert(term_mapper_->map_term(atom, true, nullptr, false));
  }
  branch_vars_.clear();
}

void Solver::build_branch_and_bound_clause_from_unsat_proof() {
  log(4) << "building B&B clause from unsat proof: " << cut_equation_ << endlog;
  cut_equation_.mult(cut_gcd_.inv());
  const Term_* sum = nullptr;
  for (const la::Equation::VarCoeff& t : cut_equation_) {
    const Term_* p = term_manager_->make_times(get_term(t.coeff), term_mapper_->term(t.var));
    sum = sum == nullptr ? p : term_manager_->make_plus(sum, p);
  }
  const QNumber w = cut_equation_.get_const().neg().floor();
  bb_clause_.clear();
  bb_clause_.push_back(term_manager_->make_leq(sum, get_term(w)));
  bb_clause_.push_back(term_manager_->make_leq(get_term(w + 1L), sum));
  log(4) << "B&B clause is: " << outterm(term_manager_, bb_clause_[0]) << " | "
         << outterm(term_manager_, bb_clause_[1]) << endlog;
  bb_clause_extended_ = true;
  mark_extended_bb_constraint(bb_clause_[0]);
  mark_extended_bb_constraint(bb_clause_[1]);
}

void Solver::build_branch_and_bound_clause_from_defining_constraint() {
  log(4) << "building extended B&B clause from defining constraint" << endlog;
  std::vector<int> candidates;
  for (const auto& entry : defining_equations_)
    if (get_linear_term(entry.first)->relation != la::LinearTerm::EQ)
      candidates.push_back(entry.first);
  if (candidates.empty()) {
    // Only equalities are tight: there is no inequality to split, so the
    // split of a variable stands in.
    build_branch_and_bound_clause_from_var();
    return;
  }
  const int c = candidates[random_index(static_cast<std::uint32_t>(candidates.size()))];
  // The split is stated over the constraint's integer equation, whose
  // coefficients are integers and whose constant already carries the
  // strictness: E = S + e, the constraint reads S <= -e or S >= -e.
  const Equation& e = *defining_equations_.find(c)->second;
  const la::LinearTerm::op r = get_linear_term(c)->relation;
  const Term_* sum = get_term(QNumber());
  for (const la::Equation::VarCoeff& t : e)
    sum = term_manager_->make_plus(
        sum, term_manager_->make_times(get_term(t.coeff), term_mapper_->term(t.var)));
  const QNumber k = e.get_const().neg();
  build_three_way_split(c, sum, k, r == la::LinearTerm::LE || r == la::LinearTerm::LT);
}

void Solver::build_three_way_split(int c, const Term_* sum, const QNumber& k, bool upper) {
  const Term_* bound = upper ? term_manager_->make_leq(sum, get_term(k - 1L))
                             : term_manager_->make_leq(get_term(k + 1L), sum);
  const Term_* eq = term_manager_->make_equal(sum, get_term(k));
  const TheoryLit lit = term_mapper_->constraint_to_lit(c);
  const Term_* negation = lit.sign() ? lit.atom() : term_manager_->make_not(lit.atom());
  bb_clause_.assign({negation, eq, bound});
  log(4) << "B&B clause is: " << outterm(term_manager_, negation) << " | "
         << outterm(term_manager_, eq) << " | " << outterm(term_manager_, bound) << endlog;
  bb_clause_extended_ = true;
  mark_extended_bb_constraint(eq);
  mark_extended_bb_constraint(bound);
  branch_vars_.clear();
}

namespace {
// A sum's bounds on the stack: the least upper and the greatest lower bound
// of the sum over the gcd of its coefficients, with their constraints;
// fixed when an equality holds the sum.
struct SlabBounds {
  int upper_c = 0;
  QNumber upper;
  int lower_c = 0;
  QNumber lower;
  bool fixed = false;
};
}  // namespace

bool Solver::slab_form(int c, Equation* sum, QNumber* k, bool* upper) {
  const Equation* e = get_equation(c);
  if (e == nullptr || e->size() < 2) return false;
  *sum = *e;
  sum->clear_const();
  QNumber g;
  for (const la::Equation::VarCoeff& t : *sum) g = gcd(g, t.coeff);
  // The constraint reads sum <= k, sum >= k or sum = k with k = -constant;
  // the sum is taken with its first coefficient positive.
  *k = e->get_const().neg();
  *k /= g;
  *upper = get_linear_term(c)->relation == la::LinearTerm::LE;
  if (sum->begin()->coeff.sign() < 0) {
    g.self_neg();  // dividing by -g turns the sum around, and the bound with it
    k->self_neg();
    *upper = !*upper;
  }
  sum->mult(g.inv());
  return true;
}

int Solver::thin_slab_bound() {
  hsh::HashMap<Equation, SlabBounds, Equation_hash_eq, Equation_hash_eq> slabs;
  std::vector<Equation> first_seen;
  Equation sum;
  QNumber k;
  bool upper;
  for (int c : stack_indices(simplex_)) {
    const la::LinearTerm::op relation = get_linear_term(c)->relation;
    const bool is_equality = relation == la::LinearTerm::EQ;
    if (!is_equality && relation != la::LinearTerm::LE && relation != la::LinearTerm::GE)
      continue;
    if (!is_equality && term_mapper_->constraint_to_lit(c).is_undef()) continue;
    if (!slab_form(c, &sum, &k, &upper)) continue;
    auto found = slabs.find(sum);
    if (found == slabs.end()) {
      first_seen.push_back(sum);
      found = slabs.insert({sum, SlabBounds()}).first;
    }
    SlabBounds& b = found->second;
    if (is_equality) {
      b.fixed = true;
    } else if (upper) {
      k = k.floor();
      if (b.upper_c == 0 || k < b.upper) b.upper_c = c, b.upper = k;
    } else {
      k = k.is_integer() ? k : k.floor() + 1L;
      if (b.lower_c == 0 || b.lower < k) b.lower_c = c, b.lower = k;
    }
  }
  // The first sum in stack order whose count of values is at most its
  // largest coefficient and short enough to walk through; of its two bounds
  // the one the model sits on, else the upper one. A remainder x - k*q held
  // in [0, k - 1] has exactly k values: x and q may run off together without
  // bound while the remainder stays fractional, so it is split as well.
  const QNumber most_values(1024);
  for (const Equation& s : first_seen) {
    const SlabBounds& b = slabs.find(s)->second;
    if (b.fixed || b.upper_c == 0 || b.lower_c == 0 || !(b.lower < b.upper)) continue;
    const QNumber values = b.upper - b.lower + 1L;
    QNumber largest;
    for (const la::Equation::VarCoeff& t : s)
      if (largest < abs(t.coeff)) largest = abs(t.coeff);
    if (most_values < values || largest < values) continue;
    if (!eval_to_zero(simplex_, *get_equation(b.upper_c)) &&
        eval_to_zero(simplex_, *get_equation(b.lower_c)))
      return b.lower_c;
    return b.upper_c;
  }
  return 0;
}

void Solver::build_slab_split(int c) {
  // c bounds the sum T (over its gcd) by K from one side; with c true, T
  // either equals K or stays clear of it by one.
  Equation sum;
  QNumber k;
  bool upper;
  slab_form(c, &sum, &k, &upper);
  if (upper)
    k = k.floor();
  else if (!k.is_integer())
    k = k.floor() + 1L;
  const Term_* t = nullptr;
  for (const la::Equation::VarCoeff& e : sum) {
    const Term_* p = term_manager_->make_times(get_term(e.coeff), term_mapper_->term(e.var));
    t = t == nullptr ? p : term_manager_->make_plus(t, p);
  }
  build_three_way_split(c, t, k, upper);
}

void Solver::mark_extended_bb_constraint(const Term_* atom) {
  if (term_mapper_->is_mapped(atom)) return;
  extended_bb_constraints_.insert(term_mapper_->map_term(atom, false, nullptr, false));
  extended_bb_constraints_.insert(term_mapper_->map_term(atom, true, nullptr, false));
}

}  // namespace zelk::laz
