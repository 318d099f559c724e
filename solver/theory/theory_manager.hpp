#pragma once
// The theory manager: the bridge between the SAT engine and the theory
// solvers.
//
// One manager lives beside each SAT engine. It holds one solver per theory
// slot (equality, linear arithmetic, bit-vectors, floating point, arrays,
// non-linear arithmetic), built from the slot table in theory_slots.cpp; a
// slot whose theory has no solver yet stays empty and counts as disabled,
// and an atom that needs such a theory (by a sort or an operator of it) is
// refused: the manager records it and raises "no solver for this theory
// yet: " with the atom before any check could answer without it. The table
// is the only place that names a solver's class; the manager knows the
// solvers by the theory-solver contract, and the equality slot's solver,
// which the others build on, also as an `EqualityTheory`.
//
// Routing. Every atom that gets a SAT variable is told here: a theory atom
// (an application of positive arity of sort Bool that is not a connective)
// is offered to each enabled solver, and the bits of the solvers that take
// it are kept per variable, so that each assignment reaches exactly those.
// Decision levels, backtracking and backtrack points are forwarded to every
// enabled solver in slot order.
//
// Checks. The engine asks for cheap checks during propagation and complete
// ones on full assignments; the first solver that fails is remembered until
// the next backtrack and its conflict is handed back in engine literals.
// Implied literals are drained solver by solver behind a cursor that each
// check resets; their explanations are asked of the solver that implied
// them. Lemmas get numbers (released numbers are reused, last first).
//
// Combination. Terms shared between the group of solvers that work on top
// of the equality solver and the others become interface terms as atoms
// arrive (with an undo stack that retraction pops down to the atom's mark);
// on a full assignment the manager proposes equalities between interface
// terms on which the solvers' models disagree and hands them to the engine
// as new atoms, then checks that finite sorts have enough values.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "solver/base/configuration.hpp"
#include "solver/base/exception.hpp"
#include "solver/terms/literals.hpp"
#include "solver/dpll/theory_bridge.hpp"
#include "solver/base/hashtable.hpp"
#include "solver/terms/term.hpp"
#include "solver/terms/theory_lit.hpp"
#include "solver/terms/theory_solver.hpp"

namespace zelk {

class CardinalityChecker;
class DpllSolver;
class EqualityTheory;
class FpBvCombination;
class Logger;
class PolarityChecker;
class Symbol;
class TManagerModelComputer;
class TermManager;
class TerminationTest;
class TheoryEqPropagator;

namespace euf {
class Solver;
}

namespace itp {
class AtomClassifier;
class EqItpMap;
class TheoryAtomClassifier;
}

namespace opt {
class OptSearch;
}

namespace proof {
class TheoryCombinationChain;
}

class TheoryManager : public dpll::TheoryBridge {
 public:
  class error : public Exception {
   public:
    explicit error(const std::string& msg) : Exception(msg, true) {}
  };

  // The theory slots, in the order every walk over the solvers follows.
  enum Slot { EUF = 0, LA = 1, BV = 2, FP = 3, ARR = 4, NA = 5, NUM_SLOTS = 6 };

  // Builds the solver of one slot; the table in theory_slots.cpp holds one
  // per theory that has its solver (null elsewhere).
  using SlotFactory = TheorySolver* (*)(Configuration::Theory* config, TermManager* tm,
                                        DpllSolver* dpll, TheoryManager& manager);
  static SlotFactory slot_factory(int slot);
  // Hands the model computer to the array slot's solver when it is the
  // array theory solver.
  static void attach_model_computer(TheorySolver* array_solver, TManagerModelComputer* mc);
  // Joins the floating-point and bit-vector slots through one combination
  // broker when both hold their facades (`*out` stays null otherwise; it is
  // set before the facades are handed the broker, so that a facade refusing
  // it leaves the broker to the manager's clean-up). The broker logs through
  // `logger`; set_fp_bv_logger gives it a new one.
  static void join_fp_bv(Configuration::Theory* config, TermManager* tm,
                                     DpllSolver* dpll, Logger* logger, TheorySolver* bv_solver,
                                     TheorySolver* fp_solver, FpBvCombination** out);
  static void set_fp_bv_logger(FpBvCombination* c, Logger* logger);
  static void delete_fp_bv(FpBvCombination* c);

