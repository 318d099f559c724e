/*
 * Writes the solver's current trail, or a single formula, as script text. The trail dump goes over
 * the literals twice: the first pass encodes each one, stores it and adds it to one conjunction,
 * the second writes an assertion per stored literal. Between the passes the conjunction is printed
 * to a buffer just to obtain the declarations, which must stand before the assertions. The trail
 * itself is only read, while new terms are built in the engine's term manager.
 */
#include "solver/smtlib/debug_scripts.hpp"

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "solver/dpll/dpllsolver.hpp"
#include "solver/dpll/ghostfilter.hpp"
#include "solver/preprocessing/constraint_encoder.hpp"
#include "solver/smtlib/smtlibtermprinter.hpp"
#include "solver/terms/term.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk {

void dump_trail_smtlib(std::ostream& out, const DpllSolver& engine, bool only_theory_atoms,
                       bool show_ghosts) {
  using dpll::Lit;
  TermManager* tm = engine.get_term_manager();
  struct Kept {
    Lit lit;
    const Term_* atom;     // the variable's own atom (its id is written)
    const Term_* encoded;  // the literal's term after encoding
  };
  std::vector<Kept> kept;
  ConstraintEncoder encoder(tm, ConstraintEncoder::config{}, nullptr);
  std::vector<const Term_*> unused_constraints;
  const Term_* conj = tm->true_term;
  for (Lit l : engine.trail()) {
    const Term_* t = engine.var_term(dpll::var(l));
    if (t == nullptr) continue;
    const Symbol* s = t->get_symbol();
    // Only the sort and the top symbol count: an atom such as x <= 1 is proper, while a
    // conjunction or a term of another sort takes the branch below.
    bool proper = TermManager::sort_of(t) == tm->bool_type && s != tm->true_symbol &&
                  s != tm->false_symbol && s != tm->and_symbol && s != tm->or_symbol &&
                  s != tm->not_symbol && s != tm->iff_symbol;
    const Term_* used = t;
    if (proper) {
      // A proper term without arguments is a Boolean constant, which this mode leaves out.
      if (only_theory_atoms && t->get_arity() == 0) continue;
    } else {
      // A definition of the clause translation: a fresh constant stands for
      // it, so the script asserts the literal without its Boolean structure.
      if (only_theory_atoms) continue;
      used = tm->make_constant(tm->make_unique_symbol("_v_", tm->bool_type));
    }
    // The sign is applied before encoding, so a false x <= 1 is encoded as not (x <= 1), and a
    // false definition as its negated fresh constant.
    if (dpll::sign(l)) used = tm->make_not(used);
    unused_constraints.clear();
    const Term_* e = encoder.encode(used, &unused_constraints);
    kept.push_back({l, t, e});
    conj = tm->make_and(conj, e);
  }

  // Only the declarations of the whole script are kept.
  SmtLib2TermPrinter declarer(tm, nullptr, "", "", true, nullptr);
  std::ostringstream script;
  declarer.print_formula(script, conj);
  std::istringstream lines(script.str());
  for (std::string line; std::getline(lines, line);) {
    // The printed assertion of conj is dropped here, as each literal gets its own below.
    if (line.rfind("(declare-fun ", 0) == 0 || line.rfind("(declare-sort ", 0) == 0)
      out << line << '\n';
  }

  const dpll::ClauseArena& arena = engine.arena();
  const dpll::GhostFilter* ghost_filter = engine.ghost_filter();
  const bool ghosts = show_ghosts && engine.get_config().ghost_filtering && ghost_filter != nullptr;
  SmtLib2TermPrinter printer(tm, nullptr, "", "", true, nullptr);
  for (const Kept& k : kept) {
    int v = dpll::var(k.lit);
    dpll::CRef r = engine.reason(v);
    // A literal with no reason or with the lazy one has no clause to look up here, so both cases
    // are ruled out before arena[r] is read.
    bool ghost = ghosts && r != dpll::CRef_Undef && r != engine.lazy_reason() &&
                 arena[r].learnt() && ghost_filter->is_ghost(k.lit, true);
    out << ";; " << (ghost ? "GHOST" : "") << " id: " << k.atom->get_id()
        << ", lit: " << (dpll::sign(k.lit) ? "~" : "") << v << '\n';
    // Comments out a ghost's assertion but keeps it readable; the prefix covers one line, so this
    // relies on print_atom writing no line break.
    if (ghost) out << ";; ";
    out << "(assert ";
    printer.print_atom(out, k.encoded, true);
    out << ")\n";
  }
  out << "(check-sat)\n";
  out.flush();
}

void dump_trail_smtlib(const DpllSolver& engine, bool only_theory_atoms, bool show_ghosts) {
  dump_trail_smtlib(std::cout, engine, only_theory_atoms, show_ghosts);
}

void print_formula_script(std::ostream& out, const TermManager* tm, const Term_* formula) {
  SmtLib2TermPrinter printer(tm, nullptr, "", "", true, nullptr);
  printer.print_formula(out, formula);
}

// Unlike the script form above, this uses the SMT-LIB 1 printer and passes it the caller's logic.
void print_formula_benchmark(std::ostream& out, const TermManager* tm, const Term_* formula,
                             const std::string& logic) {
  SmtLib1TermPrinter printer(tm, nullptr, logic, "");
  printer.print_formula(out, formula);
}

}  // namespace zelk
