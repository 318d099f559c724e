// Integer linear arithmetic decided end to end through the C interface:
// random small problems inside a bounded box compared with enumeration of the
// box (every sat model integral and true on every assertion), incremental
// scripts with push and pop, and a stop requested at every poll point of a
// search, after which the next check must answer as before; incremental
// scripts over div, mod and if-then-else, where every pop gives variable
// numbers back that later checks hand out again; mixed integer and real
// problems over is_int and to_int decided within a count of polls.
#include <gmp.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "lintova.h"

namespace {

constexpr int kLiaBox = 3;

struct LiaEnv {
  explicit LiaEnv(const std::vector<std::pair<const char*, const char*>>& options = {}) {
    zelk_config cfg = zelk_create_config();
    zelk_set_option(cfg, "model_generation", "true");
    for (const auto& [name, value] : options) {
      EXPECT_EQ(zelk_set_option(cfg, name, value), 0) << name;
    }
    env = zelk_create_env(cfg);
    zelk_destroy_config(cfg);
    Z = zelk_get_integer_type(env);
  }
  ~LiaEnv() { zelk_destroy_env(env); }
  LiaEnv(const LiaEnv&) = delete;
  LiaEnv& operator=(const LiaEnv&) = delete;

  zelk_term constant(const std::string& name) {
    return zelk_make_constant(env, zelk_declare_function(env, name.c_str(), Z));
  }
  zelk_term num(int n) { return zelk_make_int_number(env, n); }
  bool is_true(zelk_term t) const { return t.impl == zelk_make_true(env).impl; }
  std::string error() const { return zelk_last_error_message(env); }

  zelk_env env{};
  zelk_type Z{};
};

// sum(coeffs[i] * x_i) REL bound, with REL one of <=, <, =, !=.
struct LiaAtom {
  std::vector<int> coeffs;
  int rel = 0;
  int bound = 0;

  bool holds(const std::vector<int>& xs) const {
    long s = 0;
    for (std::size_t i = 0; i < xs.size(); ++i) s += static_cast<long>(coeffs[i]) * xs[i];
    switch (rel) {
      case 0: return s <= bound;
      case 1: return s < bound;
      case 2: return s == bound;
      default: return s != bound;
    }
  }
};

// A conjunction of clauses of atoms, with its terms.
struct LiaProblem {
  std::vector<std::vector<LiaAtom>> clauses;

