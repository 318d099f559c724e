// The API tracers: a record of the public calls made on one environment, as
// a script that replays them (an SMT-LIB v2 script or a C program).
//
// An environment makes at most one tracer, from "debug.api_call_trace", when
// it is constructed; it owns the tracer and its output and destroys the
// tracer first. Each traced operation of the environment calls one trace
// operation: before its own work when the call is to be recorded even if it
// then fails (push, pop, reset, checks and queries), after it when only a
// successful call is recorded (declarations, assertions). While a tracer is
// attached the environment collects no terms, so the terms, symbols and sorts
// a tracer has seen stay valid; tracers keep them, and term identifiers,
// from call to call.
//
// Tracing never makes a call fail: what a tracer cannot write (a sort or
// symbol without a form in its language, a term the printer refuses) becomes
// a comment in the trace, and nothing of that call counts as written, so a
// later call writes it again or comments it again. Output is flushed after
// every traced call but declarations.
//
// The two tracers share that skeleton here: the list of traced calls, the
// pending text of one call and the running of a call (traced). Each writes
// the calls in its own language and keeps its own record of what it wrote.
#pragma once

#include <exception>
#include <iosfwd>
#include <string>
#include <vector>

#include "solver/base/configuration.hpp"
#include "solver/base/hashtable.hpp"
#include "solver/base/configuration_setter.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/terms/theory_lit.hpp"

namespace zelk {

// Passes each option of a configuration dump to `line` as text, leaving out
// the tracing options themselves, so that a replayed trace does not trace
// itself. The two tracers differ only in the line they write.
class TracedOptionPrinter : public ConfigurationSetter::ConfigEntryPrinter {
 public:
  void operator()(std::ostream& out, const std::string& name, bool value) const override;
  void operator()(std::ostream& out, const std::string& name, int value) const override;
  void operator()(std::ostream& out, const std::string& name, unsigned int value) const override;
  void operator()(std::ostream& out, const std::string& name, double value) const override;
  void operator()(std::ostream& out, const std::string& name,
                  const std::string& value) const override;

 protected:
  virtual void line(std::ostream& out, const std::string& name, const std::string& value) const = 0;

 private:
  void traced(std::ostream& out, const std::string& name, const std::string& value) const;
};

// The traced calls: name and parameter list. Every tracer writes each of them.
#define ZELK_TRACED_CALLS(X)                                                   \
  X(trace_type_declaration, (const Type* sort))                                \
  X(trace_symbol_declaration, (const Symbol* symbol))                          \
  X(trace_push_backtrack_point, ())                                            \
  X(trace_pop_backtrack_point, ())                                             \
  X(trace_assert_formula, (const Term_* formula))                              \
  X(trace_check, ())                                                           \
  X(trace_check_allsat, (const std::vector<const Term_*>& important))          \
  X(trace_diversify, (const std::vector<const Term_*>& terms))                 \
  X(trace_check_with_assumptions, (const std::vector<TheoryLit>& assumptions)) \
  X(trace_reset_assertions, ())                                                \
  X(trace_new_interpolation_group, ())                                         \
  X(trace_set_interpolation_group, (int group))                                \
  X(trace_get_interpolant, (const std::vector<int>& groups_of_a))              \
  X(trace_get_unsat_core, ())                                                  \
  X(trace_get_unsat_assumptions, ())                                           \
  X(trace_get_model, ())                                                       \
  X(trace_get_model_value, (const Term_* term))

// What a tracer's class declares for the list.
#define ZELK_OVERRIDE_TRACED_CALL(name, params) void name params override;

namespace opt {
class OptSearch;
}

class ApiTracer {
 public:
  ApiTracer(Configuration* config, TermManager* tm, std::ostream* out)
      : config(config), tm(tm), out(out) {}
  virtual ~ApiTracer();
  ApiTracer(const ApiTracer&) = delete;
  ApiTracer& operator=(const ApiTracer&) = delete;

#define ZELK_DECLARE_TRACED_CALL(name, params) virtual void name params = 0;
  ZELK_TRACED_CALLS(ZELK_DECLARE_TRACED_CALL)
#undef ZELK_DECLARE_TRACED_CALL

