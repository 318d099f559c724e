// Arrays decided end to end through the C interface in each array mode:
// known answers inside backtrack points, seeded random problems over store
// chains, reads, array equalities and uninterpreted functions over arrays
// that must get one answer in every mode, every satisfiable answer checked by
// evaluating the assertions in its model, and the refusal of arrays over
// bit-vectors.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "capi_test_support.hpp"
#include "lintova.h"

namespace {

using capi_test::numbered;

// An environment with models on, the array mode given, and a vocabulary:
// arrays a0..a2 over Int, Int constants i0..i3 (indices) and v0..v3
// (elements), f from arrays to Int and a nested array m.
// With `preprocess` false the formulas reach the engines as written.
struct ArrEnv {
  explicit ArrEnv(int mode, bool preprocess = true, bool proofs = false) {
    zelk_config cfg = capi_test::array_model_config(mode, preprocess);
    if (proofs) zelk_set_option(cfg, "proof_generation", "true");
    env = zelk_create_env(cfg);
    zelk_destroy_config(cfg);
    I = zelk_get_integer_type(env);
    A = zelk_get_array_type(env, I, I);
    for (int k = 0; k < 3; ++k) arrays.push_back(constant(numbered("a", k), A));
    for (int k = 0; k < 4; ++k) indices.push_back(constant(numbered("i", k), I));
    for (int k = 0; k < 4; ++k) elems.push_back(constant(numbered("v", k), I));
    zelk_type params[] = {A};
    f = zelk_declare_function(env, "f", zelk_get_function_type(env, params, 1, I));
    m = constant("m", zelk_get_array_type(env, I, A));
  }
  ~ArrEnv() { zelk_destroy_env(env); }
  ArrEnv(const ArrEnv&) = delete;
  ArrEnv& operator=(const ArrEnv&) = delete;

  zelk_term constant(const std::string& name, zelk_type t) {
    return zelk_make_constant(env, zelk_declare_function(env, name.c_str(), t));
  }
  zelk_term num(int n) { return zelk_make_number(env, std::to_string(n).c_str()); }
  zelk_term rd(zelk_term a, zelk_term i) { return zelk_make_array_read(env, a, i); }
  zelk_term wr(zelk_term a, zelk_term i, zelk_term v) {
    return zelk_make_array_write(env, a, i, v);
  }
  zelk_term konst(int v) { return zelk_make_array_const(env, A, num(v)); }
  zelk_term eq(zelk_term x, zelk_term y) { return zelk_make_equal(env, x, y); }
  zelk_term neq(zelk_term x, zelk_term y) { return zelk_make_not(env, eq(x, y)); }
  zelk_term conj(zelk_term x, zelk_term y) { return zelk_make_and(env, x, y); }
  zelk_term app(zelk_term a) { return zelk_make_uf(env, f, &a); }

