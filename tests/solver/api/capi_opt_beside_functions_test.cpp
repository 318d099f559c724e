// Optima whose models need a function application or an array read to take
// a value of its own choosing, through the C interface, under every
// priority and step strategy. Theory combination moves arithmetic values
// apart once a check is over; a move of the objective's value left the
// model kept with the optimum short of it, and the value read off that
// model (or the point a Pareto walk handed out) worse than the optimum.
// Each answer is checked against the known optimum or front, and each
// model against every assertion, by the model's evaluation and by its
// values put in.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "capi_fixture.hpp"
#include "capi_test_support.hpp"
#include "optilintova.h"

namespace capi_opt_beside {

const char* const kStrategies[] = {"lin", "bin", "ada"};

struct OptEnv {
  OptEnv(const char* priority, const char* strategy, const char* par_engine = nullptr,
         const std::vector<std::pair<const char*, const char*>>& options = {}) {
    zelk_config cfg = zelk_create_config();
    EXPECT_EQ(zelk_set_option(cfg, "model_generation", "true"), 0);
    EXPECT_EQ(zelk_set_option(cfg, "opt.priority", priority), 0);
    EXPECT_EQ(zelk_set_option(cfg, "opt.strategy", strategy), 0);
    if (par_engine != nullptr) {
      EXPECT_EQ(zelk_set_option(cfg, "opt.par.engine", par_engine), 0);
    }
    for (const auto& [key, value] : options) {
      EXPECT_EQ(zelk_set_option(cfg, key, value), 0) << key;
    }
    env = zelk_create_opt_env(cfg);
    zelk_destroy_config(cfg);
  }
  ~OptEnv() {
    for (zelk_objective o : objectives) zelk_destroy_objective(env, o);
    zelk_destroy_env(env);
  }
  OptEnv(const OptEnv&) = delete;
  OptEnv& operator=(const OptEnv&) = delete;

  std::string last_error() const { return zelk_last_error_message(env); }
  zelk_term term(const char* text) {
    const zelk_term t = zelk_from_string(env, text);
    EXPECT_FALSE(ZELK_ERROR_TERM(t)) << text << ": " << last_error();
    return t;
  }
  void declare(const char* declarations) {
    ASSERT_FALSE(ZELK_ERROR_TERM(zelk_from_smtlib2(env, declarations))) << last_error();
  }
  void assert_all(const std::vector<const char*>& texts) {
    for (const char* x : texts) {
      const zelk_term f = term(x);
      ASSERT_EQ(zelk_assert_formula(env, f), 0) << x << ": " << last_error();
      assertions.push_back(f);
    }
  }
  zelk_objective objective(const char* text, bool maximise) {
    const zelk_term t = term(text);
    const zelk_objective o = maximise ? zelk_make_maximize(env, t) : zelk_make_minimize(env, t);
    EXPECT_FALSE(ZELK_ERROR_OBJECTIVE(o)) << last_error();
    EXPECT_EQ(zelk_assert_objective(env, o), 0) << last_error();
    objectives.push_back(o);
    return o;
  }
  // Every assertion holds in `m`, read by the model's own evaluation and
  // with the model's values put in.
  void expect_model_holds(zelk_model m) {
    ASSERT_FALSE(ZELK_ERROR_MODEL(m)) << last_error();
    for (zelk_term a : assertions) {
      const zelk_term v = zelk_model_eval(m, a);
      EXPECT_TRUE(!ZELK_ERROR_TERM(v) && zelk_term_is_true(env, v) == 1)
          << term_text(a) << " is " << (ZELK_ERROR_TERM(v) ? last_error() : term_text(v));
      const zelk_term put_in = capi_test::model_values_put_in(env, m, a);
      EXPECT_TRUE(!ZELK_ERROR_TERM(put_in) && zelk_term_is_true(env, put_in) == 1)
          << term_text(a) << " with the model's values put in is "
          << (ZELK_ERROR_TERM(put_in) ? last_error() : term_text(put_in));
    }
  }

