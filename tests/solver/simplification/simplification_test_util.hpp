/*
 * Supplies a fixture in which terms made through the manager pass through the simplifier, while
 * raw() builds an application as given, so that a test can set one form against the other. Manager
 * and simplifier point at each other: the simplifier receives the manager's address, then the
 * manager receives the simplifier's and is switched on.
 */
#pragma once
// A term manager with the standard construction-time simplifier installed,
// and shorthands for the terms the simplification tests build.

#include <gtest/gtest.h>

#include <string>

#include "solver/simplification/std_term_simplifier.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk_test {

using zelk::QNumber;
using zelk::StdTermSimplifier;
using zelk::Symbol;
using zelk::SymbolTag;
using zelk::Term_;
using zelk::TermManager;
using zelk::Type;

class SimplifierTest : public ::testing::Test {
 protected:
  SimplifierTest() : simp(&tm) {
    tm.simplifier = &simp;
    tm.simplification_enabled = true;
  }

  const Term_* var(const std::string& name, const Type* sort) {
    return tm.make_constant(tm.make_symbol(name, sort));
  }
  const Term_* ivar(const std::string& name) { return var(name, tm.int_type); }
  const Term_* rvar(const std::string& name) { return var(name, tm.real_type); }
  const Term_* pvar(const std::string& name) { return var(name, tm.bool_type); }
  const Term_* bv(const std::string& name, unsigned long w) { return var(name, tm.get_bv_type(w)); }
  const Term_* num(long n) { return tm.make_number(QNumber(n)); }
  // The fraction p/q: num(1, 3) is one third.
  const Term_* num(long p, long q) { return tm.make_number(QNumber(p, q)); }
  const Term_* bvn(long v, unsigned long w) { return tm.make_bv_number(QNumber(v), w); }
  // An application built without any simplification.
  const Term_* raw(const Symbol* s, std::vector<const Term_*> args) {
    return tm.do_make_term(s, args);
  }
  static std::string str(const Term_* t) { return t->to_str(); }

  // Must stay declared before simp, whose constructor takes its address; members are constructed
  // in declaration order.
  TermManager tm;
  StdTermSimplifier simp;
};

}  // namespace zelk_test
