// The callback of an All-SAT enumeration.
//
// Each model is handed over as the list of the important atoms with their
// values (an atom marked negated is false in the model); answering false
// stops the enumeration. A hook may also feed clauses into the search.
#pragma once

#include <vector>

#include "solver/terms/theory_lit.hpp"

namespace zelk {

class AllSatModelFoundHook {
 public:
  virtual ~AllSatModelFoundHook() = default;
  virtual bool operator()(const std::vector<TheoryLit>&) const { return true; }
  virtual bool has_new_clauses() const { return false; }
  virtual void get_new_clause(std::vector<TheoryLit>&) const {}
};

}  // namespace zelk