  bool holds(const std::vector<int>& xs) const {
    for (const auto& clause : clauses) {
      bool any = false;
      for (const LiaAtom& a : clause) any = any || a.holds(xs);
      if (!any) return false;
    }
    return true;
  }
  // Whether some point of the box satisfies every clause.
  bool satisfiable_in_box(std::size_t n) const {
    std::vector<int> xs(n, -kLiaBox);
    for (;;) {
      if (holds(xs)) return true;
      std::size_t i = 0;
      while (i < n && xs[i] == kLiaBox) xs[i++] = -kLiaBox;
      if (i == n) return false;
      ++xs[i];
    }
  }
};

// With `difference`, every atom is a difference x - y or a single variable
// against a constant.
LiaProblem random_lia_problem(std::mt19937& rng, std::size_t n, bool difference = false) {
  static const int kCoeffs[] = {1, -1, 2, -2, 3, -3, 5, 6, -7, 0};
  LiaProblem p;
  const int num_clauses = 2 + static_cast<int>(rng() % 5);
  for (int c = 0; c < num_clauses; ++c) {
    std::vector<LiaAtom> clause;
    const int width = rng() % 3 == 0 ? 2 : 1;
    for (int k = 0; k < width; ++k) {
      LiaAtom a;
      for (std::size_t i = 0; i < n; ++i) a.coeffs.push_back(kCoeffs[rng() % 10]);
      if (difference) {
        a.coeffs.assign(n, 0);
        const std::size_t x = rng() % n;
        const std::size_t y = rng() % n;
        a.coeffs[x] = rng() % 2 == 0 ? 1 : -1;
        if (y != x && rng() % 4 != 0) a.coeffs[y] = -a.coeffs[x];
      }
      const unsigned r = rng() % 8;
      a.rel = r < 4 ? 0 : r < 6 ? 1 : r < 7 ? 2 : 3;
      a.bound = static_cast<int>(rng() % 13) - 6;
      clause.push_back(a);
    }
    p.clauses.push_back(clause);
  }
  return p;
}

zelk_term lia_atom_term(LiaEnv& e, const std::vector<zelk_term>& xs, const LiaAtom& a) {
  zelk_term s = e.num(0);
  for (std::size_t i = 0; i < xs.size(); ++i) {
    if (a.coeffs[i] == 0) continue;
    s = zelk_make_plus(e.env, s, zelk_make_times(e.env, e.num(a.coeffs[i]), xs[i]));
  }
  const zelk_term b = e.num(a.bound);
  switch (a.rel) {
    case 0: return zelk_make_leq(e.env, s, b);
    case 1: return zelk_make_not(e.env, zelk_make_leq(e.env, b, s));
    case 2: return zelk_make_equal(e.env, s, b);
    default: return zelk_make_not(e.env, zelk_make_equal(e.env, s, b));
  }
}

// The box bounds and the clauses as formulas.
std::vector<zelk_term> lia_formulas(LiaEnv& e, const std::vector<zelk_term>& xs,
                                    const LiaProblem& p) {
  std::vector<zelk_term> out;
  for (zelk_term x : xs) {
    out.push_back(zelk_make_leq(e.env, e.num(-kLiaBox), x));
    out.push_back(zelk_make_leq(e.env, x, e.num(kLiaBox)));
  }
  for (const auto& clause : p.clauses) {
    zelk_term f = lia_atom_term(e, xs, clause[0]);
    for (std::size_t k = 1; k < clause.size(); ++k) {
      f = zelk_make_or(e.env, f, lia_atom_term(e, xs, clause[k]));
    }
    out.push_back(f);
  }
  return out;
}

// The model gives every variable an integer of the box, and every assertion
// evaluates to true (both checked by the model evaluator, outside the
// arithmetic solver).
void expect_lia_model(LiaEnv& e, const std::vector<zelk_term>& xs,
                      const std::vector<zelk_term>& assertions) {
  zelk_model m = zelk_get_model(e.env);
  ASSERT_FALSE(ZELK_ERROR_MODEL(m)) << e.error();
  for (zelk_term x : xs) {
    bool integral = false;
    for (int v = -kLiaBox; v <= kLiaBox && !integral; ++v) {
      integral = e.is_true(zelk_model_eval(m, zelk_make_equal(e.env, x, e.num(v))));
    }
    EXPECT_TRUE(integral) << zelk_term_repr(x) << " is " << zelk_term_repr(zelk_model_eval(m, x));
  }
  for (zelk_term a : assertions) {
    const zelk_term v = zelk_model_eval(m, a);
    ASSERT_FALSE(ZELK_ERROR_TERM(v)) << e.error();
    EXPECT_TRUE(e.is_true(v)) << zelk_term_repr(a) << " is " << zelk_term_repr(v);
  }
  zelk_destroy_model(m);
}

using LiaOptions = std::vector<std::pair<const char*, const char*>>;

// Solves `count` random problems under the options, each compared with the
// enumeration of its box.
void run_lia_problems(const LiaOptions& options, unsigned first_seed, unsigned count,
                      int* sat_count, bool difference = false) {
  for (unsigned seed = first_seed; seed < first_seed + count; ++seed) {
    std::mt19937 rng(seed);
    const std::size_t n = 2 + rng() % 2;
    const LiaProblem p = random_lia_problem(rng, n, difference);
    LiaEnv e(options);
    std::vector<zelk_term> xs;
    for (std::size_t i = 0; i < n; ++i) xs.push_back(e.constant("x" + std::to_string(i)));
    const std::vector<zelk_term> fs = lia_formulas(e, xs, p);
    for (zelk_term f : fs) ASSERT_EQ(zelk_assert_formula(e.env, f), 0) << e.error();
    const bool expected = p.satisfiable_in_box(n);
    const int got = zelk_solve(e.env);
    ASSERT_EQ(got, expected ? ZELK_SAT : ZELK_UNSAT) << "seed " << seed << " " << e.error();
    if (expected) {
      ++*sat_count;
      expect_lia_model(e, xs, fs);
    }
  }
}

TEST(CapiLia, RandomProblemsAgreeWithEnumerationOfTheBox) {
  int sat = 0;
  run_lia_problems({}, 1, 300, &sat);
  // Both answers occur often enough to mean something.
  EXPECT_GT(sat, 40);
  EXPECT_LT(sat, 260);
}

TEST(CapiLia, RandomProblemsAgreeUnderOtherSettings) {
  // clang-format off
  const LiaOptions settings[] = {
      {{"proof_generation", "true"}},
      {{"theory.la.laz_equality_elimination", "false"}},
      {{"theory.la.split_rat_eq", "false"}},
      {{"theory.la.deduction_enabled", "false"}},
      {{"theory.la.dl_enabled", "true"}},
      {{"theory.la.dl_enabled", "true"}, {"proof_generation", "true"}},
  };
  // clang-format on
  unsigned seed = 1000;
  for (const LiaOptions& options : settings) {
    int sat = 0;
    run_lia_problems(options, seed, 80, &sat);
    seed += 80;
  }
}

TEST(CapiLia, DifferenceProblemsAgreeWithDifferenceLogicOnAndOff) {
  // Same seeds, same problems: both settings must match the enumeration.
  for (const char* dl : {"false", "true"}) {
    int sat = 0;
    run_lia_problems({{"theory.la.dl_enabled", dl}}, 1, 300, &sat, true);
    EXPECT_GT(sat, 30) << dl;
    EXPECT_LT(sat, 270) << dl;
  }
}

TEST(CapiLia, IncrementalScriptsAgreeWithFreshSolves) {
  for (unsigned seed = 1; seed <= 30; ++seed) {
    std::mt19937 rng(seed);
    const std::size_t n = 3;
    LiaEnv inc;
    std::vector<zelk_term> xs;
    for (std::size_t i = 0; i < n; ++i) xs.push_back(inc.constant("x" + std::to_string(i)));
    LiaProblem all;
    std::vector<std::size_t> level_sizes;
    for (zelk_term f : lia_formulas(inc, xs, all)) zelk_assert_formula(inc.env, f);
    for (int step = 0; step < 12; ++step) {
      const unsigned op = rng() % 5;
      if (op < 2) {
        const LiaProblem more = random_lia_problem(rng, n);
        for (const auto& clause : more.clauses) {
          all.clauses.push_back(clause);
          LiaProblem one;
          one.clauses.push_back(clause);
          const std::vector<zelk_term> fs = lia_formulas(inc, xs, one);
          ASSERT_EQ(zelk_assert_formula(inc.env, fs.back()), 0) << inc.error();
        }
      } else if (op == 2) {
        zelk_push_backtrack_point(inc.env);
        level_sizes.push_back(all.clauses.size());
      } else if (op == 3 && !level_sizes.empty()) {
        zelk_pop_backtrack_point(inc.env);
        all.clauses.resize(level_sizes.back());
        level_sizes.pop_back();
      } else {
        const bool expected = all.satisfiable_in_box(n);
        ASSERT_EQ(zelk_solve(inc.env), expected ? ZELK_SAT : ZELK_UNSAT)
            << "seed " << seed << " step " << step << " " << inc.error();
        if (expected) expect_lia_model(inc, xs, lia_formulas(inc, xs, all));
      }
    }
  }
}

TEST(CapiLia, ClassicIntegerRefutations) {
  LiaEnv e;
  const zelk_term x = e.constant("x");
  const zelk_term y = e.constant("y");
  auto plus = [&](zelk_term a, zelk_term b) { return zelk_make_plus(e.env, a, b); };
  auto times = [&](int c, zelk_term a) { return zelk_make_times(e.env, e.num(c), a); };
  // 6x + 9y = 4 has no integer solution (3 does not divide 4), without any
  // bound to branch on.
  zelk_push_backtrack_point(e.env);
  zelk_assert_formula(e.env, zelk_make_equal(e.env, plus(times(6, x), times(9, y)), e.num(4)));
  EXPECT_EQ(zelk_solve(e.env), ZELK_UNSAT) << e.error();
  zelk_pop_backtrack_point(e.env);
  // x < y < x + 1 has rational solutions only.
  zelk_push_backtrack_point(e.env);
  zelk_assert_formula(e.env, zelk_make_not(e.env, zelk_make_leq(e.env, y, x)));
  zelk_assert_formula(e.env, zelk_make_not(e.env, zelk_make_leq(e.env, plus(x, e.num(1)), y)));
  EXPECT_EQ(zelk_solve(e.env), ZELK_UNSAT) << e.error();
  zelk_pop_backtrack_point(e.env);
  // 2x = 2y + 1 is odd against even.
  zelk_push_backtrack_point(e.env);
  zelk_assert_formula(e.env, zelk_make_equal(e.env, times(2, x), plus(times(2, y), e.num(1))));
  EXPECT_EQ(zelk_solve(e.env), ZELK_UNSAT) << e.error();
  zelk_pop_backtrack_point(e.env);
  // 6x + 9y = 3 is satisfiable, with an integral model.
  const std::vector<zelk_term> fs = {
      zelk_make_equal(e.env, plus(times(6, x), times(9, y)), e.num(3)),
      zelk_make_leq(e.env, e.num(-kLiaBox), x), zelk_make_leq(e.env, x, e.num(kLiaBox))};
  for (zelk_term f : fs) zelk_assert_formula(e.env, f);
  ASSERT_EQ(zelk_solve(e.env), ZELK_SAT) << e.error();
  expect_lia_model(e, {x}, fs);
}

struct LiaStopper {
  int polls = 0;
  int stop_at = 0;
  static int poll(void* self) {
    auto* s = static_cast<LiaStopper*>(self);
    return ++s->polls >= s->stop_at ? 1 : 0;
  }
};

TEST(CapiLia, AStopAtAnyPollPointLeavesTheNextCheckCorrect) {
  // Problems whose rational relaxations are not integral, so that the
  // searches go through the integer layer (internal branch and bound
  // included) where the stop lands.
  int stopped = 0;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::mt19937 rng(seed * 7919);
    const std::size_t n = 3;
    const LiaProblem p = random_lia_problem(rng, n);
    const bool expected = p.satisfiable_in_box(n);
    // Count the polls of a full solve, then stop at each of them.
    LiaStopper probe;
    probe.stop_at = 1 << 30;
    {
      LiaEnv e;
      std::vector<zelk_term> xs;
      for (std::size_t i = 0; i < n; ++i) xs.push_back(e.constant("x" + std::to_string(i)));
      for (zelk_term f : lia_formulas(e, xs, p)) zelk_assert_formula(e.env, f);
      zelk_set_termination_test(e.env, &LiaStopper::poll, &probe);
      ASSERT_EQ(zelk_solve(e.env), expected ? ZELK_SAT : ZELK_UNSAT) << e.error();
    }
    const int step = probe.polls > 40 ? probe.polls / 40 : 1;
    for (int at = 1; at <= probe.polls; at += step) {
      LiaEnv e;
      std::vector<zelk_term> xs;
      for (std::size_t i = 0; i < n; ++i) xs.push_back(e.constant("x" + std::to_string(i)));
      const std::vector<zelk_term> fs = lia_formulas(e, xs, p);
      for (zelk_term f : fs) zelk_assert_formula(e.env, f);
      LiaStopper stopper;
      stopper.stop_at = at;
      zelk_set_termination_test(e.env, &LiaStopper::poll, &stopper);
      const int first = zelk_solve(e.env);
      if (first == ZELK_UNKNOWN) {
        ++stopped;
        EXPECT_EQ(e.error(), "user-requested termination");
      } else {
        ASSERT_EQ(first, expected ? ZELK_SAT : ZELK_UNSAT) << "seed " << seed << " at " << at;
      }
      zelk_set_termination_test(e.env, nullptr, nullptr);
      ASSERT_EQ(zelk_solve(e.env), expected ? ZELK_SAT : ZELK_UNSAT)
          << "seed " << seed << " stop at " << at << " " << e.error();
      if (expected) expect_lia_model(e, xs, fs);
    }
  }
  EXPECT_GT(stopped, 40);
}

