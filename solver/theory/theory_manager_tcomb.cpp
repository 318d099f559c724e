// Theory combination in the theory manager: interface terms found as atoms
// arrive (and undone as they leave), and interface equalities proposed on
// full assignments.
#include <algorithm>

#include "solver/base/logger.hpp"
#include "solver/dpll/dpllsolver.hpp"
#include "solver/dpll/ghostfilter.hpp"
#include "solver/euf/euf_solver.hpp"
#include "solver/preprocessing/polarity_checker.hpp"
#include "solver/terms/equality_theory.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/terms/term_printing.hpp"
#include "solver/terms/term_visitor.hpp"
#include "solver/terms/interface_eq_simplifier.hpp"
#include "solver/theory/theory_manager.hpp"

namespace zelk {

using dpll::Lit;

// ---- Interface-term detection ------------------------------------------------

class TheoryManager::InterfaceTermDetector {
 public:
  explicit InterfaceTermDetector(TheoryManager* m) : manager(m) {}

  // Resets what belongs to a single atom; walked is left alone on purpose, since its entries
  // outlive the atom being told and leave only through WALKED frames.
  void init() {
    new_interface_terms.clear();
    new_const_eqs.clear();
    // Frames from this index on belong to the current atom, and update_const_eqs starts its
    // propagation here.
    undo_start = manager->tcomb_undo_.size();
    euf_group.clear();
    other_group.clear();
    solver_set = 0;
    for (int i = 0; i < NUM_SLOTS; ++i) {
      if (!manager->enabled_[i]) continue;
      // One bit per enabled slot: with slots 0 and 2 enabled the set is 1 + 4 = 5. A walk recorded
      // under another set does not count as done.
      solver_set |= 1u << i;
      TheorySolver* s = manager->solvers_[i];
      (s->is_euf_extension() ? euf_group : other_group).push_back(s);
    }
  }

  // A constant or a term-level if-then-else.
  bool as_constant(const Term_* t) const {
    // Both kinds can be claimed by the two groups at once, so child_rule only collects owner bits
    // for them instead of making them interface terms at once.
    const TermManager& tm = *manager->term_manager_;
    return tm.is_constant(t->get_symbol()) || tm.is_term_ite(t->get_symbol(), nullptr);
  }

  // The first solver of the group, in slot order, that does not call t alien. Null means that t is
  // alien to the whole group, which is also the answer for an empty group.
  static TheorySolver* owner(const std::vector<TheorySolver*>& group, const Term_* t) {
    for (TheorySolver* s : group) {
      if (!s->is_alien(t)) return s;
    }
    return nullptr;
  }

  void add_interface_term(const Term_* c) {
    // The insertion guards the rest: a term already known gets no second frame and no second
    // notification, and it stays until the atom that first introduced it is undone.
    if (!manager->interface_terms_.insert(c).second) return;
    new_interface_terms.push_back(c);
    TCombUndoFrame f{};
    f.kind = TCombUndoFrame::INTERFACE_TERM;
    f.term = c;
    manager->push_frame(f);
  }

  // Sets bit g of c's owner set; true when it was new.
  bool set_owner_bit(const Term_* c, int g) {
    TSolverIndexSet& set = manager->term_owners_[c];
    // The mask and the count move together, so the count is the number of set bits. With mask 1
    // and g = 1 the test gives 0, the mask becomes 3 and the count 2. A bit already set pushes no
    // frame, so undoing a later atom cannot clear an earlier atom's bit.
    if ((set.mask >> g) & 1u) return false;
    set.mask = static_cast<std::uint16_t>(set.mask | (1u << g));
    ++set.count;
    TCombUndoFrame f{};
    f.kind = TCombUndoFrame::OWNER;
    f.term = c;
    f.index = g;
    manager->push_frame(f);
    return true;
  }

  // Here g is a group, 0 for the EUF side and 1 for the others, not a solver slot. A count above
  // one therefore means that both sides use the constant and have to agree on its value.
  void add_owner_bit(const Term_* c, int g) {
    set_owner_bit(c, g);
    if (manager->term_owners_[c].count > 1) add_interface_term(c);
  }

  // Remembers that c occurs as argument pos of s, for check_same_args. A position of -1 comes from
  // equality_rule and is no argument place; the pair tests pass over negative positions.
  void record_position(const Term_* c, const Symbol* s, std::int32_t pos) {
    if (!manager->arg_positions_[c].insert(ArgPos(s, pos)).second) return;
    TCombUndoFrame f{};
    f.kind = TCombUndoFrame::POSITION;
    f.term = c;
    f.symbol = s;
    f.index = pos;
    manager->push_frame(f);
  }

  bool record_const_eq(const Term_* e) {
    if (!manager->extra_const_eqs_.insert(e).second) return false;
    TCombUndoFrame f{};
    f.kind = TCombUndoFrame::CONST_EQ;
    f.term = e;
    manager->push_frame(f);
    // Kept apart from the manager's full set so that update_const_eqs starts from this atom's
    // equalities only.
    new_const_eqs.insert(e);
    // Indexed under both sides, because an owner bit may arrive at either one and has to find the
    // equality from there.
    manager->const_eq_index_[e->get_child(0)].insert(e);
    manager->const_eq_index_[e->get_child(1)].insert(e);
    return true;
  }

