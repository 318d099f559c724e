// Deciding through the C interface: random scripts of asserts, pushes, pops,
// checks, checks under assumptions and all-SAT runs over Boolean constants,
// each answer compared with brute force over the formulas of the open
// levels, under every road the configuration can choose.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "capi_fixture.hpp"
#include "capi_test_support.hpp"
#include "solver/api/capi_internal.hpp"
#include "solver/dpll/dpllsolver.hpp"
#include "solver/preprocessing/toplevel_propagator.hpp"

namespace {

// Five constants keep brute force cheap. An assignment is a bit mask in which bit i is the value
// of constant i, so the kAll = 1 << 5 = 32 masks from 0 to 31 cover every assignment.
constexpr int kVars = 5;
constexpr unsigned kAll = 1u << kVars;

using Formula = capi_test::BoolFormula;

// The generator is taken by reference, so building a formula advances the same stream that the
// script draws its steps from. A given seed therefore fixes formulas and steps together.
Formula random_formula(std::mt19937& rng, int depth) {
  return capi_test::random_bool_formula(rng, kVars, depth, [](std::mt19937& r) {
    std::uniform_int_distribution<int> pick(0, 9);
    return pick(r);
  });
}

// An assumption: constant `var`, assumed false when `negated`.
struct Assumption {
  int var;
  bool negated;
  // Reads bit `var` of the assignment and compares it with the polarity. With var 2 and negated
  // true, m = 0b00011 has bit 2 clear, so false != true and the assumption holds; m = 0b00100
  // breaks it.
  bool holds(unsigned m) const { return (((m >> var) & 1) != 0) != negated; }
};

class CapiSolveTest : public ::testing::Test {
 protected:
  // The options are set through the internal record behind the configuration handle, and this has
  // to happen before zelk_create_env, which takes the configuration. The handle is destroyed
  // straight afterwards, so the environment must go on working without it. The constants belong to
  // the new environment and are made again each time.
  void make_env(const std::function<void(zelk::Configuration&)>& setup) {
    zelk_config cfg = zelk_create_config();
    setup(*zelk::capi::config_record(cfg)->config);
    env = zelk_create_env(cfg);
    zelk_destroy_config(cfg);
    ASSERT_FALSE(ZELK_ERROR_ENV(env));
    consts = capi_test::bool_constants(env, kVars);
  }
  // A failed ASSERT leaves the test body early with the environment still alive, and it is
  // released here. A script that runs to its end destroys the environment itself and leaves a null
  // handle, which this check passes over.
  void TearDown() override {
    if (!ZELK_ERROR_ENV(env)) zelk_destroy_env(env);
  }

  zelk_term build(const Formula& f) { return capi_test::build_bool_formula(env, consts, f); }
  // Calling this twice for equal assumptions has to give the same handle, because the check of the
  // failed assumptions compares `impl` pointers with freshly built literals.
  zelk_term lit(const Assumption& a) {
    return a.negated ? zelk_make_not(env, consts[a.var]) : consts[a.var];
  }

  // Reads the report as pairs of name and value separated by white space. The key carries its
  // leading colon, as in ":sat-checks". A null report or an absent key gives the empty string. The
  // stream holds its own copy, so the C text can be freed before parsing.
  std::string stat(const std::string& key) {
    char* text = zelk_get_search_stats(env);
    std::istringstream lines(text != nullptr ? text : "");
    zelk_free(text);
    std::string name, value;
    while (lines >> name >> value) {
      if (name == key) return value;
    }
    return "";
  }

  // The engine's values of the constants after a satisfiable answer.
  void engine_model(unsigned& known, unsigned& value) {
    capi_test::engine_bool_values(env, consts, false, known, value);
  }

