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

// The engine with a way in to its learnt list, for the cleaning tests.
class TestSolver : public DpllSolver {
 public:
  using DpllSolver::DpllSolver;
  CRef add_learnt(const std::vector<Lit>& lits, unsigned glue) {
    CRef c = make_clause(lits, true, false);
    arena()[c].set_lbd(glue);
    learnts_.push_back(c);
    attach_clause(c);
    return c;
  }
  std::vector<CRef>& learnts() { return learnts_; }
};

// An engine with the preprocessor in `mode`; clauses go in the way the
// environment's clause sink hands them over (every variable of a clause
// becomes a problem variable).
struct PreEngine {
  Configuration config;
  std::unique_ptr<TestSolver> s;
  explicit PreEngine(int mode, int vars = 0) {
    config.dpll.preprocessor.mode = mode;
    remake(vars);
  }
  void remake(int vars) {
    s = std::make_unique<TestSolver>(&config.dpll, nullptr);
    for (int i = 0; i < vars; ++i) s->new_var();
  }
  // Log lines of the engine's section at `verbosity`, into `out`.
  void log_to(std::ostream& out, int verbosity) {
    s->logger().set_stream(out);
    s->logger().set_verbosity(verbosity);
    s->logger().enable_section("DPLL");
  }
  Pre& pre() { return *s->preprocessor(); }
  CRef add(std::vector<Lit> c) {
    for (Lit l : c) s->set_problem_var(dpll::var(l), true);
    return s->add_clause_inplace(c);
  }
  void add_all(const Clauses& cs) {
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
// level. By hand: PRE_SEED=n runs the one seed n, PRE_BIG longer scripts.
void run_script(unsigned seed, int elimination_phase, bool recent_only, bool try_reelimination) {
  std::mt19937 rng(seed);
  PreEngine engines[3] = {PreEngine(0), PreEngine(1), PreEngine(2)};
  for (auto& e : engines) {
    e.config.dpll.preprocessor.elimination_phase = elimination_phase;
    e.config.dpll.preprocessor.elimination_recent_vars_only = recent_only;
    e.config.dpll.preprocessor.try_reelimination = try_reelimination;
    e.config.dpll.restart_initial = 20;
    e.remake(0);
  }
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
  };
  for (int i = 0; i < 6; ++i) new_user_var();
  const bool big = std::getenv("PRE_BIG") != nullptr;
  int steps = big ? 150 + static_cast<int>(rng() % 100) : 40 + static_cast<int>(rng() % 40);
  for (int step = 0; step < steps; ++step) {
    int op = static_cast<int>(rng() % 100);
    std::vector<int> vs = live_vars();
    if (op < 45 || vs.size() < 3) {
      if (vs.size() < (big ? 14u : 12u) && rng() % 4 == 0) {
        new_user_var();
        continue;
      }
      std::vector<Lit> c;
      int len = 1 + static_cast<int>(rng() % 3);
      if (rng() % 5 == 0) len += 2;
      if (rng() % 7 == 0) len = 1;
      for (int k = 0; k < len; ++k) {
        const bool sign = (rng() & 1) != 0;
        c.push_back(mk_lit(vs[rng() % vs.size()], sign));
      }
      levels.back().clauses.push_back(c);
      for (auto& e : engines) e.add(c);
    } else if (op < 60) {
      if (levels.size() < 5) {
        levels.emplace_back();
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
      for (int m = 0; m < 3; ++m) {
        DpllSolver& s = *engines[m].s;
        bool got = assumptions.empty() ? s.solve() : s.solve(assumptions);
        ASSERT_EQ(got, expected) << "seed " << seed << " step " << step << " mode " << m;
        if (!got) continue;
        for (const auto& c : all) {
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

// ------------------------------------------------------------ elimination

TEST(DpllPreprocessorTest, TautologicalResolventsEliminateWithoutResolvents) {
  // (v | a), (~v | ~a): the only resolvent is a tautology.
  PreEngine e(1, 2);
  int v = 0, a = 1;
  CRef p = e.add({mk_lit(v), mk_lit(a)});
  CRef n = e.add({mk_lit(v, true), mk_lit(a, true)});
  ASSERT_TRUE(e.pre().eliminate(v));
  EXPECT_TRUE(e.pre().has_been_eliminated(v));
  ASSERT_EQ(e.pre().elim_queue().size(), 1u);
  EXPECT_TRUE(e.pre().elim_queue()[0]->resolvents.empty());
  EXPECT_EQ(e.state(p), Pre::kInactive);
  EXPECT_EQ(e.state(n), Pre::kInactive);
  ASSERT_EQ(e.pre().saved_pos(v).size(), 1u);
  EXPECT_EQ(e.pre().saved_pos(v)[0], p);
  ASSERT_EQ(e.pre().saved_neg(v).size(), 1u);
  EXPECT_EQ(e.pre().saved_neg(v)[0], n);
  EXPECT_EQ(e.pre().num_occs(mk_lit(a)), 0);
  EXPECT_FALSE(e.s->is_decision_var(v));
  // Every model of the rest extends to both saved clauses.
  ASSERT_TRUE(e.s->solve(std::vector<Lit>{mk_lit(a)}));
  EXPECT_EQ(e.s->get_model_value(v), l_False);
  ASSERT_TRUE(e.s->solve(std::vector<Lit>{mk_lit(a, true)}));
  EXPECT_EQ(e.s->get_model_value(v), l_True);
}

// v occurs `pos` times positively and `neg` times negatively, every
// resolvent a tautology on x: only the occurrence bound can refuse v.
void occurrence_bound_case(int pos, int neg, bool eliminated) {
  PreEngine e(1, 2 + pos + neg);
  int v = 0, x = 1;
  for (int i = 0; i < pos; ++i) e.add({mk_lit(v), mk_lit(x), mk_lit(2 + i)});
  for (int i = 0; i < neg; ++i) e.add({mk_lit(v, true), mk_lit(x, true), mk_lit(2 + pos + i)});
  ASSERT_TRUE(e.pre().eliminate(v));
  EXPECT_EQ(e.pre().has_been_eliminated(v), eliminated) << pos << " " << neg;
  EXPECT_EQ(e.pre().elim_tried(v), !eliminated);
  EXPECT_EQ(e.pre().stats().num_elimination_calls, 1u);
}

TEST(DpllPreprocessorTest, OccurrenceBoundRefusesOnlyWhenBothSidesExceedTwenty) {
  occurrence_bound_case(21, 21, false);
  occurrence_bound_case(21, 20, true);
  occurrence_bound_case(20, 21, true);
}

TEST(DpllPreprocessorTest, ResolventLimits) {
  // Two and two occurrences: four non-tautological resolvents are allowed
  // with grow limit 0, none over the clause size limit.
  {
    PreEngine e(1, 6);
    e.add({mk_lit(0), mk_lit(1)});
    e.add({mk_lit(0), mk_lit(2)});
    e.add({mk_lit(0, true), mk_lit(3)});
    e.add({mk_lit(0, true), mk_lit(4)});
    ASSERT_TRUE(e.pre().eliminate(0));
    EXPECT_TRUE(e.pre().has_been_eliminated(0));
    EXPECT_EQ(e.pre().elim_queue()[0]->resolvents.size(), 4u);
  }
  // A resolvent of 21 literals is refused with the default size limit.
  {
    PreEngine e(1, 25);
    std::vector<Lit> longc{mk_lit(0)};
    for (int i = 1; i <= 20; ++i) longc.push_back(mk_lit(i));
    e.add(longc);
    e.add({mk_lit(0), mk_lit(21)});
    e.add({mk_lit(0, true), mk_lit(22)});
    e.add({mk_lit(0, true), mk_lit(1, true), mk_lit(23)});
    ASSERT_TRUE(e.pre().eliminate(0));
    EXPECT_FALSE(e.pre().has_been_eliminated(0));
    EXPECT_TRUE(e.pre().elim_tried(0));
  }
}

TEST(DpllPreprocessorTest, ResolventKinds) {
  // Satisfied at the root (3 is implied under the point): set aside in the
  // innermost level list.
  {
    PreEngine e(1, 4);
    e.add({mk_lit(0), mk_lit(1)});
    e.add({mk_lit(0, true), mk_lit(3), mk_lit(2)});
    int b = e.s->push_backtrack_point();
    e.add({mk_lit(3), mk_lit(b, true)});
    ASSERT_EQ(e.s->value_lit(mk_lit(3)), l_True);
    ASSERT_TRUE(e.pre().eliminate(0));
    ASSERT_EQ(e.pre().elim_queue()[0]->resolvents.size(), 1u);
    CRef r = e.pre().elim_queue()[0]->resolvents[0];
    EXPECT_EQ(e.state(r), Pre::kIgnored);
    EXPECT_EQ(e.pre().level_clauses().back().back(), r);
  }
  // A unit resolvent goes to the engine's pending list only.
  {
    PreEngine e(1, 2);
    e.add({mk_lit(0), mk_lit(1)});
    e.add({mk_lit(0, true), mk_lit(1)});
    ASSERT_TRUE(e.pre().eliminate(0));
    CRef r = e.pre().elim_queue()[0]->resolvents[0];
    EXPECT_EQ(e.lits(r), std::vector<Lit>{mk_lit(1)});
    EXPECT_EQ(e.s->pending_clauses(), std::vector<CRef>{r});
    EXPECT_EQ(e.pre().num_occs(mk_lit(1)), 0);
    ASSERT_TRUE(e.s->solve());
    EXPECT_EQ(e.s->get_model_value(1), l_True);
  }
  // An empty resolvent: the clauses are contradictory.
  {
    PreEngine e(1, 1);
    e.add({mk_lit(0)});
    // At level 0 the units are enqueued at once; build the pair on a
    // variable that stays unassigned instead.
    PreEngine f(1, 1);
    f.s->push_backtrack_point();
    f.add({mk_lit(0)});
    f.add({mk_lit(0, true)});
    EXPECT_FALSE(f.s->solve());
  }
}

TEST(DpllPreprocessorTest, ModelReconstructionUsesTheShorterSavedList) {
  // Three clauses with v, two with ~v: the negative list is checked; when
  // all of its clauses are satisfied v becomes true.
  PreEngine e(1, 6);
  int v = 0;
  e.add({mk_lit(v), mk_lit(1), mk_lit(2)});
  e.add({mk_lit(v), mk_lit(1), mk_lit(3)});
  e.add({mk_lit(v), mk_lit(2), mk_lit(3)});
  e.add({mk_lit(v, true), mk_lit(4)});
  e.add({mk_lit(v, true), mk_lit(1, true), mk_lit(5)});  // two tautological resolvents
  ASSERT_TRUE(e.pre().eliminate(v));
  ASSERT_TRUE(e.pre().has_been_eliminated(v));
  std::ostringstream log;
  e.log_to(log, 3);
  Clauses original{{mk_lit(v), mk_lit(1), mk_lit(2)},
                   {mk_lit(v), mk_lit(1), mk_lit(3)},
                   {mk_lit(v), mk_lit(2), mk_lit(3)},
                   {mk_lit(v, true), mk_lit(4)},
                   {mk_lit(v, true), mk_lit(1, true), mk_lit(5)}};
  ASSERT_TRUE(e.s->solve(std::vector<Lit>{mk_lit(4), mk_lit(5)}));
  EXPECT_EQ(e.s->get_model_value(v), l_True);
  EXPECT_NE(log.str().find("Checking: C3(~0 4 S:N L:-1 lrnt:0) satisfied:1 .."), std::string::npos)
      << log.str();
  for (const auto& c : original) EXPECT_TRUE(model_ok(*e.s, c));
  ASSERT_TRUE(e.s->solve(std::vector<Lit>{mk_lit(4, true)}));
  EXPECT_EQ(e.s->get_model_value(v), l_False);
  for (const auto& c : original) EXPECT_TRUE(model_ok(*e.s, c));
}

TEST(DpllPreprocessorTest, EliminationCostIsComputedInSixtyFourBits) {
  // 70000 x 70000 overflows 32 bits; the big product must still sort last.
  std::vector<std::int32_t> occs{70000, 70000, 3, 4};
  Pre::ElimLt lt{&occs};
  EXPECT_EQ(lt.cost(0), 4900000000LL);
  EXPECT_TRUE(lt(1, 0));
  EXPECT_FALSE(lt(0, 1));
  EXPECT_EQ(lt.cost(7), 0);  // beyond the counters
}

// ------------------------------------------------ clause states and lists

TEST(DpllPreprocessorTest, ClauseStatesFollowTheAssignment) {
  PreEngine e(1, 5);
  // A learnt clause is not told.
  CRef l = e.s->add_learnt({mk_lit(0), mk_lit(1)}, 3);
  e.pre().tell_clause(l);
  EXPECT_EQ(e.pre().num_occs(mk_lit(0)), 0);
  // Satisfied at level 0 without a point: dropped by the next scan.
  CRef c0 = e.add({mk_lit(0), mk_lit(1)});
  e.add({mk_lit(0)});
  // Under point 1, satisfied only at level 2: set aside in list 2.
  e.s->push_backtrack_point();
  CRef c1 = e.add({mk_lit(2), mk_lit(3)});
  e.s->push_backtrack_point();
  e.add({mk_lit(3), mk_lit(4)});  // made under point 2
  e.s->new_decision_level();
  e.s->cancel_until(2);
  // 3 true at level 2 by a decision-free unit of point 2.
  e.add({mk_lit(3)});
  EXPECT_EQ(e.s->value_lit(mk_lit(3)), l_True);
  EXPECT_EQ(e.s->level(3), 2);
  EXPECT_EQ(e.pre().num_occs(mk_lit(1)), 1);
  e.pre().mark_satisfied_clauses_as_dropped();
  EXPECT_EQ(e.state(c0), Pre::kDropped);
  EXPECT_EQ(e.pre().num_occs(mk_lit(1)), 0);
  EXPECT_EQ(e.state(c1), Pre::kIgnored);
  const auto& list2 = e.pre().level_clauses()[2];
  EXPECT_NE(std::find(list2.begin(), list2.end(), c1), list2.end());
  // Popping point 2 makes it active again.
  e.s->pop_backtrack_point();
  EXPECT_EQ(e.state(c1), Pre::kActive);
  e.pre().clean_solver_database();
  const auto& pc = e.s->problem_clauses();
  EXPECT_EQ(std::find(pc.begin(), pc.end(), c0), pc.end());
  EXPECT_NE(std::find(pc.begin(), pc.end(), c1), pc.end());
}

TEST(DpllPreprocessorTest, ReappearedVariablesAreMarkedByEliminationIndex) {
  PreEngine e(1, 10);
  // Eliminate 3, 7 in that order (each occurring once).
  e.add({mk_lit(3), mk_lit(8)});
  e.add({mk_lit(7), mk_lit(9)});
  e.pre().set_frozen(8, true);
  e.pre().set_frozen(9, true);
  ASSERT_TRUE(e.pre().eliminate(3));
  ASSERT_TRUE(e.pre().eliminate(7));
  EXPECT_EQ(e.pre().first_reappeared_var(), -1);
  e.add({mk_lit(7), mk_lit(3, true), mk_lit(1)});
  EXPECT_EQ(e.pre().first_reappeared_var(), 3);
  EXPECT_EQ(e.pre().last_reappeared_var(), 7);
  // The next solve deals with them.
  ASSERT_TRUE(e.s->solve());
  EXPECT_EQ(e.pre().first_reappeared_var(), -1);
  for (auto c : Clauses{
           {mk_lit(3), mk_lit(8)}, {mk_lit(7), mk_lit(9)}, {mk_lit(7), mk_lit(3, true), mk_lit(1)}})
    EXPECT_TRUE(model_ok(*e.s, c));
}

TEST(DpllPreprocessorTest, ReeliminationOrRestore) {
  for (bool retry : {true, false}) {
    PreEngine e(1, 4);
    e.config.dpll.preprocessor.try_reelimination = retry;
    CRef saved = e.add({mk_lit(0), mk_lit(1)});
    e.pre().set_frozen(1, true);
    e.pre().set_frozen(2, true);
    ASSERT_TRUE(e.pre().eliminate(0));
    e.add({mk_lit(0, true), mk_lit(2)});
    ASSERT_TRUE(e.pre().perform_reelimination());
    if (retry) {
      EXPECT_TRUE(e.pre().has_been_eliminated(0));
      EXPECT_EQ(e.pre().stats().num_reeliminated, 1u);
      EXPECT_EQ(e.state(saved), Pre::kInactive);
    } else {
      EXPECT_FALSE(e.pre().has_been_eliminated(0));
      EXPECT_EQ(e.pre().stats().num_not_reeliminated, 1u);
      EXPECT_EQ(e.state(saved), Pre::kActive);
      EXPECT_TRUE(e.s->is_decision_var(0));
    }
  }
}

TEST(DpllPreprocessorTest, EliminationUnderAPointStaysAfterItsPop) {
  // a exists before the push; (a | x), (~a | y) under the point.
  PreEngine e(1, 3);
  int a = 0, x = 1, y = 2;
  int b = e.s->push_backtrack_point();
  e.add({mk_lit(a), mk_lit(x)});
  e.add({mk_lit(a, true), mk_lit(y)});
  e.s->cancel_until(e.s->num_backtrack_points());
  ASSERT_TRUE(e.pre().eliminate(a));
  ASSERT_EQ(e.pre().elim_queue()[0]->resolvents.size(), 1u);
  CRef r = e.pre().elim_queue()[0]->resolvents[0];
  EXPECT_EQ(e.s->arena()[r].btvar(), b);
  EXPECT_EQ(e.lit_set(r), (std::set<Lit>{mk_lit(x), mk_lit(y), mk_lit(b, true)}));
  e.s->pop_backtrack_point();
  EXPECT_TRUE(e.pre().has_been_eliminated(a));
  EXPECT_TRUE(e.pre().saved_pos(a).empty());
  EXPECT_TRUE(e.pre().saved_neg(a).empty());
  EXPECT_TRUE(e.pre().elim_queue()[0]->resolvents.empty());
  ASSERT_TRUE(e.s->solve());
  EXPECT_EQ(e.s->get_model_value(a), l_False);
}

TEST(DpllPreprocessorTest, PoppedVariableLeavesItsStep) {
  PreEngine e(1, 1);
  e.s->push_backtrack_point();
  int v = e.s->new_var();
  e.add({mk_lit(v), mk_lit(0)});
  e.pre().set_frozen(0, true);
  ASSERT_TRUE(e.pre().eliminate(v));
  auto* step = e.pre().elim_queue()[0];
  e.s->pop_backtrack_point();
  EXPECT_EQ(e.pre().elim_queue().size(), 0u);
  EXPECT_EQ(e.pre().rewrite_trail_size(), 0u);
  (void)step;
  ASSERT_TRUE(e.s->solve());
  EXPECT_EQ(e.s->get_model().size(), 1u);
}

// ------------------------------------------------ subsumption, strengthening

TEST(DpllPreprocessorTest, SubsumptionAndStrengthening) {
  PreEngine e(1, 3);
  int a = 0, b = 1, c = 2;
  CRef ab = e.add({mk_lit(a), mk_lit(b)});
  CRef abc = e.add({mk_lit(a), mk_lit(b), mk_lit(c)});
  CRef nabc = e.add({mk_lit(a, true), mk_lit(b), mk_lit(c)});
  ASSERT_TRUE(e.pre().backward_subsumption_check());
  EXPECT_EQ(e.state(ab), Pre::kActive);
  EXPECT_EQ(e.state(abc), Pre::kDropped);
  EXPECT_EQ(e.pre().stats().num_subsumed, 1u);
  EXPECT_EQ(e.state(nabc), Pre::kActive);
  EXPECT_EQ(e.lit_set(nabc), (std::set<Lit>{mk_lit(b), mk_lit(c)}));
  EXPECT_EQ(e.pre().stats().num_strengthened, 1u);
  EXPECT_EQ(e.pre().num_occs(mk_lit(a, true)), 0);
  EXPECT_TRUE(e.s->solve());
}

TEST(DpllPreprocessorTest, SubsumptionAcrossPoints) {
  // C under point 2, S under point 1: S is only set aside until point 2 goes.
  // (Extra clauses of each point make its variable no rarer than C's
  // others, so that C meets S in the occurrence lists.)
  {
    PreEngine e(1, 6);
    e.s->push_backtrack_point();
    CRef s = e.add({mk_lit(0), mk_lit(1), mk_lit(2)});
    e.s->push_backtrack_point();
    e.add({mk_lit(0), mk_lit(1)});
    for (int k = 3; k < 6; ++k) e.add({mk_lit(k), mk_lit(k - 1, true)});
    e.s->cancel_until(e.s->num_backtrack_points());
    ASSERT_TRUE(e.pre().backward_subsumption_check());
    EXPECT_EQ(e.state(s), Pre::kIgnored);
    EXPECT_EQ(e.pre().stats().num_subsumed, 0u);
    e.s->pop_backtrack_point();
    EXPECT_EQ(e.state(s), Pre::kActive);
  }
  // C under point 1, S under point 2: dropped as without points.
  {
    PreEngine e(1, 6);
    e.s->push_backtrack_point();
    e.add({mk_lit(0), mk_lit(1)});
    for (int k = 3; k < 6; ++k) e.add({mk_lit(k), mk_lit(k - 1, true)});
    e.s->push_backtrack_point();
    CRef s = e.add({mk_lit(0), mk_lit(1), mk_lit(2)});
    e.s->cancel_until(e.s->num_backtrack_points());
    ASSERT_TRUE(e.pre().backward_subsumption_check());
    EXPECT_EQ(e.state(s), Pre::kDropped);
  }
}

TEST(DpllPreprocessorTest, StrengthenedUnits) {
  // At level 0 the unit is assigned at once.
  {
    PreEngine e(1, 2);
    e.add({mk_lit(0), mk_lit(1)});
    e.add({mk_lit(0), mk_lit(1, true)});
    ASSERT_TRUE(e.pre().backward_subsumption_check());
    EXPECT_EQ(e.s->value_lit(mk_lit(0)), l_True);
    EXPECT_EQ(e.s->level(0), 0);
  }
  // Above level 0 it waits in the pending units and is replayed from level
  // 0 at the end of the check, after which the point is decided again.
  {
    PreEngine e(1, 2);
    e.add({mk_lit(0), mk_lit(1)});
    e.add({mk_lit(0), mk_lit(1, true)});
    int b = e.s->push_backtrack_point();
    EXPECT_EQ(e.s->decision_level(), 1);
    EXPECT_TRUE(e.s->value_lit(mk_lit(0)).is_undef());
    ASSERT_TRUE(e.pre().backward_subsumption_check());
    EXPECT_EQ(e.s->value_lit(mk_lit(0)), l_True);
    EXPECT_EQ(e.s->level(0), 0);
    EXPECT_TRUE(e.pre().pending_units().empty());
    EXPECT_EQ(e.s->decision_level(), 1);
    EXPECT_EQ(e.s->value_lit(mk_lit(b)), l_True);
  }
}

TEST(DpllPreprocessorTest, SubsumptionSizeLimits) {
  // With clause size limit 0 every clause is queued; a candidate longer than
  // the subsumption limit only counts as a half check.
  for (int limit : {0, 20}) {
    PreEngine e(1, 1100);
    e.config.dpll.preprocessor.clause_size_limit = limit;
    e.remake(1100);
    std::vector<Lit> big;
    for (int i = 0; i < 1005; ++i) big.push_back(mk_lit(i));
    e.add(big);
    e.add({mk_lit(0), mk_lit(1)});
    EXPECT_EQ(e.pre().subsumption_queue().size(), limit == 0 ? 2u : 1u);
    ASSERT_TRUE(e.pre().backward_subsumption_check());
    EXPECT_EQ(e.pre().stats().num_half_subsumption_checks, limit == 0 ? 1u : 0u);
    EXPECT_EQ(e.pre().stats().num_subsumed, 0u);
  }
}

// ------------------------------------------------------------- the pass

TEST(DpllPreprocessorTest, EliminationPhaseSkipsEarlySolves) {
  // A pass after the n-th solve call eliminates only when n is a multiple
  // of the phase (a phase below 1 counts as 1).
  for (int phase : {2, 0}) {
    PreEngine e(1);
    e.config.dpll.preprocessor.elimination_phase = phase;
    e.remake(4);
    e.add({mk_lit(0), mk_lit(1)});
    e.add({mk_lit(0, true), mk_lit(2)});
    e.add({mk_lit(1), mk_lit(2), mk_lit(3)});
    std::ostringstream log;
    e.log_to(log, 2);
    ASSERT_TRUE(e.s->solve());
    ASSERT_TRUE(e.pass());
    if (phase == 2) {
      EXPECT_EQ(e.pre().stats().num_elimination_calls, 0u);
      EXPECT_EQ(log.str().find("number of eliminated vars"), std::string::npos);
      ASSERT_TRUE(e.s->solve());
      ASSERT_TRUE(e.pass());
    }
    EXPECT_GT(e.pre().stats().num_eliminated_vars, 0u) << phase;
    EXPECT_NE(log.str().find("number of eliminated vars"), std::string::npos);
  }
}

TEST(DpllPreprocessorTest, LearntCleaningKeepsLowGlue) {
  PreEngine e(1, 5);
  e.add({mk_lit(0), mk_lit(1)});
  e.add({mk_lit(0, true), mk_lit(2)});
  e.pre().set_frozen(1, true);
  e.pre().set_frozen(2, true);
  CRef g2 = e.s->add_learnt({mk_lit(0), mk_lit(3)}, 2);
  CRef g3 = e.s->add_learnt({mk_lit(0, true), mk_lit(4)}, 3);
  ASSERT_TRUE(e.pre().eliminate(0));
  std::ostringstream log;
  e.log_to(log, 4);
  e.pre().clean_learnt_clauses(e.s->learnts());
  EXPECT_EQ(e.s->learnts(), std::vector<CRef>{g2});
  (void)g3;
  EXPECT_EQ(log.str(), "We could remove 1 learnt clauses that now have become obsolete ..\n");
}

TEST(DpllPreprocessorTest, StatisticsLines) {
  PreEngine e(1, 2);
  std::ostringstream out;
  e.log_to(out, 2);
  e.pre().print_stats(1.5, false);
  EXPECT_EQ(out.str(),
            "number of calls to the elimination method: 0\n"
            "number of eliminated vars: 0\n"
            "subsumption calls: 0 (0 half, 0 full)\n"
            "number of subsumptions: 0\n"
            "strengthened clauses: 0\n"
            "clauses added: 0\n"
            "clauses removed: 0\n"
            "elapsed time: 1.500 s\n"
            "result: 2 vars, 0 clauses\n");
  out.str("");
  e.pre().print_stats(0.25, true);
  std::string t = out.str();
  EXPECT_EQ(std::count(t.begin(), t.end(), '\n'), 10);
  EXPECT_NE(t.find("\nsimplification resulted in UNSAT classification\n"), std::string::npos);
}

TEST(DpllPreprocessorTest, ModesAndRefusals) {
  // Proof generation and the preprocessor exclude each other.
  {
    Configuration config;
    config.dpll.preprocessor.mode = 1;
    config.proof_generation = true;
    try {
      DpllSolver s(&config.dpll, nullptr);
      FAIL();
    } catch (const Exception& ex) {
      EXPECT_EQ(ex.get_msg(), "proof generation is not compatible with SAT-level preprocessing");
    }
  }
  // Mode 3: the preprocessor exists (clauses are extended) but no pass runs.
  {
    PreEngine e(3, 3);
    CRef c = e.add({mk_lit(0), mk_lit(1)});
    EXPECT_TRUE(e.s->arena()[c].extended());
    e.add({mk_lit(0, true), mk_lit(2)});
    ASSERT_TRUE(e.s->solve());
    EXPECT_EQ(e.pre().stats().num_elimination_calls, 0u);
  }
  // Mode 0: no preprocessor, no extended clauses.
  {
    PreEngine e(0, 2);
    EXPECT_EQ(e.s->preprocessor(), nullptr);
    CRef c = e.add({mk_lit(0), mk_lit(1)});
    EXPECT_FALSE(e.s->arena()[c].extended());
  }
}

}  // namespace
}  // namespace zelk::dpll_test
