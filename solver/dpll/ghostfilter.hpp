// The ghost-literal filter.
//
// A literal is ghost when every clause that contains it is already satisfied
// by another literal: its value cannot matter. The filter keeps, per
// literal, the clauses it has been told about (each entry one clause
// reference) and answers whether an unassigned variable is worth deciding
// and whether an assigned literal was irrelevant because its clauses were
// all satisfied earlier on the trail. It follows the engine's backtrack
// points with an undo stack of one-word records: 1 marks a point, a clause
// offset shifted left with bit 0 set a clause told inside it, and 2v a
// variable made never-ghost inside it.
//
// Built for every variable (model minimisation) or for theory atoms only,
// which it recognises through the theory manager's `bool_vars`.
#pragma once

#include <cstdint>
#include <vector>

#include "solver/dpll/clause.hpp"
#include "solver/base/hashtable.hpp"

namespace zelk {
class DpllSolver;
}

namespace zelk::dpll {

class TheoryBridge;

class GhostFilter {
 public:
  using UndoInfo = std::uint64_t;

  GhostFilter(DpllSolver* solver, bool all_vars);
  ~GhostFilter();
  GhostFilter(const GhostFilter&) = delete;
  GhostFilter& operator=(const GhostFilter&) = delete;

  void set_theory_manager(TheoryBridge* tm) { tmanager_ = tm; }
  void tell_clause(CRef c);
  // For branching: an unassigned variable whose value cannot matter.
  bool is_ghost(int var) const;
  // For an assigned literal: every clause of it satisfied before it.
  bool is_ghost(Lit lit, bool honour_never_ghost) const;
  const std::vector<CRef>* get_clauses_of(Lit lit) const;
  void set_never_ghost(int var);
  void retract_lemma(CRef c);
  void push_backtrack_point();
  void pop_backtrack_point();

  // Moves every held clause into the compacted arena.
  void relocate(ClauseArena& from, ClauseArena& to);
  bool all_vars() const { return all_vars_; }

 private:
  bool eligible(Lit l) const;

  DpllSolver* solver_;
  TheoryBridge* tmanager_ = nullptr;
  bool all_vars_;
  std::vector<std::vector<CRef>> occurrences_;
  hsh::HashSet<int> never_ghost_;
  hsh::HashSet<CRef> retracted_;
  hsh::HashSet<CRef> to_remove_;
  std::vector<UndoInfo> undo_;
};

}  // namespace zelk::dpll
