// Planning a goal that is a long chain of disjunctions: one action makes
// "done" true, and the goal is "never or done or never or ...", nested to the
// left (as the readers build "a or b or c") or to the right, with as many
// disjunctions as the argument says. Each iteration builds the problem and
// plans it with FTP (its default heuristic, hadd) or RUzidoz (hff), as a
// caller does; a chain of 100000 should plan well within 10 s.
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "planner/foundation/environment.hpp"
#include "planner/classical/ruzidoz_planner.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/model_factory.hpp"
#include "planner/plans/plan.hpp"
#include "planner/temporal/ftp_planner.hpp"
#include "tests/planner/classical/search_problems.hpp"

namespace {

using ruvex::Environment;
using ruvex::Node;

std::shared_ptr<ruvex::model::ProblemInstanceImpl> chain_problem(Environment& env, int depth,
                                                                  bool to_the_left) {
  ruvex::test::ProblemBuilder b(env);
  auto boolean = env.model_factory->make_boolean_type();
  Node* done = b.ref(b.fluent("done", boolean));
  Node* never = b.ref(b.fluent("never", boolean));
  b.action("finish", {}, {{done, b.boolean(true)}});
  b.init(done, b.boolean(false));
  b.init(never, b.boolean(false));
  Node* goal = never;
  for (int i = 0; i < depth; ++i) {
    Node* next = i % 2 == 0 ? done : never;
    goal = to_the_left ? b.ef_.make_or(goal, next) : b.ef_.make_or(next, goal);
  }
  b.goal(goal);
  return b.build();
}

// Arguments: depth, 1 for a chain nested to the left, 1 for FTP (0: RUzidoz).
void BM_DisjunctionChainGoal(benchmark::State& state) {
  const int depth = static_cast<int>(state.range(0));
  const bool left = state.range(1) == 1;
  const bool ftp = state.range(2) == 1;
  for (auto _ : state) {
    Environment env;
    auto problem = chain_problem(env, depth, left);
    std::shared_ptr<ruvex::Plan> plan;
    if (ftp) {
      ruvex::tp::ftp::FtpPlanner planner(env, problem, ruvex::tp::TpPlanner::CustomHeuristic());
      plan = planner.solve();
    } else {
      env.configuration.set_value("ruzidoz-heuristic", std::string("hff"));
      ruvex::ruzidoz::RUzidozPlanner planner(env, problem, 0, {});
      plan = planner.solve();
    }
    if (!plan || plan->size() != 1) throw std::runtime_error("the chain goal was not planned");
    benchmark::DoNotOptimize(plan);
  }
  state.SetLabel(std::string(ftp ? "ftp" : "ruzidoz") + (left ? " left" : " right"));
}

BENCHMARK(BM_DisjunctionChainGoal)
    ->ArgsProduct({{10000, 100000}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
