#pragma once
// Builds terms exactly as written: the term manager's construction-time
// simplification is off while one of these lives, and restored on every
// exit.

#include "solver/terms/term_manager.hpp"

namespace zelk::la {

struct LaSimplificationOff {
  explicit LaSimplificationOff(TermManager* tm) : tm(tm), saved(tm->simplification_enabled) {
    tm->simplification_enabled = false;
  }
  ~LaSimplificationOff() { tm->simplification_enabled = saved; }
  LaSimplificationOff(const LaSimplificationOff&) = delete;
  LaSimplificationOff& operator=(const LaSimplificationOff&) = delete;
  TermManager* tm;
  bool saved;
};

}  // namespace zelk::la
