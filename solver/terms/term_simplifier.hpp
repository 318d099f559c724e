#pragma once
// The construction-time simplifier hook of the term manager.
//
// The term manager offers every type-checked application to the installed
// simplifier (when simplification is switched on). The simplifier answers with
// the term that stands for the application, built through the same manager, or
// null to let the manager build the plain term. It must read what it needs of
// the argument vector before building anything: the vector is the manager's
// shared argument buffer.

#include <vector>

namespace zelk {

class Symbol;
class Term_;

class TermSimplifier {
 public:
  virtual ~TermSimplifier() = default;
  virtual const Term_* operator()(const Symbol* s, const std::vector<const Term_*>& args) = 0;
};

}  // namespace zelk
