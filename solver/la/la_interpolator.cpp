/*
 * Turns a linear arithmetic proof of inconsistency into an interpolant between an A side and a B
 * side. Leaves of the proof become summaries, equations e read as 0 <= e: an A constraint gives
 * its own row and a B constraint gives zero. Inner nodes combine the weighted summaries of their
 * children, and the list at the root is turned into a term. Lemmas, integer equality proofs and
 * branch-and-bound trees take separate routes. A request first sets the classifier, then walks the
 * proof with an explicit stack, and the cache, the owned equations and the owned coefficients last
 * only until clear_cache.
 */
#include "solver/la/la_interpolator.hpp"

#include <algorithm>
#include <optional>
#include <typeinfo>

#include "solver/la/la_itp_mapper.hpp"
#include "solver/la/la_itp_numbers.hpp"
#include "solver/la/la_proof.hpp"
#include "solver/la/la_simplification_off.hpp"
#include "solver/la/laz_proof.hpp"
#include "solver/proofs/proof.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk::la {

namespace {

using Status = itp::TheoryAtomClassifier::status;
using itp::TheoryAtomClassifier;

using itp_numbers::add;
using itp_numbers::mul;

const Term_* lit_term(TermManager* tm, TheoryLit l) {
  return l.sign() ? tm->make_not(l.atom()) : l.atom();
}

}  // namespace

Interpolator::Interpolator(TermManager* tm, Solver* solver, ItpLinearTermMapper* mapper, Mode mode,
                           bool use_floor)
    : tm_(tm),
      solver_(solver),
      mapper_(mapper),
      mode_(mode),
      use_floor_(use_floor),
      epsilon_var_(mapper->get_epsilon_var()),
      zero_constraint_(mapper->get_zero_constraint()) {}

Interpolator::~Interpolator() {
  clear_split_cache();
  clear_cache();
  proof::release(zero_proof_);
}

// Cached lists hold raw pointers into owned_ and owned_coeffs_, so all of them must go together. A
// summary supplied by a LaFakeHyp is not in owned_ and is therefore not deleted here.
void Interpolator::clear_cache() {
  for (auto& entry : cache_) delete entry.second;
  cache_.clear();
  for (Equation* e : owned_) delete e;
  owned_.clear();
  owned_coeffs_.clear();
  tight_map_.clear();
  side_conditions_.clear();
}

// Lists keep the returned pointer until clear_cache, so the container must not move its elements
// when it grows.
QNumber* Interpolator::own(const QNumber& q) {
  owned_coeffs_.push_back(q);
  return &owned_coeffs_.back();
}

TheoryLit Interpolator::to_lit(int c) {
  // Branch constraints of a branch-and-bound walk take precedence over what the mapper knows for
  // the same index.
  if (bb_flag_) {
    auto it = bb_lits_.find(c);
    if (it != bb_lits_.end()) return it->second;
  }
  return mapper_->to_lit(c);
}

LinearTerm Interpolator::linear_term(int c) {
  if (bb_flag_) {
    auto it = bb_lits_.find(c);
    if (it != bb_lits_.end()) return mapper_->make_linear(it->second);
  }
  return mapper_->linear_term(c);
}

// Gives a branch constraint a literal, so that leaves below the branch can look it up by index. A
// term 2*x1 with relation LE and constant 3 becomes 0 + 2*x1 <= 3. Any relation other than LE and
// GE leaves the default literal in the map.
void Interpolator::map_laz_bb_tlit(int c, const LinearTerm& lt) {
  const Term_* sum = tm_->make_number(0);
  for (const auto& vc : lt.equation)
    sum =
        tm_->make_plus(sum, tm_->make_times(tm_->make_number(vc.coeff), mapper_->to_term(vc.var)));
  const Term_* k = tm_->make_number(lt.constant);
  TheoryLit lit;
  if (lt.relation == LinearTerm::LE) lit = TheoryLit(tm_->make_leq(sum, k));
  if (lt.relation == LinearTerm::GE) lit = TheoryLit(tm_->make_leq(k, sum));
  auto it = bb_lits_.find(c);
  if (it != bb_lits_.end())
    it->second = lit;
  else
    bb_lits_.insert({c, lit});
}

