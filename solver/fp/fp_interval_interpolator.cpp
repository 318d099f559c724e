/*
 * Turns a refutation into a formula separating side A from side B. A request first picks out the
 * rounding-mode proofs, which have their own treatment; the others may try equality substitution
 * and then go through colouring and a bottom-up pass. Colouring must come first, because the
 * handlers of that pass look up the colour of each hypothesis, lemma literal and pivot and throw
 * when one is absent. The cache serves two purposes, visited marks during a walk and partial
 * interpolants during the pass, so it is cleared between them. The colours outlive the request,
 * and the check dump relies on them.
 */
#include "solver/fp/fp_interval_interpolator.hpp"

#include <atomic>

#include "solver/euf/euf_interpolator.hpp"
#include "solver/euf/eqsubstinterpolator.hpp"
#include "solver/classifiers/tclassifier.hpp"
#include "solver/terms/interface_eq_simplifier.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk {
namespace fp {

namespace {

using Tac = itp::TheoryAtomClassifier;

// Check dumps of one process never share a number.
std::atomic<unsigned> dump_counter{1};

}  // namespace

std::uint64_t FpIntervalInterpolator::BoundKeyHash::operator()(const BoundKey& k) const {
  // Without a term there is no id to mix in, so the value alone is the hash.
  if (k.var == nullptr) return k.value;
  return (k.var->get_id() << 32) + k.value;
}

FpIntervalInterpolator::FpIntervalInterpolator(TermManager* tm, bool inline_eqs,
                                               Algorithm algorithm)
    : tm_(tm), inline_eqs_(inline_eqs), algorithm_(algorithm) {}

FpIntervalInterpolator::Algorithm FpIntervalInterpolator::algorithm_of(int mode) {
  if (mode == 4 || mode == 5) return INVERSE_MCMILLAN;
  if (mode == 2 || mode == 3) return SYMMETRIC;
  return MCMILLAN;
}

// ---- Colours ---------------------------------------------------------------

FpIntervalInterpolator::Color FpIntervalInterpolator::read(Color stored, bool node) const {
  // Colours are stored independently of the system and only AB is reinterpreted here. A shared
  // literal reads as B under McMillan, as A under inverse McMillan, and stays AB under the
  // symmetric system. A proof node must take one side, so there the symmetric system reads it as
  // B.
  if (stored != AB) return stored;
  switch (algorithm_) {
    case MCMILLAN:
      return B;
    case SYMMETRIC:
      return node ? B : AB;
    case INVERSE_MCMILLAN:
      return A;
  }
  return AB;
}

// Stored by atom, so a literal and its negation share one colour. Only hypotheses fill this table:
// a theory literal used in a lemma or as a pivot needs a hypothesis on its atom under the same
// root, or this throws.
FpIntervalInterpolator::Color FpIntervalInterpolator::color(TheoryLit l) const {
  auto it = lit_colors_.find(l.atom());
  if (it == lit_colors_.end()) throw error("uncolored lit");
  return read(it->second, false);
}

FpIntervalInterpolator::Color FpIntervalInterpolator::color(const FpBoundLit& b) const {
  // A bound without a term wraps a theory literal, whose colour is kept in the other table.
  if (b.term == nullptr) return color(b.to_lit(tm_));
  auto it = bound_colors_.find(key_of(b));
  if (it == bound_colors_.end()) throw error("uncolored bound");
  return read(it->second, false);
}

FpIntervalInterpolator::Color FpIntervalInterpolator::color(FpIntervalProof* p) const {
  auto it = proof_colors_.find(p);
  if (it == proof_colors_.end()) throw error("uncolored proof");
  return read(it->second, true);
}

FpIntervalInterpolator::BoundKey FpIntervalInterpolator::key_of(const FpBoundLit& b) {
  // The lowest bit of data is dropped, so values 8 and 9 on one term give the same key and hence
  // the same colour.
  return BoundKey{b.term, b.data & ~std::uintptr_t{1}};
}

const Term_* FpIntervalInterpolator::term_of(TheoryLit l) const {
  return l.sign() ? tm_->make_not(l.atom()) : l.atom();
}

// Null means either that the node was never reached or that walk merely marked it; both count as
// not yet computed.
const Term_* FpIntervalInterpolator::find_in_cache(FpIntervalProof* p) const {
  auto it = itp_cache_.find(p);
  return it == itp_cache_.end() ? nullptr : it->second;
}

// Resolution steps are expanded here and at_node receives only the other nodes. The stack reverses
// the pushes: a chain with first F and steps S1, S2, all leaves, is visited as S2, S1, F. Nodes
// already in the cache are skipped, so a full walk needs it cleared beforehand.
template <class Fn>
void FpIntervalInterpolator::walk(FpIntervalProof* root, Fn&& at_node) {
  to_process_.clear();
  to_process_.push_back(root);
  while (!to_process_.empty()) {
    FpIntervalProof* p = to_process_.back();
    to_process_.pop_back();
    if (!itp_cache_.insert({p, nullptr}).second) continue;
    if (auto* r = dynamic_cast<FpIntervalRes*>(p)) {
      to_process_.push_back(r->first);
      for (const FpIntervalRes::Step& s : r->steps) to_process_.push_back(s.second);
      continue;
    }
    at_node(p);
  }
}

// ---- Requests --------------------------------------------------------------

const Term_* FpIntervalInterpolator::get_interpolant(itp::TheoryAtomClassifier* classifier,
                                                     FpIntervalProof* root) {
  itp_cache_.clear();
  to_process_.clear();
  lit_colors_.clear();
  bound_colors_.clear();
  proof_colors_.clear();
  classifier_ = classifier;

  // This conflict rests on a single rounding variable, so one side owns it whole. If the variable
  // is local to A, A alone is contradictory and the interpolant is false; otherwise the conflict
  // is charged to B and the interpolant is true.
  if (auto* rl = dynamic_cast<FpRoundingLemma*>(root)) {
    const Tac::status s = classifier_->classify(rl->var, false);
    if (s == Tac::A_LOCAL) return tm_->false_term;
    if (s == Tac::B_LOCAL || s == Tac::AB_COMMON) return tm_->true_term;
    throw error("uncolorable rounding variable");
  }
  if (auto* sr = dynamic_cast<FpIntervalSymbolicRounding*>(root)) {
    const Term_* i = do_get_interpolant(sr->proof);
    std::vector<const Term_*> from, to;
    for (const Term_* eq : sr->atoms) {
      const Term_* x = eq->get_child(0);
      const Term_* y = eq->get_child(1);
      const Symbol* s = x->get_symbol();
      const bool x_is_mode = tm_->is_fprounding_even(s) || tm_->is_fprounding_zero(s) ||
                             tm_->is_fprounding_plus_inf(s) || tm_->is_fprounding_minus_inf(s);
      // The mode constant may stand on either side of the equation: both m = even and even = m put
      // m in from and even in to, at the same index.
      from.push_back(x_is_mode ? y : x);
      to.push_back(x_is_mode ? x : y);
    }
    return tm_->substitute(i, from, to);
  }
  if (auto* re = dynamic_cast<FpRoundingEqProof*>(root)) return rounding_eq_interpolant(re);
  return do_get_interpolant(root);
}

const Term_* FpIntervalInterpolator::rounding_eq_interpolant(FpRoundingEqProof* p) {
  // Built on the first use and kept across requests; four modes give six unordered pairs.
  if (rounding_eqs_.empty()) {
    const Term_* even = tm_->make_fprounding_even();
    const Term_* zero = tm_->make_fprounding_zero();
    const Term_* plus = tm_->make_fprounding_plus_inf();
    const Term_* minus = tm_->make_fprounding_minus_inf();
    const Term_* pairs[6][2] = {{even, zero}, {even, plus}, {even, minus},
                                {zero, plus}, {zero, minus}, {plus, minus}};
    for (const auto& pr : pairs) rounding_eqs_.push_back(make_interface_equality(tm_, pr[0], pr[1]));
  }
  // The modes are distinct in every part, so their equalities are common.
  for (const Term_* eq : rounding_eqs_) {
    // Repeated on each request, because the caller may pass a different classifier every time.
    classifier_->add_A_atom(eq);
    classifier_->add_B_atom(eq);
  }
  euf::Interpolator inner(tm_);
  return inner.get_interpolant(classifier_, p->eq_proof);
}

const Term_* FpIntervalInterpolator::do_get_interpolant(FpIntervalProof* root) {
  if (inline_eqs_) {
    // Null means that substitution found no interpolant, and the proof itself is then
    // interpolated.
    if (const Term_* r = get_eq_interpolant(root)) return r;
  }
  assign_colors(root);
  itp_cache_.clear();
  to_process_.clear();
  to_process_.push_back(root);
  for (;;) {
    if (to_process_.empty()) return find_in_cache(root);
    // A node used by several chains can be on the stack more than once; copies whose result is
    // already known are dropped. The emptiness test inside the loop keeps back() from being called
    // on an empty stack.
    while (find_in_cache(to_process_.back()) != nullptr) {
      to_process_.pop_back();
      if (to_process_.empty()) return find_in_cache(root);
    }
    FpIntervalProof* p = to_process_.back();
    if (auto* h = dynamic_cast<FpIntervalHyp*>(p)) {
      handle_hyp(h);
    } else if (auto* l = dynamic_cast<FpIntervalLemma*>(p)) {
      handle_lemma(l);
    } else if (auto* r = dynamic_cast<FpIntervalRes*>(p)) {
      // A chain stays on the stack until all its antecedents have results, so it is handled once
      // to push them and again to combine them.
      handle_res(r);
    } else {
      throw error("unknown proof step");
    }
  }
}

const Term_* FpIntervalInterpolator::get_eq_interpolant(FpIntervalProof* root) {
  itp::EqSubstInterpolator inner(tm_, classifier_);
  std::vector<TheoryLit> a_lits, b_lits;
  itp_cache_.clear();
  walk(root, [&](FpIntervalProof* p) {
    auto* h = dynamic_cast<FpIntervalHyp*>(p);
    if (h == nullptr) return;
    const Tac::status s = classifier_->classify_atom(h->lit.atom());
    if (s == Tac::A_LOCAL) {
      a_lits.push_back(h->lit);
      proof_colors_[p] = A;
    } else if (s == Tac::B_LOCAL) {
      b_lits.push_back(h->lit);
      proof_colors_[p] = B;
    } else {
      // Each hypothesis has to belong to exactly one side here; a shared one throws and does not
      // fall back to the proof walk.
      throw error("bad status hyp");
    }
  });
  itp_cache_.clear();
  const Term_* r = inner.get_interpolant(a_lits, b_lits);
  // On success the colours stay, since the check dump reads them for the hypotheses; on failure
  // assign_colors starts from an empty table.
  if (r == nullptr) proof_colors_.clear();
  return r;
}

void FpIntervalInterpolator::assign_colors(FpIntervalProof* root) {
  itp_cache_.clear();
  walk(root, [&](FpIntervalProof* p) {
    if (auto* h = dynamic_cast<FpIntervalHyp*>(p)) {
      const Term_* a = h->lit.atom();
      Color node;
      // A hypothesis gets two colours: the node's from classify_atom and the literal's from
      // classify. A literal local to one side must sit on a node of that side, while a shared
      // literal may sit on a node of either.
      switch (classifier_->classify_atom(a)) {
        case Tac::A_LOCAL: node = A; break;
        case Tac::B_LOCAL: node = B; break;
        case Tac::AB_COMMON: node = AB; break;
        default: throw error("unclassifiable hyp");
      }
      proof_colors_[p] = node;
      Color lit;
      switch (classifier_->classify(a, false)) {
        case Tac::A_LOCAL:
          if (node != A) throw error("mismatch between hyp and lit color");
          lit = A;
          break;
        case Tac::B_LOCAL:
          if (node != B) throw error("mismatch between hyp and lit color");
          lit = B;
          break;
        case Tac::AB_COMMON: lit = AB; break;
        default: throw error("uncolorable atom in hyp");
      }
      lit_colors_[a] = lit;
      return;
    }
    auto* l = dynamic_cast<FpIntervalLemma*>(p);
    // A lemma without literals gets no colour, and handle_lemma would throw on it.
    if (l == nullptr || l->lits.empty()) return;
    const FpBoundLit& first = l->lits.front();
    // A lemma led by its theory literal takes its colour from that atom; the
    // atom's own colour comes from the hypothesis on it.
    const bool plain_first = first.term == nullptr;
    const Tac::status s = plain_first ? classifier_->classify_atom(first.to_lit(tm_).atom())
                                      : classifier_->classify(first.to_lit(tm_).atom(), false);
    Color c;
    switch (s) {
      case Tac::A_LOCAL: c = A; break;
      case Tac::B_LOCAL: c = B; break;
      case Tac::AB_COMMON: c = AB; break;
      default: throw error("uncolorable atom in lemma");
    }
    proof_colors_[p] = c;
    // A leading theory literal is skipped, as its term is null and its colour is looked up by
    // atom.
    for (std::size_t k = plain_first ? 1 : 0; k < l->lits.size(); ++k) {
      const FpBoundLit& b = l->lits[k];
      Color bc;
      switch (classifier_->classify(b.term, false)) {
        case Tac::B_LOCAL:
          if (c == A) throw error("mixed lemma");
          bc = B;
          break;
        case Tac::A_LOCAL:
          if (c == B) throw error("mixed lemma");
          bc = A;
          break;
        case Tac::AB_COMMON: bc = AB; break;
        default: throw error("uncolorable bound in lemma");
      }
      // The classifier is asked about the term alone, so a bound met again in another lemma is
      // given the same colour.
      bound_colors_[key_of(b)] = bc;
    }
  });
}

// ---- Partial interpolants --------------------------------------------------

void FpIntervalInterpolator::handle_hyp(FpIntervalHyp* h) {
  to_process_.pop_back();
  const Color c = color(static_cast<FpIntervalProof*>(h));
  const Color k = color(h->lit);
  const Term_* i;
  if (c == A) {
    // An A hypothesis passes on its literal unless that literal reads as A. For a shared p
    // asserted by A, McMillan reads p as B and the result is p; inverse McMillan reads it as A and
    // the result is false.
    i = k == A ? tm_->false_term : term_of(h->lit);
  } else if (c == B) {
    // The mirror case yields the negated literal, or true when the literal reads as B. A negative
    // literal gives its bare atom, which avoids a double negation.
    i = k == B ? tm_->true_term : h->lit.sign() ? h->lit.atom() : tm_->make_not(h->lit.atom());
  } else {
    throw error("bad color for hyp");
  }
  store_in_cache(h, i);
}

void FpIntervalInterpolator::handle_lemma(FpIntervalLemma* l) {
  to_process_.pop_back();
  const Color c = color(static_cast<FpIntervalProof*>(l));
  if (c == AB) throw error("bad color for lemma");
  // False is neutral for the disjunction, so a lemma contributing no literal yields false on side
  // A and, after the negation below, true on side B.
  const Term_* i = tm_->false_term;
  for (const FpBoundLit& b : l->lits) {
    const Color k = color(b);
    if (k != A && k != B && k != AB) throw error("bad status for literal in lemma");
    // Literals that read as the lemma's own side are left out. With a local to A and s shared, an
    // A lemma over a and s gives s under McMillan, where s reads as B.
    const bool include = c == A ? k != A : k != B;
    if (include) i = tm_->make_or(i, term_of(b.to_lit(tm_)));
  }
  if (c != A) i = tm_->make_not(i);
  store_in_cache(l, i);
}

void FpIntervalInterpolator::handle_res(FpIntervalRes* r) {
  bool missing = false;
  if (find_in_cache(r->first) == nullptr) {
    to_process_.push_back(r->first);
    missing = true;
  }
  for (const FpIntervalRes::Step& s : r->steps) {
    if (find_in_cache(s.second) == nullptr) {
      to_process_.push_back(s.second);
      missing = true;
    }
  }
  // The antecedents just pushed lie above r and are finished first. Popping before this return
  // would lose the chain.
  if (missing) return;
  to_process_.pop_back();
  const Term_* i = find_in_cache(r->first);
  // Steps fold from left to right, each pivot's colour choosing the connective. Starting from i0,
  // a B pivot with j1 and then an A pivot with j2 give (i0 and j1) or j2, so the order of steps
  // matters.
  for (const FpIntervalRes::Step& s : r->steps) {
    const Term_* j = find_in_cache(s.second);
    switch (color(s.first)) {
      case B:
        i = tm_->make_and(i, j);
        break;
      case A:
        i = tm_->make_or(i, j);
        break;
      // Reached only under the symmetric system, as the others read AB as one side. The formula
      // selects by q: where q is false it amounts to i, where q is true to j.
      case AB: {
        const Term_* q = term_of(s.first.complement().to_lit(tm_));
        const Term_* nq = tm_->make_not(q);
        const Term_* left = tm_->make_or(q, i);
        const Term_* right = tm_->make_or(nq, j);
        i = tm_->make_and(left, right);
        break;
      }
      default:
        throw error("bad status for pivot");
    }
  }
  store_in_cache(r, i);
}

// ---- Diagnostics -----------------------------------------------------------

void FpIntervalInterpolator::debug_dump_interpolation_check(FpIntervalProof* root,
                                                            const Term_* itp,
                                                            const CheckWriter& write) {
  itp_cache_.clear();
  to_process_.clear();
  const Term_* a = tm_->true_term;
  const Term_* b = tm_->true_term;
  walk(root, [&](FpIntervalProof* p) {
    auto* h = dynamic_cast<FpIntervalHyp*>(p);
    if (h == nullptr) return;
    // Colours come from the last request, so that request must have been on this root. A shared
    // hypothesis is read as one side and enters only that side's formula: A for inverse McMillan,
    // B for the other two.
    const Color c = color(p);
    if (c == A) {
      a = tm_->make_and(a, term_of(h->lit));
    } else if (c == B) {
      b = tm_->make_and(b, term_of(h->lit));
    } else {
      throw error("bad status hyp");
    }
  });
  // One number is taken per call and used in both names, so the first call produces
  // a_impl_itp_1.smt2 and b_and__itp_1.smt2.
  const unsigned n = dump_counter.fetch_add(1);
  const Term_* not_itp = tm_->make_not(itp);
  const Term_* a_impl = tm_->make_and(a, not_itp);
  const Term_* b_and = tm_->make_and(b, itp);
  write("a_impl_itp_" + std::to_string(n) + ".smt2", a_impl, true);
  write("b_and__itp_" + std::to_string(n) + ".smt2", b_and, true);
}

void FpIntervalInterpolator::debug_dump_interpolation_query(FpIntervalProof* root,
                                                            const QueryWriter& write) {
  // Before the first request no side is known.
  if (classifier_ == nullptr) return;
  std::vector<TheoryLit> a_lits, b_lits;
  walk(root, [&](FpIntervalProof* p) {
    auto* h = dynamic_cast<FpIntervalHyp*>(p);
    if (h == nullptr) return;
    const Tac::status s = classifier_->classify_atom(h->lit.atom());
    if (s != Tac::A_LOCAL && s != Tac::B_LOCAL && s != Tac::AB_COMMON) throw error("bad status hyp");
    // The two tests are not exclusive: a shared hypothesis passes both and lands in both lists.
    // The classifier is asked directly, so the chosen system has no influence here.
    if (s != Tac::B_LOCAL) a_lits.push_back(h->lit);
    if (s != Tac::A_LOCAL) b_lits.push_back(h->lit);
  });
  write(a_lits, b_lits);
}

}  // namespace fp
}  // namespace zelk
