#include "solver/terms/theory_lit.hpp"

#include "solver/terms/term_printing.hpp"

namespace zelk {

std::ostream& operator<<(std::ostream& os, const outtlit& o) {
  if (o.lit.sign()) return os << "(not " << outterm(o.manager, o.lit.atom()) << ")";
  return os << outterm(o.manager, o.lit.atom());
}

}  // namespace zelk
