// Uninterpreted functions with Boolean arguments (option
// "allow_bool_function_args"): seeded random formulas decided by the solver
// and by brute force over all interpretations with small domains, and every
// model checked by the test's own evaluation, congruence included.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "lintova.h"
#include "tests/solver/api/capi_test_support.hpp"

namespace {

// An environment with Boolean arguments allowed (and the array mode, when
// given) holding one script's conjunction as its assertion; the answer is
// "" or why reading or asserting failed.
std::string open_bool_arg_script(const std::string& script, const char* array_mode,
                                 zelk_env* env, zelk_term* formula) {
  zelk_config cfg = zelk_create_config();
  zelk_set_option(cfg, "model_generation", "true");
  zelk_set_option(cfg, "allow_bool_function_args", "true");
  if (array_mode != nullptr) zelk_set_option(cfg, "theory.arr.mode", array_mode);
  *env = zelk_create_env(cfg);
  zelk_destroy_config(cfg);
  *formula = zelk_from_smtlib2(*env, script.c_str());
  if (ZELK_ERROR_TERM(*formula)) return std::string("reading: ") + zelk_last_error_message(*env);
  if (zelk_assert_formula(*env, *formula) != 0) {
    return std::string("asserting: ") + zelk_last_error_message(*env);
  }
  return "";
}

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
    zelk_env env{};
    zelk_term f{};
    ASSERT_EQ(open_bool_arg_script(script, nullptr, &env, &f), "");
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
      capi_test::expect_model_satisfies_assertions(env);
    }
    zelk_destroy_env(env);
    if (HasFailure()) return;
  }
  // Both answers occur in the family.
  EXPECT_GT(answers[0], 10);
  EXPECT_GT(answers[1], 10);
}

struct BoolArgRow {
  const char* body;
  bool sat;
};

// Each row's script after `decls`, in array modes 0, 1 and 2: the answer
// must be the row's, and a sat answer's model must evaluate the script true;
// `check_model` looks further at that model.
template <class CheckModel>
void expect_rows_in_every_array_mode(const std::string& decls, const std::vector<BoolArgRow>& rows,
                                     CheckModel check_model) {
  for (const BoolArgRow& row : rows) {
    for (const char* mode : {"0", "1", "2"}) {
      SCOPED_TRACE(std::string(row.body) + " mode " + mode);
      zelk_env env{};
      zelk_term f{};
      ASSERT_EQ(open_bool_arg_script(decls + row.body, mode, &env, &f), "");
      ASSERT_EQ(zelk_solve(env), row.sat ? ZELK_SAT : ZELK_UNSAT) << zelk_last_error_message(env);
      if (row.sat) {
        zelk_model m = zelk_get_model(env);
        ASSERT_FALSE(ZELK_ERROR_MODEL(m)) << zelk_last_error_message(env);
        zelk_term v = zelk_model_eval(m, f);
        ASSERT_FALSE(ZELK_ERROR_TERM(v)) << zelk_last_error_message(env);
        EXPECT_TRUE(zelk_term_is_true(env, v));
        check_model(env, m);
        zelk_destroy_model(m);
      }
      zelk_destroy_env(env);
    }
  }
}

}  // namespace

