// Integer tightening in arithmetic interpolants.
//
// The integer solver divides a combination by a common factor k and rounds
// its constant down, which holds over the integers only. When the A part of
// such a bound mentions terms B does not share, its rounding cannot be said
// over shared terms directly: a fresh "tightened" variable stands for the
// remainder (0 up to a bound), and the final interpolant is the disjunction,
// over every admissible remainder, of congruences over the shared terms and
// one inequality. With the floor option the rounding is written as a floor
// term instead.

#include <algorithm>

#include "solver/la/la_interpolator.hpp"
#include "solver/la/la_itp_mapper.hpp"
#include "solver/la/la_itp_numbers.hpp"
#include "solver/la/la_proof.hpp"
#include "solver/la/la_simplification_off.hpp"
#include "solver/la/laz_proof.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk::la {

namespace {
using Status = itp::TheoryAtomClassifier::status;
using itp::TheoryAtomClassifier;
}  // namespace

// Splits the sum behind a tightened bound by side. The last source is the bound itself and the
// earlier ones are equalities scaled by their multipliers; each scaled row is added to total and
// to exactly one of a_sum and b_sum, so total stays the sum of the two shares. Both shares start
// as the shared zero equation, so a caller must pass a share through writable before changing it
// in place. Nothing is rounded here.
void Interpolator::tight_sides(laz::LaZTighteningProof* p, bool b_first, const char* unknown,
                               Equation** total, Equation** a_sum, Equation** b_sum, bool* any_a,
                               bool* any_b, TermSet* b_terms) {
  // Popped only when p is on top, so no other node waiting on the stack is lost.
  if (!stack_.empty() && stack_.back() == p) stack_.pop_back();
  if (p->sources.empty()) throw error(unknown);
  const int c = p->sources.back();
  const TheoryLit l = to_lit(c);
  if (l.is_undef()) throw error(unknown);
  *total = get_as_rhs(c, 0);
  const int rel = linear_term(c).relation;
  // Direction in which an equality is read for a negative or a positive multiplier. The direction
  // carries the sign, so rows can be added with non-negative magnitudes: under LE, a multiplier of
  // -2 gives direction 1 and magnitude 2, while under GE it gives direction -1. Any other relation
  // leaves both directions at 0.
  int dir_neg = 0, dir_pos = 0;
  if (rel == LinearTerm::LE) {
    dir_neg = 1;
    dir_pos = -1;
  } else if (rel == LinearTerm::GE) {
    dir_neg = -1;
    dir_pos = 1;
  }
  *a_sum = get_zero();
  *b_sum = get_zero();
  *any_a = *any_b = false;
  // One constraint's share goes to the side it belongs to.
  auto add_share = [&](TheoryLit lit, const QNumber* q, Equation* e) {
    const Status s = classify(lit.atom());
    // Matters only for a literal that both sides may use: with b_first it counts as B, otherwise
    // as A.
    const bool to_b = b_first ? TheoryAtomClassifier::is_B_colorable(s)
                              : !TheoryAtomClassifier::is_A_colorable(s) &&
                                    TheoryAtomClassifier::is_B_colorable(s);
    if (to_b) {
      *any_b = true;
      // The floor handler passes null here, so its B literals add nothing to the shared terms.
      if (b_terms != nullptr) collect_vars(lit, *b_terms);
      *b_sum = get_comb(nullptr, *b_sum, q, e);
    } else if (TheoryAtomClassifier::is_A_colorable(s)) {
      *any_a = true;
      *a_sum = get_comb(nullptr, *a_sum, q, e);
    } else {
      throw error("AB-mixed term in LaHyp");
    }
  };
  add_share(l, nullptr, *total);
  // The premises are the equalities substituted into the last source; a
  // node without a multiplier for one of them is not a tightening we can
  // read.
  if (p->multipliers.size() + 1 < p->sources.size()) throw error(unknown);
  for (std::size_t i = 0; i + 1 < p->sources.size(); ++i) {
    const QNumber& q = p->multipliers[i];
    const int dir = q.sign() < 0 ? dir_neg : q.sign() > 0 ? dir_pos : 0;
    Equation* r = get_as_rhs(p->sources[i], dir);
    const QNumber magnitude = abs(q);
    *total = get_comb(nullptr, *total, &magnitude, r);
    const TheoryLit li = to_lit(p->sources[i]);
    if (li.is_undef()) throw error(unknown);
    add_share(li, &magnitude, r);
  }
}

