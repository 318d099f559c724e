// Diversification through the C interface: each model found reaches the
// callback and is then forbidden on the listed terms, until the callback
// stops or none is left. Models are read back from the iterator, evaluated
// against the assertions by the test itself, and counted against an
// enumeration of every assignment of small Boolean and bounded-integer
// problems.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "lintova.h"
#include "tests/solver/api/capi_test_support.hpp"

namespace capi_diversify_test {
namespace {

using Options = std::vector<std::pair<const char*, const char*>>;

// Owns one environment for the length of a test. Copying is deleted because two copies would each
// destroy the same environment. The default options turn on model generation, without which
// zelk_solve_diversify is expected to refuse; a test that passes its own list replaces that
// default entirely.
struct DivEnv {
  explicit DivEnv(const Options& options = {{"model_generation", "true"}}) {
    zelk_config cfg = zelk_create_config();
    // EXPECT rather than ASSERT, since gtest's fatal assertions cannot be used in a constructor. A
    // rejected option is reported and construction goes on.
    for (const auto& [name, value] : options) EXPECT_EQ(zelk_set_option(cfg, name, value), 0);
    env = zelk_create_env(cfg);
    zelk_destroy_config(cfg);
    Z = zelk_get_integer_type(env);
    B = zelk_get_bool_type(env);
  }
  ~DivEnv() { zelk_destroy_env(env); }
  DivEnv(const DivEnv&) = delete;
  DivEnv& operator=(const DivEnv&) = delete;

  zelk_term constant(const std::string& name, zelk_type sort) {
    return zelk_make_constant(env, zelk_declare_function(env, name.c_str(), sort));
  }
  zelk_term num(int n) { return zelk_make_int_number(env, n); }
  // Both ends are included. With lo above hi, as in between(x, 3, 2), no integer fits, which gives
  // the tests a cheap unsatisfiable problem.
  zelk_term between(zelk_term x, int lo, int hi) {
    return zelk_make_and(env, zelk_make_leq(env, num(lo), x), zelk_make_leq(env, x, num(hi)));
  }
  // Returns the assertions as text, so that they can be compared by content. Each string is copied
  // before it is freed, and the array itself is released here too, so callers own nothing of the C
  // interface.
  std::vector<std::string> asserted() {
    size_t n = 0;
    zelk_term* got = zelk_get_asserted_formulas(env, &n);
    std::vector<std::string> out;
    for (size_t i = 0; i < n; ++i) {
      char* s = zelk_term_repr(got[i]);
      out.push_back(s);
      zelk_free(s);
    }
    zelk_free(got);
    return out;
  }
  std::string error() const { return zelk_last_error_message(env); }

  zelk_env env{};
  zelk_type Z{};
  zelk_type B{};
};

// What a callback saw: per model, the text of each pair's value by the
// pair's term handle; answers `stop_at` (0: never stop) as its last answer.
struct Recorder {
  // Entry k here and entry k of `answers` describe the same model, because the callback appends to
  // both exactly once per call.
  std::vector<std::map<void*, std::string>> models;
  int stop_at = 0;
  // Terms whose values are also asked of the environment, per model.
  zelk_env env{};
  // May stay empty, and then `env` is never used and may stay null. Otherwise `env` has to be set
  // before the solve starts.
  std::vector<zelk_term> asked;
  std::vector<std::vector<std::string>> answers;

