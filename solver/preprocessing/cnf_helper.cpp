#include "solver/preprocessing/cnf_helper.hpp"

#include <algorithm>

#include "solver/terms/term_manager.hpp"

namespace zelk {

CnfHelper::CnfHelper(TermManager* tm)
    : tm_(tm),
      clause_checker_{true, tm, nullptr, nullptr, {}},
      parent_finder_{tm, nullptr, nullptr, 1},
      parent_visitor_(parent_finder_, true, &tm->visit_bits) {}

bool CnfHelper::is_atom(const TermManager* tm, const Term_* t) {
  const Symbol* s = t->get_symbol();
  return s->get_output_type() == tm->bool_type && s != tm->and_symbol && s != tm->or_symbol &&
         s != tm->not_symbol && s != tm->iff_symbol && s != tm->true_symbol &&
         s != tm->false_symbol;
}

bool CnfHelper::is_literal(const Term_* t) const {
  while (t->get_symbol() == tm_->not_symbol) t = t->get_child(0);
  return is_atom(tm_, t);
}

bool CnfHelper::ClauseChecker::accepts_known(const Term_* t, bool known_clause) const {
  if (negated_stack.back() || !known_clause) return false;
  const Symbol* s = t->get_symbol();
  if (s == tm->iff_symbol) return false;
  return !(s == tm->not_symbol && t->get_child(0)->get_symbol() == tm->iff_symbol);
}

signed char CnfHelper::ClauseChecker::known(const Term_* t) const {
  if (by_id != nullptr) {
    const size_t id = t->get_id();
    return id < by_id->size() ? (*by_id)[id] : kClauseUnknown;
  }
  auto it = memo->find(t);
  if (it == memo->end()) return kClauseUnknown;
  return it->second ? kClause : kNotClause;
}

int CnfHelper::ClauseChecker::visit(const Term_* t, bool preorder) {
  // The verdicts do not change during a walk, so the post-order visit only
  // drops what the pre-order visit pushed, without asking them again.
  if (!preorder) {
    negated_stack.pop_back();
    return 2;
  }
  bool negated = negated_stack.back();
  const signed char verdict = known(t);
  if (verdict != kClauseUnknown) {
    // A subterm already decided is taken whole or rules the formula out.
    if (accepts_known(t, verdict == kClause)) {
      negated_stack.push_back(negated);
      return 1;
    }
    ok = false;
    return 0;
  }
  const Symbol* s = t->get_symbol();
  if ((s == tm->or_symbol && !negated) || (s == tm->and_symbol && negated)) {
    negated_stack.push_back(negated);
    return 2;
  }
  if (s == tm->not_symbol) {
    negated_stack.push_back(!negated);
    return 2;
  }
  if (is_atom(tm, t)) {
    negated_stack.push_back(negated);
    return 1;
  }
  ok = false;
  return 0;
}

// The verdict of an IFF (or its negation) at the top, decided without a
// walk; false when t is neither.
bool CnfHelper::check_clause_top(const Term_* t, bool& verdict) const {
  const Symbol* s = t->get_symbol();
  if (s == tm_->iff_symbol) {
    verdict = is_literal(t->get_child(0)) && is_literal(t->get_child(1));
    return true;
  }
  if (s == tm_->not_symbol && t->get_child(0)->get_symbol() == tm_->iff_symbol) {
    const Term_* iff = t->get_child(0);
    verdict = is_literal(iff->get_child(0)) && is_literal(iff->get_child(1));
    return true;
  }
  return false;
}

// The walk of the generic term visitor (each distinct subterm once, pre- and
// post-order, children pushed first operand first, a 0 ends the walk), with
// the checker's callback called directly and marks of its own by term
// identifier: the generic walker's bookkeeping per subterm was most of the
// cost of a check. Which subterms are judged, and in which sign, is what
// the generic walk gives, so the verdicts are the same.
bool CnfHelper::walk_clause(const Term_* t) {
  ClauseChecker& checker = clause_checker_;
  checker.ok = true;
  checker.negated_stack.assign(1, false);
  walk_stack_.clear();
  walk_stack_.push_back(t);
  // Marks: bit 0 visited before the operands, bit 1 finished.
  auto finish = [&](const Term_* u) {
    walk_stack_.pop_back();
    checker.visit(u, false);
    walk_marks_[u->get_id()] |= 2;
  };
  while (!walk_stack_.empty()) {
    const Term_* u = walk_stack_.back();
    const size_t id = u->get_id();
    if (id >= walk_marks_.size()) walk_marks_.resize(std::max(id + 1, 2 * walk_marks_.size()), 0);
    const unsigned char mark = walk_marks_[id];
    if ((mark & 2) != 0) {
      walk_stack_.pop_back();
      continue;
    }
    if ((mark & 1) != 0) {
      finish(u);
      continue;
    }
    const int r = checker.visit(u, true);
    walk_marks_[id] = 1;
    walk_marked_.push_back(id);
    if (r == 0) break;
    bool pushed = false;
    if (r != 1) {
      const size_t n = u->get_arity();
      for (size_t i = 0; i < n; ++i) {
        const Term_* c = u->get_child(i);
        const size_t cid = c->get_id();
        if (cid < walk_marks_.size() && (walk_marks_[cid] & 2) != 0) continue;
        walk_stack_.push_back(c);
        pushed = true;
      }
    }
    if (!pushed) finish(u);
  }
  for (const size_t id : walk_marked_) walk_marks_[id] = 0;
  walk_marked_.clear();
  return checker.ok;
}

void CnfHelper::check_clause(const Term_* t, hsh::HashMap<const Term_*, bool>& memo) {
  if (memo.find(t) != memo.end()) return;
  bool verdict = false;
  if (!check_clause_top(t, verdict)) {
    clause_checker_.memo = &memo;
    clause_checker_.by_id = nullptr;
    verdict = walk_clause(t);
  }
  memo[t] = verdict;
}

void CnfHelper::check_clause(const Term_* t, std::vector<signed char>& verdicts_by_id) {
  const size_t id = t->get_id();
  if (id < verdicts_by_id.size() && verdicts_by_id[id] != kClauseUnknown) return;
  bool verdict = false;
  if (!check_clause_top(t, verdict)) {
    clause_checker_.memo = nullptr;
    clause_checker_.by_id = &verdicts_by_id;
    verdict = walk_clause(t);
  }
  if (id >= verdicts_by_id.size()) {
    verdicts_by_id.resize(std::max(id + 1, 2 * verdicts_by_id.size()), kClauseUnknown);
  }
  verdicts_by_id[id] = verdict ? kClause : kNotClause;
}

int CnfHelper::ParentFinder::visit(const Term_* t, bool preorder) {
  if (!preorder) return 2;
  // Nothing below an atom is counted.
  if (is_atom(tm, t)) return 1;
  size_t n = t->get_arity();
  if (counts_by_id != nullptr) {
    std::vector<int>& by_id = *counts_by_id;
    for (size_t i = 0; i < n; ++i) {
      const size_t id = t->get_child(i)->get_id();
      if (id >= by_id.size()) by_id.resize(std::max(id + 1, 2 * by_id.size()), 0);
      by_id[id] += delta;
    }
    return 2;
  }
  for (size_t i = 0; i < n; ++i) {
    const Term_* c = t->get_child(i);
    int& count = (*counts)[c];
    count += delta;
    if (count == 0) counts->erase(c);
  }
  return 2;
}

void CnfHelper::find_parents(const Term_* t, hsh::HashMap<const Term_*, int>& counts,
                             bool increment) {
  parent_finder_.counts = &counts;
  parent_finder_.counts_by_id = nullptr;
  parent_finder_.delta = increment ? 1 : -1;
  parent_visitor_.visit(t, true);
}

void CnfHelper::find_parents(const Term_* t, std::vector<int>& counts_by_id, bool increment) {
  parent_finder_.counts = nullptr;
  parent_finder_.counts_by_id = &counts_by_id;
  parent_finder_.delta = increment ? 1 : -1;
  parent_visitor_.visit(t, true);
}

}  // namespace zelk
