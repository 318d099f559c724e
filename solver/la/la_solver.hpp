#pragma once
// The general simplex over delta-rationals.
//
// Every constraint reaches the simplex in one shape: a linear sum becomes a
// tableau row defining a fresh slack variable (an equation, told once), and
// the relation becomes a bound on one variable: lower (kind 1), equal (2),
// upper (3) or disequality (4). Strict relations arrive as bounds with a delta
// part (x < c is x <= c - delta); the simplex never adds delta itself.
//
// Asserting is a stack discipline. Each variable keeps a bound history whose
// top element holds its current bounds; a push that tightens a bound appends
// an element and its pop removes it, so popping restores bounds without
// copying. Values are not restored by a pop: the current assignment stays
// valid for weaker bounds. The assignment always satisfies every row, and
// every non-basic variable lies within its bounds; only basic variables in
// `to_check_` may be out of bounds until the next check repairs them.
//
// The check repairs violated basic variables one at a time by pivoting them
// out at their violated bound. For the first T iterations it chooses greedily
// (shortest violated row, entering variable in the fewest rows), then by
// Bland's rule (smallest index first), which cannot cycle. A violated basic
// variable that no variable of its row can move gives the conflict: its bound
// and the bounds blocking its row, with a Farkas combination as proof.
//
// On top of the search the solver finds bounds implied by single bounds and
// by rows (handed out as theory implications), decides pending disequalities
// by trying both strict sides, and turns the delta-rational assignment into a
// rational model by choosing a small enough positive value for delta.
//
// Variables are positive ints; constraint indices are ints chosen by the
// caller (positive for atoms, negative for the defining equations of rows).
//
// The verbosity given at construction turns on a trace of the steps on
// standard output (1: each step, 2: also bounds and values), written through
// a logger of the simplex's own, made at the first traced step.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "solver/base/qnumber.hpp"
#include "solver/base/delta_number.hpp"
#include "solver/la/la_equation.hpp"
#include "solver/la/la_proof.hpp"
#include "solver/la/tableau.hpp"
#include "solver/la/var_containers.hpp"
#include "solver/base/hashtable.hpp"

namespace zelk {
class Logger;
class TerminationTest;
namespace opt {
class OptSearch;
}
}  // namespace zelk

namespace zelk::la {

// One told bound constraint.
struct RangeConstraint {
  enum Kind : unsigned char { LOWER = 1, EQUAL = 2, UPPER = 3, DISEQ = 4 };

  int variable = 0;
  DNumber bound;
  unsigned char kind : 4 = 0;
  unsigned char inactive : 1 = 1;  // told but not asserted
  unsigned char internal : 1 = 0;  // the owner's own constraint: never reported as implied
  unsigned char implied : 1 = 0;   // an implication of it is recorded
};

// The bound history of one variable: a stack whose top holds the current
// bounds. The bottom is the unbounded sentinel {-1, lower, -inf, +inf}.
class VariableBounds {
 public:
  struct BoundElement {
    int constraint;
    bool is_upper;
    DNumber lower;
    DNumber upper;
  };

  VariableBounds() { elems_.push_back({-1, false, DNumber::minus_inf, DNumber::plus_inf}); }

  const DNumber& lower() const { return elems_.back().lower; }
  const DNumber& upper() const { return elems_.back().upper; }
  void push_bounds(BoundElement e) { elems_.push_back(std::move(e)); }
  void pop() { elems_.pop_back(); }
  std::size_t height() const { return elems_.size(); }
  // The constraint that set the current lower (upper) bound, -1 for none.
  int lower_constraint() const { return last_of_side(false); }
  int upper_constraint() const { return last_of_side(true); }
  const std::vector<BoundElement>& elements() const { return elems_; }
  // "{ <c,u,lower,upper> ; ... }" from the newest element to the sentinel.
  std::string to_str() const;

