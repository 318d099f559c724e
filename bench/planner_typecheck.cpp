// Type checking and simplifying long sums. Both walks must stay linear in the
// number of terms, whether the sum is one flat node with many operands or a
// chain of two-operand sums nested to the left (as the identity rebuild and
// the readers produce), and the chain must not exhaust the call stack.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "planner/foundation/environment.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/semantics/simplifier.hpp"
#include "planner/semantics/type_checker.hpp"
#include "planner/model/fluent.hpp"
#include "planner/model/model_factory.hpp"

namespace {

using ruvex::Environment;
using ruvex::integer;
using ruvex::Node;
using Fluents = std::vector<std::shared_ptr<ruvex::model::FluentImpl>>;

// Terms c_i * x_(i mod 16) + i mod 5, over sixteen bounded integer fluents, so
// that the checker combines real bounds and the simplifier folds constants.
// Expressions refer to fluents weakly, so the caller keeps them alive.
std::vector<Node*> terms(Environment& env, long n, Fluents& fluents) {
  auto& f = env.expression_factory;
  auto& mf = *env.model_factory;
  std::vector<Node*> vars;
  for (int i = 0; i < 16; ++i) {
    auto type = mf.make_integer_type(integer(-i), integer(10 + i));
    std::string name = "x";
    name += std::to_string(i);
    fluents.push_back(mf.make_fluent(name, type, {}, {}));
    vars.push_back(f.make_fluent_reference(fluents.back()));
  }
  std::vector<Node*> out;
  out.reserve(static_cast<std::size_t>(n));
  for (long i = 0; i < n; ++i) {
    Node* product = f.make_times(f.make_integer_constant(integer(i % 97 + 1)), vars[i % 16]);
    out.push_back(f.make_plus(product, f.make_integer_constant(integer(i % 5))));
  }
  return out;
}

Node* flat_sum(Environment& env, long n, Fluents& fluents) {
  return env.expression_factory.make_plus(terms(env, n, fluents));
}

Node* nested_sum(Environment& env, long n, Fluents& fluents) {
  std::vector<Node*> ts = terms(env, n, fluents);
  Node* sum = ts[0];
  for (std::size_t i = 1; i < ts.size(); ++i) sum = env.expression_factory.make_plus(sum, ts[i]);
  return sum;
}

template <Node* (*Build)(Environment&, long, Fluents&)>
void BM_TypeCheck(benchmark::State& state) {
  Environment env;
  Fluents fluents;
  Node* sum = Build(env, state.range(0), fluents);
  for (auto _ : state) {
    ruvex::model::ExpressionTypeChecker checker(env);
    benchmark::DoNotOptimize(checker(sum).get());
  }
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <Node* (*Build)(Environment&, long, Fluents&)>
void BM_Simplify(benchmark::State& state) {
  Environment env;
  Fluents fluents;
  Node* sum = Build(env, state.range(0), fluents);
  for (auto _ : state) {
    ruvex::model::ExpressionSimplifier simplifier(env);
    benchmark::DoNotOptimize(simplifier(sum));
  }
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_TypeCheck<flat_sum>)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_TypeCheck<nested_sum>)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_Simplify<flat_sum>)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_Simplify<nested_sum>)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Complexity(benchmark::oN);
