// The simplex on random dense systems and on scheduling-like systems:
// pivots per second, and how many of the numbers it ends with left the
// machine-word form for multi-precision (the "big" counters; the share of
// time spent in multi-precision arithmetic is measured with callgrind on
// this binary, see the notes of the linear-arithmetic work).
//
//   Dense/n/m       n variables in [-50, 50], m dense constraints (70% of the
//                   variables, coefficients -10..10) around a hidden integer
//                   point, so the system is satisfiable; everything pushed,
//                   one check.
//   DenseSearch/n/m the same constraints pushed one at a time with an
//                   approximate check after each, and a few random pops, as
//                   a search would.
//   JobShop/j/k     j jobs of k operations on k machines, real start times:
//                   precedences along each job, the machine order of each
//                   pair of operations decided by a depth-first search (push,
//                   check, pop on conflict, try the other order) under a
//                   makespan bound.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "solver/la/constraint_mapper.hpp"
#include "solver/la/la_solver.hpp"
#include "solver/la/term_mapper.hpp"
#include "solver/terms/term_manager.hpp"

namespace {

using zelk::QNumber;
using namespace zelk::la;

LinearTerm make_lt(const std::vector<std::pair<int, long>>& sum, LinearTerm::op rel, long k) {
  LinearTerm t;
  for (const auto& [v, a] : sum) t.equation.add_var(QNumber(a), v);
  t.relation = rel;
  t.constant = QNumber(k);
  return t;
}

// Counts the numbers of the final tableau and assignment that are held in
// multi-precision form.
void count_big(const Solver& s, benchmark::State& state) {
  double total = 0, big = 0;
  const Tableau& t = s.tableau();
  for (int b : t.get_basic_variables()) {
    for (const auto& e : t.row(b)) {
      total += 1;
      big += e.coeff.is_small() ? 0 : 1;
    }
  }
  for (std::size_t x = 0; x < s.cur_beta().size(); ++x) {
    const DNumber& v = s.cur_beta().get(static_cast<int>(x));
    if (v.is_inf()) continue;
    total += 2;
    big += (v.rational().is_small() ? 0 : 1) + (v.delta().is_small() ? 0 : 1);
  }
  state.counters["big_share"] = total == 0 ? 0 : big / total;
}

struct DenseSystem {
  int n;
  std::vector<LinearTerm> constraints;
};

DenseSystem dense_system(int n, int m, unsigned seed) {
  std::mt19937 rng(seed);
  auto pick = [&](long lo, long hi) { return std::uniform_int_distribution<long>(lo, hi)(rng); };
  std::vector<long> point(static_cast<std::size_t>(n) + 1);
  for (int v = 1; v <= n; ++v) point[static_cast<std::size_t>(v)] = pick(-20, 20);
  DenseSystem sys{n, {}};
  // A box around every variable, as scheduling and planning encodings have.
  for (int v = 1; v <= n; ++v) {
    sys.constraints.push_back(make_lt({{v, 1}}, LinearTerm::GE, -50));
    sys.constraints.push_back(make_lt({{v, 1}}, LinearTerm::LE, 50));
  }
  for (int c = 0; c < m; ++c) {
    std::vector<std::pair<int, long>> sum;
    long value = 0;
    for (int v = 1; v <= n; ++v) {
      if (pick(0, 9) >= 7) continue;
      long a = pick(-10, 10);
      if (a == 0) continue;
      sum.emplace_back(v, a);
      value += a * point[static_cast<std::size_t>(v)];
    }
    if (sum.empty()) continue;
    switch (pick(0, 9)) {
      case 0: sys.constraints.push_back(make_lt(sum, LinearTerm::EQ, value)); break;
      case 1:
      case 2:
      case 3:
      case 4: sys.constraints.push_back(make_lt(sum, LinearTerm::LE, value + pick(0, 5))); break;
      default: sys.constraints.push_back(make_lt(sum, LinearTerm::GT, value - pick(1, 5))); break;
    }
  }
  return sys;
}

void BM_Dense(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int m = static_cast<int>(state.range(1));
  DenseSystem sys = dense_system(n, m, 17);
  long pivots = 0;
  zelk::TermManager tm;  // the mappers need one; no term is made
  for (auto _ : state) {
    LinearTermMapper mapper(&tm);
    ConstraintMapper cmap(&mapper);
    Solver s(false, 0);
    for (int v = 0; v < n; ++v) mapper.take_var();
    for (std::size_t c = 0; c < sys.constraints.size(); ++c)
      cmap.tell_constraint(&s, static_cast<int>(c) + 1, sys.constraints[c], false);
    for (std::size_t c = 0; c < sys.constraints.size(); ++c)
      s.push_constraint(static_cast<int>(c) + 1);
    if (!s.check(false)) state.SkipWithError("a satisfiable system was refuted");
    pivots += s.num_pivots();
    state.PauseTiming();
    count_big(s, state);
    state.ResumeTiming();
  }
  state.counters["pivots"] =
      benchmark::Counter(static_cast<double>(pivots), benchmark::Counter::kIsRate);
  state.counters["pivots_per_check"] =
      benchmark::Counter(static_cast<double>(pivots), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Dense)->Args({10, 20})->Args({20, 40})->Args({30, 60})->Unit(benchmark::kMillisecond);

void BM_DenseSearch(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int m = static_cast<int>(state.range(1));
  DenseSystem sys = dense_system(n, m, 23);
  long pivots = 0, checks = 0;
  zelk::TermManager tm;  // the mappers need one; no term is made
  for (auto _ : state) {
    LinearTermMapper mapper(&tm);
    ConstraintMapper cmap(&mapper);
    Solver s(false, 0);
    s.set_deduction_level(2);
    for (int v = 0; v < n; ++v) mapper.take_var();
    for (std::size_t c = 0; c < sys.constraints.size(); ++c)
      cmap.tell_constraint(&s, static_cast<int>(c) + 1, sys.constraints[c], false);
    std::mt19937 rng(5);
    std::vector<int> stack;
    for (int round = 0; round < 3; ++round) {
      for (std::size_t c = 0; c < sys.constraints.size(); ++c) {
        stack.push_back(static_cast<int>(c) + 1);
        s.push_constraint(stack.back());
        ++checks;
        if (!s.check(true)) state.SkipWithError("a satisfiable system was refuted");
        if (rng() % 4 == 0 && !stack.empty()) {
          s.pop_constraint();
          stack.pop_back();
        }
      }
      while (!stack.empty()) {
        s.pop_constraint();
        stack.pop_back();
      }
    }
    pivots += s.num_pivots();
  }
  state.counters["pivots"] =
      benchmark::Counter(static_cast<double>(pivots), benchmark::Counter::kIsRate);
  state.counters["checks"] =
      benchmark::Counter(static_cast<double>(checks), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DenseSearch)->Args({10, 20})->Args({20, 40})->Unit(benchmark::kMillisecond);

// Job shop: operation (j, k) of job j runs on machine order[j][k] for
// duration dur[j][k]; start times are real variables.
void BM_JobShop(benchmark::State& state) {
  const int jobs = static_cast<int>(state.range(0));
  const int machines = static_cast<int>(state.range(1));
  std::mt19937 rng(11);
  std::vector<std::vector<int>> order(static_cast<std::size_t>(jobs));
  std::vector<std::vector<long>> dur(static_cast<std::size_t>(jobs));
  long total = 0;
  for (auto& o : order) {
    for (int k = 0; k < machines; ++k) o.push_back(k);
    std::shuffle(o.begin(), o.end(), rng);
  }
  for (auto& d : dur)
    for (int k = 0; k < machines; ++k) {
      d.push_back(static_cast<long>(rng() % 9 + 1));
      total += d.back();
    }
  const long horizon = total / machines + total / (2 * machines);  // tight-ish makespan
  long pivots = 0, checks = 0, conflicts = 0;
  zelk::TermManager tm;  // the mappers need one; no term is made
  for (auto _ : state) {
    LinearTermMapper mapper(&tm);
    ConstraintMapper cmap(&mapper);
    Solver s(false, 0);
    s.set_deduction_level(2);
    auto start = [&](int j, int k) { return 1 + j * machines + k; };
    for (int v = 0; v < jobs * machines; ++v) mapper.take_var();
    int next_c = 1;
    std::vector<int> fixed;
    for (int j = 0; j < jobs; ++j) {
      for (int k = 0; k < machines; ++k) {
        const int v = start(j, k);
        const long d = dur[static_cast<std::size_t>(j)][static_cast<std::size_t>(k)];
        cmap.tell_constraint(&s, next_c, make_lt({{v, 1}}, LinearTerm::GE, 0), false);
        fixed.push_back(next_c++);
        cmap.tell_constraint(&s, next_c, make_lt({{v, 1}}, LinearTerm::LE, horizon - d), false);
        fixed.push_back(next_c++);
        if (k + 1 < machines) {  // s(j,k+1) - s(j,k) >= d
          cmap.tell_constraint(&s, next_c,
                               make_lt({{start(j, k + 1), 1}, {v, -1}}, LinearTerm::GE, d), false);
          fixed.push_back(next_c++);
        }
      }
    }
    // Each pair of operations on one machine: two told orders.
    struct Pair {
      int before, after;  // constraint indices of the two orders
    };
    std::vector<Pair> pairs;
    for (int mch = 0; mch < machines; ++mch) {
      std::vector<std::pair<int, long>> ops;  // (variable, duration)
      for (int j = 0; j < jobs; ++j)
        for (int k = 0; k < machines; ++k)
          if (order[static_cast<std::size_t>(j)][static_cast<std::size_t>(k)] == mch)
            ops.emplace_back(start(j, k),
                             dur[static_cast<std::size_t>(j)][static_cast<std::size_t>(k)]);
      for (std::size_t a = 0; a < ops.size(); ++a) {
        for (std::size_t b = a + 1; b < ops.size(); ++b) {
          Pair p{next_c, next_c + 1};
          cmap.tell_constraint(
              &s, next_c++,
              make_lt({{ops[b].first, 1}, {ops[a].first, -1}}, LinearTerm::GE, ops[a].second),
              false);
          cmap.tell_constraint(
              &s, next_c++,
              make_lt({{ops[a].first, 1}, {ops[b].first, -1}}, LinearTerm::GE, ops[b].second),
              false);
          pairs.push_back(p);
        }
      }
    }
    for (int c : fixed) s.push_constraint(c);
    s.check(true);
    // Depth-first search over the orders, with a budget of checks.
    std::vector<int> choice;  // per decided pair: 0 first order, 1 second order
    int budget = 4000;
    auto decide = [&](int c) {
      ++checks;
      if (s.push_constraint(c) && s.check(true)) return true;
      ++conflicts;
      s.pop_constraint();
      return false;
    };
    bool exhausted = false;
    while (!exhausted && choice.size() < pairs.size() && budget-- > 0) {
      choice.push_back(0);
      if (decide(pairs[choice.size() - 1].before)) continue;
      // Flip the newest open decision; undo the ones already flipped.
      for (;;) {
        if (choice.back() == 0) {
          choice.back() = 1;
          if (decide(pairs[choice.size() - 1].after)) break;
          continue;
        }
        choice.pop_back();
        if (choice.empty()) {
          exhausted = true;
          break;
        }
        s.pop_constraint();
      }
    }
    pivots += s.num_pivots();
    state.PauseTiming();
    count_big(s, state);
    state.ResumeTiming();
  }
  state.counters["pivots"] =
      benchmark::Counter(static_cast<double>(pivots), benchmark::Counter::kIsRate);
  state.counters["checks"] =
      benchmark::Counter(static_cast<double>(checks), benchmark::Counter::kIsRate);
  state.counters["conflicts"] =
      benchmark::Counter(static_cast<double>(conflicts), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_JobShop)->Args({6, 4})->Args({10, 5})->Unit(benchmark::kMillisecond);

}  // namespace
