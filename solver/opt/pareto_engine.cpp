#include "solver/opt/pareto_engine.hpp"

#include "solver/base/configuration.hpp"
#include "solver/base/exception.hpp"
#include "solver/opt/lex_engine.hpp"
#include "solver/opt/objective.hpp"
#include "solver/opt/opt_context.hpp"
#include "solver/opt/opt_search.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/theory/model_store.hpp"

namespace zelk::opt {

ParetoLexEngine::ParetoLexEngine(OptContext* context, BoxEngine* box, IteLexEngine* lex)
    : Engine(context), box_(box), lex_(lex) {}

void ParetoLexEngine::notify_check() {
  if (context_->opt_config()->optimization.priority != 2) do_reset_search();
}

void ParetoLexEngine::do_reset_search() {
  first_step_ = true;
  front_cut_ = nullptr;
  bounded_.clear();
  reset_model();
}

int ParetoLexEngine::check(Range begin, Range end) {
  if (!context_->opt_config()->debug.solver_enabled) return -1;
  switch (context_->opt_config()->par_mode) {
    case 0:
      return do_check_incremental(begin, end);
    case 1:
      return do_check_callback(begin, end);
    default:
      return -1;
  }
}

int ParetoLexEngine::do_check_callback(Range begin, Range end) {
  if (handler_ == nullptr) throw Exception("pareto optimizer: pareto handler was not set.", true);
  // Every callback check walks the front from its start.
  do_reset_search();
  int status = do_check_incremental(begin, end);
  while (status == 1) {
    if (!handler_->on_pareto_point(begin, end, context_->opt_current_model())) return 1;
    status = do_check_incremental(begin, end);
  }
  if (status == 0) {
    OptSearch::reset(begin, end);
    return 1;
  }
  return status;
}

int ParetoLexEngine::do_check_incremental(Range begin, Range end) {
  const int depth = context_->opt_num_backtrack_points();
  try {
    context_->opt_push_backtrack_point();
    const int status =
        first_step_ ? do_first_pareto_search_step(begin, end) : do_pareto_search_step(begin, end);
    context_->opt_pop_backtrack_point();
    if (status == 1) {
      first_step_ = false;
      context_->opt_install_model(saved_model());
    } else {
      context_->opt_install_model(nullptr);
      do_reset_search();
    }
    return status;
  } catch (...) {
    try {
      while (context_->opt_num_backtrack_points() > depth) context_->opt_pop_backtrack_point();
    } catch (...) {
      // The error that left the engine is the one the caller must see.
    }
    do_reset_search();
    throw;
  }
}

int ParetoLexEngine::do_first_pareto_search_step(Range begin, Range end) {
  front_cut_ = tm_->true_term;
  if (end - begin == 1) {
    OptSearch::reset(begin, end);
    const int status = box_->check(begin, end);
    if (status == 1) save_model((*begin)->get_model());
    return status;
  }
  bounded_.clear();
  for (Range p = begin; p != end; ++p) {
    const Type* sort = TermManager::sort_of((*p)->get_objective()->get_term());
    if (!tm_->is_subtype(sort, tm_->real_type)) {
      throw Exception("pareto engine: unsupported objective type.", true);
    }
    bounded_.push_back(*p);
  }
  OptSearch::reset(bounded_.data(), bounded_.data() + bounded_.size());
  const int status = box_->check(bounded_.data(), bounded_.data() + bounded_.size());
  if (status != 1) return status;
  for (OptSearch* s : bounded_) {
    switch (s->get_state()) {
      case OptSearch::sat_optimal:
        break;
      case OptSearch::unknown:
        throw Exception("pareto optimization: failed to optimize objective.", true);
      case OptSearch::unsat:
        throw Exception("pareto optimization: unsat when sat was expected.", true);
      default:
        throw Exception("pareto optimization: partial/incomplete optimization unsupported.", true);
    }
    // The front of unbounded objectives is not enumerated by this engine.
    if (s->value_is_unbounded(OptSearch::optimum)) return -1;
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

const Term_* ParetoLexEngine::some_better_cut(Range begin, Range end) {
  ModelStore* m = context_->opt_current_model();
  const Term_* cut = tm_->false_term;
  for (Range p = begin; p != end; ++p) {
    const Term_* v = m->get_value((*p)->get_objective()->get_cost());
    cut = tm_->make_or(cut, (*p)->make_better_than(v));
  }
  return cut;
}

int ParetoLexEngine::do_find_pareto_front_model(Range begin, Range end) {
  // The objectives in the order they were given: the same input walks the
  // front in the same order.
  std::vector<OptSearch*> order(bounded_);
  context_->opt_assert_formula(front_cut_);
  OptSearch::reset(begin, end);
  const int status = lex_->check_pareto(order.data(), order.data() + order.size());
  if (status != 1) return status;
  for (Range p = begin; p != end; ++p) {
    if ((*p)->value_is_unbounded(OptSearch::optimum)) return -1;
  }
  ModelStore* m = context_->build_model_store(false);
  save_model(m);
  ModelStore::release(m);
  // Later points must beat this one somewhere.
  front_cut_ = tm_->make_and(front_cut_, some_better_cut(begin, end));
  return 1;
}

}  // namespace zelk::opt
