#pragma once
// The interpolation groups of one environment and the A/B view of a query.
//
// Every clause the SAT engine receives and every atom (an engine variable)
// the clauses mention is recorded in the group that is current when it is
// produced. An interpolation query names the groups that form A; every
// other group forms B. The classifier then says whether a clause or atom is
// of A or of B, which symbols each side uses, and whether a term is pure on
// one side or mixes the two.
//
// An answer under assumptions adds one more member to B: the assumptions
// the refutation failed on. Their atoms count as atoms of B, and their
// symbols as symbols of B, for every query on that answer, so that an
// interpolant is implied by A alone and contradicts B with them.
//
// Memberships are counted per group: a record made inside a backtracking
// level is undone with it, and a record that was there before the level
// survives the pop even when the level recorded it again. A clause
// membership holds one reference on the engine's clause (the arena keeps
// offsets stable while proofs are logged, which interpolation turns on).
#include <cstdint>
#include <string>
#include <vector>

#include "solver/base/exception.hpp"
#include "solver/base/hashtable.hpp"
#include "solver/dpll/clause.hpp"
#include "solver/terms/term.hpp"

namespace zelk {

class DpllSolver;
class Symbol;

namespace itp {

class AtomClassifier {
 public:
  class error : public Exception {
   public:
    explicit error(const std::string& msg) : Exception(msg, true) {}
  };

  using SymbolSet = hsh::HashSet<const Symbol*>;

  struct Group {
    // Atom (engine variable) to the number of recordings not undone.
    hsh::HashMap<int, std::uint32_t> atoms;
    // Clause offset to the number of references the classifier holds.
    hsh::HashMap<dpll::CRef, std::uint32_t> clauses;
    // Symbol to the number of recordings of atoms that use it.
    hsh::HashMap<const Symbol*, std::uint32_t> symbols;
  };

  AtomClassifier() = default;
  AtomClassifier(const AtomClassifier&) = delete;
  AtomClassifier& operator=(const AtomClassifier&) = delete;
  ~AtomClassifier();

  // Set by the creator before any other call.
  void set_dpll(DpllSolver* d) { dpll_ = d; }
  DpllSolver* get_dpll() const { return dpll_; }

  // ---- groups
  int new_group_index();
  void reset_group(int index);
  int num_groups() const { return static_cast<int>(groups_.size()); }
  int get_current_group() const { return current_group_; }
  void set_current_group(int g) { current_group_ = g; }
  const Group& group(int i) const { return groups_[i]; }

  // ---- recording (a negative group stands for the current one)
  void add_clause(dpll::CRef clause, int group);
  void add_atom(int atom, int group) { do_add_atom(atom, group, false); }
  void pre_add_atom(int atom, int group) { do_add_atom(atom, group, true); }
  void add_atom_to_same_groups(int atom, int other);
  void add_btpoint_atom(int atom);
  void add_temporary_A_atom(int atom) { temporary_A_.insert(atom); }
  void add_temporary_B_atom(int atom) { temporary_B_.insert(atom); }
  void clear_temporary_atoms() {
    temporary_A_.clear();
    temporary_B_.clear();
  }
  // The atoms (engine variables) of the failed assumptions of the answer in
  // place, on B's side; cleared when the answer goes.
  void set_assumption_atoms(const std::vector<int>& atoms);
  void clear_assumption_atoms();
  bool is_assumption_atom(int atom) const {
    return assumption_atoms_.find(atom) != assumption_atoms_.end();
  }
  // An assumed atom whose encoding sent definitions of its own terms
  // (if-then-else, div, mod, ...) down: those clauses went into whatever
  // group was current, not to B with the assumption.
  void note_defined_assumption_atom(int atom) { defined_assumption_atoms_.insert(atom); }
  bool rests_on_defined_assumption() const;

  // ---- membership
  bool has_atom(int atom) const;
  bool has_atom(const Term_* term) const;
  bool has_atom(int atom, int group) const;
  bool is_btpoint_atom(int atom) const { return btpoint_atoms_.find(atom) != btpoint_atoms_.end(); }
  bool is_of_A(dpll::CRef clause) const;
  bool is_of_B(dpll::CRef clause) const;
  bool atom_is_of_A(int atom) const;
  bool atom_is_of_B(int atom) const;

  // ---- symbols and terms
  // Every symbol of every distinct subterm of `term`; valid until the next call.
  const SymbolSet& get_term_symbols(const Term_* term);
  void set_A_groups(const std::vector<int>& indices);
  void set_frontier(int frontier);
  bool is_A_group(int g) const { return A_groups_.find(g) != A_groups_.end(); }
  bool symbol_is_common(const Symbol* s, bool strict) const;
  bool term_is_A_pure(const Term_* t);
  bool term_is_B_pure(const Term_* t);
  bool term_is_AB_mixed(const Term_* t) { return !term_is_A_pure(t) && !term_is_B_pure(t); }
  // 1 when B-pure, else 0 when A-pure, else 2.
  int get_term_status(const Term_* t);
  std::vector<int> get_compatible_groups(const Term_* t, bool strict);
  bool are_compatible(const Term_* a, const Term_* b, bool strict);
  bool term_is_mixed(const Term_* t);

  // ---- levels and upkeep
  void push_backtrack_point();
  void pop_backtrack_point();
  void gc(bool drop_unshared);
  void debug_dump();
  bool symbols_sets_built() const { return symbols_sets_built_; }

 private:
  enum CellKind : std::uint8_t { CLAUSE, ATOM, NEW_GROUP, MARKER, BTPOINT_ATOM };
  struct UndoCell {
    std::uint32_t payload;  // clause offset or atom
    std::int32_t group;
    CellKind kind;
  };

  void do_add_atom(int atom, int group, bool pre);
  int resolve_group(int group) const;
  void grow_to(int group);
  void update_symbols(int group, int atom, bool add);
  void build_symbols_sets();
  void release_clause(dpll::CRef c);
  // Whether every symbol of `t` (interpreted ones aside unless `strict`)
  // is in the set, or among the keys of the map.
  template <class Symbols>
  bool term_is_pure(const Term_* t, const Symbols& symbols, bool strict);
  bool level_open() const { return !undo_.empty(); }

  std::vector<Group> groups_;
  hsh::HashSet<int> btpoint_atoms_;
  hsh::HashSet<int> temporary_A_;
  hsh::HashSet<int> temporary_B_;
  hsh::HashSet<int> A_groups_;
  hsh::HashSet<int> assumption_atoms_;
  hsh::HashSet<int> defined_assumption_atoms_;
  SymbolSet assumption_symbols_;
  int current_group_ = -1;
  bool symbols_sets_built_ = false;
  SymbolSet A_symbols_;
  SymbolSet B_symbols_;
  std::vector<std::uint8_t> atom_flags_;
  std::vector<const Term_*> term_stack_;
  SymbolSet term_symbols_;
  hsh::HashSet<const Term_*> visited_;
  DpllSolver* dpll_ = nullptr;
  std::vector<UndoCell> undo_;
};

}  // namespace itp
}  // namespace zelk
