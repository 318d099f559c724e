// Integer congruences, logarithms, powers and arcsines decided through the C
// interface, read as SMT-LIB scripts: answers as the peers give them, every
// model making the assertions true (or refused, where exp, sin or pi take
// part), values left free outside each operator's domain, and seeded random
// formulas against the answers a peer recorded for them
// (bench/encoded_operator_peers.py writes solver/api/data/).
#include <gtest/gtest.h>
#include <time.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "capi_test_support.hpp"
#include "lintova.h"

namespace {

// Stops a search once it has spent its time: what cannot be decided quickly
// answers unknown, which the random cases accept. The time is the calling
// thread's processor time, so that a busy machine stops the same searches
// as an idle one.
double thread_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}
struct Deadline {
  double end = 0;
  static int expired(void* self) {
    return thread_seconds() > static_cast<Deadline*>(self)->end ? 1 : 0;
  }
};

// One script read into a fresh environment with models on and decided.
class Decided {
 public:
  explicit Decided(const std::string& script, double seconds = 60) {
    zelk_config cfg = zelk_create_config();
    zelk_set_option(cfg, "model_generation", "true");
    env = zelk_create_env(cfg);
    zelk_destroy_config(cfg);
    query = zelk_from_smtlib2(env, script.c_str());
    EXPECT_FALSE(ZELK_ERROR_TERM(query)) << zelk_last_error_message(env) << "\n" << script;
    if (ZELK_ERROR_TERM(query)) return;
    deadline.end = thread_seconds() + seconds;
    zelk_set_termination_test(env, &Deadline::expired, &deadline);
    EXPECT_EQ(zelk_assert_formula(env, query), 0) << zelk_last_error_message(env);
    answer = zelk_solve(env);
  }
  ~Decided() { zelk_destroy_env(env); }
  Decided(const Decided&) = delete;
  Decided& operator=(const Decided&) = delete;

  std::string error() const { return zelk_last_error_message(env); }

  zelk_env env{};
  zelk_term query{};
  zelk_result answer = ZELK_UNKNOWN;
  Deadline deadline;
};

const char* answer_name(zelk_result r) {
  return r == ZELK_SAT ? "sat" : r == ZELK_UNSAT ? "unsat" : "unknown";
}

enum class Model { kNone, kChecked, kRefused };

struct Case {
  const char* what;
  const char* script;
  zelk_result answer;
  Model model;
};

void expect_case(const Case& c) {
  SCOPED_TRACE(c.what);
  Decided d(c.script);
  ASSERT_EQ(d.answer, c.answer) << d.error();
  if (c.model == Model::kChecked) capi_test::expect_model_satisfies(d.env, {d.query});
  if (c.model == Model::kRefused) capi_test::expect_transcendental_model_refused(d.env, d.query);
}

#define INT_X "(declare-fun x () Int)"
#define REAL_XY "(declare-fun x () Real) (declare-fun y () Real)"

// The cases z3 or cvc5 decide as shown.
TEST(CapiEncodedOperators, AnswersAsThePeersGiveThem) {
  const Case cases[] = {
      {"x - 3 divisible by 5 between -2 and 3",
       INT_X "(assert ((_ divisible 5) (- x 3))) (assert (< x 3)) (assert (> x (- 2)))", ZELK_UNSAT,
       Model::kNone},
      {"x - 3 divisible by 5 between -10 and 3",
       INT_X "(assert ((_ divisible 5) (- x 3))) (assert (< x 3)) (assert (> x (- 10)))", ZELK_SAT,
       Model::kChecked},
      {"x = exp(log x) for a positive x", REAL_XY "(assert (> x 0.0)) (assert (= x (exp (log x))))",
       ZELK_SAT, Model::kRefused},
      {"log x < 0 for x > 1", REAL_XY "(assert (< (log x) 0.0)) (assert (> x 1.0))", ZELK_UNSAT,
       Model::kNone},
      {"asin x > 2 in the domain", REAL_XY "(assert (> (asin x) 2.0)) (assert (<= (- 1.0) x 1.0))",
       ZELK_UNSAT, Model::kNone},
      {"asin 0 > 1", REAL_XY "(assert (= (asin 0.0) y)) (assert (> y 1.0))", ZELK_UNSAT,
       Model::kNone},
      {"the square root of a positive x is -1",
       REAL_XY "(assert (> x 0.0)) (assert (= (pow x (/ 1 2)) (- 1.0)))", ZELK_UNSAT, Model::kNone},
      {"exp x > 2", REAL_XY "(assert (> (exp x) 2.0))", ZELK_SAT, Model::kRefused},
      {"x^2 = 9 with x > 0 other than 3",
       REAL_XY "(assert (= (pow x 2.0) 9.0)) (assert (> x 0.0)) (assert (not (= x 3.0)))",
       ZELK_UNSAT, Model::kNone},
      {"the cube root of x is -2", REAL_XY "(assert (= (pow x (/ 1 3)) (- 2.0)))", ZELK_SAT,
       Model::kChecked},
      {"the cube root of -8 is 2", REAL_XY "(assert (= (pow (- 8.0) (/ 1 3)) 2.0))", ZELK_UNSAT,
       Model::kNone},
      {"x divisible by 3 is -6", INT_X "(assert ((_ divisible 3) x)) (assert (= x (- 6)))",
       ZELK_SAT, Model::kChecked},
      {"x divisible by 3 strictly between -8 and -6",
       INT_X "(assert ((_ divisible 3) x)) (assert (< (- 8) x (- 6)))", ZELK_UNSAT, Model::kNone},
      {"every x is divisible by 1", INT_X "(assert (not ((_ divisible 1) x)))", ZELK_UNSAT,
       Model::kNone},
  };
  for (const Case& c : cases) expect_case(c);
}