  // Judges c, argument j of a term t that group g owns. An alien child is shared at once, a
  // constant the group knows only gains an owner bit, and another term the group knows needs
  // nothing on this account. The positions flag is set just for EUF terms that are not equalities.
  void child_rule(int g, const Term_* t, const Term_* c, std::size_t j, bool positions) {
    const std::vector<TheorySolver*>& group = g == 0 ? euf_group : other_group;
    TermManager& tm = *manager->term_manager_;
    if (owner(group, c) == nullptr) {
      if (manager->logging(4)) {
        manager->log(4) << "child " << outshallowterm(&tm, c) << " is alien, so it is "
                        << "an interface term" << endlog;
      }
      add_interface_term(c);
      // Outside the EUF group the direct arguments of the alien child become interface terms as
      // well, one level down and no further.
      if (g == 1) {
        for (std::size_t i = 0; i < c->get_arity(); ++i) add_interface_term(c->get_child(i));
      }
    } else if (as_constant(c)) {
      add_owner_bit(c, g);
    }
    if (!positions) return;
    const Type* idx = nullptr;
    const Type* elem = nullptr;
    // These become interface terms even when the EUF group owns them: finite-domain terms in all
    // modes, array reads only when models are to be generated.
    if (tm.is_finite_domain_type(TermManager::sort_of(c), nullptr) ||
        (manager->model_generation() && tm.is_array_read(c->get_symbol(), &idx, &elem))) {
      add_interface_term(c);
    }
    record_position(c, t->get_symbol(), static_cast<std::int32_t>(j));
  }

  // What the rules find at a term depends only on the term and on the
  // solvers taking part, and every fact they record stays until the atom
  // that recorded it leaves. So a term walked for an atom still present,
  // under the same solvers, is skipped with everything below it: telling
  // atoms over a long shared store chain stays linear in the new terms.
  bool already_walked(const Term_* t) const {
    // The stored solver set must match exactly. If a solver has been enabled or disabled since,
    // ownership may differ and the term is walked again.
    auto it = walked.find(t);
    return it != walked.end() && it->second == solver_set;
  }

  // Called after the term's children, so an interrupted walk never marks a
  // term whose subterms were not all seen.
  void note_walked(const Term_* t) {
    auto it = walked.find(t);
    TCombUndoFrame f{};
    f.kind = TCombUndoFrame::WALKED;
    // An index of -1 says the term had no entry before. Otherwise the frame keeps the old solver
    // set: going from set 3 to set 7 stores 3, and forget_walk writes 3 back.
    f.term = t;
    f.index = -1;
    if (it != walked.end()) {
      if (it->second == solver_set) return;
      f.index = it->second;
      it->second = solver_set;
    } else {
      walked[t] = solver_set;
    }
    manager->push_frame(f);
  }

  // Reverses one note_walked. Frames are undone newest first, so a term walked under several
  // solver sets gets them back in the right order.
  void forget_walk(const TCombUndoFrame& f) {
    if (f.index < 0) {
      walked.erase(f.term);
    } else {
      walked[f.term] = static_cast<unsigned>(f.index);
    }
  }

  // Called before and after a term's children. A result of 1 keeps the walk out of the subterms, 2
  // lets it go on. The rules run on the way down, and the postorder call only records that the
  // term is finished.
  int visit(const Term_* t, bool preorder) {
    if (!preorder) {
      note_walked(t);
      return 2;
    }
    if (already_walked(t)) return 1;
    TermManager& tm = *manager->term_manager_;
    const bool ite = tm.is_term_ite(t->get_symbol(), nullptr);
    const bool is_eq = tm.is_equality(t->get_symbol(), nullptr);
    // Neither side gets an owner here. The equality is only recorded, and update_const_eqs later
    // carries owner bits across it once the walk has found them.
    if (is_eq && as_constant(t->get_child(0)) && as_constant(t->get_child(1))) {
      record_const_eq(t);
      return 1;
    }
    // The two groups are asked independently: a term both can handle goes through child_rule once
    // for each, which is how a constant below it collects both owner bits.
    TheorySolver* s0 = owner(euf_group, t);
    if (s0 != nullptr) {
      if (manager->logging(4)) {
        manager->log(4) << outshallowterm(&tm, t) << " is owned by: " << s0->get_name() << endlog;
      }
      if (!ite && t->get_arity() > 0) {
        for (std::size_t j = 0; j < t->get_arity(); ++j) {
          // An equality's arguments are not recorded as positions, since sharing a side of = would
          // make nearly unrelated terms look like matching arguments; equality_rule handles them
          // instead.
          child_rule(0, t, t->get_child(j), j, !is_eq);
        }
        if (is_eq) equality_rule(t);
      }
    }
    TheorySolver* s1 = owner(other_group, t);
    if (s1 != nullptr) {
      if (manager->logging(4)) {
        manager->log(4) << outshallowterm(&tm, t) << " is owned by: " << s1->get_name() << endlog;
      }
      if (!ite && t->get_arity() > 0) {
        for (std::size_t j = 0; j < t->get_arity(); ++j) {
          child_rule(1, t, t->get_child(j), j, false);
        }
      }
    }
    // An if-then-else counts as a constant here, so its condition and branches are not entered
    // from this atom.
    if (ite) return 1;
    if (s0 == nullptr && s1 == nullptr && is_eq) mixed_equality_rule(t);
    return 2;
  }