  zelk_env env{};
  zelk_type I{};
  zelk_type A{};
  std::vector<zelk_term> arrays;
  std::vector<zelk_term> indices;
  std::vector<zelk_term> elems;
  zelk_decl f{};
  zelk_term m{};
};

// Decides `formula` inside a backtrack point: the answer must be `expected`
// and a model must make it true; after the pop the empty problem is sat.
void expect_answer(ArrEnv& e, zelk_term formula, zelk_result expected, const std::string& what) {
  ASSERT_FALSE(ZELK_ERROR_TERM(formula)) << what << ": " << zelk_last_error_message(e.env);
  ASSERT_EQ(zelk_push_backtrack_point(e.env), 0);
  ASSERT_EQ(zelk_assert_formula(e.env, formula), 0) << zelk_last_error_message(e.env);
  const zelk_result r = zelk_solve(e.env);
  EXPECT_EQ(r, expected) << what << ": " << zelk_last_error_message(e.env);
  if (r == ZELK_SAT) capi_test::expect_model_satisfies(e.env, {formula});
  ASSERT_EQ(zelk_pop_backtrack_point(e.env), 0);
  EXPECT_EQ(zelk_solve(e.env), ZELK_SAT) << what;
  capi_test::expect_model_satisfies_assertions(e.env);
}

struct KnownCase {
  const char* name;
  std::function<zelk_term(ArrEnv&)> build;
  zelk_result expected;
};

const std::vector<KnownCase>& known_cases() {
  static const std::vector<KnownCase> cases = {
      {"writes over different constant arrays are different",
       [](ArrEnv& e) {
         return e.eq(e.wr(e.konst(1), e.indices[0], e.elems[0]),
                     e.wr(e.konst(2), e.indices[1], e.elems[1]));
       },
       ZELK_UNSAT},
      {"writes at different indices commute",
       [](ArrEnv& e) {
         zelk_term a = e.arrays[0], i = e.indices[0], j = e.indices[1];
         zelk_term x = e.elems[0], y = e.elems[1];
         return e.conj(e.neq(i, j), e.neq(e.wr(e.wr(a, i, x), j, y), e.wr(e.wr(a, j, y), i, x)));
       },
       ZELK_UNSAT},
      {"writes at one index with different elements do not commute",
       [](ArrEnv& e) {
         zelk_term a = e.arrays[0], i = e.indices[0], j = e.indices[1];
         zelk_term x = e.elems[0], y = e.elems[1];
         return e.conj(e.neq(x, y), e.neq(e.wr(e.wr(a, i, x), j, y), e.wr(e.wr(a, j, y), i, x)));
       },
       ZELK_SAT},
      {"a write reads back its element",
       [](ArrEnv& e) {
         return e.neq(e.rd(e.wr(e.arrays[0], e.indices[0], e.elems[0]), e.indices[0]), e.elems[0]);
       },
       ZELK_UNSAT},
      {"reads elsewhere pass a write",
       [](ArrEnv& e) {
         zelk_term a = e.arrays[0], i = e.indices[0], j = e.indices[1];
         return e.conj(e.neq(i, j), e.neq(e.rd(e.wr(a, i, e.elems[0]), j), e.rd(a, j)));
       },
       ZELK_UNSAT},
      {"writing back a read element changes nothing",
       [](ArrEnv& e) {
         zelk_term a = e.arrays[0], b = e.arrays[1], i = e.indices[0];
         return e.conj(e.neq(a, b), e.eq(b, e.wr(a, i, e.rd(a, i))));
       },
       ZELK_UNSAT},
      {"different arrays",
       [](ArrEnv& e) {
         return e.conj(e.neq(e.arrays[0], e.arrays[1]),
                       e.eq(e.rd(e.arrays[0], e.indices[0]), e.rd(e.arrays[1], e.indices[0])));
       },
       ZELK_SAT},
      {"a constant array reads its value everywhere",
       [](ArrEnv& e) { return e.neq(e.rd(e.konst(5), e.indices[0]), e.num(5)); }, ZELK_UNSAT},
      {"functions of equal arrays are equal",
       [](ArrEnv& e) {
         zelk_term a = e.arrays[0], b = e.arrays[1], i = e.indices[0];
         return e.conj(e.neq(e.app(a), e.app(b)), e.eq(a, e.wr(b, i, e.rd(b, i))));
       },
       ZELK_UNSAT},
      {"functions of arrays that differ at one index",
       [](ArrEnv& e) {
         zelk_term a = e.arrays[0], b = e.arrays[1], i = e.indices[0];
         return e.conj(e.neq(e.app(a), e.app(b)), e.eq(a, e.wr(b, i, e.elems[0])));
       },
       ZELK_SAT},
      {"arrays of arrays",
       [](ArrEnv& e) {
         zelk_term i = e.indices[0], j = e.indices[1], a = e.arrays[0];
         return e.neq(e.rd(e.rd(e.wr(e.m, i, a), i), j), e.rd(a, j));
       },
       ZELK_UNSAT},
      {"arrays of arrays with a model",
       [](ArrEnv& e) {
         zelk_term i = e.indices[0], j = e.indices[1];
         return e.conj(e.eq(e.rd(e.rd(e.m, i), j), e.num(3)),
                       e.eq(e.rd(e.rd(e.m, j), i), e.num(4)));
       },
       ZELK_SAT},
  };
  return cases;
}

TEST(CapiArrays, KnownAnswersInEveryModeInsideBacktrackPoints) {
  for (int mode : {0, 1, 2}) {
    ArrEnv e(mode);
    // A base assertion that every case keeps.
    zelk_assert_formula(e.env, e.eq(e.rd(e.arrays[2], e.indices[3]), e.num(7)));
    for (const KnownCase& c : known_cases()) {
      expect_answer(e, c.build(e), c.expected,
                    std::string(c.name) + " in mode " + std::to_string(mode));
    }
  }
}

// Two store chains over the same stores, the second with neighbouring pairs
// swapped, over indices that assertions made before any backtrack point hold
// in increasing order: the arithmetic refutes the equality of any two of them
// at the root, and lemmas leave those equalities out (not with proofs). With
// every index ordered the chains are equal; with one pair left open and its
// elements different they may differ. Then the same inside a backtrack point,
// where nothing is fixed at the root. Reads of the first chain at the other
// indices give one pass of read searches many reads over the same classes.
// Over a constant array of 0, a read of the first chain that must not be 0
// needs an index of a store: at an index below all of them it is unsat.
TEST(CapiArrays, SwappedStoresOverIndicesOrderedBeforeTheSearch) {
  const int n = 8;
  enum Base { kArray, kConstBelow, kConstFree };
  for (int mode : {0, 1, 2}) {
    for (bool proofs : {false, true}) {
      for (Base base : {kArray, kConstBelow, kConstFree}) {
        for (bool open : {false, true}) {
          for (bool inside : {false, true}) {
            const std::string what = "mode " + std::to_string(mode) + (proofs ? ", proofs" : "") +
                                     ", base " + std::to_string(base) +
                                     (open ? ", pair 2-3 open" : "") + (inside ? ", inside" : "");
            SCOPED_TRACE(what);
            ArrEnv e(mode, true, proofs);
            std::vector<zelk_term> idx, val, held;
            for (int k = 0; k < n; ++k) idx.push_back(e.constant(numbered("c", k), e.I));
            for (int k = 0; k < n; ++k) val.push_back(e.constant(numbered("w", k), e.I));
            if (inside) {
              ASSERT_EQ(zelk_push_backtrack_point(e.env), 0);
            }
            for (int k = 0; k + 1 < n; ++k) {
              if (open && k == 2) continue;
              held.push_back(zelk_make_not(e.env, zelk_make_leq(e.env, idx[k + 1], idx[k])));
            }
            if (open) held.push_back(e.neq(val[2], val[3]));
            zelk_term x = base == kArray ? e.arrays[0] : e.konst(0);
            zelk_term y = x;
            for (int k = 0; k < n; ++k) {
              const int s = k % 2 == 0 ? k + 1 : k - 1;
              x = e.wr(x, idx[k], val[k]);
              y = e.wr(y, idx[s], val[s]);
            }
            held.push_back(e.eq(e.rd(x, e.indices[0]), e.rd(y, e.indices[0])));
            for (int k = 0; k < n; ++k) {
              if (k != 2 && k != 3) held.push_back(e.eq(e.rd(x, idx[k]), val[k]));
            }
            if (base != kArray) held.push_back(e.neq(e.rd(x, e.indices[1]), e.num(0)));
            if (base == kConstBelow)
              held.push_back(zelk_make_not(e.env, zelk_make_leq(e.env, idx[0], e.indices[1])));
            held.push_back(e.neq(x, y));
            for (zelk_term h : held) ASSERT_EQ(zelk_assert_formula(e.env, h), 0);
            const zelk_result r = zelk_solve(e.env);
            EXPECT_EQ(r, open && base != kConstBelow ? ZELK_SAT : ZELK_UNSAT)
                << zelk_last_error_message(e.env);
            if (r == ZELK_SAT) capi_test::expect_model_satisfies(e.env, held);
            if (inside) {
              ASSERT_EQ(zelk_pop_backtrack_point(e.env), 0);
              EXPECT_EQ(zelk_solve(e.env), ZELK_SAT);
              capi_test::expect_model_satisfies_assertions(e.env);
            }
          }
        }
      }
    }
  }
}

// Random problems over the vocabulary of ArrEnv: store chains of depth up to
// 6 over the three arrays, reads, equalities of elements and of arrays, and
// (with `uf`) f over arrays.
class ArrayProblem {
 public:
  ArrayProblem(ArrEnv& e, unsigned seed, bool uf) : e_(e), rng_(seed), uf_(uf) {}

