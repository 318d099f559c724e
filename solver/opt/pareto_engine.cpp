#include "solver/opt/pareto_engine.hpp"

#include <algorithm>

#include "solver/base/configuration.hpp"
#include "solver/base/exception.hpp"
#include "solver/opt/lex_engine.hpp"
#include "solver/objectives/la_opt_search.hpp"
#include "solver/objectives/objective.hpp"
#include "solver/objectives/opt_context.hpp"
#include "solver/objectives/opt_search.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/theory/model_store.hpp"

namespace zelk::opt {

namespace {

bool any_unbounded(Engine::Range begin, Engine::Range end) {
  for (Engine::Range p = begin; p != end; ++p) {
    if ((*p)->value_is_unbounded(OptSearch::optimum)) return true;
  }
  return false;
}

void limit_to_one_sat_step(Engine::Range begin, Engine::Range end) {
  OptSearch::reset(begin, end);
  for (Engine::Range p = begin; p != end; ++p) (*p)->search_impose_limit_on_sat_steps(1);
}

}  // namespace

// ---- Shared -------------------------------------------------------------------

void ParetoEngine::notify_check() {
  // A check under another priority ends the enumeration.
  if (context_->opt_config()->optimization.priority != 2) do_reset_search();
}

int ParetoEngine::check(Range begin, Range end) {
  if (!context_->opt_config()->debug.solver_enabled) return -1;
  switch (context_->opt_config()->par_mode) {
    case 0: return do_check_incremental(begin, end);
    case 1: return do_check_callback(begin, end);
    default: return -1;
  }
}

const Term_* ParetoEngine::model_value(const OptSearch* search) {
  return context_->opt_current_model()->get_value(search->get_objective()->get_cost());
}

void ParetoEngine::save_current_model() {
  ModelStore* m = context_->build_model_store(false);
  save_model(m);
  ModelStore::release(m);
}

namespace {

// One reference to a model, held for a scope.
class HeldModel {
 public:
  HeldModel() = default;
  ~HeldModel() { set(nullptr); }
  void set(ModelStore* m) {
    if (m != nullptr) m->keep();
    if (model_ != nullptr) ModelStore::release(model_);
    model_ = m;
  }
  ModelStore* get() const { return model_; }
  HeldModel(const HeldModel&) = delete;
  HeldModel& operator=(const HeldModel&) = delete;

