// The optimising C interface: objectives made, asserted, popped and read
// back; strict and unbounded optima; refusals and their messages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "capi_fixture.hpp"
#include "capi_test_support.hpp"
#include "optilintova.h"
#include "solver/base/qnumber.hpp"

namespace {

// Gives a test its own optimising environment, made in the constructor and destroyed in the
// destructor, with short helpers that build terms in it. The tests follow one path: make terms,
// assert formulas, make objectives and assert them, solve, then read each objective's result,
// value term and model. An objective is a separate handle: asserting it does not hand it over, and
// the test destroys it while the environment still exists, because the destroying call takes that
// environment too.
class CapiOpt : public ::testing::Test {
 protected:
  // The default argument lets the test framework construct the fixture without arguments, while a
  // derived fixture can pass false to leave model generation unset. The choice has to be made
  // here, because the options are put into the configuration before the environment is created
  // from it.
  explicit CapiOpt(bool models = true) {
    zelk_config cfg = zelk_create_config();
    if (models) zelk_set_option(cfg, "model_generation", "true");
    zelk_set_option(cfg, "opt.box.shuffle", "false");
    // The test is for presence alone: OPTV set to any text, even an empty one, turns the output
    // on.
    if (getenv("OPTV")) zelk_set_option(cfg, "opt.verbose", "true");
    env = zelk_create_opt_env(cfg);
    // The configuration is needed just for the creation, so it is released at once; the
    // environment lives on until the destructor.
    zelk_destroy_config(cfg);
  }
  ~CapiOpt() override { zelk_destroy_env(env); }

  // Declares the symbol and wraps the declaration into a constant term in one step. The symbol
  // stays declared in the environment.
  zelk_term constant(const char* name, zelk_type sort) {
    return zelk_make_constant(env, zelk_declare_function(env, name, sort));
  }
  zelk_term num(const char* text) { return zelk_make_number(env, text); }
  zelk_term leq(zelk_term a, zelk_term b) { return zelk_make_leq(env, a, b); }
  // Builds a < b as the negation of b <= a, which is the same on totally ordered numbers. For
  // example lt(y, 4) is not (4 <= y); over a Real y this leaves 4 itself out, so a maximum of y is
  // a strict one.
  zelk_term lt(zelk_term a, zelk_term b) { return zelk_make_not(env, leq(b, a)); }
  zelk_type Int() { return zelk_get_integer_type(env); }
  zelk_type Real() { return zelk_get_rational_type(env); }
  std::string last_error() const { return zelk_last_error_message(env); }
  std::string text(zelk_term t) { return term_text(t); }
  // Copies the returned C string before freeing it, since the caller owns that buffer. A null
  // answer becomes the text "<null>", so a comparison fails with something readable instead of
  // building a string from a null pointer.
  std::string stats(zelk_objective o) {
    char* s = zelk_objective_get_search_stats(env, o);
    std::string r = s != nullptr ? s : "<null>";
    zelk_free(s);
    return r;
  }

  zelk_env env{};
};

// The optima belong to separate searches, not to one common model: x = 10 needs y <= 2, while y
// just below 4 needs x below 8 or so, both because of x + y <= 12. That is why the models are
// loaded per objective further down.
TEST_F(CapiOpt, OptimaOfIntAndRealObjectives) {
  // 0 <= x <= 10 (Int), y < 4 (Real), x + y <= 12: max x is 10, max y is
  // 4 - epsilon (strict), min x + y is unbounded below.
  zelk_term x = constant("x", Int());
  zelk_term y = constant("y", Real());
  zelk_term sum = zelk_make_plus(env, x, y);
  zelk_assert_formula(env, leq(num("0"), x));
  zelk_assert_formula(env, leq(x, num("10")));
  zelk_assert_formula(env, lt(y, num("4")));
  zelk_assert_formula(env, leq(sum, num("12")));
  zelk_objective ox = zelk_make_maximize(env, x);
  zelk_objective oy = zelk_make_maximize(env, y);
  zelk_objective os = zelk_make_minimize(env, sum);
  // Before the objective is asserted and a check has run, its result is -1. After the satisfiable
  // check the same call gives 3, also for the strict and the unbounded objective.
  EXPECT_EQ(zelk_objective_result(env, ox), -1);
  for (zelk_objective o : {ox, oy, os}) ASSERT_EQ(zelk_assert_objective(env, o), 0);
  ASSERT_EQ(zelk_solve(env), ZELK_SAT) << last_error();
  capi_test::expect_model_satisfies_assertions(env);
  EXPECT_EQ(zelk_objective_result(env, ox), 3);
  EXPECT_EQ(text(zelk_objective_value_term(env, ox, ZELK_OPTIMUM, zelk_term{}, zelk_term{})),
            "10");
  EXPECT_EQ(zelk_objective_value_is_strict(env, ox, ZELK_OPTIMUM), 0);
  EXPECT_EQ(zelk_objective_result(env, oy), 3);
  EXPECT_EQ(zelk_objective_value_is_strict(env, oy, ZELK_OPTIMUM), 1);
  // The sign tells on which side of the limit the values lie: -1 stands for 4 - epsilon, as a
  // maximum is approached from below.
  EXPECT_EQ(zelk_objective_value_get_epsilon(env, oy, ZELK_OPTIMUM), -1);
  zelk_term eps = constant("eps", Real());
  // The last argument stands in for epsilon in the value term. The expected term is built in the
  // same environment and compared as text, so the check does not depend on how the solver orders
  // or prints 4 - eps.
  EXPECT_EQ(text(zelk_objective_value_term(env, oy, ZELK_OPTIMUM, zelk_term{}, eps)),
            text(zelk_make_plus(env, num("4"), zelk_make_times(env, eps, num("-1")))));
  // Nothing bounds y from below, so the sum falls without limit even though x >= 0. The infinity
  // is reported both by its direction and by the general unbounded query.
  EXPECT_EQ(zelk_objective_value_is_minus_inf(env, os, ZELK_OPTIMUM), 1);
  EXPECT_EQ(zelk_objective_value_is_unbounded(env, os, ZELK_OPTIMUM), 1);
  // The model of y's search attains y within the model epsilon below 4.
  ASSERT_EQ(zelk_load_objective_model(env, oy), 0) << last_error();
  // A strict optimum has no model at the limit itself, so a window is checked: y must be below 4
  // and at least 3999999/1000000, that is within one millionth of the limit. Exact rationals keep
  // the comparison free of rounding.
  const zelk::QNumber vy = zelk::QNumber::from_str(text(zelk_get_model_value(env, y)));
  EXPECT_TRUE(vy < zelk::QNumber(4) && !(vy < zelk::QNumber(3999999, 1000000))) << vy.to_str();
  ASSERT_EQ(zelk_load_objective_model(env, ox), 0) << last_error();
  EXPECT_EQ(text(zelk_get_model_value(env, x)), "10");
  // A code that names no value of the objective gives -1, distinct from the answers 0 and 1, and
  // sets a message.
  EXPECT_EQ(zelk_objective_value_is_unbounded(env, ox, 4), -1);
  EXPECT_EQ(last_error(), "Unrecognized code value.");
  for (zelk_objective o : {ox, oy, os}) zelk_destroy_objective(env, o);
}

// With y fixed at 5/2 and x at most 1, the larger of the two is 5/2 in every model. An answer of 3
// would mean that the constant bounding both terms had been made an Int because the first term is
// one.
TEST_F(CapiOpt, MinMaxOverIntAndRealTermsKeepsTheRealValue) {
  // max(x, y) with x Int <= 1 and y Real = 5/2: the minimum is 5/2, not 3.
  zelk_term x = constant("x", Int());
  zelk_term y = constant("y", Real());
  zelk_assert_formula(env, leq(x, num("1")));
  zelk_assert_formula(env, zelk_make_equal(env, y, num("5/2")));
  zelk_term terms[] = {x, y};
  zelk_objective o = zelk_make_minmax(env, 2, terms);
  ASSERT_FALSE(ZELK_ERROR_OBJECTIVE(o)) << last_error();
  // The type gives the direction: -1 for the min-max objective, which is minimised, and 1 for the
  // max-min one below, which is maximised.
  EXPECT_EQ(zelk_objective_get_type(env, o), -1);
  ASSERT_EQ(zelk_assert_objective(env, o), 0);
  ASSERT_EQ(zelk_solve(env), ZELK_SAT) << last_error();
  capi_test::expect_model_satisfies_assertions(env);
  EXPECT_EQ(text(zelk_objective_value_term(env, o, ZELK_OPTIMUM, zelk_term{}, zelk_term{})),
            "5/2");
  // Made just to read its type. It is not asserted, so the answer checked above concerns the
  // min-max objective alone.
  zelk_objective m = zelk_make_maxmin(env, 2, terms);
  EXPECT_EQ(zelk_objective_get_type(env, m), 1);
  zelk_destroy_objective(env, m);
  zelk_destroy_objective(env, o);
}

// The constant a min-max or max-min objective bounds its terms with is the
// solver's own: the model lists the caller's constants only, a caller's
// own constant named like the objective among them, with its value.
TEST(CapiOptModels, TheModelListsNoConstantOfMinMaxObjectives) {
  struct Case {
    bool minmax;
    const char* callers_name;  // a constant of the caller's, or null
  };
  // The rows pair each kind of objective with no extra constant, with one named like its own kind,
  // and for max-min also with one named like the other kind. A filter that hid constants by name
  // would drop the caller's constant in the last three rows.
  const Case cases[] = {{true, nullptr},  {false, nullptr}, {true, "minmax"},
                        {false, "maxmin"}, {false, "minmax"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.minmax ? "minmax" : "maxmin") + " beside " +
                 (c.callers_name != nullptr ? c.callers_name : "nothing"));
    zelk_config cfg = zelk_create_config();
    zelk_set_option(cfg, "model_generation", "true");
    zelk_env env = zelk_create_opt_env(cfg);
    zelk_destroy_config(cfg);
    const zelk_type int_sort = zelk_get_integer_type(env);
    auto constant = [&](const char* name) {
      return zelk_make_constant(env, zelk_declare_function(env, name, int_sort));
    };
    const zelk_term x = constant("x");
    const zelk_term y = constant("y");
    // The names the model is expected to list. The caller's extra constant joins the set only when
    // the row has one.
    std::set<std::string> callers = {"x", "y"};
    if (c.callers_name != nullptr) {
      const zelk_term own = constant(c.callers_name);
      // Fixing the caller's constant at 7 makes it distinguishable from the solver's own bounding
      // constant, whose value at the optimum is 2. If the two were mixed up, either the assertion
      // or the value check on the model would show it.
      zelk_assert_formula(env, zelk_make_equal(env, own, zelk_make_number(env, "7")));
      callers.insert(c.callers_name);
    }
    // x in 1..3, y = 2: min max(x, y) is 2, max min(x, y) is 2.
    zelk_assert_formula(env, zelk_make_leq(env, zelk_make_number(env, "1"), x));
    zelk_assert_formula(env, zelk_make_leq(env, x, zelk_make_number(env, "3")));
    zelk_assert_formula(env, zelk_make_equal(env, y, zelk_make_number(env, "2")));
    zelk_term terms[] = {x, y};
    const zelk_objective o = c.minmax ? zelk_make_minmax(env, 2, terms) : zelk_make_maxmin(env, 2, terms);
    ASSERT_EQ(zelk_assert_objective(env, o), 0) << zelk_last_error_message(env);
    ASSERT_EQ(zelk_solve(env), ZELK_SAT) << zelk_last_error_message(env);
    // Both directions meet at 2 because y is fixed there. Max(x, y) cannot go below 2 and reaches
    // it with x = 1 or 2; min(x, y) cannot go above 2 and reaches it with x = 2 or 3.
    EXPECT_EQ(term_text(zelk_objective_value_term(env, o, ZELK_OPTIMUM, zelk_term{}, zelk_term{})), "2");
    std::set<std::string> listed;
    zelk_model_iterator it = zelk_create_model_iterator(env);
    ASSERT_FALSE(ZELK_ERROR_MODEL_ITERATOR(it)) << zelk_last_error_message(env);
    while (zelk_model_iterator_has_next(it) != 0) {
      zelk_term t{}, v{};
      ASSERT_EQ(zelk_model_iterator_next(it, &t, &v), 0);
      // The name is a buffer owned by the caller, so it is copied into the set and compared before
      // it is freed at the end of the loop body.
      char* name = zelk_decl_get_name(zelk_term_get_decl(t));
      listed.insert(name);
      if (c.callers_name != nullptr && std::string(name) == c.callers_name) {
        EXPECT_EQ(term_text(v), "7");
      }
      zelk_free(name);
    }
    zelk_destroy_model_iterator(it);
    // Comparing whole sets works both ways: an extra entry would be a constant of the solver's
    // showing through, and a missing one a caller's constant that was hidden.
    EXPECT_EQ(listed, callers);
    zelk_destroy_objective(env, o);
    zelk_destroy_env(env);
  }
}

