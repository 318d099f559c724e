#pragma once
// The theory solver for equality with uninterpreted functions.
//
// It stands between the theory manager and one congruence-closure engine,
// and it is the solver of the manager's equality slot: the services the
// manager asks of that slot are those of `EqualityTheory`.
// Every atom the manager registers is told to the engine, whatever theory it
// belongs to, so the engine knows every term that may become equal; the
// solver claims the atoms of uninterpreted symbols and asks for the
// assignments of those and of every equality. Assigned literals wait in a
// queue and reach the engine one at a time in the next check; the engine's
// checkpoints follow the search's decision levels.
//
// Answers go back as theory literals. The engine explains with atoms and a
// flag that the first one holds negated; every other entry is an atom that
// holds, or (not atom) for an atom asserted false that the explanation
// passes through (Boolean arguments). An equality that another solver
// derived (kept as a copy, keyed by its atom's positive literal) is replaced
// by that solver's own reasons. Equalities the engine derives by congruence
// leave through the theory-equality propagator as `EufEq` objects that can
// explain themselves the same way.
//
// Implied literals are explained on demand only: the engine remembers the
// undo depth at which it implied each one and answers from the state it had
// there. Congruences that recur in explanations become dynamic Ackermann
// lemmas, clauses of their own for the SAT engine, within a limit of lemmas
// alive at once. Likewise, the steps of long transitivity chains that
// recur in explanations become clauses over equalities between the chain's
// first term and its later terms, atoms of their own that the SAT engine can
// branch on and learn over, so that it no longer re-derives the same chain
// case by case. After a full Boolean model the solver records, for every
// term of every class, the class's value term and the class's members.

#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "solver/base/configuration.hpp"
#include "solver/euf/euf_interpolator.hpp"
#include "solver/euf/euf_solver.hpp"
#include "solver/base/hash.hpp"
#include "solver/base/hashtable.hpp"
#include "solver/terms/equality_theory.hpp"

namespace zelk {

class EufSolverInterface : public EqualityTheory {
 public:
  using TermPair = std::pair<const Term_*, const Term_*>;

  struct DynAckInfo {
    bool active = false;          // a lemma for the pair is alive
    std::uint64_t use_count = 0;  // times counted since the record was made
  };

  EufSolverInterface(Configuration::Theory::Euf* config, TermManager* tm);
  ~EufSolverInterface() override;

  const char* get_name() const override;
  bool is_euf_extension() const override;
  void set_logger(Logger* l) override;
  void set_termination_test(const TerminationTest* t) override;
  void set_eq_propagator(TheoryEqPropagator* p) override;

  std::pair<bool, bool> tell_atom(const Term_* atom) override;
  void retract_atom(const Term_* atom) override;
  void new_decision_level() override;
  void cancel_until(int level) override;
  void push_backtrack_point() override;
  void pop_backtrack_point() override;

  bool assume(TheoryLit lit) override;
  bool assume(TheoryEq* eq) override;
  bool check(bool approx) override;
  void get_conflict(std::vector<TheoryLit>& out) override;
  proof::Proof* get_conflict_proof() override;

  TheoryLit get_next_implied() override;
  bool get_explanation(TheoryLit lit, bool wanted, std::vector<TheoryLit>& out) override;
  proof::Proof* get_implied_proof(TheoryLit lit) override;

  bool has_lemmas() override;
  LemmaDesc get_lemma(std::vector<TheoryLit>& out) override;
  proof::Proof* get_lemma_proof(void* handle) override;
  void retract_lemma(void* handle) override;

