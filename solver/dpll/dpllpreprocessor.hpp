// The SAT-level pre- and inprocessor of the DPLL engine.
//
// `DpllPreprocessor` simplifies the engine's problem clauses (never its
// learnt ones) by bounded variable elimination, backward subsumption and
// self-subsuming strengthening, and keeps that work sound while the caller
// pushes and pops backtrack points and adds clauses that mention variables
// it has eliminated.
//
// Clause states. Every problem clause carries a state code in its
// preprocessor word: active (in the engine's problem list, watched, in the
// occurrence lists), inactive (saved by the elimination of one of its
// variables), ignored (set aside until a decision level is popped, because
// an assignment above its own backtrack point satisfies it), locked (the
// same, but it is the reason of an assignment and stays watched) and dropped
// (gone for good, freed with its last reference). Each edge of that small
// state machine is one `make_*` operation below.
//
// Occurrence lists are cleaned lazily: a clause leaving the active state
// only lowers the per-literal counters (`num_occs`, always exact) and marks
// its literals dirty; consumers clean the lists they read. The counters key
// the elimination heap (cheapest variable first: the product of its two
// literal counts).
//
// Ownership. Clauses are shared by reference count with the engine: every
// occurrence-list entry, subsumption-queue entry, saved clause, level-list
// entry and resolvent recorded in an elimination step holds one reference;
// the two pending lists hold none. When a clause leaves the engine's list
// for a saved or level list that list inherits the engine's reference.
//
// Model reconstruction. Each elimination is a step on a stack; a model of
// the reduced clauses is extended backwards over the active steps, giving
// each eliminated variable the value its saved clauses need.
#pragma once

#include <cstdint>
#include <vector>

#include "solver/base/configuration.hpp"
#include "solver/base/heap.hpp"
#include "solver/base/realloc_vector.hpp"
#include "solver/dpll/clause.hpp"
#include "solver/terms/literals.hpp"

namespace zelk {

class DpllSolver;

namespace dpll {

// One clause list per literal, each entry holding one clause reference, with
// a dirty flag per literal and the list of dirty literals. A clause is
// deleted (and its entries go at the next cleaning) when it is extended and
// no longer active; the mark bits of its state word are not looked at.
class OccLists {
 public:
  OccLists() = default;
  OccLists(const OccLists&) = delete;
  OccLists& operator=(const OccLists&) = delete;

  void add_var() {
    lists_.emplace_back();
    lists_.emplace_back();
    dirty_.push_back(0);
    dirty_.push_back(0);
  }
  // Drops the two lists of the last variable, releasing their entries.
  void pop_var(ClauseArena& ca);

  ReallocVector<CRef>& operator[](Lit l) { return lists_[static_cast<std::size_t>(l)]; }
  const ReallocVector<CRef>& operator[](Lit l) const { return lists_[static_cast<std::size_t>(l)]; }
  std::size_t num_lits() const { return lists_.size(); }

  bool dirty(Lit l) const { return dirty_[static_cast<std::size_t>(l)] != 0; }
  void smudge(Lit l) {
    if (dirty_[static_cast<std::size_t>(l)] == 0) {
      dirty_[static_cast<std::size_t>(l)] = 1;
      dirties_.push_back(l);
    }
  }
  const std::vector<Lit>& dirties() const { return dirties_; }
  // Every list is clean: the flags and the list of dirty literals go.
  void forget_dirty();

  void clean(Lit l, ClauseArena& ca);
  void clean_all(ClauseArena& ca);

  static bool deleted(const Clause& c) { return c.extended() && c.state() != 0; }

 private:
  std::vector<ReallocVector<CRef>> lists_;
  std::vector<std::uint8_t> dirty_;
  std::vector<Lit> dirties_;
};

}  // namespace dpll

class DpllPreprocessor {
 public:
  using Lit = dpll::Lit;
  using CRef = dpll::CRef;
  using Clause = dpll::Clause;

  // Clause state codes (low 30 bits of the preprocessor word).
  static constexpr std::uint32_t kActive = 0;
  static constexpr std::uint32_t kInactive = 1;
  static constexpr std::uint32_t kIgnored = 2;
  static constexpr std::uint32_t kLocked = 3;
  static constexpr std::uint32_t kDropped = 4;

