#include "solver/bv/eager_bv_solver.hpp"

#include "solver/base/logger.hpp"
#include "solver/bv/aig_word_clausifier.hpp"
#include "solver/bv/bv_model_values.hpp"
#include "solver/bv/word_clausifier.hpp"
#include "solver/terms/interface_eq_simplifier.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk {
namespace bv {
namespace eager {

// ---- Sink -----------------------------------------------------------------------

bool EagerClauseSink::get_proxy(const Term_* atom, BvLit* out) {
  if (!proxy_enabled_) return false;
  int v = -1;
  dpll_->make_proxy(atom, v);
  *out = BvLit::of_var(v);
  return true;
}

void EagerClauseSink::add_clause() {
  if (clause_to_dpll(clause, dpll_lits_)) dpll_->add_clause_inplace(dpll_lits_, false, true);
  clause.clear();
  dpll_lits_.clear();
}

lbool EagerClauseSink::value(int var, bool from_model) const {
  if (from_model || dpll_->preprocessor() != nullptr) return dpll_->get_model_value(var);
  return dpll_->value(var);
}

// ---- Model evaluator ---------------------------------------------------------------

// True for the constant true and for a variable bit whose value is true;
// false, undefined and unassigned bits read 0.
bool EagerBVModelEvaluator::bit_value(BvLit b, bool from_model) const {
  if (b == l_true) return true;
  if (b.is_const() || b == l_undef) return false;
  const lbool v = sink_->value(b.var(), from_model);
  return v != l_Undef && (v == l_True) != b.negated();
}

const Term_* EagerBVModelEvaluator::operator()(const Term_* t, bool recurse, bool from_model,
                                               bool) {
  // Floating-point values are refused by this solver: only words have one.
  if (!tm_->is_bv_type(TermManager::sort_of(t), nullptr)) return nullptr;
  std::vector<bool> values;
  if (read_word(clausifier_, t, [&](BvLit l) { return bit_value(l, from_model); }, values))
    return word_numeral(tm_, values);
  if (recurse && !clausifier_->is_terminal(t)) return evaluate_with_current_model(t, from_model);
  return tm_->is_number(t->get_symbol(), nullptr) ? t : nullptr;
}

const Term_* EagerBVModelEvaluator::evaluate_with_current_model(const Term_* root,
                                                                bool from_model) {
  return evaluate_structurally(
      tm_, root, [&](const Term_* u) { return (*this)(u, false, from_model, u != root); },
      [&](const Term_* u) { return !clausifier_->is_terminal(u); });
}

// ---- Solver --------------------------------------------------------------------------

namespace {

std::unique_ptr<WordClausifierInterface> make_clausifier(Configuration::Theory::Bv* config,
                                                         TermManager* tm) {
  if (config->bit_blast_mode == 0) return std::make_unique<WordClausifier>(tm, config);
  return std::make_unique<AigWordClausifier>(tm, config, false);
}

}  // namespace

EagerBVSolverInterface::EagerBVSolverInterface(Configuration::Theory::Bv* config,
                                               TermManager* tm, DpllSolver* dpll)
    : TheorySolver(tm),
      config_(config),
      dpll_(dpll),
      clausifier_(make_clausifier(config, tm)),
      sink_(dpll) {}

EagerBVSolverInterface::~EagerBVSolverInterface() {
  for (auto it = pending_eqs_.begin(); it != pending_eqs_.end(); ++it) it->second->destroy();
  if (conflict_eq_ != nullptr) conflict_eq_->destroy();
}

void EagerBVSolverInterface::set_logger(Logger* l) {
  TheorySolver::set_logger(l);
  clausifier_->set_logger(l);
}

void EagerBVSolverInterface::set_termination_test(const TerminationTest* t) {
  clausifier_->set_termination_test(t);
}

bool EagerBVSolverInterface::should_handle(const Term_* atom) const {
  return is_word_atom(*term_manager, atom, false);
}

std::pair<bool, bool> EagerBVSolverInterface::tell_atom(const Term_* atom) {
  if (!should_handle(atom)) {
    log(4, "BV") << "BV:Interface - " << "don't have to handle this!: " << atom->to_shallow_str()
                 << endlog;
    return {false, false};
  }
  if (config_->theory->config->proof_generation)
    throw Exception("eager bv solver does not support proof generation", true);
  last_told_atom_ = atom;
  if (clausifier_->is_cached(atom)) return {true, true};
  const BvLit b = clausifier_->bit_blast(atom, &sink_);
  if (b == l_false) lemma_queue_.push_back(TheoryLit(atom, true));
  if (b == l_true) lemma_queue_.push_back(TheoryLit(atom, false));
  return {true, true};
}

void EagerBVSolverInterface::retract_atom(const Term_* atom) {
  if (clausifier_->is_cached(atom)) clausifier_->retract_upto(atom);
  last_told_atom_ = nullptr;
  if (atom == first_interface_atom_) {
    first_interface_atom_ = nullptr;
    has_interface_terms_ = false;
  }
}

void EagerBVSolverInterface::cancel_until(int level) {
  if (level < decision_level_) {
    implied_queue_.clear();
    clear_conflict();
  }
  decision_level_ = level;
}

void EagerBVSolverInterface::set_conflict(const TheoryEq* eq, TheoryLit lit) {
  clear_conflict();
  conflict_eq_ = eq->new_copy();
  conflict_lit_ = lit;
}

void EagerBVSolverInterface::clear_conflict() {
  if (conflict_eq_ != nullptr) conflict_eq_->destroy();
  conflict_eq_ = nullptr;
  conflict_lit_ = tlit_Undef;
}

bool EagerBVSolverInterface::assume(TheoryEq* eq) {
  if (!has_interface_terms_) return true;
  const Term_* x = eq->lhs;
  const Term_* y = eq->rhs;
  if (!term_manager->is_bv_type(TermManager::sort_of(x), nullptr)) return true;
  if (!check(false)) return false;
  const Term_* t = term_manager->make_equal(x, y);
  if (t == term_manager->true_term) {
    lemma_queue_.push_back(TheoryLit(make_interface_equality(term_manager, x, y)));
    return true;
  }
  if (t == term_manager->false_term) {
    set_conflict(eq, tlit_Undef);
    return false;
  }
  const Term_* e = make_interface_equality(term_manager, x, y);
  const Term_* label = nullptr;
  auto found = eq_labels_.find(e);
  int var = -1;
  if (found != eq_labels_.end()) {
    label = found->second;
    var = dpll_->proxy_for_term(label);
  }
  if (var < 0) {
    if (label == nullptr) {
      const Symbol* s = term_manager->make_unique_symbol(".bvteq" + std::to_string(e->get_id()),
                                                         term_manager->bool_type);
      label = term_manager->make_constant(s);
      eq_labels_[e] = label;
    }
    BvLit bit;
    sink_.get_proxy(label, &bit);
    var = bit.var();
    dpll_->set_frozen(var, true);
    if (!clausifier_->bit_blast_theory_eq(bit, x, y, &sink_)) {
      set_conflict(eq, tlit_Undef);
      return false;
    }
    dpll_->set_decision_var(var, false);
  }
  const TheoryLit l(label);
  auto pending = pending_eqs_.find(l);
  if (pending != pending_eqs_.end()) {
    pending->second->destroy();
    pending_eqs_.erase(pending);
  }
  if (dpll_->value(var) == l_False) {
    set_conflict(eq, l);
    return true;
  }
  pending_eqs_[l] = eq->new_copy();
  implied_queue_.push_back(l);
  return true;
}

TheoryLit EagerBVSolverInterface::get_next_implied() {
  while (!implied_queue_.empty()) {
    const TheoryLit l = implied_queue_.front();
    implied_queue_.pop_front();
    auto pending = pending_eqs_.find(l);
    // A label queued twice finds its equality only the first time.
    if (pending == pending_eqs_.end()) continue;
    TheoryEq* eq = pending->second;
    pending_eqs_.erase(pending);
    std::vector<TheoryLit>& why = explanations_[l];
    why.clear();
    const int var = dpll_->proxy_for_term(l.atom());
    TheoryLit answer = tlit_Undef;
    if (var >= 0 && dpll_->value(var) == l_False) {
      if (conflict_lit_.is_undef()) set_conflict(eq, l);
    } else {
      eq->explain(why, nullptr);
      answer = l;
    }
    eq->destroy();
    return answer;
  }
  return tlit_Undef;
}

bool EagerBVSolverInterface::get_explanation(TheoryLit lit, bool at_conflict,
                                             std::vector<TheoryLit>& out) {
  if (!at_conflict && config_->delay_propagated_eqs) return false;
  auto it = explanations_.find(lit);
  out.clear();
  if (it == explanations_.end()) return false;
  out.swap(it->second);
  explanations_.erase(it);
  return true;
}

bool EagerBVSolverInterface::check(bool) {
  if (conflict_eq_ == nullptr) return true;
  if (conflict_lit_.is_undef()) return false;
  const int var = dpll_->proxy_for_term(conflict_lit_.atom());
  if (var >= 0 && dpll_->value(var) == l_False) return false;
  clear_conflict();
  return true;
}

void EagerBVSolverInterface::get_conflict(std::vector<TheoryLit>& out) {
  if (conflict_eq_ != nullptr) conflict_eq_->explain(out, nullptr);
  if (!conflict_lit_.is_undef()) out.push_back(~conflict_lit_);
  clear_conflict();
}

TheorySolver::LemmaDesc EagerBVSolverInterface::get_lemma(std::vector<TheoryLit>& out) {
  const TheoryLit l = lemma_queue_.front();
  lemma_queue_.pop_front();
  out.assign(1, l);
  LemmaDesc d;
  d.handle = const_cast<Term_*>(l.atom());
  d.flags = 1;
  return d;
}

proof::Proof* EagerBVSolverInterface::get_lemma_proof(void*) {
  throw Exception("EagerBVSolverInterface does not support proof generation", true);
}

const Term_* EagerBVSolverInterface::model_value(const Term_* t, bool recurse, bool from_model) {
  EagerBVModelEvaluator eval(term_manager, clausifier_.get(), &sink_);
  return eval(t, recurse, from_model, false);
}

int EagerBVSolverInterface::get_model_value_hint(const Term_* t) {
  if (!term_manager->is_bv_type(TermManager::sort_of(t), nullptr)) return -1;
  std::vector<BvLit> bits;
  if (!clausifier_->get_bits(t, bits)) return -1;
  int level = 0;
  for (BvLit b : bits) {
    if (b.is_const() || b == l_undef) continue;
    if (dpll_->value(b.var()) != l_Undef) level = std::max(level, dpll_->level(b.var()));
  }
  return level;
}

void EagerBVSolverInterface::build_abstract_model() {
  if (dpll_->preprocessor() != nullptr) dpll_->build_model();
}

lbool EagerBVSolverInterface::equal_in_model(const Term_* a, const Term_* b) {
  const Term_* va = model_value(a, true, false);
  const Term_* vb = model_value(b, true, false);
  if (va == nullptr || vb == nullptr) return l_Undef;
  return va == vb ? l_True : l_False;
}

bool EagerBVSolverInterface::is_alien(const Term_* t) {
  return is_alien_to_words(*term_manager, t, false);
}

void EagerBVSolverInterface::notify_interface_term(const Term_* t) {
  if (!term_manager->is_bv_type(TermManager::sort_of(t), nullptr)) return;
  clausifier_->notify_interface_term(t, &sink_);
  if (!has_interface_terms_) {
    has_interface_terms_ = true;
    first_interface_atom_ = last_told_atom_;
  }
}

void EagerBVSolverInterface::set_fp_bv_combination(FpBvCombination* c) {
  fp_bv_combination_ = c;
  clausifier_->set_fp_combination(c);
}

void EagerBVSolverInterface::fp_bv_comb_notify_tell(const Term_* t) {
  clausifier_->notify_interface_term(t, &sink_);
}

void EagerBVSolverInterface::fp_bv_comb_get_bits(const Term_* t, std::vector<BvLit>& bits) {
  bits.clear();
  clausifier_->make_bits(t, bits, &sink_);
}

}  // namespace eager
}  // namespace bv
}  // namespace zelk
