// The two engines that optimise one bit-vector objective outside the
// generic objective search.
//
// OBVBSEngine settles the objective's bits from the most significant one
// down: after a first model, each bit that does not yet have its better
// value is asked for it under assumptions that keep every bit above as
// settled; a satisfiable answer is a better model, an unsatisfiable one
// settles the bit the other way. Each bit is tied to a fresh Boolean (an
// attractor) so that the assumptions and branching preferences are plain
// literals.
//
// OBVWAEngine hands the search to the optimising SAT engine for one check
// with linear steps only, so that every improvement is a weak assumption
// the engine may drop, and lets the search keep the models it finds.
//
// Both leave the environment at the backtrack depth they were entered at,
// whichever way they are left.
#pragma once

#include <vector>

#include "solver/opt/engine.hpp"

namespace zelk::opt {

class BvObjective;

class OBVBSEngine : public Engine {
 public:
  explicit OBVBSEngine(OptContext* context);
  ~OBVBSEngine() override;

  void reset() override;
  bool should_handle(Range position) const override;
  int check(Range begin, Range end) override;
  using Engine::check;

  // Declares one attractor per bit (most significant first) with its
  // preferred value and asserts their definitions; answers the width.
  std::size_t do_init_search(const BvObjective* objective, std::vector<const Term_*>& attractors,
                             std::vector<bool>& values);
  void do_set_polarity_and_branching(const std::vector<const Term_*>& attractors,
                                     const std::vector<bool>& values, std::size_t from);
  int do_obvbs_search(Range position);
  // Hands the model value of `term` to the search as a satisfiable step;
  // answers whether the search goes on.
  bool do_store_solution(OptSearch* search, const Term_* term);
  const Term_* get_model_value(const Term_* term);

 private:
  void save_current_model();
  void restore_model();
};

class OBVWAEngine : public Engine {
 public:
  explicit OBVWAEngine(OptContext* context);
  ~OBVWAEngine() override;

  void reset() override {}
  bool should_handle(Range position) const override;
  int check(Range begin, Range end) override;
  using Engine::check;
  int do_obvwa_search(Range position);
};

}  // namespace zelk::opt
