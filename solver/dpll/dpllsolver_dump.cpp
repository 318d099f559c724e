// Debugging dumps of the SAT engine: the trail level by level, every
// variable's record, the trail as an SMT-LIB v2 script, and the Boolean
// model into the log. Only the model dump is called by the engine itself;
// the others are entry points for people debugging it.
#include <fstream>
#include <iostream>
#include <sstream>

#include "solver/base/logger.hpp"
#include "solver/dpll/dpllsolver.hpp"
#include "solver/dpll/ghostfilter.hpp"
#include "solver/preprocessing/constraint_encoder.hpp"
#include "solver/smtlib/smtlibtermprinter.hpp"
#include "solver/terms/term.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/terms/term_printing.hpp"

namespace zelk {

using namespace dpll;

void DpllSolver::dump_trail(std::ostream& out, bool only_with_terms) const {
  const int levels = decision_level();
  std::size_t i = 0;
  for (int k = 0; k <= levels; ++k) {
    out << "----- " << k << " -----\n";
    std::size_t end = k < levels ? static_cast<std::size_t>(level_starts_[k]) : trail_.size();
    for (; i < end; ++i) {
      Lit l = trail_[i];
      const Term_* t = var_term(dpll::var(l));
      if (only_with_terms && t == nullptr) continue;
      out << (dpll::sign(l) ? "~" : " ") << dpll::var(l) << ": ";
      if (t != nullptr)
        out << outshallowterm(term_manager_, t);
      else
        out << "<NULL>";
      CRef r = vardata_[dpll::var(l)].reason;
      if (r != CRef_Undef) out << " <- " << outclause((*arena_)[r]);
      out << '\n';
    }
  }
  out << '\n';
  out.flush();
}

void DpllSolver::dump_trail(bool only_with_terms) const { dump_trail(std::cout, only_with_terms); }

void DpllSolver::debug_dump(std::ostream& out) const {
  out << "BEGIN DPLL DUMP\n"
      << "  BEGIN VARS\n";
  for (int v = 0; v < num_vars(); ++v) {
    CRef r = vardata_[v].reason;
    const Term_* t = var_term(v);
    out << "  --- " << v << " ---\n"
        << "  reason: " << (r == CRef_Undef ? 0 : (*arena_)[r].id()) << '\n'
        << "  assigns: " << assigns_[v] << '\n'
        << "  level: " << vardata_[v].level << '\n'
        << "  term: " << (t == nullptr ? 0 : t->get_id()) << '\n'
        << "  activity: " << activity_[v] << '\n'
        << "  trail_pos: " << trail_pos_[v] << '\n'
        << "  polarity: " << polarity_[v] << '\n';
  }
  out << "  END VARS\n"
      << "END DPLL DUMP" << '\n';
  out.flush();
}

void DpllSolver::debug_dump() const { debug_dump(std::cout); }

void DpllSolver::debug_dump(const char* file_name) const {
  std::ofstream out(file_name);
  if (!out) return;
  debug_dump(out);
}

void DpllSolver::dump_trail_smtlib(std::ostream& out, bool only_theory_atoms,
                                   bool show_ghosts) const {
  TermManager* tm = term_manager_;
  struct Kept {
    Lit lit;
    const Term_* atom;     // the variable's own atom (its id is written)
    const Term_* encoded;  // the literal's term after encoding
  };
  std::vector<Kept> kept;
  ConstraintEncoder encoder(tm, ConstraintEncoder::config{}, nullptr);
  std::vector<const Term_*> unused_constraints;
  const Term_* conj = tm->true_term;
  for (Lit l : trail_) {
    const Term_* t = var_term(dpll::var(l));
    if (t == nullptr) continue;
    const Symbol* s = t->get_symbol();
    bool proper = TermManager::sort_of(t) == tm->bool_type && s != tm->true_symbol &&
                  s != tm->false_symbol && s != tm->and_symbol && s != tm->or_symbol &&
                  s != tm->not_symbol && s != tm->iff_symbol;
    const Term_* used = t;
    if (proper) {
      if (only_theory_atoms && t->get_arity() == 0) continue;
    } else {
      // A definition of the clause translation: a fresh constant stands for
      // it, so the script asserts the literal without its Boolean structure.
      if (only_theory_atoms) continue;
      used = tm->make_constant(tm->make_unique_symbol("_v_", tm->bool_type));
    }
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
    if (line.rfind("(declare-fun ", 0) == 0 || line.rfind("(declare-sort ", 0) == 0)
      out << line << '\n';
  }

  SmtLib2TermPrinter printer(tm, nullptr, "", "", true, nullptr);
  for (const Kept& k : kept) {
    int v = dpll::var(k.lit);
    CRef r = vardata_[v].reason;
    bool ghost = show_ghosts && config_->ghost_filtering && ghost_filter_ != nullptr &&
                 r != CRef_Undef && r != lazy_reason_ && (*arena_)[r].learnt() &&
                 ghost_filter_->is_ghost(k.lit, true);
    out << ";; " << (ghost ? "GHOST" : "") << " id: " << k.atom->get_id()
        << ", lit: " << (dpll::sign(k.lit) ? "~" : "") << v << '\n';
    if (ghost) out << ";; ";
    out << "(assert ";
    printer.print_atom(out, k.encoded, true);
    out << ")\n";
  }
  out << "(check-sat)\n";
  out.flush();
}

void DpllSolver::dump_trail_smtlib(bool only_theory_atoms, bool show_ghosts) const {
  dump_trail_smtlib(std::cout, only_theory_atoms, show_ghosts);
}

void DpllSolver::dump_bool_model() const {
  if (logger_->get_verbosity() <= 3 || !logger_->section_enabled("DPLL")) return;
  const char* section = log_section_.c_str();
  (*logger_)(section) << loglevel(4) << log_prefix_ << "BOOLEAN MODEL:" << endlog;
  for (int v = 0; v < num_vars(); ++v) {
    if (!decision_[v] || assigns_[v].is_undef()) continue;
    bool is_true = assigns_[v] == l_True;
    Logger& lg = (*logger_)(section)
                 << loglevel(4) << log_prefix_ << (is_true ? "  " : " ~") << v << " : ";
    const Term_* t = var_term(v);
    if (t != nullptr) {
      if (is_true)
        lg << outshallowterm(term_manager_, t);
      else
        lg << "(not " << outshallowterm(term_manager_, t) << ")";
    }
    lg << endlog;
  }
}

}  // namespace zelk
