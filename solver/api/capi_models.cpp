// The C functions over models: values, model handles and iterators.
#include <memory>

#include "solver/api/capi_internal.hpp"
#include "solver/theory/model_store.hpp"

using namespace zelk;
using namespace zelk::capi;

namespace {

// An iterator handle: the current position, then the end, and a counted
// reference to the store, so that the iterator outlives the environment's
// next check or reset (its store then answers from its own tables) and
// fails, without touching freed memory, once the store's terms are gone.
struct CModelIterator {
  CModelIterator(ModelStore* s, ModelStore::ModelIterator b, ModelStore::ModelIterator e)
      : store(s), current(b), end(e) {
    store->keep();
  }
  ~CModelIterator() { ModelStore::release(store); }
  CModelIterator(const CModelIterator&) = delete;
  CModelIterator& operator=(const CModelIterator&) = delete;

  ModelStore* store;
  ModelStore::ModelIterator current;
  ModelStore::ModelIterator end;
  // Lent to a callback: the call that lent it destroys it when the callback
  // returns, so the callback's own destroy would free it under that call.
  bool lent = false;
};

}  // namespace

// A new iterator record over the store's pairs, with its first pair computed.
zelk_model_iterator capi::make_model_iterator(ModelStore* store, bool lent) {
  ModelStore::ModelIterator begin = store->begin();
  auto it = std::make_unique<CModelIterator>(store, begin, store->end());
  if (it->current != it->end) *it->current;
  it->lent = lent;
  zelk_model_iterator made{remember_handle(HandleKind::kModelIterator, it.get())};
  it.release();
  return made;
}

void capi::release_lent_model_iterator(zelk_model_iterator i) {
  delete static_cast<CModelIterator*>(forget_handle(i.impl, HandleKind::kModelIterator));
}

// A new model handle holding its own reference to the store.
zelk_model capi::model_handle(ModelStore* store) {
  zelk_model made{remember_handle(HandleKind::kModel, store)};
  store->keep();
  return made;
}

namespace {

// Model handles and iterators take no environment: the error handle and a
// handle of another kind have no model to keep a message in, and give the
// error value alone.
ModelStore* model_of(zelk_model m) { return object_or_null<ModelStore>(m.impl, HandleKind::kModel); }
CModelIterator* iterator_of(zelk_model_iterator i) {
  return object_or_null<CModelIterator>(i.impl, HandleKind::kModelIterator);
}

// Runs `body` guarded for a call on a model handle: a store whose terms are
// gone refuses at once (its term manager may be freed); otherwise only terms
// of the store's term manager are accepted. A failure's message goes to the
// environment the model comes from, while that environment exists.
template <typename R, typename Body>
R with_model(ModelStore* store, R error_value, Body&& body) noexcept {
  if (store == nullptr) return error_value;
  return guarded_into(store->failure_note(), error_value, [&]() -> R {
    store->check_answerable();
    AcceptingManagerScope scope(store->get_term_manager());
    return body();
  });
}

// A Boolean-only store ("bool_model_generation" alone) answers the search's
// value of an atom it assigned, and any other term with the term itself,
// which is no value: the interface refuses that as a model it was not asked
// to make.
const Term_* checked_value(const ModelStore& store, const Term_* t, const Term_* value) {
  if (!store.with_theories() && value == t && !store.is_good_model_value(value)) {
    throw error(
        "model generation not enabled (with \"bool_model_generation\" alone only the Boolean "
        "atoms the search assigned have values)");
  }
  return value;
}

}  // namespace

extern "C" {

zelk_term zelk_get_model_value(zelk_env env, zelk_term t) {
  return with_env(env, zelk_term{nullptr}, [&](EnvRecord& record) {
    const Term_* term = term_of(t);
    const Term_* value = record.environment->get_model_value(term);
    return term_handle(checked_value(*record.environment->get_model_store(), term, value));
  });
}

zelk_model_iterator zelk_create_model_iterator(zelk_env env) {
  return with_env(env, zelk_model_iterator{nullptr}, [](EnvRecord& record) {
    record.environment->model_begin();
    return capi::make_model_iterator(record.environment->get_model_store());
  });
}

zelk_model zelk_get_model(zelk_env env) {
  return with_env(env, zelk_model{nullptr}, [](EnvRecord& record) {
    ModelStore* store = record.environment->get_model_store();
    if (store == nullptr) {
      // A collection that took the model names itself, as the model's own
      // handles do.
      const std::string& gone = record.environment->get_model_gone_reason();
      store_error(&record, gone.empty() ? "no model available" : gone.c_str());
      return zelk_model{nullptr};
    }
    if (store->state() == 0) record.environment->compute_model();
    return capi::model_handle(store);
  });
}

void zelk_destroy_model(zelk_model m) {
  // The error handle, and one destroyed before, hold no reference.
  ModelStore::release(static_cast<ModelStore*>(forget_handle(m.impl, HandleKind::kModel)));
}

zelk_term zelk_model_eval(zelk_model m, zelk_term t) {
  ModelStore* store = model_of(m);
  return with_model(store, zelk_term{nullptr}, [&]() {
    const Term_* term = term_of(t);
    return term_handle(checked_value(*store, term, store->get_value(term)));
  });
}

zelk_model_iterator zelk_model_create_iterator(zelk_model m) {
  ModelStore* store = model_of(m);
  return with_model(store, zelk_model_iterator{nullptr},
                    [&]() { return capi::make_model_iterator(store); });
}

int zelk_model_iterator_has_next(zelk_model_iterator i) {
  CModelIterator* it = iterator_of(i);
  if (it == nullptr) return 0;
  // A store whose terms are gone has no next pair either: a loop on this
  // answer ends where zelk_model_iterator_next starts failing.
  return with_model(it->store, 0, [&]() { return it->current != it->end ? 1 : 0; });
}

int zelk_model_iterator_next(zelk_model_iterator i, zelk_term* t, zelk_term* v) {
  CModelIterator* it = iterator_of(i);
  if (it == nullptr) return -1;
  return with_model(it->store, -1, [&]() {
    // Refused before the end is looked at: a loop that passes no places
    // would otherwise read -1 as the end of the model.
    if (t == nullptr || v == nullptr) throw error(kNullOutText);
    if (it->current == it->end) return -1;
    const ModelStore::TermValue& pair = *it->current;
    *t = term_handle(pair.first);
    *v = term_handle(pair.second);
    ++it->current;
    return 0;
  });
}

void zelk_destroy_model_iterator(zelk_model_iterator i) {
  CModelIterator* it = iterator_of(i);
  if (it == nullptr) return;
  if (it->lent) {
    store_error(it->store->failure_note(),
                "zelk_destroy_model_iterator is not allowed inside a callback on the iterator "
                "handed to it");
    return;
  }
  forget_handle(i.impl, HandleKind::kModelIterator);
  delete it;
}

}  // extern "C"
