// The linear-arithmetic theory solver: construction, claimed atoms, their
// translation into constraints, and their retraction.

#include "solver/la/la_solver_interface.hpp"

#include <algorithm>
#include <deque>

#include "solver/classifiers/classifier.hpp"

#include "solver/base/hash.hpp"
#include "solver/base/logger.hpp"
#include "solver/preprocessing/polarity_checker.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/terms/term_printing.hpp"
#include "solver/terms/theory_eq.hpp"

namespace zelk {

// ---- Small containers ----------------------------------------------------------

void LaSolverInterface::EqToSplitList::erase(const Term_* atom) {
  if (members_.erase(atom) == 0) return;
  for (auto it = atoms_.begin(); it != atoms_.end(); ++it) {
    if (*it == atom) {
      atoms_.erase(it);
      return;
    }
  }
}

const Term_* LaSolverInterface::EqToSplitList::take_last() {
  const Term_* atom = atoms_.back();
  atoms_.pop_back();
  members_.erase(atom);
  return atom;
}

std::uint64_t LaSolverInterface::TEqHashEq::operator()(const TheoryEq* e) const {
  return hash_id_pair_shifted(e->lhs->get_id(), e->rhs->get_id());
}

bool LaSolverInterface::TEqHashEq::operator()(const TheoryEq* a, const TheoryEq* b) const {
  return a->lhs == b->lhs && a->rhs == b->rhs;
}

// ---- Construction ----------------------------------------------------------------

LaSolverInterface::LaSolverInterface(Configuration::Theory::La* config, TermManager* tm)
    : TheorySolver(tm),
      config_(config),
      term_mapper_(tm),
      constraint_mapper_(&term_mapper_),
      euf_fragment_(config->detect_euf_fragment) {
  const bool with_proofs = proofs();
  simplex_ = std::make_unique<la::OptSolver>(config_, with_proofs, 0);
  simplex_->set_deduction_level(config_->deduction_enabled ? 2 : 0);
  simplex_->set_greedy_threshold(static_cast<std::int64_t>(config_->pivoting_greedy_threshold));
  term_mapper_.set_logger(logger);
  constraint_mapper_.set_proof_logging(with_proofs);
  interface_checker_.term_mapper = &term_mapper_;
  interface_checker_.interface_terms = &interface_terms_;
  if (config_->dl_enabled) {
    dl_ = std::make_unique<dl::Solver>(config_, &term_mapper_, tm);
    // The graph implies difference atoms along its paths and learns lemmas
    // from successive conflicts, neither with a proof: with proofs only the
    // simplex deduces and the graph learns nothing (its conflicts carry
    // their proof, a plain sum of the cycle's constraints).
    dl_->set_propagation(config_->deduction_enabled && !with_proofs);
    dl_->set_lemmas(!with_proofs);
  }
}

LaSolverInterface::~LaSolverInterface() {
  proof::release(last_proof_);
  for (auto& entry : explanations_) proof::release(entry.second.proof);
  for (auto& entry : teq_of_constraint_) entry.second->destroy();
  if (conflict_teq_ != nullptr) conflict_teq_->destroy();
}

const char* LaSolverInterface::get_name() const { return "la"; }

void LaSolverInterface::set_logger(Logger* l) {
  TheorySolver::set_logger(l);
  term_mapper_.set_logger(logger);
  if (laz_) laz_->set_logger(logger);
  if (dl_) dl_->set_logger(logger);
}

void LaSolverInterface::set_termination_test(const TerminationTest* t) {
  TheorySolver::set_termination_test(t);
  simplex_->set_termination_test(t);
  if (laz_) laz_->set_termination_test(t);
  if (dl_) dl_->set_termination_test(t);
}

void LaSolverInterface::push_backtrack_point() {
  simplex_->initialize();
  if (dl_) dl_->initialize();
}

bool LaSolverInterface::logging(int level) const { return logger->get_verbosity() >= level; }

bool LaSolverInterface::proofs() const { return config_->theory->config->proof_generation; }

bool LaSolverInterface::is_arith_sort(const Type* t) const {
  return t == term_manager->int_type || t == term_manager->real_type;
}

bool LaSolverInterface::is_arith_term(const Term_* t) const {
  return is_arith_sort(TermManager::sort_of(t));
}

bool LaSolverInterface::is_numeral(const Term_* t) const {
  return term_manager->is_number(t->get_symbol(), nullptr);
}

bool LaSolverInterface::reports_positive_only(const Term_* atom) const {
  return polarity_checker != nullptr && (*polarity_checker)(atom) == POLARITY_POSITIVE;
}

LaSolverInterface::SplitInfo LaSolverInterface::split_info(const Term_* atom) const {
  auto it = split_info_.find(atom);
  return it == split_info_.end() ? 0 : it->second;
}

// ---- Claimed atoms ------------------------------------------------------------------

bool LaSolverInterface::should_handle(const Term_* atom) const {
  const Symbol* s = atom->get_symbol();
  if (s == term_manager->rat_leq_symbol || s == term_manager->int_leq_symbol) return true;
  if (!term_manager->is_equality(s, nullptr) || atom->get_arity() != 2) return false;
  return is_arith_term(atom->get_child(0)) || is_arith_term(atom->get_child(1));
}

bool LaSolverInterface::is_alien(const Term_* t) {
  const TermManager& tm = *term_manager;
  const Symbol* s = t->get_symbol();
  if (s == tm.rat_leq_symbol || s == tm.int_leq_symbol) return false;
  if (tm.is_equality(s, nullptr) && t->get_arity() == 2) {
    return is_alien(t->get_child(0)) || is_alien(t->get_child(1));
  }
  if (!is_arith_term(t)) return !tm.is_int_modular_congruence(s, nullptr);
  if (tm.is_term_ite(s, nullptr) || tm.is_constant(s)) return false;
  if (!tm.is_interpreted(s)) return true;
  const SymbolTag::tag tag = tm.get_tag(s);
  return tag == SymbolTag::ARRAY_READ || tag == SymbolTag::EXP || tag == SymbolTag::SIN ||
         tag == SymbolTag::LOG || tag == SymbolTag::POW || tag == SymbolTag::ASIN;
}

bool LaSolverInterface::check_int(const la::LinearTerm& lt) const {
  const TermManager& tm = *term_manager;
  for (const auto& entry : lt.equation) {
    const Term_* t = term_mapper_.term(entry.var);
    if (t == nullptr || TermManager::sort_of(t) != tm.int_type) continue;
    if (!tm.is_term_ite(t->get_symbol(), nullptr)) return true;
    if (!is_numeral(t->get_child(1)) || !is_numeral(t->get_child(2))) return true;
  }
  return false;
}

void LaSolverInterface::ensure_mapped(const Term_* t) { term_mapper_.make_linear(t, false); }

bool LaSolverInterface::IfaceTermChecker::operator()(int var) const {
  const Term_* t = term_mapper->term(var);
  return t != nullptr && interface_terms->find(t) != interface_terms->end();
}

void LaSolverInterface::create_laz_solver_if_needed() {
  if (laz_ || !has_int_constraints_ || !config_->laz_enabled) return;
  laz_ = std::make_unique<laz::OptSolver>(config_, term_manager, logger, simplex_.get(), &term_mapper_,
                                       &constraint_mapper_);
  laz_->set_interface_term_checker(&interface_checker_);
  if (termination_test != nullptr) laz_->set_termination_test(termination_test);
}

void LaSolverInterface::tell_constraint(int c, const la::LinearTerm& lt) {
  if (dl_ && lt.is_dl()) {
    constraint_mapper_.tell_constraint(simplex_.get(), c, lt, dl_.get());
    dl_->set_constraint_never_deducible(c, false);
  } else {
    constraint_mapper_.tell_constraint(simplex_.get(), c, lt);
  }
  simplex_->constraint(c).internal = 0;
}

std::pair<bool, bool> LaSolverInterface::tell_atom(const Term_* atom) {
  if (!should_handle(atom)) return {false, false};
  const TermManager& tm = *term_manager;
  if (logging(4)) log(4) << "tell_atom: " << outshallowterm(&tm, atom) << endlog;
  const int watermark = term_mapper_.next_var();
  // A term the mapper cannot translate raises before anything is recorded:
  // the mapper leaves its counters as they were.
  la::LinearTerm lt;
  const int c = term_mapper_.map_term(atom, false, &lt, true);
  told_atoms_.emplace_back(atom, watermark);
  if (lt.is_true()) {
    trivial_lits_.push_back(TheoryLit(atom));
  } else if (lt.is_false()) {
    trivial_lits_.push_back(TheoryLit(atom, true));
  }
  tell_constraint(c, lt);

  // The treatment of an equality: split-managed (true), a disequality the
  // simplex decides (false), or a disequality for now (undefined).
  const bool is_eq = tm.is_equality(atom->get_symbol(), nullptr);
  lbool split = l_False;
  if (is_eq) {
    const bool is_int = check_int(lt);
    if (is_int) has_int_constraints_ = true;
    // An equality that mixes the sides of an interpolation query is not
    // split into two inequalities that would mix them too: its negation
    // stays a disequality, whose refutation can be split through a common
    // term.
    const auto classifier_rule = [&]() {
      itp::AtomClassifier* k = get_classifier();
      if (k == nullptr || !k->term_is_mixed(atom)) return l_True;
      return is_int || config_->split_rat_eq ? l_Undef : l_False;
    };
    if (!has_int_constraints_) {
      split = config_->split_rat_eq ? classifier_rule() : l_False;
    } else if (config_->laz_enabled || config_->split_rat_eq) {
      split = classifier_rule();
    } else {
      split = is_int ? l_Undef : l_False;
    }
  } else if (!has_int_constraints_ && check_int(lt)) {
    has_int_constraints_ = true;
  }

  if (split == l_True) {
    SplitInfo& info = split_info_[atom];
    info = kSplitManaged | kSplitDelayed;
    const bool filtering =
        config_->pure_equality_filtering || config_->theory->pure_literal_filtering;
    if (filtering && reports_positive_only(atom)) {
      // Only positive occurrences: the negation never needs a split.
    } else if (!euf_fragment_) {
      info &= ~kSplitDelayed;
      eqs_to_split_.push_back(atom);
    }
  } else {
    la::LinearTerm nlt;
    const int c2 = term_mapper_.map_term(atom, true, &nlt, true);
    tell_constraint(c2, nlt);
    if (split == l_Undef) undecided_eqs_.push_back(atom);
  }

  if (!has_alien_terms_) {
    for (const auto& entry : lt.equation) {
      const Term_* t = term_mapper_.term(entry.var);
      if (t == nullptr) continue;
      const Symbol* s = t->get_symbol();
      if (!tm.is_constant(s) && !tm.is_term_ite(s, nullptr)) {
        has_alien_terms_ = true;
        alien_atom_ = c;
        break;
      }
    }
  }

  if (euf_fragment_) {
    bool stays = is_eq;
    for (std::size_t i = 0; stays && i < 2; ++i) {
      const Term_* side = atom->get_child(i);
      stays = is_numeral(side) || term_mapper_.variable(side, true) != 0;
    }
    if (!stays) {
      euf_fragment_ = false;
      fragment_breaker_ = c;
      if (split == l_True) {
        split_info_[atom] &= ~kSplitDelayed;
        eqs_to_split_.push_back(atom);
      }
      push_euf_fragment();
    }
  }

  if (is_eq) {
    const TheoryEq key(atom->get_child(0), atom->get_child(1));
    if (teq_info_.find(&key) != teq_info_.end()) teq_atom_constraints_.insert(c);
  }
  return {true, true};
}

void LaSolverInterface::retract_atom(const Term_* atom) {
  if (logging(4)) log(4) << "retract_atom: " << outshallowterm(term_manager, atom) << endlog;
  int c;
  auto info = split_info_.find(atom);
  if (info != split_info_.end() && (info->second & kSplitManaged) != 0) {
    c = term_mapper_.lit_to_constraint(TheoryLit(atom));
    // An equality made split-managed after it was told keeps the
    // disequality constraint of its negation: it goes too, or its index
    // would be reused while the simplex still holds it.
    const int c2 = term_mapper_.lit_to_constraint(TheoryLit(atom, true));
    retract_internal_constraints_upto(c2 != 0 ? c2 : c);
    if (c2 != 0) drop_queued_constraints(c2, c2);
    drop_queued_constraints(c, c);
    if (laz_) {
      if (c2 != 0) laz_->retract_constraint(c2);
      laz_->retract_constraint(c);
    }
    if (c2 != 0) constraint_mapper_.retract_constraint(simplex_.get(), c2, dl_.get());
    constraint_mapper_.retract_constraint(simplex_.get(), c, dl_.get());
    split_info_.erase(info);
  } else {
    c = term_mapper_.lit_to_constraint(TheoryLit(atom));
    const int c2 = term_mapper_.lit_to_constraint(TheoryLit(atom, true));
    retract_internal_constraints_upto(c2);
    drop_queued_constraints(c2, c2);
    drop_queued_constraints(c, c);
    if (laz_) {
      laz_->retract_constraint(c2);
      laz_->retract_constraint(c);
    }
    constraint_mapper_.retract_constraint(simplex_.get(), c2, dl_.get());
    constraint_mapper_.retract_constraint(simplex_.get(), c, dl_.get());
    if (info != split_info_.end()) {
      // An inequality made by a split: its equality may be split again.
      const Term_* eq = reinterpret_cast<const Term_*>(info->second);
      split_info_.erase(info);
      auto origin = split_info_.find(eq);
      if (origin != split_info_.end()) origin->second |= kSplitDelayed;
      split_atoms_.erase(TheoryLit(atom));
    }
  }
  term_mapper_.unmap_term(atom);
  const int watermark = told_atoms_.back().second;
  told_atoms_.pop_back();
  if (watermark <= term_mapper_.next_var() - 1) term_mapper_.free_vars_upto(watermark);
  // The constraint mapper gives the ids of its slack variables back by
  // itself, possibly below the watermark: every fresh id the integer solver
  // holds from the given-back range goes too, or the mapper would hand the
  // same number to a new variable while a Diophantine system still uses it.
  if (laz_) laz_->retract_vars_upto(term_mapper_.next_var());
  constraint_mapper_.free_vars_upto(watermark);

  if (has_alien_terms_ && alien_atom_ == c) {
    has_alien_terms_ = false;
    alien_atom_ = -1;
  }
  if (!euf_fragment_ && fragment_breaker_ == c) {
    euf_fragment_ = true;
    fragment_breaker_ = -1;
  }
  if (term_manager->is_equality(atom->get_symbol(), nullptr)) eqs_to_split_.erase(atom);
  teq_atom_constraints_.erase(c);
  if (!undecided_eqs_.empty() && undecided_eqs_.back() == atom) undecided_eqs_.pop_back();
}

void LaSolverInterface::retract_internal_constraints_upto(int index) {
  drop_queued_constraints(index + 1, term_mapper_.next_constraint() - 1);
  for (int i = term_mapper_.next_constraint() - 1; i > index; --i) {
    auto it = teq_of_constraint_.find(i);
    if (it != teq_of_constraint_.end()) {
      TheoryEq* eq = it->second;
      teq_info_.erase(eq);
      teq_of_constraint_.erase(it);
      if (laz_) laz_->retract_constraint(i);
      constraint_mapper_.retract_constraint(simplex_.get(), i, dl_.get());
      term_mapper_.unmap_teq(eq);
      eq->destroy();
    } else {
      if (laz_) laz_->retract_constraint(i);
      constraint_mapper_.retract_constraint(simplex_.get(), i, dl_.get());
      term_mapper_.free_constraint(i);
    }
  }
}

void LaSolverInterface::drop_queued_constraints(int first, int last) {
  // A constraint told on the ground level waits in a queue until the next
  // check; when the backtrack point that made its atom or equality is popped
  // first, no cancel empties that level, and the index, once given back,
  // may name nothing or a different constraint by then. The level markers
  // (-1) stay.
  first = std::max(first, 0);
  if (first > last) return;
  auto given_back = [&](int c) { return first <= c && c <= last; };
  for (std::deque<int>* queue : {&assumed_queue_, &alien_queue_, &fragment_queue_}) {
    if (!queue->empty())
      queue->erase(std::remove_if(queue->begin(), queue->end(), given_back), queue->end());
  }
}

}  // namespace zelk
