#pragma once
// The solver instance.
//
// An environment holds its own copy of a configuration, a logger on standard
// output, a term manager (its own, or one shared with other environments) and
// one instance of each preprocessing and search component the configuration
// asks for. It keeps the assertion stack: asserting a formula and opening a
// backtrack point only append an entry (a null entry is a backtrack marker),
// so a run of asserts, pushes and pops costs vector operations; entries go
// down to the components only when the assertions are decided, and a pop of
// a level that never went down touches no component.
//
// Deciding sends every entry not yet sent down, oldest first: a marker
// becomes a backtrack point of every component (or, in shallow mode, a fresh
// label constant that the checks assume false), a formula goes through the
// preprocessing road (negation normal form, top-level propagation inside a
// free-input elimination session, normalisation, constraint encoding,
// polarity recording) and the Tseitin conversion into the SAT engine. An
// unsatisfiable answer is remembered with the depth at which it was found
// until a pop goes below it.
//
// Components are created by init() in a fixed order and destroyed by
// do_reset() and the destructor in a fixed order; init() after do_reset()
// gives back the state of a fresh environment with the same configuration,
// term manager and termination test. A simplifier installed in an owned term
// manager is destroyed before it.
//
// The theory manager beside the SAT engine decides the atoms of the theories
// whose solvers exist; an atom of a theory without a solver makes checks and
// all-SAT runs fail with the manager's refusal, so no answer ever rests on a
// guess about it. After a satisfiable check (with model generation) the
// environment keeps a model store, shared by reference count with the model
// handles of the C interface, until the next check, a formula sent down, a
// pop that reaches the components or a reset. A store it lets go while a
// handle still holds it is detached (it stops using the components) and
// kept in a list, so that the environment's destruction or a collection of
// its terms can tell it that its terms are gone.
//
// The virtual operations let a derived environment take part wherever this
// class calls them on itself.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <iterator>
#include <functional>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "solver/base/configuration.hpp"
#include "solver/base/exception.hpp"
#include "solver/base/logger.hpp"
#include "solver/base/termination_test.hpp"
#include "solver/dpll/dpllsolver.hpp"
#include "solver/terms/literals.hpp"
#include "solver/base/hashtable.hpp"
#include "solver/terms/term.hpp"
#include "solver/theory/model_store.hpp"
#include "solver/terms/theory_lit.hpp"

namespace zelk {

class AllSatModelFoundHook;
class ApiTracer;
class BooleanUnsatCoreExtractor;
class CNFGenerator;
class ConstraintEncoder;
class DpllClauseSink;
class FreeCoder;
class NNFGenerator;
class PolarityChecker;
class RewriteStack;
class StdTermSimplifier;
class Symbol;
class TermManager;
class TermNormalizer;
namespace dpll {
class ExternalDpllInterface;
}
class TheoryManager;
class ToplevelPropagator;
class Type;
class UnsatCoreStore;
namespace itp {
class AtomClassifier;
}
namespace proof {
class Proof;
}

// A caller's hook for diversification: called with the (term, value) pairs
// of each model found, it answers false to stop. The base class stands for
// no hook at all: the environment never calls it.
class ModelFoundHook {
 public:
  virtual ~ModelFoundHook() = default;
  virtual bool operator()(ModelStore::ModelIterator, ModelStore::ModelIterator) const {
    return true;
  }
};

class Environment {
 public:
  // Every refusal of the environment.
  class error : public Exception {
   public:
    explicit error(const std::string& msg) : Exception(msg, true) {}
  };
  // A call refused for its input before it decided or changed anything:
  // the last answer, its model and its certificates stay.
  class refusal : public error {
   public:
    using error::error;
  };

  // Lets a caller of gc() name further roots; the base adds none.
  class gc_hook {
   public:
    virtual ~gc_hook();
    virtual void operator()(std::vector<const Term_*>& terms, std::vector<const Symbol*>& symbols,
                            std::vector<const Type*>& types);
  };

