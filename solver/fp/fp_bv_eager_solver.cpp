#include "solver/fp/fp_bv_eager_solver.hpp"

#include <string>

#include "solver/base/logger.hpp"
#include "solver/bv/aig_word_clausifier.hpp"
#include "solver/bv/word_clausifier.hpp"
#include "solver/fp/fp_solver_helpers.hpp"
#include "solver/terms/interface_eq_simplifier.hpp"

namespace zelk {
namespace fp {

using bv::BvLit;

namespace {

std::unique_ptr<bv::WordClausifierInterface> make_clausifier(Configuration::Theory::Bv* config,
                                                             TermManager* tm) {
  if (config->bit_blast_mode == 0) return std::make_unique<bv::WordClausifier>(tm, config);
  return std::make_unique<bv::AigWordClausifier>(tm, config, false);
}

}  // namespace

FpBvEagerSolver::FpBvEagerSolver(Configuration::Theory::Fp* config, TermManager* tm,
                                 DpllSolver* dpll)
    : TheorySolver(tm),
      config_(config),
      dpll_(dpll),
      sink_(dpll),
      simplifier_(&private_tm_),
      encoder_(tm, &private_tm_, config),
      labels_(dpll) {
  // Encodings are simplified as they are built: most of a circuit over
  // constants (the rounding constants, format constants) folds away.
  private_tm_.simplifier = &simplifier_;
  private_tm_.simplification_enabled = true;
  clausifier_ = make_clausifier(&config->bv, &private_tm_);
  encoder_.set_logger(logger);
  // The private terms are not the engine's atoms: every bit is fresh.
  sink_.enable_proxy(false);
  const BvLit t = clausifier_->bit_blast(private_tm_.true_term, &sink_);
  sink_.clause.clear();
  sink_.clause.push_back(t);
  sink_.add_clause();
}

FpBvEagerSolver::~FpBvEagerSolver() {
  clausifier_.reset();
  private_tm_.simplifier = nullptr;
}

void FpBvEagerSolver::set_logger(Logger* l) {
  TheorySolver::set_logger(l);
  clausifier_->set_logger(l);
  encoder_.set_logger(l);
}

void FpBvEagerSolver::set_termination_test(const TerminationTest* t) {
  TheorySolver::set_termination_test(t);
  clausifier_->set_termination_test(t);
  encoder_.set_termination_test(t);
}

bool FpBvEagerSolver::should_handle(const Term_* atom) const {
  return fp::should_handle(term_manager, atom);
}

bool FpBvEagerSolver::is_alien(const Term_* t) { return fp::is_alien(term_manager, t); }

// ---- Atoms ------------------------------------------------------------------------

std::pair<bool, bool> FpBvEagerSolver::tell_atom(const Term_* atom) {
  if (!should_handle(atom)) {
    log(4, "FP") << "FP:BV - " << "don't have to handle this!: "
                 << TermManager::sort_of(atom)->to_str() << endlog;
    return {false, false};
  }
  // Without the combination a word inside the atom would get bits of this
  // solver's own, which nothing ties to the bit-vector solver's bits of the
  // same word: the atom is refused rather than decided wrongly.
  if (fp_bv_combination_ == nullptr)
    if (const Term_* t = shared_words_.find(term_manager, atom))
      throw TheorySolver::error(
          "floating-point mode 1 cannot share bit-vector terms with the bit-vector solver "
          "without the floating-point and bit-vector combination: " +
          t->to_shallow_str());
  last_told_atom_ = atom;
  int v = -1;
  dpll_->make_proxy(atom, v);
  do_tell_atom(atom, BvLit::of_var(v));
  return {true, true};
}

void FpBvEagerSolver::do_tell_atom(const Term_* atom, BvLit lit) {
  if (config_->theory->config->proof_generation)
    throw Exception("eager fp solver does not support proof generation", true);
  // Only an atom whose telling made its encoding takes that encoding away
  // again: one met before (inside an earlier atom, say) belongs to the
  // level that made it.
  if (encoder_.get_cached(atom) == nullptr) encoding_owners_.insert(atom);
  const Term_* enc = ensure_encoded(atom);
  // Several atoms can share one encoding (a constant one above all): only
  // the atom whose telling built the circuit takes it away again.
  if (!clausifier_->is_cached(enc)) circuit_owners_.insert(atom);
  add_equivalence(lit, clausifier_->bit_blast(enc, &sink_));
}

// lit <=> a as two clauses; a constant a leaves a unit clause on lit.
void FpBvEagerSolver::add_equivalence(BvLit lit, BvLit a) {
  sink_.clause.clear();
  sink_.push(lit, -a);
  sink_.add_clause();
  sink_.push(-lit, a);
  sink_.add_clause();
}

void FpBvEagerSolver::add_side_constraints() {
  // Each one is asserted, also when its circuit exists already: a circuit
  // outlives the backtrack point whose unit clause asserted it.
  for (const Term_* s : side_) {
    if (clausifier_->is_cached(s)) continue;
    const BvLit b = clausifier_->bit_blast(s, &sink_);
    sink_.clause.clear();
    sink_.clause.push_back(b);
    sink_.add_clause();
  }
  side_.clear();
}

const Term_* FpBvEagerSolver::ensure_encoded(const Term_* term) {
  // A term encoded already (an interface term of a lower level, say) must
  // not go on the encoder's trail again: retracting a later atom would pop
  // back to that copy and drop the entry the lower level's clauses were
  // built on, and the term would come back as a fresh constant nothing
  // ties to them.
  if (const Term_* cached = encoder_.get_cached(term)) return cached;
  const Term_* enc = encoder_.get_bv_encoding(term, &side_);
  // The side constraints are copied out first: telling a shared term may
  // come back here through the combination.
  std::vector<const Term_*> side;
  side.swap(side_);
  if (fp_bv_combination_ != nullptr) tell_new_bv_terms();
  side_.swap(side);
  add_side_constraints();
  return enc;
}

void FpBvEagerSolver::tell_new_bv_terms() {
  std::vector<const Term_*> terms;
  if (!encoder_.get_new_bv_terms(terms)) return;
  for (const Term_* t : terms) {
    fp_bv_combination_->tell_term(t);
    do_tell_fpbv_term(t, encoder_.get_cached(t));
  }
}

// The private copy of a bit-vector term takes the bit-vector side's bits,
// so both sides' circuits meet in the same SAT variables.
void FpBvEagerSolver::do_tell_fpbv_term(const Term_* term, const Term_* copy) {
  std::vector<BvLit> bits;
  fp_bv_combination_->get_bits(term, bits);
  clausifier_->set_bits(copy, &sink_, bits);
}

void FpBvEagerSolver::retract_atom(const Term_* atom) {
  log(4, "FP") << "FP:BV - " << "retract_atom: " << atom->to_shallow_str() << endlog;
  const bool owner = encoding_owners_.erase(atom) != 0;
  const Term_* enc = encoder_.get_cached(atom);
  if (enc == nullptr) return;
  if (circuit_owners_.erase(atom) != 0) clausifier_->retract_upto(enc);
  last_told_atom_ = nullptr;
  if (atom == first_interface_atom_) {
    first_interface_atom_ = nullptr;
    has_interface_terms_ = false;
  }
  if (owner) encoder_.retract_upto(atom);
}

void FpBvEagerSolver::push_backtrack_point() {
  clausifier_->push_backtrack_point();
  if (fp_bv_combination_ != nullptr) fp_bv_combination_->push_backtrack_point();
  encoder_marks_.push_back(encoder_.trail_size());
}

void FpBvEagerSolver::pop_backtrack_point() {
  if (fp_bv_combination_ != nullptr) fp_bv_combination_->pop_backtrack_point();
  clausifier_->pop_backtrack_point();
  // The point's clauses are gone, side constraints among them, so the
  // encodings made since the push (interface terms above all, which no atom
  // retracts) are made again when met: kept, an encoding's fresh ite
  // constants would stand in the circuit with nothing tying them to their
  // operands.
  if (!encoder_marks_.empty()) {
    encoder_.retract_to(encoder_marks_.back());
    encoder_marks_.pop_back();
  }
}

// ---- Combination --------------------------------------------------------------------

void FpBvEagerSolver::fp_bv_comb_notify_tell(const Term_* term) {
  clausifier_->notify_interface_term(ensure_encoded(term), &sink_);
}

void FpBvEagerSolver::fp_bv_comb_get_bits(const Term_* t, std::vector<BvLit>& bits) {
  bits.clear();
  const Term_* enc = encoder_.get_cached(t);
  if (enc != nullptr) clausifier_->make_bits(enc, bits, &sink_);
}

void FpBvEagerSolver::notify_interface_term(const Term_* t) {
  if (!term_manager->is_fp_type(TermManager::sort_of(t), nullptr, nullptr)) return;
  const Term_* enc = ensure_encoded(t);
  clausifier_->notify_interface_term(enc, &sink_);
  if (!has_interface_terms_) {
    has_interface_terms_ = true;
    first_interface_atom_ = last_told_atom_;
  }
}

bool FpBvEagerSolver::assume(TheoryEq* eq) {
  if (!has_interface_terms_) return true;
  const Term_* x = eq->lhs;
  const Term_* y = eq->rhs;
  const Type* sort = TermManager::sort_of(x);
  if (sort != term_manager->get_fprounding_type() &&
      !term_manager->is_fp_type(sort, nullptr, nullptr)) {
    log(4, "FP") << "FP:BV - " << "not my problem .." << endlog;
    return true;
  }
  if (!labels_.check()) return false;
  log(4, "FP") << "FP:BV - " << "Asserting theory eq: " << x->get_id() << " = " << y->get_id()
               << endlog;
  const Term_* e = make_interface_equality(term_manager, x, y);
  if (e == term_manager->true_term) return true;
  if (e == term_manager->false_term) {
    labels_.set_conflict(eq, tlit_Undef);
    return false;
  }
  // A label whose variable the engine has dropped is encoded again.
  int var = -1;
  const Term_* label = labels_.label_of(term_manager, e, ".fpteq", &var);
  if (var < 0) {
    dpll_->make_proxy(label, var);
    // Frozen like every label of the bit-vector side: the SAT-level
    // preprocessor must not remove a label that a later equality needs.
    dpll_->set_frozen(var, true);
    if (!do_tell_teq(e, BvLit::of_var(var))) {
      labels_.set_conflict(eq, tlit_Undef);
      return false;
    }
    dpll_->set_decision_var(var, false);
  }
  labels_.settle(label, var, eq, true);
  return true;
}

bool FpBvEagerSolver::do_tell_teq(const Term_* e, BvLit bit) {
  const Term_* enc = ensure_encoded(e);
  if (enc == private_tm_.false_term) return false;
  if (enc == private_tm_.true_term) {
    sink_.clause.clear();
    sink_.clause.push_back(bit);
    sink_.add_clause();
    return true;
  }
  // The label is tied to the equality of the two encodings, also when the
  // equality's circuit exists already: a true label with different values
  // must be impossible.
  if (private_tm_.get_tag(enc->get_symbol()) == SymbolTag::EQ)
    return clausifier_->bit_blast_theory_eq(bit, enc->get_child(0), enc->get_child(1), &sink_);
  add_equivalence(bit, clausifier_->bit_blast(enc, &sink_));
  return true;
}

// ---- Models --------------------------------------------------------------------------

const Term_* FpBvEagerSolver::do_get_model_value(const Term_* t, bool recurse, bool from_model) {
  const Term_* enc = encoder_.get_cached(t);
  if (enc == nullptr) return nullptr;
  bv::eager::EagerBVModelEvaluator eval(&private_tm_, clausifier_.get(), &sink_);
  return eval(enc, recurse, from_model, false);
}

const Term_* FpBvEagerSolver::get_model_value(const Term_* t) {
  const Type* sort = TermManager::sort_of(t);
  unsigned long e = 0, m = 0;
  if (term_manager->is_fp_type(sort, &e, &m)) {
    const Term_* v = do_get_model_value(t, true, true);
    QNumber bits;
    if (v == nullptr || !private_tm_.is_number(v->get_symbol(), &bits)) return nullptr;
    return term_manager->make_fp_bits_number(bits, e, m);
  }
  if (sort == term_manager->get_fprounding_type()) {
    const Term_* v = do_get_model_value(t, true, true);
    if (v == nullptr) return nullptr;
    const Term_* constants[4] = {
        term_manager->make_fprounding_even(), term_manager->make_fprounding_zero(),
        term_manager->make_fprounding_plus_inf(), term_manager->make_fprounding_minus_inf()};
    for (const Term_* c : constants)
      if (encoder_.get_cached(c) == v) return c;
  }
  return nullptr;
}

lbool FpBvEagerSolver::equal_in_model(const Term_* a, const Term_* b) {
  const Term_* va = do_get_model_value(a, true, false);
  const Term_* vb = do_get_model_value(b, true, false);
  if (va == nullptr || vb == nullptr) return l_Undef;
  return va == vb ? l_True : l_False;
}

}  // namespace fp
}  // namespace zelk
