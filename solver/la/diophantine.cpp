/*
 * Looks for integer solutions of linear equations by eliminating one variable after another. A
 * told equation carries a tag, the variable -id with coefficient 1, that records its share in what
 * is derived from it. The queue offers a variable with a small coefficient; decompose solves its
 * equation for it, adding a fresh variable when the division leaves fractions, and substitute puts
 * the result into the unsolved equations. infeasible tests equations when they are added and after
 * a substitution, and a failed one is kept for get_unsat_proof. In incremental mode two stacks let
 * pop_equation undo the latest addition.
 */
#include "solver/la/diophantine.hpp"

#include <algorithm>
#include <iostream>

#include "solver/base/termination_test.hpp"

namespace zelk::laz {

namespace {

// Heap order: `a` is served after `b` (the heap keeps the entry served
// first on top): smaller absolute coefficient first, then smaller variable,
// then smaller equation id.
bool dioph_served_after(const DiophantineSystem::HeapElem& a,
                        const DiophantineSystem::HeapElem& b) {
  const QNumber x = abs(a.coeff);
  const QNumber y = abs(b.coeff);
  if (y < x) return true;
  if (x < y) return false;
  if (a.var != b.var) return b.var < a.var;
  return b.eq_id < a.eq_id;
}

}  // namespace

DiophantineSystem::DiophantineSystem(FreshVarProvider* provider, bool incremental)
    : provider_(provider), incremental_(incremental) {}

bool DiophantineSystem::is_artificial_var(int var, bool from_model) const {
  if (var <= 0) return false;
  const hsh::HashSet<int>& set = from_model ? model_artificial_vars_ : artificial_vars_;
  return set.find(var) != set.end();
}

bool DiophantineSystem::has_fresh_var_from(int first) const {
  // The list also holds the negative markers that add_equation pushes, hence the sign test.
  for (int v : introduced_vars_)
    if (v > 0 && v >= first) return true;
  return false;
}

// An integer solution needs the gcd of the variable coefficients to divide the constant: 4x + 6y +
// 3 = 0 has gcd 2 and fails. With no variables left, a nonzero constant fails. Tags stay out of
// the gcd.
bool DiophantineSystem::infeasible(const Equation& eq) {
  QNumber g;
  for (const la::Equation::VarCoeff& t : eq) {
    if (t.var < 0 || t.coeff.sign() == 0) continue;
    g = gcd(g, t.coeff);
  }
  // The equations of constraints store their constant also when it is 0.
  if (eq.get_const().sign() == 0) return false;
  if (g.sign() == 0) return true;
  QNumber q = eq.get_const();
  q /= g;
  return !q.is_integer();
}

void DiophantineSystem::push_var(const Equation& eq, int id) {
  const la::Equation::VarCoeff* best = nullptr;
  QNumber best_abs;
  for (const la::Equation::VarCoeff& t : eq) {
    if (t.var < 0 || t.coeff.sign() == 0) continue;
    QNumber a = abs(t.coeff);
    if (best == nullptr || a < best_abs) {
      best = &t;
      best_abs = std::move(a);
    }
  }
  if (best == nullptr) return;
  var_queue_.push_back({best->coeff, best->var, id});
  std::push_heap(var_queue_.begin(), var_queue_.end(), dioph_served_after);
}

void DiophantineSystem::init_var_queue() {
  var_queue_.clear();
  for (const auto& entry : equations_) push_var(entry.second, entry.first);
}

void DiophantineSystem::pop_heap_top() {
  std::pop_heap(var_queue_.begin(), var_queue_.end(), dioph_served_after);
  var_queue_.pop_back();
}

bool DiophantineSystem::add_equation(int id, const Equation& eq) {
  Equation& e = equations_[id];
  if (incremental_) {
    // Solved variables are replaced now, since substitute only reached the equations present when
    // it ran.
    do_apply_substitution(eq, &e);
  } else {
    e = eq;
  }
  e.add_var(QNumber(1), -id);
  if (incremental_) {
    last_added_pos_ = equations_stack_.size();
    equations_stack_.push_back(id);
    // This marker separates the fresh variables made for this equation from older ones; it relies
    // on positive ids.
    introduced_vars_.push_back(-id);
  }
  if (infeasible(e)) {
    conflict_equation_ = e;
    return false;
  }
  // Without incremental mode, solving waits for check(), which builds the queue from all
  // equations.
  if (!incremental_) return true;
  push_var(e, id);
  return do_check();
}

bool DiophantineSystem::check() {
  if (!incremental_) init_var_queue();
  return do_check();
}

bool DiophantineSystem::do_check() {
  while (!var_queue_.empty()) {
    if (termination_test_ != nullptr) (*termination_test_)();
    const HeapElem top = var_queue_.front();
    pop_heap_top();
    // Queue entries are not withdrawn when equations change, so outdated ones are dropped here.
    // The queued coefficient only sets the order; decompose reads the current one.
    if (has_substitution(top.var) || substituted_eqs_.find(top.eq_id) != substituted_eqs_.end())
      continue;
    auto it = equations_.find(top.eq_id);
    if (it == equations_.end()) continue;
    Equation& eq = it->second;
    if (eq.get_coeff(top.var).sign() == 0) continue;
    int fresh = 0;
    Equation def = decompose(top.var, eq, &fresh);
    if (fresh != 0) {
      // Table nodes never move, so `eq` stays valid across the insertion.
      Equation& stored = equations_[-fresh];
      // Stored under the negated variable, which keeps the key apart from the positive ids of told
      // equations.
      stored = std::move(def);
      push_var(stored, -fresh);
      if (incremental_) equations_stack_.push_back(-fresh);
    }
    if (!substitute(top.var, top.eq_id, eq)) {
      var_queue_.clear();
      return false;
    }
  }
  return true;
}

// Rewrites eq into solved form, where a has coefficient -1, by dividing by m = -c and moving the
// fractions into a new equation. For -3a + 7x + 4 = 0, m is 3: eq becomes -a + 2x + 1 + t = 0, and
// the result is x + 1 - 3t = 0, which defines the fresh t.
Equation DiophantineSystem::decompose(int a, Equation& eq, int* fresh) {
  const QNumber c = eq.get_coeff(a);
  if (c == -1) {
    *fresh = 0;
    return Equation();
  }
  const QNumber m = c.neg();
  Equation rest;
  bool rest_has_var = false;
  for (la::Equation::VarCoeff& t : eq.terms()) {
    if (t.coeff.sign() == 0) continue;
    if (t.var == a) {
      t.coeff = -1;
      continue;
    }
    t.coeff /= m;
    QNumber whole = t.coeff.self_decompose();
    if (t.coeff.sign() != 0) {
      rest.add_var(t.coeff, t.var);
      rest_has_var = rest_has_var || t.var >= 0;
    }
    // A whole part of 0 can leave an entry with coefficient 0, which is why loops over entries
    // test for it.
    t.coeff = std::move(whole);
  }
  if (eq.has_const()) {
    QNumber k = eq.get_const();
    eq.clear_const();
    k /= m;
    QNumber whole = k.self_decompose();
    if (whole.sign() != 0) eq.add_const(whole);
    if (k.sign() != 0) rest.add_const(k);
  }
  if (rest_has_var) {
    const int t = provider_->new_var();
    introduced_vars_.push_back(t);
    artificial_vars_.insert(t);
    eq.add_var(QNumber(1), t);
    rest.add_var(QNumber(-1), t);
    // Scaling by m makes the variable coefficients integral again. Apart from that of t, their
    // absolute values are below that of m, so repeated splitting makes progress.
    rest.mult(m);
    *fresh = t;
    return rest;
  }
  // Only tags were split: they take back their exact multipliers.
  for (const la::Equation::VarCoeff& t : rest) eq.add_var(t.coeff, t.var);
  *fresh = 0;
  return Equation();
}

bool DiophantineSystem::substitute(int a, int id, const Equation& def) {
  // Registering first makes the loop skip the solved equation itself. Solved equations are not
  // rewritten, so a definition may mention variables solved later.
  substituted_vars_[a] = id;
  substituted_eqs_[id] = a;
  for (auto& entry : equations_) {
    if (substituted_eqs_.find(entry.first) != substituted_eqs_.end()) continue;
    Equation& e = entry.second;
    if (e.get_coeff(a).sign() == 0) continue;
    e.substitute_var(a, def);
    if (infeasible(e)) {
      conflict_equation_ = e;
      return false;
    }
    push_var(e, entry.first);
  }
  return true;
}

// Replaces variables until none has a definition, starting the scan again each time because a
// substitution changes the entries and can bring in further defined variables. This ends because a
// definition mentions no variable solved before it.
template <class Defs>
bool DiophantineSystem::substitute_all(Equation& eq, const Defs& defs) {
  bool any = false;
  for (;;) {
    const Equation* def = nullptr;
    int v = 0;
    for (const la::Equation::VarCoeff& t : eq) {
      if (t.coeff.sign() == 0) continue;
      def = defs(t.var);
      if (def != nullptr) {
        v = t.var;
        break;
      }
    }
    if (def == nullptr) return any;
    eq.substitute_var(v, *def);
    any = true;
  }
}

bool DiophantineSystem::do_apply_substitution(const Equation& in, Equation* out) const {
  *out = in;
  return substitute_all(*out, [this](int v) -> const Equation* {
    auto it = substituted_vars_.find(v);
    return it == substituted_vars_.end() ? nullptr : &equations_.find(it->second)->second;
  });
}

// Tags left after the substitution tell which equations were used. out is divided by the gcd of
// its coefficients, while coeffs keeps unscaled values and factor receives the gcd: 4x + 6y + 2
// gives 2x + 3y + 1 and factor 2. out should be empty on entry, since the scaling covers all of
// it.
bool DiophantineSystem::apply_substitution(const Equation& in, Equation* out, std::vector<int>* ids,
                                           QNumber* factor, std::vector<QNumber>* coeffs) const {
  Equation copy;
  const bool any = do_apply_substitution(in, &copy);
  ids->clear();
  QNumber g;
  for (const la::Equation::VarCoeff& t : copy) {
    if (t.coeff.sign() == 0) continue;
    if (t.var < 0) {
      ids->push_back(-t.var);
      if (coeffs != nullptr) coeffs->push_back(t.coeff);
    } else {
      g = gcd(g, t.coeff);
      out->add_var(t.coeff, t.var);
    }
  }
  if (factor != nullptr) *factor = g;
  if (copy.has_const()) out->add_const(copy.get_const());
  if (g.sign() != 0) out->mult(g.inv());
  return any;
}

void DiophantineSystem::get_unsat_proof(std::vector<int>* ids, std::vector<QNumber>* coeffs) const {
  // Tags that cancelled out are skipped, so the list names the equations that still contribute to
  // the conflict, with their coefficients as multipliers.
  for (const la::Equation::VarCoeff& t : conflict_equation_) {
    if (t.var >= 0 || t.coeff.sign() == 0) continue;
    ids->push_back(-t.var);
    if (coeffs != nullptr) coeffs->push_back(t.coeff);
  }
}

// Undoes the latest add_equation and needs a nonempty stack. With 3, 7, -20, -21 on it and
// position 1, the definitions -21 and -20 go first, then 7, and the position returns to 0.
int DiophantineSystem::pop_equation() {
  const int x = equations_stack_[last_added_pos_];
  auto forget = [this](int id) {
    equations_.erase(id);
    auto it = substituted_eqs_.find(id);
    if (it != substituted_eqs_.end()) {
      substituted_vars_.erase(it->second);
      substituted_eqs_.erase(id);
    }
  };
  while (equations_stack_.back() != x) {
    forget(equations_stack_.back());
    equations_stack_.pop_back();
  }
  while (!introduced_vars_.empty()) {
    const int v = introduced_vars_.back();
    introduced_vars_.pop_back();
    if (v <= 0) break;  // the marker of x
    artificial_vars_.erase(v);
    provider_->free_var(v);
  }
  forget(x);
  equations_stack_.pop_back();
  last_added_pos_ = 0;
  for (std::size_t i = equations_stack_.size(); i-- > 0;) {
    if (equations_stack_[i] > 0) {
      last_added_pos_ = i;
      break;
    }
  }
  return x;
}

void DiophantineSystem::reset() {
  conflict_equation_ = Equation();
  equations_.clear();
  var_queue_.clear();
  substituted_vars_.clear();
  substituted_eqs_.clear();
  // Fresh variables go back in reverse order of creation, as in pop_equation.
  for (std::size_t i = introduced_vars_.size(); i-- > 0;)
    if (introduced_vars_[i] > 0) provider_->free_var(introduced_vars_[i]);
  introduced_vars_.clear();
}

void DiophantineSystem::build_model() {
  model_equations_.clear();
  // The definitions are copied, so the model outlives later pops and resets.
  for (const auto& entry : substituted_vars_)
    model_equations_[entry.first] = equations_.find(entry.second)->second;
  model_artificial_vars_ = artificial_vars_;
}

bool DiophantineSystem::get_model_value(int var, Equation* out) const {
  auto it = model_equations_.find(var);
  if (it == model_equations_.end()) return false;
  Equation copy(it->second);
  // Cancels the -1 that the solved form gives var, leaving the expression equal to it: -a + 2x + 1
  // becomes 2x + 1. Otherwise substitute_all would find var itself and expand it again.
  copy.add_var(QNumber(1), var);
  substitute_all(copy, [this](int v) -> const Equation* {
    auto m = model_equations_.find(v);
    return m == model_equations_.end() ? nullptr : &m->second;
  });
  for (const la::Equation::VarCoeff& t : copy)
    if (t.var >= 0 && t.coeff.sign() != 0) out->add_var(t.coeff, t.var);
  if (copy.has_const()) out->add_const(copy.get_const());
  return true;
}

bool DiophantineSystem::apply_model(la::Equation& eq) const {
  Equation copy(eq);
  // Saved because rebuilt starts from an empty equation; it is set again only if the result has no
  // constant either.
  const int basic = eq.has_const() ? -1 : eq.get_basic_var();
  const bool any = substitute_all(copy, [this](int v) -> const Equation* {
    auto m = model_equations_.find(v);
    return m == model_equations_.end() ? nullptr : &m->second;
  });
  la::Equation rebuilt;
  for (const la::Equation::VarCoeff& t : copy)
    if (t.var >= 0 && t.coeff.sign() != 0) rebuilt.add_var(t.coeff, t.var);
  if (copy.has_const())
    rebuilt.add_const(copy.get_const());
  else if (basic >= 0)
    rebuilt.set_basic_var(basic);
  eq = std::move(rebuilt);
  return any;
}

void DiophantineSystem::dump_tableau(std::ostream& os) const {
  os << "BEGIN DIOPHANTINE TABLEAU\n";
  os << "equations:\n";
  for (const auto& entry : equations_) os << entry.first << " : " << entry.second << "\n";
  os << "\nsubstituted_vars:\n";
  for (const auto& entry : substituted_vars_) os << entry.first << " : " << entry.second << "\n";
  os << "\nsubstituted_eqs:\n";
  for (const auto& entry : substituted_eqs_) os << entry.first << " : " << entry.second << "\n";
  os << "\nvar_queue:\n";
  for (const HeapElem& h : var_queue_)
    os << "var: " << h.var << ", coeff: " << h.coeff << ", eq_id: " << h.eq_id << "\n";
  os << "\nequations_stack:\n";
  for (int id : equations_stack_) os << id << "\n";
  os << "END DIOPHANTINE TABLEAU" << std::endl;
}

void DiophantineSystem::dump_tableau() const { dump_tableau(std::cout); }

}  // namespace zelk::laz
