#pragma once
// A hand-made interpolation query for theory interpolators: a term manager
// with the standard simplifier switched on, and a lemma view whose atoms are
// told one by one as A or B atoms, each also recorded as a literal of the
// conflict.
#include <vector>

#include "solver/base/configuration.hpp"
#include "solver/dpll/dpllsolver.hpp"
#include "solver/classifiers/classifier.hpp"
#include "solver/classifiers/tclassifier.hpp"
#include "solver/simplification/std_term_simplifier.hpp"
#include "solver/terms/term_manager.hpp"

namespace theory_query_fixture {

// The atom classifier reads its engine from the start.
struct EngineClassifier {
  explicit EngineClassifier(zelk::DpllSolver* d) { ac.set_dpll(d); }
  zelk::itp::AtomClassifier ac;
};

struct TheoryQuery {
  TheoryQuery() {
    tm.simplifier = &simplifier;
    tm.simplification_enabled = true;
  }
  ~TheoryQuery() { tm.simplifier = nullptr; }
  TheoryQuery(const TheoryQuery&) = delete;
  TheoryQuery& operator=(const TheoryQuery&) = delete;

  void a(const zelk::Term_* atom, bool negated = false) {
    tc.add_A_atom(atom);
    lits.emplace_back(atom, negated);
  }
  void b(const zelk::Term_* atom, bool negated = false) {
    tc.add_B_atom(atom);
    lits.emplace_back(atom, negated);
  }

  zelk::Configuration cfg;
  zelk::TermManager tm;
  zelk::StdTermSimplifier simplifier{&tm};
  zelk::DpllSolver dpll{&cfg.dpll, &tm};
  EngineClassifier groups{&dpll};
  zelk::itp::TheoryAtomClassifier tc{&groups.ac};
  std::vector<zelk::TheoryLit> lits;
};

}  // namespace theory_query_fixture
