// Uninterpreted functions over arrays (functions that return arrays and
// functions of arrays) and arrays whose elements are arrays, decided through
// the C interface in every array mode: each satisfiable answer's model must
// make every assertion true by the model's own evaluation and by putting the
// values its iterator lists into the assertions; the three modes must give
// one answer. A poll budget, a count and not a clock, turns a search that
// never ends into a failure.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "capi_test_support.hpp"
#include "lintova.h"

namespace array_functions_test {

constexpr int kModes[] = {0, 1, 2};

const char* const kDecls =
    "(declare-fun i0 () Int) (declare-fun i1 () Int) (declare-fun i2 () Int)"
    "(declare-fun i3 () Int) (declare-fun a0 () (Array Int Int))"
    "(declare-fun a1 () (Array Int Int)) (declare-fun a2 () (Array Int Int))"
    "(declare-fun m0 () (Array Int (Array Int Int)))"
    "(declare-fun m1 () (Array Int (Array Int Int)))"
    "(declare-fun G (Int) (Array Int Int)) (declare-fun F ((Array Int Int)) Int)";

// A term's text for a failure message.
std::string text(zelk_term t) {
  char* s = zelk_term_repr(t);
  std::string out = s != nullptr ? s : "";
  zelk_free(s);
  return out;
}

// The query with the values the model iterator lists put in: constants
// first, then applications, again while that changes the query, since an
// application's argument holds applications here ((F (store (G i0) ...)))
// and a listed application has values as arguments.
zelk_term listed_values_put_in(zelk_env env, zelk_model m, zelk_term query) {
  std::vector<zelk_term> terms[2];
  std::vector<zelk_term> values[2];
  zelk_model_iterator it = zelk_model_create_iterator(m);
  if (ZELK_ERROR_MODEL_ITERATOR(it)) return zelk_term{nullptr};
  zelk_term t;
  zelk_term v;
  while (zelk_model_iterator_has_next(it) && zelk_model_iterator_next(it, &t, &v) == 0) {
    const int step = zelk_term_is_constant(env, t) ? 0 : 1;
    terms[step].push_back(t);
    values[step].push_back(v);
  }
  zelk_destroy_model_iterator(it);
  query = zelk_apply_substitution(env, query, terms[0].size(), terms[0].data(), values[0].data());
  for (int round = 0; round < 8 && !ZELK_ERROR_TERM(query); ++round) {
    const zelk_term next =
        zelk_apply_substitution(env, query, terms[1].size(), terms[1].data(), values[1].data());
    if (next.impl == query.impl) break;
    query = next;
  }
  return query;
}

struct Outcome {
  zelk_result answer = ZELK_UNKNOWN;
  std::string message;
};

// Decides the assertions of `script` (after kDecls) in a fresh environment
// with the array mode given and checks a satisfiable answer's model against
// each assertion read.
Outcome decide_and_check(const std::string& script, int mode, const std::string& what) {
  Outcome out;
  zelk_config cfg = capi_test::array_model_config(mode, true);
  zelk_env env = zelk_create_env(cfg);
  zelk_destroy_config(cfg);
  long polls = 200000;
  EXPECT_EQ(zelk_set_termination_test(env, capi_test::spend_one_poll, &polls), 0);
  const zelk_term query = zelk_from_smtlib2(env, (std::string(kDecls) + script).c_str());
  if (ZELK_ERROR_TERM(query) || zelk_assert_formula(env, query) != 0) {
    ADD_FAILURE() << what << ": not read: " << zelk_last_error_message(env);
    zelk_destroy_env(env);
    return out;
  }
  out.answer = zelk_solve(env);
  out.message = zelk_last_error_message(env);
  if (out.answer == ZELK_SAT) {
    // The conjuncts of the query, each checked on its own.
    std::vector<zelk_term> parts;
    if (zelk_term_is_and(env, query) == 1) {
      for (size_t k = 0; k < zelk_term_arity(query); ++k)
        parts.push_back(zelk_term_get_arg(query, k));
    } else {
      parts.push_back(query);
    }
    zelk_model m = zelk_get_model(env);
    EXPECT_FALSE(ZELK_ERROR_MODEL(m)) << what << ": " << zelk_last_error_message(env);
    if (!ZELK_ERROR_MODEL(m)) {
      for (zelk_term p : parts) {
        const zelk_term v = zelk_model_eval(m, p);
        EXPECT_TRUE(!ZELK_ERROR_TERM(v) && zelk_term_is_true(env, v) == 1)
            << what << ": " << text(p) << " is "
            << (ZELK_ERROR_TERM(v) ? std::string("an error: ") + zelk_last_error_message(env)
                                   : text(v));
      }
      const zelk_term put_in = listed_values_put_in(env, m, query);
      EXPECT_TRUE(!ZELK_ERROR_TERM(put_in) && zelk_term_is_true(env, put_in) == 1)
          << what << ": the iterator's values break the query: "
          << (ZELK_ERROR_TERM(put_in) ? std::string(zelk_last_error_message(env)) : text(put_in));
      zelk_destroy_model(m);
    }
  }
  zelk_destroy_env(env);
  return out;
}

struct Case {
  const char* name;
  const char* asserts;
  zelk_result expected;
};

// Functions over arrays: a read of a function's array value decided the
// search while the model made up another value for that application (the
// model broke the write over it, or was refused as "Invalid model").
// Arrays of arrays: lemmas on demand compared arrays read out of an array
// by terms their evaluation rebuilt, so two reads of one array never met
// (a wrong model) and two equal ones seemed to differ at every check (no
// answer).
const Case kCases[] = {
    {"a read of a function's array indexes a write",
     "(assert (not (distinct 0 i0 1 i2))) (assert (= (store a2 (select (G 4) i2) i2) a0))"
     "(assert (= a0 (store a1 i0 0)))",
     ZELK_SAT},
    {"a function of writes over a function's array",
     "(assert (= i1 (F (store (store (store (G i0) i1 i1) 1 i0) i1 1))))", ZELK_SAT},
    {"a function's array read through a constant",
     "(declare-fun k () Int) (assert (= k (select (G 4) i2))) (assert (= i2 (+ k 3)))", ZELK_SAT},
    {"one application, two reads",
     "(assert (= i0 i1)) (assert (not (= (select (G i0) i2) (select (G i1) i2))))", ZELK_UNSAT},
    {"a function of a function's array written back",
     "(assert (not (= (F (G i0)) (F (store (G i0) i1 (select (G i0) i1))))))", ZELK_UNSAT},
    {"arrays of arrays read at indices that meet",
     "(assert (or (= i0 i2) (not (= i0 i2))))"
     "(assert (or (< i0 (select a2 (select (store (select m0 0) i2 4) i1)))"
     "            (distinct i2 (select (store a1 i0 i3) i2) 0)))"
     "(assert (or (distinct 0 i2 1 i0) (<= 0 i0)))"
     "(assert (= (select (select m0 i1) (select (store a2 i3 i1) i2)) i2))",
     ZELK_SAT},
    {"an array of arrays differs from itself with one element written",
     "(assert (not (= m0 (store m0 i0 a1))))", ZELK_SAT},
    {"an array of arrays with its own element written back",
     "(assert (not (= m0 (store m0 i0 (select m0 i0)))))", ZELK_UNSAT},
    {"arrays read out of an array at equal indices",
     "(assert (= i0 i1)) (assert (not (= (select (select m0 i0) i2) (select (select m0 i1) i2))))",
     ZELK_UNSAT},
    {"arrays read out of an array at one index, elements apart",
     "(assert (= (select (select m0 i1) 0) 5)) (assert (= (select (select m0 0) 0) 6))", ZELK_SAT},
    {"a function's array stored into an array of arrays",
     "(assert (= m1 (store m0 i0 (G i1)))) (assert (not (= (select (select m1 i0) i2) (select (G "
     "i1) i2))))",
     ZELK_UNSAT},
    // (G i1) and (G 0) are one array once i1 = 0, joined by congruence and
    // by no array equality: lemmas on demand kept their reads apart, and
    // the model gave (store (G 0) i1 0) elements (G 0) did not have.
    {"applications joined by congruence only",
     "(assert (= (F (store (G 0) i1 0)) (select (select m1 i2) (F a0))))"
     "(assert (not (= (G 3) (store (G i1) (select (G i1) 1) i1))))"
     "(assert (or (< i0 i2) (= 0 (select (store a1 i1 3) i1))))"
     "(assert (or (distinct i3 (F (G i3)) 1) (= (F (store (G 0) i2 i3)) i1)))",
     ZELK_SAT},
    // The lemma's index equalities (= (F a1) 0) had been made before as
    // extra interface equalities, which the search never decides: the
    // lemma, false in all its other literals, came back at every check.
    {"a lemma over atoms first made as interface equalities",
     "(assert (or (= (store (G i1) (F a1) i0) (store a1 (+ i1 i2) (select a1 i3))) (= a0 (G i1))))"
     "(assert (= (store m1 (F a1) (store (G i3) i3 i1)) (store (store m0 1 (G 1)) 1 (select m0 "
     "i0))))"
     "(assert (or (distinct i3 (select (G i3) 3) i1) (< 3 1)))"
     "(assert (= (store (store m1 3 a2) (F a0) a1) (store (store m1 0 a2) (F a2) (G i3))))",
     ZELK_SAT},
    // Preprocessing replaces m0 by the write chain; the model gives m0 the
    // chain's value, whose inner write at i0 = -2 the outer one hides. The
    // free constants were taken from the evaluated chain, without (G i2),
    // so the chain stayed without a value and m0 took a constant array.
    {"an array of arrays defined by writes over one index",
     "(assert (or (= i2 (- 2)) (and (= (select a2 1) (select a2 (F a2)))"
     "                             (distinct i3 (select (store a0 i0 i1) 0) (- 2)))))"
     "(assert (= a0 (G 3))) (assert (< (+ i2 (- 2)) (+ 3 i0)))"
     "(assert (= m0 (store (store m1 i0 (G i2)) (- 2) (store a2 i2 3))))",
     ZELK_SAT},
    {"an array of arrays defined by writes over one index, with a function's array",
     "(assert (= (store (store m0 i3 a1) 3 a0) m1)) (assert (= (G (select a0 3)) a1))"
     "(assert (< (select a2 i1) 3)) (assert (= (F (G i2)) i2))"
     "(assert (= (select a0 0) (select (G i2) (select a2 i0))))"
     "(assert (= (select (store a2 0 1) i3) (select (select m1 3) i2)))"
     "(assert (or (= (select (G 0) (+ 0 3)) (select a0 i2)) (= (select (store a0 i3 1) i1) i3)))",
     ZELK_SAT},
    // An array equal to a write over itself: its value must hold the
    // written element at the written index, and every read of it must
    // agree with that value.
    {"an array equal to a write over itself, read by a function's index",
     "(assert (or (= (G (select a2 1)) a2) (= i0 3))) (assert (= a2 (store a2 1 i3)))", ZELK_SAT},
    {"an array equal to two writes over itself at one index",
     "(assert (= a0 (store (store a0 3 i2) 3 (select a1 i1))))", ZELK_SAT},
    {"writes over two arrays equal, one element a function of the other",
     "(assert (= (store a0 0 (F a1)) (store (store a1 i0 i1) i1 0)))", ZELK_SAT},
    {"writes over two arrays equal, among others over them",
     "(assert (=> (= (= a2 a1) (<= (select (store a1 i3 i3) (F a1)) i1))"
     "            (distinct i0 (F a0) (select a1 i2))))"
     "(assert (= (and (= a2 a0) (distinct i1 (select a2 i3) i1))"
     "           (not (= (select a1 1) (select a1 3)))))"
     "(assert (= (store a0 0 (F a1)) (store (store a1 i0 i1) i1 0)))"
     "(declare-fun b1 () Bool)"
     "(assert (or (or b1 (distinct (F a1) (select a0 i3) (select a1 i1))) (and b1 (= a0 a2))))"
     "(assert (= a2 (store a0 (select a2 i3) i3)))"
     "(assert (or (not b1) (= (store a0 (F a2) i2) (store (store a2 i0 i2) 3 3))))",
     ZELK_SAT},
};

TEST(CapiArrayFunctions, IssueCasesAnswerRightWithModelsThatHoldInEveryMode) {
  for (const Case& c : kCases) {
    for (int mode : kModes) {
      const std::string what = std::string(c.name) + ", mode " + std::to_string(mode);
      const Outcome o = decide_and_check(c.asserts, mode, what);
      EXPECT_EQ(o.answer, c.expected) << what << ": " << o.message;
    }
  }
}

// Sequences of calls on one environment: "gc", "push", "pop", "check", and
// any other step an assertion; "check" followed by "|"-separated formulas
// checks under those assumptions. Every check's answer must be the one a
// fresh environment gives the assertions and assumptions active then, in
// every mode, and a satisfiable answer's model must make each of them true.
struct Sequence {
  const char* name;
  const char* decls;  // beside kDecls
  std::vector<const char*> steps;
  // Options set on the environment beside models and the array mode.
  std::vector<std::pair<const char*, const char*>> options;
};

// The texts between the separators.
std::vector<std::string> split_steps(const std::string& s) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (std::size_t bar = s.find('|'); bar != std::string::npos; bar = s.find('|', from)) {
    out.push_back(s.substr(from, bar - from));
    from = bar + 1;
  }
  out.push_back(s.substr(from));
  return out;
}

