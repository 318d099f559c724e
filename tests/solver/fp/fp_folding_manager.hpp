#pragma once
// A term manager that folds constants as it builds terms: the IEEE oracle of
// the floating-point tests, and the destination in which encodings fold.

#include "solver/simplification/std_term_simplifier.hpp"
#include "solver/terms/term_manager.hpp"

namespace fp_test {

struct FoldingManager {
  FoldingManager() : simp(&tm) {
    tm.simplifier = &simp;
    tm.simplification_enabled = true;
  }
  zelk::TermManager tm;
  zelk::StdTermSimplifier simp;
};

}  // namespace fp_test
