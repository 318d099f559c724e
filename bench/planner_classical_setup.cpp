// Set-up and search of RUzidoz on the STRIPS families of strips_families.hpp:
// gripper, logistics and blocks, written in ANML.
//
// BM_SetUp times reading the text and building the planner (the chain with
// its grounding, the compiled task, the heuristic): the set-up share of a
// planning call, which must grow with the actions kept, not with every
// combination of parameter values. Its counters: the ground actions the
// chain hands over, the actions kept, the slots a stored state holds and its
// bytes, and the packed-fact width (a bit per Boolean slot, the fewest bits
// per finite domain). BM_Solve times a whole call with hff and reports the
// expansions (on smaller sizes: gripper-10 is not solved within minutes).
// BM_Greedy is the same call at weight 1 (greedy best-first) with hadd or
// hff: the per-expansion cost of the search, measured with callgrind.
// BM_IW runs the iterated-width planner (blind below each width) and reports
// the expansions of all its widths together. Run one case per process for
// the peak memory ("maxrss_kb").
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <bit>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "planner/foundation/environment.hpp"
#include "planner/foundation/log.hpp"
#include "planner/classical/classical_action.hpp"
#include "planner/classical/iw_planner.hpp"
#include "planner/classical/ruzidoz_planner.hpp"
#include "planner/languages/anml_reader.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/plans/compiled_task.hpp"
#include "planner/plans/plan.hpp"
#include "planner/plans/state_packer.hpp"
#include "bench/strips_families.hpp"

