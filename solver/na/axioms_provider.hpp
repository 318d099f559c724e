#pragma once
// The shared machinery of the non-linear lemma producers.
//
// The linear solver sees every product and every transcendental application
// as an opaque variable. Each lemma family (products, exp, sin, pi) is a
// subclass of `AxiomsProvider`: it reads the current linear model through a
// `ModelEvaluator`, builds only the clauses that the model violates or leaves
// unit (`may_conflict`), and appends them to a lemma sink, a vector of
// clauses, with one proof object per clause in a parallel proof sink when
// proofs are on. Clauses drop literals that are constant false and vanish
// when a literal is constant true, so no valid clause ever reaches the SAT
// engine. Lemma terms are built with the construction-time simplifier off
// where a product must keep its shape (`make_mul`), so that a product of
// negations is not folded back into the monomial it is compared with.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "solver/base/lbool.hpp"
#include "solver/base/qnumber.hpp"
#include "solver/la/linear_term.hpp"
#include "solver/proofs/proof.hpp"
#include "solver/terms/theory_lit.hpp"

namespace zelk {

class Symbol;
class Term_;
class TermManager;

namespace na {

using Clause = std::vector<TheoryLit>;
using LemmaSink = std::vector<Clause>;
using ProofSink = std::vector<proof::Proof*>;
using Stats = std::vector<std::pair<std::string, std::string>>;
using RelOp = la::LinearTerm::op;

// Answers value queries on the current candidate model.
class ModelEvaluator {
 public:
  virtual ~ModelEvaluator() = default;
  // Discards the values cached for the current model.
  virtual void reset() = 0;
  // The value of an arithmetic term; false when it has none.
  virtual bool get_model(const Term_* t, QNumber& out) = 0;
  // Whether `a op b` holds in the model (absolute values with `use_abs`);
  // undefined when a value is missing or `op` is not a relation code 0..5.
  virtual lbool cmp_model(const Term_* a, const Term_* b, RelOp op, bool use_abs) = 0;
};

// Compares two values by a relation code; undefined for codes outside 0..5.
lbool compare_values(const QNumber& a, const QNumber& b, RelOp op);

// A client hook that suppresses lemma families for chosen terms: a true
// answer means "no lemma of this family for these terms".
class AxiomsFilter {
 public:
  virtual ~AxiomsFilter() = default;
  virtual bool operator()(const Term_*) const { return false; }
  virtual bool operator()(const Term_*, const Term_*) const { return false; }
  virtual bool operator()(const Term_*, const Term_*, const Term_*) const { return false; }
  virtual const Symbol* get_sin_shift_symbol() const { return nullptr; }
};

// A client hook told of every lemma handed to the SAT engine.
class AxiomsListener {
 public:
  virtual ~AxiomsListener() = default;
  virtual void operator()(const Clause&) const {}
};

// The justification of one lemma: a copy of its clause and the rule name
// under which it is exported.
class NaProof : public proof::Proof {
 public:
  explicit NaProof(Clause c) : clause(std::move(c)) {}
  virtual const char* get_external_name() const = 0;
  Clause clause;
};

// One proof class per lemma family; each only names its rule.
#define ZELK_NA_LEMMA_CLASSES(X)                           \
  X(MulSignLemma, "na-mul-sign")                           \
  X(MulZeroLemma, "na-mul-zero")                           \
  X(MulNeutralLemma, "na-mul-neutral")                     \
  X(MulProportionalityLemma, "na-mul-proportionality")     \
  X(MulBoundLemma, "na-mul-bound")                         \
  X(MulTangentLemma, "na-mul-tangent")                     \
  X(MulMonotonicityLemma, "na-mul-monotonicity")           \
  X(ExpLemma, "na-exp")                                    \
  X(SinLemma, "na-sin")                                    \
  X(PiBoundsLemma, "na-pi-bound")

#define ZELK_NA_DECLARE_LEMMA(Name, rule)                                \
  class Name : public NaProof {                                          \
   public:                                                               \
    using NaProof::NaProof;                                              \
    const char* get_external_name() const override { return rule; }      \
  };
ZELK_NA_LEMMA_CLASSES(ZELK_NA_DECLARE_LEMMA)
#undef ZELK_NA_DECLARE_LEMMA

// Switches the term manager's construction-time simplifier off for one
// scope and restores the caller's setting, also when an exception passes.
class SimplifierOff {
 public:
  explicit SimplifierOff(TermManager* tm);
  ~SimplifierOff();
  SimplifierOff(const SimplifierOff&) = delete;
  SimplifierOff& operator=(const SimplifierOff&) = delete;

