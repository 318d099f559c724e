#include "solver/fp/fp_lazy_interpolator.hpp"

#include <vector>

#include "solver/base/termination_test.hpp"
#include "solver/fp/fp_interval_interpolator.hpp"
#include "solver/fp/fp_lazy_solver.hpp"
#include "solver/fp/fp_solver_interface.hpp"
#include "solver/euf/eqsubstinterpolator.hpp"
#include "solver/classifiers/tclassifier.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk {
namespace fp {

namespace {

constexpr int kIntervalPropagationLimit = 100;

// The interval engine polls at every propagated bound and every conflict.
// Intervals can narrow one value at a time for very long, so the re-solve of
// a conflict gets a fixed number of polls; the caller's own test is still
// heard at each of them.
constexpr long kIntervalPollBudget = 2'000'000;

class PollBudgetSpent : public TerminationTest::terminated {
 public:
  PollBudgetSpent() : TerminationTest::terminated("interval re-solve budget spent") {}
};

class PollBudget : public TerminationTest {
 public:
  PollBudget(const TerminationTest* outer, long polls) : outer_(outer), left_(polls) {}
  void operator()() const override {
    if (outer_ != nullptr) (*outer_)();
    if (--left_ < 0) throw PollBudgetSpent();
  }

 private:
  const TerminationTest* outer_;
  mutable long left_;
};

}  // namespace

FpLazyBvInterpolator::FpLazyBvInterpolator(TermManager* tm, bool inline_equalities,
                                           Algorithm algorithm)
    : tm_(tm), inline_equalities_(inline_equalities), algorithm_(algorithm) {}

FpLazyBvInterpolator FpLazyBvInterpolator::from_mode(TermManager* tm, int mode) {
  // One reading of the mode for both floating-point interpolators.
  const auto a = static_cast<Algorithm>(FpIntervalInterpolator::algorithm_of(mode));
  return FpLazyBvInterpolator(tm, mode % 2 == 0, a);
}

const Term_* FpLazyBvInterpolator::get_interpolant(itp::TheoryAtomClassifier* classifier,
                                                   FpBvProof* proof) {
  classifier_ = classifier;
  if (inline_equalities_) {
    if (const Term_* i = get_eq_interpolant(proof)) return i;
  }
  if (const Term_* i = get_one_sided_interpolant(classifier, proof)) return i;
  return get_interval_interpolant(proof);
}

const Term_* FpLazyBvInterpolator::get_one_sided_interpolant(itp::TheoryAtomClassifier* classifier,
                                                             FpBvProof* proof) const {
  using Tac = itp::TheoryAtomClassifier;
  bool a_side = false;
  bool b_side = false;
  for (TheoryLit l : proof->clause()) {
    const Tac::status s = classifier->classify_atom(l.atom());
    if (s == Tac::A_LOCAL) {
      a_side = true;
    } else if (s == Tac::B_LOCAL || s == Tac::AB_COMMON) {
      b_side = true;
    } else {
      return nullptr;
    }
  }
  if (a_side == b_side) return nullptr;
  return a_side ? tm_->false_term : tm_->true_term;
}

const Term_* FpLazyBvInterpolator::get_eq_interpolant(FpBvProof* proof) {
  using Tac = itp::TheoryAtomClassifier;
  std::vector<TheoryLit> a_lits, b_lits;
  for (TheoryLit l : proof->clause()) {
    const Tac::status s = classifier_->classify_atom(l.atom());
    if (s == Tac::A_LOCAL) {
      a_lits.push_back(l);
    } else if (s == Tac::B_LOCAL || s == Tac::AB_COMMON) {
      b_lits.push_back(l);
    } else {
      throw error("bad status hyp");
    }
  }
  itp::EqSubstInterpolator inner(tm_, classifier_);
  return inner.get_interpolant(a_lits, b_lits);
}

void FpLazyBvInterpolator::interval_configuration(Configuration& config) const {
  config.proof_generation = true;
  config.interpolation = true;
  config.theory.fp.mode = 2;
  config.theory.fp.acdcl_single_propagation_limit = kIntervalPropagationLimit;
  config.theory.fp.interpolation_mode =
      algorithm_ == SYMMETRIC ? 2 : algorithm_ == INVERSE_MCMILLAN ? 4 : 0;
}

const Term_* FpLazyBvInterpolator::get_interval_interpolant(FpBvProof* proof) {
  Configuration config;
  interval_configuration(config);
  // The facade builds whichever interval engine the tree has for the mode;
  // one that is missing refuses the first atom with its own message.
  FPSolverInterface engine(&config.theory.fp, tm_, nullptr);
  const PollBudget budget(termination_, kIntervalPollBudget);
  engine.set_termination_test(&budget);
  for (TheoryLit l : proof->clause()) {
    engine.tell_atom(l.atom());
    engine.assume(l);
  }
  // A spent budget is the same refusal as a consistent answer: no refutation
  // to interpolate came out of the interval engine.
  bool consistent = true;
  try {
    consistent = engine.check(false);
  } catch (const PollBudgetSpent&) {
  }
  if (consistent) throw error("Impossible to get an unsat proof with ACDCL");
  if (proof::Proof* p = engine.get_conflict_proof()) {
    struct Release {
      proof::Proof* p;
      ~Release() { p->release(); }
    } release{p};
    if (const Term_* i = engine.get_theory_interpolant(classifier_, p)) return i;
  }
  throw error("Impossible to get an interpolant with ACDCL");
}

}  // namespace fp
}  // namespace zelk
