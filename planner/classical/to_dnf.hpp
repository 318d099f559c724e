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
//
// Lists are moved, not copied, wherever the walk allows it, so that a chain
// of disjunctions (or of conjunctions whose operands are single conjunctions)
// converts in time and memory linear in its size rather than quadratic:
// before a walk, every operand place of the nodes to walk is counted, and
// the node whose list fills the last place left gives it up (its memo entry
// is dropped, and a later walk that meets it converts it again). A
// disjunction read only by one disjunction keeps no list at all: the
// disjunction above gathers the operands of both, in the order the nested
// concatenations would give.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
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

  // The walk of every walker, with the operand places counted first (see
  // above). The memo is the walker's own, which can drop an entry.
  const DnfList& operator()(Node* root) const override;
  const DnfList& memoized_value(Node* e) const override;
  bool is_memoized(Node* e) const override;
  void do_memoize_value(Node* e, DnfList value) const override;
  void clear_memoization() override;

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

  // The list of operand `c` for one place of its parent: moved out of the
  // memo when this is the last place of the walk that reads it.
  DnfList operand(Node* c) const;

  // By node: its list, or nothing once given up (or gathered by the
  // disjunction above it).
  mutable NodeMap<std::optional<DnfList>> lists_;
  // A disjunction whose one operand place in the walk is a disjunction's:
  // its operands are gathered there.
  bool gathered(Node* e) const;

  // By node not converted before the walk `walk` (entries of earlier walks
  // are stale): its operand places in the walk, those still to read it, and
  // whether every place is one of a disjunction.
  struct Places {
    std::uint64_t walk = 0;
    std::uint64_t places = 0;
    std::uint64_t left = 0;
    bool in_disjunctions = true;
  };
  mutable NodeMap<Places> places_;
  mutable std::uint64_t walk_ = 0;
};

}  // namespace ruvex::model
