#pragma once
// Stream adaptors that make a term, or a list of terms, printable in any log
// line or message. They own nothing and are built at the point of output:
//     log << outterm(&tm, t);
// Terms are written as self-contained SMT-LIB v2 expressions, shared
// subterms bound by let; the SMT-LIB printers define these operators.

#include <ostream>
#include <vector>

namespace zelk {

class TermManager;
class Term_;

struct outterm {
  const TermManager* manager;
  const Term_* term;
  outterm(const TermManager* m, const Term_* t) : manager(m), term(t) {}
};

struct outshallowterm {
  const TermManager* manager;
  const Term_* term;
  outshallowterm(const TermManager* m, const Term_* t) : manager(m), term(t) {}
};

struct outtermlist {
  const TermManager* manager;
  const std::vector<const Term_*>& terms;
  outtermlist(const TermManager* m, const std::vector<const Term_*>& l) : manager(m), terms(l) {}
};

std::ostream& operator<<(std::ostream& os, const outterm& o);
std::ostream& operator<<(std::ostream& os, const outshallowterm& o);
std::ostream& operator<<(std::ostream& os, const outtermlist& o);

}  // namespace zelk