TEST_F(CapiOpt, RefusalsAndTheirMessages) {
  zelk_term x = constant("x", Int());
  // Empty term lists are refused in two ways: max-min gives an error objective and an empty
  // message, min-max gives an error objective with a text. The messages are read right after each
  // call, before a later refusal can replace them.
  zelk_objective none = zelk_make_maxmin(env, 0, nullptr);
  EXPECT_TRUE(ZELK_ERROR_OBJECTIVE(none));
  EXPECT_EQ(last_error(), "");
  EXPECT_TRUE(ZELK_ERROR_OBJECTIVE(zelk_make_minmax(env, 0, nullptr)));
  EXPECT_EQ(last_error(), "minmax objective: empty list of terms");
  // A Bool term is a valid term but cannot be ordered, so the refusal is about its type and not
  // about an invalid handle.
  EXPECT_TRUE(ZELK_ERROR_OBJECTIVE(zelk_make_minimize(env, zelk_make_true(env))));
  EXPECT_EQ(last_error(), "unsupported objective type");
  // A zero-initialised handle stands for an objective that was never made. The call reports it by
  // -1, while the making functions report refusal through an error objective.
  EXPECT_EQ(zelk_assert_objective(env, zelk_objective{}), -1);
  EXPECT_EQ(last_error(), "invalid objective");
  // Priority 3 lies outside the accepted range, whereas 0 is accepted a few lines below. The
  // refused call leaves the environment usable, as the check after it shows.
  EXPECT_EQ(zelk_set_opt_priority(env, 3), -1);
  EXPECT_EQ(last_error(), "Invalid optimization priority");
  // Every strategy answers through its own engine.
  zelk_objective o = zelk_make_minimize(env, x);
  zelk_assert_formula(env, leq(num("0"), x));
  ASSERT_EQ(zelk_assert_objective(env, o), 0);
  ASSERT_EQ(zelk_set_opt_priority(env, 0), 0);
  EXPECT_EQ(zelk_solve(env), ZELK_SAT);
  capi_test::expect_model_satisfies_assertions(env);
  zelk_destroy_objective(env, o);
  {
    // The priority and the engine are given as options at creation here, so this case gets an
    // environment of its own beside the fixture's. Its terms are built from genv, not from env.
    zelk_config gcfg = zelk_create_config();
    zelk_set_option(gcfg, "model_generation", "true");
    zelk_set_option(gcfg, "opt.priority", "par");
    zelk_set_option(gcfg, "opt.par.engine", "gia");
    zelk_env genv = zelk_create_opt_env(gcfg);
    zelk_destroy_config(gcfg);
    zelk_term gx = zelk_make_constant(genv, zelk_declare_function(genv, "x", zelk_get_integer_type(genv)));
    zelk_assert_formula(genv, zelk_make_leq(genv, zelk_make_number(genv, "0"), gx));
    zelk_objective go = zelk_make_minimize(genv, gx);
    ASSERT_EQ(zelk_assert_objective(genv, go), 0);
    // The guided-improvement engine answers the single optimum, then the
    // end of the front.
    EXPECT_EQ(zelk_solve(genv), ZELK_SAT) << zelk_last_error_message(genv);
    EXPECT_EQ(term_text(zelk_get_model_value(genv, gx)), "0");
    // Here unsat does not mean that the assertions contradict each other: with a single objective
    // the front has one point, x = 0, and the second check reports that no further one exists.
    EXPECT_EQ(zelk_solve(genv), ZELK_UNSAT);
    zelk_destroy_objective(genv, go);
    zelk_destroy_env(genv);
  }

  // A plain environment has no objectives.
  zelk_config cfg = zelk_create_config();
  zelk_env plain = zelk_create_env(cfg);
  zelk_destroy_config(cfg);
  // The constant is made in the plain environment itself, so the refusal that follows can only
  // concern the kind of environment and not a term from elsewhere. The message is likewise read
  // from the plain environment.
  zelk_term px = zelk_make_constant(plain, zelk_declare_function(plain, "x", zelk_get_integer_type(plain)));
  EXPECT_TRUE(ZELK_ERROR_OBJECTIVE(zelk_make_minimize(plain, px)));
  EXPECT_EQ(std::string(zelk_last_error_message(plain)), "optimizing version of environment required");
  zelk_destroy_env(plain);
}

// Answers "stop" from the n-th poll on.
int stop_after(void* data) {
  // The counter is decremented in place, so it must outlive the checks that poll it. With a start
  // value of 0 the first poll already gives -1 and stops; with 3 the first three polls pass and
  // the fourth stops.
  int* left = static_cast<int*>(data);
  return --*left < 0 ? 1 : 0;
}

// The optimum is 100: x + y <= 50 makes y worth twice as much as x, so the best point is x = 0, y
// = 50. The interrupted runs before it must neither lose this optimum nor leave levels of their
// own on the stack.
TEST_F(CapiOpt, AnInterruptedOptimisationLeavesNoBacktrackPointBehind) {
  zelk_term x = constant("x", Int());
  zelk_term y = constant("y", Int());
  zelk_assert_formula(env, leq(num("0"), x));
  zelk_assert_formula(env, leq(x, num("1000")));
  zelk_assert_formula(env, leq(zelk_make_plus(env, x, y), num("50")));
  zelk_assert_formula(env, leq(num("0"), y));
  zelk_objective o = zelk_make_maximize(env, zelk_make_plus(env, x, zelk_make_times(env, num("2"), y)));
  ASSERT_EQ(zelk_assert_objective(env, o), 0);
  // One point of the caller's own makes the later count meaningful: it has to be exactly 1. A
  // count of 2 would be a level the optimiser left behind, and 0 would mean that it popped the
  // caller's.
  ASSERT_EQ(zelk_push_backtrack_point(env), 0);
  // Stopped at every depth of the run in turn, the environment comes back
  // to the caller's one backtrack point each time.
  for (int polls = 0; polls < 40; polls += 3) {
    int left = polls;
    zelk_set_termination_test(env, stop_after, &left);
    const zelk_result r = zelk_solve(env);
    if (r == ZELK_SAT) break;
    EXPECT_EQ(r, ZELK_UNKNOWN);
    EXPECT_EQ(zelk_num_backtrack_points(env), 1u) << polls;
  }
  // The callback is taken out before the final check, because the counter it points to was local
  // to the loop body.
  zelk_set_termination_test(env, nullptr, nullptr);
  ASSERT_EQ(zelk_solve(env), ZELK_SAT) << last_error();
  capi_test::expect_model_satisfies_assertions(env);
  EXPECT_EQ(zelk_objective_result(env, o), 3);
  EXPECT_EQ(text(zelk_objective_value_term(env, o, ZELK_OPTIMUM, zelk_term{}, zelk_term{})), "100");
  zelk_destroy_objective(env, o);
}

// "opt.soft_timeout" is stored and read by nothing: a stop asked for before
// the first solution ends the check either way, and the next check finds the
// optimum.
TEST(CapiOptSoftTimeout, TheOptionChangesNothing) {
  for (const char* soft : {"false", "true"}) {
    SCOPED_TRACE(soft);
    zelk_config cfg = zelk_create_config();
    zelk_set_option(cfg, "model_generation", "true");
    ASSERT_EQ(zelk_set_option(cfg, "opt.soft_timeout", soft), 0);
    zelk_env env = zelk_create_opt_env(cfg);
    zelk_destroy_config(cfg);
    zelk_term x = zelk_make_constant(env, zelk_declare_function(env, "x", zelk_get_integer_type(env)));
    zelk_assert_formula(env, zelk_make_leq(env, x, zelk_make_number(env, "7")));
    zelk_objective o = zelk_make_maximize(env, x);
    ASSERT_EQ(zelk_assert_objective(env, o), 0);
    // A budget of 0 stops at the first poll, before a first solution exists. That is the moment at
    // which a soft and a hard timeout could be told apart if the option had an effect.
    int left = 0;
    zelk_set_termination_test(env, stop_after, &left);
    EXPECT_EQ(zelk_solve(env), ZELK_UNKNOWN);
    zelk_set_termination_test(env, nullptr, nullptr);
    // The same environment is checked again without a callback: the interrupted check must leave
    // the assertion and the objective in place, so that x <= 7 still gives 7.
    ASSERT_EQ(zelk_solve(env), ZELK_SAT) << zelk_last_error_message(env);
    EXPECT_EQ(term_text(zelk_objective_value_term(env, o, ZELK_OPTIMUM, zelk_term{}, zelk_term{})),
              "7");
    zelk_destroy_objective(env, o);
    zelk_destroy_env(env);
  }
}

// Counts the calls through the data pointer and ignores the model it is handed. Returning 1 lets
// the enumeration go on, so the counter ends at the number of models found.
int count_models(zelk_term*, int, void* data) {
  ++*static_cast<int*>(data);
  return 1;
}

