#pragma once
// Gives the theory solvers of a theory manager the whole solvers they run:
// the non-linear solver its auxiliary solvers (plain and optimising
// environments over the same term manager), the lazy bit-vector solver the
// solvers of the integer road of interpolation.
#include <memory>

namespace zelk {

class Configuration;
class TermManager;
class TheoryManager;

namespace bv::lazy {
class ItpEnvironment;
}

void install_aux_environments(TheoryManager& manager);

// A plain environment over `tm` for the integer road of bit-vector
// interpolation (the factory that install_aux_environments installs).
std::unique_ptr<bv::lazy::ItpEnvironment> make_itp_environment(const Configuration& config,
                                                               TermManager* tm);

}  // namespace zelk
