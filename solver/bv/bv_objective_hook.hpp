// What both bit-vector solvers do when a bit-vector objective is set into
// them: the objective's bits are steered towards the best bit pattern (its
// goal value), most significant first, through the preferred phases and
// the branching list of the SAT engine that owns the bits.
#pragma once

#include "solver/base/configuration.hpp"

namespace zelk {

class DpllSolver;
namespace opt {
class OptSearch;
}

namespace bv {

class WordClausifierInterface;

// Does nothing for a search of another kind, with both "opt.theory.bv"
// preferences off, or when the objective has no bits in `clausifier`.
void steer_to_objective(const Configuration::Theory::Bv& config,
                        WordClausifierInterface* clausifier, DpllSolver* engine,
                        opt::OptSearch* search);

}  // namespace bv
}  // namespace zelk