  // ---- Calls of the optimising environment (a plain run makes none) ------
  // They are written whether or not the ordinary calls are suppressed.
  virtual void trace_make_minimize(const opt::OptSearch* search, const Term_* term,
                                   const std::string& id, bool is_signed);
  virtual void trace_make_maximize(const opt::OptSearch* search, const Term_* term,
                                   const std::string& id, bool is_signed);
  virtual void trace_make_minmax(const opt::OptSearch* search,
                                 const std::vector<const Term_*>& terms, const std::string& id,
                                 bool is_signed);
  virtual void trace_make_maxmin(const opt::OptSearch* search,
                                 const std::vector<const Term_*>& terms, const std::string& id,
                                 bool is_signed);
  virtual void trace_assert_optsearch(const opt::OptSearch* search);
  virtual void trace_destroy_optsearch(const opt::OptSearch* search);
  virtual void trace_load_objective_model(int index);
  virtual void trace_load_objective_model(const opt::OptSearch* search);
  virtual void trace_get_objectives();
  // A soft formula with its weight (null for none) in the group `id`.
  virtual void trace_assert_soft_formula(const Term_* formula, const Term_* weight,
                                         const std::string& id);
  // While set, the ordinary calls write nothing: the optimising environment
  // keeps the calls it makes itself out of the trace.
  void trace_ignore(bool ignore) { enabled_ = !ignore; }
  bool tracing() const { return enabled_; }

 protected:
  // What one call composes before it is written, and what it recorded as
  // written: the sorts it named or declared, the symbols it declared and the
  // terms it wrote, which a failed call takes back.
  struct Pending {
    std::string text;
    std::vector<const Type*> sorts;
    std::vector<const Symbol*> symbols;
    std::vector<const Term_*> terms;
  };

  // Runs `compose` into a pending call and writes it (flushed when `flush`),
  // or, when it raises, undoes what it recorded and writes the tracer's
  // comment that `operation` was not traced instead.
  template <class F>
  void traced(const char* operation, bool flush, F&& compose) {
    if (!enabled_) return;
    Pending p;
    try {
      compose(p);
    } catch (const std::exception& e) {
      not_traced(p, operation, e.what());
      return;
    }
    write(p, flush);
  }
  // Runs `write(t)` on every subterm t of `term` not written yet, children
  // before parents, once t is marked written and recorded in `p`.
  template <class F>
  void write_unwritten(Pending& p, const Term_* term, F&& write) {
    std::vector<const Term_*> stack{term};
    while (!stack.empty()) {
      const Term_* t = stack.back();
      if (is_written(t)) {
        stack.pop_back();
        continue;
      }
      bool pushed = false;
      for (std::size_t i = 0, n = t->get_arity(); i < n; ++i) {
        const Term_* c = t->get_child(i);
        if (!is_written(c)) {
          stack.push_back(c);
          pushed = true;
        }
      }
      if (pushed) continue;
      stack.pop_back();
      written_terms_.insert(t);
      p.terms.push_back(t);
      write(t);
    }
  }
  bool is_written(const Term_* t) const { return written_terms_.find(t) != written_terms_.end(); }

  // Runs `compose` as a traced call even while the ordinary calls are
  // suppressed.
  template <class F>
  void traced_always(const char* operation, F&& compose) {
    const bool saved = enabled_;
    enabled_ = true;
    traced(operation, true, compose);
    enabled_ = saved;
  }

  // Forgets what a failed call recorded besides its written terms.
  virtual void undo(const Pending& p) = 0;
  // The comment standing for a call that could not be written, with `why`.
  virtual void write_not_traced(const char* operation, const std::string& why) = 0;

  // The current local time in the C library's "%c" form ("" if none).
  static std::string local_time_text();

  // The name a replay declares `symbol` under: its own, except for the
  // solver's symbols (a leading full stop, which no caller's declaration
  // may take; they reach a trace with the soft formulas' encodings), which
  // get one of their own that no symbol had when the trace first named it.
  std::string declared_name(const Symbol* symbol);

  Configuration* config;
  TermManager* tm;
  std::ostream* out;

 private:
  void write(const Pending& p, bool flush);
  void not_traced(const Pending& p, const char* operation, const std::string& why);

  // Every term written for the tracer's life (its definition or its label
  // stands in the output).
  hsh::HashSet<const Term_*> written_terms_;
  bool enabled_ = true;
  hsh::HashMap<const Symbol*, std::string> declared_names_;
  hsh::HashSet<std::string> replay_names_;
};

}  // namespace zelk
