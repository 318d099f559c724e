// Reading a temporal PDDL problem with many initial atoms: the grammar alone,
// and the whole reader (grammar, name resolution, closed-world completion).
// Both should grow about linearly with the number of atoms: items are
// cells (about one initial atom each). Page faults per cell are reported
// too: the first iteration of a large text touches fresh memory throughout,
// while small texts run again and again in memory the allocator kept.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <exception>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "planner/foundation/environment.hpp"
#include "planner/languages/pddl_reader.hpp"
#include "planner/model/model_factory.hpp"

namespace {

long minor_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

const char* kDomain = R"(
(define (domain cells)
  (:requirements :typing :durative-actions :fluents)
  (:types cell)
  (:predicates (clear ?c - cell) (marked ?c - cell) (done))
  (:functions (weight ?c - cell))
  (:durative-action mark
    :parameters (?c - cell)
    :duration (= ?duration (weight ?c))
    :condition (and (at start (clear ?c)) (over all (clear ?c)))
    :effect (and (at end (marked ?c)) (at start (not (clear ?c))))))
)";

// `cells` objects; an initial atom for each clear cell (all but every fourth),
// a weight for each cell and a timed atom for every tenth: about one atom per
// cell on average, so `cells` = 10^5 gives about 10^5 initial atoms.
std::string problem(long cells) {
  std::ostringstream out;
  out << "(define (problem many) (:domain cells)\n(:objects";
  for (long i = 0; i < cells; ++i) out << " c" << i;
  out << " - cell)\n(:init\n";
  for (long i = 0; i < cells; ++i) {
    if (i % 4 != 0) out << "(clear c" << i << ") ";
    if (i % 2 == 0) out << "(= (weight c" << i << ") " << 1 + i % 7 << ") ";
    if (i % 10 == 0) out << "(at " << i << " (marked c" << i << "))";
    out << "\n";
  }
  out << ")\n(:goal (and (marked c0) (marked c1))))\n";
  return out.str();
}

// One read of `text` in a new environment, which is handed back for the
// caller to tear down outside the timing; null (and the benchmark skipped) on
// an error.
template <bool whole>
std::unique_ptr<ruvex::Environment> read_once(benchmark::State& state, const std::string& text) {
  auto env = std::make_unique<ruvex::Environment>();
  ruvex::PddlParser parser(*env);
  std::istringstream domain(kDomain);
  std::istringstream problem_text(text);
  std::vector<std::istream*> inputs{&domain, &problem_text};
  try {
    if (whole) {
      benchmark::DoNotOptimize(parser.parse(inputs));
    } else {
      benchmark::DoNotOptimize(parser.read_unresolved(inputs));
    }
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return nullptr;
  }
  return env;
}

// The timed reads of `text`, each environment torn down untimed, with the
// cells read and the minor page faults per cell.
template <bool whole>
void time_reads(benchmark::State& state, const std::string& text) {
  const long faults = minor_faults();
  for (auto _ : state) {
    auto env = read_once<whole>(state, text);
    if (!env) break;
    state.PauseTiming();
    env.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["faults/cell"] = static_cast<double>(minor_faults() - faults) /
                                  static_cast<double>(state.iterations() * state.range(0));
}

template <bool whole>
void BM_ReadProblem(benchmark::State& state) {
  time_reads<whole>(state, problem(state.range(0)));
  state.SetComplexityN(state.range(0));
}

// One timed read after one small untimed read, whose environment stays alive
// so that its memory is not reused: run alone in a process (one size per
// process, as bench/planner_pddl_cold.py does), every size reads on memory
// the process never used, with the code and the process's one-time set-up
// already warm. BM_ReadProblem instead repeats small sizes on memory the
// allocator kept.
template <bool whole>
void BM_ReadProblemCold(benchmark::State& state) {
  const std::string warm_up = problem(100);
  const std::string text = problem(state.range(0));
  auto warm = read_once<whole>(state, warm_up);
  if (!warm) return;
  time_reads<whole>(state, text);
}

BENCHMARK_TEMPLATE(BM_ReadProblem, false)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK_TEMPLATE(BM_ReadProblem, true)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

BENCHMARK_TEMPLATE(BM_ReadProblemCold, false)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ReadProblemCold, true)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