  // The model is built by build_model(preferred terms).
  void build_model() override;
  const Term_* get_model_value(const Term_* t) override;
  void build_abstract_model() override;
  lbool equal_in_model(const Term_* a, const Term_* b) override;
  bool is_alien(const Term_* t) override;
  Stats get_stats() const override;
  // Records of the congruence closure's proof steps (euf_proof_export.cpp).
  ExternalProof* get_external_proof(ProofManager* m, proof::Proof* p) override;
  // The interpolant of one of this solver's conflicts (euf_interpolator.cpp
  // does the work; made on the first request and kept).
  const Term_* get_theory_interpolant(itp::TheoryAtomClassifier* c, proof::Proof* p) override;
  std::pair<proof::Proof*, proof::Proof*> split_mixed_proof(itp::TheoryAtomClassifier* c,
                                                            proof::Proof* p,
                                                            itp::EqItpMap& split) override;

  // ---- Own operations -------------------------------------------------------
  euf::Solver& get_solver() override { return engine; }
  // Atoms of uninterpreted predicates and Boolean constants, and equalities
  // with an uninterpreted application of positive arity on either side.
  bool owns_atom(const Term_* atom) const;
  // Whether the term lies outside the theory; `top` is false for the sides
  // of an equality.
  bool is_alien(const Term_* t, bool top) const;
  // The copy received from another solver for exactly this literal, or null.
  TheoryEq* get_teq(TheoryLit lit) const;

  // ---- Models ----------------------------------------------------------------
  void build_model(const hsh::HashSet<const Term_*>& preferred) override;
  const ClassMembers* get_model_congruence_class(const Term_* t) const override;
  // The engine's current representative, or `t` when the engine has none.
  const Term_* get_representative(const Term_* t) const;
  euf::Solver::congruence_class_iterator congruence_class_begin(const Term_* t) const;
  euf::Solver::congruence_class_iterator congruence_class_end(const Term_* t) const;

  // ---- Dynamic Ackermann expansion -----------------------------------------
  void add_dyn_ack_tag(SymbolTag::tag tag) override;
  std::uint64_t new_dyn_ack_id() { return next_dyn_ack_id++; }
  // Counts the congruences of the engine's last explanation and queues the
  // pairs whose count reaches the threshold.
  void enqueue_dyn_ack_lemmas();
  // The lemma of the pair into `out`; answers the lemma's id. A predicate
  // pair prepares a second clause for the next get_lemma.
  std::uint64_t make_dyn_ack_lemma(const TermPair& pair, std::vector<TheoryLit>& out);

  // ---- Transitivity lemmas -------------------------------------------------
  // One step of a chain from `anchor`: anchor = mid and mid = last give
  // anchor = last. Its lemma is the clause
  //   anchor != mid or mid != last or anchor = last.
  struct ChainStep {
    const Term_* anchor;
    const Term_* mid;
    const Term_* last;
    bool operator==(const ChainStep& o) const {
      return anchor == o.anchor && mid == o.mid && last == o.last;
    }
  };
  // Counts the chains of the engine's last explanation by their two ends
  // and queues the steps of those that recur.
  void enqueue_chain_lemmas();

 private:
  class EufEq;
  class EufEqPropagator;

  // Ordered pairs hash on both term ids.
  struct TermPairHash {
    std::uint64_t operator()(const TermPair& k) const {
      return hash_id_pair_rotated(k.first->get_id(), k.second->get_id());
    }
  };
  struct ChainStepHash {
    std::uint64_t operator()(const ChainStep& k) const {
      return hash_combine(hash_id_pair_rotated(k.anchor->get_id(), k.mid->get_id()),
                          k.last->get_id());
    }
  };
  // The three equalities of a step's lemma, anchor = mid, mid = last and
  // anchor = last, and the far end of the chain it came from.
  struct ChainLemma {
    ChainStep step;
    const Term_* eqs[3];
    const Term_* end;
  };
  // Chains run only through terms of uninterpreted sorts, whose equalities
  // no other solver reads.
  bool chains_sort(const Term_* t) const;
  // The equality of two chain terms as an atom of its own, or null.
  const Term_* chain_equality(const Term_* a, const Term_* b);
  // Queues the lemmas of the chain's steps that are not queued or alive;
  // false when the limit stops it.
  bool learn_chain(const std::vector<const Term_*>& chain);
  void follow_chains();
  static bool is_chain_lemma_id(std::uint64_t id) { return id >= first_chain_lemma_id; }