const Sequence kSequences[] = {
    // The arithmetic solver lost an equality the congruence solver passed on
    // after a check had ended (two reads at one index of two writes made
    // equal): queued on level 0, it was counted on the level a backtrack
    // point opened next and went with the first backtrack to level 0, while
    // the congruence solver kept it. Nothing compared the class members'
    // values, so the next check's model gave a0 an element where the write
    // equal to (store a0 0 (F a1)) holds 0.
    {"an equality passed on after a check, then a backtrack point",
     "(declare-fun b1 () Bool)",
     {"(=> (= (= a2 a1) (<= (select (store a1 i3 i3) (F a1)) i1)) (distinct i0 (F a0) (select a1 "
      "i2)))",
      "gc",
      "(= (and (= a2 a0) (distinct i1 (select a2 i3) i1)) (not (= (select a1 1) (select a1 3))))",
      "(= (store a0 0 (F a1)) (store (store a1 i0 i1) i1 0))", "check",
      "(or (or b1 (distinct (F a1) (select a0 i3) (select a1 i1))) (and b1 (= a0 a2)))",
      "(= a2 (store a0 (select a2 i3) i3))",
      "(or (not b1) (= (store a0 (F a2) i2) (store (store a2 i0 i2) 3 3)))", "push", "check"},
     {}},
    // Inside the backtrack point c0 stands for c1 and x2 for x3, so the
    // first check's first atom is the level-0 assertion rewritten, and the
    // array solver had its index (select c2 x1) registered before that
    // atom's undo mark. After the pop the registration stayed while the
    // bit-vector solver had forgotten the index, which then had no value:
    // c0 took no element at it and the level-0 assertion was false.
    {"a read's index registered by the first atom of a backtrack point",
     "(declare-fun x0 () (_ BitVec 8)) (declare-fun x1 () (_ BitVec 8))"
     "(declare-fun x2 () (_ BitVec 8)) (declare-fun x3 () (_ BitVec 8))"
     "(declare-fun c0 () (Array (_ BitVec 8) (_ BitVec 8)))"
     "(declare-fun c1 () (Array (_ BitVec 8) (_ BitVec 8)))"
     "(declare-fun c2 () (Array (_ BitVec 8) (_ BitVec 8)))"
     "(declare-fun b0 () Bool) (declare-fun b1 () Bool)",
     {"(= (select (store c0 x3 x3) (select c2 x1)) x2)", "push", "(= c1 c0)",
      "(and (= (= (store (store c0 x0 x0) (select c0 x1) x1) c1) (= x2 x3)) (or b0 b1))",
      "check|(not (bvule x3 (select c2 x1)))|(bvule (bvlshr x0 x3) (select c2 (select c2 x3)))",
      "pop",
      "check|(not (bvule (select (store c0 x3 x3) x2) (select (store c0 x0 x2) x2)))"
      "|(not (= (store c0 x2 x3) c0))|(= (bvnot x1) x2)"},
     {}},
    // The last check inside the backtrack point leaves its literal false on
    // level 0, where the arithmetic solver is then passed an equality between
    // terms of the point; queued for the next check, it outlived the pop that
    // gave its constraint index back, and that check pushed a constraint
    // that no longer existed (a crash).
    {"an equality queued on level 0 when the backtrack point it belongs to is popped",
     "(declare-fun b1 () Bool)",
     {"(distinct (select a1 i2) 0 i1)",
      "(and (and (= 1 i3) (= i3 i1)) (or (<= (select (store a0 i0 i2) (select a1 i0)) (select "
      "(store a1 i3 i3) i1)) (= (store (store a0 i1 i2) 2 (select a2 i2)) a2)))",
      "(= (select (store a1 i1 i1) (select a1 i3)) i2)",
      "check|(not (= a0 (store a0 (select a2 i3) 3)))",
      "(not (not (= (store a1 (select a1 i2) (select a0 i0)) (store (store a0 i1 i2) (select a0 "
      "i3) i3))))",
      "(and (= a2 (store (store a1 i1 i1) (select a2 i1) (select a0 i1))) (or (= (select (store "
      "a1 i2 i0) (select a1 i2)) 1) (<= 0 3)))",
      "push", "check|(not (= a0 a1))",
      "check|(not b1)|(<= (select a2 i0) 1)"
      "|(not (= a0 (store (store a2 i2 i2) (select a0 i0) (select a0 i3))))",
      "pop",
      "check|(= (select (store a1 i1 i2) i0) 1)|(not (= i3 (select (store a2 i3 i0) 0)))"
      "|(<= i1 (select (store a1 i3 i1) i1))"},
     {}},
    // The first check splits the assumed i0 = i1 into i0 <= i1 and
    // i1 <= i0, atoms of a lemma and so never searched for interface terms.
    // The second check names one of them itself, beside a write whose
    // element is i1: i0 had no arithmetic owner, its value was not the
    // arithmetic solver's, and the model broke i0 < i1. Assumed, then
    // asserted.
    {"an assumed equality, then its opposite bound assumed beside a write",
     "(declare-fun b1 () Bool)",
     {"check|(= i0 i1)",
      "check|(<= (select (store a2 i3 i1) (select a0 i3)) i3)|b1|(not (<= i1 i0))"},
     {}},
    {"an assumed equality, then its opposite bound asserted beside a write",
     "(declare-fun b1 () Bool)",
     {"check|(= i0 i1)", "(<= (select (store a2 i3 i1) (select a0 i3)) i3)", "(not (<= i1 i0))",
      "check|b1"},
     {}},
    // Named inside a backtrack point, and again after its pop.
    {"an assumed equality, then its opposite bound asserted and popped",
     "(declare-fun b1 () Bool)",
     {"check|(= i0 i1)", "push", "(<= (select (store a2 i3 i1) (select a0 i3)) i3)",
      "(not (<= i1 i0))", "check", "pop",
      "check|(<= (select (store a2 i3 i1) (select a0 i3)) i3)|(not (<= i1 i0))"},
     {}},
    // A term shared between the congruence and the arithmetic solver since
    // the root ((select a2 i3) in the first) became the index of a read
    // made inside the backtrack point. Registered as an index, it was
    // recorded as shared once more, and the pop took that record back with
    // the sharing itself: the arithmetic solver valued the term apart from
    // its class, and the next check's model read the array there at a value
    // that makes the root assertion false. Proofs (for cores) lead the
    // second's search to such a read.
    {"a root's shared term read at inside a backtrack point, after the pop",
     "",
     {"(= (F a1) (select a2 i3))", "push", "(= 3 (select (store a0 i3 i2) (F a1)))", "check", "pop",
      "check"},
     {}},
    {"a root's shared term read at under an assumption, with proofs for cores",
     "",
     {"(= i2 (select a1 (select a1 i3)))", "push",
      "check|(not (= i3 (select (store a1 i2 i1) i2)))", "pop", "check"},
     {{"unsat_core_generation", "1"}}},
};

