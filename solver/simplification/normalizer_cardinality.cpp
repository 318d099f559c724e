// The pseudo-Boolean family of the preprocessing rule set: counting sums
// compared with an integer bound become sorting-network encodings. Every gate
// is built through the term manager, so identical gates are shared.

#include "solver/simplification/normalizer.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk {

// k must not be negative; the rule below settles negative bounds itself. Without inputs the answer
// is true for every permitted k, so make_sorting is reached only with 0 < k < n.
const Term_* CardManager::make_atmost(long k) {
  std::vector<const Term_*> in;
  in.reserve(inputs_->size());
  for (const Term_* x : *inputs_) in.push_back(negate_inputs_ ? tm_->make_not(x) : x);
  long n = static_cast<long>(in.size());
  if (k == 0) {
    const Term_* r = tm_->true_term;
    for (const Term_* x : in) r = tm_->make_and(r, tm_->make_not(x));
    return r;
  }
  if (k >= n) return tm_->true_term;
  std::vector<const Term_*> sorted;
  make_sorting(tm_, in, &sorted);
  // Output k says that at least k + 1 inputs are true, so its negation says at most k: for k = 2
  // this is the negation of "at least three".
  return tm_->make_not(sorted[static_cast<size_t>(k)]);
}

// Sorts both halves recursively and merges them; five inputs split into two and three. The input
// must not be empty, since zero terms would split into zero and zero without end.
void CardManager::make_sorting(TermManager* tm, const std::vector<const Term_*>& in,
                               std::vector<const Term_*>* out) {
  size_t n = in.size();
  if (n == 1) {
    *out = in;
    return;
  }
  if (n == 2) {
    const Term_* hi = tm->make_or(in[0], in[1]);
    const Term_* lo = tm->make_and(in[0], in[1]);
    *out = {hi, lo};
    return;
  }
  std::vector<const Term_*> first(in.begin(), in.begin() + static_cast<long>(n / 2));
  std::vector<const Term_*> second(in.begin() + static_cast<long>(n / 2), in.end());
  std::vector<const Term_*> first_sorted;
  std::vector<const Term_*> second_sorted;
  make_sorting(tm, first, &first_sorted);
  make_sorting(tm, second, &second_sorted);
  make_merge(tm, &first_sorted, &second_sorted, out);
}

// The entries at even positions are merged into v and those at odd positions into w. Both inputs
// are sorted, so v holds between zero and two more true entries than w, and one row of or/and
// gates on neighbours finishes the order.
void CardManager::make_merge(TermManager* tm, const std::vector<const Term_*>* a,
                             const std::vector<const Term_*>* b, std::vector<const Term_*>* out) {
  size_t sa = a->size();
  size_t sb = b->size();
  if (sa == 1 && sb == 1) {
    const Term_* hi = tm->make_or((*a)[0], (*b)[0]);
    const Term_* lo = tm->make_and((*a)[0], (*b)[0]);
    *out = {hi, lo};
    return;
  }
  if (sa == 0) {
    *out = *b;
    return;
  }
  if (sb == 0) {
    *out = *a;
    return;
  }
  // Equal parities are swapped too, which is harmless; with mixed parities the sequence of odd
  // length ends up as a.
  if (!(sa % 2 == 1 && sb % 2 == 0)) {
    std::swap(a, b);
    std::swap(sa, sb);
  }
  std::vector<const Term_*> a_even, a_odd, b_even, b_odd;
  for (size_t k = 0; k < sa; ++k) (k % 2 == 0 ? a_even : a_odd).push_back((*a)[k]);
  for (size_t k = 0; k < sb; ++k) (k % 2 == 0 ? b_even : b_odd).push_back((*b)[k]);
  std::vector<const Term_*> v;
  std::vector<const Term_*> w;
  make_merge(tm, &b_even, &a_even, &v);
  make_merge(tm, &b_odd, &a_odd, &w);
  out->clear();
  out->push_back(v[0]);
  bool both_odd = sa % 2 == 1 && sb % 2 == 1;
  bool both_even = sa % 2 == 0 && sb % 2 == 0;
  // The gates pair w[i - 1] with v[i], and what has no partner is appended below. Lengths 1 and 3
  // give three entries in v and one in w: v[0], one gate pair and v[2] make four outputs. With two
  // even lengths the last entry of w is left over instead.
  size_t m = both_odd ? v.size() - 2 : v.size() - 1;
  for (size_t i = 1; i <= m; ++i) {
    out->push_back(tm->make_or(w[i - 1], v[i]));
    out->push_back(tm->make_and(w[i - 1], v[i]));
  }
  if (both_even) out->push_back(w.back());
  if (both_odd) out->push_back(v.back());
}

namespace norm {

std::string RewriteRule_pb_ite_sum::get_signature() const {
  return "(<= (+ (ite t1 1 0) ... (ite tn 1 0)) k) >> (at_most_k t1 ... tn)";
}

// A single ite counts as a sum of one, while a numeral summand or ite(c, 0, 1) makes the test
// fail. A condition that occurs twice is listed twice and so counts twice.
bool RewriteRule_pb_ite_sum::is_pb_true_count(TermManager* tm, const Term_* t,
                                              std::vector<const Term_*>& conds) const {
  conds.clear();
  std::vector<const Term_*> stack{t};
  QNumber v;
  while (!stack.empty()) {
    const Term_* u = stack.back();
    stack.pop_back();
    const Symbol* s = u->get_symbol();
    if (s == tm->rat_plus_symbol || s == tm->int_plus_symbol) {
      stack.push_back(u->get_child(0));
      stack.push_back(u->get_child(1));
      continue;
    }
    if (tm->get_tag(s) != SymbolTag::ITE) return false;
    if (!tm->is_number(u->get_child(1)->get_symbol(), &v) || !(v == 1)) return false;
    if (!tm->is_number(u->get_child(2)->get_symbol(), &v) || v.sign() != 0) return false;
    conds.push_back(u->get_child(0));
  }
  return true;
}

bool RewriteRule_pb_ite_sum::operator()(TermManager* tm, const Term_* t, const Term_** out) const {
  const Term_* l = t->get_child(0);
  const Term_* r = t->get_child(1);
  std::vector<const Term_*> conds;
  QNumber k;
  // On success k holds the bound. Fractions and integers beyond the range of long are refused,
  // leaving the comparison as it is.
  auto integer_bound = [tm, &k](const Term_* x) {
    return tm->is_number(x->get_symbol(), &k) && k.is_integer() && k.is_long();
  };
  if (integer_bound(r) && is_pb_true_count(tm, l, conds)) {
    long bound = k.to_long();
    // A count is never negative, so no assignment meets a bound below zero.
    if (bound < 0) {
      *out = tm->false_term;
    } else {
      *out = CardManager(tm, &conds).make_atmost(bound);
    }
    return true;
  }
  if (integer_bound(l) && is_pb_true_count(tm, r, conds)) {
    long bound = k.to_long();
    // Here the bound is on the left, and "at least k" is built as "not at most k - 1". For 3 <=
    // sum over two conditions, make_atmost(2) is true and the result its negation.
    if (bound < 1) {
      *out = tm->true_term;
    } else {
      *out = tm->make_not(CardManager(tm, &conds).make_atmost(bound - 1));
    }
    return true;
  }
  return false;
}

}  // namespace norm
}  // namespace zelk