  zelk_term formula(int atoms) {
    zelk_term f = atom();
    for (int k = 1; k < atoms; ++k) {
      zelk_term g = atom();
      const unsigned op = pick(4);
      f = op == 0 ? zelk_make_or(e_.env, f, g) : zelk_make_and(e_.env, f, g);
    }
    return f;
  }

  zelk_term atom() {
    const unsigned k = pick(uf_ ? 7 : 5);
    zelk_term t;
    // Each draw in a statement of its own, the later operand first: the
    // order of a call's arguments is left to the compiler, and the problems
    // must not depend on it.
    switch (k) {
      case 0: {
        const zelk_term el = element();
        t = e_.eq(read(), el);
        break;
      }
      case 1: {
        const zelk_term r = read();
        t = e_.eq(read(), r);
        break;
      }
      case 2:
      case 4: {
        const zelk_term b = array();
        t = e_.eq(array(), b);
        break;
      }
      case 3: {
        const zelk_term j = index();
        t = e_.eq(index(), j);
        break;
      }
      case 5: {
        const zelk_term b = e_.app(array());
        t = e_.eq(e_.app(array()), b);
        break;
      }
      default: {
        const zelk_term el = element();
        t = e_.eq(e_.app(array()), el);
        break;
      }
    }
    return pick(3) == 0 ? zelk_make_not(e_.env, t) : t;
  }

