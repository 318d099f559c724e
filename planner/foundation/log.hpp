// The planner's log: a process-wide reporting level and output stream, and one
// object per log line. Level and stream are atomic, as threads planning in
// distinct environments read them side by side. Nothing is written until the log has been directed to a
// stream. Callers test the level first:
//
//   if (int(LogLevel::INFO) <= Log::reporting_level_) {
//     Log line(LogLevel::INFO);
//     line.stream() << "message";
//   }
//
// A line reads "- yyyy/mm/dd hh:mm:ss LEVEL: message".
#pragma once

#include <atomic>
#include <ctime>
#include <ostream>
#include <string>

namespace ruvex {

// Written to a stream, the current local date and time as
// "yyyy/mm/dd hh:mm:ss" (the year unpadded); the clock is read at each
// insertion.
struct print_time {};
std::ostream& operator<<(std::ostream& out, print_time);
// The same text for a given broken-down time.
std::ostream& write_time(std::ostream& out, const std::tm& time);

enum class LogLevel : int { NONE = 0, ERROR = 1, WARNING = 2, INFO = 3, DEBUG = 4, TRACE = 5 };

class Log {
 public:
  // Writes the line's prefix (date, time, level name) to the log stream.
  explicit Log(LogLevel level);
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;
  // Ends the line and flushes the stream.
  virtual ~Log();

  // The log stream, where the caller writes its message (a sink that discards
  // everything while the log has no stream).
  std::ostream& stream();

  static std::string to_string(LogLevel level);

  // A line of level L is written only when L <= reporting_level_ (0..5).
  static std::atomic<int> reporting_level_;
  // Null until the log is directed to a stream.
  static std::atomic<std::ostream*> stream_;
};

}  // namespace ruvex
