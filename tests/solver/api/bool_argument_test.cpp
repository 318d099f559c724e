// Uninterpreted functions with Boolean arguments (option
// "allow_bool_function_args"): seeded random formulas decided by the solver
// and by brute force over all interpretations with small domains, and every
// model checked by the test's own evaluation, congruence included.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "lintova.h"

namespace {

// f : (Bool Bool) Int, g : (Bool) Bool, constants p0 p1 p2 : Bool.
struct BoolArgNode {
  enum Kind { P, NOTP, G, EQF, NOT, AND, OR } kind;
  int a = 0;                                 // constant index (P, NOTP)
  std::vector<std::shared_ptr<BoolArgNode>> kids;  // G: 1 argument, EQF: 4 arguments
};
using BoolArgPtr = std::shared_ptr<BoolArgNode>;

constexpr int kBoolArgConsts = 3;
constexpr int kBoolArgValues = 4;  // f's 4 argument pairs need at most 4 values

// An interpretation: the constants, g's table, f's table over {0..3}.
struct BoolArgWorld {
  bool p[kBoolArgConsts] = {};
  bool g[2] = {};
  int f[2][2] = {};
};

class BoolArgGenerator {
 public:
  explicit BoolArgGenerator(unsigned seed) : rng_(seed) {}

  BoolArgPtr formula(int depth) {
    const unsigned r = rng_() % 10;
    if (depth == 0 || r < 4) return atom();
    if (r < 5) return make(BoolArgNode::NOT, {formula(depth - 1)});
    return make(r < 8 ? BoolArgNode::AND : BoolArgNode::OR, {formula(depth - 1), formula(depth - 1)});
  }

 private:
  static BoolArgPtr make(BoolArgNode::Kind k, std::vector<BoolArgPtr> kids, int a = 0) {
    auto n = std::make_shared<BoolArgNode>();
    n->kind = k;
    n->a = a;
    n->kids = std::move(kids);
    return n;
  }
  // A Boolean argument: a constant, its negation, or g of one.
  BoolArgPtr argument(int depth) {
    const unsigned r = rng_() % (depth > 0 ? 5 : 4);
    const int c = static_cast<int>(rng_() % kBoolArgConsts);
    if (r < 2) return make(BoolArgNode::P, {}, c);
    if (r < 3) return make(BoolArgNode::NOTP, {}, c);
    if (r < 4) return make(BoolArgNode::G, {make(BoolArgNode::P, {}, c)});
    return make(BoolArgNode::G, {argument(depth - 1)});
  }
  BoolArgPtr atom() {
    const unsigned r = rng_() % 4;
    if (r == 0) return argument(1);
    return make(BoolArgNode::EQF, {argument(1), argument(1), argument(1), argument(1)});
  }
  std::mt19937 rng_;
};

std::string bool_arg_text(const BoolArgNode& n) {
  auto kid = [&](std::size_t i) { return bool_arg_text(*n.kids[i]); };
  switch (n.kind) {
    case BoolArgNode::P: return "p" + std::to_string(n.a);
    case BoolArgNode::NOTP: return "(not p" + std::to_string(n.a) + ")";
    case BoolArgNode::G: return "(g " + kid(0) + ")";
    case BoolArgNode::EQF:
      return "(= (f " + kid(0) + " " + kid(1) + ") (f " + kid(2) + " " + kid(3) + "))";
    case BoolArgNode::NOT: return "(not " + kid(0) + ")";
    case BoolArgNode::AND: return "(and " + kid(0) + " " + kid(1) + ")";
    case BoolArgNode::OR: return "(or " + kid(0) + " " + kid(1) + ")";
  }
  return "";
}

bool bool_arg_eval(const BoolArgNode& n, const BoolArgWorld& w) {
  auto b = [&](std::size_t i) { return bool_arg_eval(*n.kids[i], w); };
  switch (n.kind) {
    case BoolArgNode::P: return w.p[n.a];
    case BoolArgNode::NOTP: return !w.p[n.a];
    case BoolArgNode::G: return w.g[b(0) ? 1 : 0];
    case BoolArgNode::EQF: return w.f[b(0)][b(1)] == w.f[b(2)][b(3)];
    case BoolArgNode::NOT: return !b(0);
    case BoolArgNode::AND: return b(0) && b(1);
    case BoolArgNode::OR: return b(0) || b(1);
  }
  return false;
}

// Whether some interpretation satisfies all formulas.
bool bool_arg_brute_force(const std::vector<BoolArgPtr>& formulas) {
  BoolArgWorld w;
  for (int pm = 0; pm < (1 << kBoolArgConsts); ++pm) {
    for (int i = 0; i < kBoolArgConsts; ++i) w.p[i] = ((pm >> i) & 1) != 0;
    for (int gm = 0; gm < 4; ++gm) {
      w.g[0] = (gm & 1) != 0;
      w.g[1] = (gm & 2) != 0;
      for (int fm = 0; fm < kBoolArgValues * kBoolArgValues * kBoolArgValues * kBoolArgValues;
           ++fm) {
        int rest = fm;
        for (int x = 0; x < 2; ++x) {
          for (int y = 0; y < 2; ++y) {
            w.f[x][y] = rest % kBoolArgValues;
            rest /= kBoolArgValues;
          }
        }
        bool all = true;
        for (const BoolArgPtr& f : formulas) all = all && bool_arg_eval(*f, w);
        if (all) return true;
      }
    }
  }
  return false;
}

// Reads a world off the model: constants by value, the function tables from
// the values of the applications the formulas contain, which must agree
// whenever their arguments do.
class BoolArgModelReader {
 public:
  BoolArgModelReader(zelk_env env, zelk_model m) : env_(env), m_(m) {}

