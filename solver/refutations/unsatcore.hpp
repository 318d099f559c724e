#pragma once
// Unsat cores: which asserted formulas an unsatisfiable answer needed.
//
// The environment hands the store every formula it asserts, before any
// preprocessing, and every clause the Tseitin conversion of that formula
// sends to the SAT engine; it follows the environment's push and pop. The
// core is computed on the first request after an unsatisfiable answer, by
// one of three roads fixed by "unsat_core_generation" and the extractor:
//
//   labels (3)     each formula is asserted as (not l) or f for a fresh label
//                  constant l that every check assumes true; the core is the
//                  formulas whose labels the engine's final conflict names;
//   extractor      a caller's Boolean core extractor receives the recorded
//                  clauses, the clauses of the theories' encodings, the
//                  engine's stored theory lemmas and, as unit clauses, the
//                  assumptions the answer failed on, as integer lists, one
//                  group per formula (0 for the rest), and names the groups
//                  of a Boolean core;
//   proof (1, 2)   the input clauses of the engine's refutation proof are
//                  mapped back to the formulas that produced them.
//
// The store keeps each recorded clause as a copy of its literals with the
// engine's clause id, not as a reference into the engine's arena: without
// proof logging the arena is compacted and clause offsets move, while ids
// never do. Recorded clauses sit in formula order, so a pop truncates.
//
// After an answer under assumptions (the caller's, or the labels of shallow
// backtrack points) the core is the formulas that refute the assertions
// together with the assumptions the engine's final conflict names: the
// proof road skips the assumptions' own hypotheses, the labels road reads
// the same conflict, and the extractor gets those assumptions as clauses of
// no formula.
//
// The core keeps the formulas in the order they were asserted, whatever road
// made it, so that the same problem always gives the same answer.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "solver/base/exception.hpp"
#include "solver/base/hashtable.hpp"
#include "solver/dpll/clause.hpp"
#include "solver/terms/literals.hpp"
#include "solver/terms/term.hpp"

namespace zelk {

class DpllSolver;

namespace proof {
class Proof;
}

// A caller's Boolean unsat-core extractor. `clauses` holds one list per
// clause, variable v written v+1 and its negation -(v+1), each list sorted;
// `groups[i]` is the group of clause i: k >= 1 for the k-th formula, 0 for a
// clause of a theory's encoding or a theory lemma. The extractor fills
// `core` with the groups of a Boolean unsat core (group 0 may be named; it
// adds nothing) and answers true, or answers false when it fails.
class BooleanUnsatCoreExtractor {
 public:
  virtual ~BooleanUnsatCoreExtractor();
  virtual bool operator()(const std::vector<std::vector<int>>& clauses,
                          const std::vector<int>& groups, std::vector<int>& core) = 0;
};

class UnsatCoreStore {
 public:
  class error : public Exception {
   public:
    explicit error(const std::string& msg) : Exception(msg, true) {}
  };

  using const_iterator = std::vector<const Term_*>::const_iterator;

  // The mode is read once, from the engine's configuration.
  explicit UnsatCoreStore(DpllSolver* solver);
  UnsatCoreStore(const UnsatCoreStore&) = delete;
  UnsatCoreStore& operator=(const UnsatCoreStore&) = delete;

  // Records `f` and returns the formula to go on with: `f` itself, or in
  // labels mode its guarded form.
  const Term_* add_formula(const Term_* f);
  // The label constant of the next position of the formula list.
  const Term_* create_label();
  // In labels mode appends every label, assumed true, and answers true.
  bool get_assumptions(std::vector<dpll::Lit>& assumptions) const;
  // Whether SAT variable `var` is a label's.
  bool is_label_var(int var) const;
  void push_backtrack_point();
  // Precondition: a backtrack point is open.
  void pop_backtrack_point();
  // Makes the latest formula the core, unless a trivial core is set.
  void set_trivial_unsat_core();
  // A new search starts: a core computed for an earlier answer may name
  // formulas that do not refute the assertions now, so it goes (a trivial
  // core stays: its false formula refutes every later answer too).
  void forget_core();
  // Records a clause of the latest formula: its literals as the converter
  // made them (no backtrack literal) and the engine's clause, or
  // CRef_Undef when the engine keeps none.
  void add_clause(const std::vector<dpll::Lit>& lits, dpll::CRef made);
  // Not owned; null uninstalls. A core already computed stays.
  void set_external_core_extractor(BooleanUnsatCoreExtractor* e) { extractor_ = e; }

  // Compute the core when it is not computed yet.
  const_iterator begin();
  const_iterator end();

  bool labels_mode() const { return labels_; }
  bool computed() const { return computed_; }

  // The integer form of a clause: literals whose variable is in `skip` left
  // out, the rest as v+1 or -(v+1), sorted ascending, repeats removed.
  static void clause_to_dimacs(const dpll::Lit* lits, std::size_t n, const hsh::HashSet<int>& skip,
                               std::vector<int>& out);

 private:
  struct RecordedClause {
    std::int32_t id;  // the engine's clause id; 0 for a clause it keeps none of
    bool in_engine;
    std::uint32_t formula;  // position in the formula list
    std::vector<dpll::Lit> lits;
  };

  // The order in which the extractor receives the input clauses.
  static bool dimacs_clause_less(const RecordedClause* a, const RecordedClause* b);

  void compute();
  void compute_from_labels(std::vector<std::uint8_t>& in_core);
  void compute_from_proof(std::vector<std::uint8_t>& in_core);
  void compute_external(std::vector<std::uint8_t>& in_core);
  void clear_core();

  DpllSolver* solver_;
  std::vector<const Term_*> core_;
  std::int32_t trivial_index_ = -1;
  // Formulas in recording order; null for an open backtrack point.
  std::vector<const Term_*> formulas_;
  // Labels mode: parallel to formulas_, the label negated, or lit_Undef.
  std::vector<dpll::Lit> labels_list_;
  // The SAT variables of the labels in labels_list_.
  hsh::HashSet<int> label_vars_;
  std::vector<RecordedClause> clauses_;
  // Engine clause id -> index in clauses_, for the proof road.
  hsh::HashMap<std::int32_t, std::size_t> by_id_;
  bool computed_ = false;
  bool labels_;
  bool keep_all_clauses_;
  BooleanUnsatCoreExtractor* extractor_ = nullptr;
};

// Collects the engine clause ids of the input clauses of a refutation proof:
// the clause hypotheses reachable through resolution chains. Theory lemmas
// are not entered. The walk is iterative and visits a shared node once.
class CNFUnsatCoreStore {
 public:
  // Keeps one reference on the root.
  explicit CNFUnsatCoreStore(proof::Proof* root);
  ~CNFUnsatCoreStore();
  CNFUnsatCoreStore(const CNFUnsatCoreStore&) = delete;
  CNFUnsatCoreStore& operator=(const CNFUnsatCoreStore&) = delete;

  // Clause ids in order of discovery; a chain with a missing premise raises
  // UnsatCoreStore::error, since the clauses under it would be lost.
  const std::vector<std::int32_t>& clause_ids();

 private:
  void compute();

  proof::Proof* root_;
  std::vector<std::int32_t> ids_;
  bool computed_ = false;
};

}  // namespace zelk
