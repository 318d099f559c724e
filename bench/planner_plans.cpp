// Plans and the temporal network: add_le throughput and copy cost against the
// network's size, and printing and reading time-triggered plans of 10^5 steps.
#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include "planner/foundation/environment.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/languages/ttplan_reader.hpp"
#include "planner/model/action.hpp"
#include "planner/model/model_factory.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/model/user_type.hpp"
#include "planner/plans/temporal_network.hpp"
#include "planner/plans/time_triggered_plan.hpp"

namespace {

using ruvex::rational;

// Event-instance keys of the forward planner: an object and an index.
using EventKey = std::pair<const int*, unsigned long>;
using DoubleTN = ruvex::TemporalNetwork<EventKey, double>;
using RationalTN = ruvex::TemporalNetwork<EventKey, rational>;

const int kEvent = 0;

// A chain of n points, each at least 1 after the previous, plus looser
// cross links: a network shaped like a forward planner's.
template <typename TN, typename V>
void build_chain(TN& tn, typename TN::Interpreter& in, long n) {
  for (long i = 1; i < n; ++i) {
    tn.add_le(in, {&kEvent, i - 1}, {&kEvent, i}, V(-1));
    if (i >= 3) tn.add_le(in, {&kEvent, i}, {&kEvent, i - 3}, V(10));
  }
}

template <typename TN, typename V>
void BM_AddLe(benchmark::State& state) {
  const long n = state.range(0);
  for (auto _ : state) {
    typename TN::Interpreter in;
    TN tn;
    build_chain<TN, V>(tn, in, n);
    benchmark::DoNotOptimize(tn.consistent);
  }
  state.SetItemsProcessed(state.iterations() * (2 * n));
}
BENCHMARK_TEMPLATE(BM_AddLe, DoubleTN, double)->RangeMultiplier(8)->Range(8, 4096);
BENCHMARK_TEMPLATE(BM_AddLe, RationalTN, rational)->RangeMultiplier(8)->Range(8, 4096);

// One constraint added at the front of an existing chain: the propagation
// walks the whole chain.
void BM_AddLePropagatingThroughChain(benchmark::State& state) {
  const long n = state.range(0);
  DoubleTN::Interpreter in;
  DoubleTN base;
  build_chain<DoubleTN, double>(base, in, n);
  double shift = 0;
  for (auto _ : state) {
    DoubleTN tn = base;
    shift += 1;
    tn.add_le(in, {&kEvent, n + 1}, {&kEvent, 0}, -shift);
    tn.add_le(in, {&kEvent, 0}, {&kEvent, n + 1}, -1);
    benchmark::DoNotOptimize(tn.consistent);
  }
}
BENCHMARK(BM_AddLePropagatingThroughChain)->RangeMultiplier(8)->Range(8, 4096);

// Copying a network: what every search state of the forward planner pays.
template <typename TN, typename V>
void BM_Copy(benchmark::State& state) {
  typename TN::Interpreter in;
  TN tn;
  build_chain<TN, V>(tn, in, state.range(0));
  for (auto _ : state) {
    TN copy = tn;
    benchmark::DoNotOptimize(copy.consistent);
  }
}
BENCHMARK_TEMPLATE(BM_Copy, DoubleTN, double)->RangeMultiplier(8)->Range(8, 4096);
BENCHMARK_TEMPLATE(BM_Copy, RationalTN, rational)->RangeMultiplier(8)->Range(8, 4096);

// A problem with one two-parameter action and a few instances, and the text
// of a plan of n steps over it.
struct PlanFixture {
  explicit PlanFixture(long n) {
    auto& mf = *env.model_factory;
    auto place = mf.make_user_type("place");
    for (int i = 0; i < 10; ++i) {
      std::ostringstream name;
      name << "loc" << i;
      instances.push_back(mf.make_instance(name.str(), place));
    }
    move = mf.make_action("move", {}, false,
                          {std::make_shared<ruvex::model::ParameterImpl>("from", place),
                           std::make_shared<ruvex::model::ParameterImpl>("to", place)},
                          {}, {});
    problem = mf.make_problem_instance({move}, {}, {}, instances, {place}, {}, {}, {});
    plan = std::make_shared<ruvex::TimeTriggeredPlan>(env);
    auto& ef = env.expression_factory;
    for (long i = 0; i < n; ++i) {
      std::vector<ruvex::Node*> args = {ef.make_instance_reference(instances[i % 10]),
                                        ef.make_instance_reference(instances[(i + 3) % 10])};
      plan->add_step(
          std::make_shared<ruvex::TimeTriggeredStep>(rational(ruvex::integer(i), ruvex::integer(4)),
                                                     move, args, rational(3, 2), nullptr, nullptr));
    }
  }
  ruvex::Environment env;
  std::vector<std::shared_ptr<ruvex::model::InstanceImpl>> instances;
  std::shared_ptr<ruvex::model::ActionImpl> move;
  std::shared_ptr<ruvex::model::ProblemInstanceImpl> problem;
  std::shared_ptr<ruvex::TimeTriggeredPlan> plan;
};

void BM_PrintPlan(benchmark::State& state) {
  PlanFixture f(state.range(0));
  f.env.configuration.set_value("rational-precision", state.range(1) != 0);
  for (auto _ : state) {
    std::ostringstream out;
    f.plan->print(out);
    benchmark::DoNotOptimize(out.str().size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PrintPlan)->Args({100000, 0})->Args({100000, 1})->Unit(benchmark::kMillisecond);

void BM_ReadPlan(benchmark::State& state) {
  PlanFixture f(state.range(0));
  f.env.configuration.set_value("rational-precision", true);
  std::ostringstream out;
  f.plan->print(out);
  const std::string text = out.str();
  for (auto _ : state) {
    std::istringstream in(text);
    auto plan = ruvex::TTPParser(f.env, f.problem).parse(in);
    benchmark::DoNotOptimize(plan->size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadPlan)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