  bool truth(const std::string& text) {
    zelk_term v = zelk_model_eval(m_, zelk_from_string(env_, text.c_str()));
    EXPECT_FALSE(ZELK_ERROR_TERM(v)) << text << ": " << zelk_last_error_message(env_);
    return !ZELK_ERROR_TERM(v) && zelk_term_is_true(env_, v);
  }

  // Evaluates with the model's values, recording the tables as it goes.
  bool eval(const BoolArgNode& n) {
    switch (n.kind) {
      case BoolArgNode::P:
      case BoolArgNode::NOTP: {
        const bool v = truth("p" + std::to_string(n.a));
        return n.kind == BoolArgNode::P ? v : !v;
      }
      case BoolArgNode::G: {
        const bool arg = eval(*n.kids[0]);
        const std::string text = bool_arg_text(n);
        record("g", {arg}, truth(text) ? "true" : "false", text);
        return truth(text);
      }
      case BoolArgNode::EQF: {
        std::string sides[2];
        for (int s = 0; s < 2; ++s) {
          const bool x = eval(*n.kids[2 * s]);
          const bool y = eval(*n.kids[2 * s + 1]);
          const std::string text =
              "(f " + bool_arg_text(*n.kids[2 * s]) + " " + bool_arg_text(*n.kids[2 * s + 1]) + ")";
          zelk_term v = zelk_model_eval(m_, zelk_from_string(env_, text.c_str()));
          EXPECT_FALSE(ZELK_ERROR_TERM(v)) << text;
          char* repr = ZELK_ERROR_TERM(v) ? nullptr : zelk_term_repr(v);
          sides[s] = repr != nullptr ? repr : "?";
          zelk_free(repr);
          record("f", {x, y}, sides[s], text);
        }
        return sides[0] == sides[1];
      }
      case BoolArgNode::NOT: return !eval(*n.kids[0]);
      case BoolArgNode::AND: {
        const bool a = eval(*n.kids[0]);
        return eval(*n.kids[1]) && a;
      }
      case BoolArgNode::OR: {
        const bool a = eval(*n.kids[0]);
        return eval(*n.kids[1]) || a;
      }
    }
    return false;
  }

 private:
  void record(const std::string& fn, std::vector<bool> args, const std::string& value,
              const std::string& text) {
    auto [it, fresh] = table_.emplace(std::make_pair(fn, args), std::make_pair(value, text));
    if (!fresh && it->second.first != value) {
      ADD_FAILURE() << "congruence broken: " << it->second.second << " = " << it->second.first
                    << " but " << text << " = " << value;
    }
  }

