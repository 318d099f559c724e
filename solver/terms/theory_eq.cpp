/*
 * Implements equalities with ordered sides and their delivery between solvers. Outside a hold,
 * propagate passes the sender's object straight on; otherwise it queues a copy, which the
 * propagator owns until flush has delivered it. The destructor releases whatever is still queued.
 */
#include "solver/terms/theory_eq.hpp"

#include <algorithm>

#include "solver/terms/term.hpp"
#include "solver/terms/theory_solver.hpp"

namespace zelk {

TheoryEq::TheoryEq(const Term_* a, const Term_* b) : lhs(a), rhs(b) {
  if (b->get_id() < a->get_id()) std::swap(lhs, rhs);
}

TheoryEq::~TheoryEq() = default;

bool TheoryEq::explain(std::vector<TheoryLit>&, dpll::proof::TheoryProof**) { return false; }

TheoryEq* TheoryEq::new_copy() const { return new TheoryEq(lhs, rhs); }

void TheoryEq::destroy() { delete this; }

std::string TheoryEq::to_str() const {
  return "Teq(= " + lhs->to_str() + " " + rhs->to_str() + ")";
}

TheoryEqPropagator::~TheoryEqPropagator() {
  for (auto& p : pending_) p.second->destroy();
}

void TheoryEqPropagator::subscribe(TheorySolver* s) { subscribers_.push_back(s); }

void TheoryEqPropagator::unsubscribe(TheorySolver* s) {
  auto it = std::find(subscribers_.begin(), subscribers_.end(), s);
  if (it != subscribers_.end()) subscribers_.erase(it);
}

bool TheoryEqPropagator::propagate(TheorySolver* source, TheoryEq* eq) {
  if (!held_ && pending_.empty()) {
    for (TheorySolver* s : subscribers_) {
      if (s != source && !s->assume(eq)) return false;
    }
    return true;
  }
  TheoryEq* copy = eq->new_copy();
  try {
    pending_.emplace_back(source, copy);
  } catch (...) {
    // The queue did not take the copy, so it must be released here.
    copy->destroy();
    throw;
  }
  return true;
}

void TheoryEqPropagator::hold() { held_ = true; }

bool TheoryEqPropagator::flush() {
  // Cleared first, yet propagate still queues during the loop because pending_ stays non-empty
  // until the end.
  held_ = false;
  bool ok = true;
  // Receivers may propagate while being told: their equalities join the
  // queue behind this one and are delivered by this same loop.
  std::size_t i = 0;
  try {
    for (; i < pending_.size(); ++i) {
      // Copied out by value: a receiver may append to pending_, and a reallocation would
      // invalidate a reference.
      auto [source, copy] = pending_[i];
      for (TheorySolver* s : subscribers_) {
        if (s != source && !s->assume(copy)) ok = false;
      }
      // Emptied before the release so that the queue never holds a pointer to a destroyed copy.
      pending_[i].second = nullptr;
      copy->destroy();
    }
  } catch (...) {
    // What was delivered is gone; the rest waits for the next flush.
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(i));
    throw;
  }
  pending_.clear();
  return ok;
}

}  // namespace zelk