TEST_F(CapiOpt, AllSatEnumeratesTheModelsAtTheOptimum) {
  zelk_term x = constant("x", Int());
  zelk_term p = constant("p", zelk_get_bool_type(env));
  zelk_term q = constant("q", zelk_get_bool_type(env));
  zelk_assert_formula(env, leq(num("0"), x));
  zelk_assert_formula(env, leq(x, num("3")));
  // p forces x up to 2: at the minimum x = 0, p is false and q free.
  zelk_assert_formula(env, zelk_make_or(env, zelk_make_not(env, p), leq(num("2"), x)));
  zelk_objective o = zelk_make_minimize(env, x);
  ASSERT_EQ(zelk_assert_objective(env, o), 0);
  // Models are told apart by p and q alone. At x = 0 the clause (not p or 2 <= x) forces p to
  // false and q may be either, which gives exactly two; without the restriction to the optimum, x
  // = 2 would admit p as well.
  zelk_term important[] = {p, q};
  // The enumeration runs inside a backtrack point that is popped afterwards, so whatever it adds
  // to the environment goes with the pop.
  ASSERT_EQ(zelk_push_backtrack_point(env), 0);
  int models = 0;
  EXPECT_EQ(zelk_all_sat(env, important, 2, count_models, &models), 2) << last_error();
  EXPECT_EQ(models, 2);
  ASSERT_EQ(zelk_pop_backtrack_point(env), 0);
  // An optimisation that stays undecided is no enumeration of zero models.
  zelk_config cfg = zelk_create_config();
  zelk_set_option(cfg, "model_generation", "true");
  // With the solver switched off the optimisation cannot be decided. The enumeration must then
  // return -1, because 0 would claim that there are no models.
  zelk_set_option(cfg, "debug.solver_enabled", "false");
  zelk_env off = zelk_create_opt_env(cfg);
  zelk_destroy_config(cfg);
  zelk_term y = zelk_make_constant(off, zelk_declare_function(off, "y", zelk_get_integer_type(off)));
  zelk_term b = zelk_make_constant(off, zelk_declare_function(off, "b", zelk_get_bool_type(off)));
  zelk_objective oy = zelk_make_minimize(off, y);
  ASSERT_EQ(zelk_assert_objective(off, oy), 0);
  // The counter still holds 2 from the first enumeration, so it is reset before it can show that
  // the callback was not called.
  models = 0;
  EXPECT_EQ(zelk_all_sat(off, &b, 1, count_models, &models), -1);
  EXPECT_EQ(models, 0);
  zelk_destroy_objective(off, oy);
  zelk_destroy_env(off);
  zelk_destroy_objective(env, o);
}

// The fixture with model generation left unset; everything else is inherited.
class CapiOptNoModels : public CapiOpt {
 protected:
  CapiOptNoModels() : CapiOpt(false) {}
};

// Making and asserting the objective both succeed without model generation; the lack of it is
// reported by the check, which answers unknown and sets the message.
TEST_F(CapiOptNoModels, ACheckWithAnObjectiveNeedsModels) {
  zelk_term x = constant("x", Int());
  zelk_objective o = zelk_make_minimize(env, x);
  ASSERT_EQ(zelk_assert_objective(env, o), 0);
  EXPECT_EQ(zelk_solve(env), ZELK_UNKNOWN);
  EXPECT_EQ(last_error(), "optimizer: model generation must be enabled.");
  zelk_destroy_objective(env, o);
}

TEST_F(CapiOpt, IteratorAndPopFollowTheAssertedObjectives) {
  zelk_term x = constant("x", Int());
  zelk_objective a = zelk_make_minimize(env, x);
  zelk_objective b = zelk_make_maximize(env, x);
  ASSERT_EQ(zelk_assert_objective(env, a), 0);
  ASSERT_EQ(zelk_push_backtrack_point(env), 0);
  ASSERT_EQ(zelk_assert_objective(env, b), 0);
  // Walks a new iterator from the start on each call, so it sees the objectives asserted at that
  // moment. After the end it asks for the next one twice, to show that an exhausted iterator keeps
  // answering -1 rather than starting over.
  auto count = [&] {
    zelk_objective_iterator it = zelk_create_objective_iterator(env);
    int n = 0;
    zelk_objective o;
    while (zelk_objective_iterator_has_next(it)) {
      EXPECT_EQ(zelk_objective_iterator_next(it, &o), 0);
      ++n;
    }
    EXPECT_EQ(zelk_objective_iterator_next(it, &o), -1);
    EXPECT_EQ(zelk_objective_iterator_next(it, &o), -1);
    zelk_destroy_objective_iterator(it);
    return n;
  };
  EXPECT_EQ(count(), 2);
  // Objectives follow the assertion stack: b was asserted after the push and goes with the pop,
  // while a was asserted before it and stays, so the count falls from 2 to 1.
  ASSERT_EQ(zelk_pop_backtrack_point(env), 0);
  EXPECT_EQ(count(), 1);
  // The popped objective lives on in the caller's handle.
  EXPECT_EQ(zelk_objective_result(env, b), -1);
  // No check has run, so the search has no value for x and its range is still the whole line.
  EXPECT_EQ(stats(b), " (x unknown), range: [ (- oo), oo ]\n");
  zelk_destroy_objective(env, a);
  zelk_destroy_objective(env, b);
}

// A floating-point objective through the C interface: its optimum is a
// constant of its format, an infinity is reported as unbounded, and the
// model attains the optimum.
TEST_F(CapiOpt, FloatingPointObjectivesThroughTheInterface) {
  zelk_type f32 = zelk_get_fp_type(env, 8, 23);
  zelk_term x = constant("x", f32);
  // The number is given by its bit pattern, with 8 exponent and 23 fraction bits. 1069547520 is
  // 0x3FC00000: the biased exponent 127 means a factor of 1, and the top fraction bit adds one
  // half.
  zelk_term lo = zelk_make_fp_bits_number(env, "1069547520", 8, 23);  // 1.5
  // A floating-point comparison with NaN is false, so this assertion also keeps x from being NaN.
  // What remains is 1.5 and everything above it, with plus infinity included.
  ASSERT_EQ(zelk_assert_formula(env, zelk_make_fp_leq(env, lo, x)), 0);
  zelk_objective mini = zelk_make_minimize(env, x);
  zelk_objective maxi = zelk_make_maximize(env, x);
  ASSERT_EQ(zelk_assert_objective(env, mini), 0);
  ASSERT_EQ(zelk_assert_objective(env, maxi), 0);
  ASSERT_EQ(zelk_solve(env), ZELK_SAT) << last_error();
  EXPECT_EQ(zelk_objective_result(env, mini), 3);
  EXPECT_EQ(zelk_objective_result(env, maxi), 3);
  // Equal terms of one environment share a handle, so comparing the handles shows that the optimum
  // is the very constant lo, in the same format.
  EXPECT_EQ(zelk_objective_value_term(env, mini, ZELK_OPTIMUM, zelk_term{}, zelk_term{}).impl,
            lo.impl);
  EXPECT_EQ(zelk_objective_value_is_unbounded(env, mini, ZELK_OPTIMUM), 0);
  // Plus infinity is a value of the format and satisfies lo <= x, so the maximum is that infinity.
  // The result is still 3, as for the finite minimum.
  EXPECT_EQ(zelk_objective_value_is_plus_inf(env, maxi, ZELK_OPTIMUM), 1);
  ASSERT_EQ(zelk_load_objective_model(env, mini), 0);
  EXPECT_EQ(zelk_get_model_value(env, x).impl, lo.impl);
  zelk_destroy_objective(env, maxi);
  zelk_destroy_objective(env, mini);
}

// Each objective names the term it was made for, and its own model attains
// its optimum and satisfies every assertion.
TEST_F(CapiOpt, EachObjectiveKeepsItsTermAndTheModelOfItsOptimum) {
  zelk_term x = constant("x", Int());
  zelk_term y = constant("y", Int());
  // The bounds make the two optima lie at different points. The maximum of x + 2y is 22 at x = 2,
  // y = 10, where x + y <= 12 holds x down; the minimum of x - y is -10 at x = 0, y = 10.
  const zelk_term facts[] = {leq(num("0"), x), leq(x, num("10")), leq(num("0"), y),
                             leq(y, num("10")), leq(zelk_make_plus(env, x, y), num("12"))};
  for (zelk_term f : facts) ASSERT_EQ(zelk_assert_formula(env, f), 0);
  zelk_term two_y = zelk_make_times(env, num("2"), y);
  zelk_term up = zelk_make_plus(env, x, two_y);
  zelk_term minus_y = zelk_make_times(env, num("-1"), y);
  zelk_term down = zelk_make_plus(env, x, minus_y);
  zelk_objective high = zelk_make_maximize(env, up);
  zelk_objective low = zelk_make_minimize(env, down);
  // The objective hands back the term it was made from, as the same handle and not as a rewritten
  // form.
  EXPECT_TRUE(same(zelk_objective_get_term(env, high), up));
  EXPECT_TRUE(same(zelk_objective_get_term(env, low), down));
  // Before a check no search has a model.
  EXPECT_TRUE(ZELK_ERROR_MODEL(zelk_objective_get_model(env, high)));
  EXPECT_EQ(last_error(), "no model available");
  ASSERT_EQ(zelk_assert_objective(env, high), 0);
  ASSERT_EQ(zelk_assert_objective(env, low), 0);
  ASSERT_EQ(zelk_solve(env), ZELK_SAT) << last_error();
  capi_test::expect_model_satisfies_assertions(env);
  const struct {
    zelk_objective objective;
    const char* optimum;
  } cases[] = {{high, "22"}, {low, "-10"}};
  for (const auto& c : cases) {
    zelk_term term = zelk_objective_get_term(env, c.objective);
    zelk_term value = zelk_objective_value_term(env, c.objective, ZELK_OPTIMUM, zelk_term{},
                                                zelk_term{});
    EXPECT_EQ(text(value), c.optimum);
    zelk_model m = zelk_objective_get_model(env, c.objective);
    ASSERT_FALSE(ZELK_ERROR_MODEL(m)) << last_error();
    // The model must reach the optimum itself: its value of the objective's term has to be the
    // same term as the reported value. A model kept from the other objective's search would fail
    // here, as x = 2, y = 10 gives -8 for x - y and not -10.
    EXPECT_TRUE(same(zelk_model_eval(m, term), value)) << c.optimum;
    // The facts are evaluated in this objective's own model; the earlier check of the assertions
    // looked at the environment's current model.
    for (zelk_term f : facts) EXPECT_TRUE(same(zelk_model_eval(m, f), zelk_make_true(env)));
    zelk_destroy_model(m);
  }
  zelk_destroy_objective(env, low);
  zelk_destroy_objective(env, high);
}