// Outside its domain an operator's value is left free: log of a
// non-positive number, asin outside [-1, 1] and a fractional power of a
// negative number take any value.
TEST(CapiEncodedOperators, ValuesOutsideTheDomainsAreFree) {
  const Case cases[] = {
      {"log of a non-positive x", REAL_XY "(assert (= (log x) 5.0)) (assert (<= x 0.0))", ZELK_SAT,
       Model::kRefused},
      {"asin of x > 1", REAL_XY "(assert (= (asin x) 7.0)) (assert (> x 1.0))", ZELK_SAT,
       Model::kRefused},
      {"the square root of a negative x",
       REAL_XY "(assert (= (pow x (/ 1 2)) (- 3.0))) (assert (< x 0.0))", ZELK_SAT,
       Model::kChecked},
      {"x^(3/2) of a negative x", REAL_XY "(assert (= (pow x (/ 3 2)) (- 5.0))) (assert (< x 0.0))",
       ZELK_SAT, Model::kRefused},
      // Free, but one value at one point: x = y = -1 is forced.
      {"two square roots at one negative point",
       REAL_XY
       "(assert (< x 0.0)) (assert (< y 0.0)) (assert (= (* x x) 1.0)) (assert (= (* y y) 1.0)) "
       "(assert (= (pow x (/ 1 2)) 1.0)) (assert (= (pow y (/ 1 2)) 2.0))",
       ZELK_UNSAT, Model::kNone},
      {"two arcsines at one point above 1",
       REAL_XY
       "(assert (> x 1.0)) (assert (> y 1.0)) (assert (= (* x x) 4.0)) (assert (= (* y y) 4.0)) "
       "(assert (= (asin x) 1.0)) (assert (= (asin y) 2.0))",
       ZELK_UNSAT, Model::kNone},
      // The search may put x and y at one point: the model must then give
      // both roots one value.
      {"two square roots, one of a negative number",
       REAL_XY "(assert (= (pow y (/ 1 2)) (- 6.0))) (assert (not (= (pow x (/ 1 2)) 2.0)))",
       ZELK_SAT, Model::kChecked},
  };
  for (const Case& c : cases) expect_case(c);
}

// An assumption is encoded as an assertion is: log x < 0 is refuted beside
// x > 1, log x > 0 is not.
TEST(CapiEncodedOperators, AssumedAtomsAreEncodedToo) {
  Decided d(REAL_XY "(assert (> x 1.0))");
  ASSERT_EQ(d.answer, ZELK_SAT) << d.error();
  zelk_term x = zelk_make_constant(d.env, zelk_find_decl(d.env, "x"));
  zelk_term zero = zelk_make_number(d.env, "0");
  zelk_term log_x = zelk_make_log(d.env, x);
  zelk_term negative = zelk_make_not(d.env, zelk_make_leq(d.env, zero, log_x));
  zelk_term positive = zelk_make_not(d.env, zelk_make_leq(d.env, log_x, zero));
  EXPECT_EQ(zelk_solve_with_assumptions(d.env, &negative, 1), ZELK_UNSAT) << d.error();
  EXPECT_EQ(zelk_solve_with_assumptions(d.env, &positive, 1), ZELK_SAT) << d.error();
}

