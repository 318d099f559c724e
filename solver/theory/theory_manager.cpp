// The theory manager: construction, routing of atoms and assignments,
// checks, conflicts, implications, explanations, lemmas and their dumps.
#include "solver/theory/theory_manager.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>

#include "solver/base/logger.hpp"
#include "solver/base/termination_test.hpp"
#include "solver/dpll/dpllproof.hpp"
#include "solver/dpll/dpllsolver.hpp"
#include "solver/dpll/ghostfilter.hpp"
#include "solver/euf/euf_solver.hpp"
#include "solver/preprocessing/polarity_checker.hpp"
#include "solver/classifiers/classifier.hpp"
#include "solver/terms/equality_theory.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/terms/term_printing.hpp"
#include "solver/terms/term_visitor.hpp"
#include "solver/theory/cardinality_checker.hpp"
#include "solver/theory/tmanager_model_computer.hpp"
#include "solver/terms/theory_eq.hpp"

namespace zelk {

using dpll::Lit;

namespace {

// The text of an atom in a refusal, cut short when long.
std::string tmanager_atom_text(const TermManager* tm, const Term_* t) {
  constexpr std::size_t kMaxText = 256;
  std::ostringstream out;
  out << outterm(tm, t);
  std::string text = out.str();
  if (text.size() > kMaxText) {
    text.resize(kMaxText);
    text += "...";
  }
  return text;
}

// A bit for quantified atoms: no slot decides them.
constexpr std::uint32_t kQuantifierBit = 1u << TheoryManager::NUM_SLOTS;
// A bit for non-linear products and divisions while the non-linear solver
// is off.
constexpr std::uint32_t kNonlinearOffBit = 1u << (TheoryManager::NUM_SLOTS + 1);

}  // namespace

std::uint64_t TheoryManager::ArgPos_hash_eq::operator()(const ArgPos& p) const {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(p.second)) << 40) +
         p.first->get_id();
}

// ---- Construction -------------------------------------------------------------

TheoryManager::TheoryManager(Configuration::Theory* config, TermManager* tm, DpllSolver* dpll,
                             const SlotFactory* slots)
    : config_(config), term_manager_(tm), dpll_(dpll), logger_(new Logger()) {
  detector_ = nullptr;
  try {
    detector_ = make_detector();
    const bool slot_enabled[NUM_SLOTS] = {config->euf.enabled, config->la.enabled,
                                          config->bv.enabled,  config->fp.enabled,
                                          config->arr.enabled, config->na.enabled};
    for (int i = 0; i < NUM_SLOTS; ++i) {
      SlotFactory make = slots != nullptr ? slots[i] : slot_factory(i);
      solvers_.push_back(make != nullptr ? make(config, tm, dpll, *this) : nullptr);
      // The model computer follows the array slot; it is installed in the
      // array solver when that solver exists.
      if (i == ARR) {
        model_computer_ = new TManagerModelComputer(this);
        if (solvers_[ARR] != nullptr) attach_model_computer(solvers_[ARR], model_computer_);
      }
    }
    for (int i = 0; i < NUM_SLOTS; ++i) {
      enabled_.push_back(solvers_[i] != nullptr && slot_enabled[i] ? 1 : 0);
    }
    if (config->eq_propagation) eq_propagator_ = new TheoryEqPropagator();
    if (solvers_[EUF] != nullptr) congruence_ = &equality()->get_solver();
    if (config->arr.enabled && solvers_[EUF] != nullptr) {
      equality()->add_dyn_ack_tag(SymbolTag::ARRAY_READ);
    }
    for (int i = 0; i < NUM_SLOTS; ++i) {
      stats_.push_back(TSBasicStats());
      if (eq_propagator_ != nullptr && enabled_[i]) {
        solvers_[i]->set_eq_propagator(eq_propagator_);
        eq_propagator_->subscribe(solvers_[i]);
      }
    }
    // Also without models: a declared function over a finite sort whose
    // arguments no other solver decides (rounding modes and floating-point
    // values that only the equality solver sees) would otherwise be given
    // more distinct arguments than the sort has values, a wrong sat.
    if (enabled_[EUF]) {
      cardinality_checker_ = new CardinalityChecker(congruence_);
      for (int i = 1; i < NUM_SLOTS; ++i) {
        if (enabled_[i]) cardinality_checker_->add_theory_solver(solvers_[i]);
      }
    }
    // The floating-point and bit-vector combination joins when both
    // solvers exist.
    if (config->bv.enabled && config->fp.enabled && config->fp.bv_combination_enabled) {
      join_fp_bv(config, tm, dpll, logger_, solvers_[BV], solvers_[FP], &fp_bv_combination_);
    }
    ie_batch_limit_ = config->interface_eq_batch_size == 0
                          ? std::numeric_limits<std::uint64_t>::max()
                          : static_cast<std::uint64_t>(
                                static_cast<std::int64_t>(config->interface_eq_batch_size));
  } catch (...) {
    destroy_members();
    throw;
  }
}

TheoryManager::~TheoryManager() { destroy_members(); }