// ---- Incremental scripts with div and mod ------------------------------------

constexpr int kDivModVars = 5;

// A random assertion of a script, printed as SMT-LIB. Terms over the
// variables: numerals, sums, multiples, div and mod by a non-zero numeral,
// and if-then-else.
struct DivModExpr {
  enum Kind { VAR, NUM, ADD, MUL, DIV, MOD, ITE, LE, LT, EQ, NOT, AND, OR } kind = NUM;
  int value = 0;  // variable index, numeral, factor or divisor
  std::vector<std::shared_ptr<DivModExpr>> args;

  std::string text() const {
    static const char* const kOps[] = {"",   "",  "+", "*",   "div", "mod", "ite",
                                       "<=", "<", "=", "not", "and", "or"};
    auto numeral = [](long v) {
      return v < 0 ? "(- " + std::to_string(-v) + ")" : std::to_string(v);
    };
    if (kind == VAR) return "x" + std::to_string(value);
    if (kind == NUM) return numeral(value);
    std::string out = std::string("(") + kOps[kind];
    if (kind == MUL) out += " " + numeral(value);
    for (const auto& c : args) out += " " + c->text();
    if (kind == DIV || kind == MOD) out += " " + numeral(value);
    return out + ")";
  }
};
using DivModPtr = std::shared_ptr<DivModExpr>;

DivModPtr divmod_node(DivModExpr::Kind kind, int value, std::vector<DivModPtr> args) {
  auto e = std::make_shared<DivModExpr>();
  e->kind = kind;
  e->value = value;
  e->args = std::move(args);
  return e;
}

DivModPtr random_divmod_formula(std::mt19937& rng, int depth, int term_depth = 2);

DivModPtr random_divmod_term(std::mt19937& rng, int depth) {
  const unsigned r = rng() % 10;
  if (depth <= 0 || r < 3) {
    if (rng() % 4 == 0) {
      const int n =
          rng() % 3 == 0 ? static_cast<int>(rng() % 201) - 100 : static_cast<int>(rng() % 11) - 5;
      return divmod_node(DivModExpr::NUM, n, {});
    }
    return divmod_node(DivModExpr::VAR, static_cast<int>(rng() % kDivModVars), {});
  }
  static const int kDivisors[] = {2, 3, 4, -3};
  switch (r) {
    case 3:
    case 4:
      return divmod_node(DivModExpr::ADD, 0,
                         {random_divmod_term(rng, depth - 1), random_divmod_term(rng, depth - 1)});
    case 5:
      return divmod_node(DivModExpr::MUL, static_cast<int>(rng() % 5) - 2,
                         {random_divmod_term(rng, depth - 1)});
    case 6:
      return divmod_node(DivModExpr::DIV, kDivisors[rng() % 4],
                         {random_divmod_term(rng, depth - 1)});
    case 7:
      return divmod_node(DivModExpr::MOD, kDivisors[rng() % 4],
                         {random_divmod_term(rng, depth - 1)});
    default:
      return divmod_node(DivModExpr::ITE, 0,
                         {random_divmod_formula(rng, 0, depth - 1),
                          random_divmod_term(rng, depth - 1), random_divmod_term(rng, depth - 1)});
  }
}

DivModPtr random_divmod_formula(std::mt19937& rng, int depth, int term_depth) {
  const unsigned r = rng() % 8;
  if (depth <= 0 || r < 4) {
    static const DivModExpr::Kind kRel[] = {DivModExpr::LE, DivModExpr::LT, DivModExpr::EQ};
    return divmod_node(kRel[rng() % 3], 0,
                       {random_divmod_term(rng, term_depth), random_divmod_term(rng, term_depth)});
  }
  if (r == 4) return divmod_node(DivModExpr::NOT, 0, {random_divmod_formula(rng, depth - 1)});
  return divmod_node(
      r == 5 ? DivModExpr::AND : DivModExpr::OR, 0,
      {random_divmod_formula(rng, depth - 1), random_divmod_formula(rng, depth - 1)});
}

