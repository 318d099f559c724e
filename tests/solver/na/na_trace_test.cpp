// The non-linear solver's lemma trace: at level 4 of the "NA" section the
// initial axioms are listed one by one, every bound candidate and every
// literal bounds are taken from are named; at level 3 none of these
// detail lines appear.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "na_test_util.hpp"
#include "solver/base/configuration.hpp"
#include "solver/base/logger.hpp"
#include "solver/na/na_solver_interface.hpp"
#include "solver/terms/term_manager.hpp"

namespace {

using zelk::Term_;
using zelk::TheoryLit;

struct NaTrace {
  zelk::Configuration config;
  zelk::TermManager tm;
  na_test::TableLa la{&config.theory.la, &tm};
  zelk::Logger logger;
  std::ostringstream out;
  std::unique_ptr<zelk::NaSolverInterface> na;
  const Term_* x = tm.make_constant(tm.make_symbol("x", tm.real_type));
  const Term_* y = tm.make_constant(tm.make_symbol("y", tm.real_type));
  const Term_* xy = tm.make_times(x, y);

  explicit NaTrace(int verbosity) {
    logger.set_stream(out);
    logger.set_verbosity(verbosity);
    logger.enable_section("NA");
    na = std::make_unique<zelk::NaSolverInterface>(&config.theory.na, &tm, &la);
    na->set_logger(&logger);
    // x·y ≤ 6 with x ≤ 2 on the trail, x = 3, y = 3 and x·y = 1 in the
    // model: wrong both ways, so every level has something to say.
    const Term_* product = tm.make_leq(xy, tm.make_number(6));
    const Term_* bound = tm.make_leq(x, tm.make_number(2));
    na->tell_atom(product);
    na->tell_atom(bound);
    na->new_decision_level();
    na->assume(TheoryLit(product));
    na->assume(TheoryLit(bound));
    la.model[x] = tm.make_number(3);
    la.model[y] = tm.make_number(3);
    la.model[xy] = tm.make_number(1);
    na->build_abstract_model();
  }
  bool has(const std::string& text) const { return out.str().find(text) != std::string::npos; }
};

TEST(NaTrace, LevelFourNamesEachInitialAxiomBoundCandidateAndSourceLiteral) {
  NaTrace f(4);
  f.na->add_lemmas(0, {f.xy});
  f.na->add_lemmas(1, {f.xy});
  for (const char* line : {"NA - added ", " initial axioms for [", "NA - lemma: [ ",
                           "NA - extracting bounds from: ", "NA - bound: x = ",
                           "NA - considering bounds for lemma:  x = ", ", mult = ", ", coeff = ",
                           ", rhs = ", ", newlhs = ", ", newrhs = "}) {
    EXPECT_TRUE(f.has(line)) << line << "\n" << f.out.str();
  }
}

TEST(NaTrace, LevelThreeLeavesTheDetailLinesOut) {
  NaTrace f(3);
  f.na->add_lemmas(0, {f.xy});
  f.na->add_lemmas(1, {f.xy});
  EXPECT_TRUE(f.has(" initial axioms for ["));
  for (const char* line : {"lemma: [ ", "extracting bounds from: ", "considering bounds"}) {
    EXPECT_FALSE(f.has(line)) << line;
  }
}

}  // namespace