  using TermMap = hsh::HashMap<const Term_*, const Term_*>;
  using unsat_core_iterator = std::vector<const Term_*>::const_iterator;

  // Between the CNF converter and the clause sink when unsat cores are on.
  class ClassifierSink;

  // The raw search statistics: the clause sink's counters, the SAT engine's
  // record and the theory solvers' named values.
  struct stats {
    uint32_t cnf_variables = 0;
    uint32_t cnf_literals = 0;
    uint32_t cnf_clauses = 0;
    DpllStats sat;
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> theory;
  };
  using StatPairs = std::vector<std::pair<std::string, std::string>>;

  // The assumptions responsible for the last unsatisfiable check under
  // assumptions, each in the polarity it was given.
  class unsat_assumptions_iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = TheoryLit;
    using difference_type = std::ptrdiff_t;
    using pointer = const TheoryLit*;
    using reference = const TheoryLit&;

    unsat_assumptions_iterator(const Environment* env, size_t pos) : env_(env), pos_(pos) {}
    const TheoryLit& operator*();
    const TheoryLit* operator->() { return &**this; }
    unsat_assumptions_iterator& operator++() {
      ++pos_;
      return *this;
    }
    unsat_assumptions_iterator operator++(int) {
      unsat_assumptions_iterator old = *this;
      ++pos_;
      return old;
    }
    bool operator==(const unsat_assumptions_iterator& o) const { return pos_ == o.pos_; }
    bool operator!=(const unsat_assumptions_iterator& o) const { return pos_ != o.pos_; }

   private:
    const Environment* env_;
    size_t pos_;
    TheoryLit current_;
  };

  // With a term manager of its own.
  Environment(const Configuration* config, bool trace_allowed);
  // Over a term manager that stays its creator's.
  Environment(const Configuration* config, TermManager* term_manager, bool trace_allowed);
  virtual ~Environment();
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

  // ---- Deciding (in the order of the virtual interface) -------------------
  virtual void assert_formula(const Term_* formula);
  // 1 satisfiable, 0 unsatisfiable, -1 unknown (the solver is disabled). An
  // atom of a theory without a solver raises the theory manager's refusal. A
  // termination raised by the test marks the environment for a rebuild and
  // is raised again.
  virtual int check();
  // Hands every model of the assertions projected on the important Boolean
  // constants (all Boolean atoms when the list is empty) to the hook and
  // blocks it; the number of models when the enumeration ran out, -2 when
  // it ended satisfiable, 0 when the assertions are known unsatisfiable, -1
  // when the solver is disabled. The blocking clauses stay with the current
  // level, so the assertions are unsatisfiable until a pop below it.
  virtual int allsat(const AllSatModelFoundHook& hook, const std::vector<const Term_*>& important);
  // Checks again and again, handing each model to the hook and then
  // asserting a clause that forbids the values it gave `terms`, until the
  // hook answers false or no model is left; the number of models found.
  // The clauses stay on the assertion stack, one per model.
  int diversify(const ModelFoundHook& hook, const std::vector<const Term_*>& terms);

  // ---- Components -----------------------------------------------------
  virtual void init();
  virtual void do_reset();
  // Drops the environment's reference to the model store.
  virtual void reset_model();
  // Tells every store a handle still holds that its terms are gone, and
  // drops the environment's references; with `environment_gone`, also that
  // no message can be left here any more.
  void orphan_models(const char* reason, bool environment_gone);
  // Rebuilds the components and keeps the assertions and backtrack markers.
  virtual void reset_after_interrupted();
  // Forgets every assertion and rebuilds the components.
  void reset_assertions();
  // Installs the test that long-running work polls (null for none; not owned).
  void set_termination_test(const TerminationTest* test);
  // Makes the SAT engine forward its search to a caller's engine (not
  // owned); refused while anything is asserted. The components are rebuilt.
  void set_external_solver(dpll::ExternalDpllInterface* engine);
  dpll::ExternalDpllInterface* get_external_solver() const { return external_solver_; }
  bool assertion_stack_empty() const { return assertion_stack_.empty(); }
  // The plain check with the SAT engine's search replaced by `run`, which
  // gets the assumptions the check would use, may add its own, and answers
  // 1 (a model is in the engine), 0 (unsatisfiable at the current depth) or
  // -1 (undecided). A termination marks the environment interrupted.
  int check_with_search(const std::function<int(std::vector<dpll::Lit>&)>& run);
  // The sink that init() puts between the converter and the SAT engine; an
  // extension that must see every clause makes its own.
  virtual std::unique_ptr<DpllClauseSink> new_clause_sink();

