// The external-engine hook: variables, clauses, solving, backtrack points,
// the mirrored trail and the theory interplay over an external SAT engine.
#include "solver/dpll/externaldpllenginehook.hpp"

#include <algorithm>

#include "solver/base/logger.hpp"
#include "solver/base/sort.hpp"
#include "solver/dpll/dpllcallbackevent.hpp"
#include "solver/dpll/ghostfilter.hpp"
#include "solver/dpll/theory_bridge.hpp"

namespace zelk {

using namespace dpll;

ExternalDpllEngineHook::ExternalDpllEngineHook(Configuration::Dpll* settings, TermManager* tm)
    : DpllSolver(settings, tm), callback_events_(std::make_unique<DpllCallbackEvents>(this)) {
  // Clauses go straight to the engine and add_clause_inplace returns CRef_Undef, so there would be
  // no clause reference for a proof node to name.
  if (settings->config->proof_generation)
    throw Exception("proof generation is not compatible with external SAT solvers", false);
}

// The engine is not owned and must outlive the hook. The body runs before callback_events_ is
// destroyed, so the engine lets go of the sink while it still exists.
ExternalDpllEngineHook::~ExternalDpllEngineHook() {
  if (engine_ != nullptr) engine_->forget_callback_sink(callback_events_.get());
}

void ExternalDpllEngineHook::set_dpll_engine_interface(ExternalDpllInterface* e) {
  engine_ = e;
  e->set_callback_sink(callback_events_.get());
}

ExternalDpllInterface& ExternalDpllEngineHook::engine() const {
  if (engine_ == nullptr) throw Exception("no external SAT solver installed", false);
  return *engine_;
}

// Puts unassigned literals first, and among literals of equal value the latest assigned first.
// add_clause_inplace relies on both: a unit clause shows its open literal at index 0 and its most
// recently falsified one at index 1. The literal number breaks ties.
bool ExternalDpllEngineHook::ClauseLitLess::operator()(Lit a, Lit b) const {
  // Values on the byte scale, an unassigned variable's negation (3)
  // counting as unassigned.
  auto byte = [this](Lit l) {
    std::uint8_t v = static_cast<std::uint8_t>(hook->assigns_[dpll::var(l)].value() ^ (l & 1));
    return v >= 2 ? 2 : v;
  };
  std::uint8_t va = byte(a), vb = byte(b);
  if (va != vb) return va > vb;
  int pa = hook->trail_pos_[dpll::var(a)], pb = hook->trail_pos_[dpll::var(b)];
  if (pa != pb) return pa > pb;
  return a < b;
}

// ---------------------------------------------------------------- variables

int ExternalDpllEngineHook::new_var() {
  // The engine is addressed as v + 1 everywhere, and the number its new_var returns is not used,
  // so the two numberings have to agree. passed_down_ is indexed by literal and gets two entries
  // per variable: variable 3 owns entries 6 and 7.
  int v = DpllSolver::new_var();
  engine().new_var(true, true);
  engine().set_frozen(v + 1, true);
  frozen_.push_back(true);
  passed_down_.push_back(0);
  passed_down_.push_back(0);
  if (in_callback_) new_var_in_callback_ = true;
  return v;
}

int ExternalDpllEngineHook::pop_var() {
  int n = DpllSolver::pop_var();
  frozen_.resize(static_cast<std::size_t>(n));
  passed_down_.resize(2 * static_cast<std::size_t>(n));
  return n;
}

// Answers true only when a new variable was made for the term. Both maps are filled before the
// manager is told of the atom, so a lookup made from tell_atom already finds it.
bool ExternalDpllEngineHook::make_proxy(const Term_* term, int& var) {
  auto it = term_vars_.find(term);
  if (it != term_vars_.end()) {
    var = it->second;
    return false;
  }
  int v = new_var();
  // Doubling keeps repeated growth cheap: a table of 8 asked for variable 8 grows to 16. Unused
  // slots stay null, and variables made without a term, such as those of backtrack points, have no
  // entry of their own.
  if (var_terms_.size() < static_cast<std::size_t>(v) + 1)
    var_terms_.resize(std::max<std::size_t>(v + 1, 2 * var_terms_.size()), nullptr);
  var_terms_[v] = term;
  term_vars_[term] = v;
  var = v;
  if (tmanager_ != nullptr) tmanager_->tell_atom(term, v);
  return true;
}

void ExternalDpllEngineHook::set_frozen(int v, bool frozen) {
  if (frozen_[static_cast<std::size_t>(v)] == frozen) return;
  frozen_[static_cast<std::size_t>(v)] = frozen;
  engine().set_frozen(v + 1, frozen);
}

// ------------------------------------------------------------------ clauses

CRef ExternalDpllEngineHook::add_clause_inplace(std::vector<Lit>& lits, bool, bool ghost) {
  if (logs(4)) {
    Logger& lg = log(4) << "adding clause: ";
    for (std::size_t i = 0; i < lits.size(); ++i) lg << (i == 0 ? "" : " ") << outlit(lits[i]);
    lg << endlog;
  }
  // The negated literal ties the clause to the innermost point: solve assumes the point's literal,
  // which makes the clause effective, and pop_backtrack_point removes the clauses containing its
  // variable. For point variable 4 the clause gets -5, solve assumes 5, and the pop removes by 5.
  if (!bt_lits_.empty()) {
    // Once: a lemma may carry this point's literal already.
    Lit nb = neg(bt_lits_.back());
    if (std::find(lits.begin(), lits.end(), nb) == lits.end()) lits.push_back(nb);
  }
  sortimpl::sort(lits.data(), lits.size(), ClauseLitLess{this});
  int_scratch_.clear();
  for (Lit l : lits) int_scratch_.push_back(lit_to_int(l));
  int_scratch_.push_back(0);
  // An empty clause counts as conflicting too, as no literal disproves it.
  bool conflicting = true;
  for (Lit l : lits)
    if (!lit_false(l)) {
      conflicting = false;
      break;
    }
  bool unit = !lits.empty() && lit_undef(lits[0]);
  for (std::size_t i = 1; unit && i < lits.size(); ++i)
    if (!lit_false(lits[i])) unit = false;
  // Thanks to the sort, lits[1] is the last literal to become false, so its level is where the
  // clause became unit. If that is level 2 while the search stands at 5, the engine has to
  // prepare; if it is 5, it does not.
  if (in_callback_) {
    bool reset = conflicting || lits.size() == 1 ||
                 (unit && lits.size() > 1 && level(dpll::var(lits[1])) != decision_level());
    if (reset) engine().prepare_for_clause_change();
  }
  // A refused clause would be lost: the engine's refusal is an error.
  if (!engine().add_clause(int_scratch_, ghost, in_callback_))
    throw Exception("error reported by the external SAT solver on add_clause", false);
  return CRef_Undef;
}

void ExternalDpllEngineHook::remove_clauses_containing(int v) {
  if (logs(4)) log(4) << "removing clauses containing: " << v << " ==> " << (v + 1) << endlog;
  engine().remove_clauses_containing(v + 1);
}

// ------------------------------------------------------------------ solving

bool ExternalDpllEngineHook::solve() {
  std::vector<int> list;
  // Without these assumptions the clauses tied to the open backtrack points could be satisfied by
  // simply making the points false.
  for (Lit b : bt_lits_) list.push_back(lit_to_int(b));
  list.push_back(0);
  bool sat = engine().solve(list, engine_answer_);
  // Whoever reads the model next (the environment's model) reads the
  // engine's, not the one of an earlier search.
  if (sat) build_model();
  return sat;
}

bool ExternalDpllEngineHook::solve(const std::vector<Lit>& assumptions) {
  // A satisfiable answer leaves conflict_ empty; an unsatisfiable one fills it with the negated
  // assumptions of the caller, without the backtrack literals.
  conflict_.clear();
  std::vector<int> list;
  for (Lit b : bt_lits_) list.push_back(lit_to_int(b));
  for (Lit a : assumptions) list.push_back(lit_to_int(a));
  list.push_back(0);
  std::vector<bool> was_frozen;
  for (Lit a : assumptions) {
    was_frozen.push_back(frozen_[static_cast<std::size_t>(dpll::var(a))]);
    set_frozen(dpll::var(a), true);
  }
  bool sat = engine().solve(list, engine_answer_);
  for (std::size_t i = 0; i < assumptions.size(); ++i)
    set_frozen(dpll::var(assumptions[i]), was_frozen[i]);
  if (sat) {
    build_model();
  } else {
    // The engine names no failed assumptions: all of them together are a
    // sound answer (kept negated, as the engine's own search keeps them).
    for (Lit a : assumptions) conflict_.push_back(neg(a));
  }
  return sat;
}

void ExternalDpllEngineHook::build_model() {
  model_.resize(static_cast<std::size_t>(num_vars()));
  for (int v = 0; v < num_vars(); ++v) {
    int r = engine().model_value(v + 1);
    model_[static_cast<std::size_t>(v)] = r == 1 ? l_True : r == -1 ? l_False : l_Undef;
  }
}

// ---------------------------------------------------------- backtrack points

int ExternalDpllEngineHook::push_backtrack_point() {
  // The variable is made before anything that belongs to the point, so later variables have higher
  // numbers, and the pop can find them by number alone. The (-1, -1) record marks where the point
  // starts in the dependency log.
  int v = new_var();
  bt_lits_.push_back(mk_lit(v));
  bt_vars_.insert(v);
  decision_dep_log_.emplace_back(-1, -1);
  if (ghost_filter_ != nullptr) ghost_filter_->push_backtrack_point();
  if (tmanager_ != nullptr) tmanager_->push_backtrack_point();
  return v;
}

// Needs an open point, as bt_lits_.back() is read unchecked. The order matters: the engine
// prepares first, then loses the clauses, and only then do the variables go.
int ExternalDpllEngineHook::pop_backtrack_point() {
  engine().prepare_for_clause_change();
  int b = dpll::var(bt_lits_.back());
  remove_clauses_containing(b);
  // Covers the point's variable and those made after it, newest first: with b = 10 and 14
  // variables, 13 down to 10. The atom is retracted before unproxy drops the variable's link to
  // it.
  for (int v = num_vars() - 1; v >= b; --v) {
    const Term_* atom = var_term(v);
    if (tmanager_ != nullptr && atom != nullptr) tmanager_->retract_atom(atom, v);
    unproxy(v);
  }
  bt_lits_.pop_back();
  bt_vars_.erase(b);
  // Erases the dependencies logged since the matching push, stopping at its marker and dropping
  // sets that become empty.
  while (!decision_dep_log_.empty()) {
    auto rec = decision_dep_log_.back();
    decision_dep_log_.pop_back();
    if (rec.first == -1 && rec.second == -1) break;
    auto it = decision_deps_.find(rec.first);
    if (it != decision_deps_.end()) {
      it->second.erase(rec.second);
      if (it->second.empty()) decision_deps_.erase(rec.first);
    }
  }
  if (tmanager_ != nullptr) tmanager_->pop_backtrack_point();
  if (ghost_filter_ != nullptr) ghost_filter_->pop_backtrack_point();
  return b;
}

// ------------------------------------------------------------ the mirror

void ExternalDpllEngineHook::mirror_assign(Lit l) {
  if (logs(4)) log(4) << "Assigning " << outlit(l) << " .." << endlog;
  int v = dpll::var(l);
  assign_var(l);
  vardata_[v].level = decision_level();
  trail_.push_back(l);
  trail_pos_[v] = static_cast<int>(trail_.size()) - 1;
}

// Keeps levels up to lvl. With level_starts_ of 4, 9, 15 and lvl 1, trail entries from 9 on are
// undone and one start remains. theory_head_ returns to its saved value, so that assignments made
// afterwards are handed to the manager again.
void ExternalDpllEngineHook::cancel_until(int lvl) {
  if (logs(4)) log(4) << "canceling until " << lvl << " .." << endlog;
  const int n = decision_level();
  if (tmanager_ != nullptr) {
    if (n > lvl) {
      theory_head_ = theory_heads_[lvl + 1];
      theory_heads_.resize(lvl + 1);
    }
    tmanager_->cancel_until(lvl);
  }
  if (n > lvl) {
    const int stop = level_starts_[lvl];
    for (int i = static_cast<int>(trail_.size()) - 1; i >= stop; --i) {
      Lit l = trail_[i];
      unassign_var(dpll::var(l));
      trail_pos_[dpll::var(l)] = -1;
      // The literal may be implied again later, so its mark must not survive the assignment.
      passed_down_[static_cast<std::size_t>(l)] = 0;
    }
    trail_.resize(stop);
    level_starts_.resize(lvl);
  }
  if (!ghost_skipped_.empty()) {
    for (int v : ghost_skipped_)
      if (decision_[v] && !order_heap_.in_heap(v)) order_heap_.insert(v);
    ghost_skipped_.clear();
  }
}

void ExternalDpllEngineHook::call_back_safe_cancel_until(unsigned level) {
  if (logs(3))
    log(3) << "Recieved a safe_cancel_unit request to: " << level
           << " level_to_go_back_to_:" << level_to_go_back_to_ << " d:" << decision_level() << " .."
           << endlog;
  // During a callback the request is only noted, and the lowest level wins: 5, 3, 4 ends as 3.
  // Each lowering drops the pending assignments, which the deeper backtrack would undo anyway.
  if (in_callback_) {
    if (level_to_go_back_to_ == -1 || level_to_go_back_to_ > static_cast<int>(level)) {
      level_to_go_back_to_ = static_cast<int>(level);
      pending_assignments_.clear();
    }
    return;
  }
  cancel_until(static_cast<int>(level));
}

// Carries out the backtrack noted during the callback. The pending assignments are replayed after
// it, so they land on the level returned to; the other way round, cancel_until could wipe them
// out.
void ExternalDpllEngineHook::unset_incallback() {
  in_callback_ = false;
  if (level_to_go_back_to_ >= 0) {
    cancel_until(level_to_go_back_to_);
    for (Lit l : pending_assignments_) mirror_assign(l);
    pending_assignments_.clear();
  }
  level_to_go_back_to_ = -1;
  new_var_in_callback_ = false;
}

// ------------------------------------------------------ theory interplay

bool ExternalDpllEngineHook::enqueue_theory_implications() {
  if (tmanager_ == nullptr || num_backtrack_points() > decision_level()) return false;
  Lit l = tmanager_->get_next_implied();
  if (l == lit_Undef) return false;
  for (; l != lit_Undef; l = tmanager_->get_next_implied()) {
    // The returned reference is not needed, since the engine receives just the literal; the call
    // still stores the reason among the learnts when there is an explanation.
    get_theory_reason(l, false);
    int i = lit_to_int(l);
    if (logs(4))
      log(4) << "Passing down assigment l:" << outlit(l) << " ==> " << i << " .." << endlog;
    // Marked before the call, so that a callback made from within enqueue_assignment already sees
    // the mark.
    passed_down_[static_cast<std::size_t>(l)] = 1;
    engine().enqueue_assignment(i);
    ++stats_.theory_propagations;
  }
  return true;
}

// Lemmas go to the engine as clauses, with no conflict analysis or backtracking here. The answer
// is l_True or l_Undef, not l_False; a refused clause surfaces as the exception from
// add_clause_inplace.
lbool ExternalDpllEngineHook::add_theory_lemmas() {
  if (tmanager_ == nullptr && allsat_hook_ == nullptr) return l_Undef;
  lbool result = l_Undef;
  std::vector<Lit> lemma;
  while (pending_theory_lemmas()) {
    result = l_True;
    bool ghost = false, permanent = false;
    next_theory_lemma(lemma, &ghost, &permanent);
    // Adds the point that the newest variable depends on, after which add_clause_inplace adds the
    // innermost one if absent. With points 2, 7, 12 and newest variable 5, the lemma gets the
    // negations of 2 and 12; with newest variable 20, that of 12 once.
    if (!bt_lits_.empty()) {
      int newest = -1;
      for (Lit l : lemma) newest = std::max(newest, dpll::var(l));
      for (std::size_t k = bt_lits_.size(); k-- > 0;)
        if (dpll::var(bt_lits_[k]) < newest) {
          lemma.push_back(neg(bt_lits_[k]));
          break;
        }
    }
    add_clause_inplace(lemma, true, true);
  }
  return result;
}

}  // namespace zelk