  zelk_env env_;
  zelk_model m_;
  std::map<std::pair<std::string, std::vector<bool>>, std::pair<std::string, std::string>> table_;
};

TEST(BoolArguments, RandomFormulasAgreeWithBruteForceAndHaveValidModels) {
  const std::string decls =
      "(declare-fun f (Bool Bool) Int)(declare-fun g (Bool) Bool)"
      "(declare-fun p0 () Bool)(declare-fun p1 () Bool)(declare-fun p2 () Bool)";
  int answers[2] = {0, 0};
  for (unsigned seed = 1; seed <= 200; ++seed) {
    BoolArgGenerator gen(seed);
    std::vector<BoolArgPtr> asserted = {gen.formula(3), gen.formula(3), gen.formula(2),
                                        gen.formula(2)};
    std::string script = decls;
    for (const BoolArgPtr& a : asserted) script += "(assert " + bool_arg_text(*a) + ")";
    SCOPED_TRACE(script);
    zelk_config cfg = zelk_create_config();
    zelk_set_option(cfg, "model_generation", "true");
    zelk_set_option(cfg, "allow_bool_function_args", "true");
    zelk_env env = zelk_create_env(cfg);
    zelk_destroy_config(cfg);
    zelk_term f = zelk_from_smtlib2(env, script.c_str());
    ASSERT_FALSE(ZELK_ERROR_TERM(f)) << zelk_last_error_message(env);
    ASSERT_EQ(zelk_assert_formula(env, f), 0);
    const zelk_result r = zelk_solve(env);
    const bool expected = bool_arg_brute_force(asserted);
    ASSERT_EQ(r, expected ? ZELK_SAT : ZELK_UNSAT) << zelk_last_error_message(env);
    ++answers[expected ? 1 : 0];
    if (r == ZELK_SAT) {
      zelk_model m = zelk_get_model(env);
      ASSERT_FALSE(ZELK_ERROR_MODEL(m)) << zelk_last_error_message(env);
      BoolArgModelReader reader(env, m);
      for (const BoolArgPtr& a : asserted) EXPECT_TRUE(reader.eval(*a)) << bool_arg_text(*a);
      zelk_destroy_model(m);
    }
    zelk_destroy_env(env);
    if (HasFailure()) return;
  }
  // Both answers occur in the family.
  EXPECT_GT(answers[0], 10);
  EXPECT_GT(answers[1], 10);
}

}  // namespace

// Array reads and writes whose index is Boolean: two indices with one truth
// value must read one element, in every array mode. Rows whose writes need an
// equality between truth values end "unknown" with a named reason today and
// are left out; a sat answer must come with a model satisfying the script.
TEST(BoolArguments, ArrayIndicesOfSortBoolAreComparedByTheirTruth) {
  struct Row {
    const char* body;
    bool sat;
  };
  const Row rows[] = {
      {"(assert (= (select a c) 1))(assert (= (select a d) 2))(assert (= c d))", false},
      {"(assert (= (select a c) 1))(assert (= (select a d) 2))(assert c)(assert d)", false},
      {"(assert (= (select a (> x 0)) 1))(assert (= (select a true) 2))(assert (> x 3))", false},
      {"(assert (= (select a (< x 0)) 1))(assert (= (select a false) 2))(assert (> x 3))", false},
      {"(assert (not (= (select b (= a e)) (select b (not (= a e))))))"
       "(assert (= (select b true) (select b false)))",
       false},
      {"(assert (= (select a (select b c)) 3))(assert (= (select a (select b d)) 4))(assert (= c d))",
       false},
      {"(assert (= (select a c) 1))(assert (= (select a d) 2))", true},
      {"(assert (= (select a c) 1))(assert (= (select a true) 2))", true},
  };
  const std::string decls =
      "(declare-fun a () (Array Bool Int))(declare-fun e () (Array Bool Int))"
      "(declare-fun b () (Array Bool Bool))(declare-fun c () Bool)(declare-fun d () Bool)"
      "(declare-fun x () Int)";
  for (const Row& row : rows) {
    for (const char* mode : {"0", "1", "2"}) {
      SCOPED_TRACE(std::string(row.body) + " mode " + mode);
      zelk_config cfg = zelk_create_config();
      zelk_set_option(cfg, "model_generation", "true");
      zelk_set_option(cfg, "allow_bool_function_args", "true");
      zelk_set_option(cfg, "theory.arr.mode", mode);
      zelk_env env = zelk_create_env(cfg);
      zelk_destroy_config(cfg);
      zelk_term f = zelk_from_smtlib2(env, (decls + row.body).c_str());
      ASSERT_FALSE(ZELK_ERROR_TERM(f)) << zelk_last_error_message(env);
      ASSERT_EQ(zelk_assert_formula(env, f), 0);
      ASSERT_EQ(zelk_solve(env), row.sat ? ZELK_SAT : ZELK_UNSAT) << zelk_last_error_message(env);
      if (row.sat) {
        zelk_model m = zelk_get_model(env);
        ASSERT_FALSE(ZELK_ERROR_MODEL(m)) << zelk_last_error_message(env);
        zelk_term v = zelk_model_eval(m, f);
        ASSERT_FALSE(ZELK_ERROR_TERM(v)) << zelk_last_error_message(env);
        EXPECT_TRUE(zelk_term_is_true(env, v));
        zelk_destroy_model(m);
      }
      zelk_destroy_env(env);
    }
  }
}
