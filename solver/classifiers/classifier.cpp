/*
 * Keeps, for each interpolation group, counted records of clauses, atoms and the symbols of those
 * atoms, and answers A/B questions about them. Recording calls fill the groups; choosing the A
 * groups then builds per-side symbol tables and per-atom flags from them. Atom queries read the
 * flags while these are current and scan the groups otherwise, but purity and common-symbol
 * queries read the tables as they stand, so the A groups must be chosen again after new records.
 * Records made while a level is open also leave undo cells, which popping replays backwards.
 */
#include "solver/classifiers/classifier.hpp"

#include <algorithm>
#include <iostream>

#include "solver/dpll/dpllsolver.hpp"
#include "solver/terms/signature.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk::itp {

// Each count stands for one arena reference, so a clause counted twice is released twice.
AtomClassifier::~AtomClassifier() {
  for (Group& g : groups_)
    for (const auto& [c, n] : g.clauses)
      for (std::uint32_t k = 0; k < n; ++k) release_clause(c);
}

void AtomClassifier::release_clause(dpll::CRef c) { dpll_->arena().release(c); }

// The index stays in use after a pop: the undo cell makes the pop empty the group, not remove it,
// so the numbers of later groups do not shift.
int AtomClassifier::new_group_index() {
  const int index = num_groups();
  groups_.emplace_back();
  if (level_open()) undo_.push_back({0, index, NEW_GROUP});
  return index;
}

// References go back before the group is overwritten, because the counts that say how many are
// held vanish with it.
void AtomClassifier::reset_group(int index) {
  Group& g = groups_[index];
  for (const auto& [c, n] : g.clauses)
    for (std::uint32_t k = 0; k < n; ++k) release_clause(c);
  g = Group();
  symbols_sets_built_ = false;
}

int AtomClassifier::resolve_group(int group) const { return group < 0 ? current_group_ : group; }

// Groups made here get no NEW_GROUP cell. They outlast a pop, which takes back their records one
// by one through the records' own cells.
void AtomClassifier::grow_to(int group) {
  if (group >= num_groups()) groups_.resize(static_cast<std::size_t>(group) + 1);
}

// Takes one arena reference for each count it adds. Throws, listing the literals, when neither the
// argument nor the current group names a group.
void AtomClassifier::add_clause(dpll::CRef clause, int group) {
  const int g = resolve_group(group);
  if (g < 0) {
    error e("No interpolation group for clause: ");
    e.stream() << "[";
    for (dpll::Lit l : dpll_->arena()[clause]) e.stream() << " " << (dpll::sign(l) ? "-" : "") << dpll::var(l);
    e.stream() << " ]";
    throw Exception(e);
  }
  grow_to(g);
  std::uint32_t& count = groups_[g].clauses[clause];
  // A permanent record of a clause the group already holds permanently
  // changes nothing: no level will ever take the second one back.
  if (count > 0 && !level_open()) return;
  // Inside a level even a clause already held gets another reference and its own cell. Held once
  // before the level and recorded again in it, the count goes 1 to 2, and the pop brings it back
  // to 1.
  dpll_->arena().keep(clause);
  ++count;
  symbols_sets_built_ = false;
  if (level_open()) undo_.push_back({clause, g, CLAUSE});
}

// With `pre` set, the atom's key enters the group with count zero and without symbols. Membership
// tests look for the key and not the count, so the atom belongs to the group from then on.
void AtomClassifier::do_add_atom(int atom, int group, bool pre) {
  const int g = resolve_group(group);
  if (g < 0) throw Exception(error("No interpolation group for atom: " + std::to_string(atom)));
  grow_to(g);
  std::uint32_t& count = groups_[g].atoms[atom];
  symbols_sets_built_ = false;
  // A variable the engine is about to make is held with no count: the
  // record that follows once it exists counts, and a level that made it
  // takes it back whole.
  if (pre) return;
  const bool undoable = level_open();
  // Permanent records count once; a record a level will undo counts apart.
  if (count == 0 || undoable) {
    // Atom count and symbol counts move together, one step per record, so that undoing an ATOM
    // cell can take exactly one step back in both.
    ++count;
    update_symbols(g, atom, true);
  }
  if (undoable) undo_.push_back({static_cast<std::uint32_t>(atom), g, ATOM});
}