namespace {

using ruvex::Environment;
using strips_families::blocks;
using strips_families::gripper;
using strips_families::logistics;
using strips_families::named;

const char* const kFamilies[] = {"gripper", "logistics", "blocks"};

std::shared_ptr<ruvex::model::ProblemInstanceImpl> read(Environment& env, int family, int n) {
  std::istringstream text(family == 0 ? gripper(n) : family == 1 ? logistics(n) : blocks(n));
  return ruvex::AnmlParser(env).parse(text);
}

long maxrss_kb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// What a stored state of the planner's task holds: the slots some kept
// action changes, packed as the planner packs them, against the packed-fact
// width of those slots.
void state_counters(benchmark::State& state, ruvex::ruzidoz::RUzidozPlanner& planner) {
  Environment& env = planner.get_problem()->environment();
  const auto& interpretation = planner.get_interpretation();
  std::vector<ruvex::ClassicalAction> grounded;
  ruvex::ClassicalActionWalkers walkers(env);
  for (const auto& [name, action] : planner.get_problem()->get_actions())
    grounded.emplace_back(planner.get_problem(), action, walkers);
  std::vector<ruvex::GroundBody> bodies;
  for (const auto& a : grounded) bodies.push_back(ruvex::ground_body(a));
  std::unique_ptr<ruvex::ruzidoz::SearchState> initial(planner.initial_state());
  ruvex::CompiledTask task(env.expression_factory, interpretation, bodies, *initial);
  std::vector<std::uint32_t> stored;
  double width = 0;
  for (std::uint32_t s = 0; s < interpretation.size(); ++s) {
    if (task.static_slots()[s]) continue;
    stored.push_back(s);
    const auto& domain = task.domains()[s];
    width += domain ? std::bit_width(domain->size() - 1) : 32;
  }
  ruvex::StatePacker packer(stored, task.domains());
  state.counters["ground"] = static_cast<double>(grounded.size());
  state.counters["kept"] = static_cast<double>(planner.get_actions().size());
  state.counters["slots"] = static_cast<double>(stored.size());
  state.counters["state_bytes"] = static_cast<double>(packer.words() * 8);
  state.counters["fact_bytes"] = (width + 7) / 8;
}

void BM_SetUp(benchmark::State& state) {
  const int family = static_cast<int>(state.range(0));
  const int n = static_cast<int>(state.range(1));
  for (auto _ : state) {
    Environment env;
    env.configuration.set_value("ruzidoz-heuristic", std::string("hff"));
    auto problem = read(env, family, n);
    ruvex::ruzidoz::RUzidozPlanner planner(env, problem, 0, {});
    benchmark::DoNotOptimize(planner.get_actions().size());
    state.PauseTiming();
    state_counters(state, planner);
    state.ResumeTiming();
  }
  state.SetLabel(std::string(kFamilies[family]) + named("-", n));
  state.counters["maxrss_kb"] = static_cast<double>(maxrss_kb());
}

// Runs one planner per iteration with the log captured, so expansions can be
// read back from its "Explored N states" lines (IW prints one per width).
template <class Solve>
void run_logged_search(benchmark::State& state, const char* heuristic, Solve solve,
                       double weight = -1) {
  const int family = static_cast<int>(state.range(0));
  const int n = static_cast<int>(state.range(1));
  long expansions = 0;
  std::size_t steps = 0;
  for (auto _ : state) {
    Environment env;
    env.configuration.set_value("ruzidoz-heuristic", std::string(heuristic));
    if (weight >= 0) env.configuration.set_value("weight", weight);
    std::ostringstream log;
    const int old_level = ruvex::Log::reporting_level_;
    std::ostream* old_stream = ruvex::Log::stream_;
    ruvex::Log::reporting_level_ = static_cast<int>(ruvex::LogLevel::DEBUG);
    ruvex::Log::stream_ = &log;
    auto problem = read(env, family, n);
    auto plan = solve(env, problem);
    ruvex::Log::reporting_level_ = old_level;
    ruvex::Log::stream_ = old_stream;
    expansions = 0;
    const std::string text = log.str();
    for (auto p = text.find("Explored "); p != std::string::npos; p = text.find("Explored ", p + 1))
      expansions += std::stol(text.substr(p + 9));
    std::ostringstream printed;
    if (plan) plan->print(printed);
    steps = printed.str().size();
  }
  state.SetLabel(std::string(kFamilies[family]) + named("-", n));
  state.counters["expansions"] = static_cast<double>(expansions);
  state.counters["plan_chars"] = static_cast<double>(steps);
  state.counters["maxrss_kb"] = static_cast<double>(maxrss_kb());
}

void BM_Solve(benchmark::State& state) {
  run_logged_search(state, "hff", [](Environment& env, auto& problem) {
    ruvex::ruzidoz::RUzidozPlanner planner(env, problem, 0, {});
    return planner.solve();
  });
}

// Third argument: 0 for hadd, 1 for hff.
void BM_Greedy(benchmark::State& state) {
  run_logged_search(
      state, state.range(2) == 0 ? "hadd" : "hff",
      [](Environment& env, auto& problem) {
        ruvex::ruzidoz::RUzidozPlanner planner(env, problem, 0, {});
        return planner.solve();
      },
      1.0);
}

void BM_IW(benchmark::State& state) {
  run_logged_search(state, "blind", [](Environment& env, auto& problem) {
    ruvex::iw::IWPlanner planner(env, problem);
    return planner.solve();
  });
}

// Family and size of each case.
void cases(benchmark::internal::Benchmark* b, std::initializer_list<std::pair<int, int>> list) {
  for (const auto& [family, n] : list) b->Args({family, n});
  b->Iterations(1)->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_SetUp)->Apply([](benchmark::internal::Benchmark* b) {
  cases(b, {{0, 10}, {0, 20}, {1, 4}, {1, 8}, {2, 10}, {2, 19}});
});
// Sizes hff solves within seconds.
BENCHMARK(BM_Solve)->Apply([](benchmark::internal::Benchmark* b) {
  cases(b, {{0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 10}, {2, 19}});
});
BENCHMARK(BM_Greedy)->Apply([](benchmark::internal::Benchmark* b) {
  for (int h : {0, 1})
    for (const auto& [family, n] : {std::pair{0, 3}, {1, 3}, {2, 19}}) b->Args({family, n, h});
  b->Iterations(1)->Unit(benchmark::kMillisecond);
});
BENCHMARK(BM_IW)->Apply([](benchmark::internal::Benchmark* b) {
  cases(b, {{0, 1}, {0, 2}, {1, 1}, {1, 2}, {2, 6}, {2, 8}});
});

}  // namespace