// A shared optimising environment builds on the sibling's terms (one term
// manager: equal terms are one handle) but keeps assertions and objectives
// of its own.
TEST_F(CapiOpt, ASharedOptimisingEnvironmentUsesTheSiblingsTerms) {
  zelk_config cfg = zelk_create_config();
  zelk_set_option(cfg, "model_generation", "true");
  // The sibling is passed at creation, and it is what the terms are shared with. The configuration
  // is still the new environment's own, so model generation has to be asked for again.
  zelk_env shared = zelk_create_shared_opt_env(cfg, env);
  zelk_destroy_config(cfg);
  ASSERT_FALSE(ZELK_ERROR_ENV(shared));
  // The constant is declared in the fixture's environment and used in the other one without being
  // declared there, which works because both build on one term manager.
  zelk_term x = constant("x", Int());
  zelk_term seven = zelk_make_number(shared, "7");
  EXPECT_TRUE(same(seven, num("7")));
  zelk_term x_le_7 = zelk_make_leq(shared, x, seven);
  EXPECT_TRUE(same(x_le_7, leq(x, num("7"))));
  ASSERT_EQ(zelk_assert_formula(shared, x_le_7), 0);
  // The two bounds differ on purpose: if assertions were shared as the terms are, both maxima
  // would be 3 and the expected 7 would fail.
  ASSERT_EQ(zelk_assert_formula(env, leq(x, num("3"))), 0);
  zelk_objective in_shared = zelk_make_maximize(shared, x);
  zelk_objective in_env = zelk_make_maximize(env, x);
  EXPECT_TRUE(same(zelk_objective_get_term(shared, in_shared), x));
  ASSERT_EQ(zelk_assert_objective(shared, in_shared), 0);
  ASSERT_EQ(zelk_assert_objective(env, in_env), 0);
  ASSERT_EQ(zelk_solve(shared), ZELK_SAT) << zelk_last_error_message(shared);
  capi_test::expect_model_satisfies_assertions(shared);
  ASSERT_EQ(zelk_solve(env), ZELK_SAT) << last_error();
  capi_test::expect_model_satisfies_assertions(env);
  const struct {
    zelk_env where;
    zelk_objective objective;
    const char* optimum;
  } cases[] = {{shared, in_shared, "7"}, {env, in_env, "3"}};
  for (const auto& c : cases) {
    EXPECT_EQ(text(zelk_objective_value_term(c.where, c.objective, ZELK_OPTIMUM, zelk_term{},
                                             zelk_term{})),
              c.optimum);
    zelk_model m = zelk_objective_get_model(c.where, c.objective);
    ASSERT_FALSE(ZELK_ERROR_MODEL(m));
    EXPECT_EQ(text(zelk_model_eval(m, x)), c.optimum);
    zelk_destroy_model(m);
  }
  zelk_destroy_objective(shared, in_shared);
  zelk_destroy_objective(env, in_env);
  // The shared environment goes first, and the fixture's destructor then destroys the sibling it
  // was built on.
  zelk_destroy_env(shared);
}

// Enumerating models at the optimum needs one optimum per objective that
// is attained; loading an objective's model needs a solution.
TEST(CapiOptRefusals, AllSatAndModelLoadingRefuseWithTheirMessages) {
  struct Case {
    const char* name;
    // Asserts what the case needs; returns the objectives it made.
    std::vector<zelk_objective> (*setup)(zelk_env env, zelk_term x, zelk_term y);
    bool enumerate;  // zelk_all_sat, else a check and a model load
    const char* message;
  };
  const Case cases[] = {
      {"two objectives outside lexicographic mode",
       [](zelk_env e, zelk_term x, zelk_term) {
         zelk_assert_formula(e, zelk_make_leq(e, zelk_make_number(e, "0"), x));
         zelk_assert_formula(e, zelk_make_leq(e, x, zelk_make_number(e, "3")));
         return std::vector<zelk_objective>{zelk_make_minimize(e, x), zelk_make_maximize(e, x)};
       },
       true, "allsat: multiple objectives only supported in lexicographic optimization mode"},
      {"unbounded objective",
       [](zelk_env e, zelk_term x, zelk_term) {
         zelk_assert_formula(e, zelk_make_leq(e, x, zelk_make_number(e, "3")));
         return std::vector<zelk_objective>{zelk_make_minimize(e, x)};
       },
       true, "allsat: unbounded objectives not supported"},
      {"strict optimum",
       [](zelk_env e, zelk_term, zelk_term y) {
         // The assertion is y < 4 written as a negation, so the maximum is 4 - epsilon. No model
         // attains it, which is what the enumeration refuses.
         zelk_term four_le_y = zelk_make_leq(e, zelk_make_number(e, "4"), y);
         zelk_assert_formula(e, zelk_make_not(e, four_le_y));
         return std::vector<zelk_objective>{zelk_make_maximize(e, y)};
       },
       true, "allsat: strict-valued objectives not supported"},
      {"objective without a solution",
       [](zelk_env e, zelk_term x, zelk_term) {
         // x <= 0 and 1 <= x contradict each other, so the check answers unsat and no model can be
         // loaded from the objective.
         zelk_assert_formula(e, zelk_make_leq(e, x, zelk_make_number(e, "0")));
         zelk_assert_formula(e, zelk_make_leq(e, zelk_make_number(e, "1"), x));
         return std::vector<zelk_objective>{zelk_make_minimize(e, x)};
       },
       false, "load-objective-model: objective has no solution."},
  };
  for (const Case& c : cases) {
    zelk_config cfg = zelk_create_config();
    zelk_set_option(cfg, "model_generation", "true");
    zelk_env e = zelk_create_opt_env(cfg);
    zelk_destroy_config(cfg);
    zelk_term x = zelk_make_constant(e, zelk_declare_function(e, "x", zelk_get_integer_type(e)));
    zelk_term y = zelk_make_constant(e, zelk_declare_function(e, "y", zelk_get_rational_type(e)));
    // Nothing constrains p, so an enumeration that did run would call back at least once in a
    // satisfiable case. The -1 together with a count of 0 shows that the refusal comes before any
    // model is reported.
    zelk_term p = zelk_make_constant(e, zelk_declare_function(e, "p", zelk_get_bool_type(e)));
    const std::vector<zelk_objective> objectives = c.setup(e, x, y);
    for (zelk_objective o : objectives) ASSERT_EQ(zelk_assert_objective(e, o), 0) << c.name;
    if (c.enumerate) {
      int models = 0;
      EXPECT_EQ(zelk_all_sat(e, &p, 1, count_models, &models), -1) << c.name;
      EXPECT_EQ(models, 0) << c.name;
    } else {
      // Loading before any check, and after the check that found none.
      EXPECT_EQ(zelk_load_objective_model(e, objectives.front()), -1) << c.name;
      EXPECT_EQ(std::string(zelk_last_error_message(e)), c.message) << c.name;
      EXPECT_EQ(zelk_solve(e), ZELK_UNSAT) << c.name;
      // After the unsatisfiable check the result is 0, a search closed without a solution. That
      // differs from the -1 of an objective that has not been searched, yet loading a model is
      // refused with the same message in both states.
      EXPECT_EQ(zelk_objective_result(e, objectives.front()), 0) << c.name;
      EXPECT_EQ(zelk_load_objective_model(e, objectives.front()), -1) << c.name;
    }
    EXPECT_EQ(std::string(zelk_last_error_message(e)), c.message) << c.name;
    for (zelk_objective o : objectives) zelk_destroy_objective(e, o);
    zelk_destroy_env(e);
  }
}

// ---- Real objectives: the proved optimum is the value and the model's ----------

// sum(coeffs[i] * x_i) REL bound over Real x_i, REL one of <=, >=, =.
struct RealOptAtom {
  std::vector<int> coeffs;
  // 0 stands for <=, 1 for >= and 2 for =. The code that asserts an atom and the code that
  // evaluates it in a model each decode this number, so a change has to be made in both.
  int rel = 0;
  int bound = 0;
};

struct RealOptProblem {
  std::vector<RealOptAtom> atoms;  // besides -10 <= x_i <= 10
  std::vector<int> objective;
  bool maximize = false;
};

// Coefficient vectors are indexed up to this size, so hand-written rows need exactly this many
// coefficients, and an environment declares the constants x0 to x2 to match.
constexpr int kRealOptVars = 3;

// Draws a problem that depends on the generator's state alone. The numbers are taken by remainder
// rather than through a library distribution, whose results may differ between implementations, so
// a seed names the same problem on every platform. The order of the draws is part of that: moving
// one changes what each seed means.
RealOptProblem random_real_opt_problem(std::mt19937& rng) {
  RealOptProblem p;
  // The argument is an upper limit for the nonzero entries, not their number: an index can be
  // drawn twice, and the value, from -3 to 3, can be 0. For example the draws (1, 2), (1, 0) end
  // with all entries zero.
  auto coeffs = [&](int nonzero) {
    std::vector<int> c(kRealOptVars, 0);
    for (int k = 0; k < nonzero; ++k) {
      c[rng() % kRealOptVars] = static_cast<int>(rng() % 7) - 3;
    }
    return c;
  };
  const int n = static_cast<int>(rng() % 4);
  for (int k = 0; k < n; ++k) {
    RealOptAtom a;
    a.coeffs = coeffs(1 + static_cast<int>(rng() % 3));
    a.rel = static_cast<int>(rng() % 3);
    // Gives a bound from -10 to 10, the same range as the variables have.
    a.bound = static_cast<int>(rng() % 21) - 10;
    p.atoms.push_back(a);
  }
  // A single variable half the time: the simplex often has it in no row.
  p.objective = coeffs(rng() % 2 == 0 ? 1 : 3);
  // An objective that came out as all zeros would be a constant and test nothing, so it becomes
  // x0.
  if (p.objective == std::vector<int>(kRealOptVars, 0)) p.objective[0] = 1;
  p.maximize = rng() % 2 == 0;
  return p;
}

// Owns an environment with the Real constants x0 to x2 declared, either optimising or plain. The
// same problem can thus be asserted in both kinds, and the plain one serves as the referee for the
// optimiser's answer.
struct RealOptEnv {
  explicit RealOptEnv(bool optimising,
                      const std::vector<std::pair<const char*, const char*>>& options = {}) {
    zelk_config cfg = zelk_create_config();
    zelk_set_option(cfg, "model_generation", "true");
    // A fatal assertion cannot be used in a constructor, since it returns from the function with a
    // value-less return the framework does not allow there, so a refused option is recorded as a
    // failure and the construction goes on.
    for (const auto& [name, value] : options) EXPECT_EQ(zelk_set_option(cfg, name, value), 0);
    env = optimising ? zelk_create_opt_env(cfg) : zelk_create_env(cfg);
    zelk_destroy_config(cfg);
    for (int i = 0; i < kRealOptVars; ++i) {
      const std::string name = "x" + std::to_string(i);
      xs.push_back(zelk_make_constant(
          env, zelk_declare_function(env, name.c_str(), zelk_get_rational_type(env))));
    }
  }
  ~RealOptEnv() { zelk_destroy_env(env); }
  // The destructor destroys the environment, so a copy would destroy it a second time.
  RealOptEnv(const RealOptEnv&) = delete;
  RealOptEnv& operator=(const RealOptEnv&) = delete;

