// Export of arithmetic refutations through the C interface, against proof
// size.
//
// Real cycles: x0 < x1 < ... < x(n-1) < x0, one conflict whose Farkas
// combination cites all n bounds, so the justification is a chain of n
// combinations. Integer parity: x(i+1) = x(i) + 2 from x0 = 1 and
// x(n) = 2y, an equational conflict over n + 2 equalities.
//
// Timed: `zelk_get_proof_manager` (which converts the whole refutation) and
// its destruction, on a refutation found once outside the timed region.
// Reported: records made per export and records per second.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "lintova.h"

namespace {

struct Problem {
  explicit Problem(bool integers) {
    zelk_config cfg = zelk_create_config();
    zelk_set_option(cfg, "proof_generation", "true");
    zelk_set_option(cfg, "preprocessor.toplevel_propagation", "false");
    env = zelk_create_env(cfg);
    zelk_destroy_config(cfg);
    sort = integers ? zelk_get_integer_type(env) : zelk_get_rational_type(env);
  }
  ~Problem() { zelk_destroy_env(env); }
  Problem(const Problem&) = delete;
  Problem& operator=(const Problem&) = delete;

  zelk_term constant(const char* prefix, int i) {
    std::string name(prefix);
    name += std::to_string(i);
    return zelk_make_constant(env, zelk_declare_function(env, name.c_str(), sort));
  }
  zelk_term lt(zelk_term a, zelk_term b) { return zelk_make_not(env, zelk_make_leq(env, b, a)); }

  zelk_env env{};
  zelk_type sort{};
};

void build_cycle(Problem& p, int n) {
  std::vector<zelk_term> x;
  for (int i = 0; i < n; ++i) x.push_back(p.constant("x", i));
  for (int i = 0; i < n; ++i) zelk_assert_formula(p.env, p.lt(x[i], x[(i + 1) % n]));
}

void build_parity(Problem& p, int n) {
  std::vector<zelk_term> x;
  for (int i = 0; i <= n; ++i) x.push_back(p.constant("x", i));
  zelk_term y = p.constant("y", 0);
  zelk_term two = zelk_make_int_number(p.env, 2);
  zelk_assert_formula(p.env, zelk_make_equal(p.env, x[0], zelk_make_int_number(p.env, 1)));
  for (int i = 0; i < n; ++i) {
    zelk_assert_formula(p.env, zelk_make_equal(p.env, x[i + 1], zelk_make_plus(p.env, x[i], two)));
  }
  zelk_assert_formula(p.env, zelk_make_equal(p.env, x[n], zelk_make_times(p.env, two, y)));
}

void run_export(benchmark::State& state, bool integers) {
  Problem p(integers);
  const int n = static_cast<int>(state.range(0));
  if (integers) {
    build_parity(p, n);
  } else {
    build_cycle(p, n);
  }
  if (zelk_solve(p.env) != ZELK_UNSAT) {
    state.SkipWithError("not refuted");
    return;
  }
  std::size_t records = 0;
  for (auto _ : state) {
    zelk_proof_manager m = zelk_get_proof_manager(p.env);
    if (ZELK_ERROR_PROOF_MANAGER(m)) {
      state.SkipWithError("no proof");
      return;
    }
    // Identifiers are given in order, so the root's is the count.
    records = zelk_proof_id(zelk_get_proof(m));
    zelk_destroy_proof_manager(m);
  }
  state.counters["records"] = static_cast<double>(records);
  state.counters["records_per_s"] = benchmark::Counter(
      static_cast<double>(records) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}

void BM_ExportRealCycle(benchmark::State& state) { run_export(state, false); }
void BM_ExportIntegerParity(benchmark::State& state) { run_export(state, true); }

BENCHMARK(BM_ExportRealCycle)->Arg(100)->Arg(400)->Arg(1600)->Arg(6400)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExportIntegerParity)->Arg(25)->Arg(100)->Arg(400)->Unit(benchmark::kMicrosecond);

}  // namespace
