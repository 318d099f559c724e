// The conflict-driven SAT engine.
//
// `DpllSolver` decides clause sets by conflict-driven clause learning:
// unit propagation over two watched literals with blockers, first-UIP
// learning with recursive minimisation and glue, activity branching with
// saved phases, four restart strategies, periodic reduction of learnt
// clauses and root-level simplification. Around that core it keeps
// assumptions and budgets, backtrack points for push and pop, All-SAT
// enumeration, resolution proofs and the ghost filter, and it drives the
// theory layer through `TheoryBridge`.
//
// Layout. Clauses live in one arena of 32-bit words named by 32-bit offsets
// (clause.hpp). A watch is {blocker, clause offset with a two-literal tag}:
// most visits read only the watch, and two-literal clauses are never read
// unless they conflict. Per-variable records are plain arrays indexed by
// variable, and the literal values a second array indexed by literal, so the
// watch scan tests a literal with one load; the trail is an array of
// literals with a per-level boundary.
// Nothing in propagation allocates except a watch list that grows, and
// nothing there is a virtual call.
//
// Ownership. The problem and learnt clause lists, the stored theory lemmas,
// the unit clauses kept for proofs, the ghost filter's lists and proof nodes
// each hold one clause reference; watches, reasons and the pending list hold
// none. When enough of the arena is garbage it is compacted at a quiet point
// (the root of a search), and every holder of the engine is moved along;
// while proof logging is on the arena is never compacted, since proof nodes
// keep clause offsets of their own.
//
// Every operation that a subclass may replace is virtual and is called
// through the virtual interface inside the engine as well.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "solver/base/configuration.hpp"
#include "solver/base/exception.hpp"
#include "solver/base/heap.hpp"
#include "solver/base/realloc_vector.hpp"
#include "solver/dpll/clause.hpp"
#include "solver/terms/literals.hpp"
#include "solver/base/hashtable.hpp"
#include "solver/terms/term.hpp"
#include "solver/terms/theory_lit.hpp"

namespace zelk {

class DpllPreprocessor;
class Logger;
class TermManager;
class TerminationTest;
class AllSatModelFoundHook;
namespace opt {
class OptSearch;
}

namespace proof {
class Proof;
}

namespace dpll {
class GhostFilter;
class TheoryBridge;
namespace proof {
class TheoryProof;
}
}  // namespace dpll

// The engine's counters, in the order the environment reports them.
struct DpllStats {
  std::uint64_t checks = 0;
  std::uint64_t restarts = 0;
  std::uint64_t decisions = 0;
  std::uint64_t rnd_decisions = 0;
  std::uint64_t propagations = 0;
  std::uint64_t theory_propagations = 0;
  std::uint64_t watched_clauses_visited = 0;
  std::uint64_t binary_watched_clauses_visited = 0;
  std::uint64_t conflicts = 0;
  std::uint64_t theory_conflicts = 0;
  // Kept for subclasses; this class never changes them.
  std::uint64_t extra[4] = {0, 0, 0, 0};
  double extra_value = 0.0;
};

class DpllSolver {
 public:
  using Lit = dpll::Lit;
  using CRef = dpll::CRef;

  class interrupted : public Exception {
   public:
    explicit interrupted(const std::string& msg) : Exception(msg, false) {}
  };

  struct Watch {
    Lit blocker;
    std::uint32_t tagged;  // clause offset, bit 31 set for a two-literal clause
    CRef cref() const { return tagged & 0x7FFFFFFFu; }
    bool binary() const { return (tagged >> 31) != 0; }
  };

  struct VarOrderLt {
    const std::vector<double>* activity;
    bool operator()(int x, int y) const {
      double ax = (*activity)[x], ay = (*activity)[y];
      return ax > ay || (ax == ay && x < y);
    }
    // The same order over the activities' current block, for the length of
    // one heap operation (no variable is added during one).
    struct Fixed {
      const double* activity;
      bool operator()(int x, int y) const {
        const double ax = activity[x], ay = activity[y];
        return ax > ay || (ax == ay && x < y);
      }
    };
    Fixed fixed() const { return {activity->data()}; }
  };

