#pragma once
// The converter interface through which asserted formulas become clauses.
//
// The environment hands every preprocessed formula to one converter and
// pushes and pops it together with its other components. A converter writes
// clauses into a clause sink: begin_clause(true), add_literal(term, negated)
// once per literal, end_clause(); create_label(term) gives a compound term its
// SAT variable before its defining clauses.
//
// Marks by term identifier that must be undone on pop are set through
// set_seen: a term marked while a backtrack point is open is recorded on the
// trail (whose markers are the backtrack points), one marked at the outermost
// level keeps its mark for ever.

#include <algorithm>
#include <string>
#include <vector>

#include "solver/base/exception.hpp"
#include "solver/base/termination_test.hpp"
#include "solver/terms/term.hpp"

namespace zelk {

class CNFGenerator {
 public:
  class error : public Exception {
   public:
    explicit error(const std::string& msg) : Exception(msg, true) {}
  };

  virtual ~CNFGenerator() = default;
  // Converts one asserted Boolean formula.
  virtual void operator()(const Term_* formula) = 0;
  virtual void push_backtrack_point() = 0;
  virtual void pop_backtrack_point() = 0;
  // The test polled during conversion; null for none. Not owned.
  virtual void set_termination_test(const TerminationTest* test) { termination_test_ = test; }

 protected:
  const TerminationTest* termination_test_ = nullptr;
};

// Marks `t` in `bits`, growing them to the larger of id + 1 and twice their
// size when needed; records `t` on `trail` unless the trail is empty.
inline void set_seen(const Term_* t, std::vector<bool>& bits, std::vector<const Term_*>& trail) {
  size_t id = t->get_id();
  if (id >= bits.size()) bits.resize(std::max(id + 1, 2 * bits.size()), false);
  bits[id] = true;
  if (!trail.empty()) trail.push_back(t);
}

inline bool is_seen(const Term_* t, const std::vector<bool>& bits) {
  size_t id = t->get_id();
  return id < bits.size() && bits[id];
}

}  // namespace zelk
