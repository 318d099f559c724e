#pragma once
// Proof nodes of linear-arithmetic reasoning.
//
// With proofs on, every conflict, implied bound and lemma of the arithmetic
// solvers carries a small tree of these reference-counted nodes (the counted
// base is zelk::proof::Proof). The simplex makes hypotheses (one per told
// constraint, or per half of an equality or disequality), Farkas combinations
// (coeff1 * proof1 + coeff2 * proof2, all factors positive, summing to a false
// constant inequality at the root of a conflict), implied bounds and
// refutations of disequalities; the theory solver makes the two lemma nodes.
// A node takes over one reference to each sub-proof handed to its
// constructor and releases them when it dies. Nodes have no behaviour:
// readers tell them apart by their run-time type.

#include <cstdint>

#include "solver/base/qnumber.hpp"
#include "solver/proofs/proof.hpp"
#include "solver/terms/theory_lit.hpp"

namespace zelk {
class Term_;
}

namespace zelk::la {

class Equation;

class LaProof : public proof::Proof {
 public:
  ~LaProof() override = default;
};

// The told constraint `constraint` holds. side: 0 for a plain bound; for an
// equality or disequality, +1 its lower half (sum >= bound), -1 its upper half.
class LaHyp : public LaProof {
 public:
  LaHyp(int constraint, int side) : constraint(constraint), side(side) {}
  const int constraint;
  const int side;
};

// coeff1 * (what proof1 proves) + coeff2 * (what proof2 proves); a null
// coefficient stands for 1. step_info records how the simplex met the step
// (kind 1 or 2, the sign of the row coefficient, the comparison of the
// variable's value with 0); other creators pass 0, 0, 0.
class LaComb : public LaProof {
 public:
  static const QNumber one;

  LaComb(QNumber* c1, proof::Proof* p1, QNumber* c2, proof::Proof* p2, int kind, int sign, int cmp)
      : coeff1(c1), coeff2(c2), proof1(p1), proof2(p2), step_info{kind, sign, cmp} {}
  ~LaComb() override;

  const QNumber& factor1() const { return coeff1 != nullptr ? *coeff1 : one; }
  const QNumber& factor2() const { return coeff2 != nullptr ? *coeff2 : one; }

  QNumber* const coeff1;
  QNumber* const coeff2;
  proof::Proof* const proof1;
  proof::Proof* const proof2;
  const int step_info[3];
};

// The bound `constraint` is implied by what `reason` proves.
class LaCombImp : public LaProof {
 public:
  LaCombImp(int constraint, int side, proof::Proof* reason)
      : constraint(constraint), side(side), reason(reason) {}
  ~LaCombImp() override;
  const int constraint;
  const int side;
  proof::Proof* const reason;
};

// The disequality `constraint` (x != k) is refuted: proof1 and proof2 refute
// its strict sides x < k and x > k.
class LaNeq : public LaProof {
 public:
  LaNeq(int constraint, proof::Proof* p1, proof::Proof* p2)
      : constraint(constraint), proof1(p1), proof2(p2) {}
  ~LaNeq() override;
  const int constraint;
  proof::Proof* const proof1;
  proof::Proof* const proof2;
};

// A hypothesis on a constraint the interpolator makes up, with its linear
// form (owned).
class LaFakeHyp : public LaProof {
 public:
  LaFakeHyp(int constraint, int side, Equation* equation)
      : constraint(constraint), side(side), equation(equation) {}
  ~LaFakeHyp() override;
  const int constraint;
  const int side;
  Equation* const equation;
};

// The one-literal lemma clause {literal}.
class LaUnitLemma : public LaProof {
 public:
  explicit LaUnitLemma(TheoryLit literal) : literal(literal) {}
  const TheoryLit literal;
};

// The lemma clause {t1 = t2, not(t1 <= t2), not(t2 <= t1)}.
class LaEqSplitLemma : public LaProof {
 public:
  LaEqSplitLemma(const Term_* eq, const Term_* leq1, const Term_* leq2)
      : eq_atom(eq), leq_atom1(leq1), leq_atom2(leq2) {}
  const Term_* const eq_atom;
  const Term_* const leq_atom1;
  const Term_* const leq_atom2;
};

}  // namespace zelk::la
