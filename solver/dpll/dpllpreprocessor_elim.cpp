// Bounded variable elimination and model reconstruction of the SAT-level
// preprocessor.
#include "solver/base/logger.hpp"
#include "solver/dpll/dpllpreprocessor.hpp"
#include "solver/dpll/dpllsolver.hpp"

namespace zelk {

using namespace dpll;

std::uint32_t DpllPreprocessor::new_stamp() const {
  if (++stamp_ == 0) {
    for (std::uint32_t& s : lit_stamps_) s = 0;
    stamp_ = 1;
  }
  return stamp_;
}

int DpllPreprocessor::max_level(CRef c) const {
  int m = 0;
  for (Lit l : cl(c))
    if (!lit_undef(l) && var_level(dpll::var(l)) > m) m = var_level(dpll::var(l));
  return m;
}

void DpllPreprocessor::update_elim_heap(int v) {
  if (elim_heap_.in_heap(v)) {
    elim_heap_.update(v);
    return;
  }
  std::size_t i = static_cast<std::size_t>(v);
  if (!frozen_vars_[i] && elim_index_[i] == -1 && solver_.value(v).is_undef() && !elim_tried_[i])
    elim_heap_.insert(v);
}

bool DpllPreprocessor::eligible_for_elimination(int v) const {
  if (v >= solver_.num_vars()) return false;
  std::size_t i = static_cast<std::size_t>(v);
  if (elim_index_[i] != -1 || !solver_.value(v).is_undef() || frozen_vars_[i] || elim_tried_[i])
    return false;
  if (is_pending_unit_clause(v)) return false;
  if (config_->elimination_recent_vars_only && v < last_preprocessed_num_vars_) return false;
  return true;
}

// The shorter clause of a pair is scanned against the longer one, whose
// literals are stamped first.
bool DpllPreprocessor::test_merge(const Clause& a, const Clause& b, int v,
                                  unsigned long& size) const {
  const Clause& s = a.size() < b.size() ? a : b;
  const Clause& l = a.size() < b.size() ? b : a;
  std::uint32_t st = new_stamp();
  for (Lit x : l) lit_stamps_[static_cast<std::size_t>(x)] = st;
  size = l.size() - 1;
  for (Lit x : s) {
    if (dpll::var(x) == v) continue;
    if (lit_stamps_[static_cast<std::size_t>(neg(x))] == st) return false;
    if (lit_stamps_[static_cast<std::size_t>(x)] != st) ++size;
  }
  return true;
}

int DpllPreprocessor::merge(const Clause& a, const Clause& b, int v, std::vector<Lit>& out) const {
  out.clear();
  const Clause& s = a.size() < b.size() ? a : b;
  const Clause& l = a.size() < b.size() ? b : a;
  std::uint32_t st = new_stamp();
  for (Lit x : l) lit_stamps_[static_cast<std::size_t>(x)] = st;
  for (Lit x : s) {
    if (dpll::var(x) == v) continue;
    if (lit_stamps_[static_cast<std::size_t>(neg(x))] == st) return 4;
    if (lit_stamps_[static_cast<std::size_t>(x)] == st) continue;
    out.push_back(x);
  }
  for (Lit x : l)
    if (dpll::var(x) != v) out.push_back(x);
  for (Lit x : out)
    if (lit_true(x)) return 2;
  return 0;
}

CRef DpllPreprocessor::make_resolvent(const std::vector<Lit>& lits, std::uint32_t state,
                                      int btvar) {
  CRef c =
      solver_.arena().alloc(true, solver_.next_clause_id_, lits.data(), lits.size(), false, false);
  ++solver_.next_clause_id_;
  Clause& k = cl(c);
  k.set_state(state);
  k.set_btvar(btvar);
  k.compute_abstraction(btvar);
  return c;
}

void DpllPreprocessor::add_resolvant(CRef c) {
  const Clause& k = cl(c);
  if (k.size() == 1) {
    solver_.pending_.push_back(c);
    // A resolvent with a saved clause may hold a variable eliminated after
    // this one: as a unit it is in no occurrence list, so it is marked
    // reappeared here, and the pending unit has it restored.
    note_reappeared(dpll::var(k[0]));
  } else if (k.state() == kIgnored) {
    level_clauses_.back().push_back(c);
  } else {
    add_clause_to_problem(c);
    add_to_occurence_and_update_following_clause_addition(c);
  }
}

// Copies the (clean) occurrence lists of var into pos and neg, each clause
// once. A clause that holds both literals of var is a tautology: it is
// dropped here, since resolving on var would strip both of them. The
// entries of the lists keep their references; the caller releases them.
void DpllPreprocessor::take_occurrences(int v, ReallocVector<CRef>& pos,
                                        ReallocVector<CRef>& neg_list) {
  constexpr std::uint32_t kSeen = 1u << 30;
  pos.clear();
  neg_list.clear();
  const ReallocVector<CRef>& p = occurs_[mk_lit(v)];
  const ReallocVector<CRef>& n = occurs_[mk_lit(v, true)];
  bool odd = false;
  for (CRef c : p) {
    Clause& k = cl(c);
    if (k.state_word() & kSeen) {
      odd = true;
      continue;
    }
    k.set_state_word(k.state_word() | kSeen);
    pos.push(c);
  }
  std::size_t tautologies = 0;
  for (CRef c : n) {
    Clause& k = cl(c);
    if (k.state_word() & kSeen) {
      ++tautologies;
      continue;
    }
    k.set_state_word(k.state_word() | kSeen);
    neg_list.push(c);
  }
  for (CRef c : pos) cl(c).set_state_word(cl(c).state_word() & ~kSeen);
  for (CRef c : neg_list) cl(c).set_state_word(cl(c).state_word() & ~kSeen);
  if (!odd && tautologies == 0) return;
  // Rare: clauses added during the search keep repeated and complementary
  // literals. Sort them out by a plain scan.
  std::size_t j = 0;
  for (std::size_t i = 0; i < pos.size(); ++i) {
    CRef c = pos[i];
    bool both = false;
    for (Lit l : cl(c))
      if (l == mk_lit(v, true)) both = true;
    if (both) {
      make_active_clause_dropped(c, false);
      continue;
    }
    pos[j++] = c;
  }
  pos.shrink_to(j);
  j = 0;
  for (std::size_t i = 0; i < neg_list.size(); ++i) {
    CRef c = neg_list[i];
    if (cl(c).state() == kActive) neg_list[j++] = c;
  }
  neg_list.shrink_to(j);
}

bool DpllPreprocessor::test_all_pairs(const ReallocVector<CRef>& a, const ReallocVector<CRef>& b,
                                      int v, std::int64_t& k, std::int64_t limit) {
  for (CRef x : a)
    for (CRef y : b) {
      unsigned long size = 0;
      if (!test_merge(cl(x), cl(y), v, size)) continue;
      ++k;
      if (k > limit) return false;
      if (clause_size_limit_ != 0 && static_cast<std::int64_t>(size) > clause_size_limit_)
        return false;
    }
  return true;
}

void DpllPreprocessor::resolve_all_pairs(const ReallocVector<CRef>& a, const ReallocVector<CRef>& b,
                                         int v, VariableEliminationStep& step, bool* conflict) {
  for (CRef x : a)
    for (CRef y : b) {
      int r = merge(cl(x), cl(y), v, merge_lits_);
      if (r == 4) continue;
      int bt = std::max(cl(x).btvar(), cl(y).btvar());
      CRef res = make_resolvent(merge_lits_, static_cast<std::uint32_t>(r), bt);
      if (conflict != nullptr) {
        bool all_false = true;
        for (Lit l : cl(res))
          if (!lit_false(l)) {
            all_false = false;
            break;
          }
        if (all_false) {
          *conflict = true;
          note_failure(max_level(res));
        }
      }
      add_resolvant(res);
      keep(res);
      step.resolvents.push_back(res);
    }
}

bool DpllPreprocessor::eliminate(int v) {
  ++stats_.num_elimination_calls;
  const Lit pl = mk_lit(v), nl = mk_lit(v, true);
  std::size_t vi = static_cast<std::size_t>(v);
  if (num_occs_[static_cast<std::size_t>(pl)] > 20 &&
      num_occs_[static_cast<std::size_t>(nl)] > 20) {
    elim_tried_[vi] = true;
    return true;
  }
  ClauseArena& ca = solver_.arena();
  occurs_.clean(pl, ca);
  occurs_.clean(nl, ca);
  ReallocVector<CRef> P, N;
  take_occurrences(v, P, N);
  std::uint64_t t = P.size() + N.size();
  std::int64_t k = 0;
  if (!test_all_pairs(P, N, v, k, static_cast<std::int64_t>(t) + grow_limit_)) {
    elim_tried_[vi] = true;
    return true;
  }
  ++stats_.num_eliminated_vars;
  auto* step = new VariableEliminationStep(this, v);
  try {
    elim_queue_.push_back(step);
  } catch (...) {
    delete step;
    throw;
  }
  rewrite_trail_.push_back(step);
  bool conflict = false;
  resolve_all_pairs(P, N, v, *step, &conflict);
  for (CRef c : N) {
    make_active_clause_inactive(c, false);
    saved_neg_[vi].push(c);
  }
  for (CRef c : P) {
    make_active_clause_inactive(c, false);
    saved_pos_[vi].push(c);
  }
  release_all(occurs_[pl]);
  release_all(occurs_[nl]);
  solver_.flush_removed_watches();
  elim_index_[vi] = static_cast<std::int32_t>(elim_queue_.size() - 1);
  if (conflict) return false;
  step->was_decision = solver_.is_decision_var(v);
  solver_.set_decision_var(v, false);
  return true;
}

// ------------------------------------------------------ model reconstruction

void DpllPreprocessor::extend_model() {
  // The walk below relies on every variable of a saved clause other than
  // the step's own having its value. One the search never decides may end
  // unassigned: when the clauses that fixed it went with an elimination
  // (a resolvent that is a tautology is dropped), nothing implies it any
  // more. No clause left to the search needs it (one whose other literals
  // are all false would have implied it), so it takes the value false
  // first, and the saved clauses then get their values around it.
  const std::vector<lbool>& model = solver_.model_;
  for (RewriteStep* r : rewrite_trail_) {
    auto* s = static_cast<VariableEliminationStep*>(r);
    if (!s->active) continue;
    const auto v = static_cast<std::size_t>(s->eliminated_var);
    for (const ReallocVector<CRef>* list : {&saved_pos_[v], &saved_neg_[v]})
      for (CRef c : *list)
        for (Lit l : solver_.arena()[c]) {
          const int u = dpll::var(l);
          if (model[static_cast<std::size_t>(u)].is_undef() && !has_been_eliminated(u))
            extend_model_with_assignment(mk_lit(u, true));
        }
  }
  for (std::size_t i = rewrite_trail_.size(); i-- > 0;) {
    auto* s = static_cast<VariableEliminationStep*>(rewrite_trail_[i]);
    if (s->active) s->extend_model_based_on_this_rewrite();
  }
}

void DpllPreprocessor::extend_model_with_assignment(Lit l) {
  solver_.model_[static_cast<std::size_t>(dpll::var(l))] = dpll::sign(l) ? l_False : l_True;
}

namespace {

bool elim_model_satisfies(const DpllSolver& s, const Clause& c) {
  for (Lit l : c) {
    lbool v = s.get_model_value(dpll::var(l));
    if (!v.is_undef() && (v ^ dpll::sign(l)) == l_True) return true;
  }
  return false;
}

}  // namespace

void DpllPreprocessor::VariableEliminationStep::extend_model_based_on_this_rewrite() {
  DpllSolver& s = owner->solver_;
  int v = eliminated_var;
  const ReallocVector<CRef>& pos = owner->saved_pos_[static_cast<std::size_t>(v)];
  const ReallocVector<CRef>& negs = owner->saved_neg_[static_cast<std::size_t>(v)];
  bool use_neg = negs.size() < pos.size();
  const ReallocVector<CRef>& list = use_neg ? negs : pos;
  Lit l = mk_lit(v, use_neg);
  // The search may have assigned v after all (a kept learnt clause over it
  // implies it once some eliminated variable has come back). That value
  // answers to learnt clauses only: v's own literal must not satisfy its
  // saved clauses, or the value they need would be flipped away.
  s.model_[static_cast<std::size_t>(v)] = l_Undef;
  const bool logging = s.logs(3);
  for (CRef c : list) {
    const Clause& k = s.arena()[c];
    bool sat = elim_model_satisfies(s, k);
    if (logging)
      s.log(3) << "Checking: " << outclause(k) << " satisfied:" << (sat ? 1 : 0) << " .." << endlog;
    if (!sat) {
      owner->extend_model_with_assignment(l);
      return;
    }
  }
  owner->extend_model_with_assignment(neg(l));
}

bool DpllPreprocessor::VariableEliminationStep::resolvants_satisfied() const {
  DpllSolver& s = owner->solver_;
  for (CRef c : resolvents) {
    const Clause& k = s.arena()[c];
    if (k.size() != 0 && elim_model_satisfies(s, k)) continue;
    if (s.logs(2)) {
      s.log(2) << "Error: Resolvant " << outclause(k) << " was not satisfied by original model .."
               << endlog;
      s.log(2) << "Showing status:" << endlog;
      if (!k.extended() || k.state() == kActive)
        s.log(2) << "A" << endlog;
      else if (k.state() == kInactive)
        s.log(2) << "I" << endlog;
      else if (k.state() == kIgnored)
        s.log(2) << "T" << endlog;
    }
    return false;
  }
  return true;
}

bool DpllPreprocessor::VariableEliminationStep::saved_clause_satisfied() const {
  DpllSolver& s = owner->solver_;
  for (const ReallocVector<CRef>* list :
       {&owner->saved_pos_[static_cast<std::size_t>(eliminated_var)],
        &owner->saved_neg_[static_cast<std::size_t>(eliminated_var)]})
    for (CRef c : *list) {
      const Clause& k = s.arena()[c];
      if (elim_model_satisfies(s, k)) continue;
      if (s.logs(2)) s.log(2) << "Error: " << outclause(k) << " is not satisfied !!" << endlog;
      return false;
    }
  return true;
}

}  // namespace zelk
