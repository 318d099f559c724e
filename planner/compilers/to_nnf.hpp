// Negation normal form of Boolean planning expressions.
//
// ToNNF pushes every negation down until it stands directly over an atom and
// rewrites implications, equivalences and equalities over a Boolean first
// operand into conjunctions and disjunctions. Conjunctions and disjunctions
// keep their operands, their number and their order; every other kind is an
// atom and is not entered (a negated comparison stays a negation over the
// comparison, a negation inside a quantifier or temporal expression stays
// where it is). Under negative polarity an atom gets exactly one negation.
//
// Each call memoises its conversions per node and polarity, so a subformula
// shared by several parents, or met twice by an equivalence, is converted
// once: nested equivalences cost linear, not exponential, work. Nothing
// survives from one call to the next. The walk keeps its own stack, so any
// nesting depth is converted without exhausting the call stack.
#pragma once

#include "planner/foundation/env_object.hpp"
#include "planner/expressions/node.hpp"

namespace ruvex::model {

class ToNNF : public EnvObject {
 public:
  explicit ToNNF(Environment& env) : EnvObject(env) {}
  virtual ~ToNNF();

  // The negation normal form of e.
  Node* operator()(Node* e) const { return recursive_conversion(e, true); }
  // The negation normal form of e when polarity is true, of its negation
  // when it is false.
  Node* recursive_conversion(Node* e, bool polarity) const;
};

}  // namespace ruvex::model