const Term_* Interpolator::do_get_laz_bb_interpolant(laz::LaZInternalBBProof* root) {
  // The flag and the map hold for this walk only, also when it fails, so
  // no later request reads a stale branch literal for a reused index.
  struct Reset {
    Interpolator* self;
    ~Reset() {
      self->bb_flag_ = false;
      self->bb_lits_.clear();
    }
  } reset{this};
  bb_flag_ = true;
  std::map<proof::Proof*, const Term_*> done;
  std::vector<proof::Proof*> stack{root};
  while (!stack.empty()) {
    // The walk is post-order: a node stays on the stack until both children have an entry in
    // `done`. A subproof reached twice may be pushed twice, and the second copy is simply popped.
    proof::Proof* p = stack.back();
    if (done.count(p) != 0) {
      stack.pop_back();
      continue;
    }
    auto* node = dynamic_cast<laz::LaZInternalBBProof*>(p);
    if (node == nullptr) {
      stack.pop_back();
      // Each leaf is a complete request of its own that clears the cache at its start; only its
      // finished term is kept in `done`.
      done[p] = do_get_interpolant(p);
      continue;
    }
    auto i1 = done.find(node->first_proof);
    auto i2 = done.find(node->second_proof);
    if (i1 == done.end() || i2 == done.end()) {
      if (i2 == done.end()) stack.push_back(node->second_proof);
      if (i1 == done.end()) stack.push_back(node->first_proof);
      // The branch literals must be registered before the children are visited, because the leaves
      // below cite these constraints.
      map_laz_bb_tlit(node->first_constraint, node->first_term);
      map_laz_bb_tlit(node->second_constraint, node->second_term);
      continue;
    }
    stack.pop_back();
    const TheoryLit l1 = to_lit(node->first_constraint);
    const TheoryLit l2 = to_lit(node->second_constraint);
    // The direct answer for the atoms is preferred. The second query runs only when neither atom
    // has one; if just one atom is known, it decides for both.
    Status s1 =
        l1.is_undef() ? TheoryAtomClassifier::UNKNOWN : classifier_->classify_atom(l1.atom());
    Status s2 =
        l2.is_undef() ? TheoryAtomClassifier::UNKNOWN : classifier_->classify_atom(l2.atom());
    bool use_and = false;
    if (s1 == TheoryAtomClassifier::UNKNOWN && s2 == TheoryAtomClassifier::UNKNOWN) {
      if (!l1.is_undef()) s1 = classifier_->classify(l1.atom(), false);
      if (!l2.is_undef()) s2 = classifier_->classify(l2.atom(), false);
      if (s1 == TheoryAtomClassifier::UNKNOWN || s2 == TheoryAtomClassifier::UNKNOWN)
        throw error("impossible to classify BB constraint in LaZInternalBBProof");
    }
    if (s1 != TheoryAtomClassifier::UNKNOWN && s2 != TheoryAtomClassifier::UNKNOWN) {
      // A branch belonging to B needs the conjunction, since A implies the interpolant of both
      // children. A branch belonging to A needs the disjunction, since A then implies only that
      // one of them holds. Constraints that fit both sides count as B.
      if (TheoryAtomClassifier::is_B_colorable(s1) && TheoryAtomClassifier::is_B_colorable(s2)) {
        use_and = true;
      } else if (!TheoryAtomClassifier::is_A_colorable(s1) ||
                 !TheoryAtomClassifier::is_A_colorable(s2)) {
        throw error("incompatible BB constraints in LaZInternalBBProof");
      }
    } else {
      use_and = TheoryAtomClassifier::is_B_colorable(s1 != TheoryAtomClassifier::UNKNOWN ? s1 : s2);
    }
    done[p] =
        use_and ? tm_->make_and(i1->second, i2->second) : tm_->make_or(i1->second, i2->second);
  }
  return done[root];
}

Status Interpolator::classify(const Term_* atom) {
  Status s = classifier_->classify_atom(atom);
  if (s == TheoryAtomClassifier::UNKNOWN) s = classifier_->classify(atom, false);
  return s;
}

Interpolator::CoeffList* Interpolator::find_in_cache(proof::Proof* p) {
  auto it = cache_.find(p);
  return it != cache_.end() ? it->second : nullptr;
}

// Always installs a fresh list, so a pointer obtained earlier for the same node is dangling after
// this call.
Interpolator::CoeffList* Interpolator::store_in_cache(proof::Proof* p) {
  auto* list = new CoeffList();
  auto it = cache_.find(p);
  if (it != cache_.end()) {
    delete it->second;
    it->second = list;
  } else {
    cache_.insert({p, list});
  }
  return list;
}

// Entry point of a request. A branch-and-bound tree is accepted only here, at the root;
// do_get_interpolant rejects one.
const Term_* Interpolator::get_interpolant(TheoryAtomClassifier* classifier, proof::Proof* proof) {
  classifier_ = classifier;
  // Mode 2 walks with the sides exchanged and negates B's single summary;
  // the exchanged classifier lives for this request only.
  std::optional<TheoryAtomClassifier> flipped;
  // classifier_ points at the local `flipped` in this mode, so it must be reset on every exit,
  // including exceptions. `forget` is declared after `flipped` and is thus destroyed first.
  struct Forget {
    Interpolator* self;
    bool active;
    ~Forget() {
      if (active) self->classifier_ = nullptr;
    }
  } forget{this, mode_ == SINGLE_NEGATED_B};
  if (mode_ == SINGLE_NEGATED_B) {
    flipped.emplace(classifier->flip());
    classifier_ = &*flipped;
  }
  auto* bb = dynamic_cast<laz::LaZInternalBBProof*>(proof);
  const Term_* out = bb != nullptr ? do_get_laz_bb_interpolant(bb) : do_get_interpolant(proof);
  // With the sides exchanged, B implies `out` and `out` contradicts A. Hence A implies its
  // negation, and the negation contradicts B.
  return mode_ == SINGLE_NEGATED_B ? tm_->make_not(out) : out;
}

