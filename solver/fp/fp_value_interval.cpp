/*
 * Narrows, queries and undoes the ranges of values that terms may still take. The trail's
 * push_bound appends an element, tightens its term's interval and notes how to take that back;
 * pop_bound reverses the newest push, so pops run in exact reverse order. bounds, undo_marks and
 * record_of_ hold one entry per pushed element, while changed_terms grows only on a real
 * tightening. first_implying reads the per-term record lists, which therefore have to stay in step
 * with bounds.
 */
#include "solver/fp/fp_value_interval.hpp"

#include <algorithm>
#include <iostream>
#include <sstream>

#include "solver/base/sort.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk {
namespace fp {


void FpValueInterval::init(IEEEFloat::format f) {
  IEEEFloat nan(f, IEEEFloat::ROUND_NEAREST_EVEN);
  nan.self_nan();
  IEEEFloat inf(f, IEEEFloat::ROUND_NEAREST_EVEN);
  inf.self_inf(false);
  lower.push_back(nan);
  upper.push_back(inf);
  // One flag stands for the starting pair of bounds, so info.size() is one more than the number of
  // tightenings. No pop_bound may be spent on it: that would remove the upper bound and leave
  // lower without a partner.
  info.push_back(INFO_UPPER);
}

void FpValueInterval::init(TermManager* tm, const Term_* t) {
  unsigned long e = 0;
  unsigned long m = 0;
  tm->is_fp_type(t->get_symbol()->get_output_type(), &e, &m);
  const IEEEFloat::format f(e, m);
  init(f);
  QNumber bits;
  if (tm->is_number(t->get_symbol(), &bits)) {
    // A constant is the one value it denotes from the start; that is its
    // initial entry, not a tightening to undo.
    lower.back() = IEEEFloat::from_bits(bits, f);
    upper.back() = lower.back();
  }
}

// Reads both stacks unchecked, so the interval must be set; get_nan tests info first for that
// reason.
bool FpValueInterval::is_empty() const { return IEEEFloat::Packed(hi()) < IEEEFloat::Packed(lo()); }

bool FpValueInterval::singleton() const {
  if (info.empty()) return false;
  return IEEEFloat::Packed(lo()) == IEEEFloat::Packed(hi());
}

lbool FpValueInterval::get_nan() const {
  if (info.empty()) return l_Undef;
  if (is_empty()) return l_False;
  // NaN is the least value of the bound order, so in a non-empty interval an upper bound of NaN
  // leaves only NaN, while a lower bound of NaN under a larger upper bound leaves both cases open.
  if (hi().is_nan()) return l_True;
  if (lo().is_nan()) return l_Undef;
  return l_False;
}

bool FpValueInterval::tighten_lower(const IEEEFloat& v) {
  // An equal bound pushes nothing, so a false result must not be paired with a pop_bound. With a
  // lower bound of 2, a v of 1 or 2 returns false and a v of 3 is pushed.
  if (!(IEEEFloat::Packed(lo()) < IEEEFloat::Packed(v))) return false;
  info.push_back(INFO_LOWER);
  lower.push_back(v);
  return true;
}

bool FpValueInterval::tighten_upper(const IEEEFloat& v) {
  if (!(IEEEFloat::Packed(v) < IEEEFloat::Packed(hi()))) return false;
  info.push_back(INFO_UPPER);
  upper.push_back(v);
  return true;
}

void FpValueInterval::pop_bound() {
  const bool which = info.back();
  info.pop_back();
  if (which == INFO_UPPER)
    upper.pop_back();
  else
    lower.pop_back();
}

std::string FpValueInterval::to_str() const {
  std::ostringstream out;
  out << *this;
  return out.str();
}

std::ostream& operator<<(std::ostream& out, const FpValueInterval& iv) {
  if (!iv.is_set()) return out << "[EMPTY]";
  return out << "[" << iv.lo().to_str() << ":" << iv.hi().to_str() << "]" << iv.info.size();
}

std::string FpValueElement::to_str() const {
  std::ostringstream out;
  out << *this;
  return out.str();
}

std::ostream& operator<<(std::ostream& out, const FpValueElement& e) {
  for (const auto& entry : e)
    out << entry.first->to_shallow_str() << "{" << entry.first->get_id() << "} := " << entry.second
        << "\n";
  return out;
}

FpBoundsTrail::FpBoundsTrail(FpIntervalDomain& d) : domain(d), manager(d.get_manager()) {}

FpValueInterval& FpBoundsTrail::get_interval(const Term_* t) {
  FpValueInterval& iv = values[t];
  if (!iv.is_set()) iv.init(manager, t);
  return iv;
}

void FpBoundsTrail::push_bound(const FpBoundElement* e) {
  undo_marks.push_back(changed_terms.size());
  const Term_* t = e->term();
  FpValueInterval& iv = get_interval(t);
  // A record is compared with the trail's own elements, not with the
  // interval: an element no stronger than a numeral's value does not tighten
  // but may still be the first to entail a bound.
  std::vector<std::size_t>& records = e->is_lower() ? iv.lower_records : iv.upper_records;
  bool record = records.empty();
  if (!record) {
    const int c = IEEEFloat::Packed::compare(e->value, bounds[records.back()]->value);
    record = e->is_lower() ? c > 0 : c < 0;
  }
  // Has to come before bounds.push_back(e), while bounds.size() is still the position that e is
  // about to take.
  if (record) records.push_back(bounds.size());
  record_of_.push_back(record ? &iv : nullptr);
  bounds.push_back(e);
  const bool tightened = e->is_lower() ? iv.tighten_lower(e->value) : iv.tighten_upper(e->value);
  if (tightened) changed_terms.push_back(t);
  if (iv.is_empty()) empty_term = t;
}

std::size_t FpBoundsTrail::first_implying(const FpBoundElement* x) const {
  const std::size_t n = bounds.size();
  if (!x->has_term()) {
    // Top and bottom are rare here; the domain decides them.
    for (std::size_t i = 0; i < n; ++i)
      if (domain.leq(bounds[i], x)) return i;
    return n;
  }
  auto it = values.find(x->term());
  if (it == values.end()) return n;
  const bool lower = x->is_lower();
  const std::vector<std::size_t>& records =
      lower ? it->second.lower_records : it->second.upper_records;
  // Record values improve strictly, so those too weak for x form a prefix. Lower records with
  // values 1, 3 and 4 at positions 2, 5 and 9 answer t >= 2 with 5. An element missing from the
  // records was no stronger than an earlier one, so it cannot be the first to entail x.
  auto first = std::partition_point(records.begin(), records.end(), [&](std::size_t pos) {
    const int c = IEEEFloat::Packed::compare(bounds[pos]->value, x->value);
    return lower ? c < 0 : c > 0;
  });
  return first == records.end() ? n : *first;
}

const FpBoundElement* FpBoundsTrail::pop_bound() {
  const std::size_t mark = undo_marks.back();
  undo_marks.pop_back();
  // A push adds at most one changed term, so this undoes one tightening or none.
  while (changed_terms.size() > mark) {
    values[changed_terms.back()].pop_bound();
    changed_terms.pop_back();
  }
  const FpBoundElement* e = bounds.back();
  if (FpValueInterval* iv = record_of_.back())
    (e->is_lower() ? iv->lower_records : iv->upper_records).pop_back();
  record_of_.pop_back();
  bounds.pop_back();
  empty_term = nullptr;
  return e;
}

bool is_variable_term(TermManager* tm, const Term_* t) {
  const Symbol* s = t->get_symbol();
  // Numerals and other interpreted constants do not count as variables, although is_terminal
  // accepts them as leaves.
  if (t->get_arity() == 0) return !tm->is_interpreted(s);
  if (tm->is_uninterpreted_function(s)) return true;
  switch (tm->get_tag(s)) {
    case SymbolTag::ITE:
    case SymbolTag::ARRAY_READ:
    case SymbolTag::FP_FROM_SBV:
    case SymbolTag::FP_FROM_UBV:
      return true;
    default:
      return false;
  }
}

void FpBoundsTrail::debug_dump(bool only_variables) const {
  std::vector<const Term_*> terms;
  for (const auto& entry : values)
    if (!only_variables || is_variable_term(manager, entry.first)) terms.push_back(entry.first);
  // Sorted by id so that the dump does not depend on the map's iteration order.
  sortimpl::sort(terms, [](const Term_* a, const Term_* b) { return a->get_id() < b->get_id(); });
  std::cout << "BEGIN VALUE DOMAIN\n";
  for (const Term_* t : terms) {
    // values is read-only here; every listed term has an entry.
    std::cout << " " << t->to_shallow_str() << " := " << values.find(t)->second.to_str() << std::endl;
  }
  std::cout << "END VALUE DOMAIN" << std::endl;
}

}  // namespace fp
}  // namespace zelk