void declare_divmod_vars(LiaEnv& e) {
  std::string decls;
  for (int i = 0; i < kDivModVars; ++i) decls += "(declare-fun x" + std::to_string(i) + " () Int)";
  decls += "(declare-fun p1 () Bool)";
  ASSERT_FALSE(ZELK_ERROR_TERM(zelk_from_smtlib2(e.env, decls.c_str()))) << e.error();
}

// A sat answer's model makes every assertion true: each constant's value
// is read from the model and put in its place in the assertion's text, and
// the construction-time simplifier folds the ground formula, div and mod
// included, to true. A constant the model leaves out takes 0 (false).
void expect_divmod_model(LiaEnv& e, const std::vector<std::string>& assertions,
                         const std::string& where) {
  zelk_model m = zelk_get_model(e.env);
  ASSERT_FALSE(ZELK_ERROR_MODEL(m)) << where << e.error();
  // Names are a letter and one digit: x0.. (Int) and p1 (Bool).
  std::map<std::string, std::string> values;
  std::vector<std::string> names{"p1"};
  for (int i = 0; i < kDivModVars; ++i) names.push_back("x" + std::to_string(i));
  for (const std::string& name : names) {
    const zelk_term v = zelk_model_eval(m, zelk_from_string(e.env, name.c_str()));
    char* text = ZELK_ERROR_TERM(v) ? nullptr : zelk_to_smtlib2_term(e.env, v);
    values[name] = text != nullptr ? text : name[0] == 'p' ? "false" : "0";
    zelk_free(text);
  }
  zelk_destroy_model(m);
  for (const std::string& a : assertions) {
    std::string ground;
    for (std::size_t k = 0; k < a.size();) {
      auto it = values.find(a.substr(k, 2));
      if (it != values.end()) {
        ground += it->second;
        k += 2;
      } else {
        ground += a[k++];
      }
    }
    EXPECT_TRUE(e.is_true(zelk_from_string(e.env, ground.c_str())))
        << where << a << " as " << ground;
  }
}

// What a check answers without the integer solver when the rational model
// is not integral; the term and the words " a fractional value" follow.
const char* const kFractionalRefusal =
    "the integer solver is off (\"theory.la.laz_enabled\" is false) and the rational model "
    "gives the integer term ";

bool is_fractional_refusal(const std::string& message) {
  const std::string tail = " a fractional value";
  return message.rfind(kFractionalRefusal, 0) == 0 && message.size() > tail.size() &&
         message.compare(message.size() - tail.size(), tail.size(), tail) == 0;
}

// Without the integer solver ("theory.la.laz_enabled" off) the integers are
// decided over the rationals: an unsat answer is right, a sat answer's model
// is integral, and a rational model that is not integral is refused. It was
// passed off as the integers' model (x = 5/2), also where no integers
// satisfy the assertions.
TEST(CapiLia, WithoutTheIntegerSolverAFractionalModelIsRefused) {
  const LiaOptions relaxed = {{"theory.la.laz_enabled", "false"}};
  struct Row {
    const char* what;
    const char* script;
  };
  const Row rows[] = {
      {"integers exist", "(assert (>= (+ x y) 5)) (assert (<= (- x y) 0)) (assert (>= (* 2 x) 1))"},
      {"no integers exist",
       "(assert (<= (+ x y) 1)) (assert (>= (+ x y) 1)) (assert (<= (- x y) 0))"
       "(assert (>= (- x y) 0))"},
  };
  for (const Row& row : rows) {
    LiaEnv e(relaxed);
    const zelk_term f = zelk_from_smtlib2(
        e.env, (std::string("(declare-fun x () Int) (declare-fun y () Int)") + row.script).c_str());
    ASSERT_EQ(zelk_assert_formula(e.env, f), 0) << e.error();
    EXPECT_EQ(zelk_solve(e.env), ZELK_UNKNOWN) << row.what;
    EXPECT_TRUE(is_fractional_refusal(e.error())) << row.what << ": " << e.error();
  }
  // Random problems of the box: every answer right or refused.
  int answers[3] = {0, 0, 0};
  for (unsigned seed = 1; seed <= 200; ++seed) {
    std::mt19937 rng(seed);
    const std::size_t n = 2 + rng() % 2;
    const LiaProblem p = random_lia_problem(rng, n);
    LiaEnv e(relaxed);
    std::vector<zelk_term> xs;
    for (std::size_t i = 0; i < n; ++i) xs.push_back(e.constant("x" + std::to_string(i)));
    const std::vector<zelk_term> fs = lia_formulas(e, xs, p);
    for (zelk_term f : fs) ASSERT_EQ(zelk_assert_formula(e.env, f), 0) << e.error();
    const int got = zelk_solve(e.env);
    ++answers[got + 1];
    if (got == ZELK_UNKNOWN) {
      EXPECT_TRUE(is_fractional_refusal(e.error())) << "seed " << seed << ": " << e.error();
    } else {
      ASSERT_EQ(got, p.satisfiable_in_box(n) ? ZELK_SAT : ZELK_UNSAT) << "seed " << seed;
      if (got == ZELK_SAT) expect_lia_model(e, xs, fs);
    }
  }
  // Each answer occurs.
  EXPECT_GT(answers[0], 0);
  EXPECT_GT(answers[1], 0);
  EXPECT_GT(answers[2], 0);
}

// The integer settings whose road differs. Without the integer solver the
// rational relaxation is decided: an unsat answer is still right, and a
// model that is not integral is refused.
struct DivModSetting {
  LiaOptions options;
  bool relaxation = false;
  std::string name() const { return options.empty() ? "defaults" : options[0].first; }
};
const DivModSetting kDivModSettings[] = {
    {{}},
    {{{"theory.la.laz_enabled", "false"}}, true},
    {{{"theory.la.dl_enabled", "true"}}},
    {{{"theory.la.laz_equality_elimination", "false"}}},
    {{{"theory.la.laz_internal_branch_and_bound", "false"}}},
    {{{"preprocessor.toplevel_propagation", "false"}}},
    {{{"unsat_core_generation", "1"}}},
    {{{"proof_generation", "true"}}},
};

// Scripts after which a pop once left the integer solver wrong: each line
// is an assertion, "push", "pop", or the expected answer of a check ("sat"
// or "unsat", settled by a second solver). A sat answer's model is checked
// on the assertions of the open levels.
struct DivModScriptRow {
  const char* what;
  std::vector<const char*> lines;
};

