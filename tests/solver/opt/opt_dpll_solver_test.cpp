// Several objectives optimised independently inside one SAT search of the
// optimising engine: seeded bounded Int and Real problems whose optima are
// checked against brute force (Int), against a fresh plain environment that
// must find nothing better (Real), and against the searches' own models.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "opt_test_support.hpp"
#include "solver/opt/opt_dpll_solver.hpp"
#include "solver/theory/model_store.hpp"

namespace {

using opttest::OptFixture;
using zelk::QNumber;
using zelk::Term_;
using zelk::la::DNumber;
using zelk::opt::LaOptSearch;
using zelk::opt::OptDpllSolver;
using zelk::opt::OptSearch;


// sum(coeffs[i] * x_i) rel rhs, rel one of "<=", "<", "=".
struct Lin {
  std::vector<int> coeffs;
  std::string rel;
  int rhs;
};

struct Problem {
  bool is_int;
  bool real_costs = false;  // Real cost constants over Int variables
  int n;
  std::vector<Lin> constraints;
  std::vector<std::vector<int>> objectives;
  std::vector<bool> maximize;
};

Problem random_problem(std::mt19937& rng, bool is_int) {
  std::uniform_int_distribution<int> coef(-3, 3);
  std::uniform_int_distribution<int> small(0, 2);
  Problem p;
  p.is_int = is_int;
  p.n = 2 + small(rng) % 2;
  const char* rels[] = {"<=", "<", "<="};
  for (int c = 0; c < 2 + small(rng); ++c) {
    Lin l;
    for (int i = 0; i < p.n; ++i) l.coeffs.push_back(coef(rng));
    l.rel = rels[small(rng)];
    l.rhs = coef(rng) + 3;
    p.constraints.push_back(l);
  }
  for (int o = 0; o < 1 + small(rng); ++o) {
    std::vector<int> w;
    for (int i = 0; i < p.n; ++i) w.push_back(coef(rng));
    p.objectives.push_back(w);
    p.maximize.push_back(small(rng) == 1);
  }
  return p;
}

struct Built {
  std::vector<const Term_*> vars;
  std::vector<const Term_*> costs;
};

const Term_* linear(OptFixture& f, const std::vector<int>& w, const std::vector<const Term_*>& x) {
  const Term_* sum = f.num(0);
  for (std::size_t i = 0; i < w.size(); ++i) {
    sum = f.tm->make_plus(sum, f.tm->make_times(f.num(w[i]), x[i]));
  }
  return sum;
}

// Asserts the problem (box -4 <= x_i <= 4 included) and the definitions of
// the cost constants.
Built assert_problem(OptFixture& f, const Problem& p) {
  Built b;
  for (int i = 0; i < p.n; ++i) {
    const Term_* x = f.var("x" + std::to_string(i), p.is_int);
    b.vars.push_back(x);
    f.env->assert_formula(f.tm->make_leq(f.num(-4), x));
    f.env->assert_formula(f.tm->make_leq(x, f.num(4)));
  }
  for (const Lin& l : p.constraints) {
    const Term_* lhs = linear(f, l.coeffs, b.vars);
    const Term_* rhs = f.num(l.rhs);
    if (l.rel == "<=") f.env->assert_formula(f.tm->make_leq(lhs, rhs));
    if (l.rel == "<") f.env->assert_formula(f.tm->make_not(f.tm->make_leq(rhs, lhs)));
  }
  for (std::size_t o = 0; o < p.objectives.size(); ++o) {
    const Term_* c = f.var("c" + std::to_string(o), p.is_int && !p.real_costs);
    f.env->assert_formula(f.tm->make_equal(c, linear(f, p.objectives[o], b.vars)));
    b.costs.push_back(c);
  }
  return b;
}

bool satisfies(const Problem& p, const std::vector<QNumber>& x) {
  for (int i = 0; i < p.n; ++i) {
    if (x[i] < QNumber(-4) || QNumber(4) < x[i]) return false;
  }
  for (const Lin& l : p.constraints) {
    QNumber s;
    for (int i = 0; i < p.n; ++i) s.self_addmul(QNumber(l.coeffs[i]), x[i]);
    if (l.rel == "<=" && QNumber(l.rhs) < s) return false;
    if (l.rel == "<" && !(s < QNumber(l.rhs))) return false;
  }
  return true;
}

QNumber dot(const std::vector<int>& w, const std::vector<QNumber>& x) {
  QNumber s;
  for (std::size_t i = 0; i < w.size(); ++i) s.self_addmul(QNumber(w[i]), x[i]);
  return s;
}

QNumber number(OptFixture& f, const Term_* t) {
  QNumber q;
  EXPECT_TRUE(t != nullptr && f.tm->is_number(t->get_symbol(), &q));
  return q;
}

// Runs the seeded problems; `optimise` answers the check of one fixture
// whose objectives are the given searches.
template <class Optimise>
void check_seeded_problems(unsigned seed, int rounds, Optimise&& optimise) {
  std::mt19937 rng(seed);
  int optimal_runs = 0;
  for (int round = 0; round < rounds; ++round) {
    const bool is_int = round % 2 == 0;
    Problem p = random_problem(rng, is_int);
    p.real_costs = round % 8 == 2;
    // Int rounds alternate between the integer solver's equality
    // elimination and an internal branch and bound that optimises itself.
    auto setup = round % 4 == 0 ? [](zelk::Configuration& c) { c.box_shuffle = false; }
                                : [](zelk::Configuration& c) {
                                    c.box_shuffle = false;
                                    c.theory.la.laz_equality_elimination = false;
                                  };
    OptFixture f(setup);
    const Built b = assert_problem(f, p);
    std::vector<opttest::LaSearchPtr> searches;
    for (std::size_t o = 0; o < b.costs.size(); ++o) {
      searches.emplace_back(f.search(b.costs[o], p.maximize[o]));
    }
    const int answer = optimise(f, searches, round);

    // Brute force over the Int box tells feasibility and the Int optima.
    std::vector<QNumber> point(static_cast<std::size_t>(p.n));
    std::vector<QNumber> best(b.costs.size());
    bool feasible = false;
    if (is_int) {
      const int total = 1 << (4 * p.n);
      for (int code = 0; code < 9 * 9 * 9 && code < total; ++code) {
        int c = code;
        for (int i = 0; i < p.n; ++i) {
          point[i] = QNumber(c % 9 - 4);
          c /= 9;
        }
        if (c != 0 || !satisfies(p, point)) continue;
        for (std::size_t o = 0; o < b.costs.size(); ++o) {
          const QNumber v = dot(p.objectives[o], point);
          if (!feasible || (p.maximize[o] ? best[o] < v : v < best[o])) best[o] = v;
        }
        feasible = true;
      }
      ASSERT_EQ(answer, feasible ? 1 : 0) << round;
    }
    if (answer != 1) {
      for (auto& s : searches) EXPECT_EQ(s->get_state(), OptSearch::unsat) << round;
      continue;
    }
    ++optimal_runs;
    for (std::size_t o = 0; o < searches.size(); ++o) {
      LaOptSearch& s = *searches[o];
      ASSERT_EQ(s.get_state(), OptSearch::sat_optimal) << round << " objective " << o;
      const DNumber& opt = s.get_optimum();
      ASSERT_FALSE(opt.is_inf()) << round;
      // The search's model satisfies the problem and attains the optimum
      // (within the model epsilon on the open side of a strict one).
      std::vector<QNumber> x;
      for (const Term_* v : b.vars) x.push_back(number(f, s.get_model()->get_value(v)));
      EXPECT_TRUE(satisfies(p, x)) << round;
      const QNumber value = dot(p.objectives[o], x);
      const int k = opt.delta().sign();
      if (k == 0) {
        EXPECT_EQ(value, opt.rational()) << round;
      } else {
        QNumber gap = value;
        gap -= opt.rational();
        if (k < 0) gap.self_neg();
        EXPECT_TRUE(QNumber() < gap && !(QNumber(1, 1000000) < gap)) << round;
      }
      if (is_int) {
        EXPECT_EQ(k, 0) << round;
        EXPECT_EQ(opt.rational(), best[o]) << round << " objective " << o;
      }
      // Nothing better exists: a fresh plain environment finds no model.
      OptFixture fresh;
      const Built fb = assert_problem(fresh, p);
      const Term_* c = fb.costs[o];
      const Term_* r = fresh.tm->make_number(opt.rational());
      const bool maxi = p.maximize[o];
      // Better than r + kδ: for a strict optimum reaching r itself is better.
      const Term_* better =
          k != 0 ? (maxi ? fresh.tm->make_leq(r, c) : fresh.tm->make_leq(c, r))
                 : (maxi ? fresh.tm->make_not(fresh.tm->make_leq(c, r))
                         : fresh.tm->make_not(fresh.tm->make_leq(r, c)));
      fresh.env->assert_formula(better);
      EXPECT_EQ(fresh.env->check(), 0) << round << " objective " << o;
    }
  }
  EXPECT_GT(optimal_runs, rounds / 4);
}

TEST(OptDpllSolver, BoxOptimaOfSeededProblems) {
  check_seeded_problems(2051, 40, [](OptFixture& f, std::vector<opttest::LaSearchPtr>& searches,
                                     int) {
    std::vector<OptSearch*> range;
    for (auto& s : searches) range.push_back(s.get());
    auto* engine = dynamic_cast<OptDpllSolver*>(f.env->get_dpll());
    EXPECT_NE(engine, nullptr);
    f.env->push_backtrack_point();
    engine->optimization_set(range.data(), range.data() + range.size());
    const int answer = f.env->check();
    engine->optimization_unset();
    f.env->pop_backtrack_point();
    return answer;
  });
}

// The same problems through the optimising environment's box engine, in
// each of its three generic searches (all at once, one objective to its
// optimum at a time, one step per objective in turn).
TEST(BoxEngine, OptimaOfSeededProblemsInEveryMode) {
  check_seeded_problems(77, 30, [](OptFixture& f, std::vector<opttest::LaSearchPtr>& searches,
                                   int round) {
    f.env->get_config_record().box_engine = round % 3;
    f.env->get_config_record().box_branch_preference = round % 2 == 0;
    for (auto& s : searches) f.env->assert_optsearch(s.get());
    return f.env->check();
  });
}

TEST(OptDpllSolver, WithoutArithmeticSearchesTheSolveIsPlain) {
  OptFixture f;
  const Term_* x = f.var("x", true);
  f.env->assert_formula(f.tm->make_leq(x, f.num(3)));
  auto* engine = dynamic_cast<OptDpllSolver*>(f.env->get_dpll());
  ASSERT_NE(engine, nullptr);
  f.env->get_config_record().theory.la.laz_enabled = false;
  opttest::LaSearchPtr s(f.search(x, true));
  OptSearch* range[] = {s.get()};
  engine->optimization_set(range, range + 1);
  EXPECT_FALSE(engine->is_optimizing());
  EXPECT_EQ(engine->inactive().size(), 1u);
  EXPECT_EQ(f.env->check(), 1);
  opttest::expect_model_satisfies_assertions(*f.env);
  engine->optimization_unset();
}

}  // namespace
