/*
 * Optimises one floating-point objective by settling its bit pattern from the sign down to the
 * last mantissa bit. The shared check opens a backtrack point, runs the engine's search and undoes
 * everything on the way out. Each search starts with first_model, which supplies a model and
 * excludes NaN. OFPBSEngine then asks for bits through Boolean attractors under assumptions, while
 * OFPBLSEngine asserts comparisons with a pivot number. Both read the current model to skip checks
 * it already answers, so they reinstall the saved model after an unsatisfiable one.
 */
#include "solver/opt/fp_engines.hpp"

#include <algorithm>
#include <string>

#include "solver/base/configuration.hpp"
#include "solver/base/ieee_float.hpp"
#include "solver/base/termination_test.hpp"
#include "solver/objectives/objective.hpp"
#include "solver/objectives/opt_context.hpp"
#include "solver/objectives/opt_search.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/terms/theory_lit.hpp"
#include "solver/theory/model_store.hpp"

namespace zelk::opt {

namespace {

// The pattern with bit i at index i, as a number.
QNumber pattern_number(const std::vector<bool>& bits) {
  QNumber q;
  const QNumber two(2L);
  const QNumber one(1L);
  // Works from the highest index down, doubling as it goes: {false, true, true} passes through 1
  // and 3 to 6.
  for (std::size_t i = bits.size(); i-- > 0;) {
    q *= two;
    if (bits[i]) q += one;
  }
  return q;
}

// The cast is unchecked, so the objective must be one that is_fp_objective accepts.
const FpObjective* fp_objective(const OptSearch* s) {
  return static_cast<const FpObjective*>(s->get_objective());
}

}  // namespace

// ---- Shared --------------------------------------------------------------------------

FpEngineBase::FpEngineBase(OptContext* context) : Engine(context) {}

FpEngineBase::~FpEngineBase() = default;

void FpEngineBase::reset() { reset_model(); }

bool is_fp_objective(const TermManager* tm, const OptSearch* search) {
  unsigned long e = 0;
  unsigned long m = 0;
  return tm->is_fp_type(TermManager::sort_of(search->get_objective()->get_term()), &e, &m);
}

int FpEngineBase::configured_engine() const { return context_->opt_config()->theory.fp.opt_engine; }

// The depth is taken before the push, so pop_to also undoes that push and any nested one an
// exception skipped. On a normal return search must have balanced its own pushes, as only one pop
// follows. After a termination the model is reinstalled once the pops are done and before
// reset_model forgets it.
int FpEngineBase::check(Range begin, Range end) {
  (void)end;  // one objective per call
  if (!context_->opt_config()->debug.solver_enabled) return -1;
  reset_model();
  const int depth = context_->opt_num_backtrack_points();
  try {
    context_->opt_push_backtrack_point();
    const int r = search(begin);
    context_->opt_pop_backtrack_point();
    reset_model();
    return r;
  } catch (const TerminationTest::terminated&) {
    pop_to(depth);
    // The best model found so far stays the environment's.
    if (saved_model() != nullptr) {
      try {
        restore_model();
      } catch (...) {
      }
    }
    reset_model();
    throw;
  } catch (...) {
    pop_to(depth);
    reset_model();
    throw;
  }
}

const Term_* FpEngineBase::get_model_value(const Term_* term) {
  ModelStore* m = context_->opt_current_model();
  return m != nullptr ? m->get_value(term) : nullptr;
}

bool FpEngineBase::do_store_solution(OptSearch* search, const Term_* term) {
  search->candidate_optimum_store(get_model_value(term));
  search->search_step_sat(false);
  return search->search_should_continue();
}

// Takes the model from the search, not the environment, so callers run it after do_store_solution
// has reported the step.
void FpEngineBase::save_model(OptSearch* search) { Engine::save_model(search->get_model()); }

void FpEngineBase::restore_model() { context_->opt_install_model(saved_model()); }

// Returns a final status, or kGoOn when a model that is not NaN is current and saved and the
// search wants more. The caller then goes on from that model.
int FpEngineBase::first_model(OptSearch* search) {
  const FpObjective* o = fp_objective(search);
  const Term_* term = o->get_term();
  int r = context_->opt_check();
  if (r == -1) return -1;
  if (r == 0) {
    search->search_step_unsat();
    return 0;
  }
  bool go_on = do_store_solution(search, term);
  save_model(search);
  if (!go_on) return 1;
  const bool nan = get_model_value(tm_->make_fp_isnan(term)) == tm_->true_term;
  // NaN has no place in the IEEE order: every later cut compares ordered
  // values, so NaN is excluded once and for all.
  context_->opt_assert_formula(
      tm_->make_not(tm_->make_equal(term, tm_->make_fp_nan(o->get_format().e, o->get_format().m))));
  // A first model other than NaN already satisfies the new assertion, so only a NaN model needs a
  // second check.
  if (nan) {
    r = context_->opt_check();
    if (r == -1) return -1;
    if (r == 0) {
      // Nothing but NaN is possible: the NaN model stays the answer.
      search->search_step_unsat();
      return 1;
    }
    go_on = do_store_solution(search, term);
    save_model(search);
    if (!go_on) return 1;
  }
  return kGoOn;
}

// ---- Bit search with attractors ------------------------------------------------------

OFPBSEngine::OFPBSEngine(OptContext* context) : FpEngineBase(context) {}

OFPBSEngine::~OFPBSEngine() = default;

bool OFPBSEngine::should_handle(Range position) const {
  return configured_engine() == 1 && is_fp_objective(tm_, *position);
}

// Attractor 0 is the sign, then come the exponent and the mantissa, each from its highest bit.
// With e = 8 and m = 23, n is 32 and attractors[0] stands for bit 31, so index and bit number run
// in opposite directions.
std::size_t OFPBSEngine::do_init_search(const FpObjective* objective,
                                        std::vector<const Term_*>& attractors) {
  const Term_* b = tm_->make_fp_as_ieeebv(objective->get_cost());
  const Term_* one = tm_->make_bv_number(1, 1);
  const std::size_t n = objective->get_format().e + objective->get_format().m + 1;
  attractors.clear();
  const Term_* f = tm_->true_term;
  for (std::size_t i = n; i-- > 0;) {
    const Term_* a = tm_->make_constant(
        tm_->make_unique_symbol(".ofpbs_dynattr_" + std::to_string(i), tm_->bool_type));
    const Term_* e = tm_->make_equal(tm_->make_bv_extract(i, i, b), one);
    // a <-> e, one term per statement so that term ids (and with them the
    // search) do not depend on the compiler's order of argument evaluation.
    const Term_* a_implies_e = tm_->make_or(tm_->make_not(a), e);
    const Term_* e_implies_a = tm_->make_or(a, tm_->make_not(e));
    f = tm_->make_and(f, tm_->make_and(a_implies_e, e_implies_a));
    attractors.push_back(a);
  }
  context_->opt_assert_formula(f);
  return n;
}

OFPBSEngine::attractor OFPBSEngine::init_expected_values(std::vector<bool>& values,
                                                         bool minimize, std::size_t e,
                                                         std::size_t m) {
  // The pattern of the infinity in the goal's direction.
  values.assign(1 + e + m, false);
  // A set sign bit means negative: with e = 3 and m = 2, minimising expects 1 111 00 and
  // maximising 0 111 00.
  values[0] = minimize;
  for (std::size_t k = 1; k <= e; ++k) values[k] = true;
  return minimize ? to_minus_inf : to_plus_inf;
}

// Called when the expected bit at position was refused. A refused sign makes the value nearest
// zero the best one left; a refused exponent bit rules out infinity, so the largest finite
// magnitude is next. With e = 3 and m = 2, refusing the last exponent bit of 1 111 00 changes the
// expectation to 1 110 11.
void OFPBSEngine::update_expected_values(std::vector<bool>& values, attractor& state, bool bit,
                                         std::size_t position, std::size_t e, std::size_t m) {
  const attractor before = state;
  const bool exponent = position >= 1 && position <= e;
  if (state == to_minus_inf && !bit) {
    if (position == 0) state = to_plus_zero;
    if (exponent) state = to_min_finite;
  } else if (state == to_plus_inf) {
    if (position == 0 && bit) state = to_minus_zero;
    if (exponent && !bit) state = to_max_finite;
  }
  // The fills below cover only positions after this one, so the settled bit survives them.
  values[position] = bit;
  if (state == before) return;
  // States 2 and 3 are never left: the walk only records settled bits there.
  // When every exponent bit is then forced to one the value is an infinity
  // or NaN, and the expected zero exponent is simply refused bit by bit.
  if (state == to_minus_zero || state == to_plus_zero) {
    for (std::size_t k = 1; k <= e; ++k) values[k] = false;
  } else {
    for (std::size_t k = e + 1; k <= e + m; ++k) values[k] = true;
  }
}

void OFPBSEngine::do_set_polarity_and_branching(const std::vector<const Term_*>& attractors,
                                                const std::vector<bool>& values, std::size_t from,
                                                std::size_t e, attractor state) {
  const Configuration::Theory::Fp& fp = context_->opt_config()->theory.fp;
  if (!fp.opt_polarity && !fp.opt_branch_preference) return;
  if (from < attractors.size()) {
    std::size_t last = attractors.size() - 1;
    if (fp.opt_safe_bits_only) {
      // Only bits whose expected value cannot mislead: the sign first, then
      // (while the walk still heads for an infinity) the exponent.
      if (from == 0) {
        // The sign decides whether the exponent should be large or small, so nothing after it is
        // preferred until it is settled.
        last = 0;
      } else if ((state == to_minus_inf || state == to_plus_inf) && from < e) {
        last = e;
      }
    }
    for (std::size_t k = from; k <= last; ++k) {
      if (fp.opt_polarity) {
        context_->opt_add_preferred_for_branching(attractors[k], values[k]);
      } else {
        context_->opt_prefer_for_branching(attractors[k]);
      }
    }
  }
  // Without branching preference only the preferred phases stay.
  if (!fp.opt_branch_preference) context_->opt_clear_preferred_for_branching();
}

int OFPBSEngine::do_ofpbs_search(Range position) {
  OptSearch* s = *position;
  const FpObjective* o = fp_objective(s);
  const std::size_t e = o->get_format().e;
  const std::size_t m = o->get_format().m;
  std::vector<const Term_*> attractors;
  const std::size_t n = do_init_search(o, attractors);
  std::vector<bool> values;
  attractor state = init_expected_values(values, o->minimizing(), e, m);
  s->search_start();
  do_set_polarity_and_branching(attractors, values, 0, e, state);
  const int first = first_model(s);
  if (first != kGoOn) return first;
  std::vector<TheoryLit> assumptions;
  assumptions.reserve(n);
  // At the start of each round assumptions holds one settled literal for every earlier bit, and
  // the current model agrees with them all. A bit that already has its expected value therefore
  // needs no check.
  for (std::size_t k = 0; k < n; ++k) {
    const bool bit = get_model_value(attractors[k]) == tm_->true_term;
    if (bit == values[k]) {
      assumptions.emplace_back(attractors[k], !bit);
      continue;
    }
    assumptions.emplace_back(attractors[k], !values[k]);
    do_set_polarity_and_branching(attractors, values, k, e, state);
    const int r = context_->opt_check_with_assumptions(assumptions);
    if (r == 0) {
      // The expected value is impossible under the earlier bits, so the bit keeps the value it has
      // in the saved model. That model is reinstalled because the next rounds read their bits from
      // it.
      assumptions.back() = TheoryLit(attractors[k], !bit);
      restore_model();
      update_expected_values(values, state, bit, k, e, m);
    } else if (r == 1) {
      const bool go_on = do_store_solution(s, o->get_term());
      save_model(s);
      if (!go_on) return 1;
    } else {
      return -1;
    }
  }
  s->search_step_unsat();
  return 1;
}

// ---- Binary search with linear cuts ----------------------------------------------------

OFPBLSEngine::OFPBLSEngine(OptContext* context) : FpEngineBase(context) {}

OFPBLSEngine::~OFPBLSEngine() = default;

bool OFPBLSEngine::should_handle(Range position) const {
  return configured_engine() == 2 && is_fp_objective(tm_, *position);
}

// The pivot is indexed by bit number, with the sign at n, unlike the attractors. flip says the
// last cut was refused, so the bit set for it is inverted before the next is tried. With e = 3, m
// = 2 and maximising, the pivots start at +0 and 0 100 00, which is 2; the third is 0 110 00 (8)
// if 2 was reached, else 0 010 00 (0.5).
void OFPBLSEngine::update_fp_piv(bool minimize, std::vector<bool>& pivot, std::size_t e,
                                 std::size_t m, std::size_t position, bool flip) {
  const std::size_t n = e + m;  // the sign's index
  if (position == 0) {
    // Zero with the goal's sign: -0 when minimising, +0 when maximising.
    pivot.assign(n + 1, false);
    pivot[n] = minimize;
    return;
  }
  const std::size_t p = n - position;
  if (flip) pivot[p + 1] = !pivot[p + 1];
  if (pivot[n] == minimize) {
    // Away from zero: this bit up, the rest down.
    pivot[p] = true;
    for (std::size_t k = 0; k < p; ++k) pivot[k] = false;
  } else {
    pivot[p] = false;
    for (std::size_t k = 0; k < p; ++k) pivot[k] = true;
  }
  bool all_ones = true;
  for (std::size_t k = n - e; k < n; ++k) all_ones = all_ones && pivot[k];
  // An all-ones exponent is an infinity, never a NaN.
  if (all_ones) {
    for (std::size_t k = 0; k < std::min(p, m); ++k) pivot[k] = false;
  }
}

// With e = 3, m = 2, a maximum of 1 and a first model of 0.5, the pivots are 0, 2, 0.5, 1, 1.5 and
// 1.25. The model already meets 0 and 0.5, the check for 1 succeeds, and 2, 1.5 and 1.25 are
// refused, leaving 1.
int OFPBLSEngine::do_ofpbls_search(Range position) {
  OptSearch* s = *position;
  const FpObjective* o = fp_objective(s);
  const IEEEFloat::format format = o->get_format();
  s->search_start();
  const int first = first_model(s);
  if (first != kGoOn) return first;
  std::vector<bool> pivot;
  bool flip = false;
  const std::size_t n = format.e + format.m + 1;
  for (std::size_t i = 0; i < n; ++i) {
    update_fp_piv(o->minimizing(), pivot, format.e, format.m, i, flip);
    const QNumber bits = pattern_number(pivot);
    // The pivot becomes NaN only after the cut at the goal's infinity has held, so nothing better
    // remains.
    if (IEEEFloat::from_bits(bits, format).is_nan()) {
      s->search_step_unsat();
      return 1;
    }
    const Term_* p = tm_->make_fp_bits_number(bits, format.e, format.m);
    const Term_* cut = s->make_not_worse_than(p);
    // update_fp_piv has used the flag by now; left set, it would invert a bit that was not
    // refused.
    flip = false;
    if (get_model_value(cut) == tm_->true_term) {
      context_->opt_assert_formula(cut);
      continue;
    }
    context_->opt_push_backtrack_point();
    context_->opt_assert_formula(cut);
    const int r = context_->opt_check();
    if (r == 0) {
      context_->opt_pop_backtrack_point();
      // Asserted after the pop so that it stays in force for the later rounds.
      context_->opt_assert_formula(s->make_worse_than(p));
      restore_model();
      flip = true;
    } else if (r == 1) {
      const bool go_on = do_store_solution(s, o->get_term());
      save_model(s);
      // The cut goes with this pop and is not asserted again: later pivots are at least as good as
      // a cut that was met. The new model was saved before the pop and is reinstalled for the next
      // round to read.
      context_->opt_pop_backtrack_point();
      restore_model();
      if (!go_on) return 1;
    } else {
      context_->opt_pop_backtrack_point();
      return -1;
    }
  }
  s->search_step_unsat();
  return 1;
}

}  // namespace zelk::opt
