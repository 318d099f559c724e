// Arrays over declared index and element sorts, decided end to end in each
// array mode. No theory but equality gives such indices and elements values:
// the array engines compare the members equality picks for their classes,
// so a value taken from the wrong member makes reads of one class seem to
// differ (a clause that comes back forever) or reads of different classes
// seem to meet. Seeded random problems must get one answer in every mode,
// within a poll budget (a count, not a clock), and every sat model must make
// the formula true.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "capi_test_support.hpp"
#include "lintova.h"

namespace {

// Unpreprocessed, the formulas reach the engines as written, so that the
// engines' own values are what the models show; preprocessed, the store
// rebuilds values for terms the engines never saw.
// Arrays d0..d2 over declared sorts I and E, constants j0..j2 of I and
// e0..e2 of E, g from I to I (index terms that are applications) and h from
// arrays to E.
struct DeclaredArrEnv {
  DeclaredArrEnv(int mode, bool preprocess, long polls) : polls_left(polls) {
    zelk_config cfg = capi_test::array_model_config(mode, preprocess);
    env = zelk_create_env(cfg);
    zelk_destroy_config(cfg);
    zelk_set_termination_test(env, capi_test::spend_one_poll, &polls_left);
    I = zelk_get_simple_type(env, "I");
    E = zelk_get_simple_type(env, "E");
    A = zelk_get_array_type(env, I, E);
    for (int k = 0; k < 3; ++k) arrays.push_back(constant(capi_test::numbered("d", k), A));
    for (int k = 0; k < 3; ++k) indices.push_back(constant(capi_test::numbered("j", k), I));
    for (int k = 0; k < 3; ++k) elems.push_back(constant(capi_test::numbered("e", k), E));
    zelk_type gi[] = {I};
    g = zelk_declare_function(env, "g", zelk_get_function_type(env, gi, 1, I));
    zelk_type ha[] = {A};
    h = zelk_declare_function(env, "h", zelk_get_function_type(env, ha, 1, E));
  }
  ~DeclaredArrEnv() { zelk_destroy_env(env); }
  DeclaredArrEnv(const DeclaredArrEnv&) = delete;
  DeclaredArrEnv& operator=(const DeclaredArrEnv&) = delete;

  zelk_term constant(const std::string& name, zelk_type t) {
    return zelk_make_constant(env, zelk_declare_function(env, name.c_str(), t));
  }

  long polls_left;
  zelk_env env{};
  zelk_type I{};
  zelk_type E{};
  zelk_type A{};
  std::vector<zelk_term> arrays;
  std::vector<zelk_term> indices;
  std::vector<zelk_term> elems;
  zelk_decl g{};
  zelk_decl h{};
};

// Store chains up to depth 4, reads, and equalities of indices, elements and
// arrays, the swap shape write(x, i, read(y, i)) among the writes.
class DeclaredArrayProblem {
 public:
  DeclaredArrayProblem(DeclaredArrEnv& e, unsigned seed) : e_(e), rng_(seed) {}

  zelk_term formula(int atoms) {
    zelk_term f = atom();
    for (int k = 1; k < atoms; ++k) {
      const zelk_term a = atom();
      f = pick(3) == 0 ? zelk_make_or(e_.env, f, a) : zelk_make_and(e_.env, f, a);
    }
    return f;
  }

 private:
  // Each draw in a statement of its own: the order in which a call's
  // arguments are evaluated is the compiler's, and problems must not depend
  // on it.
  zelk_term atom() {
    zelk_term t;
    switch (pick(6)) {
      case 0: {
        const zelk_term el = element();
        t = zelk_make_equal(e_.env, read(), el);
        break;
      }
      case 1: {
        const zelk_term r = read();
        t = zelk_make_equal(e_.env, read(), r);
        break;
      }
      case 2:
      case 3: {
        const zelk_term b = array();
        t = zelk_make_equal(e_.env, array(), b);
        break;
      }
      case 4: {
        const zelk_term j = index();
        t = zelk_make_equal(e_.env, index(), j);
        break;
      }
      default: {
        const zelk_term el = element();
        zelk_term a = array();
        t = zelk_make_equal(e_.env, zelk_make_uf(e_.env, e_.h, &a), el);
        break;
      }
    }
    return pick(3) == 0 ? zelk_make_not(e_.env, t) : t;
  }
  unsigned pick(unsigned n) { return static_cast<unsigned>(rng_() % n); }
  zelk_term index() {
    zelk_term i = e_.indices[pick(3)];
    if (pick(5) == 0) i = zelk_make_uf(e_.env, e_.g, &i);
    return i;
  }
  zelk_term element() { return e_.elems[pick(3)]; }
  zelk_term array() {
    zelk_term a = e_.arrays[pick(3)];
    const unsigned depth = pick(5);
    for (unsigned d = 0; d < depth; ++d) {
      const zelk_term i = index();
      zelk_term el;
      if (pick(3) == 0) {
        // The swap shape: another array's element at the same index.
        const zelk_term other = e_.arrays[pick(3)];
        el = zelk_make_array_read(e_.env, other, i);
      } else {
        el = element();
      }
      a = zelk_make_array_write(e_.env, a, i, el);
    }
    return a;
  }
  zelk_term read() {
    const zelk_term i = index();
    return zelk_make_array_read(e_.env, array(), i);
  }

