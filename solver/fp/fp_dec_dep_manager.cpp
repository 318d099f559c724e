#include "solver/fp/fp_dec_dep_manager.hpp"

#include <algorithm>
#include <functional>
#include <queue>

#include "solver/fp/fp_value_interval.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/terms/term_visitor.hpp"

namespace zelk {
namespace fp {

namespace {

// Collects the floating-point variables of a term: a variable term of
// floating-point sort ends the descent (what it is built from does not
// matter to the search); a variable of another sort, such as an array read
// yielding a word, is looked through.
class TermDepCallback {
 public:
  TermDepCallback(TermManager* tm, hsh::HashSet<const Term_*>& out) : tm_(tm), out_(out) {}
  int visit(const Term_* u, bool preorder) {
    if (!preorder) return 2;
    if (is_variable_term(tm_, u)) {
      if (tm_->is_fp_type(TermManager::sort_of(u), nullptr, nullptr)) {
        out_.insert(u);
        return 1;
      }
      return 2;
    }
    return u->get_arity() > 0 ? 2 : 1;
  }

 private:
  TermManager* tm_;
  hsh::HashSet<const Term_*>& out_;
};

}  // namespace

FpDecDepManager::FpDecDepManager(TermManager* tm) : manager_(tm) {}

void FpDecDepManager::collect_variables(const Term_* t, hsh::HashSet<const Term_*>& out) {
  TermDepCallback cb(manager_, out);
  TermVisitor<TermDepCallback> walk(cb, true);
  walk.visit(t, true);
}

void FpDecDepManager::tell_atom(const Term_* atom) {
  SymbolTag::tag tag = manager_->get_tag(atom->get_symbol());
  bool equation = tag == SymbolTag::FP_EQ ||
                  (tag == SymbolTag::EQ && atom->get_arity() == 2 &&
                   TermManager::sort_of(atom->get_child(0)) != manager_->get_fprounding_type());
  if (equation) {
    const Term_* x = atom->get_child(0);
    const Term_* y = atom->get_child(1);
    bool xv = is_variable_term(manager_, x);
    bool yv = is_variable_term(manager_, y);
    if (xv != yv) {
      const Term_* v = xv ? x : y;
      const Term_* e = xv ? y : x;
      TheoryLit key(atom);
      AtomDeps& per_atom = deps_[v];
      hsh::HashSet<const Term_*>& from = per_atom[key];
      collect_variables(e, from);
      terms_.insert(v);
      for (const Term_* u : from) terms_.insert(u);
      // A definition through itself (x = x * y) orders nothing; the term
      // stays a defined one all the same.
      if (from.find(v) != from.end()) per_atom.erase(key);
      return;
    }
  }
  collect_variables(atom, terms_);
}

bool FpDecDepManager::depends_on(const Term_* a, const Term_* b) const {
  auto it = deps_.find(a);
  if (it == deps_.end()) return false;
  for (const auto& entry : it->second) {
    if (active.find(entry.first) == active.end()) continue;
    if (entry.second.find(b) != entry.second.end()) return true;
  }
  return false;
}

void FpDecDepManager::get_dependencies(const Term_* t, hsh::HashSet<const Term_*>& out) const {
  out.clear();
  auto it = deps_.find(t);
  if (it == deps_.end()) return;
  for (const auto& entry : it->second) {
    if (active.find(entry.first) == active.end()) continue;
    for (const Term_* u : entry.second) out.insert(u);
  }
}

void FpDecDepManager::compute_order() {
  order.clear();
  for (const Term_* t : terms_) order.push_back(t);
  // Ids, not the set's layout, decide every tie below, so searches repeat.
  std::sort(order.begin(), order.end(),
            [](const Term_* a, const Term_* b) { return a->get_id() < b->get_id(); });
  auto defined = std::stable_partition(order.begin(), order.end(),
                                       [this](const Term_* t) { return !is_defined(t); });
  order_split = static_cast<std::size_t>(defined - order.begin());
  sort_group(0, order_split);
  sort_group(order_split, order.size());
}

// "a before b when b depends on a and not a on b" need not be transitive
// (direct dependencies may form cycles), so a comparison sort could misbehave;
// a topological order with the smallest id among the ready terms first gives
// the same answer wherever the relation is consistent, and breaks a cycle at
// its smallest id.
void FpDecDepManager::sort_group(std::size_t begin, std::size_t end) {
  std::size_t n = end - begin;
  if (n < 2) return;
  scratch_.assign(order.begin() + static_cast<std::ptrdiff_t>(begin),
                  order.begin() + static_cast<std::ptrdiff_t>(end));
  // Terms are already by increasing id: position i in scratch_ is the rank.
  hsh::HashMap<const Term_*, std::size_t> rank;
  for (std::size_t i = 0; i < n; ++i) rank[scratch_[i]] = i;
  std::vector<std::size_t> waiting(n, 0);
  std::vector<std::vector<std::size_t>> before(n);  // before[i]: ranks that wait for i
  hsh::HashSet<const Term_*> from;
  for (std::size_t i = 0; i < n; ++i) {
    get_dependencies(scratch_[i], from);
    for (const Term_* u : from) {
      auto r = rank.find(u);
      if (r == rank.end() || r->second == i) continue;
      if (depends_on(u, scratch_[i])) continue;  // mutual: falls back to ids
      before[r->second].push_back(i);
      ++waiting[i];
    }
  }
  std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<std::size_t>> ready;
  for (std::size_t i = 0; i < n; ++i)
    if (waiting[i] == 0) ready.push(i);
  std::vector<bool> placed(n, false);
  std::size_t out = begin;
  std::size_t next_unplaced = 0;
  while (out < end) {
    std::size_t i;
    if (!ready.empty()) {
      i = ready.top();
      ready.pop();
      if (placed[i]) continue;
    } else {
      // A cycle of one-way dependencies: its smallest id goes first.
      while (placed[next_unplaced]) ++next_unplaced;
      i = next_unplaced;
    }
    placed[i] = true;
    order[out++] = scratch_[i];
    for (std::size_t j : before[i]) {
      if (waiting[j] > 0 && --waiting[j] == 0 && !placed[j]) ready.push(j);
    }
  }
}

}  // namespace fp
}  // namespace zelk
