// Integer models.
//
// An integral solution may be spread over four places: the simplex (values
// used as they are when integral), the Diophantine substitutions (which
// express eliminated variables over the remaining ones), the second simplex
// of the internal branch and bound (when that search found the solution),
// and the variables the internal search set aside with the constraints only
// they could violate (given values here, after all others are known).
#include "solver/base/exception.hpp"
#include "solver/la/la_solver.hpp"
#include "solver/la/la_solver_mutation.hpp"
#include "solver/la/laz_solver.hpp"
#include "solver/la/term_mapper.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk::laz {

namespace {
void add_term(QNumber& sum, const QNumber& coeff, const QNumber& value) {
  sum.self_addmul(coeff, value);
}
void add_term(la::DNumber& sum, const QNumber& coeff, const la::DNumber& value) {
  sum.add_mul(value, coeff);
}
QNumber from_constant(const QNumber& q, QNumber*) { return q; }
la::DNumber from_constant(const QNumber& q, la::DNumber*) { return la::DNumber(q, 0); }

// The value of an eliminated variable through its substitution e: its
// constant plus each term at the value `known` gives it (a term without one
// counts as 0). Written over *out, which starts afresh: callers reuse their
// numbers from one variable to the next.
template <class Number, class Known>
void substituted_value(const Equation& e, Known&& known, Number* out) {
  *out = e.has_const() ? from_constant(e.get_const(), out) : Number();
  for (const la::Equation::VarCoeff& t : e) {
    Number y;
    if (known(t.var, &y)) add_term(*out, t.coeff, y);
  }
}
}  // namespace

bool Solver::set_aside_input(int var, const hsh::HashMap<int, QNumber>& table, bool abstract,
                             QNumber* out) {
  auto direct = [&](int v, QNumber* q) {
    auto known = table.find(v);
    if (known != table.end()) {
      *q = known->second;
      return true;
    }
    if (!abstract) return internal_bb_get_value(v, q);
    la::DNumber x;
    if (!internal_bb_get_abstract_value(v, &x)) return false;
    *q = x.rational();
    return true;
  };
  // An eliminated variable takes its value through its substitution, as
  // every model query reads it: the second simplex holds no value of its own
  // for it, and the constraint set aside would be met at a point the model
  // never reports.
  Equation e;
  if (uses_substitutions() && diophantine_.get_model_value(var, &e)) {
    substituted_value(e, direct, out);
    return true;
  }
  return direct(var, out);
}

void Solver::apply_set_aside_rule(const std::pair<int, std::vector<int>>& entry,
                                  hsh::HashMap<int, QNumber>& table, bool abstract) {
  const int d = entry.first < 0 ? -entry.first : entry.first;
  QNumber value;
  bool first = true;
  for (int c : entry.second) {
    const la::LinearTerm* lt = get_linear_term(c);
    const QNumber& a = lt->equation.get_coeff(d);
    QNumber rest;
    for (const la::Equation::VarCoeff& e : lt->equation) {
      if (e.var == d) continue;
      QNumber x;
      if (set_aside_input(e.var, table, abstract, &x)) rest.self_addmul(e.coeff, x);
    }
    QNumber limit = lt->constant - rest;
    limit /= a;
    QNumber candidate = limit.floor();
    if (entry.first < 0) candidate += 1L;
    if (first || (entry.first > 0 ? candidate < value : value < candidate)) value = candidate;
    first = false;
  }
  table[d] = value;
}

std::vector<int> Solver::disequalities_met_by_substitutions() {
  std::vector<int> met;
  if (integrality_status_ != 1) return met;
  for (int d : simplex_->pending_diseqs()) {
    int order = 0;
    if (order_through_substitutions(get_linear_term(d), &order) && order != 0) met.push_back(d);
  }
  return met;
}

void Solver::build_model(const std::vector<la::Equation>& extra) {
  if (integrality_status_ == 0)
    throw Exception("unexpected call to laz::Solver::build_model()", false);
  if (integrality_status_ == 2) {
    simplex_->build_model(extra);
    return;
  }
  diophantine_.build_model();
  if (integrality_status_ == 1) {
    // The integer model is read through the substitutions, from the
    // simplex's values of the variables they keep. A disequality that model
    // meets may still sit on its bound in the simplex (over the eliminated
    // variables' own values); moving it off by an infinitesimal would move
    // those kept variables too and make integers fractional.
    const std::vector<int> met = disequalities_met_by_substitutions();
    simplex_->build_model(extra, &met);
    return;
  }
  std::vector<la::Equation> rewritten;
  rewritten.reserve(extra.size());
  for (const la::Equation& e : extra) {
    rewritten.push_back(e);
    if (internal_bb_substituted_) diophantine_.apply_model(rewritten.back());
  }
  internal_bb_simplex_->build_model(rewritten);
  abstract_model_values_.clear();
  model_values_.clear();
  for (std::size_t k = redundant_by_var_.size(); k-- > 0;)
    apply_set_aside_rule(redundant_by_var_[k], model_values_, false);
}

