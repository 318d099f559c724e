// Models of uninterpreted functions mixed with arithmetic, checked by an
// evaluator of the test's own: every application's value is read from the
// model, applications whose arguments have equal values must have equal
// values (congruence), and every assertion must evaluate to true. The
// formulas are random (seeded) over shared arguments, in integer, real and
// difference-logic shapes.
#include <gmp.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <numeric>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "capi_test_support.hpp"
#include "lintova.h"

namespace {

// An exact small rational.
struct CongRat {
  long long n = 0;
  long long d = 1;
  static CongRat make(long long num, long long den) {
    if (den < 0) num = -num, den = -den;
    const long long g = std::gcd(num < 0 ? -num : num, den);
    return g > 1 ? CongRat{num / g, den / g} : CongRat{num, den};
  }
  CongRat operator+(const CongRat& o) const { return make(n * o.d + o.n * d, d * o.d); }
  CongRat operator-(const CongRat& o) const { return make(n * o.d - o.n * d, d * o.d); }
  CongRat operator*(const CongRat& o) const { return make(n * o.n, d * o.d); }
  bool operator==(const CongRat& o) const { return n == o.n && d == o.d; }
  bool operator<(const CongRat& o) const { return n * o.d < o.n * d; }
  long long floor() const { return n >= 0 ? n / d : -((-n + d - 1) / d); }
  std::string str() const { return std::to_string(n) + "/" + std::to_string(d); }
};

enum class CongMix { kLia, kLra, kIdl };

// A node of a random term or formula.
struct CongNode {
  enum Kind { NUM, VAR, APP, ADD, SUB, SCALE, MOD, DIV, EQ, LE, NOT, AND, OR } kind;
  long long k = 0;   // number, scale factor, divisor or variable index
  std::string fn;    // function name of an application
  std::vector<std::shared_ptr<CongNode>> kids;
};
using CongPtr = std::shared_ptr<CongNode>;

class CongGenerator {
 public:
  CongGenerator(CongMix mix, unsigned seed) : mix_(mix), rng_(seed) {}

  std::string declarations() const {
    const std::string s = sort();
    std::string out = "(declare-fun f (" + s + " " + s + ") " + s + ")(declare-fun g (" + s +
                      ") " + s + ")";
    for (int i = 0; i < kVars; ++i) out += "(declare-fun x" + std::to_string(i) + " () " + s + ")";
    return out;
  }

  CongPtr formula(int depth) {
    const unsigned r = pick(10);
    if (depth == 0 || r < 5) return atom();
    if (r < 6) return node(CongNode::NOT, {formula(depth - 1)});
    return node(r < 8 ? CongNode::AND : CongNode::OR, {formula(depth - 1), formula(depth - 1)});
  }

  std::string sort() const { return mix_ == CongMix::kLra ? "Real" : "Int"; }

 private:
  static constexpr int kVars = 3;

  unsigned pick(unsigned n) { return static_cast<unsigned>(rng_() % n); }

  static CongPtr node(CongNode::Kind k, std::vector<CongPtr> kids, long long v = 0) {
    auto n = std::make_shared<CongNode>();
    n->kind = k;
    n->k = v;
    n->kids = std::move(kids);
    return n;
  }

  // Arguments come from a small pool so that applications share them.
  CongPtr argument(int depth) {
    const unsigned r = pick(depth > 0 ? 6 : 5);
    if (r < 2) return node(CongNode::NUM, {}, static_cast<long long>(pick(2)));
    if (r < 5) return node(CongNode::VAR, {}, static_cast<long long>(pick(kVars)));
    return application(depth - 1);
  }

  CongPtr application(int depth) {
    CongPtr a = pick(2) == 0 ? node(CongNode::APP, {argument(depth), argument(depth)})
                             : node(CongNode::APP, {argument(depth)});
    a->fn = a->kids.size() == 2 ? "f" : "g";
    return a;
  }

  CongPtr term(int depth) {
    const unsigned r = pick(depth > 0 ? 10 : 5);
    if (r < 1) return node(CongNode::NUM, {}, static_cast<long long>(pick(7)) - 3);
    if (r < 3) return node(CongNode::VAR, {}, static_cast<long long>(pick(kVars)));
    if (r < 5) return application(1);
    if (mix_ == CongMix::kIdl) return application(1);
    if (r < 7) return node(r == 5 ? CongNode::ADD : CongNode::SUB, {term(depth - 1), term(depth - 1)});
    if (r < 8) return node(CongNode::SCALE, {term(depth - 1)}, static_cast<long long>(pick(5)) - 2);
    if (mix_ == CongMix::kLia) {
      return node(r == 8 ? CongNode::MOD : CongNode::DIV, {term(depth - 1)},
                  static_cast<long long>(pick(3)) + 2);
    }
    CongPtr q = node(CongNode::DIV, {term(depth - 1)}, static_cast<long long>(pick(3)) + 2);
    q->fn = "/";  // real division
    return q;
  }

