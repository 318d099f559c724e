#pragma once
// Interpolation of one lazy bit-vector conflict at the bit level.
//
// The conflict's A literals and B literals are bit-blasted again into a
// private SAT engine that logs proofs, each side in its own interpolation
// group and with circuits of its own, so that the only variables both
// groups use are bits of the leaves (variables, reads, applications) the
// two sides share. McMillan's system over the engine's refutation gives a
// propositional interpolant over those bits; each bit becomes a one-bit
// extract of its leaf, and the result is a conjunction of one-bit
// equalities over the query's own terms. Conjuncts the B literals are
// refuted without are dropped (A implies every subset of them), so the
// interpolant keeps only the bits B needs.
#include <utility>
#include <vector>

#include "solver/base/configuration.hpp"
#include "solver/base/hashtable.hpp"
#include "solver/terms/term.hpp"
#include "solver/terms/theory_lit.hpp"

namespace zelk {

class Logger;
class TermManager;

namespace proof {
class Proof;
}
namespace dpll::proof {
class ClauseHyp;
}
namespace itp {
class AtomClassifier;
class TheoryAtomClassifier;
}  // namespace itp

namespace bv {
namespace lazy {

class AtomMap;
class BvProof;

class BitInterpolator {
 public:
  // The solver's atom map is not read: every circuit is built anew in the
  // private engine. The circuits follow the solver's bit-vector `settings`
  // (division by zero above all); without them they are the hardware ones.
  BitInterpolator(TermManager* tm, AtomMap* map, bool proof_simplification,
                  Configuration::Theory::Bv* settings = nullptr);
  BitInterpolator(const BitInterpolator&) = delete;
  BitInterpolator& operator=(const BitInterpolator&) = delete;

  void set_logger(Logger* l) { logger_ = l; }
  const Term_* get_interpolant(itp::TheoryAtomClassifier* classifier, BvProof* proof);

  // Parts of the computation, open for the tests.
  const Term_* get_bit_interpolant(proof::Proof* refutation);
  const Term_* make_global(dpll::proof::ClauseHyp* hyp);
  const Term_* find_in_cache(proof::Proof* p) const;
  void extract_toplevel_conjuncts(const Term_* t, std::vector<const Term_*>& out);
  // Drops conjuncts the B literals are refuted without.
  void prune_conjuncts(const std::vector<TheoryLit>& b_lits, std::vector<const Term_*>& conjuncts);

 private:
  // Whether a variable of the private engine occurs in a B group.
  bool on_B_side(int var) const;
  // The simplified top-level conjuncts of the refutation's interpolant.
  void bit_conjuncts(proof::Proof* refutation, std::vector<const Term_*>& out);
  const Term_* conjunction_of(const std::vector<const Term_*>& conjuncts);
  void collect_leaves(const Term_* atom, std::vector<const Term_*>& leaves);
  void log_lit(TheoryLit l, const char* side);

  TermManager* tm_;
  itp::AtomClassifier* classifier_ = nullptr;
  bool proof_simplification_;
  Configuration::Theory::Bv* settings_;
  hsh::HashMap<int, std::pair<const Term_*, int>> bit_map_;
  hsh::HashMap<proof::Proof*, const Term_*> partial_;
  std::vector<bool> visit_marks_;
  hsh::HashSet<const Term_*> seen_;
  std::vector<const Term_*> work_;
  Logger* logger_ = nullptr;
};

}  // namespace lazy
}  // namespace bv
}  // namespace zelk
