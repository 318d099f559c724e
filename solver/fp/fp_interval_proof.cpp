/*
 * Builds resolution proofs for the interval search and prints them. Bounds are first turned into
 * one canonical literal form, lemmas are made of those literals and shared through a cache, and
 * each conflict analysis gathers links in chain_ and markings_. The calls run in a fixed order:
 * begin_proof, the add_ calls, end_proof, which folds the links into current_, then any
 * notify_redundant, and last set_proof or set_unsat_proof, which moves the result out. Counts are
 * kept by hand: a new node starts with one, and that count moves along with the pointer unless
 * keep() adds another.
 */
#include "solver/fp/fp_interval_proof.hpp"

#include <algorithm>
#include <iostream>
#include <sstream>

#include "solver/base/ieee_float.hpp"
#include "solver/base/qnumber.hpp"
#include "solver/euf/euf_proof.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk {
namespace fp {

namespace {

// The IEEE value a floating-point numeral holds.
IEEEFloat numeral_value(const TermManager* tm, const Term_* numeral) {
  QNumber bits;
  tm->is_number(numeral->get_symbol(), &bits);
  unsigned long e = 0, m = 0;
  tm->is_fp_type(TermManager::sort_of(numeral), &e, &m);
  return IEEEFloat::from_bits(bits, IEEEFloat::format(e, m));
}

void indent_by(std::ostream& out, int indent) {
  for (int i = 0; i < indent; ++i) out << ' ';
}

std::string lit_text(const FpBoundLit& l, bool terms) { return terms ? l.to_term_str() : l.to_str(); }

}  // namespace

// ---- Bound literals ----------------------------------------------------------

TheoryLit FpBoundLit::to_lit(TermManager* tm) const {
  // For a plain literal the word already carries the sign in bit 0, so negated() must not be
  // applied a second time.
  if (term == nullptr) return TheoryLit::from_word(data);
  const Term_* numeral = data_term();
  IEEEFloat v = numeral_value(tm, numeral);
  const IEEEFloat::format f = v.get_format();
  const Term_* atom;
  if (v.is_nan()) {
    atom = tm->true_term;
  } else if (v.is_zero()) {
    const Term_* zero = tm->make_fp_bits_number(QNumber(0), f.e, f.m);
    // "+0 <= t" is true for both zeros and false for NaN, which is exactly "t >= -0" in the bound
    // order; only a bound at +0 needs the extra conjunct.
    atom = tm->make_fp_le(zero, term);
    if (!v.get_sign()) {
      // fp.leq treats the zeros as equal, so +0 excludes -0 by name.
      IEEEFloat minus(f, IEEEFloat::ROUND_NEAREST_EVEN);
      minus.self_zero(true);
      const Term_* minus_zero = tm->make_fp_bits_number(minus.get_bits(), f.e, f.m);
      atom = tm->make_and(atom, tm->make_not(tm->make_equal(term, minus_zero)));
    }
  } else {
    // fp.leq is false when the term is NaN, which agrees with NaN being the lowest value of the
    // bound order.
    atom = tm->make_fp_le(numeral, term);
  }
  // The sign covers the whole atom, so a negated bound at +0 negates the conjunction and lets -0
  // back in.
  return TheoryLit(atom, negated());
}

namespace {

// The one text of a literal, by ids or by the terms' own texts.
std::string bound_lit_text(const FpBoundLit& l, bool terms) {
  std::ostringstream out;
  auto name = [terms](const Term_* t) { return terms ? t->to_str() : std::to_string(t->get_id()); };
  if (l.term != nullptr) {
    if (!terms && l.negated()) out << "~";
    // With term texts the relation itself carries the negation of a bound, so "~" is left out
    // there; plain literals use "~" in both modes.
    const char* rel = terms && l.negated() ? " < " : " >= ";
    out << "[" << name(l.term) << rel << name(l.data_term()) << "]";
  } else if (l.data == tlit_Undef.word()) {
    out << "tlit_Undef";
  } else {
    if (l.negated()) out << "~";
    out << name(l.data_term());
  }
  return out.str();
}

}  // namespace

std::string FpBoundLit::to_str() const { return bound_lit_text(*this, false); }

std::string FpBoundLit::to_term_str() const { return bound_lit_text(*this, true); }

// ---- Nodes -------------------------------------------------------------------

void FpIntervalProof::debug_dump_rec(std::ostream& out, int indent, bool terms) const {
  (void)out;
  (void)indent;
  (void)terms;
}

// Node kinds that do not override debug_dump_rec, such as the rounding ones, yield just the line
// break.
void FpIntervalProof::debug_dump(bool terms) const {
  debug_dump_rec(std::cout, 0, terms);
  std::cout << "\n" << std::flush;
}

void FpIntervalHyp::debug_dump_rec(std::ostream& out, int indent, bool terms) const {
  indent_by(out, indent);
  out << "(HYP " << lit_text(FpBoundLit::of_theory_lit(lit), terms) << ")";
}

void FpIntervalLemma::debug_dump_rec(std::ostream& out, int indent, bool terms) const {
  indent_by(out, indent);
  out << "(LEMMA";
  // The first literal alone decides the tag: a lemma built from a constraint starts with that
  // constraint's plain literal, one built from two bounds starts with a bound.
  if (!lits.empty() && lits.front().term != nullptr) out << "-BOUNDS";
  for (const FpBoundLit& l : lits) out << " " << lit_text(l, terms);
  out << ")";
}

// Gives back one count per pointer held, so a node used by two steps is released twice.
FpIntervalRes::~FpIntervalRes() {
  proof::release(first);
  for (Step& s : steps) proof::release(s.second);
}

// Prints the DAG as a tree: a shared node is written again at each use, so the text can be far
// larger than the proof. Each pivot stands before the proof it is resolved with.
void FpIntervalRes::debug_dump_rec(std::ostream& out, int indent, bool terms) const {
  indent_by(out, indent);
  out << "(RES\n";
  first->debug_dump_rec(out, indent + 1, terms);
  for (const Step& s : steps) {
    out << " " << lit_text(s.first, terms) << "\n";
    s.second->debug_dump_rec(out, indent + 1, terms);
  }
  out << ")";
}

FpIntervalSymbolicRounding::~FpIntervalSymbolicRounding() { proof::release(proof); }

// Only the equality proof is released; the solver pointer is left alone.
FpRoundingEqProof::~FpRoundingEqProof() { proof::release(eq_proof); }

// ---- Proof manager -------------------------------------------------------------

bool FpIntervalProofManager::Lemma_lt::operator()(const FpBoundLit& a, const FpBoundLit& b) const {
  if (a.negated() != b.negated()) return a.negated();
  // Also covers two plain literals, whose terms are both null; they are then ordered by atom id.
  if (a.term == b.term) return a.data_term()->get_id() < b.data_term()->get_id();
  if (a.term == nullptr) return true;
  if (b.term == nullptr) return false;
  return a.term->get_id() < b.term->get_id();
}

// Hashes by term ids, not addresses, so the cache's layout repeats.
std::uint64_t FpIntervalProofManager::Lemma_hash::operator()(const FpIntervalLemma* l) const {
  // The mix depends on the order of the literals, as Lemma_eq does. A cached lemma's literals must
  // not change, or lookups would miss it.
  std::uint64_t h = 0;
  for (const FpBoundLit& x : l->lits) {
    std::uint64_t data = (x.data_term()->get_id() << 1) | static_cast<std::uint64_t>(x.negated());
    std::uint64_t term = x.term == nullptr ? 0 : x.term->get_id() << 32;
    h ^= (h << 6) + (h >> 2) + data + term;
  }
  return h;
}

bool FpIntervalProofManager::Lemma_eq::operator()(const FpIntervalLemma* a,
                                                  const FpIntervalLemma* b) const {
  // Comparing pointers is enough because equal numerals are the same term. The same literals in
  // another order count as a different lemma.
  return a->lits == b->lits;
}

FpIntervalProofManager::FpIntervalProofManager(TermManager* tm, FpIntervalDomain* d)
    : manager_(tm), domain_(d) {}

FpIntervalProofManager::~FpIntervalProofManager() {
  proof::release(unsat_proof_);
  proof::release(current_);
  for (auto& entry : proofs_) proof::release(entry.second);
  // Links of an analysis that never reached end_proof still hold counts.
  for (Link& l : chain_) proof::release(l.second);
  for (auto& entry : markings_)
    for (Link& l : entry.second) proof::release(l.second);
  std::vector<FpIntervalLemma*> lemmas;
  for (FpIntervalLemma* l : lemma_cache_) lemmas.push_back(l);
  // The set hashes lemmas by content, so it is emptied before any lemma can be freed.
  lemma_cache_.clear();
  for (FpIntervalLemma* l : lemmas) l->release();
}

const Term_* FpIntervalProofManager::numeral_of(const IEEEFloat& v) {
  const IEEEFloat::format f = v.get_format();
  return manager_->make_fp_bits_number(v.get_bits(), f.e, f.m);
}

// Bit 0 of the result is not simply `negated`: an upper bound is itself written as a negation, so
// for it the two flips cancel.
FpBoundLit FpIntervalProofManager::make_pivot_lit(const FpBoundElement* const& e, bool negated) {
  std::uintptr_t neg = negated ? 1 : 0;
  if (e->is_lower()) {
    // The negation is stored in the numeral's address, which relies on bit 0 of a term pointer
    // being zero.
    return FpBoundLit(e->term(), reinterpret_cast<std::uintptr_t>(numeral_of(e->value)) ^ neg);
  }
  IEEEFloat above = e->value;
  if (above.is_inf() && !above.get_sign()) {
    // "t <= +inf" holds for every value; one step above +inf would wrap to
    // a NaN pattern, so it is written as "t >= NaN", which also always holds.
    above.self_nan();
    return FpBoundLit(e->term(), reinterpret_cast<std::uintptr_t>(numeral_of(above)) ^ neg);
  }
  above.packed_next(true);
  // For "t <= v" with v' just above v, negated = false gives bit 1 ^ 0 = 1, "~(t >= v')", and
  // negated = true gives 1 ^ 1 = 0, plain "t >= v'".
  return FpBoundLit(e->term(), reinterpret_cast<std::uintptr_t>(numeral_of(above)) ^ 1 ^ neg);
}

FpIntervalRes* FpIntervalProofManager::new_res(FpIntervalProof* first, FpBoundLit pivot,
                                               FpIntervalProof* proof) {
  return new FpIntervalRes(first, {FpIntervalRes::Step(pivot, proof)});
}

// Takes over `fresh` and returns the shared lemma with one count for the caller. The count a lemma
// is born with belongs to the cache and is released in the destructor.
FpIntervalLemma* FpIntervalProofManager::cached(FpIntervalLemma* fresh) {
  auto found = lemma_cache_.find(fresh);
  FpIntervalLemma* l = fresh;
  if (found != lemma_cache_.end()) {
    // No one else has seen `fresh` yet, so it can be deleted directly instead of released.
    delete fresh;
    l = *found;
  } else {
    lemma_cache_.insert(fresh);
  }
  l->keep();
  return l;
}

FpIntervalLemma* FpIntervalProofManager::new_tlemma(const FpBoundElement* const& p,
                                                    const FpBoundElement* const& q) {
  // The order is fixed as premise, then conclusion, and not by Lemma_lt; the check sorts its own
  // copy.
  return cached(new FpIntervalLemma({make_pivot_lit(p, true), make_pivot_lit(q, false)}));
}

FpIntervalLemma* FpIntervalProofManager::new_tlemma(const FpBoundElement* const& concl,
                                                    const std::vector<const FpBoundElement*>& premises,
                                                    const FpTLitConstraint* c) {
  std::vector<FpBoundLit> lits;
  lits.reserve(premises.size() + 2);
  lits.push_back(FpBoundLit::of_theory_lit(~c->lit));
  for (const FpBoundElement* p : premises) lits.push_back(make_pivot_lit(p, true));
  // Bottom has no literal. Without one the lemma says that the constraint and premises contradict
  // each other; two premises give three literals then, and four with a real conclusion.
  if (concl != domain_->bottom()) lits.push_back(make_pivot_lit(concl, false));
  // Sorting makes the same premises in another order hit the same cache entry. The constraint's
  // literal stays in front, where the dump looks to choose its tag.
  std::sort(lits.begin() + 1, lits.end(), Lemma_lt());
  return cached(new FpIntervalLemma(std::move(lits)));
}

void FpIntervalProofManager::set_proof(const FpConstraint& c) {
  FpIntervalProof* p;
  if (const auto* t = c.as_lit()) {
    p = new FpIntervalHyp(t->lit);
  } else {
    // A learnt constraint takes current_ together with its count, so this call has to follow the
    // end_proof that derived it.
    p = current_;
    current_ = nullptr;
  }
  auto found = proofs_.find(&c);
  if (found != proofs_.end()) {
    // Proofs are keyed by the constraint's address; a second proof for the same address replaces
    // the first, whose count is given back.
    proof::release(found->second);
    found->second = p;
  } else {
    proofs_[&c] = p;
  }
}

// The pointer is borrowed: a caller that stores it in a node must call keep() first, as
// add_res_proof does.
FpIntervalProof* FpIntervalProofManager::get_proof(const FpConstraint* c) const {
  auto found = proofs_.find(c);
  return found == proofs_.end() ? nullptr : found->second;
}

void FpIntervalProofManager::begin_proof() {
  // Links left from an abandoned analysis own counts; a completed one
  // leaves nothing here.
  for (Link& l : chain_) proof::release(l.second);
  chain_.clear();
  for (auto& entry : markings_)
    for (Link& l : entry.second) proof::release(l.second);
  markings_.clear();
  // This set holds no counts; the cache keeps its lemmas alive.
  marking_lemmas_.clear();
  current_ = nullptr;
}

// Appends the link that resolves away `deduced`. A literal reason gives a lemma resolved with its
// hypothesis, leaving the negated premises and L(deduced). A learnt reason reuses its stored
// proof, weakened when that proves `resolved` rather than `deduced`.
void FpIntervalProofManager::add_res_proof(std::size_t pos, const FpBoundElement* const& resolved,
                                           const FpBoundElement* const& deduced,
                                           const FpConstraint* reason,
                                           const std::vector<const FpBoundElement*>& premises) {
  const bool to_bottom = deduced == domain_->bottom();
  FpBoundLit pivot = to_bottom ? boundlit_Undef : make_pivot_lit(deduced, false);
  FpIntervalProof* proof;
  if (const auto* t = reason != nullptr ? reason->as_lit() : nullptr) {
    FpIntervalLemma* lemma = new_tlemma(deduced, premises, t);
    FpIntervalProof* hyp = get_proof(reason);
    hyp->keep();
    proof = new_res(lemma, FpBoundLit::of_theory_lit(t->lit), hyp);
  } else {
    proof = get_proof(reason);
    proof->keep();
    if (!to_bottom) {
      FpBoundLit was = make_pivot_lit(resolved, false);
      // Resolving on L(resolved) swaps it for L(deduced). When both are the same literal the lemma
      // would hold a literal and its complement, which the check rejects as a step.
      if (was != pivot) proof = new_res(new_tlemma(resolved, deduced), was, proof);
    }
  }
  auto found = markings_.find(pos);
  if (found != markings_.end()) {
    // Weakenings at this position go first: each swaps ~L(q) in the clause for ~L(p), which the
    // link added below may then resolve. Their counts move into chain_, so erasing the entry
    // releases nothing.
    for (Link& l : found->second) chain_.push_back(l);
    markings_.erase(pos);
  }
  chain_.emplace_back(pivot, proof);
}

void FpIntervalProofManager::add_marking_proof(std::size_t pos, const FpBoundElement* const& p,
                                               const FpBoundElement* const& q) {
  FpBoundLit lp = make_pivot_lit(p, false);
  FpBoundLit lq = make_pivot_lit(q, false);
  // Weakening a bound to itself would give a tautology, so no link is made.
  if (lp == lq) return;
  FpIntervalLemma* lemma = new_tlemma(p, q);
  // Equal lemmas are one cached object, so comparing pointers finds repeats across positions. A
  // repeat is dropped and the count just received is given back.
  if (!marking_lemmas_.insert(lemma).second) {
    lemma->release();
    return;
  }
  markings_[pos].emplace_back(lq, lemma);
}

void FpIntervalProofManager::end_proof() {
  proof::release(current_);
  current_ = nullptr;
  // Weakenings of positions that were never resolved, by position so the
  // chain repeats.
  std::vector<std::size_t> positions;
  for (const auto& entry : markings_) positions.push_back(entry.first);
  std::sort(positions.begin(), positions.end());
  for (std::size_t pos : positions)
    for (Link& l : markings_[pos]) chain_.push_back(l);
  markings_.clear();
  if (chain_.empty()) return;
  if (chain_.size() == 1) {
    // A lone link needs no resolution, so its proof becomes the result itself.
    current_ = chain_.front().second;
  } else {
    // The first link supplies the starting clause and its pivot is never read, which is why a
    // conflict may carry boundlit_Undef. Three links thus become `first` and two steps.
    std::vector<FpIntervalRes::Step> steps(chain_.begin() + 1, chain_.end());
    current_ = new FpIntervalRes(chain_.front().second, std::move(steps));
  }
  // The counts now belong to current_, so the links are dropped without release.
  chain_.clear();
}

FpIntervalProof* FpIntervalProofManager::notify_redundant(const FpBoundElement* const& p,
                                                          const FpBoundElement* const& q) {
  const FpBoundLit pivot = make_pivot_lit(p, false);
  FpIntervalLemma* lemma = new_tlemma(p, q);
  // The lemma holds ~L(p) and the current clause L(p), so the result has L(q) in its place: with p
  // as "t >= 3" and q as "t >= 1", [t >= 3, t >= 1] shrinks to [t >= 1]. The old derivation's
  // count moves into the new node, so end_proof must have left one.
  current_ = new_res(lemma, pivot, current_);
  return current_;
}

// Moves the finished derivation out of current_; the manager keeps the count and the returned
// pointer is borrowed.
FpIntervalProof* FpIntervalProofManager::set_unsat_proof() {
  proof::release(unsat_proof_);
  unsat_proof_ = current_;
  current_ = nullptr;
  return unsat_proof_;
}

void FpIntervalProofManager::debug_dump_proof(FpIntervalProof* p, std::ostream& out, int indent) {
  p->debug_dump_rec(out, indent, false);
}

void FpIntervalProofManager::debug_dump_proof(FpIntervalProof* p) {
  std::cout << "BEGIN PROOF\n";
  debug_dump_proof(p, std::cout, 0);
  std::cout << "\nEND PROOF\n" << std::flush;
}

}  // namespace fp
}  // namespace zelk
