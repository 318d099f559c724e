#pragma once
// Craig interpolants from interval refutations.
//
// The proof of a floating-point conflict found by the search over intervals
// is walked bottom-up: each hypothesis and lemma gets a partial interpolant
// from its colour and its literals' colours, and resolution steps combine
// them by the rule of the chosen system (McMillan, symmetric, inverse
// McMillan). Equality substitution may answer first when the conflict
// follows from equalities. Refutations about rounding-mode terms (the case
// split, a conflict among rounding-mode equalities, and a refutation that
// fixed symbolic modes) are interpolated apart.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "solver/base/exception.hpp"
#include "solver/base/hashtable.hpp"
#include "solver/fp/fp_interval_proof.hpp"
#include "solver/terms/term.hpp"
#include "solver/terms/theory_lit.hpp"

namespace zelk {

class TermManager;

namespace itp {
class TheoryAtomClassifier;
}

namespace fp {

class FpIntervalInterpolator {
 public:
  class error : public Exception {
   public:
    explicit error(const std::string& msg) : Exception(msg, true) {}
  };
  // Numbered as the generic proof interpolator numbers its systems (that one
  // sits above the theory solvers, so it cannot be named here).
  enum Algorithm { MCMILLAN = 0, SYMMETRIC = 1, INVERSE_MCMILLAN = 2 };
  enum Color { A = 0, B = 1, AB = 2 };

  FpIntervalInterpolator(TermManager* tm, bool inline_eqs, Algorithm algorithm);
  // "theory.fp.interpolation_mode": even values inline equalities; 0 and 1
  // McMillan, 2 and 3 symmetric, 4 and 5 inverse McMillan, anything else
  // McMillan.
  static Algorithm algorithm_of(int mode);
  FpIntervalInterpolator(const FpIntervalInterpolator&) = delete;
  FpIntervalInterpolator& operator=(const FpIntervalInterpolator&) = delete;

  bool inline_eqs() const { return inline_eqs_; }
  Algorithm algorithm() const { return algorithm_; }

  const Term_* get_interpolant(itp::TheoryAtomClassifier* classifier, FpIntervalProof* root);

  // Hands `write` the two checks of interpolant I of the last request on
  // `root`: "a_impl_itp_<n>.smt2" (A and not I) and "b_and__itp_<n>.smt2"
  // (B and I), n counting calls in the process; both are unsatisfiable when
  // I is an interpolant. Writing files is the writer's business: the theory
  // manager puts them only into the directory the user names.
  using CheckWriter =
      std::function<void(const std::string& name, const Term_* formula, bool check)>;
  void debug_dump_interpolation_check(FpIntervalProof* root, const Term_* itp,
                                      const CheckWriter& write);
  // Hands `write` the hypotheses of `root` as an interpolation query: A's
  // literals, then B's, shared ones in both lists, in the order a walk meets
  // them. The caller traces them as it sees fit (the tracers sit above the
  // theory solvers). Nodes the last request left marked are skipped.
  using QueryWriter =
      std::function<void(const std::vector<TheoryLit>& a, const std::vector<TheoryLit>& b)>;
  void debug_dump_interpolation_query(FpIntervalProof* root, const QueryWriter& write);

 private:
  struct BoundKey {
    const Term_* var;
    std::uintptr_t value;
    friend bool operator==(const BoundKey& a, const BoundKey& b) {
      return a.var == b.var && a.value == b.value;
    }
  };
  struct BoundKeyHash {
    std::uint64_t operator()(const BoundKey& k) const;
  };

  const Term_* do_get_interpolant(FpIntervalProof* root);
  const Term_* get_eq_interpolant(FpIntervalProof* root);
  void assign_colors(FpIntervalProof* root);
  void handle_hyp(FpIntervalHyp* h);
  void handle_lemma(FpIntervalLemma* l);
  void handle_res(FpIntervalRes* r);
  const Term_* rounding_eq_interpolant(FpRoundingEqProof* p);

  Color read(Color stored, bool node) const;
  Color color(TheoryLit l) const;
  Color color(const FpBoundLit& b) const;
  Color color(FpIntervalProof* p) const;
  static BoundKey key_of(const FpBoundLit& b);
  const Term_* term_of(TheoryLit l) const;

  const Term_* find_in_cache(FpIntervalProof* p) const;
  void store_in_cache(FpIntervalProof* p, const Term_* t) { itp_cache_[p] = t; }
  // Visits every node under `root` once (the cache serves as visited set):
  // a chain pushes its first antecedent, then each step's in step order.
  template <class Fn>
  void walk(FpIntervalProof* root, Fn&& at_node);

  TermManager* tm_;
  bool inline_eqs_;
  Algorithm algorithm_;
  itp::TheoryAtomClassifier* classifier_ = nullptr;
  hsh::HashMap<FpIntervalProof*, const Term_*> itp_cache_;
  std::vector<FpIntervalProof*> to_process_;
  hsh::HashMap<const Term_*, Color> lit_colors_;
  hsh::HashMap<BoundKey, Color, BoundKeyHash> bound_colors_;
  hsh::HashMap<FpIntervalProof*, Color> proof_colors_;
  std::vector<const Term_*> rounding_eqs_;
};

}  // namespace fp
}  // namespace zelk
