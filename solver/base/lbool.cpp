/*
 * Prints a truth value by name; bytes 2 and 3 both print as undefined.
 */
#include "solver/base/lbool.hpp"

namespace zelk {

std::ostream& operator<<(std::ostream& os, lbool b) {
  if (b.is_undef()) return os << "l_Undef";
  return os << (b == l_True ? "l_True" : "l_False");
}

}  // namespace zelk
