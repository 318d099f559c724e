// Writing problems: the PDDL 2.1 text of generated ground problems of 10^3 to
// 10^5 actions, and the SMV model of K actions that all write one fluent.
// Each run reports bytes per second: both writers must stay linear in the
// text they produce. The SMV text grows as K^2 (every pair of the fluent's K
// causes is excluded), so a writer that translated anything twice, or
// re-encoded per pair, would fall behind as K grows.
#include <benchmark/benchmark.h>

#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "planner/foundation/environment.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/languages/ltl_encoder.hpp"
#include "planner/languages/pddl21.hpp"
#include "planner/model/action.hpp"
#include "planner/model/model_factory.hpp"
#include "planner/model/problem_instance.hpp"

namespace {

using ruvex::Environment;
using ruvex::Node;
using ruvex::model::ActionImpl;
using ruvex::model::FluentImpl;
using ruvex::model::ProblemInstanceImpl;

std::string numbered(const char* prefix, long i) { return prefix + std::to_string(i); }

// A stream buffer that only counts what is written: the runs measure the
// writers, not the growth of an in-memory text.
class CountingBuffer : public std::streambuf {
 public:
  std::size_t count = 0;

 protected:
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) ++count;
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char*, std::streamsize n) override {
    count += static_cast<std::size_t>(n);
    return n;
  }
};

// The measured work, kept out of line so that instruction counts can be
// taken for it alone (valgrind --tool=callgrind --toggle-collect=write_pddl).
[[gnu::noinline]] std::size_t write_pddl(const std::shared_ptr<ProblemInstanceImpl>& problem) {
  CountingBuffer buffer;
  std::ostream out(&buffer);
  ruvex::PddlPrinter printer(problem, "pddldomain", "pddlproblem");
  printer.print_domain(out);
  printer.print_problem(out);
  return buffer.count;
}

[[gnu::noinline]] std::size_t write_smv(Environment& env,
                                        const std::shared_ptr<ProblemInstanceImpl>& problem) {
  CountingBuffer buffer;
  std::ostream out(&buffer);
  ruvex::ltl::LtlEncoder encoder(env, problem);
  encoder.print_smv_planning_model(out);
  return buffer.count;
}

// A chain of `n` ground actions over n + 1 boolean fluents and one rational
// fluent: action i needs p_i at start and the budget over all, and moves the
// token from p_i to p_i+1.
std::shared_ptr<ProblemInstanceImpl> chain(Environment& env, long n) {
  auto& mf = *env.model_factory;
  auto& ef = env.expression_factory;
  std::vector<std::shared_ptr<FluentImpl>> fluents;
  for (long i = 0; i <= n; ++i)
    fluents.push_back(mf.make_fluent(numbered("p_", i), mf.make_boolean_type(), {}, {}));
  auto budget = mf.make_fluent("budget", mf.make_rational_type(), {}, {});
  auto at = [&](Node* anchor, Node* e) {
    return ef.make_temporal_expression(ef.make_point_interval(anchor), e);
  };
  Node* enough = ef.make_ge(ef.make_fluent_reference(budget), ef.make_rational_constant(1));
  std::vector<std::shared_ptr<ActionImpl>> actions;
  for (long i = 0; i < n; ++i) {
    Node* here = ef.make_fluent_reference(fluents[i]);
    Node* next = ef.make_fluent_reference(fluents[i + 1]);
    actions.push_back(mf.make_action(
        numbered("step_", i), {}, false, {},
        {ef.make_assign(ef.make_duration_anchor(), ef.make_rational_constant(1 + i % 7)),
         at(ef.make_start_anchor(), here),
         ef.make_temporal_expression(
             ef.make_open_interval(ef.make_start_anchor(), ef.make_end_anchor()), enough),
         at(ef.make_start_anchor(), ef.make_assign(here, ef.make_boolean_constant(false))),
         at(ef.make_end_anchor(), ef.make_assign(next, ef.make_boolean_constant(true)))},
        {}));
  }
  fluents.push_back(budget);
  std::vector<Node*> expressions = {
      at(ef.make_start_anchor(),
         ef.make_assign(ef.make_fluent_reference(fluents[0]), ef.make_boolean_constant(true))),
      at(ef.make_start_anchor(),
         ef.make_assign(ef.make_fluent_reference(budget), ef.make_rational_constant(5))),
      at(ef.make_end_anchor(), ef.make_fluent_reference(fluents[n]))};
  return mf.make_problem_instance(actions, fluents, {}, {}, {}, expressions, {}, {});
}

void pddl_text(benchmark::State& state) {
  Environment env;
  auto problem = chain(env, state.range(0));
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = write_pddl(problem);
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
  state.counters["text_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(pddl_text)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// K actions, each setting the one fluent at its end.
std::shared_ptr<ProblemInstanceImpl> writers(Environment& env, long k) {
  auto& mf = *env.model_factory;
  auto& ef = env.expression_factory;
  auto x = mf.make_fluent("x", mf.make_rational_type(), {}, {});
  std::vector<std::shared_ptr<ActionImpl>> actions;
  for (long i = 0; i < k; ++i)
    actions.push_back(mf.make_action(
        numbered("set_", i), {}, false, {},
        {ef.make_assign(ef.make_duration_anchor(), ef.make_rational_constant(2)),
         ef.make_temporal_expression(
             ef.make_point_interval(ef.make_end_anchor()),
             ef.make_assign(ef.make_fluent_reference(x), ef.make_rational_constant(i)))},
        {}));
  return mf.make_problem_instance(actions, {x}, {}, {}, {}, {}, {}, {});
}

void smv_text(benchmark::State& state) {
  Environment env;
  auto problem = writers(env, state.range(0));
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = write_smv(env, problem);
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
  state.counters["text_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(smv_text)->Arg(10)->Arg(100)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
