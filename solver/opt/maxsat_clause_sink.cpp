#include "solver/opt/maxsat_clause_sink.hpp"

#include "solver/dpll/dpllsolver.hpp"
#include "solver/dpll/maxsat_interface.hpp"
#include "solver/opt/lemlift_engine.hpp"

namespace zelk {

MaxSATDpllClauseSink::MaxSATDpllClauseSink(TermManager* tm, DpllSolver* dpll,
                                           PolarityChecker* checker,
                                           dpll::MaxSatInterface* maxsat,
                                           opt::MaxSatNumbering* numbering)
    : DpllClauseSink(tm, dpll, checker), maxsat_(maxsat), numbering_(numbering) {}

dpll::CRef MaxSATDpllClauseSink::end_clause() {
  const dpll::CRef c = DpllClauseSink::end_clause();
  // The clause as the SAT engine left it (its backtrack literal added);
  // one it kept no copy of (true already) is still a fact for the MaxSAT
  // engine.
  if (!clause_.empty()) {
    maxsat_->add_hard_clause(
        numbering_->clause(*dpll_, clause_.data(), clause_.data() + clause_.size()), 1);
  }
  return c;
}

}  // namespace zelk
