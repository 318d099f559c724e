// The common face of the solver's input-language readers.
//
// A reader is built over a term manager, is handed an input stream and turns
// the whole input into one formula of that manager; afterwards it tells the
// logic name and the satisfiability status that the input declared (status 0
// unknown or undeclared, 1 unsat, 2 sat).
//
// The generated scanners of the readers take their characters from the input
// stream through flex_get_input, in blocks: what the stream has buffered
// first, a blocking read of one character only when it has nothing, so that
// text arriving a line at a time (a terminal, a pipe) is scanned as it comes.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>

#include "solver/base/exception.hpp"

namespace zelk {

class Term_;

class ParserInterface {
 public:
  class error : public Exception {
   public:
    explicit error(const std::string& msg) : Exception(msg, true) {}
  };

  virtual ~ParserInterface() = default;
  virtual const Term_* parse(std::istream& in) = 0;
  virtual std::string get_logic() const = 0;
  virtual int get_status() const = 0;

  // Stores at most `max_size` characters of `in` at `buf` and returns how
  // many; 0 means the end of the input. A stream that breaks down (its bad
  // flag set) raises an error: a truncated input is never taken for a
  // complete one.
  static int flex_get_input(std::istream* in, char* buf, std::size_t max_size);
};

}  // namespace zelk
