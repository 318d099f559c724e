// The satisfiability check of the transcendental solver: exp and sin take
// irrational values at rational points, so refinement alone may never reach
// an exactly right model. Instead, an auxiliary solver proves that the
// arithmetic literals of the assignment stay true for every value the
// transcendental terms and π can take inside their current enclosures,
// with every other variable fixed at its model value.
#include <algorithm>
#include <string>
#include <type_traits>
#include <vector>

#include "solver/base/configuration.hpp"
#include "solver/base/logger.hpp"
#include "solver/base/resource_usage.hpp"
#include "solver/na/nta_solver.hpp"
#include "solver/na/qarith.hpp"
#include "solver/preprocessing/internal_symbols.hpp"
#include "solver/preprocessing/toplevel_propagator.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/terms/term_printing.hpp"

namespace zelk::na {

namespace {

template <class Table>
std::vector<const Term_*> ordered_terms_of(const Table& table) {
  std::vector<const Term_*> v;
  for (const auto& e : table) {
    if constexpr (std::is_pointer_v<std::decay_t<decltype(e)>>) {
      v.push_back(e);
    } else {
      v.push_back(e.first);
    }
  }
  std::sort(v.begin(), v.end(),
            [](const Term_* a, const Term_* b) { return a->get_id() < b->get_id(); });
  return v;
}

}  // namespace

bool NtaSolver::enclose_log(const QNumber& c, QPair& out) {
  // ln c lies in [1 − 1/c, c − 1], and, with c between 2^m and 2^M (from
  // the lengths of its numerator and denominator), in [m·ln 2, M·ln 2]; the
  // second keeps the ends, where exp is summed, near ln c even for a c of
  // many digits. Bisection with exact enclosures of exp narrows it.
  // ln 1 = 0 exactly.
  if (c == 1) return false;
  QNumber lo = QNumber(1) - c.inv();
  QNumber hi = c - 1L;
  const long num_bits = static_cast<long>(c.get_num().bit_length());
  const long den_bits = static_cast<long>(c.get_den().bit_length());
  const long m = num_bits - 1 - den_bits;
  const long big_m = num_bits - den_bits + 1;
  const QNumber ln2_lo(6931, 10000);
  const QNumber ln2_hi(6932, 10000);
  const QNumber by_bits_lo = qmul(QNumber(m), m >= 0 ? ln2_lo : ln2_hi);
  const QNumber by_bits_hi = qmul(QNumber(big_m), big_m >= 0 ? ln2_hi : ln2_lo);
  if (lo < by_bits_lo) lo = by_bits_lo;
  if (by_bits_hi < hi) hi = by_bits_hi;
  const unsigned precision = 20;
  for (int i = 0; i < 48; ++i) {
    const QNumber mid = qmul(qadd(lo, hi), QNumber(1, 2));
    const QPair e = ps_approx.maclaurin_exp_bounds(mid, precision);
    if (e.second < c) {
      lo = mid;
    } else if (e.first > c) {
      hi = mid;
    } else {
      break;
    }
  }
  // Strictly inside: exp(lo) < c < exp(hi) is proven by the enclosures.
  if (!(ps_approx.maclaurin_exp_bounds(lo, precision).second < c) ||
      !(ps_approx.maclaurin_exp_bounds(hi, precision).first > c)) {
    return false;
  }
  out = {lo, hi};
  return true;
}

bool NtaSolver::enclose_asin(const QNumber& c, QPair& out) {
  if (!(QNumber(-1) < c) || !(c < QNumber(1))) return false;
  // sin increases on [−157/100, 157/100], inside (−π/2, π/2); bisection
  // with exact enclosures of sin narrows the interval around asin c.
  const unsigned precision = 20;
  auto sin_lo = [this](const QNumber& x) {
    const QPair b = ps_approx.maclaurin_sin_bounds(x, precision);
    return b.first < b.second ? b.first : b.second;
  };
  auto sin_hi = [this](const QNumber& x) {
    const QPair b = ps_approx.maclaurin_sin_bounds(x, precision);
    return b.first < b.second ? b.second : b.first;
  };
  QNumber lo(-157, 100);
  QNumber hi(157, 100);
  for (int i = 0; i < 48; ++i) {
    const QNumber mid = qmul(qadd(lo, hi), QNumber(1, 2));
    if (sin_hi(mid) < c) {
      lo = mid;
    } else if (sin_lo(mid) > c) {
      hi = mid;
    } else {
      break;
    }
  }
  // Strictly inside: sin(lo) < c < sin(hi) is proven by the enclosures.
  if (!(sin_hi(lo) < c) || !(sin_lo(hi) > c)) return false;
  out = {lo, hi};
  return true;
}

bool NtaSolver::enclose_sin_root(const QNumber& c, const QNumber& near, QPair& out) {
  QPair as;
  if (!enclose_asin(c, as)) return false;
  out = as;
  if (c.sign() == 0) return true;
  // The other root inside (−π, π): π − asin c for c > 0 and −π − asin c for
  // c < 0, where sin decreases. Its ends stay below π in absolute value, so
  // the sine series is summed only where it converges to a known sign.
  const unsigned precision = 20;
  const QPair pb = ps_approx.machin_pi_bounds(precision);
  QPair other = c.sign() > 0 ? QPair(pb.first - as.second, pb.second - as.first)
                             : QPair(QNumber(0) - pb.second - as.second,
                                     QNumber(0) - pb.first - as.first);
  const QNumber limit = pb.first;
  if (!(QNumber(0) - limit < other.first) || !(other.second < limit)) return true;
  const QPair at_lo = ps_approx.maclaurin_sin_bounds(other.first, precision);
  const QPair at_hi = ps_approx.maclaurin_sin_bounds(other.second, precision);
  // Decreasing: sin is proven above c at the lower end and below it at the
  // upper one, so it meets c in between.
  if (!(std::min(at_lo.first, at_lo.second) > c) || !(std::max(at_hi.first, at_hi.second) < c)) {
    return true;
  }
  auto distance = [&near](const QPair& iv) {
    return abs(qmul(qadd(iv.first, iv.second), QNumber(1, 2)) - near);
  };
  if (distance(other) < distance(as)) out = other;
  return true;
}

bool NtaSolver::check_sat(const std::vector<TheoryLit>& assumptions) {
  if (options->nta_sat_mode == 0 || aux_factory == nullptr) return false;
  ++num_sat_checks;
  const double start = get_cpu_time_sec();
  struct AddTime {
    double& total;
    double start;
    ~AddTime() { total += get_cpu_time_sec() - start; }
  } add_time{sat_check_time, start};
  TermManager& tm = *manager;

  // Mode 1 decides with linear arithmetic alone, mode 2 also with the
  // non-linear solver; neither knows exp and sin, which stay uninterpreted.
  Configuration config;
  config.theory.na.enabled = options->nta_sat_mode == 2;
  config.theory.na.nta_enabled = false;

  const Term_* F = tm.true_term;
  for (TheoryLit l : assumptions) {
    const Term_* a = l.atom();
    const Symbol* s = a->get_symbol();
    const Type* eq_sort = nullptr;
    const bool arith = s == tm.rat_leq_symbol || s == tm.int_leq_symbol ||
                       (tm.is_equality(s, &eq_sort) && a->get_arity() == 2 &&
                        tm.is_subtype(TermManager::sort_of(a->get_child(0)), tm.real_type));
    if (arith && !has_shift_vars(a)) {
      F = tm.make_and(F, l.sign() ? tm.make_not(a) : a);
    } else if (Logger* lg = log(4)) {
      *lg << "Ignoring irrelevant constraint: ";
      if (l.sign()) {
        *lg << "(not " << outterm(manager, a) << ")";
      } else {
        *lg << outterm(manager, a);
      }
      *lg << endlog;
    }
  }
  ToplevelPropagator propagator(manager, nullptr, false, true, true);
  tpsubst::register_standard_substitutions(&propagator);
  const Term_* G = propagator(F, -1);
  // When the witnesses fail (the assignment pins x to a rational point, say
  // the end point of a secant, where exp never takes its kept value), every
  // term is held by its enclosure alone.
  bool used_witnesses = false;
  if (prove_assignment(G, config, true, used_witnesses)) return true;
  return used_witnesses && prove_assignment(G, config, false, used_witnesses);
}

bool NtaSolver::prove_assignment(const Term_* G, const Configuration& config, bool witnesses,
                                 bool& used_witnesses) {
  TermManager& tm = *manager;

  // Witnesses instead of enclosures. A sin application whose argument is
  // a real constant met nowhere else takes every value of [−1, 1], so its
  // model value there is its own witness. For exp(x) with x a real constant
  // that no other transcendental term mentions, the model value c > 0 is
  // kept and x ranges over an interval around ln c instead: if the
  // assignment holds on all of it, it holds at (ln c, c). This is what lets
  // an equation such as exp(x) = 2, whose only solution is irrational, end.
  // A sin(x) whose x is met elsewhere too is kept the same way, x ranging
  // around asin c.
  hsh::HashSet<const Term_*> free_terms;
  hsh::HashMap<const Term_*, QPair> kept_vars;  // x of an inverted exp(x) or sin(x)
  if (witnesses) {
    hsh::HashMap<const Term_*, const Term_*> parent;  // null: several parents
    std::vector<const Term_*> stack{G};
    hsh::HashSet<const Term_*> seen;
    while (!stack.empty()) {
      const Term_* t = stack.back();
      stack.pop_back();
      if (!seen.insert(t).second) continue;
      for (std::size_t i = 0; i < t->get_arity(); ++i) {
        const Term_* c = t->get_child(i);
        auto it = parent.find(c);
        if (it == parent.end()) {
          parent.insert({c, t});
        } else if (it->second != t) {
          const_cast<const Term_*&>(it->second) = nullptr;
        }
        stack.push_back(c);
      }
    }
    // Arguments of tracked terms, to find the x met by one of them only.
    hsh::HashMap<const Term_*, int> trans_uses;
    for (const auto& e : terms) {
      // The shifted companion sin(shift(x)) of a sin(x) is the same value
      // under another name, and its literals take no part in the proof: it
      // is no second use of x.
      if (e.first == pi || has_shift_vars(e.first)) continue;
      std::vector<const Term_*> st{e.first->get_child(0)};
      hsh::HashSet<const Term_*> inner;
      while (!st.empty()) {
        const Term_* u = st.back();
        st.pop_back();
        if (!inner.insert(u).second) continue;
        if (u->get_arity() == 0 || is_encoded(u)) {
          ++trans_uses[u];
          continue;
        }
        for (std::size_t i = 0; i < u->get_arity(); ++i) st.push_back(u->get_child(i));
      }
    }
    for (const Term_* t : ordered_terms_of(seen)) {
      if (!is_exp(t) && !is_sin(t)) continue;
      const Term_* x = t->get_child(0);
      // A log, pow or asin application is a variable here as well.
      if ((x->get_arity() != 0 && !is_encoded(x)) || TermManager::sort_of(x) != tm.real_type ||
          tm.is_number(x->get_symbol(), nullptr) || x == pi || trans_uses[x] != 1 ||
          kept_vars.find(x) != kept_vars.end()) {
        continue;
      }
      QNumber c;
      if (!value(t, c)) continue;
      if (is_sin(t)) {
        if (parent.find(x)->second == t && c >= QNumber(-1) && c <= QNumber(1)) {
          free_terms.insert(t);
          continue;
        }
        // Where x is met elsewhere too (bounds of the search, say), it
        // ranges over an interval around a root of sin x = c instead (asin c
        // or ±π − asin c, the one nearer x's model value), as x of an exp
        // does around ln c: sin takes the value c at some point of it.
        QPair as;
        QNumber near;
        if (!value(x, near)) near = QNumber(0);
        if (enclose_sin_root(c, near, as)) {
          free_terms.insert(t);
          kept_vars.insert({x, as});
        }
        continue;
      }
      QPair ln;
      if (c.sign() > 0 && enclose_log(c, ln)) {
        free_terms.insert(t);
        kept_vars.insert({x, ln});
      }
    }
  }

  // Model values of the leaves: constants, if-then-else terms, shift
  // applications and log, pow and asin applications; everything else is
  // looked through.
  hsh::HashMap<const Term_*, const Term_*> values;
  {
    std::vector<const Term_*> stack{G};
    hsh::HashSet<const Term_*> seen;
    while (!stack.empty()) {
      const Term_* t = stack.back();
      stack.pop_back();
      if (!seen.insert(t).second) continue;
      if (kept_vars.find(t) != kept_vars.end()) continue;
      if (free_terms.find(t) != free_terms.end()) {
        QNumber v;
        value(t, v);
        values[t] = tm.make_number(v);
        continue;
      }
      const bool numeric = tm.is_subtype(TermManager::sort_of(t), tm.real_type);
      const bool leaf = t->get_arity() == 0 || tm.is_term_ite(t->get_symbol(), nullptr) ||
                        is_shift(t) || is_encoded(t);
      if (!numeric || !leaf) {
        for (std::size_t i = 0; i < t->get_arity(); ++i) stack.push_back(t->get_child(i));
        continue;
      }
      QNumber v;
      if (!value(t, v)) return false;
      values[t] = tm.make_number(v);
    }
  }

  // Every transcendental value ranges over its enclosure at the model's
  // argument.
  const Term_* B = tm.true_term;
  for (auto& [t, info] : ordered_terms()) {
    if (has_shift_vars(t) || free_terms.find(t) != free_terms.end()) continue;
    const QPair b = get_cur_bounds(t, info->precision);
    const Term_* t2 = pi;
    if (t != pi) {
      QNumber v;
      if (!value(t->get_child(0), v)) v = QNumber(0);
      const Term_* nv = tm.make_number(v);
      if (is_sin(t)) {
        t2 = make_sin(nv);
      } else {
        SimplifierOff off(manager);
        t2 = tm.make_term(exp_symbol, {nv});
      }
    }
    const Term_* lo = tm.make_number(b.first);
    const Term_* hi = tm.make_number(b.second);
    const bool open = b.first < b.second;
    const Term_* bound;
    if (open) {
      const Term_* below_hi = tm.make_not(tm.make_leq(hi, t2));
      bound = tm.make_and(tm.make_not(tm.make_leq(t2, lo)), below_hi);
    } else {
      const Term_* up_to_hi = tm.make_leq(t2, hi);
      bound = tm.make_and(tm.make_leq(lo, t2), up_to_hi);
    }
    if (Logger* lg = log(4)) {
      const char* rel = open ? " < " : " <= ";
      *lg << "adding bounds: " << b.first << rel << outterm(manager, t2) << rel << b.second
          << endlog;
    }
    B = tm.make_and(B, bound);
  }
  for (const Term_* x : ordered_terms_of(kept_vars)) {
    const QPair& ln = kept_vars.find(x)->second;
    const Term_* lo = tm.make_number(ln.first);
    const Term_* hi = tm.make_number(ln.second);
    // A kept application ranges as a constant of its own: the values of
    // the leaves inside it must not turn it into another term.
    const Term_* v = x;
    if (x->get_arity() != 0) {
      v = tm.make_constant(declare_internal_symbol(
          manager, ".{nta-fenc}" + std::to_string(x->get_id()), tm.real_type));
      values[x] = v;
    }
    const Term_* below_hi = tm.make_not(tm.make_leq(hi, v));
    B = tm.make_and(B, tm.make_and(tm.make_not(tm.make_leq(v, lo)), below_hi));
  }
  const Term_* P = pi;
  const Term_* one = tm.make_number(1);
  const Term_* E1 = tm.make_equal(make_sin(tm.make_times(tm.make_number(QNumber(1, 2)), P)), one);
  const Term_* minus_one = tm.make_number(-1);
  const Term_* E2 =
      tm.make_equal(make_sin(tm.make_times(tm.make_number(QNumber(-1, 2)), P)), minus_one);
  B = tm.make_and(B, tm.make_and(E1, E2));
  // π stays a variable, held by its bounds.
  values.erase(pi);
  std::vector<bool> bits;
  const Term_* H = tm.substitute(G, values, bits, false);

  std::unique_ptr<AuxEnvironment> env = aux_factory(config, manager);
  env->set_termination_test(termination_test);
  env->assert_formula(B);
  env->assert_formula(tm.make_not(H));
  used_witnesses = !free_terms.empty();
  return env->check() == 0;
}

}  // namespace zelk::na
