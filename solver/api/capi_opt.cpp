// The C functions of optilintova.h: objectives, the strategy, and the
// results of each objective after a check.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "optilintova.h"
#include "solver/api/capi_internal.hpp"
#include "solver/api/opt_environment.hpp"
#include "solver/dpll/maxsat_interface.hpp"
#include "solver/theory/model_store.hpp"

using namespace zelk;
using namespace zelk::capi;
using zelk::opt::OptEnvironment;
using zelk::opt::OptSearch;

namespace {

constexpr const char* kNotOptimizing = "optimizing version of environment required";

// An objective iterator holds a reference to each of its objectives, so
// that what it hands out stays valid for as long as it lives, also after the
// caller released its own handles or a pop released the environment's. The
// handles it hands out are its own, one for each objective (the caller
// never destroys them), and go with it.
class ObjectiveIterator {
 public:
  ObjectiveIterator(OptSearch* const* begin, OptSearch* const* end) {
    searches_.reserve(static_cast<std::size_t>(end - begin));
    for (; begin != end; ++begin) {
      if (*begin == nullptr) continue;
      (*begin)->keep();
      searches_.push_back(*begin);
    }
  }
  ~ObjectiveIterator() {
    for (void* handle : handles_) {
      if (handle != nullptr) forget_handle(handle, HandleKind::kObjective);
    }
    for (OptSearch* s : searches_) OptSearch::release(s);
  }
  ObjectiveIterator(const ObjectiveIterator&) = delete;
  ObjectiveIterator& operator=(const ObjectiveIterator&) = delete;

  // The next objective, or null at the end and once the environment is
  // gone (its objectives are all orphaned together), as a model iterator
  // fails once its model's environment is.
  OptSearch* peek() const {
    if (next_ == searches_.size() || searches_.front()->get_context() == nullptr) return nullptr;
    return searches_[next_];
  }
  // The handle of the next objective (null at the end, as peek says).
  void* take() {
    OptSearch* s = peek();
    if (s == nullptr) {
      next_ = searches_.size();
      return nullptr;
    }
    if (handles_.empty()) handles_.resize(searches_.size(), nullptr);
    void*& handle = handles_[next_];
    if (handle == nullptr) handle = remember_handle(HandleKind::kObjective, s, this);
    ++next_;
    return handle;
  }

  // Lent to a callback, which must not destroy it (the lending call owns
  // it); a refusal's message goes to `note`, the environment's.
  void lend(std::string* note) {
    lent_ = true;
    note_ = note;
  }
  bool lent() const { return lent_; }
  std::string* note() const { return note_; }