void AtomClassifier::add_atom_to_same_groups(int atom, int other) {
  for (int g = 0; g < num_groups(); ++g)
    if (has_atom(other, g)) add_atom(atom, g);
  symbols_sets_built_ = false;
}

// These atoms belong to no group, so the cell carries -1 and the pop must handle it before it
// indexes `groups_`.
void AtomClassifier::add_btpoint_atom(int atom) {
  btpoint_atoms_.insert(atom);
  if (level_open()) undo_.push_back({static_cast<std::uint32_t>(atom), -1, BTPOINT_ATOM});
}

// Adds or removes one count for each distinct symbol of the atom's term. Removal computes the
// symbols again, so the variable must still map to the term it had when it was recorded.
void AtomClassifier::update_symbols(int group, int atom, bool add) {
  const Term_* t = dpll_->var_term(atom);
  if (t == nullptr) return;
  const TermManager& tm = *dpll_->get_term_manager();
  const Symbol* s = t->get_symbol();
  // Only theory atoms and Boolean variables count: the labels of the CNF
  // conversion stand for connectives, whose symbols say nothing about sides.
  if (s->get_output_type() != tm.bool_type || s == tm.true_symbol || s == tm.false_symbol ||
      s == tm.and_symbol || s == tm.or_symbol || s == tm.not_symbol || s == tm.iff_symbol)
    return;
  auto& symbols = groups_[group].symbols;
  for (const Symbol* x : get_term_symbols(t)) {
    if (add) {
      ++symbols[x];
    } else {
      // The entry goes when its count reaches zero, since purity tests take the mere presence of a
      // key as use of the symbol.
      auto it = symbols.find(x);
      if (it != symbols.end() && --it->second == 0) symbols.erase(it);
    }
  }
}

// Uses an explicit stack, so deep terms do not exhaust the call stack. `visited_` and
// `term_stack_` are shared with term_is_pure, whereas the result set is not, so a purity test
// leaves an earlier result intact.
const AtomClassifier::SymbolSet& AtomClassifier::get_term_symbols(const Term_* term) {
  term_symbols_.clear();
  visited_.clear();
  term_stack_.clear();
  term_stack_.push_back(term);
  while (!term_stack_.empty()) {
    const Term_* u = term_stack_.back();
    term_stack_.pop_back();
    // In f(x, x) the child x is pushed twice; the second pop stops here.
    if (!visited_.insert(u).second) continue;
    term_symbols_.insert(u->get_symbol());
    for (std::uint64_t i = 0; i < u->get_arity(); ++i) term_stack_.push_back(u->get_child(i));
  }
  return term_symbols_;
}

// Replaces the previous assumptions. Each atom is noted even if it has no term or is a connective;
// just its symbols are left out then.
void AtomClassifier::set_assumption_atoms(const std::vector<int>& atoms) {
  clear_assumption_atoms();
  const TermManager& tm = *dpll_->get_term_manager();
  for (int v : atoms) {
    assumption_atoms_.insert(v);
    const Term_* t = dpll_->var_term(v);
    if (t == nullptr) continue;
    // The symbols of a connective say nothing of a side (as for groups);
    // an assumption is an atom, or the negation of one.
    const Symbol* s = t->get_symbol();
    if (s == tm.true_symbol || s == tm.false_symbol || s == tm.and_symbol ||
        s == tm.or_symbol || s == tm.not_symbol || s == tm.iff_symbol)
      continue;
    for (const Symbol* x : get_term_symbols(t)) assumption_symbols_.insert(x);
  }
  symbols_sets_built_ = false;
}

