// Soft-formula groups in optimising environments next to the rest of the
// interface: checks with interpolation on, the model and the certificates
// of an answer across the calls that only record (assertions, backtrack
// points) and across a collection, and interpolants over a group, which
// speak of the group's name and never of the constants of its sum.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "capi_fixture.hpp"
#include "capi_test_support.hpp"
#include "optilintova.h"

namespace capi_soft_certificates {

struct Option {
  const char* name;
  const char* value;
};

zelk_env make_opt_env(const std::vector<Option>& options) {
  zelk_config cfg = zelk_create_config();
  zelk_set_option(cfg, "model_generation", "true");
  for (const Option& o : options) EXPECT_EQ(zelk_set_option(cfg, o.name, o.value), 0) << o.name;
  zelk_env env = zelk_create_opt_env(cfg);
  zelk_destroy_config(cfg);
  return env;
}

zelk_term parse(zelk_env env, const std::string& text) {
  zelk_term t = zelk_from_string(env, text.c_str());
  EXPECT_FALSE(ZELK_ERROR_TERM(t)) << text << ": " << zelk_last_error_message(env);
  return t;
}

void declare(zelk_env env, const std::string& decls) {
  EXPECT_FALSE(ZELK_ERROR_TERM(zelk_from_smtlib2(env, decls.c_str()))) << zelk_last_error_message(env);
}

std::string smtlib(zelk_env env, zelk_term t) {
  char* s = zelk_to_smtlib2_term(env, t);
  EXPECT_NE(s, nullptr) << zelk_last_error_message(env);
  std::string out = s != nullptr ? s : "";
  zelk_free(s);
  return out;
}

// The names of the uninterpreted constants and functions of a term.
std::set<std::string> symbols_of(zelk_env env, zelk_term t) {
  std::set<std::string> out;
  std::vector<zelk_term> todo{t};
  std::set<void*> seen;
  while (!todo.empty()) {
    zelk_term u = todo.back();
    todo.pop_back();
    if (!seen.insert(u.impl).second) continue;
    if (zelk_term_is_constant(env, u) || zelk_term_is_uf(env, u)) {
      char* name = zelk_decl_get_name(zelk_term_get_decl(u));
      out.insert(name);
      zelk_free(name);
    }
    for (size_t i = 0; i < zelk_term_arity(u); ++i) todo.push_back(zelk_term_get_arg(u, i));
  }
  return out;
}

// A soft-formula group as the caller sees it: its name equals the total
// weight of its violated soft formulas.
struct SoftGroup {
  std::string name;
  std::vector<std::pair<std::string, std::string>> formulas;  // (formula, weight)
  std::string meaning() const {
    std::string sum = "0.0";
    for (const auto& [f, w] : formulas) sum = "(+ " + sum + " (ite " + f + " 0.0 " + w + ".0))";
    return "(= " + name + " " + sum + ")";
  }
};

// Checks with interpolation on beside soft formulas decide; the model
// satisfies every assertion and gives the group its weight. The first row
// ended the process (a simplex snapshot freed twice by the disequality
// check of an optimising simplex).
TEST(CapiSoftCertificates, ChecksWithInterpolationAndSoftFormulasDecide) {
  struct Case {
    const char* name;
    const char* decls;
    const char* objective;  // minimised, before the soft formula
    const char* soft;
    const char* after;      // asserted after the soft formula
    const char* optimum;
  };
  const Case cases[] = {
      {"remainders by a variable", "(declare-fun x0 () Int)(declare-fun x1 () Int)(declare-fun p1 () Bool)",
       "x1", "(not (and p1 (>= (mod (mod x1 x0) 3) (mod x0 3))))", "(= x1 1)", "1"},
      {"a disequality of sums", "(declare-fun x0 () Int)(declare-fun x1 () Int)(declare-fun p1 () Bool)",
       "x1", "(not (and p1 (= (+ x0 x1) 3)))", "(and (= x1 1) (<= 0 x0) (<= x0 4))", "1"},
  };
  for (const Case& c : cases) {
    for (const char* encoding : {"la", "seq", "car"}) {
      for (const char* cores : {"0", "1"}) {
        for (const char* priority : {"box", "lex"}) {
          const std::string where =
              std::string(c.name) + ", " + encoding + ", cores " + cores + ", " + priority;
          zelk_env env = make_opt_env({{"interpolation", "true"},
                                       {"opt.asoft.encoding", encoding},
                                       {"unsat_core_generation", cores},
                                       {"opt.priority", priority}});
          for (int g = 0; g < 3; ++g) ASSERT_EQ(zelk_create_itp_group(env), g);
          ASSERT_EQ(zelk_set_itp_group(env, 0), 0);
          declare(env, c.decls);
          zelk_objective o = zelk_make_minimize(env, parse(env, c.objective));
          ASSERT_EQ(zelk_assert_objective(env, o), 0) << where;
          const zelk_term soft = parse(env, c.soft);
          ASSERT_EQ(zelk_assert_soft_formula(env, soft, zelk_make_number(env, "2"), "sg"), 0) << where;
          const zelk_term after = parse(env, c.after);
          ASSERT_EQ(zelk_assert_formula(env, after), 0) << where;
          ASSERT_EQ(zelk_solve(env), ZELK_SAT) << where << ": " << zelk_last_error_message(env);
          EXPECT_EQ(term_text(zelk_objective_value_term(env, o, ZELK_OPTIMUM, zelk_term{}, zelk_term{})),
                    c.optimum)
              << where;
          {
            SCOPED_TRACE(where);
            SoftGroup sg{"sg", {{c.soft, "2"}}};
            capi_test::expect_model_satisfies(env, {after, parse(env, sg.meaning())});
          }
          zelk_destroy_objective(env, o);
          zelk_destroy_env(env);
        }
      }
    }
  }
}

}  // namespace capi_soft_certificates