 private:
  std::vector<OptSearch*> searches_;
  std::vector<void*> handles_;  // handed out so far, by position
  std::size_t next_ = 0;
  bool lent_ = false;
  std::string* note_ = nullptr;
};

// The optimising environment of a record, or a refusal whose message goes
// to the record.
OptEnvironment& opt_env_of(EnvRecord& record) {
  auto* o = dynamic_cast<OptEnvironment*>(record.environment);
  if (o == nullptr) throw capi::error(kNotOptimizing);
  return *o;
}

// Why an objective handle cannot be used on the record's environment, or
// null when it can: objectives belong to the environment that made them, as
// terms do to their term manager (environments sharing a term manager share
// no objective), and one whose environment was destroyed keeps nothing but
// its state.
const char* objective_refusal(const OptSearch* s, const EnvRecord& record) {
  if (s == nullptr) return "invalid objective";
  const opt::OptContext* owner = s->get_context();
  if (owner == nullptr) return "objective of a destroyed environment";
  auto* e = dynamic_cast<OptEnvironment*>(record.environment);
  if (e == nullptr || owner != static_cast<const opt::OptContext*>(e)) {
    return "objective of another environment";
  }
  return nullptr;
}

OptSearch* search_of(zelk_objective o, const EnvRecord& record) {
  auto* s = object_of<OptSearch>(o.impl, HandleKind::kObjective, "an objective");
  if (const char* refusal = objective_refusal(s, record)) throw capi::error(refusal);
  return s;
}

// A new handle for the caller's reference to a search just made (the error
// objective for none).
zelk_objective objective_handle(OptSearch* s) {
  if (s == nullptr) return zelk_objective{nullptr};
  try {
    return zelk_objective{remember_handle(HandleKind::kObjective, s)};
  } catch (...) {
    OptSearch::release(s);
    throw;
  }
}

template <typename R, typename Body>
R with_opt_env(zelk_env env, R error_value, Body&& body) noexcept {
  return with_env(env, error_value, [&](EnvRecord& record) -> R {
    return body(record, opt_env_of(record));
  });
}

// with_opt_env for a call refused inside a callback (see with_env_alone).
template <typename R, typename Body>
R with_opt_env_alone(zelk_env env, R error_value, const char* function, Body&& body) noexcept {
  return with_env(env, error_value, [&](EnvRecord& record) -> R {
    OptEnvironment& e = opt_env_of(record);
    refuse_inside_callback(record, function);
    return body(record, e);
  });
}

zelk_objective make_single(zelk_env env, zelk_term t, bool maximize, bool is_signed) {
  return with_opt_env(env, zelk_objective{nullptr}, [&](EnvRecord&, OptEnvironment& e) {
    const Term_* term = term_of(t);
    return objective_handle(maximize ? e.make_maximize(term, "", is_signed)
                                     : e.make_minimize(term, "", is_signed));
  });
}

zelk_objective make_list(zelk_env env, size_t count, zelk_term* terms, bool minmax,
                         bool is_signed) {
  return with_opt_env(env, zelk_objective{nullptr}, [&](EnvRecord&, OptEnvironment& e) {
    const std::vector<const Term_*> list = terms_of(terms, count);
    return objective_handle(minmax ? e.make_minmax(list, "", is_signed)
                                   : e.make_maxmin(list, "", is_signed));
  });
}

// The frame of the six value functions, which ask the search alone.
template <typename Body>
int with_value(zelk_env env, zelk_objective o, Body&& body) noexcept {
  return with_env(env, -1, [&](EnvRecord& record) { return body(*search_of(o, record)); });
}

// Hands each Pareto point to the caller's callback.
class COptModelFoundHook : public OptModelFoundHook {
 public:
  COptModelFoundHook(zelk_opt_model_callback cb, void* data) : callback_(cb), data_(data) {}
  bool on_pareto_point(OptSearch* const* begin, OptSearch* const* end,
                       ModelStore* model) const override {
    if (callback_ == nullptr) {
      throw Exception("a model was found, but no zelk_opt_model_callback was set", true);
    }
    ObjectiveIterator objectives(begin, end);
    objectives.lend(model->failure_note());
    const LentTicket lent(HandleKind::kObjectiveIterator, &objectives);
    const LentModelIterator m(model);
    const Running running(*this, model->failure_note());
    return callback_(zelk_objective_iterator{lent.ticket()}, m.handle(), data_) != 0;
  }

  // While a walk runs the callback the handler must stay: its destroy is
  // refused then, with the message in `note`.
  bool running() const { return running_ > 0; }
  std::string* note() const { return note_; }

 private:
  class Running {
   public:
    Running(const COptModelFoundHook& hook, std::string* note)
        : hook_(hook), note_(hook.note_) {
      ++hook_.running_;
      hook_.note_ = note;
    }
    ~Running() {
      --hook_.running_;
      hook_.note_ = note_;
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

   private:
    const COptModelFoundHook& hook_;
    std::string* note_;
  };

  zelk_opt_model_callback callback_;
  void* data_;
  mutable int running_ = 0;
  mutable std::string* note_ = nullptr;
};

// The record behind a Pareto handler handle.
struct HandlerRecord {
  HandlerRecord(zelk_opt_model_callback cb, void* data) : hook(cb, data) {}
  COptModelFoundHook hook;
};

// Forwards the lemma-lifting engine's calls to the caller's record.
class ExternalMaxSATInterface : public dpll::MaxSatInterface {
 public:
  explicit ExternalMaxSATInterface(zelk_ext_maxsat_callbacks* record) : record_(record) {}
  void push_backtrackpoint() override {}
  void pop_backtrackpoint() override {}
  void add_soft_clause(int* literals, std::int64_t weight) override {
    record_->add_soft_clause(record_, literals, weight);
  }
  void add_hard_clause(int* literals, int flag) override {
    record_->add_hard_clause(record_, literals, flag);
  }
  std::int64_t solve() override { return record_->solve(record_); }
  int get_model_value(int variable) override { return record_->get_model_value(record_, variable); }