 private:
  unsigned pick(unsigned n) { return static_cast<unsigned>(rng_() % n); }
  // Few indices and elements, so that problems clash often enough.
  zelk_term index() {
    return pick(5) == 0 ? e_.num(static_cast<int>(pick(2))) : e_.indices[pick(3)];
  }
  zelk_term element() {
    return pick(4) == 0 ? e_.num(static_cast<int>(pick(2))) : e_.elems[pick(2)];
  }
  zelk_term array() {
    zelk_term a = pick(8) == 0 ? e_.konst(static_cast<int>(pick(2))) : e_.arrays[pick(3)];
    const unsigned depth = pick(7);
    for (unsigned d = 0; d < depth; ++d) {
      const zelk_term el = element();
      const zelk_term i = index();
      a = e_.wr(a, i, el);
    }
    return a;
  }
  zelk_term read() {
    const zelk_term i = index();
    return e_.rd(array(), i);
  }

  ArrEnv& e_;
  std::mt19937 rng_;
  bool uf_;
};

// Six atoms over seeds 1-80; ten atoms (more reads over the same store
// chains in one pass of read searches) over seeds 1-30.
TEST(CapiArrays, RandomProblemsGetOneAnswerInEveryModeAndTheirModelsHold) {
  int sat = 0;
  int unsat = 0;
  for (const bool uf : {false, true}) {
    for (unsigned seed = 1; seed <= 110; ++seed) {
      const int atoms = seed <= 80 ? 6 : 10;
      int answer = -2;
      for (int mode : {0, 1, 2}) {
        ArrEnv e(mode);
        ArrayProblem p(e, seed <= 80 ? seed : seed - 80, uf);
        zelk_term f = p.formula(atoms);
        ASSERT_EQ(zelk_assert_formula(e.env, f), 0) << zelk_last_error_message(e.env);
        const zelk_result r = zelk_solve(e.env);
        ASSERT_NE(r, ZELK_UNKNOWN) << zelk_last_error_message(e.env);
        if (r == ZELK_SAT) capi_test::expect_model_satisfies(e.env, {f});
        if (answer == -2) {
          answer = r;
          (r == ZELK_SAT ? sat : unsat) += 1;
        }
        EXPECT_EQ(r, answer) << "seed " << seed << " atoms " << atoms << " uf " << uf
                             << " mode " << mode;
      }
    }
  }
  // The generator reaches both answers.
  EXPECT_GT(sat, 0);
  EXPECT_GT(unsat, 0);
}

// Runs a seeded script of assertions inside nested backtrack points with
// repeated checks and pops in `mode`; every satisfiable answer's model makes
// every open assertion true. Returns the answers in order.
std::vector<zelk_result> run_array_script(unsigned seed, bool uf, int mode, bool preprocess = true) {
  SCOPED_TRACE("seed " + std::to_string(seed) + " uf " + std::to_string(uf) + " mode " +
               std::to_string(mode) + " preprocess " + std::to_string(preprocess));
  ArrEnv e(mode, preprocess);
  ArrayProblem p(e, seed, uf);
  std::mt19937 ops(seed * 7919u + (uf ? 1u : 0u));
  std::vector<std::vector<zelk_term>> levels(1);
  std::vector<zelk_result> answers;
  for (int step = 0; step < 24; ++step) {
    const unsigned op = ops() % 6;
    if (op < 2) {
      zelk_term f = p.formula(2);
      EXPECT_EQ(zelk_assert_formula(e.env, f), 0) << zelk_last_error_message(e.env);
      levels.back().push_back(f);
    } else if (op == 2) {
      EXPECT_EQ(zelk_push_backtrack_point(e.env), 0);
      levels.emplace_back();
    } else if (op == 3 && levels.size() > 1) {
      EXPECT_EQ(zelk_pop_backtrack_point(e.env), 0);
      levels.pop_back();
    } else {
      // Checks come in pairs now and then: nothing new in between.
      for (int k = 0; k < (op == 5 ? 2 : 1); ++k) {
        const zelk_result r = zelk_solve(e.env);
        EXPECT_NE(r, ZELK_UNKNOWN) << zelk_last_error_message(e.env);
        answers.push_back(r);
        if (r != ZELK_SAT) continue;
        std::vector<zelk_term> open;
        for (const auto& l : levels) open.insert(open.end(), l.begin(), l.end());
        capi_test::expect_model_satisfies(e.env, open);
      }
    }
  }
  return answers;
}

// The three modes give the same answer sequence on every script.
TEST(CapiArrays, RandomBacktrackScriptsAgreeInEveryModeAndTheirModelsHold) {
  int sat = 0;
  int unsat = 0;
  for (const bool uf : {false, true}) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
      const std::vector<zelk_result> first = run_array_script(seed, uf, 0);
      for (zelk_result r : first) (r == ZELK_SAT ? sat : unsat) += 1;
      for (int mode : {1, 2}) {
        EXPECT_EQ(run_array_script(seed, uf, mode), first)
            << "seed " << seed << " uf " << uf << " mode " << mode;
      }
    }
  }
  EXPECT_GT(sat, 0);
  EXPECT_GT(unsat, 0);
}

