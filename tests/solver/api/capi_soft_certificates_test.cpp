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
// With interpolation on and no group set, a group's first soft formula is
// refused at once, as a hard formula is, and nothing of it stays: the
// environment decides on once a group is set.
TEST(CapiSoftCertificates, ASoftFormulaBeforeAnyInterpolationGroupIsRefused) {
  struct Case {
    const char* name;
    bool soft;
    const char* id;
    bool objective;  // the group's name minimised
  };
  const Case cases[] = {
      {"hard formula", false, nullptr, false},
      {"soft formula", true, "sg", false},
      {"soft formula of the unnamed group", true, nullptr, false},
      {"soft formula under an objective", true, "sg", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zelk_env env = make_opt_env({{"interpolation", "true"}});
    for (int g = 0; g < 2; ++g) ASSERT_EQ(zelk_create_itp_group(env), g);
    declare(env, "(declare-fun p () Bool)(declare-fun q () Bool)");
    const zelk_term p = parse(env, "p");
    const zelk_term two = zelk_make_number(env, "2");
    auto add = [&]() {
      return c.soft ? zelk_assert_soft_formula(env, p, two, c.id) : zelk_assert_formula(env, p);
    };
    EXPECT_EQ(add(), -1);
    EXPECT_STREQ(zelk_last_error_message(env),
                 "Interpolation enabled, but no interpolation group set");
    std::size_t n = 0;
    zelk_free(zelk_get_asserted_formulas(env, &n));
    EXPECT_EQ(n, 0u);
    ASSERT_EQ(zelk_set_itp_group(env, 1), 0);
    ASSERT_EQ(add(), 0) << zelk_last_error_message(env);
    ASSERT_EQ(zelk_assert_formula(env, parse(env, "(or (not p) q)")), 0);
    zelk_objective o{};
    if (c.objective) {
      o = zelk_make_minimize(env, parse(env, c.id));
      ASSERT_EQ(zelk_assert_objective(env, o), 0) << zelk_last_error_message(env);
    }
    ASSERT_EQ(zelk_solve(env), ZELK_SAT) << zelk_last_error_message(env);
    if (!c.soft || c.objective) {
      EXPECT_EQ(term_text(zelk_get_model_value(env, p)), "`true`");
      EXPECT_EQ(term_text(zelk_get_model_value(env, parse(env, "q"))), "`true`");
    }
    if (c.objective) {
      EXPECT_EQ(term_text(zelk_objective_value_term(env, o, ZELK_OPTIMUM, zelk_term{}, zelk_term{})),
                "0");
      zelk_destroy_objective(env, o);
    }
    zelk_destroy_env(env);
  }
}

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
          // A theory objective is optimised alike under every priority.
          if (objective[0] != 's' && setting[0].value != std::string("box")) continue;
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

namespace capi_soft_certificates {

std::vector<std::string> texts(zelk_term* ts, size_t n) {
  std::vector<std::string> out;
  for (size_t i = 0; i < n; ++i) out.push_back(term_text(ts[i]));
  zelk_free(ts);
  return out;
}

// What a call that only records does to the answer in place: nothing.
enum class Step { push, assert_other, assert_reading_group, push_and_pop, collect, collect_twice };

const char* step_name(Step s) {
  switch (s) {
    case Step::push: return "push";
    case Step::assert_other: return "an assertion";
    case Step::assert_reading_group: return "an assertion reading the group";
    case Step::push_and_pop: return "a push and its pop";
    case Step::collect: return "a collection";
    case Step::collect_twice: return "two collections";
  }
  return "";
}

void take_step(zelk_env env, Step s) {
  switch (s) {
    case Step::push:
      ASSERT_EQ(zelk_push_backtrack_point(env), 0);
      break;
    case Step::assert_other:
      ASSERT_EQ(zelk_assert_formula(env, parse(env, "(<= (- 50) x)")), 0);
      break;
    case Step::assert_reading_group:
      ASSERT_EQ(zelk_assert_formula(env, parse(env, "(<= (- 3) sg)")), 0);
      break;
    case Step::push_and_pop:
      ASSERT_EQ(zelk_push_backtrack_point(env), 0);
      ASSERT_EQ(zelk_assert_formula(env, parse(env, "(<= x 60)")), 0);
      ASSERT_EQ(zelk_pop_backtrack_point(env), 0);
      break;
    case Step::collect:
      ASSERT_EQ(zelk_gc_env(env, nullptr, 0), 0) << zelk_last_error_message(env);
      break;
    case Step::collect_twice:
      ASSERT_EQ(zelk_gc_env(env, nullptr, 0), 0) << zelk_last_error_message(env);
      ASSERT_EQ(zelk_gc_env(env, nullptr, 0), 0) << zelk_last_error_message(env);
      break;
  }
}

size_t num_listed(zelk_env env) {
  size_t n = 0;
  zelk_free(zelk_get_asserted_formulas(env, &n));
  return n;
}

// What the caller sees of the stack after the step: its own backtrack
// points and formulas, those recorded by the step included.
void expect_callers_stack(zelk_env env, Step s, size_t formulas_before) {
  const bool recorded = s == Step::assert_other || s == Step::assert_reading_group;
  EXPECT_EQ(zelk_num_backtrack_points(env), s == Step::push ? 1u : 0u);
  size_t n = 0;
  zelk_term* listed = zelk_get_asserted_formulas(env, &n);
  ASSERT_NE(listed, nullptr);
  zelk_free(listed);
  EXPECT_EQ(n, formulas_before + (recorded ? 1 : 0));
}

const Step kSteps[] = {Step::push,         Step::assert_other, Step::assert_reading_group,
                       Step::push_and_pop, Step::collect,      Step::collect_twice};

// The model of a satisfiable answer outlives the calls that only record,
// and after a collection its queries say its terms were collected, with a
// soft group as the objective, beside an Int objective, with no objective,
// and (the reference) with an Int objective alone.
TEST(CapiSoftCertificates, TheModelOutlivesWhatOnlyRecords) {
  const char* collected = "model no longer available: its terms were collected";
  for (const char* objective : {"sg", "x and sg", "none", "x alone"}) {
    for (const char* priority : {"box", "lex"}) {
      for (const char* encoding : {"la", "seq", "car"}) {
        for (Step step : kSteps) {
          const std::string where = std::string(objective) + ", " + priority + ", " + encoding +
                                    ", after " + step_name(step);
          SCOPED_TRACE(where);
          zelk_env env = make_opt_env({{"opt.priority", priority}, {"opt.asoft.encoding", encoding}});
          declare(env, "(declare-fun x () Int)(declare-fun p () Bool)");
          const bool soft = std::string(objective) != "x alone";
          SoftGroup sg{"sg", {{"(> x 2)", "5"}, {"p", "3"}}};
          if (soft) {
            for (const auto& [f, w] : sg.formulas) {
              ASSERT_EQ(zelk_assert_soft_formula(env, parse(env, f), zelk_make_number(env, w.c_str()), "sg"), 0);
            }
          } else {
            declare(env, "(declare-fun sg () Real)");
          }
          const std::vector<zelk_term> hard = {parse(env, "(<= x 6)"), parse(env, "(or (not p) (<= x 1))")};
          for (zelk_term h : hard) ASSERT_EQ(zelk_assert_formula(env, h), 0);
          std::vector<zelk_objective> objs;
          if (std::string(objective) != "sg" && std::string(objective) != "none") {
            objs.push_back(zelk_make_maximize(env, parse(env, "x")));
          }
          if (std::string(objective) == "sg" || std::string(objective) == "x and sg") {
            objs.push_back(zelk_make_minimize(env, parse(env, "sg")));
          }
          for (zelk_objective o : objs) ASSERT_EQ(zelk_assert_objective(env, o), 0);
          ASSERT_EQ(zelk_solve(env), ZELK_SAT) << zelk_last_error_message(env);
          const std::string x_value = term_text(zelk_get_model_value(env, parse(env, "x")));
          std::vector<zelk_term> holds = hard;
          if (soft) holds.push_back(parse(env, sg.meaning()));
          const size_t listed_before = num_listed(env);
          take_step(env, step);
          expect_callers_stack(env, step, listed_before);
          if (step == Step::collect || step == Step::collect_twice) {
            EXPECT_TRUE(ZELK_ERROR_TERM(zelk_get_model_value(env, parse(env, "x"))));
            EXPECT_STREQ(zelk_last_error_message(env), collected);
            EXPECT_TRUE(ZELK_ERROR_MODEL(zelk_get_model(env)));
            EXPECT_STREQ(zelk_last_error_message(env), collected);
          } else {
            EXPECT_EQ(term_text(zelk_get_model_value(env, parse(env, "x"))), x_value)
                << zelk_last_error_message(env);
            capi_test::expect_model_satisfies(env, holds);
          }
          // The next decision answers as a first one would.
          ASSERT_EQ(zelk_solve(env), ZELK_SAT) << zelk_last_error_message(env);
          capi_test::expect_model_satisfies_assertions(env);
          if (soft) capi_test::expect_model_satisfies(env, {parse(env, sg.meaning())});
          for (zelk_objective o : objs) zelk_destroy_objective(env, o);
          zelk_destroy_env(env);
        }
      }
    }
  }
}

// The certificates of an unsatisfiable answer under assumptions outlive
// the calls that only record, whether the assertions read the soft group
// (the answer then rests on the group's definitions) or not; a collection
// takes them with its message, a later decision with its own answer.
TEST(CapiSoftCertificates, CertificatesOutliveWhatOnlyRecords) {
  const char* gone = "the last answer's certificates are gone";
  struct Shape {
    const char* name;
    std::vector<const char*> hard;
    const char* assumed;
  };
  const Shape shapes[] = {
      {"assertions reading the group", {"(<= sg 4)", "(<= (- 10) (+ sg x))", "(<= (+ sg x) 20)"}, "(<= x 1)"},
      {"assertions not reading it", {"(<= 3 x)", "(<= x 10)", "(<= (* 2 x) 30)"}, "(<= x 1)"},
      // The core needs the group's definitions beside the caller's
      // formulas that read nothing of it.
      {"an assumption reading it", {"(<= 0 x)", "(<= x 10)", "(<= (* 2 x) 30)"}, "(>= sg 6.0)"},
  };
  for (const Shape& shape : shapes) {
    for (const char* priority : {"box", "lex"}) {
      for (const char* cores : {"1", "3"}) {
        for (bool itp : {false, true}) {
          for (Step step : kSteps) {
            const std::string where = std::string(shape.name) + ", " + priority + ", cores " + cores +
                                      (itp ? ", interpolation" : "") + ", after " + step_name(step);
            SCOPED_TRACE(where);
            std::vector<Option> options = {{"opt.priority", priority}, {"unsat_core_generation", cores}};
            if (itp) options.push_back({"interpolation", "true"});
            zelk_env env = make_opt_env(options);
            if (itp) {
              ASSERT_EQ(zelk_create_itp_group(env), 0);
              ASSERT_EQ(zelk_set_itp_group(env, 0), 0);
            }
            declare(env, "(declare-fun x () Int)");
            SoftGroup sg{"sg", {{"(> x 2)", "5"}}};
            ASSERT_EQ(zelk_assert_soft_formula(env, parse(env, "(> x 2)"), zelk_make_number(env, "5"), "sg"), 0);
            std::vector<zelk_term> hard;
            for (const char* h : shape.hard) {
              hard.push_back(parse(env, h));
              ASSERT_EQ(zelk_assert_formula(env, hard.back()), 0);
            }
            zelk_objective o = zelk_make_minimize(env, parse(env, "sg"));
            ASSERT_EQ(zelk_assert_objective(env, o), 0);
            zelk_term assumption = parse(env, shape.assumed);
            ASSERT_EQ(zelk_solve_with_assumptions(env, &assumption, 1), ZELK_UNSAT)
                << zelk_last_error_message(env);
            size_t n = 0;
            zelk_term* core = zelk_get_unsat_core(env, &n);
            ASSERT_NE(core, nullptr) << zelk_last_error_message(env);
            const std::vector<zelk_term> core_terms(core, core + n);
            const std::vector<std::string> core_before = texts(core, n);
            // The core refutes with the unsat assumptions.
            std::vector<zelk_term> refuted = core_terms;
            refuted.push_back(assumption);
            EXPECT_EQ(capi_test::fresh_answer(env, refuted), ZELK_UNSAT);
            zelk_term* failed = zelk_get_unsat_assumptions(env, &n);
            ASSERT_NE(failed, nullptr);
            const std::vector<std::string> failed_before = texts(failed, n);
            EXPECT_EQ(failed_before, std::vector<std::string>{term_text(assumption)});
            std::string itp_before;
            if (itp) {
              const int a_groups[] = {0};
              const zelk_term i = zelk_get_interpolant(env, a_groups, 1);
              ASSERT_FALSE(ZELK_ERROR_TERM(i)) << zelk_last_error_message(env);
              itp_before = term_text(i);
              // A (the group's meaning with it) implies it; it contradicts
              // the assumption.
              std::vector<zelk_term> a = hard;
              a.push_back(parse(env, sg.meaning()));
              a.push_back(zelk_make_not(env, i));
              EXPECT_EQ(capi_test::fresh_answer(env, a), ZELK_UNSAT) << itp_before;
              EXPECT_EQ(capi_test::fresh_answer(env, {i, assumption}), ZELK_UNSAT) << itp_before;
            }
            const size_t listed_before = num_listed(env);
            take_step(env, step);
            expect_callers_stack(env, step, listed_before);
            core = zelk_get_unsat_core(env, &n);
            failed = zelk_get_unsat_assumptions(env, &n);
            if (step == Step::collect || step == Step::collect_twice) {
              EXPECT_EQ(core, nullptr);
              EXPECT_EQ(failed, nullptr);
              EXPECT_NE(std::string(zelk_last_error_message(env)).find(gone), std::string::npos)
                  << zelk_last_error_message(env);
            } else {
              // Each asked again on its own, for its own length (texts()
              // releases what it reads).
              zelk_free(core);
              zelk_free(failed);
              core = zelk_get_unsat_core(env, &n);
              ASSERT_NE(core, nullptr) << zelk_last_error_message(env);
              EXPECT_EQ(texts(core, n), core_before);
              failed = zelk_get_unsat_assumptions(env, &n);
              ASSERT_NE(failed, nullptr);
              EXPECT_EQ(texts(failed, n), failed_before);
              if (itp) {
                const int a_groups[] = {0};
                const zelk_term i = zelk_get_interpolant(env, a_groups, 1);
                ASSERT_FALSE(ZELK_ERROR_TERM(i)) << zelk_last_error_message(env);
                EXPECT_EQ(term_text(i), itp_before);
              }
            }
            // A later decision without the assumption has its own answer
            // (sat) and no certificates.
            ASSERT_EQ(zelk_solve(env), ZELK_SAT) << zelk_last_error_message(env);
            capi_test::expect_model_satisfies_assertions(env);
            EXPECT_EQ(zelk_get_unsat_core(env, &n), nullptr);
            failed = zelk_get_unsat_assumptions(env, &n);
            ASSERT_NE(failed, nullptr);
            EXPECT_EQ(n, 0u);
            zelk_free(failed);
            zelk_destroy_objective(env, o);
            zelk_destroy_env(env);
          }
        }
      }
    }
  }
}

}  // namespace capi_soft_certificates
