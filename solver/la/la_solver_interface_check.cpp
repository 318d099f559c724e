// The linear-arithmetic theory solver: assumptions, decision levels, checks,
// conflicts, implied literals and their explanations.

#include "solver/base/logger.hpp"
#include "solver/proofs/theory_proof.hpp"
#include "solver/la/la_solver_interface.hpp"
#include "solver/preprocessing/polarity_checker.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/terms/term_printing.hpp"
#include "solver/terms/interface_eq_simplifier.hpp"
#include "solver/proofs/theory_combination_chain.hpp"
#include "solver/terms/theory_eq.hpp"

namespace zelk {

// ---- Decision levels ---------------------------------------------------------------

void LaSolverInterface::new_decision_level() {
  // While the fragment lasts, nothing has been pushed to the back ends, so a level needs no push
  // count: a -1 in the fragment queue marks where it starts, and fragment_levels_ counts the
  // marks.
  if (euf_fragment_) {
    fragment_queue_.push_back(-1);
    ++fragment_levels_;
    return;
  }
  // The count of the level being left is saved and the new level starts from zero. With 3
  // constraints pushed at level 0 and 2 at level 1, cancel_until(0) pops 2 and then restores the
  // 3.
  level_push_counts_.push_back(pushed_at_level_);
  pushed_at_level_ = 0;
  // The alien queue outlives the checks that read it, so it needs level marks of its own. Without
  // them backtracking could not tell which entries to drop.
  if (config_->delay_alien) {
    alien_queue_.push_back(-1);
    ++alien_levels_;
  }
}

void LaSolverInterface::cancel_until(int level) {
  clear_model_equations();
  dl_conflict_ = false;
  const auto target = static_cast<std::size_t>(level);
  if (euf_fragment_) {
    // Fragment levels lie above the ordinary ones, so the current depth is the sum of both counts.
    // With 2 ordinary and 3 fragment levels and a target of 4, one fragment level is dropped,
    // since 4 < 5, and the loop stops at 4 < 4.
    while (fragment_levels_ != 0 && target < level_push_counts_.size() + fragment_levels_) {
      while (!fragment_queue_.empty()) {
        const int c = fragment_queue_.back();
        fragment_queue_.pop_back();
        if (c == -1) break;
      }
      --fragment_levels_;
    }
  }
  if (target < level_push_counts_.size()) {
    while (level_push_counts_.size() > target) {
      for (; pushed_at_level_ > 0; --pushed_at_level_) {
        // The simplex is popped first because it returns the index of its topmost constraint,
        // which the other two back ends are then told to pop. All three stacks must hold the same
        // constraints in the same order.
        const int c = simplex_->pop_constraint();
        if (laz_) laz_->pop_constraint(c);
        if (dl_) dl_->pop_constraint(c);
        auto it = teq_of_constraint_.find(c);
        // The owner entry stays while teq_info_ still knows the equality, so that assuming it
        // again can reuse the index and still be explained. Otherwise it goes once the constraint
        // has left the stack, where a conflict could have named it.
        if (it != teq_of_constraint_.end() && teq_info_.find(it->second) == teq_info_.end()) {
          teq_of_constraint_.erase(it);
        }
        activate_theory_eq(c);
      }
      // The saved count is restored only after the inner loop has brought the counter to zero; it
      // tells how many constraints the next level down has on the stacks.
      pushed_at_level_ = level_push_counts_.back();
      level_push_counts_.pop_back();
    }
    // This queue has no level marks, so cancelling an ordinary level empties it whole. A
    // constraint assumed at a level that is kept must therefore have been taken by a check before
    // the next level was opened.
    while (!assumed_queue_.empty()) {
      const int c = assumed_queue_.back();
      assumed_queue_.pop_back();
      activate_theory_eq(c);
    }
  }
  // Alien entries are undone down to and including the level's -1 mark. They need no pop from the
  // back ends, because check takes its alien pushes back before it returns.
  while (alien_levels_ != 0 && static_cast<std::uint64_t>(level) < alien_levels_) {
    while (!alien_queue_.empty()) {
      const int c = alien_queue_.back();
      alien_queue_.pop_back();
      if (c == -1) break;
      activate_theory_eq(c);
    }
    --alien_levels_;
  }
  // The solver owns this copy. If it stayed after backtracking, check would go on answering false
  // for an equality that no longer holds.
  if (conflict_teq_ != nullptr) {
    conflict_teq_->destroy();
    conflict_teq_ = nullptr;
  }
}

LaSolverInterface::ConstrInfo* LaSolverInterface::teq_info_of_atom(const Term_* atom) {
  // A temporary key is enough for the lookup, since the table hashes and compares the two terms
  // and not the address.
  const TheoryEq key(atom->get_child(0), atom->get_child(1));
  auto it = teq_info_.find(&key);
  return it == teq_info_.end() ? nullptr : &it->second;
}

void LaSolverInterface::activate_theory_eq(int c) {
  // This undoes what assume does for a literal: when an atom shares its constraint with a received
  // equality and the literal is withdrawn, bit 0 is set again so that the equality must push the
  // constraint itself.
  if (teq_atom_constraints_.find(c) == teq_atom_constraints_.end()) return;
  const TheoryLit lit = term_mapper_.constraint_to_lit(c);
  if (lit.is_undef()) return;
  if (ConstrInfo* info = teq_info_of_atom(lit.atom())) *info |= 1u;
}

// ---- Assumptions -------------------------------------------------------------------

bool LaSolverInterface::assume(TheoryLit lit) {
  const Term_* atom = lit.atom();
  auto info = split_info_.find(atom);
  if (info != split_info_.end() && (info->second & kSplitManaged) != 0 && lit.sign()) {
    if (logging(4)) log(4) << "ignoring: " << outtlit(term_manager, lit) << endlog;
    // The first negative assignment of a delayed equality puts it in the list for a split lemma.
    // Clearing the bit keeps later assignments from queueing it again.
    if (!euf_fragment_ && (info->second & kSplitDelayed) != 0 && !reports_positive_only(atom)) {
      eqs_to_split_.push_back(atom);
      info->second &= ~kSplitDelayed;
    }
    return true;
  }
  std::deque<int>* queue = &assumed_queue_;
  if (euf_fragment_) {
    queue = &fragment_queue_;
  } else if (config_->delay_alien && term_manager->is_equality(atom->get_symbol(), nullptr)) {
    const TermManager& tm = *term_manager;
    auto plain = [&](const Term_* t) {
      return tm.is_constant(t->get_symbol()) || tm.is_term_ite(t->get_symbol(), nullptr);
    };
    const Term_* a = atom->get_child(0);
    const Term_* b = atom->get_child(1);
    const bool alien_a = is_alien(a);
    const bool alien_b = is_alien(b);
    // An equality is deferred when both sides are alien, or one is alien and the other a constant
    // or an if-then-else. So f(x) = c waits for a complete check, while f(x) = c + 1 goes to the
    // ordinary queue.
    if ((alien_a && alien_b) || (alien_a && plain(b)) || (alien_b && plain(a))) {
      queue = &alien_queue_;
    }
  }
  const int c = term_mapper_.lit_to_constraint(lit);
  queue->push_back(c);
  // The literal has just queued the constraint that a received equality of the same two terms
  // would use. Clearing bit 0 stops that equality from queueing it a second time.
  if (teq_atom_constraints_.find(c) != teq_atom_constraints_.end()) {
    if (ConstrInfo* teq = teq_info_of_atom(atom)) *teq &= ~ConstrInfo{1};
  }
  return true;
}

bool LaSolverInterface::assume(TheoryEq* eq) {
  if (!has_alien_terms_) return true;
  if (simplex_->is_inconsistent() || (dl_ && dl_->is_unsat())) return false;
  // With delay_alien every received equality that gets queued waits in the alien queue, whatever
  // its sides look like; for literals the sides decide.
  std::deque<int>* queue = euf_fragment_          ? &fragment_queue_
                           : config_->delay_alien ? &alien_queue_
                                                  : &assumed_queue_;
  auto known = teq_info_.find(eq);
  if (known != teq_info_.end()) {
    // The entry holds twice the index plus the flag. Constraint 7 is stored as 15 when it must be
    // pushed and as 14 when a literal already did so; shifting right by one gives 7 in both cases.
    if ((known->second & 1u) != 0) queue->push_back(static_cast<int>(known->second >> 1));
    return true;
  }
  if (!is_arith_term(eq->lhs)) return true;
  const Term_* e = term_manager->make_equal(eq->lhs, eq->rhs);
  // The constraint is made from the interface-equality atom, which folds
  // numerals on its own: a constant there is decided here as well.
  if (e != term_manager->true_term && e != term_manager->false_term) {
    const Term_* ie = make_interface_equality(term_manager, eq->lhs, eq->rhs);
    if (ie == term_manager->true_term || ie == term_manager->false_term) e = ie;
  }
  if (e == term_manager->true_term) return true;
  if (e == term_manager->false_term) {
    if (conflict_teq_ != nullptr) conflict_teq_->destroy();
    // An equality that is false by itself gets no constraint. A copy is kept as the conflict,
    // which makes check answer false until get_conflict explains it or backtracking destroys it.
    conflict_teq_ = eq->new_copy();
    return false;
  }
  if (logging(4)) log(4) << "assume theory eq: " << outtlit(term_manager, TheoryLit(e)) << endlog;
  la::LinearTerm lt;
  const int c = term_mapper_.map_teq(eq, &lt);
  // Both tables point to this copy, so they do not depend on how long the caller keeps its own
  // object.
  TheoryEq* copy = eq->new_copy();
  auto held = teq_of_constraint_.find(c);
  if (held != teq_of_constraint_.end()) {
    // The old equality must leave teq_info_ before it is destroyed: its pointer is the key there,
    // and a lookup reads the terms behind it.
    teq_info_.erase(held->second);
    held->second->destroy();
    held->second = copy;
  } else {
    teq_of_constraint_[c] = copy;
  }
  teq_info_[copy] = static_cast<ConstrInfo>(c) * 2 + 1;
  constraint_mapper_.tell_constraint(simplex_.get(), c, lt);
  simplex_->constraint(c).internal = 1;
  // The integer flag has to be set before the next call, which builds the extension once integer
  // constraints exist. Only then can the extension, if there is one, be told the linear term.
  if (check_int(lt)) has_int_constraints_ = true;
  create_laz_solver_if_needed();
  if (laz_) laz_->set_linear_term(c, lt);
  if (dl_ && lt.is_dl()) dl_->set_constraint_never_deducible(c, true);
  queue->push_back(c);
  return true;
}

// ---- Checks ------------------------------------------------------------------------

bool LaSolverInterface::push_to_back_end(int c) {
  // The constraint is counted before the push and whatever the push answers, because cancel_until
  // pops exactly this many. For the same reason the graph and the integer extension are told even
  // when the simplex reports a failure.
  ++pushed_at_level_;
  if (logging(4)) {
    const TheoryLit lit = term_mapper_.constraint_to_lit(c);
    if (!lit.is_undef()) log(4) << "assume: " << outtlit(term_manager, lit) << endlog;
  }
  const bool ok = simplex_->push_constraint(c);
  if (dl_) dl_->push_constraint(c);
  if (laz_) laz_->notify_pushed_constraint(c);
  return ok;
}

bool LaSolverInterface::check(bool approx) {
  if (conflict_teq_ != nullptr) return false;
  simplex_->set_wide_implications(has_int_constraints_);
  bool ok = true;
  // This is noted before the loop empties the queue. It later decides whether the stored model
  // equations are out of date.
  bool pushed = !assumed_queue_.empty();
  // The loop stops after the first failed push. The failing constraint is taken off the queue, and
  // the rest stay there until backtracking drops them.
  while (!assumed_queue_.empty() && ok) {
    const int c = assumed_queue_.front();
    // A difference atom that the graph implied exactly from active
    // constraints changes neither back end, and every model of those
    // satisfies it: it is not pushed.
    if (!(dl_ && dl_->take_redundant(c) &&
          teq_atom_constraints_.find(c) == teq_atom_constraints_.end())) {
      // A constraint shared with a received equality is pushed even when redundant, because
      // assuming the literal cleared that equality's flag and so left the push to this place.
      ok = push_to_back_end(c);
    }
    assumed_queue_.pop_front();
  }
  // The graph answers first; a simplex left inconsistent by a failed push
  // still answers false below.
  dl_conflict_ = false;
  if (dl_) {
    ok = dl_->check(approx);
    dl_conflict_ = !ok;
  }
  // The alien equalities hold only for the time of a complete check.
  alien_pushes_ = 0;
  // The destructor runs on every way out, including the exception from refuse_fractional_integers.
  // The alien constraints were pushed last and so lie on top. With 3 ordinary and 2 alien pushes
  // the level count goes from 5 back to 3, as cancel_until expects.
  struct AlienUndo {
    LaSolverInterface* self;
    ~AlienUndo() {
      for (; self->alien_pushes_ > 0; --self->alien_pushes_) {
        const int c = self->simplex_->pop_constraint();
        if (self->laz_) self->laz_->pop_constraint(c);
        if (self->dl_) self->dl_->pop_constraint(c);
        --self->pushed_at_level_;
      }
    }
  } undo{this};
  bool answer = false;
  // The simplex is asked first without the alien equalities, so a conflict among the ordinary
  // constraints is found before any of them is pushed.
  if (ok && simplex_->check(approx)) {
    bool ok2 = true;
    if (!approx && !alien_queue_.empty()) {
      // The queue is read and not emptied, since the pushes are undone on return and the next
      // complete check needs the same entries again.
      for (const int c : alien_queue_) {
        if (c == -1) continue;
        // Counting comes before the push so that a failed push is undone too.
        ++alien_pushes_;
        pushed = true;
        ok2 = push_to_back_end(c);
        if (!ok2) break;
      }
    }
    if (ok2 && dl_ && !dl_->check(approx)) {
      dl_conflict_ = true;
      ok2 = false;
    }
    answer = ok2 && simplex_->check(approx);
  }
  if (logging(4)) log(4) << "check(" << (approx ? 1 : 0) << "): " << (answer ? 1 : 0) << endlog;
  last_check_sat_ = answer;
  create_laz_solver_if_needed();
  // With the integer extension present, clearing the model equations and looking for splits is
  // left to check_integers.
  if (laz_) return check_integers(approx, answer, pushed);
  // Inside the fragment the assumptions are still held back, so the rational model says nothing
  // about them and is not judged.
  if (!approx && answer && has_int_constraints_ && !euf_fragment_) refuse_fractional_integers();
  if (!approx && pushed) clear_model_equations();
  if (!approx && answer) split_eqs_after_check();
  return answer;
}

// Without the integer solver ("theory.la.laz_enabled" off) the integers are
// decided over the rationals: an unsat answer stands, and so does a sat one
// whose model is integral. A model that gives an integer term a fraction
// decides nothing about the integers, and is refused rather than passed off
// as their model.
void LaSolverInterface::refuse_fractional_integers() {
  la::DNumber value;
  for (int v : constraint_mapper_.get_all_vars()) {
    const Term_* t = term_mapper_.term(v);
    if (t == nullptr || TermManager::sort_of(t) != term_manager->int_type) continue;
    if (!simplex_->get_abstract_value(v, &value)) continue;
    // A value has a rational part and a multiple of an infinitesimal, and both must fit. A value
    // of 3 plus a positive delta is refused just as 5/2 is.
    if (value.delta().sign() == 0 && value.rational().is_integer()) continue;
    throw TheorySolver::error(
        "the integer solver is off (\"theory.la.laz_enabled\" is false) and the rational model "
        "gives the integer term " +
        t->to_shallow_str() + " a fractional value");
  }
}

bool LaSolverInterface::check_integers(bool approx, bool answer, bool pushed) {
  // Answers true, as a check without the integer layer does.
  auto sat = [&]() {
    if (!approx && pushed) clear_model_equations();
    if (!approx) split_eqs_after_check();
    return true;
  };
  auto integer_conflict = [&]() {
    ++int_conflicts_;
    ++int_checks_;
    if (!approx && pushed) clear_model_equations();
    return false;
  };
  // The rational layers already found the conflict. Counting it here lowers the gap that lets
  // approximate checks run the integer layer.
  if (!answer) {
    ++lra_conflicts_;
    if (!approx && pushed) clear_model_equations();
    return false;
  }
  // A waiting lemma is handed out before more integer work is spent, so the answer is true for
  // now.
  if (has_lemmas()) return sat();
  if (approx) {
    // Approximate checks run the integer layer only while it has found
    // conflicts that the rational layers did not.
    const auto gap = static_cast<std::int32_t>(int_conflicts_ - lra_conflicts_);
    // With 5 integer conflicts, 3 rational ones and 10 integer checks the gap is 2, and 0 < 2 < 10
    // lets the integer layer run. With 3 and 5 the unsigned difference wraps, the signed cast
    // turns it into -2, and the check ends here.
    if (!(0 < gap && static_cast<std::uint64_t>(gap) < int_checks_)) return true;
  }
  if (laz_->model_is_integral()) {
    if (!approx) split_eqs_after_check();
    return true;
  }
  // From 10000 variables on, both equality steps are skipped and a complete check goes straight to
  // branch and bound.
  if (constraint_mapper_.get_all_vars().size() < 10000) {
    if (!laz_->check_equalities()) return integer_conflict();
    const lbool r = laz_->check_substitute_equalities(split_atoms_, !approx);
    // True settles the check and false is a conflict; an undefined result falls through to branch
    // and bound.
    if (r == l_True) {
      if (!approx) split_eqs_after_check();
      return true;
    }
    if (r == l_False) return integer_conflict();
  }
  ++int_checks_;
  // Approximate checks stop before branching, so a true answer from them does not promise an
  // integral model.
  if (approx) return true;
  if (laz_->branch_and_bound(split_atoms_)) return sat();
  // A branch-and-bound clause was prepared. The answer stays true: a false
  // answer is a conflict to the search, and this one has no reasons (an empty
  // clause would end the search with unsat); the clause comes as a lemma.
  ++int_conflicts_;
  if (pushed) clear_model_equations();
  return true;
}

// ---- Conflicts -------------------------------------------------------------------

void LaSolverInterface::set_last_proof(proof::Proof* p) {
  proof::release(last_proof_);
  last_proof_ = p;
}

void LaSolverInterface::translate_reasons(const std::vector<int>& reasons,
                                          std::vector<TheoryLit>& out, proof::Proof** chain_proof) {
  proof::TheoryCombinationChain* chain = nullptr;
  for (const int c : reasons) {
    auto it = teq_of_constraint_.find(c);
    if (it != teq_of_constraint_.end()) {
      dpll::proof::TheoryProof* eq_proof = nullptr;
      scratch_lits_.clear();
      if (it->second->explain(scratch_lits_, chain_proof != nullptr ? &eq_proof : nullptr)) {
        out.insert(out.end(), scratch_lits_.begin(), scratch_lits_.end());
        if (chain_proof != nullptr) {
          // The chain is made at the first received equality that can be explained. It wraps the
          // proof built so far and takes its place, so a set of reasons without such equalities
          // keeps its plain proof.
          if (chain == nullptr) {
            chain =
                new proof::TheoryCombinationChain(new dpll::proof::TheoryProof(this, *chain_proof));
            *chain_proof = chain;
          }
          const TheoryEq* eq = it->second;
          chain->add_to_chain(new TheoryEq(eq->lhs, eq->rhs), eq_proof);
        }
        continue;
      }
    }
    // Reasons without an owner, and those whose owner gives no explanation, are reported by their
    // own literal.
    out.push_back(term_mapper_.constraint_to_lit(c));
  }
}

void LaSolverInterface::get_conflict(std::vector<TheoryLit>& out) {
  set_last_proof(nullptr);
  const bool with_proofs = proofs();
  // An equality false by itself involves no back end: its explanation is the whole conflict.
  // Destroying the copy afterwards lets later checks run again.
  if (conflict_teq_ != nullptr) {
    out.clear();
    dpll::proof::TheoryProof* p = nullptr;
    conflict_teq_->explain(out, with_proofs ? &p : nullptr);
    conflict_teq_->destroy();
    conflict_teq_ = nullptr;
    last_proof_ = p;
    return;
  }
  std::vector<int> reasons;
  // The back ends are asked in turn: the graph if the last check failed there, then the integer
  // extension, and the simplex when neither supplies a conflict.
  const bool difference = dl_conflict_ && dl_->get_conflict_set(&reasons);
  dl_conflict_ = false;
  const bool integer = !difference && laz_ && laz_->get_conflict(&reasons);
  if (difference) {
    if (with_proofs) last_proof_ = dl_->get_conflict_proof();
  } else if (integer) {
    proof::Proof* p = laz_->get_conflict_proof();
    if (with_proofs) {
      last_proof_ = p;
    } else {
      // The integer extension's proof is fetched in either case and comes with a reference, which
      // has to be given back when proofs are off.
      proof::release(p);
    }
  } else {
    // The swap moves the reasons out of the simplex, so its conflict set should be read once per
    // conflict.
    reasons.swap(simplex_->conflict_set());
    if (with_proofs) last_proof_ = simplex_->get_conflict_proof();
  }
  out.clear();
  out.reserve(reasons.size());
  translate_reasons(reasons, out, with_proofs ? &last_proof_ : nullptr);
  if (logging(4)) {
    Logger& l = log(4);
    if (difference) {
      l << "get_conflict(DL): [ ";
    } else {
      l << "get_conflict(" << (integer ? "Z" : "Q") << "): [ ";
    }
    for (TheoryLit t : out) l << outtlit(term_manager, t) << " ";
    l << "]" << endlog;
  }
}

proof::Proof* LaSolverInterface::get_conflict_proof() {
  // The caller receives a reference of its own; the one held here is released when the next proof
  // is set.
  if (last_proof_ != nullptr) last_proof_->keep();
  return last_proof_;
}

// ---- Implications ------------------------------------------------------------------

TheoryLit LaSolverInterface::get_next_implied() {
  last_implied_dl_ = false;
  if (!simplex_->has_unreported_implications()) {
    // The simplex's implications first, then the graph's.
    if (dl_ && dl_->has_implied()) {
      const int c = dl_->next_implied();
      last_implied_ = c;
      // get_explanation relies on this flag to ask the graph, and not the simplex, for the reasons
      // of this constraint.
      last_implied_dl_ = true;
      const TheoryLit lit = term_mapper_.constraint_to_lit(c);
      if (logging(4)) log(4) << "get_next_implied(DL): " << outtlit(term_manager, lit) << endlog;
      return lit;
    }
    last_implied_ = 0;
    return tlit_Undef;
  }
  const int c = simplex_->next_implied();
  if (simplex_->verbosity() > 0) simplex_->trace(1) << "LA - get_next_implied: " << c << endlog;
  last_implied_ = c;
  if (c == 0) return tlit_Undef;
  const TheoryLit lit = term_mapper_.constraint_to_lit(c);
  if (logging(4)) log(4) << "get_next_implied: " << outtlit(term_manager, lit) << endlog;
  return lit;
}

bool LaSolverInterface::get_explanation(TheoryLit lit, bool required, std::vector<TheoryLit>& out) {
  const int c = term_mapper_.lit_to_constraint(lit);
  // The reasons are stored per constraint. They are fetched while the constraint is the last one
  // implied; a later request is answered from this entry, even after the back ends have moved on.
  Expl& e = explanations_[c];
  if (c == last_implied_ && last_implied_dl_) {
    dl_->get_implied_reason(c, &e.reasons);
    proof::release(e.proof);
    e.proof = nullptr;
  } else if (c == last_implied_) {
    // The reasons move out of the simplex: the last reported entry, else the
    // first later one, else the first earlier one.
    const std::size_t reported = simplex_->num_reported_implications();
    const std::size_t total = simplex_->num_implications();
    std::size_t found = total;
    // With 3 reported of 5 implications, index 2 is tried first, then 3 and 4, then 0 and 1.
    if (reported > 0 && simplex_->implication_constraint(reported - 1) == c) {
      found = reported - 1;
    } else {
      for (std::size_t i = reported; i < total && found == total; ++i) {
        if (simplex_->implication_constraint(i) == c) found = i;
      }
      for (std::size_t i = 0; i + 1 < reported && found == total; ++i) {
        if (simplex_->implication_constraint(i) == c) found = i;
      }
    }
    if (found != total) {
      e.reasons.swap(simplex_->implication_reason(found));
      if (simplex_->verbosity() > 0) {
        Logger& out = simplex_->trace(1) << "LA - get_explanation: ";
        for (int r : e.reasons) out << r << " ";
        out << "-> " << c << endlog;
      }
    }
    if (proofs()) {
      proof::release(e.proof);
      e.proof = simplex_->get_implication_proof(c);
    }
  }
  const auto threshold = static_cast<std::size_t>(config_->lazy_expl_threshold);
  // A refusal leaves the fetched reasons in the entry, so a later call with required set can still
  // be answered.
  if (!required && e.reasons.size() > threshold) return false;
  out.clear();
  out.reserve(e.reasons.size());
  set_last_proof(nullptr);
  proof::Proof* chain = e.proof;
  // The extra reference lets translate_reasons wrap the proof in a chain while the entry keeps its
  // own. On refusal only this reference is dropped; on success the result replaces the stored
  // proof.
  if (chain != nullptr) chain->keep();
  translate_reasons(e.reasons, out, proofs() ? &chain : nullptr);
  // The size is tested again because one received equality may expand into several literals.
  if (!required && out.size() > threshold) {
    proof::release(chain);
    return false;
  }
  proof::release(e.proof);
  e.proof = chain;
  return true;
}

proof::Proof* LaSolverInterface::get_implied_proof(TheoryLit lit) {
  auto it = explanations_.find(term_mapper_.lit_to_constraint(lit));
  if (it == explanations_.end() || it->second.proof == nullptr) return nullptr;
  it->second.proof->keep();
  return it->second.proof;
}

}  // namespace zelk
