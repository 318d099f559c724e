#pragma once
// The lemmas-on-demand array engine.
//
// This engine does not reason about arrays symbolically. It registers the
// reads, writes, constant arrays and array equalities of the atoms it is
// told, records the assumed literals on a trail with decision levels, and at
// a complete check takes the values the other theories give index and
// element terms. Every read is then moved along writes (down to the base,
// up to writes over its array, when the write's index value differs from the
// read's) and along the array equalities that hold on the trail, asserted in
// a small congruence closure of its own for the length of the check. The
// first read that reaches an array at an index value is remembered; a later
// read with another value at the same place is a clash, explained by the two
// paths and turned into a clause, a refinement lemma. Write lemmas (a write
// reads back its element) and extensionality lemmas (different arrays differ
// at a witness index) are made at registration.
//
// Reads are checked level by level: those whose atoms were assumed earlier
// go first, and the queue runs dry before reads of the next level join, so
// clashes among old reads are found first.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "solver/base/configuration.hpp"
#include "solver/base/hashtable.hpp"
#include "solver/euf/euf_solver.hpp"
#include "solver/terms/term.hpp"
#include "solver/terms/theory_lit.hpp"
#include "solver/terms/theory_solver.hpp"

namespace zelk {

class EufSolverInterface;
class Logger;
class TermManager;
class TerminationTest;

namespace itp {
class AtomClassifier;
}
namespace proof {
class Proof;
}

namespace arr {

class ModelBuilder;
class ModelComputer;
class RootFacts;

class ArraySolverLOD {
 public:
  using Stats = TheorySolver::Stats;
  // CONG: `array` and `parent` are one class of the equality solver, joined
  // there by congruence or equalities the array equalities do not give
  // (two applications of a function to equal arguments, two arrays read
  // out of an array at equal indices).
  enum Kind : int { DOWN = 0, UP = 1, EQ = 2, INIT = 3, CONG = 4 };

  // One step of a read's propagation: `read` examined on `array`, having
  // come from `parent`; an equality item carries an array equality in
  // `read` with no array.
  struct ToCheck {
    const Term_* read = nullptr;
    const Term_* array = nullptr;
    const Term_* parent = nullptr;
    int kind = DOWN;
    std::string to_str() const;
  };

  ArraySolverLOD(Configuration::Theory::Arr* config, TermManager* mgr, EufSolverInterface* euf);
  ~ArraySolverLOD();
  ArraySolverLOD(const ArraySolverLOD&) = delete;
  ArraySolverLOD& operator=(const ArraySolverLOD&) = delete;

  void set_logger(Logger* l);
  void set_termination_test(const TerminationTest* t) { termination_test_ = t; }
  void set_model_computer(ModelComputer* mc) { model_computer_ = mc; }
  void set_root_facts(RootFacts* facts) { root_facts_ = facts; }
  void set_classifier(itp::AtomClassifier* c) { classifier_ = c; }
  void set_only_local_lemmas(bool on) { only_local_lemmas_ = on; }

  std::pair<bool, bool> tell_atom(const Term_* atom);
  void retract_atom(const Term_* atom);
  bool do_tell_array_term(const Term_* t, const Term_* atom);
  void do_remove_array_term(const Term_* t, const Term_* atom);
  const Term_* make_witness_index(const Type* index_sort, const Term_* eq);

  bool assume(TheoryLit lit);
  void new_decision_level();
  void cancel_until(int level);
  void push_backtrack_point();
  void pop_backtrack_point();

  bool check(bool approx);
  void get_conflict(std::vector<TheoryLit>& out);
  bool has_lemmas() const;
  TheorySolver::LemmaDesc get_lemma(std::vector<TheoryLit>& clause);
  proof::Proof* get_lemma_proof(void* handle);
  // A write or extensionality lemma whose clause the SAT engine dropped
  // (with the backtrack point it was added under) is queued again while its
  // write or array equality is still registered: nothing else would ever
  // bring it back.
  void retract_lemma(void* handle);
  void build_model();
  const Term_* get_model_value(const Term_* t);
  bool build_internal_model();
  // Asks for the equality of two arrays passed to uninterpreted functions
  // that are not known equal, through its extensionality clause; true when
  // it queued one.
  bool request_argument_equalities();
  const Term_* compute_model_value(const Term_* t);
  Stats get_stats() const;

