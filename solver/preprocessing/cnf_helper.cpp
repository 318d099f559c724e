#include "solver/preprocessing/cnf_helper.hpp"

#include <algorithm>

#include "solver/terms/term_manager.hpp"

namespace zelk {

CnfHelper::CnfHelper(TermManager* tm)
    : tm_(tm),
      clause_checker_{true, tm, nullptr, {}},
      clause_visitor_(clause_checker_, true, &tm->visit_bits),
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

int CnfHelper::ClauseChecker::visit(const Term_* t, bool preorder) {
  auto known = memo->find(t);
  if (known != memo->end()) {
    // A subterm already decided is taken whole or rules the formula out.
    if (accepts_known(t, known->second)) return preorder ? 1 : 2;
    ok = false;
    return 0;
  }
  if (!preorder) {
    negated_stack.pop_back();
    return 2;
  }
  bool negated = negated_stack.back();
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

void CnfHelper::check_clause(const Term_* t, hsh::HashMap<const Term_*, bool>& memo) {
  if (memo.find(t) != memo.end()) return;
  const Symbol* s = t->get_symbol();
  if (s == tm_->iff_symbol) {
    memo[t] = is_literal(t->get_child(0)) && is_literal(t->get_child(1));
    return;
  }
  if (s == tm_->not_symbol && t->get_child(0)->get_symbol() == tm_->iff_symbol) {
    const Term_* iff = t->get_child(0);
    memo[t] = is_literal(iff->get_child(0)) && is_literal(iff->get_child(1));
    return;
  }
  clause_checker_.memo = &memo;
  clause_checker_.ok = true;
  clause_checker_.negated_stack.assign(1, false);
  clause_visitor_.visit(t, true);
  memo[t] = clause_checker_.ok;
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