// The same scripts with the preprocessor off: the engines see every atom as
// written, so a lemma lost across a pop shows as a wrong answer (seed 5 in
// lemmas-on-demand mode answered sat before its write lemmas came back).
TEST(CapiArrays, RandomBacktrackScriptsWithoutPreprocessingAgreeInEveryMode) {
  for (const bool uf : {false, true}) {
    for (unsigned seed = 1; seed <= 16; ++seed) {
      const std::vector<zelk_result> first = run_array_script(seed, uf, 0, false);
      for (int mode : {1, 2}) {
        EXPECT_EQ(run_array_script(seed, uf, mode, false), first)
            << "seed " << seed << " uf " << uf << " mode " << mode;
      }
    }
  }
}

// An array that differs from const(0) at two indices and from const(1) at
// the same two cannot exist over integer indices; with the array in between
// free, no lemma joined the two constant arrays and every mode answered sat
// (the model broke the second equality, which the model check does not
// see). Found by seeds 193 and 305 of the scripts above. Over 1-bit indices
// the two writes cover every index and the problem is satisfiable.
TEST(CapiArrays, AnArrayNearTwoDifferentConstantArraysIsUnsatOnlyOverIntegers) {
  for (const bool integers : {true, false}) {
    for (int mode : {0, 1, 2}) {
      ArrEnv e(mode);
      const zelk_type index = integers ? e.I : zelk_get_bv_type(e.env, 1);
      const zelk_type sort = zelk_get_array_type(e.env, index, e.I);
      const zelk_term a = e.constant("near", sort);
      auto at = [&](int k) {
        return integers ? e.num(k) : zelk_make_bv_int_number(e.env, k, 1);
      };
      auto both = [&](zelk_term x, zelk_term y) { return e.wr(e.wr(a, at(0), x), at(1), y); };
      const std::vector<zelk_term> asserted = {
          e.eq(both(e.elems[0], e.elems[1]), zelk_make_array_const(e.env, sort, e.num(1))),
          e.eq(zelk_make_array_const(e.env, sort, e.num(0)), both(e.elems[2], e.elems[3]))};
      for (zelk_term f : asserted) ASSERT_EQ(zelk_assert_formula(e.env, f), 0);
      const zelk_result r = zelk_solve(e.env);
      EXPECT_EQ(r, integers ? ZELK_UNSAT : ZELK_SAT) << "mode " << mode << " int " << integers;
      if (r == ZELK_SAT) capi_test::expect_model_satisfies(e.env, asserted);
    }
  }
}

