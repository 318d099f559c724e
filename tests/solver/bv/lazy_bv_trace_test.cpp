// The lazy bit-vector solver's trace in the "BV" section: the level-2 lines
// of its search (assumptions, levels, checks, exchanged equalities, the
// conflict) and the level-4 lines of its atoms, each line starting with the
// section name once.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "solver/base/configuration.hpp"
#include "solver/base/logger.hpp"
#include "solver/bv/lazy_bv_solver.hpp"
#include "solver/terms/term_manager.hpp"

namespace {

using zelk::Term_;
using zelk::TheoryLit;

// Drives the lazy bit-vector solver through a scripted search, collects its log in a string and
// checks which trace lines appear at which verbosity. The fixture owns the configuration, terms,
// logger and stream, so they outlive the solver that run builds over them. run registers atoms and
// interface terms, opens a level, assumes equalities and literals, checks twice and then
// backtracks. Two tests search the collected text for fragments afterwards, while the last one
// drives its own solver and compares the whole output.
struct LazyBvTrace {
  zelk::Configuration cfg;
  zelk::TermManager tm;
  zelk::Logger logger;
  std::ostringstream out;
  explicit LazyBvTrace(int verbosity) {
    cfg.theory.bv.eager = false;
    logger.set_stream(out);
    logger.set_verbosity(verbosity);
    logger.enable_section("BV");
  }
  const Term_* bv(const char* name) { return tm.make_constant(tm.make_symbol(name, tm.get_bv_type(4))); }
  bool has(const std::string& text) const { return out.str().find(text) != std::string::npos; }

  // Two contradicting comparisons assumed, an exchanged equality of two
  // interface terms and a Boolean atom the solver leaves alone.
  void run(bool delay) {
    // Set before the solver is built, since the solver is handed this same configuration.
    cfg.theory.bv.delay_propagated_eqs = delay;
    zelk::bv::lazy::LazyBVSolverInterface s(&cfg.theory.bv, &tm);
    s.set_logger(&logger);
    const Term_* x = bv("x");
    const Term_* y = bv("y");
    const Term_* lt = tm.make_bv_ult(x, y);
    const Term_* gt = tm.make_bv_ult(y, x);
    s.tell_atom(lt);
    s.tell_atom(gt);
    s.tell_atom(tm.make_constant(tm.make_symbol("p", tm.bool_type)));
    s.notify_interface_term(x);
    s.notify_interface_term(y);
    s.new_decision_level();
    zelk::TheoryEq xy(x, y);
    s.assume(&xy);
    zelk::TheoryEq bools(tm.true_term, tm.false_term);
    s.assume(&bools);
    s.assume(TheoryLit(lt));
    s.assume(TheoryLit(gt, true));
    // The result is ignored here; only the later full check must report a conflict.
    s.check(true);
    // x < y and y < x cannot both hold, so the conflict does not depend on the equality x = y,
    // whichever way it is delayed.
    s.assume(TheoryLit(gt));
    EXPECT_FALSE(s.check(false));
    s.cancel_until(0);
    s.retract_atom(gt);
  }
};

TEST(LazyBvTrace, SearchAndAtomLinesAppearAtTheirLevels) {
  LazyBvTrace f(4);
  f.run(false);
  for (const char* line :
       {"BV - tell_atom: ", "BV - don't have to handle this!: ", "BV -    is represented by ",
        "BV - creating new level: ", "BV - Asserting theory eq: ", "BV - not my problem ..",
        "BV - Assuming the following tlit:\tTheoryLit: ", "\tSatlit: ", "BV - Assumming: (",
        ") (not ", "BV - Checking theory, approximation:1", "BV - Checking theory, approximation:0",
        "BV - Found conflict", "BV - canceling until: 0", "BV - retract_atom: "}) {
    EXPECT_TRUE(f.has(line)) << line;
  }
  // Catches a message that spells out the section name itself and so gets it twice.
  EXPECT_FALSE(f.has("BV - BV - "));
}

TEST(LazyBvTrace, LevelTwoKeepsTheAtomLinesOutAndDelayedEqualitiesQuiet) {
  LazyBvTrace f(2);
  f.run(true);
  EXPECT_TRUE(f.has("BV - Found conflict"));
  EXPECT_TRUE(f.has("BV - Asserting theory eq: "));
  for (const char* line : {"tell_atom: ", "is represented by ", "Assuming the following tlit:"}) {
    EXPECT_FALSE(f.has(line)) << line;
  }
}

TEST(LazyBvTrace, AGivenPrefixNamesTheSectionAndTheLines) {
  LazyBvTrace f(2);
  f.logger.enable_section("FP");
  f.logger.disable_section("BV");
  zelk::bv::lazy::LazyBVSolverInterface s(&f.cfg.theory.bv, &f.tm);
  s.set_logger(&f.logger, "FP");
  s.new_decision_level();
  s.check(true);
  // Comparing the whole text also rejects any extra line, which a fragment search would let
  // through.
  EXPECT_EQ(f.out.str(), "FP - creating new level: \nFP - Checking theory, approximation:1\n");
}

}  // namespace
