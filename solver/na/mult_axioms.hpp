#pragma once
// Lemmas of incremental linearisation for products.
//
// A monomial t = x·y is a variable of the linear solver; these families
// relate it to its factors and to other monomials: sign (t equals products
// of negated factors), zero and sign cases, neutral elements, proportionality
// (|t| against |y| as |x| against 1), monotonicity between two monomials,
// bounds (multiplying an assumed relation by a factor) and tangent planes.
// Each family appends only clauses that the current model violates or
// leaves unit, counts them and, with a proof sink, gives each its proof.
#include <cstdint>

#include "solver/na/axioms_provider.hpp"

namespace zelk::na {

class MultAxioms : public AxiomsProvider {
 public:
  MultAxioms(TermManager* tm, ModelEvaluator* evaluator);

  std::uint64_t make_initial_axioms(bool all, const Term_* t, LemmaSink& out, ProofSink* proofs);
  std::uint64_t make_sign_lemma(const Term_* t, LemmaSink& out, ProofSink* proofs);
  std::uint64_t make_zero_lemma(const Term_* t, LemmaSink& out, ProofSink* proofs);
  std::uint64_t make_neutral_lemma(const Term_* t, LemmaSink& out, ProofSink* proofs);
  std::uint64_t make_proportionality_lemma(const Term_* t, const Term_* a, const Term_* b,
                                           LemmaSink& out, ProofSink* proofs);
  std::uint64_t make_monotonicity_lemma(const Term_* m1, const Term_* m2, LemmaSink& out,
                                        ProofSink* proofs);
  // Multiplies the relation `lit` (y op z) by x: m1 f m2.
  std::uint64_t make_bound_lemma(const Term_* x, const Term_* y, const Term_* z, TheoryLit lit,
                                 RelOp op, const Term_* m1, const Term_* m2, LemmaSink& out,
                                 ProofSink* proofs);
  std::uint64_t make_tangent_lemma(const Term_* t, const QNumber& a, const QNumber& b, bool check,
                                   LemmaSink& out, ProofSink* proofs);
  // b·x + a·y − a·b for t = x·y.
  const Term_* make_tangent_plane(const Term_* t, const QNumber& a, const QNumber& b);
  const Term_* remove_factor(const Term_* m, const Term_* f);

  Stats get_stats() const;

  std::uint64_t num_zero = 0;
  std::uint64_t num_sign = 0;
  std::uint64_t num_neutral = 0;
  std::uint64_t num_proportionality = 0;
  std::uint64_t num_tangent = 0;
  std::uint64_t num_monotonicity = 0;
  std::uint64_t num_bound = 0;

 private:
  // The model value of a factor; a product of several variables that no
  // constraint holds has none in the linear model, and takes the product of
  // its factors' values.
  bool factor_value(const Term_* x, QNumber& out);
  // Builds premises → conclusion into `out` (premises negated); a clause
  // made valid by a constant literal is dropped. True when kept.
  template <class L>
  bool emit(std::initializer_list<TheoryLit> premises, TheoryLit conclusion, LemmaSink& out,
            ProofSink* proofs, std::uint64_t& counter);
  template <class L>
  bool emit_or(std::initializer_list<TheoryLit> premises,
               std::initializer_list<TheoryLit> conclusions, LemmaSink& out, ProofSink* proofs,
               std::uint64_t& counter);

  // v > 0 and v < 0 as literals.
  TheoryLit pos(const Term_* v);
  TheoryLit neg(const Term_* v);
  bool is_neg(const Term_* v);
  const Term_* zero();
  const Term_* one();
  const Term_* minus_one_times(const Term_* v);
};

}  // namespace zelk::na