 private:
  zelk_ext_maxsat_callbacks* record_;
};

struct MaxSatRecord;

// An engine installed in one environment: forwards the search's calls to the
// engine and counts them, so that while one of the engine's functions runs
// its destroy is refused, the refusal kept in the environment running it
// (the engine's record would otherwise be freed under that very call).
class InstalledMaxSat : public dpll::MaxSatInterface {
 public:
  InstalledMaxSat(MaxSatRecord& record, std::string* note) : record_(record), note_(note) {}
  void push_backtrackpoint() override;
  void pop_backtrackpoint() override;
  void add_soft_clause(int* literals, std::int64_t weight) override;
  void add_hard_clause(int* literals, int flag) override;
  std::int64_t solve() override;
  int get_model_value(int variable) override;

 private:
  class Running;
  MaxSatRecord& record_;
  std::string* note_;
};

// The record behind an external MaxSAT engine handle.
struct MaxSatRecord {
  explicit MaxSatRecord(zelk_ext_maxsat_callbacks* callbacks) : engine(callbacks) {}
  ExternalMaxSATInterface engine;
  // One installation per environment it was installed in (by the
  // environment's address; a later installation there replaces it).
  std::map<const void*, std::unique_ptr<InstalledMaxSat>> installed;
  // The engine's functions running now, and where a refusal goes meanwhile.
  int running = 0;
  std::string* note = nullptr;
};

class InstalledMaxSat::Running {
 public:
  explicit Running(InstalledMaxSat& installed)
      : record_(installed.record_), outer_(installed.record_.note) {
    ++record_.running;
    record_.note = installed.note_;
  }
  ~Running() {
    --record_.running;
    record_.note = outer_;
  }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

