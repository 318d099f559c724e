// What the environment hands out of the SAT engine's certificates: the
// theory lemmas it kept, as formulas.
#include <vector>

#include "solver/api/environment.hpp"
#include "solver/dpll/clause.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk {

std::vector<const Term_*> Environment::theory_lemmas() const {
  std::vector<const Term_*> out;
  const DpllSolver* engine = get_dpll();
  if (engine == nullptr) return out;
  TermManager& tm = *get_term_manager();
  for (dpll::CRef c : engine->stored_theory_lemmas()) {
    // Literals of variables that stand for no term (backtrack points) say
    // nothing about the theory and are left out.
    const Term_* lemma = tm.false_term;
    for (dpll::Lit l : engine->arena()[c]) {
      const Term_* atom = engine->var_term(dpll::var(l));
      if (atom == nullptr) continue;
      lemma = tm.make_or(lemma, dpll::sign(l) ? tm.make_not(atom) : atom);
    }
    out.push_back(lemma);
  }
  return out;
}

}  // namespace zelk
