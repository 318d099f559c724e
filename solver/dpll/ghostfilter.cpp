/*
 * Indexes clauses by literal and uses the index to tell whether a literal's value can still matter
 * under the solver's current assignment. tell_clause fills the lists that both is_ghost queries
 * scan, and retract_lemma takes a clause out again. Each list entry holds its own arena reference,
 * so every removal is paired with a release. Changes made while a backtrack point is open are
 * logged in undo_, which pop_backtrack_point unwinds to the latest mark.
 */
#include "solver/dpll/ghostfilter.hpp"

#include "solver/dpll/dpllsolver.hpp"
#include "solver/dpll/theory_bridge.hpp"

namespace zelk::dpll {

GhostFilter::GhostFilter(DpllSolver* solver, bool all_vars)
    : solver_(solver), all_vars_(all_vars) {}

GhostFilter::~GhostFilter() {
  ClauseArena& ca = solver_->arena();
  for (auto it = retracted_.begin(); it != retracted_.end(); ++it) ca.release(*it);
  for (auto& list : occurrences_)
    for (CRef c : list) ca.release(c);
}

// In the restricted mode nothing is eligible until a theory manager is set, nor is a variable
// beyond the end of its table.
bool GhostFilter::eligible(Lit l) const {
  if (all_vars_) return true;
  if (tmanager_ == nullptr) return false;
  const std::vector<bool>& bv = tmanager_->bool_vars();
  std::size_t v = static_cast<std::size_t>(var(l));
  return v < bv.size() && !bv[v];
}

void GhostFilter::tell_clause(CRef cr) {
  ClauseArena& ca = solver_->arena();
  bool recorded = false;
  std::uint32_t n = ca[cr].size();
  for (std::uint32_t i = 0; i < n; ++i) {
    Lit l = ca[cr][i];
    if (!eligible(l)) continue;
    if (occurrences_.size() < static_cast<std::size_t>(l) + 1) occurrences_.resize(l + 1);
    occurrences_[l].push_back(cr);
    ca.keep(cr);
    recorded = true;
  }
  // With no point open there is nothing to return to, so the clause stays for good. One record
  // covers all its list entries: offset 12 is logged as 25.
  if (recorded && !undo_.empty()) undo_.push_back((static_cast<UndoInfo>(cr) << 1) | 1);
}

bool GhostFilter::is_ghost(int v) const {
  if (!all_vars_ && !eligible(mk_lit(v))) return false;
  if (never_ghost_.find(v) != never_ghost_.end()) return false;
  const ClauseArena& ca = solver_->arena();
  for (Lit l : {mk_lit(v), mk_lit(v, true)}) {
    // The positive literal is tried first, so a list missing here means that the negative one is
    // missing too or that the positive one has already passed.
    if (static_cast<std::size_t>(l) >= occurrences_.size()) return true;
    for (CRef cr : occurrences_[l]) {
      bool sat = false;
      for (Lit q : ca[cr])
        if (solver_->value_lit(q) == l_True) {
          sat = true;
          break;
        }
      if (!sat) return false;
    }
  }
  return true;
}

bool GhostFilter::is_ghost(Lit lit, bool honour_never_ghost) const {
  if (!all_vars_ && !eligible(lit)) return false;
  if (honour_never_ghost && never_ghost_.find(var(lit)) != never_ghost_.end()) return false;
  if (static_cast<std::size_t>(lit) >= occurrences_.size() || occurrences_[lit].empty())
    return true;
  const ClauseArena& ca = solver_->arena();
  // Trail order decides: with lit at position 7, a true literal at position 3 satisfies the clause
  // first, while one at position 9 does not count.
  int t = solver_->trail_pos(var(lit));
  for (CRef cr : occurrences_[lit]) {
    bool earlier = false;
    for (Lit q : ca[cr]) {
      if (q == lit) continue;
      if (solver_->value_lit(q) == l_True && solver_->trail_pos(var(q)) < t) {
        earlier = true;
        break;
      }
    }
    if (!earlier) return false;
  }
  return true;
}

// The pointer lasts only until tell_clause grows the outer vector.
const std::vector<CRef>* GhostFilter::get_clauses_of(Lit lit) const {
  if (static_cast<std::size_t>(lit) >= occurrences_.size()) return nullptr;
  return &occurrences_[lit];
}

void GhostFilter::set_never_ghost(int v) {
  never_ghost_.insert(v);
  if (!undo_.empty()) undo_.push_back(static_cast<UndoInfo>(v) << 1);
}

void GhostFilter::retract_lemma(CRef cr) {
  ClauseArena& ca = solver_->arena();
  // An undo record may still name this clause, so an extra reference keeps its offset from being
  // reused until that record is popped.
  if (!undo_.empty()) {
    ca.keep(cr);
    retracted_.insert(cr);
  }
  bool found = false;
  std::uint32_t n = ca[cr].size();
  for (std::uint32_t i = 0; i < n; ++i) {
    Lit l = ca[cr][i];
    if (static_cast<std::size_t>(l) >= occurrences_.size()) continue;
    std::vector<CRef>& list = occurrences_[l];
    for (std::size_t k = 0; k < list.size(); ++k)
      if (list[k] == cr) {
        // Order within a list carries no meaning, so the last entry fills the gap.
        list[k] = list.back();
        list.pop_back();
        ca.release(cr);
        found = true;
        break;
      }
  }
  if (found) return;
  // The clause was in no list, so the reference taken above is handed back.
  if (!undo_.empty()) {
    retracted_.erase(cr);
    ca.release(cr);
  }
}

void GhostFilter::push_backtrack_point() { undo_.push_back(1); }

void GhostFilter::pop_backtrack_point() {
  ClauseArena& ca = solver_->arena();
  while (!undo_.empty()) {
    UndoInfo u = undo_.back();
    undo_.pop_back();
    if (u == 1) break;
    if ((u & 1) == 0) {
      never_ghost_.erase(static_cast<int>(u >> 1));
    } else {
      CRef cr = static_cast<CRef>(u >> 1);
      // Already out of the lists, so only the reference taken at retraction remains to be dropped.
      if (retracted_.find(cr) != retracted_.end()) {
        retracted_.erase(cr);
        ca.release(cr);
      } else {
        to_remove_.insert(cr);
      }
    }
  }
  // Clauses are collected first so that one sweep over the lists removes them all.
  if (!to_remove_.empty()) {
    for (auto& list : occurrences_) {
      std::size_t j = 0;
      for (std::size_t i = 0; i < list.size(); ++i) {
        if (to_remove_.find(list[i]) != to_remove_.end())
          ca.release(list[i]);
        else
          list[j++] = list[i];
      }
      list.resize(j);
    }
    to_remove_.clear();
  }
}

void GhostFilter::relocate(ClauseArena& from, ClauseArena& to) {
  for (auto& list : occurrences_)
    for (CRef& c : list) c = from.relocate(c, to);
  // The set is keyed by offset, so it is rebuilt; its offsets must keep matching those in undo_,
  // which pop_backtrack_point looks up here.
  hsh::HashSet<CRef> moved;
  for (auto it = retracted_.begin(); it != retracted_.end(); ++it)
    moved.insert(from.relocate(*it, to));
  retracted_ = moved;
  for (UndoInfo& u : undo_)
    if (u != 1 && (u & 1) != 0)
      u = (static_cast<UndoInfo>(from.relocate(static_cast<CRef>(u >> 1), to)) << 1) | 1;
}

}  // namespace zelk::dpll