  zelk_term num(long n) { return zelk_make_int_number(env, static_cast<int>(n)); }
  // Builds the sum from 0 and skips zero coefficients; {2, 0, -1} becomes 0 + 2*x0 + (-1)*x2. When
  // all are zero the sum is the constant 0, and an atom such as 0 >= 3 makes the whole problem
  // unsatisfiable, one of the ways the random problems get an unsat answer.
  zelk_term sum(const std::vector<int>& coeffs) {
    zelk_term s = num(0);
    for (int i = 0; i < kRealOptVars; ++i) {
      if (coeffs[static_cast<std::size_t>(i)] != 0) {
        s = zelk_make_plus(env, s,
                           zelk_make_times(env, num(coeffs[static_cast<std::size_t>(i)]),
                                           xs[static_cast<std::size_t>(i)]));
      }
    }
    return s;
  }
  // The bounds from -10 to 10 and the non-strict relations enclose a closed, bounded region. A
  // satisfiable problem therefore has an optimum that is finite and attained, which lets the
  // checks read the value without an epsilon and demand that the model reaches it exactly.
  void assert_problem(const RealOptProblem& p) {
    for (zelk_term x : xs) {
      zelk_assert_formula(env, zelk_make_leq(env, num(-10), x));
      zelk_assert_formula(env, zelk_make_leq(env, x, num(10)));
    }
    for (const RealOptAtom& a : p.atoms) {
      const zelk_term s = sum(a.coeffs);
      const zelk_term b = num(a.bound);
      zelk_assert_formula(env, a.rel == 0   ? zelk_make_leq(env, s, b)
                               : a.rel == 1 ? zelk_make_leq(env, b, s)
                                            : zelk_make_equal(env, s, b));
    }
  }

  zelk_env env{};
  std::vector<zelk_term> xs;
};

// Evaluates the linear sum in exact rationals outside the solver, so an error in the solver's own
// evaluation cannot hide itself.
zelk::QNumber real_opt_value(const std::vector<int>& coeffs, const std::vector<zelk::QNumber>& xs) {
  zelk::QNumber s;
  for (int i = 0; i < kRealOptVars; ++i) {
    zelk::QNumber t(static_cast<long>(coeffs[static_cast<std::size_t>(i)]));
    t *= xs[static_cast<std::size_t>(i)];
    s += t;
  }
  return s;
}

// Solves the problem; when it is satisfiable, the value term of the optimum
// is the objective's value in the objective's model, that model satisfies
// every constraint (evaluated here from its values), and a fresh plain
// environment finds nothing better.
void check_real_optimum(const RealOptProblem& p,
                        const std::vector<std::pair<const char*, const char*>>& options,
                        const std::string& where) {
  RealOptEnv e(true, options);
  e.assert_problem(p);
  const zelk_term objective = e.sum(p.objective);
  zelk_objective o =
      p.maximize ? zelk_make_maximize(e.env, objective) : zelk_make_minimize(e.env, objective);
  ASSERT_EQ(zelk_assert_objective(e.env, o), 0) << where;
  const int r = zelk_solve(e.env);
  if (r == ZELK_UNSAT) {
    // An unsat answer is not taken on trust: a plain environment without any objective must refute
    // the same assertions.
    RealOptEnv plain(false);
    plain.assert_problem(p);
    EXPECT_EQ(zelk_solve(plain.env), ZELK_UNSAT) << where;
    zelk_destroy_objective(e.env, o);
    return;
  }
  ASSERT_EQ(r, ZELK_SAT) << where << zelk_last_error_message(e.env);
  EXPECT_EQ(zelk_objective_result(e.env, o), 3) << where;
  // The value is read without an epsilon term, since the optimum of a closed region is an ordinary
  // number. Passing it on as text keeps fractions such as 7/3 exact.
  const zelk::QNumber optimum = zelk::QNumber::from_str(
      term_text(zelk_objective_value_term(e.env, o, ZELK_OPTIMUM, zelk_term{}, zelk_term{})));
  zelk_model m = zelk_objective_get_model(e.env, o);
  ASSERT_FALSE(ZELK_ERROR_MODEL(m)) << where << zelk_last_error_message(e.env);
  std::vector<zelk::QNumber> xs;
  for (zelk_term x : e.xs) xs.push_back(zelk::QNumber::from_str(term_text(zelk_model_eval(m, x))));
  zelk_destroy_model(m);
  zelk_destroy_objective(e.env, o);
  const zelk::QNumber ten(10L);
  // Written with < alone: not x < -10 and not 10 < x is the same as -10 <= x <= 10. The relations
  // of the atoms below are turned round in the same way.
  for (const zelk::QNumber& x : xs) EXPECT_TRUE(!(x < ten.neg()) && !(ten < x)) << where;
  for (const RealOptAtom& a : p.atoms) {
    const zelk::QNumber s = real_opt_value(a.coeffs, xs);
    const zelk::QNumber b(static_cast<long>(a.bound));
    EXPECT_TRUE(a.rel == 0 ? !(b < s) : a.rel == 1 ? !(s < b) : s == b) << where;
  }
  // The reported value and the model must agree: this shows that the optimum is attained, and the
  // check that follows shows that nothing is better. Both are needed, since a value that is too
  // good would pass the second alone.
  EXPECT_EQ(real_opt_value(p.objective, xs), optimum) << where << optimum.to_str();
  RealOptEnv better(false);
  better.assert_problem(p);
  const zelk_term v = zelk_make_number(better.env, optimum.to_str().c_str());
  const zelk_term goal = better.sum(p.objective);
  // Asserts that the objective is strictly better than the optimum, for a maximum as not (goal <=
  // v), that is goal > v. Unsat then proves that no point of the region improves on it.
  zelk_assert_formula(better.env,
                      zelk_make_not(better.env, p.maximize ? zelk_make_leq(better.env, goal, v)
                                                           : zelk_make_leq(better.env, v, goal)));
  EXPECT_EQ(zelk_solve(better.env), ZELK_UNSAT) << where << optimum.to_str();
}

TEST(CapiOptReal, TheProvedOptimumIsTheValueAndTheModels) {
  // The optima the simplex reaches without moving the model: a variable in
  // no row, driven onto its bound.
  const RealOptProblem rows[] = {
      {{{{1, 0, 0}, 0, 2}}, {1, 0, 0}, true},                       // max x with x <= 2
      {{{{1, 0, 0}, 1, -3}, {{1, 0, 0}, 0, 5}}, {1, 0, 0}, false},  // min x, -3 <= x <= 5
      {{{{1, 1, 0}, 0, 2}}, {1, 1, 0}, true},                       // max x + y, x + y <= 2
  };
  int n = 0;
  // The rows carry no expected optimum; the check proves whatever value comes back. By hand they
  // are 2, -3 and 2. The index in the label tells which row failed.
  for (const RealOptProblem& p : rows) check_real_optimum(p, {}, "row " + std::to_string(n++));
  for (unsigned seed = 1; seed <= 200; ++seed) {
    // A new generator per seed makes each problem independent of the ones before it, so a failing
    // seed can be run by itself.
    std::mt19937 rng(seed);
    check_real_optimum(random_real_opt_problem(rng), {}, "seed " + std::to_string(seed));
  }
}

TEST(CapiOptReal, EveryEngineAndStrategyReportsTheProvedOptimum) {
  using Options = std::vector<std::pair<const char*, const char*>>;
  // Each entry is a full set of options for one run. None may be empty, because the label below
  // reads the last option; that last option is also the one that tells the entry from its
  // neighbours.
  const Options modes[] = {
      {{"opt.priority", "lex"}},    {{"opt.priority", "lex"}, {"opt.lex.engine", "ite"}},
      {{"opt.priority", "par"}},    {{"opt.priority", "par"}, {"opt.par.engine", "lex"}},
      {{"opt.box.engine", "full"}}, {{"opt.box.engine", "partial"}},
      {{"opt.strategy", "lin"}},    {{"opt.strategy", "ada"}},
  };
  // The seed runs on across the settings instead of starting again: lex gets 1000 to 1014, the
  // next one 1015 to 1029, and the eighth ends at 1119. Each setting thus sees other problems,
  // none of them from the 200 seeds of the previous test.
  unsigned seed = 1000;
  for (const Options& options : modes) {
    for (int k = 0; k < 15; ++k, ++seed) {
      std::mt19937 rng(seed);
      const std::string where = std::string(options.back().first) + "=" + options.back().second +
                                " seed " + std::to_string(seed);
      check_real_optimum(random_real_opt_problem(rng), options, where);
    }
  }
}

// ---- Objectives over mixed Int/Real and over products, every engine ------------

// A search that never ends is stopped (and the case failed) after this many
// polls of the termination test; every case needs far fewer.
constexpr long kScriptPollLimit = 400000;

int count_script_polls(void* data) {
  // Counts upwards, so the total is still there for the failure message. The first poll beyond the
  // limit asks for the stop; the check then ends without a satisfiable answer and the case fails
  // instead of hanging.
  long* polls = static_cast<long*>(data);
  return ++*polls > kScriptPollLimit ? 1 : 0;
}

struct ScriptOptCase {
  // The names declared here are used by the objective's text, so the script has to be parsed
  // first.
  const char* script;     // declarations and assertions
  const char* objective;  // the term optimised
  bool maximize;
  const char* kind;   // "finite", "strict", "unbounded" or "unsat"
  // Read for finite and strict cases alone, as an integer or a fraction such as -13/2. In the
  // other rows it is a mere sign: the direction of an unbounded optimum is checked from the
  // maximise flag.
  const char* value;  // the optimum, or the limit a strict one approaches
  // Whether the unified lexicographic engine, which improves on model values
  // alone, ends: not where models approach the optimum along a strict
  // branch before any attains it.
  bool uni_ends = true;
  // A second objective optimised beside it under box priority (the other
  // priorities see the first alone), and whether it is maximised.
  const char* beside = nullptr;
  bool beside_maximize = false;
};

