// Validation of a plan of 10^4 steps: each step reads the counter it finds
// and increments it, so every state differs from the one before.
#include <benchmark/benchmark.h>

#include <memory>

#include "planner/foundation/environment.hpp"
#include "planner/compilers/validator.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/model_factory.hpp"
#include "planner/plans/time_triggered_plan.hpp"

namespace {

// The problem, plan and validator are built once, before the loop, so only check_validity() is
// timed, on the same plan in each iteration.
void BM_ValidateCounterPlan(benchmark::State& state) {
  const long steps = state.range(0);
  ruvex::Environment env;
  auto& mf = *env.model_factory;
  auto& ef = env.expression_factory;
  // The upper bound is the value the counter has after the last step, so a valid run uses the
  // whole range and stays inside it.
  auto counter_type = mf.make_integer_type(ruvex::integer(0), ruvex::integer(steps));
  auto counter = mf.make_fluent("counter", counter_type, {}, {});
  ruvex::Node* c = ef.make_fluent_reference(counter);
  // With 10000 steps the last tick reads 9999, which the condition just allows, and writes 10000.
  // One more tick would be refused.
  auto tick = mf.make_action(
      "tick", {}, false, {},
      {ef.make_le(c, ef.make_integer_constant(ruvex::integer(steps - 1))),
       ef.make_assign(c, ef.make_plus(c, ef.make_integer_constant(ruvex::integer(1))))},
      {});
  ruvex::Node* start = ef.make_point_interval(ef.make_start_anchor());
  ruvex::Node* end = ef.make_point_interval(ef.make_end_anchor());
  ruvex::Node* init = ef.make_temporal_expression(
      start, ef.make_assign(c, ef.make_integer_constant(ruvex::integer(0))));
  // The goal asks for the exact count, so it holds only if each step's increment was applied.
  ruvex::Node* goal = ef.make_temporal_expression(
      end, ef.make_equals(c, ef.make_integer_constant(ruvex::integer(steps))));
  auto problem = mf.make_problem_instance({tick}, {counter}, {}, {}, {}, {init, goal}, {}, {});
  auto plan = std::make_shared<ruvex::TimeTriggeredPlan>(env);
  // Steps start at 0, 1, 2 and so on, so no two ticks share a start time.
  for (long i = 0; i < steps; ++i)
    plan->add_step(std::make_shared<ruvex::TimeTriggeredStep>(
        ruvex::rational(i), tick, std::vector<ruvex::Node*>{}, nullptr, nullptr));
  ruvex::TTValidator validator(env, problem);
  for (auto _ : state) {
    bool valid = validator.check_validity(plan);
    // A rejected plan marks the run as failed, so its time is not taken for that of a full
    // validation.
    if (!valid) state.SkipWithError("plan rejected");
    benchmark::DoNotOptimize(valid);
  }
  state.SetItemsProcessed(state.iterations() * steps);
}
BENCHMARK(BM_ValidateCounterPlan)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
