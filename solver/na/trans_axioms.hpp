#pragma once
// Lemmas that give the linear solver the shape of exp, sin and π.
//
// exp(x), sin(x) and the pi constant are variables of the linear solver.
// These producers state facts of the real functions about them: signs,
// special values, monotonicity, and tangent and secant lines at rational
// points whose coefficients come from exact enclosures. The sine is
// described on one period through its shift: for sin(x) the application
// y = .{sin.shift}(x) stands for x reduced by a multiple of 2π into
// −π ≤ y < π, and every lemma about the shape of the sine speaks of sin(y).
// Clauses are built incrementally (AxiomsProvider); each is appended only
// when the current linear model can violate it.
#include <cstdint>

#include "solver/na/approximators.hpp"
#include "solver/na/axioms_provider.hpp"

namespace zelk::na {

class ExpAxioms : public AxiomsProvider {
 public:
  ExpAxioms(TermManager* tm, ModelEvaluator* evaluator, RationalApproximator* ra);

  std::uint64_t make_initial_lemma(const Term_* e, LemmaSink& out, ProofSink* proofs);
  std::uint64_t make_monotonicity_lemma(const Term_* e1, const Term_* e2, LemmaSink& out,
                                        ProofSink* proofs);
  std::uint64_t make_tangent_lemma(const Term_* e, const QNumber& p, const QPair& bounds,
                                   const QPair& der_bounds, int precision, LemmaSink& out,
                                   ProofSink* proofs);
  std::uint64_t make_secant_lemma(const Term_* e, const QNumber& p1, const QPair& bounds1,
                                  const QNumber& p2, const QPair& bounds2, int precision,
                                  LemmaSink& out, ProofSink* proofs);
  // Whether the line a·x + b stays strictly below exp everywhere.
  bool no_exp_intersection(const QNumber& a, const QNumber& b);
  // Polled while exp is summed for that test (at a steep line, far from 0).
  void set_termination_test(const TerminationTest* t) { termination_test = t; }
  Stats get_stats() const;

  std::uint64_t num_initial_lemmas = 0;
  std::uint64_t num_tangent_lemmas = 0;
  std::uint64_t num_secant_lemmas = 0;
  std::uint64_t num_monotonicity_lemmas = 0;

 private:
  bool below_exp(const QNumber& a, const QNumber& b, unsigned precision);
  RationalApproximator* approximator;
  const TerminationTest* termination_test = nullptr;
};

class SinAxioms : public AxiomsProvider {
 public:
  SinAxioms(TermManager* tm, ModelEvaluator* evaluator, RationalApproximator* ra,
            const Symbol* shift_symbol, const Symbol* pi_symbol);

  std::uint64_t make_initial_lemma(const Term_* s, LemmaSink& out, ProofSink* proofs);
  std::uint64_t make_shift_initial_lemma(const Term_* s, LemmaSink& out, ProofSink* proofs);
  std::uint64_t make_shift_invariant_lemma(const Term_* s, const Term_* s_shift, LemmaSink& out,
                                           ProofSink* proofs);
  std::uint64_t make_shift_lemma(const Term_* s, const Term_* s_shift, const QNumber& k,
                                 LemmaSink& out, ProofSink* proofs);
  std::uint64_t make_monotonicity_lemma(const Term_* s1, const Term_* s2, LemmaSink& out,
                                        ProofSink* proofs);
  std::uint64_t make_tangent_lemma(const Term_* s, const QNumber& p, const QPair& bounds,
                                   const QPair& der_bounds, int precision, LemmaSink& out,
                                   ProofSink* proofs);
  std::uint64_t make_secant_lemma(const Term_* s, const QNumber& p1, const QPair& bounds1,
                                  const QNumber& p2, const QPair& bounds2, int precision,
                                  LemmaSink& out, ProofSink* proofs);
  Stats get_stats() const;

  std::uint64_t num_initial_lemmas = 0;
  std::uint64_t num_shift_initial_lemmas = 0;
  std::uint64_t num_shift_invariant_lemmas = 0;
  std::uint64_t num_shift_lemmas = 0;
  std::uint64_t num_monotonicity_lemmas = 0;
  std::uint64_t num_tangent_lemmas = 0;
  std::uint64_t num_secant_lemmas = 0;

 private:
  const Term_* pi_term();
  const Term_* pi_times(const QNumber& c);
  RationalApproximator* approximator;
  const Symbol* shift_symbol;
  const Symbol* pi_symbol;
};

class PiAxioms : public AxiomsProvider {
 public:
  PiAxioms(TermManager* tm, ModelEvaluator* evaluator) : AxiomsProvider(tm, evaluator) {}
  std::uint64_t make_bounds(const Term_* pi, const QPair& bounds, LemmaSink& out,
                            ProofSink* proofs);
  Stats get_stats() const;

  std::uint64_t num_bound_lemmas = 0;
};

}  // namespace zelk::na