  // ---- Declarations -----------------------------------------------------
  const Symbol* declare_function(const std::string& name, const Type* type);
  const Symbol* get_symbol(const std::string& name) const;
  void declare_simple_type(const std::string& name);
  const Type* get_simple_type(const std::string& name);
  const Type* get_compound_type(const std::vector<const Type*>& components);

  // ---- Assertion stack --------------------------------------------------
  void push_backtrack_point();
  void pop_backtrack_point();
  size_t num_backtrack_points() const { return num_markers_; }
  // Every asserted formula, oldest first, whether it went down or not.
  void get_asserted_formulas(std::vector<const Term_*>& out) const;
  // The same, up to the marker of backtrack point `levels` + 1: what the
  // newer points hold is left out.
  void get_asserted_formulas(std::vector<const Term_*>& out, size_t levels) const;
  // Entries of the assertion stack (formulas and backtrack points).
  size_t assertion_stack_size() const { return assertion_stack_.size(); }
  // What was recorded from stack position `from` up and never went down:
  // formulas (null for a backtrack point) and their interpolation groups.
  struct Records {
    std::vector<const Term_*> entries;
    std::vector<int> groups;
  };
  // Appends the formulas recorded from stack position `from` up to `out`.
  void get_recorded_formulas(size_t from, std::vector<const Term_*>& out) const;
  // Takes those records off the stack, for put_back_records, so that a
  // backtrack point below them can be left without losing them.
  Records take_records(size_t from);
  void put_back_records(const Records& records);
  // The certificates the answer in place leaves to be asked for (the
  // Certificate bits); a collection says those are gone.
  unsigned certificates_in_place() const;
  // After a collection: `which` went with it too (they were in place
  // before the caller's own points were left).
  void note_collected_certificates(unsigned which) { collected_certificates_ |= which; }

  // ---- Checks -------------------------------------------------------------
  int do_check();
  // Whether the first plain check may add clauses that break symmetries
  // among constants of uninterpreted sorts (off where checks serve an
  // objective, which need not be symmetric).
  void set_symmetry_breaking(bool on) { symmetry_breaking_ = on; }
  // A check under assumption literals over Boolean atoms; an unsatisfiable
  // answer depends on them and is not remembered.
  virtual int check_with_assumptions(const std::vector<TheoryLit>& assumptions);
  // Refuses an atom that cannot be assumed: one that is not Boolean, or is
  // a constant truth value or a connective ("assumptions can only be
  // literals").
  void require_assumable(const Term_* atom) const;
  // An unsatisfiable answer (0) of the last check over the active assertions
  // and `assumptions` (null: none) stands when it does not rest on the
  // rounding modes having four values only; otherwise the answer becomes
  // unknown (-1) with the reason. Any other answer is returned unchanged.
  int settle_ties_away(int answer, const std::vector<TheoryLit>* assumptions);
  // Makes the SAT engine branch on a Boolean constant first, trying `value`
  // first (undefined: its saved phase).
  void add_preferred_for_branching(const Term_* atom, lbool value);
  void clear_preferred_for_branching();
  // Why the last check answered unknown; empty when it did not, or when the
  // solver is disabled.
  const std::string& get_unknown_reason() const { return unknown_reason_; }
  // An extension whose own check answers unknown (the optimising one) gives
  // the reason here.
  void set_unknown_reason(const std::string& reason) { unknown_reason_ = reason; }
  // Makes `answer` the last answer, with no certificate: the answer of an
  // extension that decides by checks of its own (the optimising one),
  // whose inner checks leave failed assumptions of its own literals and
  // refutations of its own bounds; or a failed decision (-1). An
  // extension gives the assertions' own unsatisfiable answer through a
  // check of this class instead, which leaves their certificates.
  void settle_answer_without_certificates(int answer);
  int get_last_result() const { return last_result_; }
  bool is_interrupted() const { return interrupted_; }
  // The depth at which the sent-down assertions were found unsatisfiable,
  // or -1.
  int get_unsat_depth() const { return unsat_depth_; }