// The arcsine's range and the root's sign are added beside the constraint
// that defines each: an answer changes only where that constraint alone
// admits a value the operator does not have (another root of the sine, the
// negative square root). Each row decides the operator and, beside it, its
// defining constraint written out over a fresh y.
TEST(CapiEncodedOperators, AddedBoundsChangeOnlyWrongAnswers) {
  struct Row {
    const char* what;
    const char* with_operator;
    const char* defining_constraint_only;
    zelk_result answer;
    // The constraint alone: the same answer, or (false) not refuted.
    bool same;
  };
  const Row rows[] = {
      {"sqrt x = -1, x > 0 (the constraint takes x = 1, y = -1)",
       "(assert (= (pow x (/ 1 2)) (- 1.0))) (assert (> x 0.0))",
       "(assert (=> (<= 0.0 x) (= x (* y y)))) (assert (= y (- 1.0))) (assert (> x 0.0))",
       ZELK_UNSAT, false},
      {"sqrt x = 3, x >= 0 other than 9",
       "(assert (= (pow x (/ 1 2)) 3.0)) (assert (>= x 0.0)) (assert (not (= x 9.0)))",
       "(assert (=> (<= 0.0 x) (= x (* y y)))) (assert (= y 3.0)) (assert (>= x 0.0)) "
       "(assert (not (= x 9.0)))",
       ZELK_UNSAT, true},
      {"sqrt x = -1, x < 0", "(assert (= (pow x (/ 1 2)) (- 1.0))) (assert (< x 0.0))",
       "(assert (=> (<= 0.0 x) (= x (* y y)))) (assert (= y (- 1.0))) (assert (< x 0.0))", ZELK_SAT,
       true},
      {"asin 0 > 1 (the constraint takes y = pi)", "(assert (> (asin 0.0) 1.0))",
       "(assert (=> (<= (- 1.0) 0.0 1.0) (= (sin y) 0.0))) (assert (> y 1.0))", ZELK_UNSAT, false},
      {"asin x = 7, x > 1", "(assert (= (asin x) 7.0)) (assert (> x 1.0))",
       "(assert (=> (<= (- 1.0) x 1.0) (= (sin y) x))) (assert (= y 7.0)) (assert (> x 1.0))",
       ZELK_SAT, true},
      {"asin 1/2 > 0", "(assert (= x 0.5)) (assert (> (asin x) 0.0))",
       "(assert (=> (<= (- 1.0) x 1.0) (= (sin y) x))) (assert (= x 0.5)) (assert (> y 0.0))",
       ZELK_SAT, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Decided with(std::string(REAL_XY) + r.with_operator);
    EXPECT_EQ(with.answer, r.answer) << with.error();
    // The constraint alone cannot refute the first asin row (its solution
    // pi is irrational): the search is stopped.
    Decided alone(std::string(REAL_XY) + r.defining_constraint_only, 1);
    if (r.same) {
      EXPECT_EQ(alone.answer, r.answer) << alone.error();
    } else {
      EXPECT_NE(alone.answer, ZELK_UNSAT) << alone.error();
    }
  }
}

// ---- Seeded random formulas against recorded peer answers -----------------

struct Recorded {
  std::string name;
  zelk_result answer;
  std::string script;
};

// The cases of one family from the recorded file: a line
// "; case FAMILY-N answer sat|unsat peer NAME" and the script below it.
std::vector<Recorded> recorded(const std::string& family) {
  std::ifstream in("solver/api/data/encoded_operator_answers.smt2");
  EXPECT_TRUE(in.good()) << "recorded answers missing";
  std::vector<Recorded> out;
  std::string line;
  bool mine = false;
  while (std::getline(in, line)) {
    if (line.rfind("; case ", 0) == 0) {
      std::istringstream words(line.substr(7));
      std::string name, key, answer;
      words >> name >> key >> answer;
      mine = name.rfind(family + "-", 0) == 0;
      if (mine) out.push_back({name, answer == "sat" ? ZELK_SAT : ZELK_UNSAT, ""});
    } else if (mine && line.rfind(";", 0) != 0) {
      out.back().script += line + "\n";
    }
  }
  return out;
}

// No answer differs from the peer's; unknown is allowed. A satisfiable
// answer's model makes the formula true, unless exp, sin or pi take part,
// where it is refused.
void expect_peer_answers(const std::string& family, std::size_t at_least) {
  const std::vector<Recorded> cases = recorded(family);
  EXPECT_GE(cases.size(), at_least);
  int decided = 0;
  for (const Recorded& c : cases) {
    SCOPED_TRACE(c.name + "\n" + c.script);
    Decided d(c.script, 0.5);
    if (d.answer == ZELK_UNKNOWN) continue;
    ++decided;
    ASSERT_EQ(answer_name(d.answer), answer_name(c.answer)) << d.error();
    if (d.answer != ZELK_SAT) continue;
    zelk_model m = zelk_get_model(d.env);
    if (ZELK_ERROR_MODEL(m)) {
      EXPECT_STREQ(zelk_last_error_message(d.env),
                   "unimplemented: model generation with transcendental functions");
      continue;
    }
    zelk_destroy_model(m);
    capi_test::expect_model_satisfies(d.env, {d.query});
  }
  // The comparison is not vacuous; how many are decided in the time given
  // depends on the machine's load, so the bar is low.
  EXPECT_GE(decided * 4, static_cast<int>(cases.size())) << family;
}

TEST(CapiEncodedOperatorPeers, Congruences) { expect_peer_answers("congruence", 60); }
TEST(CapiEncodedOperatorPeers, Powers) { expect_peer_answers("power", 60); }
TEST(CapiEncodedOperatorPeers, Logarithms) { expect_peer_answers("logarithm", 60); }
TEST(CapiEncodedOperatorPeers, Arcsines) { expect_peer_answers("arcsine", 60); }

}  // namespace
