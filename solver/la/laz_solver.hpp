#pragma once
// The integer extension of the simplex.
//
// The simplex decides the rational relaxation; when constraints are over
// integer variables its model is not yet an answer. This solver sits beside
// the linear-arithmetic solver's simplex, shares its term and constraint
// mappers, follows its constraint stack, and walks the integrality road at a
// check:
//   1. is the simplex model integral on the integer variables;
//   2. do the equalities on the stack have an integer solution at all (an
//      incremental Diophantine system eliminates them, refutations are
//      equational conflicts);
//   3. rewritten by those eliminations and rounded to the integer side, do
//      the other integer constraints still admit a rational model (bound
//      tightening, checked on the simplex itself);
//   4. can a small internal branch and bound on a second simplex settle the
//      question (after the unit cube test, which settles it without search
//      when a unit cube fits the tightened problem);
//   5. otherwise, which branch-and-bound lemma (a plain split, or an
//      extended lemma from cuts from proofs) should the search learn.
// It also assembles integer models from the simplex, the substitutions, the
// internal search and the variables it set aside, and makes the proof nodes
// of its conflicts.
//
// Everything derived per constraint index (integer equations, linear terms,
// tightening results) is cached until the index is retracted. Constraint
// indices and fresh variables come from the term mapper's two counters and
// are given back in reverse order.
//
// The sources: laz_solver.cpp (core, integrality test, conflicts, fresh
// variables), laz_solver_tightening.cpp (equality elimination, bound
// tightening, proof rewriting), laz_solver_lemmas.cpp (branch-and-bound and
// cut lemmas), laz_solver_internal_bb.cpp (the internal problem, the unit
// cube test and the internal search), laz_solver_models.cpp (models).

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "solver/base/configuration.hpp"
#include "solver/base/lbool.hpp"
#include "solver/base/qnumber.hpp"
#include "solver/base/delta_number.hpp"
#include "solver/la/diophantine.hpp"
#include "solver/la/laz_equation.hpp"
#include "solver/la/linear_term.hpp"
#include "solver/base/hashtable.hpp"
#include "solver/terms/term.hpp"
#include "solver/terms/theory_lit.hpp"

namespace zelk {
class Logger;
class TermManager;
class TerminationTest;
namespace la {
class ConstraintMapper;
class LinearTermMapper;
class Solver;
}  // namespace la
namespace opt {
class OptSearch;
}
namespace proof {
class Proof;
}
}  // namespace zelk

namespace zelk::laz {

// Tells the variables of interface terms of theory combination.
class InterfaceTermChecker {
 public:
  virtual ~InterfaceTermChecker() = default;
  virtual bool operator()(int var) const = 0;
};

// Fresh variables numbered by the term mapper's variable counter, ids given
// back reused first (newest first). free_stack may hold stale ids: an id is
// reusable exactly while it is in free_set.
class TermMapperFreshVarProvider : public FreshVarProvider {
 public:
  explicit TermMapperFreshVarProvider(la::LinearTermMapper* mapper) : mapper_(mapper) {}
  int new_var() override;
  void free_var(int v) override;
  // The term mapper gave up the ids from `first` on.
  void retract_vars_upto(int first);
  // v is in use again: it must not be handed out.
  void forget(int v) { free_set_.erase(v); }
  const std::vector<int>& free_stack() const { return free_stack_; }
  bool is_free(int v) const { return free_set_.find(v) != free_set_.end(); }

 private:
  la::LinearTermMapper* mapper_;
  std::vector<int> free_stack_;
  hsh::HashSet<int> free_set_;
};

// Hash and equality of integer equations by constant and terms.
struct Equation_hash_eq {
  std::uint64_t operator()(const Equation& e) const;
  bool operator()(const Equation& a, const Equation& b) const;
};

class Solver {
 public:
  // One branching decision of the internal branch and bound; a branch
  // index is negated once taken (or skipped).
  struct BBFrame {
    int var = 0;  // 0 for a split on a cut equation
    int left = 0;
    int right = 0;
    hsh::HashSet<int> conflict_constraints;
  };
  // How many non-integral variables branchings on a variable left behind.
  struct BBVarScore {
    std::uint64_t fractional_total = 0;
    std::uint64_t observations = 0;
    double operator()() const {
      return observations == 0
                 ? 0.0
                 : -(static_cast<double>(fractional_total) / static_cast<double>(observations));
    }
  };
  // Which variables must be integral in a model: fresh Diophantine
  // variables and variables with an integer term, except, while the model
  // takes eliminated variables from the substitutions, those eliminated.
  struct IntVarTest {
    const TermManager* term_manager;
    const la::LinearTermMapper* term_mapper;
    const DiophantineSystem* diophantine;
    bool substitutions;
    bool operator()(int v) const;
  };

