#pragma once
// Interpolation of lazy bit-vector conflicts: the front and its equality
// substitution.
//
// A conflict of the lazy bit-vector solver is a conjunction of literals that
// bit-vector semantics refutes. The front tries up to three strategies in an
// order fixed by its mode: equality substitution (cheap, and exact when the
// conflict is an equality chain), the encoding into linear integer
// arithmetic (compact interpolants over values), and interpolation at the
// bit level, which always answers and so comes last. A strategy that finds
// nothing answers null and the next one runs.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "solver/base/configuration.hpp"
#include "solver/base/exception.hpp"
#include "solver/base/logger.hpp"
#include "solver/bv/itp_environment.hpp"
#include "solver/terms/term.hpp"
#include "solver/terms/theory_lit.hpp"

namespace zelk {

class TermManager;

namespace proof {
class Proof;
}
namespace itp {
class EqItpMap;
class TheoryAtomClassifier;
}  // namespace itp

namespace bv {
namespace lazy {

class AtomMap;
class BitInterpolator;
class BvProof;
class LiaInterpolator;

// Splits a conflict's literals by side and hands them to the generic
// equality-substitution interpolator.
class EqSubstInterpolator {
 public:
  explicit EqSubstInterpolator(TermManager* tm) : tm_(tm) {}
  void set_logger(Logger* l) { logger_ = l; }
  const Term_* get_interpolant(itp::TheoryAtomClassifier* classifier, BvProof* proof);
  // A literal whose atom both sides know goes to B.
  void partition(BvProof* proof, std::vector<TheoryLit>& a_lits, std::vector<TheoryLit>& b_lits);

 private:
  TermManager* tm_;
  Logger* logger_ = nullptr;
  itp::TheoryAtomClassifier* classifier_ = nullptr;
};

class Interpolator {
 public:
  class error : public Exception {
   public:
    explicit error(const std::string& msg) : Exception(msg, true) {}
  };

  // The strategies tried, in order; the option's numbering differs (see
  // mode_of_option).
  enum Mode {
    EQSUBST_LIA_BITS = 0,
    LIA_EQSUBST_BITS = 1,
    EQSUBST_BITS = 2,
    LIA_BITS = 3,
    BITS_ONLY = 4,
  };
  // Option value 1 to 4 gives LIA_BITS, BITS_ONLY, LIA_EQSUBST_BITS,
  // EQSUBST_BITS; anything else the default order.
  static Mode mode_of_option(int value);

  // The integer road runs its solvers from `environments`; without a
  // factory it is left out. `settings` are the solver's bit-vector settings:
  // the bit road's circuits must read division by zero as the solver does.
  Interpolator(TermManager* tm, AtomMap* atom_map, Mode mode, bool proof_simplification,
               ItpEnvironmentFactory environments, Configuration::Theory::Bv* settings = nullptr);
  ~Interpolator();
  Interpolator(const Interpolator&) = delete;
  Interpolator& operator=(const Interpolator&) = delete;

  void set_logger(Logger* l);
  Mode mode() const { return mode_; }
  bool has_lia() const { return lia_ != nullptr; }
  bool has_eqsubst() const { return eqsubst_ != nullptr; }

  const Term_* get_interpolant(itp::TheoryAtomClassifier* classifier, BvProof* proof);
  // A new conflict without AB-mixed interface equalities (each positive one
  // becomes its two halves through the common term); the second proof is
  // always null.
  std::pair<proof::Proof*, proof::Proof*> split_mixed_proof(itp::TheoryAtomClassifier* classifier,
                                                            BvProof* proof, itp::EqItpMap& eq_map);

  // Diagnostics: each hands `write` (file name, formula, whether it is a
  // satisfiability check) its formulas; the caller decides where, if
  // anywhere, they are written. The query is the whole conflict; the check
  // is A with the negated interpolant and B with the interpolant, both of
  // which a correct interpolant makes unsatisfiable.
  using Writer = std::function<void(const std::string&, const Term_*, bool)>;
  void dump_interpolation_problem(itp::TheoryAtomClassifier* classifier, BvProof* proof,
                                  const Writer& write);
  void dump_interpolation_check(itp::TheoryAtomClassifier* classifier, BvProof* proof,
                                const Term_* interpolant, const Writer& write);

 private:
  // A and B of a conflict as conjunctions; throws on a literal of neither
  // side.
  std::pair<const Term_*, const Term_*> sides(itp::TheoryAtomClassifier* classifier,
                                              BvProof* proof);

  TermManager* tm_;
  std::unique_ptr<BitInterpolator> bits_;
  std::unique_ptr<LiaInterpolator> lia_;
  std::unique_ptr<EqSubstInterpolator> eqsubst_;
  Logger own_logger_;
  Logger* logger_ = nullptr;
  Mode mode_;
};

// "Bad classification for lit " with the literal and the status name.
[[noreturn]] void throw_bad_classification(TermManager* tm, TheoryLit l, int status);

}  // namespace lazy
}  // namespace bv
}  // namespace zelk
