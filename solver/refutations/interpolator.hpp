#pragma once
// Craig interpolants from the SAT engine's refutation proof.
//
// The refutation is walked bottom-up and every node gets a partial
// interpolant: an input clause a projection of its literals, a resolution
// step a combination of its premises' partial interpolants chosen by the
// colour of the pivot, a theory lemma the interpolant its theory computes.
// The root's partial interpolant is the interpolant. Three systems differ
// only in how a variable shared by A and B is coloured: McMillan's (B),
// the symmetric one (both) and inverse McMillan (A).
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "solver/base/exception.hpp"
#include "solver/base/hashtable.hpp"
#include "solver/dpll/clause.hpp"
#include "solver/terms/term.hpp"

namespace zelk {

class DpllSolver;
class TermManager;
class TheoryManager;

namespace proof {
class Proof;
}
namespace dpll::proof {
class ClauseHyp;
class BooleanResolutionChain;
class TheoryLemma;
class TheoryProof;
}  // namespace dpll::proof

namespace itp {

class AtomClassifier;
class EqItpMap;
class TheoryAtomClassifier;

class Interpolator {
 public:
  class error : public Exception {
   public:
    explicit error(const std::string& msg) : Exception(msg, true) {}
  };

  enum Color { COLOR_NONE = 0, COLOR_A = 1, COLOR_B = 2, COLOR_AB = 3 };
  enum Algorithm { MCMILLAN = 0, SYMMETRIC = 1, MCMILLAN_PRIME = 2 };

  Interpolator(DpllSolver* solver, TheoryManager* theory_manager, AtomClassifier* classifier);

  // The interpolant of the refutation `root` under the classifier's current
  // A groups. The caller keeps the proof alive during the call.
  const Term_* get_interpolant(proof::Proof* root, Algorithm algorithm);

  Color color(int var) const;
  Color color_mcmillan(int var) const;
  Color color_symmetric(int var) const;
  Color color_mcmillan_prime(int var) const;
  static bool leq(Color c1, Color c2) { return c1 == c2 || c1 == COLOR_NONE || c2 == COLOR_AB; }
  const Term_* get_projection(const dpll::proof::ClauseHyp* hyp, Color c);

  // Aids for checking partial interpolants by hand; nothing in the solver
  // calls them.
  using LitSet = hsh::HashSet<dpll::Lit>;
  static LitSet get_lit_set(const dpll::Clause& c);
  // The clause `chain` proves, from the sets `map` holds for its premises
  // (a premise without a set counts as empty and gets one).
  static LitSet get_resolution(const dpll::proof::BooleanResolutionChain* chain,
                               hsh::HashMap<proof::Proof*, LitSet>& map);
  // The literals in ascending code, a negative one with "~", each followed
  // by a blank, on standard output.
  static void dump_lit_set(const LitSet& set);
  // The clause as a formula: false joined with each literal's term in
  // order.
  const Term_* get_term(const dpll::Clause& c) const;
  // The conjunctions (from true) of the A clauses and of the B clauses among
  // the clause hypotheses below `chain`, each visited once.
  std::pair<const Term_*, const Term_*> get_AB(dpll::proof::BooleanResolutionChain* chain) const;
  // Writes the two benchmarks that are unsatisfiable when `itp` is a
  // partial interpolant of the clause `map` holds for `chain`, given the
  // A clauses `a` and the B clauses `b` below it: A and not (I or C_A) to
  // "res_a.NNNN.smt", B and I and not C_B to "res_b.NNNN.smt", numbered
  // from 1 across the process, in the working directory.
  void debug_dump_res_check(const Term_* a, const Term_* b,
                            dpll::proof::BooleanResolutionChain* chain,
                            hsh::HashMap<proof::Proof*, LitSet>& map, const Term_* itp);
  static void debug_dump_contra_check(dpll::proof::TheoryLemma* lemma, const Term_* itp) {
    (void)lemma;
    (void)itp;
  }

 private:
  const Term_* literal_term(dpll::Lit l) const;
  const Term_* hyp_interpolant(const dpll::proof::ClauseHyp* hyp);
  const Term_* chain_interpolant(const dpll::proof::BooleanResolutionChain* chain);
  const Term_* lemma_interpolant(proof::Proof* lemma);
  // Raises the cardinality checker's refusal when a clause of its in the
  // refutation mixes the sides.
  void refuse_mixed_cardinality_clauses(proof::Proof* root);
  const Term_* cached(proof::Proof* p) const;
  std::pair<const Term_*, const Term_*> ab_below(proof::Proof* root) const;
  // A variable no group holds and that labels no backtrack point.
  bool ungrouped(int var) const;
  // The interpolant of a subproof of resolutions on mixed atoms, its
  // lemmas split over the equalities that mix the sides.
  const Term_* get_ie_local_interpolant(dpll::proof::BooleanResolutionChain* root);
  // The case split of a mixed equality and the two lemmas proving its
  // inequalities, taken together (see the .cpp).
  struct JoinedSplit {
    const Term_* eq = nullptr;
    // halves[i] proves leq[i].
    const Term_* leq[2] = {nullptr, nullptr};
    dpll::proof::TheoryLemma* halves[2] = {nullptr, nullptr};
  };
  using JoinedSplits = std::map<dpll::proof::TheoryLemma*, JoinedSplit>;
  // Records the case splits of `chain` that can be joined with their
  // halves; `skipped` gets the steps of the halves.
  // A chain with the chains along its start taken in: the first clause
  // that is no chain, and every step in order.
  struct FlatChain {
    proof::Proof* start = nullptr;
    std::vector<std::pair<dpll::Lit, proof::Proof*>> steps;
  };
  bool find_joined_case_split(const FlatChain& chain, JoinedSplits& joined,
                              std::vector<std::size_t>& skipped);
  std::pair<const Term_*, const Term_*> joined_split_interpolants(
      dpll::proof::TheoryLemma* split, const JoinedSplit& js, EqItpMap& map,
      std::vector<dpll::proof::TheoryProof*>& held);

  DpllSolver* solver_;
  TheoryManager* theory_manager_;
  AtomClassifier* classifier_;
  TermManager* tm_;
  Algorithm algorithm_ = MCMILLAN;
  hsh::HashMap<proof::Proof*, const Term_*> cache_;
};

// The system the option "dpll.interpolation_mode" names: 1 symmetric,
// 2 inverse McMillan, anything else McMillan's.
Interpolator::Algorithm interpolation_algorithm(int mode);

}  // namespace itp
}  // namespace zelk
