// The solver's levelled, sectioned logger.
//
// A message is one chain streamed into a Logger: the call operator with a
// section name ("ENV", "DPLL", ...), a `loglevel`, the values, and `endlog`.
// The section test fixes whether the whole chain is muted, the level
// manipulator its level, and every value repeats the cheap test (not muted,
// level between 0 and the verbosity) before any formatting, so a suppressed
// message costs a few comparisons per value. Ending a message always puts the
// logger back to level 0, unmuted.
//
// On a terminal the logger can also show a one-character progress spinner;
// the next written value then first returns the cursor so the message
// overwrites it. Only a stream over a C stdio file buffer whose descriptor is
// a terminal counts as one (`is_terminal`).
#pragma once

#include <cstring>
#include <istream>
#include <ostream>

#include "solver/base/hashtable.hpp"

namespace zelk {

struct loglevel {
  explicit loglevel(int l) : level(l) {}
  int level;
};
struct EndLog {};
struct FlushLog {};
struct TTYLog {};

// Each source file that logs has its own copies of the two ending constants.
static const EndLog endlog;
static const FlushLog flushlog;

bool is_terminal(const std::ostream& out);
bool is_terminal(const std::istream& in);

class Logger {
 public:
  struct StrEq {
    bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) == 0; }
  };

  Logger();
  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  void set_verbosity(int v) { verbosity_ = v; }
  int get_verbosity() const { return verbosity_; }
  void set_stream(std::ostream& out) { out_ = &out; }
  std::ostream& get_stream() const { return *out_; }

  void enable_section(const char* name);
  void disable_section(const char* name);
  bool section_enabled(const char* name) const;
  void enable_all_sections(bool on) { all_sections_ = on; }

  // Starts a message of `section`: muted unless that section is enabled.
  Logger& operator()(const char* section) {
    section_muted_ = !section_enabled(section);
    return *this;
  }

  Logger& operator<<(const loglevel& l) {
    if (cur_level_ >= 0) cur_level_ = l.level;
    return *this;
  }
  Logger& operator<<(const EndLog&);
  Logger& operator<<(const FlushLog&);
  Logger& operator<<(const TTYLog&);

  template <class T>
  Logger& operator<<(const T& value) {
    if (shown()) {
      if (return_pending_) clear_interactive_progress();
      *out_ << value;
    }
    return *this;
  }

  void enable_interactive_progress(bool on) { progress_on_ = on; }
  bool interactive_progress_enabled() const { return progress_on_; }
  void show_interactive_progress();
  void clear_interactive_progress();

 private:
  bool shown() const { return !section_muted_ && cur_level_ >= 0 && cur_level_ <= verbosity_; }

  int verbosity_ = 0;
  int cur_level_ = 0;  // -1: muted because the stream is not a terminal
  std::ostream* out_;
  hsh::HashSet<const char*, hsh::hash<const char*>, StrEq> sections_;
  bool section_muted_ = false;
  bool all_sections_ = false;
  bool progress_on_ = false;
  bool return_pending_ = false;
  char spinner_[4] = {'-', '\\', '|', '/'};
  int spinner_index_ = 0;
};

}  // namespace zelk
