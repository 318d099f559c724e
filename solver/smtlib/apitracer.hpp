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
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "solver/base/configuration.hpp"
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

class ApiTracer {
 public:
  ApiTracer(Configuration* config, TermManager* tm, std::ostream* out)
      : config(config), tm(tm), out(out) {}
  virtual ~ApiTracer();
  ApiTracer(const ApiTracer&) = delete;
  ApiTracer& operator=(const ApiTracer&) = delete;

  virtual void trace_type_declaration(const Type* sort) = 0;
  virtual void trace_symbol_declaration(const Symbol* symbol) = 0;
  virtual void trace_push_backtrack_point() = 0;
  virtual void trace_pop_backtrack_point() = 0;
  virtual void trace_assert_formula(const Term_* formula) = 0;
  virtual void trace_check() = 0;
  virtual void trace_check_allsat(const std::vector<const Term_*>& important) = 0;
  virtual void trace_check_with_assumptions(const std::vector<TheoryLit>& assumptions) = 0;
  virtual void trace_reset_assertions() = 0;
  virtual void trace_new_interpolation_group() = 0;
  virtual void trace_set_interpolation_group(int group) = 0;
  virtual void trace_get_interpolant(const std::vector<int>& groups_of_a) = 0;
  virtual void trace_get_unsat_core() = 0;
  virtual void trace_get_unsat_assumptions() = 0;
  virtual void trace_get_model() = 0;
  virtual void trace_get_model_value(const Term_* term) = 0;

 protected:
  // The current local time in the C library's "%c" form ("" if none).
  static std::string local_time_text();

  Configuration* config;
  TermManager* tm;
  std::ostream* out;
};

}  // namespace zelk
