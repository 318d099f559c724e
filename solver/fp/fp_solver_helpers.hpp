#pragma once
// What every floating-point engine decides alike: which terms lie outside
// the theory, which are leaves, which rounding terms are one of the four
// rounding constants, which Boolean atoms are the theory's, and the value of
// a floating-point term once its leaves have IEEE values. The tests read the
// symbol's operator tag and the sort only; nothing here keeps state.
#include <vector>

#include "solver/base/hashtable.hpp"
#include "solver/base/ieee_float.hpp"
#include "solver/terms/term.hpp"

namespace zelk {

class TermManager;

namespace fp {

// True when the term lies outside the floating-point theory: a term of
// another sort that no floating-point operator builds, or a
// floating-point-valued application the theory cannot look into.
bool is_alien(TermManager* tm, const Term_* t);
// True when the floating-point engines treat the term as a leaf.
bool is_terminal(TermManager* tm, const Term_* t);
// True for the four rounding-mode constants.
bool is_concrete_rounding(TermManager* tm, const Term_* t);
// True when the Boolean atom belongs to the floating-point solver.
bool should_handle(TermManager* tm, const Term_* t);
// The constant that `t` denotes when every leaf takes its value from
// `model`, folded by the construction-time simplifier; null when a leaf (or
// a rounding term that is not a constant) has no value.
const Term_* evaluate_with_model(TermManager* tm, const hsh::HashMap<const Term_*, IEEEFloat>& model,
                                 const Term_* t);

// Finds, inside an atom, a bit-vector term that the bit-vector solver also
// decides, over bits of its own: any word but a numeral. Without the
// combination of the two theories nothing ties those bits to a
// floating-point engine's encoding of the term, so the engines refuse such
// atoms. The scratch lives here so that a walk allocates nothing once it
// has grown.
class SharedWordFinder {
 public:
  // The first such term met, or null.
  const Term_* find(TermManager* tm, const Term_* atom);

 private:
  std::vector<const Term_*> walk_;
  hsh::HashSet<const Term_*> walked_;
};

}  // namespace fp
}  // namespace zelk
