#pragma once
// The simplex tableau: the equations of the simplex in solved form.
//
// Each row is an Equation that defines one basic variable (coefficient -1) as
// a linear combination of non-basic variables; no basic variable occurs in
// another row. Beside the rows the tableau keeps a column index from every
// non-basic variable to the set of rows that contain it, so that a pivot
// visits only the rows of the entering variable. Both are dense maps indexed
// by variable (variables are small positive integers handed out densely), so
// a row or a column is one indexed load.
//
// Variables that carry no bound can be eliminated: the row that defines one
// leaves the tableau and is recorded as its defining equation, from which the
// solver computes its value; the row comes back (rewritten against the
// current rows) when a bound or a new equation needs the variable again. An
// eliminated variable's equation mentions only variables eliminated later or
// not at all, so restoring one restores, recursively, only later ones.
//
// The tableau owns every equation it was given, in a list whose nodes never
// move, so the row and record pointers stay valid.

#include <cstdint>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include "solver/la/la_equation.hpp"
#include "solver/la/var_containers.hpp"
#include "solver/base/hashtable.hpp"

namespace zelk::la {

class Tableau {
 public:
  explicit Tableau(int verbosity);
  ~Tableau();
  Tableau(const Tableau&) = delete;
  Tableau& operator=(const Tableau&) = delete;

  // Stores a copy of eq (in row form for its basic variable); with add_now
  // the copy enters the matrix at once, and the variables it had to restore
  // from elimination are appended to *unelim.
  void add_equation(const Equation& eq, bool add_now, std::vector<int>* unelim = nullptr);
  // Builds the matrix from the stored equations on the first call.
  bool check();
  void build_initial_matrix();
  void do_add_equation(Equation* eq, std::vector<int>* unelim);
  void add_row(int b, Equation* eq);
  Equation* remove_row(int b);
  // Replaces v by def in every row that contains v.
  void substitute_var(int v, const Equation& def);
  void pivot(int leaving, int entering);
  void eliminate_variables(const VarSet& vars);
  void uneliminate(int v, std::vector<int>* unelim);
  void remove_variable(int v);

  bool is_basic(int v) const { return rows_.contains(v); }
  bool is_eliminated(int v) const { return elim_index_.find(v) != elim_index_.end(); }
  Equation* get_eliminated_equation(int v) const {
    return elim_records_[elim_index_.find(v)->second].second;
  }
  bool is_elimination_integral() const { return elim_integral_; }
  // The row of a basic variable.
  const Equation& row(int b) const { return *rows_.get(b); }
  std::size_t num_rows() const { return rows_.num_present(); }

  // The basic variables whose rows contain v, ascending.
  VarSet::iterator basics_of_begin(int v) const {
    return cols_.contains(v) ? cols_.get(v).begin() : empty_.end();
  }
  VarSet::iterator basics_of_end(int v) const {
    return cols_.contains(v) ? cols_.get(v).end() : empty_.end();
  }
  // Number of rows that contain v.
  std::size_t column_size(int v) const { return cols_.contains(v) ? cols_.get(v).size() : 0; }
  const VarSet& column(int v) const { return cols_.contains(v) ? cols_.get(v) : empty_; }

  // Basic variables ascending, then the non-basic variables of the rows ascending.
  std::vector<int> get_all_variables() const;
  std::uint64_t get_num_variables() const { return rows_.num_present() + cols_.num_present(); }
  // The basic variables, ascending.
  std::vector<int> get_basic_variables() const;
  // The elimination records, oldest first (variable, recorded equation).
  const std::vector<std::pair<int, Equation*>>& elimination_records() const {
    return elim_records_;
  }
  std::string to_str() const;
  bool assert_valid() const { return true; }

 private:
  // The row with the fewest entries among the rows of v's column, ties to the
  // smallest basic variable; -1 when v occurs in no row.
  int shortest_row_of(int v) const;
  void drop_from_column(int v, int b);
  void destroy_equation(Equation* eq);

  [[maybe_unused]] int verbosity_;
  VarMap<Equation*, true, true> rows_;
  VarMap<VarSet, true, true> cols_;
  std::vector<std::pair<int, Equation*>> elim_records_;
  hsh::HashMap<int, std::uint64_t> elim_index_;
  bool elim_integral_ = true;
  std::list<Equation> store_;
  hsh::HashMap<const Equation*, std::list<Equation>::iterator> store_pos_;
  bool built_ = false;
  // Positions in the pivot row of the variables one row rewrite cancelled or added.
  std::vector<std::uint32_t> scratch_cancelled_;
  std::vector<std::uint32_t> scratch_added_;
  std::vector<Equation::VarCoeff> scratch_entries_;
  std::vector<int> scratch_rows_;
  // Per entry of the row being substituted: the rows that gained, or lost,
  // its variable during one substitution.
  std::vector<std::vector<int>> gained_;
  std::vector<std::vector<int>> lost_;
  VarSet empty_;
};

}  // namespace zelk::la
