#pragma once
// Structural questions the Tseitin converter asks before converting.
//
// check_clause decides whether a formula already is a clause, so that it can
// go to the SAT engine without Tseitin variables: a tree of ORs (and of ANDs
// under an odd number of NOTs), with NOTs anywhere, over Boolean atoms and
// over subterms already known to be clauses; an IFF of two literals counts at
// the top only (it gives two clauses). find_parents counts, over all
// converted formulas, the distinct parent terms of every subformula, so that
// only shared subformulas get a Tseitin variable of their own.
//
// Both answers go into maps the caller owns; the helper keeps nothing between
// calls but scratch. Both walks visit each distinct subterm once and leave
// their marks clear (the parent count uses the term manager's shared visit
// marks, the clause check marks of its own).

#include <vector>

#include "solver/base/hashtable.hpp"
#include "solver/terms/term.hpp"
#include "solver/terms/term_visitor.hpp"

namespace zelk {

class TermManager;

class CnfHelper {
 public:
  explicit CnfHelper(TermManager* tm);

  // Makes sure `memo` says whether `t` is a clause; an entry already there
  // is kept as it is.
  void check_clause(const Term_* t, hsh::HashMap<const Term_*, bool>& memo);
  // The same verdicts kept by term identifier (kClauseUnknown, kNotClause,
  // kClause; grown as needed): the converter's form, where a map lookup per
  // visited subterm was a large share of converting big clause sets.
  static constexpr signed char kClauseUnknown = 0;
  static constexpr signed char kNotClause = 1;
  static constexpr signed char kClause = 2;
  void check_clause(const Term_* t, std::vector<signed char>& verdicts_by_id);
  // Adds (or, with increment false, takes away) one count per parent
  // occurrence of every subformula of `t`; entries that reach 0 go.
  void find_parents(const Term_* t, hsh::HashMap<const Term_*, int>& counts, bool increment);
  // The same counts in a vector indexed by term identifier (grown as
  // needed; a term never counted reads 0): the converter's form, where a
  // hash-map update per parent occurrence was a large share of converting
  // big clause sets.
  void find_parents(const Term_* t, std::vector<int>& counts_by_id, bool increment);

  // A Boolean term on none of the connective and constant symbols.
  static bool is_atom(const TermManager* tm, const Term_* t);

 private:
  struct ClauseChecker {
    bool ok = true;
    TermManager* tm;
    hsh::HashMap<const Term_*, bool>* memo = nullptr;
    std::vector<signed char>* by_id = nullptr;
    std::vector<bool> negated_stack;
    int visit(const Term_* t, bool preorder);
    // kClauseUnknown, kNotClause or kClause from whichever store is in use.
    signed char known(const Term_* t) const;
    bool accepts_known(const Term_* t, bool known_clause) const;
  };
  bool check_clause_top(const Term_* t, bool& verdict) const;
  bool walk_clause(const Term_* t);
  struct ParentFinder {
    TermManager* tm;
    hsh::HashMap<const Term_*, int>* counts = nullptr;
    std::vector<int>* counts_by_id = nullptr;
    int delta = 1;
    int visit(const Term_* t, bool preorder);
  };

  bool is_literal(const Term_* t) const;

  TermManager* tm_;
  ClauseChecker clause_checker_;
  // walk_clause's stack, its marks by term identifier and the identifiers
  // marked (cleared after each walk).
  std::vector<const Term_*> walk_stack_;
  std::vector<unsigned char> walk_marks_;
  std::vector<size_t> walk_marked_;
  ParentFinder parent_finder_;
  TermVisitor<ParentFinder> parent_visitor_;
};

}  // namespace zelk
