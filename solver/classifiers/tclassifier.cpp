/*
 * Sorts the terms and symbols of theory lemmas into an A side and a B side, using the atom
 * classifier to decide where an atom belongs. Adding an atom or clause walks its terms and fills
 * the sides; the classify methods then answer from the sides alone. A term-level if-then-else is
 * treated as a unit: it is recorded and looked up as a term, and its inside is not visited. The
 * atom classifier's A groups must be chosen before atoms are added, since choosing them clears the
 * temporary marks set here.
 */
#include "solver/classifiers/tclassifier.hpp"

#include <algorithm>
#include <iostream>

#include "solver/dpll/dpllsolver.hpp"
#include "solver/classifiers/classifier.hpp"
#include "solver/terms/signature.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk::itp {

// The true term goes to both sides, so it classifies as common from the start.
TheoryAtomClassifier::TheoryAtomClassifier(AtomClassifier* c, bool prefer_A)
    : classifier_(c), prefer_A_(prefer_A) {
  const Term_* t = get_term_manager()->true_term;
  add_A_atom(t);
  add_B_atom(t);
}

TermManager* TheoryAtomClassifier::get_term_manager() const {
  return classifier_->get_dpll()->get_term_manager();
}

namespace {
// Membership on neither side is UNKNOWN; AB_MIXED does not arise here but from combining several
// symbols.
TheoryAtomClassifier::status status_of(bool in_a, bool in_b) {
  if (in_a && in_b) return TheoryAtomClassifier::AB_COMMON;
  if (in_a) return TheoryAtomClassifier::A_LOCAL;
  return in_b ? TheoryAtomClassifier::B_LOCAL : TheoryAtomClassifier::UNKNOWN;
}
}  // namespace

TheoryAtomClassifier::status TheoryAtomClassifier::classify_atom(const Term_* t) const {
  return status_of(a_.terms.find(t) != a_.terms.end(), b_.terms.find(t) != b_.terms.end());
}

TheoryAtomClassifier::status TheoryAtomClassifier::classify_symbol(const Symbol* s) const {
  return status_of(a_.symbols.find(s) != a_.symbols.end(), b_.symbols.find(s) != b_.symbols.end());
}

// Common is neutral, so A_LOCAL with AB_COMMON gives A_LOCAL. Opposite local sides give UNKNOWN,
// and a mixed input outweighs an unknown one.
TheoryAtomClassifier::status TheoryAtomClassifier::get_common_status(status s1, status s2) {
  if (s1 == AB_MIXED || s2 == AB_MIXED) return AB_MIXED;
  if (s1 == UNKNOWN || s2 == UNKNOWN) return UNKNOWN;
  if (s1 != AB_COMMON && s2 != AB_COMMON && s1 != s2) return UNKNOWN;
  return s1 == AB_COMMON ? s2 : s1;
}

// The names are indexed by the enum value, so their order must follow the enum.
const char* TheoryAtomClassifier::to_str(status s) {
  static const char* const kNames[] = {"A_LOCAL", "B_LOCAL", "AB_COMMON", "AB_MIXED"};
  return s >= A_LOCAL && s <= AB_MIXED ? kNames[s] : "UNKNOWN";
}

// Visits each distinct subterm of `t` once, not below a term-level
// if-then-else (which is visited itself), while `fn` answers true.
template <class Fn>
void TheoryAtomClassifier::walk(const Term_* t, Fn fn) {
  const TermManager& tm = *get_term_manager();
  stack_.clear();
  visited_.clear();
  stack_.push_back(t);
  while (!stack_.empty()) {
    const Term_* u = stack_.back();
    stack_.pop_back();
    // Marking on the pop, not on the push, lets a term sit on the stack twice while `fn` still
    // sees it once.
    if (!visited_.insert(u).second) continue;
    const bool ite = tm.is_term_ite(u->get_symbol(), nullptr);
    if (!fn(u, ite)) {
      stack_.clear();
      return;
    }
    if (ite) continue;
    for (std::uint64_t i = 0; i < u->get_arity(); ++i) stack_.push_back(u->get_child(i));
  }
}

