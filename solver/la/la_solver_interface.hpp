#pragma once
// The theory solver for linear arithmetic.
//
// It stands between the theory manager and the simplex. Every atom it claims
// ("<=" over Int or Real, and equalities of arithmetic sort) is mapped by the
// term mapper to one constraint index per polarity and a linear term; the
// constraint mapper turns each into a shared tableau row and a bound, told to
// the simplex once. Assigned literals only queue their constraint; the next
// check pushes the queued constraints on the simplex's stack, runs the
// simplex, and hands back its conflict or its implied bounds as theory
// literals. Decision levels remember how many constraints they pushed, so
// backtracking pops exactly those (values stay where they are).
//
// Equalities can be handled two ways: their negation as a disequality that the
// simplex decides by trying both strict sides, or "split-managed": the
// negation is never given to the simplex and a lemma
// (a = b) or not(a <= b) or not(b <= a) stands for it, handed out once the
// search needs it. Atoms true or false by themselves become unit lemmas.
//
// With "theory.la.dl_enabled", difference atoms (x - y or a single variable
// against a constant) are told to a difference-logic solver as well, which
// every check runs before the simplex: a negative cycle of its graph is a
// conflict found without pivoting, and its learnt lemmas come first.
//
// Theory combination: equalities derived by other solvers are mapped to
// constraints of their own only once some atom mentions an alien term (a
// leaf that is not a constant or an if-then-else); interface terms are kept
// apart in the model by moving their variables to distinct values. While
// every atom is an equality between numerals and single variables (with
// "theory.la.detect_euf_fragment"), assumptions are held back and the
// equality solver alone decides.
//
// Integer problems: the first check after an atom over a genuinely integer
// variable builds the integer extension of the simplex (when
// "theory.la.laz_enabled" asks for it). From then on every complete check
// whose rational model is not integral walks its road (equality elimination,
// bound tightening, the internal branch and bound) and may leave a
// branch-and-bound clause, handed out as a lemma.

#include <cstdint>
#include <cstddef>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "solver/base/configuration.hpp"
#include "solver/la/constraint_mapper.hpp"
#include "solver/la/dl_solver.hpp"
#include "solver/la/la_interpolator.hpp"
#include "solver/la/la_itp_mapper.hpp"
#include "solver/la/la_proof_export.hpp"
#include "solver/la/la_opt_solver.hpp"
#include "solver/la/la_solver.hpp"
#include "solver/la/laz_opt_solver.hpp"
#include "solver/la/laz_solver.hpp"
#include "solver/la/term_mapper.hpp"
#include "solver/base/hashtable.hpp"
#include "solver/terms/theory_solver.hpp"

namespace zelk {

class LaSolverInterface : public TheorySolver {
 public:
  // The reasons of one implication handed out, and its proof.
  struct Expl {
    std::vector<int> reasons;
    proof::Proof* proof = nullptr;
  };

  // Bit 0: split-managed equality; bit 1: its split is delayed. For an
  // inequality made by a split: the equality atom's address.
  using SplitInfo = std::uint64_t;
  static constexpr SplitInfo kSplitManaged = 1;
  static constexpr SplitInfo kSplitDelayed = 2;

  // Twice the constraint index of a received equality, plus bit 0 when an
  // assumption of the equality must push that constraint.
  using ConstrInfo = std::uint64_t;

  // Equality atoms waiting for a split lemma, in insertion order, without
  // duplicates; the next lemma takes the last one.
  class EqToSplitList {
   public:
    void push_back(const Term_* atom) {
      if (members_.insert(atom).second) atoms_.push_back(atom);
    }
    void erase(const Term_* atom);
    const Term_* take_last();
    bool empty() const { return atoms_.empty(); }
    std::size_t size() const { return atoms_.size(); }
    const std::vector<const Term_*>& atoms() const { return atoms_; }

   private:
    std::vector<const Term_*> atoms_;
    hsh::HashSet<const Term_*> members_;
  };

  // Received equalities are keyed by their two terms.
  struct TEqHashEq {
    std::uint64_t operator()(const TheoryEq* e) const;
    bool operator()(const TheoryEq* a, const TheoryEq* b) const;
  };

  LaSolverInterface(Configuration::Theory::La* config, TermManager* tm);
  ~LaSolverInterface() override;

  const char* get_name() const override;
  void set_logger(Logger* l) override;
  void set_termination_test(const TerminationTest* t) override;

  std::pair<bool, bool> tell_atom(const Term_* atom) override;
  void retract_atom(const Term_* atom) override;
  void new_decision_level() override;
  void cancel_until(int level) override;
  void push_backtrack_point() override;

  bool assume(TheoryLit lit) override;
  bool assume(TheoryEq* eq) override;
  bool check(bool approx) override;
  void get_conflict(std::vector<TheoryLit>& out) override;
  proof::Proof* get_conflict_proof() override;