  zelk_env env{};
  std::vector<zelk_term> assertions;
  std::vector<zelk_objective> objectives;
};

struct OptimumCase {
  const char* name;
  const char* declarations;
  std::vector<const char*> assertions;
  const char* objective;
  bool maximise;
  const char* optimum;
};

// The optimum needs the application (or read) on the weaker side of a
// disjunction, or an array read the bounds leave free.
const OptimumCase kOptimumCases[] = {
    {"beside_a_function",
     "(declare-fun x1 () Int)(declare-fun x2 () Int)(declare-fun f (Int) Int)",
     {"(<= 0 x1)", "(or (= x1 x2) (<= (f x2) 0))"},
     "x1",
     false,
     "0"},
    {"beside_an_array_read",
     "(declare-fun x1 () Int)(declare-fun x2 () Int)(declare-fun a1 () (Array Int Int))",
     {"(<= 0 x1)", "(or (= x1 x2) (<= (select a1 x2) 0))"},
     "x1",
     false,
     "0"},
    {"array_reads_and_ite",
     "(declare-fun x0 () Int)(declare-fun x1 () Int)(declare-fun x2 () Int)"
     "(declare-fun a0 () (Array Int Int))(declare-fun a1 () (Array Int Int))",
     {"(<= (- 8) x0)", "(<= x0 8)", "(<= (- 8) x1)", "(<= x1 8)", "(<= (- 8) x2)", "(<= x2 8)",
      "(>= (select a1 (- 4)) (select a0 x1))", "(<= (* 2 x2) (ite (>= (+ x1 x0) x1) x1 x0))"},
     "x0",
     true,
     "8"},
};

// Each row under box, lex and Pareto priority and every step strategy: the
// optimum, the model kept with it, and nothing better in a fresh
// environment. Box and lex also answer with the objective asserted twice
// and, again, under an assumption.
TEST(CapiOptBesideFunctions, OptimaAreTheKnownOnesAndTheirModelsHold) {
  for (const OptimumCase& c : kOptimumCases) {
    for (const char* priority : {"box", "lex", "par"}) {
      for (const char* strategy : kStrategies) {
        SCOPED_TRACE(std::string(c.name) + " " + priority + " " + strategy);
        OptEnv e(priority, strategy);
        ASSERT_NO_FATAL_FAILURE(e.declare(c.declarations));
        ASSERT_NO_FATAL_FAILURE(e.assert_all(c.assertions));
        const bool twice = std::string(priority) != "par";
        e.objective(c.objective, c.maximise);
        if (twice) e.objective(c.objective, c.maximise);
        const zelk_term t = e.term(c.objective);
        for (int check = 0; check < (twice ? 2 : 1); ++check) {
          SCOPED_TRACE(check == 0 ? "plain check" : "check under an assumption");
          // An assertion assumed again: the optimum stays.
          zelk_term assumption = e.assertions.front();
          const zelk_result r =
              check == 0 ? zelk_solve(e.env) : zelk_solve_with_assumptions(e.env, &assumption, 1);
          ASSERT_EQ(r, ZELK_SAT) << e.last_error();
          for (zelk_objective o : e.objectives) {
            EXPECT_EQ(zelk_objective_result(e.env, o), 3);
            EXPECT_EQ(term_text(zelk_objective_value_term(e.env, o, ZELK_OPTIMUM, zelk_term{},
                                                          zelk_term{})),
                      c.optimum);
            zelk_model m = zelk_objective_get_model(e.env, o);
            ASSERT_NO_FATAL_FAILURE(e.expect_model_holds(m));
            EXPECT_EQ(term_text(zelk_model_eval(m, t)), c.optimum);
            zelk_destroy_model(m);
          }
          zelk_model m = zelk_get_model(e.env);
          ASSERT_NO_FATAL_FAILURE(e.expect_model_holds(m));
          EXPECT_EQ(term_text(zelk_model_eval(m, t)), c.optimum);
          zelk_destroy_model(m);
        }
        // Nothing better than the optimum under the same assertions.
        std::vector<zelk_term> better = e.assertions;
        const zelk_term v = e.term(c.optimum);
        better.push_back(zelk_make_not(e.env, c.maximise ? zelk_make_leq(e.env, t, v)
                                                         : zelk_make_leq(e.env, v, t)));
        EXPECT_EQ(capi_test::fresh_answer(e.env, better), ZELK_UNSAT);
      }
    }
  }
}

struct FrontCase {
  const char* name;
  const char* declarations;
  // Asserted besides the bounds -r <= xi <= r of x0, x1, x2. Applications
  // and reads can always be given values that meet these, so the front is
  // that of the linear restriction `linear` of the box alone.
  std::vector<const char*> assertions;
  int r;
  bool (*linear)(int x0, int x1, int x2);
  // Minimise x0 + x1, maximise x0 + k1 x1 + k2 x2.
  int k1, k2;
  const char* second;
};

bool whole_box(int, int, int) { return true; }
bool x0_is_zero(int x0, int, int) { return x0 == 0; }

const FrontCase kFrontCases[] = {
    {"array_reads_under_an_implication",
     "(declare-fun x0 () Int)(declare-fun x1 () Int)(declare-fun x2 () Int)"
     "(declare-fun a0 () (Array Int Int))(declare-fun a1 () (Array Int Int))",
     {"(=> (>= (select a0 x2) (select a1 x0)) (= a0 ((as const (Array Int Int)) 4)))"},
     8,
     whole_box,
     3,
     1,
     "(+ x0 (* 3 x1) x2)"},
    {"functions_in_disjunctions",
     "(declare-fun x0 () Int)(declare-fun x1 () Int)(declare-fun x2 () Int)"
     "(declare-fun f (Int) Int)",
     {"(or (= x1 (* 2 x2)) (> x0 (- 2)) (> (f x1) 1))", "(or (= x0 (+ 2 (* 2 x1))) (<= x2 (f x2)))"},
     3,
     whole_box,
     0,
     3,
     "(+ x0 (* 3 x2))"},
    {"function_values_against_a_fixed_variable",
     "(declare-fun x0 () Int)(declare-fun x1 () Int)(declare-fun x2 () Int)"
     "(declare-fun f (Int) Int)",
     {"(= x0 0)", "(or (not (= x0 (f x1))) (= x0 (f (* 3 x2))))"},
     3,
     x0_is_zero,
     0,
     1,
     "(+ x0 x2)"},
};

// An incremental Pareto walk hands out every point of the front once, no
// dominated point, each with a model of the assertions, then unsat; under
// both Pareto engines and every step strategy.
TEST(CapiOptBesideFunctions, ParetoWalksHandOutTheFrontOnly) {
  for (const FrontCase& c : kFrontCases) {
    std::set<std::pair<int, int>> points;
    for (int x0 = -c.r; x0 <= c.r; ++x0)
      for (int x1 = -c.r; x1 <= c.r; ++x1)
        for (int x2 = -c.r; x2 <= c.r; ++x2)
          if (c.linear(x0, x1, x2)) points.emplace(x0 + x1, x0 + c.k1 * x1 + c.k2 * x2);
    std::set<std::pair<int, int>> front;
    for (const auto& p : points) {
      bool dominated = false;
      for (const auto& q : points)
        dominated = dominated || (q != p && q.first <= p.first && q.second >= p.second);
      if (!dominated) front.insert(p);
    }
    for (const char* engine : {"lex", "gia"}) {
      for (const char* strategy : kStrategies) {
        SCOPED_TRACE(std::string(c.name) + " " + engine + " " + strategy);
        OptEnv e("par", strategy, engine);
        ASSERT_NO_FATAL_FAILURE(e.declare(c.declarations));
        const std::string r = std::to_string(c.r);
        std::vector<std::string> bounds;
        for (const char* x : {"x0", "x1", "x2"}) {
          bounds.push_back("(<= (- " + r + ") " + x + ")");
          bounds.push_back("(<= " + std::string(x) + " " + r + ")");
        }
        for (const std::string& b : bounds) ASSERT_NO_FATAL_FAILURE(e.assert_all({b.c_str()}));
        ASSERT_NO_FATAL_FAILURE(e.assert_all(c.assertions));
        e.objective("(+ x0 x1)", false);
        e.objective(c.second, true);
        const zelk_term first = e.term("(+ x0 x1)");
        const zelk_term second = e.term(c.second);
        std::set<std::pair<int, int>> seen;
        zelk_result answer = ZELK_SAT;
        for (std::size_t n = 0; n <= front.size() && answer == ZELK_SAT; ++n) {
          answer = zelk_solve(e.env);
          if (answer != ZELK_SAT) break;
          zelk_model m = zelk_get_model(e.env);
          ASSERT_NO_FATAL_FAILURE(e.expect_model_holds(m));
          const std::pair<int, int> p{std::stoi(term_text(zelk_model_eval(m, first))),
                                      std::stoi(term_text(zelk_model_eval(m, second)))};
          zelk_destroy_model(m);
          EXPECT_TRUE(front.count(p) == 1)
              << "(" << p.first << ", " << p.second << ") is not on the front";
          EXPECT_TRUE(seen.insert(p).second)
              << "(" << p.first << ", " << p.second << ") again";
        }
        EXPECT_EQ(answer, ZELK_UNSAT) << e.last_error();
        EXPECT_EQ(seen, front);
      }
    }
  }
}

struct UnboundedCase {
  const char* name;
  const char* array_mode;  // "theory.arr.mode"
  const char* declarations;
  std::vector<const char*> assertions;
  // Each maximised; none has a finite optimum.
  std::vector<const char*> objectives;
};

// Objectives without a finite optimum beside an array read: the integer
// layer's branch and bound, which chases the objectives far out, can end a
// round's second complete check with a branch-and-bound clause where the
// first found an integral point, and the array check of lemmas on demand
// read the combined model from it all the same.
const UnboundedCase kUnboundedCases[] = {
    {"a_read_of_a_store_over_a_constant_array",
     "1",
     "(declare-fun x0 () Int)(declare-fun x1 () Int)(declare-fun x2 () Int)(declare-fun x3 () Int)"
     "(declare-fun a1 () (Array Int Int))",
     {"(= a1 ((as const (Array Int Int)) 3))", "(<= x0 0)",
      "(not (= (select (store a1 x1 (- 1)) x2) x0))"},
     {"(+ (* 3 x3) (* 2 x0))", "(+ (* (- 4) x3) x2)"}},
};

// Box and lex answer sat with every optimum infinite and a model of the
// assertions; Pareto answers unknown, as it does for any front of several
// objectives without a finite optimum. Under every step strategy.
TEST(CapiOptBesideFunctions, UnboundedObjectivesBesideArrayReadsAreAnswered) {
  for (const UnboundedCase& c : kUnboundedCases) {
    for (const char* priority : {"box", "lex", "par"}) {
      for (const char* strategy : kStrategies) {
        SCOPED_TRACE(std::string(c.name) + " " + priority + " " + strategy);
        OptEnv e(priority, strategy, nullptr, {{"theory.arr.mode", c.array_mode}});
        ASSERT_NO_FATAL_FAILURE(e.declare(c.declarations));
        ASSERT_NO_FATAL_FAILURE(e.assert_all(c.assertions));
        for (const char* o : c.objectives) e.objective(o, true);
        const zelk_result r = zelk_solve(e.env);
        if (std::string(priority) == "par") {
          EXPECT_EQ(r, ZELK_UNKNOWN);
          EXPECT_EQ(e.last_error(),
                    "pareto engine: the front of several objectives without a finite optimum is "
                    "not enumerated");
          continue;
        }
        ASSERT_EQ(r, ZELK_SAT) << e.last_error();
        for (zelk_objective o : e.objectives)
          EXPECT_EQ(zelk_objective_value_is_unbounded(e.env, o, ZELK_OPTIMUM), 1);
        zelk_model m = zelk_get_model(e.env);
        ASSERT_NO_FATAL_FAILURE(e.expect_model_holds(m));
        zelk_destroy_model(m);
      }
    }
  }
}

}  // namespace capi_opt_beside