// Lemmas are clauses: their conflict literals are coloured one by one and
// the interpolant of the conflict follows from the count of A literals.
namespace {
// The literals of `conflict` cannot all hold together. A single A literal is its own interpolant.
// With two A literals and one B literal, the A literals imply the negation of the B literal, which
// is returned. Naming one B literal is enough because the callers pass at most three literals.
const Term_* lemma_interpolant(TermManager* tm, const std::vector<TheoryLit>& conflict,
                               const std::vector<bool>& is_a) {
  std::size_t n_a = 0;
  for (bool a : is_a) n_a += a ? 1 : 0;
  if (n_a == 0) return tm->true_term;
  if (n_a == conflict.size()) return tm->false_term;
  for (std::size_t i = 0; i < conflict.size(); ++i) {
    if (n_a == 1 && is_a[i]) return lit_term(tm, conflict[i]);
    if (n_a != 1 && !is_a[i]) return lit_term(tm, ~conflict[i]);
  }
  return tm->true_term;
}
}  // namespace

const Term_* Interpolator::do_get_interpolant(proof::Proof* proof) {
  TermSet b_terms;
  clear_cache();
  stack_.clear();
  if (auto* split = dynamic_cast<LaEqSplitLemma*>(proof)) {
    // The lemma says that the equality holds or one of the two inequalities fails, so the conflict
    // is the negated equality with both inequalities.
    const std::vector<TheoryLit> conflict = {
        TheoryLit(split->eq_atom, true), TheoryLit(split->leq_atom1), TheoryLit(split->leq_atom2)};
    std::vector<bool> is_a;
    for (TheoryLit l : conflict) {
      const Status s = classify(l.atom());
      if (!TheoryAtomClassifier::is_A_colorable(s) && !TheoryAtomClassifier::is_B_colorable(s))
        throw error("AB-mixed term in LaEqSplitLemma");
      // An atom that fits both sides counts as A for these lemmas, whereas proof leaves and
      // disequality splits test for B first.
      is_a.push_back(TheoryAtomClassifier::is_A_colorable(s));
    }
    return lemma_interpolant(tm_, conflict, is_a);
  }
  if (auto* bb = dynamic_cast<laz::LaZBBLemma*>(proof)) {
    std::vector<TheoryLit> conflict;
    std::vector<bool> is_a;
    for (TheoryLit l : {bb->lit1, bb->lit2, bb->lit3}) {
      if (l.is_undef()) continue;
      const Status s = classify(l.atom());
      if (!TheoryAtomClassifier::is_A_colorable(s) && !TheoryAtomClassifier::is_B_colorable(s))
        throw error("AB-mixed term in LaZBBLemma");
      // The lemma stores the literals of the clause, and the conflict consists of their negations.
      conflict.push_back(~l);
      is_a.push_back(TheoryAtomClassifier::is_A_colorable(s));
    }
    return lemma_interpolant(tm_, conflict, is_a);
  }
  if (auto* eqs = dynamic_cast<laz::LaZEqSubProof*>(proof)) {
    const Term_* out = get_interpolant_from_laz_eqproof(eqs);
    clear_cache();
    return out;
  }
  if (auto* conflict = dynamic_cast<laz::LaZConflict*>(proof)) {
    // A plain integer conflict names its constraints only: it can be
    // interpolated when one side alone is inconsistent.
    bool any_a = false, any_b = false;
    for (int c : conflict->sources) {
      const TheoryLit l = to_lit(c);
      if (l.is_undef()) throw error("unknown constraint in LaZConflict");
      const Status s = classify(l.atom());
      if (TheoryAtomClassifier::is_B_colorable(s)) {
        any_b = true;
      } else if (TheoryAtomClassifier::is_A_colorable(s)) {
        any_a = true;
      } else {
        throw error("AB-mixed term in LaZConflict");
      }
    }
    if (any_a && any_b)
      throw error("integer conflict over both sides without a certificate to interpolate");
    // If A alone is inconsistent the interpolant is false. If B alone is, true suffices.
    return any_a ? tm_->false_term : tm_->true_term;
  }
  if (dynamic_cast<laz::LaZInternalBBProof*>(proof) != nullptr)
    throw error("branch-and-bound tree below the root of a proof");
  stack_.push_back(proof);
  // Each handler either pushes the children that have no list yet and leaves its node in place, or
  // pops the node and stores its list. A node is therefore visited again once its children are
  // done, and shared nodes are computed once.
  while (!stack_.empty()) {
    proof::Proof* n = stack_.back();
    if (n != nullptr && find_in_cache(n) != nullptr) {
      stack_.pop_back();
      continue;
    }
    if (auto* comb = dynamic_cast<LaComb*>(n)) {
      handle_comb(comb, b_terms);
    } else if (auto* hyp = dynamic_cast<LaHyp*>(n)) {
      handle_hyp(hyp, b_terms);
    } else if (auto* imp = dynamic_cast<LaCombImp*>(n)) {
      handle_comb_imp(imp, b_terms);
    } else if (auto* neq = dynamic_cast<LaNeq*>(n)) {
      handle_neq(neq);
      // A disequality split gets no list of its own; it is answered at the
      // root only, and a split below the root has no meaning here.
      if (stack_.empty() || stack_.back() != n) {
        if (n != proof) throw error("disequality split below the root of a proof");
      }
    } else if (auto* fake = dynamic_cast<LaFakeHyp*>(n)) {
      handle_fakehyp(fake, b_terms);
    } else if (auto* tight = dynamic_cast<laz::LaZTighteningProof*>(n)) {
      if (use_floor_) {
        handle_tightproof_floor(tight, b_terms);
      } else {
        handle_tightproof(tight, b_terms);
      }
    } else {
      // A null child matches no cast above and ends here, so its name is taken from the base class
      // instead of dereferencing it.
      const char* name = n != nullptr ? typeid(*n).name() : typeid(proof::Proof).name();
      throw Exception(std::string("Unrecognized proof rule: ") + name, true);
    }
  }
  const Term_* result = nullptr;
  if (CoeffList* list = find_in_cache(proof)) {
    result = build_term_from_eq_list(*list);
  } else {
    // The only rule that finishes without a list is the disequality split, whose two subproofs
    // have theirs. They are joined like the children of a branch: conjunction for a B disequality,
    // disjunction for an A one.
    auto* neq = static_cast<LaNeq*>(proof);
    const Term_* t1 = build_term_from_eq_list(*find_in_cache(neq->proof1));
    const Term_* t2 = build_term_from_eq_list(*find_in_cache(neq->proof2));
    TheoryLit lit = to_lit(neq->constraint);
    if (lit.is_undef()) throw error("unmapped neq in a LaNeq rule");
    const Status s = classify(lit.atom());
    if (TheoryAtomClassifier::is_B_colorable(s)) {
      result = tm_->make_and(t1, t2);
    } else if (TheoryAtomClassifier::is_A_colorable(s)) {
      result = tm_->make_or(t1, t2);
    } else {
      throw error("AB-mixed neq in a LaNeq rule");
    }
  }
  if (!side_conditions_.empty()) {
    // B parts of tightenings over shared terms: the interpolant holds
    // where they do.
    const Term_* c = tm_->true_term;
    for (Equation* e : side_conditions_) c = tm_->make_and(c, build_leq_term(e, true));
    result = tm_->make_or(tm_->make_not(c), result);
  }
  clear_cache();
  return result;
}

