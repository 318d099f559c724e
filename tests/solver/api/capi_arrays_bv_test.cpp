// Arrays from 4-bit vectors to 4-bit vectors decided through the C interface:
// seeded problems over short store chains, reads, array equalities and
// bvadd/bvult on elements get one answer in every array mode with eager and
// lazy bit-vector solving, every satisfiable answer's model makes the
// problem true, and problems over constant arrays only are checked against
// an enumeration of all values of their four bit-vector constants.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "lintova.h"
#include "tests/solver/api/capi_test_support.hpp"

namespace {

constexpr int kWidth = 4;
constexpr unsigned kMask = (1u << kWidth) - 1;
using ArrayValue = std::array<std::uint8_t, 1u << kWidth>;

// A problem as the test sees it, one node per term built: enough to evaluate
// it under any values of x0, x1 (indices) and y0, y1 (elements).
struct BvNode {
  enum Kind { VAR, NUM, ADD, READ, CONST, WRITE, EQ_ELEM, EQ_ARRAY, ULT, NOT, AND, OR } kind;
  unsigned value = 0;  // VAR: which constant; NUM, CONST: the number
  std::vector<int> kids;
};

class BvProblem {
 public:
  // `bit_blast_mode` below 0 keeps the default clausifier.
  BvProblem(int mode, bool eager, unsigned seed, bool free_arrays, int bit_blast_mode = -1)
      : rng_(seed), free_arrays_(free_arrays) {
    zelk_config cfg = zelk_create_config();
    zelk_set_option(cfg, "model_generation", "true");
    zelk_set_option(cfg, "theory.arr.mode", std::to_string(mode).c_str());
    zelk_set_option(cfg, "theory.bv.eager", eager ? "true" : "false");
    if (bit_blast_mode >= 0)
      zelk_set_option(cfg, "theory.bv.bit_blast_mode", std::to_string(bit_blast_mode).c_str());
    env_ = zelk_create_env(cfg);
    zelk_destroy_config(cfg);
    bv_ = zelk_get_bv_type(env_, kWidth);
    arr_ = zelk_get_array_type(env_, bv_, bv_);
    for (const char* name : {"x0", "x1", "y0", "y1"}) vars_.push_back(constant(name, bv_));
    for (const char* name : {"b0", "b1"}) free_.push_back(constant(name, arr_));
  }
  ~BvProblem() { zelk_destroy_env(env_); }
  BvProblem(const BvProblem&) = delete;
  BvProblem& operator=(const BvProblem&) = delete;

  zelk_env env() const { return env_; }

  // A conjunction (now and then a disjunction) of `atoms` random atoms.
  std::pair<zelk_term, int> formula(int atoms) {
    auto f = atom();
    for (int k = 1; k < atoms; ++k) {
      auto g = atom();
      const bool disjoin = pick(4) == 0;
      f = {disjoin ? zelk_make_or(env_, f.first, g.first) : zelk_make_and(env_, f.first, g.first),
           node(disjoin ? BvNode::OR : BvNode::AND, 0, {f.second, g.second})};
    }
    return f;
  }

  // The node of the conjunction of the nodes `ns` (true when empty).
  int conjunction(const std::vector<int>& ns) {
    if (ns.empty()) return node(BvNode::NOT, 0, {node(BvNode::ULT, 0, {num_node(0), num_node(0)})});
    int c = ns[0];
    for (std::size_t k = 1; k < ns.size(); ++k) c = node(BvNode::AND, 0, {c, ns[k]});
    return c;
  }

  bool eval(int n, const unsigned* vals) const {
    const BvNode& x = nodes_[n];
    switch (x.kind) {
      case BvNode::EQ_ELEM: return element(x.kids[0], vals) == element(x.kids[1], vals);
      case BvNode::EQ_ARRAY: return array(x.kids[0], vals) == array(x.kids[1], vals);
      case BvNode::ULT: return element(x.kids[0], vals) < element(x.kids[1], vals);
      case BvNode::NOT: return !eval(x.kids[0], vals);
      case BvNode::AND: return eval(x.kids[0], vals) && eval(x.kids[1], vals);
      case BvNode::OR: return eval(x.kids[0], vals) || eval(x.kids[1], vals);
      default: return false;
    }
  }

  // Whether some values of the four constants make node `n` true.
  bool satisfiable_by_enumeration(int n) const {
    unsigned vals[4];
    for (unsigned m = 0; m < (1u << (4 * kWidth)); ++m) {
      for (unsigned k = 0; k < 4; ++k) vals[k] = (m >> (kWidth * k)) & kMask;
      if (eval(n, vals)) return true;
    }
    return false;
  }

