/*
 * Writes bit literals and bit lists as readable text, most significant bit first.
 */
#include "solver/bv/bv_literals.hpp"

namespace zelk {
namespace bv {

std::ostream& operator<<(std::ostream& out, BvLit l) {
  if (l == l_undef) return out << '?';
  if (l == l_true) return out << 'T';
  if (l == l_false) return out << 'F';
  if (l.negated()) out << '~';
  return out << l.var();
}

std::ostream& operator<<(std::ostream& out, const ListText& t) {
  out << '[';
  // Testing before decrementing keeps i from wrapping, so an empty list prints "[ ]".
  for (size_t i = t.list.size(); i-- > 0;) {
    out << ' ' << t.list[i];
    if (i > 0) out << ',';
  }
  return out << " ]";
}

}  // namespace bv
}  // namespace zelk