  // Orders elimination candidates by the product of their two occurrence
  // counts, computed in 64 bits. A variable beyond the counters (deleted
  // while it sat in the heap) costs nothing and leaves first.
  struct ElimLt {
    const std::vector<std::int32_t>* num_occs;
    std::int64_t cost(int v) const {
      std::size_t p = 2 * static_cast<std::size_t>(v);
      if (p + 1 >= num_occs->size()) return 0;
      return static_cast<std::int64_t>((*num_occs)[p]) * (*num_occs)[p + 1];
    }
    bool operator()(int a, int b) const { return cost(a) < cost(b); }
  };

  class RewriteStep {
   public:
    virtual ~RewriteStep() = default;
    virtual int type() const = 0;
    virtual void extend_model_based_on_this_rewrite() = 0;
  };

  // The record of one eliminated variable: its resolvents (one reference
  // each); its saved clauses live in the preprocessor's saved lists.
  class VariableEliminationStep : public RewriteStep {
   public:
    VariableEliminationStep(DpllPreprocessor* owner, int var) : owner(owner), eliminated_var(var) {}
    ~VariableEliminationStep() override;
    VariableEliminationStep(const VariableEliminationStep&) = delete;
    VariableEliminationStep& operator=(const VariableEliminationStep&) = delete;
    int type() const override { return 2; }
    void extend_model_based_on_this_rewrite() override;
    // Diagnostics: every resolvent, every saved clause satisfied by the
    // engine's model.
    bool resolvants_satisfied() const;
    bool saved_clause_satisfied() const;

    bool active = true;
    DpllPreprocessor* owner;
    std::int32_t eliminated_var;
    std::vector<CRef> resolvents;
    // The decision flag the elimination cleared; a restore sets it again.
    bool was_decision = false;
  };

  // The counters of the last passes, as `print_stats` writes them.
  struct Stats {
    std::uint64_t num_reeliminated = 0;
    std::uint64_t num_not_reeliminated = 0;
    std::uint64_t num_not_reappeared = 0;
    std::uint64_t num_eliminated_vars = 0;
    std::uint64_t num_elimination_calls = 0;
    std::uint64_t num_reelimination_calls = 0;
    std::uint64_t num_removed_clauses = 0;
    std::uint64_t num_added_clauses = 0;
    std::uint64_t num_strengthened = 0;
    std::uint64_t num_subsumed = 0;
    std::uint64_t num_full_subsumption_checks = 0;
    std::uint64_t num_half_subsumption_checks = 0;
  };

  DpllPreprocessor(Configuration::Dpll::Preprocessor* config, DpllSolver& solver);
  ~DpllPreprocessor();
  DpllPreprocessor(const DpllPreprocessor&) = delete;
  DpllPreprocessor& operator=(const DpllPreprocessor&) = delete;

  // ---- notifications from the engine
  void tell_clause(CRef c);
  void retract_clause(CRef c);
  void new_var();
  void pop_var();
  void set_frozen(int var, bool flag);
  bool is_frozen(int var) const { return frozen_vars_[static_cast<std::size_t>(var)]; }
  int num_vars() const { return static_cast<int>(elim_index_.size()); }
  // The next re-elimination pass restores the eliminated variable with its
  // saved clauses instead of eliminating it again.
  void request_restore(int var);
  void push_backtrack_point();
  void pop_backtrack_point();
  void flush_model_reconstruction_stack();
  bool boolean_preprocessing();
  bool boolean_preprocessing_loop();
  bool perform_reelimination();
  void extend_model();
  void extend_model_with_assignment(Lit l);
  void clean_learnt_clauses(std::vector<CRef>& learnts);
  bool should_drop_learnt_clause(CRef c) const;

  // ---- queries
  bool has_been_eliminated(int var) const {
    return elim_index_[static_cast<std::size_t>(var)] != -1;
  }
  // The engine drops assignments of eliminated variables while none of them
  // has come back in an active clause.
  bool ignores_assignment_of(int var) const {
    return first_reappeared_var_ == -1 && elim_index_[static_cast<std::size_t>(var)] != -1;
  }
  bool is_bt_point(int var) const;
  // Counts the eliminated variables among `lits` as reappeared before their
  // clause is added.
  void note_reappearing(const std::vector<dpll::Lit>& lits) {
    for (dpll::Lit l : lits) note_reappeared(dpll::var(l));
  }
  int get_number_of_active_occurences(int var) const {
    return num_occs_[2 * static_cast<std::size_t>(var)] +
           num_occs_[2 * static_cast<std::size_t>(var) + 1];
  }
  bool is_pending_unit_clause(int var) const;
  bool is_pending(CRef c) const;
  bool is_unit(CRef c) const;
  // Two or more literals, every one false.
  bool all_literals_false(CRef c) const;
  // 0 not satisfied; 2 satisfied only above its own backtrack point (set
  // aside until `level` is popped); 3 satisfied and a reason; 4 satisfied
  // for as long as the clause exists. `unit` is its only unassigned literal
  // when every other one is false.
  int check_satsified(CRef c, int& level, Lit& unit) const;