namespace capi_opt_beside {

// Objectives without a finite optimum checked under assumptions, then a
// plain check after an assertion whose integer occurs only as an array
// index: the model must hold it at an integer and keep every assertion.
struct IndexOnlyCase {
  const char* name;
  std::vector<std::pair<const char*, const char*>> options;
  const char* declarations;
  std::vector<std::pair<const char*, bool>> objectives;  // term, maximise
  std::vector<const char*> assumptions;
  std::vector<const char*> after;
};

const IndexOnlyCase kIndexOnlyCases[] = {
    {"box_maxres_unbounded_then_index_read",
     {{"allow_bool_function_args", "true"},
      {"theory.arr.mode", "1"},
      {"opt.priority", "box"},
      {"opt.maxsmt_engine", "maxres"},
      {"opt.asoft.encoding", "la"},
      {"opt.strategy", "bin"}},
     "(declare-fun x0 () Int)(declare-fun x1 () Int)(declare-fun x2 () Int)"
     "(declare-fun x3 () Int)(declare-fun b0 () Bool)(declare-fun p2 () Bool)"
     "(declare-fun ab () (Array Int Bool))",
     {{"(* (- 4) x3)", true}, {"(+ (* (- 2) x2) (* (- 4) x3))", false}},
     {"(not (= (+ (* 3 x0) (* 2 x3)) 6))", "(not b0)"},
     {"(= (select ab x1) p2)"}},
};

TEST(CapiOptBesideFunctions, IndexOnlyIntegersStayIntegral) {
  for (const IndexOnlyCase& c : kIndexOnlyCases) {
    SCOPED_TRACE(c.name);
    OptEnv e("box", "lin", nullptr, c.options);
    ASSERT_NO_FATAL_FAILURE(e.declare(c.declarations));
    for (const auto& [text, maximise] : c.objectives) e.objective(text, maximise);
    std::vector<zelk_term> assumed;
    for (const char* a : c.assumptions) assumed.push_back(e.term(a));
    ASSERT_EQ(zelk_solve_with_assumptions(e.env, assumed.data(), assumed.size()), ZELK_SAT)
        << e.last_error();
    ASSERT_NO_FATAL_FAILURE(e.assert_all(c.after));
    ASSERT_EQ(zelk_solve(e.env), ZELK_SAT) << e.last_error();
    zelk_model m = zelk_get_model(e.env);
    ASSERT_NO_FATAL_FAILURE(e.expect_model_holds(m));
    zelk_model_iterator it = zelk_model_create_iterator(m);
    ASSERT_FALSE(ZELK_ERROR_MODEL_ITERATOR(it));
    zelk_term t;
    zelk_term v;
    while (zelk_model_iterator_has_next(it) && zelk_model_iterator_next(it, &t, &v) == 0) {
      if (zelk_is_integer_type(e.env, zelk_term_get_type(t)) != 1) continue;
      EXPECT_EQ(term_text(v).find('/'), std::string::npos)
          << term_text(t) << " = " << term_text(v);
    }
    zelk_destroy_model_iterator(it);
    zelk_destroy_model(m);
  }
}

}  // namespace capi_opt_beside