// Sums the A constraints of an integer equality proof with their multipliers and turns the sum
// into an equality or a congruence over the terms B may use. Without any A constraint the result
// is true, and without any B constraint it is false.
const Term_* Interpolator::get_interpolant_from_laz_eqproof(const laz::LaZEqSubProof* p) {
  QNumber lcm_den(1);
  Equation* sum = nullptr;
  bool all_a = true;
  const std::size_t n = std::min(p->sources.size(), p->multipliers.size());
  for (std::size_t i = 0; i < n; ++i) {
    const QNumber& q = p->multipliers[i];
    // Maintains the least common multiple of the denominators, B's multipliers included. For
    // denominators 4 and 6 the gcd is 2, so the product 24 is reduced to 12.
    const QNumber den = q.get_den();
    const QNumber g = gcd(lcm_den, den);
    lcm_den = mul(lcm_den, den);
    lcm_den /= g;
    const TheoryLit lit = to_lit(p->sources[i]);
    if (lit.is_undef()) throw error("unknown constraint in LaZEqSubProof");
    if (!TheoryAtomClassifier::is_A_colorable(classify(lit.atom()))) {
      all_a = false;
      continue;
    }
    const QNumber magnitude = q.sign() < 0 ? q.neg() : q;
    // For an equation, the sign of the multiplier goes into the direction of the row and only its
    // magnitude is used as weight. The product equals the signed multiple.
    Equation* r = get_as_rhs(p->sources[i], q.sign() < 0 ? -1 : 1);
    sum = sum == nullptr ? get_comb(&magnitude, r, nullptr, get_zero())
                         : get_comb(nullptr, sum, &magnitude, r);
  }
  if (sum == nullptr) return tm_->true_term;
  if (all_a) return tm_->false_term;
  bool integral = true;
  // Only the variable coefficients are tested; the scaling then applies to the constant as well.
  // With multipliers 1/4 and 1/6, the factor 12 turns 1/4*x into 3*x.
  for (const auto& vc : *sum) integral = integral && vc.coeff.is_integer();
  if (!integral) sum->mult(lcm_den);
  return build_laz_mod_eq_term(sum);
}