void TheoryManager::destroy_members() {
  delete cardinality_checker_;
  cardinality_checker_ = nullptr;
  for (TheorySolver*& s : solvers_) {
    delete s;
    s = nullptr;
  }
  // The facades' engines hold the combination: it goes after them.
  delete_fp_bv(fp_bv_combination_);
  fp_bv_combination_ = nullptr;
  delete eq_propagator_;
  eq_propagator_ = nullptr;
  delete model_computer_;
  model_computer_ = nullptr;
  destroy_detector();
  if (owns_logger_) delete logger_;
  owns_logger_ = false;
  logger_ = nullptr;
}

bool TheoryManager::optimization_set(opt::OptSearch*) { return false; }
void TheoryManager::optimization_unset() {}
void TheoryManager::optimization_is_sat(opt::OptSearch* const*, opt::OptSearch* const*) {}

EqualityTheory* TheoryManager::equality() const {
  return static_cast<EqualityTheory*>(solvers_[EUF]);
}

bool TheoryManager::model_generation() const { return config_->config->model_generation; }
bool TheoryManager::dump_lemmas() const { return config_->config->debug.dump_theory_lemmas; }

TheorySolver* TheoryManager::get_tsolver(const char* name) const {
  for (int i = 0; i < NUM_SLOTS; ++i) {
    if (enabled_[i] && std::strcmp(solvers_[i]->get_name(), name) == 0) return solvers_[i];
  }
  return nullptr;
}

void TheoryManager::set_logger(Logger* l) {
  if (owns_logger_) delete logger_;
  logger_ = l;
  owns_logger_ = false;
  for (TheorySolver* s : solvers_) {
    if (s != nullptr) s->set_logger(l);
  }
  set_fp_bv_logger(fp_bv_combination_, l);
  if (cardinality_checker_ != nullptr) cardinality_checker_->set_logger(l);
}

void TheoryManager::set_termination_test(const TerminationTest* t) {
  termination_test_ = t;
  for (TheorySolver* s : solvers_) {
    if (s != nullptr) s->set_termination_test(t);
  }
}

void TheoryManager::set_polarity_checker(PolarityChecker* c) {
  polarity_checker_ = c;
  for (TheorySolver* s : solvers_) {
    if (s != nullptr) s->set_polarity_checker(c);
  }
}

void TheoryManager::set_classifier(itp::AtomClassifier* c) {
  classifier_ = c;
  for (TheorySolver* s : solvers_) {
    if (s != nullptr) s->set_classifier(c);
  }
}

Logger& TheoryManager::log(int level) {
  return (*logger_)("TMANAGER") << loglevel(level) << "TMANAGER - ";
}

bool TheoryManager::logging(int level) const { return logger_->get_verbosity() >= level; }

// ---- Literals ------------------------------------------------------------------

TheoryLit TheoryManager::to_tlit(Lit l) const {
  return TheoryLit(dpll_->var_term(dpll::var(l)), dpll::sign(l));
}

Lit TheoryManager::to_lit(TheoryLit t) const {
  return dpll::mk_lit(dpll_->proxy_for_term(t.atom()), t.sign());
}

bool TheoryManager::filtered(Lit l, TheoryLit t) const {
  const int v = dpll::var(l);
  if (dpll_->level(v) == 0) return false;
  if (dpll_->get_config().ghost_filtering) {
    const dpll::CRef r = dpll_->reason(v);
    const dpll::GhostFilter* g = dpll_->ghost_filter();
    if (r != dpll::CRef_Undef && g != nullptr && dpll_->arena()[r].learnt() &&
        g->is_ghost(l, true)) {
      return true;
    }
  }
  if (config_->pure_literal_filtering && polarity_checker_ != nullptr) {
    const Polarity p = (*polarity_checker_)(t.atom());
    if ((p == POLARITY_NEGATIVE && !t.sign()) || (p == POLARITY_POSITIVE && t.sign())) {
      return true;
    }
  }
  return false;
}

// ---- Atoms ---------------------------------------------------------------------

