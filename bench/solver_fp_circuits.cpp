// Size and build time of the floating-point circuits: one atom z = op(x, y)
// over fresh single- or double-precision variables, encoded into bit-vector
// terms and bit-blasted into the lazy floating-point solver's private SAT
// engine. The counters are the engine's variables and clauses after the
// atom is told and checked once.
#include <benchmark/benchmark.h>

#include "solver/base/configuration.hpp"
#include "solver/bv/lazy_bv_solver.hpp"
#include "solver/fp/fp_lazy_solver.hpp"
#include "solver/simplification/std_term_simplifier.hpp"
#include "solver/terms/term_manager.hpp"

namespace {

using zelk::Term_;
using zelk::TermManager;

enum Op { ADD, MUL, DIV, SQRT };

void circuit(benchmark::State& state) {
  const Op op = static_cast<Op>(state.range(0));
  const unsigned long e = state.range(1) == 32 ? 8 : 11;
  const unsigned long m = state.range(1) == 32 ? 23 : 52;
  double vars = 0, clauses = 0;
  for (auto _ : state) {
    zelk::Configuration cfg;
    TermManager tm;
    zelk::StdTermSimplifier simplifier(&tm);
    tm.simplifier = &simplifier;
    zelk::fp::FpBvLazySolver solver(&cfg.theory.fp, &tm);
    auto var = [&](const char* name) {
      return tm.make_constant(tm.make_symbol(name, tm.get_fp_type(e, m)));
    };
    const Term_* x = var("x");
    const Term_* y = var("y");
    const Term_* rm = tm.make_fprounding_even();
    const Term_* r = op == ADD   ? tm.make_fp_add(rm, x, y)
                     : op == MUL ? tm.make_fp_mul(rm, x, y)
                     : op == DIV ? tm.make_fp_div(rm, x, y)
                                 : tm.make_fp_sqrt(rm, x);
    const Term_* atom = tm.make_equal(var("z"), r);
    solver.tell_atom(atom);
    solver.new_decision_level();
    solver.assume(zelk::TheoryLit(atom));
    benchmark::DoNotOptimize(solver.check(false));
    vars = solver.inner().engine().num_vars();
    for (const auto& [name, value] : solver.get_stats())
      if (name == "fpbv num sat clauses") clauses = std::stod(value);
    tm.simplifier = nullptr;
  }
  state.counters["sat_vars"] = vars;
  state.counters["clauses"] = clauses;
}

}  // namespace

BENCHMARK(circuit)
    ->ArgNames({"op", "bits"})
    ->ArgsProduct({{ADD, MUL, DIV, SQRT}, {32, 64}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