  // The theory-clause order: unassigned first (by code), then among literals
  // of the same value the most recently assigned first. A true and a false
  // literal are unordered.
  struct TheoryClauseLitLess {
    const DpllSolver* s;
    bool operator()(Lit x, Lit y) const;
  };

  DpllSolver(Configuration::Dpll* settings, TermManager* tm);
  virtual ~DpllSolver();
  DpllSolver(const DpllSolver&) = delete;
  DpllSolver& operator=(const DpllSolver&) = delete;

  // ---- virtual operations, in the engine's slot order
  virtual bool make_proxy(const Term_* term, int& var);
  // Adds a clause; `lits` is modified. The clause made, or CRef_Undef.
  virtual CRef add_clause_inplace(std::vector<Lit>& lits, bool theory = false, bool ghost = false);
  virtual bool solve(bool keep_state);
  virtual bool solve();
  virtual int push_backtrack_point();
  virtual int pop_backtrack_point();
  virtual int next_var();
  virtual void build_model();
  virtual void set_frozen(int var, bool frozen);
  virtual int new_var();
  virtual int pop_var();
  virtual void check_theory(bool approximate);
  virtual bool enqueue_theory_implications();
  virtual lbool add_theory_lemmas();
  virtual Lit pick_branch_lit();
  virtual void cancel_until(int level);
  virtual bool solve(const std::vector<Lit>& assumptions, bool keep_state);
  virtual bool solve(const std::vector<Lit>& assumptions);
  virtual void remove_clauses_containing(int var);
  // The optimising engine's operations; this engine refuses them with
  // "unimplemented".
  virtual void optimization_set(opt::OptSearch* const* first, opt::OptSearch* const* last);
  virtual void optimization_unset();
  virtual std::uint64_t get_conflicts() const;

  lbool solve_limited(const std::vector<Lit>& assumptions, std::uint64_t conflicts,
                      std::uint64_t propagations, std::uint64_t decisions, bool keep_state = false);

  // ---- connections
  void set_theory_manager(dpll::TheoryBridge* tm);
  dpll::TheoryBridge* get_theory_manager() const { return tmanager_; }
  void set_logger(Logger* logger, const std::string& section, const std::string& prefix);
  void set_termination_test(const TerminationTest* test) { termination_test_ = test; }
  Logger& logger() const { return *logger_; }
  const Configuration::Dpll& get_config() const { return *config_; }
  TermManager* get_term_manager() const { return term_manager_; }

  // ---- variables and atoms
  int num_vars() const { return static_cast<int>(assigns_.size()); }
  void set_problem_var(int var, bool on);
  bool is_problem_var(int var) const { return problem_vars_[var]; }
  void unproxy(int var);
  int proxy_for_term(const Term_* term) const;
  const Term_* var_term(int var) const {
    return static_cast<std::size_t>(var) < var_terms_.size() ? var_terms_[var] : nullptr;
  }

  // ---- branching
  void var_bump_activity(int var);
  void set_decision_var(int var, bool decide);
  void set_decision_var_dep(int var, int master);
  bool is_decision_var(int var) const { return decision_[var] != 0; }
  void add_preferred_for_branching(int var) { preferred_vars_.push_back(var); }
  void clear_preferred_for_branching() { preferred_vars_.clear(); }
  const std::vector<int>& preferred_for_branching() const { return preferred_vars_; }
  void set_polarity(int var, lbool value) { polarity_[var] = value; }
  lbool get_polarity(int var) const { return polarity_[var]; }
  // Saved phase: 0 (true), 1 (false) or 4 (invalidated by a random decision).
  void set_phase(int var, std::uint8_t phase) { phase_[var] = phase; }
  std::uint8_t get_phase(int var) const { return phase_[var]; }
  double get_activity(int var) const { return activity_[var]; }
  double get_var_inc() const { return var_inc_; }
  void reset_var_order();
  void insert_var_order(int var);
  bool in_order_heap(int var) const { return order_heap_.in_heap(var); }
  std::size_t order_heap_size() const { return order_heap_.size(); }