std::uint32_t TheoryManager::missing_theories(const Term_* atom) {
  // Quantified atoms are refused whatever the slots hold.
  const TermManager& tm = *term_manager_;
  std::uint32_t missing = 0;
  scan_stack_.clear();
  scan_stack_.push_back(atom);
  std::vector<const Term_*> seen;
  while (!scan_stack_.empty()) {
    const Term_* t = scan_stack_.back();
    scan_stack_.pop_back();
    if (!theory_clean_.insert(t).second) continue;
    seen.push_back(t);
    std::uint32_t needs = 0;
    const Symbol* s = t->get_symbol();
    const Type* sort = TermManager::sort_of(t);
    const Type* idx = nullptr;
    const Type* elem = nullptr;
    if (sort == tm.int_type || sort == tm.real_type) needs |= 1u << LA;
    if (tm.is_bv_type(sort, nullptr)) needs |= 1u << BV;
    if (sort == tm.fprounding_type || tm.is_fp_type(sort, nullptr, nullptr)) needs |= 1u << FP;
    if (tm.is_array_type(sort, &idx, &elem)) needs |= 1u << ARR;
    const SymbolTag::tag tag = tm.get_tag(s);
    if (tag >= SymbolTag::PLUS && tag <= SymbolTag::LEQ) needs |= 1u << LA;
    // A congruence atom is defined by the linear constraints preprocessing
    // conjoins to it.
    if (tag == SymbolTag::INT_MOD_CONGR) needs |= 1u << LA;
    if (tag >= SymbolTag::BV_CONCAT && tag <= SymbolTag::BV_SEXT) needs |= 1u << BV;
    if (tag >= SymbolTag::ARRAY_READ && tag <= SymbolTag::ARRAY_CONST) needs |= 1u << ARR;
    if (tag >= SymbolTag::FP_EQ && tag <= SymbolTag::FP_FROM_IEEEBV) needs |= 1u << FP;
    if (tag >= SymbolTag::INT_FROM_UBV && tag <= SymbolTag::INT_TO_BV) {
      needs |= (1u << LA) | (1u << BV);
    }
    if (tag >= SymbolTag::PI && tag <= SymbolTag::ASIN) needs |= 1u << NA;
    if (tag == SymbolTag::TIMES || tag == SymbolTag::DIVIDE) {
      // A product of two non-numerals, or a division by a non-numeral, is
      // non-linear.
      std::size_t non_numerals = 0;
      for (std::size_t i = 0; i < t->get_arity(); ++i) {
        if (!tm.is_number(t->get_child(i)->get_symbol(), nullptr)) ++non_numerals;
      }
      const bool nonlinear =
          tag == SymbolTag::TIMES
              ? non_numerals > 1
              : !tm.is_number(t->get_child(t->get_arity() - 1)->get_symbol(), nullptr);
      // With the non-linear solver switched off nothing would check the
      // product, so the atom is refused rather than decided as linear.
      if (nonlinear) needs |= enabled_[NA] ? 1u << NA : kNonlinearOffBit;
    }
    if (tag == SymbolTag::FORALL || tag == SymbolTag::EXISTS) needs |= kQuantifierBit;
    for (int i = 1; i < NUM_SLOTS; ++i) {
      if (solvers_[i] != nullptr) needs &= ~(1u << i);
    }
    missing |= needs;
    for (std::size_t i = 0; i < t->get_arity(); ++i) scan_stack_.push_back(t->get_child(i));
  }
  if (missing != 0) {
    // Only terms that need nothing stay marked clean; the atom's walk is
    // repeated for the next atom that shares a refused part, which is rare.
    for (const Term_* t : seen) theory_clean_.erase(t);
  }
  return missing;
}