// The rows, then seeded problems of bench/opt_families.py's mixed and
// nonlinear kinds with the answers z3 confirms: nothing better than a
// finite optimum, nothing at or beyond a strict one's limit, a value
// beyond 10^12 for an unbounded one.
const ScriptOptCase kScriptOptCases[] = {
    {"(declare-fun x0 () Real)(declare-fun i0 () Int)(assert (<= x0 (- 5)))"
     "(assert (<= 14 (+ x0 (* 2 i0))))",
     "(- i0 x0)", false, "finite", "15"},
    {"(declare-fun x0 () Real)(declare-fun i0 () Int)(assert (< x0 0))(assert (>= (+ x0 i0) 1))",
     "(- i0 x0)", false, "strict", "2"},
    {"(declare-fun x () Real)(declare-fun y () Real)(assert (<= x 3))(assert (= (* y y) 16))",
     "(+ x y)", false, "unbounded", "-"},
    {"(declare-fun x () Int)(declare-fun y () Int)(assert (<= x 3))(assert (= (* y y) 16))",
     "(+ x y)", false, "unbounded", "-"},
    {"(declare-fun x () Real)(declare-fun y () Real)(assert (<= x 4))(assert (>= x 4))"
     "(assert (= (* x y) (- 4)))",
     "(+ (* (- 1) x) (* 2 y))", true, "finite", "-6"},
    // Box optimisation one objective at a time met the step literals of a
    // popped backtrack point here (a use after free).
    {"(declare-fun x0 () Real)(declare-fun i0 () Int)(declare-fun i1 () Int)"
     "(declare-fun i2 () Int)(assert (< (- 6) x0))(assert (<= 4 i1))(assert (<= i1 10))"
     "(assert (<= i2 7))(assert (<= (+ (* 3 i1) i2 x0) (- 3)))"
     "(assert (or (= i1 0) (>= (+ (* 2 x0) i0) 4)))"
     "(assert (or (<= i2 (- 12)) (< (+ i0 (* (- 1) x0) (* 3 i1)) (- 12))))",
     "(+ (* 2 x0) (* (- 2) i1))", false, "strict", "-32"},
    {"(declare-fun x0 () Real)(declare-fun x1 () Real)(declare-fun i0 () Int)"
     "(declare-fun i1 () Int)(declare-fun i2 () Int)(assert (<= x0 15))(assert (< (- 4) x1))"
     "(assert (<= x1 4))(assert (<= 5 i0))(assert (<= i0 8))(assert (< (- 6) i1))"
     "(assert (<= i1 5))(assert (< i2 1))(assert (> (+ i0 (* (- 1) x0)) 11))"
     "(assert (<= (+ i0 x0 (* (- 2) i2)) 0))",
     "(+ (* 3 i1) (* (- 1) x0))", false, "finite", "-9", false},
    // Unit cube test: the objective took the rounding of the cube's point
    // with the infinitesimal left out, the model the rounding after the
    // infinitesimal got a number, another integer point (30, 15).
    {"(declare-fun x0 () Real)(declare-fun i0 () Int)(assert (<= 4 x0))(assert (< x0 12))"
     "(assert (< x0 11))(assert (< (+ (* (- 2) i0) x0) (- 8)))",
     "(* 3 i0)", false, "finite", "21"},
    {"(declare-fun x0 () Real)(declare-fun i0 () Int)(assert (<= 4 x0))(assert (< x0 12))"
     "(assert (< x0 11))(assert (< (+ (* (- 2) i0) x0) (- 8)))",
     "(+ (* (- 2) x0) (* 3 i0))", false, "strict", "7"},
    {"(declare-fun x0 () Real)(declare-fun x1 () Real)(declare-fun i0 () Int)(assert (< x0 7))"
     "(assert (< 1 x1))(assert (< x1 11))(assert (<= i0 3))"
     "(assert (>= (+ (* (- 2) x1) (* (- 3) i0)) 1))",
     "(* (- 3) i0)", false, "finite", "6"},
    // Box optimisation over one SAT search: the second objective's theory
    // optimum, left stored when a later model only approached its own
    // optimum, became a pivot worse than its realised bound; the pivot
    // failed with the linear cut it implies and its lasting clause cut away
    // the values near the first objective's limit, which then ended without
    // a model within 10^-6 of it.
    {"(declare-fun x0 () Real)(declare-fun i0 () Int)(declare-fun i1 () Int)(assert (<= 0 x0))"
     "(assert (< x0 11))(assert (< 6 i0))(assert (< i0 13))(assert (< i1 10))"
     "(assert (>= (+ (* (- 1) i1) x0 i0) 8))",
     "(+ (* (- 2) i1) (* (- 3) x0) (* 2 i0))", false, "strict", "-37", true,
     "(+ (* (- 2) x0) (* 2 i0))"},  // mixed seed 203602
    {"(declare-fun x0 () Real)(declare-fun i0 () Int)(declare-fun i1 () Int)(assert (< 4 x0))"
     "(assert (<= x0 8))(assert (<= i1 (- 5)))(assert (<= (+ (* 2 i0) (* 2 x0) (* (- 3) i1)) 7))"
     "(assert (>= (+ i1 (* (- 1) i0) (* (- 2) x0)) (- 10)))"
     "(assert (<= (+ (* 3 i0) (* 3 x0) (* 2 i1)) (- 8)))",
     "(+ (* (- 3) x0) i1 i0)", true, "strict", "-26", true, "x0"},  // mixed seed 206945
    {"(declare-fun x0 () Real)(declare-fun i0 () Int)(declare-fun i1 () Int)(declare-fun i2 () Int)"
     "(assert (< 4 x0))(assert (< x0 6))(assert (< i0 (- 5)))(assert (<= (- 1) i1))"
     "(assert (< (- 9) i2))(assert (< i2 0))(assert (>= (+ (* 3 i1) (* (- 1) x0) (* (- 1) i2)) 8))",
     "(+ (* 2 i1) (* 2 x0) (* 2 i2))", false, "strict", "-4", true, "(* (- 1) x0)",
     true},  // mixed seed 207621
      {"(declare-fun x0 () Real)(declare-fun x1 () Real)(declare-fun i0 () Int)(declare-fun i1 () Int)(assert (<= (- 5) x0))(assert (< (- 10) x1))(assert (<= (- 6) i0))(assert (< i0 3))(assert (< i1 11))(assert (or (>= (+ (* 3 i1) (* (- 2) x1) (* (- 2) i0)) 5) (>= (+ (* (- 3) i1) (* (- 3) i0)) 9)))(assert (= (+ (* (- 3) i0) (* (- 1) x1)) (- 12)))(assert (> i1 7))(assert (= (+ (* (- 3) x1) (* (- 2) x0) (* 3 i1)) 12))", "(* 3 i0)", true, "finite", "6"},  // mixed seed 3
      {"(declare-fun x0 () Real)(declare-fun x1 () Real)(declare-fun x2 () Real)(declare-fun i0 () Int)(declare-fun i1 () Int)(assert (<= (- 9) x0))(assert (< x0 (- 3)))(assert (<= 2 x1))(assert (<= 6 x2))(assert (< (- 5) i0))(assert (<= i0 5))(assert (>= (+ (* (- 1) x0) x1) 2))(assert (<= (+ x2 (* 3 x0)) 8))(assert (or (> i1 9) (< (* (- 1) x1) (- 9))))(assert (= (+ (* 3 i0) (* 3 x1)) 12))", "(+ (* 2 i1) (* 2 x0) (* 3 i0))", false, "finite", "-10"},  // mixed seed 22
      {"(declare-fun x0 () Real)(declare-fun i0 () Int)(declare-fun i1 () Int)(assert (<= x0 4))(assert (<= 5 i0))(assert (< (- 7) i1))(assert (<= (+ i1 (* (- 1) i0)) 8))(assert (<= (+ i1 x0 (* (- 2) i0)) (- 12)))(assert (or (< (* (- 3) i1) (- 7)) (>= (+ (* (- 2) x0) (* 3 i0) (* (- 2) i1)) (- 3))))(assert (<= (+ (* 3 x0) (* (- 1) i0)) 8))", "(+ i0 (* (- 1) x0))", false, "finite", "1"},  // mixed seed 24
      {"(declare-fun x0 () Real)(declare-fun x1 () Real)(declare-fun x2 () Real)(declare-fun i0 () Int)(declare-fun i1 () Int)(assert (< 0 x0))(assert (<= x0 9))(assert (< (- 4) x1))(assert (<= (- 7) x2))(assert (<= x2 2))(assert (< (- 9) i1))(assert (or (= (+ i1 (* (- 2) x0)) 10) (<= (* 2 x1) (- 9))))(assert (<= (* 2 x0) 7))", "(* 3 x2)", true, "finite", "6"},  // mixed seed 27
      {"(declare-fun x0 () Real)(declare-fun i0 () Int)(declare-fun i1 () Int)(declare-fun i2 () Int)(assert (< 1 x0))(assert (<= i1 (- 3)))(assert (<= 3 i2))(assert (< i2 15))(assert (<= (+ i2 i0) (- 12)))", "(+ (* (- 1) i0) (* 3 x0))", false, "strict", "18"},  // mixed seed 14
      {"(declare-fun x0 () Real)(declare-fun x1 () Real)(declare-fun i0 () Int)(declare-fun i1 () Int)(declare-fun i2 () Int)(assert (<= (- 9) x0))(assert (<= x0 (- 8)))(assert (< x1 7))(assert (< i0 11))(assert (< (- 10) i1))(assert (< i1 (- 6)))(assert (< i2 (- 2)))(assert (< (* 3 i0) (- 2)))(assert (or (<= (+ (* (- 3) x1) x0) (- 1)) (>= x1 8)))(assert (<= (+ (* 3 i0) (* (- 1) i1) i2) 2))(assert (<= (* 2 i1) (- 1)))", "(+ (* 3 x1) (* (- 2) i1))", true, "strict", "39"},  // mixed seed 15
      {"(declare-fun x0 () Real)(declare-fun x1 () Real)(declare-fun i0 () Int)(assert (< 1 x0))(assert (<= x0 2))(assert (< (- 8) x1))(assert (<= i0 2))(assert (or (>= (+ i0 x1 (* (- 3) x0)) (- 4)) (> (+ (* (- 1) x0) (* (- 3) x1)) 1)))(assert (> (+ (* (- 1) i0) x0 (* (- 2) x1)) 12))(assert (<= (+ x1 (* (- 3) i0) x0) (- 5)))", "(+ x1 i0 (* (- 2) x0))", true, "strict", "-13/2"},  // mixed seed 33
      {"(declare-fun x0 () Real)(declare-fun x1 () Real)(declare-fun x2 () Real)(declare-fun i0 () Int)(assert (<= x0 1))(assert (< x2 7))(assert (< 3 i0))(assert (< i0 7))(assert (or (>= (+ (* (- 3) x1) (* (- 3) x2) x0) 5) (= (+ (* (- 1) x0) i0 x2) (- 11))))(assert (<= (+ (* 2 x1) (* (- 2) i0)) 9))(assert (< (+ x0 x1 (* (- 3) i0)) (- 9)))", "(+ i0 (* 2 x1) x2)", true, "strict", "43/3"},  // mixed seed 37
      {"(declare-fun x0 () Real)(declare-fun x1 () Real)(declare-fun x2 () Real)(declare-fun i0 () Int)(declare-fun i1 () Int)(declare-fun i2 () Int)(assert (<= x0 (- 3)))(assert (< (- 1) i0))(assert (< i0 10))(assert (< i1 15))(assert (< (- 9) i2))(assert (< i2 2))(assert (= (* (- 2) x2) (- 4)))(assert (or (= (* 3 i1) 11) (<= (* (- 2) x0) 9)))", "(+ (* (- 2) x1) i1)", false, "unbounded", "-"},  // mixed seed 1
      {"(declare-fun x0 () Real)(declare-fun i0 () Int)(declare-fun i1 () Int)(declare-fun i2 () Int)(assert (< i0 9))(assert (<= (+ (* 2 i0) (* 2 x0) (* (- 2) i2)) (- 10)))(assert (<= (+ (* 3 i2) (* (- 1) i1)) 11))", "(+ (* (- 2) i2) (* (- 2) i1) (* (- 3) x0))", false, "unbounded", "-"},  // mixed seed 2
      {"(declare-fun x0 () Real)(declare-fun x1 () Real)(declare-fun i0 () Int)(assert (< (- 5) x0))(assert (<= (* 3 x1) 9))", "(* (- 3) i0)", true, "unbounded", "+"},  // mixed seed 4
      {"(declare-fun x0 () Real)(declare-fun x1 () Real)(declare-fun i0 () Int)(declare-fun i1 () Int)(declare-fun i2 () Int)(assert (<= (- 5) x0))(assert (<= x0 4))(assert (<= x1 (- 1)))(assert (<= i0 15))(assert (<= (- 8) i1))(assert (<= 3 i2))(assert (<= i2 4))(assert (or (<= (* 3 x0) 2) (>= (+ (* (- 3) i0) i1 (* 3 x1)) (- 3))))(assert (> (* 3 i1) 4))", "(* 2 i0)", false, "unbounded", "-"},  // mixed seed 10
      {"(declare-fun x0 () Real)(declare-fun i0 () Int)(assert (<= (- 5) x0))(assert (< 0 i0))(assert (>= i0 11))(assert (or (>= i0 (- 7)) (> (+ (* (- 3) i0) x0) (- 7))))(assert (> (+ (* (- 1) x0) (* (- 3) i0)) 7))", "(+ (* (- 2) i0) (* 3 x0))", true, "unsat", "-"},  // mixed seed 0
      {"(declare-fun x0 () Real)(declare-fun x1 () Real)(declare-fun x2 () Real)(declare-fun i0 () Int)(declare-fun i1 () Int)(declare-fun i2 () Int)(assert (<= (- 5) x0))(assert (< x1 8))(assert (< x2 3))(assert (< i0 (- 5)))(assert (<= (- 4) i1))(assert (<= (- 6) i2))(assert (= i1 (- 10)))(assert (< (* 3 x2) (- 1)))(assert (> (+ (* (- 3) i2) (* (- 1) x1)) (- 9)))", "(+ (* (- 3) x0) i0 (* (- 1) x2))", false, "unsat", "-"},  // mixed seed 5
      {"(declare-fun x0 () Real)(declare-fun x1 () Real)(declare-fun i0 () Int)(declare-fun i1 () Int)(declare-fun i2 () Int)(assert (< 1 x0))(assert (< x1 (- 9)))(assert (< (- 2) i0))(assert (<= i1 16))(assert (< i2 (- 4)))(assert (or (< (* 3 i2) 3) (>= (+ (* 2 x0) (* (- 1) i1) (* 2 i2)) (- 10))))(assert (<= (* 3 i2) (- 4)))(assert (<= (* (- 1) i2) 3))", "(+ x1 (* (- 1) i1) (* 3 i0))", false, "unsat", "-"},  // mixed seed 6
      {"(declare-fun x0 () Real)(declare-fun x1 () Real)(declare-fun i0 () Int)(declare-fun i1 () Int)(declare-fun i2 () Int)(assert (< (- 3) x0))(assert (< x0 8))(assert (<= x1 12))(assert (< i0 (- 8)))(assert (<= 0 i1))(assert (<= i1 1))(assert (> (+ (* (- 3) i1) (* (- 2) x0) i0) 2))(assert (<= (* (- 3) x1) (- 7)))", "(+ (* (- 1) i0) i2 (* (- 1) i1))", false, "unsat", "-"},  // mixed seed 7
      {"(declare-fun x () Real)(declare-fun y () Real)(assert (>= y 0))(assert (= x (- 2)))(assert (<= (* x y) 6))(assert (= (* y y) 16))", "(+ (* 3 x) (* (- 3) y))", false, "finite", "-18"},  // nonlinear seed 14
      {"(declare-fun x () Real)(declare-fun y () Real)(assert (> y (- 1)))(assert (> x (- 5)))(assert (>= y (- 6)))(assert (= (* x x) 9))(assert (= (* y y) 9))", "(* (- 3) y)", false, "finite", "-9"},  // nonlinear seed 23
      {"(declare-fun x () Int)(declare-fun y () Int)(assert (<= y 6))(assert (= x (- 1)))(assert (<= (* x y) (- 3)))(assert (<= (* x x) 16))(assert (<= (+ x (* (- 1) y)) (- 5)))", "(+ (* 2 x) (* (- 1) y))", false, "finite", "-8"},  // nonlinear seed 29
      {"(declare-fun x () Int)(declare-fun y () Int)(assert (>= x 4))(assert (>= y 0))(assert (<= x 5))(assert (= (* x x) 16))", "(* x y)", false, "finite", "0"},  // nonlinear seed 31
      {"(declare-fun x () Int)(declare-fun y () Int)(declare-fun z () Int)(assert (>= z 6))(assert (> y (- 3)))(assert (> z 0))(assert (= (* y y) 0))", "(* y x)", true, "finite", "0"},  // nonlinear seed 38
      {"(declare-fun x () Real)(declare-fun y () Real)(declare-fun z () Real)(assert (< y 1))(assert (> z (- 4)))(assert (= (* y y) 4))", "(* y z)", true, "strict", "8"},  // nonlinear seed 45
      {"(declare-fun x () Real)(declare-fun y () Real)(assert (< y 6))(assert (= x (- 2)))(assert (<= (* x y) 3))", "(* x y)", false, "strict", "-12"},  // nonlinear seed 50
      {"(declare-fun x () Real)(declare-fun y () Real)(declare-fun z () Real)(assert (> z 6))(assert (> z (- 3)))(assert (<= (* x x) 4))(assert (= x (- 2)))(assert (= (* x y) 6))(assert (<= x 2))", "z", false, "strict", "6"},  // nonlinear seed 147
      {"(declare-fun x () Real)(declare-fun y () Real)(declare-fun z () Real)(assert (> y (- 1)))(assert (> x (- 2)))(assert (= z 3))(assert (>= (* z x) 1))", "(+ y (* 2 x) z)", false, "strict", "8/3"},  // nonlinear seed 241
      {"(declare-fun x () Real)(declare-fun y () Real)(declare-fun z () Real)(assert (> x (- 2)))(assert (<= x 6))(assert (= (* y y) 1))", "(+ (* 3 x) (* (- 2) y))", false, "strict", "-8"},  // nonlinear seed 287
      {"(declare-fun x () Int)(declare-fun y () Int)(assert (>= y (- 3)))(assert (>= (* y y) 4))(assert (= (* y y) 16))", "(+ (* 2 x) (* 3 y))", false, "unbounded", "-"},  // nonlinear seed 4
      {"(declare-fun x () Int)(declare-fun y () Int)(declare-fun z () Int)(assert (<= x 6))(assert (= z (- 1)))(assert (>= (* z y) (- 3)))", "(+ (* 3 z) y)", false, "unbounded", "-"},  // nonlinear seed 5
      {"(declare-fun x () Int)(declare-fun y () Int)(declare-fun z () Int)(assert (< y 4))(assert (<= x 5))(assert (= (* y y) 9))(assert (= (* z z) 0))", "(* (- 2) x)", true, "unbounded", "+"},  // nonlinear seed 7
      {"(declare-fun x () Int)(declare-fun y () Int)(declare-fun z () Int)(assert (> x (- 6)))(assert (<= (* x x) 16))(assert (= (* x x) 0))", "(+ (* 3 y) (* 2 z))", true, "unbounded", "+"},  // nonlinear seed 9
      {"(declare-fun x () Real)(declare-fun y () Real)(declare-fun z () Real)(assert (<= z 5))(assert (= y 2))(assert (<= (* y x) 4))(assert (= (* z z) 16))", "(+ (* (- 1) x) y)", true, "unbounded", "+"},  // nonlinear seed 10
      {"(declare-fun x () Real)(declare-fun y () Real)(declare-fun z () Real)(assert (> y 0))(assert (>= y (- 5)))(assert (< x 2))(assert (= (* y y) 1))(assert (= y 3))(assert (<= (* y x) (- 5)))", "(+ (* 2 y) x)", false, "unsat", "-"},  // nonlinear seed 0
      {"(declare-fun x () Real)(declare-fun y () Real)(declare-fun z () Real)(assert (<= y (- 4)))(assert (> y (- 3)))(assert (= (* x x) 1))", "(+ (* 2 y) (* 2 x))", false, "unsat", "-"},  // nonlinear seed 1
      {"(declare-fun x () Int)(declare-fun y () Int)(assert (< x (- 5)))(assert (< x (- 1)))(assert (> x (- 1)))(assert (>= (* x x) 0))", "(+ (* (- 2) x) (* (- 3) y))", false, "unsat", "-"},  // nonlinear seed 2
      {"(declare-fun x () Int)(declare-fun y () Int)(declare-fun z () Int)(assert (> z 5))(assert (>= x (- 1)))(assert (< z 3))(assert (<= (* y y) 4))(assert (<= (+ (* (- 1) x) (* (- 2) y)) 6))", "(* (- 1) y)", false, "unsat", "-"},  // nonlinear seed 3
      {"(declare-fun x () Int)(declare-fun y () Int)(declare-fun z () Int)(assert (<= y (- 3)))(assert (<= x 3))(assert (= y 3))(assert (<= (* y z) (- 1)))(assert (= y (- 1)))(assert (= (* y x) (- 6)))(assert (<= (+ (* (- 2) x) (* 3 z)) (- 6)))", "(+ (* (- 3) x) (* (- 2) y) (* (- 1) z))", true, "unsat", "-"},  // nonlinear seed 6
};

