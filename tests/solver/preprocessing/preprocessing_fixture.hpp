#pragma once
// A term manager with Boolean constants a..l and an integer constant x for
// the preprocessing tests; connectives are built without construction-time
// simplification, as written.

#include <gtest/gtest.h>

#include <string>

#include "solver/terms/term_manager.hpp"

class PreprocessingFixture : public ::testing::Test {
 protected:
  PreprocessingFixture() {
    for (const char* name : {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"}) {
      atoms[name[0] - 'a'] = tm.make_constant(tm.make_symbol(name, tm.bool_type));
    }
    x = tm.make_constant(tm.make_symbol("x", tm.int_type));
  }

  const zelk::Term_* atom(char name) const { return atoms[name - 'a']; }
  const zelk::Term_* And(const zelk::Term_* l, const zelk::Term_* r) { return tm.make_and(l, r); }
  const zelk::Term_* Or(const zelk::Term_* l, const zelk::Term_* r) { return tm.make_or(l, r); }
  const zelk::Term_* Not(const zelk::Term_* t) { return tm.make_not(t); }
  const zelk::Term_* Iff(const zelk::Term_* l, const zelk::Term_* r) { return tm.make_iff(l, r); }

  // True when no visit mark of the term manager is left set.
  bool marks_clear() const {
    for (bool bit : tm.visit_bits) {
      if (bit) return false;
    }
    return true;
  }

  zelk::TermManager tm;
  const zelk::Term_* atoms[12] = {};
  const zelk::Term_* x = nullptr;
};