void TheoryManager::tell_atom(const Term_* atom, int var) {
  const std::size_t n = bool_vars_.size();
  if (static_cast<std::size_t>(var) >= n) {
    const std::size_t grown = std::max(static_cast<std::size_t>(var) + 1, 2 * n);
    bool_vars_.resize(grown, true);
    atom_owners_.resize(grown, 0);
  }
  const TermManager& tm = *term_manager_;
  const Symbol* s = atom != nullptr ? atom->get_symbol() : nullptr;
  if (atom == nullptr || s->get_arity() == 0 || s->get_output_type() != tm.bool_type ||
      s == tm.true_symbol || s == tm.false_symbol || s == tm.and_symbol || s == tm.or_symbol ||
      s == tm.not_symbol || s == tm.iff_symbol) {
    bool_vars_[var] = true;
    return;
  }
  bool_vars_[var] = false;
  atom_owners_[var] = 0;
  // The mark goes first: a solver told the atom may register terms of its
  // own (the array solver has the model computer take a read's index as an
  // interface term), and those belong to this atom. Under a mark pushed
  // after them they went with the retraction of the atom told before, or
  // with none for the first: a pop then left the index registered while
  // the solver that values it had forgotten it, and the index had no value.
  TCombUndoFrame mark{};
  mark.kind = TCombUndoFrame::MARK;
  mark.var = var;
  push_frame(mark);
  if (missing_theories(atom) != 0) {
    // Kept registered, so that the variable's retraction finds it; the
    // refusal is raised before any check could answer without it.
    refused_vars_.insert(std::upper_bound(refused_vars_.begin(), refused_vars_.end(), var), var);
    if (logging(1)) {
      log(1) << "no solver for this theory yet: " << outterm(term_manager_, atom) << endlog;
    }
  } else {
    int i = 0;
    try {
      for (; i < NUM_SLOTS; ++i) {
        if (!enabled_[i]) continue;
        if (solvers_[i]->tell_atom(atom).second) atom_owners_[var] |= 1u << i;
      }
    } catch (const TerminationTest::terminated&) {
      // A stop asked while a solver took the atom (bit-blasting polls) is
      // no refusal: the solvers that took it let go and the stop goes on
      // up, so the check answers unknown and the interrupted environment
      // is rebuilt, the atom told again, before its next check.
      for (int j = 0; j < i; ++j) {
        if (enabled_[j] && (j == EUF || ((atom_owners_[var] >> j) & 1u) != 0)) {
          solvers_[j]->retract_atom(atom);
        }
      }
      atom_owners_[var] = 0;
      undo_theory_combination_info(atom, var);
      throw;
    } catch (const Exception& e) {
      // A solver that cannot take the atom (a term it cannot translate)
      // leaves it refused with its own message: the solvers that took it let
      // go, and every check raises the message until the atom is retracted,
      // so no answer is ever given without it.
      for (int j = 0; j < i; ++j) {
        if (enabled_[j] && (j == EUF || ((atom_owners_[var] >> j) & 1u) != 0)) {
          solvers_[j]->retract_atom(atom);
        }
      }
      atom_owners_[var] = 0;
      refused_vars_.insert(std::upper_bound(refused_vars_.begin(), refused_vars_.end(), var), var);
      refusal_texts_[var] = e.what();
    }
    // Interpolants are computed for equality, uninterpreted functions,
    // arithmetic (its non-linear lemmas included) and arrays only: an atom
    // another theory claims is refused like one no solver takes, so no
    // check answers a question it could not certify.
    unsigned not_deciding = (1u << EUF) | (1u << NA) | (1u << LA) | (1u << ARR);
    // The lazy bit-vector solver interpolates its conflicts; the eager one
    // bit-blasts into the main engine and has none to interpolate.
    if (!config_->bv.eager) not_deciding |= 1u << BV;
    // The lazy floating-point solver and the interval one interpolate
    // theirs; the eager one bit-blasts like the eager bit-vector solver.
    if (config_->fp.mode != 1) not_deciding |= 1u << FP;
    if (classifier_ != nullptr && (atom_owners_[var] & ~not_deciding) != 0) {
      std::string owner;
      for (int j = 0; j < NUM_SLOTS; ++j) {
        const bool owns = ((atom_owners_[var] >> j) & 1u) != 0;
        if (owns && ((not_deciding >> j) & 1u) == 0 && owner.empty()) {
          owner = solvers_[j]->get_name();
        }
        if (enabled_[j] && (j == EUF || owns)) solvers_[j]->retract_atom(atom);
      }
      atom_owners_[var] = 0;
      refused_vars_.insert(std::upper_bound(refused_vars_.begin(), refused_vars_.end(), var), var);
      refusal_texts_[var] = "interpolation is not supported for atoms of the " + owner +
                            " theory: " + tmanager_atom_text(term_manager_, atom);
    }
  }
  if (!suspend_detection_ && interface_eq_vars_.find(var) == interface_eq_vars_.end()) {
    try {
      update_interface_terms(atom);
    } catch (const TerminationTest::terminated&) {
      throw;
    } catch (const Exception& e) {
      // A solver that cannot share a term of the atom (the interval
      // floating-point solver takes no shared floating-point term) refuses
      // the atom as one it cannot take: the variable keeps its proxy, so a
      // check that sends the formula again would not tell it again, and
      // without the refusal it would answer with the terms unshared.
      if (!std::binary_search(refused_vars_.begin(), refused_vars_.end(), var)) {
        for (int j = 0; j < NUM_SLOTS; ++j) {
          if (enabled_[j] && (j == EUF || ((atom_owners_[var] >> j) & 1u) != 0)) {
            solvers_[j]->retract_atom(atom);
          }
        }
        atom_owners_[var] = 0;
        refused_vars_.insert(std::upper_bound(refused_vars_.begin(), refused_vars_.end(), var),
                             var);
        refusal_texts_[var] = e.what();
      }
    }
  }
}

// A lemma's atoms are told with interface-term detection off: the
// equalities theory combination proposes, and the bounds an arithmetic
// equality is split into. They stay after the check that made them, and a
// later check may assert or assume one itself. Then it is the caller's atom
// and is analysed like one: a bound over a constant that only an equality
// with another constant named would else leave the arithmetic solver no
// owner of the constant, and the model would take another theory's value
// for it, which the bound need not hold. The terms found are undone with
// the atoms told last; the next naming finds them again, and an atom walked
// already is passed over at once.
void TheoryManager::note_caller_atom(int var) {
  if (var < 0 || static_cast<std::size_t>(var) >= bool_vars_.size() || bool_vars_[var]) return;
  if (interface_eq_vars_.find(var) == interface_eq_vars_.end()) return;
  if (std::binary_search(refused_vars_.begin(), refused_vars_.end(), var)) return;
  const Term_* atom = dpll_->var_term(var);
  if (atom != nullptr) update_interface_terms(atom);
}

void TheoryManager::retract_atom(const Term_* atom, int var) {
  const std::size_t keep = static_cast<std::size_t>(var) + 1;
  if (bool_vars_.size() > keep) {
    bool_vars_.resize(keep);
    atom_owners_.resize(keep);
  }
  if (static_cast<std::size_t>(var) < bool_vars_.size() && !bool_vars_[var]) {
    auto it = std::lower_bound(refused_vars_.begin(), refused_vars_.end(), var);
    const bool refused = it != refused_vars_.end() && *it == var;
    if (refused) {
      refused_vars_.erase(it);
      refusal_texts_.erase(var);
    } else {
      if (enabled_[EUF]) solvers_[EUF]->retract_atom(atom);
      for (int i = 1; i < NUM_SLOTS; ++i) {
        if ((atom_owners_[var] >> i) & 1u) solvers_[i]->retract_atom(atom);
      }
    }
    undo_theory_combination_info(atom, var);
  }
  if (static_cast<std::size_t>(var) < bool_vars_.size()) {
    bool_vars_.resize(var);
    atom_owners_.resize(var);
  }
  tcomb_changed_ = true;
}