const DivModScriptRow kDivModScriptRows[] = {
    // A fresh variable of the equality eliminator kept the number of a
    // slack variable given back by the pop: the next check used both as one.
    {"the encoding sent down inside the point",
     {"(<= x1 x3)", "(= 0 (+ x3 (ite (not (= x2 (div x3 3))) (mod x3 3) x2) 5))", "push", "sat",
      "pop", "(> x1 (ite (< x0 x3) x2 x3))", "sat"}},
    // The pop took a row whose basic variable stayed below its bound.
    {"a row leaving with the point",
     {"(> x1 1)", "sat", "push", "(<= (ite (< x0 x1) (- (- 60) x0) (- 58)) (- 76))", "sat", "pop",
      "sat"}},
    // A tightened constraint's index went with the point while the cache of
    // tightenings still named it.
    {"a tightening made inside the point",
     {"(<= (- 4) (+ (mod (- 2) 2) x4))", "(= (- 8) (+ (div x1 3) (mod (- 2) 2)))", "push", "sat",
      "pop", "(distinct x0 (div x1 3))", "sat", "push", "push",
      "(not (>= (+ (div x0 (- 2)) (- 6)) (+ (div (- 73) (- 2)) (+ (- 2) (- 4)))))", "sat", "pop",
      "(= (mod (+ x2 2) 2) (- x4 x3))", "sat"}},
    // The difference-logic graph compared a new conflict cycle with one
    // whose edges the pop had forgotten.
    {"a conflict cycle over edges of the point",
     {"push", "pop", "(< 75 x0)",
      "(or (or (= (+ (- (ite (= (- 1) x2) (div (- 119) 5) (- 2)) x0) (ite (< x1 x0) (- 5) x1)) 4) "
      "(= (ite (= x0 x0) (ite (= x0 x2) 70 x2) (div (- 119) 5)) (div (mod x2 3) 2))) "
      "(= (= (- (mod (- 4) 3) (mod 1 (- 3))) (ite (<= x2 x0) (ite (not (<= (+ (mod x0 5) "
      "(div x1 (- 3))) (div (mod x0 5) (- 2)))) (- 68) (- 108)) (mod 1 (- 3)))) p1))",
      "push", "(= (- (- 60) (+ x2 3)) (ite (= x2 3) (* 1 x1) (+ 1 x1)))", "sat", "pop", "sat",
      "(= (or (distinct (div (ite (= (div (ite (< 0 x0) x2 (div (mod x2 (- 2)) 3)) 3) x0) 4 x0) 3) "
      "(- 2)) (= (* (- 2) (mod 5 4)) (ite (< x0 x2) (mod x0 3) x0))) (= (+ (mod x1 (- 2)) "
      "(ite (< x2 x1) x2 (- 3))) (mod 1 (- 3))))",
      "push", "pop", "p1", "sat"}},
};

TEST(CapiLia, PopsLeaveTheIntegerSolverRight) {
  for (const DivModSetting& setting : kDivModSettings) {
    for (const DivModScriptRow& row : kDivModScriptRows) {
      LiaEnv e(setting.options);
      declare_divmod_vars(e);
      std::vector<std::vector<std::string>> levels(1);
      for (const std::string line : row.lines) {
        const std::string where = setting.name() + ", " + row.what + ", " + line + ": ";
        if (line == "push") {
          zelk_push_backtrack_point(e.env);
          levels.emplace_back();
        } else if (line == "pop") {
          zelk_pop_backtrack_point(e.env);
          levels.pop_back();
        } else if (line == "sat" || line == "unsat") {
          const int got = zelk_solve(e.env);
          if (setting.relaxation && line == "sat" && got == ZELK_UNKNOWN) {
            EXPECT_TRUE(is_fractional_refusal(e.error())) << where << e.error();
            continue;
          }
          ASSERT_EQ(got, line == "sat" ? ZELK_SAT : ZELK_UNSAT) << where << e.error();
          if (got != ZELK_SAT) continue;
          std::vector<std::string> all;
          for (const auto& level : levels) all.insert(all.end(), level.begin(), level.end());
          expect_divmod_model(e, all, where);
        } else {
          ASSERT_EQ(zelk_assert_formula(e.env, zelk_from_string(e.env, line.c_str())), 0)
              << where << e.error();
          levels.back().push_back(line);
        }
      }
    }
  }
}

// The answer of a fresh environment on the same assertions: the oracle of
// an incremental unsat answer (a sat one is checked on its model).
int fresh_divmod_answer(const LiaOptions& options, const std::vector<std::string>& assertions) {
  LiaEnv fresh(options);
  declare_divmod_vars(fresh);
  for (const std::string& a : assertions)
    zelk_assert_formula(fresh.env, zelk_from_string(fresh.env, a.c_str()));
  return zelk_solve(fresh.env);
}

TEST(CapiLia, IncrementalDivModScriptsAgreeWithFreshSolves) {
  unsigned seed = 1;
  for (const DivModSetting& setting : kDivModSettings) {
    const unsigned scripts = setting.options.empty() ? 60 : 12;
    for (unsigned k = 0; k < scripts; ++k, ++seed) {
      std::mt19937 rng(seed);
      LiaEnv e(setting.options);
      declare_divmod_vars(e);
      std::vector<std::vector<std::string>> levels(1);
      // Assertions sent down first by a check inside a backtrack point,
      // and checks after its pop, as well as any order.
      static const char kPlan[] =
          "aapcPac"
          "apacPac";
      for (int step = 0; step < 14; ++step) {
        const char op = rng() % 3 == 0 ? "aapPc"[rng() % 5] : kPlan[step];
        if (op == 'a') {
          const std::string f = random_divmod_formula(rng, 2)->text();
          ASSERT_EQ(zelk_assert_formula(e.env, zelk_from_string(e.env, f.c_str())), 0) << e.error();
          levels.back().push_back(f);
        } else if (op == 'p') {
          zelk_push_backtrack_point(e.env);
          levels.emplace_back();
        } else if (op == 'P') {
          if (levels.size() == 1) continue;
          zelk_pop_backtrack_point(e.env);
          levels.pop_back();
        } else {
          std::vector<std::string> all;
          for (const auto& level : levels) all.insert(all.end(), level.begin(), level.end());
          const std::string where = setting.name() + " seed " + std::to_string(seed) + " step " +
                                    std::to_string(step) + ": ";
          const int got = zelk_solve(e.env);
          if (setting.relaxation && got == ZELK_UNKNOWN) {
            EXPECT_TRUE(is_fractional_refusal(e.error())) << where << e.error();
            continue;
          }
          ASSERT_NE(got, ZELK_UNKNOWN) << where << e.error();
          if (got == ZELK_UNSAT) {
            EXPECT_EQ(fresh_divmod_answer(setting.options, all), ZELK_UNSAT) << where;
          } else {
            expect_divmod_model(e, all, where);
          }
        }
      }
    }
  }
}

