/*
 * Node destructors delete owned coefficients and equations and give back sub-proof references.
 */
#include "solver/la/la_proof.hpp"

#include "solver/la/la_equation.hpp"

namespace zelk::la {

// Constant initialization makes this usable even while other static objects are being constructed.
constinit const QNumber LaComb::one{1};

LaComb::~LaComb() {
  delete coeff1;
  delete coeff2;
  proof::release(proof1);
  proof::release(proof2);
}

LaCombImp::~LaCombImp() { proof::release(reason); }

LaNeq::~LaNeq() {
  proof::release(proof1);
  proof::release(proof2);
}

LaFakeHyp::~LaFakeHyp() { delete equation; }

}  // namespace zelk::la