  // Static, so that it converts to the plain function pointer the C interface takes; the recorder
  // itself travels through `data`.
  static int callback(zelk_model_iterator it, void* data) {
    auto* self = static_cast<Recorder*>(data);
    std::vector<std::string> answer;
    for (zelk_term t : self->asked) {
      // Asked while the callback is still running, so the environment's answer belongs to the same
      // model as the pairs read from the iterator below.
      char* s = zelk_term_repr(zelk_get_model_value(self->env, t));
      answer.push_back(s);
      zelk_free(s);
    }
    self->answers.push_back(answer);
    std::map<void*, std::string> model;
    zelk_term t, v;
    while (zelk_model_iterator_has_next(it)) {
      EXPECT_EQ(zelk_model_iterator_next(it, &t, &v), 0);
      char* s = zelk_term_repr(v);
      model[t.impl] = s;
      zelk_free(s);
    }
    self->models.push_back(model);
    // The model is appended before this comparison, so the size is at least 1 and a `stop_at` of 0
    // never matches. With `stop_at` 3 the third call returns 0, which stops the enumeration; the
    // first two return 1 and let it go on.
    return static_cast<int>(self->models.size()) == self->stop_at ? 0 : 1;
  }
};

TEST(CapiDiversify, ABoundedIntegerGivesOneModelPerValueAndOneClauseEach) {
  DivEnv e;
  zelk_term x = e.constant("x", e.Z);
  ASSERT_EQ(zelk_assert_formula(e.env, e.between(x, 0, 2)), 0);
  const std::size_t before = e.asserted().size();
  Recorder r;
  ASSERT_EQ(zelk_solve_diversify(e.env, &x, 1, Recorder::callback, &r), 3) << e.error();
  std::set<std::string> values;
  // The set drops repeats, so three distinct values from a run that returned 3 also show that no
  // value came twice. A model without a pair for x makes at() throw and fails the test.
  for (const auto& m : r.models) values.insert(m.at(x.impl));
  EXPECT_EQ(values, (std::set<std::string>{"0", "1", "2"}));
  // One forbidding clause per model, each naming the value it forbids.
  const std::vector<std::string> stack = e.asserted();
  ASSERT_EQ(stack.size(), before + 3);
  // Skips the assertions present before the run. A set is compared because the order in which
  // models turn up is not fixed.
  std::set<std::string> clauses(stack.begin() + static_cast<long>(before), stack.end());
  std::set<std::string> expected;
  for (int v = 0; v <= 2; ++v) {
    // The comparison is textual, so the value has to stand on the left of the equality, as in the
    // clause the solver adds.
    char* s = zelk_term_repr(zelk_make_not(e.env, zelk_make_equal(e.env, e.num(v), x)));
    expected.insert(s);
    zelk_free(s);
  }
  EXPECT_EQ(clauses, expected);
  // Ran to its end: the assertions are now unsatisfiable.
  EXPECT_EQ(zelk_solve(e.env), ZELK_UNSAT);
}

TEST(CapiDiversify, TheCallbackStopsItAndEveryModelItSawIsCounted) {
  struct Case {
    int stop_at;
    int models;
    zelk_result after;
  };
  // Five values satisfy the bound. Stopping after 1 or 3 models leaves at least two values never
  // forbidden, so the problem stays satisfiable; running on forbids all five.
  const Case cases[] = {{1, 1, ZELK_SAT}, {3, 3, ZELK_SAT}, {0, 5, ZELK_UNSAT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stop_at);
    DivEnv e;
    zelk_term x = e.constant("x", e.Z);
    ASSERT_EQ(zelk_assert_formula(e.env, e.between(x, 1, 5)), 0);
    // The bound is asserted before this point and the forbidding clauses after it, so the pop
    // below removes the clauses and leaves exactly one assertion.
    ASSERT_EQ(zelk_push_backtrack_point(e.env), 0);
    Recorder r;
    r.stop_at = c.stop_at;
    EXPECT_EQ(zelk_solve_diversify(e.env, &x, 1, Recorder::callback, &r), c.models);
    EXPECT_EQ(static_cast<int>(r.models.size()), c.models);
    // A stop leaves the last model standing, and its clause unasserted.
    if (c.after == ZELK_SAT) {
      // Has to be read before the zelk_solve below, which may settle on a different model.
      zelk_term v = zelk_get_model_value(e.env, x);
      char* s = zelk_term_repr(v);
      EXPECT_EQ(r.models.back().at(x.impl), s);
      zelk_free(s);
    }
    EXPECT_EQ(zelk_solve(e.env), c.after);
    // The clauses go with the backtrack point that holds them.
    ASSERT_EQ(zelk_pop_backtrack_point(e.env), 0);
    EXPECT_EQ(e.asserted().size(), 1u);
    EXPECT_EQ(zelk_solve(e.env), ZELK_SAT);
    capi_test::expect_model_satisfies_assertions(e.env);
  }
}

TEST(CapiDiversify, EdgeCasesAndRefusals) {
  struct Case {
    const char* what;
    // Passed to DivEnv as it stands, so an empty list sets no option at all, not the default one.
    Options options;
    // Builds the problem and the terms; null callback when `callback` is off.
    bool callback;
    int expected;
    const char* message;  // a prefix; null when it succeeds
  };
  const Case cases[] = {
      {"with proof generation", {{"model_generation", "true"}, {"proof_generation", "true"}},
       true, -1, "diversification is not compatible with proof generation"},
      {"without model generation", {}, true, -1,
       "model generation must be enabled for diversification"},
      {"without a callback", {{"model_generation", "true"}}, false, -1,
       "null callback where a diversification callback is required"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DivEnv e(c.options);
    zelk_term x = e.constant("x", e.Z);
    ASSERT_EQ(zelk_assert_formula(e.env, e.between(x, 0, 1)), 0);
    Recorder r;
    EXPECT_EQ(zelk_solve_diversify(e.env, &x, 1, c.callback ? Recorder::callback : nullptr, &r),
              c.expected);
    EXPECT_EQ(e.error(), c.message);
    // A refusal comes before any work: the callback was not called and the bound is still the only
    // assertion.
    EXPECT_TRUE(r.models.empty());
    EXPECT_EQ(e.asserted().size(), 1u);
  }

  // No terms: the clause is false, so one model only.
  {
    DivEnv e;
    zelk_term x = e.constant("x", e.Z);
    ASSERT_EQ(zelk_assert_formula(e.env, e.between(x, 0, 9)), 0);
    Recorder r;
    // Ten values of x satisfy the bound, yet the count is 1, because forbidding a model on no
    // terms leaves nothing that could differ.
    EXPECT_EQ(zelk_solve_diversify(e.env, nullptr, 0, Recorder::callback, &r), 1);
    EXPECT_EQ(zelk_solve(e.env), ZELK_UNSAT);
  }
  // Already unsatisfiable: no model, no clause.
  {
    DivEnv e;
    zelk_term x = e.constant("x", e.Z);
    ASSERT_EQ(zelk_assert_formula(e.env, e.between(x, 3, 2)), 0);
    Recorder r;
    EXPECT_EQ(zelk_solve_diversify(e.env, &x, 1, Recorder::callback, &r), 0);
    EXPECT_TRUE(r.models.empty());
    EXPECT_EQ(e.asserted().size(), 1u);
  }
  // A term whose value is no number cannot be forbidden.
  {
    DivEnv e;
    zelk_type u = zelk_get_simple_type(e.env, "U");
    zelk_term a = e.constant("a", u);
    zelk_term b = e.constant("b", u);
    ASSERT_EQ(zelk_assert_formula(e.env, zelk_make_not(e.env, zelk_make_equal(e.env, a, b))), 0);
    Recorder r;
    EXPECT_EQ(zelk_solve_diversify(e.env, &a, 1, Recorder::callback, &r), -1);
    // rfind with position 0 tests for a prefix; the rest of the message is left open.
    EXPECT_EQ(e.error().rfind("bad model value for diversifier: ", 0), 0u) << e.error();
    // The callback had already received the model when the failure arose, so a result of -1 does
    // not mean that no model was reported.
    EXPECT_EQ(r.models.size(), 1u);
  }
}

// A small formula over Boolean constants and integers in 0..2, kept as a
// tree so that the test can evaluate it.
struct Formula {
  enum Kind { BOOL, LEQ, EQ, NOT, OR, AND } kind = BOOL;
  int var = 0;                // BOOL: which Boolean
  // One coefficient per integer of the problem, in the same order; eval and build index it by the
  // integer's position.
  std::vector<int> coeffs;    // LEQ, EQ: over the integers
  int bound = 0;
  // A vector of the still incomplete Formula is allowed as a member since C++17.
  std::vector<Formula> args;  // NOT, OR, AND
};

// The formulas are joined by conjunction. The range 0..2 of the integers is not among them: the
// test asserts it separately, and brute_force tries no other values.
struct Problem {
  int bools = 0;
  int ints = 0;
  std::vector<Formula> formulas;
};

// The test's own semantics, independent of the solver. An empty OR is false and an empty AND true,
// matching what build produces.
bool eval(const Formula& f, const std::vector<bool>& b, const std::vector<int>& x) {
  int s = 0;
  switch (f.kind) {
    case Formula::BOOL: return b[static_cast<std::size_t>(f.var)];
    case Formula::NOT: return !eval(f.args[0], b, x);
    case Formula::OR:
      for (const Formula& a : f.args)
        if (eval(a, b, x)) return true;
      return false;
    case Formula::AND:
      for (const Formula& a : f.args)
        if (!eval(a, b, x)) return false;
      return true;
    default:
      // With coefficients {2, -1} and x = {1, 2} the sum is 0, so a bound of 0 satisfies both LEQ
      // and EQ.
      for (std::size_t i = 0; i < x.size(); ++i) s += f.coeffs[i] * x[i];
      return f.kind == Formula::LEQ ? s <= f.bound : s == f.bound;
  }
}

Formula random_literal(std::mt19937& rng, const Problem& p) {
  Formula f;
  // Needs at least one Boolean, since the index is taken modulo p.bools. Without integers the
  // literal is always Boolean.
  if (p.ints == 0 || rng() % 2 == 0) {
    f.kind = Formula::BOOL;
    f.var = static_cast<int>(rng() % static_cast<unsigned>(p.bools));
  } else {
    f.kind = rng() % 3 == 0 ? Formula::EQ : Formula::LEQ;
    // Coefficients range over -2..2 and the bound below over -1..3. The cast comes before the
    // subtraction, which would otherwise wrap around in unsigned arithmetic.
    for (int i = 0; i < p.ints; ++i) f.coeffs.push_back(static_cast<int>(rng() % 5) - 2);
    f.bound = static_cast<int>(rng() % 5) - 1;
  }
  if (rng() % 2 == 0) return f;
  Formula n;
  n.kind = Formula::NOT;
  n.args.push_back(f);
  return n;
}

// Yields 1 to 3 Booleans, 0 to 2 integers and 1 to 4 clauses of 1 to 3 literals, so at most 8 * 9
// = 72 assignments. The order of the draws decides what a seed produces; adding one changes the
// problems.
Problem random_problem(std::mt19937& rng) {
  Problem p;
  p.bools = 1 + static_cast<int>(rng() % 3);
  p.ints = static_cast<int>(rng() % 3);
  const int clauses = 1 + static_cast<int>(rng() % 4);
  for (int c = 0; c < clauses; ++c) {
    Formula f;
    f.kind = Formula::OR;
    for (int k = 0, n = 1 + static_cast<int>(rng() % 3); k < n; ++k)
      f.args.push_back(random_literal(rng, p));
    p.formulas.push_back(f);
  }
  return p;
}

// Translates the tree into a solver term and has to mean the same as eval, case by case, or the
// counts in the test would disagree.
zelk_term build(DivEnv& e, const Formula& f, const std::vector<zelk_term>& b,
                const std::vector<zelk_term>& x) {
  zelk_term s = e.num(0);
  switch (f.kind) {
    case Formula::BOOL: return b[static_cast<std::size_t>(f.var)];
    case Formula::NOT: return zelk_make_not(e.env, build(e, f.args[0], b, x));
    case Formula::OR:
    case Formula::AND: {
      // Starts from the neutral element, so folding in the arguments does not change the meaning.
      zelk_term acc = f.kind == Formula::OR ? zelk_make_false(e.env) : zelk_make_true(e.env);
      for (const Formula& a : f.args) {
        zelk_term t = build(e, a, b, x);
        acc = f.kind == Formula::OR ? zelk_make_or(e.env, acc, t) : zelk_make_and(e.env, acc, t);
      }
      return acc;
    }
    default:
      for (std::size_t i = 0; i < x.size(); ++i)
        s = zelk_make_plus(e.env, s, zelk_make_times(e.env, e.num(f.coeffs[i]), x[i]));
      return f.kind == Formula::LEQ ? zelk_make_leq(e.env, s, e.num(f.bound))
                                    : zelk_make_equal(e.env, s, e.num(f.bound));
  }
}

// The number of assignments (Booleans, integers in 0..2) satisfying `p`.
int brute_force(const Problem& p) {
  int count = 0;
  // Three to the power of p.ints. Without integers it stays 1, so the inner loop still runs once
  // per Boolean assignment.
  int ints_space = 1;
  for (int i = 0; i < p.ints; ++i) ints_space *= 3;
  for (int bm = 0; bm < (1 << p.bools); ++bm) {
    for (int im = 0; im < ints_space; ++im) {
      std::vector<bool> b;
      for (int i = 0; i < p.bools; ++i) b.push_back(((bm >> i) & 1) != 0);
      std::vector<int> x;
      // Reads the base-3 digits of im, lowest first: im = 5 with two integers gives x = {2, 1}.
      for (int i = 0, r = im; i < p.ints; ++i, r /= 3) x.push_back(r % 3);
      bool all = true;
      for (const Formula& f : p.formulas) all = all && eval(f, b, x);
      count += all ? 1 : 0;
    }
  }
  return count;
}

TEST(CapiDiversify, SeededProblemsEnumerateEveryModelOnceAndOnlyModels) {
  int total = 0;
  for (unsigned seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE(seed);
    // The output of mt19937 is fixed by the standard and is reduced with plain modulo, so a
    // failing seed reproduces the same problem on any platform.
    std::mt19937 rng(seed * 40503u);
    const Problem p = random_problem(rng);
    DivEnv e;
    std::vector<zelk_term> b, x, terms;
    for (int i = 0; i < p.bools; ++i) b.push_back(e.constant("b" + std::to_string(i), e.B));
    for (int i = 0; i < p.ints; ++i) x.push_back(e.constant("x" + std::to_string(i), e.Z));
    for (zelk_term t : x) ASSERT_EQ(zelk_assert_formula(e.env, e.between(t, 0, 2)), 0);
    for (const Formula& f : p.formulas)
      ASSERT_EQ(zelk_assert_formula(e.env, build(e, f, b, x)), 0);
    // Booleans first, then integers; the decoding below relies on this when it reads integer i at
    // p.bools + i.
    terms = b;
    terms.insert(terms.end(), x.begin(), x.end());
    Recorder r;
    r.env = e.env;
    r.asked = terms;
    const int n = zelk_solve_diversify(e.env, terms.data(), terms.size(), Recorder::callback, &r);
    // The right count alone could hide a repeat or a false model, so the loop below also checks
    // that each model is new and satisfies the formulas.
    ASSERT_EQ(n, brute_force(p)) << e.error();
    ASSERT_EQ(static_cast<int>(r.models.size()), n);
    std::set<std::vector<std::string>> seen;
    for (std::size_t k = 0; k < r.models.size(); ++k) {
      const std::vector<std::string>& key = r.answers[k];
      // The pairs handed over agree with the environment's model.
      for (std::size_t i = 0; i < terms.size(); ++i) {
        auto it = r.models[k].find(terms[i].impl);
        // A term without a pair is tolerated here; the environment's answers cover all terms and
        // serve as the key.
        if (it != r.models[k].end()) {
          EXPECT_EQ(it->second, key[i]);
        }
      }
      std::vector<bool> bv;
      std::vector<int> xv;
      for (int i = 0; i < p.bools; ++i) {
        const std::string& s = key[static_cast<std::size_t>(i)];
        ASSERT_TRUE(s == "`true`" || s == "`false`") << s;
        bv.push_back(s == "`true`");
      }
      for (int i = 0; i < p.ints; ++i) xv.push_back(std::stoi(key[static_cast<std::size_t>(p.bools + i)]));
      for (const Formula& f : p.formulas) EXPECT_TRUE(eval(f, bv, xv)) << "a model that is none";
      EXPECT_TRUE(seen.insert(key).second) << "a model found twice";
    }
    total += n;
  }
  // Guards against a hollow pass: the 60 problems must have more than one model each on average.
  EXPECT_GT(total, 60);
}

}  // namespace
}  // namespace capi_diversify_test