// ---- Reals that equalities fix to integers ---------------------------------
//
// (is_int t) reads t = floor(t): (is_int (/ r 2.0)) fixes r to twice an
// integer. Held strictly between an integer and its successor, such an r has
// no value, which splits on the integers alone never find (nothing bounds
// them); a real an equality fixes with a fraction (x2 + 4/3*q2 = 5) is no
// integer of its own, and reading it as one answers sat wrongly. Each script
// gets a count of termination polls (not a clock): a search that runs off
// stops there and fails the row. A sat model is checked by evaluating every
// assertion over the model's values in an environment of its own.

constexpr const char* kMixedDeclarations =
    "(declare-fun r1 () Real)(declare-fun r2 () Real)(declare-fun q1 () Real)"
    "(declare-fun q2 () Real)(declare-fun n1 () Int)(declare-fun n2 () Int)"
    "(declare-fun x1 () Int)(declare-fun x2 () Int)";
const char* const kMixedVariables[] = {"r1", "r2", "q1", "q2", "n1", "n2", "x1", "x2"};

struct MixedRow {
  const char* what;  // for an unsat row, why it is unsat
  std::vector<const char*> assertions;
  zelk_result expected;
};

int spend_mixed_poll(void* polls_left) { return --*static_cast<long*>(polls_left) < 0 ? 1 : 0; }

// The SMT-LIB literal of the number t.
std::string mixed_literal(zelk_env env, zelk_term t, bool real) {
  mpq_t q;
  mpq_init(q);
  EXPECT_EQ(zelk_term_to_number(env, t, q), 0) << zelk_term_repr(t);
  const bool negative = mpq_sgn(q) < 0;
  mpq_abs(q, q);
  char* num = mpz_get_str(nullptr, 10, mpq_numref(q));
  char* den = mpz_get_str(nullptr, 10, mpq_denref(q));
  std::string out = real ? "(/ " + std::string(num) + ".0 " + den + ".0)" : std::string(num);
  void (*release)(void*, size_t);
  mp_get_memory_functions(nullptr, nullptr, &release);
  release(num, std::strlen(num) + 1);
  release(den, std::strlen(den) + 1);
  mpq_clear(q);
  return negative ? "(- " + out + ")" : out;
}

// Every assertion, with each variable defined as its model value, folds to
// true in an environment that has seen nothing else.
void expect_mixed_model(zelk_env env, const MixedRow& row) {
  zelk_model m = zelk_get_model(env);
  ASSERT_FALSE(ZELK_ERROR_MODEL(m)) << zelk_last_error_message(env);
  std::string text;
  for (const char* a : row.assertions) text += a;
  std::string definitions;
  for (const char* name : kMixedVariables) {
    if (text.find(name) == std::string::npos) continue;
    zelk_term var = zelk_make_constant(env, zelk_find_decl(env, name));
    ASSERT_FALSE(ZELK_ERROR_TERM(var)) << name << ": " << zelk_last_error_message(env);
    const bool real = !zelk_is_integer_type(env, zelk_term_get_type(var));
    zelk_term value = zelk_model_eval(m, var);
    ASSERT_FALSE(ZELK_ERROR_TERM(value)) << name << ": " << zelk_last_error_message(env);
    definitions += std::string("(define-fun ") + name + " () " + (real ? "Real " : "Int ") +
                   mixed_literal(env, value, real) + ")";
  }
  zelk_destroy_model(m);
  zelk_config cfg = zelk_create_config();
  zelk_env judge = zelk_create_env(cfg);
  zelk_destroy_config(cfg);
  for (const char* a : row.assertions) {
    zelk_term t = zelk_from_smtlib2(judge, (definitions + "(assert " + a + ")").c_str());
    ASSERT_FALSE(ZELK_ERROR_TERM(t)) << zelk_last_error_message(judge);
    EXPECT_TRUE(zelk_term_is_true(judge, t)) << a << " is false at " << definitions;
  }
  zelk_destroy_env(judge);
}

// Whether the conjunction of `parts` is unsat, decided afresh within a count
// of polls.
bool mixed_unsat(const std::vector<std::string>& parts) {
  zelk_config cfg = zelk_create_config();
  zelk_env env = zelk_create_env(cfg);
  zelk_destroy_config(cfg);
  long polls = 5000;
  EXPECT_EQ(zelk_set_termination_test(env, spend_mixed_poll, &polls), 0);
  std::string script = kMixedDeclarations;
  for (const std::string& p : parts) script += "(assert " + p + ")";
  zelk_term f = zelk_from_smtlib2(env, script.c_str());
  const bool unsat = !ZELK_ERROR_TERM(f) && zelk_assert_formula(env, f) == 0 &&
                     zelk_solve(env) == ZELK_UNSAT;
  zelk_destroy_env(env);
  return unsat;
}

// Each of the row's first k assertions against the rest: an interpolant
// given is implied by them and contradicts the rest (a refusal by message is
// allowed; a wrong interpolant is not).
void expect_mixed_interpolants(zelk_env env, const MixedRow& row) {
  const std::size_t n = row.assertions.size();
  for (std::size_t k = 1; k < n; ++k) {
    std::vector<int> groups;
    for (std::size_t g = 0; g < k; ++g) groups.push_back(static_cast<int>(g));
    zelk_term itp = zelk_get_interpolant(env, groups.data(), groups.size());
    if (ZELK_ERROR_TERM(itp)) continue;
    char* text = zelk_to_smtlib2_term(env, itp);
    ASSERT_NE(text, nullptr);
    const std::string i = text;
    zelk_free(text);
    std::vector<std::string> a_side(row.assertions.begin(), row.assertions.begin() + k);
    std::vector<std::string> b_side(row.assertions.begin() + k, row.assertions.end());
    a_side.push_back("(not " + i + ")");
    b_side.push_back(i);
    EXPECT_TRUE(mixed_unsat(a_side)) << "the first " << k << " do not imply " << i;
    EXPECT_TRUE(mixed_unsat(b_side)) << i << " meets the assertions after the first " << k;
  }
}

// The rows in an environment made with the given options, each within a
// count of polls. With interpolation each assertion is a group of its own,
// and every unsat row's interpolants are checked.
void decide_mixed_rows(const std::vector<MixedRow>& rows,
                       const std::vector<std::pair<const char*, const char*>>& options,
                       bool interpolate = false) {
  for (const MixedRow& row : rows) {
    SCOPED_TRACE(row.what);
    zelk_config cfg = zelk_create_config();
    zelk_set_option(cfg, "model_generation", "true");
    for (const auto& o : options) zelk_set_option(cfg, o.first, o.second);
    zelk_env env = zelk_create_env(cfg);
    zelk_destroy_config(cfg);
    long polls = 5000;
    ASSERT_EQ(zelk_set_termination_test(env, spend_mixed_poll, &polls), 0);
    bool read = true;
    const std::size_t parts = interpolate ? row.assertions.size() : 1;
    for (std::size_t k = 0; k < parts && read; ++k) {
      std::string script = kMixedDeclarations;
      if (interpolate) {
        read = zelk_set_itp_group(env, zelk_create_itp_group(env)) == 0;
        script += std::string("(assert ") + row.assertions[k] + ")";
      } else {
        for (const char* a : row.assertions) script += std::string("(assert ") + a + ")";
      }
      zelk_term f = zelk_from_smtlib2(env, script.c_str());
      read = read && !ZELK_ERROR_TERM(f) && zelk_assert_formula(env, f) == 0;
    }
    if (!read) {
      ADD_FAILURE() << "not read: " << zelk_last_error_message(env);
    } else {
      const zelk_result got = zelk_solve(env);
      EXPECT_EQ(got, row.expected) << zelk_last_error_message(env);
      if (got == ZELK_SAT && row.expected == ZELK_SAT) expect_mixed_model(env, row);
      if (got == ZELK_UNSAT && interpolate) expect_mixed_interpolants(env, row);
    }
    zelk_destroy_env(env);
  }
}

