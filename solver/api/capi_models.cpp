// The C functions over models: values, model handles and iterators.
#include "solver/api/capi_internal.hpp"
#include "solver/theory/model_store.hpp"

using namespace zelk;
using namespace zelk::capi;

namespace {

// An iterator handle: the current position, then the end.
struct CModelIterator {
  ModelStore::ModelIterator current;
  ModelStore::ModelIterator end;
};

// A new iterator record over [begin, end), with its first pair computed.
zelk_model_iterator capi_make_iterator(ModelStore::ModelIterator begin,
                                       ModelStore::ModelIterator end) {
  auto* it = new CModelIterator{begin, end};
  try {
    if (it->current != it->end) *it->current;
  } catch (...) {
    delete it;
    throw;
  }
  return zelk_model_iterator{it};
}

}  // namespace

extern "C" {

zelk_term zelk_get_model_value(zelk_env env, zelk_term t) {
  return with_env(env, zelk_term{nullptr}, [&](EnvRecord& record) {
    return term_handle(record.environment->get_model_value(term_of(t)));
  });
}

zelk_model_iterator zelk_create_model_iterator(zelk_env env) {
  return with_env(env, zelk_model_iterator{nullptr}, [](EnvRecord& record) {
    ModelStore::ModelIterator begin = record.environment->model_begin();
    return capi_make_iterator(begin, record.environment->model_end());
  });
}

zelk_model zelk_get_model(zelk_env env) {
  return with_env(env, zelk_model{nullptr}, [](EnvRecord& record) {
    ModelStore* store = record.environment->get_model_store();
    if (store == nullptr) {
      store_error(&record, "no model available");
      return zelk_model{nullptr};
    }
    if (store->state() == 0) record.environment->compute_model();
    store->keep();
    return zelk_model{store};
  });
}

void zelk_destroy_model(zelk_model m) {
  // The error handle holds no reference.
  ModelStore::release(static_cast<ModelStore*>(m.impl));
}

zelk_term zelk_model_eval(zelk_model m, zelk_term t) {
  auto* store = static_cast<ModelStore*>(m.impl);
  if (store == nullptr) return zelk_term{nullptr};
  return guarded(nullptr, zelk_term{nullptr},
                 [&]() { return term_handle(store->get_value(term_of(t))); });
}

zelk_model_iterator zelk_model_create_iterator(zelk_model m) {
  auto* store = static_cast<ModelStore*>(m.impl);
  if (store == nullptr) return zelk_model_iterator{nullptr};
  return guarded(nullptr, zelk_model_iterator{nullptr}, [&]() {
    ModelStore::ModelIterator begin = store->begin();
    return capi_make_iterator(begin, store->end());
  });
}

int zelk_model_iterator_has_next(zelk_model_iterator i) {
  auto* it = static_cast<CModelIterator*>(i.impl);
  return it != nullptr && it->current != it->end ? 1 : 0;
}

int zelk_model_iterator_next(zelk_model_iterator i, zelk_term* t, zelk_term* v) {
  auto* it = static_cast<CModelIterator*>(i.impl);
  if (it == nullptr || it->current == it->end || t == nullptr || v == nullptr) return -1;
  return guarded(nullptr, -1, [&]() {
    const ModelStore::TermValue& pair = *it->current;
    *t = term_handle(pair.first);
    *v = term_handle(pair.second);
    ++it->current;
    return 0;
  });
}

void zelk_destroy_model_iterator(zelk_model_iterator i) {
  delete static_cast<CModelIterator*>(i.impl);
}

}  // extern "C"