  // For a = f(x) with a known to the EUF group, a is recorded with f at position -1, and the
  // equality joins the constant equalities so that owner bits flow across it. Both directions are
  // tried, so f(x) = g(y) can record each side against the other's symbol.
  void equality_rule(const Term_* t) {
    TermManager& tm = *manager->term_manager_;
    bool applied = false;
    for (int k = 0; k < 2; ++k) {
      const Term_* a = t->get_child(static_cast<std::size_t>(k));
      const Term_* o = t->get_child(static_cast<std::size_t>(1 - k));
      if (o->get_symbol()->get_arity() > 0 && owner(euf_group, a) != nullptr) {
        record_position(a, o->get_symbol(), -1);
        applied = true;
      }
    }
    if (applied && manager->extra_const_eqs_.find(t) == manager->extra_const_eqs_.end()) {
      record_const_eq(t);
      if (manager->logging(4)) {
        manager->log(4) << "considering extra const eq " << outshallowterm(&tm, t) << endlog;
      }
    }
  }

  // Handles an equality that neither group owns. A constant side cancels the general rule, but the
  // loop still looks at the other side, because an array read there must be shared when models are
  // generated.
  void mixed_equality_rule(const Term_* t) {
    TermManager& tm = *manager->term_manager_;
    bool mixed = true;
    for (int k = 0; k < 2; ++k) {
      const Term_* side = t->get_child(static_cast<std::size_t>(k));
      if (as_constant(side)) {
        mixed = false;
        continue;
      }
      const Type* idx = nullptr;
      const Type* elem = nullptr;
      if (manager->model_generation() && tm.is_array_read(side->get_symbol(), &idx, &elem)) {
        add_interface_term(side);
      }
    }
    if (!mixed) return;
    if (manager->logging(4)) {
      manager->log(4) << outshallowterm(&tm, t) << " is a mixed equality, so both children "
                      << "are interface terms" << endlog;
    }
    add_interface_term(t->get_child(0));
    add_interface_term(t->get_child(1));
  }

  // Works in two steps. New equalities first pick up owner bits their sides had from earlier
  // atoms, which have no frame in this atom's range; then the OWNER frames of this atom are
  // followed, including those the first step pushed.
  void update_const_eqs() {
    for (const Term_* e : new_const_eqs) {
      for (int k = 0; k < 2; ++k) {
        const Term_* c = e->get_child(static_cast<std::size_t>(k));
        const Term_* o = e->get_child(static_cast<std::size_t>(1 - k));
        for (int g = 0; g < 2; ++g) {
          auto oi = manager->term_owners_.find(o);
          const bool o_has = oi != manager->term_owners_.end() && ((oi->second.mask >> g) & 1u);
          // For x = y where y already has bit 1 and x has only bit 0, x gains bit 1, its count
          // becomes 2 and it turns into an interface term below.
          if (!o_has) continue;
          set_owner_bit(c, g);
        }
        auto ci = manager->term_owners_.find(c);
        if (ci != manager->term_owners_.end() && ci->second.count > 1) add_interface_term(c);
      }
    }
    // Owner bits flow along the constant equalities to a fixed point; the
    // frames pushed meanwhile are walked too.
    for (std::size_t i = undo_start; i < manager->tcomb_undo_.size(); ++i) {
      // Taken by value, since set_owner_bit pushes frames and growth of the stack may move its
      // elements. The loop ends because a term can gain at most two bits, one per group, and a bit
      // already set pushes nothing.
      const TCombUndoFrame f = manager->tcomb_undo_[i];
      if (f.kind != TCombUndoFrame::OWNER) continue;
      auto idx = manager->const_eq_index_.find(f.term);
      if (idx == manager->const_eq_index_.end()) continue;
      // Copied: adding owner bits may add entries to the index.
      scratch.clear();
      for (const Term_* e : idx->second) scratch.push_back(e);
      for (const Term_* e : scratch) {
        // The side of the equality that is not the frame's term; the bit that term gained is
        // passed to it.
        const Term_* o = e->get_child(0) == f.term ? e->get_child(1) : e->get_child(0);
        const int g = static_cast<int>(f.index);
        set_owner_bit(o, g);
        if (manager->term_owners_[o].count > 1) add_interface_term(o);
      }
    }
  }