 private:
  int last_of_side(bool upper) const {
    for (std::size_t i = elems_.size(); i-- > 0;)
      if (elems_[i].is_upper == upper) return elems_[i].constraint;
    return -1;
  }
  std::vector<BoundElement> elems_;
};

using Assignment = VarMap<DNumber, true, false>;

class Solver {
 public:
  struct StackEntry {
    int constraint;
    int variable;  // the bounded variable when the push appended a bound, else -1
  };
  using stack_iterator = std::vector<StackEntry>::const_iterator;

  // The reason of one implied bound and the stack height when it was found.
  struct ImplInfo {
    std::vector<int> reason;
    std::uint64_t level = 0;
  };

  Solver(bool proofs, int verbosity);
  virtual ~Solver();
  Solver(const Solver&) = delete;
  Solver& operator=(const Solver&) = delete;

  // ---- Settings written by the owner -----------------------------------
  // 0: no bound implications; 1: implications, entering variables touched;
  // 2: also every basic variable in the column of a moved variable.
  void set_deduction_level(int level) { deduction_level_ = level; }
  void set_wide_implications(bool on) { wide_implications_ = on; }
  // Rows with at least this many members keep their range sums between
  // checks (see RowCache); tests lower it to run short rows through it.
  void set_cached_row_length(std::size_t n) { cached_row_length_ = n; }
  int deduction_level() const { return deduction_level_; }
  // Greedy check iterations before Bland's rule; 0 means a default
  // proportional to the problem size. A negative count is taken as 0, so
  // Bland's rule, which guarantees termination, always takes over.
  void set_greedy_threshold(std::int64_t n) {
    greedy_threshold_ = n < 0 ? 0 : static_cast<std::uint64_t>(n);
  }
  std::uint64_t greedy_threshold() const { return greedy_threshold_; }
  std::uint64_t default_greedy_threshold() const { return default_greedy_threshold_; }
  void set_eliminate_unconstrained(bool on) { eliminate_unconstrained_ = on; }
  void set_proofs_enabled(bool on) { proofs_enabled_ = on; }
  bool proofs_enabled() const { return proofs_enabled_; }
  void set_termination_test(const TerminationTest* t) { termination_test_ = t; }
  int verbosity() const { return verbosity_; }
  // A trace message at `level`, shown while the verbosity reaches it (callers
  // test verbosity() first, so that a quiet simplex formats nothing).
  Logger& trace(int level);

  // ---- Optimisation hooks (the optimising simplex overrides them) ------
  virtual bool optimization_set(opt::OptSearch* search, int var);
  virtual bool optimization_unset();
  virtual bool optimization_store_optimum();
  virtual void additional_optimization_steps(bool& result);
  // After the disequality check: true to go back to the values before it
  // (`saved`, null when nothing moved; the check owns and frees it).
  virtual bool should_restore_beta(bool satisfiable, Assignment* saved,
                                   std::vector<int>& saved_changed);
  virtual bool should_add_to_conflict(int var, Assignment& beta, bool upper_bound_used,
                                      bool coefficient_positive);
  virtual void set_delta_value(QNumber& delta);
  // The variable whose value the model mutation must leave where it is; 0
  // for none. The optimising simplex names its objective's.
  virtual int mutation_fixed_var() const;

  // ---- Life ------------------------------------------------------------
  bool initialize();

  // ---- Telling ---------------------------------------------------------
  void tell_equation(int constraint, const Equation& eq);
  void retract_equation(int constraint, int var);
  void tell_lower_bound(int c, int var, const DNumber& bound) {
    do_tell_bound(c, var, bound, RangeConstraint::LOWER);
  }
  void tell_equal_bound(int c, int var, const DNumber& bound) {
    do_tell_bound(c, var, bound, RangeConstraint::EQUAL);
  }
  void tell_upper_bound(int c, int var, const DNumber& bound) {
    do_tell_bound(c, var, bound, RangeConstraint::UPPER);
  }
  void tell_diseq_bound(int c, int var, const DNumber& bound) {
    do_tell_bound(c, var, bound, RangeConstraint::DISEQ);
  }
  void retract_bound(int c);
  bool has_constraint(int c) const { return constraints_.find(c) != constraints_.end(); }
  // The record of a told bound constraint (the owner sets its internal mark).
  RangeConstraint& constraint(int c) { return constraints_.find(c)->second; }
  const RangeConstraint& constraint(int c) const { return constraints_.find(c)->second; }
  bool is_told_equation(int c) const { return told_equations_.find(c) != told_equations_.end(); }

