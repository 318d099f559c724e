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

#include <initializer_list>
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

  // The list operator() gives for e, as a value of its own. A literal or a
  // conjunction of literals (the usual action condition) is read directly,
  // without memo entries; anything else is walked.
  DnfList convert(Node* e) const;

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
  static DnfList literal(Node* e) {
    DnfList list;
    list.emplace_back(std::initializer_list<Node*>{e});  // built in place, as NodeSet{e}
    return list;
  }
  // The one literal the walk gives a shallow atom (a fluent reference over
  // leaves, its negation, or an equality of such operands); null for any
  // other node, which only the walk converts.
  Node* shallow_literal(Node* e) const;
  // An equality as a literal: the fluent stands first in one with an instance.
  Node* equality_literal(Node* e) const;
};

}  // namespace ruvex::model
