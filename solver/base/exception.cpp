/*
 * Keeps the message in a string stream that can grow after construction and copies it into msg_ at
 * each read. Copying an exception transfers only the text, so each one owns its stream.
 */
#include "solver/base/exception.hpp"

#include <sstream>

namespace zelk {

Exception::Exception(const std::string& msg, bool raise_assertion)
    : stream_(std::make_unique<std::ostringstream>(std::ios_base::out)) {
  *stream_ << msg;
  if (raise_assertion) dump_msg_and_raise_assertion();
}

Exception::Exception(const Exception& other)
    : std::exception(other), stream_(std::make_unique<std::ostringstream>(std::ios_base::out)) {
  *stream_ << other.get_msg();
}

Exception& Exception::operator=(const Exception& other) {
  if (this != &other) {
    std::string text = other.get_msg();
    stream_->str(std::string());
    // str() leaves the error flags alone, and a failed stream would drop the new text.
    stream_->clear();
    *stream_ << text;
  }
  return *this;
}

Exception::~Exception() = default;

const std::string& Exception::get_msg() const {
  msg_ = stream_->str();
  return msg_;
}

const char* Exception::what() const noexcept {
  try {
    return get_msg().c_str();
  } catch (...) {
    return "";
  }
}

std::ostream& Exception::stream() { return *stream_; }

void Exception::dump_msg_and_raise_assertion() {}

}  // namespace zelk
