#pragma once
// The labels of exchanged equalities in a solver that bit-blasts into the
// main SAT engine.
//
// An equality another theory derives between two of a solver's interface
// terms gets a Boolean label whose clauses say it holds exactly when the two
// encodings are equal. The label is handed back to the SAT engine as an
// implied literal, explained by the sender's reasons; a label already false
// is a conflict made of those reasons and the label. This queue keeps the
// equalities waiting to be handed back, the explanations asked for later by
// conflict analysis, and the pending conflict, and forgets the queue and the
// conflict when the search backtracks below the level they were made at.
#include <deque>
#include <vector>

#include "solver/base/hashtable.hpp"
#include "solver/dpll/dpllsolver.hpp"
#include "solver/terms/theory_eq.hpp"
#include "solver/terms/theory_lit.hpp"

namespace zelk {
namespace bv {
namespace eager {

class EqLabelQueue {
 public:
  explicit EqLabelQueue(DpllSolver* dpll) : dpll_(dpll) {}
  ~EqLabelQueue();
  EqLabelQueue(const EqLabelQueue&) = delete;
  EqLabelQueue& operator=(const EqLabelQueue&) = delete;

  // The label of interface equality `e` (a Boolean constant named
  // `prefix` and the equality's id, made once) and in `*var` its engine
  // variable, or -1 when the engine has none yet (never made, or dropped
  // since): the caller then makes one and ties it to the equality.
  const Term_* label_of(TermManager* tm, const Term_* e, const char* prefix, int* var);

  void new_decision_level() { ++decision_level_; }
  void cancel_until(int level);

  // Records the equality under its label `var`: a conflict when the label
  // is false, otherwise the label is queued as implied (also when it is
  // already true, unless `skip_true`).
  void settle(const Term_* label, int var, const TheoryEq* eq, bool skip_true);
  // The conflict of an equality that can never hold (no label in it).
  void set_conflict(const TheoryEq* eq, TheoryLit lit);

  TheoryLit next_implied();
  bool explanation(TheoryLit lit, bool at_conflict, bool delay, std::vector<TheoryLit>& out);
  // False while a conflict stands.
  bool check();
  void conflict(std::vector<TheoryLit>& out);

 private:
  void clear_conflict();

  DpllSolver* dpll_;
  hsh::HashMap<const Term_*, const Term_*> eq_labels_;
  hsh::HashMap<TheoryLit, TheoryEq*> pending_eqs_;
  std::deque<TheoryLit> implied_queue_;
  TheoryEq* conflict_eq_ = nullptr;
  hsh::HashMap<TheoryLit, std::vector<TheoryLit>> explanations_;
  TheoryLit conflict_lit_;
  int decision_level_ = 0;
};

}  // namespace eager
}  // namespace bv
}  // namespace zelk
