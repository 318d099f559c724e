#pragma once
// The polarity checker: in which polarities each Boolean atom of the
// asserted formulas occurs.
//
// Every subformula reached from an asserted formula gets a code (only
// negative, only positive, both); the CNF clause sink reads it to choose the
// first phase of a new SAT variable, the theories to skip literals whose
// polarity never occurs. Codes only grow between pops: a subformula is walked
// again only when its code changes, so each one is walked into at most twice
// however often it is shared. Every change made while a backtrack point is
// open is recorded on one undo trail, with a marker per backtrack point, and
// a pop replays the trail back to its marker.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "solver/base/exception.hpp"
#include "solver/base/hashtable.hpp"
#include "solver/terms/term.hpp"

namespace zelk {

class TermManager;

// The recorded polarity of a term; negation swaps 1 and 2.
enum Polarity : int32_t {
  POLARITY_NONE = 0,
  POLARITY_NEGATIVE = 1,
  POLARITY_POSITIVE = 2,
  POLARITY_BOTH = 3,
};

inline Polarity negate_polarity(Polarity p) {
  if (p == POLARITY_NEGATIVE) return POLARITY_POSITIVE;
  if (p == POLARITY_POSITIVE) return POLARITY_NEGATIVE;
  return p;
}

class PolarityChecker {
 public:
  class error : public Exception {
   public:
    explicit error(const std::string& msg) : Exception(msg, true) {}
  };

  // Kinds: 0 backtrack marker, 1 the term had no code, 2 the term was
  // positive, 3 the term was negative.
  struct UndoFrame {
    int32_t kind;
    const Term_* term;
  };

  explicit PolarityChecker(TermManager* tm);

  void set_enabled(bool on) { is_enabled_ = on; }
  bool enabled() const { return is_enabled_; }

  // Records the polarities below `formula`, which itself is positive.
  void add_formula(const Term_* formula);
  // Records one occurrence of `atom` itself (no walk, no negation stripped).
  void add_literal(const Term_* atom, bool negated);
  // The recorded code of a Boolean term; raises for any other term.
  Polarity operator()(const Term_* term) const;

  void push_backtrack_point();
  void pop_backtrack_point();

 private:
  // Records one occurrence; answers whether the code became "both" from a
  // single other polarity.
  bool record(const Term_* t, Polarity p, Polarity current);
  Polarity code_of(const Term_* t) const;

  TermManager* tm_;
  hsh::HashMap<const Term_*, Polarity> polarities_;
  bool is_enabled_;
  // Changes made while no backtrack point is open are never undone, so they
  // are not kept.
  std::vector<UndoFrame> undo_trail_;
  size_t open_points_;
  std::vector<std::pair<const Term_*, Polarity>> work_;
};

}  // namespace zelk
