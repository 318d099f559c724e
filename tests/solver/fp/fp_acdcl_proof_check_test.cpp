// Every refutation of the interval solver, re-derived: each unsat answer's
// conflict proof must resolve its hypotheses down to the empty clause, for
// every conflict generalisation level and both generalisation strategies.

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "solver/base/configuration.hpp"
#include "solver/fp/fp_acdcl_solver.hpp"
#include "solver/fp/fp_interval_proof.hpp"
#include "solver/simplification/std_term_simplifier.hpp"
#include "solver/terms/term_manager.hpp"

namespace fp_acdcl_proof_check_tests {

using zelk::QNumber;
using zelk::Term_;
using zelk::TheoryLit;
namespace fp = zelk::fp;

// Builds small contradictory sets of floating-point literals, solves each with the interval solver
// and checks the proof behind every unsat answer. The terms and their manager are created once and
// shared by all runs, while each run gets its own configuration and solver. Literals are told,
// assumed and checked in that order, and only then is the conflict proof fetched. An unsat result
// and a valid proof are judged separately.
struct ProofCheckTerms {
  ProofCheckTerms(unsigned long e, unsigned long m) : simp(&tm), e(e), m(m) {
    tm.simplifier = &simp;
    const zelk::Type* sort = tm.get_fp_type(e, m);
    x = tm.make_constant(tm.make_symbol("x", sort));
    y = tm.make_constant(tm.make_symbol("y", sort));
    z = tm.make_constant(tm.make_symbol("z", sort));
    rne = tm.make_constant(tm.fprounding_even_symbol);
  }
  // The numeral of a small integer, rounded into the format.
  const Term_* num(int v) { return tm.make_fp_rat_number(QNumber(v), e, m, rne); }
  // Declared before simp because members are constructed in declaration order and simp's
  // constructor receives this manager's address.
  zelk::TermManager tm;
  zelk::StdTermSimplifier simp;
  unsigned long e, m;
  const Term_ *x, *y, *z, *rne;
};

// Runs one complete check of the literals; on unsat, re-derives the proof.
// Answers whether the check was unsat.
bool check_and_verify(ProofCheckTerms& t, const std::vector<TheoryLit>& lits, int level, bool fair,
                      const std::string& name) {
  // Must outlive the solver, which is given a pointer into it, so it is declared first and filled
  // in before the solver is built.
  zelk::Configuration config;
  config.proof_generation = true;
  config.theory.fp.mode = 2;
  config.theory.fp.acdcl_conflict_generalization = level;
  config.theory.fp.acdcl_generalization_fair = fair;
  fp::FpAcdclSolver solver(&config.theory.fp, &t.tm);
  // Every atom is registered before the first literal is assumed; the sign only matters to assume.
  for (TheoryLit l : lits) solver.tell_atom(l.atom());
  for (TheoryLit l : lits) solver.assume(l);
  if (solver.check(false)) return false;
  zelk::proof::Proof* p = solver.get_conflict_proof();
  auto* proof = dynamic_cast<fp::FpIntervalProof*>(p);
  EXPECT_NE(proof, nullptr) << name;
  // EXPECT_NE does not stop the function, so a null cast is handled here: the failure is already
  // recorded and the answer is still unsat.
  if (proof == nullptr) {
    zelk::proof::release(p);
    return true;
  }
  const fp::FpIntervalProof* refutation = proof;
  // A symbolic-rounding proof wraps another one, and the checker gets the inner proof. The outer
  // pointer is kept for the release below.
  if (const auto* r = dynamic_cast<const fp::FpIntervalSymbolicRounding*>(proof)) refutation = r->proof;
  std::ostringstream report;
  EXPECT_TRUE(fp::FpIntervalProofManager::debug_check_unsat_proof(refutation, nullptr, report))
      << name << " at level " << level << (fair ? " fair" : " unfair") << ": " << report.str();
  proof->release();
  return true;
}

TEST(FpAcdclProofCheckTest, RefutationsOfSmallConflictsCheck) {
  ProofCheckTerms t(8, 23);
  zelk::TermManager& tm = t.tm;
  struct Case {
    const char* name;
    std::vector<TheoryLit> lits;
  };
  // In the sum case y and z lie in [1, 2], so the rounded sum lies in [2, 4] and cannot exceed 5.
  const Case cases[] = {
      {"disjoint bounds", {TheoryLit(tm.make_fp_le(t.num(2), t.x)), TheoryLit(tm.make_fp_le(t.x, t.num(1)))}},
      {"negated bound", {TheoryLit(tm.make_fp_le(t.x, t.num(3)), true), TheoryLit(tm.make_fp_le(t.x, t.num(2)))}},
      {"NaN is unordered", {TheoryLit(tm.make_fp_isnan(t.x)), TheoryLit(tm.make_fp_le(t.x, t.num(1)))}},
      {"sum too large",
       {TheoryLit(tm.make_fp_equal(t.x, tm.make_fp_add(t.rne, t.y, t.z))),
        TheoryLit(tm.make_fp_le(t.num(1), t.y)), TheoryLit(tm.make_fp_le(t.y, t.num(2))),
        TheoryLit(tm.make_fp_le(t.num(1), t.z)), TheoryLit(tm.make_fp_le(t.z, t.num(2))),
        TheoryLit(tm.make_fp_lt(t.num(5), t.x))}},
      {"negative square",
       {TheoryLit(tm.make_fp_equal(t.x, tm.make_fp_mul(t.rne, t.y, t.y))),
        TheoryLit(tm.make_fp_lt(t.x, t.num(0)))}},
  };
  for (const Case& k : cases) {
    for (int level = 0; level <= 3; ++level) {
      for (bool fair : {true, false}) {
        // True means only that the set was unsat; a bad proof has already failed inside the call.
        EXPECT_TRUE(check_and_verify(t, k.lits, level, fair, k.name)) << k.name << " is unsat";
      }
    }
  }
}

}  // namespace fp_acdcl_proof_check_tests