 private:
  using Built = std::pair<zelk_term, int>;

  unsigned pick(unsigned n) { return static_cast<unsigned>(rng_() % n); }
  zelk_term constant(const char* name, zelk_type t) {
    return zelk_make_constant(env_, zelk_declare_function(env_, name, t));
  }
  int node(BvNode::Kind k, unsigned value, std::vector<int> kids) {
    nodes_.push_back({k, value, std::move(kids)});
    return static_cast<int>(nodes_.size()) - 1;
  }
  int num_node(unsigned v) { return node(BvNode::NUM, v, {}); }
  Built num(unsigned v) { return {zelk_make_bv_int_number(env_, static_cast<int>(v), kWidth), node(BvNode::NUM, v, {})}; }
  Built var(unsigned k) { return {vars_[k], node(BvNode::VAR, k, {})}; }

  // Few indices and elements, so that reads and writes meet often.
  Built index() { return pick(3) == 0 ? num(pick(3)) : var(pick(2)); }
  Built element() {
    const unsigned k = pick(5);
    if (k == 0) return num(pick(16));
    Built y = var(2 + pick(2));
    if (k != 1) return y;
    Built c = num(1 + pick(15));
    return {zelk_make_bv_plus(env_, y.first, c.first), node(BvNode::ADD, 0, {y.second, c.second})};
  }
  Built array() {
    Built a;
    if (free_arrays_ && pick(4) != 0) {
      const unsigned k = pick(2);
      a = {free_[k], -1};
    } else {
      Built c = num(pick(3));
      a = {zelk_make_array_const(env_, arr_, c.first), node(BvNode::CONST, 0, {c.second})};
    }
    const unsigned depth = pick(4);
    for (unsigned d = 0; d < depth; ++d) {
      Built i = index();
      Built v = element();
      a = {zelk_make_array_write(env_, a.first, i.first, v.first),
           node(BvNode::WRITE, 0, {a.second, i.second, v.second})};
    }
    return a;
  }
  Built read() {
    Built a = array();
    Built i = index();
    return {zelk_make_array_read(env_, a.first, i.first), node(BvNode::READ, 0, {a.second, i.second})};
  }
  // An element-valued term: a read, a constant, or a sum of a read and one.
  Built value() {
    const unsigned k = pick(3);
    if (k == 0) return element();
    Built r = read();
    if (k == 1) return r;
    Built e = element();
    return {zelk_make_bv_plus(env_, r.first, e.first), node(BvNode::ADD, 0, {r.second, e.second})};
  }
  Built atom() {
    Built t;
    const unsigned k = pick(5);
    if (k == 0 || k == 1) {
      Built l = read();
      Built r = k == 0 ? element() : value();
      t = {zelk_make_equal(env_, l.first, r.first), node(BvNode::EQ_ELEM, 0, {l.second, r.second})};
    } else if (k == 2) {
      Built l = array();
      Built r = array();
      t = {zelk_make_equal(env_, l.first, r.first), node(BvNode::EQ_ARRAY, 0, {l.second, r.second})};
    } else {
      Built l = value();
      Built r = value();
      t = {zelk_make_bv_ult(env_, l.first, r.first), node(BvNode::ULT, 0, {l.second, r.second})};
    }
    if (pick(3) != 0) return t;
    return {zelk_make_not(env_, t.first), node(BvNode::NOT, 0, {t.second})};
  }

  unsigned element(int n, const unsigned* vals) const {
    const BvNode& x = nodes_[n];
    switch (x.kind) {
      case BvNode::VAR: return vals[x.value];
      case BvNode::NUM: return x.value;
      case BvNode::ADD: return (element(x.kids[0], vals) + element(x.kids[1], vals)) & kMask;
      case BvNode::READ: return array(x.kids[0], vals)[element(x.kids[1], vals)];
      default: return 0;
    }
  }
  ArrayValue array(int n, const unsigned* vals) const {
    const BvNode& x = nodes_[n];
    ArrayValue a{};
    if (x.kind == BvNode::CONST) {
      a.fill(static_cast<std::uint8_t>(nodes_[x.kids[0]].value));
    } else if (x.kind == BvNode::WRITE) {
      a = array(x.kids[0], vals);
      a[element(x.kids[1], vals)] = static_cast<std::uint8_t>(element(x.kids[2], vals));
    }
    return a;
  }