  struct TSBasicStats {
    std::uint64_t total_calls = 0;
    std::uint64_t complete_calls = 0;
    std::uint64_t conflicts = 0;
    std::uint64_t implications = 0;
    std::uint64_t explanations = 0;
  };

  struct TLemmaInfo {
    TheorySolver* solver;  // null: the cardinality checker
    void* handle;
  };

  // The owner groups of a constant-like term (bit 0: a solver on top of the
  // equality solver, bit 1: another one); the model computer also sets bits
  // numbered by slot.
  struct TSolverIndexSet {
    std::uint16_t mask = 0;
    std::uint16_t count = 0;
  };

  // (symbol, argument position); -1 marks a side of an equality.
  using ArgPos = std::pair<const Symbol*, std::int32_t>;
  struct ArgPos_hash_eq {
    std::uint64_t operator()(const ArgPos& p) const;
    bool operator()(const ArgPos& a, const ArgPos& b) const { return a == b; }
  };
  using ArgPosSet = hsh::HashSet<ArgPos, ArgPos_hash_eq, ArgPos_hash_eq>;

  // One entry of the theory-combination undo stack.
  struct TCombUndoFrame {
    enum Kind : std::uint8_t {
      MARK = 0,
      INTERFACE_TERM = 1,
      OWNER = 2,
      POSITION = 3,
      CONST_EQ = 4,
      WALKED = 5
    };
    Kind kind;
    std::int32_t var;      // MARK
    const Term_* term;     // INTERFACE_TERM, OWNER, POSITION, CONST_EQ
    const Symbol* symbol;  // POSITION
    std::int64_t index;    // OWNER: the bit; POSITION: the position; WALKED: the
                           // solver set it was walked under before, -1 for none
  };

  using StatSection = std::pair<std::string, std::vector<std::pair<std::string, std::string>>>;

  // Writes a formula as a script for a lemma dump. The printers sit above
  // the manager, so the layer that owns both installs one.
  using FormulaPrinter = void (*)(std::ostream& out, const TermManager* tm, const Term_* formula);
  using BenchmarkPrinter = void (*)(std::ostream& out, const TermManager* tm, const Term_* formula,
                                    const std::string& logic);

  // `slots`: a table of NUM_SLOTS constructors in place of the standard one
  // (null: the standard one).
  TheoryManager(Configuration::Theory* config, TermManager* tm, DpllSolver* dpll,
                const SlotFactory* slots = nullptr);
  ~TheoryManager() override;
  TheoryManager(const TheoryManager&) = delete;
  TheoryManager& operator=(const TheoryManager&) = delete;

  // Hooks of the optimising manager; this class takes no objective.
  virtual bool optimization_set(opt::OptSearch* search);
  virtual void optimization_unset();
  virtual void optimization_is_sat(opt::OptSearch* const* first, opt::OptSearch* const* last);

  // ---- Set-up ---------------------------------------------------------------
  TheorySolver* get_tsolver(const char* name) const;
  TheorySolver* solver(int slot) const { return solvers_[slot]; }
  bool is_enabled(int slot) const { return enabled_[slot] != 0; }
  void set_logger(Logger* l);
  void set_termination_test(const TerminationTest* t);
  void set_polarity_checker(PolarityChecker* c);
  void set_classifier(itp::AtomClassifier* c);
  Logger& log(int level);
  bool logging(int level) const;

  // ---- Atoms and assignments (the engine's side) -------------------------
  const std::vector<bool>& bool_vars() const override { return bool_vars_; }
  void tell_atom(const Term_* atom, int var) override;
  void retract_atom(const Term_* atom, int var) override;
  void note_caller_atom(int var) override;
  void do_assume(dpll::Lit lit, bool filter) override;
  void new_decision_level() override;
  void cancel_until(int level) override;
  void push_backtrack_point() override;
  void pop_backtrack_point() override;

