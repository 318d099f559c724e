// Growth of the proof passes with the size of the refutation.
//
// Pivot recycling alone over long implication chains (one spine, every node
// used once) at growing depth: time per node should stay flat up to a log
// factor. Then, through the C interface, three refutation families at
// growing size (pigeonhole, unsat random 3-SAT, chained equalities over an
// uninterpreted function): the check, the proof export (its record count),
// the unsat core and one interpolant under the system the second argument
// names (0 McMillan, 1 symmetric, 2 inverse McMillan), with the process's
// peak resident size after the run. Run one size per process
// (--benchmark_filter) for a peak that belongs to that size.
//
// Four arithmetic families the same way (chains of real bounds, real
// scheduling splits, integer knapsack-like sums, integer parity chains),
// where the second argument names the arithmetic interpolation system
// (theory.la.interpolation_mode; the Boolean one stays at its default).
// Besides the columns above: the interpolant's DAG size, the largest
// remainder enumeration the integer interpolator asked for, and the seconds
// of checking the interpolant: A and not I, I and B, each decided in a fresh
// environment sharing the terms. Any other answer than unsat there, a
// satisfiable family or a refused interpolant ends the process with an error.
#include <benchmark/benchmark.h>
#include <gmp.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bench/itp_families.hpp"
#include "lintova.h"

#include "solver/dpll/dpllproof.hpp"
#include "solver/dpll/proof_simplifier.hpp"

