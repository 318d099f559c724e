#pragma once
// The clause sink between the CNF converter and the SAT engine.
//
// The converter hands over clauses as (term, negated) literals. The sink
// strips negations off each term, gives the atom its SAT variable on first
// use (make_proxy), marks it a problem variable, and collects the engine
// literals until the clause ends; then the engine receives the clause (it
// adds its backtrack literal and may reorder it). A new variable may take its
// first phase from the polarity checker: false when its atom occurs only
// negated. The three counters feed the environment's statistics.
//
// The operations are virtual: a derived sink (the MaxSAT one) takes part
// wherever the converter or the environment calls them.

#include <cstdint>
#include <vector>

#include "solver/dpll/clause.hpp"
#include "solver/terms/literals.hpp"
#include "solver/terms/term.hpp"

namespace zelk {

class DpllSolver;
class PolarityChecker;
class TermManager;

class DpllClauseSink {
 public:
  // `checker` may be null.
  DpllClauseSink(TermManager* tm, DpllSolver* dpll, PolarityChecker* checker);
  virtual ~DpllClauseSink();
  DpllClauseSink(const DpllClauseSink&) = delete;
  DpllClauseSink& operator=(const DpllClauseSink&) = delete;

  // Every caller passes true; the flag is not used here.
  virtual void begin_clause(bool flag);
  // Gives the clause collected since begin_clause to the engine; the clause
  // the engine stored, or no clause (CRef_Undef) when it stored none.
  virtual dpll::CRef end_clause();
  // Makes sure a compound term has its SAT variable; returns it.
  virtual int create_label(const Term_* t);
  // Appends the literal of `t` (negated when asked; NOTs around `t` are
  // resolved here) and returns it.
  virtual dpll::Lit add_literal(const Term_* t, bool negated);

  std::uint32_t num_variables() const { return num_variables_; }
  std::uint32_t num_literals() const { return num_literals_; }
  std::uint32_t num_clauses() const { return num_clauses_; }

 protected:
  // The SAT variable of `t`, created (and counted, and given its first
  // phase) when new; marked a problem variable either way.
  int variable_of(const Term_* t);

  TermManager* tm_;
  DpllSolver* dpll_;
  PolarityChecker* checker_;
  std::vector<dpll::Lit> clause_;
  std::uint32_t num_variables_ = 0;
  std::uint32_t num_literals_ = 0;
  std::uint32_t num_clauses_ = 0;
};

}  // namespace zelk