  // Not owned; the detector reads and writes the manager's tables directly and keeps only working
  // state itself.
  TheoryManager* manager;
  // Terms that became shared during the current atom, in order of discovery;
  // update_interface_terms announces them once propagation is over.
  std::vector<const Term_*> new_interface_terms;
  hsh::HashSet<const Term_*> new_const_eqs;
  std::size_t undo_start = 0;
  std::vector<TheorySolver*> euf_group;
  std::vector<TheorySolver*> other_group;
  // Working storage lent to the term visitor, kept here so that it can be reused from one atom to
  // the next.
  std::vector<bool> marks;
  std::vector<const Term_*> scratch;
  unsigned solver_set = 0;
  // Solver set under which each term was last fully walked. Entries must change together with a
  // WALKED frame, or a term would be skipped after the facts found at it were undone.
  hsh::HashMap<const Term_*, unsigned> walked;
};

// Allocation and deletion both sit in this file because the detector class is complete only here.
TheoryManager::InterfaceTermDetector* TheoryManager::make_detector() {
  return new InterfaceTermDetector(this);
}

void TheoryManager::destroy_detector() {
  delete detector_;
  // Cleared because undo_theory_combination_info tests the pointer before it hands back WALKED
  // frames.
  detector_ = nullptr;
}

// Collects the interface terms of one atom: reset, walk, propagate across constant equalities,
// then notify. The detector must exist, and a MARK frame must lie below the frames pushed here, or
// the undo would run on into the facts of earlier atoms.
void TheoryManager::update_interface_terms(const Term_* atom) {
  InterfaceTermDetector& d = *detector_;
  d.init();
  // With one side empty there is nobody to share terms with, so the atom is not walked. No term is
  // marked as walked either, and a later atom containing it is examined normally.
  if (d.euf_group.empty() || d.other_group.empty()) {
    if (logging(3)) {
      log(3) << "theory combination not needed because some theory solvers "
             << "are not enabled, not collecting interface terms" << endlog;
    }
    return;
  }
  {
    TermVisitor<InterfaceTermDetector> visitor(d, true, &d.marks);
    visitor.visit(atom, true);
  }
  d.update_const_eqs();
  // Notification waits for the fixed point because update_const_eqs may still add terms to the
  // list. Each term is in it once, thanks to the guard in add_interface_term.
  for (const Term_* t : d.new_interface_terms) {
    for (int i = 0; i < NUM_SLOTS; ++i) {
      if (enabled_[i]) solvers_[i]->notify_interface_term(t);
    }
  }
}

// Takes back what one atom recorded by popping frames, newest first, down to and including its
// MARK. An empty stack ends the loop too, and erasing a variable that is no interface equality
// changes nothing.
void TheoryManager::undo_theory_combination_info(const Term_*, int var) {
  interface_eq_vars_.erase(var);
  while (!tcomb_undo_.empty()) {
    const TCombUndoFrame f = tcomb_undo_.back();
    tcomb_undo_.pop_back();
    switch (f.kind) {
      case TCombUndoFrame::MARK: return;
      case TCombUndoFrame::INTERFACE_TERM:
        // Retraction goes to each solver that exists, enabled or not, although only enabled ones
        // were notified: a solver disabled in between must not keep the term.
        for (TheorySolver* s : solvers_) {
          if (s != nullptr) s->retract_interface_term(f.term);
        }
        interface_terms_.erase(f.term);
        break;
      case TCombUndoFrame::OWNER: {
        auto it = term_owners_.find(f.term);
        if (it != term_owners_.end() && ((it->second.mask >> f.index) & 1u)) {
          // Clears just the bit this frame set: mask 3 with index 1 becomes 1 and the count drops
          // to 1. At zero the entry goes, so the table holds no terms without owners.
          it->second.mask = static_cast<std::uint16_t>(it->second.mask & ~(1u << f.index));
          if (--it->second.count == 0) term_owners_.erase(it);
        }
        break;
      }
      case TCombUndoFrame::POSITION: {
        auto it = arg_positions_.find(f.term);
        if (it != arg_positions_.end()) {
          it->second.erase(ArgPos(f.symbol, static_cast<std::int32_t>(f.index)));
          // An emptied set is removed, so that a failed lookup is enough to tell that a term has
          // no positions.
          if (it->second.empty()) arg_positions_.erase(it);
        }
        break;
      }
      case TCombUndoFrame::WALKED:
        if (detector_ != nullptr) detector_->forget_walk(f);
        break;
      case TCombUndoFrame::CONST_EQ:
        extra_const_eqs_.erase(f.term);
        for (std::size_t k = 0; k < 2; ++k) {
          const Term_* side = f.term->get_child(k);
          auto it = const_eq_index_.find(side);
          // The entry can be gone already when both sides are the same term, since the first round
          // then removed it.
          if (it == const_eq_index_.end()) continue;
          it->second.erase(f.term);
          if (it->second.empty()) const_eq_index_.erase(it);
        }
        break;
    }
  }
}

// ---- Interface equalities -------------------------------------------------------

std::pair<const Term_*, const Term_*> TheoryManager::do_create_interface_equality(const Term_* a,
                                                                                  const Term_* b) {
  // Only decides whether the pair may be equated: it returns the two terms unchanged, or two nulls
  // when they are ruled out. The equality itself is built by the caller, and testing the first
  // member is enough.
  const TermManager& tm = *term_manager_;
  const Type* sa = TermManager::sort_of(a);
  const Type* sb = TermManager::sort_of(b);
  if (!tm.is_subtype(sa, sb) && !tm.is_subtype(sb, sa)) return {nullptr, nullptr};
  // Between two interpreted constants, such as the numerals 3 and 5, the answer is fixed by their
  // meaning, so there is nothing for the solvers to agree on.
  if (a->get_arity() == 0 && b->get_arity() == 0 && tm.is_interpreted(a->get_symbol()) &&
      tm.is_interpreted(b->get_symbol())) {
    return {nullptr, nullptr};
  }
  if (logging(3)) {
    log(3) << "creating interface equality: "
           << "[" << a->get_id() << ":" << b->get_id() << "] " << outshallowterm(term_manager_, a)
           << " <-> " << outshallowterm(term_manager_, b) << endlog;
  }
  return {a, b};
}

// True when the pair is worth proposing: some member of a's class and some member of b's class are
// the same argument of the same function. With f(a) and f(b) both hold f at position 0, so
// equating them could merge the applications. With pairwise_interface_eq off, all pairs pass.
bool TheoryManager::check_same_args(const Term_* a, const Term_* b) {
  if (!config_->pairwise_interface_eq) return true;
  const euf::Solver* e = congruence_;
  // The direct search serves two cases: the trace, which has to name the members that matched, and
  // calls outside a ClassArgsPass, when the cached lists must not be used.
  if (logging(4) || !class_args_on_) {
    for (auto x = e->congruence_class_begin(a); x != e->congruence_class_end(a); ++x) {
      auto xp = arg_positions_.find(*x);
      if (xp == arg_positions_.end()) continue;
      for (auto y = e->congruence_class_begin(b); y != e->congruence_class_end(b); ++y) {
        auto yp = arg_positions_.find(*y);
        if (yp == arg_positions_.end()) continue;
        for (const ArgPos& p : xp->second) {
          if (p.second < 0 || yp->second.find(p) == yp->second.end()) continue;
          if (logging(4)) {
            log(4) << "terms " << outshallowterm(term_manager_, *x) << " and "
                   << outshallowterm(term_manager_, *y) << " arguments of " << p.first->get_name()
                   << " in position " << p.second << endlog;
          }
          return true;
        }
      }
    }
    return false;
  }
  // The pass tests many pairs over the same classes: each class's positions
  // are gathered once and the test is a merge of two sorted lists.
  const std::size_t ia = class_arg_positions(a);
  // Both lookups return indices and not references, because this second one may append to
  // class_args_ and move the lists already there.
  const std::size_t ib = class_arg_positions(b);
  return positions_meet(class_args_[ia], class_args_[ib]);
}

// Merges two lists sorted by symbol id and then position. For (1,0),(3,1) against (2,0),(3,1) it
// skips (1,0), then (2,0), and meets at (3,1). An empty list meets nothing.
bool TheoryManager::positions_meet(const std::vector<ArgPos>& pa, const std::vector<ArgPos>& pb) {
  // Must be the same order that class_arg_positions sorts by; with a different one the merge could
  // step past a common entry.
  auto less = [](const ArgPos& x, const ArgPos& y) {
    const std::uint64_t sx = x.first->get_id();
    const std::uint64_t sy = y.first->get_id();
    return sx != sy ? sx < sy : x.second < y.second;
  };
  for (std::size_t i = 0, j = 0; i < pa.size() && j < pb.size();) {
    if (less(pa[i], pb[j])) {
      ++i;
    } else if (less(pb[j], pa[i])) {
      ++j;
    } else {
      return true;
    }
  }
  return false;
}

// Returns the index in class_args_ of the list for t's congruence class, building it on first use.
// The lists are keyed by representative, so all members share one, and they hold only as long as
// the classes stand still.
std::size_t TheoryManager::class_arg_positions(const Term_* t) {
  const Term_* r = congruence_->get_representative(t);
  // A term without a representative is its own key.
  if (r == nullptr) r = t;
  auto it = class_args_of_.find(r);
  if (it != class_args_of_.end()) return it->second;
  const std::size_t n = class_args_.size();
  class_args_of_[r] = n;
  std::vector<ArgPos> found;
  const euf::Solver* e = congruence_;
  for (auto x = e->congruence_class_begin(t); x != e->congruence_class_end(t); ++x) {
    auto xp = arg_positions_.find(*x);
    if (xp == arg_positions_.end()) continue;
    for (const ArgPos& p : xp->second) {
      if (p.second >= 0) found.push_back(p);
    }
  }
  // Two members of a class may have the same position, so duplicates can remain; the merge only
  // asks whether some entry is common and is not misled by them.
  std::sort(found.begin(), found.end(), [](const ArgPos& x, const ArgPos& y) {
    const std::uint64_t sx = x.first->get_id();
    const std::uint64_t sy = y.first->get_id();
    return sx != sy ? sx < sy : x.second < y.second;
  });
  class_args_.push_back(std::move(found));
  return n;
}

// Fills pair_facts_ in step with the candidates, so entry x describes candidate x. With positions
// set it must run inside a ClassArgsPass, since the stored indices point into that pass's lists.
void TheoryManager::prepare_pair_tests(const std::vector<const Term_*>& candidates,
                                       bool positions) {
  const TermManager& tm = *term_manager_;
  pair_facts_.clear();
  pair_sorts_.clear();
  for (const Term_* t : candidates) {
    const Type* sort = TermManager::sort_of(t);
    // A linear search gives each distinct sort a small number, so the subtype questions are asked
    // once per pair of sorts and not once per pair of terms.
    std::size_t k = 0;
    while (k < pair_sorts_.size() && pair_sorts_[k] != sort) ++k;
    if (k == pair_sorts_.size()) pair_sorts_.push_back(sort);
    PairFacts f{};
    f.sort = k;
    f.interpreted_constant = t->get_arity() == 0 && tm.is_interpreted(t->get_symbol());
    // The 0 is only a filler: the pair loop reads this index only when positions is set.
    f.args = positions ? class_arg_positions(t) : 0;
    pair_facts_.push_back(f);
  }
  const std::size_t n = pair_sorts_.size();
  // An n by n table stored row by row: with two sorts, sort 0 against sort 1 is entry 0 * 2 + 1 =
  // 1. Both directions are tested, so the table is symmetric.
  sort_meets_.assign(n * n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      sort_meets_[i * n + j] = tm.is_subtype(pair_sorts_[i], pair_sorts_[j]) ||
                               tm.is_subtype(pair_sorts_[j], pair_sorts_[i]);
    }
  }
}

