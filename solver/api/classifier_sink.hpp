#pragma once
// The clause sink the environment puts between the CNF converter and the SAT
// engine's clause sink when unsat cores or interpolants are asked for.
//
// It forwards every clause event unchanged (through the interpolation
// groups' sink when there is a classifier) and, once the engine has the
// clause, hands the unsat-core store the literals as the converter made them
// (so no backtrack literal the engine adds) with the clause the engine made,
// if any; the store charges it to the formula being asserted.

#include <vector>

#include "solver/dpll/dpll_clause_sink.hpp"
#include "solver/api/environment.hpp"
#include "solver/classifiers/classifier_sink.hpp"

namespace zelk {

class UnsatCoreStore;

class Environment::ClassifierSink {
 public:
  // `store` and `classifier` may be null; none is owned.
  ClassifierSink(TermManager* tm, itp::AtomClassifier* classifier, DpllClauseSink* sink,
                 UnsatCoreStore* store)
      : sink_(sink), groups_(tm, classifier, sink), classifier_(classifier), store_(store) {}

  void begin_clause(bool flag) {
    lits_.clear();
    sink_->begin_clause(flag);
  }
  dpll::Lit add_literal(const Term_* t, bool negated) {
    const dpll::Lit l =
        classifier_ != nullptr ? groups_.add_literal(t, negated) : sink_->add_literal(t, negated);
    lits_.push_back(l);
    return l;
  }
  int create_label(const Term_* t) { return sink_->create_label(t); }
  dpll::CRef end_clause();

 private:
  DpllClauseSink* sink_;
  itp::AtomClassifierSink<DpllClauseSink> groups_;
  itp::AtomClassifier* classifier_;
  UnsatCoreStore* store_;
  std::vector<dpll::Lit> lits_;
};

}  // namespace zelk