  zelk_env env{};
  std::vector<zelk_term> consts;
};

// One configuration to run all scripts under. `setup` changes only the options it names, and the
// rest keep the values of a newly created configuration.
struct Road {
  const char* name;
  std::function<void(zelk::Configuration&)> setup;
  bool proofs = false;  // all-SAT is refused
};

// The table is built on the first call and kept, so references to its entries stay valid
// throughout the test. Entries that leave out the last member get proofs = false; the one road
// that generates proofs must set it, or the script would expect an enumeration where a refusal
// comes.
const std::vector<Road>& roads() {
  static const std::vector<Road> table = {
      {"default", [](zelk::Configuration&) {}},
      {"no preprocessing",
       [](zelk::Configuration& c) {
         c.preprocessor.toplevel_propagation = false;
         c.preprocessor.simplification = 0;
       }},
      {"shallow labels", [](zelk::Configuration& c) { c.shallow_incrementality = true; }},
      {"free inputs and NNF",
       [](zelk::Configuration& c) {
         c.preprocessor.free_input_propagation = true;
         c.preprocessor.partial_nnf_conversion = true;
       }},
      {"full CNF, phases by polarity, proofs",
       [](zelk::Configuration& c) {
         c.preprocessor.full_cnf_conversion = true;
         c.dpll.branching_initial_phase = 2;
         c.dpll.restart_strategy = 3;
         c.proof_generation = true;
       },
       true},
      {"SAT-level preprocessing once per check",
       [](zelk::Configuration& c) { c.dpll.preprocessor.mode = 1; }},
      {"SAT-level inprocessing, shallow labels, no top-level propagation",
       [](zelk::Configuration& c) {
         c.dpll.preprocessor.mode = 2;
         c.shallow_incrementality = true;
         c.preprocessor.toplevel_propagation = false;
       }},
      {"shallow labels, free inputs, no top-level propagation",
       [](zelk::Configuration& c) {
         c.shallow_incrementality = true;
         c.preprocessor.toplevel_propagation = false;
         c.preprocessor.free_input_propagation = true;
       }},
  };
  return table;
}

// All-SAT counts the models it receives; the full assignments are checked
// against the formulas afterwards.
struct ModelSink {
  std::vector<zelk_term> consts;
  std::vector<unsigned> models;
  // Only recorded in the callback and asserted once the run is over. It stays set after a single
  // model of the wrong length.
  bool bad = false;
  // Static, so that it fits the C callback type; `data` brings the object back. Each model is
  // folded into a mask by comparing handles with the constants. A model c0, not c1, c2, not c3,
  // not c4 sets bits 0 and 2 and is stored as 0b00101 = 5.
  static int take(zelk_term* model, int n, void* data) {
    auto* self = static_cast<ModelSink*>(data);
    if (n != kVars) self->bad = true;
    unsigned m = 0;
    for (int i = 0; i < n; ++i) {
      int found = -1;
      for (int k = 0; k < kVars; ++k) {
        if (model[i].impl == self->consts[k].impl) found = k;
      }
      // A negated constant is not one of the constants.
      if (found >= 0) m |= 1u << found;
    }
    self->models.push_back(m);
    // A nonzero result asks for the next model. Zero would abort the enumeration and turn its
    // result into -1.
    return 1;
  }
};

TEST_F(CapiSolveTest, RandomScriptsAgreeWithBruteForce) {
  // Totals over 8 roads with 80 seeds each, 640 scripts in all. They guard against a test that
  // passes because its scripts hardly ever reach one of the cases.
  int sat_answers = 0, unsat_answers = 0, failed_checked = 0, enumerations = 0, at_once = 0;
  for (const Road& road : roads()) {
    for (unsigned seed = 1; seed <= 80; ++seed) {
      // Every failure below is reported with the road and the seed, which is what is needed to
      // replay the script.
      SCOPED_TRACE(std::string(road.name) + ", seed " + std::to_string(seed));
      make_env(road.setup);
      // Seeded anew for each road. No draw below depends on an answer of the solver, so the same
      // seed plays the same script on every road.
      std::mt19937 rng(seed);
      // Mirror of the solver's stack of backtrack points: one list of formulas for each open
      // level. The base level is there from the start and is not popped, so depth 0 means no open
      // push.
      std::vector<std::vector<Formula>> levels(1);
      // -1 means none. It is set only while it is -1, so it keeps the shallowest such depth.
      // Further asserts and pushes cannot make the formulas satisfiable again; only popping the
      // level where the answer was given can.
      int blocked = -1;  // depth of a remembered unsatisfiable answer
      auto depth = [&] { return static_cast<int>(levels.size()) - 1; };
      // Models of the open levels' formulas and the assumptions.
      auto models = [&](const std::vector<Assumption>& as) {
        // The lambda captures `levels` by reference and so sees the stack as it is at the time of
        // the call. With no formulas and no assumptions all 32 masks come out.
        std::vector<unsigned> out;
        for (unsigned m = 0; m < kAll; ++m) {
          bool ok = true;
          for (const auto& level : levels)
            for (const Formula& f : level) ok = ok && f.eval(m);
          for (const Assumption& a : as) ok = ok && a.holds(m);
          if (ok) out.push_back(m);
        }
        return out;
      };
      for (int step = 0; step < 40; ++step) {
        // Out of twelve values, 0 to 3 assert, 4 and 5 push, 6 and 7 pop, 8 checks plainly, 9 and
        // 10 check under assumptions, and 11 runs all-SAT.
        int op = static_cast<int>(rng() % 12);
        if (op < 4) {
          Formula f = random_formula(rng, 1 + static_cast<int>(rng() % 3));
          ASSERT_EQ(zelk_assert_formula(env, build(f)), 0);
          levels.back().push_back(f);
        } else if (op < 6) {
          ASSERT_EQ(zelk_push_backtrack_point(env), 0);
          levels.emplace_back();
        } else if (op < 8) {
          // There is nothing to pop at the base level, so the step is spent without a call and the
          // mirror stays in line with the solver.
          if (levels.size() == 1) continue;
          ASSERT_EQ(zelk_pop_backtrack_point(env), 0);
          levels.pop_back();
          // With blocked = 2, a pop from depth 3 to 2 keeps the mark, since 2 > 2 is false. The
          // next pop to depth 1 removes the level that caused it and clears the mark.
          if (blocked > depth()) blocked = -1;
        } else if (op < 11) {
          std::vector<Assumption> as;
          if (op >= 9) {
            // One to three assumptions, drawn independently. The same constant can come twice,
            // even in both polarities, in which case no assignment satisfies them and the expected
            // answer is unsatisfiable.
            int n = 1 + static_cast<int>(rng() % 3);
            for (int i = 0; i < n; ++i)
              as.push_back({static_cast<int>(rng() % kVars), rng() % 2 == 0});
          }
          // Taken before the check, so that the comparison afterwards can show whether a search
          // was started.
          std::string checks_before = stat(":sat-checks");
          zelk_result r;
          if (as.empty()) {
            r = zelk_solve(env);
          } else {
            std::vector<zelk_term> terms;
            for (const Assumption& a : as) terms.push_back(lit(a));
            r = zelk_solve_with_assumptions(env, terms.data(), terms.size());
          }
          // `blocked` has to be asked first. After an all-SAT run the solver also holds blocking
          // clauses that `levels` knows nothing about, so brute force may still find models where
          // the solver rightly has none.
          bool expect_sat = blocked == -1 && !models(as).empty();
          ASSERT_EQ(r, expect_sat ? ZELK_SAT : ZELK_UNSAT)
              << "step " << step << ": " << zelk_last_error_message(env);
          if (blocked != -1) {
            // Known unsatisfiable: answered without a search.
            EXPECT_EQ(stat(":sat-checks"), checks_before);
            ++at_once;
          }
          if (r == ZELK_SAT) {
            ++sat_answers;
            // The engine's values extend to a model of the formulas.
            unsigned known, value;
            engine_model(known, value);
            bool extends = false;
            // The engine may leave constants without a value, so only the bits in `known` are
            // compared. With known = 0b00101 and value = 0b00100, the model 0b11110 agrees,
            // because 0b11110 & 0b00101 = 0b00100.
            for (unsigned m : models(as)) extends = extends || (m & known) == value;
            EXPECT_TRUE(extends) << "step " << step;
          } else {
            ++unsat_answers;
            // Only a check without assumptions says something about the formulas alone. An
            // unsatisfiable answer under assumptions may vanish with the next ones, so it is not
            // remembered.
            if (as.empty() && blocked == -1) blocked = depth();
            size_t n = 99;
            // Asked for after every unsatisfiable answer, plain checks included, and the array
            // must not be null even when nothing failed. It is owned by the caller and freed
            // below.
            zelk_term* failed = zelk_get_unsat_assumptions(env, &n);
            ASSERT_NE(failed, nullptr);
            // While the level is blocked, the contradiction may come from blocking clauses that
            // brute force does not see, so the failed assumptions are not compared with it.
            if (!as.empty() && blocked == -1) {
              // Only given assumptions, in their polarity, and enough of
              // them for the contradiction.
              std::vector<Assumption> core;
              for (size_t i = 0; i < n; ++i) {
                bool given = false;
                // The loop runs on after a match. An assumption given twice then enters the core
                // twice, which does not change the models of the conjunction.
                for (const Assumption& a : as) {
                  if (failed[i].impl == lit(a).impl) {
                    given = true;
                    core.push_back(a);
                  }
                }
                EXPECT_TRUE(given) << "step " << step;
              }
              // An empty core is accepted as well, provided the formulas have no model by
              // themselves.
              EXPECT_TRUE(models(core).empty()) << "step " << step;
              ++failed_checked;
            }
            zelk_free(failed);
          }
        } else {
          // All five constants are named as important, so each satisfying assignment should reach
          // the sink exactly once.
          ModelSink sink{consts, {}, false};
          int r = zelk_all_sat(env, consts.data(), consts.size(), &ModelSink::take, &sink);
          if (road.proofs) {
            EXPECT_EQ(r, -1);
            EXPECT_STREQ(zelk_last_error_message(env),
                         "allsat is not compatible with proof generation");
            // The refused run has not blocked anything, so the step ends before `blocked` could be
            // set.
            continue;
          }
          ASSERT_GE(r, 0) << zelk_last_error_message(env);
          // In a blocked level nothing is left to enumerate, and the run must succeed with zero
          // models.
          std::vector<unsigned> expected = blocked == -1 ? models({}) : std::vector<unsigned>();
          std::set<unsigned> got(sink.models.begin(), sink.models.end());
          EXPECT_FALSE(sink.bad);
          // Three checks work together: the returned count equals the number of callback calls,
          // the set is as large as the list and so has no repeats, and the set equals the
          // brute-force models.
          EXPECT_EQ(static_cast<size_t>(r), sink.models.size());
          EXPECT_EQ(got.size(), sink.models.size()) << "a model came twice";
          EXPECT_EQ(got, std::set<unsigned>(expected.begin(), expected.end())) << "step " << step;
          // The blocking clauses make the level unsatisfiable.
          if (blocked == -1) blocked = depth();
          ++enumerations;
        }
      }
      zelk_destroy_env(env);
      // Without the reset, TearDown would destroy the last environment a second time.
      env = zelk_env{nullptr};
    }
  }
  // The scripts reach every kind of answer.
  EXPECT_GT(sat_answers, 300);
  EXPECT_GT(unsat_answers, 300);
  EXPECT_GT(failed_checked, 50);
  EXPECT_GT(enumerations, 100);
  EXPECT_GT(at_once, 100);
}

class CapiDecisionTest : public CapiFixture {
 protected:
  // Copies the handles out before freeing the array. A null array is reported as a failure and
  // gives an empty vector, so the callers can go on.
  std::vector<zelk_term> unsat_assumptions() {
    size_t n = 99;
    zelk_term* terms = zelk_get_unsat_assumptions(env, &n);
    EXPECT_NE(terms, nullptr);
    std::vector<zelk_term> out(terms, terms + (terms != nullptr ? n : 0));
    zelk_free(terms);
    return out;
  }
  zelk::Environment& environment() {
    return *zelk::capi::env_record(env)->environment;
  }
};

// Serves two callbacks with different readings of `stop_at`. For the all-SAT callback it is the
// number of the call that returns 0; for the termination test it is the returned value itself.
struct StopAt {
  int calls = 0;
  int stop_at;
  static int callback(zelk_term*, int, void* data) {
    auto* self = static_cast<StopAt*>(data);
    // The counter is raised before the comparison, so the first call has number 1. A `stop_at` of
    // -1 is not met by a counter that starts at 0, and the enumeration runs to its end.
    return ++self->calls == self->stop_at ? 0 : 1;
  }
  // The field is read at each poll, so a test can switch termination on and off by changing it,
  // without registering the callback again.
  static int terminate(void* data) { return static_cast<StopAt*>(data)->stop_at; }
};

TEST_F(CapiDecisionTest, AllSatOverThreeConstantsAndItsFailures) {
  zelk_term p = constant("p", Bool()), q = constant("q", Bool()), r = constant("r", Bool());
  zelk_assert_formula(env, zelk_make_or(env, p, zelk_make_or(env, q, r)));
  // Of the 2^3 = 8 assignments only the all-false one breaks the disjunction, which leaves 7.
  // Passing a count of zero names no important symbols and is expected to give the same 7 here.
  for (size_t n : {size_t{3}, size_t{0}}) {
    // The enumeration leaves its blocking clauses in the open level: the check inside is
    // unsatisfiable, and popping makes the formula satisfiable again. Without the push the second
    // round would find no models.
    ASSERT_EQ(zelk_push_backtrack_point(env), 0);
    zelk_term important[] = {p, q, r};
    StopAt never{0, -1};
    EXPECT_EQ(zelk_all_sat(env, important, n, &StopAt::callback, &never), 7);
    EXPECT_EQ(never.calls, 7);
    EXPECT_EQ(zelk_solve(env), ZELK_UNSAT);
    ASSERT_EQ(zelk_pop_backtrack_point(env), 0);
    EXPECT_EQ(zelk_solve(env), ZELK_SAT);
  }
  // Returning 0 at the very first model makes the call report -1 instead of the number of models
  // seen so far.
  StopAt first{0, 1};
  EXPECT_EQ(zelk_all_sat(env, &p, 1, &StopAt::callback, &first), -1);
  EXPECT_EQ(last_error(), "AllSat hook returned false, aborting");
  EXPECT_EQ(zelk_all_sat(env, &p, 1, nullptr, nullptr), -1);
  EXPECT_EQ(last_error(), "null callback where an all-SAT callback is required");
  zelk_term bad = zelk_make_and(env, p, q);
  EXPECT_EQ(zelk_all_sat(env, &bad, 1, &StopAt::callback, &first), -1);
  EXPECT_EQ(last_error(), "allsat important symbols might only be Boolean constants");
}

TEST_F(CapiDecisionTest, TerminationGivesUnknownAndTheNextCheckStartsAfresh) {
  zelk_term p = constant("p", Bool()), q = constant("q", Bool());
  zelk_assert_formula(env, zelk_make_or(env, p, q));
  zelk_assert_formula(env, zelk_make_not(env, p));
  StopAt stop{0, 1};
  ASSERT_EQ(zelk_set_termination_test(env, &StopAt::terminate, &stop), 0);
  EXPECT_EQ(zelk_solve(env), ZELK_UNKNOWN);
  EXPECT_EQ(last_error(), "user-requested termination");
  // The formulas force p false and q true. The check assuming not q is therefore unsatisfiable and
  // the plain one after it satisfiable, which shows that neither the stopped search nor the failed
  // assumption lingers.
  stop.stop_at = 0;
  zelk_term not_q = zelk_make_not(env, q);
  EXPECT_EQ(zelk_solve_with_assumptions(env, &not_q, 1), ZELK_UNSAT);
  EXPECT_EQ(zelk_solve(env), ZELK_SAT);
}

TEST_F(CapiDecisionTest, AssumptionsKeepTheirPolarity) {
  zelk_term p = constant("p", Bool()), q = constant("q", Bool()), r = constant("r", Bool());
  zelk_assert_formula(env, zelk_make_or(env, zelk_make_not(env, p), q));
  // p and not q contradict the clause (not p or q), while r occurs in no formula. The failed
  // assumptions must be exactly the last two, with r left out.
  zelk_term as[] = {r, p, zelk_make_not(env, q)};
  EXPECT_EQ(zelk_solve_with_assumptions(env, as, 3), ZELK_UNSAT);
  std::vector<zelk_term> failed = unsat_assumptions();
  ASSERT_EQ(failed.size(), 2u);
  for (zelk_term t : failed) EXPECT_TRUE(same(t, as[1]) || same(t, as[2]));
  EXPECT_FALSE(same(failed[0], failed[1]));
  // A negated atom assumes it false; with no assumptions nothing failed.
  zelk_term not_p = zelk_make_not(env, p);
  EXPECT_EQ(zelk_solve_with_assumptions(env, &not_p, 1), ZELK_SAT);
  EXPECT_TRUE(unsat_assumptions().empty());
  EXPECT_EQ(zelk_solve_with_assumptions(env, nullptr, 0), ZELK_SAT);
  // A null array is accepted with a count of 0, as in the check before, but with a count of 1 the
  // call answers unknown and leaves a message.
  EXPECT_EQ(zelk_solve_with_assumptions(env, nullptr, 1), ZELK_UNKNOWN);
  EXPECT_EQ(last_error(), "null array where terms are required");
}

TEST_F(CapiDecisionTest, AtomsOfATheoryWithoutASolverAreRefused) {
  zelk_term p = constant("p", Bool()), x = constant("x", Real());
  // No solver decides quantified atoms.
  zelk_term v = zelk_make_variable(env, "v", Real());
  zelk_term atom = zelk_make_forall(env, v, zelk_make_leq(env, v, x));
  ASSERT_EQ(zelk_push_backtrack_point(env), 0);
  // p alone could satisfy the disjunction, yet the check is refused because of the atom's
  // presence. All-SAT is refused in the same way before any model is delivered, and popping the
  // level removes the obstacle.
  zelk_assert_formula(env, zelk_make_or(env, p, atom));
  const std::string refusal = "no solver for this theory yet: (forall ((v Real)) (<= v x))";
  EXPECT_EQ(zelk_solve(env), ZELK_UNKNOWN);
  EXPECT_EQ(last_error(), refusal);
  StopAt never{0, -1};
  EXPECT_EQ(zelk_all_sat(env, &p, 1, &StopAt::callback, &never), -1);
  EXPECT_EQ(last_error(), refusal);
  EXPECT_EQ(never.calls, 0);
  ASSERT_EQ(zelk_pop_backtrack_point(env), 0);
  EXPECT_EQ(zelk_solve(env), ZELK_SAT);
}

TEST_F(CapiDecisionTest, PreferredBranchingValuesAndStatistics) {
  zelk_term p = constant("p", Bool()), q = constant("q", Bool());
  zelk_assert_formula(env, zelk_make_or(env, p, q));
  zelk::DpllSolver& dpll = *environment().get_dpll();
  // 1 and 0 prefer true and false, while the other two values leave the polarity undefined. All
  // four calls are for the same constant, so each must also replace the preference set before it.
  const int values[] = {1, 0, 2, -1};
  const zelk::lbool expected[] = {zelk::l_True, zelk::l_False, zelk::l_Undef, zelk::l_Undef};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(zelk_add_preferred_for_branching(env, p, values[i]), 0);
    int v = dpll.proxy_for_term(static_cast<const zelk::Term_*>(p.impl));
    ASSERT_GE(v, 0);
    EXPECT_EQ(dpll.get_polarity(v), expected[i]) << values[i];
  }
  EXPECT_EQ(zelk_clear_preferred_for_branching(env), 0);
  EXPECT_EQ(zelk_add_preferred_for_branching(env, zelk_make_not(env, p), 1), -1);
  EXPECT_EQ(last_error(), "only Boolean constants can be set as preferred for branching");

  char* before = zelk_get_search_stats(env);
  ASSERT_NE(before, nullptr);
  // rfind with position 0 tests for a prefix. The formula is already asserted, but the counts are
  // still zero: its single clause shows up only in the report after the check.
  EXPECT_EQ(
      std::string(before).rfind(":cnf-variables 0\n:cnf-literals 0\n:cnf-clauses 0\n:sat-", 0), 0u);
  zelk_free(before);
  EXPECT_EQ(zelk_solve(env), ZELK_SAT);
  char* after = zelk_get_search_stats(env);
  std::string text = after;
  zelk_free(after);
  EXPECT_NE(text.find(":cnf-clauses 1\n"), std::string::npos);
  EXPECT_NE(text.find(":sat-checks 1\n"), std::string::npos);
  EXPECT_EQ(text.back(), '\n');
}

}  // namespace
