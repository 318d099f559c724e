// The complete check of the non-linear solver: which monomials the linear
// model gets wrong, true values of sums and products, and the auxiliary
// solver that may confirm a model instead of refining further.
#include <algorithm>
#include <vector>

#include "solver/base/logger.hpp"
#include "solver/base/resource_usage.hpp"
#include "solver/base/termination_test.hpp"
#include "solver/la/la_solver_interface.hpp"
#include "solver/na/na_solver_interface.hpp"
#include "solver/na/qarith.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/terms/term_printing.hpp"
#include "solver/terms/theory_eq.hpp"

namespace zelk {

namespace {

// A polynomial in the ray's parameter, coefficients from degree 0 up.
using RayPoly = std::vector<QNumber>;

RayPoly ray_add(const RayPoly& a, const RayPoly& b) {
  RayPoly out(std::max(a.size(), b.size()));
  for (std::size_t i = 0; i < a.size(); ++i) out[i] += a[i];
  for (std::size_t i = 0; i < b.size(); ++i) out[i] += b[i];
  return out;
}

RayPoly ray_mul(const RayPoly& a, const RayPoly& b) {
  if (a.empty() || b.empty()) return {};
  RayPoly out(a.size() + b.size() - 1);
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (std::size_t j = 0; j < b.size(); ++j) {
      QNumber p = a[i];
      p *= b[j];
      out[i + j] += p;
    }
  }
  return out;
}

// The sign the polynomial keeps for every large enough parameter: that of
// its highest non-zero coefficient, 0 when it is the zero polynomial.
int ray_sign_at_infinity(const RayPoly& p) {
  for (std::size_t i = p.size(); i-- > 0;) {
    if (p[i].sign() != 0) return p[i].sign();
  }
  return 0;
}

}  // namespace

bool NaSolverInterface::holds_along(const std::function<bool(const Term_*, QNumber*)>& rate) {
  if (nta.needed()) return false;
  const TermManager& tm = *term_manager;
  // Values from the model the last check accepted, read afresh.
  na::AuxEnvironment* confirmed = sat_model_available ? evaluator->sat_env_model : nullptr;
  evaluator->reset();
  evaluator->sat_env_model = confirmed;
  value_cache.clear();
  hsh::HashMap<const Term_*, RayPoly> polys;
  // The term's value along the ray, products at their true values; false
  // for a term outside sums and products of the linear solver's variables.
  auto poly_of = [&](const Term_* root, RayPoly& out) {
    std::vector<const Term_*> stack{root};
    while (!stack.empty()) {
      const Term_* u = stack.back();
      if (polys.find(u) != polys.end()) {
        stack.pop_back();
        continue;
      }
      const Symbol* s = u->get_symbol();
      const bool sum = s == tm.rat_plus_symbol || s == tm.int_plus_symbol;
      // A product of any arity is the product of its factors' values.
      const bool product = s == tm.rat_times_symbol || s == tm.int_times_symbol;
      QNumber q;
      if (tm.is_number(s, &q)) {
        polys[u] = RayPoly{q};
        stack.pop_back();
        continue;
      }
      if (!sum && !product) {
        QNumber value;
        QNumber r;
        if (!rate(u, &r) || !get_value(u, value, true)) return false;
        polys[u] = RayPoly{value, r};
        stack.pop_back();
        continue;
      }
      bool ready = true;
      for (std::size_t i = u->get_arity(); i-- > 0;) {
        if (polys.find(u->get_child(i)) == polys.end()) {
          stack.push_back(u->get_child(i));
          ready = false;
        }
      }
      if (!ready) continue;
      stack.pop_back();
      RayPoly acc = sum ? RayPoly{} : RayPoly{QNumber(1)};
      for (std::size_t i = 0; i < u->get_arity(); ++i) {
        const RayPoly& c = polys.find(u->get_child(i))->second;
        acc = sum ? ray_add(acc, c) : ray_mul(acc, c);
      }
      polys[u] = std::move(acc);
    }
    out = polys.find(root)->second;
    return true;
  };
  // The sign at infinity of b - a.
  auto difference_sign = [&](const Term_* a, const Term_* b, int* sign) {
    RayPoly pa;
    RayPoly pb;
    if (!poly_of(a, pa) || !poly_of(b, pb)) return false;
    for (QNumber& c : pa) c.self_neg();
    *sign = ray_sign_at_infinity(ray_add(pb, pa));
    return true;
  };
  for (TheoryLit lit : assumed_lits) {
    const Term_* a = lit.atom();
    const SymbolTag::tag tag = tm.get_tag(a->get_symbol());
    if ((tag != SymbolTag::LEQ && tag != SymbolTag::EQ) || a->get_arity() != 2) return false;
    int sign = 0;
    if (!difference_sign(a->get_child(0), a->get_child(1), &sign)) return false;
    const bool holds = tag == SymbolTag::LEQ ? (lit.sign() ? sign < 0 : sign >= 0)
                                             : (lit.sign() ? sign != 0 : sign == 0);
    if (!holds) return false;
  }
  for (const TheoryEq* e : assumed_eqs) {
    int sign = 0;
    if (!difference_sign(e->lhs, e->rhs, &sign) || sign != 0) return false;
  }
  return true;
}