// Divides e by k in place and rounds the constant down. The constant is removed first so that the
// division touches only the variables: with k = 4, 4x + 7 becomes 4x, then x, then x + 1, and 4x -
// 7 ends as x - 2. A zero k leaves e as it is.
void Interpolator::tighten(Equation* e, const QNumber& k) {
  if (k == 0) return;
  const QNumber c0 = e->get_const();
  if (c0 != 0) e->add_const(c0.neg());
  e->mult(itp_numbers::inverse(k));
  const QNumber f = itp_numbers::floor_div(c0, k);
  if (f != 0) e->add_const(f);
}

// Stores a single summary for p, chosen by which sides contributed. Only the last case needs the
// tightened variable, which build_tight_term later eliminates by enumerating its values.
void Interpolator::handle_tightproof(laz::LaZTighteningProof* p, TermSet& b_terms) {
  Equation *total = nullptr, *a_sum = nullptr, *b_sum = nullptr;
  bool any_a = false, any_b = false;
  tight_sides(p, true, "unknown constraint in LaHyp", &total, &a_sum, &b_sum, &any_a, &any_b,
              &b_terms);
  const QNumber& k = p->divisor;
  if (!any_a) {
    store_in_cache(p)->push_back({nullptr, get_zero()});
    return;
  }
  // With no B share the total is implied by A alone, so it can be rounded directly.
  if (!any_b) {
    tighten(total, k);
    store_in_cache(p)->push_back({nullptr, total});
    return;
  }
  auto all_common = [&](const Equation* e) {
    for (const auto& vc : *e) {
      if (vc.var == epsilon_var_) continue;
      const Term_* t = mapper_->to_term(vc.var);
      if (t == nullptr || classifier_->classify(t, false) != TheoryAtomClassifier::AB_COMMON)
        return false;
    }
    return true;
  };
  // Everything is expressible over shared terms, so the rounded total serves as the summary. It
  // also contains B's share, which A alone does not imply, so that share is recorded as a side
  // condition.
  if (all_common(total) && all_common(b_sum)) {
    tighten(total, k);
    store_in_cache(p)->push_back({nullptr, total});
    side_conditions_.push_back(b_sum);
    return;
  }
  if (k != 0) {
    const QNumber c0 = total->get_const();
    // The bound is what rounding takes off the constant: for c0 = 7 and k = 4 the floor is 1, and
    // |4 - 7| gives 3, so the variable ranges over 0 to 3.
    const QNumber bound = abs(itp_numbers::mul(k, itp_numbers::floor_div(c0, k)) - c0);
    // The copy keeps A's share as it was before the variable is subtracted and the division done;
    // the congruences are built from it. The stored summary becomes (a_sum - var) / k.
    Equation* copy = a_sum->new_copy();
    owned_.push_back(copy);
    tight_map_[p->var] = {bound, copy};
    a_sum = writable(a_sum);
    a_sum->add_var(QNumber(-1), p->var);
    a_sum->mult(itp_numbers::inverse(k));
  }
  store_in_cache(p)->push_back({nullptr, a_sum});
}

// Divides A's share by the gcd g of the total's coefficients rather than by the node's divisor,
// and puts whatever does not divide evenly under one floor term. No tightened variable is created,
// so nothing has to be enumerated later.
void Interpolator::handle_tightproof_floor(laz::LaZTighteningProof* p, TermSet&) {
  Equation *total = nullptr, *a_sum = nullptr, *b_sum = nullptr;
  bool any_a = false, any_b = false;
  tight_sides(p, false, "unknown constraint in LaZTighteningProof", &total, &a_sum, &b_sum,
              &any_a, &any_b, nullptr);
  QNumber g(0);
  for (const auto& vc : *total) {
    if (vc.var != epsilon_var_) g = gcd(g, abs(vc.coeff));
  }
  // Decided here: a total without variables (g = 0) has nothing to divide;
  // the A summary is kept as it is.
  if (g == 0) {
    store_in_cache(p)->push_back({nullptr, a_sum});
    return;
  }
  LaSimplificationOff off(tm_);
  auto* res = new Equation();
  owned_.push_back(res);
  std::vector<std::pair<QNumber, const Term_*>> fractions;
  QNumber lc(1);
  for (const auto& vc : *a_sum) {
    QNumber a(vc.coeff);
    a /= g;
    const Term_* t = mapper_->to_term(vc.var);
    const bool b_side = t != nullptr && TheoryAtomClassifier::is_B_colorable(classify(t));
    // Quotients that are integers, and terms B may not use, stay outside the floor; only
    // B-colorable terms with a fractional quotient go under it.
    if (!b_side || a.is_integer()) {
      res->add_var(a, vc.var);
    } else {
      fractions.push_back({a, t});
      lc = itp_numbers::lcm(lc, a.get_den());
    }
  }
  const QNumber c0 = a_sum->get_const();
  // The constant joins the floor only when its quotient is fractional too. With g = 4 and A's
  // share 4x + 2y + 3, where only y is shared, x stays outside, the fractions are 1/2 and 3/4, lc
  // is 4, and the result is x + floor(1/4 * (2y + 3)).
  if (!fractions.empty()) {
    if (c0 != 0) {
      QNumber c(c0);
      c /= g;
      if (c.is_integer()) {
        res->add_const(c);
      } else {
        fractions.push_back({c, nullptr});
        lc = itp_numbers::lcm(lc, c.get_den());
      }
    }
    const Term_* sum = nullptr;
    for (const auto& [a, t] : fractions) {
      const Term_* n = tm_->make_number(itp_numbers::mul(a, lc));
      const Term_* part = t != nullptr ? tm_->make_times(n, t) : n;
      sum = sum == nullptr ? part : tm_->make_plus(sum, part);
    }
    const Term_* f =
        tm_->make_floor(tm_->make_times(tm_->make_number(itp_numbers::inverse(lc)), sum));
    // The floor term is given a variable of its own so that it can sit in a linear equation like
    // any other term.
    res->add_var(QNumber(1), mapper_->get_fake_variable(f));
  } else if (c0 != 0) {
    const QNumber f = itp_numbers::floor_div(c0, g);
    if (f != 0) res->add_const(f);
  }
  store_in_cache(p)->push_back({nullptr, res});
}