  // ---- assignment and trail
  lbool value(int var) const { return assigns_[var]; }
  lbool value_lit(Lit l) const { return lit_values_[l]; }
  int level(int var) const { return vardata_[var].level; }
  CRef reason(int var) const { return vardata_[var].reason; }
  int trail_pos(int var) const { return trail_pos_[var]; }
  int decision_level() const { return static_cast<int>(level_starts_.size()); }
  const std::vector<Lit>& trail() const { return trail_; }
  int unsat_depth() const { return unsat_depth_; }

  // ---- clauses
  dpll::ClauseArena& arena() { return *arena_; }
  const dpll::ClauseArena& arena() const { return *arena_; }
  const std::vector<CRef>& problem_clauses() const { return clauses_; }
  const std::vector<CRef>& learnt_clause_list() const { return learnts_; }
  const std::vector<CRef>& stored_theory_lemmas() const { return stored_tlemmas_; }
  // Adds a clause of a theory's own encoding (a bit-blaster's), as
  // `add_clause_inplace` does with the ghost filter told. With
  // "dpll.store_tlemmas" on, a copy as given (with the backtrack literal) is
  // kept until its backtrack point is popped: the Boolean problem of lemma
  // lifting is the formulas' clauses, the theory lemmas and these, whatever
  // the engine later does with its own copy.
  CRef add_encoding_clause(std::vector<Lit>& lits);
  const std::vector<std::vector<Lit>>& stored_encoding_clauses() const {
    return stored_encodings_;
  }
  const std::vector<CRef>& pending_clauses() const { return pending_; }
  const std::vector<CRef>& proof_units() const { return proof_units_; }
  CRef lazy_reason() const { return lazy_reason_; }
  const ReallocVector<Watch>& watches(Lit l) const { return watches_[l]; }
  bool do_add_clause(std::vector<Lit>& lits, CRef* out, bool simplify);
  bool has_both_signs(const std::vector<Lit>& lits);
  // Whether the literals `has_both_signs` sorted aside repeat one.
  bool has_repeated_lit() const;
  void rewatch_pending(CRef cr);
  bool do_add_clause(std::vector<Lit>& lits) { return do_add_clause(lits, nullptr, true); }
  void attach_clause(CRef c);
  void detach_clause(CRef c);
  CRef propagate();
  bool add_pending_units();
  int unchecked_enqueue(Lit p, CRef from);
  // Puts p on the trail, implied by `from` at the current level, with no
  // check: inline, for the propagation loop (the trail holds room for every
  // variable).
  void put_on_trail(Lit p, CRef from) { put_on_trail(p, from, decision_level()); }
  void put_on_trail(Lit p, CRef from, int level) {
    const int v = dpll::var(p);
    assign_var(p);
    vardata_[v] = VarData{from, level};
    trail_pos_[v] = static_cast<int>(trail_.size());
    trail_.push_back(p);
  }
  void new_decision_level();

  // ---- conflict analysis
  bool backjump_and_learn(CRef confl, bool theory = false);
  void analyze(CRef confl, std::vector<Lit>& out_learnt, int& out_btlevel);
  void analyze_final(Lit p, std::vector<Lit>& out_conflict);
  // The same for a clause false at the levels of backtrack points and
  // assumptions: only the assumptions its literals rest on are named, never
  // a literal of the clause that an assumption or a formula implied.
  void analyze_final_clause(CRef confl, std::vector<Lit>& out_conflict);
  // Walks the trail down from the variables marked seen, appends the
  // negations of the assumptions they rest on and clears the marks.
  void collect_final_assumptions(std::vector<Lit>& out_conflict);
  // The final conflict of the last unsatisfiable answer.
  const std::vector<Lit>& get_conflict() const { return conflict_; }

  // ---- clause database
  void cla_bump_activity(CRef c);
  double get_cla_inc() const { return cla_inc_; }
  int reduce_db();
  bool simplify();
  bool locked(CRef c) const;
  bool remove_clause(CRef c, bool retract);
  void remove_satisfied(std::vector<CRef>& list, int var);
  std::size_t remove_clauses(const hsh::HashSet<CRef>& set);
  std::size_t remove_learnt_clauses();
  // Compacts the arena when enough of it is garbage (never with proofs).
  void maybe_collect_garbage();
  void collect_garbage();

