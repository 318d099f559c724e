// The planner's error classes.
//
// Every error the planner detects is a RuvexError or one of its subclasses. An
// error carries its class name and a message stream, so the raising code can
// append values (expressions, types, numbers, names) with << before throwing:
//
//   throw InternalError("Found an :in assign having ") << print_expression(n);
//
// The text always starts with the class name and ": ". A subclass's <<
// returns the subclass itself, so the thrown copy keeps the subclass type.
#pragma once

#include <exception>
#include <sstream>
#include <string>

namespace ruvex {

class RuvexError : public std::exception {
 public:
  RuvexError(const std::string& name, const std::string& message);
  // Carries everything appended to `other` so far; the copies are independent.
  RuvexError(const RuvexError& other);
  RuvexError& operator=(const RuvexError&) = delete;
  ~RuvexError() override;

  // The current text; valid until the next what()/message() or destruction.
  const char* what() const noexcept override;
  const std::string& message() const;
  const std::string& class_name() const { return name_; }

 protected:
  std::ostringstream stream_;

 private:
  std::string name_;
  mutable std::string text_;
};

// Declares an error class deriving directly from RuvexError whose class name
// text is its own name, with a << that keeps the subclass type.
#define RUVEX_ERROR_CLASS(Name)                                               \
  class Name : public ::ruvex::RuvexError {                                   \
   public:                                                                    \
    explicit Name(const std::string& message) : RuvexError(#Name, message) {} \
    Name(const Name& other) = default;                                        \
    ~Name() override = default;                                               \
    template <typename T>                                                     \
    Name& operator<<(const T& value) {                                        \
      stream_ << value;                                                       \
      return *this;                                                           \
    }                                                                         \
  }

// A state the planner cannot handle (uncovered node kind, missing memo entry,
// dead model object, unoffered operation).
RUVEX_ERROR_CLASS(InternalError);
// An unsuitable argument (wrong expression kind for an accessor, ...).
RUVEX_ERROR_CLASS(InvalidParameterError);
// An ill-typed expression.
RUVEX_ERROR_CLASS(TypeCheckingError);
// A name defined twice in a scope or a problem.
RUVEX_ERROR_CLASS(RedefinitionError);
// A name that denotes nothing visible where it is used (the readers' name
// resolution and the type checker both meet it); the raiser streams the rest
// of the message after the name.
RUVEX_ERROR_CLASS(UnresolvedSymbolError);

}  // namespace ruvex
