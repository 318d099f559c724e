#pragma once
// Helpers shared by the per-operator simplifiers: building an application
// directly in the term bank (no type check, no further simplification) from
// arguments held in locals, and numeral tests.

#include "solver/base/qnumber.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk::termsimpl {

inline const Term_* build(TermManager* tm, const Symbol* s, const Term_* a) {
  const Term_* args[1] = {a};
  return tm->term_bank->make_term(s, args);
}
inline const Term_* build(TermManager* tm, const Symbol* s, const Term_* a, const Term_* b) {
  const Term_* args[2] = {a, b};
  return tm->term_bank->make_term(s, args);
}
inline const Term_* build(TermManager* tm, const Symbol* s, const Term_* a, const Term_* b,
                          const Term_* c) {
  const Term_* args[3] = {a, b, c};
  return tm->term_bank->make_term(s, args);
}
// The two arguments in identifier order.
inline const Term_* build_ordered(TermManager* tm, const Symbol* s, const Term_* a,
                                  const Term_* b) {
  return b->get_id() < a->get_id() ? build(tm, s, b, a) : build(tm, s, a, b);
}

// Whether x and y have one value: their equality, or for truth values
// (Boolean indices and elements of arrays, which have no equality) their
// equivalence, true or false outright between truth constants.
inline const Term_* same_value(TermManager* tm, const Term_* x, const Term_* y) {
  if (TermManager::sort_of(x) != tm->bool_type) return tm->make_equal(x, y);
  if (x == y) return tm->true_term;
  const bool cx = x == tm->true_term || x == tm->false_term;
  const bool cy = y == tm->true_term || y == tm->false_term;
  return cx && cy ? tm->false_term : tm->make_iff(x, y);
}

inline bool is_numeral(const TermManager* tm, const Term_* t) {
  return tm->is_number(t->get_symbol(), nullptr);
}
inline bool numeral_value(const TermManager* tm, const Term_* t, QNumber* v) {
  return tm->is_number(t->get_symbol(), v);
}

// Whether the supertype of two arithmetic argument sorts is the integer sort
// (the only arithmetic sorts are Int and its supertype Real).
inline bool both_int(const TermManager* tm, const Term_* a, const Term_* b) {
  return TermManager::sort_of(a) == tm->int_type && TermManager::sort_of(b) == tm->int_type;
}
// The sum and product symbols for two arithmetic arguments.
inline const Symbol* plus_symbol(const TermManager* tm, const Term_* a, const Term_* b) {
  return both_int(tm, a, b) ? tm->int_plus_symbol : tm->rat_plus_symbol;
}
inline const Symbol* times_symbol(const TermManager* tm, const Term_* a, const Term_* b) {
  return both_int(tm, a, b) ? tm->int_times_symbol : tm->rat_times_symbol;
}

}  // namespace zelk::termsimpl
