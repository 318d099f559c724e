/*
 * Prints literals by wrapping outterm's text in "(not ...)" when negated, and lists in spaced
 * brackets, so an empty list prints as "[ ]".
 */
#include "solver/terms/theory_lit.hpp"

#include "solver/terms/term_printing.hpp"

namespace zelk {

std::ostream& operator<<(std::ostream& os, const outtlit& o) {
  if (o.lit.sign()) return os << "(not " << outterm(o.manager, o.lit.atom()) << ")";
  return os << outterm(o.manager, o.lit.atom());
}

std::ostream& operator<<(std::ostream& os, const outtlitlist& o) {
  os << "[ ";
  for (TheoryLit l : o.lits) os << outtlit(o.manager, l) << " ";
  return os << "]";
}

}  // namespace zelk