// A false equality between reads that occurs only positively may be dropped
// by the arithmetic, which then gives both reads one value. Such an equality
// therefore shows no difference between two arrays: they still need their
// extensionality lemma, or the model makes arrays equal that the search took
// as different. In the first rows a[1] = ite(r, a[1], a[0]) is such an
// equality, false with r false.
TEST(CapiArrays, ADifferenceShownOnlyByADroppableEqualityStillGetsItsLemma) {
  const std::string decls =
      "(declare-fun x0 () Int) (declare-fun x1 () Int) (declare-fun a () (Array Int Int))"
      "(declare-fun b () (Array Int Int)) (declare-fun p () Bool) (declare-fun q () Bool)"
      "(declare-fun r () Bool) (declare-fun s () Bool)";
  const struct {
    const char* name;
    const char* asserts;
  } cases[] = {
      {"a guarded difference from a write of a read",
       "(assert (or s (= (not (= a (ite p (store a 1 (select a 0)) a)))"
       "                 (<= (+ x1 x0) (ite r (select a 1) (select a 0))))))"
       "(assert (not s))"},
      {"the same without the guard",
       "(assert (= (not (= a (ite p (store a 1 (select a 0)) a)))"
       "           (<= (+ x1 x0) (ite r (select a 1) (select a 0)))))"},
      {"a difference asserted outright",
       "(assert (not (= a (store a 1 (select a 0)))))"
       "(assert (<= (+ x1 x0) (ite r (select a 1) (select a 0))))"},
      {"two arrays under guarded writes",
       "(assert (or (= x1 (select (ite p b a) 0)) (not (= (ite r (store a 0 x1) (store b x0 x0)) b))))"
       "(assert (or (not (= (+ (select a 0) (select b x0)) (select (store a 0 0) 1))) r))"},
  };
  for (const auto& c : cases) {
    for (int mode : {0, 1, 2}) {
      const std::string what = std::string(c.name) + ", mode " + std::to_string(mode);
      SCOPED_TRACE(what);
      zelk_config cfg = capi_test::array_model_config(mode, true);
      zelk_env env = zelk_create_env(cfg);
      zelk_destroy_config(cfg);
      const zelk_term f = zelk_from_smtlib2(env, (decls + c.asserts).c_str());
      ASSERT_FALSE(ZELK_ERROR_TERM(f)) << what << ": " << zelk_last_error_message(env);
      ASSERT_EQ(zelk_assert_formula(env, f), 0) << what;
      EXPECT_EQ(zelk_solve(env), ZELK_SAT) << what << ": " << zelk_last_error_message(env);
      capi_test::expect_model_satisfies(env, {f});
      zelk_destroy_env(env);
    }
  }
}

// Over declared index and element sorts no theory gives reads a value of
// their own: a read takes its equality class's member. Lemmas on demand
// rebuilt a read that was its class's member from its arguments' values
// instead, so two reads of one class seemed to differ and the same clause
// came back at every check (the unsat case never ended in mode 1). A poll
// budget, a count and not a clock, turns such a loop into a failure.
TEST(CapiArrays, ArraysOverDeclaredSortsAreDecidedInEveryMode) {
  const std::string decls =
      "(declare-sort I 0) (declare-sort E 0) (declare-fun a () (Array I E))"
      "(declare-fun b () (Array I E)) (declare-fun i () I) (declare-fun j () I)"
      "(declare-fun x () E) (declare-fun y () E)";
  const struct {
    const char* name;
    const char* asserts;
    zelk_result expected;
  } cases[] = {
      {"arrays that swap one element are equal",
       "(assert (= (store a i (select b i)) (store b i (select a i)))) (assert (not (= a b)))",
       ZELK_UNSAT},
      {"writes at different indices commute",
       "(assert (not (= i j))) (assert (not (= (store (store a i x) j y) (store (store a j y) i x))))",
       ZELK_UNSAT},
      {"a write over an equal array reads its element",
       "(assert (= a (store b i x))) (assert (not (= (select a i) x)))", ZELK_UNSAT},
      {"different arrays that agree at one index",
       "(assert (not (= a b))) (assert (= (select a i) (select b i)))", ZELK_SAT},
      {"writes at one index with different elements",
       "(assert (not (= x y))) (assert (= (select (store a i x) j) (select (store b j y) i)))",
       ZELK_SAT},
  };
  for (const auto& c : cases) {
    for (int mode : {0, 1, 2}) {
      const std::string what = std::string(c.name) + ", mode " + std::to_string(mode);
      zelk_config cfg = zelk_create_config();
      zelk_set_option(cfg, "model_generation", "true");
      zelk_set_option(cfg, "theory.arr.mode", std::to_string(mode).c_str());
      zelk_env env = zelk_create_env(cfg);
      zelk_destroy_config(cfg);
      long polls = 200000;
      ASSERT_EQ(zelk_set_termination_test(env, capi_test::spend_one_poll, &polls), 0);
      const zelk_term f = zelk_from_smtlib2(env, (decls + c.asserts).c_str());
      ASSERT_FALSE(ZELK_ERROR_TERM(f)) << what << ": " << zelk_last_error_message(env);
      ASSERT_EQ(zelk_assert_formula(env, f), 0) << what;
      const zelk_result r = zelk_solve(env);
      EXPECT_EQ(r, c.expected) << what << ": " << zelk_last_error_message(env);
      if (r == ZELK_SAT) capi_test::expect_model_satisfies(env, {f});
      zelk_destroy_env(env);
    }
  }
}