  // ---- theory interplay
  CRef get_theory_conflict();
  CRef get_theory_reason(Lit l, bool force);
  bool pending_theory_lemmas();
  unsigned next_theory_lemma(std::vector<Lit>& out, bool* ghost, bool* permanent);

  // ---- search
  lbool get_model_value(int var) const {
    return static_cast<std::size_t>(var) < model_.size() ? model_[var] : l_Undef;
  }
  const std::vector<lbool>& get_model() const { return model_; }
  bool model_is_good(bool allow_dont_cares) const;
  std::size_t minimize_model();
  void verify_model() {}
  DpllStats get_stats() const { return stats_; }
  std::uint64_t learnts_literals() const { return learnts_literals_; }
  std::uint64_t clauses_literals() const { return clauses_literals_; }
  double restart_limit() const { return restart_limit_; }
  // 1, 1, 2, 1, 1, 2, 4, ... for i = 1, 2, 3, ...
  static double luby(int i);

  // ---- backtrack points
  lbool search_btpoints();
  bool propagate_before_new_level();
  void get_backtrack_points(std::vector<int>& out) const;
  int num_backtrack_points() const { return static_cast<int>(bt_lits_.size()); }
  bool is_backtrack_var(int var) const;
  // The clause number reached when the k-th open backtrack point (oldest
  // first) was pushed: with its variable, it tells that point from a later
  // one that got the same variable after a pop.
  std::int32_t backtrack_point_clause_id(int k) const { return bt_clause_ids_[k]; }

  // ---- All-SAT
  int allsat(const AllSatModelFoundHook* hook, const std::vector<int>& important);
  // The same under assumptions: every blocking clause also carries their
  // negations, so it holds only while they are assumed.
  int allsat(const AllSatModelFoundHook* hook, const std::vector<int>& important,
             const std::vector<Lit>& assumptions);
  bool allsat_backjump_and_learn();

  // ---- proofs
  void set_proof_logging(bool on) { proof_logging_ = on; }
  bool proof_logging() const { return proof_logging_; }
  void store_hyp_proof(CRef c);
  void store_proof(CRef c, proof::Proof* p);
  proof::Proof* get_proof_of(CRef c) const;
  void delete_proof(CRef c);
  void create_assumption_proof(Lit l);
  void build_toplevel_conflict_proof(CRef confl);
  void build_toplevel_conflict_proof(Lit l);
  proof::Proof* get_unsat_proof();
  // Whether a refutation is recorded, without compressing it.
  bool has_unsat_proof() const { return unsat_proof_ != nullptr; }
  bool check_unsat_proof(proof::Proof*, const std::vector<Lit>&) const { return true; }
  void print_proof(std::ostream& out) const;

  // ---- ghost filter
  dpll::GhostFilter* ghost_filter() const { return ghost_filter_; }

  // ---- SAT-level preprocessor (null unless "dpll.preprocessor.mode" is set)
  DpllPreprocessor* preprocessor() const { return preprocessor_; }

  // ---- dumps (debugging entries)
  void dump_trail(std::ostream& out, bool only_with_terms) const;
  void dump_trail(bool only_with_terms) const;
  void debug_dump(std::ostream& out) const;
  void debug_dump() const;
  void debug_dump(const char* file_name) const;
  void dump_bool_model() const;

 protected:
  // The preprocessor works on the engine's lists and trail directly.
  friend class DpllPreprocessor;

  struct VarData {
    CRef reason;
    int level;
  };

