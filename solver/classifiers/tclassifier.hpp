#pragma once
// The per-lemma view of an interpolation query that theory interpolators use.
//
// For one theory lemma it records which symbols and terms belong to A and
// which to B, copying them from the atoms of the lemma's clause as the
// environment's atom classifier places them, and answers for any term
// whether it is A-local, B-local, common, mixed or unknown.
#include <vector>

#include "solver/base/hashtable.hpp"
#include "solver/dpll/clause.hpp"
#include "solver/terms/term.hpp"

namespace zelk {

class Symbol;
class TermManager;

namespace itp {

class AtomClassifier;

class TheoryAtomClassifier {
 public:
  enum status { A_LOCAL = 0, B_LOCAL = 1, AB_COMMON = 2, AB_MIXED = 3, UNKNOWN = 4 };

  // `prefer_A`: an atom that both sides hold goes to A rather than B, for a
  // propositional system that colours such atoms A.
  explicit TheoryAtomClassifier(AtomClassifier* c, bool prefer_A = false);

  status classify_atom(const Term_* t) const;
  status classify_symbol(const Symbol* s) const;
  status classify(const Term_* t, bool interpreted_too);
  static bool is_A_colorable(status s) { return s == A_LOCAL || s == AB_COMMON; }
  static bool is_B_colorable(status s) { return s == B_LOCAL || s == AB_COMMON; }
  static status get_common_status(status s1, status s2);
  static const char* to_str(status s);

  void add_atom(int var);
  void add_A_atom(const Term_* t);
  void add_B_atom(const Term_* t);
  bool add_mixed_interface_equality(int var);
  void add_clause(const dpll::Clause& c, bool with_mixed_equalities);
  TheoryAtomClassifier flip() const;
  void debug_dump() const;

  TermManager* get_term_manager() const;
  AtomClassifier* get_classifier() const { return classifier_; }

 private:
  struct Side {
    hsh::HashSet<const Symbol*> symbols;
    hsh::HashSet<const Term_*> terms;
  };

  template <class Fn>
  void walk(const Term_* t, Fn fn);
  void do_add_term(const Term_* t, Side& side);
  void do_add_atom(int var, std::vector<const Term_*>* collected);

  AtomClassifier* classifier_;
  bool prefer_A_;
  Side a_;
  Side b_;
  std::vector<const Term_*> stack_;
  hsh::HashSet<const Term_*> visited_;
};

}  // namespace itp
}  // namespace zelk
