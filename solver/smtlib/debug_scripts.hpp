#pragma once
// SMT-LIB v2 scripts written for people debugging the engines.
//
// The SAT engine and the theory manager sit below the printers, so their
// dumps in SMT-LIB form are written here, from outside: the SAT engine's
// trail as a script a solver can replay, and the formula script that the
// environment installs as the theory manager's lemma printer. The plain
// dumps of the SAT engine (trail by level, variable records) stay with it.
#include <iosfwd>
#include <string>

namespace zelk {

class DpllSolver;
class TermManager;
class Term_;

// The trail of `engine` as a script a solver can replay: the declarations,
// then one assertion per literal with an atom, each after a comment line
// with the atom's id and the literal ("GHOST" before the id, and the
// assertion commented out, for a literal the ghost filter drops when
// `show_ghosts`). Boolean definitions stand behind fresh constants named
// from "_v_", which this declares in the engine's term manager; with
// `only_theory_atoms` they and Boolean constants are left out. Ends with
// (check-sat).
void dump_trail_smtlib(std::ostream& out, const DpllSolver& engine, bool only_theory_atoms,
                       bool show_ghosts);
// The same on the standard output.
void dump_trail_smtlib(const DpllSolver& engine, bool only_theory_atoms, bool show_ghosts);

// `formula` as a whole-formula script: header, declarations, definitions of
// shared subterms and one assertion (no check-sat).
void print_formula_script(std::ostream& out, const TermManager* tm, const Term_* formula);
// `formula` as a whole SMT-LIB v1 benchmark of `logic` (none when empty),
// with no status; the form of the interpolation check files.
void print_formula_benchmark(std::ostream& out, const TermManager* tm, const Term_* formula,
                             const std::string& logic);

}  // namespace zelk