std::vector<MixedRow> fixed_real_rows() {
  return {
      {"half integral chooses the integral branch",
       {"(ite (is_int r1) (= n1 0) (= n1 1))", "(is_int (/ r1 2.0))"},
       ZELK_SAT},
      {"the same with the condition negated",
       {"(ite (not (is_int r1)) (= n1 0) (= n1 1))", "(is_int (/ r1 2.0))"},
       ZELK_SAT},
      {"unsat: x2 = floor(q1) = q1 is even, q2 = x1 + 4 is an integer, so 4*q2 = 15 - 3*x2 "
       "is odd and no multiple of 4",
       {"(<= q2 8.0)", "(= (- (to_real x1) q2) (- 4.0))", "(is_int (/ q1 2.0))",
        "(= (+ (to_real x2) (* (/ 4 3) q2)) 5.0)", "(>= (- (* (- 3) x2) (* 2 x1)) (- 2))",
        "(= (to_int q1) x2)"},
       ZELK_UNSAT},
      {"the same with 4 on the right: x2 = 0, q2 = 3, x1 = -1",
       {"(<= q2 8.0)", "(= (- (to_real x1) q2) (- 4.0))", "(is_int (/ q1 2.0))",
        "(= (+ (to_real x2) (* (/ 4 3) q2)) 4.0)", "(>= (- (* (- 3) x2) (* 2 x1)) (- 2))",
        "(= (to_int q1) x2)"},
       ZELK_SAT},
      {"unsat: twice an integer is an integer", {"(not (is_int r1))", "(is_int (/ r1 2.0))"},
       ZELK_UNSAT},
      {"unsat: 4 times an integer is even", {"(is_int (/ r1 4.0))", "(not (is_int (/ r1 2.0)))"},
       ZELK_UNSAT},
      {"unsat: r1 = 3*k strictly between 3*n1 and 3*n1 + 3 puts k between n1 and n1 + 1",
       {"(is_int (/ r1 3.0))", "(< (* 3.0 (to_real n1)) r1)",
        "(< r1 (+ (* 3.0 (to_real n1)) 3.0))"},
       ZELK_UNSAT},
      {"r1 = 3*k strictly between n1 and n1 + 3",
       {"(is_int (/ r1 3.0))", "(< (to_real n1) r1)", "(< r1 (+ (to_real n1) 3.0))"},
       ZELK_SAT},
      {"unsat: an integer plus a half is no integer",
       {"(is_int (/ r1 2.0))", "(= r2 (+ r1 0.5))", "(is_int r2)"},
       ZELK_UNSAT},
      {"unsat: an odd number strictly between neighbours",
       {"(= r1 (+ (* 2.0 (to_real n1)) 1.0))", "(< (to_real n2) r1)",
        "(< r1 (+ (to_real n2) 1.0))"},
       ZELK_UNSAT},
      {"unsat: r1 = n1 + 1/2 makes 3*r1 = 3*n1 + 3/2 no integer",
       {"(= (- (* 2.0 r1) (to_real (* 2 n1))) 1.0)", "(is_int (* 3.0 r1))"},
       ZELK_UNSAT},
      {"r1 = n1 + 1/2 makes 2*r1 an integer",
       {"(= (- (* 2.0 r1) (to_real (* 2 n1))) 1.0)", "(is_int (* 2.0 r1))", "(< 7.0 r1)"},
       ZELK_SAT},
      {"unsat: r1 = (n1 + 1)/3 strictly between n2/3 and (n2 + 1)/3",
       {"(= (* 3.0 r1) (+ (to_real n1) 1.0))", "(< (to_real n2) (* 3.0 r1))",
        "(< (* 3.0 r1) (+ (to_real n2) 1.0))"},
       ZELK_UNSAT},
      {"unsat: r2 = 2*k makes -3*r2 - 3*n2 = 5 a multiple of 3",
       {"(is_int (* 3.0 r2))", "(is_int (/ r2 2.0))",
        "(= (- (* (- 3.0) r2) (to_real (* 3 n2))) 5.0)"},
       ZELK_UNSAT},
      {"the same only on one side of a disjunction",
       {"(is_int (* 3.0 r2))", "(< (+ (* (- 3.0) r2) (to_real n1)) (- 5.0))",
        "(or (= (+ (* (- 3.0) r2) (to_real (* (- 3) n2))) 5.0) (ite (<= (to_real n2) 1.0) (= n1 0) "
        "(<= (to_real (* (- 1) n1)) (- 1.0))))",
        "(is_int (/ r2 2.0))"},
       ZELK_SAT},
      {"a multiple of two but not of four, above 5",
       {"(is_int (/ r1 2.0))", "(not (is_int (/ r1 4.0)))", "(< 5.0 r1)"},
       ZELK_SAT},
      {"three times r1 an integer fixes no integer",
       {"(not (is_int r1))", "(is_int (* 3.0 r1))"},
       ZELK_SAT},
      {"r1 half an integer fixes no integer",
       {"(= (* 2.0 r1) (to_real n1))", "(not (is_int r1))"},
       ZELK_SAT},
      {"a floor in the branch of a fixed real",
       {"(ite (is_int r1) (= n1 (to_int r2)) (= n1 1))", "(is_int (/ r1 2.0))",
        "(is_int (/ r2 3.0))", "(> r2 r1)"},
       ZELK_SAT},
      {"integral on one side of a disjunction only",
       {"(or (is_int (/ r1 2.0)) (< r1 0.5))", "(> r1 0.25)", "(not (is_int r1))"},
       ZELK_SAT},
  };
}

TEST(CapiLia, RealsFixedToIntegersAreDecidedWithinAFewThousandPolls) {
  decide_mixed_rows(fixed_real_rows(), {});
}

