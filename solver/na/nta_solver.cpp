/*
 * Refines exp, sin and π lazily: lemmas cut off models in which such a term has a value outside
 * its rational enclosure. Telling and retracting atoms maintains a reference-counted table of
 * these terms, which a check walks in rounds. A round tries the bounds of π, then basic axioms,
 * then tangents or secants at the model point, and later steps are skipped once one has produced
 * lemmas. A round without lemmas may end in a satisfiability proof; otherwise precision rises and
 * the next round starts. A sine is bounded through a companion sin(shift(x)), because the series
 * is summed only between −π and π.
 */
#include "solver/na/nta_solver.hpp"

#include <algorithm>
#include <cstdio>
#include <string>

#include "solver/base/logger.hpp"
#include "solver/base/resource_usage.hpp"
#include "solver/base/termination_test.hpp"
#include "solver/la/la_solver_interface.hpp"
#include "solver/na/qarith.hpp"
#include "solver/preprocessing/internal_symbols.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/terms/term_printing.hpp"
#include "solver/terms/term_visitor.hpp"

namespace zelk::na {

namespace {

// Adds the processor time of a scope to a statistic on every exit.
class CpuTimer {
 public:
  explicit CpuTimer(double& total) : total_(total), start_(get_cpu_time_sec()) {}
  ~CpuTimer() { total_ += get_cpu_time_sec() - start_; }
  // A copy would add the same interval to the total a second time when it is destroyed.
  CpuTimer(const CpuTimer&) = delete;
  CpuTimer& operator=(const CpuTimer&) = delete;