namespace {

using bench_itp::assert_in;
using bench_itp::build_chain;

using zelk::dpll::Lit;
using zelk::dpll::mk_lit;
using zelk::dpll::neg;
using zelk::proof::Proof;
using Chain = zelk::dpll::proof::BooleanResolutionChain;
using Hyp = zelk::dpll::proof::ClauseHyp;

struct Leaves {
  std::shared_ptr<zelk::dpll::ClauseArena> arena = std::make_shared<zelk::dpll::ClauseArena>();
  Hyp* operator()(std::vector<Lit> lits) {
    return new Hyp(arena, arena->alloc(false, 0, lits.data(), lits.size(), false, false));
  }
};

Chain* chain(Proof* start, Lit pivot, Proof* step) {
  auto* c = new Chain(start);
  c->add_to_chain(pivot, step);
  return c;
}

// x0, x0 -> x1, ..., x(n-1) -> xn, not xn, where x0 is derived through a
// redundant detour: recycling removes two steps and rebuilds the spine.
Proof* implication_chain(Leaves& leaf, int depth) {
  auto x = [](int i) { return mk_lit(i); };
  const Lit a = mk_lit(depth + 1);
  Proof* detour = chain(leaf({neg(x(0)), a}), x(0), leaf({x(0)}));
  Proof* derived = chain(detour, neg(a), leaf({neg(a), x(0)}));
  for (int i = 1; i <= depth; ++i) derived = chain(leaf({neg(x(i - 1)), x(i)}), x(i - 1), derived);
  return chain(leaf({neg(x(depth))}), x(depth), derived);
}

// Frees a proof without a deep destructor recursion: parents go first.
void teardown(Proof* root) {
  std::vector<Proof*> order;
  std::vector<Proof*> stack{root};
  while (!stack.empty()) {
    Proof* p = stack.back();
    stack.pop_back();
    order.push_back(p);
    if (auto* c = dynamic_cast<Chain*>(p)) {
      if (c->start()->refcount() == 1) stack.push_back(c->start());
      for (const auto& s : c->steps())
        if (s.second->refcount() == 1) stack.push_back(s.second);
    }
  }
  for (Proof* p : order) p->keep();
  root->release();
  for (auto it = order.rbegin(); it != order.rend(); ++it) (*it)->release();
}

void BM_RecycleImplicationChain(benchmark::State& state) {
  Leaves leaf;
  Proof* root = implication_chain(leaf, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    zelk::proof::ProofSimplifier s;
    Proof* out = s.simplify(root);
    state.PauseTiming();
    teardown(out);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  teardown(root);
}
BENCHMARK(BM_RecycleImplicationChain)->RangeMultiplier(4)->Range(1 << 10, 1 << 18)->Unit(benchmark::kMillisecond);

zelk_term bool_var(zelk_env env, const char* prefix, int i, int j = -1) {
  char name[48];
  if (j < 0)
    std::snprintf(name, sizeof name, "%s%d", prefix, i);
  else
    std::snprintf(name, sizeof name, "%s%d_%d", prefix, i, j);
  return zelk_make_constant(env, zelk_declare_function(env, name, zelk_get_bool_type(env)));
}


// n + 1 pigeons in n holes: "every pigeon sits somewhere" in A, "no two
// pigeons share a hole" in B.
void build_pigeonhole(zelk_env env, int n) {
  std::vector<std::vector<zelk_term>> p(static_cast<std::size_t>(n + 1));
  for (int i = 0; i <= n; ++i)
    for (int j = 0; j < n; ++j) p[i].push_back(bool_var(env, "p", i, j));
  for (int i = 0; i <= n; ++i) {
    zelk_term f = p[i][0];
    for (int j = 1; j < n; ++j) f = zelk_make_or(env, f, p[i][j]);
    assert_in(env, 0, f);
  }
  for (int j = 0; j < n; ++j)
    for (int i = 0; i <= n; ++i)
      for (int k = i + 1; k <= n; ++k)
        assert_in(env, 1, zelk_make_or(env, zelk_make_not(env, p[i][j]), zelk_make_not(env, p[k][j])));
}

// 4.6 n random clauses of three literals over n variables (mostly unsat),
// each in A or B by coin.
void build_3sat(zelk_env env, int n) { bench_itp::build_3sat(env, n, 46); }

std::size_t record_count(zelk_proof root) {
  std::set<std::size_t> seen;
  std::vector<zelk_proof> stack{root};
  while (!stack.empty()) {
    zelk_proof p = stack.back();
    stack.pop_back();
    if (ZELK_ERROR_PROOF(p) || !seen.insert(zelk_proof_id(p)).second) continue;
    for (std::size_t i = 0; i < zelk_proof_get_arity(p); ++i) stack.push_back(zelk_proof_get_child(p, i));
  }
  return seen.size();
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

template <class Build>
void run_family(benchmark::State& state, Build build) {
  const int n = static_cast<int>(state.range(0));
  const int mode = static_cast<int>(state.range(1));
  double check = 0, exp = 0, core = 0, itp = 0;
  std::size_t records = 0, core_size = 0;
  int unsat = 0;
  for (auto _ : state) {
    zelk_env env = bench_itp::make_env(mode, true);
    build(env, n);
    auto t0 = std::chrono::steady_clock::now();
    const bool refuted = zelk_solve(env) == ZELK_UNSAT;
    check += seconds_since(t0);
    if (refuted) {
      ++unsat;
      t0 = std::chrono::steady_clock::now();
      zelk_proof_manager m = zelk_get_proof_manager(env);
      exp += seconds_since(t0);
      if (!ZELK_ERROR_PROOF_MANAGER(m)) records = record_count(zelk_get_proof(m));
      zelk_destroy_proof_manager(m);
      t0 = std::chrono::steady_clock::now();
      std::size_t k = 0;
      zelk_term* c = zelk_get_unsat_core(env, &k);
      core += seconds_since(t0);
      if (c != nullptr) core_size = k;
      const int a = 0;
      t0 = std::chrono::steady_clock::now();
      zelk_get_interpolant(env, &a, 1);
      itp += seconds_since(t0);
    }
    zelk_destroy_env(env);
  }
  const double it = static_cast<double>(state.iterations());
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  state.counters["unsat"] = unsat;
  state.counters["records"] = static_cast<double>(records);
  state.counters["core"] = static_cast<double>(core_size);
  state.counters["check_ms"] = 1000 * check / it;
  state.counters["export_ms"] = 1000 * exp / it;
  state.counters["core_ms"] = 1000 * core / it;
  state.counters["itp_ms"] = 1000 * itp / it;
  state.counters["peak_mb"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
}

void BM_Pigeonhole(benchmark::State& state) { run_family(state, build_pigeonhole); }
void BM_Random3Sat(benchmark::State& state) { run_family(state, build_3sat); }
void BM_EqualityChain(benchmark::State& state) { run_family(state, build_chain); }

BENCHMARK(BM_Pigeonhole)->ArgsProduct({{6, 7, 8, 9}, {0, 1, 2}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Random3Sat)->ArgsProduct({{100, 140, 180, 220}, {0, 1, 2}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EqualityChain)
    ->ArgsProduct({{1 << 10, 1 << 12, 1 << 14, 1 << 16}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);

// ---- Arithmetic families -----------------------------------------------

// The formulas of one problem, A and B apart, as asserted.
struct Split {
  std::vector<zelk_term> a, b;
};

zelk_term arith_var(zelk_env env, zelk_type sort, const char* prefix, int i) {
  char name[48];
  std::snprintf(name, sizeof name, "%s%d", prefix, i);
  return zelk_make_constant(env, zelk_declare_function(env, name, sort));
}

zelk_term numeral(zelk_env env, long v) { return zelk_make_number(env, std::to_string(v).c_str()); }

// 1 <= x0 <= ... <= xn in A, xn <= y1 <= ... <= yn <= 0 in B: the
// refutation sums the whole chain and crosses once at xn.
Split lra_bound_chain(zelk_env env, int n) {
  const zelk_type real = zelk_get_rational_type(env);
  std::vector<zelk_term> x, y;
  for (int i = 0; i <= n; ++i) x.push_back(arith_var(env, real, "x", i));
  y.push_back(x.back());
  for (int i = 1; i <= n; ++i) y.push_back(arith_var(env, real, "y", i));
  Split s;
  const zelk_term one = numeral(env, 1);
  s.a.push_back(zelk_make_leq(env, one, x[0]));
  for (int i = 0; i < n; ++i) s.a.push_back(zelk_make_leq(env, x[i], x[i + 1]));
  for (int i = 0; i < n; ++i) s.b.push_back(zelk_make_leq(env, y[i], y[i + 1]));
  const zelk_term zero = numeral(env, 0);
  s.b.push_back(zelk_make_leq(env, y.back(), zero));
  return s;
}

// n jobs of length 2 that may not overlap (one split per pair, in A) inside
// a window of 2n - 1 (B): every order of the jobs is refuted by search.
Split lra_schedule(zelk_env env, int n) {
  const zelk_type real = zelk_get_rational_type(env);
  std::vector<zelk_term> st;
  for (int i = 0; i < n; ++i) st.push_back(arith_var(env, real, "s", i));
  const zelk_term two = numeral(env, 2);
  const zelk_term zero = numeral(env, 0);
  const zelk_term window = numeral(env, 2L * n - 1);
  Split s;
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) {
      const zelk_term end_i = zelk_make_plus(env, st[i], two);
      const zelk_term i_first = zelk_make_leq(env, end_i, st[j]);
      const zelk_term end_j = zelk_make_plus(env, st[j], two);
      const zelk_term j_first = zelk_make_leq(env, end_j, st[i]);
      s.a.push_back(zelk_make_or(env, i_first, j_first));
    }
  for (int i = 0; i < n; ++i) {
    s.b.push_back(zelk_make_leq(env, zero, st[i]));
    const zelk_term end = zelk_make_plus(env, st[i], two);
    s.b.push_back(zelk_make_leq(env, end, window));
  }
  return s;
}

// A: items of weights divisible by 3 (0 or 1 of each) sum to t; B: t leaves
// remainder 1 or 2 by 3 and lies within the capacity. Weights drawn from a
// generator seeded by n (the raw draws: same on every standard library).
Split lia_knapsack(zelk_env env, int n) {
  const zelk_type integer = zelk_get_integer_type(env);
  std::mt19937 rng(static_cast<unsigned>(n));
  std::vector<zelk_term> x;
  for (int i = 0; i < n; ++i) x.push_back(arith_var(env, integer, "x", i));
  const zelk_term t = arith_var(env, integer, "t", 0);
  const zelk_term k = arith_var(env, integer, "k", 0);
  const zelk_term zero = numeral(env, 0);
  const zelk_term one = numeral(env, 1);
  const zelk_term two = numeral(env, 2);
  Split s;
  long capacity = 0;
  zelk_term sum{};
  for (int i = 0; i < n; ++i) {
    const zelk_term low = zelk_make_leq(env, zero, x[i]);
    const zelk_term high = zelk_make_leq(env, x[i], one);
    s.a.push_back(zelk_make_and(env, low, high));
    const long w = 3 * static_cast<long>(rng() % 5 + 1);
    capacity += w;
    const zelk_term weight = numeral(env, w);
    const zelk_term item = zelk_make_times(env, weight, x[i]);
    sum = i == 0 ? item : zelk_make_plus(env, sum, item);
  }
  s.a.push_back(zelk_make_equal(env, t, sum));
  const zelk_term minus3 = numeral(env, -3);
  const zelk_term thirds = zelk_make_times(env, minus3, k);
  const zelk_term rest = zelk_make_plus(env, t, thirds);
  s.b.push_back(zelk_make_leq(env, one, rest));
  s.b.push_back(zelk_make_leq(env, rest, two));
  s.b.push_back(zelk_make_leq(env, zero, t));
  const zelk_term cap = numeral(env, capacity);
  s.b.push_back(zelk_make_leq(env, t, cap));
  return s;
}

// A: x0 even and every step adds an even amount; B: xn odd.
Split lia_parity(zelk_env env, int n) {
  const zelk_type integer = zelk_get_integer_type(env);
  std::vector<zelk_term> x, y;
  for (int i = 0; i <= n; ++i) x.push_back(arith_var(env, integer, "x", i));
  for (int i = 0; i <= n; ++i) y.push_back(arith_var(env, integer, "y", i));
  const zelk_term z = arith_var(env, integer, "z", 0);
  const zelk_term two = numeral(env, 2);
  const zelk_term one = numeral(env, 1);
  Split s;
  const zelk_term first = zelk_make_times(env, two, y[0]);
  s.a.push_back(zelk_make_equal(env, x[0], first));
  for (int i = 0; i < n; ++i) {
    const zelk_term step = zelk_make_times(env, two, y[i + 1]);
    const zelk_term next = zelk_make_plus(env, x[i], step);
    s.a.push_back(zelk_make_equal(env, x[i + 1], next));
  }
  const zelk_term twice = zelk_make_times(env, two, z);
  const zelk_term odd = zelk_make_plus(env, twice, one);
  s.b.push_back(zelk_make_equal(env, x.back(), odd));
  return s;
}

[[noreturn]] void fail_loudly(const char* family, int n, int mode, const char* what, const char* detail) {
  std::fprintf(stderr, "proof family %s/%d mode %d: %s%s%s\n", family, n, mode, what,
               detail != nullptr ? ": " : "", detail != nullptr ? detail : "");
  std::exit(1);
}

std::size_t term_dag_size(zelk_term root) {
  std::unordered_set<const void*> seen;
  std::vector<zelk_term> stack{root};
  while (!stack.empty()) {
    const zelk_term t = stack.back();
    stack.pop_back();
    if (!seen.insert(t.impl).second) continue;
    for (std::size_t i = 0; i < zelk_term_arity(t); ++i) stack.push_back(zelk_term_get_arg(t, i));
  }
  return seen.size();
}

// `t` with every congruence t1 = t2 (mod m) replaced by r = 0, where fresh
// integers q and r with t1 - t2 = m*q + r and 0 <= r < m are asserted in
// `fresh`: a congruence is decided through such a remainder.
class Remainders {
 public:
  Remainders(zelk_env fresh, zelk_env terms) : fresh_(fresh), env_(terms) {}

  zelk_term plain(zelk_term t) {
    const auto known = done_.find(t.impl);
    if (known != done_.end()) return known->second;
    zelk_term out = t;
    mpz_t m;
    mpz_init(m);
    if (zelk_term_is_int_modular_congruence(env_, t, m)) {
      out = remainder_zero(t, m);
    } else if (zelk_term_is_and(env_, t) || zelk_term_is_or(env_, t)) {
      const zelk_term l = plain(zelk_term_get_arg(t, 0));
      const zelk_term r = plain(zelk_term_get_arg(t, 1));
      out = zelk_term_is_and(env_, t) ? zelk_make_and(env_, l, r) : zelk_make_or(env_, l, r);
    } else if (zelk_term_is_not(env_, t)) {
      const zelk_term inner = plain(zelk_term_get_arg(t, 0));
      out = zelk_make_not(env_, inner);
    }
    mpz_clear(m);
    done_.emplace(t.impl, out);
    return out;
  }

 private:
  zelk_term remainder_zero(zelk_term t, mpz_t m) {
    const zelk_type integer = zelk_get_integer_type(env_);
    const zelk_term q = arith_var(env_, integer, "bench_itp_q", count_);
    const zelk_term r = arith_var(env_, integer, "bench_itp_r", count_++);
    char* text = mpz_get_str(nullptr, 10, m);
    const zelk_term mod = zelk_make_number(env_, text);
    mpz_sub_ui(m, m, 1);
    char* below = mpz_get_str(nullptr, 10, m);
    const zelk_term top = zelk_make_number(env_, below);
    void (*free_fn)(void*, std::size_t) = nullptr;
    mp_get_memory_functions(nullptr, nullptr, &free_fn);
    free_fn(text, std::strlen(text) + 1);
    free_fn(below, std::strlen(below) + 1);
    const zelk_term minus1 = zelk_make_number(env_, "-1");
    const zelk_term neg = zelk_make_times(env_, minus1, zelk_term_get_arg(t, 1));
    const zelk_term diff = zelk_make_plus(env_, zelk_term_get_arg(t, 0), neg);
    const zelk_term mq = zelk_make_times(env_, mod, q);
    const zelk_term rhs = zelk_make_plus(env_, mq, r);
    zelk_assert_formula(fresh_, zelk_make_equal(env_, diff, rhs));
    const zelk_term zero = zelk_make_number(env_, "0");
    zelk_assert_formula(fresh_, zelk_make_leq(env_, zero, r));
    zelk_assert_formula(fresh_, zelk_make_leq(env_, r, top));
    return zelk_make_equal(env_, r, zero);
  }

  zelk_env fresh_, env_;
  int count_ = 0;
  std::unordered_map<const void*, zelk_term> done_;
};

// The formulas of one side with I (negated for A), decided in a fresh
// environment sharing the terms of `env`.
zelk_result decide_with(zelk_env env, const std::vector<zelk_term>& side, bool negate, zelk_term itp) {
  zelk_config cfg = zelk_create_config();
  zelk_env fresh = zelk_create_shared_env(cfg, env);
  zelk_destroy_config(cfg);
  for (const zelk_term f : side) zelk_assert_formula(fresh, f);
  Remainders rem(fresh, env);
  const zelk_term p = rem.plain(itp);
  zelk_assert_formula(fresh, negate ? zelk_make_not(env, p) : p);
  const zelk_result r = zelk_solve(fresh);
  zelk_destroy_env(fresh);
  return r;
}

long integer_patterns(zelk_env env) {
  static const char key[] = ":la-interpolation-integer-patterns ";
  char* stats = zelk_get_search_stats(env);
  const char* p = stats != nullptr ? std::strstr(stats, key) : nullptr;
  const long k = p != nullptr ? std::strtol(p + sizeof key - 1, nullptr, 10) : -1;
  zelk_free(stats);
  return k;
}

template <class Build>
void run_arith_family(benchmark::State& state, const char* family, Build build, bool floor) {
  const int n = static_cast<int>(state.range(0));
  const int mode = static_cast<int>(state.range(1));
  double check = 0, exp = 0, itp = 0, verify = 0;
  std::size_t records = 0, dag = 0;
  long patterns = 0;
  for (auto _ : state) {
    zelk_config cfg = zelk_create_config();
    zelk_set_option(cfg, "proof_generation", "true");
    zelk_set_option(cfg, "interpolation", "true");
    zelk_set_option(cfg, "theory.la.interpolation_mode", std::to_string(mode).c_str());
    if (!floor) zelk_set_option(cfg, "theory.la.interpolation_laz_use_floor", "false");
    zelk_env env = zelk_create_env(cfg);
    zelk_destroy_config(cfg);
    zelk_create_itp_group(env);
    zelk_create_itp_group(env);
    const Split s = build(env, n);
    for (const zelk_term f : s.a) bench_itp::assert_in(env, 0, f);
    for (const zelk_term f : s.b) bench_itp::assert_in(env, 1, f);
    auto t0 = std::chrono::steady_clock::now();
    const zelk_result answer = zelk_solve(env);
    check += seconds_since(t0);
    if (answer != ZELK_UNSAT) fail_loudly(family, n, mode, "not refuted", nullptr);
    t0 = std::chrono::steady_clock::now();
    zelk_proof_manager m = zelk_get_proof_manager(env);
    const bool exported = !ZELK_ERROR_PROOF_MANAGER(m);
    const zelk_proof root = exported ? zelk_get_proof(m) : zelk_proof{};
    exp += seconds_since(t0);
    if (!exported || ZELK_ERROR_PROOF(root))
      fail_loudly(family, n, mode, "no proof", zelk_last_error_message(env));
    records = record_count(root);
    zelk_destroy_proof_manager(m);
    const int a = 0;
    t0 = std::chrono::steady_clock::now();
    const zelk_term i = zelk_get_interpolant(env, &a, 1);
    itp += seconds_since(t0);
    if (ZELK_ERROR_TERM(i)) fail_loudly(family, n, mode, "no interpolant", zelk_last_error_message(env));
    dag = term_dag_size(i);
    patterns = integer_patterns(env);
    t0 = std::chrono::steady_clock::now();
    if (decide_with(env, s.a, true, i) != ZELK_UNSAT)
      fail_loudly(family, n, mode, "A and not I is not unsat", nullptr);
    if (decide_with(env, s.b, false, i) != ZELK_UNSAT)
      fail_loudly(family, n, mode, "I and B is not unsat", nullptr);
    verify += seconds_since(t0);
    zelk_destroy_env(env);
  }
  const double it = static_cast<double>(state.iterations());
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  state.counters["records"] = static_cast<double>(records);
  state.counters["check_ms"] = 1000 * check / it;
  state.counters["export_ms"] = 1000 * exp / it;
  state.counters["itp_ms"] = 1000 * itp / it;
  state.counters["dag"] = static_cast<double>(dag);
  state.counters["patterns"] = static_cast<double>(patterns);
  state.counters["verify_ms"] = 1000 * verify / it;
  state.counters["peak_mb"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
}

// The integer families take a third argument: 1 interpolates with floor
// terms, 0 with remainders (congruences), where the pattern count grows.
void BM_LraBoundChain(benchmark::State& state) {
  run_arith_family(state, "lra_bound_chain", lra_bound_chain, true);
}
void BM_LraSchedule(benchmark::State& state) { run_arith_family(state, "lra_schedule", lra_schedule, true); }
void BM_LiaKnapsack(benchmark::State& state) {
  run_arith_family(state, "lia_knapsack", lia_knapsack, state.range(2) != 0);
}
void BM_LiaParity(benchmark::State& state) { run_arith_family(state, "lia_parity", lia_parity, state.range(2) != 0); }

BENCHMARK(BM_LraBoundChain)->ArgsProduct({{100, 400, 1600, 6400}, {0, 1, 2}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LraSchedule)->ArgsProduct({{3, 4, 5}, {0, 1, 2}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiaKnapsack)->ArgsProduct({{6, 10, 14, 18}, {0, 1, 2}, {1, 0}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiaParity)->ArgsProduct({{20, 100, 400, 1600}, {0, 1, 2}, {1, 0}})->Unit(benchmark::kMillisecond);

}  // namespace
