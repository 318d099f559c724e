// The base of every error the solver raises.
//
// A solver error carries a message that may still grow after construction:
// raisers and subclasses write further values into `stream()`, and the text
// is taken out again by `get_msg()` or `what()`. Each component derives its
// own nested error class from `zelk::Exception`; callers catch the base.
#pragma once

#include <exception>
#include <iosfwd>
#include <memory>
#include <string>

namespace zelk {

class Exception : public std::exception {
 public:
  Exception(const std::string& msg, bool raise_assertion);
  Exception(const Exception& other);
  Exception& operator=(const Exception& other);
  ~Exception() override;

  // Copies the accumulated text into the message field and returns it.
  const std::string& get_msg() const;
  // The accumulated text; "" if taking it fails. Valid until the next call.
  const char* what() const noexcept override;

  // The open message stream; text written here becomes part of the message.
  std::ostream& stream();

  // Hook run at construction when asked for; intentionally does nothing.
  static void dump_msg_and_raise_assertion();

 private:
  std::unique_ptr<std::ostringstream> stream_;
  mutable std::string msg_;
};

}  // namespace zelk
