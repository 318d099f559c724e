// The arithmetic family of the preprocessing rule set: the multiplication
// chain rule (registered ten times over one shared State) and the
// distributivity rule.

#include <algorithm>

#include "solver/simplification/normalizer.hpp"
#include "solver/simplification/simplifier_support.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk::norm {

namespace {

bool mc_is_product(const TermManager* tm, const Term_* t) {
  return t->get_symbol() == tm->rat_times_symbol || t->get_symbol() == tm->int_times_symbol;
}
bool mc_is_sum(const TermManager* tm, const Term_* t) {
  return t->get_symbol() == tm->rat_plus_symbol || t->get_symbol() == tm->int_plus_symbol;
}

// Sorting by identifier makes the order of the factors independent of how the product was nested.
void mc_sort_by_id(std::vector<const Term_*>& v) {
  std::sort(v.begin(), v.end(),
            [](const Term_* a, const Term_* b) { return a->get_id() < b->get_id(); });
}

// The summands of a sum, left to right (a non-sum is its own only summand).
void mc_summands(const TermManager* tm, const Term_* t, std::vector<const Term_*>& out) {
  out.clear();
  std::vector<const Term_*> stack{t};
  while (!stack.empty()) {
    const Term_* u = stack.back();
    stack.pop_back();
    if (mc_is_sum(tm, u)) {
      // The right child is pushed first so that the left one is popped first: a + (b + c) yields
      // a, b, c.
      stack.push_back(u->get_child(1));
      stack.push_back(u->get_child(0));
    } else {
      out.push_back(u);
    }
  }
}

void mc_ntimes_args(const TermManager* tm, const Term_* p, std::vector<const Term_*>& factors,
                    std::vector<const Term_*>& stack) {
  factors.clear();
  stack.clear();
  // p must itself be a product, because every term taken from the stack is opened without a test;
  // only its children are tested. A repeated factor is listed as often as it occurs, which the
  // squaring in mc_canonical_product relies on.
  stack.push_back(p);
  while (!stack.empty()) {
    const Term_* u = stack.back();
    stack.pop_back();
    for (size_t k = 0; k < 2; ++k) {
      const Term_* a = u->get_child(k);
      if (mc_is_product(tm, a)) {
        stack.push_back(a);
      } else {
        factors.push_back(a);
      }
    }
  }
}

// For (2 * x) * (y * (3 * x)) the numerals give the coefficient 6, the other factors x, x and y
// become x * x and y, and the result is 6 times the product of those two.
const Term_* mc_canonical_product(TermManager* tm, const Term_* v,
                                  std::vector<const Term_*>& factors,
                                  std::vector<const Term_*>& stack) {
  mc_ntimes_args(tm, v, factors, stack);
  QNumber coefficient(1);
  QNumber value;
  size_t kept = 0;
  for (const Term_* f : factors) {
    if (tm->is_number(f->get_symbol(), &value)) {
      coefficient *= value;
    } else {
      // Compacting in place is possible during the loop because kept never runs ahead of the
      // factor being read.
      factors[kept++] = f;
    }
  }
  factors.resize(kept);
  mc_sort_by_id(factors);
  // Equal neighbours become squares, round after round, without re-sorting.
  bool changed = true;
  // A fresh square differs from the next x, so x, x, x, x first becomes two copies of x * x, and
  // the second round squares that. Five copies end as the fourth power and a single x. A round
  // that merges nothing ends the loop.
  while (factors.size() >= 2 && changed) {
    changed = false;
    size_t w = 0;
    for (size_t r = 1; r < factors.size(); ++r) {
      if (factors[r] == factors[w]) {
        factors[w] = tm->make_times(factors[w], factors[w]);
        changed = true;
      } else {
        factors[++w] = factors[r];
      }
    }
    factors.resize(w + 1);
  }
  // A balanced tree: pairwise products of neighbours in identifier order.
  while (factors.size() >= 2) {
    // The products made in one round need not have ascending identifiers, so each round sorts
    // again before pairing. Five factors shrink to three, then two, then one.
    mc_sort_by_id(factors);
    size_t w = 0;
    for (size_t r = 0; r + 1 < factors.size(); r += 2) {
      factors[w++] = tm->make_times(factors[r], factors[r + 1]);
    }
    // With an odd count the last factor has no partner and moves on to the next round unchanged.
    if (factors.size() % 2 == 1) factors[w++] = factors.back();
    factors.resize(w);
  }
  // Only numerals were found, so the product is the coefficient itself.
  if (factors.empty()) return tm->make_number(coefficient);
  if (coefficient == 1) return factors[0];
  const Term_* f = factors[0];
  return tm->make_times(tm->make_number(coefficient), f);
}

}  // namespace

