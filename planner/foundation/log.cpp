#include "planner/foundation/log.hpp"

#include <ctime>
#include <iomanip>
#include <streambuf>

namespace ruvex {

int Log::reporting_level_ = 1;
std::ostream* Log::stream_ = nullptr;

namespace {

// A stream that discards what is written, for lines written while the log has
// no stream.
class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
};

std::ostream& null_stream() {
  static NullBuffer buffer;
  static std::ostream out(&buffer);
  return out;
}

}  // namespace

std::ostream& write_time(std::ostream& out, const std::tm& time) {
  const char fill = out.fill('0');
  out.width(0);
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
  if (stream_ == nullptr) return;
  *stream_ << "- " << print_time{} << ' ' << to_string(level) << ": ";
}

Log::~Log() {
  if (stream_ == nullptr) return;
  *stream_ << '\n';
  stream_->flush();
}

std::ostream& Log::stream() { return stream_ == nullptr ? null_stream() : *stream_; }

std::string Log::to_string(LogLevel level) {
  static const char* const names[] = {"NONE", "ERROR", "WARNING", "INFO", "DEBUG", "TRACE"};
  const int i = static_cast<int>(level);
  return (i >= 0 && i <= 5) ? names[i] : "";
}

}  // namespace ruvex
