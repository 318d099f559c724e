// The base of the forward temporal planners.
//
// Its constructor compiles the problem into a flat, ground one that a forward
// search over events can take: flattening, quantifiers, free-variable
// parameters, uncertain durations, action grounding and sets, each only when
// the problem needs it, then "contains" constructs, empty conditions and
// partial orders. A final problem with continuous change, processes or
// increase and decrease effects is refused.
//
// The derived planner then numbers the ground fluents (the interpretation)
// and builds its own tables; `solve` sets up the heuristics named by the
// option "ftp-heuristic" (or the caller's own) and runs the derived search,
// first with the weak-equality closed set when that option asks for it, and
// without it when that run finds no plan.
//
// The relaxation heuristics (additive, relaxed plan, max, landmarks) are
// computed on the temporally aware relaxation of the final problem; with the
// additive or relaxed-plan heuristic, the actions the search may start are
// cut down to those whose stages are all reachable from the initial state and
// one of which can contribute to the goal. Entry i of `heuristics` fills slot
// i of a state's f values; a null entry stands for blind search (f = g).
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "planner/classical/heuristic.hpp"
#include "planner/model/action.hpp"
#include "planner/plans/search_state.hpp"
#include "planner/transformations/planner.hpp"

namespace ruvex::tp {

class SearchState;

class TpPlanner : public Planner {
 public:
  using CustomHeuristic = std::function<double(const ruvex::SearchState*, const Interpretation&)>;
  // The actions the search may start, by name.
  using ActionSet = std::set<std::shared_ptr<model::ActionImpl>, model::ActionLt>;

  // Transforms the problem (see above); `custom_heuristic` may be empty.
  TpPlanner(Environment& env, std::shared_ptr<model::ProblemInstanceImpl> problem,
            CustomHeuristic custom_heuristic);
  ~TpPlanner() override;

  // The transformation steps and the refusals of the final problem.
  static std::span<const model::TransformationStep> chain_steps();
  static std::span<const model::ProblemRefusal> chain_refusals();

  std::string name() const override = 0;
  // initialize_heuristic(), then the search (see above).
  std::shared_ptr<Plan> solve() override;
  // The derived planner's search; a null plan when there is none.
  virtual std::shared_ptr<Plan> _solve(bool weak_equality) = 0;
  // A new initial state, owned by the caller.
  virtual SearchState* _initial_state() = 0;
  // Rebuilds `heuristics` from the options (and `actions`, with "hadd" or
  // "hff"). The order of the entries is fixed: the caller's heuristic, blind,
  // hsize, hff, hadd, hlandmarks, hmax; unknown names are ignored.
  virtual void initialize_heuristic();

  // Fills the f values of a new state. On a dead end (a heuristic value of
  // exactly -1) the state is deleted and false returned; later slots are
  // left uncomputed.
  bool set_heuristics(SearchState* state);

  const Interpretation& get_interpretation() const { return interpretation; }
  const std::vector<std::shared_ptr<Heuristic>>& get_heuristics() const { return heuristics; }
  const ActionSet& get_actions() const { return actions; }

 protected:
  // Runs the transformation steps on the planner's chain; only the
  // constructor calls it.
  void apply_transformers();

  // Ground fluent reference -> value slot; filled by the derived planner
  // before any heuristic is built. The max heuristic keeps a reference to it.
  Interpretation interpretation;
  std::vector<std::shared_ptr<Heuristic>> heuristics;
  ActionSet actions;
  CustomHeuristic custom_heuristic;
};

}  // namespace ruvex::tp
