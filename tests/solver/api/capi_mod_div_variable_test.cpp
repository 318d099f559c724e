// Integer division and remainder by an integer variable, in default
// options. The non-linear solver abstracts each such term by a fresh
// variable and hands the linear part to the integer solver, whose model
// reads eliminated variables through their substitutions: every
// satisfiable answer's model must make each assertion true by evaluation,
// also where an abstraction variable is rational beside eliminated integer
// ones. Tabled rows, then seeded random formulas over Int and Real.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "capi_test_support.hpp"
#include "lintova.h"

namespace {

const char* const kDeclarations =
    "(declare-fun x0 () Int) (declare-fun x1 () Int) (declare-fun x2 () Int)"
    "(declare-fun x3 () Int) (declare-fun x4 () Int) (declare-fun x5 () Int)"
    "(declare-fun r0 () Real) (declare-fun r1 () Real)";

// A row answered ZELK_UNKNOWN may stay undecided within a small budget
// (the search still cannot settle it); a satisfiable answer must come with
// a model that holds all the same.
struct ModDivCase {
  const char* name;
  std::vector<const char*> assertions;
  zelk_result answer;
};

const ModDivCase kModDivCases[] = {
    {"nested_mod_against_abs_mod",
     {"(not (distinct (mod (mod (* (- 13) x4) x0) (- 2))"
      " (mod (abs (+ (* 11 x5) (* 2 x4) (* (- 2) x0))) 6)))",
      "(< (- 50) x4)"},
     ZELK_SAT},
    {"div_against_mod_over_shared_variables",
     {"(<= (div (+ (* (- 6) x3) (* 9 x5)) x3) (mod (+ (* 6 x5) (* 12 x3)) 4))", "(< (- 50) x4 50)"},
     ZELK_UNKNOWN},
    {"large_coefficients_beside_a_lower_bound",
     {"(= (+ (* 1000003 (div (* 999983 x1) x0)) (mod (* 65537 x2) x0)) (* 7919 x3))",
      "(<= (- 50) x3)", "(distinct x0 0)"},
     ZELK_SAT},
    {"div_and_mod_by_one_variable",
     {"(= (+ (* x0 (div x1 x0)) (mod x1 x0)) x1)", "(= (mod x1 x0) 2)", "(< 1 x0)", "(< x1 (- 7))"},
     ZELK_SAT},
    {"mod_by_negative_variable",
     {"(= (mod (* 7 x2) x3) 3)", "(< x3 (- 2))", "(< (- 20) x2 20)"},
     ZELK_SAT},
    {"div_bounds_a_sum", {"(= (div (+ x1 x2) x0) (- 3))", "(<= 2 x0 4)", "(<= 0 x2 1)"}, ZELK_SAT},
    {"real_beside_a_remainder",
     {"(= (+ (* 13 x4) (to_real (mod (* 3 x2) x0))) (* 2.5 r0))", "(< 1 x0 9)", "(< (- 50) x4 50)",
      "(< 0.0 r0 3.0)"},
     ZELK_SAT},
    {"remainder_out_of_range", {"(= (mod x1 x0) 5)", "(<= 1 x0 5)"}, ZELK_UNSAT},
};

// Decides the assertions in a fresh environment with models, allowing
// `polls` polls of the termination test (a count, not a clock); a
// satisfiable answer's model must make each assertion true. Returns the
// answer.
zelk_result decide(const std::vector<std::string>& assertions, const std::string& where,
                   long polls) {
  zelk_config cfg = zelk_create_config();
  zelk_set_option(cfg, "model_generation", "true");
  zelk_env env = zelk_create_env(cfg);
  zelk_destroy_config(cfg);
  zelk_set_termination_test(env, capi_test::spend_one_poll, &polls);
  std::vector<zelk_term> terms;
  for (const std::string& a : assertions) {
    const std::string script = std::string(kDeclarations) + "(assert " + a + ")";
    zelk_term t = zelk_from_smtlib2(env, script.c_str());
    if (ZELK_ERROR_TERM(t) || zelk_assert_formula(env, t) != 0) {
      ADD_FAILURE() << where << ": not read: " << a << ": " << zelk_last_error_message(env);
      zelk_destroy_env(env);
      return ZELK_UNKNOWN;
    }
    terms.push_back(t);
  }
  const zelk_result r = zelk_solve(env);
  if (r == ZELK_SAT) {
    zelk_model m = zelk_get_model(env);
    EXPECT_FALSE(ZELK_ERROR_MODEL(m)) << where << ": " << zelk_last_error_message(env);
    for (std::size_t k = 0; k < terms.size() && !ZELK_ERROR_MODEL(m); ++k) {
      zelk_term v = zelk_model_eval(m, terms[k]);
      EXPECT_FALSE(ZELK_ERROR_TERM(v))
          << where << ": " << assertions[k] << ": " << zelk_last_error_message(env);
      if (!ZELK_ERROR_TERM(v)) {
        EXPECT_EQ(zelk_term_is_true(env, v), 1) << where << ": false: " << assertions[k];
      }
    }
    if (!ZELK_ERROR_MODEL(m)) zelk_destroy_model(m);
  }
  zelk_destroy_env(env);
  return r;
}

TEST(CapiModDivVariableTest, TabledFormulasHaveModelsThatHold) {
  for (const ModDivCase& c : kModDivCases) {
    const std::vector<std::string> assertions(c.assertions.begin(), c.assertions.end());
    if (c.answer == ZELK_UNKNOWN) {
      const zelk_result r = decide(assertions, c.name, 20000);
      EXPECT_TRUE(r == ZELK_SAT || r == ZELK_UNKNOWN) << c.name;
    } else {
      EXPECT_EQ(decide(assertions, c.name, 200000), c.answer) << c.name;
    }
  }
}

// Random formulas: a comparison between a remainder or quotient by a
// variable (of a small linear term, nested once at times) and another such
// term or a Real variable, beside bounds that keep the variables small.
class ModDivGenerator {
 public:
  explicit ModDivGenerator(unsigned seed) : rng_(seed) {}

