// Pareto fronts: models in which no objective can improve without another
// getting worse. Two engines walk the front, one point per incremental
// check (once the front is exhausted the check answers unsat and the next
// one starts over), or the whole front in one check that hands each point
// to a handler:
// - the lexicographic Pareto engine reaches each point by one
//   lexicographic optimisation under a cut that excludes the region every
//   earlier point dominates, and treats objectives without a finite
//   optimum apart;
// - the guided-improvement engine finds any model outside that region and
//   moves to a model dominating it until none exists.
#pragma once

#include <vector>

#include "solver/opt/engine.hpp"

namespace zelk {
class OptModelFoundHook;
}

namespace zelk::opt {

class IteLexEngine;

// What both Pareto engines share: the option dispatch, the incremental
// step inside a backtrack point of its own, the callback walk and the
// restart on every change to the problem.
class ParetoEngine : public Engine {
 public:
  using Engine::Engine;
  void reset() override { forget_walks(); }
  int check(Range begin, Range end) override;
  // The handler told of each point in callback mode (not owned).
  void set_pareto_model_handler(const OptModelFoundHook* hook) { handler_ = hook; }

  void notify_check() override;
  void notify_assert_formula() override { forget_walks(); }
  void notify_assert_objective() override { forget_walks(); }
  void notify_assert_soft_formula() override { forget_walks(); }
  void notify_push_backtrack_point() override { forget_walks(); }
  void notify_pop_backtrack_point() override { forget_walks(); }

  // Before a check: the assumption literals it holds (as asserted formulas;
  // none for a check without assumptions). Each list has a walk of its
  // own, since the assumptions change the front: the walk of another list
  // is put by, to go on where it stopped at the next check under that
  // list, and this list's walk goes on (or starts). Only while no walk is
  // open (set_walk_aside first).
  void select_walk(std::vector<const Term_*> assumptions);
  // After a stop: the walk in progress, whose check it was, starts over at
  // its next check; the walks put by stay where they stood.
  void end_walk_in_progress() { do_reset_search(); }
  // After a collection rebuilt the environment with its assertions: the
  // walks go on (their cuts and assumptions were kept as roots), only the
  // models the collection took are dropped.
  void after_collection();
  // The terms the walks need at their next steps: roots of a collection.
  void collect_walk_terms(std::vector<const Term_*>& out) const;

  // Whether the walk's own backtrack point is open between checks.
  bool walk_is_open() const { return walk_depth_ >= 0; }
  // Whether the walk has found a point: until then nothing but the caller's
  // problem stands against the next step.
  bool walk_has_points() const { return !first_step_; }
  // Leaves the walk's backtrack point, the enumeration going on: the next
  // step opens it again with the whole front cut. For whatever must see
  // the caller's assertions alone between two checks.
  void set_walk_aside() { close_walk(); }

 protected:
  // What a walk put by keeps: where it stands on its front.
  struct Walk {
    std::vector<const Term_*> assumptions;
    const Term_* front_cut = nullptr;
    // The lexicographic engine's classification of the objectives.
    std::vector<OptSearch*> bounded;
    std::vector<OptSearch*> unbounded;
  };

  virtual int do_first_pareto_search_step(Range begin, Range end) = 0;
  virtual int do_pareto_search_step(Range begin, Range end) = 0;
  // Ends the walk in progress (the next step starts it over); the walks
  // put by stay.
  virtual void do_reset_search() = 0;
  // The engine's own part of a walk put by, and of one taken up again.
  virtual void put_by(Walk& walk) { (void)walk; }
  virtual void take_up(Walk& walk) { (void)walk; }
  // A change of the problem: every walk ends.
  void forget_walks();
  // Runs after each incremental step, with the range as the caller gave it.
  virtual void after_step(Range begin, Range end, int status) {
    (void)begin;
    (void)end;
    (void)status;
  }
  int do_check_incremental(Range begin, Range end);
  int do_check_callback(Range begin, Range end);
  // The value of the search's cost term in the environment's model.
  const Term_* model_value(const OptSearch* search);
  void save_current_model();

  // Extends the front cut by the cut of the point just found.
  void add_to_front_cut(const Term_* cut);
  // Leaves the walk's backtrack point (if open); the environment keeps its
  // model.
  void close_walk();

  bool first_step_ = true;
  // The conjunction, over the points found since the walk started, of
  // "some objective better than at that point"; null before the first.
  const Term_* front_cut_ = nullptr;
  const OptModelFoundHook* handler_ = nullptr;
  // The assumptions of the walk in progress, ordered by term id.
  std::vector<const Term_*> assumptions_;
  // The walks under other assumption lists that have points, in the order
  // they were put by.
  std::vector<Walk> put_by_;

 private:
  // Opens the walk's backtrack point under the steps, or extends it by the
  // cut of the last point.
  void prepare_walk();

  // The front cut lives in a backtrack point of its own under each step's
  // point, kept from step to step (and from check to check) while the walk
  // goes on, so the SAT engine keeps what it learnt about the cut: each
  // step adds only the last point's cut. -1 when not open, else the depth
  // it was opened at.
  int walk_depth_ = -1;
  bool in_step_ = false;
  // The cut of the last point, not yet in the walk's backtrack point.
  const Term_* pending_cut_ = nullptr;
};

class ParetoLexEngine : public ParetoEngine {
 public:
  ParetoLexEngine(OptContext* context, BoxEngine* box, IteLexEngine* lex);

 private:
  int do_first_pareto_search_step(Range begin, Range end) override;
  int do_pareto_search_step(Range begin, Range end) override;
  void do_reset_search() override;
  void put_by(Walk& walk) override;
  void take_up(Walk& walk) override;
  int do_find_pareto_front_model(Range begin, Range end);
  // Runs the iterated lexicographic engine over `order` under `none_worse`
  // inside a backtrack point and keeps its model.
  int pinned_lex_search(const Term_* none_worse);
  // The objectives of the unbounded list still without a finite optimum;
  // `last` is the last of them in that list (null when none).
  int still_unbounded(OptSearch** last) const;
  const Term_* get_none_worse_cut(Range begin, Range end);
  const Term_* get_some_better_cut(Range begin, Range end, bool skip_unbounded);

  BoxEngine* box_;
  IteLexEngine* lex_;
  // Objectives with a finite optimum when optimised alone, and those
  // without one (always optimised last).
  std::vector<OptSearch*> bounded_;
  std::vector<OptSearch*> unbounded_;
  std::vector<OptSearch*> order_;
};

class ParetoGiaEngine : public ParetoEngine {
 public:
  ParetoGiaEngine(OptContext* context, BoxEngine* box);

 private:
  int do_first_pareto_search_step(Range begin, Range end) override;
  int do_pareto_search_step(Range begin, Range end) override;
  void do_reset_search() override;
  void after_step(Range begin, Range end, int status) override {
    restore_objectives(begin, end, status);
  }
  // Improves the current model until nothing dominates it; false when a
  // check stayed undecided.
  bool do_find_pareto_front_model(Range begin, Range end);
  void get_search_cuts(Range begin, Range end, const Term_*& none_worse, const Term_*& some_better);
  // Leaves every search reporting the point (or the outcome).
  void restore_objectives(Range begin, Range end, int status);
  // One lexicographic optimisation; a `whole` one also answers unknown at an
  // optimum no model attains.
  int lex_step(Range begin, Range end, bool whole);

  BoxEngine* box_;
};

}  // namespace zelk::opt