 private:
  ModelStore* model_ = nullptr;
};

}  // namespace

int ParetoEngine::do_check_callback(Range begin, Range end) {
  if (handler_ == nullptr) throw Exception("pareto optimizer: pareto handler was not set.", true);
  // One check walks the whole front: a walk an earlier check's handler
  // stopped is not taken up where it stopped.
  do_reset_search();
  int status = do_check_incremental(begin, end);
  // No first point: the assertions themselves are unsatisfiable (or the
  // step gave up), which is no walk through a front.
  if (status != 1) return status;
  // The last point's model: the walk's sat answer has it once the step that
  // finds no further point has dropped its own.
  HeldModel last;
  while (status == 1) {
    if (!handler_->on_pareto_point(begin, end, context_->opt_current_model())) return 1;
    last.set(context_->opt_installed_model());
    status = do_check_incremental(begin, end);
  }
  if (status == 0) {
    OptSearch::reset(begin, end);
    context_->opt_install_model(last.get());
    return 1;
  }
  return status;
}

void ParetoEngine::forget_walks() {
  put_by_.clear();
  do_reset_search();
}

void ParetoEngine::select_walk(std::vector<const Term_*> assumptions) {
  // The same literals in any order, or twice, are the same problem.
  std::sort(assumptions.begin(), assumptions.end(),
            [](const Term_* a, const Term_* b) { return a->get_id() < b->get_id(); });
  assumptions.erase(std::unique(assumptions.begin(), assumptions.end()), assumptions.end());
  if (assumptions == assumptions_) return;
  close_walk();
  if (!first_step_) {
    Walk walk;
    walk.assumptions = assumptions_;
    walk.front_cut = front_cut_;
    put_by(walk);
    put_by_.push_back(std::move(walk));
  }
  do_reset_search();
  pending_cut_ = nullptr;
  assumptions_ = std::move(assumptions);
  for (auto it = put_by_.begin(); it != put_by_.end(); ++it) {
    if (it->assumptions != assumptions_) continue;
    // Taken up where it stopped: its cut opens the walk's backtrack point
    // again at the next step.
    first_step_ = false;
    front_cut_ = it->front_cut;
    take_up(*it);
    put_by_.erase(it);
    break;
  }
}

void ParetoEngine::after_collection() {
  // The collection rebuilt the stack without the walk's point (set aside
  // before it): the next step opens it again with the whole cut.
  walk_depth_ = -1;
  pending_cut_ = nullptr;
  reset_model();
}

void ParetoEngine::collect_walk_terms(std::vector<const Term_*>& out) const {
  out.insert(out.end(), assumptions_.begin(), assumptions_.end());
  if (front_cut_ != nullptr) out.push_back(front_cut_);
  for (const Walk& w : put_by_) {
    out.insert(out.end(), w.assumptions.begin(), w.assumptions.end());
    if (w.front_cut != nullptr) out.push_back(w.front_cut);
  }
}

void ParetoEngine::add_to_front_cut(const Term_* cut) {
  front_cut_ = front_cut_ == nullptr ? cut : tm_->make_and(front_cut_, cut);
  pending_cut_ = pending_cut_ == nullptr ? cut : tm_->make_and(pending_cut_, cut);
}

void ParetoEngine::prepare_walk() {
  if (first_step_) {
    // A new walk: nothing of an earlier one is kept.
    close_walk();
    front_cut_ = nullptr;
    pending_cut_ = nullptr;
  }
  if (walk_depth_ < 0) {
    walk_depth_ = context_->opt_num_backtrack_points();
    context_->opt_push_backtrack_point();
    if (front_cut_ != nullptr) context_->opt_assert_formula(front_cut_);
  } else if (pending_cut_ != nullptr) {
    context_->opt_assert_formula(pending_cut_);
  }
  pending_cut_ = nullptr;
}

void ParetoEngine::close_walk() {
  // Inside a step the step's own backtrack point is above the walk's: the
  // step's end closes the walk if the step reset the walk.
  if (walk_depth_ < 0 || in_step_) return;
  // Marked closed first: a pop that rebuilds the environment after a stop
  // resets the engines on the way.
  const int target = walk_depth_;
  walk_depth_ = -1;
  ModelStore* model = context_->opt_installed_model();
  if (model != nullptr) model->keep();
  try {
    while (context_->opt_num_backtrack_points() > target) context_->opt_pop_backtrack_point();
  } catch (...) {
    if (model != nullptr) ModelStore::release(model);
    throw;
  }
  // The point's model stays the environment's, as if nothing was popped.
  context_->opt_install_model(model);
  if (model != nullptr) ModelStore::release(model);
}

int ParetoEngine::do_check_incremental(Range begin, Range end) {
  const int depth = context_->opt_num_backtrack_points();
  try {
    prepare_walk();
    context_->opt_push_backtrack_point();
    in_step_ = true;
    const int status =
        first_step_ ? do_first_pareto_search_step(begin, end) : do_pareto_search_step(begin, end);
    in_step_ = false;
    context_->opt_pop_backtrack_point();
    if (status == 1) {
      first_step_ = false;
      context_->opt_install_model(saved_model());
    } else {
      context_->opt_install_model(nullptr);
      do_reset_search();
    }
    after_step(begin, end, status);
    return status;
  } catch (...) {
    in_step_ = false;
    // Back to the depth before the walk's own point when it is open.
    const int target = walk_depth_ >= 0 && walk_depth_ < depth ? walk_depth_ : depth;
    try {
      while (context_->opt_num_backtrack_points() > target) context_->opt_pop_backtrack_point();
    } catch (...) {
      // The error that left the engine is the one the caller must see.
    }
    walk_depth_ = -1;
    do_reset_search();
    throw;
  }
}

// ---- Lexicographic ------------------------------------------------------------

ParetoLexEngine::ParetoLexEngine(OptContext* context, BoxEngine* box, IteLexEngine* lex)
    : ParetoEngine(context), box_(box), lex_(lex) {}

void ParetoLexEngine::put_by(Walk& walk) {
  walk.bounded = bounded_;
  walk.unbounded = unbounded_;
}

void ParetoLexEngine::take_up(Walk& walk) {
  bounded_ = std::move(walk.bounded);
  unbounded_ = std::move(walk.unbounded);
}

void ParetoLexEngine::do_reset_search() {
  close_walk();
  first_step_ = true;
  front_cut_ = nullptr;
  bounded_.clear();
  unbounded_.clear();
  order_.clear();
  reset_model();
}

int ParetoLexEngine::do_first_pareto_search_step(Range begin, Range end) {
  if (end - begin == 1) {
    OptSearch::reset(begin, end);
    const int status = box_->check(begin, end);
    if (status == 1) save_model((*begin)->get_model());
    return status;
  }
  bounded_.clear();
  unbounded_.clear();
  std::vector<OptSearch*> arithmetic;
  for (Range p = begin; p != end; ++p) {
    const Type* sort = TermManager::sort_of((*p)->get_objective()->get_term());
    unsigned long w = 0, e = 0, m = 0;
    if (tm_->is_bv_type(sort, &w) || tm_->is_fp_type(sort, &e, &m)) {
      bounded_.push_back(*p);
    } else if (sort == tm_->int_type || sort == tm_->real_type) {
      arithmetic.push_back(*p);
    } else {
      throw Exception("pareto engine: unsupported objective type.", true);
    }
  }
  if (arithmetic.empty()) return do_find_pareto_front_model(begin, end);
  OptSearch** a_begin = arithmetic.data();
  OptSearch** a_end = a_begin + arithmetic.size();
  OptSearch::reset(a_begin, a_end);
  const int status = box_->check(a_begin, a_end);
  if (status == 0) return 0;
  if (status == -1) {
    do_reset_search();
    return -1;
  }
  for (OptSearch* s : arithmetic) {
    switch (s->get_state()) {
      case OptSearch::sat_optimal: break;
      case OptSearch::unknown:
        throw Exception("pareto optimization: failed to optimize objective.", true);
      case OptSearch::unsat:
        throw Exception("pareto optimization: unsat when sat was expected.", true);
      default:
        throw Exception("pareto optimization: partial/incomplete optimization unsupported.", true);
    }
    (s->value_is_unbounded(OptSearch::optimum) ? unbounded_ : bounded_).push_back(s);
  }
  return do_find_pareto_front_model(begin, end);
}

int ParetoLexEngine::do_pareto_search_step(Range begin, Range end) {
  if (end - begin == 1) {
    (*begin)->reset();
    (*begin)->search_start();
    (*begin)->search_step_unsat();
    return 0;
  }
  return do_find_pareto_front_model(begin, end);
}

const Term_* ParetoLexEngine::get_none_worse_cut(Range begin, Range end) {
  if (begin == end) return tm_->false_term;
  const Term_* cut = tm_->true_term;
  for (Range p = begin; p != end; ++p)
    cut = tm_->make_and(cut, (*p)->make_not_worse_than(model_value(*p)));
  return cut;
}

const Term_* ParetoLexEngine::get_some_better_cut(Range begin, Range end, bool skip_unbounded) {
  const Term_* cut = tm_->false_term;
  for (Range p = begin; p != end; ++p) {
    const OptSearch* s = *p;
    if (skip_unbounded && s->value_is_unbounded(OptSearch::optimum)) continue;
    // A coordinate no model attains is handed out as its limit: every model
    // value in the limit's window stands for it, and beating the model's
    // value alone would let the next step hand the same limit out again, a
    // little closer each time, for ever. Beating the point there is reaching
    // the limit itself.
    const Term_* better = s->value_is_strict(OptSearch::optimum)
                              ? s->make_not_worse_than(tm_->make_number(
                                    static_cast<const LaOptSearch*>(s)->get_optimum().rational()))
                              : s->make_better_than(model_value(s));
    cut = tm_->make_or(cut, better);
  }
  return cut;
}

int ParetoLexEngine::pinned_lex_search(const Term_* none_worse) {
  context_->opt_push_backtrack_point();
  context_->opt_assert_formula(none_worse);
  OptSearch::reset(order_.data(), order_.data() + order_.size());
  const int status = lex_->check_pareto(order_.data(), order_.data() + order_.size());
  if (status == 1) save_current_model();
  context_->opt_pop_backtrack_point();
  if (status == -1) {
    do_reset_search();
    return -1;
  }
  if (status == 0) throw Exception("pareto engine: unsat when sat was expected.", true);
  return 1;
}

int ParetoLexEngine::do_find_pareto_front_model(Range begin, Range end) {
  // The bounded objectives in the order they were given (the same input
  // walks the front in the same order), those without a finite optimum
  // after them: pinned last, they cannot hide a bounded objective's optimum.
  order_ = bounded_;
  order_.insert(order_.end(), unbounded_.begin(), unbounded_.end());
  // The front cut is in the walk's backtrack point, under this step's.
  OptSearch::reset(begin, end);
  int status = lex_->check_pareto(order_.data(), order_.data() + order_.size());
  if (status == -1) {
    do_reset_search();
    return -1;
  }
  if (status == 0) return 0;
  if (!any_unbounded(begin, end)) {
    save_current_model();
    // Later points must beat this one somewhere.
    add_to_front_cut(get_some_better_cut(begin, end, false));
    return 1;
  }
  // Some objective has no finite optimum at this point: search again from
  // a model no worse anywhere, and see which objectives stay unbounded.
  const Term_* none_worse = get_none_worse_cut(begin, end);
  if (pinned_lex_search(none_worse) == -1) return -1;
  OptSearch* last = nullptr;
  int still = still_unbounded(&last);
  const bool last_in_order = last != nullptr && last == unbounded_.back();
  if (still == 1 && !last_in_order) {
    // The one objective still unbounded goes last, so every other objective
    // is optimised before it is pinned.
    order_.erase(std::find(order_.begin(), order_.end(), last));
    order_.push_back(last);
    if (pinned_lex_search(none_worse) == -1) return -1;
    // Pinned first, the objective that went last may have no finite
    // optimum either: then two lack one after all.
    still = still_unbounded(&last);
  }
  // An objective without a finite optimum ahead of the one that went last
  // was pinned at a model's value, and the objectives after it optimised
  // against that value alone (x and x + 1 along one ray: each such point
  // is dominated by the next, for ever). With the one that went last, which
  // was unbounded ahead of it, two lack a finite optimum.
  if (still == 1 && last != order_.back()) still = 2;
  if (still > 1) {
    // The front over several unbounded objectives is not enumerated.
    do_reset_search();
    context_->opt_note_unknown(
        "pareto engine: the front of several objectives without a finite optimum is not "
        "enumerated");
    return -1;
  }
  context_->opt_install_model(saved_model());
  add_to_front_cut(get_some_better_cut(begin, end, still == 1));
  return 1;
}

int ParetoLexEngine::still_unbounded(OptSearch** last) const {
  int n = 0;
  *last = nullptr;
  for (OptSearch* s : unbounded_) {
    if (!s->value_is_unbounded(OptSearch::optimum)) continue;
    ++n;
    *last = s;
  }
  return n;
}

// ---- Guided improvement -------------------------------------------------------

ParetoGiaEngine::ParetoGiaEngine(OptContext* context, BoxEngine* box)
    : ParetoEngine(context), box_(box) {}

void ParetoGiaEngine::do_reset_search() {
  close_walk();
  first_step_ = true;
  reset_model();
}

int ParetoGiaEngine::lex_step(Range begin, Range end, bool whole) {
  const int status = context_->opt_lex_optimize(begin, end);
  if (status == 1 && whole) {
    for (Range p = begin; p != end; ++p) {
      if (!(*p)->value_is_strict(OptSearch::optimum)) continue;
      // Approached along an open bound, the point is on no front a walk
      // can hand out (the lexicographic engine stops there, the objectives
      // after it unanswered).
      context_->opt_note_unknown("pareto engine gia: an objective's optimum is not attained");
      return -1;
    }
  }
  // An objective without a finite optimum can be improved for ever: its
  // front is left to the lexicographic Pareto engine.
  if (status == 1 && any_unbounded(begin, end)) {
    context_->opt_note_unknown("pareto engine gia: an objective has no finite optimum");
    return -1;
  }
  return status;
}

// The objectives keep the order they were given, so the same input walks
// the front in the same order.
int ParetoGiaEngine::do_first_pareto_search_step(Range begin, Range end) {
  // One objective: its optimum is the one point, so no limit on the steps
  // (with one satisfiable step the first model would pass for it).
  if (end - begin == 1) {
    OptSearch::reset(begin, end);
    const int status = box_->check(begin, end);
    if (status == 1) save_model((*begin)->get_model());
    return status;
  }
  limit_to_one_sat_step(begin, end);
  const int status = lex_step(begin, end, false);
  if (status != 1) return status;
  return do_find_pareto_front_model(begin, end) ? 1 : -1;
}

int ParetoGiaEngine::do_pareto_search_step(Range begin, Range end) {
  // One objective: its single optimum was the first point.
  if (end - begin == 1) return 0;
  limit_to_one_sat_step(begin, end);
  // The front cut is in the walk's backtrack point, under this step's.
  const int status = lex_step(begin, end, false);
  if (status != 1) return status;
  return do_find_pareto_front_model(begin, end) ? 1 : -1;
}

void ParetoGiaEngine::get_search_cuts(Range begin, Range end, const Term_*& none_worse,
                                      const Term_*& some_better) {
  if (none_worse == nullptr) none_worse = tm_->true_term;
  if (some_better == nullptr) some_better = tm_->false_term;
  for (Range p = begin; p != end; ++p) {
    const Term_* v = model_value(*p);
    none_worse = tm_->make_and(none_worse, (*p)->make_not_worse_than(v));
    some_better = tm_->make_or(some_better, (*p)->make_better_than(v));
  }
}

bool ParetoGiaEngine::do_find_pareto_front_model(Range begin, Range end) {
  context_->opt_push_backtrack_point();
  const Term_* some_better = nullptr;
  int status;
  do {
    save_current_model();
    const Term_* none_worse = nullptr;
    some_better = nullptr;
    get_search_cuts(begin, end, none_worse, some_better);
    // A model that dominates the current one.
    context_->opt_assert_formula(none_worse);
    context_->opt_assert_formula(some_better);
    // The whole lexicographic optimum of what dominates the current model:
    // nothing dominates it in turn, so the next round ends the loop. Steps
    // of one satisfiable check each can go on for ever over Real
    // objectives (each better than the last by less and less) and never
    // meet an objective without a finite optimum.
    OptSearch::reset(begin, end);
    status = lex_step(begin, end, true);
  } while (status == 1);
  context_->opt_pop_backtrack_point();
  // The last saved model is on the front: later points must beat it
  // somewhere.
  add_to_front_cut(some_better);
  return status != -1;
}

void ParetoGiaEngine::restore_objectives(Range begin, Range end, int status) {
  if (end - begin == 1) {
    if (status == 0 && (*begin)->search_should_start()) {
      (*begin)->search_start();
      (*begin)->search_step_unsat();
    }
    return;
  }
  OptSearch::reset(begin, end);
  if (status == -1) return;
  for (Range p = begin; p != end; ++p) {
    OptSearch* s = *p;
    s->search_start();
    if (status == 1) {
      s->candidate_optimum_store(model_value(s));
      s->search_step_sat(false);
    }
    if (s->search_should_continue()) s->search_step_unsat();
  }
}

}  // namespace zelk::opt
