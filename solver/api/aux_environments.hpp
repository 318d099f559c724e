#pragma once
// Gives the non-linear solver of a theory manager its auxiliary solvers:
// plain environments over the same term manager.
namespace zelk {

class TheoryManager;

void install_na_aux_environments(TheoryManager& manager);

}  // namespace zelk
