/*
 * Builds the formulas that tie g to w times the number of true inputs. Both circuits derive
 * outputs ordered with the true ones first, and circuit_connector turns each output into bounds on
 * g, on top of the range from make_circuit_bounded. SeqCounter asserts its row definitions while
 * literals are pushed; CardConstr puts its comparator definitions into the pending formula itself.
 * Each caches that formula and drops it on a push or pop, since it fits one set of inputs.
 */
#include "solver/opt/circuit.hpp"

#include <algorithm>

#include "solver/base/qnumber.hpp"
#include "solver/base/termination_test.hpp"
#include "solver/objectives/opt_context.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk::opt {

namespace {

const Term_* count_numeral(TermManager* tm, std::uint64_t k) {
  return tm->make_number(QNumber(static_cast<unsigned long>(k)));
}

}  // namespace

// zero_ is declared before non_negative_ and so is ready for the comparison. The flag holds only
// if make_leq folds to the shared true term; any other result selects the negative-weight bounds.
Circuit::Circuit(OptContext* context, const Term_* output, const Term_* weight)
    : context_(context),
      tm_(context->opt_term_manager()),
      g_(output),
      w_(weight),
      zero_(tm_->make_number(0)),
      non_negative_(tm_->make_leq(zero_, weight) == tm_->true_term) {}

Circuit::~Circuit() = default;

void Circuit::collect_terms(std::vector<const Term_*>& out) const {
  out.push_back(g_);
  out.push_back(w_);
  out.push_back(zero_);
}

// With k = 4, a weight of 3 gives 0 <= g <= 12 and a weight of -3 gives -12 <= g <= 0.
const Term_* Circuit::make_circuit_bounded(std::uint64_t k) const {
  if (k == 0) return tm_->make_equal(g_, zero_);
  const Term_* m = tm_->make_times(w_, count_numeral(tm_, k));
  if (non_negative_) {
    const Term_* upper = tm_->make_leq(g_, m);
    return tm_->make_and(tm_->make_leq(zero_, g_), upper);
  }
  const Term_* upper = tm_->make_leq(g_, zero_);
  return tm_->make_and(tm_->make_leq(m, g_), upper);
}

// For a positive weight, a true output i forces g >= (i + 1) * w and a false one g <= i * w; a
// negative weight mirrors both. With w = 3 and two of four outputs true, output 1 gives g >= 6 and
// output 2 gives g <= 6, so g is 6.
const Term_* Circuit::circuit_connector(const std::vector<const Term_*>& y, std::size_t first,
                                        std::size_t count, const Term_* f) const {
  for (std::size_t i = 0; i < count; ++i) {
    const Term_* yi = y[first + i];
    const Term_* lo = tm_->make_times(w_, count_numeral(tm_, i));
    const Term_* hi = tm_->make_times(w_, count_numeral(tm_, i + 1));
    const Term_* at_least = non_negative_ ? tm_->make_leq(hi, g_) : tm_->make_leq(g_, hi);
    const Term_* at_most = non_negative_ ? tm_->make_leq(g_, lo) : tm_->make_leq(lo, g_);
    f = tm_->make_and(f, tm_->make_or(tm_->make_not(yi), at_least));
    f = tm_->make_and(f, tm_->make_or(yi, at_most));
    const Term_* not_at_most = tm_->make_not(at_most);
    f = tm_->make_and(f, tm_->make_or(tm_->make_not(at_least), not_at_most));
    if (i > 0) f = tm_->make_and(f, tm_->make_or(tm_->make_not(yi), y[first + i - 1]));
  }
  return f;
}

const Term_* Circuit::fresh_bool(const char* name) const {
  return tm_->make_constant(tm_->make_unique_symbol(name, tm_->bool_type));
}

// ---- Sequential counter ----------------------------------------------------

SeqCounter::SeqCounter(OptContext* context, const Term_* output, const Term_* weight)
    : Circuit(context, output, weight) {}

// n is the count before the push and prev the start of the old last row. For a third literal n is
// 2 and prev is 1: the old row sits at indices 1 and 2, and the new terms go to 3, 4 and 5.
void SeqCounter::push_clause(const Term_* x) {
  cache_ = nullptr;
  const std::uint64_t n = n_++;
  if (n == 0) {
    table_.push_back(x);
    return;
  }
  // s(n+1, i): at least i+1 of the first n+1 literals are true.
  const std::size_t prev = static_cast<std::size_t>(n * (n - 1) / 2);
  for (std::uint64_t i = 0; i <= n; ++i) {
    // The first n literals cannot contain n + 1 true ones, so the missing last entry of the old
    // row counts as false.
    const Term_* ri = i < n ? table_[prev + i] : tm_->false_term;
    const Term_* d = i == 0 ? tm_->make_or(x, ri)
                            : tm_->make_or(tm_->make_and(x, table_[prev + i - 1]), ri);
    const Term_* s = fresh_bool(".s_i_j");
    context_->opt_assert_formula(tm_->make_iff(s, d));
    table_.push_back(s);
  }
}

// Needs at least one input. Going from three literals to two leaves 3 terms, the first two rows;
// the definitions asserted for the dropped row are not retracted here.
void SeqCounter::pop_clause() {
  const std::uint64_t n = n_--;
  table_.resize(static_cast<std::size_t>(n * (n - 1) / 2));
  cache_ = nullptr;
}

