/*
 * Decides floating-point atoms by handing bit-vector encodings of them to an inner solver. Told
 * atoms wait in a queue until a backtrack point or a complete check encodes them, and assumed
 * literals and interface equalities wait on a trail until that check replays them. The replay
 * fills a map from inner literals back to trail literals, which conflict extraction reads, so a
 * conflict must be fetched before the next complete check. Its proof is built in the same step and
 * handed over afterwards. The encoder's cache links both sides: atoms, interface terms and model
 * values are all looked up through it, and retractions and pops must shrink it in step with the
 * inner solver.
 */
#include "solver/fp/fp_lazy_solver.hpp"

#include "solver/base/logger.hpp"
#include "solver/bv/lazy_bv_solver.hpp"
#include "solver/fp/fp_lazy_interpolator.hpp"
#include "solver/fp/fp_solver_helpers.hpp"
#include "solver/proofs/externalproof.hpp"
#include "solver/proofs/theory_combination_chain.hpp"
#include "solver/proofs/theory_proof.hpp"
#include "solver/simplification/std_term_simplifier.hpp"
#include "solver/terms/interface_eq_simplifier.hpp"
#include "solver/terms/term_printing.hpp"

namespace zelk {
namespace fp {

namespace {

bool is_fp_or_rounding(const TermManager& tm, const Term_* t) {
  const Type* s = TermManager::sort_of(t);
  return s == tm.fprounding_type || tm.is_fp_type(s, nullptr, nullptr);
}

}  // namespace

FpBvLazySolver::FpBvLazySolver(Configuration::Theory::Fp* options, TermManager* tm)
    : TheorySolver(tm), options_(options) {
  // The simplifier is attached before the encoder and the inner solver are made, so every term
  // they build in the private manager goes through it.
  simplifier_ = std::make_unique<StdTermSimplifier>(&private_tm_);
  private_tm_.simplifier = simplifier_.get();
  private_tm_.simplification_enabled = true;
  encoder_ = std::make_unique<FpBvEncoder>(tm, &private_tm_, options);
  inner_ = std::make_unique<bv::lazy::LazyBVSolverInterface>(&options->bv, &private_tm_);
  inner_->set_handle_boolean_connectives(true);
  inner_->set_logger(logger, "FP");
  encoder_->set_logger(logger);
}

// Encoder and inner solver both work on the private manager, so they go before its simplifier
// does. The equalities on eq_trail_ are this solver's own copies; eq_map_ points at the same
// objects and must not destroy them again.
FpBvLazySolver::~FpBvLazySolver() {
  proof::release(conflict_proof_);
  if (conflict_eq_ != nullptr) conflict_eq_->destroy();
  inner_.reset();
  for (TheoryEq* eq : eq_trail_) eq->destroy();
  encoder_.reset();
  // The private manager outlives this body; it must not call into the
  // simplifier destroyed before it.
  private_tm_.simplifier = nullptr;
  simplifier_.reset();
}

bool FpBvLazySolver::tracing() const {
  return logger->get_verbosity() >= 4 && logger->section_enabled("FP");
}

void FpBvLazySolver::set_logger(Logger* l) {
  TheorySolver::set_logger(l);
  inner_->set_logger(l, "FP");
  encoder_->set_logger(l);
}

void FpBvLazySolver::set_termination_test(const TerminationTest* t) {
  TheorySolver::set_termination_test(t);
  inner_->set_termination_test(t);
  encoder_->set_termination_test(t);
}

bool FpBvLazySolver::proofs_on() const { return options_->theory->config->proof_generation; }

bool FpBvLazySolver::should_handle(const Term_* atom) const {
  return fp::should_handle(term_manager, atom);
}

bool FpBvLazySolver::is_alien(const Term_* t) { return fp::is_alien(term_manager, t); }

// ---- Atoms ----------------------------------------------------------------------

std::pair<bool, bool> FpBvLazySolver::tell_atom(const Term_* atom) {
  // An accepted atom is only queued here; tell_pending encodes it later.
  const bool take = should_handle(atom);
  if (tracing()) {
    (*logger)("FP") << loglevel(4) << "FP:BV - tell_atom: " << atom->to_shallow_str() << endlog;
    if (!take)
      (*logger)("FP") << loglevel(4) << "FP:BV - don't have to handle this!: "
                      << TermManager::sort_of(atom)->to_str() << endlog;
  }
  if (!take) return {false, false};
  // Runs before anything is recorded, so when it throws, the queue and last_told_ are unchanged.
  refuse_shared_words(atom);
  last_told_ = atom;
  pending_.push_back(atom);
  return {true, true};
}

// A bit-vector term inside a floating-point atom (a conversion from a word,
// or a word made from floating point) would become an unconstrained constant
// of the private manager: the bit-vector solver decides the same term over
// bits of its own, and only the combination of the eager engines can tie the
// two. Such an atom is refused rather than decided wrongly.
void FpBvLazySolver::refuse_shared_words(const Term_* atom) {
  if (const Term_* t = shared_words_.find(term_manager, atom))
    throw TheorySolver::error(
        "floating-point mode 0 cannot share bit-vector terms with the bit-vector solver: " +
        t->to_shallow_str());
}

// Folds the constraints into one term, so that retract_atom has a single formula to take back.
// With constraints c and d the result is and(and(true, c), d), up to simplification.
const Term_* FpBvLazySolver::tell_side_constraints() {
  if (side_.empty()) return nullptr;
  const Term_* s = private_tm_.true_term;
  for (const Term_* c : side_) s = private_tm_.make_and(s, c);
  inner_->tell_unlabeled_atom(s);
  return s;
}

// Leaves in bv_atoms_ what retract_atom needs to undo the telling: the encoding as key, and the
// side conjunction, or null when there was none.
void FpBvLazySolver::do_tell_atom(const Term_* atom) {
  side_.clear();
  const Term_* b = encoder_->get_bv_encoding(atom, &side_);
  inner_->tell_atom(b);
  const Term_* s = tell_side_constraints();
  bv_atoms_[b] = {atom, s};
}

void FpBvLazySolver::tell_pending() {
  while (!pending_.empty()) {
    const Term_* a = pending_.front();
    pending_.pop_front();
    // A queued atom can already have an encoding, for instance when it was told twice; telling it
    // again would be redundant.
    if (encoder_->get_cached(a) == nullptr) do_tell_atom(a);
  }
}

// Handles an atom in either state, encoded or still queued; the encoded part undoes do_tell_atom
// in reverse, side constraints first and then the atom.
void FpBvLazySolver::retract_atom(const Term_* atom) {
  if (tracing())
    (*logger)("FP") << loglevel(4) << "FP:BV - retract_atom: " << atom->to_shallow_str() << endlog;
  if (const Term_* b = encoder_->get_cached(atom)) {
    auto it = bv_atoms_.find(b);
    if (it != bv_atoms_.end()) {
      if (it->second.second != nullptr) inner_->retract_atom(it->second.second);
      bv_atoms_.erase(it);
    }
    inner_->retract_atom(b);
    last_told_ = nullptr;
    // The flag set by notify_interface_term lasts as long as the atom that was the latest one told
    // at that moment.
    if (atom == interface_marker_) {
      has_interface_terms_ = false;
      interface_marker_ = nullptr;
    }
    encoder_->retract_upto(atom);
  }
  // The queue is cut from its back down to and including the atom: with a, b, c queued, retracting
  // b leaves a. If the atom is not queued, the whole queue is emptied.
  while (!pending_.empty()) {
    const Term_* a = pending_.back();
    pending_.pop_back();
    if (a == atom) break;
  }
}

// A floating-point term without an encoding gets one now, side constraints included. A
// rounding-mode term is passed on only if some earlier encoding already covered it, and it does
// not set the flag that lets assume(TheoryEq*) take equalities.
void FpBvLazySolver::notify_interface_term(const Term_* t) {
  const bool is_fp = term_manager->is_fp_type(TermManager::sort_of(t), nullptr, nullptr);
  if (const Term_* b = encoder_->get_cached(t)) {
    inner_->notify_interface_term(b);
  } else if (is_fp) {
    side_.clear();
    b = encoder_->get_bv_encoding(t, &side_);
    tell_side_constraints();
    if (b != nullptr) inner_->notify_interface_term(b);
  }
  if (is_fp && !has_interface_terms_) {
    has_interface_terms_ = true;
    interface_marker_ = last_told_;
  }
}

// ---- Levels and backtrack points --------------------------------------------------

void FpBvLazySolver::new_decision_level() {
  if (tracing()) (*logger)("FP") << loglevel(4) << "FP:BV - creating new level" << endlog;
  // Each mark is the trail length before the new level, so the entry at index n is where level n
  // ends. The inner solver is not told of these levels.
  lit_marks_.push_back(lit_trail_.size());
  eq_marks_.push_back(eq_trail_.size());
}

void FpBvLazySolver::cancel_until(int level) {
  if (tracing()) (*logger)("FP") << loglevel(4) << "FP:BV - canceling until: " << level << endlog;
  // A false equality whose level is cancelled before its conflict was asked
  // for (another solver's came first) left with the merge that sent it.
  if (conflict_eq_ != nullptr && level >= 0 && conflict_eq_level_ > static_cast<std::size_t>(level)) {
    drop_conflict_eq();
  }
  // A negative level, or one at or above the current level, leaves the trails alone. With literal
  // marks 2, 5, 9, cancelling to level 1 cuts the trail to 5 literals and keeps only the mark 2.
  if (level < 0 || static_cast<int>(lit_marks_.size()) <= level) return;
  const size_t lits = lit_marks_[level];
  while (lit_trail_.size() > lits) {
    assumed_atoms_.erase(lit_trail_.back().atom());
    lit_trail_.pop_back();
  }
  lit_marks_.resize(level);
  const size_t eqs = eq_marks_[level];
  while (eq_trail_.size() > eqs) {
    TheoryEq* eq = eq_trail_.back();
    eq_trail_.pop_back();
    // The map key is rebuilt from the equality's two sides, so this must precede destroy, and it
    // relies on make_interface_equality giving the same term as in assume.
    eq_map_.erase(TheoryLit(make_interface_equality(term_manager, eq->lhs, eq->rhs)));
    eq->destroy();
  }
  eq_marks_.resize(level);
}

void FpBvLazySolver::push_backtrack_point() {
  // Atoms told before the point must be encoded beneath it; encoded later, they would be lost at
  // the matching pop. The encoder mark is taken after this for the same reason.
  tell_pending();
  inner_->push_backtrack_point();
  encoder_marks_.push_back(encoder_->trail_size());
}

void FpBvLazySolver::pop_backtrack_point() {
  // The recorded point is the number of marks open when the equality came. With two marks open,
  // one recorded at 2 came after the latest push and is dropped, while one recorded at 1 stays.
  if (conflict_eq_ != nullptr && !encoder_marks_.empty() &&
      conflict_eq_point_ >= encoder_marks_.size()) {
    drop_conflict_eq();
  }
  inner_->pop_backtrack_point();
  // The inner solver forgot every atom and clause made since the matching
  // push, so the encodings made meanwhile (interface equalities, interface
  // terms, atoms still told) are forgotten too and made again when needed.
  if (!encoder_marks_.empty()) {
    encoder_->retract_to(encoder_marks_.back());
    encoder_marks_.pop_back();
  }
}

// ---- Assumptions and checks -------------------------------------------------------

bool FpBvLazySolver::assume(TheoryLit lit) {
  if (tracing()) {
    (*logger)("FP") << loglevel(4) << "FP:BV - Assumming: (" << lit.atom()->get_id() << ") "
                    << (lit.sign() ? "(not " : "") << lit.atom()->to_shallow_str()
                    << (lit.sign() ? ")" : "") << "\n"
                    << endlog;
  }
  // Nothing is tested here, so the answer is always true; a contradiction between literals shows
  // up only in a complete check.
  lit_trail_.push_back(lit);
  assumed_atoms_.insert(lit.atom());
  return true;
}

// Keeps a copy of its own, because the argument may be an entry of eq_trail_, which cancel_until
// destroys. The level and point recorded with it tell cancel_until and pop_backtrack_point when to
// drop it.
void FpBvLazySolver::set_conflict_eq(const TheoryEq* eq) {
  drop_conflict_eq();
  conflict_eq_ = eq->new_copy();
  conflict_eq_level_ = lit_marks_.size();
  conflict_eq_point_ = encoder_marks_.size();
}

void FpBvLazySolver::drop_conflict_eq() {
  if (conflict_eq_ != nullptr) conflict_eq_->destroy();
  conflict_eq_ = nullptr;
}

// An equality that simplifies to true adds nothing, and one that simplifies to false is a conflict
// at once, without the inner solver. Any other goes on the literal trail like an atom, and its
// copy in eq_map_ lets get_conflict replace it by its reasons.
bool FpBvLazySolver::assume(TheoryEq* eq) {
  if (!has_interface_terms_ || !is_fp_or_rounding(*term_manager, eq->lhs)) {
    if (tracing()) (*logger)("FP") << loglevel(4) << "FP:BV - not my problem .." << endlog;
    return true;
  }
  if (tracing())
    (*logger)("FP") << loglevel(4) << "FP:BV - Asserting theory eq: " << eq->lhs->get_id() << " = "
                    << eq->rhs->get_id() << endlog;
  const Term_* e = make_interface_equality(term_manager, eq->lhs, eq->rhs);
  if (e == term_manager->true_term) return true;
  if (e == term_manager->false_term) {
    set_conflict_eq(eq);
    return false;
  }
  pending_.push_back(e);
  lit_trail_.push_back(TheoryLit(e));
  assumed_atoms_.insert(e);
  eq_trail_.push_back(eq->new_copy());
  eq_map_[TheoryLit(e)] = eq_trail_.back();
  return true;
}

bool FpBvLazySolver::do_assume(TheoryLit lit) {
  const Term_* b = encoder_->get_cached(lit.atom());
  if (b == nullptr) {
    // An encoding forgot by a retraction or a pop below it: made again.
    do_tell_atom(lit.atom());
    b = encoder_->get_cached(lit.atom());
  }
  // An encoding shared with an atom that has left meanwhile.
  if (!inner_->atom_map().has(b)) inner_->tell_atom(b);
  if (!inner_->atom_map().has(b))
    throw TheorySolver::error("floating-point atom without a bit-vector encoding: " +
                              lit.atom()->to_shallow_str());
  const TheoryLit inner(b, lit.sign());
  // Recorded before the inner solver sees the literal, so that get_conflict can translate it back
  // even when this very assumption fails.
  assumed_for_[inner] = lit;
  return inner_->assume(inner);
}

bool FpBvLazySolver::check(bool approx) {
  if (tracing())
    (*logger)("FP") << loglevel(4) << "FP:BV - Checking theory, approximation:" << (approx ? 1 : 0)
                    << endlog;
  // A known false equality fails even an approximate check, which otherwise answers true without
  // any inner work.
  if (conflict_eq_ != nullptr) return false;
  if (approx) return true;
  ++num_checks_;
  // Must come before the inner level is opened, so that queued atoms are told at inner level 0 and
  // are not tied to this check's assumptions.
  tell_pending();
  assumed_for_.clear();
  inner_->new_decision_level();
  bool result = true;
  for (TheoryLit lit : lit_trail_) {
    if (!do_assume(lit)) {
      auto it = eq_map_.find(lit);
      if (it != eq_map_.end()) set_conflict_eq(it->second);
      result = false;
      break;
    }
  }
  if (result) result = inner_->check(false);
  // Takes back every assumption of this check whatever the result. get_conflict asks for the inner
  // conflict only after this, so it relies on the inner solver still holding it.
  inner_->cancel_until(0);
  return result;
}

// Writes two views of one conflict: the clause of the proof lists the literals as assumed, while
// out has explained equalities replaced by their reasons. If the inner conflict is a, e, b and
// equality e follows from c and d, the clause is a, e, b and out is a, c, d, b.
void FpBvLazySolver::get_conflict(std::vector<TheoryLit>& out) {
  // A proof nobody fetched since the last conflict is still owned here.
  proof::release(conflict_proof_);
  conflict_proof_ = nullptr;
  const bool proofs = proofs_on();
  out.clear();
  if (conflict_eq_ != nullptr) {
    dpll::proof::TheoryProof* p = nullptr;
    conflict_eq_->explain(out, proofs ? &p : nullptr);
    drop_conflict_eq();
    if (proofs) conflict_proof_ = p;
    return;
  }
  inner_->get_conflict(inner_conflict_);
  FpBvProof* fp_proof = nullptr;
  if (proofs) conflict_proof_ = fp_proof = new FpBvProof();
  proof::TheoryCombinationChain* chain = nullptr;
  std::vector<TheoryLit> why;
  for (TheoryLit l : inner_conflict_) {
    // Every inner literal of a conflict is an assumption of the last check,
    // and reads back as the literal it was assumed for.
    auto a = assumed_for_.find(l);
    if (a == assumed_for_.end()) continue;
    const TheoryLit f = a->second;
    if (fp_proof != nullptr) fp_proof->clause().push_back(f);
    auto it = eq_map_.find(f);
    why.clear();
    dpll::proof::TheoryProof* p = nullptr;
    // When the equality has no explanation to give, the literal itself is reported instead.
    if (it != eq_map_.end() && it->second->explain(why, proofs ? &p : nullptr)) {
      out.insert(out.end(), why.begin(), why.end());
      if (proofs) {
        // The chain is made at the first explained equality and wraps the conflict proof once;
        // later equalities add steps to it. The clause keeps growing through fp_proof after the
        // wrapping.
        if (chain == nullptr) {
          chain = new proof::TheoryCombinationChain(
              new dpll::proof::TheoryProof(this, conflict_proof_));
          conflict_proof_ = chain;
        }
        chain->add_to_chain(it->second->new_copy(), p);
      }
    } else {
      out.push_back(f);
    }
  }
}

// Ownership passes to the caller, so a second call gives null until the next conflict. The result
// is also null when proofs are off.
proof::Proof* FpBvLazySolver::get_conflict_proof() {
  proof::Proof* p = conflict_proof_;
  conflict_proof_ = nullptr;
  return p;
}

// ---- Models ------------------------------------------------------------------

void FpBvLazySolver::build_model() { inner_->build_model(); }

void FpBvLazySolver::build_abstract_model() { inner_->build_abstract_model(); }

// Reads the value of the term's encoding and turns it back into a term of the caller's manager.
// Null means that the term has no encoding or that its value could not be read back.
const Term_* FpBvLazySolver::get_model_value(const Term_* t) {
  const Type* sort = TermManager::sort_of(t);
  unsigned long e = 0, m = 0;
  if (term_manager->is_fp_type(sort, &e, &m)) {
    if (term_manager->is_number(t->get_symbol(), nullptr)) return t;
    const Term_* b = encoder_->get_cached(t);
    const Term_* v = b != nullptr ? inner_->get_model_value(b) : nullptr;
    QNumber bits;
    if (v == nullptr || !private_tm_.is_number(v->get_symbol(), &bits)) return nullptr;
    return term_manager->make_fp_bits_number(bits, e, m);
  }
  if (sort == term_manager->fprounding_type) {
    const Term_* b = encoder_->get_cached(t);
    const Term_* v = b != nullptr ? inner_->get_model_value(b) : nullptr;
    if (v == nullptr) return nullptr;
    // A rounding mode is recognised by comparing its value with the cached encodings of the four
    // constants. The lookup does not encode anything, so a constant never encoded cannot match.
    const Term_* constants[4] = {
        term_manager->make_fprounding_even(), term_manager->make_fprounding_zero(),
        term_manager->make_fprounding_plus_inf(), term_manager->make_fprounding_minus_inf()};
    for (const Term_* c : constants)
      if (encoder_->get_cached(c) == v) return c;
  }
  return nullptr;
}

// Compares encoded values by term identity, which is equality of bit patterns and not IEEE
// equality: in a 16-bit format +0 is the word 0 and -0 the word 32768, so they differ. Undefined
// if either side lacks an encoding or a value.
lbool FpBvLazySolver::equal_in_model(const Term_* a, const Term_* b) {
  const Term_* ea = encoder_->get_cached(a);
  const Term_* eb = encoder_->get_cached(b);
  if (ea == nullptr || eb == nullptr) return l_Undef;
  const Term_* va = inner_->get_model_value(ea);
  const Term_* vb = inner_->get_model_value(eb);
  if (va == nullptr || vb == nullptr) return l_Undef;
  return va == vb ? l_True : l_False;
}

// One record per conflict, whichever lemma cites it: cached in the
// manager.
ExternalProof* FpBvLazySolver::get_external_proof(ProofManager* m, proof::Proof* p) {
  auto* fp = dynamic_cast<FpBvProof*>(p);
  if (fp == nullptr) return nullptr;
  if (ExternalProof* done = m->find_in_cache(p)) return done;
  std::vector<ExternalProof*> children;
  children.reserve(fp->clause().size());
  // Interface equalities appear here as themselves, since get_conflict stores the assumed literal
  // in the clause and not its reasons.
  for (TheoryLit l : fp->clause()) {
    children.push_back(m->get_term_proof(l.sign() ? term_manager->make_not(l.atom()) : l.atom()));
  }
  ExternalProof* r = m->new_ExternalProof("fp-conflict", children.size(), children.data());
  m->store_in_cache(p, r);
  return r;
}

// The call count covers complete checks only; approximate ones, and those stopped by a false
// equality, return before it is raised. The prefix keeps the inner solver's entries apart from
// this one.
TheorySolver::Stats FpBvLazySolver::get_stats() const {
  Stats s{{"fpbv calls", std::to_string(num_checks_)}};
  for (auto& [name, value] : inner_->get_stats()) s.emplace_back("fpbv " + name, value);
  return s;
}

// ---- Interpolation -----------------------------------------------------------------

// Made per request from the mode: it keeps nothing between conflicts.
const Term_* FpBvLazySolver::get_theory_interpolant(itp::TheoryAtomClassifier* c,
                                                    proof::Proof* p) {
  // Expects the bare clause proof; when get_conflict has built a chain, that is the proof wrapped
  // inside it.
  auto* fp_proof = dynamic_cast<FpBvProof*>(p);
  if (fp_proof == nullptr) throw TheorySolver::error("fp: interpolation of a foreign proof");
  FpLazyBvInterpolator itp = FpLazyBvInterpolator::from_mode(term_manager, options_->interpolation_mode);
  // Interpolation may solve the conflict's literals again, which can take long, so the caller's
  // stop request is passed on.
  itp.set_termination_test(get_termination_test());
  return itp.get_interpolant(c, fp_proof);
}

// ---- Refused requests ----------------------------------------------------------

std::pair<proof::Proof*, proof::Proof*> FpBvLazySolver::split_mixed_proof(
    itp::TheoryAtomClassifier*, proof::Proof*, itp::EqItpMap&) {
  throw TheorySolver::error("FpBvLazySolver::split_mixed_proof unimplemented");
}

// Atoms that would need bits shared with the bit-vector solver are already refused in tell_atom,
// so the combination entry points here only throw.
void FpBvLazySolver::set_fp_bv_combination(FpBvCombination*) {
  throw Exception("Lazy FPBV solver doesn't support FP<->BV combination", true);
}

void FpBvLazySolver::fp_bv_comb_notify_tell(const Term_*) { throw Exception("unsupported", true); }

void FpBvLazySolver::fp_bv_comb_get_bits(const Term_*, std::vector<bv::BvLit>&) {
  throw Exception("unsupported", true);
}

}  // namespace fp
}  // namespace zelk