 private:
  MaxSatRecord& record_;
  std::string* outer_;
};

void InstalledMaxSat::push_backtrackpoint() {
  const Running running(*this);
  record_.engine.push_backtrackpoint();
}
void InstalledMaxSat::pop_backtrackpoint() {
  const Running running(*this);
  record_.engine.pop_backtrackpoint();
}
void InstalledMaxSat::add_soft_clause(int* literals, std::int64_t weight) {
  const Running running(*this);
  record_.engine.add_soft_clause(literals, weight);
}
void InstalledMaxSat::add_hard_clause(int* literals, int flag) {
  const Running running(*this);
  record_.engine.add_hard_clause(literals, flag);
}
std::int64_t InstalledMaxSat::solve() {
  const Running running(*this);
  return record_.engine.solve();
}
int InstalledMaxSat::get_model_value(int variable) {
  const Running running(*this);
  return record_.engine.get_model_value(variable);
}

// The objects behind the handles that the functions without an environment
// take: the error handle and anything that is no live handle of the kind
// give null.
ObjectiveIterator* objective_iterator_of(zelk_objective_iterator it) {
  return object_or_null<ObjectiveIterator>(it.impl, HandleKind::kObjectiveIterator);
}

// A new handle for a record just made; the record is deleted when no handle
// can be made.
template <typename Handle, typename Record>
Handle new_handle(HandleKind kind, std::unique_ptr<Record> record) {
  Handle made{remember_handle(kind, record.get())};
  record.release();
  return made;
}

}  // namespace

extern "C" {

zelk_objective zelk_make_minimize(zelk_env env, zelk_term t) {
  return make_single(env, t, false, false);
}
zelk_objective zelk_make_minimize_signed(zelk_env env, zelk_term t) {
  return make_single(env, t, false, true);
}
zelk_objective zelk_make_maximize(zelk_env env, zelk_term t) {
  return make_single(env, t, true, false);
}
zelk_objective zelk_make_maximize_signed(zelk_env env, zelk_term t) {
  return make_single(env, t, true, true);
}
zelk_objective zelk_make_minmax(zelk_env env, size_t count, zelk_term* terms) {
  return make_list(env, count, terms, true, false);
}
zelk_objective zelk_make_minmax_signed(zelk_env env, size_t count, zelk_term* terms) {
  return make_list(env, count, terms, true, true);
}
zelk_objective zelk_make_maxmin(zelk_env env, size_t count, zelk_term* terms) {
  return make_list(env, count, terms, false, false);
}
zelk_objective zelk_make_maxmin_signed(zelk_env env, size_t count, zelk_term* terms) {
  return make_list(env, count, terms, false, true);
}

int zelk_assert_objective(zelk_env env, zelk_objective o) {
  return with_env(env, -1, [&](EnvRecord& record) {
    if (o.impl == nullptr) throw capi::error("invalid objective");
    OptEnvironment& e = opt_env_of(record);
    refuse_inside_callback(record, "zelk_assert_objective");
    e.assert_optsearch(search_of(o, record));
    return 0;
  });
}

void zelk_destroy_objective(zelk_env env, zelk_objective o) {
  if (o.impl == nullptr) return;
  EnvRecord* record = env_record(env);
  const void* lender = nullptr;
  auto* s = static_cast<OptSearch*>(live_record(o.impl, HandleKind::kObjective, &lender));
  if (s == nullptr) {
    guarded(record, 0, [&]() -> int { refuse_kind(o.impl, "an objective"); });
    return;
  }
  // The iterator that handed the handle out holds the reference behind it.
  if (lender != nullptr) {
    store_error(record,
                "zelk_destroy_objective refused: the objective was handed out by an objective "
                "iterator, which keeps it");
    return;
  }
  // An orphan has nobody else to go through: the handle's reference is
  // released whatever environment comes with it.
  if (s->get_context() == nullptr) {
    forget_handle(o.impl, HandleKind::kObjective);
    OptSearch::release(s);
    return;
  }
  if (record == nullptr) return;
  auto* e = dynamic_cast<OptEnvironment*>(record->environment);
  if (e == nullptr) return;
  if (const char* refusal = objective_refusal(s, *record)) {
    store_error(record, refusal);
    return;
  }
  forget_handle(o.impl, HandleKind::kObjective);
  e->destroy_optsearch(s);
}

int zelk_assert_soft_formula(zelk_env env, zelk_term formula, zelk_term weight, const char* id) {
  return with_opt_env_alone(
      env, -1, "zelk_assert_soft_formula", [&](EnvRecord&, OptEnvironment& e) {
        // A null identifier names the same group as "".
        const std::string name = id == nullptr ? std::string() : std::string(id);
        e.assert_soft_formula(term_of(formula), term_of(weight), name);
        return 0;
      });
}

zelk_pareto_model_handler zelk_create_pareto_model_handler(zelk_opt_model_callback callback,
                                                           void* user_data) {
  return guarded(nullptr, zelk_pareto_model_handler{nullptr}, [&] {
    return new_handle<zelk_pareto_model_handler>(
        HandleKind::kParetoHandler, std::make_unique<HandlerRecord>(callback, user_data));
  });
}

void zelk_destroy_pareto_model_handler(zelk_pareto_model_handler h) {
  auto* handler = object_or_null<HandlerRecord>(h.impl, HandleKind::kParetoHandler);
  if (handler == nullptr) return;
  if (handler->hook.running()) {
    store_error(handler->hook.note(),
                "zelk_destroy_pareto_model_handler is not allowed inside a callback of the "
                "handler");
    return;
  }
  forget_handle(h.impl, HandleKind::kParetoHandler);
  delete handler;
}

int zelk_set_pareto_model_handler(zelk_env env, zelk_pareto_model_handler h) {
  return with_opt_env_alone(env, -1, "zelk_set_pareto_model_handler",
                            [&](EnvRecord&, OptEnvironment& e) {
                              if (h.impl == nullptr)
                                throw capi::error("invalid Pareto model handler");
                              e.set_pareto_model_handler(
                                  &object_of<HandlerRecord>(h.impl, HandleKind::kParetoHandler,
                                                            "a Pareto model handler")
                                       ->hook);
                              return 0;
                            });
}

int zelk_unset_pareto_model_handler(zelk_env env) {
  return with_opt_env_alone(env, -1, "zelk_unset_pareto_model_handler",
                            [&](EnvRecord&, OptEnvironment& e) {
                              e.set_pareto_model_handler(nullptr);
                              return 0;
                            });
}

zelk_ext_maxsat_engine zelk_create_ext_maxsat_engine(zelk_ext_maxsat_callbacks* callbacks) {
  if (callbacks == nullptr) return zelk_ext_maxsat_engine{nullptr};
  return guarded(nullptr, zelk_ext_maxsat_engine{nullptr},
                 [&] {
                   return new_handle<zelk_ext_maxsat_engine>(
                       HandleKind::kMaxSatEngine, std::make_unique<MaxSatRecord>(callbacks));
                 });
}

void zelk_destroy_ext_maxsat_engine(zelk_ext_maxsat_engine m) {
  auto* record = object_or_null<MaxSatRecord>(m.impl, HandleKind::kMaxSatEngine);
  if (record != nullptr && record->running > 0) {
    store_error(record->note,
                "zelk_destroy_ext_maxsat_engine is not allowed inside a callback of the engine");
    return;
  }
  delete static_cast<MaxSatRecord*>(forget_handle(m.impl, HandleKind::kMaxSatEngine));
}

int zelk_set_ext_maxsat_engine(zelk_env env, zelk_ext_maxsat_engine m) {
  return with_opt_env_alone(env, -1, "zelk_set_ext_maxsat_engine",
                            [&](EnvRecord& record, OptEnvironment& e) {
                              if (m.impl == nullptr)
                                throw capi::error("invalid external maxsat engine");
                              auto* engine = object_of<MaxSatRecord>(
                                  m.impl, HandleKind::kMaxSatEngine, "an external MaxSAT engine");
                              auto installed =
                                  std::make_unique<InstalledMaxSat>(*engine, &record.last_error);
                              e.set_maxsat_interface(installed.get());
                              engine->installed[&e] = std::move(installed);
                              return 0;
                            });
}

int zelk_unset_ext_maxsat_engine(zelk_env env) {
  return with_opt_env_alone(env, -1, "zelk_unset_ext_maxsat_engine",
                            [&](EnvRecord&, OptEnvironment& e) {
                              e.set_maxsat_interface(nullptr);
                              return 0;
                            });
}

int zelk_set_opt_priority(zelk_env env, int priority) {
  return with_opt_env_alone(env, -1, "zelk_set_opt_priority", [&](EnvRecord&, OptEnvironment& e) {
    if (priority < 0 || priority > 2) throw capi::error("Invalid optimization priority");
    e.get_config_record().optimization.priority = priority;
    return 0;
  });
}

zelk_objective_iterator zelk_create_objective_iterator(zelk_env env) {
  return with_opt_env(env, zelk_objective_iterator{nullptr}, [&](EnvRecord&, OptEnvironment& e) {
    return new_handle<zelk_objective_iterator>(
        HandleKind::kObjectiveIterator,
        std::make_unique<ObjectiveIterator>(e.optsearch_begin(), e.optsearch_end()));
  });
}

int zelk_objective_iterator_has_next(zelk_objective_iterator it) {
  ObjectiveIterator* r = objective_iterator_of(it);
  return r != nullptr && r->peek() != nullptr ? 1 : 0;
}

int zelk_objective_iterator_next(zelk_objective_iterator it, zelk_objective* out) {
  ObjectiveIterator* r = objective_iterator_of(it);
  if (r == nullptr || out == nullptr) return -1;
  try {
    void* handle = r->take();
    if (handle == nullptr) return -1;
    *out = zelk_objective{handle};
    return 0;
  } catch (...) {
    return -1;
  }
}

void zelk_destroy_objective_iterator(zelk_objective_iterator it) {
  ObjectiveIterator* r = objective_iterator_of(it);
  if (r == nullptr) return;
  if (r->lent()) {
    store_error(r->note(),
                "zelk_destroy_objective_iterator is not allowed inside a callback on the iterator "
                "handed to it");
    return;
  }
  forget_handle(it.impl, HandleKind::kObjectiveIterator);
  delete r;
}

int zelk_load_objective_model(zelk_env env, zelk_objective o) {
  return with_opt_env_alone(env, -1, "zelk_load_objective_model",
                            [&](EnvRecord& record, OptEnvironment& e) {
                              e.load_objective_model(search_of(o, record), false);
                              return 0;
                            });
}

int zelk_objective_result(zelk_env env, zelk_objective o) {
  EnvRecord* record = env_record(env);
  // The answer -1 of a refusal is also "no answer yet": the message tells
  // them apart. An orphan keeps its state, and answers with any environment
  // handle; so does a live objective given with the error handle, which
  // names no environment it could belong to.
  if (o.impl == nullptr) {
    store_error(record, "invalid objective");
    return -1;
  }
  auto* s = object_or_null<OptSearch>(o.impl, HandleKind::kObjective);
  if (s == nullptr) {
    return guarded(record, -1, [&]() -> int { refuse_kind(o.impl, "an objective"); });
  }
  if (record != nullptr && s->get_context() != nullptr) {
    if (const char* refusal = objective_refusal(s, *record)) {
      store_error(record, refusal);
      return -1;
    }
  }
  switch (s->get_state()) {
    case OptSearch::sat_partial:
      return 1;
    case OptSearch::sat_approx:
      return 2;
    case OptSearch::sat_optimal:
      return 3;
    case OptSearch::unsat:
      return 0;
    default:
      return -1;
  }
}

zelk_term zelk_objective_get_term(zelk_env env, zelk_objective o) {
  return with_env(env, zelk_term{nullptr}, [&](EnvRecord& record) {
    return term_handle(search_of(o, record)->get_objective()->get_term());
  });
}

int zelk_objective_get_type(zelk_env env, zelk_objective o) {
  return with_env(env, 0, [&](EnvRecord& record) {
    const opt::Objective* obj = search_of(o, record)->get_objective();
    if (obj == nullptr) throw capi::error("invalid objective");
    if (obj->minimizing()) return -1;
    if (obj->maximizing()) return 1;
    throw capi::error("invalid objective type");
  });
}

int zelk_objective_value_is_unbounded(zelk_env env, zelk_objective o, int code) {
  return with_value(env, o, [&](OptSearch& s) { return s.value_is_unbounded(code) ? 1 : 0; });
}

int zelk_objective_value_is_plus_inf(zelk_env env, zelk_objective o, int code) {
  return with_value(env, o, [&](OptSearch& s) { return s.value_is_plus_inf(code) ? 1 : 0; });
}

int zelk_objective_value_is_minus_inf(zelk_env env, zelk_objective o, int code) {
  return with_value(env, o, [&](OptSearch& s) { return s.value_is_minus_inf(code) ? 1 : 0; });
}

int zelk_objective_value_is_strict(zelk_env env, zelk_objective o, int code) {
  return with_value(env, o, [&](OptSearch& s) { return s.value_is_strict(code) ? 1 : 0; });
}

int zelk_objective_value_get_epsilon(zelk_env env, zelk_objective o, int code) {
  return with_value(env, o, [&](OptSearch& s) { return s.value_get_epsilon(code); });
}

zelk_term zelk_objective_value_term(zelk_env env, zelk_objective o, int code, zelk_term inf,
                                    zelk_term eps) {
  return with_env(env, zelk_term{nullptr}, [&](EnvRecord& record) {
    const Term_* i = inf.impl != nullptr ? term_of(inf) : nullptr;
    const Term_* e = eps.impl != nullptr ? term_of(eps) : nullptr;
    return term_handle(search_of(o, record)->value_to_term(code, i, e));
  });
}

zelk_model zelk_objective_get_model(zelk_env env, zelk_objective o) {
  return with_env(env, zelk_model{nullptr}, [&](EnvRecord& record) {
    ModelStore* m = search_of(o, record)->get_model();
    if (m == nullptr) {
      store_error(&record, "no model available");
      return zelk_model{nullptr};
    }
    return capi::model_handle(m);
  });
}

char* zelk_objective_get_search_stats(zelk_env env, zelk_objective o) {
  EnvRecord* record = env_record(env);
  auto* s = object_or_null<OptSearch>(o.impl, HandleKind::kObjective);
  // No message here: a refused objective gives the null text alone.
  if (record == nullptr || objective_refusal(s, *record) != nullptr) return nullptr;
  try {
    return copy_text(s->to_str());
  } catch (...) {
    return nullptr;
  }
}

}  // extern "C"
