#pragma once
// A standard output stream over a caller's open C stream.
//
// The printers write to standard streams; a caller of the C interface hands
// an open FILE instead. A file_ostream writes to that FILE through a buffer
// of its own (8192 bytes) with the C library's own calls, so the FILE's
// position and its buffered text stay consistent with what the caller wrote
// before, and any kind of FILE works (a memory stream included). The FILE is
// never closed. Destroying the stream hands what is buffered to the FILE.
//
// A write the FILE refuses is not lost silently: finish() tells whether
// everything written reached the FILE. A null FILE gives a stream in the
// failed state whose finish() answers false, so the writers of the C
// interface report it instead of reporting success for text that went
// nowhere.

#include <cstdio>
#include <memory>
#include <ostream>
#include <streambuf>

namespace zelk {

class file_ostream : public std::ostream {
 public:
  explicit file_ostream(FILE* file);
  ~file_ostream() override;
  file_ostream(const file_ostream&) = delete;
  file_ostream& operator=(const file_ostream&) = delete;

  // Hands everything buffered to the FILE and flushes it; true when every
  // character written so far reached the FILE.
  bool finish();

 private:
  std::unique_ptr<std::streambuf> buffer_;
};

}  // namespace zelk