  // ---- Asserting and undoing ---------------------------------------------
  bool push_constraint(int c);
  bool push_lower_bound(int c, const DNumber* bound, bool off_stack);
  bool push_upper_bound(int c, const DNumber* bound, bool off_stack);
  bool push_equal_bound(int c);
  bool push_diseq_bound(int c);
  // Records an equation constraint on the stack (it bounds nothing).
  void add_equation(int c);
  int pop_constraint();
  stack_iterator constraint_stack_begin() const { return constraint_stack_.begin(); }
  stack_iterator constraint_stack_end() const { return constraint_stack_.end(); }
  std::size_t constraint_stack_size() const { return constraint_stack_.size(); }
  std::uint64_t num_pushed() const { return num_pushed_; }
  std::vector<int> get_constraints_on_stack() const;
  const std::vector<int>& pending_diseqs() const { return pending_diseqs_; }

  // ---- Check -----------------------------------------------------------
  // True when the asserted constraints are satisfiable; with approximate the
  // disequalities and the optimisation hook are skipped.
  bool check(bool approximate);
  bool do_check(Assignment& beta);
  int get_nonbasic_for_pivoting(Assignment& beta, int basic, bool increase,
                                std::uint64_t iteration);
  void update(int x, const DNumber& value, Assignment& beta);
  void pivot_and_update(int basic, int entering, const DNumber& value, Assignment& beta);
  void build_conflict_set(int basic, const DNumber& value, Assignment& beta);
  bool is_inconsistent() const { return inconsistent_; }

  // ---- Conflicts -------------------------------------------------------
  // The constraints of the last conflict; the owner may swap them out.
  std::vector<int>& conflict_set() { return conflict_set_; }
  proof::Proof* get_conflict_proof();
  proof::Proof* get_implication_proof(int c);
  LaHyp* get_or_create_hyp_proof(int c, bool lower_side);