  DeclaredArrEnv& e_;
  std::mt19937 rng_;
};

TEST(CapiArraysDeclaredSorts, RandomProblemsGetOneAnswerInEveryModeAndTheirModelsHold) {
  int sat = 0;
  int unsat = 0;
  // Seeds past 60 whose preprocessed models failed their check: one array
  // reached through a hidden write and without it, under h (148, 258, 273,
  // 424, 469); through writes in another order or a write of the default
  // element (766, 1325, 1654); a read valued before the array its class's
  // chain settles, so that it differed from the chain's element (194, 730,
  // 1099, 1325, 1398); a chain whose base was another array's value without
  // a value of its own yet, so that its class took a default (389).
  // With 8 atoms: the lemmas-on-demand engine valued g(j0) and g(j1) of one
  // class as two terms, so reads at them never met; the model held one
  // array's reads at g(j0) and g(j1) with different elements (1371), or
  // the check asked for the same clause forever (1402).
  struct Row {
    unsigned seed;
    int atoms;
  };
  std::vector<Row> rows;
  for (unsigned seed = 1; seed <= 60; ++seed) rows.push_back({seed, 5});
  for (unsigned seed : {148u, 194u, 258u, 273u, 389u, 424u, 469u, 730u, 766u, 1099u, 1325u,
                        1398u, 1654u}) {
    rows.push_back({seed, 5});
  }
  for (unsigned seed : {1371u, 1402u}) rows.push_back({seed, 8});
  for (const auto [seed, atoms] : rows) {
    int answer = -2;
    for (const bool preprocess : {false, true}) {
      for (int mode : {0, 1, 2}) {
        const std::string what = "seed " + std::to_string(seed) + " atoms " +
                                 std::to_string(atoms) + " mode " + std::to_string(mode) +
                                 (preprocess ? " preprocessed" : "");
        DeclaredArrEnv e(mode, preprocess, 200000);
        DeclaredArrayProblem p(e, seed);
        const zelk_term f = p.formula(atoms);
        ASSERT_EQ(zelk_assert_formula(e.env, f), 0)
            << what << ": " << zelk_last_error_message(e.env);
        const zelk_result r = zelk_solve(e.env);
        ASSERT_NE(r, ZELK_UNKNOWN) << what << ": " << zelk_last_error_message(e.env);
        if (r == ZELK_SAT) {
          SCOPED_TRACE(what);
          capi_test::expect_model_satisfies(e.env, {f});
        }
        if (answer == -2) {
          answer = r;
          (r == ZELK_SAT ? sat : unsat) += 1;
        }
        EXPECT_EQ(r, answer) << what;
      }
    }
  }
  // The generator reaches both answers.
  EXPECT_GT(sat, 0);
  EXPECT_GT(unsat, 0);
}

// Preprocessed problems whose models the store rebuilds: a class holding an
// engine's write chain over a constant array took a default constant array
// (given before its indices and elements had values), and a read of a chain
// with abstract indices stayed unread. Every mode, evaluation first or the
// model's entries first: the formula holds either way.
TEST(CapiArraysDeclaredSorts, RebuiltModelsHoldWhateverIsAskedFirst) {
  const std::string decls =
      "(declare-sort I 0) (declare-sort E 0) (declare-fun a () (Array I E))"
      "(declare-fun b () (Array I E)) (declare-fun i () I) (declare-fun j () I)"
      "(declare-fun x () E)";
  const char* cases[] = {
      // Elements at i and j swapped twice over a rewritten array.
      "(assert (let ((r (select a j))) (let ((c (store (store a j r) j r)))"
      " (let ((s (select c i))) (not (= (store (store c i (select c j)) j s)"
      " (store (store c i s) i s)))))))",
      "(assert (= x (select (store a i (select b i)) j)))",
      "(assert (not (= a (store (store a i (select a j)) j (select a i)))))",
  };
  for (const char* c : cases) {
    for (int mode : {0, 1, 2}) {
      for (const bool entries_first : {false, true}) {
        SCOPED_TRACE(std::string(c) + ", mode " + std::to_string(mode) +
                     (entries_first ? ", entries first" : ""));
        zelk_config cfg = zelk_create_config();
        zelk_set_option(cfg, "model_generation", "true");
        zelk_set_option(cfg, "theory.arr.mode", std::to_string(mode).c_str());
        zelk_env env = zelk_create_env(cfg);
        zelk_destroy_config(cfg);
        const zelk_term f = zelk_from_smtlib2(env, (decls + c).c_str());
        ASSERT_FALSE(ZELK_ERROR_TERM(f)) << zelk_last_error_message(env);
        ASSERT_EQ(zelk_assert_formula(env, f), 0);
        ASSERT_EQ(zelk_solve(env), ZELK_SAT) << zelk_last_error_message(env);
        zelk_model m = zelk_get_model(env);
        ASSERT_FALSE(ZELK_ERROR_MODEL(m)) << zelk_last_error_message(env);
        if (entries_first) {
          zelk_model_iterator it = zelk_model_create_iterator(m);
          ASSERT_NE(it.impl, nullptr);
          int entries = 0;
          zelk_term t;
          zelk_term v;
          while (zelk_model_iterator_has_next(it)) {
            ASSERT_EQ(zelk_model_iterator_next(it, &t, &v), 0);
            ++entries;
          }
          zelk_destroy_model_iterator(it);
          EXPECT_GT(entries, 0);
        }
        const zelk_term v = zelk_model_eval(m, f);
        EXPECT_TRUE(!ZELK_ERROR_TERM(v) && zelk_term_is_true(env, v));
        zelk_destroy_model(m);
        zelk_destroy_env(env);
      }
    }
  }
}

// A model is a model of the formula: a consequence of the formula holds in
// it too, even over terms the formula does not contain. Here arrays written
// in another order, with a hidden write or with a write of the element they
// already hold are the same array, so h takes the same value on them.
TEST(CapiArraysDeclaredSorts, ConsequencesHoldInTheModel) {
  const std::string decls =
      "(declare-sort I 0) (declare-sort E 0) (declare-fun a () (Array I E))"
      "(declare-fun b () (Array I E)) (declare-fun i () I) (declare-fun j () I)"
      "(declare-fun k () I) (declare-fun x () E) (declare-fun y () E) (declare-fun e () E)"
      "(declare-fun f () E) (declare-fun h ((Array I E)) E)";
  struct Row {
    const char* formula;
    const char* consequence;
  };
  const Row rows[] = {
      // Two writes in either order.
      {"(assert (distinct i j)) (assert (= e (h (store (store a i x) j y)))) (assert (distinct e f))",
       "(= e (h (store (store a j y) i x)))"},
      // A write the outer write at the same index hides.
      {"(assert (= e (h (store a i y)))) (assert (distinct e f x))",
       "(= e (h (store (store a i x) i y)))"},
      // A write of the element the array holds there (its default), at an
      // index with a value of its own.
      {"(assert (= x (select a i))) (assert (= a b)) (assert (= e (h a))) (assert (distinct e f))"
       " (assert (distinct i k))",
       "(= e (h (store a k (select b k))))"},
      {"(assert (= x (select a k))) (assert (= a b)) (assert (= e (h a))) (assert (distinct e f))"
       " (assert (distinct i k))",
       "(= e (h (store a i (select b i))))"},
      {"(assert (= a b)) (assert (= e (h (store a i x)))) (assert (distinct e f))"
       " (assert (distinct i k))",
       "(= e (h (store (store a i x) k (select (store b i x) k))))"},
      {"(assert (= a b)) (assert (= e (h (store a i x)))) (assert (distinct e f))"
       " (assert (distinct i j))",
       "(= e (h (store (store a j (select b j)) i x)))"},
  };
  for (const Row& row : rows) {
    for (const bool preprocess : {false, true}) {
      for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(std::string(row.formula) + " => " + row.consequence + ", mode " +
                     std::to_string(mode) + (preprocess ? " preprocessed" : ""));
        zelk_config cfg = capi_test::array_model_config(mode, preprocess);
        zelk_env env = zelk_create_env(cfg);
        zelk_destroy_config(cfg);
        const zelk_term f = zelk_from_smtlib2(env, (decls + row.formula).c_str());
        ASSERT_FALSE(ZELK_ERROR_TERM(f)) << zelk_last_error_message(env);
        const zelk_term c =
            zelk_from_smtlib2(env, (decls + "(assert " + row.consequence + ")").c_str());
        ASSERT_FALSE(ZELK_ERROR_TERM(c)) << zelk_last_error_message(env);
        ASSERT_EQ(zelk_assert_formula(env, f), 0);
        ASSERT_EQ(zelk_solve(env), ZELK_SAT) << zelk_last_error_message(env);
        capi_test::expect_model_satisfies(env, {f, c});
        zelk_destroy_env(env);
      }
    }
  }
}

}  // namespace
