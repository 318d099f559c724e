// The difference-logic graph: edge checks per second, and lemmas per
// conflict, on the job-shop search of the simplex benchmark and on random
// activation sequences.
//
//   DlJobShop/j/k       j jobs of k operations on k machines with integer
//                       durations: precedences along each job, the machine
//                       order of each pair of operations decided by a
//                       depth-first search (activate, check, deactivate on
//                       conflict, try the other order) under a makespan bound;
//                       every constraint is an atom of the term mapper, so
//                       lemmas are learnt as in the solver.
//   SimplexJobShop/j/k  the same search with the simplex deciding each step
//                       (the same answers, so the same search tree): the
//                       ratio of the two is what difference logic saves.
//   DlRandom/n/m        n variables, m told edges of random weight; random
//                       activations with a check after each and pops back to
//                       a random depth.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "solver/base/configuration.hpp"
#include "solver/la/constraint_mapper.hpp"
#include "solver/la/dl_graph.hpp"
#include "solver/la/la_solver.hpp"
#include "solver/la/term_mapper.hpp"
#include "solver/terms/term_manager.hpp"

namespace {

using zelk::QNumber;
using namespace zelk::la;

// One job-shop instance: for each constraint "s_after - s_before >= d".
struct Shop {
  int vars = 0;
  struct Diff {
    int before, after;
    long d;
  };
  std::vector<Diff> fixed;                   // bounds and precedences
  std::vector<std::pair<Diff, Diff>> pairs;  // two orders of a machine pair
  long horizon = 0;
};

Shop make_shop(int jobs, int machines) {
  std::mt19937 rng(11);
  Shop s;
  s.vars = jobs * machines;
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
  s.horizon = total / machines + total / (2 * machines);
  auto start = [&](int j, int k) { return 1 + j * machines + k; };
  for (int j = 0; j < jobs; ++j) {
    for (int k = 0; k < machines; ++k) {
      const long d = dur[static_cast<std::size_t>(j)][static_cast<std::size_t>(k)];
      s.fixed.push_back({0, start(j, k), 0});              // s >= 0
      s.fixed.push_back({start(j, k), 0, d - s.horizon});  // -s >= d - horizon
      if (k + 1 < machines) s.fixed.push_back({start(j, k), start(j, k + 1), d});
    }
  }
  for (int mch = 0; mch < machines; ++mch) {
    std::vector<std::pair<int, long>> ops;
    for (int j = 0; j < jobs; ++j)
      for (int k = 0; k < machines; ++k)
        if (order[static_cast<std::size_t>(j)][static_cast<std::size_t>(k)] == mch)
          ops.emplace_back(start(j, k),
                           dur[static_cast<std::size_t>(j)][static_cast<std::size_t>(k)]);
    for (std::size_t a = 0; a < ops.size(); ++a)
      for (std::size_t b = a + 1; b < ops.size(); ++b)
        s.pairs.push_back({{ops[a].first, ops[b].first, ops[a].second},
                           {ops[b].first, ops[a].first, ops[b].second}});
  }
  return s;
}

// The depth-first search over the machine orders; decide(i, side) activates
// one order of pair i and answers whether the check passed (it deactivates
// on failure itself); undo(i, side) deactivates an accepted decision.
template <class Decide, class Undo>
void shop_search(const Shop& shop, Decide decide, Undo undo) {
  std::vector<int> choice;
  int budget = 4000;
  bool exhausted = false;
  while (!exhausted && choice.size() < shop.pairs.size() && budget-- > 0) {
    choice.push_back(0);
    if (decide(choice.size() - 1, 0)) continue;
    for (;;) {
      if (choice.back() == 0) {
        choice.back() = 1;
        if (decide(choice.size() - 1, 1)) break;
        continue;
      }
      choice.pop_back();
      if (choice.empty()) {
        exhausted = true;
        break;
      }
      undo(choice.size() - 1, choice.back());
    }
  }
}

// The atom s_after >= s_before + d of a difference, over integer constants.
struct Atoms {
  zelk::TermManager& tm;
  LinearTermMapper& mapper;
  std::vector<const zelk::Term_*> var_terms;
  Atoms(zelk::TermManager& t, LinearTermMapper& m, int vars) : tm(t), mapper(m) {
    var_terms.push_back(tm.make_number(0));
    for (int v = 1; v <= vars; ++v) {
      std::string name = "s";
      name += std::to_string(v);
      const zelk::Term_* x = tm.make_constant(tm.make_symbol(name, tm.int_type));
      mapper.variable(x, false);
      var_terms.push_back(x);
    }
  }
  int map(const Shop::Diff& d) {
    const zelk::Term_* lhs =
        tm.make_plus(var_terms[static_cast<std::size_t>(d.before)], tm.make_number(QNumber(d.d)));
    return mapper.map_term(tm.make_leq(lhs, var_terms[static_cast<std::size_t>(d.after)]), false,
                           nullptr, true);
  }
};

void BM_DlJobShop(benchmark::State& state) {
  const Shop shop = make_shop(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  zelk::Configuration config;
  zelk::TermManager tm;
  double checks = 0, conflicts = 0, lemmas = 0;
  for (auto _ : state) {
    LinearTermMapper mapper(&tm);
    Atoms atoms(tm, mapper, shop.vars);
    zelk::dl::Graph g(&config.theory.la, &mapper, &tm);
    // s_after - s_before >= d is the edge s_after -> s_before of weight -d.
    auto tell = [&](const Shop::Diff& d) {
      const int c = atoms.map(d);
      g.tell_edge(c, zelk::dl::Edge{d.after, d.before, DNumber(QNumber(-d.d), 0), c});
      return c;
    };
    std::vector<int> fixed;
    for (const Shop::Diff& d : shop.fixed) fixed.push_back(tell(d));
    std::vector<std::pair<int, int>> pair_c;
    for (const auto& [first, second] : shop.pairs) pair_c.push_back({tell(first), tell(second)});
    for (int c : fixed) g.push_edge(c);
    g.check(false);
    shop_search(
        shop,
        [&](std::size_t i, int side) {
          ++checks;
          const int c = side == 0 ? pair_c[i].first : pair_c[i].second;
          g.push_edge(c);
          if (g.check(false)) return true;
          g.pop_edge(c);
          return false;
        },
        [&](std::size_t i, int side) {
          g.pop_edge(side == 0 ? pair_c[i].first : pair_c[i].second);
        });
    conflicts += static_cast<double>(g.num_conflicts());
    lemmas += static_cast<double>(g.num_short_lemmas() + g.num_long_lemmas());
    while (g.has_lemmas()) g.get_next_lemma();
  }
  state.counters["checks"] = benchmark::Counter(checks, benchmark::Counter::kIsRate);
  state.counters["conflicts"] = benchmark::Counter(conflicts, benchmark::Counter::kAvgIterations);
  state.counters["lemmas_per_conflict"] = conflicts == 0 ? 0 : lemmas / conflicts;
}
BENCHMARK(BM_DlJobShop)->Args({6, 4})->Args({10, 5})->Unit(benchmark::kMillisecond);

LinearTerm diff_term(const Shop::Diff& d) {
  LinearTerm t;
  if (d.after != 0) t.equation.add_var(QNumber(1), d.after);
  if (d.before != 0) t.equation.add_var(QNumber(-1), d.before);
  t.relation = LinearTerm::GE;
  t.constant = QNumber(d.d);
  return t;
}

void BM_SimplexJobShop(benchmark::State& state) {
  const Shop shop = make_shop(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  zelk::TermManager tm;
  double checks = 0;
  for (auto _ : state) {
    LinearTermMapper mapper(&tm);
    ConstraintMapper cmap(&mapper);
    Solver s(false, 0);
    s.set_deduction_level(2);
    for (int v = 0; v < shop.vars; ++v) mapper.take_var();
    int next_c = 1;
    std::vector<int> fixed;
    for (const Shop::Diff& d : shop.fixed) {
      cmap.tell_constraint(&s, next_c, diff_term(d), true);
      fixed.push_back(next_c++);
    }
    std::vector<std::pair<int, int>> pair_c;
    for (const auto& [first, second] : shop.pairs) {
      cmap.tell_constraint(&s, next_c, diff_term(first), true);
      cmap.tell_constraint(&s, next_c + 1, diff_term(second), true);
      pair_c.push_back({next_c, next_c + 1});
      next_c += 2;
    }
    for (int c : fixed) s.push_constraint(c);
    s.check(true);
    shop_search(
        shop,
        [&](std::size_t i, int side) {
          ++checks;
          if (s.push_constraint(side == 0 ? pair_c[i].first : pair_c[i].second) && s.check(true))
            return true;
          s.pop_constraint();
          return false;
        },
        [&](std::size_t, int) { s.pop_constraint(); });
  }
  state.counters["checks"] = benchmark::Counter(checks, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SimplexJobShop)->Args({6, 4})->Args({10, 5})->Unit(benchmark::kMillisecond);

void BM_DlRandom(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int m = static_cast<int>(state.range(1));
  zelk::Configuration config;
  config.theory.la.dl_tlemma_flags = 0;  // the graph alone; no atoms to name
  zelk::TermManager tm;
  double checks = 0, conflicts = 0;
  for (auto _ : state) {
    std::mt19937 rng(7);
    LinearTermMapper mapper(&tm);
    zelk::dl::Graph g(&config.theory.la, &mapper, &tm);
    for (int c = 1; c <= m; ++c) {
      const int a = static_cast<int>(rng() % static_cast<unsigned>(n));
      int b = static_cast<int>(rng() % static_cast<unsigned>(n));
      if (b == a) b = (b + 1) % n;
      g.tell_edge(c, zelk::dl::Edge{a, b, DNumber(static_cast<int>(rng() % 20) - 7, 0), c});
    }
    std::vector<int> active;
    for (int step = 0; step < 20000; ++step) {
      const int c = 1 + static_cast<int>(rng() % static_cast<unsigned>(m));
      if (std::find(active.begin(), active.end(), c) != active.end()) continue;
      g.push_edge(c);
      ++checks;
      if (g.check(false)) {
        active.push_back(c);
      } else {
        g.pop_edge(c);
      }
      if (rng() % 16 == 0) {
        const std::size_t keep = rng() % (active.size() + 1);
        while (active.size() > keep) {
          g.pop_edge(active.back());
          active.pop_back();
        }
      }
    }
    conflicts += static_cast<double>(g.num_conflicts());
  }
  state.counters["checks"] = benchmark::Counter(checks, benchmark::Counter::kIsRate);
  state.counters["conflicts"] = benchmark::Counter(conflicts, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DlRandom)->Args({100, 1000})->Args({1000, 10000})->Unit(benchmark::kMillisecond);

}  // namespace
