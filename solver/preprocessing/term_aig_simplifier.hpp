#pragma once
// The AIG round-trip simplifier.
//
// Simplifies the Boolean structure of a formula by translating it into an
// and-inverter graph and back: the graph's structural hashing and simplifying
// AND merge equal subformulas, drop constants and fold trivial gates. Every
// term that is not a connective (and, or, not, iff) is an opaque input and
// comes back unchanged; a negated conjunction of two negations comes back as
// the disjunction it was. Atoms keep their input index across calls.

#include <cstdint>
#include <string>

#include "solver/terms/aig_manager.hpp"
#include "solver/base/hashtable.hpp"
#include "solver/terms/term.hpp"

namespace zelk {

class TermManager;

class TermAigSimplifier {
 public:
  // Uses `manager`, or a manager of its own when it is null.
  TermAigSimplifier(TermManager* tm, AigManager* manager);
  ~TermAigSimplifier();
  TermAigSimplifier(const TermAigSimplifier&) = delete;
  TermAigSimplifier& operator=(const TermAigSimplifier&) = delete;

  const Term_* operator()(const Term_* formula) { return aig2term(term2aig(formula)); }
  uint64_t term2aig(const Term_* formula);
  const Term_* aig2term(uint64_t edge);
  uint64_t aig_var(const Term_* atom);
  const Term_* aig_term(int index) const { return term_of_input_.find(index)->second; }
  std::string aig2str(uint64_t edge) const;

  AigManager* get_manager() const { return manager_; }

 private:
  TermManager* tm_;
  hsh::HashMap<int32_t, const Term_*> term_of_input_;
  hsh::HashMap<const Term_*, int32_t> input_of_term_;
  AigManager* manager_;
  int32_t next_input_ = 1;
  bool owns_manager_;
};

}  // namespace zelk
