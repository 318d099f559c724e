// Pareto fronts: models in which no objective can improve without another
// getting worse. The lexicographic Pareto engine reaches each point by one
// lexicographic optimisation under a cut that excludes the region every
// earlier point dominates; each incremental check answers one new point,
// and once the front is exhausted the check answers unsat and the next one
// starts over.
#pragma once

#include <vector>

#include "solver/opt/engine.hpp"

namespace zelk {
class OptModelFoundHook;
}

namespace zelk::opt {

class IteLexEngine;

class ParetoLexEngine : public Engine {
 public:
  ParetoLexEngine(OptContext* context, BoxEngine* box, IteLexEngine* lex);
  void reset() override { do_reset_search(); }
  int check(Range begin, Range end) override;
  // The handler told of each point in callback mode (not owned).
  void set_pareto_model_handler(const OptModelFoundHook* hook) { handler_ = hook; }

  // Any change to the problem restarts the enumeration.
  void notify_check() override;
  void notify_assert_formula() override { do_reset_search(); }
  void notify_assert_objective() override { do_reset_search(); }
  void notify_assert_soft_formula() override { do_reset_search(); }
  void notify_push_backtrack_point() override { do_reset_search(); }
  void notify_pop_backtrack_point() override { do_reset_search(); }

 private:
  int do_check_incremental(Range begin, Range end);
  int do_check_callback(Range begin, Range end);
  int do_first_pareto_search_step(Range begin, Range end);
  int do_pareto_search_step(Range begin, Range end);
  int do_find_pareto_front_model(Range begin, Range end);
  void do_reset_search();
  const Term_* some_better_cut(Range begin, Range end);

  BoxEngine* box_;
  IteLexEngine* lex_;
  bool first_step_ = true;
  const Term_* front_cut_ = nullptr;
  std::vector<OptSearch*> bounded_;
  const OptModelFoundHook* handler_ = nullptr;
};

}  // namespace zelk::opt