// A lemma's new atom joins the groups of the term it depends on, or else
// every group whose symbols cover it, so that it is coloured like the
// atoms it was made from.
void TheoryManager::join_groups(int var, const Term_* atom, const Term_* dep) {
  const int other = dep != nullptr ? dpll_->proxy_for_term(dep) : -1;
  if (other != -1 && classifier_->has_atom(other)) {
    classifier_->add_atom_to_same_groups(var, other);
    return;
  }
  for (int g : classifier_->get_compatible_groups(atom, false)) classifier_->add_atom(var, g);
}

void TheoryManager::check_refused_atoms() const {
  if (refused_vars_.empty()) return;
  auto text = refusal_texts_.find(refused_vars_.front());
  if (text != refusal_texts_.end()) throw error(text->second);
  throw error("no solver for this theory yet: " +
              tmanager_atom_text(term_manager_, dpll_->var_term(refused_vars_.front())));
}

void TheoryManager::do_assume(Lit lit, bool filter) {
  const int v = dpll::var(lit);
  const TheoryLit t(dpll_->var_term(v), dpll::sign(lit));
  if (filter && filtered(lit, t)) {
    if (logging(2)) log(2) << "filtering out " << outtlit(term_manager_, t) << endlog;
    return;
  }
  const std::uint32_t owners = atom_owners_[v];
  for (int i = 0; i < NUM_SLOTS && conflict_solver_ == -1; ++i) {
    if (((owners >> i) & 1u) == 0) continue;
    if (!solvers_[i]->assume(t)) {
      ++stats_[i].conflicts;
      conflict_solver_ = i;
    }
  }
}

void TheoryManager::new_decision_level() {
  for (int i = 0; i < NUM_SLOTS; ++i) {
    if (enabled_[i]) solvers_[i]->new_decision_level();
  }
}

void TheoryManager::cancel_until(int level) {
  if (eq_propagator_ != nullptr) eq_propagator_->hold();
  for (int i = 0; i < NUM_SLOTS; ++i) {
    if (enabled_[i]) solvers_[i]->cancel_until(level);
  }
  conflict_solver_ = -1;
  if (eq_propagator_ != nullptr) eq_propagator_->flush();
}

void TheoryManager::push_backtrack_point() {
  for (int i = 0; i < NUM_SLOTS; ++i) {
    if (enabled_[i]) solvers_[i]->push_backtrack_point();
  }
  if (cardinality_checker_ != nullptr) cardinality_checker_->push_backtrack_point();
}

void TheoryManager::pop_backtrack_point() {
  for (int i = 0; i < NUM_SLOTS; ++i) {
    if (enabled_[i]) solvers_[i]->pop_backtrack_point();
  }
  if (cardinality_checker_ != nullptr) cardinality_checker_->pop_backtrack_point();
}

// ---- Checks and conflicts ------------------------------------------------------

void TheoryManager::check_approx() {
  for (int i = 0; i < NUM_SLOTS && conflict_solver_ == -1; ++i) {
    if (!enabled_[i]) continue;
    ++stats_[i].total_calls;
    if (!solvers_[i]->check(true)) {
      ++stats_[i].conflicts;
      conflict_solver_ = i;
    }
  }
  implied_cursor_ = 0;
}

void TheoryManager::check_complete() {
  // An atom refused during the search (the atom of a lemma that no solver
  // can take) is no less refused than one of the formula: no answer may
  // stand without it, and the search must not go on as if it were a plain
  // truth value (the lemma that made it would be made again and again).
  check_refused_atoms();
  for (int i = 0; i < NUM_SLOTS && conflict_solver_ == -1; ++i) {
    if (!enabled_[i]) continue;
    ++stats_[i].total_calls;
    ++stats_[i].complete_calls;
    if (!solvers_[i]->check(false)) {
      ++stats_[i].conflicts;
      conflict_solver_ = i;
    }
  }
  implied_cursor_ = 0;
}

void TheoryManager::get_conflict(std::vector<Lit>& out) {
  tlits_.clear();
  solvers_[conflict_solver_]->get_conflict(tlits_);
  out.clear();
  out.reserve(tlits_.size());
  for (TheoryLit t : tlits_) out.push_back(to_lit(t));
  if (logging(1)) {
    Logger& l = log(1) << "Conflict: ";
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (i > 0) l << ' ';
      l << dpll::outlit(out[i]);
    }
    l << " .." << endlog;
  }
  if (dump_lemmas()) dump_tlemma(tlit_Undef, tlits_, false);
}

dpll::proof::TheoryProof* TheoryManager::get_conflict_proof() {
  TheorySolver* s = solvers_[conflict_solver_];
  return new dpll::proof::TheoryProof(s, s->get_conflict_proof());
}