bool NaSolverInterface::check(bool approx) {
  if (approx || !abstract_model_ready) return true;
  if (monomials.empty() && !nta.needed()) {
    // Every product was popped or only assumed: the linear solver's model is
    // this check's, and an auxiliary model from an earlier check would give
    // the variables values that the current assertions need not allow.
    sat_model_available = false;
    return true;
  }
  if (la_solver->has_lemmas()) {
    if (Logger* l = logf(2)) *l << "linear lemmas pending, skipping non-linear check" << endlog;
    return true;
  }
  ++num_axiom_checks;
  sat_model_available = false;
  if (Logger* l = logf(2)) {
    *l << "checking " << monomials.size() << " non-linear multiplications" << endlog;
  }
  la_solver->build_model();
  evaluator->reset();
  value_cache.clear();
  polarity.clear();
  for (TheoryLit lit : assumed_lits) {
    polarity[lit.atom()] = !lit.sign();
    if (Logger* l = logf(4)) *l << "constraint: " << outtlit(term_manager, lit) << endlog;
  }
  std::vector<const Term_*> conflicts;
  for (const Term_* m : ordered_keys(monomials)) {
    if (!is_conflict(m)) continue;
    if (Logger* l = logf(3)) {
      *l << " conflict on [" << m->get_id() << "] " << outterm(term_manager, m) << endlog;
    }
    conflicts.push_back(m);
  }
  const bool too_long = note_number_sizes(conflicts);
  const bool consistent = conflicts.empty();
  if (consistent) {
    if (Logger* l = logf(2)) *l << "no conflict found!" << endlog;
  }
  // The transcendental solver's verdict; false means it gave up.
  auto nta_check = [this](bool complete) {
    if (!nta.check(complete, assumed_lits, lemmas, lemma_proofs.get())) {
      throw TerminationTest::terminated("unknown (transcendental refinement limit reached)");
    }
    return true;
  };
  const bool level0 = add_lemmas(0, conflicts);
  value_cache.clear();
  // The auxiliary solver's model replaces the linear one from here on.
  auto take_sat_model = [this] {
    sat_model_available = true;
    sat_check_allowed = !nta.needed();
    evaluator->sat_env_model = sat_env.get();
    evaluator->owner = this;
    drop_lemmas();
  };
  // A consistent model stands; an optimising solver also has the auxiliary
  // solver confirm it, for the optimum around it. A failed test changes
  // nothing: the linear model is a model all the same.
  auto consistent_answer = [&] {
    if (wants_restriction_optimum() && !nta.needed() && monomials.size() <= kSatCheckMonomialLimit) {
      const bool allowed = sat_check_allowed;
      if (check_sat()) {
        take_sat_model();
      } else {
        sat_check_allowed = allowed;
      }
    }
    return nta_check(true);
  };
  bool finish = false;
  if (level0 && !(sat_check_allowed && monomials.size() <= kSatCheckMonomialLimit)) {
    if (consistent) return consistent_answer();
    finish = true;
  }
  if (!finish) {
    if (consistent) return consistent_answer();
    if (check_sat()) {
      take_sat_model();
      return nta_check(true);
    }
    if (!level0) {
      value_cache.clear();
      if (!add_lemmas(1, conflicts)) add_lemmas(2, conflicts);
      if (options->nta_eager) nta.check(false, assumed_lits, lemmas, lemma_proofs.get());
    }
  }
  // Tangent refinement towards an irrational point of the model's line
  // closes in like Newton's method: each round doubles the digits of the
  // model, and no valid lemma can cut the line off (it holds real solutions).
  // Numbers this long are only ever reached that way, so once the
  // satisfiability check has had its chance the check ends unknown instead
  // of refining on.
  if (too_long) throw numbers_too_long();
  if (lemmas.empty()) throw error("unknown (no new lemma discovered)");
  return true;
}

