// RUzidoz with each heuristic on generated grid and logistics problems of
// growing size, and on variants whose moves are checked against static
// fluents: time per solve and expansions per second. The number of
// expansions is read from the planner's own "Explored N states" line.
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include "planner/foundation/environment.hpp"
#include "planner/foundation/log.hpp"
#include "planner/classical/ruzidoz_planner.hpp"
#include "tests/planner/classical/search_problems.hpp"

namespace {

using ruvex::Environment;
using ruvex::Log;
using ruvex::LogLevel;

const char* const kHeuristics[] = {"blind", "hadd", "hff", "hmax", "hlandmarks"};

// The count of the last "Explored N states" line of the text.
long explored(const std::string& text) {
  const std::string key = "Explored ";
  auto p = text.rfind(key);
  if (p == std::string::npos) return 0;
  return std::stol(text.substr(p + key.size()));
}

template <typename Make>
void run(benchmark::State& state, Make make) {
  Environment env;
  env.configuration.set_value("ruzidoz-heuristic", std::string(kHeuristics[state.range(0)]));
  auto problem = make(env, static_cast<int>(state.range(1)));
  std::ostringstream log;
  const int old_level = Log::reporting_level_;
  std::ostream* old_stream = Log::stream_;
  Log::reporting_level_ = static_cast<int>(LogLevel::DEBUG);
  Log::stream_ = &log;
  long expansions = 0;
  for (auto _ : state) {
    ruvex::ruzidoz::RUzidozPlanner planner(env, problem, 0, {});
    auto plan = planner.solve();
    benchmark::DoNotOptimize(plan);
    expansions += explored(log.str());
    log.str("");
  }
  Log::reporting_level_ = old_level;
  Log::stream_ = old_stream;
  state.SetLabel(kHeuristics[state.range(0)]);
  // A rate, so a sub-millisecond run never divides by zero.
  state.counters["expansions/s"] =
      benchmark::Counter(static_cast<double>(expansions), benchmark::Counter::kIsRate);
}

void BM_Grid(benchmark::State& state) {
  run(state, [](Environment& env, int n) { return ruvex::test::grid_problem(env, n); });
}
void BM_Logistics(benchmark::State& state) {
  run(state, [](Environment& env, int n) {
    return ruvex::test::logistics_problem(env, n + 2, 1 + n / 3, n);
  });
}

// Moves between every two cells, allowed by a static road fluent.
void BM_Roads(benchmark::State& state) {
  run(state, [](Environment& env, int n) { return ruvex::test::roads_problem(env, n); });
}
// Drives between every two locations, allowed by a static road fluent.
void BM_LogisticsRoads(benchmark::State& state) {
  run(state, [](Environment& env, int n) {
    return ruvex::test::logistics_problem(env, n + 2, 1 + n / 3, n, true);
  });
}

BENCHMARK(BM_Grid)->ArgsProduct({{0, 1, 2, 3, 4}, {4, 8, 16}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Logistics)->ArgsProduct({{0, 1, 2, 3, 4}, {2, 3, 4}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Roads)->ArgsProduct({{0, 1, 2, 3, 4}, {4, 8}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LogisticsRoads)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {2, 3, 4}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