// Eliminates the variables B may not use from e = 0. Over the integers their part takes exactly
// the multiples of the gcd of their coefficients, so the remaining part is fixed modulo that gcd.
// With a and b foreign to B, 4*a + 6*b + y - 5 = 0 gives ga = 2 and m = 5, hence y congruent to 1
// modulo 2.
const Term_* Interpolator::build_laz_mod_eq_term(const Equation* e) {
  const Term_* shared = nullptr;
  QNumber ga(0);
  for (const auto& vc : *e) {
    const Term_* t = mapper_->to_term(vc.var);
    if (t == nullptr) throw error("unknown variable in LA(Z) Equation");
    if (TheoryAtomClassifier::is_B_colorable(classifier_->classify(t, false))) {
      const Term_* p = tm_->make_times(tm_->make_number(vc.coeff), t);
      shared = shared == nullptr ? p : tm_->make_plus(shared, p);
    } else {
      ga = gcd(ga, vc.coeff.sign() < 0 ? vc.coeff.neg() : vc.coeff);
    }
  }
  const QNumber& k0 = e->get_const();
  // No term for B is left, so the answer is a truth value: the equation has a solution exactly
  // when the gcd divides the constant, or when the constant is zero if there are no variables.
  if (shared == nullptr) {
    if (ga == 0) return k0 == 0 ? tm_->true_term : tm_->false_term;
    QNumber q, r;
    k0.divmod(ga, q, r);
    return r == 0 ? tm_->true_term : tm_->false_term;
  }
  const QNumber m = k0.neg();
  // Without eliminated variables there is no modulus, and the plain equality remains.
  if (ga == 0) return tm_->make_equal(shared, tm_->make_number(m));
  QNumber q, r;
  m.divmod(ga, q, r);
  return tm_->make_int_modular_congruence(ga, shared, tm_->make_number(r));
}

// Records the terms occurring in B's constraints. combine_eq_coeff_lists leaves summaries apart
// when they share only such terms; variables without a term are skipped.
void Interpolator::collect_vars(TheoryLit lit, TermSet& b_terms) {
  const LinearTerm t = mapper_->make_linear(lit);
  for (const auto& vc : t.equation) {
    if (const Term_* term = mapper_->to_term(vc.var)) b_terms.insert(term);
  }
}

void Interpolator::handle_hyp(LaHyp* n, TermSet& b_terms) {
  // The zero constraint adds nothing to a sum, so it is answered before any literal is looked up
  // or classified.
  if (is_zero_constr(n->constraint)) {
    stack_.pop_back();
    store_in_cache(n)->push_back({nullptr, get_zero()});
    return;
  }
  handle_leaf(n, n->constraint, n->side, nullptr, b_terms, "unknown constraint in LaHyp",
              "AB-mixed term in LaHyp");
}

// The equation stored in the proof node serves as the summary when present; otherwise the
// constraint's own row is used, as for a plain hypothesis.
void Interpolator::handle_fakehyp(LaFakeHyp* n, TermSet& b_terms) {
  handle_leaf(n, n->constraint, n->side, n->equation, b_terms, "unknown constraint in LaFakeHyp",
              "AB-mixed term in LaFakeHyp");
}

void Interpolator::handle_leaf(proof::Proof* n, int constraint, int side, Equation* summary,
                               TermSet& b_terms, const char* unknown, const char* mixed) {
  stack_.pop_back();
  TheoryLit lit = to_lit(constraint);
  if (lit.is_undef()) throw error(unknown);
  const Status s = classify(lit.atom());
  // B is tested first, so a constraint that fits both sides contributes zero and its variables
  // count as B terms.
  if (TheoryAtomClassifier::is_B_colorable(s)) {
    collect_vars(lit, b_terms);
    store_in_cache(n)->push_back({nullptr, get_zero()});
  } else if (TheoryAtomClassifier::is_A_colorable(s)) {
    Equation* e = summary != nullptr ? summary : get_as_rhs(constraint, side);
    store_in_cache(n)->push_back({nullptr, e});
  } else {
    throw error(mixed);
  }
}