  CongPtr atom() {
    if (mix_ == CongMix::kIdl) {
      // (op (- a b) k) over variables and applications.
      CongPtr diff = node(CongNode::SUB, {term(0), term(0)});
      CongPtr bound = node(CongNode::NUM, {}, static_cast<long long>(pick(5)) - 2);
      return node(pick(3) == 0 ? CongNode::EQ : CongNode::LE, {diff, bound});
    }
    return node(pick(2) == 0 ? CongNode::EQ : CongNode::LE, {term(2), term(2)});
  }

  CongMix mix_;
  std::mt19937 rng_;
};

std::string cong_text(const CongNode& n) {
  auto num = [](long long v) {
    return v < 0 ? "(- " + std::to_string(-v) + ")" : std::to_string(v);
  };
  auto kid = [&](std::size_t i) { return cong_text(*n.kids[i]); };
  switch (n.kind) {
    case CongNode::NUM: return num(n.k);
    case CongNode::VAR: return "x" + std::to_string(n.k);
    case CongNode::APP: {
      std::string s = "(" + n.fn;
      for (std::size_t i = 0; i < n.kids.size(); ++i) s += " " + kid(i);
      return s + ")";
    }
    case CongNode::ADD: return "(+ " + kid(0) + " " + kid(1) + ")";
    case CongNode::SUB: return "(- " + kid(0) + " " + kid(1) + ")";
    case CongNode::SCALE: return "(* " + num(n.k) + " " + kid(0) + ")";
    case CongNode::MOD: return "(mod " + kid(0) + " " + std::to_string(n.k) + ")";
    case CongNode::DIV:
      return (n.fn == "/" ? "(/ " : "(div ") + kid(0) + " " + std::to_string(n.k) + ")";
    case CongNode::EQ: return "(= " + kid(0) + " " + kid(1) + ")";
    case CongNode::LE: return "(<= " + kid(0) + " " + kid(1) + ")";
    case CongNode::NOT: return "(not " + kid(0) + ")";
    case CongNode::AND: return "(and " + kid(0) + " " + kid(1) + ")";
    case CongNode::OR: return "(or " + kid(0) + " " + kid(1) + ")";
  }
  return "";
}

// Evaluates the test's formulas under a model, reading only the values of
// constants and applications from it.
class CongEvaluator {
 public:
  CongEvaluator(zelk_env env, zelk_model model, bool real) : env_(env), model_(model), real_(real) {}

  // The model's value of a term text; false when it has none.
  bool model_value(const std::string& text, CongRat* out) {
    zelk_term t = zelk_from_string(env_, text.c_str());
    if (ZELK_ERROR_TERM(t)) return false;
    zelk_term v = zelk_model_eval(model_, t);
    if (ZELK_ERROR_TERM(v)) return false;
    mpq_t q;
    mpq_init(q);
    const bool ok = zelk_term_to_number(env_, v, q) == 0 && mpz_fits_slong_p(mpq_numref(q)) &&
                    mpz_fits_slong_p(mpq_denref(q));
    if (ok) *out = CongRat::make(mpz_get_si(mpq_numref(q)), mpz_get_si(mpq_denref(q)));
    mpq_clear(q);
    return ok;
  }