  // ---- Introspection for tests ----------------------------------------------
  std::size_t get_decision_level() const { return decision_level_; }
  const std::vector<TheoryLit>& trail() const { return trail_; }
  std::size_t num_pending_writes() const { return pending_writes_.size(); }
  std::size_t num_pending_ext() const { return pending_ext_.size(); }
  std::size_t num_refinement_lemmas() const { return refinement_lemmas_.size(); }
  const Term_* const_base(const Term_* t) const;
  bool has_read(const Term_* r) const { return read_atoms_.find(r) != read_atoms_.end(); }
  bool has_write(const Term_* w) const { return write_atom_.find(w) != write_atom_.end(); }
  // Locality of the clause being built: 0 not tracked or lost, 1 local to
  // the groups in `local_groups()`, 2 local with model values standing in
  // for terms of the other side.
  int local_status() const { return local_status_; }
  const hsh::HashSet<int>& local_groups() const { return local_groups_; }
  const std::vector<TheoryLit>& conflict_lits() const { return conflict_lits_; }

  // ---- Clause construction (public for tests) -----------------------------
  void conflict_init_status(const Term_* x, const Term_* y);
  void conflict_add_read_equality(const Term_* x, const Term_* y);
  void conflict_add_index_equality(const Term_* j, const Term_* i);
  void conflict_add_index_disequality(const Term_* k, const Term_* i, const Term_* j);
  void conflict_add_array_equalities(const std::vector<const Term_*>& eqs);
  // The reasons the equality solver gives for joining two arrays, each
  // negated.
  void conflict_add_congruence_reasons(const std::vector<const Term_*>& reasons);

 private:
  using TermSet = hsh::HashSet<const Term_*>;

  bool proofs() const;
  // As in the weak-equivalence engine: an index equality the other
  // theories refute at decision level 0 adds no literal (never with proofs).
  bool false_at_root(const Term_* eq) const;
  bool models() const;
  bool is_array_eq(const Term_* t) const;
  void set_lemma_proof(proof::Proof* p);
  void assign_term_levels(const std::vector<const Term_*>& reads);
  bool check_queue();
  // Whether the array equalities asserted in this check make a and b one
  // array.
  bool joined_on_trail(const Term_* a, const Term_* b) const;
  void add_joined_const_lemma(euf::Solver& engine);
  bool qualifies() const { return !only_local_lemmas_ || local_status_ != 0; }
  void conflict_add_reason(const ToCheck& item, const Term_* i, const Term_* j);
  void add_index_literal(const Term_* e);
  void add_conflict_lit(TheoryLit l);
  std::vector<int> groups_of(const Term_* t);
  // The model value of t when it can stand in for t in a local clause:
  // a value no group's symbols exclude; null otherwise.
  const Term_* substitute_of(const Term_* t);
  euf::Solver& euf_engine() const;
  Logger& log(int level);