// A null coefficient stands for 1. Scaling the weights 3 and null by 2 gives 6 and 2, while the
// equations themselves stay shared and untouched.
Interpolator::CoeffList Interpolator::scaled(const CoeffList& list, const QNumber* c) {
  if (c == nullptr || *c == 1) return list;
  CoeffList out;
  out.reserve(list.size());
  for (const Pair& p : list) {
    out.push_back({p.first != nullptr ? own(mul(*c, *p.first)) : own(*c), p.second});
  }
  return out;
}

void Interpolator::handle_comb(LaComb* n, TermSet& b_terms) {
  CoeffList* l1 = find_in_cache(n->proof1);
  CoeffList* l2 = find_in_cache(n->proof2);
  // Both missing children are pushed at once and the node stays below them, so the next visit
  // finds both lists.
  if (l1 == nullptr) stack_.push_back(n->proof1);
  if (l2 == nullptr) stack_.push_back(n->proof2);
  if (l1 == nullptr || l2 == nullptr) return;
  stack_.pop_back();
  // A combination's coefficient scales every summary of its side, so a sum
  // of any shape keeps its exact A part; the children's lists stay as they
  // are for their other parents.
  const CoeffList s1 = scaled(*l1, n->coeff1);
  const CoeffList s2 = scaled(*l2, n->coeff2);
  CoeffList out;
  // The list is built completely before it is stored, so a failure on the way leaves no
  // half-filled entry in the cache.
  combine_eq_coeff_lists(s1, s2, &out, b_terms);
  *store_in_cache(n) = std::move(out);
}

void Interpolator::handle_comb_imp(LaCombImp* n, TermSet& b_terms) {
  CoeffList* l = find_in_cache(n->reason);
  if (l == nullptr) {
    stack_.push_back(n->reason);
    return;
  }
  stack_.pop_back();
  TheoryLit lit = to_lit(n->constraint);
  if (lit.is_undef()) throw error("unkonwn constraint in LaCombImp");
  const Status s = classify(lit.atom());
  Equation* e = nullptr;
  if (TheoryAtomClassifier::is_B_colorable(s)) {
    collect_vars(lit, b_terms);
    e = get_zero();
  } else if (TheoryAtomClassifier::is_A_colorable(s)) {
    // The reason is combined with the negation of the literal it implies, which turns the
    // implication into a conflict. The colour is still taken from the atom, which both polarities
    // share.
    e = get_as_rhs(mapper_->to_constraint(~lit), n->side);
  } else {
    throw error("AB-mixed term in LaCombImp");
  }
  CoeffList out;
  combine_eq_coeff_lists(CoeffList{{nullptr, e}}, *l, &out, b_terms);
  *store_in_cache(n) = std::move(out);
}

// Only schedules the two subproofs. Their lists stay separate, and do_get_interpolant joins the
// resulting terms once both exist.
void Interpolator::handle_neq(LaNeq* n) {
  const bool have1 = find_in_cache(n->proof1) != nullptr;
  const bool have2 = find_in_cache(n->proof2) != nullptr;
  if (!have1) stack_.push_back(n->proof1);
  if (!have2) stack_.push_back(n->proof2);
  if (have1 && have2) stack_.pop_back();
}

// Rewrites a constraint as a summary e with 0 <= e. Upper bounds are flipped, so 2*x1 <= 3 becomes
// -2*x1 + 3. `direction` matters only for equations and disequalities, where -1 selects the
// upper-bound reading.
Equation* Interpolator::get_as_rhs(int constraint, int direction) {
  if (is_zero_constr(constraint)) return get_zero();
  const LinearTerm t = linear_term(constraint);
  const int r = t.relation;
  const bool flip = r == LinearTerm::LT || r == LinearTerm::LE ||
                    ((r == LinearTerm::EQ || r == LinearTerm::NE) && direction == -1);
  const bool strict = r == LinearTerm::LT || r == LinearTerm::NE || r == LinearTerm::GT;
  auto* e = new Equation();
  owned_.push_back(e);
  if (t.constant != 0) e->add_const(flip ? t.constant : t.constant.neg());
  for (const auto& vc : t.equation) {
    if (vc.coeff != 0) e->add_var(flip ? vc.coeff.neg() : vc.coeff, vc.var);
  }
  // Strictness is recorded as -1 times the epsilon variable, so it is carried through sums like
  // any other term: x1 < 3 becomes -1*x1 + 3 minus epsilon.
  if (strict) e->add_var(QNumber(-1), epsilon_var_);
  return e;
}

// Returns c1*e1 + c2*e2 as a new owned equation, with null coefficients read as 1. The operands
// are never changed, because several lists may share them.
Equation* Interpolator::get_comb(const QNumber* c1, const Equation* e1, const QNumber* c2,
                                 const Equation* e2) {
  // Zero is recognised by its address. Moving it to the second place lets the other operand be
  // copied and scaled without an addition.
  if (e1 == &zero_) {
    e1 = e2;
    c1 = c2;
    e2 = &zero_;
  }
  Equation* r = e1->new_copy();
  owned_.push_back(r);
  if (c1 != nullptr) r->mult(*c1);
  if (e2 == &zero_) return r;
  add_equation(r, c2 != nullptr ? *c2 : QNumber(1), *e2);
  return r;
}