// Goes through the printed form to an exact rational, so the term has to be a number already, as a
// model value or an optimum without a symbolic epsilon is.
zelk::QNumber script_number(zelk_term t) { return zelk::QNumber::from_str(term_text(t)); }

void check_script_case(const ScriptOptCase& c,
                       const std::vector<std::pair<const char*, const char*>>& options) {
  zelk_config cfg = zelk_create_config();
  zelk_set_option(cfg, "model_generation", "true");
  for (const auto& [name, value] : options) ASSERT_EQ(zelk_set_option(cfg, name, value), 0);
  zelk_env env = zelk_create_opt_env(cfg);
  zelk_destroy_config(cfg);
  long polls = 0;
  // The counter lives until the end of this function, longer than the check that polls it.
  zelk_set_termination_test(env, count_script_polls, &polls);
  // Parsing gives one term for the script's assertions and declares its symbols, but asserts
  // nothing in the environment; that is done separately below. Keeping the term allows the whole
  // script to be evaluated in the objective's model later.
  const zelk_term script = zelk_from_smtlib2(env, c.script);
  ASSERT_FALSE(ZELK_ERROR_TERM(script)) << zelk_last_error_message(env);
  const zelk_term t = zelk_from_string(env, c.objective);
  ASSERT_FALSE(ZELK_ERROR_TERM(t)) << zelk_last_error_message(env);
  zelk_assert_formula(env, script);
  zelk_objective o = c.maximize ? zelk_make_maximize(env, t) : zelk_make_minimize(env, t);
  ASSERT_EQ(zelk_assert_objective(env, o), 0);
  zelk_objective second{};
  bool box = true;
  // Box priority is what holds when no option names a priority, so one such option is enough to
  // leave the second objective out. With another priority the two would interact and the expected
  // value of the first would no longer have to hold.
  for (const auto& option : options) box = box && std::string(option.first) != "opt.priority";
  if (c.beside != nullptr && box) {
    const zelk_term b = zelk_from_string(env, c.beside);
    ASSERT_FALSE(ZELK_ERROR_TERM(b)) << zelk_last_error_message(env);
    second = c.beside_maximize ? zelk_make_maximize(env, b) : zelk_make_minimize(env, b);
    ASSERT_EQ(zelk_assert_objective(env, second), 0);
  }
  const int r = zelk_solve(env);
  const std::string kind = c.kind;
  if (kind == "unsat") {
    EXPECT_EQ(r, ZELK_UNSAT) << zelk_last_error_message(env);
  } else {
    ASSERT_EQ(r, ZELK_SAT) << zelk_last_error_message(env) << " after " << polls << " polls";
    ASSERT_EQ(zelk_objective_result(env, o), 3);
    // The query answers 1 or 0 on success, and these compare equal to true and false. An error
    // answer of -1 would equal neither, so it fails for every kind.
    EXPECT_EQ(zelk_objective_value_is_unbounded(env, o, ZELK_OPTIMUM), kind == "unbounded");
    EXPECT_EQ(zelk_objective_value_is_strict(env, o, ZELK_OPTIMUM), kind == "strict");
    zelk_model m = zelk_objective_get_model(env, o);
    ASSERT_FALSE(ZELK_ERROR_MODEL(m)) << zelk_last_error_message(env);
    // The script is one conjunction, so a single evaluation to true covers all its assertions in
    // the model that belongs to this objective.
    EXPECT_EQ(zelk_model_eval(m, script).impl, zelk_make_true(env).impl);
    const zelk::QNumber got = script_number(zelk_model_eval(m, t));
    zelk_destroy_model(m);
    // A number cannot be infinite in a model, so for an unbounded objective the model has to show
    // a value at least this far out: 10^9 or more for a maximum, -10^9 or less for a minimum.
    const zelk::QNumber inf(1000000000L);
    if (kind == "unbounded") {
      EXPECT_EQ(zelk_objective_value_is_plus_inf(env, o, ZELK_OPTIMUM), c.maximize ? 1 : 0);
      EXPECT_TRUE(c.maximize ? !(got < inf) : !(inf.neg() < got)) << got.to_str();
    } else {
      // A zero epsilon gives the limit of a strict optimum.
      const zelk::QNumber v = script_number(
          zelk_objective_value_term(env, o, ZELK_OPTIMUM, zelk_term{}, zelk_make_number(env, "0")));
      EXPECT_EQ(v, zelk::QNumber::from_str(c.value)) << v.to_str();
      if (kind == "finite") {
        EXPECT_EQ(got, v) << got.to_str();
      } else {
        // The values of a strict maximum lie below the limit, so its epsilon counts as -1; those
        // of a strict minimum lie above it, which gives 1.
        EXPECT_EQ(zelk_objective_value_get_epsilon(env, o, ZELK_OPTIMUM), c.maximize ? -1 : 1);
        // The distance from the model's value to the limit, taken so that it is positive on the
        // allowed side. For a minimum with limit 2, a model value of 2.0000005 gives 0.0000005 and
        // passes. A gap of 0 fails, as the limit would then be attained, and so does one above one
        // millionth.
        zelk::QNumber gap = c.maximize ? v : got;
        gap -= c.maximize ? got : v;
        EXPECT_TRUE(zelk::QNumber(0) < gap && !(zelk::QNumber(1, 1000000) < gap)) << got.to_str();
      }
    }
  }
  // The handle stays null when no second objective was made, and then there is nothing to destroy.
  if (second.impl != nullptr) zelk_destroy_objective(env, second);
  zelk_destroy_objective(env, o);
  zelk_destroy_env(env);
}

