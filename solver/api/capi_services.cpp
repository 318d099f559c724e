// The C functions over whole terms and whole model sets: all-SAT
// enumeration, simplification, existential quantification, substitution,
// garbage collection and visits with a caller's callback.
#include <cstddef>
#include <functional>
#include <vector>

#include "solver/api/capi_internal.hpp"
#include "solver/api/opt_environment.hpp"
#include "solver/dpll/allsat_hook.hpp"
#include "solver/terms/term_visitor.hpp"

using namespace zelk;
using namespace zelk::capi;

namespace zelk {

// The caller's visit callback as a term-visitor callback: the C statuses
// continue, skip and stop become the visitor's codes 2, 1 and 0; any other
// status stops.
struct CTermVisitorCallback {
  zelk_env env;
  zelk_visit_term_callback callback;
  void* user_data;

  int visit(const Term_* t, bool preorder) {
    switch (callback(env, capi::term_handle(t), preorder ? 1 : 0, user_data)) {
      case ZELK_VISIT_CONTINUE: return 2;
      case ZELK_VISIT_SKIP: return 1;
      default: return 0;
    }
  }
};

// The caller's all-SAT callback as the environment's hook: each model is
// handed over as an array of terms, an atom false in the model as its
// negation.
class CAllSatModelFoundHook : public AllSatModelFoundHook {
 public:
  CAllSatModelFoundHook(EnvRecord& record, zelk_all_sat_model_callback callback, void* user_data)
      : record_(record), callback_(callback), user_data_(user_data) {}

  bool operator()(const std::vector<TheoryLit>& model) const override {
    TermManager& tm = record_.tm();
    terms_.clear();
    for (TheoryLit l : model) {
      terms_.push_back(capi::term_handle(l.sign() ? tm.make_not(l.atom()) : l.atom()));
    }
    return callback_(terms_.data(), static_cast<int>(terms_.size()), user_data_) != 0;
  }

 private:
  capi::EnvRecord& record_;
  zelk_all_sat_model_callback callback_;
  void* user_data_;
  mutable std::vector<zelk_term> terms_;
};

// The caller's diversification callback as the environment's hook: each
// model is lent as an iterator handle for the length of the call.
class CModelFoundHook : public ModelFoundHook {
 public:
  CModelFoundHook(EnvRecord& record, zelk_diversify_model_callback callback, void* user_data)
      : record_(record), callback_(callback), user_data_(user_data) {}

  bool operator()(ModelStore::ModelIterator, ModelStore::ModelIterator) const override {
    const capi::LentModelIterator it(record_.environment->get_model_store());
    return callback_(it.handle(), user_data_) != 0;
  }

 private:
  capi::EnvRecord& record_;
  zelk_diversify_model_callback callback_;
  void* user_data_;
};

}  // namespace zelk

namespace {

// Lends the record's visit marks for the length of one call, or leaves them
// to the outer call that holds them; the previous state comes back on every
// way out.
class VisitMarksLoan {
 public:
  explicit VisitMarksLoan(EnvRecord& record) : record_(record), was_free_(record.visit_marks_free) {
    record_.visit_marks_free = false;
  }
  ~VisitMarksLoan() { record_.visit_marks_free = was_free_; }
  VisitMarksLoan(const VisitMarksLoan&) = delete;
  VisitMarksLoan& operator=(const VisitMarksLoan&) = delete;

  // The marks to use: the record's when they were free, else null.
  std::vector<bool>* marks() const { return was_free_ ? &record_.visit_marks : nullptr; }

 private:
  EnvRecord& record_;
  bool was_free_;
};

}  // namespace

namespace {

// Clears an environment's part in a shared collection on every way out.
class SharedCollectionScope {
 public:
  SharedCollectionScope(Environment* env, const Environment::SharedCollection* c) : env_(env) {
    env_->set_shared_collection(c);
  }
  ~SharedCollectionScope() { env_->set_shared_collection(nullptr); }
  SharedCollectionScope(const SharedCollectionScope&) = delete;
  SharedCollectionScope& operator=(const SharedCollectionScope&) = delete;

 private:
  Environment* env_;
};

// A collection in the owner of a term manager that other environments
// share. Their assertions, backtrack points, objectives and soft formulas
// are held terms as much as the owner's: each sharer in turn lets its
// components go and adds its roots, the owner frees what no one reaches,
// and every environment then rebuilds its components, the last sharer
// first. Their models are told that their terms were collected, as the
// owner's are. A sharer in the middle of a call (this one made from its
// callback) has components that must not go: refused.
void collect_with_sharers(EnvRecord& owner, const hsh::HashSet<const Term_*>& keep) {
  bool traced = false;
  for (const EnvRecord* s : owner.sharers) {
    if (s->calls_running > 0) {
      throw error(
          "zelk_gc_env is not allowed while a call runs on an environment that shares the term "
          "manager");
    }
    if (s->environment->get_api_tracer() != nullptr) traced = true;
  }
  using Roots = std::vector<const Term_*>;
  using Symbols = std::vector<const Symbol*>;
  using Types = std::vector<const Type*>;
  Environment::SharedCollection outer;
  // A sharer's trace refers to every term it has seen: nothing is freed,
  // and only the owner's components are rebuilt, as a sharer's own
  // collection would do.
  outer.frees = !traced;
  std::function<void(std::size_t, Roots&, Symbols&, Types&)> step =
      [&](std::size_t i, Roots& roots, Symbols& symbols, Types& types) {
        if (i == owner.sharers.size()) {
          owner.environment->collect_unreachable(roots, symbols, types);
          return;
        }
        Environment::SharedCollection inner;
        inner.relay = [&, i](Roots& more, Symbols& more_symbols, Types& more_types) {
          roots.insert(roots.end(), more.begin(), more.end());
          symbols.insert(symbols.end(), more_symbols.begin(), more_symbols.end());
          types.insert(types.end(), more_types.begin(), more_types.end());
          step(i + 1, roots, symbols, types);
        };
        Environment* sharer = owner.sharers[i]->environment;
        SharedCollectionScope scope(sharer, &inner);
        const hsh::HashSet<const Term_*> none;
        opt::gc(sharer, none);
      };
  outer.relay = [&](Roots& roots, Symbols& symbols, Types& types) {
    step(0, roots, symbols, types);
  };
  SharedCollectionScope scope(owner.environment, &outer);
  opt::gc(owner.environment, keep);
}

}  // namespace

