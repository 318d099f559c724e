// The forward temporal planner's heuristics per state, against the number of
// durative actions, on a generated chain: action a_i needs p_i at its start
// and over its whole run and makes p_i+1 true at its end; the goal is the last
// p. The evaluated state has a_0 open with its last event to do. Items per
// second are states evaluated per second.
//
// "Shared" benchmarks (when RUVEX_DATA_DIR holds the pddl benchmarks) take
// instance-1 of each shared temporal domain under the forward planner:
// "SetUp" times initialize_heuristic() with one heuristic, "Eval" one
// evaluation of the initial state.
//
// "tokens" times only the writing of a state's values and stage tokens into
// the scratch state that the additive and relaxed-plan heuristics read: its
// share of "hadd" is what reusing the classical exploration costs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "planner/foundation/configuration.hpp"
#include "planner/foundation/environment.hpp"
#include "planner/compilers/temporally_aware_relaxer.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/languages/anml_reader.hpp"
#include "planner/languages/pddl_reader.hpp"
#include "planner/temporal/ftp_planner.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/plans/plan.hpp"
#include "planner/temporal/event.hpp"
#include "planner/temporal/ftp_state.hpp"
#include "planner/temporal/tp_heuristics.hpp"
#include "planner/temporal/tp_planner.hpp"
#include "planner/transformations/effect.hpp"

namespace {

using namespace ruvex;

std::string chain_text(std::size_t n) {
  std::ostringstream out;
  for (std::size_t i = 0; i <= n; ++i) out << "fluent boolean p" << i << ";\n";
  for (std::size_t i = 0; i < n; ++i)
    out << "action a" << i << "() { duration := 2; [start] p" << i << "; [start, end] p" << i
        << "; [end] p" << i + 1 << " := true; };\n";
  out << "[start] { p0 := true;";
  for (std::size_t i = 1; i <= n; ++i) out << " p" << i << " := false;";
  out << " };\n[end] p" << n << ";\n";
  return out.str();
}

class ChainPlanner : public tp::TpPlanner {
 public:
  ChainPlanner(Environment& env, std::shared_ptr<model::ProblemInstanceImpl> problem)
      : TpPlanner(env, std::move(problem), {}) {
    auto& ef = env.expression_factory;
    for (Node* x : this->problem->get_expressions()) {
      auto effect = get_effect(ef, x, nullptr);
      if (!effect) continue;
      Node* reference = ef.make_fluent_reference(effect->fluent, effect->arguments);
      initial_.emplace_back(reference, effect->value);
      interpretation.emplace(reference, interpretation.size());
    }
  }
  std::string name() const override { return "chain"; }
  std::shared_ptr<Plan> _solve(bool) override { return nullptr; }
  tp::SearchState* _initial_state() override { return initial().release(); }

  std::unique_ptr<tp::ftp::SearchState> initial() const {
    auto s = std::make_unique<tp::ftp::SearchState>(interpretation.size(), 4);
    for (const auto& [reference, value] : initial_)
      s->override_value(interpretation, reference, value);
    return s;
  }

 private:
  std::vector<std::pair<Node*, Node*>> initial_;
};

struct Setup {
  Environment env;
  std::unique_ptr<ChainPlanner> planner;
  std::unique_ptr<tp::Event> end_of_first;
  std::unique_ptr<tp::ftp::SearchState> state;

