// Debugging dumps of the SAT engine: the trail level by level, every
// variable's record, and the Boolean model into the log. Only the model
// dump is called by the engine itself; the others are entry points for
// people debugging it. The trail as an SMT-LIB script is written beside the
// printer it needs, in smtlib/debug_scripts.hpp.
#include <fstream>
#include <iostream>

#include "solver/base/logger.hpp"
#include "solver/dpll/dpllsolver.hpp"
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