 private:
  double& total_;
  double start_;
};


std::string seconds(double s) {
  char buf[64];
  std::snprintf(buf, sizeof(buf), "%.3f", s);
  return buf;
}

}  // namespace

// Members are initialised in the order the class declares them, whatever the order of this list:
// sin_axioms reads shift_symbol and pi, so both must be declared before it.
NtaSolver::NtaSolver(Configuration::Theory::Na* opts, TermManager* tm, Logger* lg,
                     LaSolverInterface* la_solver, ModelEvaluator* ev)
    : options(opts),
      manager(tm),
      logger(lg),
      la(la_solver),
      evaluator(ev),
      exp_symbol(tm->exp_symbol),
      sin_symbol(tm->sin_symbol),
      shift_symbol(declare_internal_symbol(
          tm, ".{sin.shift}", tm->get_function_type({tm->real_type}, tm->real_type))),
      pi(tm->make_pi()),
      ps_approx(rat_approx),
      exp_axioms(tm, ev, &rat_approx),
      sin_axioms(tm, ev, &rat_approx, shift_symbol, pi->get_symbol()),
      pi_axioms(tm, ev) {}

// A null result means the level is switched off, so callers test it before they build any message.
// Otherwise the prefix is already written on return, and the caller has to finish the line with
// endlog.
Logger* NtaSolver::log(int level) {
  if (logger == nullptr || logger->get_verbosity() < level) return nullptr;
  (*logger)("NA") << loglevel(level) << "NTA - ";
  return logger;
}

void NtaSolver::set_axioms_filter(AxiomsFilter* f) {
  exp_axioms.set_axioms_filter(f);
  sin_axioms.set_axioms_filter(f);
  pi_axioms.set_axioms_filter(f);
  // From here on has_shift_vars compares with the filter's symbol, and terms built with the
  // previous one are no longer recognised. The filter therefore has to be set before the first
  // atom is told.
  if (f != nullptr && f->get_sin_shift_symbol() != nullptr) {
    shift_symbol = f->get_sin_shift_symbol();
  }
}

// The simplifier is off so that the result stays an application of sin_symbol to t itself:
// get_cur_bounds later takes child 0 of such a term and expects to find the argument there.
const Term_* NtaSolver::make_sin(const Term_* t) {
  SimplifierOff off(manager);
  return manager->make_term(sin_symbol, {t});
}

bool NtaSolver::has_shift_vars(const Term_* t) const {
  return any_subterm(t, [this](const Term_* s) { return s->get_symbol() == shift_symbol; });
}

bool NtaSolver::is_encoded(const Term_* t) const {
  const SymbolTag::tag tag = manager->get_tag(t->get_symbol());
  return tag == SymbolTag::LOG || tag == SymbolTag::POW || tag == SymbolTag::ASIN;
}

// Adds or drops one use of each transcendental subterm of the atom. A subterm counts once per atom
// however often it occurs, so a retraction undoes exactly what the matching tell added. The result
// reports exp and sin; an atom with π alone is tracked but gives false.
bool NtaSolver::update_relevant(const Term_* atom, bool add) {
  bool found = false;
  // Arguments before their parents, each distinct subterm once. The walk
  // runs for every atom told or retracted, so its stack and marks (by term
  // identifier) are members; the marks of the last walk are cleared first,
  // so a walk left by an exception leaves none behind.
  for (const std::size_t id : relevant_seen_ids) relevant_seen[id] = false;
  relevant_seen_ids.clear();
  std::vector<std::pair<const Term_*, bool>>& stack = relevant_stack;
  stack.assign(1, {atom, false});
  while (!stack.empty()) {
    auto [t, expanded] = stack.back();
    stack.pop_back();
    if (!expanded) {
      const std::size_t id = t->get_id();
      if (id >= relevant_seen.size()) {
        // Doubling keeps repeated growth cheap, and id + 1 covers a jump: with 8 marks, id 8 grows
        // the vector to 16 and id 20 to 21.
        relevant_seen.resize(std::max(id + 1, 2 * relevant_seen.size()), false);
      }
      if (relevant_seen[id]) continue;
      // Only while an atom is told: a stop there is undone with the atom
      // (see TheoryManager::tell_atom), a retraction must run to its end.
      if (add && ++relevant_steps % kRelevantPollSteps == 0 && termination_test != nullptr) {
        (*termination_test)();
      }
      relevant_seen[id] = true;
      relevant_seen_ids.push_back(id);
      // The expanded entry lies below the children on the stack, so t is handled after all of
      // them. Pushing the children from last to first makes child 0 come off first.
      stack.push_back({t, true});
      for (std::size_t i = t->get_arity(); i-- > 0;) stack.push_back({t->get_child(i), false});
      continue;
    }
    if (is_exp(t) || is_sin(t)) {
      found = true;
      TermInfo& info = terms[t];
      if (add) {
        ++info.refcount;
        la->ensure_mapped(t->get_child(0));
        // The companion is built once, when the entry has none yet. It gets no table entry here:
        // it is tracked like any other sine when an atom containing it is told.
        if (is_sin(t) && info.shifted == nullptr) {
          const Term_* y;
          {
            SimplifierOff off(manager);
            y = manager->make_term(shift_symbol, {t->get_child(0)});
          }
          info.shifted = make_sin(y);
          if (terms.find(pi) == terms.end()) {
            la->ensure_mapped(pi);
            TermInfo& p = terms[pi];
            // Sine enclosures and periods need π even if no atom mentions it. This use belongs to
            // no atom, and retracting the sine does not give it back. info is not touched after
            // this insertion, so the table need not keep references stable.
            p.direct_use = true;
            p.refcount = 1;
          }
        }
      } else if (info.refcount-- <= 1) {
        terms.erase(t);
      }
      continue;
    }
    if (t == pi) {
      TermInfo& info = terms[t];
      if (add) {
        ++info.refcount;
        la->ensure_mapped(pi);
      } else if (info.refcount-- <= 1) {
        terms.erase(t);
      }
      continue;
    }
    // Children come first, so their entries already exist. In exp(x) + y the sum marks exp(x) as
    // used directly, while in exp(sin(x)) the sine is left unmarked, because the branch for exp
    // and sin has already moved on. The check refines marked terms first.
    for (std::size_t i = 0; i < t->get_arity(); ++i) {
      auto it = terms.find(t->get_child(i));
      if (it != terms.end()) it->second.direct_use = true;
    }
  }
  return found;
}

void NtaSolver::tell_atom(const Term_* atom) {
  if (!options->nta_enabled || !update_relevant(atom, true)) return;
  if (Logger* l = log(4)) {
    *l << "tell_atom: transcendental functions found: [" << atom->get_id() << "] "
       << outterm(manager, atom) << endlog;
  }
  la->ensure_mapped(pi);
}

void NtaSolver::retract_atom(const Term_* atom) {
  if (options->nta_enabled) update_relevant(atom, false);
}

// Sorting by identifier makes the order of refinement, and so of the lemmas, independent of the
// hash table. The pointers lead into the table and die with their entries. Writing through them is
// harmless to the table, since they reach the mapped value and not the key.
std::vector<std::pair<const Term_*, NtaSolver::TermInfo*>> NtaSolver::ordered_terms() {
  std::vector<std::pair<const Term_*, TermInfo*>> v;
  for (auto& e : terms) v.emplace_back(e.first, const_cast<TermInfo*>(&e.second));
  std::sort(v.begin(), v.end(),
            [](const auto& a, const auto& b) { return a.first->get_id() < b.first->get_id(); });
  return v;
}

QPair NtaSolver::get_cur_bounds(const Term_* t, std::uint32_t precision) {
  if (t == pi) return ps_approx.machin_pi_bounds(precision);
  QNumber v;
  if (!value(t->get_child(0), v)) v = QNumber(0);
  if (is_exp(t)) return ps_approx.maclaurin_exp_bounds(v, precision);
  // sin(x) equals sin(shift(x)), so a plain sine is bounded at the model value of its companion's
  // argument, which can lie inside (−π, π) where x does not.
  if (!is_shift(t->get_child(0))) {
    auto it = terms.find(t);
    if (it != terms.end() && it->second.shifted != nullptr &&
        !value(it->second.shifted->get_child(0), v)) {
      v = QNumber(0);
    }
  }
  const QPair pib = ps_approx.machin_pi_bounds(precision);
  const QNumber a = abs(v);
  if (a <= pib.first) return ps_approx.maclaurin_sin_bounds(v, precision);
  if (a < pib.second) {
    // Between the bounds of π the sign is known but the series may not
    // converge to it: the value at the lower bound of π bounds |sin|.
    const QNumber f = ps_approx.maclaurin_sin_bounds(pib.first, precision).first;
    return v.sign() < 0 ? QPair(f.neg(), QNumber(0)) : QPair(QNumber(0), f);
  }
  // At or beyond the upper bound of π the series is not used. The interval is wider than the range
  // [−1, 1] of the sine, so a model value of exactly 1 or −1 does not count as violated in the
  // check.
  return {QNumber(-2), QNumber(2)};
}

// Lists the points to try for a lemma, rounded ones first and the exact model point, marked by b =
// 0, last. With a start of 2 and a limit of 5, n is 3: levels 2 and 3, then p0 itself. A limit at
// or below the start leaves p0 alone.
std::vector<std::pair<QNumber, int>> NtaSolver::attempts(const QNumber& p0) {
  const int s = options->nta_rat_approx;
  const int l = options->nta_rat_approx_limit;
  const int n = std::max(1, l - s);
  std::vector<std::pair<QNumber, int>> out;
  for (int i = 0; i < n; ++i) {
    const int b = s + i;
    if (i == n - 1 || b <= 0) {
      out.emplace_back(p0, 0);
    } else {
      out.emplace_back(rat_approx.approx(p0, static_cast<unsigned>(b), 0), b);
    }
  }
  return out;
}

NtaSolver::SinePoint NtaSolver::sine_point(const QNumber& p, int b, QPair& pib) {
  // Tangents and secants of the sine need their point strictly below the
  // lower bound of π in absolute value: the series is summed only inside
  // (−π, π), and a convergent such as 22/7 lies above π. The exact model
  // point (b = 0) asks for a better π instead.
  TermInfo& pi_info = terms[pi];
  pib = ps_approx.machin_pi_bounds(pi_info.precision);
  if (abs(p) < pib.first) return SinePoint::kUsable;
  if (b != 0) return SinePoint::kSkip;
  // The caller then returns no lemma, on which the check flags the sine too, so that a round
  // without lemmas raises the precision of both.
  pi_info.needs_increase = true;
  return SinePoint::kStop;
}

std::uint64_t NtaSolver::get_tangent_lemmas(const Term_* t, TermInfo& info, LemmaSink& lemmas,
                                            ProofSink* proofs) {
  QNumber p0;
  if (!value(t->get_child(0), p0)) return 0;
  if (is_sin(t) && !is_shift(t->get_child(0))) return 0;
  // The first point that yields a lemma ends the search, so rounded points with short numbers are
  // preferred to the exact one.
  for (const auto& [p, b] : attempts(p0)) {
    if (is_exp(t)) {
      const auto& d = ps_approx.exp_data(p, info.precision);
      const std::uint64_t n =
          exp_axioms.make_tangent_lemma(t, p, d.bounds, d.der_bounds, b, lemmas, proofs);
      if (n > 0) return n;
      continue;
    }
    QPair pib;
    const SinePoint use = sine_point(p, b, pib);
    if (use == SinePoint::kStop) return 0;
    if (use == SinePoint::kSkip) continue;
    const auto& d = ps_approx.sin_data(p, info.precision);
    const std::uint64_t n =
        sin_axioms.make_tangent_lemma(t, p, d.bounds, d.der_bounds, b, lemmas, proofs);
    if (n > 0) return n;
  }
  return 0;
}

std::uint64_t NtaSolver::get_secant_lemmas(const Term_* t, TermInfo& info, LemmaSink& lemmas,
                                           ProofSink* proofs) {
  // The points are kept per term across checks, so later secants run between closer neighbours.
  std::set<QNumber>& P = secant_points[t];
  // Secants from the lower neighbour to p and from p to the upper one.
  auto both_sides = [&](const QNumber& lo, const QNumber& p, const QNumber& hi, int b,
                        auto& axioms, auto&& data) {
    std::uint64_t n = 0;
    // dp is held while data is called for lo and hi, so a lookup must leave the references
    // returned by earlier ones valid.
    const auto& dp = data(p);
    if (lo != p) {
      n += axioms.make_secant_lemma(t, lo, data(lo).bounds, p, dp.bounds, b, lemmas, proofs);
    }
    if (hi != p) {
      n += axioms.make_secant_lemma(t, p, dp.bounds, hi, data(hi).bounds, b, lemmas, proofs);
    }
    return n;
  };
  QNumber p0;
  if (!value(t->get_child(0), p0)) return 0;
  if (is_sin(t) && !is_shift(t->get_child(0))) return 0;
  for (const auto& [p, b] : attempts(p0)) {
    QNumber lo;
    QNumber hi;
    auto below = P.lower_bound(p);
    auto above = P.upper_bound(p);
    const bool has_lo = below != P.begin();
    // Both neighbours are strict, even when p is already stored: for {0, 2, 9} and p = 2 they are
    // 0 and 9.
    const bool has_hi = above != P.end();
    if (has_lo) lo = *std::prev(below);
    if (has_hi) hi = *above;
    if (is_exp(t)) {
      // Without neighbours, p = 3 gets 0 and 9, p = −3 gets −9 and 0, and p = 1/2 gets 0 and 1.
      // For p = 1 the upper end is p itself, and both_sides leaves out that empty secant.
      if (!has_lo) {
        lo = p.sign() > 0 ? QNumber(0)
             : p.sign() == 0 ? QNumber(-1)
                             : std::min(qmul(p, p).neg(), QNumber(-1));
      }
      if (!has_hi) {
        hi = p.sign() < 0 ? QNumber(0)
             : p.sign() == 0 ? QNumber(1)
                             : std::max(qmul(p, p), QNumber(1));
      }
      P.insert(lo);
      P.insert(hi);
      const std::uint64_t n = both_sides(lo, p, hi, b, exp_axioms,
                                         [&](const QNumber& q) -> const auto& {
                                           return ps_approx.exp_data(q, info.precision);
                                         });
      if (n > 0) {
        P.insert(p);
        return n;
      }
      continue;
    }
    QPair pib;
    const SinePoint use = sine_point(p, b, pib);
    if (use == SinePoint::kStop) return 0;
    if (use == SinePoint::kSkip) continue;
    if (!has_lo) lo = pib.first.neg();
    if (!has_hi) hi = pib.first;
    P.insert(lo);
    P.insert(hi);
    if (p.sign() == 0) return 0;
    // The sine is convex on [−π, 0] and concave on [0, π], so a chord across 0 would bound it on
    // neither side. With no stored points, p = 1 gives the chords from 0 to 1 and from 1 to the
    // lower bound of π.
    if (p.sign() < 0) hi = std::min(hi, QNumber(0));
    if (p.sign() > 0) lo = std::max(lo, QNumber(0));
    const std::uint64_t n = both_sides(lo, p, hi, b, sin_axioms,
                                       [&](const QNumber& q) -> const auto& {
                                         return ps_approx.sin_data(q, info.precision);
                                       });
    if (n > 0) {
      P.insert(p);
      return n;
    }
  }
  return 0;
}

std::uint64_t NtaSolver::get_basic_lemmas(const Term_* t, TermInfo& info, LemmaSink& lemmas,
                                          ProofSink* proofs) {
  const auto entries = ordered_terms();
  // Visits just the terms after t in identifier order, so each pair is compared once over a whole
  // pass, and stops at the first partner that gives a lemma.
  auto later = [&](auto&& fn) -> std::uint64_t {
    bool after = false;
    for (const auto& [t2, i2] : entries) {
      if (t2 == t) {
        after = true;
        continue;
      }
      if (!after) continue;
      const std::uint64_t n = fn(t2);
      if (n > 0) return n;
    }
    return 0;
  };
  if (is_exp(t)) {
    const std::uint64_t n = exp_axioms.make_initial_lemma(t, lemmas, proofs);
    if (n > 0) return n;
    return later([&](const Term_* t2) -> std::uint64_t {
      return is_exp(t2) ? exp_axioms.make_monotonicity_lemma(t, t2, lemmas, proofs) : 0;
    });
  }
  if (is_shift(t->get_child(0))) {
    const std::uint64_t n = sin_axioms.make_shift_initial_lemma(t, lemmas, proofs);
    if (n > 0) return n;
    return later([&](const Term_* t2) -> std::uint64_t {
      return is_sin(t2) && is_shift(t2->get_child(0))
                 ? sin_axioms.make_monotonicity_lemma(t, t2, lemmas, proofs)
                 : 0;
    });
  }
  std::uint64_t n = sin_axioms.make_initial_lemma(t, lemmas, proofs);
  n += sin_axioms.make_shift_invariant_lemma(t, info.shifted, lemmas, proofs);
  if (n > 0) return n;
  // Without a value of x or a positive value of π there is no period to
  // name: no shift lemma then.
  QNumber vx;
  QNumber vpi;
  if (!value(t->get_child(0), vx) || !value(pi, vpi) || vpi.sign() <= 0) return 0;
  // k is the number of whole periods that brings x into [−π, π). With π near 3.14, x = 7 gives the
  // floor of 10.14 / 6.28, so k = 1 and x − 2π is about 0.72; x = −4 gives k = −1 and about 2.28.
  const QNumber k = qmul(qadd(vx, vpi), qmul(QNumber(2), vpi).inv()).floor();
  return sin_axioms.make_shift_lemma(t, info.shifted, k, lemmas, proofs);
}

std::uint64_t NtaSolver::get_lemmas(bool basic, const Term_* t, TermInfo& info,
                                    const QPair& bounds, LemmaSink& lemmas, ProofSink* proofs) {
  if (basic) return get_basic_lemmas(t, info, lemmas, proofs);
  QNumber vt;
  QNumber vx;
  if (!value(t, vt) || !value(t->get_child(0), vx)) return 0;
  // A tangent lies below a convex curve and a secant above it, and the reverse holds for a concave
  // one. So exp, and the sine at negative x, need a tangent when the model value is too low; the
  // sine at positive x needs one when it is too high. For exp(0), a value of 1/2 leads to a
  // tangent and a value of 3 to a secant.
  bool tangent;
  if (is_exp(t) || vx.sign() < 0) {
    tangent = vt <= bounds.first;
  } else if (vx.sign() > 0) {
    tangent = vt >= bounds.second;
  } else {
    tangent = vt <= bounds.first || vt >= bounds.second;
  }
  return tangent ? get_tangent_lemmas(t, info, lemmas, proofs)
                 : get_secant_lemmas(t, info, lemmas, proofs);
}

void NtaSolver::increase_precision(bool all) {
  for (auto& [t, info] : ordered_terms()) {
    if (!all && !info->needs_increase) continue;
    info->needs_increase = false;
    ++info->precision;
    if (Logger* l = log(4)) {
      *l << "increased precision for " << outterm(manager, t) << " to " << info->precision
         << endlog;
    }
  }
}

// Clears the requests alone. The precision reached so far stays with each term and is where the
// next check starts.
void NtaSolver::reset_precision() {
  for (auto& e : terms) const_cast<TermInfo&>(e.second).needs_increase = false;
}

// False means that a complete check gave up. True does not by itself mean consistent: the caller
// also has to see whether lemmas were added. The sink may hold earlier lemmas, so progress is
// measured against its size on entry.
bool NtaSolver::check(bool complete, const std::vector<TheoryLit>& assumptions,
                      LemmaSink& lemmas, ProofSink* proofs) {
  if (!needed()) return true;
  if (Logger* l = log(2)) *l << "checking consistency of transcendental functions" << endlog;
  const std::size_t start = lemmas.size();
  ++num_axiom_checks;
  bool gave_up = false;
  bool too_long = false;
  for (unsigned r = 0;; ++r) {
    if (termination_test != nullptr) (*termination_test)();
    bool pi_done = false;
    {
      CpuTimer timer(axiom_check_time);
      auto it = terms.find(pi);
      QNumber v;
      if (it != terms.end() && value(pi, v)) {
        const QPair b = get_cur_bounds(pi, it->second.precision);
        note_bits(b.first, max_numerator_bits, max_denominator_bits);
        note_bits(b.second, max_numerator_bits, max_denominator_bits);
        if (v <= b.first || v >= b.second) {
          if (Logger* l = log(4)) *l << "refining violated bounds for " << outterm(manager, pi) << endlog;
          const std::uint64_t n = pi_axioms.make_bounds(pi, b, lemmas, proofs);
          if (Logger* l = log(4)) *l << "  got " << n << " refinement lemmas" << endlog;
          pi_done = n > 0;
        }
      }
    }
    // Enclosures and periods of the sine rest on π, so a wrong value of π is repaired before any
    // other term is looked at.
    if (pi_done) break;
    bool all = true;
    // Passes 0 and 1 apply basic axioms, 2 and 3 enclosures; even passes take the terms used
    // directly, odd ones the rest. Within a pass every eligible term may add lemmas, but the next
    // pass runs only if there are none yet.
    for (int q = 0; q < 4 && lemmas.size() == start && !too_long; ++q) {
      // The scope ends before check_sat is called, which counts its own time, so no interval lands
      // in both statistics.
      CpuTimer timer(axiom_check_time);
      for (auto& [t, info] : ordered_terms()) {
        if (t == pi || info->direct_use != (q % 2 == 0)) continue;
        const bool plain_sin = is_sin(t) && !is_shift(t->get_child(0));
        // Enclosure lemmas are made for the shifted companion, so a plain sine takes part in the
        // basic passes alone.
        if (plain_sin && q >= 2) continue;
        QPair b;
        if (!plain_sin) {
          QNumber v;
          if (!value(t, v)) continue;
          // One series summation at an argument of many thousand bits takes
          // seconds and cannot be interrupted; arguments that long come only
          // from tangents closing in on an irrational point, so the check
          // gives up there, as the multiplication check does.
          if (termination_test != nullptr) (*termination_test)();
          QNumber x;
          if (value(t->get_child(0), x)) {
            std::uint64_t num_bits = 0;
            std::uint64_t den_bits = 0;
            note_bits(x, num_bits, den_bits);
            if (num_bits > kMaxArgumentBits || den_bits > kMaxArgumentBits) {
              too_long = true;
              break;
            }
          }
          b = get_cur_bounds(t, info->precision);
          note_bits(b.first, max_numerator_bits, max_denominator_bits);
          note_bits(b.second, max_numerator_bits, max_denominator_bits);
          // An interval of one point admits that point; a proper interval is open, so its ends
          // count as violated. prove_assignment treats the ends of its bounds the same way.
          const bool violated = b.first == b.second ? v != b.first
                                                    : (v <= b.first || v >= b.second);
          if (!violated) continue;
        }
        if (Logger* l = log(4)) {
          *l << "performing " << (q < 2 ? "basic" : "bounds") << " refinement for "
             << outterm(manager, t) << endlog;
        }
        const std::uint64_t n = get_lemmas(q < 2, t, *info, b, lemmas, proofs);
        if (Logger* l = log(4)) *l << "  got " << n << " refinement lemmas" << endlog;
        if (n == 0 && q >= 2) {
          if (Logger* l = log(4)) *l << "forcing a precision increase" << endlog;
          info->needs_increase = true;
          // Some term is known to need a sharper enclosure, so just the flagged ones are raised.
          // If none is flagged, nothing singles out a term and all of them are raised.
          all = false;
        }
      }
    }
    if (too_long) {
      gave_up = complete;
      break;
    }
    if (lemmas.size() > start) break;
    if (complete && check_sat(assumptions)) return true;
    increase_precision(all);
    if (!complete && r + 1 >= 4) break;
    if (complete) {
      // lowest starts at the limit, so it is still there only if no term is below it: the check
      // goes on while some term can still gain precision and rounds remain.
      std::uint32_t lowest = kMaxPrecision;
      for (const auto& e : terms) lowest = std::min(lowest, e.second.precision);
      if (r + 1 >= kMaxCompleteRounds || lowest >= kMaxPrecision) {
        gave_up = true;
        break;
      }
    }
  }
  reset_precision();
  if (Logger* l = log(2)) {
    *l << "generated " << (lemmas.size() - start) << " refinement lemmas" << endlog;
  }
  return !gave_up;
}

Stats NtaSolver::get_stats() const {
  std::uint64_t n_exp = 0;
  std::uint64_t n_sin = 0;
  for (const auto& e : terms) {
    if (is_exp(e.first)) ++n_exp;
    // The companions sin(shift(x)) are left out, so the figure counts the sines of the problem and
    // not those added by the solver.
    if (is_sin(e.first) && !is_shift(e.first->get_child(0))) ++n_sin;
  }
  Stats out = {{"trans_num_exp_terms", std::to_string(n_exp)},
               {"trans_num_sin_terms", std::to_string(n_sin)},
               {"trans_num_axiom_checks", std::to_string(num_axiom_checks)},
               {"trans_num_sat_checks", std::to_string(num_sat_checks)}};
  for (const Stats& s : {exp_axioms.get_stats(), pi_axioms.get_stats(), sin_axioms.get_stats()}) {
    out.insert(out.end(), s.begin(), s.end());
  }
  out.emplace_back("trans_axiom_check_time", seconds(axiom_check_time));
  out.emplace_back("trans_sat_check_time", seconds(sat_check_time));
  return out;
}

}  // namespace zelk::na