  CongRat term(const CongNode& n) {
    switch (n.kind) {
      case CongNode::NUM: return CongRat::make(n.k, 1);
      case CongNode::VAR: {
        CongRat v;
        const std::string name = cong_text(n);
        if (!model_value(name, &v)) ADD_FAILURE() << "no value for " << name;
        return v;
      }
      case CongNode::APP: {
        std::vector<std::pair<long long, long long>> key;
        for (const CongPtr& k : n.kids) {
          const CongRat a = term(*k);
          key.emplace_back(a.n, a.d);
        }
        CongRat v;
        const std::string text = cong_text(n);
        if (!model_value(text, &v)) ADD_FAILURE() << "no value for " << text;
        auto [it, fresh] = table_.emplace(std::make_pair(n.fn, key), std::make_pair(v, text));
        if (!fresh && !(it->second.first == v)) {
          ADD_FAILURE() << "congruence broken: " << it->second.second << " = "
                        << it->second.first.str() << " but " << text << " = " << v.str();
        }
        return v;
      }
      case CongNode::ADD: return term(*n.kids[0]) + term(*n.kids[1]);
      case CongNode::SUB: return term(*n.kids[0]) - term(*n.kids[1]);
      case CongNode::SCALE: return CongRat::make(n.k, 1) * term(*n.kids[0]);
      case CongNode::MOD: {
        const CongRat a = term(*n.kids[0]);
        return a - CongRat::make(n.k * (a * CongRat::make(1, n.k)).floor(), 1);
      }
      case CongNode::DIV: {
        const CongRat q = term(*n.kids[0]) * CongRat::make(1, n.k);
        return real_ ? q : CongRat::make(q.floor(), 1);
      }
      default: ADD_FAILURE() << "not a term"; return CongRat{};
    }
  }

  bool formula(const CongNode& n) {
    switch (n.kind) {
      case CongNode::EQ: return term(*n.kids[0]) == term(*n.kids[1]);
      case CongNode::LE: return !(term(*n.kids[1]) < term(*n.kids[0]));
      case CongNode::NOT: return !formula(*n.kids[0]);
      case CongNode::AND: {
        const bool a = formula(*n.kids[0]);
        return formula(*n.kids[1]) && a;
      }
      case CongNode::OR: {
        const bool a = formula(*n.kids[0]);
        return formula(*n.kids[1]) || a;
      }
      default: ADD_FAILURE() << "not a formula"; return false;
    }
  }

