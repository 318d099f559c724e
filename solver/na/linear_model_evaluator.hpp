#pragma once
// Model values of the linear abstraction.
//
// The lemma producers ask what the current candidate model says about a
// term. Here the answer comes from the linear arithmetic solver's model, in
// which products and transcendental applications are plain variables. Every
// answer, a missing value included, is remembered until `reset`, so one
// round of lemma generation sees one model even if it asks many times.
#include "solver/base/hashtable.hpp"
#include "solver/na/axioms_provider.hpp"
#include "solver/terms/term.hpp"

namespace zelk {

class LaSolverInterface;

namespace na {

class LinearModelEvaluator : public ModelEvaluator {
 public:
  LinearModelEvaluator(TermManager* tm, LaSolverInterface* la) : term_manager(tm), la_solver(la) {}
  ~LinearModelEvaluator() override;
  LinearModelEvaluator(const LinearModelEvaluator&) = delete;
  LinearModelEvaluator& operator=(const LinearModelEvaluator&) = delete;

  void reset() override;
  bool get_model(const Term_* t, QNumber& out) override;
  lbool cmp_model(const Term_* a, const Term_* b, RelOp op, bool use_abs) override;

 protected:
  TermManager* term_manager;
  LaSolverInterface* la_solver;
  // A null entry records that the term has no value in this model.
  hsh::HashMap<const Term_*, QNumber*> value_cache;
};

}  // namespace na
}  // namespace zelk