  std::vector<std::string> assertions() {
    static const char* const kRelations[] = {"=", "<=", "distinct"};
    std::vector<std::string> out;
    const std::string relation = kRelations[pick(3)];
    if (pick(3) == 0) {
      out.push_back("(" + relation + " (+ (to_real " + operation(1) + ") (* " +
                    number(-7, 7, ".5") + " r0)) (* " + number(1, 13, ".0") + " r1))");
      out.push_back("(< (- 9.0) r0 9.0)");
    } else {
      out.push_back("(" + relation + " " + operation(1) + " " + operation(0) + ")");
    }
    out.push_back("(< (- 50) x" + std::to_string(pick(6)) + " 50)");
    return out;
  }

 private:
  unsigned pick(unsigned n) { return static_cast<unsigned>(rng_() % n); }

  // A numeral in [lo, hi], with `fraction` (".5", ".0") for a decimal.
  std::string number(int lo, int hi, const char* fraction = "") {
    const int k = lo + static_cast<int>(pick(static_cast<unsigned>(hi - lo + 1)));
    const std::string digits = std::to_string(k < 0 ? -k : k) + fraction;
    return k < 0 ? "(- " + digits + ")" : digits;
  }

  std::string linear() {
    return "(+ (* " + number(-13, 13) + " x" + std::to_string(pick(6)) + ") (* " + number(-13, 13) +
           " x" + std::to_string(pick(6)) + "))";
  }

  std::string operation(int nest) {
    const std::string op = pick(2) == 0 ? "mod" : "div";
    const std::string inner = nest > 0 && pick(2) == 0 ? operation(nest - 1) : linear();
    std::string divisor = pick(3) == 0 ? number(-6, 6) : "x" + std::to_string(pick(6));
    if (divisor == "0") divisor = "2";
    return "(" + op + " " + inner + " " + divisor + ")";
  }

  std::mt19937 rng_;
};

TEST(CapiModDivVariableTest, SeededFormulasHaveModelsThatHold) {
  int sat = 0;
  for (unsigned seed = 1; seed <= 400; ++seed) {
    ModDivGenerator gen(seed);
    const std::vector<std::string> assertions = gen.assertions();
    std::string where = "seed " + std::to_string(seed) + ":";
    for (const std::string& a : assertions) where += " " + a;
    // Non-linear problems may stay undecided within the budget; what is
    // answered sat must come with a model that holds.
    if (decide(assertions, where, 20000) == ZELK_SAT) ++sat;
  }
  EXPECT_GT(sat, 300);
}

// A remainder by a variable holds the function SMT-LIB leaves a remainder
// by zero to, one of the solver's own: a copy into another environment takes
// that one's function, and the printed script writes it as (mod x 0), so
// that it reads back as the same term. Division by a variable and remainder
// by a constant need no such function and do the same.
TEST(CapiModDivVariableTest, CopiesAndPrintedScriptsReadBackAsTheSameTerm) {
  for (const char* text : {"(= (mod x y) 1)", "(= (div x y) 1)", "(= (mod x 3) 1)",
                           "(and (= (mod x y) (mod y x)) (= (mod x 0) 2))"}) {
    SCOPED_TRACE(text);
    const std::string script = std::string("(declare-fun x () Int)(declare-fun y () Int)(assert ") + text + ")";
    zelk_config cfg = zelk_create_config();
    zelk_set_option(cfg, "model_generation", "true");
    zelk_env a = zelk_create_env(cfg);
    zelk_env b = zelk_create_env(cfg);
    zelk_destroy_config(cfg);
    const zelk_term f = zelk_from_smtlib2(a, script.c_str());
    ASSERT_FALSE(ZELK_ERROR_TERM(f)) << zelk_last_error_message(a);
    const zelk_term copy = zelk_make_copy_from(b, f, a);
    ASSERT_FALSE(ZELK_ERROR_TERM(copy)) << zelk_last_error_message(b);
    char* printed = zelk_to_smtlib2(a, f);
    ASSERT_NE(printed, nullptr) << zelk_last_error_message(a);
    const zelk_term back = zelk_from_smtlib2(b, printed);
    ASSERT_FALSE(ZELK_ERROR_TERM(back)) << zelk_last_error_message(b) << "\n" << printed;
    EXPECT_EQ(zelk_term_id(back), zelk_term_id(copy)) << printed;
    // Read in b, the term itself reads the same too.
    EXPECT_EQ(zelk_term_id(zelk_from_smtlib2(b, script.c_str())), zelk_term_id(copy));
    zelk_free(printed);
    // The copy is decided as the original: satisfiable, with a model that
    // holds it.
    ASSERT_EQ(zelk_assert_formula(b, copy), 0);
    EXPECT_EQ(zelk_solve(b), ZELK_SAT) << zelk_last_error_message(b);
    capi_test::expect_model_satisfies_assertions(b);
    zelk_destroy_env(b);
    zelk_destroy_env(a);
  }
}

}  // namespace