 private:
  zelk_env env_;
  zelk_model model_;
  bool real_;
  std::map<std::pair<std::string, std::vector<std::pair<long long, long long>>>,
           std::pair<CongRat, std::string>>
      table_;
};

struct CongCase {
  const char* name;
  CongMix mix;
  unsigned seed;
};

// Cases print by name (the default print would show bytes of a pointer).
void PrintTo(const CongCase& c, std::ostream* os) { *os << c.name; }

class ModelCongruenceTest : public ::testing::TestWithParam<CongCase> {};

TEST_P(ModelCongruenceTest, RandomFormulasHaveCongruentModelsThatSatisfyThem) {
  const CongCase& c = GetParam();
  constexpr int kFormulas = 300;
  int sat = 0;
  for (int i = 0; i < kFormulas; ++i) {
    CongGenerator gen(c.mix, c.seed + static_cast<unsigned>(i));
    std::vector<CongPtr> asserted = {gen.formula(2), gen.formula(2)};
    std::string script = gen.declarations();
    for (const CongPtr& a : asserted) script += "(assert " + cong_text(*a) + ")";
    SCOPED_TRACE(script);
    zelk_config cfg = zelk_create_config();
    zelk_set_option(cfg, "model_generation", "true");
    zelk_env env = zelk_create_env(cfg);
    zelk_destroy_config(cfg);
    zelk_term f = zelk_from_smtlib2(env, script.c_str());
    ASSERT_FALSE(ZELK_ERROR_TERM(f)) << zelk_last_error_message(env);
    ASSERT_EQ(zelk_assert_formula(env, f), 0) << zelk_last_error_message(env);
    const zelk_result r = zelk_solve(env);
    ASSERT_NE(r, ZELK_UNKNOWN) << zelk_last_error_message(env);
    if (r == ZELK_SAT) {
      ++sat;
      zelk_model m = zelk_get_model(env);
      ASSERT_FALSE(ZELK_ERROR_MODEL(m)) << zelk_last_error_message(env);
      CongEvaluator eval(env, m, c.mix == CongMix::kLra);
      for (const CongPtr& a : asserted) EXPECT_TRUE(eval.formula(*a)) << cong_text(*a);
      zelk_destroy_model(m);
    }
    zelk_destroy_env(env);
    if (HasFailure()) return;
  }
  // The family exercises models, not only refutations.
  EXPECT_GT(sat, kFormulas / 4);
}

// Models the differential runs against another solver found wrong, each
// checked by evaluation and by putting its values into the query.
// - Two applications of one function whose arguments are equal in value
//   need equal values: the integer remainder of an application next to
//   another application with the same first argument, and a constant defined
//   by a quotient or remainder of a difference that cancels (it is replaced
//   by that expression before the search, so the search only sees the
//   application over the expression, while the query names the constant).
// - Constants preprocessing removes are given values afterwards: a Boolean
//   equal to a comparison over a nested if-then-else over x0, whose value
//   comes from x2's equation, must be worked out from x0's value.
TEST(ModelCongruence, ModelsFoundWrongBeforeSatisfyTheirQueries) {
  struct Case {
    const char* decls;
    const char* body;
    const char* argument;  // null, or: when its value is 0, the applications agree
    const char* application;
    const char* at_zero;
  };
  const char* h_decls = "(declare-fun h (Int Int) Int)(declare-fun x3 () Int)";
  const char* g_decls =
      "(declare-fun x0 () Int)(declare-fun x1 () Int)(declare-fun x2 () Int)"
      "(declare-fun g (Int) Int)";
  const char* reals =
      "(declare-fun x0 () Real)(declare-fun x1 () Real)(declare-fun x2 () Real)"
      "(declare-fun p0 () Bool)";
  const Case cases[] = {
      {h_decls, "(assert (= (+ 4 (h 0 0) (mod (h 0 x3) 3)) 4))", "x3", "(h 0 x3)", "(h 0 0)"},
      {h_decls, "(assert (= (+ 4 (h 0 0) (mod (h 0 x3) 3)) 4))(assert (= x3 0))", "x3", "(h 0 x3)",
       "(h 0 0)"},
      {h_decls, "(assert (= (+ (h 0 0) (div (h 0 x3) 2)) 1))(assert (<= x3 0))", "x3", "(h 0 x3)",
       "(h 0 0)"},
      {g_decls, "(assert (= x0 (div (- x1 x1) 2)))(assert (<= x2 (g x0)))", "x0", "(g x0)",
       "(g 0)"},
      {g_decls, "(assert (= x0 (mod (- x1 x1) 2)))(assert (<= x2 (g x0)))", "x0", "(g x0)",
       "(g 0)"},
      {g_decls, "(assert (= x0 (div (- x1 x1) 3)))(assert (= (g x0) (+ x2 1)))", "x0", "(g x0)",
       "(g 0)"},
      {reals,
       "(assert (= x0 (/ x2 4)))(assert (= (<= (/ (- 4) 3) (ite (<= (ite (< (+ (+ x2 x1) x0) x1) "
       "(* (/ (- 2) 3) x1) (+ x2 x2)) (+ (+ x1 x2) x1)) (- 6) x0)) p0))",
       nullptr, nullptr, nullptr},
      {reals,
       "(assert (= x0 (/ x2 4)))(assert (distinct x2 (+ 4 (+ x1 x2))))(assert (= (<= (/ (- 4) 3) "
       "(ite (<= (ite (< (+ (+ x2 x1) x0) x1) (* (/ (- 2) 3) x1) (+ x2 x2)) (+ (+ x1 x2) x1)) "
       "(- 6) x0)) p0))",
       nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    zelk_term f;
    zelk_model m;
    zelk_env env = capi_test::env_with_sat_script(std::string(c.decls) + c.body, &f, &m);
    ASSERT_FALSE(ZELK_ERROR_MODEL(m));
    zelk_term whole = zelk_model_eval(m, f);
    EXPECT_TRUE(!ZELK_ERROR_TERM(whole) && zelk_term_is_true(env, whole))
        << (ZELK_ERROR_TERM(whole) ? zelk_last_error_message(env) : "the query is false");
    zelk_term folded = capi_test::model_values_put_in(env, m, f);
    EXPECT_TRUE(!ZELK_ERROR_TERM(folded) && zelk_term_is_true(env, folded))
        << (ZELK_ERROR_TERM(folded) ? zelk_last_error_message(env) : zelk_term_repr(folded));
    if (c.argument != nullptr) {
      CongEvaluator eval(env, m, false);
      CongRat x, a, b;
      ASSERT_TRUE(eval.model_value(c.argument, &x));
      ASSERT_TRUE(eval.model_value(c.application, &a));
      ASSERT_TRUE(eval.model_value(c.at_zero, &b));
      if (x == CongRat{}) {
        EXPECT_TRUE(a == b) << a.str() << " vs " << b.str();
      }
    }
    zelk_destroy_model(m);
    zelk_destroy_env(env);
  }
}

INSTANTIATE_TEST_SUITE_P(Mixes, ModelCongruenceTest,
                         ::testing::Values(CongCase{"UfLia", CongMix::kLia, 2100},
                                           CongCase{"UfLra", CongMix::kLra, 2000},
                                           CongCase{"UfIdl", CongMix::kIdl, 3000}),
                         [](const ::testing::TestParamInfo<CongCase>& i) { return i.param.name; });

}  // namespace