// Each of `formulas`, read by `read`, is true in `m`.
template <class Read>
void expect_true_in(zelk_env env, zelk_model m, const std::vector<std::string>& formulas,
                    const Read& read, const std::string& what) {
  for (const std::string& a : formulas) {
    const zelk_term v = zelk_model_eval(m, read(a));
    EXPECT_TRUE(!ZELK_ERROR_TERM(v) && zelk_term_is_true(env, v) == 1)
        << what << ": " << a << " is "
        << (ZELK_ERROR_TERM(v) ? std::string("an error: ") + zelk_last_error_message(env)
                               : text(v));
  }
}

// The steps of `seq` in one environment of the array mode given; the
// answers of its checks, in order.
std::vector<zelk_result> run_sequence(const Sequence& seq, int mode) {
  const std::string decls = std::string(kDecls) + seq.decls;
  zelk_config cfg = capi_test::array_model_config(mode, true);
  for (const auto& [name, value] : seq.options) {
    EXPECT_EQ(zelk_set_option(cfg, name, value), 0) << seq.name << ": " << name;
  }
  zelk_env env = zelk_create_env(cfg);
  zelk_destroy_config(cfg);
  long polls = 200000;
  EXPECT_EQ(zelk_set_termination_test(env, capi_test::spend_one_poll, &polls), 0);
  // The texts asserted on each open level; terms do not outlive a collection.
  std::vector<std::vector<std::string>> levels(1);
  auto read = [&](const std::string& text) {
    return zelk_from_smtlib2(env, (decls + "(assert " + text + ")").c_str());
  };
  std::vector<zelk_result> answers;
  for (const char* step : seq.steps) {
    const std::vector<std::string> parts = split_steps(step);
    const std::string& s = parts[0];
    const std::string what = std::string(seq.name) + ", mode " + std::to_string(mode) + ", check " +
                             std::to_string(answers.size());
    if (s == "gc") {
      EXPECT_EQ(zelk_gc_env(env, nullptr, 0), 0) << what << ": " << zelk_last_error_message(env);
    } else if (s == "push") {
      EXPECT_EQ(zelk_push_backtrack_point(env), 0) << what;
      levels.emplace_back();
    } else if (s == "pop") {
      EXPECT_EQ(zelk_pop_backtrack_point(env), 0) << what;
      levels.pop_back();
    } else if (s != "check") {
      const zelk_term t = read(s);
      EXPECT_FALSE(ZELK_ERROR_TERM(t)) << what << ": " << zelk_last_error_message(env);
      EXPECT_EQ(zelk_assert_formula(env, t), 0) << what;
      levels.back().push_back(s);
    } else {
      const std::vector<std::string> assumed(parts.begin() + 1, parts.end());
      std::vector<zelk_term> terms;
      for (const std::string& a : assumed) terms.push_back(read(a));
      const zelk_result r = terms.empty()
                                ? zelk_solve(env)
                                : zelk_solve_with_assumptions(env, terms.data(), terms.size());
      answers.push_back(r);
      std::vector<std::string> active = assumed;
      for (const auto& level : levels) active.insert(active.end(), level.begin(), level.end());
      std::string script = seq.decls;
      for (const std::string& a : active) script += "(assert " + a + ")";
      EXPECT_EQ(r, decide_and_check(script, mode, what).answer)
          << what << ": " << zelk_last_error_message(env);
      if (r != ZELK_SAT) continue;
      zelk_model m = zelk_get_model(env);
      EXPECT_FALSE(ZELK_ERROR_MODEL(m)) << what << ": " << zelk_last_error_message(env);
      if (ZELK_ERROR_MODEL(m)) continue;
      expect_true_in(env, m, active, read, what);
      zelk_destroy_model(m);
    }
  }
  zelk_destroy_env(env);
  return answers;
}

