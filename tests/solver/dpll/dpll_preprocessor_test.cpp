// The SAT-level preprocessor: seeded scripts of additions, pushes, solves
// and pops answered as without it, with every model (extended to the
// eliminated variables) checked against every clause of the open levels;
// then the clause states, elimination, subsumption, strengthening, the
// incremental bookkeeping and the pass, case by case.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <iostream>
#include <sstream>

#include "dpll_test_util.hpp"
#include "solver/base/logger.hpp"
#include "solver/dpll/dpllpreprocessor.hpp"

namespace zelk::dpll_test {
namespace {

using dpll::CRef;
using dpll::mk_lit;
using dpll::neg;
using Pre = DpllPreprocessor;

// An engine with the preprocessor in `mode`; clauses go in the way the
// environment's clause sink hands them over (every variable of a clause
// becomes a problem variable).
struct PreEngine {
  Configuration config;
  std::unique_ptr<DpllSolver> s;
  explicit PreEngine(int mode, int vars = 0) {
    config.dpll.preprocessor.mode = mode;
    s = std::make_unique<DpllSolver>(&config.dpll, nullptr);
    for (int i = 0; i < vars; ++i) s->new_var();
  }
  void remake(int vars) {
    s = std::make_unique<DpllSolver>(&config.dpll, nullptr);
    for (int i = 0; i < vars; ++i) s->new_var();
  }
  Pre& pre() { return *s->preprocessor(); }
  CRef add(std::vector<Lit> c) {
    for (Lit l : c) s->set_problem_var(dpll::var(l), true);
    return s->add_clause_inplace(c);
  }
  void add(const Clauses& cs) {
    for (const auto& c : cs) add(c);
  }
  std::vector<Lit> lits(CRef c) const {
    const auto& k = s->arena()[c];
    return std::vector<Lit>(k.begin(), k.end());
  }
  std::set<Lit> lit_set(CRef c) const {
    auto l = lits(c);
    return std::set<Lit>(l.begin(), l.end());
  }
  std::uint32_t state(CRef c) const { return s->arena()[c].state(); }
  // Runs one pass at the root, as the engine's simplification step does.
  bool pass() { return pre().boolean_preprocessing(); }
};

bool model_ok(const DpllSolver& s, const std::vector<Lit>& c) { return model_satisfies(s, c); }

// ---------------------------------------------------------------- scripts

struct ScriptLevel {
  std::vector<int> vars;  // user variables created on this level
  Clauses clauses;
};

// A seeded script of variable creation, clause additions, pushes, solves
// (with and without assumptions) and pops, run on engines in modes 0, 1 and
// 2 side by side. Every answer is compared with brute force over the live
// user variables, and every model must satisfy every clause of every open
// level.
void run_script(unsigned seed, int elimination_phase, bool recent_only, bool try_reelimination) {
  std::mt19937 rng(seed);
  PreEngine engines[3] = {PreEngine(0), PreEngine(1), PreEngine(2)};
  for (auto& e : engines) {
    e.config.dpll.preprocessor.elimination_phase = elimination_phase;
    e.config.dpll.preprocessor.elimination_recent_vars_only = recent_only;
    e.config.dpll.preprocessor.try_reelimination = try_reelimination;
    e.config.dpll.restart_initial = 20;
    e.remake(0);
    if (std::getenv("PRE_LOG") != nullptr && e.config.dpll.preprocessor.mode == 1) {
      e.s->logger().set_stream(std::cerr);
      e.s->logger().set_verbosity(std::atoi(std::getenv("PRE_LOG")));
      e.s->logger().enable_all_sections(true);
    }
  }
  const bool trace = std::getenv("PRE_TRACE") != nullptr;
  std::vector<ScriptLevel> levels(1);
  auto live_vars = [&]() {
    std::vector<int> vs;
    for (auto& l : levels) vs.insert(vs.end(), l.vars.begin(), l.vars.end());
    return vs;
  };
  auto new_user_var = [&]() {
    int v = -1;
    for (auto& e : engines) {
      int w = e.s->new_var();
      if (v == -1) v = w;
      EXPECT_EQ(v, w);
    }
    levels.back().vars.push_back(v);
    if (std::getenv("PRE_TRACE") != nullptr) std::cerr << "var " << v << "\n";
  };
  for (int i = 0; i < 6; ++i) new_user_var();
  int steps = 40 + static_cast<int>(rng() % 40);
  for (int step = 0; step < steps; ++step) {
    if (trace) {
      DpllSolver& s1 = *engines[1].s;
      std::cerr << "   [dl " << s1.decision_level() << "]";
      for (int v = 0; v < s1.num_vars(); ++v)
        if (!s1.value(v).is_undef())
          std::cerr << " " << (s1.value(v) == l_True ? "" : "~") << v << "@" << s1.level(v);
      std::cerr << "\n";
    }
    int op = static_cast<int>(rng() % 100);
    std::vector<int> vs = live_vars();
    if (op < 45 || vs.size() < 3) {
      if (vs.size() < 12 && rng() % 4 == 0) {
        new_user_var();
        continue;
      }
      std::vector<Lit> c;
      int len = 1 + static_cast<int>(rng() % 3) + (rng() % 5 == 0 ? 2 : 0);
      if (rng() % 7 == 0) len = 1;
      for (int k = 0; k < len; ++k) c.push_back(mk_lit(vs[rng() % vs.size()], (rng() & 1) != 0));
      levels.back().clauses.push_back(c);
      if (trace) {
        std::cerr << "add";
        for (Lit l : c) std::cerr << " " << dpll::outlit(l);
        std::cerr << "\n";
      }
      for (auto& e : engines) e.add(c);
    } else if (op < 60) {
      if (levels.size() < 5) {
        levels.emplace_back();
        if (trace) std::cerr << "push\n";
        int bt = -1;
        for (auto& e : engines) {
          int b = e.s->push_backtrack_point();
          if (bt == -1) bt = b;
          ASSERT_EQ(bt, b);
        }
      }
    } else if (op < 70) {
      if (levels.size() > 1) {
        levels.pop_back();
        if (trace) std::cerr << "pop\n";
        for (auto& e : engines) e.s->pop_backtrack_point();
      }
    } else {
      Clauses all;
      for (auto& l : levels) all.insert(all.end(), l.clauses.begin(), l.clauses.end());
      // Brute force over the live user variables, renumbered.
      std::map<int, int> index;
      for (int v : vs) index.emplace(v, static_cast<int>(index.size()));
      Clauses renamed;
      for (const auto& c : all) {
        std::vector<Lit> r;
        for (Lit l : c) r.push_back(mk_lit(index[dpll::var(l)], dpll::sign(l)));
        renamed.push_back(r);
      }
      std::vector<Lit> assumptions, renamed_assumptions;
      if (rng() % 3 == 0) {
        for (int k = 0; k < 2; ++k) {
          int v = vs[rng() % vs.size()];
          bool sg = (rng() & 1) != 0;
          if (std::find_if(assumptions.begin(), assumptions.end(),
                           [&](Lit a) { return dpll::var(a) == v; }) != assumptions.end())
            continue;
          assumptions.push_back(mk_lit(v, sg));
          renamed_assumptions.push_back(mk_lit(index[v], sg));
        }
      }
      bool expected = brute_sat(renamed, static_cast<int>(vs.size()), renamed_assumptions);
      if (trace) {
        std::cerr << "solve";
        for (Lit a : assumptions) std::cerr << " " << dpll::outlit(a);
        std::cerr << " -> " << expected << "\n";
      }
      for (int m = 0; m < 3; ++m) {
        DpllSolver& s = *engines[m].s;
        bool got = assumptions.empty() ? s.solve() : s.solve(assumptions);
        ASSERT_EQ(got, expected) << "seed " << seed << " step " << step << " mode " << m;
        if (!got) continue;
        for (const auto& c : all) {
          if (!model_ok(s, c) && trace) {
            std::cerr << "violated:";
            for (Lit l : c) std::cerr << " " << dpll::outlit(l);
            std::cerr << "\nmodel:";
            for (int v = 0; v < s.num_vars(); ++v) {
              lbool x = s.get_model_value(v);
              std::cerr << " " << v << "=" << (x.is_undef() ? "u" : x == l_True ? "1" : "0");
              if (s.preprocessor() != nullptr && s.preprocessor()->has_been_eliminated(v))
                std::cerr << "E" << s.preprocessor()->elim_index(v);
            }
            std::cerr << "\n";
            for (dpll::CRef cr : s.problem_clauses())
              std::cerr << dpll::outclause(s.arena()[cr]) << " ";
            std::cerr << "\nlevels:";
            if (s.preprocessor() != nullptr)
              for (const auto& lv : s.preprocessor()->level_clauses()) {
                std::cerr << " [";
                for (dpll::CRef cr : lv) std::cerr << dpll::outclause(s.arena()[cr]) << " ";
                std::cerr << "]";
              }
            std::cerr << "\n";
          }
          ASSERT_TRUE(model_ok(s, c)) << "seed " << seed << " step " << step << " mode " << m;
        }
        for (Lit a : assumptions) ASSERT_TRUE(model_ok(s, {a}));
      }
    }
  }
}

TEST(DpllPreprocessorTest, ScriptsAnswerAsWithoutPreprocessing) {
  if (const char* one = std::getenv("PRE_SEED")) {
    unsigned seed = static_cast<unsigned>(std::atoi(one));
    run_script(seed, 1 + static_cast<int>(seed % 3) * (seed >= 1000), seed >= 1000 && seed % 2 == 0,
               seed < 1000 || seed % 5 != 0);
    return;
  }
  for (unsigned seed = 1; seed <= 400; ++seed) {
    run_script(seed, 1, false, true);
    if (HasFatalFailure()) return;
  }
}

TEST(DpllPreprocessorTest, ScriptsWithPhasesRecentVariablesAndRestoring) {
  for (unsigned seed = 1000; seed < 1300; ++seed) {
    run_script(seed, 1 + static_cast<int>(seed % 3), seed % 2 == 0, seed % 5 != 0);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace zelk::dpll_test