// Notes of defined atoms outlive the answer, so they matter here only where they meet the
// assumptions now in place.
bool AtomClassifier::rests_on_defined_assumption() const {
  for (int v : assumption_atoms_) {
    if (defined_assumption_atoms_.find(v) != defined_assumption_atoms_.end()) return true;
  }
  return false;
}

void AtomClassifier::clear_assumption_atoms() {
  // With nothing to clear, the built tables remain valid and need not be marked stale.
  if (assumption_atoms_.empty() && assumption_symbols_.empty()) return;
  assumption_atoms_.clear();
  assumption_symbols_.clear();
  symbols_sets_built_ = false;
}

// Finds the atom in any group or among the assumptions. A negative number, which stands for a term
// without an engine variable, is in none.
bool AtomClassifier::has_atom(int atom) const {
  if (atom < 0) return false;
  if (is_assumption_atom(atom)) return true;
  for (const Group& g : groups_)
    if (g.atoms.find(atom) != g.atoms.end()) return true;
  return false;
}

bool AtomClassifier::has_atom(const Term_* term) const { return has_atom(dpll_->proxy_for_term(term)); }

bool AtomClassifier::has_atom(int atom, int group) const {
  if (atom < 0 || group < 0 || group >= num_groups()) return false;
  return groups_[group].atoms.find(atom) != groups_[group].atoms.end();
}

// A clause recorded in several groups can be of A and of B at once, so neither test implies the
// negation of the other.
bool AtomClassifier::is_of_A(dpll::CRef clause) const {
  for (int g : A_groups_)
    if (g < num_groups() && groups_[g].clauses.find(clause) != groups_[g].clauses.end()) return true;
  return false;
}

// Every group not chosen for A counts as B, so with no choice made all groups are B.
bool AtomClassifier::is_of_B(dpll::CRef clause) const {
  for (int g = 0; g < num_groups(); ++g)
    if (!is_A_group(g) && groups_[g].clauses.find(clause) != groups_[g].clauses.end()) return true;
  return false;
}

bool AtomClassifier::atom_is_of_A(int atom) const {
  if (temporary_A_.find(atom) != temporary_A_.end()) return true;
  // Bit 1 marks A and bit 2 marks B. A variable made after the flags were built lies past their
  // end and is of neither side here, unless marked as temporary.
  if (symbols_sets_built_)
    return atom >= 0 && static_cast<std::size_t>(atom) < atom_flags_.size() && (atom_flags_[atom] & 1) != 0;
  for (int g : A_groups_)
    if (has_atom(atom, g)) return true;
  return false;
}

bool AtomClassifier::atom_is_of_B(int atom) const {
  if (temporary_B_.find(atom) != temporary_B_.end()) return true;
  // The flags are filled from the groups alone, so assumption atoms must be tested before them.
  if (is_assumption_atom(atom)) return true;
  if (symbols_sets_built_)
    return atom >= 0 && static_cast<std::size_t>(atom) < atom_flags_.size() && (atom_flags_[atom] & 2) != 0;
  for (int g = 0; g < num_groups(); ++g)
    if (!is_A_group(g) && has_atom(atom, g)) return true;
  return false;
}

// Indices that name no existing group are dropped silently.
void AtomClassifier::set_A_groups(const std::vector<int>& indices) {
  A_groups_.clear();
  for (int i : indices)
    if (i >= 0 && i < num_groups()) A_groups_.insert(i);
  build_symbols_sets();
}

// Makes groups 0 to `frontier` the A side, creating those that do not exist yet: frontier 2 gives
// A = {0, 1, 2}. A negative frontier leaves A empty.
void AtomClassifier::set_frontier(int frontier) {
  A_groups_.clear();
  if (frontier >= 0) {
    grow_to(frontier);
    for (int i = 0; i <= frontier; ++i) A_groups_.insert(i);
  }
  build_symbols_sets();
}