  // ---- Models ---------------------------------------------------------------
  // Hands the asserted formulas (with model generation) to the model store
  // and computes its first stage.
  void compute_model();
  // Refused without a model store: with the reason a collection left when
  // it took the model, else "model generation not enabled".
  const Term_* get_model_value(const Term_* t);
  ModelStore::ModelIterator model_begin();
  ModelStore::ModelIterator model_end();
  // The current model store (not computed yet, or computed), or null.
  ModelStore* get_model_store() const { return model_store_; }
  // Why there is no model store although the last answer made one: the
  // collection that took it says so here until the next change of the
  // model; empty otherwise.
  const std::string& get_model_gone_reason() const { return model_gone_reason_; }
  // The current model store, computed, with one reference for the caller;
  // `fresh` first drops the current one so the store reads the assignment
  // now in place. Refused with "model generation not enabled" without models.
  virtual ModelStore* build_model_store(bool fresh);
  // Makes `m` the current model, with one added reference (null: none).
  void install_model_store(ModelStore* m);
  // Where the stores made from now on leave the reason of a failed query on
  // a model handle (the C interface's message of this environment); the
  // environment takes it from them when it is destroyed.
  void set_model_failure_note(std::string* note) { model_failure_note_ = note; }

  // ---- Unsat cores ------------------------------------------------------------
  // The formulas, as asserted, that the last unsatisfiable answer needed,
  // computed on the first request. Refused without "unsat_core_generation"
  // and when the assertions are not known unsatisfiable.
  unsat_core_iterator unsat_core_begin();
  unsat_core_iterator unsat_core_end();
  // Refuses a core to a caller who did not ask for cores (those the MaxRes
  // engine reads of its own checks are its own).
  void require_caller_core() const;
  // Takes out of `core` the formulas the environment asserted for its own
  // ends (definitions of internal constants no other formula of the core
  // reads): the core the caller reads names the caller's formulas only.
  virtual void drop_own_formulas(std::vector<const Term_*>& core) const;
  // Makes the core's computation go through a caller's extractor (not
  // owned; null for none). A core already computed stays.
  void set_external_core_extractor(BooleanUnsatCoreExtractor* extractor);
  UnsatCoreStore* get_unsat_core_store() const { return unsat_core_store_.get(); }

  unsat_assumptions_iterator unsat_assumptions_begin() const;
  unsat_assumptions_iterator unsat_assumptions_end() const {
    return {this, unsat_assumptions_.size()};
  }
  // The theory lemmas the SAT engine stored ("dpll.store_tlemmas"), oldest
  // first, each as the disjunction of the terms of its literals
  // (environment_proofs.cpp).
  std::vector<const Term_*> theory_lemmas() const;

  // ---- Interpolation ("interpolation" on) --------------------------------------
  // A new group's number; groups outlive resets of the assertions.
  int new_interpolation_group();
  // Makes `group` current for the formulas asserted next.
  void set_interpolation_group(int group);
  // After an unsatisfiable answer: a formula over the symbols common to the
  // formulas of `groups` (A) and the others (B) that A implies and that
  // contradicts B (environment_interpolation.cpp).
  const Term_* get_interpolant(const std::vector<int>& groups);
  itp::AtomClassifier* get_classifier() const { return classifier_.get(); }

