/*
 * A line object writes its prefix when constructed and its newline when destroyed, with the
 * caller's message in between. Each step loads the shared stream pointer anew; while it is null,
 * prefix and newline are skipped and the message goes to a per-thread sink.
 */
#include "planner/foundation/log.hpp"

#include <ctime>
#include <iomanip>
#include <streambuf>

namespace ruvex {

std::atomic<int> Log::reporting_level_{1};
std::atomic<std::ostream*> Log::stream_{nullptr};

namespace {

// A stream that discards what is written, for lines written while the log has
// no stream; one per thread, as writing sets the stream's own state.
class NullBuffer : public std::streambuf {
 protected:
  // Returning the character instead of EOF reports success, so the sink's stream stays good.
  int overflow(int c) override { return c; }
};

std::ostream& null_stream() {
  static thread_local NullBuffer buffer;
  static thread_local std::ostream out(&buffer);
  return out;
}

}  // namespace

std::ostream& write_time(std::ostream& out, const std::tm& time) {
  const char fill = out.fill('0');
  // A width left pending by the caller would otherwise pad the year with zeros.
  out.width(0);
  // Years count from 1900 and months from 0: 124 and 0 print as 2024/01.
  out << (time.tm_year + 1900) << '/' << std::setw(2) << (time.tm_mon + 1) << '/' << std::setw(2)
      << time.tm_mday << ' ' << std::setw(2) << time.tm_hour << ':' << std::setw(2) << time.tm_min
      << ':' << std::setw(2) << time.tm_sec;
  out.fill(fill);
  return out;
}

std::ostream& operator<<(std::ostream& out, print_time) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return write_time(out, local);
}

Log::Log(LogLevel level) {
  std::ostream* out = stream_;
  if (out == nullptr) return;
  *out << "- " << print_time{} << ' ' << to_string(level) << ": ";
}

Log::~Log() {
  std::ostream* out = stream_;
  if (out == nullptr) return;
  *out << '\n';
  out->flush();
}

std::ostream& Log::stream() {
  std::ostream* out = stream_;
  return out == nullptr ? null_stream() : *out;
}

std::string Log::to_string(LogLevel level) {
  static const char* const names[] = {"NONE", "ERROR", "WARNING", "INFO", "DEBUG", "TRACE"};
  const int i = static_cast<int>(level);
  return (i >= 0 && i <= 5) ? names[i] : "";
}

}  // namespace ruvex
