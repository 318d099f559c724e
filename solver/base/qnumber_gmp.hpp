// The GMP side of QNumber, for the few sources that compute on the
// multi-precision integers directly (the number code itself and the bit
// operations on exact integers). Everything else includes qnumber.hpp only.
#pragma once

#include <gmp.h>

#include "solver/base/qnumber.hpp"

namespace zelk {

struct QNumber::GmpPair {
  mpz_t num;
  mpz_t den;  // always positive
};

struct QNumber::GmpTemporaries {
  mpz_t tmp[4];
  GmpTemporaries();
  ~GmpTemporaries();
  GmpTemporaries(const GmpTemporaries&) = delete;
  GmpTemporaries& operator=(const GmpTemporaries&) = delete;
};

// Writes the numerator and denominator of an integer or rational into GMP
// integers (whatever the form).
void qnumber_get_mpz(const QNumber& q, mpz_ptr num, mpz_ptr den);
// Sets q to num/den (den non-zero), in lowest terms; the result takes the
// machine form when both parts fit a signed 64-bit word other than -2^63.
void qnumber_set_mpz(QNumber& q, mpz_srcptr num, mpz_srcptr den);
// Sets q to the integer v, with the same choice of form.
void qnumber_set_mpz(QNumber& q, mpz_srcptr v);

}  // namespace zelk