  // ---- Bound implications ------------------------------------------------
  std::vector<int>& push_implication(int c, std::uint64_t level);
  void try_trivial_implications(int c, const RangeConstraint& rc, bool lower_half);
  bool try_range_implications(int basic);
  // The same, from the range [lo, hi] the row gives b (an end is infinite
  // when its flag is set).
  bool try_range_implications(int basic, const DNumber& lo, const DNumber& hi, bool lo_inf,
                              bool hi_inf);
  // Which terms of a row are unbounded below and above (the basic variable
  // counted as -b), found without arithmetic.
  struct RowScan {
    int lo_infs = 0, hi_infs = 0;
    int lo_inf_var = -1, hi_inf_var = -1;  // the last infinite term of each side
    bool b_lo_inf = false, b_hi_inf = false;
    bool any_constrained = false;  // some non-basic member has told constraints
    bool has_entry = false;        // the row has a non-basic member
    bool hopeless = false;         // two infinite terms on each side
    // b's own term: infinite on the side where its opposite bound is.
    void start(int b, const VariableBounds& bb) {
      b_lo_inf = bb.upper().is_inf();
      b_hi_inf = bb.lower().is_inf();
      lo_infs = b_lo_inf ? 1 : 0;
      hi_infs = b_hi_inf ? 1 : 0;
      lo_inf_var = b_lo_inf ? b : -1;
      hi_inf_var = b_hi_inf ? b : -1;
    }
    // A member's term counted on each side where it is infinite; true once
    // both sides hold two infinite terms, when neither b nor any member can
    // get a finite end from the row.
    bool count_member(int var, bool lo_inf, bool hi_inf) {
      if (lo_inf) {
        ++lo_infs;
        lo_inf_var = var;
      }
      if (hi_inf) {
        ++hi_infs;
        hi_inf_var = var;
      }
      hopeless = lo_infs > 1 && hi_infs > 1;
      return hopeless;
    }
    // The basic variable's own range has a finite end.
    bool range_possible() const {
      return !hopeless && (lo_infs == (b_lo_inf ? 1 : 0) || hi_infs == (b_hi_inf ? 1 : 0));
    }
  };
  RowScan scan_row(int basic);
  // The finite smallest (lo) and largest (hi) member terms of a row summed,
  // b's own term left out, and which sides give the members a range.
  struct RowSums {
    DNumber lo, hi;
    bool lo_helps = false, hi_helps = false;
  };
  // A long row's members as last summed: each member's bounds then, the
  // width of its term a*x (when both its bounds are finite) and the finite
  // smallest and largest member terms summed. A check re-adds only the
  // terms whose bounds differ from the recorded ones, so that a row of
  // thousands of members costs comparisons, not rational sums, when few of
  // its bounds moved. The record is checked against the row itself, member
  // by member, and rebuilt when they differ (after a pivot).
  struct CachedMember {
    int var;
    QNumber coeff;
    DNumber lower, upper;
    DNumber width;  // |a| * (upper - lower) when both are finite
  };
  struct RowCache {
    std::vector<CachedMember> members;  // the row's order, the basic one left out
    DNumber lo, hi;
  };
  // The scan and the sums of a long row through its RowCache: the same
  // RowScan, and sums equal to a fresh walk's on every side a walk computes.
  RowCache& scan_cached_row(int basic, RowScan& scan);
  // Both kinds of range implication of one touched row; false on a conflict.
  // Rows longer than cached_row_length_ go to try_long_row_implications.
  bool try_row_implications(int basic);
  // What both passes do with a scanned row: decide which sides to sum (for
  // b's range and for the members), have `fill` sum them, imply from b's
  // range, then hand the sums to `members`.
  template <class Fill, class Members>
  bool imply_from_scanned_row(int basic, const RowScan& scan, Fill&& fill, Members&& members);
  void try_row_member_implications(int basic, const RowScan& scan, const RowSums& sums);
  // The same over a long row's record (la_solver_long_rows.cpp).
  bool try_long_row_implications(int basic);
  void try_long_row_member_implications(int basic, const RowScan& scan, const RowSums& sums,
                                        const RowCache& cache);
  // The member step both passes share (la_solver_row_members.hpp). The
  // sums of a row's finite smallest and largest terms, b's among them, and
  // whether every term of a side is finite (then each member's own term is
  // in the sum).
  struct MemberSums {
    [[gnu::always_inline]] inline MemberSums(const RowScan& scan, const RowSums& sums,
                                             const VariableBounds& bb);
    DNumber lo_sum, hi_sum;
    bool lo_all_finite, hi_all_finite;
  };
  // One member x: which sides give it an end (set by the caller), the ends,
  // and whether each is tighter than x's own bound.
  struct MemberRange {
    MemberRange(bool min, bool max) : have_min(min), have_max(max) {}
    bool have_min, have_max;
    DNumber x_lo, x_hi;
    bool tighter_lo = false, tighter_hi = false;
  };
  // x's ends from the others' sums; false when neither is tighter than x's
  // own bounds (then the range implies nothing new).
  [[gnu::always_inline]] inline bool member_range(const Equation::VarCoeff& e,
                                                  const VariableBounds& bx, const MemberSums& s,
                                                  MemberRange& r) const;
  // Implies the candidates on x that r's tighter ends entail. A reason is
  // b's bound and the other members' bounds on the side used, in row
  // order, each once; listed_reason(others_max, reason) may fill it from a
  // list and answer true, else member_reason walks the row.
  template <class ListedReason>
  [[gnu::always_inline]] inline void imply_from_member_range(
      const Equation& row, int b, const Equation::VarCoeff& e, const VariableBounds& bb,
      const VariableBounds& bx, const MemberRange& r, ListedReason&& listed_reason);
  void member_reason(const Equation& row, int b, int x, const VariableBounds& bb, bool others_max,
                     std::vector<int>& reason);
  // A long row's bound constraints on one side (1: the others' largest
  // terms) into member_reason_ids_[side], in row order; true when they and
  // b's bound are all distinct.
  bool list_member_reasons(const Equation& row, int b, const VariableBounds& bb, int side);
  void build_range_implication_reason(const Equation& row, int kind, std::vector<int>* reason,
                                      proof::Proof** proof);
  // Implications found and not yet handed out: the owner takes the next with
  // next_implied() and may take over its reason by swapping vectors.
  bool has_unreported_implications() const {
    return num_reported_implications_ < num_implications_;
  }
  int next_implied();
  std::vector<int>& implication_reason(std::size_t position) {
    return implications_[position].second.reason;
  }
  std::uint64_t num_implications() const { return num_implications_; }
  std::uint64_t num_reported_implications() const { return num_reported_implications_; }
  int implication_constraint(std::size_t position) const { return implications_[position].first; }

