// Models where a bit-vector division or remainder by zero is left
// unspecified ("theory.bv.div_by_zero_mode" 1): the result by zero is one
// function of the dividend per operator and width. The model must give
// (op a 0) the value the engines decided for it, and equal dividends equal
// results, also in terms the engines never saw.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "lintova.h"

namespace bv_div_zero_model {
namespace {

std::string repr(zelk_term t) {
  if (ZELK_ERROR_TERM(t)) return "<error>";
  char* s = zelk_term_repr(t);
  std::string out = s;
  zelk_free(s);
  return out;
}

// `text` with every "{op}" replaced by `op` and every "{w}" by `w`.
std::string fill(std::string text, const std::string& op, unsigned w) {
  for (auto [key, value] : {std::pair<std::string, std::string>{"{op}", op},
                            {"{w}", std::to_string(w)}}) {
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
      text.replace(at, key.size(), value);
      at += value.size();
    }
  }
  return text;
}

struct Case {
  const char* name;
  std::vector<const char*> assertions;
  // Pairs of terms the model must give one value: divisions by zero of
  // equal dividends (one of them, or both, new to the engines).
  std::vector<std::pair<const char*, const char*>> same;
};

// Constants v0 .. v3 of width {w}, b0 .. b2 Bool; each row is satisfiable.
const std::vector<Case>& cases() {
  static const std::vector<Case> rows = {
      // The first sequence that showed the fault: b2 defined by an atom over
      // a remainder by zero, the definition replaced before the search.
      {"defined_through_a_bool",
       {"(= (bvslt v1 ({op} (bvsub v2 (_ bv1 {w})) v1)) b2)", "(= v1 (_ bv0 {w}))",
        "(bvult (_ bv1 {w}) v2)"},
       {{"({op} (bvsub v2 (_ bv1 {w})) v1)", "({op} (bvor (bvsub v2 (_ bv1 {w})) v0) v3)"}}},
      {"decided_by_the_search",
       {"(bvult v1 (_ bv1 {w}))", "(= ({op} v0 v1) v2)", "(distinct v2 (_ bv0 {w}) v0)",
        "(distinct v2 (bvnot (_ bv0 {w})))"},
       {{"({op} v0 v1)", "({op} (bvxor v0 v3) (bvand v1 v3))"}}},
      {"two_dividends",
       {"(= v1 (_ bv0 {w}))", "(= ({op} v0 v1) (_ bv1 {w}))", "(= ({op} v2 v1) (_ bv2 {w}))",
        "(bvult v3 (_ bv1 {w}))"},
       {{"({op} v0 v3)", "({op} v0 (_ bv0 {w}))"}, {"({op} v2 v3)", "({op} v2 (_ bv0 {w}))"}}},
      {"equal_dividends_forced_apart",
       {"(= (bvslt ({op} v0 v1) ({op} v2 v3)) b0)", "(= v1 v3)", "(bvult v1 (_ bv1 {w}))",
        "(or b0 b1)", "(= b1 (= v0 v2))"},
       {{"({op} v0 v1)", "({op} (bvand v0 v2) (_ bv0 {w}))"}}},
      {"under_an_if_then_else",
       {"(= v3 (ite b0 ({op} v0 v1) ({op} v0 v2)))", "(= v1 (_ bv0 {w}))", "(= v2 (_ bv0 {w}))",
        "(distinct v3 (_ bv0 {w}))", "(bvult v0 (_ bv2 {w}))"},
       {{"v3", "({op} v0 (bvand v1 v2))"}}},
  };
  return rows;
}

struct Route {
  const char* name;
  std::vector<std::pair<const char*, const char*>> options;
};

const std::vector<Route>& routes() {
  static const std::vector<Route> all = {
      {"eager", {}},
      {"eager_aig", {{"theory.bv.bit_blast_mode", "1"}}},
      {"eager_cuts", {{"theory.bv.bit_blast_mode", "2"}}},
      {"lazy", {{"theory.bv.eager", "false"}}},
      {"lazy_aig", {{"theory.bv.eager", "false"}, {"theory.bv.bit_blast_mode", "1"}}},
      {"no_preprocessing",
       {{"preprocessor.toplevel_propagation", "false"}, {"preprocessor.simplification", "0"}}},
  };
  return all;
}

void check(const Case& c, const Route& r, const std::string& op, unsigned w) {
  const std::string where = std::string(c.name) + " " + r.name + " " + op + " width " +
                            std::to_string(w);
  zelk_config cfg = zelk_create_config();
  zelk_set_option(cfg, "model_generation", "true");
  ASSERT_EQ(zelk_set_option(cfg, "theory.bv.div_by_zero_mode", "1"), 0);
  for (auto [name, value] : r.options) ASSERT_EQ(zelk_set_option(cfg, name, value), 0) << name;
  zelk_env env = zelk_create_env(cfg);
  zelk_destroy_config(cfg);
  for (const char* v : {"v0", "v1", "v2", "v3"}) {
    zelk_declare_function(env, v, zelk_get_bv_type(env, w));
  }
  for (const char* b : {"b0", "b1", "b2"}) zelk_declare_function(env, b, zelk_get_bool_type(env));
  auto term = [&](const char* text) {
    zelk_term t = zelk_from_string(env, fill(text, op, w).c_str());
    EXPECT_FALSE(ZELK_ERROR_TERM(t)) << where << ": " << text << ": "
                                     << zelk_last_error_message(env);
    return t;
  };
  std::vector<zelk_term> asserted;
  for (const char* a : c.assertions) {
    asserted.push_back(term(a));
    zelk_assert_formula(env, asserted.back());
  }
  ASSERT_EQ(zelk_solve(env), ZELK_SAT) << where << ": " << zelk_last_error_message(env);
  zelk_model m = zelk_get_model(env);
  ASSERT_FALSE(ZELK_ERROR_MODEL(m)) << where << ": " << zelk_last_error_message(env);
  const zelk_term truth = zelk_make_true(env);
  for (std::size_t i = 0; i < asserted.size(); ++i) {
    const zelk_term v = zelk_model_eval(m, asserted[i]);
    EXPECT_TRUE(v.impl == truth.impl) << where << ": " << c.assertions[i] << " is " << repr(v)
                                      << " (" << zelk_last_error_message(env) << ")";
  }
  for (auto [a, b] : c.same) {
    const zelk_term va = zelk_model_eval(m, term(a));
    const zelk_term vb = zelk_model_eval(m, term(b));
    EXPECT_FALSE(ZELK_ERROR_TERM(va)) << where << ": " << a;
    EXPECT_TRUE(va.impl == vb.impl) << where << ": " << a << " = " << repr(va) << " but " << b
                                    << " = " << repr(vb);
    // Asked again, the same value.
    EXPECT_TRUE(zelk_model_eval(m, term(a)).impl == va.impl) << where << ": " << a;
  }
  zelk_destroy_model(m);
  zelk_destroy_env(env);
}

TEST(BvDivisionByZeroModel, EveryRouteOperatorAndWidthGivesTheDecidedValue) {
  for (const Route& r : routes()) {
    for (const char* op : {"bvudiv", "bvurem", "bvsdiv", "bvsrem"}) {
      for (unsigned w : {8u, 2u, 3u, 16u}) {
        for (const Case& c : cases()) check(c, r, op, w);
      }
    }
  }
}

}  // namespace
}  // namespace bv_div_zero_model