bool NaSolverInterface::note_number_sizes(const std::vector<const Term_*>& conflicts) {
  std::uint64_t num_bits = 0;
  std::uint64_t den_bits = 0;
  for (const Term_* m : conflicts) {
    for (std::size_t i = 0; i < 2; ++i) {
      auto it = value_cache.find(m->get_child(i));
      if (it != value_cache.end()) na::note_bits(it->second, num_bits, den_bits);
    }
  }
  max_numerator_bits = std::max(max_numerator_bits, num_bits);
  max_denominator_bits = std::max(max_denominator_bits, den_bits);
  return num_bits > kMaxModelBits || den_bits > kMaxModelBits;
}

bool NaSolverInterface::is_conflict(const Term_* m) {
  auto it = monomials.find(m);
  if (it == monomials.end()) return false;
  const TermManager& tm = *term_manager;
  bool violated = false;
  for (const Term_* a : ordered_keys(it->second.atoms)) {
    bool& pol = polarity[a];
    const SymbolTag::tag tag = tm.get_tag(a->get_symbol());
    if ((tag != SymbolTag::LEQ && tag != SymbolTag::EQ) || a->get_arity() != 2) {
      violated = true;
      break;
    }
    QNumber l;
    QNumber r;
    if (!get_value(a->get_child(0), l, true) || !get_value(a->get_child(1), r, true)) continue;
    const bool holds = tag == SymbolTag::LEQ ? l <= r : l == r;
    if (holds != pol) {
      violated = true;
      break;
    }
  }
  // A product that is an argument of a function must have its true value
  // even where every atom holds: two applications at equal true arguments
  // are equal, which no atom states.
  if (!violated && !it->second.shared) return false;
  QNumber vx;
  QNumber vy;
  QNumber vm;
  if (!get_value(m->get_child(0), vx, true) || !get_value(m->get_child(1), vy, true) ||
      !evaluator->get_model(m, vm)) {
    return true;
  }
  return na::qmul(vx, vy) != vm;
}

bool NaSolverInterface::get_value(const Term_* t, QNumber& out, bool from_factors) {
  const TermManager& tm = *term_manager;
  value_stack.clear();
  value_stack.push_back(t);
  while (!value_stack.empty()) {
    const Term_* u = value_stack.back();
    if (value_cache.find(u) != value_cache.end()) {
      value_stack.pop_back();
      continue;
    }
    const Symbol* s = u->get_symbol();
    const bool sum = (s == tm.rat_plus_symbol || s == tm.int_plus_symbol);
    const bool prod = is_product(u);
    QNumber v;
    if (!sum && !prod) {
      value_stack.pop_back();
      if (!evaluator->get_model(u, v)) {
        value_stack.clear();
        return false;
      }
      value_cache[u] = v;
      continue;
    }
    if (prod && !from_factors && evaluator->get_model(u, v)) {
      value_stack.pop_back();
      value_cache[u] = v;
      continue;
    }
    bool ready = true;
    for (std::size_t i = u->get_arity(); i-- > 0;) {
      if (value_cache.find(u->get_child(i)) == value_cache.end()) {
        value_stack.push_back(u->get_child(i));
        ready = false;
      }
    }
    if (!ready) continue;
    value_stack.pop_back();
    QNumber acc = sum ? QNumber(0) : QNumber(1);
    for (std::size_t i = 0; i < u->get_arity(); ++i) {
      const QNumber& c = value_cache.find(u->get_child(i))->second;
      if (sum) {
        acc += c;
      } else {
        acc *= c;
      }
    }
    value_cache[u] = acc;
  }
  out = value_cache.find(t)->second;
  return true;
}

lbool NaSolverInterface::cmp_values(const Term_* a, const Term_* b, na::RelOp op) {
  QNumber va;
  QNumber vb;
  if (!get_value(a, va, false) || !get_value(b, vb, false)) return l_Undef;
  return na::compare_values(va, vb, op);
}

void NaSolverInterface::init_satenv() {
  Configuration config;
  config.model_generation = true;
  config.theory.na.enabled = false;
  config.preprocessor.toplevel_propagation = false;
  sat_env = create_environment(config, term_manager);
}

std::unique_ptr<na::AuxEnvironment> NaSolverInterface::create_environment(
    const Configuration& config, TermManager* tm) const {
  return aux_factory(config, tm);
}

const Term_* NaSolverInterface::sat_env_term(const Term_* t) {
  if (sat_env_names.empty()) return t;
  return term_manager->substitute(t, sat_env_names, sat_env_marks, false);
}

