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
  if (name.compare(0, 20, "debug.api_call_trace") == 0) return;
  line(out, name, value);
}

ApiTracer::~ApiTracer() = default;

void ApiTracer::write(const Pending& p, bool flush) {
  out->write(p.text.data(), static_cast<std::streamsize>(p.text.size()));
  if (flush) out->flush();
}

void ApiTracer::not_traced(const Pending& p, const char* operation, const std::string& why) {
  for (const Term_* t : p.terms) written_terms_.erase(t);
  undo(p);
  write_not_traced(operation, why);
  out->flush();
}

std::string ApiTracer::local_time_text() {
  const std::time_t now = std::time(nullptr);
  const struct tm local = get_local_time(&now);
  char text[255];
  const std::size_t n = std::strftime(text, sizeof(text), "%c", &local);
  return std::string(text, n);
}

}  // namespace zelk
