#pragma once
// The preprocessing rule set of the term normaliser.
//
// register_preprocessing_normalizations loads a normaliser with the rule
// families that the bit mask "preprocessor.simplification" selects, in a fixed
// order: bit-vector (2: the 36 generated rules), arrays (4), arithmetic (16:
// the multiplication-chain rules and distributivity), pseudo-Boolean (32:
// counting sums to sorting networks) and global (8: whole-conjunction rules
// tried once on each asserted formula). Bit 1 belongs to another pass.
//
// The families:
//   - arrays: writes overwritten by a later write to the same index are
//     dropped, equal-index writes compared, and reads over write and
//     if-then-else structures with constant indices become if-then-else terms
//     over the written values; every eliminated read is recorded on the
//     rewrite stack so that models can be mapped back;
//   - multiplication chains: every maximal product in a formula gets one
//     shape (one coefficient in front, equal factors squared, the rest a
//     balanced tree ordered by term identifier); ten copies of the rule, one
//     per operator a product can stand under, share one State, which a
//     session handler empties at the end of each run;
//   - cardinality: a sum of ite(c, 1, 0) compared with an integer bound
//     becomes a Boolean sorting-network encoding (CardManager);
//   - global: a conjunction holding a conjunct and its negation becomes
//     false, and paired bounds a <= b, b <= a become a = b.
// All rule objects are created here and owned by the normaliser.

#include <vector>

#include "solver/base/configuration.hpp"
#include "solver/base/shared_ptr.hpp"
#include "solver/simplification/term_normalizer.hpp"
#include "solver/base/hashtable.hpp"

namespace zelk {

class RewriteStack;

void register_preprocessing_normalizations(Configuration* config, TermNormalizer* norm,
                                           RewriteStack* stack);

// Boolean encodings of cardinality constraints by sorting networks. A sorted
// sequence lists Boolean terms in descending truth order: output k is true
// exactly when at least k + 1 inputs are.
class CardManager {
 public:
  CardManager(TermManager* tm, const std::vector<const Term_*>* inputs, bool negate_inputs = false)
      : tm_(tm), inputs_(inputs), negate_inputs_(negate_inputs) {}

  // True exactly when at most k of the inputs are true.
  const Term_* make_atmost(long k);
  void make_sorting(TermManager* tm, const std::vector<const Term_*>& in,
                    std::vector<const Term_*>* out);
  // Batcher's odd-even merge of two sorted sequences of any lengths.
  void make_merge(TermManager* tm, const std::vector<const Term_*>* a,
                  const std::vector<const Term_*>* b, std::vector<const Term_*>* out);

 private:
  TermManager* tm_;
  const std::vector<const Term_*>* inputs_;
  bool negate_inputs_;
};

namespace norm {

// ---- Arrays ------------------------------------------------------------------------------

class RewriteRule_array : public TermNormalizer::norm_fun {
 protected:
  // The write chain of w without the writes that an outer write to the same
  // index overwrites.
  const Term_* normalize_write_chain(TermManager* tm, const Term_* w) const;

  mutable std::vector<const Term_*> indices_;
  mutable std::vector<const Term_*> writes_;
  // The kept outer indices of the chain being normalised, split into
  // uninterpreted constants (found by identity) and all others.
  mutable hsh::HashSet<const Term_*> kept_constants_;
  mutable std::vector<const Term_*> kept_others_;
};

class RewriteRule_array_write_eq : public RewriteRule_array {
 public:
  SymbolTag::tag get_applicant() const override { return SymbolTag::EQ; }
  bool operator()(TermManager* tm, const Term_* t, const Term_** out) const override;
  std::string get_signature() const override;
  TermNormalizer::norm_group get_group() const override { return TermNormalizer::GROUP_ARRAY; }
};

class RewriteRule_array_write_ite : public RewriteRule_array {
 public:
  SymbolTag::tag get_applicant() const override { return SymbolTag::ITE; }
  bool operator()(TermManager* tm, const Term_* t, const Term_** out) const override;
  std::string get_signature() const override;
};

class RewriteRule_array_write_uf : public RewriteRule_array {
 public:
  SymbolTag::tag get_applicant() const override { return SymbolTag::UNKNOWN; }
  bool operator()(TermManager* tm, const Term_* t, const Term_** out) const override;
  std::string get_signature() const override;

 private:
  mutable std::vector<const Term_*> args_;
};

class RewriteRule_array_read : public RewriteRule_array {
 public:
  explicit RewriteRule_array_read(RewriteStack* stack) : stack_(stack) {}
  SymbolTag::tag get_applicant() const override { return SymbolTag::ARRAY_READ; }
  bool operator()(TermManager* tm, const Term_* t, const Term_** out) const override;
  std::string get_signature() const override;

  // The resolution of reading a at i over write and if-then-else structures.
  const Term_* eliminate_read(TermManager* tm, const Term_* a, const Term_* i) const;
  // The read cache's value for r, or null.
  const Term_* find_in_cache(const Term_* r) const;

 private:
  // Whether every write of the array-sorted part of t has a numeral index;
  // remembered for every term met during one elimination, so that a chain of
  // writes is walked once rather than once per level.
  bool all_indices_constant(TermManager* tm, const Term_* t) const;