Lit TheoryManager::get_next_implied() {
  while (implied_cursor_ < static_cast<std::uint64_t>(NUM_SLOTS)) {
    if (!enabled_[implied_cursor_]) {
      ++implied_cursor_;
      continue;
    }
    TheorySolver* s = solvers_[implied_cursor_];
    for (;;) {
      const TheoryLit t = s->get_next_implied();
      if (t.is_undef()) break;
      const Lit l = to_lit(t);
      if (dpll_->value_lit(l) != l_Undef) continue;
      if (filtered(l, t)) continue;
      ++stats_[implied_cursor_].implications;
      implied_by_[t] = implied_cursor_;
      return l;
    }
    ++implied_cursor_;
  }
  return dpll::lit_Undef;
}

bool TheoryManager::get_explanation(Lit lit, bool force, std::vector<Lit>& out) {
  const TheoryLit t = to_tlit(lit);
  const std::uint64_t i = implied_by_[t];
  tlits_.clear();
  if (!solvers_[i]->get_explanation(t, force, tlits_)) return false;
  ++stats_[i].explanations;
  out.clear();
  out.reserve(tlits_.size());
  for (TheoryLit q : tlits_) out.push_back(to_lit(q));
  if (dump_lemmas()) dump_tlemma(t, tlits_, false);
  return true;
}

dpll::proof::TheoryProof* TheoryManager::get_implied_proof(Lit lit) {
  const TheoryLit t = to_tlit(lit);
  TheorySolver* s = solvers_[implied_by_[t]];
  return new dpll::proof::TheoryProof(s, s->get_implied_proof(t));
}

// ---- Lemmas --------------------------------------------------------------------

bool TheoryManager::has_lemmas() {
  lemma_source_ = nullptr;
  for (int i = 0; i < NUM_SLOTS; ++i) {
    if (enabled_[i] && solvers_[i]->has_lemmas()) {
      lemma_source_ = solvers_[i];
      return true;
    }
  }
  return cardinality_checker_ != nullptr && cardinality_checker_->has_lemmas();
}

unsigned TheoryManager::get_lemma(std::vector<Lit>& out, bool* ghost, bool* permanent) {
  tlits_.clear();
  std::uint32_t number;
  if (!free_lemma_ids_.empty()) {
    number = free_lemma_ids_.back();
    free_lemma_ids_.pop_back();
  } else {
    number = static_cast<std::uint32_t>(next_lemma_id_++);
  }
  const TheorySolver::LemmaDesc desc = lemma_source_ != nullptr
                                           ? lemma_source_->get_lemma(tlits_)
                                           : cardinality_checker_->get_lemma(tlits_);
  lemmas_[number] = TLemmaInfo{lemma_source_, desc.handle};
  out.clear();
  out.reserve(tlits_.size());
  *ghost = (desc.flags & 1u) != 0;
  *permanent = (desc.flags & 1u) != 0 && (desc.flags & 16u) == 0;
  const int dep = (desc.flags & 4u) != 0 ? dpll_->proxy_for_term(desc.dep_term) : -1;
  // The non-linear solver writes each lemma as its premises, which the
  // model meets, then its conclusion, which the model breaks. A new atom
  // starts in the phase that keeps the premises and asserts the conclusion:
  // left to the default phase, the search tends to escape through a
  // premise, and a sine's argument walked one period further per lemma.
  const bool conclusion_last = lemma_source_ != nullptr && lemma_source_ == solvers_[NA];
  try {
    for (TheoryLit t : tlits_) {
      suspend_detection_ = (desc.flags & 2u) != 0;
      if (polarity_checker_ != nullptr) polarity_checker_->add_literal(t.atom(), t.sign());
      int v = -1;
      if (dpll_->make_proxy(t.atom(), v)) {
        if (conclusion_last) {
          const bool conclusion = out.size() + 1 == tlits_.size();
          dpll_->set_phase(v, t.sign() == conclusion ? 1 : 0);
        } else if (lemma_source_ == nullptr) {
          // A cardinality clause names equalities of which one must hold:
          // decided first and true, each is settled at once by the equality
          // solver. Left to the branching order, a floating-point engine
          // that encodes the new equalities in bits has the search hunt for
          // pairwise different bit patterns, a pigeonhole.
          dpll_->set_phase(v, 0);
          dpll_->var_bump_activity(v);
        }
        if (suspend_detection_) interface_eq_vars_.insert(v);
        if (dep != -1) dpll_->set_decision_var_dep(v, dep);
        if ((desc.flags & 8u) != 0 && classifier_ != nullptr) join_groups(v, t.atom(), desc.dep_term);
        if ((desc.flags & 32u) != 0 && model_generation()) dpll_->set_problem_var(v, true);
      } else if (!dpll_->is_decision_var(v) &&
                 interface_eq_vars_.find(v) != interface_eq_vars_.end()) {
        // An extra interface equality is left to propagation; named by a
        // lemma it is decided like any atom, or a lemma whose other literals
        // are false would wait for it forever while every check made the
        // same lemma again.
        dpll_->set_decision_var(v, true);
      }
      out.push_back(dpll::mk_lit(v, t.sign()));
      suspend_detection_ = false;
    }
  } catch (...) {
    suspend_detection_ = false;
    throw;
  }
  if (dump_lemmas()) dump_tlemma(tlit_Undef, tlits_, true);
  return number;
}

