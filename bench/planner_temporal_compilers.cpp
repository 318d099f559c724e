// The temporal-structure compilers over generated ground problems of 10^2 to
// 10^4 actions, each with several start- and end-anchored conditions and
// effects and a duration range. The cost must grow linearly in the number of
// actions: compare instruction counts between the sizes (valgrind
// --tool=callgrind), not times. The relaxer's problems also carry one timed
// effect per ten actions.
#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "planner/foundation/environment.hpp"
#include "planner/compilers/contains_compiler.hpp"
#include "planner/compilers/empty_conditions_compiler.hpp"
#include "planner/compilers/partial_order_compiler.hpp"
#include "planner/compilers/temporally_aware_relaxer.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/model_factory.hpp"
#include "planner/model/problem_instance.hpp"

namespace {

// "prefix" followed by the number (through a stream: string concatenation
// with to_string trips a false -Wrestrict of g++ 12 at -O3).
std::string numbered(const char* prefix, int i) {
  std::ostringstream out;
  out << prefix << i;
  return out.str();
}

using ruvex::integer;
using ruvex::Node;
using namespace ruvex::model;

// Builds one problem in the given environment. Action i touches the eight fluents p(i) to p(i+7),
// wrapped round a fixed pool of 64, so neighbouring actions share fluents and the pool stays the
// same size as the action count grows.
std::shared_ptr<ProblemInstanceImpl> generate(ruvex::Environment& env, int actions, int contains,
                                              int timed) {
  ModelFactory& mf = *env.model_factory;
  ExpressionFactory& f = env.expression_factory;
  auto boolean = mf.make_boolean_type();
  std::vector<std::shared_ptr<FluentImpl>> fluents;
  for (int i = 0; i < 64; ++i) fluents.push_back(mf.make_fluent(numbered("p", i), boolean, {}, {}));
  auto c = [&](long v) { return f.make_integer_constant(integer(v)); };
  // The index wraps at 64: action 60 asking for i + 6 = 66 gets p2, so callers may pass an index
  // past the end of the pool.
  auto ref = [&](int i) { return f.make_fluent_reference(fluents[i % fluents.size()]); };
  // s(v) is v after the start anchor and e(v) is v before the end anchor, both as expressions, not
  // fixed times.
  auto s = [&](long v) { return f.make_plus(f.make_start_anchor(), c(v)); };
  auto e = [&](long v) { return f.make_minus(f.make_end_anchor(), c(v)); };
  auto at = [&](Node* t, Node* x) {
    return f.make_temporal_expression(f.make_point_interval(t), x);
  };
  std::vector<std::shared_ptr<ActionImpl>> list;
  for (int i = 0; i < actions; ++i) {
    Node* d = f.make_duration_anchor();
    // The offsets vary with i so that the actions are not copies of one another. For i = 5 the
    // duration lies in 2 to 15, p6 is read at start + 3, p9 at end - 3, and p11 over the interval
    // from start + 2, excluded, to end - 2.
    std::vector<Node*> body{
        f.make_and(f.make_ge(d, c(2)), f.make_le(d, c(10 + i % 7))),
        at(f.make_start_anchor(), ref(i)),
        at(s(1 + i % 3), ref(i + 1)),
        at(s(4), f.make_assign(ref(i + 2), f.make_boolean_constant(true))),
        at(e(1), f.make_assign(ref(i + 3), f.make_boolean_constant(false))),
        at(e(2 + i % 2), ref(i + 4)),
        f.make_temporal_expression(f.make_closed_interval(s(1), e(2)), ref(i + 5)),
        f.make_temporal_expression(f.make_left_open_interval(s(2), e(1 + i % 4)), ref(i + 6)),
        at(f.make_end_anchor(), f.make_assign(ref(i + 7), f.make_boolean_constant(true)))};
    list.push_back(mf.make_action(numbered("a", i), {}, false, {}, body, {}));
  }
  // Stays empty when both counts are zero: the problem then consists of its actions and fluents
  // alone.
  std::vector<Node*> expressions;
  // Each window is 20 long and starts one later than the last, with its own label: i = 3 gives the
  // window 3 to 23, label l3, on p3.
  for (int i = 0; i < contains; ++i)
    expressions.push_back(f.make_temporal_expression(
        f.make_contains(f.make_closed_interval(c(i), c(i + 20)), nullptr, numbered("l", i)),
        ref(i)));
  // These effects sit at constant times, outside the actions, and alternate in value: i = 2 sets
  // p2 to true at time 3, i = 3 sets p3 to false at time 4.
  for (int i = 0; i < timed; ++i)
    expressions.push_back(at(c(i + 1), f.make_assign(ref(i), f.make_boolean_constant(i % 2 == 0))));
  return mf.make_problem_instance(list, fluents, {}, {}, {}, expressions, {}, {});
}

enum class Extra { kNone, kContains, kTimedEffects };

// Times a compiler's construction together with get_new_problem(), so the work counts whichever of
// the two does it. Generating the input is left out.
template <typename Compiler>
void compile(benchmark::State& state, Extra extra) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    // A fresh environment for each iteration, so that no expression built for an earlier one is
    // there to be reused.
    auto env = std::make_unique<ruvex::Environment>();
    auto problem = generate(*env, n, extra == Extra::kContains ? n / 10 : 0,
                            extra == Extra::kTimedEffects ? n / 10 : 0);
    state.ResumeTiming();
    Compiler compiler(problem);
    benchmark::DoNotOptimize(compiler.get_new_problem());
    state.PauseTiming();
    problem.reset();
    env.reset();
    state.ResumeTiming();
  }
  // Items are actions, so linear cost shows as a steady items-per-second figure across the sizes.
  state.SetItemsProcessed(state.iterations() * n);
}

// The action bodies hold no contains expression, so the n / 10 added here are the only ones in the
// problem.
void contains_compiler(benchmark::State& state) {
  compile<ContainsCompiler>(state, Extra::kContains);
}
void empty_conditions(benchmark::State& state) {
  compile<EmptyConditionsCompiler>(state, Extra::kNone);
}
void partial_order(benchmark::State& state) { compile<PartialOrderCompiler>(state, Extra::kNone); }
void relaxer(benchmark::State& state) {
  compile<TemporallyAwareRelaxer>(state, Extra::kTimedEffects);
}

// The multiplier of 10 gives the sizes 100, 1000 and 10000.
BENCHMARK(contains_compiler)->RangeMultiplier(10)->Range(100, 10000)->Unit(benchmark::kMillisecond);
BENCHMARK(empty_conditions)->RangeMultiplier(10)->Range(100, 10000)->Unit(benchmark::kMillisecond);
BENCHMARK(partial_order)->RangeMultiplier(10)->Range(100, 10000)->Unit(benchmark::kMillisecond);
BENCHMARK(relaxer)->RangeMultiplier(10)->Range(100, 10000)->Unit(benchmark::kMillisecond);

}  // namespace
