/*
 * Holds what the tracers of both languages share: turning option values into text, naming the
 * solver's own symbols, and finishing a traced call. A call's text is composed in a Pending first,
 * so it reaches the output whole or a comment takes its place. Names given out are remembered in
 * the tracer, so a symbol keeps one name throughout the trace.
 */
#include "solver/smtlib/apitracer.hpp"

#include <ctime>
#include <ostream>
#include <sstream>

#include "solver/base/resource_usage.hpp"

namespace zelk {

void TracedOptionPrinter::operator()(std::ostream& out, const std::string& name, bool value) const {
  traced(out, name, value ? "true" : "false");
}

void TracedOptionPrinter::operator()(std::ostream& out, const std::string& name, int value) const {
  traced(out, name, std::to_string(value));
}

void TracedOptionPrinter::operator()(std::ostream& out, const std::string& name,
                                     unsigned int value) const {
  traced(out, name, std::to_string(value));
}

void TracedOptionPrinter::operator()(std::ostream& out, const std::string& name,
                                     double value) const {
  std::ostringstream text;
  text << value;
  traced(out, name, text.str());
}

void TracedOptionPrinter::operator()(std::ostream& out, const std::string& name,
                                     const std::string& value) const {
  traced(out, name, value);
}

void TracedOptionPrinter::traced(std::ostream& out, const std::string& name,
                                 const std::string& value) const {
  // Compares the first 20 characters, the length of the literal, so a longer name that starts with
  // it is left out too; a shorter name compares unequal and is written.
  if (name.compare(0, 20, "debug.api_call_trace") == 0) return;
  line(out, name, value);
}

ApiTracer::~ApiTracer() = default;

std::string ApiTracer::declared_name(const Symbol* symbol) {
  const char* own = symbol->get_name();
  if (own[0] != '.') return own;
  auto known = declared_names_.find(symbol);
  if (known != declared_names_.end()) return known->second;
  const std::string base = std::string("internal") + own;
  std::string name = base;
  // Both tables are searched because a name given out here goes into replay_names_ and not into
  // the signature. For ".x" the candidates are internal.x, internal.x_1, internal.x_2 and so on,
  // until neither table has one.
  for (unsigned long k = 1; tm->signature->get_symbol(name.c_str()) != nullptr ||
                            replay_names_.find(name) != replay_names_.end();
       ++k) {
    name = base + "_" + std::to_string(k);
  }
  replay_names_.insert(name);
  return declared_names_.insert({symbol, name}).first->second;
}

// A tracer without an optimising dialect writes none of these.
void ApiTracer::trace_make_minimize(const opt::OptSearch*, const Term_*, const std::string&, bool) {}
void ApiTracer::trace_make_maximize(const opt::OptSearch*, const Term_*, const std::string&, bool) {}
void ApiTracer::trace_make_minmax(const opt::OptSearch*, const std::vector<const Term_*>&,
                                  const std::string&, bool) {}
void ApiTracer::trace_make_maxmin(const opt::OptSearch*, const std::vector<const Term_*>&,
                                  const std::string&, bool) {}
void ApiTracer::trace_assert_optsearch(const opt::OptSearch*) {}
void ApiTracer::trace_assert_soft_formula(const Term_*, const Term_*, const std::string&) {}
void ApiTracer::trace_destroy_optsearch(const opt::OptSearch*) {}
void ApiTracer::trace_load_objective_model(int) {}
void ApiTracer::trace_load_objective_model(const opt::OptSearch*) {}
void ApiTracer::trace_get_objectives() {}

void ApiTracer::write(const Pending& p, bool flush) {
  out->write(p.text.data(), static_cast<std::streamsize>(p.text.size()));
  if (flush) out->flush();
}

void ApiTracer::not_traced(const Pending& p, const char* operation, const std::string& why) {
  // The terms were marked written while the call was composed; unmarking them lets a later call
  // define them again. The composed text is dropped with p.
  for (const Term_* t : p.terms) written_terms_.erase(t);
  undo(p);
  write_not_traced(operation, why);
  out->flush();
}

std::string ApiTracer::local_time_text() {
  const std::time_t now = std::time(nullptr);
  const struct tm local = get_local_time(&now);
  char text[255];
  // strftime returns 0 when the text does not fit and then leaves the buffer's contents
  // unspecified, so the string is built from n and not from a terminator.
  const std::size_t n = std::strftime(text, sizeof(text), "%c", &local);
  return std::string(text, n);
}

}  // namespace zelk
