#pragma once
// Proof nodes of integer linear arithmetic.
//
// With proofs on, every conflict and branch-and-bound lemma of the integer
// solver carries one of these reference-counted nodes, expressed over
// constraint indices of the linear term mapper: a plain integer conflict, an
// equational conflict with the multipliers of the Diophantine refutation, a
// case split of the internal branch and bound with a refutation under each
// branch, the lemma clause of a branch, and, inside simplex proofs, a
// tightened constraint stated over the constraints it was derived from.
// Nodes have no behaviour; readers tell them apart by their run-time type.

#include <vector>

#include "solver/base/qnumber.hpp"
#include "solver/la/la_proof.hpp"
#include "solver/la/linear_term.hpp"
#include "solver/proofs/proof.hpp"
#include "solver/terms/theory_lit.hpp"

namespace zelk::laz {

// The constraints `sources` are inconsistent over the integers.
class LaZConflict : public proof::Proof {
 public:
  std::vector<int> sources;
};

// The equalities `sources`, combined with `multipliers`, have no integer
// solution.
class LaZEqSubProof : public proof::Proof {
 public:
  LaZEqSubProof(const std::vector<int>& sources, const std::vector<QNumber>& multipliers)
      : sources(sources), multipliers(multipliers) {}
  std::vector<int> sources;
  std::vector<QNumber> multipliers;
};

// A split on two branch constraints, each refuted by its own proof (one
// reference owned each).
class LaZInternalBBProof : public proof::Proof {
 public:
  ~LaZInternalBBProof() override {
    proof::release(first_proof);
    proof::release(second_proof);
  }
  proof::Proof* first_proof = nullptr;
  proof::Proof* second_proof = nullptr;
  int first_constraint = 0;
  int second_constraint = 0;
  la::LinearTerm first_term;
  la::LinearTerm second_term;
};

// The branch-and-bound clause {lit1, lit2[, lit3]}.
class LaZBBLemma : public proof::Proof {
 public:
  TheoryLit lit1;
  TheoryLit lit2;
  TheoryLit lit3;  // undefined for a two-literal clause
};

// A tightened constraint: the equalities `sources` (all but the last), with
// `multipliers`, substituted into the last source and divided by `divisor`;
// `var` numbers the tightened constraint for the interpolator.
class LaZTighteningProof : public la::LaProof {
 public:
  std::vector<int> sources;
  std::vector<QNumber> multipliers;
  QNumber divisor;
  int var = 0;
};

}  // namespace zelk::laz
