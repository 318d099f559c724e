// Models of the environment: the model store made after a satisfiable check,
// its release, and the value queries.
#include <algorithm>
#include <vector>

#include "solver/api/environment.hpp"
#include "solver/smtlib/apitracer.hpp"
#include "solver/theory/model_store.hpp"
#include "solver/theory/theory_manager.hpp"

namespace zelk {

void Environment::reset_model() {
  model_gone_reason_.clear();
  std::erase_if(detached_models_, [](ModelStore* s) {
    if (s->refcount() > 1) return false;
    ModelStore::release(s);
    return true;
  });
  if (model_store_ == nullptr) return;
  ModelStore* store = model_store_;
  model_store_ = nullptr;
  if (store->refcount() == 1) {
    ModelStore::release(store);
    return;
  }
  // A store let go before and installed again (an optimiser's saved model)
  // is listed already, with one reference for the list: listed twice, its
  // count could never come down to the list's one, and it would live, with
  // its full tables, as long as the environment.
  if (std::find(detached_models_.begin(), detached_models_.end(), store) != detached_models_.end()) {
    ModelStore::release(store);
    return;
  }
  // A handle holds the store: it must answer without the components, which
  // change from now on or are about to be destroyed.
  try {
    detached_models_.push_back(store);
  } catch (...) {
    store->detach(ModelStore::Detach::kTermsGone, "model no longer available: out of memory");
    ModelStore::release(store);
    throw;
  }
  store->detach(ModelStore::Detach::kEnginesGone, "model no longer available");
}

void Environment::orphan_models(const char* reason, bool environment_gone) {
  auto tell = [&](ModelStore* s) {
    s->detach(ModelStore::Detach::kTermsGone, reason);
    if (environment_gone) s->set_failure_note(nullptr);
  };
  for (ModelStore* s : detached_models_) tell(s);
  // A store a handle still holds stays listed while the environment lives:
  // its failures are written into this environment's message, and the
  // environment's destruction must still reach it to stop that.
  std::erase_if(detached_models_, [environment_gone](ModelStore* s) {
    if (!environment_gone && s->refcount() > 1) return false;
    ModelStore::release(s);
    return true;
  });
  if (model_store_ == nullptr) return;
  ModelStore* store = model_store_;
  model_store_ = nullptr;
  tell(store);
  const bool listed =
      std::find(detached_models_.begin(), detached_models_.end(), store) != detached_models_.end();
  if (environment_gone || listed || store->refcount() == 1) {
    ModelStore::release(store);
    return;
  }
  try {
    detached_models_.push_back(store);
  } catch (...) {
    // Unlisted, it must never write into this environment again.
    store->set_failure_note(nullptr);
    ModelStore::release(store);
    throw;
  }
}

void Environment::make_model_store() {
  reset_model();
  if (!config_.model_generation && !config_.bool_model_generation) return;
  model_store_ = new ModelStore(term_manager_, rewrite_stack_.get(), free_coder_.get(), dpll_.get(),
                                config_.model_generation ? theory_manager_.get() : nullptr,
                                polarity_checker_.get(), normalizer_.get());
  model_store_->set_termination_test(termination_test_);
  model_store_->set_logger(&logger_);
  model_store_->set_failure_note(model_failure_note_);
}

void Environment::compute_model() {
  if (config_.model_generation) {
    for (const Term_* f : assertion_stack_) {
      if (f != nullptr) model_store_->add_formula(f);
    }
  }
  model_store_->compute();
}

void Environment::require_model() {
  if (model_store_ == nullptr) {
    throw error(model_gone_reason_.empty() ? "model generation not enabled" : model_gone_reason_);
  }
  if (model_store_->state() == 0) compute_model();
}

ModelStore* Environment::build_model_store(bool fresh) {
  if (fresh) reset_model();
  if (model_store_ == nullptr) make_model_store();
  require_model();
  model_store_->keep();
  return model_store_;
}

void Environment::install_model_store(ModelStore* m) {
  reset_model();
  model_store_ = m;
  if (m != nullptr) m->keep();
}

const Term_* Environment::get_model_value(const Term_* t) {
  if (api_tracer_ != nullptr) api_tracer_->trace_get_model_value(t);
  require_model();
  return model_store_->get_value(t);
}

ModelStore::ModelIterator Environment::model_begin() {
  if (api_tracer_ != nullptr) api_tracer_->trace_get_model();
  require_model();
  return model_store_->begin();
}

ModelStore::ModelIterator Environment::model_end() {
  require_model();
  return model_store_->end();
}

}  // namespace zelk
