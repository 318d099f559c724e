/*
 * Puts bytes into uniquely named files that a reader can open by path, and ends the process with a
 * message on stderr when a check fails. The ANML round trip joins the two: the printed text goes
 * into a second file, which is parsed again, and a null print or an error problem is a finding.
 */
#include "fuzz_support.hpp"

#include <unistd.h>

#include <cstring>
#include <filesystem>

namespace ruvex_fuzz {

TempFile::TempFile(std::string_view bytes) {
  const char* dir = std::getenv("TMPDIR");
  std::string pattern =
      std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/ruvex-fuzz-XXXXXX";
  // mkstemp replaces the X's in place, so `pattern` holds the real path only after this call.
  const int fd = mkstemp(pattern.data());
  if (fd < 0) finding("cannot make a temporary file", std::strerror(errno));
  path_ = pattern;
  std::size_t written = 0;
  // write may take fewer bytes than asked: if 4 of 10 go out, the next pass sends the remaining 6.
  while (written < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
    if (n <= 0) finding("cannot write a temporary file", std::strerror(errno));
    written += static_cast<std::size_t>(n);
  }
  close(fd);
}

TempFile::~TempFile() { std::remove(path_.c_str()); }

void finding(const std::string& what, const char* detail) {
  std::fprintf(stderr, "ruvex fuzz finding: %s: %s\n", what.c_str(),
               detail != nullptr ? detail : "");
  std::abort();
}

std::string last_error() {
  const char* message = ruvex_get_last_error_message();
  return message != nullptr ? message : "";
}

void check_anml_round_trip(ruvex_problem problem) {
  char* text = ruvex_problem_get_anml(problem);
  if (text == nullptr) finding("a problem that read cannot be printed", last_error().c_str());
  const TempFile printed(text);
  ruvex_env env = ruvex_env_new();
  ruvex_reset_error_message();
  ruvex_problem again = ruvex_parse_anml(env, printed.path());
  if (ruvex_problem_is_error(again)) {
    std::string detail = last_error() + "\n--- print ---\n" + text;
    std::free(text);
    finding("the print of a problem does not read back", detail.c_str());
  }
  std::free(text);
  ruvex_problem_destroy(again);
  ruvex_env_destroy(env);
}

}  // namespace ruvex_fuzz