  Solver(Configuration::Theory::La* config, TermManager* term_manager, Logger* logger,
         la::Solver* simplex, la::LinearTermMapper* term_mapper,
         la::ConstraintMapper* constraint_mapper);
  virtual ~Solver();
  Solver(const Solver&) = delete;
  Solver& operator=(const Solver&) = delete;

  // ---- Operations the optimising extension overrides -----------------
  virtual bool optimization_set(opt::OptSearch* search, int var);
  virtual bool optimization_unset();
  virtual bool optimization_store_optimum();
  virtual bool should_skip_variable(int var);
  virtual la::Solver* create_bb_solver();
  virtual bool should_use_laz_equality_elimination();
  // The variable an optimisation maximises or minimises, or -1.
  virtual int objective_var() const { return -1; }

  // ---- Settings -------------------------------------------------------
  void set_logger(Logger* logger) { logger_ = logger; }
  void set_termination_test(const TerminationTest* t);
  void set_interface_term_checker(const InterfaceTermChecker* c) { interface_term_checker_ = c; }

  // ---- Following the simplex --------------------------------------------
  void notify_pushed_constraint(int) { integrality_status_ = 0; }
  // A backtrack took the constraint off the stack: the answer of the last
  // check stays readable (its model is read after the search has gone back)
  // but is no answer for the next check.
  void pop_constraint(int index);
  void retract_constraint(int index);
  // The term mapper gave up the variable ids from `first` on.
  void retract_vars_upto(int first);
  void set_linear_term(int index, const la::LinearTerm& term) { linear_terms_[index] = term; }

  // ---- The integrality road -----------------------------------------------
  bool model_is_integral();
  bool model_is_integral(bool plain);
  bool check_equalities();
  lbool check_substitute_equalities(const hsh::HashSet<TheoryLit>& ignored, bool allow_internal_bb);
  bool branch_and_bound(const hsh::HashSet<TheoryLit>& ignored);
  bool get_branch_and_bound_clause(std::vector<const Term_*>* out, bool* extended);

  // ---- Conflicts, statistics ------------------------------------------------
  bool get_conflict(std::vector<int>* out);
  proof::Proof* get_conflict_proof();
  void get_stats(std::vector<std::pair<std::string, std::string>>& out) const;

  // ---- Models ------------------------------------------------------------
  void build_model(const std::vector<la::Equation>& extra);
  bool get_model_value(int var, QNumber* out);
  bool get_abstract_model_value(int var, la::DNumber* out);
  bool equal_in_model(int a, int b);
  // The model theory combination reads: interface variables that share a
  // value moved apart (unless `mutate` is off) and disequalities made to
  // hold.
  void build_abstract_model(const hsh::HashSet<const Term_*>& terms, bool mutate = true);

  // ---- Shared operations --------------------------------------------------
  la::LinearTerm* get_linear_term(int index);
  bool constr_is_int(int index);
  const Term_* get_term(const QNumber& q);
  const Term_* get_term_for_var(int var);
  bool is_int_var(int var) const;
  Logger& log(int level);

  // ---- Equality elimination and bound tightening --------------------------
  Equation* get_equation(int index);
  // The integer form of sum REL constant over integer-valued variables:
  // scaled to integer coefficients, a strict relation made non-strict.
  static void integer_form(const la::Equation& sum, const QNumber& constant,
                           la::LinearTerm::op relation, Equation* e);
  int find_in_tightening_cache(int index) const;
  bool eval_to_zero(la::Solver* s, const Equation& e);
  proof::Proof* get_tightening_proof(proof::Proof* p);

  // ---- Lemmas ------------------------------------------------------------
  void identify_defining_constraints(la::Solver* s);
  bool defining_constraints_infeasible();
  bool good_unsat_proof();
  void build_branch_and_bound_clause_from_var();
  void build_branch_and_bound_clause_from_unsat_proof();
  void build_branch_and_bound_clause_from_defining_constraint();
  void mark_extended_bb_constraint(const Term_* atom);
  // The bound of a thin slab to split (a sum between two close integer
  // bounds, narrower than its largest coefficient), or 0 when none.
  int thin_slab_bound();
  void build_slab_split(int c);
  // The split of the sum of an equality's free variables over their gcd,
  // when one of branch_vars_ split often is such a variable and the sum is
  // fractional; false when there is none.
  bool build_free_sum_split();
  // The lemma: c is false, or sum = k, or sum stays clear of k by one on
  // c's side (below k for an upper bound).
  void build_three_way_split(int c, const Term_* sum, const QNumber& k, bool upper);
  bool var_is_good_for_bb(int v) const;
  bool equation_is_good_for_bb(int v) const;

