/*
 * Walks each asserted formula with an explicit work list, carrying polarities down through and,
 * or, not and iff and treating terms with another symbol as atoms. New occurrences go through one
 * recording step, which merges codes and logs the old one while a backtrack point is open; a pop
 * restores logged codes newest first. Disabling stops recording only, so lookups and pops still
 * work.
 */
#include "solver/preprocessing/polarity_checker.hpp"

#include "solver/terms/term_manager.hpp"

namespace zelk {

PolarityChecker::PolarityChecker(TermManager* tm) : tm_(tm), is_enabled_(true), open_points_(0) {}

Polarity PolarityChecker::code_of(const Term_* t) const {
  auto it = polarities_.find(t);
  return it == polarities_.end() ? POLARITY_NONE : it->second;
}

bool PolarityChecker::record(const Term_* t, Polarity p, Polarity current) {
  if (current == p || current == POLARITY_BOTH) return false;
  if (current == POLARITY_NONE) {
    if (open_points_ > 0) undo_trail_.push_back({1, t});
    polarities_[t] = p;
    return false;
  }
  // Here the old code is a single polarity other than p, so the merge is both: old code 2 with p 1
  // stores 3 and logs kind 2.
  if (open_points_ > 0) undo_trail_.push_back({current == POLARITY_POSITIVE ? 2 : 3, t});
  polarities_[t] = POLARITY_BOTH;
  return true;
}

void PolarityChecker::add_literal(const Term_* atom, bool negated) {
  if (!is_enabled_) return;
  record(atom, negated ? POLARITY_NEGATIVE : POLARITY_POSITIVE, code_of(atom));
}

void PolarityChecker::add_formula(const Term_* formula) {
  if (!is_enabled_) return;
  work_.clear();
  work_.emplace_back(formula, POLARITY_POSITIVE);
  while (!work_.empty()) {
    auto [t, p] = work_.back();
    work_.pop_back();
    Polarity current = code_of(t);
    if (current == p || current == POLARITY_BOTH) continue;
    // The operands then get both polarities too, even if t had its first code from add_literal,
    // which records nothing below it.
    if (record(t, p, current)) p = POLARITY_BOTH;
    const Symbol* s = t->get_symbol();
    if (s == tm_->and_symbol || s == tm_->or_symbol) {
      work_.emplace_back(t->get_child(0), p);
      work_.emplace_back(t->get_child(1), p);
    } else if (s == tm_->not_symbol) {
      work_.emplace_back(t->get_child(0), negate_polarity(p));
    } else if (s == tm_->iff_symbol) {
      // Each side of an iff occurs plain in one direction and negated in the other, whatever p is.
      work_.emplace_back(t->get_child(0), POLARITY_BOTH);
      work_.emplace_back(t->get_child(1), POLARITY_BOTH);
    }
  }
}

Polarity PolarityChecker::operator()(const Term_* term) const {
  if (term->get_symbol()->get_output_type() != tm_->bool_type) {
    throw error("polarity information is meaningful only for terms of type Bool");
  }
  return code_of(term);
}

void PolarityChecker::push_backtrack_point() {
  undo_trail_.push_back({0, nullptr});
  ++open_points_;
}

void PolarityChecker::pop_backtrack_point() {
  while (!undo_trail_.empty()) {
    UndoFrame f = undo_trail_.back();
    undo_trail_.pop_back();
    switch (f.kind) {
      case 0: --open_points_; return;
      case 1: polarities_.erase(f.term); break;
      case 2: polarities_[f.term] = POLARITY_POSITIVE; break;
      case 3: polarities_[f.term] = POLARITY_NEGATIVE; break;
      default: break;
    }
  }
}

}  // namespace zelk