  Configuration::Theory::Arr* config_;
  TermManager* mgr_;
  ModelComputer* model_computer_ = nullptr;
  RootFacts* root_facts_ = nullptr;
  Logger* logger_;
  bool owns_logger_ = true;
  const TerminationTest* termination_test_ = nullptr;
  // Where reads have arrived in this check: the item that first reached an
  // array at an index value, keyed by the pair, and per array the values
  // reached there. One flat table and lists reused from check to check: a
  // table per array was made and freed at every check.
  struct ReachedKey {
    const Term_* array = nullptr;
    const Term_* value = nullptr;
    bool operator==(const ReachedKey& o) const { return array == o.array && value == o.value; }
  };
  struct ReachedKeyHash {
    std::uint64_t operator()(const ReachedKey& k) const {
      return (static_cast<std::uint64_t>(k.array->get_id()) << 32) ^ k.value->get_id();
    }
  };
  const ToCheck* reached(const Term_* array, const Term_* value) const;
  std::vector<const Term_*>& reached_values(const Term_* array);
  void clear_reached();
  hsh::HashMap<ReachedKey, ToCheck, ReachedKeyHash> reached_;
  hsh::HashMap<const Term_*, std::size_t> reached_slot_;
  std::vector<std::vector<const Term_*>> reached_lists_;
  std::size_t reached_lists_used_ = 0;
  // Each array's writes in id order: the check walks them for every read it
  // moves, so they are kept sorted rather than sorted there.
  hsh::HashMap<const Term_*, std::vector<const Term_*>> writes_on_;
  hsh::HashMap<const Term_*, const Term_*> witness_eq_;
  hsh::HashMap<const Term_*, TermSet> read_atoms_;
  std::vector<const Term_*> reads_;
  hsh::HashMap<const Term_*, const Term_*> write_atom_;
  std::vector<const Term_*> pending_writes_;
  TermSet array_eqs_;
  hsh::HashMap<const Term_*, const Term_*> model_cache_;
  std::vector<bool> model_marks_;
  // Index equalities of the clause being built, so that one clause holds
  // each at most once; emptied for every clause.
  TermSet lemma_index_eqs_;
  TermSet known_atoms_;
  hsh::HashMap<const Term_*, std::size_t> const_count_;
  // Array-sorted arguments of uninterpreted functions, counted per atom.
  hsh::HashMap<const Term_*, std::size_t> array_args_;
  hsh::HashMap<const Term_*, const Term_*> const_base_;
  hsh::HashMap<const Term_*, int> term_level_;
  std::vector<std::pair<const Term_*, const Term_*>> pending_ext_;
  // Read-over-write instances of joined constant arrays over a small index
  // sort, (write, index value), still to deliver; the reads of the write at
  // the index of those queued or delivered, and of each delivered clause by
  // handle until it is retracted.
  std::vector<std::pair<const Term_*, const Term_*>> pending_rows_;
  TermSet row_instances_;
  hsh::HashMap<std::size_t, const Term_*> delivered_rows_;
  hsh::HashMap<const Term_*, const Term_*> witnesses_;
  std::vector<TheoryLit> trail_;
  std::size_t decision_level_ = 0;
  std::deque<ToCheck> queue_;
  // Scratch of check_queue, reused from item to item.
  std::vector<ToCheck> queue_add_;
  std::vector<const Term_*> queue_members_;
  Configuration euf_config_;
  EufSolverInterface* euf_iface_;
  bool owns_euf_ = false;
  euf::Solver array_euf_;
  std::vector<TheoryLit> conflict_lits_;
  std::vector<const Term_*> reason_eqs_;
  std::deque<std::vector<TheoryLit>> refinement_lemmas_;
  int local_status_ = 0;
  hsh::HashSet<int> local_groups_;
  itp::AtomClassifier* classifier_ = nullptr;
  std::size_t next_lemma_id_ = 1;
  // What each delivered write or extensionality lemma was made from, by
  // handle, until its clause is retracted: the write (second null) or the
  // witness equality and the array equality.
  hsh::HashMap<std::size_t, std::pair<const Term_*, const Term_*>> delivered_;
  ModelBuilder* model_builder_ = nullptr;
  bool only_local_lemmas_ = false;
  proof::Proof* lemma_proof_ = nullptr;
  std::size_t num_write_lemmas_ = 0;
  std::size_t num_ext_lemmas_ = 0;
  std::size_t num_refinement_lemmas_ = 0;
  std::size_t num_euf_conflicts_ = 0;
};

}  // namespace arr
}  // namespace zelk