  struct ModelEntry {
    const Term_* value;
    const ClassMembers* members;
  };

  Logger& log(int level) { return TheorySolver::log(level, "EUF"); }
  bool logging(int level) const;
  // The literal of an entry of an engine explanation: an atom, or the
  // negation of an atom asserted false.
  TheoryLit reason_literal(const Term_* t) const;
  // Appends the literals of the engine's explanation in `reason_terms`,
  // received equalities replaced by their owners' reasons.
  void translate_reasons(bool negate_first, std::vector<TheoryLit>& out);
  void clear_pending();
  bool differs_in_boolean_argument(const TermPair& pair) const;
  void set_last_proof(euf::EqProof* p);
  DynAckInfo& dyn_ack_record(const TermPair& pair) { return dyn_ack_info[pair]; }
  std::uint32_t dyn_ack_threshold() const {
    return static_cast<std::uint32_t>(config->dyn_ack_threshold);
  }
  std::uint32_t dyn_ack_limit() const { return static_cast<std::uint32_t>(config->dyn_ack_limit); }

  Configuration::Theory::Euf* config;
  euf::Solver engine;
  std::unique_ptr<EufEqPropagator> eq_adaptor;
  std::uint32_t decision_level = 0;
  std::uint32_t backtrack_points = 0;
  std::vector<const Term_*> reason_terms;
  euf::EqProof* last_proof = nullptr;
  std::unique_ptr<euf::Interpolator> interpolator;
  hsh::HashMap<const Term_*, std::uint64_t> implied_depths;
  // Assumed literals not yet given to the engine, oldest from
  // `pending_head` on; a vector, so that the queue never allocates once it
  // has grown.
  std::vector<TheoryLit> pending_lits;
  std::size_t pending_head = 0;
  hsh::HashMap<TheoryLit, TheoryEq*> received_eqs;
  hsh::HashMap<const Term_*, ModelEntry> model_values;
  hsh::HashMap<const Term_*, ClassMembers> model_classes;

  std::uint64_t next_dyn_ack_id = 1;
  hsh::HashMap<TermPair, DynAckInfo, TermPairHash> dyn_ack_info;
  hsh::HashMap<std::uint64_t, TermPair> dyn_ack_lemmas;
  std::deque<TermPair> dyn_ack_queue;
  std::uint64_t active_dyn_ack = 0;
  std::vector<TheoryLit> prepared_lemma;
  std::uint64_t prepared_lemma_id = 0;
  std::uint64_t dyn_ack_generated = 0;
  std::uint64_t dyn_ack_deleted = 0;
  hsh::HashSet<int> dyn_ack_tags;

  // Chain lemma ids live above every id of the Ackermann lemmas.
  static constexpr std::uint64_t first_chain_lemma_id = std::uint64_t{1} << 62;
  bool chains_enabled = false;
  // Conflicts record their chains while lemmas may be added.
  bool chains_recorded = false;
  std::uint64_t next_chain_lemma_id = first_chain_lemma_id;
  // Times a chain between two ends was met, and the steps queued or alive.
  hsh::HashMap<TermPair, std::uint32_t, TermPairHash> chain_ends;
  hsh::HashSet<ChainStep, ChainStepHash> chain_steps;
  std::deque<ChainLemma> chain_queue;
  hsh::HashMap<std::uint64_t, ChainLemma> chain_lemmas;
  std::vector<const Term_*> chain_path;
  std::uint64_t active_chain_lemmas = 0;

  // Scratch lists, kept between calls.
  std::vector<const Term_*> scratch_terms;
  std::vector<TheoryLit> scratch_lits;
};

}  // namespace zelk