// Array reads and writes whose index is Boolean: two indices with one truth
// value must read one element, in every array mode. Rows whose writes need an
// equality between truth values end "unknown" with a named reason today and
// are left out; a sat answer must come with a model satisfying the script.
TEST(BoolArguments, ArrayIndicesOfSortBoolAreComparedByTheirTruth) {
  const std::vector<BoolArgRow> rows = {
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
  expect_rows_in_every_array_mode(decls, rows, [](zelk_env, zelk_model) {});
}

namespace {

// The second family: arrays over Boolean indices and Boolean elements next
// to functions with Boolean arguments. a, b : (Array Bool Bool),
// c : (Array Bool Int), d : (Array Int Bool) read at 0 and 1 only,
// g : (Bool) Bool, h : (Bool) Int, p0 p1 p2 : Bool.
struct BoolArrNode {
  enum Kind {
    P, NOTP, G, READ, READD, IFF, EQA, EQI, NOT, AND, OR,  // Boolean
    READC, H,                                              // integer
    ARR, STORE                                             // (Array Bool Bool)
  } kind;
  int a = 0;  // constant (P, NOTP), array a or b (ARR), index of d (READD)
  std::vector<std::shared_ptr<BoolArrNode>> kids;
};
using BoolArrPtr = std::shared_ptr<BoolArrNode>;

// Tables over the truth values false (0) and true (1); an array of
// (Array Bool Bool) is a two-bit mask, bit k its element at index k.
struct BoolArrWorld {
  bool p[3] = {};
  bool g[2] = {};
  int h[2] = {};
  int c[2] = {};
  int arr[2] = {};
  bool d[2] = {};
};

class BoolArrGenerator {
 public:
  explicit BoolArrGenerator(unsigned seed) : rng_(seed) {}

  BoolArrPtr formula(int depth) {
    const unsigned r = rng_() % 10;
    if (depth == 0 || r < 4) return atom();
    BoolArrPtr x = formula(depth - 1);
    if (r < 5) return make(BoolArrNode::NOT, {x});
    BoolArrPtr y = formula(depth - 1);
    return make(r < 8 ? BoolArrNode::AND : BoolArrNode::OR, {x, y});
  }

 private:
  static BoolArrPtr make(BoolArrNode::Kind k, std::vector<BoolArrPtr> kids, int a = 0) {
    auto n = std::make_shared<BoolArrNode>();
    n->kind = k;
    n->a = a;
    n->kids = std::move(kids);
    return n;
  }
  BoolArrPtr constant() {
    const int c = static_cast<int>(rng_() % 3);
    return make(BoolArrNode::P, {}, c);
  }
  BoolArrPtr boolean(int depth) {
    const unsigned r = rng_() % (depth > 0 ? 9 : 3);
    const int c = static_cast<int>(rng_() % 3);
    switch (r) {
      case 0: return make(BoolArrNode::P, {}, c);
      case 1: return make(BoolArrNode::NOTP, {}, c);
      case 2: return make(BoolArrNode::READD, {}, c % 2);
      case 3: return make(BoolArrNode::G, {boolean(depth - 1)});
      case 4:
      case 5: {
        BoolArrPtr array = array_term(depth - 1);
        BoolArrPtr index = boolean(depth - 1);
        return make(BoolArrNode::READ, {array, index});
      }
      case 6: {
        BoolArrPtr index = boolean(depth - 1);
        return make(BoolArrNode::READ, {make(BoolArrNode::ARR, {}, c % 2), index});
      }
      case 7: {
        // An array equality as an index.
        BoolArrPtr x = array_term(0);
        BoolArrPtr y = array_term(0);
        return make(BoolArrNode::EQA, {x, y});
      }
      default: {
        BoolArrPtr x = boolean(depth - 1);
        BoolArrPtr y = boolean(depth - 1);
        return make(BoolArrNode::IFF, {x, y});
      }
    }
  }
  BoolArrPtr integer(int depth) {
    const unsigned r = rng_() % 2;
    BoolArrPtr x = boolean(depth);
    return make(r == 0 ? BoolArrNode::READC : BoolArrNode::H, {x});
  }
  BoolArrPtr array_term(int depth) {
    const unsigned r = rng_() % 3;
    const int which = static_cast<int>(rng_() % 2);
    if (depth <= 0 || r == 0) return make(BoolArrNode::ARR, {}, which);
    BoolArrPtr base = array_term(depth - 1);
    BoolArrPtr index = boolean(depth - 1);
    BoolArrPtr element = boolean(depth - 1);
    return make(BoolArrNode::STORE, {base, index, element});
  }
  BoolArrPtr atom() {
    const unsigned r = rng_() % 6;
    switch (r) {
      case 0: return boolean(2);
      case 1: {
        // A constant defined by a term: the top-level propagation replaces
        // it, and the model gives it the term's value.
        BoolArrPtr p = constant();
        BoolArrPtr t = boolean(2);
        return make(BoolArrNode::IFF, {p, t});
      }
      case 2: {
        BoolArrPtr x = boolean(1);
        BoolArrPtr y = boolean(1);
        return make(BoolArrNode::IFF, {x, y});
      }
      case 3: {
        BoolArrPtr x = integer(1);
        BoolArrPtr y = integer(1);
        return make(BoolArrNode::EQI, {x, y});
      }
      default: {
        BoolArrPtr x = array_term(2);
        BoolArrPtr y = array_term(1);
        return make(BoolArrNode::EQA, {x, y});
      }
    }
  }
  std::mt19937 rng_;
};

std::string bool_arr_text(const BoolArrNode& n) {
  auto kid = [&](std::size_t i) { return bool_arr_text(*n.kids[i]); };
  switch (n.kind) {
    case BoolArrNode::P: return "p" + std::to_string(n.a);
    case BoolArrNode::NOTP: return "(not p" + std::to_string(n.a) + ")";
    case BoolArrNode::G: return "(g " + kid(0) + ")";
    case BoolArrNode::READ: return "(select " + kid(0) + " " + kid(1) + ")";
    case BoolArrNode::READD: return "(select d " + std::to_string(n.a) + ")";
    case BoolArrNode::IFF:
    case BoolArrNode::EQA:
    case BoolArrNode::EQI: return "(= " + kid(0) + " " + kid(1) + ")";
    case BoolArrNode::NOT: return "(not " + kid(0) + ")";
    case BoolArrNode::AND: return "(and " + kid(0) + " " + kid(1) + ")";
    case BoolArrNode::OR: return "(or " + kid(0) + " " + kid(1) + ")";
    case BoolArrNode::READC: return "(select c " + kid(0) + ")";
    case BoolArrNode::H: return "(h " + kid(0) + ")";
    case BoolArrNode::ARR: return n.a == 0 ? "a" : "b";
    case BoolArrNode::STORE: return "(store " + kid(0) + " " + kid(1) + " " + kid(2) + ")";
  }
  return "";
}

// Where the values of g's and h's applications come from: the world's
// tables, or (reading a model) the model's value of the application.
class BoolArrApps {
 public:
  virtual ~BoolArrApps() = default;
  virtual int app(const BoolArrNode& n, int arg) = 0;
};

// The value of a node: a truth value, an integer or an array mask.
int bool_arr_eval(const BoolArrNode& n, const BoolArrWorld& w, BoolArrApps* apps) {
  auto v = [&](std::size_t i) { return bool_arr_eval(*n.kids[i], w, apps); };
  switch (n.kind) {
    case BoolArrNode::P: return w.p[n.a] ? 1 : 0;
    case BoolArrNode::NOTP: return w.p[n.a] ? 0 : 1;
    case BoolArrNode::G: {
      const int x = v(0);
      return apps != nullptr ? apps->app(n, x) : (w.g[x] ? 1 : 0);
    }
    case BoolArrNode::H: {
      const int x = v(0);
      return apps != nullptr ? apps->app(n, x) : w.h[x];
    }
    case BoolArrNode::READ: {
      const int array = v(0);
      return (array >> v(1)) & 1;
    }
    case BoolArrNode::READD: return w.d[n.a] ? 1 : 0;
    case BoolArrNode::READC: return w.c[v(0)];
    case BoolArrNode::IFF:
    case BoolArrNode::EQA:
    case BoolArrNode::EQI: {
      const int x = v(0);
      return x == v(1) ? 1 : 0;
    }
    case BoolArrNode::NOT: return 1 - v(0);
    case BoolArrNode::AND: {
      const int x = v(0);
      return x & v(1);
    }
    case BoolArrNode::OR: {
      const int x = v(0);
      return x | v(1);
    }
    case BoolArrNode::ARR: return w.arr[n.a];
    case BoolArrNode::STORE: {
      const int base = v(0);
      const int k = v(1);
      const int e = v(2);
      return (base & ~(1 << k)) | (e << k);
    }
  }
  return 0;
}

// Whether some interpretation satisfies all formulas. Integers are compared
// only with each other, so the four integer values (c at both indices, h at
// both arguments) range over the 15 ways to split four values into classes.
bool bool_arr_brute_force(const std::vector<BoolArrPtr>& formulas) {
  std::vector<std::array<int, 4>> splits;
  for (int m = 0; m < 256; ++m) {
    std::array<int, 4> s{m & 3, (m >> 2) & 3, (m >> 4) & 3, (m >> 6) & 3};
    int top = -1;
    bool canonical = true;
    for (int x : s) {
      if (x > top + 1) canonical = false;
      top = std::max(top, x);
    }
    if (canonical) splits.push_back(s);
  }
  BoolArrWorld w;
  for (int bits = 0; bits < (1 << 11); ++bits) {
    for (int i = 0; i < 3; ++i) w.p[i] = ((bits >> i) & 1) != 0;
    w.g[0] = ((bits >> 3) & 1) != 0;
    w.g[1] = ((bits >> 4) & 1) != 0;
    w.arr[0] = (bits >> 5) & 3;
    w.arr[1] = (bits >> 7) & 3;
    w.d[0] = ((bits >> 9) & 1) != 0;
    w.d[1] = ((bits >> 10) & 1) != 0;
    for (const std::array<int, 4>& s : splits) {
      w.c[0] = s[0];
      w.c[1] = s[1];
      w.h[0] = s[2];
      w.h[1] = s[3];
      bool all = true;
      for (const BoolArrPtr& f : formulas) all = all && bool_arr_eval(*f, w, nullptr) == 1;
      if (all) return true;
    }
  }
  return false;
}

// Reads a world off the model: the constants and the arrays from their
// listed values (each array value read at every index it is read at), g's
// and h's tables from the values of the applications, which must agree
// whenever their arguments do.
class BoolArrModelReader : public BoolArrApps {
 public:
  BoolArrModelReader(zelk_env env, zelk_model m) : env_(env), m_(m) {
    for (int i = 0; i < 3; ++i) world_.p[i] = value("p" + std::to_string(i)) == "true";
    const zelk_term truth[2] = {zelk_make_false(env_), zelk_make_true(env_)};
    const char* names[2] = {"a", "b"};
    for (int x = 0; x < 2; ++x) {
      const zelk_term array = eval(zelk_from_string(env_, names[x]), names[x]);
      for (int k = 0; k < 2; ++k) {
        if (element(array, truth[k], names[x]) == "true") world_.arr[x] |= 1 << k;
      }
    }
    const zelk_term c = eval(zelk_from_string(env_, "c"), "c");
    for (int k = 0; k < 2; ++k) world_.c[k] = number(element(c, truth[k], "c"));
    const zelk_term d = eval(zelk_from_string(env_, "d"), "d");
    for (int k = 0; k < 2; ++k) {
      const zelk_term index = zelk_make_number(env_, k == 0 ? "0" : "1");
      world_.d[k] = element(d, index, "d") == "true";
    }
  }

  bool holds(const BoolArrNode& n) { return bool_arr_eval(n, world_, this) == 1; }

  int app(const BoolArrNode& n, int arg) override {
    const std::string text = bool_arr_text(n);
    const std::string v = value(text);
    const int result = n.kind == BoolArrNode::G ? (v == "true" ? 1 : 0) : number(v);
    const std::pair<int, int> key{n.kind, arg};
    auto [it, fresh] = table_.emplace(key, std::make_pair(result, text));
    if (!fresh && it->second.first != result) {
      ADD_FAILURE() << "congruence broken: " << it->second.second << " and " << text;
    }
    return result;
  }

 private:
  zelk_term eval(zelk_term t, const std::string& text) {
    EXPECT_FALSE(ZELK_ERROR_TERM(t)) << text;
    zelk_term v = ZELK_ERROR_TERM(t) ? t : zelk_model_eval(m_, t);
    EXPECT_FALSE(ZELK_ERROR_TERM(v)) << text << ": " << zelk_last_error_message(env_);
    return v;
  }
  std::string repr(zelk_term v) {
    if (ZELK_ERROR_TERM(v)) return "?";
    char* s = zelk_term_repr(v);
    std::string r = s != nullptr ? s : "?";
    zelk_free(s);
    // Truth values print with quotes of the printer's own.
    if (r.find("true") != std::string::npos && r.size() <= 6) return "true";
    if (r.find("false") != std::string::npos && r.size() <= 7) return "false";
    return r;
  }
  std::string value(const std::string& text) {
    return repr(eval(zelk_from_string(env_, text.c_str()), text));
  }
  // The element of an array value at an index value.
  std::string element(zelk_term array, zelk_term index, const char* name) {
    if (ZELK_ERROR_TERM(array)) return "?";
    return repr(eval(zelk_make_array_read(env_, array, index), name));
  }
  int number(const std::string& v) {
    auto [it, fresh] = numbers_.emplace(v, static_cast<int>(numbers_.size()));
    return it->second;
  }

  zelk_env env_;
  zelk_model m_;
  BoolArrWorld world_;
  std::map<std::pair<int, int>, std::pair<int, std::string>> table_;
  std::map<std::string, int> numbers_;
};

}  // namespace

// Arrays with Boolean indices and Boolean elements beside functions over
// Boolean arguments: every answer in every array mode agrees with brute
// force, and every model, read as the arrays' listed values and the
// functions' tables, satisfies each assertion, as does its own evaluation.
TEST(BoolArguments, ArraysOverTruthValuesAgreeWithBruteForceAndHaveValidModels) {
  const std::string decls =
      "(declare-fun a () (Array Bool Bool))(declare-fun b () (Array Bool Bool))"
      "(declare-fun c () (Array Bool Int))(declare-fun d () (Array Int Bool))"
      "(declare-fun g (Bool) Bool)(declare-fun h (Bool) Int)"
      "(declare-fun p0 () Bool)(declare-fun p1 () Bool)(declare-fun p2 () Bool)";
  int answers[2] = {0, 0};
  for (unsigned seed = 1; seed <= 250; ++seed) {
    BoolArrGenerator gen(seed);
    std::vector<BoolArrPtr> asserted;
    for (int depth : {2, 1, 1, 0, 0}) asserted.push_back(gen.formula(depth));
    std::string script = decls;
    for (const BoolArrPtr& a : asserted) script += "(assert " + bool_arr_text(*a) + ")";
    const bool expected = bool_arr_brute_force(asserted);
    ++answers[expected ? 1 : 0];
    for (const char* mode : {"0", "1", "2"}) {
      SCOPED_TRACE(script + " mode " + mode);
      zelk_env env{};
      zelk_term f{};
      ASSERT_EQ(open_bool_arg_script(script, mode, &env, &f), "");
      const zelk_result r = zelk_solve(env);
      ASSERT_EQ(r, expected ? ZELK_SAT : ZELK_UNSAT) << zelk_last_error_message(env);
      if (r == ZELK_SAT) {
        zelk_model m = zelk_get_model(env);
        ASSERT_FALSE(ZELK_ERROR_MODEL(m)) << zelk_last_error_message(env);
        zelk_term v = zelk_model_eval(m, f);
        EXPECT_FALSE(ZELK_ERROR_TERM(v)) << zelk_last_error_message(env);
        EXPECT_TRUE(!ZELK_ERROR_TERM(v) && zelk_term_is_true(env, v));
        BoolArrModelReader reader(env, m);
        for (const BoolArrPtr& a : asserted) EXPECT_TRUE(reader.holds(*a)) << bool_arr_text(*a);
        zelk_destroy_model(m);
      }
      zelk_destroy_env(env);
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(answers[0], 20);
  EXPECT_GT(answers[1], 20);
}

// Shapes that once failed with arrays over truth values, in every array
// mode: writes and disequalities over a Boolean index or element decide, a
// sat answer's model evaluates the script true, and each array's listed
// value holds, at every index the script reads, what the model gives the
// read (a constant array listed while a read of it is false broke that).
TEST(BoolArguments, ArraysOverTruthValuesDecideWithListedValuesTheReadsAgreeWith) {
  const std::vector<BoolArgRow> rows = {
      // A constant defined by a read: the element read and the listed array.
      {"(assert (= p (select d 1)))", true},
      {"(assert (= p (select d 1)))(assert (select d 0))", true},
      // A read at an index that is itself a read (the model once failed
      // to build: an array without a default value of its own).
      {"(assert (= a (store b q p)))(assert (= p (select a (select b p))))", true},
      // Writes, disequalities and equalities of arrays over truth values.
      {"(assert (not (= (store c q 1) e)))", true},
      {"(assert (= (store c q 1) e))(assert (= (select e true) 2))(assert q)", false},
      {"(assert (not (= (store b true true) b)))", true},
      {"(assert (not (= a b)))(assert (= (select a true) (select b true)))"
       "(assert (= (select a false) (select b false)))",
       false},
      {"(assert (or (= a b) p))(assert (not p))(assert (select a q))(assert (not (select b q)))",
       false},
      {"(assert (not (= (select a (= a b)) (select a (not (= a b))))))"
       "(assert (= (select a true) (select a false)))",
       false},
      {"(assert (= (store (store b p (not q)) (select b (select d 0)) (not p)) (store b (not p) q)))"
       "(assert (not (= (store b (select d 1) (not p)) a)))",
       true},
  };
  const std::string decls =
      "(declare-fun a () (Array Bool Bool))(declare-fun b () (Array Bool Bool))"
      "(declare-fun c () (Array Bool Int))(declare-fun e () (Array Bool Int))"
      "(declare-fun d () (Array Int Bool))(declare-fun p () Bool)(declare-fun q () Bool)";
  const char* arrays[] = {"a", "b", "c", "e", "d"};
  expect_rows_in_every_array_mode(decls, rows, [&](zelk_env env, zelk_model m) {
    for (const char* name : arrays) {
      const bool by_number = std::string(name) == "d";
      const zelk_term array = zelk_from_string(env, name);
      const zelk_term listed = zelk_model_eval(m, array);
      ASSERT_FALSE(ZELK_ERROR_TERM(listed)) << name;
      for (int k = 0; k < 2; ++k) {
        zelk_term index = by_number ? zelk_make_number(env, k == 0 ? "0" : "1")
                                    : (k == 0 ? zelk_make_false(env) : zelk_make_true(env));
        const zelk_term read = zelk_make_array_read(env, array, index);
        const zelk_term from_listing = zelk_make_array_read(env, listed, index);
        const zelk_term x = zelk_model_eval(m, read);
        const zelk_term y = zelk_model_eval(m, from_listing);
        ASSERT_FALSE(ZELK_ERROR_TERM(x) || ZELK_ERROR_TERM(y)) << name;
        char* xs = zelk_term_repr(x);
        char* ys = zelk_term_repr(y);
        EXPECT_STREQ(xs, ys) << name << " at index " << k;
        zelk_free(xs);
        zelk_free(ys);
      }
    }
  });
}

// While proofs are on, a check that needs a lemma over an array of truth
// values ends unknown with the refusal, in every array mode; without
// proofs the same script is decided.
TEST(BoolArguments, ArraysOverTruthValuesAreRefusedWhileProofsAreOn) {
  const char* script =
      "(declare-fun a () (Array Int Bool))(declare-fun b () (Array Int Bool))"
      "(declare-fun i () Int)(declare-fun j () Int)"
      "(assert (select a i))(assert (not (select b j)))(assert (= b (store a j (select a i))))";
  for (const char* mode : {"0", "1", "2"}) {
    for (bool proofs : {true, false}) {
      SCOPED_TRACE(std::string("mode ") + mode + (proofs ? " with proofs" : ""));
      zelk_config cfg = zelk_create_config();
      zelk_set_option(cfg, "allow_bool_function_args", "true");
      zelk_set_option(cfg, "theory.arr.mode", mode);
      if (proofs) zelk_set_option(cfg, "proof_generation", "true");
      zelk_env env = zelk_create_env(cfg);
      zelk_destroy_config(cfg);
      const zelk_term f = zelk_from_smtlib2(env, script);
      ASSERT_FALSE(ZELK_ERROR_TERM(f)) << zelk_last_error_message(env);
      ASSERT_EQ(zelk_assert_formula(env, f), 0) << zelk_last_error_message(env);
      if (proofs) {
        EXPECT_EQ(zelk_solve(env), ZELK_UNKNOWN);
        EXPECT_STREQ(zelk_last_error_message(env),
                     "Arrays over Bool indices or elements are not supported with proofs");
      } else {
        EXPECT_EQ(zelk_solve(env), ZELK_UNSAT) << zelk_last_error_message(env);
      }
      zelk_destroy_env(env);
    }
  }
}

namespace {

// A script's assertions with assumptions beside them: the answer under the
// assumptions, then the answer of a plain check after it.
struct BoolArgAssumedRow {
  const char* asserted;
  std::vector<const char*> assumed;
  bool sat_assuming;
  bool sat_after;
};

// Whether `f` holds in `m`, evaluated from the model's values.
bool holds_in(zelk_env env, zelk_model m, zelk_term f) {
  const zelk_term v = zelk_model_eval(m, f);
  EXPECT_FALSE(ZELK_ERROR_TERM(v)) << zelk_last_error_message(env);
  return !ZELK_ERROR_TERM(v) && zelk_term_is_true(env, v);
}

// The last answer's model satisfies `f` and each of `also`.
void expect_model_satisfies(zelk_env env, zelk_term f, const std::vector<zelk_term>& also) {
  zelk_model m = zelk_get_model(env);
  ASSERT_FALSE(ZELK_ERROR_MODEL(m)) << zelk_last_error_message(env);
  EXPECT_TRUE(holds_in(env, m, f));
  for (zelk_term a : also) {
    char* text = zelk_term_repr(a);
    EXPECT_TRUE(holds_in(env, m, a)) << text;
    zelk_free(text);
  }
  zelk_destroy_model(m);
}

}  // namespace

// Atoms over functions and arrays with Boolean arguments, assumed rather
// than asserted, in every array mode: an unsat answer's unsat assumptions
// are among those given and contradict the script in a fresh environment,
// a sat answer's model satisfies the script and every assumption, and a
// plain check afterwards answers the script alone with such a model too.
// Arrays indexed by arrays of truth values (whose values are constant
// arrays of truth values) are among the scripts.
TEST(BoolArguments, AssumedAtomsWithBooleanArgumentsAreDecidedAsAsserted) {
  const std::string decls =
      "(declare-fun f (Bool) Int)(declare-fun g (Bool) Bool)(declare-fun h (Bool Bool) Int)"
      "(declare-fun c0 () Bool)(declare-fun c1 () Bool)"
      "(declare-fun ab () (Array Bool Bool))(declare-fun bi () (Array Bool Int))"
      "(declare-fun e1 () (Array Int Bool))(declare-fun e2 () (Array Int Bool))"
      "(declare-fun aa () (Array (Array Int Bool) Int))";
  const char* const_true = "((as const (Array Int Bool)) true)";
  const std::string read_true = std::string("(select aa ") + const_true + ")";
  const std::string read_false = "(select aa ((as const (Array Int Bool)) false))";
  const std::string eq_true = std::string("(= e1 ") + const_true + ")";
  const std::string consts_c0_c1 =
      "(assert (= e1 ((as const (Array Int Bool)) c0)))(assert (= e2 ((as const (Array Int Bool)) "
      "c1)))(assert (= (select aa e1) 1))(assert (= (select aa e2) 2))";
  const std::string read_trues = "(assert (= " + read_true + " 1))";
  const std::string false_read_is_2 = "(= " + read_false + " 2)";
  const std::string two_reads = read_trues + "(assert (= " + read_false + " 2))";
  const std::string two_consts = "(assert " + eq_true +
                                 ")(assert (= e2 ((as const (Array Int Bool)) false)))"
                                 "(assert (= (select aa e1) 1))(assert (= (select aa e2) 2))";
  const std::string equal_consts =
      "(assert (= ((as const (Array Int Bool)) c0) ((as const (Array Int Bool)) (select e1 0))))";
  const std::vector<BoolArgAssumedRow> rows = {
      {"(assert (not (= (f c0) 1)))", {"(= (f c0) 1)"}, false, true},
      {"(assert (distinct (f c0) (f c1)))", {"(= (f c0) (f c1))"}, false, true},
      {"(assert (= (f c0) 1))", {"(= (f c1) 2)", "c0", "c1"}, false, true},
      {"(assert (= (f c0) 1))", {"(= (f c1) 2)", "c0", "(not c1)"}, true, true},
      {"(assert (g c0))", {"(not (g c1))", "c0", "c1"}, false, true},
      {"(assert (g c0))", {"(not (g c1))"}, true, true},
      {"(assert (= (h c0 c1) 3))", {"(not (= (h c1 c0) 3))", "c0", "c1"}, false, true},
      {"(assert (= (h c0 c1) 3))(assert c0)", {"(not (= (h c1 c0) 3))", "(not c1)"}, true, true},
      {"(assert (select ab c0))", {"(not (select ab c1))", "c0", "c1"}, false, true},
      {"(assert (select ab c0))", {"(not (select ab c1))", "(not c1)"}, true, true},
      {"(assert (= (select bi c0) 4))", {"(= (select bi true) 5)", "c0"}, false, true},
      {"(assert (= (select bi c0) 4))(assert (not c0))", {"(= (select bi true) 5)"}, true, true},
      {"(assert (= (select aa e1) 1))", {"(= (select aa e2) 2)"}, true, true},
      {"(assert (= (select aa e1) 1))", {"(= (select aa e2) 2)", "(= e1 e2)"}, false, true},
      {two_reads.c_str(), {}, true, true},
      {read_trues.c_str(), {false_read_is_2.c_str()}, true, true},
      {two_consts.c_str(), {}, true, true},
      {equal_consts.c_str(), {"(not c0)"}, true, true},
      {consts_c0_c1.c_str(), {"c0", "c1"}, false, true},
      {consts_c0_c1.c_str(), {"c0", "(not c1)"}, true, true},
  };
  for (const BoolArgAssumedRow& row : rows) {
    for (const char* mode : {"0", "1", "2"}) {
      std::string trace = std::string(row.asserted) + " assuming";
      for (const char* a : row.assumed) trace += std::string(" ") + a;
      SCOPED_TRACE(trace + " mode " + mode);
      zelk_env env{};
      zelk_term f{};
      ASSERT_EQ(open_bool_arg_script(decls + row.asserted, mode, &env, &f), "");
      std::vector<zelk_term> assumed;
      for (const char* a : row.assumed) {
        assumed.push_back(zelk_from_string(env, a));
        ASSERT_FALSE(ZELK_ERROR_TERM(assumed.back())) << a << ": " << zelk_last_error_message(env);
      }
      const zelk_result r = zelk_solve_with_assumptions(env, assumed.data(), assumed.size());
      ASSERT_EQ(r, row.sat_assuming ? ZELK_SAT : ZELK_UNSAT) << zelk_last_error_message(env);
      if (r == ZELK_SAT) {
        expect_model_satisfies(env, f, assumed);
      } else {
        size_t n = 0;
        zelk_term* failed = zelk_get_unsat_assumptions(env, &n);
        ASSERT_NE(failed, nullptr) << zelk_last_error_message(env);
        std::string script = decls + row.asserted;
        for (size_t i = 0; i < n; ++i) {
          const auto at = std::find_if(assumed.begin(), assumed.end(),
                                       [&](zelk_term t) { return t.impl == failed[i].impl; });
          ASSERT_NE(at, assumed.end());
          script += std::string("(assert ") + row.assumed[at - assumed.begin()] + ")";
        }
        zelk_free(failed);
        zelk_env fresh{};
        zelk_term g{};
        ASSERT_EQ(open_bool_arg_script(script, mode, &fresh, &g), "");
        EXPECT_EQ(zelk_solve(fresh), ZELK_UNSAT) << script;
        zelk_destroy_env(fresh);
      }
      ASSERT_EQ(zelk_solve(env), row.sat_after ? ZELK_SAT : ZELK_UNSAT)
          << zelk_last_error_message(env);
      if (row.sat_after) expect_model_satisfies(env, f, {});
      zelk_destroy_env(env);
      if (HasFailure()) return;
    }
  }
}

// A check refused part way through its search (a lemma over arrays of
// truth values while proofs are on) changes nothing the next check relies
// on: the same check again, in every array mode, refuses again rather than
// answering without the lemma it never handed over (the second answer was
// once sat with a model that failed evaluation).
TEST(BoolArguments, ARefusalInsideTheSearchIsGivenAgainByTheNextCheck) {
  const char* scripts[] = {
      "(declare-fun a () (Array Int Bool))(declare-fun b () (Array Int Bool))"
      "(declare-fun i () Int)(declare-fun j () Int)"
      "(assert (select a i))(assert (not (select b j)))(assert (= b (store a j (select a i))))",
      "(declare-fun A () (Array Bool Int))(declare-fun f (Bool) Int)(declare-fun g (Bool) Bool)"
      "(declare-fun b1 () Bool)(declare-fun b2 () Bool)(declare-fun x0 () Int)"
      "(declare-fun c0 () (Array Int Bool))(declare-fun c1 () (Array Int Bool))"
      "(assert (g (not b2)))(assert (not b2))(assert (not (= (f (< x0 x0)) 1)))"
      "(assert (= (select A b1) (f (= c1 c0))))",
  };
  for (const char* script : scripts) {
    for (const char* mode : {"0", "1", "2"}) {
      for (const char* option : {"proof_generation", "interpolation"}) {
        SCOPED_TRACE(std::string(script) + " mode " + mode + " " + option);
        zelk_config cfg = zelk_create_config();
        zelk_set_option(cfg, "allow_bool_function_args", "true");
        zelk_set_option(cfg, "model_generation", "true");
        zelk_set_option(cfg, "theory.arr.mode", mode);
        zelk_set_option(cfg, option, "true");
        zelk_env env = zelk_create_env(cfg);
        zelk_destroy_config(cfg);
        if (std::string(option) == "interpolation") {
          ASSERT_EQ(zelk_create_itp_group(env), 0);
          ASSERT_EQ(zelk_set_itp_group(env, 0), 0);
        }
        const zelk_term f = zelk_from_smtlib2(env, script);
        ASSERT_FALSE(ZELK_ERROR_TERM(f)) << zelk_last_error_message(env);
        ASSERT_EQ(zelk_assert_formula(env, f), 0) << zelk_last_error_message(env);
        for (int k = 0; k < 3; ++k) {
          EXPECT_EQ(zelk_solve(env), ZELK_UNKNOWN) << "check " << k;
          EXPECT_STREQ(zelk_last_error_message(env),
                       "Arrays over Bool indices or elements are not supported with proofs");
        }
        zelk_destroy_env(env);
      }
    }
  }
}

// With interpolation on, an assumed atom over a Boolean argument has its
// split definition in the current group, as an atom over an if-then-else
// has: an answer that fails on it names the caller's atom among the unsat
// assumptions and refuses the interpolant by the header's message, and the
// same atom asserted in a group gives an interpolant over the shared
// symbols alone.
TEST(BoolArguments, AnAssumedApplicationToATruthValueIsInterpolatedAsAnyDefinedAssumption) {
  zelk_config cfg = zelk_create_config();
  zelk_set_option(cfg, "allow_bool_function_args", "true");
  zelk_set_option(cfg, "interpolation", "true");
  zelk_env env = zelk_create_env(cfg);
  zelk_destroy_config(cfg);
  ASSERT_EQ(zelk_create_itp_group(env), 0);
  ASSERT_EQ(zelk_create_itp_group(env), 1);
  ASSERT_EQ(zelk_set_itp_group(env, 0), 0);
  const char* decls = "(declare-fun f (Bool) Int)(declare-fun c0 () Bool)(declare-fun x () Int)";
  const std::string a_script = std::string(decls) + "(assert (not (= (f c0) x)))";
  const zelk_term a_part = zelk_from_smtlib2(env, a_script.c_str());
  ASSERT_FALSE(ZELK_ERROR_TERM(a_part)) << zelk_last_error_message(env);
  ASSERT_EQ(zelk_assert_formula(env, a_part), 0);
  ASSERT_EQ(zelk_set_itp_group(env, 1), 0);
  ASSERT_EQ(zelk_assert_formula(env, zelk_from_string(env, "(= x 1)")), 0);
  zelk_term assumed = zelk_from_string(env, "(= (f c0) 1)");
  ASSERT_EQ(zelk_solve_with_assumptions(env, &assumed, 1), ZELK_UNSAT) << zelk_last_error_message(env);
  size_t n = 0;
  zelk_term* failed = zelk_get_unsat_assumptions(env, &n);
  ASSERT_NE(failed, nullptr);
  ASSERT_EQ(n, 1u);
  EXPECT_EQ(failed[0].impl, assumed.impl);
  zelk_free(failed);
  const int a_groups[] = {0};
  EXPECT_TRUE(ZELK_ERROR_TERM(zelk_get_interpolant(env, a_groups, 1)));
  EXPECT_STREQ(zelk_last_error_message(env),
               "no interpolant: a failed assumption needs definitions of its terms (if-then-else, "
               "div, mod, ...), which belong to no interpolation group; assert it in a group instead");
  ASSERT_EQ(zelk_assert_formula(env, assumed), 0);
  ASSERT_EQ(zelk_solve(env), ZELK_UNSAT);
  const zelk_term itp = zelk_get_interpolant(env, a_groups, 1);
  ASSERT_FALSE(ZELK_ERROR_TERM(itp)) << zelk_last_error_message(env);
  // A implies it and it contradicts B, each decided in a fresh environment
  // that reads the interpolant back as SMT-LIB text over A's symbols.
  char* text = zelk_to_smtlib2_term(env, itp);
  ASSERT_NE(text, nullptr);
  const std::string itp_text = text;
  zelk_free(text);
  const std::string checks[] = {
      "(assert (not (= (f c0) x)))(assert (not " + itp_text + "))",
      "(assert " + itp_text + ")(assert (= x 1))(assert (= (f c0) 1))",
  };
  for (const std::string& check : checks) {
    zelk_env fresh{};
    zelk_term g{};
    ASSERT_EQ(open_bool_arg_script(decls + check, nullptr, &fresh, &g), "") << check;
    EXPECT_EQ(zelk_solve(fresh), ZELK_UNSAT) << check;
    zelk_destroy_env(fresh);
  }
  zelk_destroy_env(env);
}

// Functions and arrays over truth values beside a product: the model of a
// check the non-linear solver decides gives the function and the array the
// values the reads and applications took, in every array mode, so each
// assertion holds under evaluation and with the listed values put in (the
// first one was false: (h p0) from one solver's model, the array from
// another's).
TEST(BoolArguments, ApplicationsAndReadsBesideAProductHoldInTheModel) {
  const std::string decls =
      "(declare-fun h (Bool) Int)(declare-fun ba () (Array Bool Int))"
      "(declare-fun ab () (Array Int Bool))(declare-fun p0 () Bool)(declare-fun p2 () Bool)"
      "(declare-fun x0 () Int)(declare-fun x1 () Int)";
  const char* rows[] = {
      "(assert (= (h p0) (select ba p0)))"
      "(assert (<= (h (select (store ab 8 p2) (* x1 x0))) 0))",
      "(assert (= (h (not p0)) (select ba p2)))(assert (= (* x1 x0) (+ (h p2) 7)))"
      "(assert (< 1 x0))",
  };
  for (const char* row : rows) {
    for (const char* mode : {"0", "1", "2"}) {
      SCOPED_TRACE(std::string(row) + " mode " + mode);
      zelk_config cfg = capi_test::array_model_config(std::stoi(mode), true);
      zelk_set_option(cfg, "allow_bool_function_args", "true");
      zelk_env env = zelk_create_env(cfg);
      zelk_destroy_config(cfg);
      const std::vector<zelk_term> assertions = capi_test::read_assertions(env, decls + row);
      ASSERT_FALSE(assertions.empty());
      for (zelk_term a : assertions) ASSERT_EQ(zelk_assert_formula(env, a), 0);
      ASSERT_EQ(zelk_solve(env), ZELK_SAT) << zelk_last_error_message(env);
      zelk_model m = zelk_get_model(env);
      ASSERT_FALSE(ZELK_ERROR_MODEL(m)) << zelk_last_error_message(env);
      for (zelk_term a : assertions) {
        char* text = zelk_term_repr(a);
        EXPECT_TRUE(holds_in(env, m, a)) << text;
        const zelk_term put_in = capi_test::model_values_put_in(env, m, a);
        EXPECT_TRUE(!ZELK_ERROR_TERM(put_in) && zelk_term_is_true(env, put_in) == 1)
            << text << " with the model's values";
        zelk_free(text);
      }
      zelk_destroy_model(m);
      zelk_destroy_env(env);
    }
  }
}
