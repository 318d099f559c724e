// Statistics of the simplex and its debugging dumps.
#include <algorithm>
#include <iostream>
#include <sstream>

#include "solver/la/la_solver.hpp"

namespace zelk::la {

// Renders the simplex state as text: the bounds of one variable with the last element first,
// counts about the tableau's shape, a full dump of values and bounds, and an SMT-LIB script. Both
// statistics methods draw on la_tableau_shape, which walks the rows once per call. The two larger
// dumps write to a given stream, with overloads that default to standard output.
std::string VariableBounds::to_str() const {
  std::string out = "{ ";
  for (std::size_t i = elems_.size(); i-- > 0;) {
    const BoundElement& e = elems_[i];
    out.append(1, '<').append(std::to_string(e.constraint)).append(e.is_upper ? ",1," : ",0,");
    out.append(e.lower.to_str()).append(1, ',').append(e.upper.to_str()).append(1, '>');
    if (i > 0) out.append(" ; ");
  }
  out.append(" } ");
  return out;
}

namespace {

// Sizes of the tableau's rows, in ascending order of their basic variable.
struct LaTableauShape {
  int rows = 0;
  std::uint64_t variables = 0;
  // Total of the row lengths, held as a double so that the averages below divide without
  // truncation.
  double sum = 0;
  std::uint64_t max_len = 0;
};

LaTableauShape la_tableau_shape(const Tableau& t) {
  LaTableauShape s;
  for (int b : t.get_basic_variables()) {
    std::uint64_t len = t.row(b).size();
    ++s.rows;
    s.sum += static_cast<double>(len);
    s.max_len = std::max(s.max_len, len);
  }
  s.variables = t.get_all_variables().size();
  return s;
}

// A rational in SMT-LIB form: (/ 3 4), (- (/ 3 4)).
void debug_dump(std::ostream& out, const QNumber& q) {
  // The sign is written as a wrapper around the absolute value, and integers keep the fraction
  // form, so 3 becomes (/ 3 1).
  QNumber num = abs(q.get_num());
  if (q.sign() < 0) out << "(- ";
  out << "(/ " << num << " " << q.get_den() << ")";
  if (q.sign() < 0) out << ")";
}

}  // namespace

void Solver::print_stats(std::ostream& out) const {
  LaTableauShape s = la_tableau_shape(tableau_);
  out << "Num of rows in the tableau: " << s.rows << "\nNum of variables: " << s.variables
      << std::endl;
  // Without rows the average and density would divide by zero, so the pivot count is omitted along
  // with them.
  if (s.rows == 0) return;
  const double avg = s.sum / s.rows;
  // Share of filled cells: two rows of lengths 3 and 5 over 8 variables give 8 / (8 * 2) = 0.5.
  const double density =
      s.variables == 0 ? 0.0 : s.sum / (static_cast<double>(s.variables) * s.rows);
  out << "Avg num of variables in a row: " << avg
      << "\nMax num of variables in a row: " << s.max_len << std::endl;
  out << "Problem density: " << density << std::endl;
  out << "Num of pivot operations: " << num_pivots_ << std::endl;
}

void Solver::get_stats(std::vector<std::pair<std::string, std::string>>& out) const {
  LaTableauShape s = la_tableau_shape(tableau_);
  std::ostringstream text;
  auto add = [&](const char* name, auto value) {
    // The stream is reused, so it must be emptied or each value would be appended to the previous
    // ones.
    text.str("");
    text << value;
    out.emplace_back(name, text.str());
  };
  add("num tableau rows", s.rows);
  add("num tableau variables", s.variables);
  // An empty tableau yields just the two entries above, so a reader should look entries up by name
  // rather than position.
  if (s.rows == 0) return;
  add("avg tableau row length", s.sum / s.rows);
  add("max tableau row length", s.max_len);
  add("num pivot operations", num_pivots_);
}

void Solver::dump_debug_status(std::ostream& out) {
  out << "\n\nLA SOLVER, BEGIN DEBUG STATUS\n"
      << "TABLEAU:\n"
      << tableau_.to_str() << "\n";
  std::vector<int> basics = tableau_.get_basic_variables();
  std::vector<int> parametric;
  for (int v : tableau_.get_all_variables())
    if (!tableau_.is_basic(v)) parametric.push_back(v);
  out << "\nVAR VALUES:\nBASIC:\n";
  auto value_line = [&](int v) {
    // The two values differ for a variable moved since the last check committed or rolled back, as
    // when this is called in the middle of a check.
    out << "x" << v << ": " << cur_beta_[v].to_str() << ", saved: " << saved_beta_[v].to_str()
        << "\n";
  };
  for (int v : basics) value_line(v);
  out << "\nPARAMETRIC:\n";
  for (int v : parametric) value_line(v);
  out << "\nVAR BOUNDS:\nBASIC:\n";
  for (int v : basics) out << "x" << v << ": " << var_bounds_[v].to_str() << "\n";
  out << "\nPARAMETRIC:\n";
  for (int v : parametric) out << "x" << v << ": " << var_bounds_[v].to_str() << "\n";
  out << "\nCONSTRAINTS ON STACK:\n";
  // Printed from the top of the stack down, so the latest constraint comes first.
  for (std::size_t i = constraint_stack_.size(); i-- > 0;)
    out << constraint_stack_[i].constraint << ", " << constraint_stack_[i].variable << "\n";
  out << "\nLA SOLVER, END DEBUG STATUS\n" << std::endl;
}

void Solver::dump_debug_status() { dump_debug_status(std::cout); }

// Writes the rows and bounds as a script another solver can run to cross-check a result. Pending
// disequalities are not included, so a satisfiable answer covers only the rows and bounds.
void Solver::debug_dump_smtlib(std::ostream& out) {
  std::vector<int> vars = tableau_.get_all_variables();
  out << "(set-logic QF_LRA)\n";
  for (int v : vars) out << "(declare-const x" << v << " Real)\n";
  // A positive real plays the part of the infinitesimal delta: a strict bound x > 3, held as 3
  // plus one delta, becomes x >= 3 + epsilon.
  out << "(declare-const epsilon Real)\n"
      << "(assert (> epsilon 0))\n";
  for (int v : vars) {
    if (!tableau_.is_basic(v)) continue;
    out << "(assert (= x" << v << " (+";
    for (const Equation::VarCoeff& e : tableau_.row(v)) {
      // The basic variable already stands on the left of the equation.
      if (e.var == v) continue;
      out << " (* ";
      debug_dump(out, e.coeff);
      out << " x" << e.var << ")";
    }
    out << ")))\n";
  }
  for (int v : vars) {
    const VariableBounds& b = var_bounds_[v];
    auto bound_line = [&](const char* rel, const DNumber& d) {
      out << "(assert (" << rel << " x" << v << " "
          << "(+ ";
      debug_dump(out, d.rational());
      out << " (* epsilon ";
      debug_dump(out, d.delta());
      out << "))"
          << "))\n";
    };
    // An infinite bound has no numeral to print, so a variable unbounded on both sides gets no
    // assertion.
    if (!b.lower().is_inf()) bound_line(">=", b.lower());
    if (!b.upper().is_inf()) bound_line("<=", b.upper());
  }
  out << "(check-sat)" << std::endl;
}

void Solver::debug_dump_smtlib() { debug_dump_smtlib(std::cout); }

}  // namespace zelk::la
