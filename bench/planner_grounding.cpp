// Grounding throughput: move(r, l) with a precondition and two effects over
// n robots and n locations, grounded into n*n actions (and, with the
// top-level fluents grounded, n*n fluents). The time per ground action must
// stay flat as n grows: the values of each parameter are collected once per
// action, not looked up per combination.
#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "planner/foundation/environment.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/model_factory.hpp"
#include "planner/transformations/grounder.hpp"

namespace {

using namespace ruvex;
using namespace ruvex::model;

// Built through a stream: concatenating a literal with to_string trips a
// false -Wrestrict of g++ 12 at -O3.
std::string numbered(const char* prefix, long i) {
  std::ostringstream out;
  out << prefix << i;
  return out.str();
}

std::shared_ptr<ProblemInstanceImpl> robots_and_locations(Environment& env, long n) {
  auto& mf = *env.model_factory;
  auto& ef = env.expression_factory;
  auto robot = mf.make_user_type("Robot");
  auto location = mf.make_user_type("Location");
  std::vector<std::shared_ptr<InstanceImpl>> instances;
  for (long i = 0; i < n; ++i) {
    instances.push_back(mf.make_instance(numbered("r", i), robot));
    instances.push_back(mf.make_instance(numbered("l", i), location));
  }
  auto at = mf.make_fluent("at", mf.make_boolean_type(), {},
                           {std::make_shared<ParameterImpl>("r", robot),
                            std::make_shared<ParameterImpl>("l", location)});
  auto r = std::make_shared<ParameterImpl>("r", robot);
  auto l = std::make_shared<ParameterImpl>("l", location);
  Node* at_rl = ef.make_fluent_reference(
      at, {ef.make_parameter_reference(r), ef.make_parameter_reference(l)});
  Node* start = ef.make_point_interval(ef.make_start_anchor());
  Node* end = ef.make_point_interval(ef.make_end_anchor());
  auto move = mf.make_action(
      "move", {}, false, {r, l},
      {ef.make_temporal_expression(start, ef.make_not(at_rl)),
       ef.make_temporal_expression(end, ef.make_assign(at_rl, ef.make_boolean_constant(true))),
       ef.make_temporal_expression(
           start,
           ef.make_assign(ef.make_fluent_reference(at, {ef.make_parameter_reference(r),
                                                        ef.make_instance_reference(instances[1])}),
                          ef.make_boolean_constant(false)))},
      {});
  return mf.make_problem_instance({move}, {at}, {}, instances, {robot, location}, {}, {}, {});
}

void ground(benchmark::State& state, bool top_level) {
  const long n = state.range(0);
  Environment env;
  auto problem = robots_and_locations(env, n);
  std::size_t actions = 0;
  for (auto _ : state) {
    Grounder grounder(problem, top_level, true);
    actions = grounder.get_new_problem()->get_actions().size();
    benchmark::DoNotOptimize(actions);
  }
  state.counters["ground_actions"] = static_cast<double>(actions);
  state.counters["per_action"] = benchmark::Counter(
      static_cast<double>(actions),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.SetComplexityN(static_cast<benchmark::IterationCount>(actions));
}
void BM_GroundActions(benchmark::State& state) { ground(state, false); }
void BM_GroundActionsAndFluents(benchmark::State& state) { ground(state, true); }

BENCHMARK(BM_GroundActions)
    ->Arg(10)
    ->Arg(20)
    ->Arg(30)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_GroundActionsAndFluents)
    ->Arg(10)
    ->Arg(20)
    ->Arg(30)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