// Lemmas on demand handed out a model here whose value of a write, (store x
// 0 v0), held at index 0 something other than the value of v0: the write's
// lemma, first made inside a backtrack point, was dropped by the pop and
// never made again.
TEST(CapiArrays, LemmasOnDemandModelsHoldInTheScriptOfSeedSeven) {
  run_array_script(7, true, 1);
}

// The write lemma of a write asserted before a backtrack point is first made
// by a check inside it, over an atom that is new there; the pop drops that
// clause, and the next check must have the lemma again (lemmas on demand
// answered sat).
TEST(CapiArrays, AWriteLemmaDroppedByAPopIsMadeAgain) {
  for (int mode : {0, 1, 2}) {
    ArrEnv e(mode, false);
    const zelk_term w = e.wr(e.arrays[0], e.indices[0], e.elems[0]);
    for (zelk_term f : {e.eq(e.rd(w, e.indices[1]), e.elems[1]), e.eq(e.indices[0], e.indices[1]),
                        e.neq(e.elems[1], e.elems[0])}) {
      ASSERT_EQ(zelk_assert_formula(e.env, f), 0) << zelk_last_error_message(e.env);
    }
    ASSERT_EQ(zelk_push_backtrack_point(e.env), 0);
    EXPECT_EQ(zelk_solve(e.env), ZELK_UNSAT) << "mode " << mode;
    ASSERT_EQ(zelk_pop_backtrack_point(e.env), 0);
    EXPECT_EQ(zelk_solve(e.env), ZELK_UNSAT) << "mode " << mode;
  }
}

// A constant replaced by its value before solving keeps that value in the
// model of a later solve with nothing new asserted in between.
TEST(CapiArrays, ReplacedConstantsKeepTheirValueInRepeatedSolves) {
  for (int mode : {0, 1, 2}) {
    ArrEnv e(mode);
    zelk_term a = e.arrays[0], i = e.indices[2], v = e.elems[0];
    const std::vector<zelk_term> asserted = {e.eq(e.rd(e.wr(a, i, v), i), e.rd(a, i)),
                                             e.eq(v, e.num(0))};
    for (zelk_term f : asserted) ASSERT_EQ(zelk_assert_formula(e.env, f), 0);
    for (int round = 0; round < 3; ++round) {
      ASSERT_EQ(zelk_solve(e.env), ZELK_SAT) << "mode " << mode << " round " << round;
      capi_test::expect_model_satisfies(e.env, asserted);
    }
  }
}

// Counts the polls of the termination test and stops at the poll given
// (never when it is 0).
struct PollCounter {
  int polls = 0;
  int stop_at = 0;
  static int poll(void* data) {
    auto* self = static_cast<PollCounter*>(data);
    return ++self->polls == self->stop_at ? 1 : 0;
  }
};