 private:
  TermManager* tm_;
  bool saved_;
};

class AxiomsProvider {
 public:
  AxiomsProvider(TermManager* tm, ModelEvaluator* evaluator)
      : manager(tm), evaluator(evaluator) {}
  virtual ~AxiomsProvider() = default;
  AxiomsProvider(const AxiomsProvider&) = delete;
  AxiomsProvider& operator=(const AxiomsProvider&) = delete;

  void set_axioms_filter(AxiomsFilter* f) { filter = f; }
  void set_evaluator(ModelEvaluator* e) { evaluator = e; }
  TermManager* get_manager() const { return manager; }

  // a·b with the construction-time simplifier off for this one call.
  const Term_* make_mul(const Term_* a, const Term_* b);
  // −t, pushed through sums and into a numeric coefficient.
  const Term_* make_neg(const Term_* t);
  // The literal `a op b`; the undefined literal for ≠ and unknown codes.
  TheoryLit make_op(RelOp op, const Term_* a, const Term_* b);
  // The literal of a Boolean term, with leading negations folded into the
  // literal's sign.
  static TheoryLit lit_of(const TermManager& tm, const Term_* t, bool negated = false);

  // True when every value is its expected one (true where the flag is set,
  // false elsewhere) or undefined, and at most one is undefined.
  static bool may_conflict(lbool v1, lbool v2, bool s1, bool s2);
  static bool may_conflict(lbool v1, lbool v2, lbool v3, bool s1, bool s2, bool s3);
  static bool may_conflict(lbool v1, lbool v2, lbool v3, lbool v4, bool s1, bool s2, bool s3,
                           bool s4);
  static bool check_pos(lbool v, bool s) { return v == (s ? l_True : l_False); }

  // Incremental clause assembly: one lemma is open at a time.
  void begin_lemma(LemmaSink& out);
  void lemma_add_lit(TheoryLit lit);
  template <class L>
  void end_lemma(std::uint64_t& counter, ProofSink* proofs) {
    if (open_lemma != nullptr) {
      ++counter;
      if (proofs != nullptr) proofs->push_back(new L(open_lemma->back()));
    }
    open_lemma = nullptr;
  }

  // Whether a literal is the constant true (or, with the sign, false).
  static bool is_const_true(const TermManager& tm, TheoryLit l);
  static bool is_const_false(const TermManager& tm, TheoryLit l);

 protected:
  // Appends `lit` (negated with `negate`) unless it is a Boolean constant:
  // a constant false literal is skipped, a constant true one makes the
  // clause valid and the answer false.
  static bool add_unless_true(const TermManager& tm, Clause& c, TheoryLit lit, bool negate);
  template <class L>
  static void mkproof(ProofSink* proofs, const Clause& c) {
    if (proofs != nullptr) proofs->push_back(new L(c));
  }
  // slope·x + intercept of the line through (x1, y1) and (x2, y2), x1 ≠ x2.
  static const Term_* make_secant(TermManager* tm, const Term_* x, const QNumber& x1,
                                  const QNumber& y1, const QNumber& x2, const QNumber& y2);

  lbool cmp(const Term_* a, const Term_* b, RelOp op) {
    return evaluator->cmp_model(a, b, op, false);
  }

  TermManager* manager;
  ModelEvaluator* evaluator;
  LemmaSink* open_lemma = nullptr;
  AxiomsFilter* filter = nullptr;
};

}  // namespace na
}  // namespace zelk
