#pragma once
// The test that every long-running component of the solver polls.
//
// A component calls the installed test now and then (after each handled
// subformula, at each conflict, ...); the call returns when the work may go
// on and raises when the caller asked to stop, so the stop unwinds the work
// at once from wherever it is. The base test never stops. The test belongs to
// whoever installs it: components keep a pointer, never a copy.

#include <string>

#include "solver/base/exception.hpp"

namespace zelk {

class TerminationTest {
 public:
  // Raised by a test to stop the solver's work.
  class terminated : public Exception {
   public:
    explicit terminated(const std::string& msg) : Exception(msg, false) {}
  };

  virtual ~TerminationTest() = default;
  virtual void operator()() const {}
};

}  // namespace zelk
