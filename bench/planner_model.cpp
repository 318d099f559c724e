// Model factory throughput: interning and tearing down many fluents (each
// leaves its registry from its destructor, so teardown must stay linear), and
// enumerating the ground fluents of a problem.
#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "planner/foundation/environment.hpp"
#include "planner/model/model_factory.hpp"

namespace {

using namespace ruvex;
using namespace ruvex::model;

// Built through a stream: concatenating a literal with to_string trips a
// false -Wrestrict of g++ 12 at -O3.
std::string numbered(const char* prefix, std::size_t i) {
  std::ostringstream out;
  out << prefix << i;
  return out.str();
}

void BM_CreateDestroyFluents(benchmark::State& state) {
  Environment env;
  auto& factory = *env.model_factory;
  auto boolean = factory.make_boolean_type();
  const auto n = static_cast<std::size_t>(state.range(0));
  std::vector<std::string> names;
  names.reserve(n);
  for (std::size_t i = 0; i < n; ++i) names.push_back(numbered("f", i));
  for (auto _ : state) {
    std::vector<std::shared_ptr<FluentImpl>> fluents;
    fluents.reserve(n);
    for (const auto& name : names) fluents.push_back(factory.make_fluent(name, boolean, {}, {}));
    // Destroy in creation order: every removal must find its entry directly.
    for (auto& f : fluents) f.reset();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}
BENCHMARK(BM_CreateDestroyFluents)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(30000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

// A fluent over (robot, place, integer [1, 10]) with 100 robots and 1000 places
// has 10^6 ground references.
void BM_EnumerateGroundFluents(benchmark::State& state) {
  Environment env;
  auto& factory = *env.model_factory;
  auto robot = factory.make_user_type("robot");
  auto place = factory.make_user_type("place");
  std::vector<std::shared_ptr<InstanceImpl>> instances;
  for (int i = 0; i < 100; ++i) instances.push_back(factory.make_instance(numbered("r", i), robot));
  for (int i = 0; i < 1000; ++i)
    instances.push_back(factory.make_instance(numbered("p", i), place));
  auto level = factory.make_integer_type(integer(1), integer(10));
  auto at = factory.make_fluent(
      "at", factory.make_boolean_type(), {},
      {std::make_shared<ParameterImpl>("r", robot), std::make_shared<ParameterImpl>("p", place),
       std::make_shared<ParameterImpl>("l", level)});
  auto problem = factory.make_problem_instance({}, {at}, {}, instances, {robot, place}, {}, {}, {});
  std::size_t count = 0;
  for (auto _ : state) {
    auto all = problem->all_ground_fluents(false);
    count = all.size();
    benchmark::DoNotOptimize(all);
  }
  state.counters["ground_fluents"] = static_cast<double>(count);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(count));
}
BENCHMARK(BM_EnumerateGroundFluents)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