extern "C" {

int zelk_all_sat(zelk_env env, zelk_term* important, size_t n, zelk_all_sat_model_callback callback,
                 void* user_data) {
  return deciding(env, -1, "zelk_all_sat", [&](EnvRecord& record) {
    std::vector<const Term_*> atoms = terms_of(important, n);
    if (callback == nullptr) throw error("null callback where an all-SAT callback is required");
    CAllSatModelFoundHook hook(record, callback, user_data);
    const int r = record.environment->allsat(hook, atoms);
    // An optimisation that stays undecided enumerates nothing: the answer
    // is a failure, and its reason the last error message.
    const std::string& reason = record.environment->get_unknown_reason();
    if (r == -1 && !reason.empty()) store_error(&record, reason.c_str());
    return r;
  });
}

int zelk_solve_diversify(zelk_env env, zelk_term* terms, size_t n,
                         zelk_diversify_model_callback callback, void* user_data) {
  return deciding(env, -1, "zelk_solve_diversify", [&](EnvRecord& record) {
    std::vector<const Term_*> diversifiers = terms_of(terms, n);
    if (callback == nullptr) {
      throw error("null callback where a diversification callback is required");
    }
    CModelFoundHook hook(record, callback, user_data);
    opt::set_pareto_walks_aside(record.environment);
    // Its checks go down from the assertions as they stand: what the
    // caller recorded above the soft-formula ties goes under them first.
    opt::leave_stale_ties(record.environment);
    return record.environment->diversify(hook, diversifiers);
  });
}

zelk_term zelk_simplify(zelk_env env, zelk_term formula, zelk_term* to_protect, size_t n) {
  return with_env_alone(env, zelk_term{nullptr}, "zelk_simplify", [&](EnvRecord& record) {
    const Term_* f = term_of(formula);
    bool toplevel = to_protect != nullptr;
    std::vector<const Term_*> kept =
        toplevel ? terms_of(to_protect, n) : std::vector<const Term_*>();
    return term_handle(record.environment->simplify(f, kept, toplevel));
  });
}

zelk_term zelk_existentially_quantify(zelk_env env, zelk_term t, zelk_term* to_quantify, size_t n) {
  return with_env(env, zelk_term{nullptr}, [&](EnvRecord& record) {
    const Term_* formula = term_of(t);
    std::vector<const Term_*> constants = terms_of(to_quantify, n);
    TermManager& tm = record.tm();
    // Only a constant stands for a value the formula may be read over; any
    // other term would be substituted as if it were one.
    for (const Term_* c : constants) {
      if (c->get_arity() != 0 || !tm.is_constant(c->get_symbol())) {
        throw error("only uninterpreted constants can be quantified: " + c->to_shallow_str());
      }
    }
    return term_handle(tm.existentially_quantify(formula, constants));
  });
}

zelk_term zelk_apply_substitution(zelk_env env, zelk_term t, size_t n, zelk_term* to_subst,
                                  zelk_term* values) {
  return with_env(env, zelk_term{nullptr}, [&](EnvRecord& record) {
    const Term_* term = term_of(t);
    std::vector<const Term_*> from = terms_of(to_subst, n);
    std::vector<const Term_*> to = terms_of(values, n);
    Environment::TermMap map;
    for (size_t i = 0; i < n; ++i) map[from[i]] = to[i];
    VisitMarksLoan loan(record);
    if (loan.marks() != nullptr) {
      return term_handle(record.environment->apply_substitution(term, map, *loan.marks()));
    }
    const Environment::TermMap& fixed = map;
    return term_handle(record.environment->apply_substitution(term, fixed));
  });
}

int zelk_gc_env(zelk_env env, zelk_term* tokeep, size_t n) {
  return with_env_alone(env, -1, "zelk_gc_env", [&](EnvRecord& record) {
    hsh::HashSet<const Term_*> keep;
    for (const Term_* k : terms_of(tokeep, n)) keep.insert(k);
    if (record.sharers.empty()) {
      // An optimising environment keeps its objectives and soft formulas.
      opt::gc(record.environment, keep);
    } else {
      collect_with_sharers(record, keep);
    }
    return 0;
  });
}

int zelk_visit_term(zelk_env e, zelk_term t, zelk_visit_term_callback func, void* user_data) {
  return with_env(e, -1, [&](EnvRecord& record) {
    const Term_* term = term_of(t);
    if (func == nullptr) throw error("null callback where a visit callback is required");
    CTermVisitorCallback callback{e, func, user_data};
    VisitMarksLoan loan(record);
    TermVisitor<CTermVisitorCallback> visitor(callback, true, loan.marks());
    visitor.visit(term, true);
    return 0;
  });
}

}  // extern "C"