TEST(CapiArrayFunctions, SequencesOfChecksAgreeWithFreshEnvironmentsInEveryMode) {
  for (const Sequence& seq : kSequences) {
    const std::vector<zelk_result> first = run_sequence(seq, kModes[0]);
    for (int mode : kModes) {
      if (mode == kModes[0]) continue;
      EXPECT_EQ(run_sequence(seq, mode), first) << seq.name << ", mode " << mode;
    }
  }
}

// Sequences over two interpolation groups, each step "0:" or "1:" and an
// assertion for that group, or "check". Every check must answer sat here
// and its model must make every assertion made so far true, in every mode.
// An index the array solver makes for an extensionality lemma belongs to no
// group, so its equalities with the groups' terms stay unsplit, as
// disequalities. Moving interface values apart for theory combination, the
// arithmetic model broke one of them, then met it again by an infinitesimal
// step: the index's value came out as -49/4 and the model was refused.
struct GroupedSequence {
  const char* name;
  const char* decls;  // beside kDecls
  std::vector<const char*> steps;
};

const GroupedSequence kGroupedSequences[] = {
    {"an extensionality index beside a function of arrays",
     "(declare-fun b0 () Bool) (declare-fun b1 () Bool)",
     {"0:(or b0 (or (distinct i2 0 i0) (= i3 1)))", "check",
      "0:(= (or (<= i1 i2) (= a1 (store a1 (select a1 i3) i0))) (not (distinct i1 (F a2) 0)))",
      "1:(and (not (distinct (F a0) i3 i0)) (= (<= (F a0) 2) (<= i0 i1)))", "check",
      "0:(and (= (store (store a2 i3 i3) (select a1 i1) i0) (store a1 (select a0 i2) 2)) "
      "(or b1 (distinct i2 1 0)))",
      "check"}},
};