// Starts by assuming the term fits both sides and strikes out a side for each symbol local to the
// other. For f(a, b) with a local to A and b local to B, both are struck out and the answer is
// AB_MIXED.
TheoryAtomClassifier::status TheoryAtomClassifier::classify(const Term_* t, bool interpreted_too) {
  const TermManager& tm = *get_term_manager();
  bool all_a = true, all_b = true, unknown = false;
  walk(t, [&](const Term_* u, bool ite) {
    const Symbol* s = u->get_symbol();
    status here;
    if (ite) {
      here = classify_atom(u);
    } else if (!interpreted_too && tm.is_interpreted(s)) {
      here = AB_COMMON;
    } else {
      here = classify_symbol(s);
    }
    // Sets the flag and returns false in one step, which ends the walk: one unknown symbol settles
    // the answer.
    if (here == UNKNOWN) return !(unknown = true);
    if (here == A_LOCAL) all_b = false;
    if (here == B_LOCAL) all_a = false;
    return true;
  });
  if (unknown) return UNKNOWN;
  if (all_a && all_b) return AB_COMMON;
  if (all_a) return A_LOCAL;
  return all_b ? B_LOCAL : AB_MIXED;
}

// The symbol of an if-then-else is left out, because classify looks such a term up by itself.
void TheoryAtomClassifier::do_add_term(const Term_* t, Side& side) {
  walk(t, [&](const Term_* u, bool ite) {
    side.terms.insert(u);
    if (!ite) side.symbols.insert(u->get_symbol());
    return true;
  });
}

// If the term has an engine variable, that variable is also marked as a temporary A atom, so the
// atom classifier agrees with the side chosen here.
void TheoryAtomClassifier::add_A_atom(const Term_* t) {
  do_add_term(t, a_);
  const int v = classifier_->get_dpll()->proxy_for_term(t);
  if (v != -1) classifier_->add_temporary_A_atom(v);
}

void TheoryAtomClassifier::add_B_atom(const Term_* t) {
  do_add_term(t, b_);
  const int v = classifier_->get_dpll()->proxy_for_term(t);
  if (v != -1) classifier_->add_temporary_B_atom(v);
}

void TheoryAtomClassifier::add_atom(int var) { do_add_atom(var, nullptr); }

// Recorded membership decides first and purity of the term second. An atom that fits neither side
// adds nothing; its subterms go to `collected` if the caller gave a list.
void TheoryAtomClassifier::do_add_atom(int var, std::vector<const Term_*>* collected) {
  const Term_* atom = classifier_->get_dpll()->var_term(var);
  if (atom == nullptr) return;
  const bool of_a = classifier_->atom_is_of_A(var), of_b = classifier_->atom_is_of_B(var);
  Side* side = nullptr;
  if (of_a && of_b) {
    // An atom of both sides is put on one side only, the preferred one.
    side = prefer_A_ ? &a_ : &b_;
  } else if (of_b) {
    side = &b_;
  } else if (of_a) {
    side = &a_;
  } else if (classifier_->term_is_B_pure(atom)) {
    // A B-pure atom moves to A only if A is preferred and the atom is A-pure too.
    side = prefer_A_ && classifier_->term_is_A_pure(atom) ? &a_ : &b_;
  } else if (classifier_->term_is_A_pure(atom)) {
    side = &a_;
  }
  if (side != nullptr) {
    do_add_term(atom, *side);
    return;
  }
  if (collected == nullptr) return;
  walk(atom, [&](const Term_* u, bool) {
    collected->push_back(u);
    return true;
  });
}

// Returns true only if it added terms: the atom must have two arguments, be recorded on neither
// side and be pure on neither.
bool TheoryAtomClassifier::add_mixed_interface_equality(int var) {
  if (classifier_->atom_is_of_A(var) || classifier_->atom_is_of_B(var)) return false;
  const Term_* atom = classifier_->get_dpll()->var_term(var);
  if (atom == nullptr || atom->get_arity() != 2) return false;
  if (classifier_->term_is_A_pure(atom) || classifier_->term_is_B_pure(atom)) return false;
  const Term_* x = atom->get_child(0);
  const Term_* y = atom->get_child(1);
  // For b = a with b local to B, the first argument is not A-pure, so the two are swapped: a goes
  // to A and b to B.
  if (!classifier_->term_is_A_pure(x)) std::swap(x, y);
  do_add_term(x, a_);
  do_add_term(y, b_);
  return true;
}