  std::mt19937 rng_;
  bool free_arrays_;
  zelk_env env_{};
  zelk_type bv_{};
  zelk_type arr_{};
  std::vector<zelk_term> vars_;
  std::vector<zelk_term> free_;
  std::vector<BvNode> nodes_;
};

TEST(CapiArraysBv, SeededProblemsAgreeInEveryConfigurationAndMatchEnumeration) {
  int sat = 0;
  int unsat = 0;
  for (const bool free_arrays : {false, true}) {
    for (unsigned seed = 1; seed <= 60; ++seed) {
      int answer = -2;
      for (int mode : {0, 1, 2}) {
        for (const bool eager : {false, true}) {
          const std::string what = "seed " + std::to_string(seed) + " free " +
                                   std::to_string(free_arrays) + " mode " + std::to_string(mode) +
                                   " eager " + std::to_string(eager);
          BvProblem p(mode, eager, seed, free_arrays);
          const auto [f, root] = p.formula(5);
          ASSERT_EQ(zelk_assert_formula(p.env(), f), 0) << zelk_last_error_message(p.env());
          const zelk_result r = zelk_solve(p.env());
          ASSERT_NE(r, ZELK_UNKNOWN) << what << ": " << zelk_last_error_message(p.env());
          if (r == ZELK_SAT) {
            zelk_model m = zelk_get_model(p.env());
            ASSERT_FALSE(ZELK_ERROR_MODEL(m)) << what;
            const zelk_term v = zelk_model_eval(m, f);
            EXPECT_TRUE(v.impl == zelk_make_true(p.env()).impl) << what;
            zelk_destroy_model(m);
          }
          if (answer == -2) {
            answer = r;
            (r == ZELK_SAT ? sat : unsat) += 1;
            if (!free_arrays) {
              EXPECT_EQ(p.satisfiable_by_enumeration(root), r == ZELK_SAT) << what;
            }
          }
          EXPECT_EQ(r, answer) << what;
        }
      }
    }
  }
  // The generator reaches both answers.
  EXPECT_GT(sat, 0);
  EXPECT_GT(unsat, 0);
}

// A fixed script of nested backtrack points with repeated checks in every
// array mode with bit-vector solving `eager` (and clausifier
// `bit_blast_mode`, the default below 0): the answers agree across the
// modes, every model makes the open assertions true, and over constant
// arrays the answers match enumeration.
void expect_backtrack_scripts_agree(bool eager, unsigned first_seed, unsigned last_seed,
                                    int bit_blast_mode = -1) {
  enum Step { PUSH, POP, ASSERT, CHECK };
  const Step script[] = {ASSERT, CHECK, PUSH, ASSERT, CHECK, CHECK, PUSH, ASSERT,
                         CHECK,  POP,   CHECK, ASSERT, CHECK, POP,  CHECK, CHECK};
  for (const bool free_arrays : {false, true}) {
    for (unsigned seed = first_seed; seed <= last_seed; ++seed) {
      std::vector<zelk_result> first;
      for (int mode : {0, 1, 2}) {
        const std::string what = "seed " + std::to_string(seed) + " free " +
                                 std::to_string(free_arrays) + " mode " + std::to_string(mode) +
                                 " eager " + std::to_string(eager) + " bit-blast " +
                                 std::to_string(bit_blast_mode);
        BvProblem p(mode, eager, seed, free_arrays, bit_blast_mode);
        std::vector<std::vector<std::pair<zelk_term, int>>> levels(1);
        std::vector<zelk_result> answers;
        for (Step step : script) {
          if (step == PUSH) {
            ASSERT_EQ(zelk_push_backtrack_point(p.env()), 0);
            levels.emplace_back();
          } else if (step == POP) {
            ASSERT_EQ(zelk_pop_backtrack_point(p.env()), 0);
            levels.pop_back();
          } else if (step == ASSERT) {
            levels.back().push_back(p.formula(2));
            ASSERT_EQ(zelk_assert_formula(p.env(), levels.back().back().first), 0);
          } else {
            const zelk_result r = zelk_solve(p.env());
            ASSERT_NE(r, ZELK_UNKNOWN) << what << ": " << zelk_last_error_message(p.env());
            answers.push_back(r);
            std::vector<int> open;
            zelk_model m = r == ZELK_SAT ? zelk_get_model(p.env()) : zelk_model{nullptr};
            for (const auto& l : levels) {
              for (const auto& [f, n] : l) {
                open.push_back(n);
                if (r != ZELK_SAT) continue;
                const zelk_term v = zelk_model_eval(m, f);
                EXPECT_TRUE(v.impl == zelk_make_true(p.env()).impl) << what;
              }
            }
            if (r == ZELK_SAT) zelk_destroy_model(m);
            if (!free_arrays && mode == 0) {
              EXPECT_EQ(p.satisfiable_by_enumeration(p.conjunction(open)), r == ZELK_SAT) << what;
            }
          }
        }
        if (first.empty()) first = answers;
        EXPECT_EQ(answers, first) << what;
      }
    }
  }
}

TEST(CapiArraysBv, BacktrackScriptsAgreeInEveryModeWithLazyBitVectors) {
  expect_backtrack_scripts_agree(false, 1, 40);
}

// With lazy bit-vectors and the weak-equivalence mode, an interface
// equality assumed on a level that the pop keeps has its atom made after the
// popped push; the next check must make the atom again, not read a gone one.
TEST(CapiArraysBv, BacktrackScriptOfSeed15WithLazyBitVectors) {
  expect_backtrack_scripts_agree(false, 15, 15);
}

// With eager bit-vectors and the graph clausifier, a leaf (an array read, an
// index) whose cache entry a retraction drops and a later atom encodes again
// must come back on the same graph inputs: the labels the pop keeps, and the
// clauses over them, name those inputs. Fresh inputs left the read free and
// the model broke an open assertion (seed 10); seeds 1 to 4 and 6 to 11 pass.
TEST(CapiArraysBv, BacktrackScriptsAgreeWithEagerBitVectorsOnSeedsOneToEleven) {
  expect_backtrack_scripts_agree(true, 1, 4);
  expect_backtrack_scripts_agree(true, 6, 11);
}

// A term cached for an atom of a lower level and walked again later (a side
// of an interface equality) stood on the clausifier's trail a second time;
// retracting an atom of the popped level dropped its cache entry, and the
// model read no value for it (seeds 5 and 12 broke an open assertion).
TEST(CapiArraysBv, BacktrackScriptsAgreeInEveryModeWithEagerBitVectors) {
  for (int bit_blast_mode : {0, 1, 2}) {
    expect_backtrack_scripts_agree(true, 1, 40, bit_blast_mode);
  }
}

}  // namespace