  // ---- clause transitions
  void make_active_clause_inactive(CRef c, bool release);
  void make_active_clause_dropped(CRef c, bool release);
  void make_active_clause_locked(CRef c, unsigned level, bool release);
  void make_active_clause_ignored(CRef c, unsigned level, bool release);
  bool make_inactive_clause_active(CRef c);
  void make_inactive_clause_ignored(CRef c, unsigned level);
  void make_inactive_clause_dropped(CRef c);
  void make_ignored_clause_active(CRef c);
  void make_ignored_clause_dropped(CRef c);
  void make_locked_clause_active(CRef c);

  // ---- clause bookkeeping
  void add_clause_to_problem(CRef c);
  bool true_only_above_its_false_watch(CRef c);
  void add_to_occurence_and_update_following_clause_addition(CRef c);
  void updates_occurence_stats_following_clause_removal(CRef c);
  void mark_satisfied_clauses_as_dropped();
  void clean_solver_database();
  void clean_occurrence_lists();

  // ---- statistics and diagnostics
  void reset_elimination_stats();
  void print_stats(double elapsed_seconds, bool unsat);
  bool watches_correct() const;
  bool no_outstanding_units() const;

  // ---- elimination
  void update_elim_heap(int var);
  bool eliminate(int var);
  bool test_merge(const Clause& a, const Clause& b, int var, unsigned long& size) const;
  int merge(const Clause& a, const Clause& b, int var, std::vector<Lit>& out) const;
  void add_resolvant(CRef c);

  // ---- subsumption
  void add_to_subsumption_queue(CRef c);
  void gather_touched_clauses();
  bool backward_subsumption_check();
  bool strenghten_clause(CRef s, Lit l);
  bool add_pending_shortend_clauses();
  void flush_pending_shortend_clauses(int var);
  void flush_subsumption_queue_of_clauses_to_be_deleted(int var);

  // ---- backtrack points and re-elimination
  void update_ignored_clauses_following_a_pop(int var);
  void flush_occurence_and_remove_references_containing(int var);
  void delete_resolvents_containing(int var);
  void delete_saved_clauses_containing(int var);
  void flush_elimination_queue();
  bool reeliminate(VariableEliminationStep& step, bool force, bool& conflict);
  bool return_saved_clauses(int var);
  bool follows_from_saved_clauses(CRef r, int var) const;
  void refine_formula_on_conflict(CRef c);
  bool revalidate_set_aside(bool at_root, CRef& confl);

  // ---- arena compaction: the lists that hold no reference go first, while
  // a dead block can still be told from a live one, then the others.
  void relocate_unowned(dpll::ClauseArena& from, dpll::ClauseArena& to);
  void relocate_owned(dpll::ClauseArena& from, dpll::ClauseArena& to);

  // ---- read access for the engine's tests
  const Stats& stats() const { return stats_; }
  std::int32_t num_occs(Lit l) const { return num_occs_[static_cast<std::size_t>(l)]; }
  const dpll::OccLists& occurs() const { return occurs_; }
  int first_reappeared_var() const { return first_reappeared_var_; }
  int last_reappeared_var() const { return last_reappeared_var_; }
  int elim_index(int var) const { return elim_index_[static_cast<std::size_t>(var)]; }
  bool elim_tried(int var) const { return elim_tried_[static_cast<std::size_t>(var)]; }
  bool in_elim_heap(int var) const { return elim_heap_.in_heap(var); }
  const std::vector<VariableEliminationStep*>& elim_queue() const { return elim_queue_; }
  std::size_t rewrite_trail_size() const { return rewrite_trail_.size(); }
  const ReallocVector<CRef>& saved_pos(int var) const {
    return saved_pos_[static_cast<std::size_t>(var)];
  }
  const ReallocVector<CRef>& saved_neg(int var) const {
    return saved_neg_[static_cast<std::size_t>(var)];
  }
  const std::vector<std::vector<CRef>>& level_clauses() const { return level_clauses_; }
  const std::vector<CRef>& pending_units() const { return pending_units_; }
  const std::vector<CRef>& pending_shortened() const { return pending_shortened_; }
  const std::vector<CRef>& subsumption_queue() const { return subsumption_queue_; }
  int last_preprocessed_num_vars() const { return last_preprocessed_num_vars_; }
  // After a pass or a re-elimination answered false: the lowest decision
  // level at which the clauses were found contradictory (the engine's
  // unsatisfiable depth); -1 when no level was recorded.
  int failure_level() const { return failure_level_; }
  void clear_failure_level() { failure_level_ = -1; }
  // Whether the last pop enqueued implied literals of locked clauses (the
  // engine then propagates its trail again).
  bool take_enqueued_on_pop() {
    bool e = enqueued_on_pop_;
    enqueued_on_pop_ = false;
    return e;
  }

