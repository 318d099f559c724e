#pragma once
// Export of arithmetic refutations as plain proof records.
//
// The simplex and the integer solver prove their conflicts and lemmas with
// nodes over constraint indices (Farkas combinations of hypotheses, implied
// bounds, refuted disequalities, tightened constraints, Diophantine
// refutations, case splits of the internal branch and bound). A caller of the
// proof export sees none of these numbers: every index becomes the leaf of
// its literal and every factor the leaf of a numeral, under the "la-*" rule
// names, so that a reader holding only the terms can replay each step with
// exact rationals.
//
// An index names the literal the term mapper stored for it or, for an
// equality received from another theory, that interface equality. The
// branch constraints of the internal branch and bound have neither: while a
// case split is converted, its two branches are registered here as atoms
// built from their linear terms.

#include "solver/base/hashtable.hpp"
#include "solver/terms/theory_lit.hpp"

namespace zelk {

class ExternalProof;
class ProofManager;
class TermManager;
class TheoryEq;

namespace proof {
class Proof;
}

namespace la {

class LinearTerm;
class LinearTermMapper;

class ProofExporter {
 public:
  // `teqs` maps the constraint index of each received equality to it; both
  // tables belong to the solver interface and outlive the exporter.
  ProofExporter(TermManager* tm, const LinearTermMapper* mapper,
                const hsh::HashMap<int, TheoryEq*>* teqs);

  // The record of `p`, or null when `p` or a node below it cannot be
  // exported (an unknown constraint, a node of another kind, a missing
  // premise). Records made before a failure stay with the proof manager.
  ExternalProof* get_external_proof(ProofManager* pm, proof::Proof* p);

  // The literal of a constraint index, or the undefined literal.
  TheoryLit to_lit(int c) const;
  // Records the literal of a branch constraint of the internal branch and
  // bound: the atom of `lt` over the terms of its variables.
  void map_laz_bb_tlit(int c, const LinearTerm& lt);

  bool branch_and_bound() const { return bb_flag_; }

 private:
  TermManager* tm_;
  const LinearTermMapper* mapper_;
  const hsh::HashMap<int, TheoryEq*>* teqs_;
  // Consulted by to_lit only while set, that is inside the export of an
  // internal branch-and-bound proof.
  bool bb_flag_ = false;
  hsh::HashMap<int, TheoryLit> bb_lits_;
};

}  // namespace la
}  // namespace zelk