// Copies the set into a vector so that pairs can be formed by index, each unordered pair once.
void TheoryManager::candidate_list(std::vector<const Term_*>& out) const {
  out.clear();
  for (const Term_* t : ie_candidates_) out.push_back(t);
}

// An interface equality may be needed true or false, so it is registered in both polarities;
// otherwise a filter working by polarity could take it for one-sided.
void TheoryManager::record_both_polarities(const Term_* eq) {
  if (polarity_checker_ == nullptr) return;
  polarity_checker_->add_literal(eq, false);
  polarity_checker_->add_literal(eq, true);
}

namespace {

// Turns the per-pass class cache on for one pass and empties it on every
// way out, so no later call sees classes that have moved since.
struct ClassArgsPass {
  bool& on;
  hsh::HashMap<const Term_*, std::size_t>& of;
  std::vector<std::vector<TheoryManager::ArgPos>>& args;
  // Clears on entry as well, so the pass starts empty whatever the members held before.
  ClassArgsPass(bool& o, hsh::HashMap<const Term_*, std::size_t>& f,
                std::vector<std::vector<TheoryManager::ArgPos>>& a)
      : on(o), of(f), args(a) {
    on = true;
    of.clear();
    args.clear();
  }
  ~ClassArgsPass() {
    on = false;
    of.clear();
    args.clear();
  }
  // A copy's destructor would switch the cache off and empty it while the pass is still running.
  ClassArgsPass(const ClassArgsPass&) = delete;
  ClassArgsPass& operator=(const ClassArgsPass&) = delete;
};

}  // namespace