 private:
  Clause& cl(CRef c);
  const Clause& cl(CRef c) const;
  void release(CRef c);
  void keep(CRef c);
  bool lit_true(Lit l) const;
  bool lit_false(Lit l) const;
  bool lit_undef(Lit l) const;
  int var_level(int var) const;
  // The decision level of a clause's backtrack point, 0 without one.
  int btvar_level(int btvar) const;
  bool clause_locked(CRef c) const;
  void detach(CRef c);
  // A new resolvent with the next clause id, in state `state`.
  CRef make_resolvent(const std::vector<Lit>& lits, std::uint32_t state, int btvar);
  bool test_all_pairs(const ReallocVector<CRef>& a, const ReallocVector<CRef>& b, int var,
                      std::int64_t& k, std::int64_t limit);
  void resolve_all_pairs(const ReallocVector<CRef>& a, const ReallocVector<CRef>& b, int var,
                         VariableEliminationStep& step, bool* conflict);
  void take_occurrences(int var, ReallocVector<CRef>& pos, ReallocVector<CRef>& neg);
  bool eligible_for_elimination(int var) const;
  void repair_reappeared_markers(int popped_var);
  void release_all(ReallocVector<CRef>& list);
  // Whether S is subsumed (answer 1), set aside (2), strengthened by
  // removing *lit (3), or untouched (0) by C.
  int subsumption_test(CRef c, CRef s, Lit* strengthen_by);
  bool false_wherever_in_force(Lit e, int o) const;
  bool propagate_ok();
  // An eliminated variable occurs again: the markers of the next
  // re-elimination pass take it in.
  void note_reappeared(int var);
  void note_failure(int level);
  // The highest decision level among a clause's literals (0 for none).
  int max_level(CRef c) const;
  std::uint32_t new_stamp() const;

  Configuration::Dpll::Preprocessor* config_;
  DpllSolver& solver_;
  dpll::OccLists occurs_;
  Stats stats_;
  std::uint64_t satisfied_scan_pos_ = 0;
  std::int32_t first_reappeared_var_ = -1;
  std::int32_t last_reappeared_var_ = -1;
  std::int32_t obsolete_learnt_log_level_ = 4;
  std::int32_t last_preprocessed_num_vars_ = -1;
  std::vector<std::int32_t> num_occs_;
  Heap<ElimLt> elim_heap_;
  std::vector<VariableEliminationStep*> elim_queue_;
  std::vector<ReallocVector<CRef>> saved_pos_;
  std::vector<ReallocVector<CRef>> saved_neg_;
  std::vector<std::vector<CRef>> level_clauses_;
  std::vector<std::int32_t> elim_index_;
  std::vector<CRef> pending_units_;
  std::vector<CRef> pending_shortened_;
  std::vector<CRef> subsumption_queue_;
  std::vector<RewriteStep*> rewrite_trail_;
  std::vector<bool> frozen_vars_;
  std::vector<bool> elim_tried_;
  std::vector<bool> touched_;
  std::vector<bool> restore_requested_;
  std::int64_t grow_limit_;
  std::int64_t clause_size_limit_;
  std::int64_t subsumption_size_limit_;

  int failure_level_ = -1;
  bool enqueued_on_pop_ = false;

  // scratch: literal stamps for membership tests
  std::vector<Lit> merge_lits_;
  mutable std::vector<std::uint32_t> lit_stamps_;
  mutable std::uint32_t stamp_ = 0;
};

}  // namespace zelk