void run_grouped_sequence(const GroupedSequence& seq, int mode) {
  zelk_config cfg = capi_test::array_model_config(mode, true);
  zelk_set_option(cfg, "interpolation", "true");
  zelk_env env = zelk_create_env(cfg);
  zelk_destroy_config(cfg);
  long polls = 200000;
  EXPECT_EQ(zelk_set_termination_test(env, capi_test::spend_one_poll, &polls), 0);
  const int groups[] = {zelk_create_itp_group(env), zelk_create_itp_group(env)};
  std::vector<std::string> asserted;
  const std::string decls = std::string(kDecls) + seq.decls;
  auto read = [&](const std::string& text) {
    return zelk_from_smtlib2(env, (decls + "(assert " + text + ")").c_str());
  };
  int checks = 0;
  for (const std::string step : seq.steps) {
    const std::string what = std::string(seq.name) + ", mode " + std::to_string(mode) + ", check " +
                             std::to_string(checks);
    if (step != "check") {
      EXPECT_EQ(zelk_set_itp_group(env, groups[step[0] - '0']), 0) << what;
      const zelk_term t = read(step.substr(2));
      EXPECT_FALSE(ZELK_ERROR_TERM(t)) << what << ": " << zelk_last_error_message(env);
      EXPECT_EQ(zelk_assert_formula(env, t), 0) << what;
      asserted.push_back(step.substr(2));
      continue;
    }
    ++checks;
    const zelk_result r = zelk_solve(env);
    EXPECT_EQ(r, ZELK_SAT) << what << ": " << zelk_last_error_message(env);
    if (r != ZELK_SAT) break;
    zelk_model m = zelk_get_model(env);
    EXPECT_FALSE(ZELK_ERROR_MODEL(m)) << what << ": " << zelk_last_error_message(env);
    if (ZELK_ERROR_MODEL(m)) continue;
    expect_true_in(env, m, asserted, read, what);
    zelk_destroy_model(m);
  }
  zelk_destroy_env(env);
}

