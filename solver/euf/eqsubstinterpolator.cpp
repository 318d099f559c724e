/*
 * Tries to turn one side's literals into a formula over common terms: the side's equalities are
 * merged in a local closure, local constants are replaced by a common member of their class, and
 * the resulting literals are conjoined. Side A is tried first, then side B with the answer
 * negated. Rewriting can uncover new equalities, so the closure is rebuilt in rounds until the
 * whole conjunction is common or a round finds no new equality.
 */
#include "solver/euf/eqsubstinterpolator.hpp"

#include <algorithm>

#include "solver/euf/euf_solver.hpp"
#include "solver/classifiers/tclassifier.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk::itp {

namespace {

// Keeps numerals, then common terms, as the representatives of merged
// classes, so substitution replaces constants by the most shared term.
class EqSubstItpRootSelector : public euf::EqRootSelector {
 public:
  EqSubstItpRootSelector(TermManager* tm, TheoryAtomClassifier* c) : tm_(tm), c_(c) {}
  // On return x is the root that stays. Two nodes are compared by symbol and side when both carry
  // a term; otherwise the bigger class wins.
  void operator()(euf::EqNode*& x, euf::EqNode*& y) override {
    auto larger = [&] {
      if (y->get_root()->class_size() > x->get_root()->class_size()) std::swap(x, y);
    };
    if (x->kind() != euf::EqNode::TERM || y->kind() != euf::EqNode::TERM) return larger();
    const Term_* tx = x->get_term();
    const Term_* ty = y->get_term();
    if (tm_->is_number(tx->get_symbol(), nullptr)) return;
    if (tm_->is_number(ty->get_symbol(), nullptr)) {
      std::swap(x, y);
      return;
    }
    const bool cx = c_->classify(tx, false) == TheoryAtomClassifier::AB_COMMON;
    const bool cy = c_->classify(ty, false) == TheoryAtomClassifier::AB_COMMON;
    if (cx != cy) {
      if (cy) std::swap(x, y);
      return;
    }
    larger();
  }

 private:
  TermManager* tm_;
  TheoryAtomClassifier* c_;
};

bool occurs_in(const Term_* t, const Term_* in) {
  std::vector<const Term_*> stack{in};
  hsh::HashSet<const Term_*> seen;
  while (!stack.empty()) {
    const Term_* u = stack.back();
    stack.pop_back();
    if (u == t) return true;
    if (!seen.insert(u).second) continue;
    for (std::uint64_t i = 0; i < u->get_arity(); ++i) stack.push_back(u->get_child(i));
  }
  return false;
}

}  // namespace

bool EqSubstInterpolator::as_constant(const Term_* t) const {
  return tm_->is_constant(t->get_symbol()) || tm_->is_term_ite(t->get_symbol(), nullptr);
}

const Term_* EqSubstInterpolator::get_interpolant(const std::vector<TheoryLit>& a_lits,
                                                  const std::vector<TheoryLit>& b_lits) {
  if (const Term_* t = inline_equalities(a_lits)) return t;
  if (const Term_* t = inline_equalities(b_lits)) return tm_->make_not(t);
  return nullptr;
}

const Term_* EqSubstInterpolator::inline_equalities(const std::vector<TheoryLit>& lits) {
  const auto common = [&](const Term_* t) {
    return classifier_->classify(t, false) == TheoryAtomClassifier::AB_COMMON;
  };
  EqSubstItpRootSelector selector(tm_, classifier_);
  euf::Solver closure(tm_);
  closure.root_selector = &selector;
  closure.deduction_level = 0;
  // The equality set, in order of first appearance.
  std::vector<const Term_*> eqs;
  for (TheoryLit l : lits)
    if (!l.sign() && tm_->is_equality(l.atom()->get_symbol(), nullptr) &&
        std::find(eqs.begin(), eqs.end(), l.atom()) == eqs.end())
      eqs.push_back(l.atom());
  // This first checkpoint gives the backtrack that opens each round something to take off.
  closure.push_checkpoint();
  for (;;) {
    closure.backtrack(1);
    closure.push_checkpoint();
    bool consistent = true;
    for (const Term_* e : eqs) {
      closure.tell_atom(e);
      // The push stands left of && so that it runs for every equality, even after one has failed.
      consistent = closure.push_constraint(e, true) && consistent;
    }
    // A contradictory side implies false, which get_interpolant negates when the side is B.
    if (!consistent || !closure.check()) return tm_->false_term;
    std::vector<const Term_*> reps, from, to, equalities, members;
    closure.get_all_representatives(reps);
    // Sorting by id fixes the order of conjuncts and substitutions, whatever order the closure
    // lists them in.
    std::sort(reps.begin(), reps.end(), [](const Term_* x, const Term_* y) { return x->get_id() < y->get_id(); });
    for (const Term_* r : reps) {
      if (TermManager::sort_of(r) == tm_->bool_type || !common(r)) continue;
      members.clear();
      closure.get_congruence_class(r, members);
      std::sort(members.begin(), members.end(),
                [](const Term_* x, const Term_* y) { return x->get_id() < y->get_id(); });
      for (const Term_* t : members) {
        if (t == r) continue;
        if (common(t)) {
          equalities.push_back(tm_->make_equal(r, t));
        } else if (as_constant(t) && !occurs_in(t, r)) {
          // With x local and c common, x = c and f(x) = d become c = c and f(c) = d. A term that
          // occurs in its own replacement is left out, since substituting it would bring it back.
          from.push_back(t);
          to.push_back(r);
        }
      }
    }
    const Term_* candidate = tm_->true_term;
    for (const Term_* e : equalities) candidate = tm_->make_and(candidate, e);
    bool grew = false;
    for (TheoryLit l : lits) {
      const Term_* lit = l.sign() ? tm_->make_not(l.atom()) : l.atom();
      if (common(lit)) {
        if (candidate != nullptr) candidate = tm_->make_and(candidate, lit);
        continue;
      }
      const Term_* s = from.empty() ? lit : tm_->substitute(lit, from, to);
      // A new rewritten equality joins the closure in the next round, where it may link further
      // local constants.
      if (s != lit && tm_->is_equality(s->get_symbol(), nullptr) &&
          std::find(eqs.begin(), eqs.end(), s) == eqs.end()) {
        eqs.push_back(s);
        grew = true;
      }
      if (common(s)) {
        if (candidate != nullptr) candidate = tm_->make_and(candidate, s);
      } else {
        // A literal that stays local spoils this round's candidate, but the loop goes on to gather
        // new equalities from the rest.
        candidate = nullptr;
      }
    }
    if (candidate != nullptr) return candidate;
    if (!grew) return nullptr;
  }
}

}  // namespace zelk::itp