  lbool do_solve(const std::vector<Lit>& assumptions, bool keep_state);
  lbool do_solve_unfrozen(const std::vector<Lit>& assumptions, bool keep_state);
  lbool search();
  bool budget_exhausted() const;
  void update_agility(int var);
  void add_backtrack_lit(std::vector<Lit>& lits, bool innermost, bool negated) const;
  unsigned count_levels(const Lit* lits, std::size_t n, int implied_level = -1);
  void sort_theory_clause(std::vector<Lit>& lits) const;
  void learnt_activity_rescale();
  void clean_watches();
  void drop_removed_vars_from_trail();
  void mark_removed(CRef c);
  bool remove_clause_batched(CRef c, bool retract);
  // Sweeps the watches of clauses taken out in a batch, when there are any.
  void flush_removed_watches() {
    if (!removed_batch_.empty()) clean_watches();
  }
  // Keeps only unassigned decision variables in the branching heap.
  void filter_order_heap();
  bool is_eliminated(int var) const;
  // Re-eliminates or restores eliminated variables that came back in new
  // clauses; false when the clauses became contradictory.
  bool handle_reappeared_variables();
  // The unsatisfiable depth after the preprocessor found a contradiction.
  void note_preprocessing_failure();
  void relocate_all(dpll::ClauseArena& to);
  CRef make_clause(const std::vector<Lit>& lits, bool learnt, bool theory);
  CRef make_clause(const Lit* lits, std::size_t n, bool learnt, bool theory);
  void release_clause(CRef c) { arena_->release(c); }
  bool lit_redundant(Lit p, std::uint32_t abstract_levels);
  std::uint32_t abstract_level(int var) const { return 1u << (vardata_[var].level & 31); }
  bool lit_true(Lit l) const { return lit_values_[l].value() == 0; }
  bool lit_false(Lit l) const { return lit_values_[l].value() == 1; }
  bool lit_undef(Lit l) const { return lit_values_[l].is_undef(); }
  // Makes p true: the variable's value and both literal values.
  void assign_var(Lit p) {
    assigns_[dpll::var(p)] = lbool(static_cast<std::uint8_t>(p & 1));
    lit_values_[p] = l_True;
    lit_values_[p ^ 1] = l_False;
  }
  void unassign_var(int v) {
    assigns_[v] = l_Undef;
    lit_values_[2 * v] = l_Undef;
    lit_values_[2 * v + 1] = l_Undef;
  }
  // Starts a log message of the engine at `level`: section, level, prefix.
  Logger& log(int level);
  bool logs(int level) const;

  // settings
  Configuration::Dpll* config_;
  TermManager* term_manager_;

  // model and final conflict
  std::vector<lbool> model_;
  std::vector<Lit> conflict_;

  // reduction schedule
  std::uint64_t next_reduce_ = 20000;
  std::uint64_t reduce_inc_ = 500;
  std::uint64_t reduce_mult_ = 1;
  double reduce_fraction_ = 0.5;
  std::uint64_t max_learnts_ = 0;
  double max_learnts_inc_ = 1.1;

  // restarts
  int restart_strategy_;
  double restart_limit_ = 0.0;
  int luby_index_ = 0;
  int luby_unit_ = 0;
  double agility_ = 0.0;

  // glue queue
  ReallocVector<std::uint32_t> lbd_queue_;
  std::uint64_t lbd_queue_count_ = 0;
  std::uint64_t lbd_queue_capacity_ = 100;
  std::uint64_t lbd_queue_next_ = 0;
  std::uint64_t lbd_queue_first_ = 0;
  std::uint64_t lbd_queue_sum_ = 0;

  DpllStats stats_;

  // literal accounting
  std::uint64_t clauses_literals_ = 0;
  std::uint64_t learnts_literals_ = 0;
  std::uint64_t max_literals_ = 0;
  std::uint64_t tot_literals_ = 0;
  std::uint64_t theory_learnts_ = 0;

  // per-solve counters
  std::uint64_t solve_conflicts_ = 0;
  std::uint64_t solve_propagations_ = 0;
  std::uint64_t solve_decisions_ = 0;

  int unsat_depth_ = -1;

  // clauses (the arena is shared with proof nodes that may outlive us)
  std::shared_ptr<dpll::ClauseArena> arena_;
  std::vector<CRef> clauses_;
  std::vector<CRef> learnts_;

  // activities
  double cla_inc_ = 1.0;
  std::vector<double> activity_;
  double var_inc_ = 1.0;

  std::vector<ReallocVector<Watch>> watches_;

