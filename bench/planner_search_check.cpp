// A fingerprint of RUzidoz's search on the generated families: for every
// heuristic, both weights and growing sizes, and of the iterated-width planner, one line with the
// initial value, the number of expanded states and the plan's lines (sorted, since the plan prints
// its steps in hash-table order). Comparing the output of two builds shows whether a change to the
// search kept its behaviour. Run with --benchmark_filter=BM_Fingerprint --benchmark_min_time=0.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "planner/foundation/environment.hpp"
#include "planner/foundation/log.hpp"
#include "planner/classical/iw_planner.hpp"
#include "planner/classical/ruzidoz_planner.hpp"
#include "planner/plans/plan.hpp"
#include "tests/planner/classical/search_problems.hpp"

namespace {

using ruvex::Environment;
using ruvex::Log;
using ruvex::LogLevel;

std::string fingerprint_line(const char* heuristic, double weight, const std::string& family,
                             int n) {
  Environment env;
  // "iw" runs the iterated-width planner (blind below each width).
  env.configuration.set_value("ruzidoz-heuristic",
                              std::string(heuristic) == "iw" ? "blind" : std::string(heuristic));
  env.configuration.set_value("weight", weight);
  std::shared_ptr<ruvex::model::ProblemInstanceImpl> problem;
  if (family == "grid")
    problem = ruvex::test::grid_problem(env, n);
  else if (family == "roads")
    problem = ruvex::test::roads_problem(env, n);
  else if (family == "logistics")
    problem = ruvex::test::logistics_problem(env, n + 2, 1 + n / 3, n);
  else if (family == "logistics-roads")
    problem = ruvex::test::logistics_problem(env, n + 2, 1 + n / 3, n, true);
  else
    problem = ruvex::test::unsolvable_problem(env, n);
  std::ostringstream log;
  const int old_level = Log::reporting_level_;
  std::ostream* old_stream = Log::stream_;
  Log::reporting_level_ = static_cast<int>(LogLevel::DEBUG);
  Log::stream_ = &log;
  std::shared_ptr<ruvex::Plan> plan;
  if (std::string(heuristic) == "iw") {
    ruvex::iw::IWPlanner planner(env, problem);
    plan = planner.solve();
  } else {
    ruvex::ruzidoz::RUzidozPlanner planner(env, problem, 0, {});
    plan = planner.solve();
  }
  Log::reporting_level_ = old_level;
  Log::stream_ = old_stream;
  std::vector<std::string> lines;
  if (plan) {
    std::ostringstream text;
    plan->print(text);
    std::istringstream in(text.str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
  }
  std::ostringstream out;
  std::string logged = log.str();
  std::replace(logged.begin(), logged.end(), '\n', '|');
  out << family << " " << n << " " << heuristic << " w=" << weight << " :: " << logged << " :: ";
  for (const auto& l : lines) out << l << ";";
  return out.str();
}

void BM_Fingerprint(benchmark::State& state) {
  const char* heuristics[] = {"blind", "hadd", "hff", "hmax", "hlandmarks"};
  for (auto _ : state) {
    for (const char* h : heuristics)
      for (double w : {0.5, 1.0}) {
        for (int n : {3, 4, 6, 8, 12}) std::cout << fingerprint_line(h, w, "grid", n) << "\n";
        for (int n : {2, 3, 4})
          if (std::string(h) != "blind" || n < 4)
            std::cout << fingerprint_line(h, w, "logistics", n) << "\n";
        for (int n : {3, 5}) std::cout << fingerprint_line(h, w, "unsolvable", n) << "\n";
        for (int n : {3, 5}) std::cout << fingerprint_line(h, w, "roads", n) << "\n";
      }
    for (int n : {3, 4, 6}) std::cout << fingerprint_line("iw", 1, "grid", n) << "\n";
    for (int n : {2, 3}) std::cout << fingerprint_line("iw", 1, "logistics", n) << "\n";
    for (int n : {3, 5}) std::cout << fingerprint_line("iw", 1, "unsolvable", n) << "\n";
    for (int n : {2, 3}) std::cout << fingerprint_line("iw", 1, "roads", n) << "\n";
    for (int n : {2, 3}) std::cout << fingerprint_line("iw", 1, "logistics-roads", n) << "\n";
    for (const char* h : heuristics)
      std::cout << fingerprint_line(h, 1, "logistics-roads", 2) << "\n";
  }
}

BENCHMARK(BM_Fingerprint)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