  // ---- Internal branch and bound ------------------------------------------
  int internal_bb(const hsh::HashSet<TheoryLit>& ignored, unsigned limit);
  lbool internal_bb_init(const hsh::HashSet<TheoryLit>& ignored);
  void internal_bb_push_cube_constraints(int index, la::LinearTerm& lt, bool is_int);
  void internal_bb_deinit();
  // After the unit cube test: fixes the integer variables of the second
  // simplex at the rounding of its point; false when that fails.
  bool internal_bb_round_cube_solution();
  bool internal_bb_branch(bool use_cuts);
  int internal_bb_pick_variable();
  bool internal_bb_model_is_integral();
  bool internal_bb_get_value(int v, QNumber* out);
  bool internal_bb_get_abstract_value(int v, la::DNumber* out);

  // ---- The pseudo-random generator ------------------------------------------
  std::uint32_t random_index(std::uint32_t n);
  bool random_coin();

  // ---- Read access for the owner and for tests ----------------------------
  int integrality_status() const { return integrality_status_; }
  const std::vector<int>& branch_vars() const { return branch_vars_; }
  DiophantineSystem& diophantine() { return diophantine_; }
  TermMapperFreshVarProvider& fresh_var_provider() { return *fresh_var_provider_; }
  la::Solver* internal_bb_simplex() const { return internal_bb_simplex_; }
  const std::vector<int>& internal_bb_problem() const { return internal_bb_problem_; }
  const std::vector<std::pair<int, std::vector<int>>>& redundant_by_var() const {
    return redundant_by_var_;
  }
  const std::vector<int>& conflict() const { return conflict_; }
  const std::vector<QNumber>& conflict_coeffs() const { return conflict_coeffs_; }
  int tightened_upto() const { return tightened_upto_; }
  const std::vector<int>* tightening_sources(int index) const;
  std::uint64_t random_state() const { return random_state_; }
  void set_random_state(std::uint64_t s) { random_state_ = s; }
  const hsh::HashMap<int, BBVarScore>& bb_var_scores() const { return bb_var_scores_; }
  const hsh::HashSet<int>& bb_branch_constraints() const { return bb_branch_constraints_; }
  const hsh::HashSet<int>& extended_bb_constraints() const { return extended_bb_constraints_; }
  const Equation& cut_equation() const { return cut_equation_; }
  const QNumber& max_defining_coeff() const { return max_defining_coeff_; }
  const hsh::HashMap<int, Equation*>& defining_equations() const { return defining_equations_; }