namespace {

// The array and bit-vector configurations every answer below must hold in:
// each array mode with eager and with lazy bit-vectors.
struct ArrBvConfig {
  int mode;
  bool eager;
  bool proofs = false;
};
const std::vector<ArrBvConfig>& every_config() {
  static const std::vector<ArrBvConfig> configs = {{0, true}, {0, false}, {1, true},
                                                   {1, false}, {2, true}, {2, false}};
  return configs;
}

zelk_env config_env(const ArrBvConfig& c) {
  zelk_config cfg = zelk_create_config();
  zelk_set_option(cfg, "model_generation", "true");
  zelk_set_option(cfg, "theory.arr.mode", std::to_string(c.mode).c_str());
  zelk_set_option(cfg, "theory.bv.eager", c.eager ? "true" : "false");
  if (c.proofs) zelk_set_option(cfg, "proof_generation", "true");
  zelk_env env = zelk_create_env(cfg);
  zelk_destroy_config(cfg);
  return env;
}

// Solves `f` in a fresh environment of configuration `c`; a satisfiable
// answer's model must make `f` true, evaluated by the model and with the
// model's values put in (`refusal`: the message of an unknown answer).
zelk_result solve_and_check(const ArrBvConfig& c, const std::function<zelk_term(zelk_env)>& f,
                            const std::string& what, std::string* refusal = nullptr) {
  zelk_env env = config_env(c);
  const zelk_term query = f(env);
  EXPECT_FALSE(ZELK_ERROR_TERM(query)) << what << ": " << zelk_last_error_message(env);
  zelk_result r = ZELK_UNKNOWN;
  // A check that would run on (to a caller's time limit) ends here.
  long polls = 5000000;
  EXPECT_EQ(zelk_set_termination_test(env, capi_test::spend_one_poll, &polls), 0);
  if (!ZELK_ERROR_TERM(query) && zelk_assert_formula(env, query) == 0) {
    r = zelk_solve(env);
    if (r == ZELK_UNKNOWN && refusal != nullptr) *refusal = zelk_last_error_message(env);
    if (r == ZELK_SAT) {
      zelk_model m = zelk_get_model(env);
      EXPECT_FALSE(ZELK_ERROR_MODEL(m)) << what;
      if (!ZELK_ERROR_MODEL(m)) {
        const zelk_term v = zelk_model_eval(m, query);
        EXPECT_TRUE(v.impl == zelk_make_true(env).impl) << what << ": the model breaks the query";
        const zelk_term put_in = capi_test::model_values_put_in(env, m, query);
        EXPECT_TRUE(!ZELK_ERROR_TERM(put_in) && zelk_term_is_true(env, put_in) == 1)
            << what << ": the model's values break the query";
        zelk_destroy_model(m);
      }
    }
  }
  zelk_destroy_env(env);
  return r;
}

std::string config_name(const ArrBvConfig& c) {
  return "mode " + std::to_string(c.mode) + (c.eager ? " eager" : " lazy");
}

// Constant arrays over finite index sorts. Arrays joined by writes differ
// only at the written indices, so two constant arrays so joined hold one
// value unless the writes can name every index of the sort: over 4-bit
// indices two writes cannot, over 1-bit indices they can. The rows are the
// issue's cases (m0[1] is both 14 and 0; a model that must make the
// disequality true) and the faults their cause brought out: a lemma that
// took writes covering every index for a contradiction, array values equal
// index by index but written over other constant arrays, models of a free
// array between two constant arrays, a constant array whose element reads
// the array it is joined to, and a witness read that a constant array's
// element stood for.
std::vector<std::pair<std::string, zelk_result>> finite_index_rows() {
  const std::string k4 = "((as const (Array (_ BitVec 4) (_ BitVec 4))) ";
  const std::string k1 = "((as const (Array (_ BitVec 1) (_ BitVec 4))) ";
  const std::string k31 = "((as const (Array (_ BitVec 1) (_ BitVec 3))) ";
  const std::string k34 = "((as const (Array (_ BitVec 3) (_ BitVec 4))) ";
  const std::string decl4 =
      "(declare-fun v4 () (_ BitVec 4))(declare-fun v5 () (_ BitVec 4))"
      "(declare-fun m0 () (Array (_ BitVec 4) (_ BitVec 4)))";
  const std::string decl1 =
      "(declare-fun i () (_ BitVec 1))(declare-fun j () (_ BitVec 1))"
      "(declare-fun x () (_ BitVec 4))(declare-fun y () (_ BitVec 4))"
      "(declare-fun m0 () (Array (_ BitVec 1) (_ BitVec 4)))";
  return {
      // The case: index 1 differs from 4 and from v4.
      {decl4 + "(assert (= " + k4 + "#xe) (store m0 #b0100 v5)))(assert (= (store m0 v4 v4) " +
           k4 + "#x0)))",
       ZELK_UNSAT},
      // The same over 1-bit indices: the writes name both indices.
      {decl1 + "(assert (= " + k1 + "#xe) (store m0 #b0 x)))(assert (= (store m0 #b1 y) " + k1 +
           "#x0)))",
       ZELK_SAT},
      // ... unless they name one index twice.
      {decl1 + "(assert (= " + k1 + "#xe) (store m0 i x)))(assert (= (store m0 j y) " + k1 +
           "#x0)))(assert (= i j))",
       ZELK_UNSAT},
      // The model case: the disequality holds wherever m0 is const(13).
      {"(declare-fun v9 () (_ BitVec 33))(declare-fun v0 () (_ BitVec 1))"
       "(declare-fun v3 () (_ BitVec 4))(declare-fun c () Bool)(declare-fun d () Bool)"
       "(declare-fun m0 () (Array (_ BitVec 1) (_ BitVec 4)))"
       "(assert (= v9 (ite (distinct (store m0 v0 v3) " + k1 + "#x1)) (_ bv0 33) v9)))"
       "(assert (ite c d (= m0 " + k1 + "#xd))))",
       ZELK_SAT},
      {decl1 + "(declare-fun c () Bool)(declare-fun d () Bool)(assert (ite c d (= m0 " + k1 +
           "#xd))))(assert (= (store m0 i x) " + k1 + "#x1)))(assert (not c))",
       ZELK_UNSAT},
      // Two writes over const(13) can make const(1).
      {decl1 + "(assert (= (store (store " + k1 + "#xd) i #x1) j #x1) " + k1 + "#x1)))",
       ZELK_SAT},
      // One array written over two constant arrays.
      {decl1 + "(assert (= m0 (store " + k1 + "#xd) i #x1)))(assert (= m0 (store " + k1 +
           "#x1) (bvnot i) #xd)))",
       ZELK_SAT},
      {"(declare-fun p () Bool)(assert (= p (= (store " + k1 + "#xd) #b0 #x1) (store " + k1 +
           "#x1) #b1 #xd))))(assert (not p))",
       ZELK_UNSAT},
      {"(declare-fun f ((Array (_ BitVec 1) (_ BitVec 4))) (_ BitVec 4))"
       "(assert (distinct (f (store " + k1 + "#xd) #b0 #x1)) (f (store " + k1 +
           "#x1) #b1 #xd))))",
       ZELK_UNSAT},
      // A constant array whose element reads the array it is joined to.
      {"(declare-fun m0 () (Array (_ BitVec 1) (_ BitVec 3)))(declare-fun i0 () (_ BitVec 1))"
       "(declare-fun v0 () (_ BitVec 3))(declare-fun v1 () (_ BitVec 3))"
       "(declare-fun j () (_ BitVec 1))(assert (= (store " + k31 +
           "v1) i0 v0) (store (store m0 j #b000) i0 #b001)))(assert (= (select m0 #b0) v1))"
           "(assert (distinct i0 j))",
       ZELK_SAT},
      {"(declare-fun m0 () (Array (_ BitVec 3) (_ BitVec 4)))(declare-fun v0 () (_ BitVec 4))"
       "(assert (= " + k34 + "v0) (store " + k34 + "#x2) #b101 v0)))"
       "(assert (= (select m0 #b101) v0))",
       ZELK_SAT},
  };
}

TEST(CapiArraysBv, ConstantArraysOverFiniteIndicesAnswerRightInEveryConfiguration) {
  for (const auto& [script, expected] : finite_index_rows()) {
    for (const ArrBvConfig& c : every_config()) {
      const std::string what = config_name(c) + ": " + script;
      const std::string text = script;
      EXPECT_EQ(solve_and_check(c, [&](zelk_env env) { return zelk_from_smtlib2(env, text.c_str()); },
                                what),
                expected)
          << what;
    }
  }
}

// With proofs on, two constant arrays joined through a free array must still
// hold one value: the clause that says so carries its own proof (its
// literals, as a read-over-write path lemma does) instead of being left
// out, which answered sat. Over bit-vector indices with lazy bit-vectors,
// and over integer indices; the rows above keep their answers. The eager
// bit-vector solver refuses proofs, also when its first atom is an index
// equality of an array lemma: the check ends at once with that refusal
// (it ran to the time limit), or answers right before any such atom.
TEST(CapiArraysBv, JoinedConstantArraysAnswerRightWithProofs) {
  const std::string ki = "((as const (Array Int Int)) ";
  const std::string decli =
      "(declare-fun v4 () Int)(declare-fun v5 () Int)(declare-fun m0 () (Array Int Int))"
      "(declare-fun m1 () (Array Int Int))";
  std::vector<std::pair<std::string, zelk_result>> rows = finite_index_rows();
  rows.push_back({decli + "(assert (= " + ki + "14) (store m0 4 v5)))(assert (= (store m0 v4 v4) " +
                      ki + "0)))",
                  ZELK_UNSAT});
  rows.push_back({decli + "(assert (= (store m0 v4 1) m1))(assert (= (store m1 v5 2) " + ki +
                      "3)))(assert (= " + ki + "v5) m0))",
                  ZELK_UNSAT});
  rows.push_back({decli + "(assert (= (store m0 v4 1) m1))(assert (= (store m1 v5 3) " + ki +
                      "3)))(assert (= " + ki + "3) m0))",
                  ZELK_SAT});
  const std::string eager_refusal = "eager bv solver does not support proof generation";
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const auto& [script, expected] = rows[k];
    for (int mode : {0, 1, 2}) {
      for (bool eager : {false, true}) {
        const ArrBvConfig c{mode, eager, true};
        const std::string what = config_name(c) + " proofs: " + script;
        const std::string text = script;
        std::string refusal;
        const zelk_result r = solve_and_check(
            c, [&](zelk_env env) { return zelk_from_smtlib2(env, text.c_str()); }, what, &refusal);
        if (eager && r == ZELK_UNKNOWN) {
          EXPECT_EQ(refusal, eager_refusal) << what;
        } else {
          EXPECT_EQ(r, expected) << what;
        }
        // The case meets an index equality whatever the mode.
        if (eager && k == 0) {
          EXPECT_EQ(r, ZELK_UNKNOWN) << what;
        }
      }
    }
  }
}