// A long store chain queues one lemma per store at once; the termination
// test is polled while they are added, so a stop lands inside that batch,
// the check answers unknown and the next check still decides the problem.
TEST(CapiArrays, AStopInsideALongLemmaBatchGivesUnknownAndTheNextCheckWorks) {
  constexpr int kStores = 300;
  for (int mode : {0, 1, 2}) {
    // The same problem in two fresh environments: one counts the polls of a
    // whole check, the other stops half way through them.
    auto pose = [&](ArrEnv& e) {
      zelk_term chain = e.arrays[0];
      for (int k = 0; k < kStores; ++k) chain = e.wr(chain, e.num(k), e.num(k));
      zelk_term j = e.indices[0];
      std::vector<zelk_term> asserted = {e.eq(e.rd(chain, j), e.num(5)),
                                         e.eq(e.rd(e.arrays[0], j), e.num(7))};
      for (zelk_term f : asserted) EXPECT_EQ(zelk_assert_formula(e.env, f), 0);
      return asserted;
    };
    PollCounter counter;
    int check_polls = 0;  // the model queries after the check poll too
    {
      ArrEnv e(mode);
      pose(e);
      ASSERT_EQ(zelk_set_termination_test(e.env, &PollCounter::poll, &counter), 0);
      ASSERT_EQ(zelk_solve(e.env), ZELK_SAT) << "mode " << mode;
      check_polls = counter.polls;
      capi_test::expect_model_satisfies_assertions(e.env);
    }
    EXPECT_GE(check_polls, kStores) << "mode " << mode;
    ArrEnv e(mode);
    const std::vector<zelk_term> asserted = pose(e);
    PollCounter stop;
    stop.stop_at = check_polls / 2;
    ASSERT_EQ(zelk_set_termination_test(e.env, &PollCounter::poll, &stop), 0);
    EXPECT_EQ(zelk_solve(e.env), ZELK_UNKNOWN) << "mode " << mode;
    EXPECT_STREQ(zelk_last_error_message(e.env), "user-requested termination");
    ASSERT_EQ(zelk_set_termination_test(e.env, nullptr, nullptr), 0);
    ASSERT_EQ(zelk_solve(e.env), ZELK_SAT) << "mode " << mode;
    capi_test::expect_model_satisfies(e.env, asserted);
  }
}

// Bit-vector and floating-point elements are decided like any other sort
// now that their solvers sit beside the array solver.
TEST(CapiArrays, ArraysOverBitVectorsAndFloatsAreDecided) {
  for (int mode : {0, 1, 2}) {
    ArrEnv e(mode);
    zelk_type bv = zelk_get_bv_type(e.env, 8);
    zelk_term b = e.constant("b", zelk_get_array_type(e.env, e.I, bv));
    zelk_term c = e.constant("c", bv);
    ASSERT_EQ(zelk_push_backtrack_point(e.env), 0);
    const zelk_term differs = e.neq(e.rd(b, e.indices[0]), c);
    zelk_assert_formula(e.env, differs);
    ASSERT_EQ(zelk_solve(e.env), ZELK_SAT) << zelk_last_error_message(e.env);
    capi_test::expect_model_satisfies(e.env, {differs});
    // Reading back what was just written cannot differ from it.
    zelk_assert_formula(e.env, e.eq(b, e.wr(e.constant("b0", zelk_get_array_type(e.env, e.I, bv)),
                                           e.indices[0], c)));
    EXPECT_EQ(zelk_solve(e.env), ZELK_UNSAT) << "mode " << mode;
    ASSERT_EQ(zelk_pop_backtrack_point(e.env), 0);

    zelk_type fp = zelk_get_fp_type(e.env, 8, 24);
    zelk_term d = e.constant("d", zelk_get_array_type(e.env, e.I, fp));
    zelk_term x = e.constant("x", fp);
    ASSERT_EQ(zelk_push_backtrack_point(e.env), 0);
    const zelk_term float_differs = e.neq(e.rd(d, e.indices[0]), x);
    zelk_assert_formula(e.env, float_differs);
    ASSERT_EQ(zelk_solve(e.env), ZELK_SAT) << zelk_last_error_message(e.env);
    capi_test::expect_model_satisfies(e.env, {float_differs});
    zelk_assert_formula(e.env, e.eq(d, e.wr(e.constant("d0", zelk_get_array_type(e.env, e.I, fp)),
                                           e.indices[0], x)));
    EXPECT_EQ(zelk_solve(e.env), ZELK_UNSAT) << "mode " << mode;
    ASSERT_EQ(zelk_pop_backtrack_point(e.env), 0);
    expect_answer(e, known_cases()[1].build(e), ZELK_UNSAT, "after the floats");
  }
}

}  // namespace