 private:
  // The constraint indices of the simplex's stack, a constraint pushed as
  // two bounds once.
  static std::vector<int> stack_indices(const la::Solver* s);
  void record_equational_conflict();
  // Puts after each id of an equality that a pair of bounds pinned the
  // other bound of the pair, and after each id of a constraint that entered
  // the system over fixed reals the equalities that fix them.
  void add_pinning_partners(std::vector<int>& ids) const;
  // The sum of an integer constraint over the gcd of its coefficients, first
  // coefficient positive, with the bound k it sets and whether from above
  // (for an equality, whether it read as an upper bound); false when the
  // constraint has no integer equation over two or more variables.
  bool slab_form(int c, Equation* sum, QNumber* k, bool* upper);
  void set_conflict_proof(proof::Proof* p);
  // Finds the reals that equalities on the stack fix to combinations of
  // integer variables; true when they changed since the last call (the
  // tightened constraints then go stale).
  bool find_real_definitions();
  bool defined_integer_equation(const la::LinearTerm& lt, Equation* e, std::vector<int>* sources);
  bool integer_equality_fails(const la::LinearTerm& lt, std::vector<int>* sources);
  bool derived_equation(int c, const hsh::HashMap<int, std::size_t>& position, std::size_t above,
                        Equation* e, std::vector<int>* sources);
  // Whether lt has a variable that is neither Int nor made by the
  // elimination.
  bool has_rational_var(const la::LinearTerm& lt) const;
  bool substituted_mixed_term(const la::LinearTerm& lt, la::LinearTerm* out, std::vector<int>* ids);
  la::LinearTerm tightened_term(const la::LinearTerm& lt, const Equation& out);
  bool eliminate_bounded_reals(const std::vector<int>& active, std::vector<int>* to_push);
  void tell_internal(int index, const la::LinearTerm& lt, bool is_int);
  void tell_internal_bb(int index, const la::LinearTerm& lt, bool is_int);
  // A new constraint index of the internal search, with its linear term.
  int take_internal_index(const la::LinearTerm& lt);
  // The search after an undefined initialisation: 1, -1 or 0.
  int internal_bb_search(bool use_cuts, unsigned limit);
  void internal_bb_record_branch_conflict(BBFrame& frame, int branch);
  proof::Proof* internal_bb_subtree_proof(const BBFrame& frame);
  void internal_bb_store_proof(int index, proof::Proof* p);
  // Undoes what an interrupted internal search took.
  void internal_bb_abort();
  bool needs_integer_value(int v) const;
  // Adds to the internal problem coordinates over a reduced basis of the
  // lattice that the substitutions (eliminated variable, its expression
  // over the free variables) parametrise.
  void internal_bb_add_reduced_coordinates(
      const std::vector<std::pair<int, Equation>>& substitutions);
  // With the model read through the substitutions: whether every constraint
  // on the stack over an eliminated variable holds at the reported point
  // (the integer constraints do by their tightened forms; one over a
  // rational variable was met at the simplex's values only).
  bool reported_point_holds();
  // Where `lt` reads a variable the equality substitutions eliminated: sets
  // `order` to the sign of its left side minus its constant at the model
  // read through them, and answers true.
  bool order_through_substitutions(const la::LinearTerm* lt, int* order);
  // Holds every integer variable at its reported value and checks the
  // simplex again; true when it is feasible so (its point then meets every
  // constraint with those integer values).
  bool refit_at_reported_integers();
  // With the model read through the substitutions: the simplex's pending
  // disequalities over an eliminated variable that the reported point
  // meets, whatever the simplex's own values.
  std::vector<int> disequalities_met_by_substitutions();
  // Whether model values go through the Diophantine substitutions.
  bool uses_substitutions() const {
    return integrality_status_ == 1 || (integrality_status_ >= 3 && internal_bb_substituted_);
  }
  void apply_set_aside_rule(const std::pair<int, std::vector<int>>& entry,
                            hsh::HashMap<int, QNumber>& table, bool abstract);
  // The value of a variable of a set-aside constraint in the model being
  // built (`table` holds what the rules gave so far); false when it has none.
  bool set_aside_input(int var, const hsh::HashMap<int, QNumber>& table, bool abstract,
                       QNumber* out);

