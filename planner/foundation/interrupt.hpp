// A process-wide test that long-running work polls to learn that its caller
// wants it stopped.
//
// A program that embeds the library in an interpreter (the Python module)
// installs a test that answers whether the user asked for a stop (Ctrl-C);
// the search loops, the SMT planner's solver and the simulator's runs poll it
// and end with an InterruptedError, which the C function turns into its error
// value like any other failure. Without a test nothing is ever stopped, so a
// C program keeps the default meaning of its signals.
//
// Internal to the library: not installed, not part of ruvex.h.
#pragma once

#include <atomic>

#include "planner/foundation/errors.hpp"

namespace ruvex {

// Raised by a polling loop whose caller asked for a stop.
RUVEX_ERROR_CLASS(InterruptedError);

// Answers true when the work should stop. It runs on the thread that runs the
// work, between two steps of it, and may call back into its installer's
// runtime (the Python module holds the interpreter lock during every call).
using InterruptTest = bool (*)();

namespace interrupt_detail {
inline std::atomic<InterruptTest> test{nullptr};
}  // namespace interrupt_detail

// Installs the test (null removes it).
inline void set_interrupt_test(InterruptTest test) {
  interrupt_detail::test.store(test, std::memory_order_release);
}

// Whether the installed test asks for a stop; false without a test. Cheap
// enough for every expansion of a search.
inline bool interrupt_requested() {
  InterruptTest test = interrupt_detail::test.load(std::memory_order_acquire);
  return test != nullptr && test();
}

// Raises InterruptedError when a stop is asked.
inline void check_interrupt() {
  if (interrupt_requested()) throw InterruptedError("The work was interrupted by its caller");
}

}  // namespace ruvex