// Places the atoms that have a side first, then looks at the subterms left over from the others,
// so that symbols already placed are not added again.
void TheoryAtomClassifier::add_clause(const dpll::Clause& c, bool with_mixed_equalities) {
  const TermManager& tm = *get_term_manager();
  std::vector<const Term_*> collected;
  for (dpll::Lit l : c)
    if (!classifier_->is_btpoint_atom(dpll::var(l))) do_add_atom(dpll::var(l), &collected);
  // Identifier order makes the result independent of the order in which the walks met the terms.
  std::sort(collected.begin(), collected.end(),
            [](const Term_* x, const Term_* y) { return x->get_id() < y->get_id(); });
  for (const Term_* t : collected) {
    if (tm.is_term_ite(t->get_symbol(), nullptr)) {
      if (a_.terms.find(t) != a_.terms.end() || b_.terms.find(t) != b_.terms.end()) continue;
    } else {
      const Symbol* s = t->get_symbol();
      if (a_.symbols.find(s) != a_.symbols.end() || b_.symbols.find(s) != b_.symbols.end()) continue;
    }
    // Symbols that both sides use, but no placed atom has brought in, go to both and so become
    // common.
    if (classifier_->term_is_A_pure(t) && classifier_->term_is_B_pure(t)) {
      do_add_term(t, a_);
      do_add_term(t, b_);
    }
  }
  if (!with_mixed_equalities) return;
  for (dpll::Lit l : c) {
    const int v = dpll::var(l);
    const Term_* atom = classifier_->get_dpll()->var_term(v);
    // Only equalities that occur positively are split between the sides; negated ones are passed
    // over.
    if (dpll::sign(l) || atom == nullptr || classifier_->is_btpoint_atom(v)) continue;
    if (tm.is_equality(atom->get_symbol(), nullptr)) add_mixed_interface_equality(v);
  }
}

// Assigning both sides replaces what the constructor put there. The atom classifier and the
// preference carry over unswapped.
TheoryAtomClassifier TheoryAtomClassifier::flip() const {
  TheoryAtomClassifier out(classifier_, prefer_A_);
  out.a_ = b_;
  out.b_ = a_;
  return out;
}

void TheoryAtomClassifier::debug_dump() const {
  // Prints the symbols by name and returns the terms, so the caller can print them under their own
  // heading.
  auto dump = [](const Side& s) {
    std::vector<const Symbol*> syms;
    for (const Symbol* x : s.symbols) syms.push_back(x);
    std::sort(syms.begin(), syms.end(), [](const Symbol* x, const Symbol* y) {
      return std::string(x->get_name()) < y->get_name();
    });
    for (const Symbol* x : syms) std::cout << "  " << x->get_name() << "\n";
    std::vector<const Term_*> ts;
    for (const Term_* t : s.terms) ts.push_back(t);
    return ts;
  };
  auto terms = [](std::vector<const Term_*> v) {
    std::sort(v.begin(), v.end(), [](const Term_* x, const Term_* y) { return x->get_id() < y->get_id(); });
    for (const Term_* t : v) std::cout << "  <" << t->get_id() << ">  " << t->to_str() << "\n";
  };
  std::cout << "BEGIN TCLASSIFIER DUMP\n" << "SYMBOLS OF A:\n";
  auto at = dump(a_);
  std::cout << "TERMS OF A:\n";
  terms(at);
  std::cout << "\nSYMBOLS OF B:\n";
  auto bt = dump(b_);
  std::cout << "TERMS OF B:\n";
  terms(bt);
  std::cout << "END TCLASSIFIER DUMP" << std::endl;
}

}  // namespace zelk::itp