TEST(CapiArrayFunctions, InterpolationGroupSequencesHaveModelsThatHoldInEveryMode) {
  for (const GroupedSequence& seq : kGroupedSequences)
    for (int mode : kModes) run_grouped_sequence(seq, mode);
}

// Seeded random scripts over the declarations above: Int terms read from
// arrays, from arrays read out of arrays and from applications of F; array
// terms written, applications of G and reads of m0 and m1; atoms comparing
// integers, arrays and arrays of arrays. Every random choice is a statement
// of its own, so the script of a seed does not hang on the order in which a
// compiler evaluates the operands of one expression.
class ScriptGen {
 public:
  ScriptGen(unsigned seed, bool functions, bool nested)
      : rng_(seed), functions_(functions), nested_(nested) {}

  std::string script(int assertions) {
    std::string s;
    for (int k = 0; k < assertions; ++k) s += "(assert " + assertion() + ")";
    return s;
  }

 private:
  int pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }

  static std::string app(const char* op, const std::string& x, const std::string& y) {
    return std::string("(") + op + " " + x + " " + y + ")";
  }
  static std::string app(const char* op, const std::string& x, const std::string& y,
                         const std::string& z) {
    return std::string("(") + op + " " + x + " " + y + " " + z + ")";
  }

  std::string int_leaf() {
    static const char* const leaves[] = {"i0", "i1", "i2", "i3", "0", "1", "3"};
    return leaves[pick(7)];
  }
  std::string int_term(int depth) {
    if (depth == 0 || pick(10) < 4) return int_leaf();
    const int k = pick(4);
    if (k == 1 && functions_) return "(F " + arr_term(depth - 1) + ")";
    const std::string a = k == 2 ? int_term(depth - 1) : arr_term(depth - 1);
    const std::string i = k == 0 ? int_term(depth - 1) : int_leaf();
    return app(k == 2 ? "+" : "select", a, i);
  }
  std::string arr_term(int depth) {
    const int k = depth == 0 ? pick(4) : pick(8);
    if (k < 3) return "a" + std::to_string(k);
    if (k == 3) {
      if (functions_) return "(G " + int_leaf() + ")";
      return "a" + std::to_string(pick(3));
    }
    if (k == 6 && functions_) return "(G " + int_term(depth - 1) + ")";
    if (k > 5 && nested_) {
      const std::string m = nest_term(depth - 1);
      return app("select", m, int_term(depth - 1));
    }
    const std::string a = arr_term(depth - 1);
    const std::string i = k < 6 ? int_term(depth - 1) : int_leaf();
    return app("store", a, i, k < 6 ? int_term(depth - 1) : int_leaf());
  }
  std::string nest_term(int depth) {
    if (depth == 0 || pick(3) == 0) return pick(2) == 0 ? "m0" : "m1";
    const std::string m = nest_term(depth - 1);
    const std::string i = int_term(depth - 1);
    return app("store", m, i, arr_term(depth - 1));
  }
  std::string atom() {
    const int k = pick(nested_ ? 7 : 6);
    if (k == 3) {
      const std::string x = int_leaf();
      const std::string y = int_term(2);
      return app("distinct", x, y, int_leaf());
    }
    std::string x;
    if (k < 3) {
      x = int_term(2);
    } else if (k < 6) {
      x = arr_term(2);
    } else {
      x = nest_term(2);
    }
    if (k < 2) return app("=", x, int_term(2));
    if (k == 2) return app("<", x, int_term(1));
    if (k < 6) return app("=", x, arr_term(2));
    return app("=", x, nest_term(2));
  }
  std::string assertion() {
    const int k = pick(4);
    const std::string a = atom();
    if (k == 0) return "(not " + a + ")";
    if (k == 1) return app("or", a, atom());
    return a;
  }

  std::mt19937 rng_;
  bool functions_;
  bool nested_;
};

