// Throughput of the expression core's hot paths: building hash-consed nodes,
// interning number constants, and walking heavily shared DAGs with the
// memoising walker. The walks also report the page faults per node: memory
// touched for the first time costs far more than the walk itself on some
// machines, so a walk whose memory per node grows shows up there first.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "planner/foundation/environment.hpp"
#include "planner/expressions/analysis_walkers.hpp"
#include "planner/expressions/expression_factory.hpp"

namespace {

long minor_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

using ruvex::Environment;
using ruvex::Node;
using ruvex::model::ExpressionKind;

// 10^6 builds of binary sums over 1000 leaves: every distinct sum is asked for
// twice, so half of the builds find an existing node.
void BM_NodeBuildsHalfDuplicates(benchmark::State& state) {
  const int kLeaves = 1000;
  const int kDistinct = 500000;
  for (auto _ : state) {
    state.PauseTiming();
    auto env = std::make_unique<Environment>();
    auto& f = env->expression_factory;
    std::vector<Node*> leaves;
    for (int i = 0; i < kLeaves; ++i) {
      std::string name = std::to_string(i);
      name.insert(name.begin(), 'v');
      leaves.push_back(f.make_unresolved_symbol(name));
    }
    state.ResumeTiming();
    for (int round = 0; round < 2; ++round) {
      for (int i = 0; i < kDistinct; ++i) {
        benchmark::DoNotOptimize(f.make_plus(leaves[i % kLeaves], leaves[i / kLeaves]));
      }
    }
    state.PauseTiming();
    env.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 2 * kDistinct);
}
BENCHMARK(BM_NodeBuildsHalfDuplicates)->Unit(benchmark::kMillisecond);

// Interning many distinct fractions of (-1, 1), then finding each again.
void BM_SmallFractionConstants(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Environment env;
    auto& f = env.expression_factory;
    for (int round = 0; round < 2; ++round) {
      for (int d = 2; d < n + 2; ++d) {
        benchmark::DoNotOptimize(
            f.make_rational_constant(ruvex::rational(ruvex::integer(1), ruvex::integer(d))));
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * 2 * n);
  state.SetComplexityN(n);
}
BENCHMARK(BM_SmallFractionConstants)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Complexity();

// A chain in which every node adds its predecessor to itself: 2^n paths but n
// distinct nodes. The walk must cost O(n).
void BM_WalkSharedChain(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Environment env;
  auto& f = env.expression_factory;
  Node* e = f.make_time_anchor();
  for (int i = 0; i < n; ++i) e = f.make_plus(e, e);
  const long faults = minor_faults();
  for (auto _ : state) {
    ruvex::model::CheckContainsWalker walker(env, ExpressionKind::TIME_ANCHOR);
    benchmark::DoNotOptimize(walker(e));
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["faults/node"] =
      static_cast<double>(minor_faults() - faults) / static_cast<double>(state.iterations() * n);
  state.SetComplexityN(n);
}
BENCHMARK(BM_WalkSharedChain)
    ->RangeMultiplier(4)
    ->Range(1 << 10, 1 << 20)
    ->Complexity(benchmark::oN);

// A lattice: each layer of 64 nodes draws on three nodes of the layer below,
// so most nodes have several parents.
void BM_WalkLattice(benchmark::State& state) {
  const int layers = static_cast<int>(state.range(0));
  const int width = 64;
  Environment env;
  auto& f = env.expression_factory;
  std::vector<Node*> below;
  for (int i = 0; i < width; ++i) below.push_back(f.make_integer_constant(ruvex::integer(i)));
  for (int l = 0; l < layers; ++l) {
    std::vector<Node*> layer;
    for (int i = 0; i < width; ++i) {
      layer.push_back(f.make_plus({below[i], below[(i + 1) % width], below[(i * 7 + l) % width]}));
    }
    below.swap(layer);
  }
  Node* root = f.make_and(below);
  for (auto _ : state) {
    ruvex::model::CheckContainsWalker walker(env, ExpressionKind::FORALL);
    benchmark::DoNotOptimize(walker(root));
  }
  state.SetItemsProcessed(state.iterations() * layers * width);
  state.SetComplexityN(layers * width);
}
BENCHMARK(BM_WalkLattice)->RangeMultiplier(4)->Range(1 << 6, 1 << 12)->Complexity(benchmark::oN);

}  // namespace