// Scales e in place to coprime integer coefficients and returns the factor with the term, because
// the tightened values left out of e must be scaled by it as well. For 2/3 x + 4/3 y, ld is 3, gd
// is 2 and m is 3/2, giving x + 2y.
std::pair<const Term_*, QNumber> Interpolator::build_laz_leq_pattern(Equation* e) {
  QNumber ld(1);
  for (const auto& vc : *e) ld = itp_numbers::lcm(ld, vc.coeff.get_den());
  QNumber gd(0);
  for (const auto& vc : *e) gd = gcd(gd, abs(itp_numbers::mul(vc.coeff, ld)));
  QNumber m(1);
  if (gd != 0) {
    m = ld;
    m /= gd;
    e->mult(m);
  }
  return {build_leq_term(e, false), m};
}

// Prepares "e equals some value" for elimination of the terms B may not use. After scaling by l, s
// collects the B-colorable part, ga is the gcd of the other coefficients and becomes the modulus,
// and g is the gcd of them all. For 3a + 2s - 1 with a local to A, this gives 2s modulo 3, g = 1
// and r = 1. It changes e, so callers pass a copy.
Interpolator::LaZModEqPattern Interpolator::build_laz_mod_eq_pattern(Equation* e) {
  QNumber l(1);
  for (const auto& vc : *e) l = itp_numbers::lcm(l, vc.coeff.get_den());
  if (l != 1) e->mult(l);
  QNumber g(0), ga(0);
  const Term_* s = nullptr;
  LaSimplificationOff off(tm_);
  for (const auto& vc : *e) {
    const Term_* t = mapper_->to_term(vc.var);
    if (t == nullptr) throw error("unknown variable in LA(Z) Equation");
    g = gcd(g, abs(vc.coeff));
    if (TheoryAtomClassifier::is_B_colorable(classifier_->classify(t, false))) {
      const Term_* part = tm_->make_times(tm_->make_number(vc.coeff), t);
      s = s == nullptr ? part : tm_->make_plus(s, part);
    } else {
      ga = gcd(ga, abs(vc.coeff));
    }
  }
  if (s == nullptr) s = tm_->make_number(0);
  return {s, ga, g, e->get_const().neg(), l};
}

// Counts like an odometer with the last entry fastest: bounds 1 and 2 give (0,0), (0,1), (0,2),
// (1,0) and so on, six in all. Entries must start at zero; after the last combination all are back
// at zero and the answer is false.
bool Interpolator::get_laz_next_tvar_values(std::vector<TightEntry>& entries) const {
  for (std::size_t i = entries.size(); i-- > 0;) {
    const QNumber& bound = tight_map_.at(entries[i].var).first;
    if (entries[i].value < bound) {
      entries[i].value += 1L;
      return true;
    }
    entries[i].value = QNumber(0);
  }
  return false;
}

