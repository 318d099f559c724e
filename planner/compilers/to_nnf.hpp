// Negation normal form of Boolean planning expressions.
//
// ToNNF pushes every negation down until it stands directly over an atom and
// rewrites implications, equivalences and equalities between Boolean operands
// into conjunctions and disjunctions. Atoms (comparisons, arithmetic, effects,
// temporal expressions, quantifiers, references, constants...) are not entered:
// under a negation an atom gets exactly one negation node over it, and no other
// negation is ever built. Conjunctions and disjunctions keep the number and the
// order of their operands.
//
// One conversion memoises its results per node and polarity, so a subformula
// shared by several parents, or reached under both polarities by nested
// equivalences, is converted once per polarity: the work stays linear in the
// size of the DAG. Nothing is kept from one call to the next.
#pragma once

#include "planner/capi/env_object.hpp"
#include "planner/expressions/node.hpp"

namespace ruvex::model {

class ToNNF : public EnvObject {
 public:
  explicit ToNNF(Environment& env) : EnvObject(env) {}
  virtual ~ToNNF() = default;

  // The negation normal form of e.
  Node* operator()(Node* e) const { return recursive_conversion(e, true); }

  // The negation normal form of e (polarity true) or of its negation (false).
  Node* recursive_conversion(Node* e, bool polarity) const;
};

}  // namespace ruvex::model
