#pragma once
// Linear Diophantine equation systems.
//
// The system decides whether linear equalities over integer variables have
// an integer solution, bounds aside, by the classic elimination: take the
// variable with the smallest absolute coefficient, make its coefficient -1
// by dividing the equation by minus that coefficient, and when the other
// coefficients are not multiples of it split each quotient into an integer
// part and a fraction and bring in a fresh integer variable for the sum of
// the fractions. Every equation changed by an elimination is checked at once
// by the gcd test (the gcd of its variable coefficients must divide its
// constant), which is what refutes a system.
//
// Input equation n carries the tag term 1 * x(-n); tags are scaled, split
// and substituted like any other term but are never pivots and never count
// in the gcd test, so every equation records on its tags the multipliers of
// the inputs it came from, and a failed equation is its own proof.
//
// Two modes. An incremental system follows a constraint stack: each input
// equation is rewritten by all eliminations and processed completely as it
// is added, and popped, with everything derived from it, in reverse order.
// A batch system is reset, filled and checked once. Eliminated variables
// keep their defining equations (coefficient -1 on the variable), which
// rewrite other constraints (substitutions) and give models (a snapshot of
// the definitions taken by build_model).
//
// The work queue is a binary heap of (coefficient, variable, equation)
// entries; changed equations are queued again and stale entries skipped,
// so nothing is ever searched for in the heap.

#include <iosfwd>
#include <vector>

#include "solver/base/qnumber.hpp"
#include "solver/la/laz_equation.hpp"
#include "solver/base/hashtable.hpp"

namespace zelk {
class TerminationTest;
}

namespace zelk::laz {

class DiophantineSystem {
 public:
  struct HeapElem {
    QNumber coeff;
    int var;
    int eq_id;
  };

  DiophantineSystem(FreshVarProvider* provider, bool incremental);
  ~DiophantineSystem() = default;
  DiophantineSystem(const DiophantineSystem&) = delete;
  DiophantineSystem& operator=(const DiophantineSystem&) = delete;

  void set_termination_test(const TerminationTest* t) { termination_test_ = t; }

  // Stores input equation id (positive, integer coefficients); false when
  // the system is now known inconsistent (conflict_equation() then fails).
  bool add_equation(int id, const Equation& eq);
  // Runs the elimination; false when inconsistent.
  bool check();
  // Incremental mode: removes the newest input equation and all derived from
  // it, giving its fresh variables back; returns its id.
  int pop_equation();
  // Batch mode: empties the system, giving every fresh variable back.
  void reset();

  bool has_equation(int id) const { return equations_.find(id) != equations_.end(); }
  std::size_t size() const { return equations_.size(); }
  int get_last_added_equation() const {
    return last_added_pos_ < equations_stack_.size() ? equations_stack_[last_added_pos_] : 0;
  }
  bool has_substitution(int var) const {
    return substituted_vars_.find(var) != substituted_vars_.end();
  }
  bool is_artificial_var(int var, bool from_model) const;
  // Whether an equation of the system brought in a fresh variable numbered
  // `first` or higher.
  bool has_fresh_var_from(int first) const;
  // The input ids of the last conflict with their multipliers (coeffs may
  // be null); appended, newest id first.
  void get_unsat_proof(std::vector<int>* ids, std::vector<QNumber>* coeffs) const;
  const Equation& conflict_equation() const { return conflict_equation_; }

  // `in` rewritten by every elimination, tags kept.
  bool do_apply_substitution(const Equation& in, Equation* out) const;
  // `in` rewritten by every elimination; its variable part divided by the
  // gcd g of its coefficients is added to *out, its tags go to ids (and
  // their coefficients to coeffs), g to *factor. True when anything was
  // substituted.
  bool apply_substitution(const Equation& in, Equation* out, std::vector<int>* ids, QNumber* factor,
                          std::vector<QNumber>* coeffs) const;

  void build_model();
  // Adds to *out the value of an eliminated variable over the free ones.
  bool get_model_value(int var, Equation* out) const;
  // Rewrites eq by the snapshot's eliminations.
  bool apply_model(la::Equation& eq) const;

  void dump_tableau(std::ostream& os) const;
  void dump_tableau() const;

  // The elimination steps, public for tests of single steps.
  void init_var_queue();
  bool do_check();
  void push_var(const Equation& eq, int id);
  Equation decompose(int var, Equation& eq, int* fresh);
  bool substitute(int var, int id, const Equation& def);
  static bool infeasible(const Equation& eq);

 private:
  // Substitutes, first in ascending order, every variable that `defs` defines.
  template <class Defs>
  static bool substitute_all(Equation& eq, const Defs& defs);
  void pop_heap_top();

  FreshVarProvider* provider_;
  std::vector<int> introduced_vars_;
  hsh::HashSet<int> artificial_vars_;
  hsh::HashMap<int, Equation> equations_;
  hsh::HashMap<int, int> substituted_vars_;
  hsh::HashMap<int, int> substituted_eqs_;
  std::vector<HeapElem> var_queue_;
  Equation conflict_equation_;
  bool incremental_;
  std::vector<int> equations_stack_;
  std::size_t last_added_pos_ = 0;
  hsh::HashMap<int, Equation> model_equations_;
  hsh::HashSet<int> model_artificial_vars_;
  const TerminationTest* termination_test_ = nullptr;
};

}  // namespace zelk::laz