  // ---- The road, step by step (the optimisation engines rely on it) -------
  void do_assert_stack();
  void do_assert_formula(const Term_* formula, bool encode);
  void do_push_backtrack_point();
  int do_push_shallow_backtrack_point();
  void do_pop_backtrack_point();
  int do_pop_shallow_backtrack_point();
  // Brings back the definitions of whatever top-level propagation removed
  // from `atom` and returns the atom's SAT variable (-1 when a Boolean
  // constant still has none); `made`, when given, tells whether that
  // variable is new.
  int assumption_restore_substituted(const Term_* atom, bool* made = nullptr);
  // Sends down the definitions of whatever top-level propagation removed
  // from `t` or its subterms.
  void restore_substituted_subterms(const Term_* t);
  // With Boolean arguments allowed: the constant assumed in place of `atom`
  // when the atom has Boolean arguments to split (its split form goes to
  // `split`), null when it has none.
  const Term_* bool_argument_stand_in(const Term_* atom, const Term_** split);

  // ---- Statistics ---------------------------------------------------------
  stats get_raw_stats() const;
  static StatPairs get_stats(const stats& s);
  StatPairs get_stats() const { return get_stats(get_raw_stats()); }
  static void print_stats(const StatPairs& pairs, std::ostream& out, const std::string& prefix);
  void print_stats(std::ostream& out, const std::string& prefix) const;

  // ---- Writing SMT-LIB v2 -------------------------------------------------
  // The term alone, shared subterms bound by let, under the printer settings.
  struct outsmt2term {
    const Environment* env;
    const Term_* term;
  };
  // A whole script of one formula: declarations, definitions (define-fun
  // with `use_defines`, let otherwise) and the assertion.
  struct outsmt2script {
    const Environment* env;
    const Term_* term;
    std::string logic;
    bool use_defines;
  };
  std::string to_smt2_string(const Term_* term) const;
  // The terms as one script, each defined under a label that carries its
  // annotations (name, value); a term given twice carries both pairs.
  void to_smt2_script(std::ostream& out, const std::vector<const Term_*>& terms,
                      const std::vector<std::pair<std::string, std::string>>& annotations) const;
  // One line per assertion and "----- i -----" per backtrack point (i its
  // index on the stack), then an empty line.
  void dump_assertion_stack(std::ostream& out) const;
  void dump_assertion_stack() const;
  // The conjunction of the assertions as a script, into the named file
  // (nothing when it cannot be opened) or to standard output (null name).
  void dump_assertion_stack_smtlib(const char* file_name) const;
  // The short text of each term on one line of standard output.
  void print_list(const std::vector<const Term_*>& terms) const;

  // The tracer recording the calls made on this environment, or null.
  ApiTracer* get_api_tracer() const { return api_tracer_.get(); }