// Builds the disjunct for one choice of values, or null when no integers can produce that choice.
// patterns[i] must belong to entries[i].
const Term_* Interpolator::build_laz_tight_subterm(const std::pair<const Term_*, QNumber>& leq,
                                                   const std::vector<LaZModEqPattern>& patterns,
                                                   const std::vector<TightEntry>& entries) {
  LaSimplificationOff off(tm_);
  QNumber sum(0);
  const Term_* conditions = nullptr;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const TightEntry& en = entries[i];
    const LaZModEqPattern& pat = patterns[i];
    sum += itp_numbers::mul(en.coeff, en.value);
    // The bound itself needs no congruence: that case stands for every A share of at least this
    // size, while each smaller value means the share equals it exactly.
    if (en.value == tight_map_.at(en.var).first) continue;
    QNumber w = itp_numbers::mul(en.value, pat.l);
    w += pat.r;
    // An integer combination is always a multiple of the gcd of its coefficients, so w must be one
    // too. For 6a + 4s - 1 and value 0, g is 2 and w is 1, so the choice is dropped.
    if (pat.g != 0) {
      QNumber q, r;
      w.divmod(pat.g, q, r);
      if (r != 0) return nullptr;
    } else if (w != 0) {
      return nullptr;
    }
    QNumber n;
    // Without shared terms the condition is a plain fact about numbers, decided at once instead of
    // being added to the formula.
    if (tm_->is_number(pat.s->get_symbol(), &n)) {
      if (pat.modulus != 0) {
        QNumber q, r;
        (n - w).divmod(pat.modulus, q, r);
        if (r != 0) return nullptr;
      } else if (n != w) {
        return nullptr;
      }
      continue;
    }
    const Term_* cond = pat.modulus != 0
                            ? tm_->make_int_modular_congruence(pat.modulus, pat.s, tm_->make_number(w))
                            : tm_->make_equal(pat.s, tm_->make_number(w));
    conditions = conditions == nullptr ? cond : tm_->make_and(conditions, cond);
  }
  // Moves the tightened part to the other side of the inequality, in the scale of the pattern:
  // coefficient -1/4, value 3 and factor 4 give 3 <= term.
  sum = itp_numbers::mul(sum, leq.second).neg();
  QNumber n;
  const Term_* ineq = nullptr;
  if (tm_->is_number(leq.first->get_symbol(), &n)) {
    ineq = sum <= n ? tm_->true_term : tm_->false_term;
  } else {
    ineq = tm_->make_leq(tm_->make_number(sum), leq.first);
  }
  return conditions != nullptr ? tm_->make_and(conditions, ineq) : ineq;
}

// Turns a final summary into a term free of tightened variables, as a disjunction over their
// values. Without such variables it is just the inequality.
const Term_* Interpolator::build_tight_term(const Equation& e) {
  Equation rest;
  std::vector<TightEntry> entries;
  for (const auto& vc : e) {
    if (tight_map_.count(vc.var) != 0) {
      entries.push_back({vc.var, vc.coeff, QNumber(0)});
    } else {
      rest.add_var(vc.coeff, vc.var);
    }
  }
  if (e.has_const()) rest.add_const(e.get_const());
  if (entries.empty()) return build_leq_term(&e, true);
  // The enumeration visits the product of (bound + 1) over the entries:
  // refuse it, with the count, before it runs away.
  std::uint64_t count = 1;
  // The product is capped at one above the limit after each factor, and huge bounds are clamped
  // before conversion, so it cannot overflow. Bounds 3 and 5 give 4 * 6 = 24.
  for (const TightEntry& en : entries) {
    const QNumber& b = tight_map_.at(en.var).first;
    const QNumber limit(static_cast<long>(kMaxTightPatterns));
    const std::uint64_t f =
        b >= limit ? kMaxTightPatterns + 1 : static_cast<std::uint64_t>(b.to_long()) + 1;
    count = std::min<std::uint64_t>(count * f, kMaxTightPatterns + 1);
  }
  // Recorded before the refusal, so a refused request shows up as the limit plus one.
  max_patterns_seen_ = std::max(max_patterns_seen_, count);
  if (count > kMaxTightPatterns)
    throw error("too many integer tightening patterns to enumerate (more than " +
                std::to_string(kMaxTightPatterns) + ")");
  // The inequality's term is the same for every choice of values, so it is built once, outside the
  // loop.
  const auto leq = build_laz_leq_pattern(&rest);
  std::vector<LaZModEqPattern> patterns;
  for (const TightEntry& en : entries) {
    Equation* copy = tight_map_.at(en.var).second->new_copy();
    owned_.push_back(copy);
    patterns.push_back(build_laz_mod_eq_pattern(copy));
  }
  const Term_* out = nullptr;
  do {
    if (const Term_* s = build_laz_tight_subterm(leq, patterns, entries))
      out = out == nullptr ? s : tm_->make_or(out, s);
  } while (get_laz_next_tvar_values(entries));
  // Decided here: when no remainder is admissible the A part has no
  // integer model, and false is its interpolant.
  return out != nullptr ? out : tm_->false_term;
}

}  // namespace zelk::la
