#pragma once
// Standard streams over a caller's open C stream.
//
// The readers of the solver work on standard streams; a caller of the C
// interface hands an open FILE instead. A file_istream reads that FILE from
// its current position through a buffer of its own and never closes it; a
// null FILE gives a stream that meets end of input at once.

#include <cstdio>
#include <istream>
#include <memory>
#include <streambuf>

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

}  // namespace zelk