  TheoryLit get_next_implied() override;
  bool get_explanation(TheoryLit lit, bool required, std::vector<TheoryLit>& out) override;
  proof::Proof* get_implied_proof(TheoryLit lit) override;

  bool has_lemmas() override;
  LemmaDesc get_lemma(std::vector<TheoryLit>& out) override;
  proof::Proof* get_lemma_proof(void* handle) override;
  void retract_lemma(void* handle) override;

  void build_model() override;
  bool model_available() override;
  const Term_* get_model_value(const Term_* t) override;
  void build_abstract_model() override;
  lbool equal_in_model(const Term_* a, const Term_* b) override;
  bool is_alien(const Term_* t) override;
  void notify_interface_term(const Term_* t) override;
  void retract_interface_term(const Term_* t) override;
  bool is_interesting_interface_equality(const Term_* a, const Term_* b) override;
  // a - b written over the non-basic variables of the tableau, bounded by
  // their current bounds: true when the range misses 0.
  bool disequal_by_bounds(const Term_* a, const Term_* b, std::vector<TheoryLit>& reasons) override;
  Stats get_stats() const override;
  // Proof records of arithmetic justifications; the exporter is made on
  // the first request.
  ExternalProof* get_external_proof(ProofManager* pm, proof::Proof* p) override;
  // The interpolant of an arithmetic refutation; the interpolator and its
  // term mapper are made on the first request and kept.
  const Term_* get_theory_interpolant(itp::TheoryAtomClassifier* c, proof::Proof* p) override;
  std::pair<proof::Proof*, proof::Proof*> split_mixed_proof(itp::TheoryAtomClassifier* c,
                                                            proof::Proof* p,
                                                            itp::EqItpMap& map) override;
  proof::Proof* join_split_directions(const Term_* eq, TheoryLit l1, proof::Proof* p1, TheoryLit l2,
                                      proof::Proof* p2) override;
  // The interpolator, made with its term mapper on the first request.
  la::Interpolator& interpolator();
  // An arithmetic objective handed to the optimising simplex (and to the
  // integer solver when integer atoms exist).
  bool optimization_set(opt::OptSearch* search) override;
  bool optimization_unset() override;
  bool optimization_store_optimum() override;
  // After a check whose optimisation found the objective unbounded: the
  // rate at which an arithmetic leaf moves along the ray it found (0 for a
  // leaf that stays). False when the optimisation ended bounded or the
  // term is no variable of this solver.
  bool unbounded_ray_rate(const Term_* leaf, QNumber* rate);

  // ---- Own operations ------------------------------------------------------
  bool should_handle(const Term_* atom) const;
  // Whether a variable of the linear term stands for a genuinely integer term
  // (an integer if-then-else between two numerals does not count).
  bool check_int(const la::LinearTerm& lt) const;
  // Maps the term and its leaves to variables (for the non-linear layer).
  void ensure_mapped(const Term_* t);
  // Builds the integer extension once integer constraints exist.
  void create_laz_solver_if_needed();
  // Releases every constraint index above `index` (made for received
  // equalities or internally), highest first.
  void retract_internal_constraints_upto(int index);
  // Takes the constraint indices first..last, which are being given back,
  // out of the queues of constraints not yet pushed to the back ends.
  void drop_queued_constraints(int first, int last);
  void check_split_eqs();
  // check_split_eqs at the end of a satisfiable complete check, while it
  // has interface terms or undecided equalities to look at.
  void split_eqs_after_check();
  // Whether the negation of an equality atom is held as a disequality and
  // the integer model gives its two sides one value (true as well when
  // the model cannot be read).
  bool disequality_broken(const Term_* atom);
  void push_euf_fragment();
  bool has_nonlinear_constraints() const;
  bool check_nonlinear_model();
  const Term_* do_eval_model(const Term_* t);
  void print_extra_stats(std::ostream& out) const;

  // ---- Read access (tests and statistics) ----------------------------------
  la::Solver& simplex() { return *simplex_; }
  la::LinearTermMapper& term_mapper() { return term_mapper_; }
  la::ConstraintMapper& constraint_mapper() { return constraint_mapper_; }
  laz::Solver* laz() { return laz_.get(); }
  dl::Solver* dl() { return dl_.get(); }
  bool has_int_constraints() const { return has_int_constraints_; }
  bool in_euf_fragment() const { return euf_fragment_; }
  const EqToSplitList& eqs_to_split() const { return eqs_to_split_; }
  const std::vector<const Term_*>& undecided_eqs() const { return undecided_eqs_; }
  const std::vector<TheoryLit>& trivial_lits() const { return trivial_lits_; }
  const hsh::HashSet<TheoryLit>& split_atoms() const { return split_atoms_; }
  // The split record of an atom, 0 when it has none.
  SplitInfo split_info(const Term_* atom) const;
  std::uint64_t num_equalities_split() const { return num_equalities_split_; }
  const std::vector<la::Equation>& model_equations() const { return model_equations_; }

