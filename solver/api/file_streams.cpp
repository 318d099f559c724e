#include "solver/api/file_streams.hpp"

#include <ext/stdio_filebuf.h>

namespace zelk {

namespace {
constexpr size_t kFileStreamBufferSize = 8192;
}  // namespace

// The buffer is attached before the stream uses it; a FILE that cannot be
// attached leaves it closed, and every read then meets end of input.
file_istream::file_istream(FILE* file)
    : std::istream(nullptr),
      buffer_(file != nullptr ? std::make_unique<__gnu_cxx::stdio_filebuf<char>>(
                                    file, std::ios_base::in, kFileStreamBufferSize)
                              : std::make_unique<__gnu_cxx::stdio_filebuf<char>>()) {
  rdbuf(buffer_.get());
}

file_istream::~file_istream() = default;

}  // namespace zelk
