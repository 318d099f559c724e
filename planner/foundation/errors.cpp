/*
 * Accumulates error text in a stream and snapshots it into a member on each read.
 */
#include "planner/foundation/errors.hpp"

namespace ruvex {

RuvexError::RuvexError(const std::string& name, const std::string& message) : name_(name) {
  stream_ << name << ": " << message;
}

RuvexError::RuvexError(const RuvexError& other) : std::exception(other), name_(other.name_) {
  stream_ << other.message();
}

RuvexError::~RuvexError() = default;

const char* RuvexError::what() const noexcept { return message().c_str(); }

const std::string& RuvexError::message() const {
  // str() returns a temporary, so the member keeps what()'s pointer valid.
  text_ = stream_.str();
  return text_;
}

}  // namespace ruvex