 private:
  Logger& log(int level) { return TheorySolver::log(level, "LA"); }
  bool logging(int level) const;
  bool proofs() const;
  bool is_arith_sort(const Type* t) const;
  bool is_arith_term(const Term_* t) const;
  bool is_numeral(const Term_* t) const;
  bool reports_positive_only(const Term_* atom) const;
  // Tells constraint c with linear term lt to the simplex, which may report
  // it as implied.
  void tell_constraint(int c, const la::LinearTerm& lt);
  // The received equality of an atom's two sides, looked up in teq_info_.
  ConstrInfo* teq_info_of_atom(const Term_* atom);
  void activate_theory_eq(int c);
  // Pushes c to the simplex, counting it on the current level.
  bool push_to_back_end(int c);
  // Appends the literals of `reasons` to out; received equalities give their
  // owners' reasons and, with proofs, extend a combination chain over
  // `*chain_proof`.
  void translate_reasons(const std::vector<int>& reasons, std::vector<TheoryLit>& out,
                         proof::Proof** chain_proof);
  void set_last_proof(proof::Proof* p);
  void clear_model_equations() { model_equations_.clear(); }
  // The integer layer of a check whose rational layers answered `answer`.
  bool check_integers(bool approx, bool answer, bool pushed);
  void refuse_fractional_integers();
  // A value of the model: from the integer extension when it exists.
  bool model_value(int var, QNumber* out);

  // Tells the integer extension which variables stand for interface terms.
  struct IfaceTermChecker : laz::InterfaceTermChecker {
    const la::LinearTermMapper* term_mapper = nullptr;
    const hsh::HashSet<const Term_*>* interface_terms = nullptr;
    bool operator()(int var) const override;
  };

  Configuration::Theory::La* config_;
  std::unique_ptr<la::OptSolver> simplex_;
  la::LinearTermMapper term_mapper_;
  la::ConstraintMapper constraint_mapper_;
  std::vector<std::int32_t> level_push_counts_;
  std::int32_t pushed_at_level_ = 0;
  hsh::HashMap<const Term_*, SplitInfo> split_info_;
  bool has_int_constraints_ = false;
  bool last_check_sat_ = true;
  hsh::HashMap<int, Expl> explanations_;
  int last_implied_ = 0;
  bool last_implied_dl_ = false;  // the last implied constraint came from the graph
  std::deque<int> assumed_queue_;
  std::deque<int> alien_queue_;
  // Every claimed atom in telling order, with the term mapper's next
  // variable at that moment.
  std::vector<std::pair<const Term_*, int>> told_atoms_;
  EqToSplitList eqs_to_split_;
  std::vector<const Term_*> undecided_eqs_;
  std::uint64_t num_equalities_split_ = 0;
  std::vector<TheoryLit> trivial_lits_;
  hsh::HashMap<const TheoryEq*, ConstrInfo, TEqHashEq, TEqHashEq> teq_info_;
  hsh::HashMap<int, TheoryEq*> teq_of_constraint_;
  hsh::HashSet<int> teq_atom_constraints_;
  TheoryEq* conflict_teq_ = nullptr;
  bool has_alien_terms_ = false;
  int alien_atom_ = -1;
  std::uint64_t alien_levels_ = 0;
  std::vector<la::Equation> model_equations_;
  bool euf_fragment_;
  int fragment_breaker_ = -1;
  std::deque<int> fragment_queue_;
  std::uint64_t fragment_levels_ = 0;
  proof::Proof* last_proof_ = nullptr;
  hsh::HashSet<TheoryLit> split_atoms_;
  hsh::HashSet<const Term_*> interface_terms_;
  // Constraints pushed for alien equalities inside the current complete
  // check, undone before it returns.
  int alien_pushes_ = 0;
  std::vector<TheoryLit> scratch_lits_;
  IfaceTermChecker interface_checker_;
  // The pending branch-and-bound clause; a negation term stands for the
  // negative literal of its argument.
  std::vector<const Term_*> bb_clause_;
  // Counters of the integer layer that gate approximate checks.
  std::uint64_t lra_conflicts_ = 0;
  std::uint64_t int_conflicts_ = 0;
  std::uint64_t int_checks_ = 0;
  // Last members: destroyed first, while the simplex and mappers they read
  // still stand.
  std::unique_ptr<dl::Solver> dl_;
  // The last check failed in the graph (its own flag is cleared when the
  // alien equalities are popped before the conflict is asked for).
  bool dl_conflict_ = false;
  std::unique_ptr<laz::OptSolver> laz_;
  opt::LaOptSearch* opt_search_ = nullptr;
  int opt_var_ = -1;
  std::unique_ptr<la::ProofExporter> proof_exporter_;
  std::unique_ptr<la::LaItpMapper> itp_mapper_;
  std::unique_ptr<la::Interpolator> interpolator_;
};

}  // namespace zelk
