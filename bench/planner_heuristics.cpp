// Classical heuristics per state, against the number of ground actions, on
// two generated families: a chain (action i needs p_i and achieves p_i+1,
// the goal is the last p) and a grid (a robot moves between the cells of a
// k x k grid, the goal is the far corner). Items per second are states
// evaluated per second; the complexity fit over the number of actions shows
// that the additive exploration stays linear in the relaxed graph.
//
// BM_Solve runs RUzidoz with each heuristic on the generated grid and
// logistics families of growing size and reports expansions per second (the
// count comes from the planner's own "Explored N states" line).
//
// Instructions per evaluation and per expansion are counted under callgrind
// with collection switched on only inside evaluate_batch and solve_once:
// bench/planner_heuristics_instructions.py runs every case that way.
#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "planner/foundation/environment.hpp"
#include "planner/foundation/log.hpp"
#include "planner/classical/hadd.hpp"
#include "planner/classical/hlandmarks.hpp"
#include "planner/classical/hmax.hpp"
#include "planner/classical/ruzidoz_planner.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/model_factory.hpp"
#include "tests/planner/classical/search_problems.hpp"

namespace {

using namespace ruvex;
using namespace ruvex::model;

std::string numbered(const char* prefix, std::size_t i, std::size_t j = SIZE_MAX) {
  std::ostringstream out;
  out << prefix << i;
  if (j != SIZE_MAX) out << "_" << j;
  return out.str();
}

// A ground classical problem: Boolean fluents, actions, initial state, goal.
struct Problem {
  Environment env;
  std::vector<std::shared_ptr<void>> keep;
  std::vector<Node*> fluents;
  Interpretation interpretation;
  std::vector<ClassicalAction> actions;
  std::unique_ptr<SearchState> initial;
  Node* goal = nullptr;

  Node* fluent(const std::string& name) {
    auto f = env.model_factory->make_fluent(name, env.model_factory->make_boolean_type(), {}, {});
    keep.push_back(f);
    Node* r = env.expression_factory.make_fluent_reference(f);
    interpretation.emplace(r, fluents.size());
    fluents.push_back(r);
    return r;
  }
  void action(const std::string& name, Node* pre,
              const std::vector<std::pair<Node*, bool>>& effects) {
    auto& ef = env.expression_factory;
    std::vector<Node*> expressions{
        ef.make_temporal_expression(ef.make_point_interval(ef.make_start_anchor()), pre)};
    for (auto [f, v] : effects) {
      expressions.push_back(
          ef.make_temporal_expression(ef.make_point_interval(ef.make_end_anchor()),
                                      ef.make_assign(f, ef.make_boolean_constant(v))));
    }
    auto a = env.model_factory->make_action(name, {}, false, {}, expressions, {});
    keep.push_back(a);
    auto p = env.model_factory->make_problem_instance({}, {}, {}, {}, {}, {}, {}, {});
    keep.push_back(p);
    actions.emplace_back(p, a);
  }
  void start(Node* holds) {
    initial = std::make_unique<SearchState>(fluents.size(), 0);
    for (Node* f : fluents) {
      initial->set_value(interpretation, f,
                         env.expression_factory.make_boolean_constant(f == holds));
    }
  }
  HLandmarks::ValueMap initial_values() const {
    HLandmarks::ValueMap values;
    for (const auto& [f, slot] : interpretation) values[f] = initial->value(slot);
    return values;
  }
};

std::unique_ptr<Problem> chain(std::size_t n) {
  auto p = std::make_unique<Problem>();
  std::vector<Node*> f;
  for (std::size_t i = 0; i <= n; ++i) f.push_back(p->fluent(numbered("p", i)));
  for (std::size_t i = 0; i < n; ++i) p->action(numbered("step", i), f[i], {{f[i + 1], true}});
  p->start(f[0]);
  p->goal = f[n];
  return p;
}

std::unique_ptr<Problem> grid(std::size_t k) {
  auto p = std::make_unique<Problem>();
  std::vector<std::vector<Node*>> at(k, std::vector<Node*>(k));
  for (std::size_t x = 0; x < k; ++x) {
    for (std::size_t y = 0; y < k; ++y) at[x][y] = p->fluent(numbered("at", x, y));
  }
  std::size_t count = 0;
  auto move = [&](std::size_t x, std::size_t y, std::size_t u, std::size_t v) {
    p->action(numbered("move", count++), at[x][y], {{at[x][y], false}, {at[u][v], true}});
  };
  for (std::size_t x = 0; x < k; ++x) {
    for (std::size_t y = 0; y < k; ++y) {
      if (x + 1 < k) move(x, y, x + 1, y), move(x + 1, y, x, y);
      if (y + 1 < k) move(x, y, x, y + 1), move(x, y + 1, x, y);
    }
  }
  p->start(at[0][0]);
  p->goal = at[k - 1][k - 1];
  return p;
}

// Landmarks counted at the root state only (the bookkeeping of search paths
// belongs to the planners).
class RootLandmarks : public HLandmarks {
 public:
  RootLandmarks(Problem& p) : HLandmarks(p.env, p.interpretation, {{p.goal}}, p.actions) {
    initialize(p.initial_values());
  }