  // Sets up the one heuristic named (none for an empty name).
  Setup(std::size_t n, const std::string& heuristic) {
    env.configuration.set_value("ftp-heuristic", std::vector<std::string>{heuristic});
    std::istringstream in(chain_text(n));
    AnmlParser parser(env);
    planner = std::make_unique<ChainPlanner>(env, parser.parse(in));
    planner->initialize_heuristic();
    end_of_first = std::make_unique<tp::Event>(tp::EventKind::CONDITION, nullptr,
                                               planner->get_problem()->get_actions().at("a0"),
                                               nullptr, 1, false, nullptr);
    state = planner->initial();
    const tp::EventInstance pending[] = {{end_of_first.get(), 2}};
    state->insert_in_todo(pending);
  }
};

// The additive heuristics remember the values of the states they evaluated:
// a benchmark that evaluates one state over and over turns that off, so that
// every iteration explores.
Heuristic& exploring(Heuristic& h) {
  if (auto* additive = dynamic_cast<HAdd*>(&h)) additive->set_memo_limit(0);
  return h;
}

void run(benchmark::State& st, const char* heuristic) {
  Setup s(static_cast<std::size_t>(st.range(0)), heuristic);
  Heuristic& h = exploring(*s.planner->get_heuristics().at(0));
  for (auto _ : st) benchmark::DoNotOptimize(h(*s.state));
  st.SetItemsProcessed(st.iterations());
  st.SetComplexityN(st.range(0));
}

void BM_TpHFF(benchmark::State& st) { run(st, "hff"); }
void BM_TpHAdd(benchmark::State& st) { run(st, "hadd"); }
void BM_TpHLandmarks(benchmark::State& st) { run(st, "hlandmarks"); }
void BM_TpHMax(benchmark::State& st) { run(st, "hmax"); }

void BM_TpTokens(benchmark::State& st) {
  Setup s(static_cast<std::size_t>(st.range(0)), "");
  model::TemporallyAwareRelaxer relaxer(s.planner->get_problem());
  relaxer.get_new_problem();
  tp::TokenSlots slots(s.env, relaxer.get_new_fluent(), s.planner->get_interpretation());
  SearchState scratch(slots.size(), 0);
  for (auto _ : st) {
    slots.write(*s.state, scratch);
    benchmark::DoNotOptimize(scratch.value(0));
  }
  st.SetItemsProcessed(st.iterations());
  st.SetComplexityN(st.range(0));
}

BENCHMARK(BM_TpTokens)->RangeMultiplier(4)->Range(8, 512)->Complexity(benchmark::oN);
BENCHMARK(BM_TpHAdd)->RangeMultiplier(4)->Range(8, 512)->Complexity(benchmark::oN);
BENCHMARK(BM_TpHFF)->RangeMultiplier(4)->Range(8, 512)->Complexity();
BENCHMARK(BM_TpHLandmarks)->RangeMultiplier(4)->Range(8, 32)->Complexity();
BENCHMARK(BM_TpHMax)->RangeMultiplier(4)->Range(8, 32)->Complexity();

// ---- the shared temporal benchmarks ----

struct SharedSetup {
  Environment env;
  std::unique_ptr<tp::ftp::FtpPlanner> planner;

  SharedSetup(const std::filesystem::path& dir, const std::string& heuristic) {
    env.configuration.set_value("ftp-heuristic", std::vector<std::string>{heuristic});
    std::ifstream d(dir / "domain.pddl");
    std::ifstream i(dir / "instance-1.pddl");
    PddlParser parser(env);
    planner = std::make_unique<tp::ftp::FtpPlanner>(
        env, parser.parse(std::vector<std::istream*>{&d, &i}), tp::TpPlanner::CustomHeuristic());
  }
};

void shared_set_up(benchmark::State& st, std::filesystem::path dir, std::string heuristic) {
  for (auto _ : st) {
    st.PauseTiming();
    SharedSetup s(dir, heuristic);
    st.ResumeTiming();
    s.planner->initialize_heuristic();
    st.PauseTiming();
    st.counters["actions"] = static_cast<double>(s.planner->get_actions().size());
    s.planner.reset();
    st.ResumeTiming();
  }
}

void shared_eval(benchmark::State& st, std::filesystem::path dir, std::string heuristic) {
  SharedSetup s(dir, heuristic);
  s.planner->initialize_heuristic();
  auto s0 = s.planner->initial_state();
  Heuristic& h = exploring(*s.planner->get_heuristics().at(0));
  for (auto _ : st) benchmark::DoNotOptimize(h(*s0));
  st.SetItemsProcessed(st.iterations());
}

[[maybe_unused]] const bool kSharedRegistered = [] {
  namespace fs = std::filesystem;
  const char* root = std::getenv("RUVEX_DATA_DIR");
  if (root == nullptr || !fs::exists(fs::path(root) / "pddl")) return false;
  // The max and landmark heuristics take seconds per state or at set-up on
  // the larger instances.
  const char* domains[] = {"crew-planning", "match-cellar", "parking", "floor-tile",
                           "turn-and-open"};
  for (const char* domain : domains) {
    const fs::path dir = fs::path(root) / "pddl" / (std::string(domain) + "-temporal");
    const bool small =
        std::string(domain) == "crew-planning" || std::string(domain) == "match-cellar";
    for (const char* h : {"hadd", "hff", "hmax", "hlandmarks"}) {
      const bool slow = std::string(h) == "hmax" || std::string(h) == "hlandmarks";
      if (slow && !small) continue;
      const std::string name = std::string(domain) + "/" + h;
      benchmark::RegisterBenchmark(("BM_TpSharedSetUp/" + name).c_str(), shared_set_up, dir, h)
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1);
      benchmark::RegisterBenchmark(("BM_TpSharedEval/" + name).c_str(), shared_eval, dir, h)
          ->Unit(benchmark::kMicrosecond)
          ->MinTime(0.2);
    }
  }
  return true;
}();

}  // namespace
