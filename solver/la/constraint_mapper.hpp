#pragma once
// From linear terms to simplex rows and bounds.
//
// Every constraint with the same sum shares one row: the sum gets one
// equation variable s, and the simplex is told the defining equation
// sum - s = 0 once; the relation becomes a bound on s. A sum that is the
// negation of an existing row uses that row with the bound flipped, and a sum
// of a single variable with coefficient 1 or -1 needs no row at all: the bound
// goes onto the variable itself. Rows are found by their content, so a sum met
// in many constraints costs one row.
//
// Equation variables come from the term mapper's variable counter;
// defining equations are told under negative constraint indices -1, -2, ...
// (atoms have positive ones), so both share the simplex's index space.
// Everything is undone in stack order.

#include <cstdint>
#include <vector>

#include "solver/la/la_equation.hpp"
#include "solver/la/linear_term.hpp"
#include "solver/base/hashtable.hpp"

namespace zelk::dl {
class Solver;
}

namespace zelk::la {

class LinearTermMapper;
class Solver;

class ConstraintMapper {
 public:
  // Hashes and compares rows by their entries.
  struct Equation_hash_eq {
    std::uint64_t operator()(const Equation* e) const;
    bool operator()(const Equation* a, const Equation* b) const;
  };

  explicit ConstraintMapper(LinearTermMapper* term_mapper);
  ~ConstraintMapper();
  ConstraintMapper(const ConstraintMapper&) = delete;
  ConstraintMapper& operator=(const ConstraintMapper&) = delete;

  void set_proof_logging(bool on) { proof_logging_ = on; }

  // The equation variable of c's sum; minus one when the sum negates an
  // existing row; 0 for a unit sum.
  int map_constraint(int c, const LinearTerm& t);
  // Tells c to the simplex as a bound (and its row's equation), and to the
  // difference-logic solver when one is given; false when the simplex knows
  // c already. Integral bounds of strict relations are tightened by 1
  // instead of by delta.
  bool tell_constraint(Solver* la, int c, const LinearTerm& t, bool integral,
                       dl::Solver* dl = nullptr);
  bool tell_constraint(Solver* la, int c, const LinearTerm& t, dl::Solver* dl = nullptr) {
    return tell_constraint(la, c, t, constraint_is_int(t), dl);
  }
  void retract_constraint(Solver* la, int c, dl::Solver* dl = nullptr);
  // Whether both sides of t's atom have the integer sort.
  bool constraint_is_int(const LinearTerm& t) const;

  const Equation& get_equation(int v) const { return *equations_.find(v)->second; }
  int get_constraint(int v) const { return equation_constraints_.find(v)->second; }
  bool is_equation_var(int v) const { return equations_.find(v) != equations_.end(); }
  std::vector<int> get_all_equation_vars() const;
  const std::vector<int>& get_all_vars() const { return all_vars_; }
  void insert_var(int v);
  void remove_vars_upto(int v);
  void free_vars_upto(int v) {
    if (!all_vars_.empty() && all_vars_.back() >= v) remove_vars_upto(v);
  }
  void clear_cache();

 private:
  LinearTermMapper* term_mapper_;
  hsh::HashMap<int, int> equation_constraints_;
  hsh::HashMap<int, int> constraint_vars_;
  hsh::HashMap<int, Equation*> equations_;
  hsh::HashMap<const Equation*, int, Equation_hash_eq, Equation_hash_eq> rows_;
  int next_equation_constraint_ = -1;
  bool proof_logging_ = false;
  std::vector<int> all_vars_;
};

}  // namespace zelk::la