void SeqCounter::collect_terms(std::vector<const Term_*>& out) const {
  Circuit::collect_terms(out);
  out.insert(out.end(), table_.begin(), table_.end());
  if (cache_ != nullptr) out.push_back(cache_);
}

bool SeqCounter::has_pending_push(const Term_** formula) {
  if (n_ == 0) return false;
  if (cache_ == nullptr) {
    const std::size_t first = static_cast<std::size_t>(n_ * (n_ - 1) / 2);
    cache_ = circuit_connector(table_, first, static_cast<std::size_t>(n_),
                               make_circuit_bounded(n_));
  }
  *formula = cache_;
  return true;
}

// ---- Cardinality network ----------------------------------------------------

CardConstr::CardConstr(OptContext* context, const Term_* output, const Term_* weight)
    : Circuit(context, output, weight) {}

void CardConstr::push_clause(const Term_* literal) {
  inputs_.push_back(literal);
  cache_ = nullptr;
}

void CardConstr::pop_clause() {
  inputs_.pop_back();
  cache_ = nullptr;
}

void CardConstr::collect_terms(std::vector<const Term_*>& out) const {
  Circuit::collect_terms(out);
  out.insert(out.end(), inputs_.begin(), inputs_.end());
  if (cache_ != nullptr) out.push_back(cache_);
}

bool CardConstr::has_pending_push(const Term_** formula) {
  if (inputs_.empty()) return false;
  if (cache_ == nullptr) {
    // A large network takes long to build and no check polls meanwhile: a
    // stop leaves the cache empty, so the next push builds it afresh.
    comparators_ = 0;
    stop_ = context_->opt_termination_test();
    const Term_* f = make_circuit_bounded(inputs_.size());
    Terms sorted;
    // This extends f with the comparator definitions, and the connector must start from that f or
    // its outputs would be left undefined.
    sorting_network(inputs_, &sorted, &f);
    cache_ = circuit_connector(sorted, 0, sorted.size(), f);
  }
  *formula = cache_;
  return true;
}

void CardConstr::two_comparator(const Term_* a, const Term_* b, Terms* out, const Term_** f) {
  if (stop_ != nullptr) (*stop_)();
  ++comparators_;
  const Term_* y1 = fresh_bool(".cc_y_1");  // a or b
  const Term_* y2 = fresh_bool(".cc_y_2");  // a and b
  const Term_* not_y1 = tm_->make_not(y1);
  const Term_* c = tm_->make_or(tm_->make_or(a, b), not_y1);
  c = tm_->make_and(tm_->make_or(b, tm_->make_not(y2)), c);
  c = tm_->make_and(tm_->make_or(a, tm_->make_not(y2)), c);
  c = tm_->make_and(tm_->make_or(tm_->make_not(tm_->make_and(a, b)), y2), c);
  c = tm_->make_and(tm_->make_or(tm_->make_not(b), y1), c);
  c = tm_->make_and(tm_->make_or(tm_->make_not(a), y1), c);
  *f = tm_->make_and(*f, c);
  out->push_back(y1);
  out->push_back(y2);
}

// Both inputs must be sorted with true first. out must be empty on entry, because one path assigns
// it while the others append.
void CardConstr::merge_network(const Terms& a, const Terms& b, Terms* out, const Term_** f) {
  if (a.size() == 1 && b.size() == 1) {
    two_comparator(a[0], b[0], out, f);
    return;
  }
  if (a.empty()) {
    *out = b;
    return;
  }
  const bool a_even = a.size() % 2 == 0;
  const bool b_odd = b.size() % 2 == 1;
  // The swap turns an empty b into an empty a, which ends the recursion, and rules out an odd a
  // with an even b, so the tail below has fewer cases.
  if (b.empty() || !(a_even || b_odd)) {
    merge_network(b, a, out, f);
    return;
  }
  Terms ae, ao, be, bo;
  for (std::size_t i = 0; i < a.size(); ++i) (i % 2 == 0 ? ae : ao).push_back(a[i]);
  for (std::size_t i = 0; i < b.size(); ++i) (i % 2 == 0 ? be : bo).push_back(b[i]);
  Terms v, w;
  merge_network(ae, be, &v, f);
  merge_network(ao, bo, &w, f);
  out->push_back(v[0]);
  // Inputs of 3 and 3 give v four terms and w two: v[0], two comparators and v[3] make 6 outputs.
  // Inputs of 2 and 2 give two terms each: v[0], one comparator and w[1] make 4.
  const std::size_t pairs = std::min(w.size(), v.size() - 1);
  for (std::size_t i = 0; i < pairs; ++i) two_comparator(w[i], v[i + 1], out, f);
  if (a_even && !b_odd) out->push_back(w.back());
  if (!a_even && b_odd) out->push_back(v.back());
}

// The input must not be empty, or the halving would never end; has_pending_push returns early in
// that case.
void CardConstr::sorting_network(const Terms& in, Terms* out, const Term_** f) {
  if (in.size() == 1) {
    *out = in;
    return;
  }
  if (in.size() == 2) {
    merge_network(Terms{in[0]}, Terms{in[1]}, out, f);
    return;
  }
  const std::size_t half = in.size() / 2;
  Terms lo, hi;
  sorting_network(Terms(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(half)), &lo, f);
  sorting_network(Terms(in.begin() + static_cast<std::ptrdiff_t>(half), in.end()), &hi, f);
  merge_network(lo, hi, out, f);
}

}  // namespace zelk::opt
