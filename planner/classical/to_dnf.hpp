// Disjunctive normal form of ground conditions.
//
// A DNF list is a vector of conjunctions, each a set of literal nodes; the
// list stands for the disjunction of its conjunctions and an empty list for
// false. ToDNF converts a formula that is already in negation normal form
// (negations only in front of atoms, no implications or equivalences) by
// distributing conjunctions over disjunctions: a conjunction becomes the cross
// product of its operands' lists, a disjunction the concatenation. Nothing is
// simplified: duplicate, subsumed and contradictory conjunctions all remain,
// and the constants true and false are ordinary literals. The classical
// actions and the heuristics read conditions and goals in this form.
//
// The cross product is not bounded: k two-way disjunctions under one
// conjunction give 2^k conjunctions. The memo converts each distinct
// subformula once per walker.
#pragma once

#include <vector>

#include "planner/expressions/expression_walker.hpp"

namespace ruvex {

// Disjunction of conjunctions; each set holds a conjunction's literals.
using DnfList = std::vector<NodeSet>;

}  // namespace ruvex

namespace ruvex::model {

class ToDNF : public UniformWalker<DnfList, ToDNF> {
 public:
  explicit ToDNF(Environment& env) : UniformWalker(env) {}
  ~ToDNF() override;

  // Every other kind is an atom.
  DnfList walk_default(Node* e) const { return literal(e); }

  DnfList walk_and(Node* e) const override;
  DnfList walk_or(Node* e) const override;
  DnfList walk_equals(Node* e) const override;
  // Not in negation normal form, or not a condition: refused.
  DnfList walk_imply(Node* e) const override;
  DnfList walk_iff(Node* e) const override;
  DnfList walk_assign(Node* e) const override;
  DnfList walk_increase(Node* e) const override;
  DnfList walk_decrease(Node* e) const override;
  DnfList walk_in_assign(Node* e) const override;
  DnfList walk_interval(Node* e) const override;
  DnfList walk_temporal_expression(Node* e) const override;
  DnfList walk_forall(Node* e) const override;
  DnfList walk_contains(Node* e) const override;

 private:
  // The list of an atom: one conjunction holding the node itself.
  static DnfList literal(Node* e) { return DnfList{NodeSet{e}}; }
};

}  // namespace ruvex::model
