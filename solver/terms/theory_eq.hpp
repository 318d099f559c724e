#pragma once
// Equalities exchanged between theory solvers below the Boolean search.
//
// A solver that derives an equality of two terms hands a `TheoryEq` to the
// propagator, which passes it to every other subscribed solver's
// assume(TheoryEq*). The sender keeps its object; a receiver that needs the
// equality later keeps a copy made with new_copy() and, when it has to
// justify a conclusion that used the equality, asks the copy to explain
// itself: a solver's own subclass answers with the sender's reasons.
//
// While the theory manager backtracks all solvers, the propagator is held:
// equalities derived meanwhile are queued as copies and delivered by flush()
// once every solver stands at the new level. A non-empty queue keeps later
// equalities behind earlier ones, so delivery always follows propagation
// order.

#include <string>
#include <utility>
#include <vector>

#include "solver/terms/theory_lit.hpp"

namespace zelk {

class Term_;
class TheorySolver;

namespace dpll::proof {
class TheoryProof;
}  // namespace dpll::proof

class TheoryEq {
 public:
  // The side with the smaller term id becomes `lhs`.
  TheoryEq(const Term_* a, const Term_* b);
  TheoryEq(const TheoryEq&) = default;
  TheoryEq& operator=(const TheoryEq&) = default;
  virtual ~TheoryEq();

  // Appends the literals that imply the equality; false when it cannot. A
  // plain equality knows no reasons.
  virtual bool explain(std::vector<TheoryLit>& reasons, dpll::proof::TheoryProof** proof);
  // A copy of the same kind, owned by the caller.
  virtual TheoryEq* new_copy() const;
  virtual void destroy();

  // "Teq(= <lhs> <rhs>)"
  std::string to_str() const;

  const Term_* lhs;
  const Term_* rhs;
};

class TheoryEqPropagator {
 public:
  TheoryEqPropagator() = default;
  TheoryEqPropagator(const TheoryEqPropagator&) = delete;
  TheoryEqPropagator& operator=(const TheoryEqPropagator&) = delete;
  ~TheoryEqPropagator();

  void subscribe(TheorySolver* s);
  void unsubscribe(TheorySolver* s);

  // Hands `eq` (still owned by the caller) to every subscriber but `source`,
  // in subscription order, stopping at the first that answers a conflict
  // (false). While held or while copies are queued, queues a copy instead.
  bool propagate(TheorySolver* source, TheoryEq* eq);
  void hold();
  // Delivers every queued copy, also those queued during the flush, to every
  // subscriber but its source, whatever they answer; false when any answered
  // a conflict.
  bool flush();

  bool is_held() const { return held_; }
  std::size_t pending_size() const { return pending_.size(); }

 private:
  std::vector<TheorySolver*> subscribers_;
  std::vector<std::pair<TheorySolver*, TheoryEq*>> pending_;
  bool held_ = false;
};

}  // namespace zelk
