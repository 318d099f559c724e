/*
 * Turns bit-vector atoms into clauses of the main SAT engine and answers queries from that
 * engine's variables. tell_atom runs the clausifier, whose clauses reach the engine through the
 * sink, and an atom that comes out constant is queued as a unit lemma. Equalities from other
 * theories enter through assume, which ties each to a label in labels_; get_next_implied, check
 * and get_explanation then answer from there. Model queries run the other way, from bits to
 * numerals, rebuilding terms that have no bits.
 */
#include "solver/bv/eager_bv_solver.hpp"

#include "solver/base/logger.hpp"
#include "solver/bv/aig_word_clausifier.hpp"
#include "solver/bv/bv_model_values.hpp"
#include "solver/bv/bv_objective_hook.hpp"
#include "solver/bv/word_clausifier.hpp"
#include "solver/terms/interface_eq_simplifier.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk {
namespace bv {
namespace eager {

// ---- Sink -----------------------------------------------------------------------

bool EagerClauseSink::get_proxy(const Term_* atom, BvLit* out) {
  // With proxies off, out is left unwritten.
  if (!proxy_enabled_) return false;
  int v = -1;
  dpll_->make_proxy(atom, v);
  *out = BvLit::of_var(v);
  return true;
}

void EagerClauseSink::add_clause() {
  // A clause of l_false and variable 3 (bit literal 5) goes out as the single engine literal 6;
  // one holding only false literals goes out empty. The buffer is cleared even when the clause is
  // dropped, because the next circuit appends to it.
  if (clause_to_dpll(clause, dpll_lits_)) dpll_->add_encoding_clause(dpll_lits_);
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
  // Has to come before var(), which would give -1 or -3 + 2 for constants and -2 for the undefined
  // literal, none of them a variable.
  if (b.is_const() || b == l_undef) return false;
  const lbool v = sink_->value(b.var(), from_model);
  // Without the l_Undef test an unassigned variable under a negated literal would read 1, since
  // "not true" differs from "not negated".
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
  // Passes recurse as false, so the evaluator gives only a part's own value and the walk stays in
  // evaluate_structurally; with true, a root without bits would call back here endlessly.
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
      sink_(dpll),
      labels_(dpll) {}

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
  // Foreign atoms leave before the configuration checks, so they never raise the exceptions below.
  if (!should_handle(atom)) {
    log(4, "BV") << "BV:Interface - " << "don't have to handle this!: " << atom->to_shallow_str()
                 << endlog;
    return {false, false};
  }
  // Interpolation reads the lazy solver's conflicts; the error says how to
  // get there.
  if (config_->theory->config->interpolation)
    throw Exception("eager bv solver does not support interpolation: set \"theory.bv.eager\" to false",
                    true);
  if (config_->theory->config->proof_generation)
    throw Exception("eager bv solver does not support proof generation", true);
  // Recorded even for a cached atom, since notify_interface_term uses it to mark when the first
  // interface term arrived.
  last_told_atom_ = atom;
  if (clausifier_->is_cached(atom)) return {true, true};
  const BvLit b = clausifier_->bit_blast(atom, &sink_);
  // A circuit folded to false queues the negated atom, one folded to true the atom itself.
  if (b == l_false) lemma_queue_.push_back(TheoryLit(atom, true));
  if (b == l_true) lemma_queue_.push_back(TheoryLit(atom, false));
  return {true, true};
}

void EagerBVSolverInterface::retract_atom(const Term_* atom) {
  if (clausifier_->is_cached(atom)) clausifier_->retract_upto(atom);
  last_told_atom_ = nullptr;
  // The flag falls only with the atom that was current when the first interface term came. If none
  // was current, the marker is null and no atom matches it.
  if (atom == first_interface_atom_) {
    first_interface_atom_ = nullptr;
    has_interface_terms_ = false;
  }
}

bool EagerBVSolverInterface::assume(TheoryEq* eq) {
  if (!has_interface_terms_) return true;
  const Term_* x = eq->lhs;
  const Term_* y = eq->rhs;
  if (!term_manager->is_bv_type(TermManager::sort_of(x), nullptr)) return true;
  if (!labels_.check()) return false;
  const Term_* t = term_manager->make_equal(x, y);
  // Words that simplify to equal need no label: the equality becomes a lemma. Words that simplify
  // to different values conflict with eq alone, hence tlit_Undef.
  if (t == term_manager->true_term) {
    lemma_queue_.push_back(TheoryLit(make_interface_equality(term_manager, x, y)));
    return true;
  }
  if (t == term_manager->false_term) {
    labels_.set_conflict(eq, tlit_Undef);
    return false;
  }
  const Term_* e = make_interface_equality(term_manager, x, y);
  int var = -1;
  const Term_* label = labels_.label_of(term_manager, e, ".bvteq", &var);
  // A negative var means the label has no variable yet; otherwise the circuit is not built again.
  if (var < 0) {
    BvLit bit;
    sink_.get_proxy(label, &bit);
    var = bit.var();
    // Freezing keeps SAT-level preprocessing from eliminating a variable that later equalities
    // still refer to.
    dpll_->set_frozen(var, true);
    if (!clausifier_->bit_blast_theory_eq(bit, x, y, &sink_)) {
      labels_.set_conflict(eq, tlit_Undef);
      return false;
    }
    dpll_->set_decision_var(var, false);
  }
  labels_.settle(label, var, eq, false);
  return true;
}

TheoryLit EagerBVSolverInterface::get_next_implied() { return labels_.next_implied(); }

bool EagerBVSolverInterface::get_explanation(TheoryLit lit, bool at_conflict,
                                             std::vector<TheoryLit>& out) {
  return labels_.explanation(lit, at_conflict, config_->delay_propagated_eqs, out);
}

bool EagerBVSolverInterface::check(bool) { return labels_.check(); }

void EagerBVSolverInterface::get_conflict(std::vector<TheoryLit>& out) { labels_.conflict(out); }

TheorySolver::LemmaDesc EagerBVSolverInterface::get_lemma(std::vector<TheoryLit>& out) {
  // Requires has_lemmas(), as front() on an empty deque is undefined. Each queued literal is
  // handed out once.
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

// Gives the highest decision level among the assigned bits: levels 3 and 7 beside an unassigned
// bit give 7. With no assigned variable it is 0; without bits, -1.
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
  // With a preprocessor the sink reads the stored model even for current values, so that model
  // must be built first.
  if (dpll_->preprocessor() != nullptr) dpll_->build_model();
}

lbool EagerBVSolverInterface::equal_in_model(const Term_* a, const Term_* b) {
  const Term_* va = model_value(a, true, false);
  const Term_* vb = model_value(b, true, false);
  if (va == nullptr || vb == nullptr) return l_Undef;
  // Comparing pointers relies on equal numerals being one shared term.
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
  // With the floating-point side sharing its bits, the conversions from
  // floating point get circuits here over the bits the combination hands out.
  clausifier_->set_fp_encoding(c != nullptr);
}

void EagerBVSolverInterface::fp_bv_comb_notify_tell(const Term_* t) {
  // Leaves has_interface_terms_ alone, so this call does not make assume start encoding
  // equalities.
  clausifier_->notify_interface_term(t, &sink_);
}

void EagerBVSolverInterface::fp_bv_comb_get_bits(const Term_* t, std::vector<BvLit>& bits) {
  bits.clear();
  clausifier_->make_bits(t, bits, &sink_);
}

bool EagerBVSolverInterface::optimization_set(opt::OptSearch* search) {
  // Steering only sets preferences, so success is reported even when nothing was steered.
  steer_to_objective(*config_, clausifier_.get(), dpll_, search);
  return true;
}

}  // namespace eager
}  // namespace bv
}  // namespace zelk
