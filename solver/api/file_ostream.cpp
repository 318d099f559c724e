/*
 * Collects characters in a fixed area and passes them to the C stream in blocks, when the area
 * fills or on a flush. One sticky failure flag links the writing side to finish(), which reads it
 * after flushing.
 */
#include "solver/api/file_ostream.hpp"

#include <cstddef>
#include <vector>

namespace zelk {

namespace {

constexpr std::size_t kFileOutBufferSize = 8192;

// Buffered writing through fwrite; remembers the first refused write.
class FileOutBuf : public std::streambuf {
 public:
  explicit FileOutBuf(FILE* file) : file_(file), area_(kFileOutBufferSize) {
    setp(area_.data(), area_.data() + area_.size());
  }
  ~FileOutBuf() override { sync(); }

  bool failed() const { return failed_; }

 protected:
  int_type overflow(int_type c) override {
    if (!drain()) return traits_type::eof();
    // Called with end of file there is no character to store, and a value other than end of file
    // reports success.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
  }

  int sync() override {
    if (!drain()) return -1;
    if (std::fflush(file_) != 0) failed_ = true;
    return failed_ ? -1 : 0;
  }

 private:
  bool drain() {
    const std::size_t n = static_cast<std::size_t>(pptr() - pbase());
    // After a refused write later text is dropped, yet the area is still emptied, so the put
    // pointers stay valid.
    if (n > 0 && !failed_ && std::fwrite(pbase(), 1, n, file_) != n) failed_ = true;
    setp(area_.data(), area_.data() + area_.size());
    return !failed_;
  }

  FILE* file_;
  std::vector<char> area_;
  bool failed_ = false;
};

}  // namespace

file_ostream::file_ostream(FILE* file)
    : std::ostream(nullptr),
      buffer_(file != nullptr ? std::make_unique<FileOutBuf>(file) : nullptr) {
  // Without a buffer the stream is in the failed state and drops its output.
  rdbuf(buffer_.get());
}

file_ostream::~file_ostream() {
  if (buffer_ != nullptr) buffer_->pubsync();
}

bool file_ostream::finish() {
  if (buffer_ == nullptr) return false;
  flush();
  // The cast holds because the constructor installs no other buffer type.
  return !static_cast<FileOutBuf*>(buffer_.get())->failed() && !bad();
}

}  // namespace zelk