  // ---- Substitution and collection --------------------------------------
  // Replaces every subterm found in `map`; the map may gain entries and
  // `seen` is left clear.
  const Term_* apply_substitution(const Term_* term, TermMap& map, std::vector<bool>& seen);
  // The same on a copy of `map`, which stays as it is.
  const Term_* apply_substitution(const Term_* term, const TermMap& map);
  // Frees every term not reachable from the assertions, `keep` and what the
  // hook adds, and rebuilds the components. Over a shared term manager only
  // the rebuild happens.
  void gc(const hsh::HashSet<const Term_*>& keep, gc_hook& hook);
  void gc(const hsh::HashSet<const Term_*>& keep);
  // A collection over a term manager that other environments share: the
  // relay gets the roots of this environment (components already gone) and
  // runs the rest of the collection, the sharers' roots and rebuilds
  // included; it frees through collect_unreachable of the manager's owner.
  // `frees` false: nothing is freed anywhere (a sharer's trace still refers
  // to the old terms), only the rebuild happens. Set for one gc() only.
  struct SharedCollection {
    std::function<void(std::vector<const Term_*>&, std::vector<const Symbol*>&,
                       std::vector<const Type*>&)>
        relay;
    bool frees = true;
  };
  void set_shared_collection(const SharedCollection* c) { shared_collection_ = c; }
  // The owner's part of a collection: frees every term, symbol and sort not
  // reachable from the roots and installs a new construction-time simplifier.
  void collect_unreachable(std::vector<const Term_*>& roots, std::vector<const Symbol*>& symbols,
                           std::vector<const Type*>& types);
  // The certificates of an answer that a collection can take with the
  // components holding them.
  enum Certificate : unsigned {
    kCoreCertificate = 1,         // unsat core and interpolants
    kAssumptionsCertificate = 2,  // unsat assumptions
    kProofCertificate = 4,        // the refutation proof
    kLemmasCertificate = 8        // stored theory lemmas
  };
  // Refuses the certificate `which` when a collection took it (it existed
  // before, and no decision came since).
  void check_certificates_kept(Certificate which) const;

  static void do_set_seen(const Term_* t, std::vector<bool>& seen,
                          std::vector<const Term_*>& trail);

  // ---- Simplification -----------------------------------------------------
  // The formula normalised by the environment's normaliser and, when
  // `toplevel` is set, put through a throw-away top-level propagation in
  // which the terms of `protected_terms` are never substituted. Nothing is
  // recorded in the environment.
  const Term_* simplify(const Term_* term, const std::vector<const Term_*>& protected_terms,
                        bool toplevel);

  // ---- Reading SMT-LIB v2 ---------------------------------------------------
  // Declarations the input makes go to the term manager and stay there, also
  // when the input fails later; the assertion stack is never touched.
  //
  // A term text: one or more terms, nothing else. It is read as the argument
  // list of the script reader's internal command; a text that would close
  // that list (an unmatched ')') is refused the moment it is read, before
  // anything after it is looked at. Returns the conjunction of the terms.
  const Term_* from_smt2(std::istream& in);
  const Term_* from_smt2(const char* text);
  const Term_* from_smt2(const std::string& text);
  // A script: the conjunction of its assertions (true when there is none).
  const Term_* from_smt2_script(std::istream& in);
  // A script's annotated terms, in the order the term manager made them: one
  // entry per annotation, the term beside (keyword without its colon, value).
  void from_smt2_script(std::istream& in, std::vector<const Term_*>& terms,
                        std::vector<std::pair<std::string, std::string>>& annotations);

  // ---- Accessors ----------------------------------------------------------
  TermManager* get_term_manager() const { return term_manager_; }
  bool owns_term_manager() const { return own_term_manager_ != nullptr; }
  const Configuration& get_config() const { return config_; }
  // The instance's own record, which optimising engines read and write.
  Configuration& get_config_record() { return config_; }
  Logger& get_logger() { return logger_; }
  const TerminationTest* get_termination_test() const { return termination_test_; }
  StdTermSimplifier* get_term_simplifier() const { return term_simplifier_.get(); }
  RewriteStack* get_rewrite_stack() const { return rewrite_stack_.get(); }
  TermNormalizer* get_normalizer() const { return normalizer_.get(); }
  ToplevelPropagator* get_toplevel_propagator() const { return toplevel_propagator_.get(); }
  FreeCoder* get_free_coder() const { return free_coder_.get(); }
  ConstraintEncoder* get_constraint_encoder() const { return constraint_encoder_.get(); }
  NNFGenerator* get_nnf_generator() const { return nnf_generator_.get(); }
  PolarityChecker* get_polarity_checker() const { return polarity_checker_.get(); }
  DpllSolver* get_dpll() const { return dpll_.get(); }
  TheoryManager* get_theory_manager() const { return theory_manager_.get(); }
  DpllClauseSink* get_clause_sink() const { return clause_sink_.get(); }
  CNFGenerator* get_cnf_generator() const { return cnf_generator_.get(); }
  // The open labels of shallow mode, oldest first.
  const std::vector<const Term_*>& get_shallow_labels() const { return shallow_labels_; }

