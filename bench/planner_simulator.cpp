// The reinforcement-learning simulator on generated problems of growing size:
// a cached step against a computed one, the state vector with and without
// the will-be-applicable section, and one learned-heuristic evaluation.
//
// Problem n: n durative actions; action i needs token i - 1 (none for i = 0)
// over its whole run, sets token i at its end and moves a shared counter.
// Compare the figures of one run as ratios; for instruction counts run
// under valgrind --tool=callgrind with a --benchmark_filter.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "planner/capi/configuration.hpp"
#include "planner/capi/environment.hpp"
#include "planner/languages/anml_reader.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/temporal/rl_heuristic.hpp"
#include "planner/temporal/rl_simulator.hpp"

namespace {

using ruvex::tp::ftp::RLSimulator;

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
  std::shared_ptr<ruvex::tp::ftp::SearchState> s0, state;
};

RLSimulator::Sections without_will_be() {
  RLSimulator::Sections s;
  s.will_be_applicable = false;
  s.heuristic = s.makespan = true;
  return s;
}

void BM_StepCached(benchmark::State& st) {
  Rig rig(static_cast<int>(st.range(0)), without_will_be());
  rig.sim->step(rig.state, 0, false);
  for (auto _ : st) benchmark::DoNotOptimize(rig.sim->step(rig.state, 0, false));
}
BENCHMARK(BM_StepCached)->Arg(8)->Arg(32)->Arg(128);

void BM_StepComputed(benchmark::State& st) {
  Rig rig(static_cast<int>(st.range(0)), without_will_be(), 0);
  for (auto _ : st) benchmark::DoNotOptimize(rig.sim->step(rig.state, 0, false));
}
BENCHMARK(BM_StepComputed)->Arg(8)->Arg(32)->Arg(128);

void BM_VectorWithoutWillBeApplicable(benchmark::State& st) {
  Rig rig(static_cast<int>(st.range(0)), without_will_be());
  ruvex::tp::ftp::StateVector v;
  for (auto _ : st) {
    rig.sim->get_state_as_float_vec(*rig.state, v);
    benchmark::DoNotOptimize(v.data());
  }
  st.counters["length"] = static_cast<double>(v.size());
}
BENCHMARK(BM_VectorWithoutWillBeApplicable)->Arg(8)->Arg(32)->Arg(128)->Arg(512);

void BM_VectorWithWillBeApplicable(benchmark::State& st) {
  RLSimulator::Sections s = without_will_be();
  s.will_be_applicable = true;
  Rig rig(static_cast<int>(st.range(0)), s);
  ruvex::tp::ftp::StateVector v;
  for (auto _ : st) {
    rig.sim->get_state_as_float_vec(*rig.state, v);
    benchmark::DoNotOptimize(v.data());
  }
  st.counters["length"] = static_cast<double>(v.size());
}
BENCHMARK(BM_VectorWithWillBeApplicable)->Arg(8)->Arg(32)->Arg(128)->Arg(512);

void BM_LearnedEvaluation(benchmark::State& st) {
  Rig rig(static_cast<int>(st.range(0)), without_will_be());
  const std::size_t size = rig.sim->get_state_size();
  const auto path = std::filesystem::temp_directory_path() /
                    ("ruvex_bench_value_" + std::to_string(size) + ".json");
  {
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
  }
  ruvex::tp::RLHeuristic h(rig.env, *rig.sim, path.string(), true);
  std::filesystem::remove(path);
  for (auto _ : st) benchmark::DoNotOptimize(h(*rig.state));
  st.counters["length"] = static_cast<double>(size);
}
BENCHMARK(BM_LearnedEvaluation)->Arg(8)->Arg(32)->Arg(128);

}  // namespace