  Configuration::Theory::La* config_;
  TermManager* term_manager_;
  Logger* logger_;
  la::Solver* simplex_;
  la::LinearTermMapper* term_mapper_;
  la::ConstraintMapper* constraint_mapper_;
  TermMapperFreshVarProvider* fresh_var_provider_;
  const TerminationTest* termination_test_ = nullptr;
  const InterfaceTermChecker* interface_term_checker_ = nullptr;
  bool proofs_enabled_;
  proof::Proof* conflict_proof_ = nullptr;
  bool conflict_proof_ready_ = false;
  std::vector<int> branch_vars_;
  std::vector<int> branch_equation_vars_;
  hsh::HashMap<int, Equation*> equations_;
  hsh::HashMap<int, Equation*> defining_equations_;
  QNumber max_defining_coeff_;
  DiophantineSystem diophantine_;
  int integrality_status_ = 0;
  // Whether a constraint left the stack since integrality_status_ was found.
  // The status, with the substitutions and the internal search's model
  // behind it, stood for that stack; a check with nothing pushed since would
  // otherwise take it as its own answer, and read its model through
  // eliminations that went with the popped equations.
  bool status_outdated_ = false;
  bool diophantine_changed_ = false;
  int tightened_upto_ = -1;
  int cuts_countdown_ = 1;
  int cuts_period_ = 2;
  DiophantineSystem defining_system_;
  std::vector<int> defining_proof_ids_;
  Equation cut_equation_;
  QNumber cut_gcd_;
  std::vector<const Term_*> bb_clause_;
  bool bb_clause_extended_ = false;
  hsh::HashSet<int> bb_branch_constraints_;
  hsh::HashSet<int> extended_bb_constraints_;
  // Splits on each variable since the sums it is in were last looked at: a
  // free sum is looked for only for a variable split this often, as only a
  // search running off along such a sum splits one variable without end, and
  // the look scans every constraint.
  hsh::HashMap<int, int> var_splits_;
  std::vector<int> conflict_;
  std::vector<QNumber> conflict_coeffs_;
  hsh::HashMap<QNumber, const Term_*> number_terms_;
  hsh::HashMap<int, la::LinearTerm> linear_terms_;
  hsh::HashMap<int, int> tightening_cache_;
  hsh::HashMap<int, std::vector<int>> tightening_sources_;
  // (lower, upper) constraint pair on one real -> the constraint over
  // integers their combination gave (see eliminate_bounded_reals).
  std::map<std::pair<int, int>, int> eliminated_pairs_;
  std::vector<std::pair<int, std::vector<int>>> redundant_by_var_;
  hsh::HashMap<int, QNumber> model_values_;
  hsh::HashMap<int, QNumber> abstract_model_values_;
  std::uint64_t num_equational_conflicts_ = 0;
  std::uint64_t num_tightening_conflicts_ = 0;
  std::uint64_t num_internal_bb_calls_ = 0;
  std::uint64_t num_internal_bb_timeouts_ = 0;
  std::uint64_t num_internal_bb_conflicts_ = 0;
  std::uint64_t num_internal_bb_branches_ = 0;
  std::uint64_t num_normal_bb_lemmas_ = 0;
  std::uint64_t num_extended_bb_lemmas_ = 0;
  std::vector<BBFrame> bb_frames_;
  hsh::HashMap<int, BBVarScore> bb_var_scores_;
  std::vector<int> internal_bb_constraints_;
  la::ConstraintMapper* internal_bb_mapper_ = nullptr;
  la::Solver* internal_bb_simplex_ = nullptr;
  std::vector<int> internal_bb_problem_;
  std::vector<int> internal_bb_cube_;
  hsh::HashMap<int, proof::Proof*> internal_bb_proofs_;
  std::uint64_t random_state_;
  hsh::HashSet<Equation, Equation_hash_eq, Equation_hash_eq> internal_bb_equations_;
  hsh::HashMap<int, std::pair<QNumber, std::vector<QNumber>>> tightening_proofs_;
  hsh::HashMap<proof::Proof*, proof::Proof*> tightening_proof_cache_;
  // Whether the last internal problem stood on the Diophantine eliminations
  // (equality elimination on, proofs off): only then do the eliminated
  // variables of its model take their values through the substitutions;
  // otherwise the second simplex holds them itself.
  bool internal_bb_substituted_ = false;
  // Equalities of the Diophantine system that two bounds pinned: the index
  // they entered under (the later bound) to the other bound.
  hsh::HashMap<int, int> pinned_by_;
  // Constraints of the Diophantine system entered in their form over the
  // integers that fix their reals: the index to the equalities that fix
  // them (and those of a pinning partner).
  hsh::HashMap<int, std::vector<int>> derived_sources_;
  // A real variable that equalities on the stack fix to a combination of
  // integers: var = value (its entries plus its constant, over integer
  // variables only) where the equalities `sources` hold; `constraint` is
  // the one that names var.
  struct RealDefinition {
    int var = 0;
    int constraint = 0;
    int partner = 0;  // the other bound when a pinned pair fixes var
    Equation value;
    std::vector<int> sources;
  };
  // In the order found, each over those before it; with each var's place.
  std::vector<RealDefinition> real_definitions_;
  hsh::HashMap<int, std::size_t> real_definition_at_;
  // Both bounds of each pinned pair that fixes a real: like an equality that
  // fixes one, they are not tightened (read through their own real they say
  // nothing), so the internal search keeps them and its real values.
  hsh::HashSet<int> defining_bounds_;
  // Per constraint whether it is an equality or bounds a sum over reals, and then its form
  // "form <= 0", its negation and their hashes; the bounds over reals
  // on the stack when the pinned pairs were last found, and those pairs (the
  // later bound -> the earlier one).
  struct BoundForm {
    bool equality = false;
    bool over_reals = false;
    Equation form, opposite;
    std::uint64_t hash = 0, opposite_hash = 0;
  };
  hsh::HashMap<int, BoundForm> bound_forms_;
  std::vector<int> pinned_pair_bounds_;
  hsh::HashMap<int, int> pinned_pairs_;
  // The variables of the internal search's reduced coordinates, if any.
  std::vector<int> reduced_coordinates_;
  // The first variable id an internal search took for its own rows; values
  // of the second simplex are read only below it.
  int internal_bb_var_limit_ = 0;
};

}  // namespace zelk::laz
