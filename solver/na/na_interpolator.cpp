/*
 * Answers with a constant term found by folding the colours of a lemma's atoms into one common
 * status, and of the proof only the clause is read. Failure is an exception, so a returned term is
 * usable as it stands.
 */
#include "solver/na/na_interpolator.hpp"

#include <sstream>

#include "solver/na/axioms_provider.hpp"
#include "solver/classifiers/tclassifier.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk::na {

const Term_* Interpolator::get_interpolant(itp::TheoryAtomClassifier* c, const NaProof* proof) {
  return get_trivial_interpolant(c, proof->clause);
}

const Term_* Interpolator::get_trivial_interpolant(itp::TheoryAtomClassifier* c,
                                                   const std::vector<TheoryLit>& lits) {
  using C = itp::TheoryAtomClassifier;
  C::status s = c->classify_atom(lits.front().atom());
  for (std::size_t i = 1; i < lits.size() && s != C::UNKNOWN; ++i) {
    s = C::get_common_status(s, c->classify_atom(lits[i].atom()));
    if (s == C::AB_MIXED) throw error("uncolorable atom found in NA proof: ");
  }
  // An all-shared lemma counts with A and gives false. What reaches the throw below is a status
  // without a side, such as UNKNOWN, which also ended the loop early.
  if (s == C::B_LOCAL) return term_manager->true_term;
  if (s == C::A_LOCAL || s == C::AB_COMMON) return term_manager->false_term;
  std::ostringstream text;
  text << "uncolorable NA lemma: " << outtlitlist(term_manager, lits);
  throw error(text.str());
}

}  // namespace zelk::na
