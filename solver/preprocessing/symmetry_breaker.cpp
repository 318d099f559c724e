// Symmetry breaking over constants of uninterpreted sorts (see the header).

#include "solver/preprocessing/symmetry_breaker.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "solver/terms/term_manager.hpp"

namespace zelk {

namespace {

// Tags of the canonical keys: a leaf by its term, an application by its
// symbol and operands.
constexpr std::uint64_t sym_leaf_key = 1;
// The leading tag keeps a leaf's id from being mistaken for an application's symbol and operand
// numbers.
constexpr std::uint64_t sym_apply_key = 2;

}  // namespace

SymmetryBreaker::SymmetryBreaker(TermManager* tm, std::uint64_t budget)
    : tm_(tm), budget_(budget) {}

bool SymmetryBreaker::spend(std::uint64_t n) {
  spent_ += n;
  return spent_ <= budget_;
}

// Accepts only uninterpreted constants of a simple sort that is not Bool, Int, Real or a finite
// domain, since renaming values of an interpreted sort could change what the formulas mean.
bool SymmetryBreaker::candidate(const Term_* t) const {
  const Symbol* s = t->get_symbol();
  if (t->get_arity() != 0 || tm_->is_interpreted(s)) return false;
  // Fresh symbols of the solver itself start with a full stop.
  if (s->get_name()[0] == '.') return false;
  const Type* sort = TermManager::sort_of(t);
  return sort->is_simple() && sort != tm_->bool_type && sort != tm_->int_type &&
         sort != tm_->real_type && !tm_->is_finite_domain_type(sort, nullptr);
}

// Clears out first and keeps duplicates. Only and/or are flattened; another symbol yields its
// direct children, and a leaf yields nothing.
void SymmetryBreaker::operands(const Term_* t, std::vector<const Term_*>& out) const {
  out.clear();
  const Symbol* s = t->get_symbol();
  if (s != tm_->and_symbol && s != tm_->or_symbol) {
    for (std::size_t i = 0; i < t->get_arity(); ++i) out.push_back(t->get_child(i));
    return;
  }
  // Nested applications of one associative operator are one application.
  std::vector<const Term_*> stack{t};
  while (!stack.empty()) {
    const Term_* u = stack.back();
    stack.pop_back();
    if (u->get_symbol() != s) {
      out.push_back(u);
      continue;
    }
    // Pushing the children last to first makes them pop first to last, so (a and (b and c)) gives
    // a, b, c.
    for (std::size_t i = u->get_arity(); i-- > 0;) stack.push_back(u->get_child(i));
  }
}

// Numbers the shape of root with swap_a and swap_b exchanged (two nulls exchange nothing). Two
// terms get the same number exactly when they agree up to grouping of and/or and operand order of
// and, or, iff and equality. A memo is valid for one swap only, but all memos draw numbers from
// forms_, which is what makes plain and swapped results comparable.
std::uint32_t SymmetryBreaker::canon(const Term_* root, const Term_* swap_a, const Term_* swap_b,
                                     hsh::HashMap<const Term_*, std::uint32_t>& memo) {
  auto known = memo.find(root);
  if (known != memo.end()) return known->second;
  std::vector<std::pair<const Term_*, bool>> stack{{root, false}};
  std::vector<const Term_*> ops;
  std::vector<std::uint64_t> key;
  while (!stack.empty()) {
    auto [t, expanded] = stack.back();
    // A shared operand can be on the stack more than once; the later entries are dropped here once
    // it has a number.
    if (memo.find(t) != memo.end()) {
      stack.pop_back();
      continue;
    }
    operands(t, ops);
    if (!expanded) {
      // The first visit only schedules the operands; the entry stays below them, so on the second
      // visit each operand already has its number in memo.
      stack.back().second = true;
      for (const Term_* c : ops) {
        if (memo.find(c) == memo.end()) stack.emplace_back(c, false);
      }
      continue;
    }
    stack.pop_back();
    ++spent_;
    key.clear();
    if (t->get_arity() == 0) {
      const Term_* leaf = t == swap_a ? swap_b : t == swap_b ? swap_a : t;
      key.push_back(sym_leaf_key);
      key.push_back(leaf->get_id());
    } else {
      key.push_back(sym_apply_key);
      key.push_back(reinterpret_cast<std::uintptr_t>(t->get_symbol()));
      const std::size_t first = key.size();
      for (const Term_* c : ops) key.push_back(memo.find(c)->second);
      const Symbol* s = t->get_symbol();
      if (s == tm_->and_symbol || s == tm_->or_symbol || s == tm_->iff_symbol ||
          tm_->is_equality(s, nullptr)) {
        // Only the operand numbers are sorted, not the tag and symbol. If (t = a) or (t = b) has
        // operand numbers 4 and 2, swapping a and b yields 2 and 4; both sort to 2, 4 and the
        // disjunctions get one number.
        std::sort(key.begin() + static_cast<std::ptrdiff_t>(first), key.end());
      }
    }
    // The emplace keeps the number of a key already present, so next is used only for a new shape,
    // and numbers stay dense from 0.
    const auto next = static_cast<std::uint32_t>(forms_.size());
    memo[t] = forms_.emplace(key, next).first->second;
  }
  return memo.find(root)->second;
}

// Splits nested conjunctions across all formulas and keeps each conjunct once, even if several
// formulas contain it.
void SymmetryBreaker::collect_conjuncts(const std::vector<const Term_*>& formulas) {
  hsh::HashSet<const Term_*> seen;
  std::vector<const Term_*> stack;
  for (const Term_* f : formulas) {
    stack.push_back(f);
    while (!stack.empty()) {
      const Term_* t = stack.back();
      stack.pop_back();
      if (t->get_symbol() == tm_->and_symbol) {
        for (std::size_t i = t->get_arity(); i-- > 0;) stack.push_back(t->get_child(i));
      } else if (seen.insert(t).second) {
        conjuncts_.push_back(t);
      }
    }
  }
  // The terms are pinned in conjunct order, so that order must not depend
  // on how the conjuncts were grouped: one big conjunction lists its
  // operands newest first (operands are ordered by id), separate formulas
  // come in the order they were asserted. Creation order is the same
  // either way, and it is the order the problem was written in.
  std::sort(conjuncts_.begin(), conjuncts_.end(),
            [](const Term_* a, const Term_* b) { return a->get_id() < b->get_id(); });
}

// Fills occurs_ with the indices of the conjuncts each candidate appears in. Since visited is
// reset per conjunct and k grows, every list is ascending without repeats, as the set_union in
// transposition_keeps requires.
void SymmetryBreaker::collect_constants() {
  std::vector<const Term_*> stack;
  hsh::HashSet<const Term_*> visited;
  for (std::size_t k = 0; k < conjuncts_.size() && spent_ <= budget_; ++k) {
    visited.clear();
    stack.push_back(conjuncts_[k]);
    visited.insert(conjuncts_[k]);
    while (!stack.empty()) {
      const Term_* t = stack.back();
      stack.pop_back();
      ++spent_;
      if (candidate(t)) {
        occurs_[t].push_back(static_cast<std::uint32_t>(k));
      }
      for (std::size_t i = 0; i < t->get_arity(); ++i) {
        if (visited.insert(t->get_child(i)).second) stack.push_back(t->get_child(i));
      }
    }
  }
}

// Tells whether exchanging a and b maps the conjuncts onto themselves. Conjuncts with neither
// constant cannot change, so only the touched ones are compared, as sorted lists of numbers: one
// conjunct may turn into another. False also means that the budget ran out.
bool SymmetryBreaker::transposition_keeps(const Term_* a, const Term_* b) {
  const std::vector<std::uint32_t>& in_a = occurs_.find(a)->second;
  const std::vector<std::uint32_t>& in_b = occurs_.find(b)->second;
  std::vector<std::uint32_t> touched;
  std::set_union(in_a.begin(), in_a.end(), in_b.begin(), in_b.end(), std::back_inserter(touched));
  std::vector<std::uint32_t> before;
  std::vector<std::uint32_t> after;
  hsh::HashMap<const Term_*, std::uint32_t> swapped;
  for (std::uint32_t k : touched) {
    before.push_back(canon(conjuncts_[k], nullptr, nullptr, plain_forms_));
    after.push_back(canon(conjuncts_[k], a, b, swapped));
    if (spent_ > budget_) return false;
  }
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  return before == after;
}

// Finds the constants c1..cn of a conjunct (t = c1) or ... or (t = cn), sorted by id without
// duplicates. Any other shape, or fewer than two constants, leaves out empty.
void SymmetryBreaker::membership_group(const Term_* k, std::vector<const Term_*>& out) const {
  out.clear();
  if (k->get_symbol() != tm_->or_symbol) return;
  std::vector<const Term_*> alternatives;
  operands(k, alternatives);
  // The side every alternative shares is the term; the other sides are
  // the group, each a candidate constant.
  const Term_* t = nullptr;
  for (const Term_* e : alternatives) {
    if (!tm_->is_equality(e->get_symbol(), nullptr) || e->get_arity() != 2) {
      out.clear();
      return;
    }
    const Term_* l = e->get_child(0);
    const Term_* r = e->get_child(1);
    if (t == nullptr) {
      const Term_* next = alternatives.size() > 1 ? alternatives[1] : nullptr;
      if (next == nullptr || next->get_arity() != 2) return;
      // The shared side is found by comparing the first two equalities: in (a = t) or (t = b), a
      // is not in the second one, so t is taken.
      t = (l == next->get_child(0) || l == next->get_child(1)) ? l : r;
    }
    const Term_* other = l == t ? r : r == t ? l : nullptr;
    if (other == nullptr || !candidate(other)) {
      out.clear();
      return;
    }
    out.push_back(other);
  }
  std::sort(out.begin(), out.end(),
            [](const Term_* a, const Term_* b) { return a->get_id() < b->get_id(); });
  out.erase(std::unique(out.begin(), out.end()), out.end());
  if (out.size() < 2) out.clear();
}

void SymmetryBreaker::find_sets(const std::vector<std::vector<const Term_*>>& groups) {
  // A group of constants that a conjunct lets a term choose from is tried
  // as a set: its first constant against each other one. Constants met in
  // different numbers of conjuncts cannot be exchanged.
  hsh::HashSet<const Term_*> placed;
  for (const std::vector<const Term_*>& group : groups) {
    std::vector<const Term_*> set;
    for (const Term_* c : group) {
      if (placed.find(c) != placed.end()) continue;
      if (set.empty()) {
        set.push_back(c);
        continue;
      }
      if (occurs_.find(c)->second.size() != occurs_.find(set[0])->second.size()) continue;
      // Testing against set[0] alone is enough: exchanges of the first constant with each other
      // one generate every permutation of the set.
      if (transposition_keeps(set[0], c)) set.push_back(c);
      if (spent_ > budget_) return;
    }
    if (set.size() < 2) continue;
    // Placed constants are skipped in later groups, so the sets stay disjoint.
    for (const Term_* c : set) placed.insert(c);
    sets_.push_back(std::move(set));
  }
}

void SymmetryBreaker::constants_of(const Term_* t, hsh::HashSet<const Term_*>& out) {
  std::vector<const Term_*> stack{t};
  hsh::HashSet<const Term_*> visited;
  visited.insert(t);
  while (!stack.empty()) {
    const Term_* u = stack.back();
    stack.pop_back();
    ++spent_;
    if (u->get_arity() == 0) out.insert(u);
    for (std::size_t i = 0; i < u->get_arity(); ++i) {
      if (visited.insert(u->get_child(i)).second) stack.push_back(u->get_child(i));
    }
  }
}

// Returns the term that k restricts to members of set, or null. Unlike membership_group it also
// accepts a single equality, and k may name just some of the members.
const Term_* SymmetryBreaker::membership_term(const Term_* k,
                                              const hsh::HashSet<const Term_*>& set) {
  std::vector<const Term_*> alternatives;
  if (k->get_symbol() == tm_->or_symbol) {
    operands(k, alternatives);
  } else {
    alternatives.push_back(k);
  }
  const Term_* t = nullptr;
  for (const Term_* e : alternatives) {
    if (!tm_->is_equality(e->get_symbol(), nullptr) || e->get_arity() != 2) return nullptr;
    const Term_* l = e->get_child(0);
    const Term_* r = e->get_child(1);
    const bool l_in = set.find(l) != set.end();
    const bool r_in = set.find(r) != set.end();
    // Exactly one side must be a member; an equality between two members or between two outsiders
    // does not restrict a term to the set.
    if (l_in == r_in) return nullptr;
    const Term_* side = l_in ? r : l;
    if (t != nullptr && side != t) return nullptr;
    t = side;
  }
  if (t == nullptr) return nullptr;
  // The term must stay what it is under every permutation of the set.
  hsh::HashSet<const Term_*> inside;
  constants_of(t, inside);
  for (const Term_* c : inside) {
    if (set.find(c) != set.end()) return nullptr;
  }
  return t;
}

// Adds clauses that let the i-th term equal only the first i constants. With set {a, b, c} and
// three terms t1, t2, t3, steps is min(3, 2) = 2 and the clauses are t1 = a, then t2 = a or t2 =
// b.
void SymmetryBreaker::break_set(const std::vector<const Term_*>& set,
                                hsh::HashSet<const Term_*>& used,
                                std::vector<const Term_*>& out) {
  // A set sharing a constant with earlier clauses is skipped whole, because permuting it could
  // change those clauses.
  for (const Term_* c : set) {
    if (used.find(c) != used.end()) return;
  }
  hsh::HashSet<const Term_*> members;
  for (const Term_* c : set) members.insert(c);
  std::vector<const Term_*> terms;
  hsh::HashSet<const Term_*> taken;
  for (const Term_* k : conjuncts_) {
    const Term_* t = membership_term(k, members);
    if (spent_ > budget_) return;
    if (t != nullptr && taken.insert(t).second) terms.push_back(t);
  }
  // The last constant needs no clause: the conjunct itself says it.
  const std::size_t steps = std::min(terms.size(), set.size() - 1);
  std::vector<const Term_*> made;
  for (std::size_t i = 0; i < steps; ++i) {
    const Term_* clause = nullptr;
    for (std::size_t j = 0; j <= i; ++j) {
      const Term_* e = tm_->make_equal(terms[i], set[j]);
      clause = clause == nullptr ? e : tm_->make_or(clause, e);
    }
    made.push_back(clause);
    // The constants inside a pinned term are reserved as well, since a later set that moved them
    // would alter this clause.
    constants_of(terms[i], used);
  }
  for (const Term_* c : set) used.insert(c);
  out.insert(out.end(), made.begin(), made.end());
}

std::vector<const Term_*> SymmetryBreaker::operator()(const std::vector<const Term_*>& formulas) {
  spent_ = 0;
  conjuncts_.clear();
  occurs_.clear();
  forms_.clear();
  plain_forms_.clear();
  sets_.clear();
  std::vector<const Term_*> out;
  collect_conjuncts(formulas);
  // Only a conjunct that lets a term choose among constants can pin it, so
  // only their groups are tried (and nothing more is done without one).
  std::vector<std::vector<const Term_*>> groups;
  std::set<std::vector<const Term_*>> seen_groups;
  std::vector<const Term_*> group;
  for (const Term_* k : conjuncts_) {
    membership_group(k, group);
    // The set serves only to detect repeats, so its ordering by address never shows; groups keeps
    // conjunct order.
    if (!group.empty() && seen_groups.insert(group).second) groups.push_back(group);
  }
  if (groups.empty()) return out;
  collect_constants();
  // An interrupted scan leaves occurs_ incomplete, while find_sets looks up its constants there
  // without checking for a miss.
  if (spent_ > budget_) return out;
  find_sets(groups);
  if (spent_ > budget_) {
    sets_.clear();
    return out;
  }
  hsh::HashSet<const Term_*> used;
  for (const std::vector<const Term_*>& set : sets_) {
    break_set(set, used, out);
    if (spent_ > budget_) {
      // Running over budget discards the clauses of finished sets too, so the result is either
      // complete or empty.
      out.clear();
      return out;
    }
  }
  return out;
}

}  // namespace zelk
