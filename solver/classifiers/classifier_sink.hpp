#pragma once
// The clause sink between a CNF converter and the SAT engine's clause sink
// when interpolation is on.
//
// It passes every event on unchanged and records in the atom classifier the
// current group of every clause the engine takes and of every atom the
// clauses mention. A new atom is put into the group (without counting its
// symbols) before the engine makes its variable, then recorded in full once
// the variable exists. The wrapped sink type is a parameter: the
// environment's and any private engine's sink offer the same four calls.
#include "solver/dpll/clause.hpp"
#include "solver/dpll/dpllsolver.hpp"
#include "solver/classifiers/classifier.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk::itp {

template <class Sink>
class AtomClassifierSink {
 public:
  AtomClassifierSink(TermManager* tm, AtomClassifier* classifier, Sink* sink)
      : tm_(tm), classifier_(classifier), sink_(sink) {}

  void begin_clause(bool flag) { sink_->begin_clause(flag); }
  int create_label(const Term_* t) { return sink_->create_label(t); }

  dpll::Lit add_literal(const Term_* term, bool negated) {
    const Term_* atom = term;
    while (atom->get_symbol() == tm_->not_symbol) atom = atom->get_child(0);
    const int g = classifier_->get_current_group();
    DpllSolver* engine = classifier_->get_dpll();
    const bool old = engine->proxy_for_term(atom) != -1;
    if (!old) classifier_->pre_add_atom(engine->next_var(), -1);
    const dpll::Lit l = sink_->add_literal(term, negated);
    const int x = dpll::var(l);
    if (old && classifier_->has_atom(x, g)) return l;
    classifier_->add_atom(x, -1);
    return l;
  }

  dpll::CRef end_clause() {
    const dpll::CRef c = sink_->end_clause();
    if (c != dpll::CRef_Undef) classifier_->add_clause(c, -1);
    return c;
  }

 private:
  TermManager* tm_;
  AtomClassifier* classifier_;
  Sink* sink_;
};

}  // namespace zelk::itp
