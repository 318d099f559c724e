// Construction, variables and atoms, clause addition, watches, propagation
// and backtracking of the SAT engine.
#include "solver/dpll/dpllsolver.hpp"

#include <algorithm>
#include <functional>

#include "solver/base/logger.hpp"
#include "solver/base/sort.hpp"
#include "solver/dpll/dpllpreprocessor.hpp"
#include "solver/dpll/dpllproof.hpp"
#include "solver/dpll/ghostfilter.hpp"
#include "solver/dpll/theory_bridge.hpp"
#include "solver/terms/term.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/terms/term_printing.hpp"

namespace zelk {

using namespace dpll;

DpllSolver::DpllSolver(Configuration::Dpll* settings, TermManager* tm)
    : config_(settings),
      term_manager_(tm),
      restart_strategy_(settings->restart_strategy),
      arena_(std::make_shared<ClauseArena>()),
      order_heap_(VarOrderLt{&activity_}),
      rnd_state_(static_cast<std::uint32_t>(settings->config->random_seed)),
      remove_satisfied_enabled_(settings->simplify_switch),
      logger_(new Logger()) {
  // Refused before anything is built, so that nothing needs undoing.
  if (config_->preprocessor.mode != 0 && config_->config->proof_generation) {
    delete logger_;
    throw Exception("proof generation is not compatible with SAT-level preprocessing", false);
  }
  theory_heads_.push_back(0);
  if (config_->allsat_minimize_model || config_->minimize_model)
    ghost_filter_ = new GhostFilter(this, true);
  else if (config_->ghost_filtering)
    ghost_filter_ = new GhostFilter(this, false);
  if (config_->preprocessor.mode != 0) {
    preprocessor_ = new DpllPreprocessor(&config_->preprocessor, *this);
    remove_satisfied_enabled_ = false;
  }
  lazy_reason_ = arena_->alloc(preprocessor_ != nullptr, -1, nullptr, 0, false, false);
  if (config_->config->proof_generation) proof_logging_ = true;
}

DpllSolver::~DpllSolver() {
  delete preprocessor_;
  ClauseArena& ca = *arena_;
  for (CRef c : stored_tlemmas_) ca.release(c);
  for (CRef c : learnts_) ca.release(c);
  for (CRef c : clauses_) ca.release(c);
  for (CRef c : proof_units_) ca.release(c);
  zelk::proof::release(unsat_proof_);
  zelk::proof::release(learnt_proof_);
  for (auto it = clause_proofs_.begin(); it != clause_proofs_.end(); ++it)
    zelk::proof::release(it->second);
  ca.release(lazy_reason_);
  delete ghost_filter_;
  if (owns_logger_) delete logger_;
}

bool DpllSolver::logs(int level) const {
  return logger_->get_verbosity() >= level && logger_->section_enabled(log_section_.c_str());
}

Logger& DpllSolver::log(int level) {
  return (*logger_)(log_section_.c_str()) << loglevel(level) << log_prefix_;
}

void DpllSolver::set_theory_manager(TheoryBridge* tm) {
  tmanager_ = tm;
  if (ghost_filter_ != nullptr) ghost_filter_->set_theory_manager(tm);
}

void DpllSolver::set_logger(Logger* logger, const std::string& section, const std::string& prefix) {
  if (owns_logger_) delete logger_;
  logger_ = logger;
  owns_logger_ = false;
  log_section_ = section;
  log_prefix_ = prefix;
}

// ---------------------------------------------------------------- variables

int DpllSolver::new_var() {
  int v = num_vars();
  watches_.emplace_back();
  watches_.emplace_back();
  vardata_.push_back({CRef_Undef, -1});
  assigns_.push_back(l_Undef);
  lit_values_.push_back(l_Undef);
  lit_values_.push_back(l_Undef);
  phase_.push_back(config_->branching_initial_phase == 1 ? 0 : 1);
  activity_.push_back(0.0);
  seen_.push_back(0);
  polarity_.push_back(l_Undef);
  decision_.push_back(1);
  trail_pos_.push_back(-1);
  problem_vars_.push_back(false);
  watch_dirty_.push_back(0);
  watch_dirty_.push_back(0);
  if (trail_.capacity() < assigns_.size()) trail_.reserve(2 * assigns_.size());
  order_heap_.insert(v);
  if (preprocessor_ != nullptr) preprocessor_->new_var();
  return v;
}

int DpllSolver::pop_var() {
  if (preprocessor_ != nullptr) preprocessor_->pop_var();
  watches_.pop_back();
  watches_.pop_back();
  watch_dirty_.pop_back();
  watch_dirty_.pop_back();
  vardata_.pop_back();
  assigns_.pop_back();
  lit_values_.pop_back();
  lit_values_.pop_back();
  phase_.pop_back();
  activity_.pop_back();
  seen_.pop_back();
  polarity_.pop_back();
  decision_.pop_back();
  trail_pos_.pop_back();
  problem_vars_.pop_back();
  return num_vars();
}

int DpllSolver::next_var() { return num_vars(); }

void DpllSolver::set_frozen(int var, bool frozen) {
  if (preprocessor_ != nullptr) preprocessor_->set_frozen(var, frozen);
}

bool DpllSolver::is_eliminated(int var) const {
  return preprocessor_ != nullptr && preprocessor_->has_been_eliminated(var);
}

void DpllSolver::set_problem_var(int var, bool on) {
  problem_vars_[var] = on;
  if (on) set_decision_var(var, true);
}

// -------------------------------------------------------------------- atoms

bool DpllSolver::make_proxy(const Term_* term, int& var) {
  auto it = term_vars_.find(term);
  if (it != term_vars_.end()) {
    var = it->second;
    return false;
  }
  int v = new_var();
  if (preprocessor_ != nullptr) {
    // Theory atoms are never eliminated: the theories reason about them.
    // Boolean variables and the labels of connectives stay eligible.
    bool atom = false;
    if (tmanager_ != nullptr && term_manager_ != nullptr) {
      const Symbol* sym = term->get_symbol();
      const TermManager& tm = *term_manager_;
      atom = TermManager::sort_of(term) == tm.bool_type && sym != tm.true_symbol &&
             sym != tm.false_symbol && sym != tm.and_symbol && sym != tm.or_symbol &&
             sym != tm.not_symbol && sym != tm.iff_symbol && !tm.is_constant(sym);
    }
    preprocessor_->set_frozen(v, atom);
  }
  if (var_terms_.size() < static_cast<std::size_t>(v) + 1)
    var_terms_.resize(std::max<std::size_t>(v + 1, 2 * var_terms_.size()), nullptr);
  var_terms_[v] = term;
  term_vars_[term] = v;
  if (logs(4))
    log(4) << "proxied term: " << outshallowterm(term_manager_, term) << ", with var: " << v
           << endlog;
  if (tmanager_ != nullptr) tmanager_->tell_atom(term, v);
  var = v;
  return true;
}

void DpllSolver::unproxy(int var) {
  if (static_cast<std::size_t>(var) >= var_terms_.size() || var_terms_[var] == nullptr) return;
  term_vars_.erase(var_terms_[var]);
  var_terms_[var] = nullptr;
}

int DpllSolver::proxy_for_term(const Term_* term) const {
  auto it = term_vars_.find(term);
  return it == term_vars_.end() ? -1 : it->second;
}

// ------------------------------------------------------------------ clauses

CRef DpllSolver::make_clause(const Lit* lits, std::size_t n, bool learnt, bool theory) {
  CRef c = arena_->alloc(preprocessor_ != nullptr, next_clause_id_, lits, n, learnt, theory);
  ++next_clause_id_;
  return c;
}

CRef DpllSolver::make_clause(const std::vector<Lit>& lits, bool learnt, bool theory) {
  return make_clause(lits.data(), lits.size(), learnt, theory);
}

bool DpllSolver::TheoryClauseLitLess::operator()(Lit x, Lit y) const {
  lbool vx = s->value_lit(x), vy = s->value_lit(y);
  bool ux = vx.is_undef(), uy = vy.is_undef();
  if (ux != uy) return ux;
  if (ux) return x < y;
  if (vx != vy) return false;
  int px = s->trail_pos_[dpll::var(x)], py = s->trail_pos_[dpll::var(y)];
  if (px != py) return px > py;
  return x < y;
}

void DpllSolver::sort_theory_clause(std::vector<Lit>& lits) const {
  sortimpl::sort(lits.data(), lits.size(), TheoryClauseLitLess{this});
}

CRef DpllSolver::add_clause_inplace(std::vector<Lit>& lits, bool theory, bool ghost) {
  if (logs(3)) {
    Logger& l = log(3) << "adding clause (size " << lits.size() << "): ";
    for (std::size_t i = 0; i < lits.size(); ++i) l << (i == 0 ? "" : " ") << outlit(lits[i]);
    l << endlog;
  }
  if (!bt_lits_.empty()) lits.push_back(neg(bt_lits_.back()));
  CRef made = CRef_Undef;
  if (decision_level() > num_backtrack_points()) {
    // Clauses added during a search stay as given, but one holding both
    // signs of a variable is always true and is not stored when the
    // preprocessor runs: eliminating that variable would resolve it with
    // each clause of either sign, and each resolvent is that clause without
    // the variable, a stronger clause that loses models. A caller adding
    // clauses after a solve that kept its trail reaches this path.
    if (preprocessor_ != nullptr && has_both_signs(lits)) return CRef_Undef;
    // Nor may it hold a literal twice: the preprocessor counts occurrences
    // and resolves per literal, and a repeated one left a clause watched on
    // one literal twice, unit or false without anything noticing. It is
    // stored once (`has_both_signs` left the literals sorted aside).
    if (preprocessor_ != nullptr && has_repeated_lit()) {
      lits.assign(taut_lits_.begin(),
                  std::unique(taut_lits_.begin(), taut_lits_.end()));
    }
    if (lits.size() == 1) {
      made = make_clause(lits, false, false);
      pending_.push_back(made);
      clauses_.push_back(made);
    } else {
      sort_theory_clause(lits);
      // The order puts open literals first but leaves true and false ones
      // unordered. With one open literal first, a second watch on a false
      // literal does not fire again while that literal stays false: once a
      // later, unwatched true literal turns false (after a solve that kept
      // its trail, a unit added now is asserted at level 0 under a watch
      // false there) the clause is unit unnoticed, and a variable the
      // search never decides ends unassigned against it. A literal that is
      // not false is watched instead.
      if (lit_undef(lits[0]) && lit_false(lits[1])) {
        for (std::size_t k = 2; k < lits.size(); ++k)
          if (!lit_false(lits[k])) {
            std::swap(lits[1], lits[k]);
            break;
          }
      }
      made = make_clause(lits, false, false);
      attach_clause(made);
      clauses_.push_back(made);
      bool unit_or_conflict = !lit_undef(lits[0]);
      if (!unit_or_conflict) {
        unit_or_conflict = true;
        for (std::size_t i = 1; i < lits.size(); ++i)
          if (!lit_false(lits[i])) {
            unit_or_conflict = false;
            break;
          }
      }
      if (unit_or_conflict) pending_.push_back(made);
    }
  } else {
    // An eliminated variable of the clause is back from here on: a unit the
    // clause implies now is enqueued, where it would otherwise be dropped as
    // an assignment of an eliminated variable and never implied again.
    if (preprocessor_ != nullptr) preprocessor_->note_reappearing(lits);
    do_add_clause(lits, &made, !theory);
  }
  if (made != CRef_Undef) {
    if (!bt_lits_.empty() && preprocessor_ != nullptr) {
      Clause& c = (*arena_)[made];
      int b = dpll::var(bt_lits_.back());
      c.set_btvar(b);
      c.compute_abstraction(b);
    }
    if (theory) (*arena_)[made].set_theory(true);
    if (ghost && ghost_filter_ != nullptr) ghost_filter_->tell_clause(made);
    if (preprocessor_ != nullptr) preprocessor_->tell_clause(made);
  }
  return made;
}

CRef DpllSolver::add_encoding_clause(std::vector<Lit>& lits) {
  if (config_->store_tlemmas) {
    stored_encodings_.push_back(lits);
    if (!bt_lits_.empty()) stored_encodings_.back().push_back(neg(bt_lits_.back()));
  }
  return add_clause_inplace(lits, false, true);
}

bool DpllSolver::has_repeated_lit() const {
  for (std::size_t i = 1; i < taut_lits_.size(); ++i)
    if (taut_lits_[i] == taut_lits_[i - 1]) return true;
  return false;
}

bool DpllSolver::has_both_signs(const std::vector<Lit>& lits) {
  taut_lits_.assign(lits.begin(), lits.end());
  sortimpl::sort(taut_lits_.data(), taut_lits_.size(), std::less<Lit>());
  for (std::size_t i = 1; i < taut_lits_.size(); ++i)
    if (taut_lits_[i] == neg(taut_lits_[i - 1])) return true;
  return false;
}

bool DpllSolver::do_add_clause(std::vector<Lit>& lits, CRef* out, bool simplify) {
  bool may_drop = !proof_logging_ && decision_level() == 0 &&
                  config_->config->unsat_core_generation == 0 && simplify;
  if (unsat_depth_ != -1) return false;
  sortimpl::sort(lits.data(), lits.size(), std::less<Lit>());
  std::size_t j = 0;
  Lit prev = lit_Undef;
  for (std::size_t i = 0; i < lits.size(); ++i) {
    Lit l = lits[i];
    if (lit_true(l) || l == neg(prev)) return true;
    if (may_drop && lit_false(l)) continue;
    if (l == prev) continue;
    lits[j++] = prev = l;
  }
  lits.resize(j);
  int nbt = num_backtrack_points();
  if (lits.empty()) {
    unsat_depth_ = nbt;
    return false;
  }
  CRef made = CRef_Undef;
  CRef confl = CRef_Undef;  // the clause found false, when it is not `made`
  bool made_false = false;
  Lit false_unit = lit_Undef;  // a new unit already false at the root
  if (lits.size() == 1) {
    bool enqueued = false;
    if (proof_logging_) {
      made = make_clause(lits, false, false);
      clauses_.push_back(made);
      if (lit_false(lits[0])) {
        unsat_depth_ = nbt;
        made_false = true;
      } else {
        unchecked_enqueue(lits[0], made);
        enqueued = true;
      }
    } else {
      if (!remove_satisfied_enabled_) {
        made = make_clause(lits, false, false);
        clauses_.push_back(made);
      }
      if (lit_false(lits[0])) {
        unsat_depth_ = nbt;
        false_unit = lits[0];
      } else {
        unchecked_enqueue(lits[0], CRef_Undef);
        enqueued = true;
      }
    }
    if (enqueued) {
      confl = propagate();
      if (confl != CRef_Undef) unsat_depth_ = nbt;
    }
  } else if (may_drop) {
    made = make_clause(lits, false, false);
    clauses_.push_back(made);
    attach_clause(made);
  } else {
    for (std::size_t pos = 0; pos < 2; ++pos) {
      if (!lit_false(lits[pos])) continue;
      for (std::size_t k = pos + 1; k < lits.size(); ++k)
        if (!lit_false(lits[k])) {
          std::swap(lits[pos], lits[k]);
          break;
        }
    }
    bool f0 = lit_false(lits[0]), f1 = lit_false(lits[1]);
    if (!f0 && f1) {
      // A unit (every literal from the second on is false): its false watch
      // must be the one of the highest level, as for a clause learnt during
      // search. Watching an earlier false literal by position would let a
      // backjump that keeps it but undoes a later one leave the clause unit
      // again, unnoticed, when the levels are redone (under backtrack points
      // the root is above level 0).
      for (std::size_t k = 2; k < lits.size(); ++k)
        if (vardata_[dpll::var(lits[k])].level > vardata_[dpll::var(lits[1])].level)
          std::swap(lits[1], lits[k]);
    }
    if (f0 && f1) {
      made = make_clause(lits, false, false);
      clauses_.push_back(made);
      attach_clause(made);
      unsat_depth_ = nbt;
      made_false = true;
    } else {
      if (f0) std::swap(lits[0], lits[1]);
      made = make_clause(lits, false, false);
      clauses_.push_back(made);
      attach_clause(made);
      if (f0 || f1) {
        unchecked_enqueue(lits[0], made);
        confl = propagate();
        if (confl != CRef_Undef) unsat_depth_ = nbt;
      }
    }
  }
  if (made != CRef_Undef) {
    if (out != nullptr) *out = made;
    if (proof_logging_) store_hyp_proof(made);
  }
  if (unsat_depth_ != -1) {
    if (made_false) build_toplevel_conflict_proof(made);
    // The unit's negation may rest on theory implications whose reasons
    // were never made explicit: with stored theory lemmas they are made now,
    // so that the list covers this refutation.
    if (false_unit != lit_Undef && config_->store_tlemmas) {
      build_toplevel_conflict_proof(false_unit);
    }
    if (confl != CRef_Undef) {
      build_toplevel_conflict_proof(confl);
      arena_->release(confl);
    }
    return false;
  }
  return true;
}

void DpllSolver::attach_clause(CRef cr) {
  Clause& c = (*arena_)[cr];
  std::uint32_t n = c.size();
  if (n < 2) return;
  std::uint32_t tag = cr | (n == 2 ? 0x80000000u : 0u);
  watches_[neg(c[0])].push(Watch{c[1], tag});
  watches_[neg(c[1])].push(Watch{c[0], tag});
  if (c.learnt())
    learnts_literals_ += n;
  else
    clauses_literals_ += n;
}

static void remove_watch(ReallocVector<DpllSolver::Watch>& ws, CRef cr) {
  std::size_t i = 0, n = ws.size();
  while (i < n && ws[i].cref() != cr) ++i;
  if (i == n) return;
  for (; i + 1 < n; ++i) ws[i] = ws[i + 1];
  ws.pop();
}

void DpllSolver::detach_clause(CRef cr) {
  Clause& c = (*arena_)[cr];
  std::uint32_t n = c.size();
  if (n >= 2) {
    remove_watch(watches_[neg(c[0])], cr);
    remove_watch(watches_[neg(c[1])], cr);
  }
  if (c.learnt()) {
    learnts_literals_ -= n;
    if (c.theory()) --theory_learnts_;
  } else {
    clauses_literals_ -= n;
  }
}

// Batched detaching: the clause's counters go at once, its watches when the
// lists are swept. The sweep keeps the other entries in order, so the lists
// end as a detach per clause would leave them.
void DpllSolver::mark_removed(CRef cr) {
  Clause& c = (*arena_)[cr];
  std::uint32_t n = c.size();
  if (n >= 2) {
    std::size_t word = cr >> 6;
    if (removed_bits_.size() <= word) removed_bits_.resize(arena_->size() / 64 + 1, 0);
    removed_bits_[word] |= std::uint64_t{1} << (cr & 63);
    removed_batch_.push_back(cr);
    for (int k = 0; k < 2; ++k) {
      Lit w = neg(c[k]);
      if (!watch_dirty_[w]) {
        watch_dirty_[w] = 1;
        dirty_lits_.push_back(w);
      }
    }
    if (c.learnt()) {
      learnts_literals_ -= n;
      if (c.theory()) --theory_learnts_;
    } else {
      clauses_literals_ -= n;
    }
  }
}

void DpllSolver::clean_watches() {
  const std::size_t words = removed_bits_.size();
  for (Lit l : dirty_lits_) {
    watch_dirty_[l] = 0;
    ReallocVector<Watch>& ws = watches_[l];
    std::size_t j = 0;
    for (std::size_t i = 0; i < ws.size(); ++i) {
      CRef cr = ws[i].cref();
      if ((cr >> 6) < words && ((removed_bits_[cr >> 6] >> (cr & 63)) & 1) != 0) continue;
      ws[j++] = ws[i];
    }
    ws.shrink_to(j);
  }
  dirty_lits_.clear();
  for (CRef cr : removed_batch_) removed_bits_[cr >> 6] &= ~(std::uint64_t{1} << (cr & 63));
  removed_batch_.clear();
}

// -------------------------------------------------------------------- trail

int DpllSolver::unchecked_enqueue(Lit p, CRef from) {
  if (preprocessor_ != nullptr && preprocessor_->ignores_assignment_of(dpll::var(p))) return -1;
  const int pos = static_cast<int>(trail_.size());
  put_on_trail(p, from);
  return pos;
}

void DpllSolver::new_decision_level() {
  if (tmanager_ != nullptr) {
    tmanager_->new_decision_level();
    theory_heads_.push_back(theory_head_);
  }
  level_starts_.push_back(static_cast<int>(trail_.size()));
}

void DpllSolver::update_agility(int v) {
  std::uint8_t ph = phase_[v];
  if (ph & 2) return;
  agility_ *= config_->agility_decay;
  if (assigns_[v].value() != ph) agility_ += 1 - config_->agility_decay;
}

// Two watched literals with blockers. The watch list of p holds the clauses
// in which ~p (now false) is watched; the list is compacted in place while it
// is scanned (i reads, j writes), so no watch is ever allocated here except
// when a clause moves its watch to another literal's list.
CRef DpllSolver::propagate() {
  flush_removed_watches();
  enqueue_theory_implications();
  CRef confl = CRef_Undef;
  std::uint64_t props = 0, visits = 0, bin_visits = 0;
  ClauseArena& ca = *arena_;
  const bool agile = restart_strategy_ == 2;
  const lbool* vals = lit_values_.data();
  // 0 true, 1 false, 2 unassigned.
  auto val = [vals](Lit l) { return static_cast<unsigned>(vals[l].value()); };
  // Without the preprocessor no assignment can be ignored, so an implied
  // literal goes on the trail here. The members are read only on this path,
  // which keeps the registers of the watch scan free.
  const int here = decision_level();
  auto imply = [this, here](Lit l, CRef from) {
    if (preprocessor_ != nullptr) {
      unchecked_enqueue(l, from);
      return;
    }
    put_on_trail(l, from, here);
  };
  while (prop_head_ < trail_.size()) {
    Lit p = trail_[prop_head_++];
    ++props;
    ReallocVector<Watch>& ws = watches_[p];
    Watch* i = ws.begin();
    Watch* j = i;
    Watch* end = ws.end();
    const Lit false_lit = neg(p);
    while (i != end) {
      Lit blocker = i->blocker;
      // A true blocker satisfies the clause without touching its block.
      if (val(blocker) == 0) {
        *j++ = *i++;
        continue;
      }
      if (i->binary()) {
        // The blocker of a two-literal clause is its other literal, so the
        // block is read only to report a conflict.
        ++visits;
        ++bin_visits;
        CRef cr = i->cref();
        *j++ = *i++;
        if (val(blocker) == 1) {
          Clause& c = ca[cr];
          c.inc_refs();  // the caller receives one reference
          if (c[0] == false_lit) std::swap(c[0], c[1]);
          confl = cr;
          prop_head_ = trail_.size();
          while (i != end) *j++ = *i++;
        } else {
          imply(blocker, cr);
          if (agile) update_agility(dpll::var(blocker));
        }
        continue;
      }
      CRef cr = i->cref();
      Clause& c = ca[cr];
      // Keep the false literal at position 1, so position 0 is the other
      // watch whatever side ~p was watched on.
      if (c[0] == false_lit) {
        c[0] = c[1];
        c[1] = false_lit;
      }
      Lit first = c[0];
      // Whatever happens, the watch kept or moved carries the other watched
      // literal as its blocker: it is the literal most likely to be true.
      Watch w{first, i->tagged};
      ++i;
      if (first != blocker && val(first) == 0) {
        *j++ = w;
        continue;
      }
      ++visits;
      Lit* lits = c.begin();
      std::uint32_t n = c.size();
      bool moved = false;
      // A non-false literal takes over the watch of ~p; the watch leaves this
      // list and joins the list of that literal's negation.
      for (std::uint32_t k = 2; k < n; ++k) {
        if (val(lits[k]) != 1) {
          lits[1] = lits[k];
          lits[k] = false_lit;
          watches_[neg(lits[1])].push(w);
          moved = true;
          break;
        }
      }
      if (moved) continue;
      // Every literal but the first is false: the clause is unit or false.
      *j++ = w;
      if (val(first) == 1) {
        c.inc_refs();
        confl = cr;
        prop_head_ = trail_.size();
        while (i != end) *j++ = *i++;
      } else {
        imply(first, cr);
        if (agile) update_agility(dpll::var(first));
      }
    }
    ws.shrink(static_cast<std::size_t>(i - j));
  }
  stats_.propagations += props;
  solve_propagations_ += props;
  simp_props_left_ -= static_cast<std::int64_t>(props);
  stats_.watched_clauses_visited += visits;
  stats_.binary_watched_clauses_visited += bin_visits;
  return confl;
}

void DpllSolver::cancel_until(int lvl) {
  if (tmanager_ != nullptr) {
    if (decision_level() > lvl) {
      theory_head_ = theory_heads_[lvl + 1];
      theory_heads_.resize(lvl + 1);
    }
    tmanager_->cancel_until(lvl);
  }
  if (decision_level() > lvl) {
    const int cache = config_->branching_cache_phase;
    const std::uint8_t initial = config_->branching_initial_phase == 1 ? 0 : 1;
    const int deepest = level_starts_.back();
    const int stop = level_starts_[lvl];
    // The arrays are held in locals: the byte stores below may alias any
    // member, which would make the compiler reload every array per literal.
    const Lit* trail = trail_.data();
    std::uint8_t* phase = phase_.data();
    lbool* assigns = assigns_.data();
    lbool* lit_values = lit_values_.data();
    int* trail_pos = trail_pos_.data();
    VarData* vardata = vardata_.data();
    const std::uint8_t* decision = decision_.data();
    // Asked inline rather than through is_eliminated, a call per
    // variable in backtracking's busiest loop.
    const DpllPreprocessor* pre = preprocessor_;
    for (int i = static_cast<int>(trail_.size()) - 1; i >= stop; --i) {
      const int v = dpll::var(trail[i]);
      if (cache == 2 || (cache == 1 && i > deepest))
        phase[v] = phase[v] == 4 ? initial : assigns[v].value();
      assigns[v] = l_Undef;
      lit_values[2 * v] = l_Undef;
      lit_values[2 * v + 1] = l_Undef;
      trail_pos[v] = -1;
      vardata[v].reason = CRef_Undef;
      if (decision[v] && !order_heap_.in_heap(v) &&
          (pre == nullptr || !pre->has_been_eliminated(v)))
        order_heap_.insert(v);
    }
    trail_.resize(stop);
    prop_head_ = static_cast<std::size_t>(stop);
    level_starts_.resize(lvl);
  }
  if (!ghost_skipped_.empty()) {
    for (int v : ghost_skipped_)
      if (decision_[v] && !order_heap_.in_heap(v)) order_heap_.insert(v);
    ghost_skipped_.clear();
  }
}

// A clause added during a search was sorted under that search's
// assignment, where true and false literals are not ordered against each
// other, so a watch may sit on a literal false at level 0 while a later
// literal is not false. Such a watch never fires again: with both watches
// false at level 0 the clause would be lost. Only then are the watches
// moved to the first literals that are not false; a clause whose watches
// hold the latest assigned literals (every theory clause) keeps them.
void DpllSolver::rewatch_pending(CRef cr) {
  Clause& c = (*arena_)[cr];
  const std::uint32_t n = c.size();
  std::uint32_t free_at[2] = {n, n};
  std::uint32_t found = 0;
  for (std::uint32_t i = 0; i < n && found < 2; ++i)
    if (!lit_false(c[i])) free_at[found++] = i;
  bool move = false;
  for (std::uint32_t pos = 0; pos < found; ++pos)
    if (lit_false(c[pos])) move = true;
  // A clause the preprocessor set aside is not watched.
  if (!move || (c.extended() && c.state() != DpllPreprocessor::kActive)) return;
  detach_clause(cr);
  for (std::uint32_t pos = 0; pos < found; ++pos) std::swap(c[pos], c[free_at[pos]]);
  attach_clause(cr);
}

bool DpllSolver::add_pending_units() {
  cancel_until(0);
  ClauseArena& ca = *arena_;
  for (std::size_t k = 0; k < pending_.size(); ++k) {
    CRef cr = pending_[k];
    if (ca[cr].size() >= 2) rewatch_pending(cr);
    const Clause& c = ca[cr];
    bool contradiction = false;
    if (c.size() == 1) {
      Lit l = c[0];
      if (lit_undef(l))
        unchecked_enqueue(l, proof_logging_ ? cr : CRef_Undef);
      else if (lit_false(l))
        contradiction = true;
    } else if (c.size() >= 2 && lit_false(c[1]) && !lit_true(c[0])) {
      bool rest_false = true;
      for (std::uint32_t i = 2; i < c.size(); ++i)
        if (!lit_false(c[i])) {
          rest_false = false;
          break;
        }
      if (rest_false) {
        if (lit_undef(c[0]))
          unchecked_enqueue(c[0], cr);
        else
          contradiction = true;
      }
    }
    if (contradiction) {
      build_toplevel_conflict_proof(cr);
      unsat_depth_ = 0;
      pending_.clear();
      return false;
    }
  }
  pending_.clear();
  return true;
}

}  // namespace zelk
