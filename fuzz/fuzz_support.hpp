// What the reader fuzz targets share: inputs go to the readers through
// temporary files, as a caller's files would, and a problem that reads is
// printed and its print read back in a fresh environment; a print that does
// not read back is a finding like a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ruvex.h"

namespace ruvex_fuzz {

// A temporary file holding given bytes, removed with the object.
class TempFile {
 public:
  explicit TempFile(std::string_view bytes);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
};

// Stops the run with the message: the fuzzer records the input.
[[noreturn]] void finding(const std::string& what, const char* detail);

// The last error message as text ("" when none is pending).
std::string last_error();

// Prints `problem` as ANML and reads the print back in a fresh environment.
void check_anml_round_trip(ruvex_problem problem);

}  // namespace ruvex_fuzz
