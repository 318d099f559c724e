/*
 * Finds a term's value in the cache, then as a numeral, then in the linear solver's model, and
 * compares terms by the values found; the cache owns its numbers.
 */
#include "solver/na/linear_model_evaluator.hpp"

#include "solver/la/la_solver_interface.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk::na {

LinearModelEvaluator::~LinearModelEvaluator() { reset(); }

// Must run whenever the linear model changes, or old values keep being returned. Deleting a null
// entry does nothing.
void LinearModelEvaluator::reset() {
  for (const auto& e : value_cache) delete e.second;
  value_cache.clear();
}

bool LinearModelEvaluator::get_model(const Term_* t, QNumber& out) {
  auto it = value_cache.find(t);
  if (it != value_cache.end()) {
    if (it->second == nullptr) return false;
    out = *it->second;
    return true;
  }
  QNumber v;
  bool found = term_manager->is_number(t->get_symbol(), &v);
  if (!found && la_solver != nullptr) {
    const Term_* m = la_solver->get_model_value(t);
    found = m != nullptr && term_manager->is_number(m->get_symbol(), &v);
  }
  if (!found) {
    value_cache.insert({t, nullptr});
    return false;
  }
  value_cache.insert({t, new QNumber(v)});
  out = v;
  return true;
}

lbool LinearModelEvaluator::cmp_model(const Term_* a, const Term_* b, RelOp op, bool use_abs) {
  QNumber va;
  QNumber vb;
  if (!get_model(a, va) || !get_model(b, vb)) return l_Undef;
  // With absolute values −5 > 3 holds, without them it does not.
  if (use_abs) {
    va = abs(va);
    vb = abs(vb);
  }
  return compare_values(va, vb, op);
}

}  // namespace zelk::na
