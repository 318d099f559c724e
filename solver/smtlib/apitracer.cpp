#include "solver/smtlib/apitracer.hpp"

#include <ctime>

#include "solver/base/resource_usage.hpp"

namespace zelk {

ApiTracer::~ApiTracer() = default;

std::string ApiTracer::local_time_text() {
  const std::time_t now = std::time(nullptr);
  const struct tm local = get_local_time(&now);
  char text[255];
  const std::size_t n = std::strftime(text, sizeof(text), "%c", &local);
  return std::string(text, n);
}

}  // namespace zelk
