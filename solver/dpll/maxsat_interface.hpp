// A caller's MaxSAT engine, as the lemma-lifting engine sees it. Clauses
// cross as zero-terminated arrays of DIMACS literals (variable n is n, its
// negation -n, numbers from 1). `solve` answers the least total weight of
// violated soft clauses, or a negative value when the hard clauses have no
// model; `get_model_value` then gives a variable's value (1 true, 0 false).
// The hard-clause flag is 1 for clauses that hold for good and 0 for the
// SAT engine's learnt clauses.
#pragma once

#include <cstdint>

namespace zelk::dpll {

class MaxSatInterface {
 public:
  virtual ~MaxSatInterface() = default;
  virtual void push_backtrackpoint() = 0;
  virtual void pop_backtrackpoint() = 0;
  virtual void add_soft_clause(int* literals, std::int64_t weight) = 0;
  virtual void add_hard_clause(int* literals, int flag) = 0;
  virtual std::int64_t solve() = 0;
  virtual int get_model_value(int variable) = 0;
};

}  // namespace zelk::dpll