// With proofs kept (for unsat cores or interpolants) a constraint tightened
// over fixed reals names the fixing equalities with multipliers in its proof
// step; the reading must not be given up there, or splits on the integers
// run without end (floor(r2) = x1 with 2*r2 = 2 + 3*x0 - x1 is one).
TEST(CapiLia, RealsFixedToIntegersAreDecidedWithProofsKept) {
  std::vector<MixedRow> rows = fixed_real_rows();
  rows.push_back({"unsat: 2*r2 = 2 + 3*x1 - x2 and x2 <= r2 < x2 + 1 give "
                  "3*x2 <= 3*x1 + 2 < 3*x2 + 2, no multiple of 3 in [-2, 0)",
                  {"(= (+ (to_real (+ (* (- 3) x1) x2)) (* 2.0 r2)) 2.0)", "(= (to_int r2) x2)"},
                  ZELK_UNSAT});
  rows.push_back({"with 3 in place of 2 on the right: x2 = x1 + 1",
                  {"(= (+ (to_real (+ (* (- 3) x1) x2)) (* 2.0 r2)) 3.0)", "(= (to_int r2) x2)"},
                  ZELK_SAT});
  rows.push_back({"unsat: the same over a real fixed through another one, r1 = r2 + 1/2",
                  {"(= (+ (to_real (+ (* (- 3) x1) x2)) (* 2.0 r1)) 3.0)", "(= r1 (+ r2 0.5))",
                   "(= (to_int r2) x2)"},
                  ZELK_UNSAT});
  {
    SCOPED_TRACE("unsat cores");
    decide_mixed_rows(rows, {{"unsat_core_generation", "1"}});
  }
  {
    SCOPED_TRACE("interpolation");
    decide_mixed_rows(rows, {{"interpolation", "true"}}, true);
  }
}

// A real held between equal bounds is the constant they name, and two equal
// bounds on a sum (as the lex engine fixes an objective) are an equality.
// With q1 twice an integer, x1 + 4*x2 + q1 = 10 leaves x2 and q1/2 free but
// for that equality: it says only that x1 is even. Splits on x2 or q1/2 let
// the model run off along the line where x1 stays odd, without end.
std::vector<MixedRow> pinned_real_rows() {
  return {
      {"unsat: r1 = 10 between equal bounds makes x1 even, but 4 < x1 < 6",
       {"(is_int (/ q1 2.0))", "(= (+ (to_real (+ x1 (* 4 x2))) q1 (- r1)) 0.0)", "(<= 10.0 r1)",
        "(<= r1 10.0)", "(< 4 x1)", "(< x1 6)"},
       ZELK_UNSAT},
      {"the same with 3 < x1 < 6: x1 = 4",
       {"(is_int (/ q1 2.0))", "(= (+ (to_real (+ x1 (* 4 x2))) q1 (- r1)) 0.0)", "(<= 10.0 r1)",
        "(<= r1 10.0)", "(< 3 x1)", "(< x1 6)"},
       ZELK_SAT},
      {"unsat: x1 + 4*x2 + q1 between equal bounds 10, x1 + r1 between equal bounds 6 "
       "with 1/2 < r1 < 3/2 puts x1 = 5",
       {"(is_int (/ q1 2.0))", "(<= 10.0 (+ (to_real (+ x1 (* 4 x2))) q1))",
        "(<= (+ (to_real (+ x1 (* 4 x2))) q1) 10.0)", "(<= 6.0 (+ (to_real x1) r1))",
        "(<= (+ (to_real x1) r1) 6.0)", "(< 0.5 r1)", "(< r1 1.5)"},
       ZELK_UNSAT},
      {"the same with r1 < 5/2: x1 = 4, r1 = 2",
       {"(is_int (/ q1 2.0))", "(<= 10.0 (+ (to_real (+ x1 (* 4 x2))) q1))",
        "(<= (+ (to_real (+ x1 (* 4 x2))) q1) 10.0)", "(<= 6.0 (+ (to_real x1) r1))",
        "(<= (+ (to_real x1) r1) 6.0)", "(< 0.5 r1)", "(< r1 2.5)"},
       ZELK_SAT},
  };
}

TEST(CapiLia, PinnedRealsAndSumsAreDecided) {
  const std::vector<MixedRow> rows = pinned_real_rows();
  decide_mixed_rows(rows, {});
  {
    SCOPED_TRACE("unsat cores");
    decide_mixed_rows(rows, {{"unsat_core_generation", "1"}});
  }
}

// Reals that only inequalities bound, no equality fixing them: what they say
// about the integers shows only once a real is eliminated between its lower
// and upper bounds (4*x1 < r1 <= x2 says 4*x1 < x2), and splits on the
// unbounded integers alone never close.
std::vector<MixedRow> bounded_real_rows() {
  return {
      {"unsat: 4*x1 < r1 <= x2 and x2 - 4*x1 <= r2 < 1 need 0 < x2 - 4*x1 < 1",
       {"(< (to_real (* 4 x1)) r1)", "(<= r1 (to_real x2))",
        "(>= r2 (to_real (- x2 (* 4 x1))))", "(< r2 1.0)"},
       ZELK_UNSAT},
      {"the same with r2 < 2: x2 = 4*x1 + 1",
       {"(< (to_real (* 4 x1)) r1)", "(<= r1 (to_real x2))",
        "(>= r2 (to_real (- x2 (* 4 x1))))", "(< r2 2.0)"},
       ZELK_SAT},
      {"unsat: strict and non-strict swapped, 4*x1 <= r1 < x2 and x2 - 4*x1 < r2 <= 1",
       {"(<= (to_real (* 4 x1)) r1)", "(< r1 (to_real x2))",
        "(> r2 (to_real (- x2 (* 4 x1))))", "(<= r2 1.0)"},
       ZELK_UNSAT},
      {"unsat: r1 in three constraints, above 4*x1 and 3*n1 and at most x2",
       {"(< (to_real (* 4 x1)) r1)", "(< (to_real (* 3 n1)) r1)", "(<= r1 (to_real x2))",
        "(>= r2 (to_real (- x2 (* 4 x1))))", "(< r2 1.0)"},
       ZELK_UNSAT},
      {"r1 in three constraints with r2 < 2",
       {"(< (to_real (* 4 x1)) r1)", "(< (to_real (* 3 n1)) r1)", "(<= r1 (to_real x2))",
        "(>= r2 (to_real (- x2 (* 4 x1))))", "(< r2 2.0)"},
       ZELK_SAT},
  };
}

TEST(CapiLia, RealsBoundedByInequalitiesAloneAreDecided) {
  const std::vector<MixedRow> rows = bounded_real_rows();
  decide_mixed_rows(rows, {});
  {
    SCOPED_TRACE("unsat cores");
    decide_mixed_rows(rows, {{"unsat_core_generation", "1"}});
  }
  {
    SCOPED_TRACE("interpolation");
    decide_mixed_rows(rows, {{"interpolation", "true"}}, true);
  }
}

}  // namespace