dpll::proof::TheoryProof* TheoryManager::get_lemma_proof(unsigned number) {
  const TLemmaInfo info = lemmas_[number];
  zelk::proof::Proof* inner = info.solver != nullptr
                                  ? info.solver->get_lemma_proof(info.handle)
                                  : cardinality_checker_->get_lemma_proof(info.handle);
  return new dpll::proof::TheoryProof(info.solver, inner);
}

void TheoryManager::retract_lemma(unsigned number) {
  const TLemmaInfo info = lemmas_[number];
  if (info.solver != nullptr) {
    info.solver->retract_lemma(info.handle);
  } else {
    cardinality_checker_->retract_lemma(info.handle);
  }
  free_lemma_ids_.push_back(number);
  lemmas_.erase(number);
}

int TheoryManager::boolean_model_found() {
  if (termination_test_ != nullptr) (*termination_test_)();
  bool added = false;
  const int level = generate_interface_equalities(&added);
  if (level < 0) model_computer_->set_ready();
  if (!added && enabled_[EUF] && cardinality_checker_ != nullptr) {
    if (logging(2)) log(2) << "checking cardinality..." << endlog;
    // Built only when the check reads it; the array model computer and the
    // final model build their own.
    if (cardinality_checker_->needs_model()) do_build_model();
    const bool found = cardinality_checker_->check();
    if (logging(2)) log(2) << (found ? "    FOUND" : "    no violation") << endlog;
  }
  return level;
}

int TheoryManager::confirm_model() {
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{concrete_pass_};
  concrete_pass_ = true;
  return boolean_model_found();
}

// ---- Lemma dumps ---------------------------------------------------------------

void TheoryManager::dump_tlemma(TheoryLit lit, const std::vector<TheoryLit>& lits, bool negate) {
  if (!dump_lemmas() || formula_printer_ == nullptr) return;
  TermManager& tm = *term_manager_;
  auto as_term = [&tm](TheoryLit l) { return l.sign() ? tm.make_not(l.atom()) : l.atom(); };
  const Term_* f = lit.is_undef() ? tm.true_term : as_term(~lit);
  for (TheoryLit l : lits) f = tm.make_and(f, as_term(negate ? ~l : l));
  char name[32];
  std::snprintf(name, sizeof(name), "tlemma_%d.smt2", tlemma_dump_count_);
  ++tlemma_dump_count_;
  std::ostringstream text;
  formula_printer_(text, &tm, f);
  text << "(check-sat)\n";
  // A dump never replaces or follows anything already in place.
  const int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  write_dump(fd, name, text.str(), "theory lemma dump");
}

void TheoryManager::write_dump(int fd, const char* name, const std::string& data, const char* what) {
  if (fd < 0) {
    if (logging(1)) log(1) << "can't create " << what << " " << name << ": " << std::strerror(errno) << endlog;
    return;
  }
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t w = ::write(fd, data.data() + done, data.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      if (logging(1)) log(1) << "can't write " << what << " " << name << ": " << std::strerror(errno) << endlog;
      break;
    }
    done += static_cast<std::size_t>(w);
  }
  ::close(fd);
}

// A check file is created new inside `dir`, which is opened without
// following a link: never replacing a file, never through a link, readable
// by its owner only.
void TheoryManager::write_in_check_dir(const std::string& dir, const std::string& name,
                                       const std::string& text) {
  if (dir.empty() || name.find('/') != std::string::npos) return;
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dfd < 0) {
    if (logging(1)) log(1) << "can't open check directory " << dir << ": " << std::strerror(errno) << endlog;
    return;
  }
  const int fd = ::openat(dfd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  ::close(dfd);
  write_dump(fd, name.c_str(), text, "interpolation check file");
}

void TheoryManager::write_check_file(const std::string& dir, const std::string& name, const Term_* f,
                                     const std::string& logic) {
  if (dir.empty() || benchmark_printer_ == nullptr) return;
  std::ostringstream text;
  // A check file is a debugging aid: one the printer cannot express (the
  // benchmark form has no floating-point sorts) is logged and skipped, and
  // the interpolant is still answered.
  try {
    benchmark_printer_(text, term_manager_, f, logic);
  } catch (const Exception& e) {
    if (logging(1)) log(1) << "can't print interpolation check file " << name << ": " << e.what() << endlog;
    return;
  }
  write_in_check_dir(dir, name, text.str());
}

// ---- Models and statistics -----------------------------------------------------

void TheoryManager::build_model() {
  const bool bracket = enabled_[EUF] && cardinality_checker_ != nullptr;
  if (bracket) cardinality_checker_->begin_build_model();
  do_build_model();
  if (bracket) cardinality_checker_->end_build_model();
}

void TheoryManager::do_build_model() {
  if (enabled_[EUF]) equality()->build_model(interface_terms_);
  for (int i = 1; i < NUM_SLOTS; ++i) {
    if (enabled_[i]) solvers_[i]->build_model();
  }
}