  // Raises "no solver for this theory yet: " with the oldest atom still
  // registered that needs a theory whose slot is empty (or the message of
  // the solver that could not take it).
  void check_refused_atoms() const;
  bool has_refused_atoms() const { return !refused_vars_.empty(); }

  // ---- Checks, conflicts, implications, lemmas ----------------------------
  void check_approx() override;
  void check_complete() override;
  bool conflict() override { return conflict_solver_ != -1; }
  int conflict_solver() const { return conflict_solver_; }
  void get_conflict(std::vector<dpll::Lit>& out) override;
  dpll::proof::TheoryProof* get_conflict_proof() override;
  dpll::Lit get_next_implied() override;
  bool get_explanation(dpll::Lit lit, bool force, std::vector<dpll::Lit>& out) override;
  dpll::proof::TheoryProof* get_implied_proof(dpll::Lit lit) override;
  bool has_lemmas() override;
  unsigned get_lemma(std::vector<dpll::Lit>& out, bool* ghost, bool* permanent) override;
  dpll::proof::TheoryProof* get_lemma_proof(unsigned number) override;
  void retract_lemma(unsigned number) override;
  int boolean_model_found() override;
  int confirm_model() override;
  // Writes the negation of `lit` (none: true) conjoined with `lits` (each
  // negated when `negate`) as an SMT-LIB script to the next
  // "tlemma_N.smt2", when lemma dumps are on. Without a formula printer
  // nothing is written and no number is used: a file in some other syntax
  // under an .smt2 name would mislead whoever replays it, and the numbers
  // stay those a printing manager would give.
  void dump_tlemma(TheoryLit lit, const std::vector<TheoryLit>& lits, bool negate);
  void set_formula_printer(FormulaPrinter p) { formula_printer_ = p; }
  // Writes `f` as an SMT-LIB v1 benchmark of `logic` to the new file `name`
  // inside `dir` (nothing when `dir` is empty or no benchmark printer is
  // installed), for checking interpolants by hand.
  void write_check_file(const std::string& dir, const std::string& name, const Term_* f,
                        const std::string& logic);
  void set_benchmark_printer(BenchmarkPrinter p) { benchmark_printer_ = p; }

  // ---- Proofs ---------------------------------------------------------------
  // The export record of a theory clause's justification, or null when its
  // solver has none (theory_manager_proofs.cpp).
  ExternalProof* get_external_proof(ProofManager* pm, dpll::proof::TheoryProof* proof);
  // The interpolant of a theory lemma's justification under `c`.
  const Term_* get_theory_interpolant(itp::TheoryAtomClassifier* c, dpll::proof::TheoryProof* proof);
  // The halves of a theory proof that rests on equalities mixing the
  // sides (A part, B part; either may be null), each a new theory proof.
  std::pair<dpll::proof::TheoryProof*, dpll::proof::TheoryProof*> split_mixed_proof(
      itp::TheoryAtomClassifier* c, dpll::proof::TheoryProof* proof, itp::EqItpMap& map);
  std::pair<zelk::proof::Proof*, zelk::proof::Proof*> split_theory_combination_mixed_proof(
      itp::TheoryAtomClassifier* c, zelk::proof::TheoryCombinationChain* chain, itp::EqItpMap& map);
  void classify_exchanged_equality(itp::TheoryAtomClassifier* c, const Term_* e);
  const Term_* get_theory_combination_interpolant(itp::TheoryAtomClassifier* c,
                                                  zelk::proof::TheoryCombinationChain* chain);

  // ---- Models and statistics ---------------------------------------------
  void build_model() override;
  void do_build_model();
  const Term_* get_model_value(const Term_* t);
  const Term_* do_get_model_value(const Term_* t);
  bool is_transcendental(const Term_* t) const;
  const Term_* any_solver_model_value(const Term_* t);
  const Term_* array_function_value(const Term_* t);
  std::vector<StatSection> get_stats() const;
  const TSBasicStats& solver_stats(int slot) const { return stats_[slot]; }

