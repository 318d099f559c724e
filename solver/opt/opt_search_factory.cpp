#include "solver/opt/opt_search_factory.hpp"

#include <atomic>

#include "solver/base/bvnumber.hpp"
#include "solver/base/exception.hpp"
#include "solver/objectives/bv_opt_search.hpp"
#include "solver/objectives/fp_opt_search.hpp"
#include "solver/objectives/la_opt_search.hpp"
#include "solver/objectives/opt_context.hpp"
#include "solver/preprocessing/toplevel_propagator.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/terms/type_universe.hpp"

namespace zelk::opt {

namespace {

// Numbers the anonymous cost constants of every factory of the process
// (factories of environments on other threads among them).
std::atomic<std::uint32_t> cost_counter{0};

}  // namespace

OptSearchFactory::OptSearchFactory(OptContext* context)
    : context_(context), tm_(context->opt_term_manager()), true_term_(tm_->true_term) {}

OptSearch* OptSearchFactory::make_minimize(const Term_* term, const std::string& id,
                                           bool is_signed) {
  return do_make_optsearch(Objective::minimize, term, id, is_signed, true_term_);
}

OptSearch* OptSearchFactory::make_maximize(const Term_* term, const std::string& id,
                                           bool is_signed) {
  return do_make_optsearch(Objective::maximize, term, id, is_signed, true_term_);
}

OptSearch* OptSearchFactory::do_make_optsearch(Objective::goal goal, const Term_* term,
                                               const std::string& id, bool is_signed,
                                               const Term_* extra) {
  const Type* s = TermManager::sort_of(term);
  OptSearch* search = nullptr;
  if (s == tm_->real_type || s == tm_->int_type) {
    search = do_make_la_optsearch(goal, term, id, extra);
  } else if (unsigned long bw = 0; tm_->is_bv_type(s, &bw)) {
    search = do_make_bv_optsearch(goal, term, id, is_signed, extra);
  } else if (unsigned long e = 0, m = 0; tm_->is_fp_type(s, &e, &m)) {
    search = do_make_fp_optsearch(goal, term, id, extra);
  } else {
    throw Exception("unsupported objective type", true);
  }
  if (handler_ != nullptr) search->set_partial_model_handler(handler_);
  return search;
}

OptSearch* OptSearchFactory::do_make_la_optsearch(Objective::goal goal, const Term_* term,
                                                  const std::string& id, const Term_* extra) {
  // A user constant is its own cost term; any other expression is named by
  // the cost constant.
  const CostParts parts = make_cost_parts(term, id, extra, true);
  return new LaOptSearch(context_, new LaObjective(goal, term, parts.cost, parts.definition));
}

OptSearchFactory::CostParts OptSearchFactory::make_cost_parts(const Term_* term,
                                                              const std::string& id,
                                                              const Term_* extra,
                                                              bool constant_itself) {
  const Term_* c = make_cost_var(TermManager::sort_of(term), id);
  const Term_* d = tm_->make_and(extra, tm_->make_equal(c, term));
  const bool constant = tm_->is_constant(term->get_symbol());
  // Never an expression itself: the cuts reach the SAT engine as atoms of
  // their own, past preprocessing. Over an expression they would hold its
  // terms as written, and the solvers give a term-level if-then-else (a
  // bit-vector signed division or remainder is made of them) bits of its
  // own that nothing ties to its operands: the cuts would bound a free copy
  // of the objective, and the search would step without end or end in an
  // invalid model. The definition, preprocessed like any assertion, ties
  // the cost constant to the expression.
  const Term_* k = constant && constant_itself ? term : c;
  if (ToplevelPropagator* p = context_->opt_toplevel_propagator()) {
    p->set_protected(term);
    p->set_protected(k);
    // An expression stays in its own variables: its definition constrains
    // the cost and eliminates none of them.
    if (!constant) p->keep_definition(c);
  }
  return {k, d};
}

OptSearch* OptSearchFactory::do_make_fp_optsearch(Objective::goal goal, const Term_* term,
                                                  const std::string& id, const Term_* extra) {
  unsigned long e = 0;
  unsigned long m = 0;
  tm_->is_fp_type(TermManager::sort_of(term), &e, &m);
  const IEEEFloat::format format(e, m);
  // The goal value is the finite value nearest to the goal's infinity.
  IEEEFloat goal_value(format, IEEEFloat::ROUND_NEAREST_EVEN);
  goal_value.self_inf(goal == Objective::minimize);
  goal_value.next_representable(goal == Objective::minimize);
  // The cost constant stands for the objective: a declared constant, so
  // that cuts and bit attractors never bind the user's own symbol, and any
  // other expression.
  const CostParts parts = make_cost_parts(term, id, extra, false);
  return new FpOptSearch(context_, new FpObjective(goal, term, parts.cost, parts.definition,
                                                   format, goal_value.get_bits()));
}

OptSearch* OptSearchFactory::do_make_bv_optsearch(Objective::goal goal, const Term_* term,
                                                  const std::string& id, bool is_signed,
                                                  const Term_* extra) {
  unsigned long w = 0;
  tm_->is_bv_type(TermManager::sort_of(term), &w);
  // The cost constant stands for every objective, as for floating point.
  const CostParts parts = make_cost_parts(term, id, extra, false);
  const Term_* k = parts.cost;
  const Term_* d = parts.definition;
  // Limits one outside the representable range, exact for any width.
  QNumber lower;
  QNumber upper;
  if (is_signed) {
    upper = BVNumber::pow2(w - 1);
    lower = upper.neg();
    lower -= 1L;
  } else {
    lower = QNumber(-1);
    upper = BVNumber::pow2(w);
  }
  // The bit pattern of the best representable value.
  QNumber g = lower;
  if (goal == Objective::minimize) {
    g += 1L;
  } else {
    g = upper;
    g -= 1L;
  }
  g = BVNumber::twos_complement(g, w);
  return new BvOptSearch(context_,
                         new BvObjective(goal, term, k, d, is_signed, w, lower, upper, g));
}

const Term_* OptSearchFactory::make_cost_var(const Type* sort, const std::string& id) {
  const Symbol* sym = nullptr;
  if (!id.empty()) {
    sym = tm_->make_symbol(id, sort);
  } else {
    // Internal names start with a dot, which users cannot declare.
    sym = tm_->make_unique_symbol(".cost" + std::to_string(cost_counter.fetch_add(1)), sort);
  }
  return tm_->make_constant(sym);
}

bool OptSearchFactory::have_compatible_type(const Type* sort,
                                            const std::vector<const Term_*>& terms) const {
  const Type* ref = sort;
  for (const Term_* t : terms) {
    const Type* ts = TermManager::sort_of(t);
    if (tm_->is_subtype(ts, ref)) continue;
    ref = tm_->real_type;
    if (ts != tm_->real_type) return false;
  }
  return true;
}

OptSearch* OptSearchFactory::make_minmax(const std::vector<const Term_*>& terms,
                                         const std::string& id, bool is_signed) {
  return make_bounded(true, terms, id, is_signed);
}

OptSearch* OptSearchFactory::make_maxmin(const std::vector<const Term_*>& terms,
                                         const std::string& id, bool is_signed) {
  return make_bounded(false, terms, id, is_signed);
}

OptSearch* OptSearchFactory::make_bounded(bool minmax, const std::vector<const Term_*>& terms,
                                          const std::string& id, bool is_signed) {
  const char* word = minmax ? "minmax" : "maxmin";
  if (terms.empty()) throw Exception(std::string(word) + " objective: empty list of terms", true);
  const Type* s = TermManager::sort_of(terms.front());
  if (!have_compatible_type(s, terms)) {
    throw Exception(std::string(word) + " terms must have the same type: use conversion operators",
                    true);
  }
  // Mixed Int and Real terms bound a Real constant: an Int one would round
  // a Real term's 2.5 up to 3.
  if (s == tm_->int_type) {
    for (const Term_* t : terms) {
      if (TermManager::sort_of(t) == tm_->real_type) s = tm_->real_type;
    }
  }
  unsigned long fe = 0;
  unsigned long fm = 0;
  const bool fp_sort = tm_->is_fp_type(s, &fe, &fm);
  // The bound is the solver's own constant: a leading full stop, which no
  // caller's declaration may take, keeps it out of the caller's names and
  // of the model's list.
  const Term_* x = tm_->make_constant(tm_->make_unique_symbol(std::string(".") + word, s));
  const Term_* def = true_term_;
  for (const Term_* t : terms) {
    const Term_* lo = minmax ? t : x;
    const Term_* hi = minmax ? x : t;
    const Term_* bound = nullptr;
    if (fp_sort) {
      // In the objectives' order -0 ranks below +0, and fp.leq holds both
      // ways between the zeros: a constant bounded by fp.leq alone could sit
      // at the zero no term takes. With lo <= hi, lo positive and hi
      // negative means lo = +0 and hi = -0, which that order refuses.
      bound = tm_->make_and(tm_->make_fp_le(lo, hi),
                            tm_->make_not(tm_->make_and(tm_->make_fp_ispos(lo),
                                                        tm_->make_fp_isneg(hi))));
    } else if (unsigned long bw = 0; tm_->is_bv_type(s, &bw)) {
      bound = is_signed ? tm_->make_bv_sle(lo, hi) : tm_->make_bv_ule(lo, hi);
    } else {
      bound = tm_->make_leq(lo, hi);
    }
    def = tm_->make_and(def, bound);
  }
  return do_make_optsearch(minmax ? Objective::minimize : Objective::maximize, x, id, is_signed,
                           def);
}

// ---- The stack -----------------------------------------------------------------

OptSearchStack::~OptSearchStack() { reset(); }

void OptSearchStack::assert_optsearch(OptSearch* search) {
  search->keep();
  searches_.push_back(search);
}

void OptSearchStack::pop_backtrack_point() {
  if (marks_.empty()) return;
  const std::size_t n = marks_.back();
  marks_.pop_back();
  for (std::size_t i = n; i < searches_.size(); ++i) OptSearch::release(searches_[i]);
  searches_.resize(n);
}

void OptSearchStack::reset() {
  while (!searches_.empty()) {
    OptSearch* s = searches_.back();
    searches_.pop_back();
    OptSearch::release(s);
  }
  marks_.clear();
}

}  // namespace zelk::opt