  // per-variable state
  std::vector<lbool> assigns_;
  // The value of every literal, indexed by the literal, always equal to
  // assigns_[var] ^ sign: propagation reads a literal's value in one load.
  std::vector<lbool> lit_values_;
  std::vector<std::uint8_t> phase_;
  std::vector<lbool> polarity_;
  std::vector<std::uint8_t> decision_;

  hsh::HashMap<int, hsh::HashSet<int>> decision_deps_;
  std::vector<std::pair<int, int>> decision_dep_log_;
  std::vector<int> preferred_vars_;

  // trail
  std::vector<Lit> trail_;
  std::vector<int> trail_pos_;
  std::vector<int> level_starts_;
  std::vector<VarData> vardata_;

  std::size_t prop_head_ = 0;
  std::int64_t simp_trail_size_ = -1;
  std::int64_t simp_props_left_ = 0;

  std::vector<Lit> assumptions_;
  Heap<VarOrderLt> order_heap_;
  std::uint64_t rnd_state_;
  bool remove_satisfied_enabled_;

  std::vector<Lit> glucose_bumps_;
  std::int32_t next_clause_id_ = 0;
  bool proof_logging_ = false;

  // proofs
  std::vector<CRef> proof_units_;
  proof::Proof* learnt_proof_ = nullptr;
  proof::Proof* unsat_proof_ = nullptr;
  hsh::HashMap<std::int32_t, proof::Proof*> clause_proofs_;
  bool proof_simplified_ = false;

  // theory
  dpll::TheoryBridge* tmanager_ = nullptr;
  std::vector<std::size_t> theory_heads_;
  std::size_t theory_head_ = 0;

  // logging and termination
  Logger* logger_;
  bool owns_logger_ = true;
  std::string log_section_ = "DPLL";
  std::string log_prefix_;
  const TerminationTest* termination_test_ = nullptr;

  // atoms
  std::vector<const Term_*> var_terms_;
  hsh::HashMap<const Term_*, int> term_vars_;
  std::vector<bool> problem_vars_;

  // backtrack points
  std::vector<Lit> bt_lits_;
  hsh::HashSet<int> bt_vars_;
  bool solved_since_push_ = false;
  std::vector<std::int32_t> bt_clause_ids_;
  hsh::HashMap<std::int32_t, unsigned> lemma_ids_;

  std::vector<CRef> stored_tlemmas_;
  std::vector<std::size_t> stored_tlemma_marks_;
  std::vector<std::vector<Lit>> stored_encodings_;
  std::vector<std::size_t> stored_encoding_marks_;

  CRef lazy_reason_;

  // All-SAT
  bool allsat_active_ = false;
  std::vector<int> allsat_important_;
  int allsat_models_ = 0;
  const AllSatModelFoundHook* allsat_hook_ = nullptr;
  std::vector<TheoryLit> allsat_model_lits_;

  dpll::GhostFilter* ghost_filter_ = nullptr;
  std::vector<int> ghost_skipped_;

  DpllPreprocessor* preprocessor_ = nullptr;

  // budgets
  bool preprocessed_this_solve_ = false;
  bool budgets_active_ = false;
  std::uint64_t conflict_budget_ = 0;
  std::uint64_t decision_budget_ = 0;
  std::uint64_t propagation_budget_ = 0;

  // analysis scratch
  std::vector<std::uint8_t> seen_;
  std::vector<Lit> analyze_stack_;
  std::vector<Lit> analyze_toclear_;
  std::vector<Lit> learnt_clause_;
  std::uint32_t lbd_stamp_ = 1;
  std::uint32_t lbd_levels_ = 0;
  ReallocVector<std::uint32_t> lbd_stamps_;

  std::vector<std::pair<Lit, CRef>> saved_implications_;
  std::vector<CRef> pending_;

  // batched removal: clauses taken out whose watches are still to be swept
  std::vector<std::uint64_t> removed_bits_;
  std::vector<CRef> removed_batch_;
  std::vector<std::uint8_t> watch_dirty_;
  std::vector<Lit> dirty_lits_;
  // scratch of the theory and lemma paths
  std::vector<Lit> tlits_;
  // scratch of the test for both signs of one variable in a clause
  std::vector<Lit> taut_lits_;
};

}  // namespace zelk
