#include "solver/opt/lex_engine.hpp"

#include <string>
#include <vector>

#include "solver/base/configuration.hpp"
#include "solver/base/termination_test.hpp"
#include "solver/objectives/la_opt_search.hpp"
#include "solver/objectives/opt_context.hpp"
#include "solver/objectives/opt_search.hpp"
#include "solver/opt/fp_engines.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/theory/model_store.hpp"

namespace zelk::opt {

namespace {

const Term_* cost_value(ModelStore* model, const OptSearch* s) {
  return model->get_value(s->get_objective()->get_cost());
}

void close_unsat(Engine::Range begin, Engine::Range end) {
  for (Engine::Range p = begin; p != end; ++p) {
    (*p)->search_start();
    (*p)->search_step_unsat();
  }
}

}  // namespace

void LexEngine::install_saved_model() { context_->opt_install_model(saved_model()); }

int LexEngine::do_check(const std::function<int()>& search) {
  const int depth = context_->opt_num_backtrack_points();
  if (!context_->opt_config()->debug.solver_enabled) return -1;
  reset_model();
  try {
    context_->opt_push_backtrack_point();
    const int status = search();
    context_->opt_pop_backtrack_point();
    install_saved_model();
    return status;
  } catch (const TerminationTest::terminated&) {
    pop_to(depth);
    if (saved_model() != nullptr) install_saved_model();
    throw;
  } catch (...) {
    pop_to(depth);
    throw;
  }
}

// ---- Unified ------------------------------------------------------------------

int UniLexEngine::check(Range begin, Range end) {
  return do_check([&] { return do_lex_search(begin, end); });
}

int UniLexEngine::do_lex_search(Range begin, Range end) {
  const std::size_t n = static_cast<std::size_t>(end - begin);
  // Each model's cut has labels of its own: label k+1 lets objective k tie
  // when k+1 improves, and the last is false, so when all earlier objectives
  // tie the last one must improve. Labels shared between models would carry
  // an old model's demand on a later objective over to models that already
  // improved an earlier one, and cut off the optimum.
  std::vector<const Term_*> labels(n + 1, tm_->false_term);
  int status;
  while ((status = context_->opt_check()) == 1) {
    ModelStore* found = context_->build_model_store(false);
    save_model(found);
    ModelStore::release(found);
    if (improve_saved_model(begin, end) == -1) return -1;
    ModelStore* m = saved_model();
    for (std::size_t i = 0; i < n; ++i) {
      labels[i] = tm_->make_constant(
          tm_->make_unique_symbol(".unilex_" + std::to_string(i), tm_->bool_type));
    }
    if (n > 0) context_->opt_assert_formula(labels[0]);
    for (std::size_t k = 0; k < n; ++k) {
      const OptSearch* s = begin[k];
      const Term_* v = cost_value(m, s);
      // Inside the window of a limit every value stands for the limit, so
      // none is better than another: the objective stays in it and a later
      // one must improve.
      const Term_* kept =
          near_[k] != nullptr
              ? tm_->make_and(near_[k], labels[k + 1])
              : tm_->make_and(s->make_not_worse_than(v),
                              tm_->make_or(s->make_better_than(v), labels[k + 1]));
      context_->opt_assert_formula(tm_->make_or(tm_->make_not(labels[k]), kept));
    }
    if (n == 0) context_->opt_assert_formula(tm_->false_term);
  }
  // An undecided last check proves nothing about the last model.
  if (status == -1) return -1;
  if (saved_model() == nullptr) return status;
  install_saved_model();
  for (Range p = begin; p != end; ++p) {
    OptSearch* s = *p;
    s->search_start();
    const std::size_t k = static_cast<std::size_t>(p - begin);
    if (near_[k] != nullptr) {
      // The limit itself, not the stand-in this model happens to hold.
      static_cast<LaOptSearch*>(s)->candidate_optimum_store(limits_[k]);
    } else {
      s->candidate_optimum_store(cost_value(saved_model(), s));
    }
    s->search_step_sat(false);
    if (s->search_should_continue()) s->search_step_unsat();
  }
  return 1;
}

// Each model's cut asks for a lexicographically better one, but over Real
// objectives "better" may be ever smaller steps: strict cuts met by models
// an infinitesimal inside them approach a limit, the optimum or short of it,
// and never reach it. So each model is first improved as far as it goes,
// objective by objective, each one optimised with the ones before it held
// at the values reached: the cut of a model that attains every optimum is
// unsatisfiable, and the search ends with it. An optimum no model attains
// (strict) holds its objective in the window of the limit instead, where
// every value stands for the limit. An unbounded optimum stops the
// improvement there, and its objective goes on by model values alone.
int UniLexEngine::improve_saved_model(Range begin, Range end) {
  const std::size_t n = static_cast<std::size_t>(end - begin);
  near_.assign(n, nullptr);
  limits_.assign(n, la::DNumber());
  context_->opt_push_backtrack_point();
  int result = 1;
  for (Range p = begin; p != end; ++p) {
    OptSearch* s = *p;
    const int status = box_->check(p, p + 1);
    if (status != 1) {
      result = status;
      break;
    }
    if (s->value_is_unbounded(OptSearch::optimum)) break;
    save_model(s->get_model());
    const std::size_t k = static_cast<std::size_t>(p - begin);
    if (const Term_* near = s->make_near_strict_optimum()) {
      near_[k] = near;
      limits_[k] = static_cast<const LaOptSearch*>(s)->get_optimum();
      context_->opt_assert_formula(near);
      continue;
    }
    const Term_* v = cost_value(saved_model(), s);
    context_->opt_assert_formula(tm_->make_and(s->make_not_worse_than(v), s->make_not_better_than(v)));
  }
  context_->opt_pop_backtrack_point();
  // The searches report the final model only (see do_lex_search).
  OptSearch::reset(begin, end);
  install_saved_model();
  return result == -1 ? -1 : 1;
}

// ---- Iterated -----------------------------------------------------------------

int IteLexEngine::check(Range begin, Range end) {
  return do_check([&] { return do_lex_search(begin, end, false); });
}

int IteLexEngine::check_pareto(Range begin, Range end) {
  return do_check([&] { return do_lex_search(begin, end, true); });
}

const Term_* IteLexEngine::get_search_cut(OptSearch* search, bool only_not_worse) {
  ModelStore* m = context_->opt_current_model();
  if (m == nullptr) return nullptr;
  const Term_* v = cost_value(m, search);
  // The hint for the next objective comes before its optimum is known; if
  // that optimum turns out to be a limit no model attains, a hint at this
  // model's value would narrow the window the objective is then held in,
  // and the objectives after it would be optimised over whatever part of
  // the window this model happened to leave.
  if (only_not_worse) return search->make_not_worse_than_window_of(v);
  // A model's value for an optimum no model attains is one of many
  // stand-ins, each search path finding another; pinned there, the next
  // objectives would be optimised against whichever came up. They are
  // optimised against the limit itself instead.
  if (const Term_* near = search->make_near_strict_optimum()) return near;
  const Term_* not_better = search->make_not_better_than(v);
  return tm_->make_and(search->make_not_worse_than(v), not_better);
}

int IteLexEngine::do_lex_search(Range begin, Range end, bool pareto) {
  const int first = context_->opt_check();
  if (begin == end) return first;
  if (first == 0) {
    close_unsat(begin, end);
    return 0;
  }
  for (Range p = begin; p != end; ++p) {
    OptSearch* s = *p;
    const int status = box_->check(p, p + 1);
    if (status == -1) return -1;
    if (status == 0) {
      close_unsat(p + 1, end);
      return 0;
    }
    save_model(s->get_model());
    install_saved_model();
    // An infinite floating-point optimum is a value of the objective's sort
    // that the model attains, so it is pinned like any other; only an
    // optimum no model attains ends the walk.
    if (!pareto && s->value_is_unbounded(OptSearch::optimum) && !is_fp_objective(tm_, s)) {
      return 1;
    }
    if (const Term_* cut = get_search_cut(s, false)) context_->opt_assert_formula(cut);
    if (p + 1 != end) {
      if (const Term_* hint = get_search_cut(p[1], true)) context_->opt_assert_formula(hint);
    }
  }
  return 1;
}

}  // namespace zelk::opt
