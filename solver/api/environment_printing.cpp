// The environment's SMT-LIB v2 output: terms and scripts under its printer
// settings, lists of annotated terms, and dumps of the assertion stack.
#include <fstream>
#include <iostream>
#include <sstream>

#include "solver/api/environment.hpp"
#include "solver/smtlib/smtlibtermprinter.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk {

std::ostream& operator<<(std::ostream& out, const Environment::outsmt2term& o) {
  SmtLib2TermPrinter printer(o.env->get_term_manager(), &o.env->get_config().printer, "", "", true,
                             nullptr);
  printer.print_atom(out, o.term, true);
  return out;
}

// Unlike the single-term operator above, this takes the logic name and the use of defines from the
// caller's wrapper, and flushes before handing the stream back.
std::ostream& operator<<(std::ostream& out, const Environment::outsmt2script& o) {
  SmtLib2TermPrinter printer(o.env->get_term_manager(), &o.env->get_config().printer, o.logic, "",
                             o.use_defines, nullptr);
  printer.print_formula(out, o.term);
  return out.flush();
}

// Goes through the stream operator, so the string is the same text that streaming the term would
// give.
std::string Environment::to_smt2_string(const Term_* term) const {
  std::ostringstream out;
  out << outsmt2term{this, term};
  return out.str();
}

void Environment::to_smt2_script(
    std::ostream& out, const std::vector<const Term_*>& terms,
    const std::vector<std::pair<std::string, std::string>>& annotations) const {
  // The loop below indexes annotations by the position of a term, so a shorter list would be read
  // past its end.
  if (terms.size() != annotations.size()) {
    throw error("terms and annotations must have the same size");
  }
  SmtLib2TermPrinter::AnnotationMap notes;
  // Annotations gather per term, so a repeated term keeps them all: terms {a, b, a} with notes
  // {n0, n1, n2} give a the list n0, n2 and b the list n1.
  for (std::size_t i = 0; i < terms.size(); ++i) notes[terms[i]].push_back(annotations[i]);
  SmtLib2TermPrinter printer(term_manager_, &config_.printer, "", "", true, &notes);
  printer.print_terms(out, terms);
}

void Environment::dump_assertion_stack(std::ostream& out) const {
  SmtLib2TermPrinter printer(term_manager_, nullptr, "", "", true, nullptr);
  for (std::size_t i = 0; i < assertion_stack_.size(); ++i) {
    const Term_* f = assertion_stack_[i];
    // A null entry of the stack holds no formula and is shown as a numbered rule instead. A stack
    // of f, null, g prints f, then "----- 1 -----", then g.
    if (f == nullptr) {
      out << "----- " << i << " -----\n";
    } else {
      printer.print_atom(out, f, false);
      out << "\n";
    }
  }
  out << "\n";
  out.flush();
}

void Environment::dump_assertion_stack() const { dump_assertion_stack(std::cout); }

void Environment::dump_assertion_stack_smtlib(const char* file_name) const {
  // Folds the stack into one conjunction, starting from true, so an empty stack still gives a
  // formula to print. Null entries are skipped, and the conjunctions are made in the environment's
  // own term manager.
  const Term_* all = term_manager_->true_term;
  for (const Term_* f : assertion_stack_) {
    if (f != nullptr) all = term_manager_->make_and(all, f);
  }
  SmtLib2TermPrinter printer(term_manager_, nullptr, "", "", true, nullptr);
  if (file_name == nullptr) {
    printer.print_formula(std::cout, all);
    std::cout.flush();
    return;
  }
  std::ofstream file(file_name, std::ios::out | std::ios::trunc);
  if (!file) return;
  printer.print_formula(file, all);
}

void Environment::print_list(const std::vector<const Term_*>& terms) const {
  for (const Term_* t : terms) std::cout << "  " << t->to_shallow_str();
  std::cout << "\n";
  std::cout.flush();
}

}  // namespace zelk
