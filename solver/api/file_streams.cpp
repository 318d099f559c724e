/*
 * Feeds standard input streams from a C stream or from a chain of other buffers. Both buffers
 * refill a private area in underflow(), which runs once the previous characters are used up. The
 * chain asks its current source what is ready, copies that much, and steps forward when the source
 * yields nothing more.
 */
#include "solver/api/file_streams.hpp"

#include <algorithm>
#include <ios>
#include <utility>

namespace zelk {

namespace {

// Reads a caller's FILE through the C library, a line (or a full buffer) at
// a time; never closes it.
class FileInbuf : public std::streambuf {
 public:
  explicit FileInbuf(FILE* file) : file_(file) {}
  FileInbuf(const FileInbuf&) = delete;
  FileInbuf& operator=(const FileInbuf&) = delete;

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (file_ == nullptr) return traits_type::eof();
    std::size_t n = 0;
    bool failed = false;
    // One lock covers the whole fill, which the unlocked reads below require when threads share
    // the FILE.
    flockfile(file_);
    while (n < kFileBufferSize) {
      int c = getc_unlocked(file_);
      if (c == EOF) {
        failed = ferror_unlocked(file_) != 0;
        break;
      }
      area_[n++] = static_cast<char>(c);
      // Stopping after a newline keeps a terminal user from waiting for a full buffer: "ab\n" is
      // handed on as three characters.
      if (c == '\n') break;
    }
    funlockfile(file_);
    // Characters read before a failure are handed on first; the failure is
    // reported by the next read, which meets it again.
    if (n == 0) {
      if (failed) throw std::ios_base::failure("error while reading the input");
      return traits_type::eof();
    }
    setg(area_, area_, area_ + n);
    return traits_type::to_int_type(area_[0]);
  }

 private:
  static constexpr std::size_t kFileBufferSize = 8192;
  FILE* file_;
  char area_[kFileBufferSize];
};

}  // namespace

file_istream::file_istream(FILE* file)
    : std::istream(nullptr), buffer_(std::make_unique<FileInbuf>(file)) {
  // The base starts with no buffer because the member does not exist yet; installing it here also
  // clears the bad flag that the null buffer set.
  rdbuf(buffer_.get());
}

file_istream::~file_istream() = default;

multi_inbuf::multi_inbuf(std::vector<std::streambuf*> sources) : sources_(std::move(sources)) {}

multi_inbuf::~multi_inbuf() = default;

multi_inbuf::int_type multi_inbuf::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  while (current_ < sources_.size()) {
    std::streambuf* source = sources_[current_];
    std::streamsize ready = source->in_avail();
    if (ready > 0) {
      auto want = static_cast<std::streamsize>(kAreaSize);
      std::streamsize got = source->sgetn(area_, std::min(ready, want));
      if (got > 0) {
        setg(area_, area_, area_ + got);
        return traits_type::to_int_type(area_[0]);
      }
    } else if (ready == 0) {
      // Zero means the source cannot tell, so one character is read, which may block. If that read
      // fills the source's own area, the next call finds the rest ready and copies it in bulk.
      int_type c = source->sbumpc();
      if (!traits_type::eq_int_type(c, traits_type::eof())) {
        area_[0] = traits_type::to_char_type(c);
        setg(area_, area_, area_ + 1);
        return c;
      }
    }
    ++current_;
  }
  return traits_type::eof();
}

// Zero leaves the amount unknown while a source remains; -1 says the end is certain.
std::streamsize multi_inbuf::showmanyc() { return current_ < sources_.size() ? 0 : -1; }

multi_istream::multi_istream(std::vector<std::streambuf*> sources)
    : std::istream(nullptr), buffer_(std::move(sources)) {
  rdbuf(&buffer_);
}

multi_istream::~multi_istream() = default;

}  // namespace zelk