  // ---- Theory combination ---------------------------------------------------
  void update_interface_terms(const Term_* atom);
  void undo_theory_combination_info(const Term_* atom, int var);
  int generate_interface_equalities(bool* added);
  bool get_interface_eqs_model(std::vector<const Term_*>& eqs, int allow_incompatible);
  std::pair<const Term_*, const Term_*> do_create_interface_equality(const Term_* a,
                                                                     const Term_* b);
  bool check_same_args(const Term_* a, const Term_* b);
  std::size_t class_arg_positions(const Term_* t);
  static bool positions_meet(const std::vector<ArgPos>& pa, const std::vector<ArgPos>& pb);
  void prepare_pair_tests(const std::vector<const Term_*>& candidates, bool positions);

  const hsh::HashSet<const Term_*>& interface_terms() const { return interface_terms_; }
  const hsh::HashMap<const Term_*, TSolverIndexSet>& term_owners() const { return term_owners_; }
  const hsh::HashMap<const Term_*, ArgPosSet>& arg_positions() const { return arg_positions_; }
  const hsh::HashSet<const Term_*>& extra_const_eqs() const { return extra_const_eqs_; }
  const hsh::HashSet<int>& interface_eq_vars() const { return interface_eq_vars_; }
  std::uint64_t necessary_ie_count() const { return necessary_ie_count_; }
  std::uint64_t extra_ie_count() const { return extra_ie_count_; }
  std::uint64_t ie_batch_limit() const { return ie_batch_limit_; }
  std::size_t tcomb_undo_size() const { return tcomb_undo_.size(); }
  std::size_t num_var_slots() const { return bool_vars_.size(); }
  std::uint32_t atom_owner_bits(int var) const { return atom_owners_[var]; }

  TheoryEqPropagator* get_eq_propagator() const { return eq_propagator_; }
  CardinalityChecker* get_cardinality_checker() const { return cardinality_checker_; }
  TManagerModelComputer* get_model_computer() const { return model_computer_; }
  DpllSolver* get_dpll() const { return dpll_; }
  TermManager* get_term_manager() const { return term_manager_; }
  Configuration::Theory* get_config() const { return config_; }
  const TerminationTest* get_termination_test() const { return termination_test_; }
  PolarityChecker* get_polarity_checker() const { return polarity_checker_; }
  itp::AtomClassifier* get_classifier() const { return classifier_; }

 private:
  friend class TManagerModelComputer;

  class InterfaceTermDetector;

  InterfaceTermDetector* make_detector();
  void destroy_detector();
  void destroy_members();
  // The solver of the equality slot, which offers the manager the services
  // of an EqualityTheory (see terms/equality_theory.hpp).
  EqualityTheory* equality() const;
  bool model_generation() const;
  bool dump_lemmas() const;
  // The theory literal of an engine literal, and back.
  TheoryLit to_tlit(dpll::Lit l) const;
  dpll::Lit to_lit(TheoryLit t) const;
  // Whether a literal at a non-zero level is left out by ghost or
  // pure-literal filtering.
  bool filtered(dpll::Lit l, TheoryLit t) const;
  // Bits of the empty slots whose theory `atom` needs (sorts or operators
  // anywhere in it).
  std::uint32_t missing_theories(const Term_* atom);
  void push_frame(const TCombUndoFrame& f) { tcomb_undo_.push_back(f); }
  void record_both_polarities(const Term_* eq);
  void join_groups(int var, const Term_* atom, const Term_* dep);
  // Writes `data` to `fd` (closing it); a failure is logged as `what`.
  void write_in_check_dir(const std::string& dir, const std::string& name, const std::string& text);
  void write_dump(int fd, const char* name, const std::string& data, const char* what);
  // The set of candidate terms, in set order.
  void candidate_list(std::vector<const Term_*>& out) const;
  // Adds to `list` the interface equality of each interface term that a
  // solver's model separates from its congruence class's representative.
  void members_apart_from_class(std::vector<const Term_*>& list);

