#pragma once
// The rounding-mode sort of the standard has five values; the term language
// and every floating-point engine know four of them (RNE, RTZ, RTP, RTN) and
// decide a rounding-mode variable over those four. A satisfiable answer is
// right whatever the fifth value (its model uses one of the four), but an
// unsatisfiable one may be due to the missing value, roundNearestTiesToAway
// (RNA): `(distinct r RNE RTZ RTP RTN)` is satisfiable with r = RNA.
//
// The relaxation below is a formula that every model of the original
// formulas under five values satisfies once its fresh symbols are chosen,
// built only from the four known modes; so when it is unsatisfiable too,
// the original formulas are unsatisfiable under five values. It rests on
// one fact about rounding to nearest with ties away from zero: its result
// is the result of RNE (no tie, or a tie where even is away), of RTP (a
// tie of a positive value) or of RTN (a tie of a negative value).
//
// Each rounding-mode leaf r that is not a constant gets a Boolean "r is
// RNA". Each rounding argument that may be RNA becomes, for its one
// application, ite(is RNA, s, argument) with s a fresh mode of its own
// that the side constraint restricts to RNE, to RTP when the value rounded
// is not negative and to RTN when it is. An equality between rounding
// modes either of which may be RNA becomes a free Boolean in that case (an
// over-approximation: it also covers the reader's form of a rational
// literal under a mode variable, a chain of such equalities whose last
// branch is no faithful RNA result).
//
// A rounding-mode term anywhere else (an argument of a declared function,
// an element of an array, a function's result) is not covered: the caller
// cannot rule out the fifth value there.
#include <vector>

namespace zelk {

class TermManager;
class Term_;

struct TiesAwayRelaxation {
  // Some rounding-mode term that is not one of the four constants occurs.
  bool needed = false;
  // Every such term stands where the relaxation covers it.
  bool covered = true;
  // The relaxed formulas and their side constraints.
  std::vector<const Term_*> formulas;
};

TiesAwayRelaxation relax_for_ties_away(TermManager* tm, const std::vector<const Term_*>& formulas);

}  // namespace zelk