// With lazy bit-vectors, an equality the equality engine sends that is
// false for bit-vectors (two different numerals) waits for the next
// complete check to be reported. When another solver's conflict came first
// and the search left the equality's level, the waiting conflict was
// reported anyway, explained by reasons no longer there: an empty conflict
// and a wrong unsat (weak-equivalence mode 0; z3 answers sat).
TEST(CapiArraysBv, LazyBitVectorsReportNoFalseEqualityOfALevelLeft) {
  const std::string script =
      "(declare-fun x0 () (_ BitVec 8))(declare-fun x1 () (_ BitVec 8))"
      "(declare-fun x3 () (_ BitVec 8))"
      "(declare-fun A () (Array (_ BitVec 8) (_ BitVec 8)))"
      "(declare-fun B () (Array (_ BitVec 8) (_ BitVec 8)))"
      "(assert (xor (bvugt x1 (select A (select B x3))) (bvugt (select (store B (_ bv3 8) x3) "
      "(bvnor x1 x3)) x0)))"
      "(assert (= A (store B (bvxnor x1 (_ bv3 8)) x3)))"
      "(assert (not (and (bvsle (select A (bvnot x1)) x0) (= A (store B (bvneg x1) (bvand x3 "
      "x0))))))";
  for (const ArrBvConfig& c : every_config()) {
    const std::string what = config_name(c);
    EXPECT_EQ(solve_and_check(c, [&](zelk_env env) { return zelk_from_smtlib2(env, script.c_str()); },
                              what),
              ZELK_SAT)
        << what;
  }
}

}  // namespace