  Configuration::Theory* config_;
  TermManager* term_manager_;
  DpllSolver* dpll_;
  Logger* logger_;
  bool owns_logger_ = true;
  const TerminationTest* termination_test_ = nullptr;
  PolarityChecker* polarity_checker_ = nullptr;
  TheoryEqPropagator* eq_propagator_ = nullptr;
  std::vector<bool> bool_vars_;
  std::vector<TheorySolver*> solvers_;
  std::vector<std::uint8_t> enabled_;
  std::vector<std::uint32_t> atom_owners_;
  int conflict_solver_ = -1;
  std::vector<TheoryLit> tlits_;
  std::uint64_t implied_cursor_ = 0;
  hsh::HashMap<TheoryLit, std::uint64_t> implied_by_;
  std::int32_t next_lemma_id_ = 1;
  std::vector<std::uint32_t> free_lemma_ids_;
  TheorySolver* lemma_source_ = nullptr;
  hsh::HashMap<std::uint64_t, TLemmaInfo> lemmas_;
  std::int32_t tlemma_dump_count_ = 1;
  FormulaPrinter formula_printer_ = nullptr;
  BenchmarkPrinter benchmark_printer_ = nullptr;

  InterfaceTermDetector* detector_;
  hsh::HashSet<const Term_*> interface_terms_;
  hsh::HashSet<const Term_*> ie_candidates_;
  hsh::HashMap<const Term_*, TSolverIndexSet> term_owners_;
  hsh::HashMap<const Term_*, ArgPosSet> arg_positions_;
  // Per congruence class (keyed by its representative), the argument
  // positions its members hold, sorted, for the pair tests of one
  // interface-equality pass; emptied whenever the classes may have moved.
  hsh::HashMap<const Term_*, std::size_t> class_args_of_;
  std::vector<std::vector<ArgPos>> class_args_;
  // Per candidate of the interface-equality pass: its sort's slot among the
  // pass's sorts, whether it is an interpreted constant, and its class's
  // entry in `class_args_`; `sort_meets_` tells which slots are related by
  // subtyping.
  struct PairFacts {
    std::size_t sort;
    std::size_t args;
    bool interpreted_constant;
  };
  std::vector<PairFacts> pair_facts_;
  std::vector<const Type*> pair_sorts_;
  std::vector<std::uint8_t> sort_meets_;
  // Set only while a pass runs; outside one the classes walk afresh.
  bool class_args_on_ = false;
  hsh::HashSet<const Term_*> extra_const_eqs_;
  hsh::HashMap<const Term_*, hsh::HashSet<const Term_*>> const_eq_index_;
  hsh::HashSet<int> interface_eq_vars_;
  bool suspend_detection_ = false;
  bool tcomb_changed_ = true;
  // Set while confirm_model runs: interface equalities are read off the
  // concrete models (values as the answer will show them) rather than the
  // abstract ones, whose distinct values a concrete model may still merge.
  bool concrete_pass_ = false;
  std::uint64_t ie_batch_limit_;
  std::vector<TCombUndoFrame> tcomb_undo_;
  std::vector<TSBasicStats> stats_;
  std::uint64_t necessary_ie_count_ = 0;
  std::uint64_t extra_ie_count_ = 0;
  itp::AtomClassifier* classifier_ = nullptr;
  TManagerModelComputer* model_computer_ = nullptr;
  FpBvCombination* fp_bv_combination_ = nullptr;
  CardinalityChecker* cardinality_checker_ = nullptr;
  // The equality slot's congruence-closure engine (null without that
  // solver), asked for current classes and representatives directly.
  euf::Solver* congruence_ = nullptr;

  // Refused atoms: variables of registered atoms that need an empty slot,
  // ascending; and the terms already found to need none.
  std::vector<int> refused_vars_;
  // The message of an atom refused by the solver it was offered to.
  hsh::HashMap<int, std::string> refusal_texts_;
  hsh::HashSet<const Term_*> theory_clean_;
  std::vector<const Term_*> scan_stack_;
};

}  // namespace zelk