bool Solver::get_model_value(int var, QNumber* out) {
  if (integrality_status_ == 0)
    throw Exception("unexpected call to laz::Solver::get_model_value()", false);
  if (integrality_status_ == 2) return simplex_->get_value(var, out);
  auto check_integral = [&]() {
    if (is_int_var(var) && !out->is_integer()) throw Exception("non-integer model value", false);
  };
  Equation e;
  if (uses_substitutions() && diophantine_.get_model_value(var, &e)) {
    substituted_value(
        e,
        [&](int v, QNumber* y) {
          if (integrality_status_ == 1) return simplex_->get_value(v, y);
          auto it = model_values_.find(v);
          if (it == model_values_.end()) return internal_bb_get_value(v, y);
          *y = it->second;
          return true;
        },
        out);
    check_integral();
    return true;
  }
  if (integrality_status_ == 1) return simplex_->get_value(var, out);
  auto it = model_values_.find(var);
  if (it != model_values_.end()) {
    *out = it->second;
    return true;
  }
  if (!internal_bb_get_value(var, out)) {
    const la::Tableau& t = simplex_->tableau();
    if (!t.is_basic(var) && t.basics_of_begin(var) == t.basics_of_end(var)) return false;
    *out = QNumber();
    return true;
  }
  check_integral();
  return true;
}

bool Solver::get_abstract_model_value(int var, la::DNumber* out) {
  if (integrality_status_ == 2) return simplex_->get_abstract_value(var, out);
  Equation e;
  if (uses_substitutions() && diophantine_.get_model_value(var, &e)) {
    substituted_value(
        e,
        [&](int v, la::DNumber* y) {
          return integrality_status_ >= 3 ? internal_bb_get_abstract_value(v, y)
                                          : simplex_->get_abstract_value(v, y);
        },
        out);
    return true;
  }
  if (integrality_status_ < 3) return simplex_->get_abstract_value(var, out);
  return internal_bb_get_abstract_value(var, out);
}

bool Solver::equal_in_model(int a, int b) {
  la::DNumber x, y;
  return get_abstract_model_value(a, &x) && get_abstract_model_value(b, &y) &&
         la::cmp(x, y, true) == 0;
}

void Solver::build_abstract_model(const hsh::HashSet<const Term_*>& terms, bool mutate) {
  if (integrality_status_ == 0)
    throw Exception("unexpected call to laz::Solver::build_abstract_model()", false);
  if (integrality_status_ != 2) diophantine_.build_model();
  la::VarSet& iface = simplex_->interface_vars();
  for (const Term_* t : terms) {
    const int v = term_mapper_->variable(t, true);
    if (v == 0) continue;
    if (uses_substitutions() && diophantine_.has_substitution(v)) {
      iface.erase(v);
      Equation e;
      diophantine_.get_model_value(v, &e);
      for (const la::Equation::VarCoeff& x : e) iface.insert(x.var);
    } else {
      iface.insert(v);
    }
  }
  const IntVarTest test{term_manager_, term_mapper_, &diophantine_, uses_substitutions()};
  if (integrality_status_ <= 2) {
    if (!iface.empty()) {
      if (mutate) simplex_->do_model_mutation(test);
      const std::vector<int> met = disequalities_met_by_substitutions();
      simplex_->adjust_model_for_disequalities(&met);
    }
    return;
  }
  if (!internal_bb_simplex_->interface_vars().empty()) {
    if (mutate) internal_bb_simplex_->do_model_mutation(test);
    internal_bb_simplex_->adjust_model_for_disequalities();
  }
  abstract_model_values_.clear();
  for (std::size_t k = redundant_by_var_.size(); k-- > 0;) {
    std::vector<int>& list = redundant_by_var_[k].second;
    std::size_t kept = 0;
    for (int c : list)
      if (!term_mapper_->constraint_to_lit(c).is_undef() ||
          linear_terms_.find(c) != linear_terms_.end())
        list[kept++] = c;
    list.resize(kept);
    apply_set_aside_rule(redundant_by_var_[k], abstract_model_values_, true);
  }
}

}  // namespace zelk::laz