const Term_* TheoryManager::do_get_model_value(const Term_* t) {
  // Once the non-linear solver's auxiliary solver has found a model, that
  // model is the check's: it holds every theory literal of the assignment
  // (the non-linear solver is told every atom), while the other solvers'
  // models rest on the linear abstraction's values, which it replaced. A
  // value taken from them beside the auxiliary solver's (an array built on
  // a stale index or element, a function's value at an argument) breaks the
  // model, so every term takes its value there, whichever solver owns it.
  if (enabled_[NA]) {
    if (const Term_* v = solvers_[NA]->get_model_value(t)) return v;
  }
  const Term_* result = nullptr;
  if (interface_terms_.find(t) != interface_terms_.end()) {
    for (int i = 1; i < NUM_SLOTS; ++i) {
      if (!enabled_[i]) continue;
      if (const Term_* v = solvers_[i]->get_model_value(t)) result = v;
    }
    return result;
  }
  auto owners = term_owners_.find(t);
  if (owners == term_owners_.end()) return nullptr;
  for (int i = 1; i < NUM_SLOTS; ++i) {
    if (!enabled_[i]) continue;
    const unsigned bit = solvers_[i]->is_euf_extension() ? 0 : 1;
    if (((owners->second.mask >> bit) & 1u) == 0) continue;
    if (const Term_* v = solvers_[i]->get_model_value(t)) result = v;
  }
  return result;
}

// A transcendental application inside an arithmetic atom is a variable of
// the arithmetic abstraction, not a term shared between solvers, so it has
// no recorded owner; the solvers that abstracted it still hold its value.
bool TheoryManager::is_transcendental(const Term_* t) const {
  const SymbolTag::tag tag = term_manager_->get_tag(t->get_symbol());
  return tag >= SymbolTag::PI && tag <= SymbolTag::ASIN;
}

const Term_* TheoryManager::any_solver_model_value(const Term_* t) {
  const Term_* result = nullptr;
  for (int i = 1; i < NUM_SLOTS; ++i) {
    if (!enabled_[i]) continue;
    if (const Term_* v = solvers_[i]->get_model_value(t)) result = v;
  }
  return result;
}

// An array term without a recorded owner, above all an application of a
// function whose values are arrays: it belongs to the equality solver and
// the array solver alike, so the detection of shared terms records no
// owner for it. The array solver still holds the value it built for the
// term's class, which the reads of the term were checked against; a value
// made up later could break them.
const Term_* TheoryManager::array_function_value(const Term_* t) {
  if (!enabled_[ARR] || !term_manager_->is_array_type(TermManager::sort_of(t), nullptr, nullptr))
    return nullptr;
  return solvers_[ARR]->get_model_value(t);
}

const Term_* TheoryManager::get_model_value(const Term_* t) {
  if (enabled_[EUF]) {
    EqualityTheory* e = equality();
    if (config_->interface_eq_policy == 3) {
      const Term_* v = do_get_model_value(t);
      if (v == nullptr) v = array_function_value(t);
      return v != nullptr ? v : e->get_model_value(t);
    }
    const Term_* ev = e->get_model_value(t);
    if (ev == nullptr) ev = t;
    if (const Term_* v = do_get_model_value(ev)) return v;
    const EqualityTheory::ClassMembers* members = e->get_model_congruence_class(ev);
    if (members != nullptr) {
      for (const Term_* m : *members) {
        if (const Term_* v = do_get_model_value(m)) return v;
      }
    }
    if (is_transcendental(t)) {
      if (const Term_* v = any_solver_model_value(t)) return v;
    }
    // A class whose only arithmetic member is such an application (x with
    // x = y^(1/2)) has its value there.
    if (members != nullptr) {
      for (const Term_* m : *members) {
        if (m == t || !is_transcendental(m)) continue;
        if (const Term_* v = any_solver_model_value(m)) return v;
      }
    }
    if (const Term_* v = array_function_value(t)) return v;
    return ev;
  }
  const Term_* result = any_solver_model_value(t);
  return result != nullptr ? result : t;
}

std::vector<TheoryManager::StatSection> TheoryManager::get_stats() const {
  std::vector<StatSection> out;
  out.push_back({"",
                 {{"necessary interface equalities", std::to_string(necessary_ie_count_)},
                  {"extra interface equalities", std::to_string(extra_ie_count_)}}});
  for (int i = 0; i < NUM_SLOTS; ++i) {
    if (!enabled_[i]) continue;
    const TSBasicStats& s = stats_[i];
    StatSection section{solvers_[i]->get_name(),
                        {{"total calls", std::to_string(s.total_calls)},
                         {"complete calls", std::to_string(s.complete_calls)},
                         {"conflicts", std::to_string(s.conflicts)},
                         {"implications", std::to_string(s.implications)},
                         {"explanations", std::to_string(s.explanations)}}};
    for (auto& p : solvers_[i]->get_stats()) section.second.push_back(std::move(p));
    out.push_back(std::move(section));
  }
  return out;
}

}  // namespace zelk
