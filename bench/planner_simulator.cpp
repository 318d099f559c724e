// The reinforcement-learning simulator on generated problems of growing size:
// a cached step against a computed one, the state vector with and without
// the will-be-applicable section, and one learned-heuristic evaluation with
// its forward pass on its own.
//
// Problem n: n durative actions; action i needs token i - 1 (none for i = 0)
// over its whole run, sets token i at its end and moves a shared counter.
// Compare the figures of one run as ratios. Instruction and allocation
// counts per call: bench/planner_simulator_instructions.py runs each case
// under callgrind with collection on only inside the measured_* functions,
// each of which makes kBatch calls of what it measures. The counter "allocs"
// is the heap allocations (malloc and its kin, which operator new and Eigen
// both reach) per call, after one call outside the count.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "planner/foundation/configuration.hpp"
#include "planner/foundation/environment.hpp"
#include "planner/languages/anml_reader.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/temporal/rl_heuristic.hpp"
#include "planner/temporal/rl_simulator.hpp"
#include "planner/temporal/value_network.hpp"

// Counting allocator: the C library's entry points, counted.
namespace {
std::atomic<std::size_t> allocations{0};
}  // namespace

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* malloc(std::size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(n);
}
void* calloc(std::size_t n, std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(p, n);
}
}

namespace {

using ruvex::tp::ftp::RLSimulator;
using ruvex::tp::ftp::SearchState;
using ruvex::tp::ftp::StateVector;

// Calls per measured_* call; the instruction script divides by it.
constexpr int kBatch = 8;

std::string chain_problem(int n) {
  std::ostringstream out;
  for (int i = 0; i < n; ++i) out << "fluent boolean token" << i << ";\n";
  out << "fluent integer [0, " << n << "] count;\n";
  for (int i = 0; i < n; ++i) {
    out << "action act" << i << "() {\n  duration := " << (i % 3 + 1) << ";\n";
    if (i > 0) out << "  [start, end] token" << i - 1 << ";\n";
    out << "  [start] count := " << i % (n + 1) << ";\n";
    out << "  [end] token" << i << " := true;\n};\n";
  }
  out << "[start] { count := 0;";
  for (int i = 0; i < n; ++i) out << " token" << i << " := false;";
  out << " };\n[end] token" << n - 1 << " == true;\n";
  return out.str();
}

struct Rig {
  explicit Rig(int n, RLSimulator::Sections sections, std::uint64_t cache = 1000) {
    env.configuration.set_value("ftp-heuristic", std::vector<std::string>{"blind"});
    ruvex::AnmlParser parser(env);
    std::istringstream in(chain_problem(n));
    sim = std::make_unique<RLSimulator>(env, parser.parse(in), 100000, sections, cache);
    s0 = sim->initial_state();
    // A state in the middle of a run: the first actions started and ended.
    state = s0;
    for (int i = 0; i < n / 2; ++i)
      for (std::uint64_t k = 0; k < 3; ++k)
        if (auto next = sim->step(state, static_cast<std::uint64_t>(i), false)) state = next;
  }
  ruvex::Environment env;
  std::unique_ptr<RLSimulator> sim;
  std::shared_ptr<SearchState> s0, state;
};

RLSimulator::Sections without_will_be() {
  RLSimulator::Sections s;
  s.will_be_applicable = false;
  s.heuristic = s.makespan = true;
  return s;
}

// Runs the loop of a case and sets the allocations per call.
template <typename F>
void run(benchmark::State& st, F&& batch) {
  const std::size_t before = allocations.load();
  for (auto _ : st) batch();
  const std::size_t made = allocations.load() - before;
  st.counters["allocs"] = static_cast<double>(made) / static_cast<double>(st.iterations() * kBatch);
}

__attribute__((noinline)) const SearchState* measured_steps(RLSimulator& sim,
                                                            const std::shared_ptr<SearchState>& s) {
  const SearchState* last = nullptr;
  for (int i = 0; i < kBatch; ++i) {
    last = sim.step(s, 0, false).get();
    benchmark::DoNotOptimize(last);
  }
  return last;
}

__attribute__((noinline)) void measured_vectors(RLSimulator& sim, const SearchState& s,
                                                StateVector& v) {
  for (int i = 0; i < kBatch; ++i) {
    sim.get_state_as_float_vec(s, v);
    benchmark::DoNotOptimize(v.data());
  }
}

__attribute__((noinline)) double measured_evaluations(ruvex::tp::RLHeuristic& h,
                                                      const SearchState& s) {
  double value = 0;
  for (int i = 0; i < kBatch; ++i) {
    value = h(s);
    benchmark::DoNotOptimize(value);
  }
  return value;
}

__attribute__((noinline)) float measured_predictions(const ruvex::tp::ValueNetwork& net,
                                                     const StateVector& v) {
  float value = 0;
  for (int i = 0; i < kBatch; ++i) {
    value = net.predict(v);
    benchmark::DoNotOptimize(value);
  }
  return value;
}

void BM_StepCached(benchmark::State& st) {
  Rig rig(static_cast<int>(st.range(0)), without_will_be());
  const SearchState* first = rig.sim->step(rig.state, 0, false).get();
  bool same = true;
  run(st, [&] { same = same && measured_steps(*rig.sim, rig.state) == first; });
  if (!same) st.SkipWithError("a hit gave a new state");
}
BENCHMARK(BM_StepCached)->Arg(8)->Arg(32)->Arg(128)->Arg(512);

void BM_StepComputed(benchmark::State& st) {
  Rig rig(static_cast<int>(st.range(0)), without_will_be(), 0);
  run(st, [&] { measured_steps(*rig.sim, rig.state); });
}
BENCHMARK(BM_StepComputed)->Arg(8)->Arg(32)->Arg(128)->Arg(512);

void vectors(benchmark::State& st, bool will_be_applicable) {
  RLSimulator::Sections s = without_will_be();
  s.will_be_applicable = will_be_applicable;
  Rig rig(static_cast<int>(st.range(0)), s);
  StateVector v;
  rig.sim->get_state_as_float_vec(*rig.state, v);  // the scratch storage's first growth
  run(st, [&] { measured_vectors(*rig.sim, *rig.state, v); });
  st.counters["length"] = static_cast<double>(v.size());
}

void BM_VectorWithoutWillBeApplicable(benchmark::State& st) { vectors(st, false); }
BENCHMARK(BM_VectorWithoutWillBeApplicable)->Arg(8)->Arg(32)->Arg(128)->Arg(512);

void BM_VectorWithWillBeApplicable(benchmark::State& st) { vectors(st, true); }
BENCHMARK(BM_VectorWithWillBeApplicable)->Arg(8)->Arg(32)->Arg(128)->Arg(512);

// A model of `size` inputs: a 32-unit relu layer and a tanh output.
std::filesystem::path write_model(std::size_t size) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("ruvex_bench_value_" + std::to_string(size) + ".json");
  std::ofstream out(path);
  out << R"({"architecture": {"class_name": "Sequential", "config": {"layers": [
    {"class_name": "InputLayer", "config": {"batch_input_shape": [null, )"
      << size << R"(], "name": "in"}},
    {"class_name": "Dense", "config": {"name": "h", "units": 32, "activation": "relu"}},
    {"class_name": "Dense", "config": {"name": "v", "units": 1, "activation": "tanh"}}]}},
    "trainable_params": {"h": {"weights": [)";
  for (std::size_t i = 0; i < size * 32; ++i) out << (i ? "," : "") << ((i % 7) - 3) * 0.01;
  out << R"(], "bias": [)";
  for (int i = 0; i < 32; ++i) out << (i ? "," : "") << 0.01;
  out << R"(]}, "v": {"weights": [)";
  for (int i = 0; i < 32; ++i) out << (i ? "," : "") << 0.02;
  out << R"(], "bias": [0]}}})";
  return path;
}

void BM_LearnedEvaluation(benchmark::State& st) {
  Rig rig(static_cast<int>(st.range(0)), without_will_be());
  const std::size_t size = rig.sim->get_state_size();
  const auto path = write_model(size);
  ruvex::tp::RLHeuristic h(rig.env, *rig.sim, path.string(), true);
  std::filesystem::remove(path);
  benchmark::DoNotOptimize(h(*rig.state));  // the scratch storage's first growth
  run(st, [&] { measured_evaluations(h, *rig.state); });
  st.counters["length"] = static_cast<double>(size);
}
BENCHMARK(BM_LearnedEvaluation)->Arg(8)->Arg(32)->Arg(128)->Arg(512);

void BM_ForwardPass(benchmark::State& st) {
  Rig rig(static_cast<int>(st.range(0)), without_will_be());
  const std::size_t size = rig.sim->get_state_size();
  const auto path = write_model(size);
  const ruvex::tp::ValueNetwork net(path.string());
  std::filesystem::remove(path);
  const StateVector v = rig.sim->get_state_as_float_vec(*rig.state);
  benchmark::DoNotOptimize(net.predict(v));
  run(st, [&] { measured_predictions(net, v); });
  st.counters["length"] = static_cast<double>(size);
}
BENCHMARK(BM_ForwardPass)->Arg(8)->Arg(32)->Arg(128)->Arg(512);

}  // namespace