 protected:
  bool is_initial_state(const SearchState&) const override { return true; }
  Record parent_reached(const SearchState&) const override { return {}; }
  void set_reached(const SearchState&, Record) override {}
};

enum Kind { kAdd, kFF, kMax, kLandmarks };

// The evaluations one benchmark iteration makes; the instruction script
// divides what callgrind counts inside evaluate_batch by this.
constexpr int kBatch = 16;

__attribute__((noinline)) double evaluate_batch(Heuristic& h, const SearchState& state) {
  double value = 0;
  for (int i = 0; i < kBatch; ++i) {
    value = h(state);
    benchmark::DoNotOptimize(value);
  }
  return value;
}

template <Kind kind>
void evaluate(benchmark::State& state, std::unique_ptr<Problem> p) {
  std::unique_ptr<Heuristic> h;
  DnfList goal{{p->goal}};
  if (kind == kAdd) h = std::make_unique<HAdd>(p->env, p->interpretation, goal, p->actions);
  if (kind == kFF) h = std::make_unique<HFF>(p->env, p->interpretation, goal, p->actions);
  if (kind == kMax) {
    h = std::make_unique<HMax>(p->env, p->interpretation, std::vector<Node*>{p->goal}, p->actions);
  }
  if (kind == kLandmarks) h = std::make_unique<RootLandmarks>(*p);
  double value = 0;
  for (auto _ : state) value = evaluate_batch(*h, *p->initial);
  if (value < 0) state.SkipWithError("the goal should be reachable");
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.counters["actions"] = static_cast<double>(p->actions.size());
  state.SetComplexityN(static_cast<std::int64_t>(p->actions.size()));
}

template <Kind kind>
void BM_Chain(benchmark::State& state) {
  evaluate<kind>(state, chain(static_cast<std::size_t>(state.range(0))));
}
template <Kind kind>
void BM_Grid(benchmark::State& state) {
  evaluate<kind>(state, grid(static_cast<std::size_t>(state.range(0))));
}

// The additive heuristics: one exploration is linear in the relaxed graph.
BENCHMARK(BM_Chain<kAdd>)
    ->RangeMultiplier(4)
    ->Range(64, 4096)
    ->Complexity()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Chain<kFF>)
    ->RangeMultiplier(4)
    ->Range(64, 4096)
    ->Complexity()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Grid<kAdd>)
    ->RangeMultiplier(2)
    ->Range(4, 32)
    ->Complexity()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Grid<kFF>)
    ->RangeMultiplier(2)
    ->Range(4, 32)
    ->Complexity()
    ->Unit(benchmark::kMicrosecond);
// The max heuristic evaluates every action in each of its passes.
BENCHMARK(BM_Chain<kMax>)
    ->RangeMultiplier(4)
    ->Range(16, 256)
    ->Complexity()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Grid<kMax>)
    ->RangeMultiplier(2)
    ->Range(4, 16)
    ->Complexity()
    ->Unit(benchmark::kMicrosecond);
// Landmark counting per state (the landmarks are found once, before timing).
BENCHMARK(BM_Chain<kLandmarks>)
    ->RangeMultiplier(4)
    ->Range(16, 64)
    ->Complexity()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Grid<kLandmarks>)
    ->RangeMultiplier(2)
    ->Range(4, 8)
    ->Complexity()
    ->Unit(benchmark::kMicrosecond);

const char* const kSearchHeuristics[] = {"blind", "hadd", "hff", "hmax", "hlandmarks"};

// The count of the last "Explored N states" line of the text.
long explored_states(const std::string& text) {
  const std::string key = "Explored ";
  auto p = text.rfind(key);
  if (p == std::string::npos) return 0;
  return std::stol(text.substr(p + key.size()));
}

// One solve with the planner's log captured; returns the expansions.
__attribute__((noinline)) long solve_once(
    Environment& env, const std::shared_ptr<model::ProblemInstanceImpl>& problem) {
  std::ostringstream log;
  const int old_level = Log::reporting_level_;
  std::ostream* old_stream = Log::stream_;
  Log::reporting_level_ = static_cast<int>(LogLevel::DEBUG);
  Log::stream_ = &log;
  long expansions = 0;
  try {
    ruzidoz::RUzidozPlanner planner(env, problem, 0, {});
    auto plan = planner.solve();
    benchmark::DoNotOptimize(plan);
    expansions = explored_states(log.str());
  } catch (...) {
    Log::reporting_level_ = old_level;
    Log::stream_ = old_stream;
    throw;
  }
  Log::reporting_level_ = old_level;
  Log::stream_ = old_stream;
  return expansions;
}

// Arguments: heuristic (index into kSearchHeuristics), family (0 grid,
// 1 logistics), size.
void BM_Solve(benchmark::State& state) {
  Environment env;
  const char* heuristic = kSearchHeuristics[state.range(0)];
  env.configuration.set_value("ruzidoz-heuristic", std::string(heuristic));
  const int n = static_cast<int>(state.range(2));
  auto problem = state.range(1) == 0 ? test::grid_problem(env, n)
                                     : test::logistics_problem(env, n + 2, 1 + n / 3, n);
  long expansions = 0;
  for (auto _ : state) expansions = solve_once(env, problem);
  state.SetLabel(std::string(heuristic) + (state.range(1) == 0 ? " grid " : " logistics ") +
                 std::to_string(n));
  state.counters["expansions"] = static_cast<double>(expansions);
  state.counters["expansions/s"] =
      benchmark::Counter(static_cast<double>(expansions) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
// Blind search stays on the small sizes: its expansions grow exponentially.
BENCHMARK(BM_Solve)
    ->ArgsProduct({{0}, {0}, {4, 8}})
    ->ArgsProduct({{0}, {1}, {2, 3}})
    ->ArgsProduct({{1, 2, 3, 4}, {0}, {4, 8, 16}})
    ->ArgsProduct({{1, 2, 3, 4}, {1}, {2, 3, 4}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