bool NaSolverInterface::check_sat() {
  if (!options->sat_check_enabled || aux_factory == nullptr) return false;
  struct AddTime {
    double& total;
    double start;
    ~AddTime() { total += get_cpu_time_sec() - start; }
  } add_time{sat_check_time, get_cpu_time_sec()};
  ++num_sat_checks;
  sat_check_allowed = false;
  // A fresh auxiliary solver per check: its assertions are this check's.
  init_satenv();
  sat_env->set_termination_test(termination_test);
  TermManager& tm = *term_manager;
  const Term_* zero = tm.make_number(0);
  const Term_* one = tm.make_number(1);
  const Term_* minus_one = tm.make_number(-1);
  hsh::HashMap<const Term_*, const Term_*> subst;
  std::vector<const Term_*> formulas;
  auto special = [](const QNumber& v) { return v == 0 || v == 1 || v == -1; };
  auto ne = [&tm](const Term_* a, const Term_* b) { return tm.make_not(tm.make_equal(a, b)); };
  for (const Term_* m : ordered_keys(monomials)) {
    const Term_* x = m->get_child(0);
    const Term_* y = m->get_child(1);
    const Term_* p = make_proxy(m, "{na-fmul}");
    subst[m] = p;
    QNumber vx;
    QNumber vy;
    if (!get_value(x, vx, true) || !get_value(y, vy, true)) {
      if (Logger* l = logf(2)) {
        *l << "check_sat: failure to get model value for [" << m->get_id() << "] "
           << outterm(term_manager, m) << endlog;
      }
      return false;
    }
    const Term_* cx = tm.make_number(vx);
    const Term_* cy = tm.make_number(vy);
    const bool two = x != y;
    // Each monomial equals the product once one factor is fixed to 0, 1,
    // −1 or its current value; the last formula picks one of them.
    // The product's equality is made before the factor's disequality.
    auto fixed = [&](const Term_* factor, const Term_* value, const Term_* product) {
      const Term_* is_product = tm.make_equal(p, product);
      formulas.push_back(tm.make_or(ne(factor, value), is_product));
    };
    if (!special(vx)) fixed(x, cx, tm.make_times(cx, y));
    if (two && !special(vy)) fixed(y, cy, tm.make_times(cy, x));
    fixed(x, zero, zero);
    fixed(x, one, y);
    fixed(x, minus_one, tm.make_times(minus_one, y));
    if (two) {
      fixed(y, zero, zero);
      fixed(y, one, x);
      fixed(y, minus_one, tm.make_times(minus_one, x));
    }
    const Term_* x_minus_one = tm.make_equal(x, minus_one);
    const Term_* x_one = tm.make_equal(x, one);
    const Term_* choice = tm.make_or(tm.make_or(tm.make_equal(x, zero), x_one), x_minus_one);
    if (!special(vx)) choice = tm.make_or(choice, tm.make_equal(x, cx));
    if (two) {
      choice = tm.make_or(choice, tm.make_equal(y, zero));
      choice = tm.make_or(choice, tm.make_equal(y, one));
      choice = tm.make_or(choice, tm.make_equal(y, minus_one));
      if (!special(vy)) choice = tm.make_or(choice, tm.make_equal(y, cy));
    }
    formulas.push_back(choice);
  }
  // Divisions stay unconstrained constants there: preprocessing has given
  // them their meaning before this solver sees them. So do log, pow and
  // asin, in the order the literals meet them.
  sat_env_names.clear();
  for (const Term_* d : ordered_keys(divisions)) {
    const Term_* p = make_proxy(d, "{na-fdiv}");
    subst[d] = p;
    sat_env_names[d] = p;
  }
  {
    std::vector<const Term_*> stack;
    for (TheoryLit l : assumed_lits) stack.push_back(l.atom());
    for (TheoryEq* e : assumed_eqs) {
      stack.push_back(e->lhs);
      stack.push_back(e->rhs);
    }
    std::reverse(stack.begin(), stack.end());
    hsh::HashSet<const Term_*> seen;
    while (!stack.empty()) {
      const Term_* t = stack.back();
      stack.pop_back();
      if (!seen.insert(t).second) continue;
      if (nta.is_encoded(t)) {
        const Term_* p = make_proxy(t, "{na-fenc}");
        subst[t] = p;
        sat_env_names[t] = p;
        continue;
      }
      for (std::size_t i = t->get_arity(); i-- > 0;) stack.push_back(t->get_child(i));
    }
  }
  std::vector<bool> bits;
  auto put = [&](const Term_* f) { sat_env->assert_formula(tm.substitute(f, subst, bits, false)); };
  for (TheoryLit l : assumed_lits) put(l.sign() ? tm.make_not(l.atom()) : l.atom());
  for (TheoryEq* e : assumed_eqs) put(tm.make_equal(e->lhs, e->rhs));
  for (const Term_* f : formulas) put(f);
  add_goal_to_satenv([&](const Term_* t) { return tm.substitute(t, subst, bits, false); });
  const int r = sat_env->check();
  if (Logger* l = logf(2)) *l << "check_sat: " << (r == 1 ? "ok!" : "fail") << endlog;
  return r == 1;
}

}  // namespace zelk