// Joins two weighted lists while keeping summaries apart as long as possible. Two summaries are
// added only when they share a variable that is not among the B terms collected so far. With
// weights 2 and 1, x1 + x2 and -2*x1 + x3 merge into 2*x2 + x3, and x1 is gone.
void Interpolator::combine_eq_coeff_lists(const CoeffList& l1, const CoeffList& l2, CoeffList* out,
                                          const TermSet& b_terms) {
  // Entries in registration order; the variable index is ordered by
  // variable, so merges and the output never depend on addresses.
  struct Entry {
    Equation* eq;
    QNumber* coeff;
    bool alive;
    bool emitted;
  };
  std::vector<Entry> entries;
  hsh::HashMap<const Equation*, std::size_t> position;
  std::map<int, std::vector<std::size_t>> by_var;
  std::vector<std::size_t> constants;
  auto enter = [&](Equation* e, QNumber* c) {
    const std::size_t id = entries.size();
    entries.push_back({e, c, true, false});
    position.insert({e, id});
    // An equation without variables cannot be found through by_var, so it is remembered separately
    // to reach the output.
    if (e->empty()) {
      constants.push_back(id);
    } else {
      for (const auto& vc : *e) by_var[vc.var].push_back(id);
    }
  };
  for (const CoeffList* l : {&l1, &l2}) {
    for (const Pair& p : *l) {
      if (p.second == &zero_) continue;
      auto it = position.find(p.second);
      if (it != position.end() && entries[it->second].alive) {
        // One summary reached through both sides counts with both weights.
        Entry& known = entries[it->second];
        const QNumber a = known.coeff != nullptr ? *known.coeff : QNumber(1);
        const QNumber b = p.first != nullptr ? *p.first : QNumber(1);
        known.coeff = own(add(a, b));
        continue;
      }
      enter(p.second, p.first);
    }
  }
  bool merged = true;
  std::vector<std::size_t> live;
  // Each merge replaces two live entries by one, so the loop ends. Passes repeat because a merged
  // summary can share a further variable with another one.
  while (merged) {
    merged = false;
    for (auto& [v, ids] : by_var) {
      // Epsilon only marks strictness and is no variable to eliminate, so sharing it forces no
      // merge.
      if (v == epsilon_var_) continue;
      live.clear();
      for (std::size_t id : ids) {
        if (entries[id].alive) live.push_back(id);
        if (live.size() == 2) break;
      }
      if (live.size() < 2) continue;
      const Term_* term = mapper_->to_term(v);
      if (term != nullptr && b_terms.find(term) != b_terms.end()) continue;
      Entry& a = entries[live[0]];
      Entry& b = entries[live[1]];
      Equation* r = get_comb(a.coeff, a.eq, b.coeff, b.eq);
      // Both flags must be set before `enter`, whose push_back can reallocate `entries` and
      // invalidate the references a and b.
      a.alive = false;
      b.alive = false;
      // The weights are already multiplied into r, so it enters with a null coefficient, meaning
      // 1.
      enter(r, nullptr);
      merged = true;
    }
  }
  auto emit = [&](std::size_t id) {
    Entry& e = entries[id];
    // An entry is listed under each of its variables; `emitted` lets it out once, at the smallest
    // of them.
    if (!e.alive || e.emitted) return;
    e.emitted = true;
    out->push_back({e.coeff, e.eq});
  };
  for (auto& [v, ids] : by_var) {
    for (std::size_t id : ids) emit(id);
  }
  for (std::size_t id : constants) emit(id);
  // The list is never left empty, which build_term_from_eq_list needs when it reads the front
  // element.
  if (out->empty()) out->push_back({nullptr, &zero_});
}

const Term_* Interpolator::build_term_from_eq_list(const CoeffList& list) {
  // In this mode each summary becomes its own conjunct. The weights are not applied, since a
  // positive factor does not change whether 0 <= e holds.
  if (mode_ == MULTIPLE_A && tight_map_.empty()) {
    const Term_* t = tm_->true_term;
    for (const Pair& p : list) t = tm_->make_and(t, build_leq_term(p.second, true));
    return t;
  }
  CoeffList work = list;
  // Otherwise the list is folded from the back into one weighted sum. The result of each step gets
  // a null coefficient, as its weights are already applied.
  while (work.size() >= 2) {
    const Pair p1 = work.back();
    work.pop_back();
    const Pair p2 = work.back();
    work.pop_back();
    work.push_back({nullptr, get_comb(p1.first, p1.second, p2.first, p2.second)});
  }
  if (!tight_map_.empty()) return build_tight_term(*work.front().second);
  return build_leq_term(work.front().second, true);
}

