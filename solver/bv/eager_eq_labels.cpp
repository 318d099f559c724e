/*
 * Turns equalities between interface terms into labels the SAT engine can propagate, and owns a
 * copy of each one until it is used. A caller gets a label from label_of and passes it to settle,
 * which either records a conflict or files a copy in pending_eqs_ and queues the label.
 * next_implied then drains the queue, moving the sender's reasons into explanations_, where
 * explanation fetches them. check tells whether the conflict still stands, and conflict hands it
 * over and clears it.
 */
#include "solver/bv/eager_eq_labels.hpp"

#include <string>

#include "solver/terms/term_manager.hpp"

namespace zelk {
namespace bv {
namespace eager {

EqLabelQueue::~EqLabelQueue() {
  for (auto it = pending_eqs_.begin(); it != pending_eqs_.end(); ++it) it->second->destroy();
  if (conflict_eq_ != nullptr) conflict_eq_->destroy();
}

const Term_* EqLabelQueue::label_of(TermManager* tm, const Term_* e, const char* prefix,
                                    int* var) {
  // The reference points into the map, so filling in a null entry also stores the new label for
  // later calls.
  const Term_*& label = eq_labels_[e];
  if (label == nullptr) {
    const Symbol* s = tm->make_unique_symbol(prefix + std::to_string(e->get_id()), tm->bool_type);
    label = tm->make_constant(s);
  }
  *var = dpll_->proxy_for_term(label);
  return label;
}

void EqLabelQueue::cancel_until(int level) {
  if (level < decision_level_) {
    // Copies of the dropped labels stay in pending_eqs_ until settle replaces them or the
    // destructor destroys them.
    implied_queue_.clear();
    clear_conflict();
  }
  decision_level_ = level;
}

void EqLabelQueue::set_conflict(const TheoryEq* eq, TheoryLit lit) {
  clear_conflict();
  conflict_eq_ = eq->new_copy();
  conflict_lit_ = lit;
}

void EqLabelQueue::clear_conflict() {
  if (conflict_eq_ != nullptr) conflict_eq_->destroy();
  conflict_eq_ = nullptr;
  conflict_lit_ = tlit_Undef;
}

void EqLabelQueue::settle(const Term_* label, int var, const TheoryEq* eq, bool skip_true) {
  const TheoryLit l(label);
  // The newest equality wins: an older copy under the same label is destroyed first, even when the
  // label turns out to be false.
  auto pending = pending_eqs_.find(l);
  if (pending != pending_eqs_.end()) {
    pending->second->destroy();
    pending_eqs_.erase(pending);
  }
  const lbool value = dpll_->value(var);
  if (value == l_False) {
    set_conflict(eq, l);
    return;
  }
  if (skip_true && value == l_True) return;
  pending_eqs_[l] = eq->new_copy();
  implied_queue_.push_back(l);
}

TheoryLit EqLabelQueue::next_implied() {
  while (!implied_queue_.empty()) {
    const TheoryLit l = implied_queue_.front();
    implied_queue_.pop_front();
    auto pending = pending_eqs_.find(l);
    // A label queued twice finds its equality only the first time.
    if (pending == pending_eqs_.end()) continue;
    TheoryEq* eq = pending->second;
    pending_eqs_.erase(pending);
    std::vector<TheoryLit>& why = explanations_[l];
    why.clear();
    const int var = dpll_->proxy_for_term(l.atom());
    TheoryLit answer = tlit_Undef;
    if (var >= 0 && dpll_->value(var) == l_False) {
      // The engine may have made the label false after it was queued. The caller then gets
      // tlit_Undef although labels may remain queued, and learns of the conflict from check.
      if (conflict_lit_.is_undef()) set_conflict(eq, l);
    } else {
      eq->explain(why, nullptr);
      answer = l;
    }
    eq->destroy();
    return answer;
  }
  return tlit_Undef;
}

bool EqLabelQueue::explanation(TheoryLit lit, bool at_conflict, bool delay,
                               std::vector<TheoryLit>& out) {
  if (!at_conflict && delay) return false;
  auto it = explanations_.find(lit);
  out.clear();
  if (it == explanations_.end()) return false;
  // The reasons are moved out, so a second request for the same literal fails until next_implied
  // returns it again.
  out.swap(it->second);
  explanations_.erase(it);
  return true;
}

bool EqLabelQueue::check() {
  if (conflict_eq_ == nullptr) return true;
  // Without a label there is no value that could change, so such a conflict stands until it is
  // cleared. One with a label lapses once that label is no longer false.
  if (conflict_lit_.is_undef()) return false;
  const int var = dpll_->proxy_for_term(conflict_lit_.atom());
  if (var >= 0 && dpll_->value(var) == l_False) return false;
  clear_conflict();
  return true;
}

void EqLabelQueue::conflict(std::vector<TheoryLit>& out) {
  if (conflict_eq_ != nullptr) conflict_eq_->explain(out, nullptr);
  if (!conflict_lit_.is_undef()) out.push_back(~conflict_lit_);
  clear_conflict();
}

}  // namespace eager
}  // namespace bv
}  // namespace zelk