namespace {

// A seeded problem over arrays from 1- or 2-bit indices to 1- or 2-bit
// elements, few enough values in all to try every one: free arrays,
// constant arrays, store chains over both, equalities of arrays (a constant
// array against a chain above all), reads and index equalities. An array
// value is packed into one word, element c in bits c*ew to c*ew+ew-1.
class TinyArrayProblem {
 public:
  explicit TinyArrayProblem(unsigned seed) : rng_(seed) {
    iw_ = 1 + pick(2);
    ew_ = 1 + pick(2);
    arrays_ = 1 + pick(2);
    indices_ = 1 + pick(2);
    elems_ = 1 + pick(2);
    while (bits() > 13) --(indices_ > 1 ? indices_ : arrays_ > 1 ? arrays_ : elems_);
    const unsigned n = 1 + pick(3);
    root_ = atom();
    for (unsigned k = 1; k < n; ++k) root_ = add(pick(4) == 0 ? OR : AND, root_, atom());
  }

  std::string script() const {
    std::string s;
    const std::string bi = "(_ BitVec " + std::to_string(iw_) + ")";
    const std::string be = "(_ BitVec " + std::to_string(ew_) + ")";
    for (unsigned k = 0; k < arrays_; ++k)
      s += "(declare-fun a" + std::to_string(k) + " () (Array " + bi + " " + be + "))";
    for (unsigned k = 0; k < indices_; ++k) s += "(declare-fun i" + std::to_string(k) + " () " + bi + ")";
    for (unsigned k = 0; k < elems_; ++k) s += "(declare-fun e" + std::to_string(k) + " () " + be + ")";
    return s + "(assert " + text(root_) + ")";
  }

