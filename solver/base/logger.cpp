/*
 * Tells whether a stream is a terminal, keeps the set of enabled section names, ends log messages
 * and draws the progress spinner. Enabling a section stores a heap copy of its name, which the set
 * owns until the section is disabled or the logger destroyed.
 */
#include "solver/base/logger.hpp"

#include <unistd.h>

#include <ext/stdio_filebuf.h>
#include <iostream>

namespace zelk {

namespace {

template <class Buf>
bool buffer_is_terminal(Buf* buf) {
  if (buf == nullptr) return false;
  // String streams and plain std::filebuf objects fail this cast, so they count as no terminal.
  auto* file = dynamic_cast<__gnu_cxx::stdio_filebuf<char>*>(buf);
  if (file == nullptr) return false;
  int fd = file->fd();
  return fd >= 0 && isatty(fd) != 0;
}

}  // namespace

bool is_terminal(const std::ostream& out) { return buffer_is_terminal(out.rdbuf()); }
bool is_terminal(const std::istream& in) { return buffer_is_terminal(in.rdbuf()); }

Logger::Logger() : out_(&std::cout) {}

Logger::~Logger() {
  for (const char* name : sections_) delete[] name;
}

void Logger::enable_section(const char* name) {
  if (sections_.find(name) != sections_.end()) return;
  std::size_t n = std::strlen(name);
  char* copy = new char[n + 1];
  std::memcpy(copy, name, n + 1);
  try {
    sections_.insert(copy);
  } catch (...) {
    delete[] copy;
    throw;
  }
}

void Logger::disable_section(const char* name) {
  auto it = sections_.find(name);
  if (it == sections_.end()) return;
  // The set's entry points at this text, so the entry has to go before the text is freed.
  const char* copy = *it;
  sections_.erase(it);
  delete[] copy;
}

bool Logger::section_enabled(const char* name) const {
  if (all_sections_) return true;
  if (name[0] == '\0') return true;
  if (sections_.empty()) return false;
  return sections_.find(name) != sections_.end();
}

Logger& Logger::operator<<(const EndLog&) {
  if (shown()) {
    *out_ << out_->widen('\n');
    out_->flush();
  }
  // The next value shown will then return the cursor first, so it overwrites the spinner
  // character.
  if (progress_on_) return_pending_ = true;
  cur_level_ = 0;
  section_muted_ = false;
  return *this;
}

Logger& Logger::operator<<(const FlushLog&) {
  if (shown()) out_->flush();
  cur_level_ = 0;
  section_muted_ = false;
  return *this;
}

Logger& Logger::operator<<(const TTYLog&) {
  // A later loglevel leaves a negative level alone, so the rest of the chain stays muted until
  // endlog or flushlog.
  if (!is_terminal(*out_)) cur_level_ = -1;
  return *this;
}

void Logger::show_interactive_progress() {
  if (!progress_on_ || !is_terminal(*out_)) return;
  *out_ << '\r' << spinner_[spinner_index_];
  out_->flush();
  if (++spinner_index_ > 3) spinner_index_ = 0;
}

void Logger::clear_interactive_progress() {
  if (is_terminal(*out_)) *out_ << '\r';
  return_pending_ = false;
}

}  // namespace zelk
