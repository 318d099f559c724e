#pragma once
// The clause sink of lemma lifting: behaves as the plain sink and also
// hands every clause the SAT engine receives to the caller's MaxSAT engine,
// as a hard clause under the lemma-lifting engine's numbering.

#include "solver/dpll/dpll_clause_sink.hpp"

namespace zelk {

namespace dpll {
class MaxSatInterface;
}
namespace opt {
class MaxSatNumbering;
}

class MaxSATDpllClauseSink : public DpllClauseSink {
 public:
  MaxSATDpllClauseSink(TermManager* tm, DpllSolver* dpll, PolarityChecker* checker,
                       dpll::MaxSatInterface* maxsat, opt::MaxSatNumbering* numbering);
  dpll::CRef end_clause() override;

 private:
  dpll::MaxSatInterface* maxsat_;
  opt::MaxSatNumbering* numbering_;
};

}  // namespace zelk