  // Whether some values of the constants make the problem true.
  bool satisfiable() const {
    std::vector<unsigned> vals(arrays_ + indices_ + elems_);
    for (unsigned m = 0; m < (1u << bits()); ++m) {
      unsigned rest = m;
      for (unsigned k = 0; k < vals.size(); ++k) {
        const unsigned w = k < arrays_ ? cells() * ew_ : k < arrays_ + indices_ ? iw_ : ew_;
        vals[k] = rest & ((1u << w) - 1);
        rest >>= w;
      }
      if (eval(root_, vals) != 0) return true;
    }
    return false;
  }

 private:
  enum Kind { AVAR, IVAR, EVAR, INUM, ENUM, CONST, STORE, SELECT, EQ, NOT, AND, OR };
  struct Node {
    Kind kind;
    unsigned value;  // variables: the number; numerals: the value
    int a, b, c;
  };

  unsigned pick(unsigned n) { return static_cast<unsigned>(rng_() % n); }
  unsigned cells() const { return 1u << iw_; }
  unsigned bits() const { return arrays_ * cells() * ew_ + indices_ * iw_ + elems_ * ew_; }
  int add(Kind k, int a = -1, int b = -1, int c = -1, unsigned value = 0) {
    nodes_.push_back({k, value, a, b, c});
    return static_cast<int>(nodes_.size()) - 1;
  }
  int index() { return pick(2) == 0 ? add(IVAR, -1, -1, -1, pick(indices_)) : add(INUM, -1, -1, -1, pick(cells())); }
  int elem() { return pick(3) == 0 ? add(EVAR, -1, -1, -1, pick(elems_)) : add(ENUM, -1, -1, -1, pick(1u << ew_)); }
  int konst() { return add(CONST, elem()); }
  int chain(int base) {
    for (unsigned k = 1 + pick(3); k > 0; --k) base = add(STORE, base, index(), elem());
    return base;
  }
  int array() {
    const unsigned r = pick(4);
    if (r == 0) return konst();
    const int free = add(AVAR, -1, -1, -1, pick(arrays_));
    return r == 1 ? free : chain(pick(3) == 0 ? konst() : free);
  }
  int atom() {
    const unsigned r = pick(20);
    int t;
    if (r < 10) {
      t = add(EQ, pick(2) == 0 ? konst() : chain(konst()), chain(pick(4) == 0 ? konst() : add(AVAR, -1, -1, -1, pick(arrays_))));
    } else if (r < 13) {
      t = add(EQ, array(), array());
    } else if (r < 18) {
      t = add(EQ, add(SELECT, array(), index()), elem());
    } else {
      t = add(EQ, index(), index());
    }
    return pick(4) == 0 ? add(NOT, t) : t;
  }