  // ---- Values and models ---------------------------------------------------
  DNumber eval_equation(const Equation& e, const Assignment& values, bool skip_basic) const;
  // Moves a non-basic variable onto the bound it violates, in the current
  // and the saved assignment, with the rows it occurs in.
  void bring_within_bounds(int x);
  bool get_abstract_value(int x, DNumber* out);
  void clear_abstract_value_cache() { abstract_values_.clear(); }
  bool are_equal(int x, int y);
  bool get_floor_value(int x, QNumber* out);
  bool get_value(int x, QNumber* out) const;
  void get_lower_bound(int x, DNumber* out) { *out = var_bounds_[x].lower(); }
  void get_upper_bound(int x, DNumber* out) { *out = var_bounds_[x].upper(); }
  void fix_after_uneliminate(const Equation& row, const std::vector<int>& restored);
  bool do_check_disequalities();
  // `met`, when given, lists pending disequalities the caller's own model
  // meets already (the integer solver's, read through its substitutions):
  // the search leaves them alone, as a move made for them would shift the
  // values that model is read from.
  void adjust_model_for_disequalities(std::vector<int>& pushed, const DNumber& eps);
  void adjust_model_for_disequalities(const std::vector<Equation>& equations,
                                      std::vector<int>& pushed,
                                      const std::vector<int>* met = nullptr);
  void adjust_model_for_disequalities(const std::vector<int>* met = nullptr);
  void build_model(const std::vector<Equation>& equations, const std::vector<int>* met = nullptr);

  // The model mutation of interface variables and its integrality test; the
  // definitions are in la_solver_mutation.hpp, included where instantiated.
  template <class Test>
  void do_model_mutation(const Test& is_int_var);
  template <class It, class Test>
  bool beta_is_integral(It first, It last, const Test& is_int_var);

  // ---- Read access for the owner and the arithmetic extensions -------------
  const Assignment& cur_beta() const { return cur_beta_; }
  const Assignment& saved_beta() const { return saved_beta_; }
  const DNumber& value(int x) { return cur_beta_[x]; }
  const VariableBounds& bounds(int x) { return var_bounds_[x]; }
  const Tableau& tableau() const { return tableau_; }
  VarSet& interface_vars() { return interface_vars_; }
  const VarSparseSet& to_check() const { return to_check_; }
  bool beta_integral() const { return beta_integral_; }
  int num_pivots() const { return num_pivots_; }
  bool assert_valid(const Assignment&, bool, bool) const { return true; }

  // ---- Statistics and debugging ------------------------------------------
  void print_stats(std::ostream& out) const;
  void get_stats(std::vector<std::pair<std::string, std::string>>& out) const;
  void dump_debug_status(std::ostream& out);
  void dump_debug_status();
  void debug_dump_smtlib(std::ostream& out);
  void debug_dump_smtlib();

 protected:
  void do_tell_bound(int c, int var, const DNumber& bound, RangeConstraint::Kind kind);
  // push_upper_bound (Upper) and push_lower_bound: one side's bound, whose
  // clash is with the other side's.
  template <bool Upper>
  bool push_bound(int c, const DNumber* value, bool off_stack);