// Proposes pairs by grouping: within each solver other than EUF, candidates with the same model
// value are paired. Values 1, 1, 2, 1, 2 give groups of three and two, hence 3 + 1 = 4 pairs
// instead of 10. The EUF model is not compared here. Returns true when some proposed equality has
// no variable yet.
bool TheoryManager::get_interface_eqs_model(std::vector<const Term_*>& eqs,
                                            int /*allow_incompatible*/) {
  bool extension = false;
  for (int i = 1; i < NUM_SLOTS; ++i) {
    extension = extension || (enabled_[i] && solvers_[i]->is_euf_extension());
  }
  if (extension) {
    equality()->build_model(interface_terms_);
  } else {
    equality()->build_abstract_model();
  }
  bool found = false;
  std::vector<const Term_*> candidates;
  candidate_list(candidates);
  for (int i = 1; i < NUM_SLOTS; ++i) {
    if (!enabled_[i]) continue;
    TheorySolver* s = solvers_[i];
    s->build_model();
    ClassArgsPass pass(class_args_on_, class_args_of_, class_args_);
    // Groups keyed by value, in order of first appearance.
    hsh::HashMap<const Term_*, std::size_t> group_of;
    std::vector<std::vector<const Term_*>> groups;
    for (const Term_* t : candidates) {
      const Term_* v = nullptr;
      try {
        v = s->get_model_value(t);
      } catch (const TheorySolver::error&) {
        // A solver that states no model values (the non-linear one over
        // transcendental functions) refuses them to model queries; here, in
        // the search, it simply has no values to group.
        groups.clear();
        break;
      }
      // A term the solver gives no value to joins no group, so it is not paired on this solver's
      // account.
      if (v == nullptr) continue;
      auto it = group_of.find(v);
      if (it == group_of.end()) {
        group_of[v] = groups.size();
        groups.push_back({t});
      } else {
        groups[it->second].push_back(t);
      }
    }
    for (const std::vector<const Term_*>& g : groups) {
      for (std::size_t j = 0; j < g.size(); ++j) {
        for (std::size_t k = j + 1; k < g.size(); ++k) {
          if (config_->eq_propagation && !check_same_args(g[j], g[k])) continue;
          // The interpolation pass needs an atom classifier, which the
          // environment never builds (it refuses interpolation).
          const Term_* eq = make_interface_equality(term_manager_, g[j], g[k]);
          if (dpll_->proxy_for_term(eq) == -1) found = true;
          eqs.push_back(eq);
          // Tested after the append, so the list can end one longer than the limit: with a limit
          // of 10 it stops at 11.
          if (eqs.size() > ie_batch_limit_) return found;
        }
      }
    }
  }
  return found;
}

// With equality propagation the pairs above are taken between
// representatives only: an equality the congruence solver derives reaches
// the other solvers when it is made. One may still be missing there: made
// while the search backtracked, it reached a solver on a level it did not
// belong to and went with that level's backtrack, while the congruence
// solver kept it and never passes it on again. That solver's model then
// separates a member of a class from its representative, and the model
// built from both would break the class (a read equal to 0 by congruence
// valued 2). Such a member and its representative get their interface
// equality, which the search then gives to that solver as an atom.
void TheoryManager::members_apart_from_class(std::vector<const Term_*>& list) {
  std::vector<const Term_*> members;
  for (const Term_* t : interface_terms_) members.push_back(t);
  // Sorted by id so that the equalities that still fit under the limit do not depend on the set's
  // iteration order.
  std::sort(members.begin(), members.end(),
            [](const Term_* a, const Term_* b) { return a->get_id() < b->get_id(); });
  for (const Term_* t : members) {
    // The list is shared with the pair search, so if that already passed the limit nothing is
    // added here.
    if (list.size() > ie_batch_limit_) return;
    const Term_* r = congruence_->get_representative(t);
    if (r == nullptr || r == t) continue;
    for (int i = 1; i < NUM_SLOTS; ++i) {
      // Only a definite difference counts. A solver that cannot tell, answering l_Undef, does not
      // separate the two terms.
      if (!enabled_[i] || solvers_[i]->equal_in_model(t, r) != l_False) continue;
      const Term_* eq = make_interface_equality(term_manager_, t, r);
      // The builder may simplify the equality to true or false, which would be no use as an atom
      // to decide.
      if (eq != term_manager_->true_term && eq != term_manager_->false_term) list.push_back(eq);
      break;
    }
  }
}

