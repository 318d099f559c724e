/*
 * Computes the interpolant of an array lemma from the colours of its atoms. get_interpolant finds
 * out the kind of proof and turns it into one atom, two atoms or a clause, and the matching
 * get_trivial_interpolant combines the atoms' statuses. If one side can hold the whole lemma the
 * answer is a constant; otherwise the literals are divided between A and B and passed to equality
 * substitution. Whatever cannot be divided ends in an exception, so a null interpolant is never
 * returned.
 */
#include "solver/arrays/array_interpolator.hpp"

#include <string>
#include <typeinfo>

#include "solver/arrays/array_proof.hpp"
#include "solver/arrays/array_solver.hpp"
#include "solver/la/la_simplification_off.hpp"
#include "solver/euf/eqsubstinterpolator.hpp"
#include "solver/classifiers/tclassifier.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk::arr {

namespace {

using Status = itp::TheoryAtomClassifier::status;
using itp::TheoryAtomClassifier;

// These two tests are strict: a status that both sides can hold passes neither of them, nor does
// one that no side can hold.
bool a_only(Status s) {
  return TheoryAtomClassifier::is_A_colorable(s) && !TheoryAtomClassifier::is_B_colorable(s);
}

bool b_only(Status s) {
  return TheoryAtomClassifier::is_B_colorable(s) && !TheoryAtomClassifier::is_A_colorable(s);
}

}  // namespace

itp::TheoryAtomClassifier::status Interpolator::status_of(itp::TheoryAtomClassifier* c,
                                                         const Term_* atom) const {
  return c->classify_atom(atom);
}

const Term_* Interpolator::get_interpolant(itp::TheoryAtomClassifier* c, const LemmaProof* proof) {
  if (proof == nullptr) throw std::bad_typeid();
  if (const auto* w = dynamic_cast<const WriteProof*>(proof)) {
    const Term_* read;
    {
      // The read of a write at its own index would fold to the element,
      // and the atom to classify is the lemma's, not its simplified form.
      la::LaSimplificationOff off(mgr_);
      read = make_read(mgr_, w->write, w->index);
    }
    // For write(a, i, e) this gives the atom read(write(a, i, e), i) = e, child 2 being the
    // written element. Only the read is built with simplification off, as the guard ends with its
    // block.
    const Term_* eq = make_same(mgr_, read, w->write->get_child(2));
    return get_trivial_interpolant(c, eq, nullptr);
  }
  if (const auto* k = dynamic_cast<const ConstProof*>(proof)) {
    return get_trivial_interpolant(c, k->e1, k->e2);
  }
  if (const auto* r = dynamic_cast<const RoWProof*>(proof)) {
    return get_trivial_interpolant(c, r->lits);
  }
  if (dynamic_cast<const ExtProof*>(proof) != nullptr) {
    throw error("unsupported proof type arr::ExtProof");
  }
  const char* name = typeid(*proof).name();
  // Some compilers put a '*' before the names of types local to one translation unit; it is
  // skipped to keep the message readable.
  if (*name == '*') ++name;
  throw error(std::string("unknown proof type: ") + name);
}

const Term_* Interpolator::get_trivial_interpolant(itp::TheoryAtomClassifier* c,
                                                   const std::vector<TheoryLit>& clause) {
  // `front` needs a clause that is not empty. With a single literal the loop does not run and that
  // literal's status alone decides.
  Status s = status_of(c, clause.front().atom());
  bool settled = true;
  for (std::size_t i = 1; i < clause.size(); ++i) {
    s = TheoryAtomClassifier::get_common_status(s, status_of(c, clause[i].atom()));
    if (s == TheoryAtomClassifier::AB_MIXED) throw error("uncolorable atom found in Array proof");
    if (s == TheoryAtomClassifier::UNKNOWN) {
      // UNKNOWN means that no common status was found, so folding stops and the literals are
      // sorted one by one below.
      settled = false;
      break;
    }
  }
  if (settled) {
    // If A holds the whole conflict, A alone is contradictory and implies false; if B holds it,
    // true is enough, as B needs no help. For shared atoms either constant would do, and false is
    // the choice.
    if (s == TheoryAtomClassifier::A_LOCAL || s == TheoryAtomClassifier::AB_COMMON)
      return mgr_->false_term;
    if (s == TheoryAtomClassifier::B_LOCAL) return mgr_->true_term;
  }
  // The lemma's conflict is the conjunction of its negated literals.
  std::vector<TheoryLit> a_lits, b_lits;
  // Each literal must belong to exactly one side. For the clause (x or ~y), with x in A and y in
  // B, the lists become {~x} and {y}.
  for (TheoryLit l : clause) {
    const Status ls = status_of(c, l.atom());
    if (a_only(ls)) {
      a_lits.push_back(~l);
    } else if (b_only(ls)) {
      b_lits.push_back(~l);
    } else {
      throw error("uncolorable Array proof");
    }
  }
  const Term_* out = itp::EqSubstInterpolator(mgr_, c).get_interpolant(a_lits, b_lits);
  if (out == nullptr) throw error("uncolorable Array proof");
  return out;
}

const Term_* Interpolator::get_trivial_interpolant(itp::TheoryAtomClassifier* c,
                                                   const Term_* atom1, const Term_* atom2) {
  const Status s1 = status_of(c, atom1);
  Status s = s1;
  // Without a second atom the first one's status stands for the lemma.
  if (atom2 != nullptr) s = TheoryAtomClassifier::get_common_status(s1, status_of(c, atom2));
  switch (s) {
    case TheoryAtomClassifier::A_LOCAL:
    case TheoryAtomClassifier::AB_COMMON:
      return mgr_->false_term;
    case TheoryAtomClassifier::B_LOCAL:
      return mgr_->true_term;
    case TheoryAtomClassifier::AB_MIXED:
      throw error("uncolorable atom found in Array proof");
    default:
      break;
  }
  // A lone atom has nothing to be divided into, so without a common colour it goes straight to the
  // final throw.
  if (atom2 != nullptr) {
    std::vector<TheoryLit> a_lits, b_lits;
    bool placed = true;
    for (const Term_* atom : {atom1, atom2}) {
      const Status as = status_of(c, atom);
      if (a_only(as)) {
        a_lits.push_back(TheoryLit(atom));
      } else if (b_only(as)) {
        b_lits.push_back(TheoryLit(atom));
      } else {
        placed = false;
      }
    }
    // Substitution needs a literal on each side, so with two atoms exactly one must have gone to A
    // and one to B. A null result is not returned but falls through to the throw.
    if (placed && !a_lits.empty() && !b_lits.empty()) {
      const Term_* out = itp::EqSubstInterpolator(mgr_, c).get_interpolant(a_lits, b_lits);
      if (out != nullptr) return out;
    }
  }
  throw error("uncolored atom found in Array proof");
}

}  // namespace zelk::arr