  std::string text(int n) const {
    const Node& x = nodes_[static_cast<std::size_t>(n)];
    auto bv = [](unsigned v, unsigned w) {
      return "(_ bv" + std::to_string(v) + " " + std::to_string(w) + ")";
    };
    switch (x.kind) {
      case AVAR: return "a" + std::to_string(x.value);
      case IVAR: return "i" + std::to_string(x.value);
      case EVAR: return "e" + std::to_string(x.value);
      case INUM: return bv(x.value, iw_);
      case ENUM: return bv(x.value, ew_);
      case CONST:
        return "((as const (Array (_ BitVec " + std::to_string(iw_) + ") (_ BitVec " +
               std::to_string(ew_) + "))) " + text(x.a) + ")";
      case STORE: return "(store " + text(x.a) + " " + text(x.b) + " " + text(x.c) + ")";
      case SELECT: return "(select " + text(x.a) + " " + text(x.b) + ")";
      case EQ: return "(= " + text(x.a) + " " + text(x.b) + ")";
      case NOT: return "(not " + text(x.a) + ")";
      case AND: return "(and " + text(x.a) + " " + text(x.b) + ")";
      case OR: return "(or " + text(x.a) + " " + text(x.b) + ")";
    }
    return "";
  }

  // The value of node n: a packed array, an index, an element or a truth
  // value (0 or 1).
  unsigned eval(int n, const std::vector<unsigned>& vals) const {
    const Node& x = nodes_[static_cast<std::size_t>(n)];
    const unsigned emask = (1u << ew_) - 1;
    switch (x.kind) {
      case AVAR: return vals[x.value];
      case IVAR: return vals[arrays_ + x.value];
      case EVAR: return vals[arrays_ + indices_ + x.value];
      case INUM:
      case ENUM: return x.value;
      case CONST: {
        unsigned a = 0;
        for (unsigned c = 0; c < cells(); ++c) a |= eval(x.a, vals) << (c * ew_);
        return a;
      }
      case STORE: {
        const unsigned at = eval(x.b, vals) * ew_;
        return (eval(x.a, vals) & ~(emask << at)) | (eval(x.c, vals) << at);
      }
      case SELECT: return (eval(x.a, vals) >> (eval(x.b, vals) * ew_)) & emask;
      case EQ: return eval(x.a, vals) == eval(x.b, vals) ? 1 : 0;
      case NOT: return 1 - eval(x.a, vals);
      case AND: return eval(x.a, vals) & eval(x.b, vals);
      case OR: return eval(x.a, vals) | eval(x.b, vals);
    }
    return 0;
  }

  std::mt19937 rng_;
  unsigned iw_, ew_, arrays_, indices_, elems_;
  std::vector<Node> nodes_;
  int root_ = -1;
};

// Seeded problems whose free arrays, indices and elements can all be tried:
// the answer in every configuration is the enumeration's, and every model
// makes the problem true.
TEST(CapiArraysBv, TinyArrayProblemsMatchEnumerationInEveryConfiguration) {
  int sat = 0;
  int unsat = 0;
  for (unsigned seed = 1; seed <= 150; ++seed) {
    const TinyArrayProblem p(seed);
    const std::string text = p.script();
    const zelk_result truth = p.satisfiable() ? ZELK_SAT : ZELK_UNSAT;
    (truth == ZELK_SAT ? sat : unsat) += 1;
    for (const ArrBvConfig& c : every_config()) {
      const std::string what = "seed " + std::to_string(seed) + " " + config_name(c) + ": " + text;
      EXPECT_EQ(solve_and_check(c, [&](zelk_env env) { return zelk_from_smtlib2(env, text.c_str()); },
                                what),
                truth)
          << what;
    }
  }
  EXPECT_GT(sat, 20);
  EXPECT_GT(unsat, 20);
}

}  // namespace