// Called on a full assignment: builds the models, collects the pairs they disagree on and turns
// these into atoms. The result is a level to backtrack to, or -1 for none, and added is set only
// when the disagreements produced new variables.
int TheoryManager::generate_interface_equalities(bool* added) {
  *added = false;
  if (!enabled_[EUF]) {
    if (logging(2)) {
      log(2) << "not generating interface equalities because the EUF solver"
             << " is not enabled" << endlog;
    }
    return -1;
  }
  if (config_->interface_eq_policy == 3) {
    if (logging(2)) {
      log(2) << "not generating interface equalities because policy is OFF "
             << "in the configuration" << endlog;
    }
    return -1;
  }
  for (int i = 0; i < NUM_SLOTS; ++i) {
    if (enabled_[i]) solvers_[i]->build_abstract_model();
  }
  // Read and cleared together, so policy 2 looks for extra equalities only in a call that follows
  // a change. The early returns above leave the flag standing.
  const bool changed = tcomb_changed_;
  tcomb_changed_ = false;
  ie_candidates_.clear();
  for (const Term_* t : interface_terms_) {
    if (config_->eq_propagation) {
      // The engine's current representative; a term it never saw stands
      // for itself.
      const Term_* r = congruence_->get_representative(t);
      // With propagation on, one term per class is enough: if a and b are congruent and c is not,
      // the candidates are two and the pairs one instead of three.
      ie_candidates_.insert(r != nullptr ? r : t);
    } else {
      ie_candidates_.insert(t);
    }
  }
  TheorySolver* e = solvers_[EUF];
  // Without an atom classifier every pair counts as compatible; the first
  // pass of interpolation mode needs one.
  int p = 1;
  std::vector<const Term_*> list;
  std::vector<const Term_*> candidates;
  candidate_list(candidates);
  for (int pass = 0; pass < 2; ++pass) {
    bool found = false;
    // Testing pairs one by one stays bounded: 500 candidates make 500 * 499 / 2 = 124750 pairs.
    // Above that, or when concrete_pass_ is set, grouping by model value replaces it.
    if (ie_candidates_.size() > 500 || concrete_pass_) {
      found = get_interface_eqs_model(list, p);
    } else {
      for (int i = 0; i < NUM_SLOTS; ++i) {
        if (enabled_[i]) solvers_[i]->build_abstract_model();
      }
      ClassArgsPass pass(class_args_on_, class_args_of_, class_args_);
      // The pair tests that depend on one candidate at a time (its sort,
      // whether it is an interpreted constant, its class's argument
      // positions) are read once per candidate, not once per pair; with
      // the trace on, the pair tests run as written, for their lines.
      const bool per_candidate = !logging(3);
      // At trace level 4 this is off, because check_same_args has to run itself to write its
      // lines.
      const bool positions = config_->eq_propagation && config_->pairwise_interface_eq && !logging(4);
      if (per_candidate) prepare_pair_tests(candidates, positions);
      bool full = false;
      for (std::size_t x = 0; x < candidates.size() && !full; ++x) {
        for (std::size_t y = x + 1; y < candidates.size() && !full; ++y) {
          const Term_* a = candidates[x];
          const Term_* b = candidates[y];
          if (per_candidate) {
            const PairFacts& fx = pair_facts_[x];
            const PairFacts& fy = pair_facts_[y];
            if (!sort_meets_[fx.sort * pair_sorts_.size() + fy.sort]) continue;
            if (fx.interpreted_constant && fy.interpreted_constant) continue;
            if (positions && !positions_meet(class_args_[fx.args], class_args_[fy.args])) continue;
          } else {
            if (do_create_interface_equality(a, b).first == nullptr) continue;
          }
          // Calls the full test only where the merge above has not already answered the same
          // question.
          if (config_->eq_propagation && (!per_candidate || !positions) && !check_same_args(a, b)) {
            continue;
          }
          const lbool ev = e->equal_in_model(a, b);
          for (int i = 1; i < NUM_SLOTS; ++i) {
            if (!enabled_[i]) continue;
            const lbool sv = solvers_[i]->equal_in_model(a, b);
            // A solver that equates what EUF separates is a disagreement: x and y both valued 3
            // while EUF keeps them apart yields x = y. The reverse counts only without equality
            // propagation, since with it EUF's equalities are passed on, and
            // members_apart_from_class catches those that got lost.
            const bool disagree = (sv == l_True && ev == l_False) ||
                                  (!config_->eq_propagation && sv == l_False && ev == l_True);
            if (!disagree) continue;
            const Term_* eq = make_interface_equality(term_manager_, a, b);
            if (dpll_->proxy_for_term(eq) == -1) found = true;
            list.push_back(eq);
            if (list.size() > ie_batch_limit_) full = true;
            // One disagreeing solver is enough; going on would list the same equality again.
            break;
          }
        }
      }
    }
    if (found || p == 1) break;
    p = 1;
  }
  if (config_->eq_propagation) members_apart_from_class(list);
  // The earlier value is saved and put back on both ways out, rather than set to false, so an
  // outer suspension survives this call.
  const bool saved_suspend = suspend_detection_;
  suspend_detection_ = true;
  std::uint64_t necessary = 0;
  std::uint64_t extra = 0;
  int backjump = -1;
  try {
    const int policy = config_->interface_eq_policy;
    // These are equalities no model disagreement asked for. Policy 1 takes all admissible pairs;
    // policy 2 takes those some solver finds interesting, and only after a change and with at most
    // 500 interface terms.
    if (policy == 1 || (policy == 2 && changed && interface_terms_.size() <= 500)) {
      for (std::size_t x = 0; x < candidates.size(); ++x) {
        for (std::size_t y = x + 1; y < candidates.size(); ++y) {
          const auto [a, b] = do_create_interface_equality(candidates[x], candidates[y]);
          if (a == nullptr) continue;
          bool take = policy == 1;
          for (int i = 1; i < NUM_SLOTS && !take; ++i) {
            take = enabled_[i] && solvers_[i]->is_interesting_interface_equality(a, b);
          }
          if (!take) continue;
          const Term_* eq = make_interface_equality(term_manager_, a, b);
          int var = -1;
          // Equalities that already have a variable are left as they are, so the settings below
          // touch new ones only.
          if (dpll_->proxy_for_term(eq) != -1 || !dpll_->make_proxy(eq, var)) continue;
          // A new interface equality is coloured like the groups that can
          // hold it; one that mixes the sides stays in none.
          if (classifier_ != nullptr) join_groups(var, eq, nullptr);
          ++extra;
          if (logging(2)) {
            log(2) << "added interface equality: " << outterm(term_manager_, eq) << " - " << var
                   << endlog;
          }
          dpll_->set_polarity(var, l_True);
          interface_eq_vars_.insert(var);
          // An extra equality is not branched on for now. If a later model disagreement lists it,
          // the loop below makes it a decision variable.
          dpll_->set_decision_var(var, false);
          record_both_polarities(eq);
        }
      }
    }
    const bool ghosts = dpll_->get_config().ghost_filtering;
    for (const Term_* eq : list) {
      int var = -1;
      if (dpll_->make_proxy(eq, var)) {
        if (classifier_ != nullptr) join_groups(var, eq, nullptr);
        ++necessary;
        if (logging(4)) {
          log(4) << "added interface equality: " << outshallowterm(term_manager_, eq) << endlog;
        }
        dpll_->set_polarity(var, l_True);
        interface_eq_vars_.insert(var);
        record_both_polarities(eq);
      } else {
        // The variable exists, possibly as an extra equality that was kept out of decisions; now
        // that the models disagree on it the search must be able to choose it.
        dpll_->set_decision_var(var, true);
        const lbool value = dpll_->value(var);
        // The equality has a value, yet the models still disagree. An assignment at level 0 is
        // permanent, so only higher levels can be reconsidered.
        if (value != l_Undef && dpll_->level(var) != 0) {
          bool redecide = false;
          const bool arith_eq = term_manager_->is_subtype(TermManager::sort_of(eq->get_child(0)),
                                                          term_manager_->real_type);
          if ((config_->pure_literal_filtering ||
               (config_->la.pure_equality_filtering && arith_eq)) &&
              polarity_checker_ != nullptr) {
            // Must be read before record_both_polarities below, which registers both polarities
            // and would hide that the equality had been one-sided.
            const Polarity pol = (*polarity_checker_)(eq);
            // Holds when the current value goes against the only polarity recorded for the
            // equality, for instance assigned true but seen only negatively.
            redecide = (pol == POLARITY_NEGATIVE && value == l_True) ||
                       (pol == POLARITY_POSITIVE && value == l_False);
          }
          if (!redecide && ghosts) {
            const dpll::CRef r = dpll_->reason(var);
            // The literal that is true now: the variable itself, or its negation when the value is
            // false.
            const Lit true_lit = dpll::mk_lit(var, value == l_False);
            // The order of the tests matters: a decision has no reason clause, so the undefined
            // reference is ruled out before the arena is read.
            redecide = r != dpll::CRef_Undef && dpll_->ghost_filter() != nullptr &&
                       dpll_->arena()[r].learnt() &&
                       dpll_->ghost_filter()->is_ghost(true_lit, true);
          }
          record_both_polarities(eq);
          if (redecide) {
            // One level below the assignment undoes it, and the minimum undoes all of them:
            // equalities at levels 7 and 4 give 6 and then 3. The level is at least 1 here, so the
            // result is never negative and -1 stays free to mean no backtrack.
            const int b = dpll_->level(var) - 1;
            backjump = backjump == -1 ? b : std::min(backjump, b);
          }
        } else {
          record_both_polarities(eq);
        }
      }
      if (ghosts && dpll_->ghost_filter() != nullptr) {
        dpll_->ghost_filter()->set_never_ghost(var);
        // A decision variable that has dropped out of the order heap would not be picked from it,
        // so it is put back.
        if (dpll_->is_decision_var(var) && !dpll_->in_order_heap(var)) dpll_->insert_var_order(var);
      }
    }
  } catch (...) {
    // Only the flag is restored; variables already made stay with the search.
    suspend_detection_ = saved_suspend;
    throw;
  }
  necessary_ie_count_ += necessary;
  extra_ie_count_ += extra;
  if (logging(2)) log(2) << "generated " << necessary << " interface equalities" << endlog;
  // Extra equalities alone do not set the flag, because no model disagreement required them.
  if (necessary != 0) *added = true;
  suspend_detection_ = saved_suspend;
  return backjump;
}

}  // namespace zelk