 private:
  // init(); when the external engine can't be connected, init() over the
  // environment's own engine, then the failure passes on.
  void init_or_own_engine();
  void setup(const Configuration* config, bool trace_allowed);
  // Opens the trace output and makes the tracer the configuration asks for.
  void init_api_tracer();
  // Installs a new construction-time simplifier in the owned term manager;
  // the previous one, if any, is destroyed.
  void install_simplifier();
  bool shallow() const { return config_.shallow_incrementality; }
  // The depth an unsatisfiable answer found now belongs to.
  int current_depth() const;
  // The negations of the open shallow labels, the assumptions under which
  // the formulas of their levels hold.
  void shallow_assumptions(std::vector<dpll::Lit>& out) const;
  bool is_bool_constant(const Term_* t) const;
  // The SAT engine's search under the assumptions; a failure other than a
  // termination leaves the engine at its backtrack levels.
  bool search(const std::vector<dpll::Lit>& assumptions);
  // After a search that failed with an error: rebuilt before the next check.
  void note_failed_search();
  // Before the first plain check with nothing that reads the search's
  // clauses (proofs, cores, interpolants) and no backtrack point: the
  // symmetry-breaking clauses of the asserted formulas, each guarded by one
  // internal label, which is assumed true for this check only. Later
  // formulas may break the symmetry, so later checks leave the label free
  // and the clauses with it.
  void break_symmetries(std::vector<dpll::Lit>& assumptions);
  // After a satisfiable answer: a new model store when models are asked for.
  void make_model_store();
  void require_model();
  void destroy_theory_manager();
  // Sends a definition found by preprocessing straight to the converter.
  void send_definition(const Term_* f);
  // Sends the substitution top-level propagation made for `t` (when there
  // is one) down as a definition; the encoder's side constraints go to
  // `extra` when it is given.
  void restore_substitution(const Term_* t, std::vector<const Term_*>* extra);
  void clear_answer();
  // The certificates of the last answer go: a pop took the answer back, a
  // new decision starts, or one failed or was stopped (its components may
  // be half-changed).
  void drop_certificates();
  // The steps every search starts with: the old answer goes, a stack
  // already known contradictory answers unsat at once (true), refused atoms
  // raise, a core of an earlier refutation is forgotten, and the search is
  // logged.
  bool answered_before_search();
  void require_core();
  // A new search refutes anew (environment_cores.cpp).
  void forget_core();
  // Keeps a Boolean constant that the environment uses by itself (an
  // assumption, an important constant) out of free-input elimination.
  void pin_atom(const Term_* atom);