// Rebuilds both symbol tables and the flags from scratch, from the groups as they are now.
void AtomClassifier::build_symbols_sets() {
  A_symbols_.clear();
  B_symbols_.clear();
  atom_flags_.assign(static_cast<std::size_t>(dpll_->next_var()), 0);
  for (int g = 0; g < num_groups(); ++g) {
    const bool a = is_A_group(g);
    SymbolSet& side = a ? A_symbols_ : B_symbols_;
    for (const auto& entry : groups_[g].symbols) side.insert(entry.first);
    // An atom in an A group and a B group ends with 1 | 2 = 3. A variable number announced but not
    // yet made by the engine may lie beyond the flags and is skipped.
    for (const auto& entry : groups_[g].atoms)
      if (static_cast<std::size_t>(entry.first) < atom_flags_.size())
        atom_flags_[entry.first] |= a ? 1 : 2;
  }
  for (const Symbol* x : assumption_symbols_) B_symbols_.insert(x);
  // Temporary marks belong to the previous choice of A, so they must be added after the groups are
  // chosen, or they are lost here.
  clear_temporary_atoms();
  symbols_sets_built_ = true;
}

// Reads the tables without checking that they are current. Unless `strict`, an interpreted symbol
// is common even if neither side uses it.
bool AtomClassifier::symbol_is_common(const Symbol* s, bool strict) const {
  if (!strict && dpll_->get_term_manager()->is_interpreted(s)) return true;
  return A_symbols_.find(s) != A_symbols_.end() && B_symbols_.find(s) != B_symbols_.end();
}

// Walks the DAG once (a shared subterm is looked at once, so shared terms
// stay linear) and stops at the first symbol the table lacks.
template <class Symbols>
bool AtomClassifier::term_is_pure(const Term_* t, const Symbols& symbols, bool strict) {
  const TermManager& tm = *dpll_->get_term_manager();
  visited_.clear();
  term_stack_.clear();
  term_stack_.push_back(t);
  while (!term_stack_.empty()) {
    const Term_* u = term_stack_.back();
    term_stack_.pop_back();
    if (!visited_.insert(u).second) continue;
    const Symbol* s = u->get_symbol();
    // With only x in the table, x + 1 passes when + and 1 are interpreted, but fails under
    // `strict`.
    if ((strict || !tm.is_interpreted(s)) && symbols.find(s) == symbols.end()) {
      term_stack_.clear();
      return false;
    }
    for (std::uint64_t i = 0; i < u->get_arity(); ++i) term_stack_.push_back(u->get_child(i));
  }
  return true;
}

bool AtomClassifier::term_is_A_pure(const Term_* t) { return term_is_pure(t, A_symbols_, false); }

bool AtomClassifier::term_is_B_pure(const Term_* t) { return term_is_pure(t, B_symbols_, false); }

// B is tried first, so a term pure on both sides yields 1.
int AtomClassifier::get_term_status(const Term_* t) {
  if (term_is_B_pure(t)) return 1;
  return term_is_A_pure(t) ? 0 : 2;
}

// Without `strict`, a term built from interpreted symbols alone fits every group, even an empty
// one.
std::vector<int> AtomClassifier::get_compatible_groups(const Term_* t, bool strict) {
  std::vector<int> out;
  for (int g = 0; g < num_groups(); ++g)
    if (term_is_pure(t, groups_[g].symbols, strict)) out.push_back(g);
  return out;
}

// One and the same group must cover both terms; a group for each is not enough.
bool AtomClassifier::are_compatible(const Term_* a, const Term_* b, bool strict) {
  for (int g = 0; g < num_groups(); ++g)
    if (term_is_pure(a, groups_[g].symbols, strict) && term_is_pure(b, groups_[g].symbols, strict))
      return true;
  return false;
}