TEST(CapiOptScripts, MixedAndProductObjectivesEndRightInEveryEngine) {
  using Options = std::vector<std::pair<const char*, const char*>>;
  // The empty entry runs with the options left as they are by default. The order of the two
  // options in an entry matters to the test for the unified engine below, which looks at the
  // second one.
  const Options modes[] = {
      {},
      {{"opt.strategy", "lin"}},
      {{"opt.strategy", "ada"}},
      {{"opt.box.engine", "full"}},
      {{"opt.box.engine", "partial"}},
      {{"opt.priority", "lex"}},
      {{"opt.priority", "lex"}, {"opt.lex.engine", "uni"}},
      {{"opt.priority", "par"}},
      {{"opt.priority", "par"}, {"opt.par.engine", "gia"}},
  };
  for (const Options& options : modes) {
    for (const ScriptOptCase& c : kScriptOptCases) {
      // The unified lexicographic engine improves on model values alone:
      // it reaches only optima that a model attains.
      const bool uni = options.size() == 2 && std::string(options[1].second) == "uni";
      // Under this engine the strict and unbounded rows are left out, and so are finite ones
      // marked as not ending. The unsatisfiable rows stay in, since no improvement step is needed
      // there.
      if (uni && ((std::string(c.kind) != "finite" && std::string(c.kind) != "unsat") || !c.uni_ends))
        continue;
      std::string where = std::string(c.script) + " " + (c.maximize ? "max " : "min ") + c.objective;
      for (const auto& [name, value] : options) where += std::string(" ") + name + "=" + value;
      SCOPED_TRACE(where);
      // A fatal failure returns from the called function alone, so the remaining cases and
      // settings still run. The trace set above names the script, the objective and the options.
      check_script_case(c, options);
    }
  }
}

// Box optimisation over one SAT search: a binary step of an objective whose
// unbounded optimum no model has realised yet made its pivot cut imply its
// linear cut (beyond the infinity value) for good, and the other objective
// lost every value short of it.
TEST(CapiOptScripts, AnUnrealisedInfiniteOptimumTakesNoBinaryStep) {
  // i is an unbounded Int, so x can grow as long as i falls: x = 100 goes with i = -81. That makes
  // the maximum of x, of 3x and of x - i infinite, while x > 6.5 holds -x below -13/2.
  const char* script = "(declare-fun x () Real)(declare-fun i () Int)(assert (> x 6.5))"
                       "(assert (< (+ i x) 20))";
  for (const char* first : {"x", "(* 3 x)", "(- x i)"}) {
    SCOPED_TRACE(first);
    zelk_config cfg = zelk_create_config();
    zelk_set_option(cfg, "model_generation", "true");
    zelk_env env = zelk_create_opt_env(cfg);
    zelk_destroy_config(cfg);
    long polls = 0;
    zelk_set_termination_test(env, count_script_polls, &polls);
    zelk_assert_formula(env, zelk_from_smtlib2(env, script));
    zelk_objective a = zelk_make_maximize(env, zelk_from_string(env, first));
    // The second objective pulls x the other way, down to its bound. Its values near -13/2 are the
    // ones lost if the first objective's cut becomes permanent.
    zelk_objective b = zelk_make_maximize(env, zelk_from_string(env, "(- x)"));
    zelk_assert_objective(env, a);
    zelk_assert_objective(env, b);
    ASSERT_EQ(zelk_solve(env), ZELK_SAT) << zelk_last_error_message(env);
    EXPECT_EQ(zelk_objective_value_is_plus_inf(env, a, ZELK_OPTIMUM), 1);
    EXPECT_EQ(zelk_objective_result(env, b), 3);
    EXPECT_EQ(zelk_objective_value_is_strict(env, b, ZELK_OPTIMUM), 1);
    // An epsilon of 0 gives the limit itself. The strictness checked just before says that -13/2
    // is approached and not attained, in line with x > 6.5.
    EXPECT_EQ(term_text(zelk_objective_value_term(env, b, ZELK_OPTIMUM, zelk_term{},
                                                  zelk_make_number(env, "0"))),
              "-13/2");
    zelk_destroy_objective(env, a);
    zelk_destroy_objective(env, b);
    zelk_destroy_env(env);
  }
}

// Contradictory assertions answer unsat on every check with every objective
// closed as unsatisfiable, also once the environment knows them contradictory
// from the check before (its SAT engine then answers before the loop that
// closes the searches would run), under every priority and engine; the
// unified lexicographic engine leaves its searches unstarted, every time.
TEST(CapiOptRepeated, ContradictoryAssertionsCloseEveryObjectiveOnEveryCheck) {
  struct Setting {
    std::vector<std::pair<const char*, const char*>> options;
    // The result expected of both objectives after each check: 0 for a search closed as
    // unsatisfiable, -1 for one that was not started.
    int result;
  };
  const Setting settings[] = {
      {{}, 0},
      {{{"opt.box.engine", "full"}}, 0},
      {{{"opt.box.engine", "partial"}}, 0},
      {{{"opt.priority", "lex"}}, 0},
      {{{"opt.priority", "lex"}, {"opt.lex.engine", "uni"}}, -1},
      {{{"opt.priority", "par"}}, 0},
      {{{"opt.priority", "par"}, {"opt.par.engine", "gia"}}, 0},
  };
  for (const Setting& setting : settings) {
    const auto& options = setting.options;
    std::string where;
    for (const auto& [name, value] : options) where += std::string(name) + "=" + value + " ";
    SCOPED_TRACE(where);
    zelk_config cfg = zelk_create_config();
    zelk_set_option(cfg, "model_generation", "true");
    for (const auto& [name, value] : options) ASSERT_EQ(zelk_set_option(cfg, name, value), 0);
    zelk_env env = zelk_create_opt_env(cfg);
    zelk_destroy_config(cfg);
    // The two assertions demand r0 <= -4 and r0 >= 4. Nothing mentions r4 beyond its declaration,
    // so maximising it would be unbounded if the contradiction were missed, and its search must be
    // closed like that of r0.
    ASSERT_EQ(zelk_assert_formula(env, zelk_from_smtlib2(env,
                                                         "(declare-fun r0 () Real)(declare-fun r4 () Real)"
                                                         "(assert (>= (* (- 1.0) r0) 4.0))(assert (>= r0 4.0))")),
              0);
    zelk_objective os[2] = {zelk_make_maximize(env, zelk_from_string(env, "r4")),
                            zelk_make_minimize(env, zelk_from_string(env, "r0"))};
    for (zelk_objective o : os) ASSERT_EQ(zelk_assert_objective(env, o), 0);
    // Nothing is asserted or popped between the rounds. The first round discovers the
    // contradiction, and the second and third start from an environment that already knows it, so
    // the results must come out the same by that shorter way.
    for (int round = 0; round < 3; ++round) {
      EXPECT_EQ(zelk_solve(env), ZELK_UNSAT) << round;
      for (zelk_objective o : os) EXPECT_EQ(zelk_objective_result(env, o), setting.result) << round;
    }
    for (zelk_objective o : os) zelk_destroy_objective(env, o);
    zelk_destroy_env(env);
  }
}

}  // namespace