// Folds the list in place, so the caller's list is consumed down to one element. The result is an
// owned copy with its weight applied, which can be modified without touching a shared summary; an
// empty list gives null.
Equation* Interpolator::build_equation(CoeffList& list) {
  while (list.size() >= 2) {
    const Pair p1 = list.back();
    list.pop_back();
    const Pair p2 = list.back();
    list.pop_back();
    list.push_back({nullptr, get_comb(p1.first, p1.second, p2.first, p2.second)});
  }
  if (list.empty()) return nullptr;
  Equation* e = list.front().second->new_copy();
  owned_.push_back(e);
  if (list.front().first != nullptr) e->mult(*list.front().first);
  return e;
}

const Term_* Interpolator::build_leq_term(const Equation* e, bool as_leq) {
  const Term_* sum = nullptr;
  int eps_sign = 0;
  {
    LaSimplificationOff off(tm_);
    for (const auto& vc : *e) {
      // Epsilon never appears in the term. Only the sign of its coefficient is kept, to choose
      // between a strict and a weak comparison below.
      if (vc.var == epsilon_var_) {
        eps_sign = vc.coeff.sign();
        continue;
      }
      const Term_* p = tm_->make_times(tm_->make_number(vc.coeff), mapper_->to_term(vc.var));
      sum = sum == nullptr ? p : tm_->make_plus(sum, p);
    }
    if (e->has_const()) {
      const Term_* c = tm_->make_number(e->get_const());
      sum = sum == nullptr ? c : tm_->make_plus(sum, c);
    }
  }
  if (sum == nullptr && eps_sign == 0) return as_leq ? tm_->true_term : tm_->make_number(0);
  // With no variable but epsilon, some cases are decided at once: a lone negative epsilon fails 0
  // <= e and a lone positive one satisfies it. A constant of the same sign as epsilon leads to the
  // same answers.
  if (e->size() == 1 && e->begin()->var == epsilon_var_) {
    if (!e->has_const()) return eps_sign == -1 ? tm_->false_term : tm_->true_term;
    const int c = e->get_const().sign();
    if (c < 0 && eps_sign == -1) return tm_->false_term;
    if (c > 0 && eps_sign == 1) return tm_->true_term;
  }
  if (sum == nullptr) sum = tm_->make_number(0);
  // A negative epsilon makes the comparison strict, written as a negated weak one. For -2*x1 + 3
  // minus epsilon the result is not (-2*x1 + 3 <= 0).
  if (eps_sign == -1) return tm_->make_not(tm_->make_leq(sum, tm_->make_number(0)));
  if (as_leq) return tm_->make_leq(tm_->make_number(0), sum);
  return sum;
}

// A LinearTerm keeps its constant on the other side of the relation, so e's constant changes sign
// on the way. Adding x1 + 5 to a term with constant 3 leaves -2, and subtracting it leaves 8.
void Interpolator::add_to_linear(LinearTerm& t, const Equation& e, bool negate) const {
  for (const auto& vc : e) t.equation.add_var(negate ? vc.coeff.neg() : vc.coeff, vc.var);
  if (e.has_const())
    t.constant = negate ? add(t.constant, e.get_const()) : t.constant - e.get_const();
}

void Interpolator::sub_equation(Equation* e, const Equation& f) { add_equation(e, QNumber(-1), f); }

// Adds q*f to e in place. f must be a different equation, because add_var inserts and erases
// entries of e while f is being iterated.
void Interpolator::add_equation(Equation* e, const QNumber& q, const Equation& f) {
  for (const auto& vc : f) e->add_var(mul(q, vc.coeff), vc.var);
  if (f.has_const()) e->add_const(mul(q, f.get_const()));
}

bool Interpolator::linear_equal(const LinearTerm& t1, const LinearTerm& t2) const {
  if (t1.equation.size() != t2.equation.size() || t1.relation != t2.relation ||
      t1.constant != t2.constant)
    return false;
  // Checking one direction suffices: the sizes are equal, and a variable missing from t2 is looked
  // up as zero, which no stored nonzero coefficient matches. Multiples of the same constraint do
  // not count as equal.
  for (const auto& vc : t1.equation) {
    if (vc.coeff != t2.equation.get_coeff(vc.var)) return false;
  }
  return true;
}

std::string Interpolator::coefflist_to_str(const CoeffList& list) const {
  std::string out;
  for (const Pair& p : list) {
    out += "{ ";
    // A weight printed as <NULL> means 1, not a missing value.
    out += p.first != nullptr ? p.first->to_str() : "<NULL>";
    out += ", ";
    out += p.second->to_str(false);
    out += " }";
  }
  return out;
}

}  // namespace zelk::la