  Configuration config_;
  std::unique_ptr<std::streambuf> log_buffer_;
  std::ostream log_stream_;
  Logger logger_;
  std::unique_ptr<TermManager> own_term_manager_;
  TermManager* term_manager_;
  // Only in an owned term manager; destroyed before it.
  std::unique_ptr<StdTermSimplifier> term_simplifier_;
  const TerminationTest* termination_test_ = nullptr;
  // The caller's SAT engine: not owned, kept across resets.
  dpll::ExternalDpllInterface* external_solver_ = nullptr;
  std::unique_ptr<RewriteStack> rewrite_stack_;
  // Only with "preprocessor.toplevel_propagation".
  std::unique_ptr<ToplevelPropagator> toplevel_propagator_;
  // Only when "preprocessor.simplification" selects a normaliser rule family.
  std::unique_ptr<TermNormalizer> normalizer_;
  // Only with "preprocessor.free_input_propagation".
  std::unique_ptr<FreeCoder> free_coder_;
  // Created once and reset by every later init and reset: it survives
  // do_reset, and each init gives it the rebuilt rewrite stack and
  // classifier.
  std::unique_ptr<ConstraintEncoder> constraint_encoder_;
  std::unique_ptr<PolarityChecker> polarity_checker_;
  // Only with "preprocessor.partial_nnf_conversion".
  std::unique_ptr<NNFGenerator> nnf_generator_;
  std::unique_ptr<DpllSolver> dpll_;
  std::unique_ptr<TheoryManager> theory_manager_;
  // One counted reference, or null.
  ModelStore* model_store_ = nullptr;
  // Stores let go while handles held them, one counted reference each; those
  // only this list still holds are released at the next let-go.
  std::vector<ModelStore*> detached_models_;
  std::string* model_failure_note_ = nullptr;
  std::string model_gone_reason_;
  std::unique_ptr<DpllClauseSink> clause_sink_;
  // Only with "unsat_core_generation": the store and the sink feeding it.
  std::unique_ptr<UnsatCoreStore> unsat_core_store_;
  std::unique_ptr<ClassifierSink> classifier_sink_;
  // Only with "interpolation": the groups, the group of each entry of the
  // assertion stack (-1 for a marker; entries beyond the stack are stale),
  // the group of a formula that went down as false (-1: none), the number
  // of groups made, and the refutation kept for interpolants (one counted
  // reference, until the next check).
  std::unique_ptr<itp::AtomClassifier> classifier_;
  std::vector<int> assertion_groups_;
  int false_group_ = -1;
  int itp_group_count_ = 0;
  proof::Proof* itp_proof_ = nullptr;
  void release_itp_proof();
  void note_false_formula();
  std::unique_ptr<CNFGenerator> cnf_generator_;
  std::vector<const Term_*> assertion_stack_;
  // How many leading entries of the stack have gone down to the components.
  uint64_t asserted_count_ = 0;
  // Markers on the stack, so that counting and refusing a pop take constant
  // time.
  size_t num_markers_ = 0;
  // The trace file (none for standard output) and the tracer writing to it;
  // the tracer is destroyed first, the file's buffer (which closes it) last.
  std::unique_ptr<std::streambuf> trace_buffer_;
  std::unique_ptr<std::ostream> trace_file_;
  std::unique_ptr<ApiTracer> api_tracer_;
  // Shallow mode: the label of each open backtrack point, oldest first.
  std::vector<const Term_*> shallow_labels_;
  uint64_t label_counter_ = 1;
  bool symmetry_breaking_ = true;
  bool symmetry_tried_ = false;
  int unsat_depth_ = -1;
  int last_result_ = -1;
  bool interrupted_ = false;
  std::string unknown_reason_;
  // Whether an unsatisfiable answer holds that a core may be asked for.
  bool core_answer_ = false;
  // The unsatisfiable answer in place came from a check under assumptions
  // (its list of unsat assumptions, empty or not, is one of its
  // certificates).
  bool assumptions_answer_ = false;
  // Whether the stack is known unsatisfiable (`unsat_depth_`) only through
  // the clauses an all-SAT enumeration added to block its models: those are
  // no formula, so that answer has no core.
  bool unsat_by_enumeration_ = false;
  // Engine literals of the failed assumptions (negated), without labels.
  std::vector<dpll::Lit> unsat_assumptions_;
  // For each of them, the caller's atom where the engine assumed a constant
  // standing in for it (null where the engine's atom is the caller's).
  std::vector<const Term_*> unsat_assumption_atoms_;
  // The certificates of the last answer that a collection took with the
  // rebuilt components (a set of Certificate bits; 0 after a decision).
  unsigned collected_certificates_ = 0;
  const SharedCollection* shared_collection_ = nullptr;
};

std::ostream& operator<<(std::ostream& out, const Environment::outsmt2term& o);
std::ostream& operator<<(std::ostream& out, const Environment::outsmt2script& o);

}  // namespace zelk
