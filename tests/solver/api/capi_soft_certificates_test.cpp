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

namespace capi_soft_certificates {

// One formula of the caller's, and the interpolation group it went to.
struct Placed {
  int group;
  const char* text;
};

// Checks the interpolant of every split of `groups` groups: A (with the
// meaning of each soft group whose definitions went to A) implies it, it
// contradicts B (likewise), it reads only symbols of both, and it reads
// back from its text in an environment of its own.
void expect_interpolants(zelk_env env, const std::string& decls, int groups,
                         const std::vector<Placed>& placed,
                         const std::vector<std::pair<SoftGroup, int>>& soft) {
  for (unsigned mask = 0; mask < (1u << groups); ++mask) {
    SCOPED_TRACE("A groups mask " + std::to_string(mask));
    std::vector<int> a_groups;
    for (int g = 0; g < groups; ++g) {
      if (((mask >> g) & 1u) != 0) a_groups.push_back(g);
    }
    const zelk_term itp = zelk_get_interpolant(env, a_groups.data(), a_groups.size());
    ASSERT_FALSE(ZELK_ERROR_TERM(itp)) << zelk_last_error_message(env);
    std::vector<zelk_term> a{zelk_make_not(env, itp)}, b{itp};
    std::set<std::string> a_symbols, b_symbols;
    auto put = [&](int group, zelk_term f) {
      const bool in_a = ((mask >> group) & 1u) != 0;
      (in_a ? a : b).push_back(f);
      for (const std::string& s : symbols_of(env, f)) (in_a ? a_symbols : b_symbols).insert(s);
    };
    for (const Placed& p : placed) put(p.group, parse(env, p.text));
    for (const auto& [group, home] : soft) put(home, parse(env, group.meaning()));
    EXPECT_EQ(capi_test::fresh_answer(env, a), ZELK_UNSAT) << "A does not imply " << smtlib(env, itp);
    EXPECT_EQ(capi_test::fresh_answer(env, b), ZELK_UNSAT) << smtlib(env, itp) << " is consistent with B";
    for (const std::string& s : symbols_of(env, itp)) {
      EXPECT_TRUE(a_symbols.count(s) != 0 && b_symbols.count(s) != 0)
          << s << " is not common to A and B in " << smtlib(env, itp);
    }
    zelk_config cfg = zelk_create_config();
    zelk_env own = zelk_create_env(cfg);
    zelk_destroy_config(cfg);
    declare(own, decls);
    for (const auto& [group, home] : soft) declare(own, "(declare-fun " + group.name + " () Real)");
    const std::string text = smtlib(env, itp);
    EXPECT_FALSE(ZELK_ERROR_TERM(zelk_from_string(own, text.c_str())))
        << text << ": " << zelk_last_error_message(own);
    zelk_destroy_env(own);
  }
}

// With interpolation on, all the definitions of a soft group (its sum, the
// sum's own constants, the tie of its name to the sum) belong to the
// interpolation group that was current when the group's first soft formula
// was asserted: interpolants read the group's name where both sides speak
// of it, never the sum's constants.
TEST(CapiSoftCertificates, InterpolantsReadTheGroupsNameNotItsSum) {
  struct Case {
    const char* name;
    std::vector<Placed> soft;  // the group sg, weight 2 each
    std::vector<Placed> hard;
  };
  const char* decls =
      "(declare-fun x0 () Int)(declare-fun x1 () Int)(declare-fun r0 () Real)"
      "(declare-fun r1 () Real)(declare-fun p1 () Bool)";
  const std::vector<Placed> sums = {{0, "(< (+ 6 (+ (* 2 x1) x0)) (to_int r0))"},
                                    {0, "(= sg (+ (* 3.0 r1) r0))"},
                                    {0, "(< (- 4 (+ (* 2 x1) x1)) (to_int r1))"},
                                    {2, "(< x1 (to_int sg))"},
                                    {2, "(< (- 1) x0)"}};
  const Case cases[] = {
      {"the group's name on both sides", {{0, "(< x0 x1)"}}, sums},
      {"the name read by B alone",
       {{0, "(or p1 (< x0 x1))"}, {0, "(not p1)"}},
       {{0, "(<= x0 x1)"}, {1, "(<= x1 x0)"}, {2, "(< 3.0 sg)"}}},
      {"soft formulas asserted under two groups",
       {{0, "(or p1 (< x0 x1))"}, {2, "(not p1)"}},
       {{0, "(<= x0 x1)"}, {1, "(<= x1 x0)"}, {2, "(< 3.0 sg)"}}},
  };
  const std::vector<std::vector<Option>> settings = {{{"opt.priority", "box"}},
                                                     {{"opt.priority", "par"}},
                                                     {{"opt.priority", "lex"}}};
  for (const Case& c : cases) {
    for (const char* encoding : {"la", "seq", "car"}) {
      for (const char* objective : {"", "sg", "x0"}) {
        for (const std::vector<Option>& setting : settings) {
          if (objective[0] == '\0' && setting[0].value != std::string("box")) continue;
          const std::string where = std::string(c.name) + ", " + encoding + ", objective '" +
                                    objective + "', " + setting[0].value;
          SCOPED_TRACE(where);
          std::vector<Option> options = setting;
          options.push_back({"interpolation", "true"});
          options.push_back({"opt.asoft.encoding", encoding});
          zelk_env env = make_opt_env(options);
          for (int g = 0; g < 3; ++g) ASSERT_EQ(zelk_create_itp_group(env), g);
          ASSERT_EQ(zelk_set_itp_group(env, 0), 0);
          declare(env, decls);
          SoftGroup sg{"sg", {}};
          for (const Placed& s : c.soft) {
            ASSERT_EQ(zelk_set_itp_group(env, s.group), 0);
            ASSERT_EQ(zelk_assert_soft_formula(env, parse(env, s.text), zelk_make_number(env, "2"), "sg"), 0)
                << zelk_last_error_message(env);
            sg.formulas.push_back({s.text, "2"});
          }
          for (const Placed& h : c.hard) {
            ASSERT_EQ(zelk_set_itp_group(env, h.group), 0);
            ASSERT_EQ(zelk_assert_formula(env, parse(env, h.text)), 0) << zelk_last_error_message(env);
          }
          zelk_objective o{};
          if (objective[0] != '\0') {
            o = zelk_make_minimize(env, parse(env, objective));
            ASSERT_EQ(zelk_assert_objective(env, o), 0) << zelk_last_error_message(env);
          }
          ASSERT_EQ(zelk_solve(env), ZELK_UNSAT) << zelk_last_error_message(env);
          expect_interpolants(env, decls, 3, c.hard, {{sg, c.soft[0].group}});
          if (objective[0] != '\0') zelk_destroy_objective(env, o);
          zelk_destroy_env(env);
        }
      }
    }
  }
}

}  // namespace capi_soft_certificates