// Each seed once with functions only, arrays of arrays only and both.
TEST(CapiArrayFunctions, RandomScriptsAgreeInEveryModeAndTheirModelsHold) {
  int sat = 0;
  int unsat = 0;
  for (int kind = 0; kind < 3; ++kind) {
    const bool functions = kind != 1;
    const bool nested = kind != 0;
    for (unsigned seed = 1; seed <= 100; ++seed) {
      const std::string script =
          ScriptGen(seed * 3u + static_cast<unsigned>(kind), functions, nested)
              .script(3 + static_cast<int>(seed % 3));
      zelk_result first = ZELK_UNKNOWN;
      for (int mode : kModes) {
        const std::string what = "seed " + std::to_string(seed) + " kind " + std::to_string(kind) +
                                 " mode " + std::to_string(mode) + ": " + script;
        const Outcome o = decide_and_check(script, mode, what);
        EXPECT_NE(o.answer, ZELK_UNKNOWN) << what << ": " << o.message;
        if (mode != 0) {
          EXPECT_EQ(o.answer, first) << what;
          continue;
        }
        first = o.answer;
        sat += o.answer == ZELK_SAT ? 1 : 0;
        unsat += o.answer == ZELK_UNSAT ? 1 : 0;
      }
    }
  }
  // Both answers occur, so the scripts test models and refutations alike.
  EXPECT_GT(sat, 20);
  EXPECT_GT(unsat, 5);
}

}  // namespace array_functions_test
