// The values a floating-point term may still take during the search over
// intervals, and the trail of bounds that produced them.
//
// An interval is an inclusive range in the bound order of IEEEFloat::Packed,
// kept as two stacks of bounds and one stack of flags telling which bound
// stack each push went to; every tightening is a push, so undoing the trail
// is a sequence of pops and never recomputes a bound. FpValueElement maps
// each term met so far to its interval; its nodes never move, so references
// into it stay valid while entries are added. The trail remembers, for each
// asserted bound element, how many tightenings happened before it, so a pop
// restores exactly the intervals that element changed.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "solver/base/hashtable.hpp"
#include "solver/base/ieee_float.hpp"
#include "solver/base/lbool.hpp"
#include "solver/fp/fpicdomain.hpp"
#include "solver/terms/term.hpp"

namespace zelk {

class TermManager;

namespace fp {

class FpValueInterval {
 public:
  static constexpr bool INFO_LOWER = true;
  static constexpr bool INFO_UPPER = false;

  // The whole range of format f: [NaN, +inf], one entry.
  void init(IEEEFloat::format f);
  // The whole range of t's format; a floating-point numeral starts as the
  // one value it denotes.
  void init(TermManager* tm, const Term_* t);

  bool is_set() const { return !info.empty(); }
  const IEEEFloat& lo() const { return lower.back(); }
  const IEEEFloat& hi() const { return upper.back(); }
  IEEEFloat& lo() { return lower.back(); }
  IEEEFloat& hi() { return upper.back(); }
  // Upper bound below lower bound.
  bool is_empty() const;

  bool singleton() const;
  // True: only NaN remains; false: no NaN (or empty); undefined: both, or unset.
  lbool get_nan() const;

  // Push v when it is strictly tighter than the current bound.
  bool tighten_lower(const IEEEFloat& v);
  bool tighten_upper(const IEEEFloat& v);
  // Undo the last push.
  void pop_bound();

  // "[lo:hi]n" with n the number of entries; "[EMPTY]" when unset.
  std::string to_str() const;

  std::vector<IEEEFloat> lower;
  std::vector<IEEEFloat> upper;
  std::vector<bool> info;
  // Kept by the bounds trail only: the trail positions of this term's lower
  // (upper) elements that were stronger than every earlier element of the
  // term in that direction, oldest first. Their values strictly improve, so
  // the first element entailing a given bound is found by binary search.
  std::vector<std::size_t> lower_records;
  std::vector<std::size_t> upper_records;
};

std::ostream& operator<<(std::ostream& out, const FpValueInterval& iv);

// The current interval of every term looked at, keyed (and hashed) by term id.
class FpValueElement : public hsh::HashMap<const Term_*, FpValueInterval> {
 public:
  std::string to_str() const;
};

std::ostream& operator<<(std::ostream& out, const FpValueElement& e);

class FpBoundsTrail {
 public:
  explicit FpBoundsTrail(FpIntervalDomain& d);
  FpBoundsTrail(const FpBoundsTrail&) = delete;
  FpBoundsTrail& operator=(const FpBoundsTrail&) = delete;

  // t's interval, initialised to t's full range on first use.
  FpValueInterval& get_interval(const Term_* t);

  // Appends e and tightens its term's interval when e is strictly tighter;
  // an interval left empty makes its term the conflict term.
  void push_bound(const FpBoundElement* e);
  // Removes the last element, undoing the tightenings it caused.
  const FpBoundElement* pop_bound();

  std::size_t size() const { return bounds.size(); }
  const FpBoundElement* operator[](std::size_t i) const { return bounds[i]; }

  // The first trail position whose element entails x (the domain's `leq`),
  // or size() when none does. Conflict analysis asks this for every element
  // of every explanation, so it must not scan a trail that can hold tens of
  // thousands of small narrowings.
  std::size_t first_implying(const FpBoundElement* x) const;

  // The intervals by increasing term id on standard output; only the
  // variable terms when only_variables is set.
  void debug_dump(bool only_variables) const;

  FpIntervalDomain& domain;
  TermManager* manager;
  FpValueElement values;
  std::vector<std::size_t> undo_marks;
  std::vector<const Term_*> changed_terms;
  const Term_* empty_term = nullptr;
  std::vector<const FpBoundElement*> bounds;

 private:
  // Per trail position: the interval whose record stack the element was
  // pushed on, or null; popping needs no lookup.
  std::vector<FpValueInterval*> record_of_;
};

// Whether t counts as a variable of the search: an uninterpreted constant,
// an uninterpreted application, an ite, an array read, or a conversion from
// a signed or unsigned bit-vector to floating point.
bool is_variable_term(TermManager* tm, const Term_* t);

}  // namespace fp
}  // namespace zelk