  mutable hsh::HashMap<const Term_*, const Term_*> read_cache_;
  mutable hsh::HashMap<const Term_*, bool> constant_indices_;
  mutable std::vector<const Term_*> constant_work_;
  RewriteStack* stack_;
};

// ---- Multiplication chains ------------------------------------------------------------------

class RewriteRule_mult_chain : public TermNormalizer::norm_fun {
 public:
  // Shared by the ten chain rules and the session handler of one normaliser.
  struct State {
    std::vector<const Term_*> work;                  // search stack, then the factor list
    std::vector<const Term_*> roots;                 // chain roots of the current search
    std::vector<const Term_*> products;              // stack of get_ntimes_args
    hsh::HashMap<const Term_*, const Term_*> subst;  // root -> canonical form, and memo
    // Terms searched in this run: the call number that met them. A term met
    // by an earlier call was searched through then, and every chain root
    // below it already has its entry in subst.
    hsh::HashMap<const Term_*, unsigned long> seen;
    unsigned long call = 0;
    std::vector<bool> marks;  // visit marks of the substitution
  };

  explicit RewriteRule_mult_chain(const SharedPtr<State>& state) : state_(state) {}
  SymbolTag::tag get_applicant() const override { return SymbolTag::UNKNOWN; }
  bool operator()(TermManager* tm, const Term_* t, const Term_** out) const override;
  std::string get_signature() const override;
  TermNormalizer::norm_group get_group() const override { return TermNormalizer::GROUP_ARITH; }

  // The factors of the product tree p that are not products, left to right.
  void get_ntimes_args(TermManager* tm, const Term_* p, std::vector<const Term_*>& factors,
                       std::vector<const Term_*>& stack) const;

 private:
  const Term_* canonical_product(TermManager* tm, const Term_* v) const;

  SharedPtr<State> state_;
};

// The shape the chain rule gives the product tree p. The rule shapes only
// the products it finds under the operators it is registered for; this
// gives a product standing alone the same shape, so that it is the same
// term as its occurrences in normalised formulas.
const Term_* canonical_product(TermManager* tm, const Term_* p);

#define ZELK_MULT_CHAIN_RULE(applicant)                                            \
  class RewriteRule_mult_chain_##applicant : public RewriteRule_mult_chain {       \
   public:                                                                         \
    using RewriteRule_mult_chain::RewriteRule_mult_chain;                          \
    SymbolTag::tag get_applicant() const override { return SymbolTag::applicant; } \
  };
ZELK_MULT_CHAIN_RULE(EQ)
ZELK_MULT_CHAIN_RULE(LEQ)
ZELK_MULT_CHAIN_RULE(ITE)
ZELK_MULT_CHAIN_RULE(PLUS)
ZELK_MULT_CHAIN_RULE(FLOOR)
ZELK_MULT_CHAIN_RULE(INT_MOD_CONGR)
ZELK_MULT_CHAIN_RULE(UNKNOWN)
ZELK_MULT_CHAIN_RULE(ARRAY_READ)
ZELK_MULT_CHAIN_RULE(ARRAY_WRITE)
ZELK_MULT_CHAIN_RULE(ARRAY_CONST)
#undef ZELK_MULT_CHAIN_RULE

class MultChain_session_handler : public TermNormalizer::session_fun {
 public:
  explicit MultChain_session_handler(const SharedPtr<RewriteRule_mult_chain::State>& state)
      : state_(state) {}
  void end() override;

 private:
  SharedPtr<RewriteRule_mult_chain::State> state_;
};

class RewriteRule_mult_distributivity : public TermNormalizer::norm_fun {
 public:
  SymbolTag::tag get_applicant() const override { return SymbolTag::TIMES; }
  bool operator()(TermManager* tm, const Term_* t, const Term_** out) const override;
  std::string get_signature() const override;
};

// ---- Cardinality ------------------------------------------------------------------------------

class RewriteRule_pb_ite_sum : public TermNormalizer::norm_fun {
 public:
  SymbolTag::tag get_applicant() const override { return SymbolTag::LEQ; }
  bool operator()(TermManager* tm, const Term_* t, const Term_** out) const override;
  std::string get_signature() const override;

  // Whether t is a sum of ite(c, 1, 0) terms; conds receives the conditions,
  // rightmost summand first.
  bool is_pb_true_count(TermManager* tm, const Term_* t, std::vector<const Term_*>& conds) const;
};

// ---- Global rules ---------------------------------------------------------------------------

class GlobalRewriteRule_contradiction_and : public TermNormalizer::global_norm_fun {
 public:
  SymbolTag::tag get_applicant() const override { return SymbolTag::AND; }
  bool operator()(TermManager* tm, const Term_* t, const Term_** out) const override;
  std::string get_signature() const override;
};

class GlobalRewriteRule_leq_geq_eq : public TermNormalizer::global_norm_fun {
 public:
  SymbolTag::tag get_applicant() const override { return SymbolTag::AND; }
  bool operator()(TermManager* tm, const Term_* t, const Term_** out) const override;
  std::string get_signature() const override;
};

}  // namespace norm
}  // namespace zelk