std::string RewriteRule_mult_chain::get_signature() const {
  return "(* (* (* c a) d) b) >> (* (* a b) (* c d))";
}

void RewriteRule_mult_chain::get_ntimes_args(TermManager* tm, const Term_* p,
                                             std::vector<const Term_*>& factors,
                                             std::vector<const Term_*>& stack) const {
  mc_ntimes_args(tm, p, factors, stack);
}

const Term_* RewriteRule_mult_chain::canonical_product(TermManager* tm, const Term_* v) const {
  State& st = *state_;
  return mc_canonical_product(tm, v, st.work, st.products);
}

const Term_* canonical_product(TermManager* tm, const Term_* p) {
  std::vector<const Term_*> factors;
  std::vector<const Term_*> stack;
  return mc_canonical_product(tm, p, factors, stack);
}

// The search walks down from t and stops at each chain root, every new root gets its canonical
// form in subst, and one substitution then rewrites t. The seen and subst tables outlive the call,
// so later calls in the same run build on them.
bool RewriteRule_mult_chain::operator()(TermManager* tm, const Term_* t, const Term_** out) const {
  if (t->get_arity() == 0) return false;
  State& st = *state_;
  ++st.call;
  st.work.clear();
  st.roots.clear();
  bool met_searched = false;  // the search reached a term an earlier call searched
  st.work.push_back(t);
  // This overwrites an older stamp, so the children of t are looked at even if an earlier call met
  // t. Those children then carry the older number and set met_searched.
  st.seen[t] = st.call;
  while (!st.work.empty()) {
    const Term_* u = st.work.back();
    st.work.pop_back();
    // A numeral times a non-product, such as 3 * x, already has its coefficient in front and is
    // only searched through. Both x * 3 and 3 * (x * y) are roots.
    if (mc_is_product(tm, u) && (!tm->is_number(u->get_child(0)->get_symbol(), nullptr) ||
                                 mc_is_product(tm, u->get_child(1)))) {
      st.roots.push_back(u);
      continue;
    }
    size_t n = u->get_arity();
    for (size_t k = 0; k < n; ++k) {
      const Term_* a = u->get_child(k);
      auto [it, inserted] = st.seen.insert({a, st.call});
      if (inserted) {
        st.work.push_back(a);
      } else if (it->second != st.call) {
        met_searched = true;
      }
    }
  }
  for (size_t k = 0; k < st.roots.size(); ++k) {
    const Term_* v = st.roots[k];
    if (st.subst.find(v) != st.subst.end()) continue;
    // This reuses st.work as the factor list, which is possible only because the search above has
    // emptied it.
    const Term_* c = canonical_product(tm, v);
    st.subst[v] = c;
  }
  // Without new roots the substitution is still needed if the search met an older term, since a
  // root below that term may have its entry in subst already.
  if ((st.roots.empty() && !met_searched) || st.subst.empty()) return false;
  const Term_* r = tm->substitute(t, st.subst, st.marks, false);
  if (r == t) return false;
  *out = r;
  return true;
}

void MultChain_session_handler::end() {
  // Clearing costs a pass over the buckets: after a session that grew them
  // far beyond what is left (a whole assertion), the tables start small
  // again, or every short session after it (one term of a model query)
  // would pay for the long one.
  RewriteRule_mult_chain::State& st = *state_;
  // The size of seen decides for both tables: with 100 entries left, more than 1424 buckets cause
  // both to be replaced.
  if (st.seen.bucket_count() > 4 * st.seen.size() + 1024) {
    st.seen = hsh::HashMap<const Term_*, unsigned long>();
    st.subst = hsh::HashMap<const Term_*, const Term_*>();
    return;
  }
  st.subst.clear();
  st.seen.clear();
}

std::string RewriteRule_mult_distributivity::get_signature() const {
  return "(* (+ a b) (+ c d)) >> (+ (* a c) (* b c) (* a d) (* b d))";
}

bool RewriteRule_mult_distributivity::operator()(TermManager* tm, const Term_* t,
                                                 const Term_** out) const {
  const Term_* x = t->get_child(0);
  const Term_* y = t->get_child(1);
  if (!mc_is_sum(tm, x) && !mc_is_sum(tm, y)) return false;
  std::vector<const Term_*> xs;
  std::vector<const Term_*> ys;
  mc_summands(tm, x, xs);
  mc_summands(tm, y, ys);
  // The result is a left-leaning sum built up from 0, with one product per pair of summands: two
  // summands times three give six products.
  const Term_* sum = tm->make_number(0);
  for (const Term_* a : xs) {
    for (const Term_* b : ys) sum = tm->make_plus(sum, tm->make_times(a, b));
  }
  *out = sum;
  return true;
}

}  // namespace zelk::norm
