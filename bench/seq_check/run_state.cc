// What the calls of the sequence being run share with the watchdog and the
// crash handler: the stop request, the time limits and the text to save.
#include "seq_check.hpp"

namespace seqc {

std::string counts_text(const Stats& stats) {
  std::string out;
  for (const auto& kv : stats.checks) out += "check " + kv.first + " " + std::to_string(kv.second) + "\n";
  long total = 0;
  for (const auto& kv : stats.findings) {
    out += "finding-count " + kv.first + " " + std::to_string(kv.second) + "\n";
    total += kv.second;
  }
  out += "findings " + std::to_string(total) + "\n";
  for (const auto& kv : stats.notes) out += "note " + std::to_string(kv.second) + " " + kv.first + "\n";
  return out;
}

StopState g_stop;
double g_timeout = 5.0, g_grace = 5.0, g_hard = 60.0;
// The end of the minimiser's time budget (0: none). The calls of a trial
// are stopped there too: a cut-down sequence may make every check run to
// its timeout, and a trial of many such checks would hold the minimiser
// minutes past its budget.
std::atomic<int64_t> g_budget_end_ns{0};
// A peer solver's command (the script's path is appended), or empty.
std::string g_peer;

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

int termination_test(void*) {
  const int64_t d = g_stop.deadline_ns.load();
  if (d != 0 && now_ns() >= d) {
    g_stop.requested = 1;
    return 1;
  }
  return 0;
}

// The watchdog saves the sequence being run when a call never returns.
std::mutex g_current_mutex;
std::string g_current_text, g_out_dir = "seq_check_failures";

// A crash of the process saves the sequence being run and prints the
// counts of the sequences run before it, in the summary's form (only
// write(2) and data prepared beforehand: the handler runs in a broken
// process).
std::string g_crash_path, g_crash_note, g_crash_counts;

extern "C" void on_crash(int sig) {
  int fd = open(g_crash_path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  if (fd >= 0) {
    ssize_t w = write(fd, g_current_text.data(), g_current_text.size());
    (void)w;
    close(fd);
  }
  ssize_t w = write(1, g_crash_counts.data(), g_crash_counts.size());
  w = write(1, g_crash_note.data(), g_crash_note.size());
  (void)w;
  signal(sig, SIG_DFL);
  raise(sig);
}

void arm_crash_saver(const std::string& text, uint64_t seed) {
  std::lock_guard<std::mutex> lock(g_current_mutex);
  g_current_text = text;
  g_crash_path = g_out_dir + "/crash-seed" + std::to_string(seed) + ".seq";
  g_crash_note = "finding crash seed " + std::to_string(seed) + ": the process died; saved " + g_crash_path + "\n";
}

std::string trimmed(std::string s, size_t n) {
  for (char& c : s)
    if (c == '\n') c = ' ';
  if (s.size() > n) s = s.substr(0, n) + "...";
  return s;
}

}  // namespace seqc