// Works from each group's own symbols and so does not depend on which groups form A. A term whose
// atom is already recorded is answered without a walk.
bool AtomClassifier::term_is_mixed(const Term_* t) {
  if (has_atom(dpll_->proxy_for_term(t))) return false;
  // The failed assumptions are one more member of B.
  if (!assumption_symbols_.empty() && term_is_pure(t, assumption_symbols_, false)) return false;
  int failed = 0;
  for (int g = 0; g < num_groups(); ++g)
    if (!term_is_pure(t, groups_[g].symbols, false) && ++failed == 2) return true;
  return false;
}

// The marker alone makes `level_open` true. Once the last level is popped the stack is empty and
// records are permanent again.
void AtomClassifier::push_backtrack_point() { undo_.push_back({0, -1, MARKER}); }

void AtomClassifier::pop_backtrack_point() {
  // Groups created inside the level are emptied whole; their cells below
  // need nothing more.
  hsh::HashSet<int> created;
  // Looks only at cells above the innermost marker, so groups created in outer levels are left
  // alone.
  for (std::size_t i = undo_.size(); i-- > 0 && undo_[i].kind != MARKER;)
    if (undo_[i].kind == NEW_GROUP) created.insert(undo_[i].group);
  for (int g = 0; g < num_groups(); ++g)
    if (created.find(g) != created.end()) reset_group(g);
  while (!undo_.empty()) {
    const UndoCell cell = undo_.back();
    undo_.pop_back();
    if (cell.kind == MARKER) break;
    if (cell.kind == BTPOINT_ATOM) {
      btpoint_atoms_.erase(static_cast<int>(cell.payload));
      continue;
    }
    // `reset_group` has already released everything these groups held; replaying their cells would
    // release the clauses a second time.
    if (cell.kind == NEW_GROUP || created.find(cell.group) != created.end()) continue;
    Group& g = groups_[cell.group];
    if (cell.kind == ATOM) {
      const int atom = static_cast<int>(cell.payload);
      auto it = g.atoms.find(atom);
      if (it != g.atoms.end() && --it->second == 0) g.atoms.erase(it);
      update_symbols(cell.group, atom, false);
    } else {
      auto it = g.clauses.find(cell.payload);
      if (it != g.clauses.end() && --it->second == 0) g.clauses.erase(it);
      // Gives back the one reference that add_clause took when it pushed this cell.
      release_clause(cell.payload);
    }
  }
  symbols_sets_built_ = false;
}

// Drops the derived tables, which the next choice of A groups rebuilds. On request it also drops
// clauses that nothing but the classifier holds.
void AtomClassifier::gc(bool drop_unshared) {
  symbols_sets_built_ = false;
  A_symbols_.clear();
  B_symbols_.clear();
  atom_flags_.clear();
  if (!drop_unshared) return;
  for (Group& g : groups_) {
    // The clauses are gathered first because erasing from the map would disturb the loop over it.
    // One count and one reference mean that the classifier is the last holder.
    std::vector<dpll::CRef> lone;
    for (const auto& [c, n] : g.clauses)
      if (n == 1 && dpll_->arena()[c].refs() == 1) lone.push_back(c);
    for (dpll::CRef c : lone) {
      g.clauses.erase(c);
      release_clause(c);
    }
  }
}

// Indices and atoms are sorted, so the output does not depend on hash order.
void AtomClassifier::debug_dump() {
  std::vector<int> a;
  for (int g : A_groups_) a.push_back(g);
  std::sort(a.begin(), a.end());
  std::cout << "BEGIN CLASSIFIER DUMP\n" << "A INDICES: ";
  for (int i : a) std::cout << i << " ";
  std::cout << "\nGROUPS:\n";
  for (int g = 0; g < num_groups(); ++g) {
    std::vector<int> atoms;
    for (const auto& entry : groups_[g].atoms) atoms.push_back(entry.first);
    std::sort(atoms.begin(), atoms.end());
    std::cout << "#" << g << ": ";
    for (int x : atoms) std::cout << x << " ";
    std::cout << "\n";
  }
  std::cout << "END CLASSIFIER DUMP" << std::endl;
}

}  // namespace zelk::itp
