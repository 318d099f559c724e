#pragma once
// Standard streams over a caller's open C stream, and one stream read from
// several sources in turn.
//
// The readers of the solver work on standard streams; a caller of the C
// interface hands an open FILE instead. A file_istream reads that FILE from
// its current position through a buffer of its own (8192 bytes) and never
// closes it. It reads through the C library's own calls, so characters the
// FILE has buffered already are not skipped and a FILE without a descriptor
// (a memory stream, a cookie stream) reads like any other. Text is handed on
// a line at a time, so input arriving from a terminal or a pipe is read as it
// comes. A read error of the FILE (its error indicator set when the input
// ends) breaks the stream: its bad flag is set, and a reader reports the
// error instead of taking what came before for the whole input. A null FILE
// gives a stream that meets end of input at once.
//
// A multi_istream reads a list of stream buffers (not owned) one after the
// other, as if they were one input: the environment reads a term text
// between the words that make it a command of the script reader. It takes
// from the current source what that source has ready, a blocking read of one
// character only when it has nothing, and moves to the next source at the
// end of one. A failure of a source is raised to the reading operation when
// the stream's exception mask asks for it (it is the bad flag otherwise).

#include <cstddef>
#include <cstdio>
#include <istream>
#include <memory>
#include <streambuf>
#include <vector>

namespace zelk {

class file_istream : public std::istream {
 public:
  explicit file_istream(FILE* file);
  ~file_istream() override;
  file_istream(const file_istream&) = delete;
  file_istream& operator=(const file_istream&) = delete;

 private:
  std::unique_ptr<std::streambuf> buffer_;
};

class multi_inbuf : public std::streambuf {
 public:
  explicit multi_inbuf(std::vector<std::streambuf*> sources);
  ~multi_inbuf() override;
  multi_inbuf(const multi_inbuf&) = delete;
  multi_inbuf& operator=(const multi_inbuf&) = delete;

 protected:
  int_type underflow() override;
  std::streamsize showmanyc() override;

 private:
  static constexpr std::size_t kAreaSize = 4096;
  std::vector<std::streambuf*> sources_;
  std::size_t current_ = 0;
  char area_[kAreaSize];
};

class multi_istream : public std::istream {
 public:
  explicit multi_istream(std::vector<std::streambuf*> sources);
  ~multi_istream() override;
  multi_istream(const multi_istream&) = delete;
  multi_istream& operator=(const multi_istream&) = delete;

 private:
  multi_inbuf buffer_;
};

}  // namespace zelk
