/*
 * Turns the converter's terms into engine literals and collects them in one reused buffer.
 * begin_clause empties the buffer, add_literal fills it and end_clause passes it to the engine, so
 * clauses cannot be nested. Both add_literal and create_label get their variable from variable_of,
 * which creates it on first use.
 */
#include "solver/dpll/dpll_clause_sink.hpp"

#include "solver/dpll/dpllsolver.hpp"
#include "solver/dpll/theory_bridge.hpp"
#include "solver/preprocessing/polarity_checker.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk {

DpllClauseSink::DpllClauseSink(TermManager* tm, DpllSolver* dpll, PolarityChecker* checker)
    : tm_(tm), dpll_(dpll), checker_(checker) {}

DpllClauseSink::~DpllClauseSink() = default;

void DpllClauseSink::begin_clause(bool) {
  ++num_clauses_;
  clause_.clear();
}

int DpllClauseSink::variable_of(const Term_* t) {
  int v = -1;
  if (dpll_->make_proxy(t, v)) {
    ++num_variables_;
    if (checker_ != nullptr && dpll_->get_config().branching_initial_phase == 2) {
      // Saved phase 1 is false: an atom seen only negated starts false.
      dpll_->set_phase(v, (*checker_)(t) == POLARITY_NEGATIVE ? 1 : 0);
    }
  } else if (dpll_->get_theory_manager() != nullptr) {
    dpll_->get_theory_manager()->note_caller_atom(v);
  }
  dpll_->set_problem_var(v, true);
  return v;
}

dpll::Lit DpllClauseSink::add_literal(const Term_* t, bool negated) {
  // NOT(NOT p) with `negated` set flips twice and ends as ~p.
  while (t->get_symbol() == tm_->not_symbol) {
    t = t->get_child(0);
    negated = !negated;
  }
  int v = variable_of(t);
  ++num_literals_;
  dpll::Lit l = dpll::mk_lit(v, negated);
  clause_.push_back(l);
  return l;
}

// A NOT around `t` is not stripped here, and the clause being collected is left alone.
int DpllClauseSink::create_label(const Term_* t) { return variable_of(t); }

dpll::CRef DpllClauseSink::end_clause() { return dpll_->add_clause_inplace(clause_, false, true); }

}  // namespace zelk