  bool candidate(const RangeConstraint& rc) const {
    return rc.inactive && !rc.internal && !(deduction_level_ != 0 && rc.implied);
  }
  // A variable's bounds read without growing the map (no slot: unbounded),
  // so that references taken earlier stay valid.
  const VariableBounds& bounds_or_none(int v) const {
    static const VariableBounds unbounded;
    return var_bounds_.contains(v) ? var_bounds_.get(v) : unbounded;
  }
  bool has_told_constraints(int v) const {
    return var_constraints_.contains(v) && !var_constraints_.get(v).empty();
  }
  const DNumber& lower(int v) { return var_bounds_[v].lower(); }
  const DNumber& upper(int v) { return var_bounds_[v].upper(); }
  bool out_of_bounds(int v, const DNumber& val) {
    const VariableBounds& b = var_bounds_[v];
    return cmp(val, b.lower(), true) < 0 || cmp(val, b.upper(), true) > 0;
  }
  void set_conflict_proof(proof::Proof* p) {
    proof::release(conflict_proof_);
    conflict_proof_ = p;
  }
  // The adjustment search over the sides of the pending disequalities.
  void diseq_side_search(std::vector<int>& pushed, const DNumber& eps,
                         const std::vector<int>* met = nullptr);

  int verbosity_;
  std::unique_ptr<Logger> trace_;
  VarMap<VariableBounds, true, false> var_bounds_;
  Assignment saved_beta_;
  Assignment cur_beta_;
  std::vector<int> changed_vars_;
  bool beta_integral_ = true;
  Tableau tableau_;
  bool initialized_ = false;
  bool inconsistent_ = false;
  int deduction_level_ = 0;
  std::uint64_t greedy_threshold_ = 0;
  std::uint64_t default_greedy_threshold_ = 20;
  std::vector<int> conflict_set_;
  hsh::HashSet<int> told_equations_;
  hsh::HashMap<int, RangeConstraint> constraints_;
  std::vector<StackEntry> constraint_stack_;
  std::uint64_t num_pushed_ = 0;
  std::vector<int> pending_diseqs_;
  VarMap<std::vector<int>, true, true> var_constraints_;
  std::vector<std::pair<int, ImplInfo>> implications_;
  std::uint64_t num_reported_implications_ = 0;
  std::uint64_t num_implications_ = 0;
  VarSet reason_set_;
  VarSet touched_vars_;
  // Rows touched by bounds that moved no value, and every member of a touched
  // row, are searched for implications too. The owner turns this on for
  // problems with integer constraints (difference atoms among them); on real
  // problems the non-linear solver's tangent refinement was seen to be led to
  // ever longer model numbers by the extra implications.
  bool wide_implications_ = false;
  hsh::HashMap<int, QNumber> model_values_;
  int num_pivots_ = 0;
  VarSparseSet to_check_;
  QNumber inv_pivot_coeff_;
  bool eliminate_unconstrained_ = true;
  VarSet interface_vars_;
  bool proofs_enabled_;
  hsh::HashMap<int, LaHyp*> hyp_proofs_;
  std::vector<std::pair<int, proof::Proof*>> implication_proofs_;
  proof::Proof* conflict_proof_ = nullptr;
  hsh::HashMap<int, DNumber> abstract_values_;
  const TerminationTest* termination_test_ = nullptr;
  std::vector<int> scratch_vars_;
  // The rows' new current and saved values while a retraction decides
  // whether its variable returns to 0.
  std::vector<std::pair<DNumber, DNumber>> retract_values_;
  std::vector<int> adjusted_vars_;
  std::size_t cached_row_length_ = 32;
  std::vector<std::unique_ptr<RowCache>> row_caches_;  // by basic variable
  std::vector<int> member_reason_ids_[2];              // the member pass's reason lists
  std::vector<int> member_reason_sorted_;              // one list sorted, to see repeats
};

}  // namespace zelk::la
