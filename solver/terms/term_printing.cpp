/*
 * Builds a short text for a literal by recursing through its arguments, abbreviating and, or, iff
 * and if-then-else terms so that the output stays small.
 */
#include "solver/terms/term_printing.hpp"

#include <sstream>

#include "solver/terms/term_manager.hpp"

namespace zelk {

namespace {

void write_literal(const TermManager& tm, std::ostream& out, const Term_* s, int depth) {
  const Symbol* sym = s->get_symbol();
  if (sym == tm.and_symbol || sym == tm.or_symbol || sym == tm.iff_symbol) {
    out << s->to_shallow_str();
    return;
  }
  size_t n = s->get_arity();
  if (n == 0) {
    out << s->to_str();
    return;
  }
  // The root is at depth 0, so applications at depths 0 to 9 are opened and one at depth 10 is
  // abbreviated.
  if (depth == 10) {
    out << s->to_shallow_str();
    return;
  }
  if (tm.is_term_ite(sym, nullptr)) {
    out << '(' << sym->get_name() << '<' << s->get_id() << "> _ _ _)";
    return;
  }
  out << '(' << sym->get_name();
  for (size_t i = 0; i < n; ++i) {
    out << ' ';
    write_literal(tm, out, s->get_child(i), depth + 1);
  }
  out << ')';
}

}  // namespace

std::string TermManager::to_shallow_str_literal(const Term_* t) const {
  std::ostringstream out;
  write_literal(*this, out, t, 0);
  return out.str();
}

}  // namespace zelk
