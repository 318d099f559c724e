// Soft formulas through the C interface: seeded weighted MaxSMT problems
// over propositional, integer and real constraints, solved by minimising the
// group's id under each sum encoding. Every optimum is attained by the
// objective's model, equals brute force where the domain is finite, and a
// fresh plain environment finds no assignment that costs less.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "capi_fixture.hpp"
#include "capi_test_support.hpp"
#include "capi_linear_problems.hpp"
#include "optilintova.h"
#include "solver/base/qnumber.hpp"
#include "test_maxsat.hpp"

namespace capi_soft {

// An atom: a propositional literal (var, negated) or a*x + b*y <= c.
struct Atom {
  int a, b, c;
};
// A clause: the disjunction of one or two atoms, and a weight for a soft one.
struct Clause {
  std::vector<Atom> atoms;
  int weight;
};
enum class Kind { prop, lia, lra };
struct Problem {
  Kind kind;
  std::vector<Clause> hard;
  std::vector<Clause> soft;
};

using linear_problems::Rng;

Atom random_atom(Kind k, Rng& r) {
  if (k == Kind::prop) return {r.below(4), r.below(2), 0};
  return {r.below(5) - 2, r.below(5) - 2, r.below(7) - 2};
}

Problem random_problem(Kind k, std::uint64_t seed) {
  Rng r{seed};
  Problem p{k, {}, {}};
  for (int i = 0; i < 2; ++i) p.hard.push_back({{random_atom(k, r), random_atom(k, r)}, 0});
  const int n = 5 + r.below(4);
  for (int i = 0; i < n; ++i) {
    Clause c{{random_atom(k, r)}, 1 + r.below(10)};
    if (r.below(2) == 1) c.atoms.push_back(random_atom(k, r));
    p.soft.push_back(c);
  }
  return p;
}

// Builds the problem's terms in one environment.
struct Builder {
  Builder(zelk_env e, Kind k) : env(e), kind(k) {
    if (k == Kind::prop) {
      for (const char* n : {"p0", "p1", "p2", "p3"}) vars.push_back(declare(n, zelk_get_bool_type(env)));
    } else {
      zelk_type t = k == Kind::lia ? zelk_get_integer_type(env) : zelk_get_rational_type(env);
      vars = {declare("x", t), declare("y", t)};
      for (zelk_term v : vars) {
        zelk_assert_formula(env, zelk_make_leq(env, num(0), v));
        zelk_assert_formula(env, zelk_make_leq(env, v, num(3)));
      }
    }
  }
  zelk_term declare(const char* name, zelk_type t) {
    return zelk_make_constant(env, zelk_declare_function(env, name, t));
  }
  zelk_term num(long v) { return zelk_make_number(env, std::to_string(v).c_str()); }
  zelk_term atom(const Atom& a) {
    if (kind == Kind::prop) {
      zelk_term v = vars[static_cast<std::size_t>(a.a)];
      return a.b == 1 ? zelk_make_not(env, v) : v;
    }
    zelk_term lhs = zelk_make_plus(env, zelk_make_times(env, num(a.a), vars[0]),
                                   zelk_make_times(env, num(a.b), vars[1]));
    return zelk_make_leq(env, lhs, num(a.c));
  }
  zelk_term clause(const Clause& c) {
    zelk_term t = atom(c.atoms[0]);
    for (std::size_t i = 1; i < c.atoms.size(); ++i) t = zelk_make_or(env, t, atom(c.atoms[i]));
    return t;
  }
  zelk_env env;
  Kind kind;
  std::vector<zelk_term> vars;
};

// The least cost over the finite domains (prop: 16 assignments, lia:
// x, y in 0..3); -1 when the hard clauses have no model.
long brute_force(const Problem& p) {
  auto holds = [&](const Clause& c, int x, int y) {
    for (const Atom& a : c.atoms) {
      if (p.kind == Kind::prop) {
        if ((((x >> a.a) & 1) == 1) != (a.b == 1)) return true;
      } else if (a.a * x + a.b * y <= a.c) {
        return true;
      }
    }
    return false;
  };
  long best = -1;
  const int xs = p.kind == Kind::prop ? 16 : 4;
  const int ys = p.kind == Kind::prop ? 1 : 4;
  for (int x = 0; x < xs; ++x) {
    for (int y = 0; y < ys; ++y) {
      bool ok = true;
      for (const Clause& h : p.hard) ok = ok && holds(h, x, y);
      if (!ok) continue;
      long cost = 0;
      for (const Clause& s : p.soft) cost += holds(s, x, y) ? 0 : s.weight;
      if (best < 0 || cost < best) best = cost;
    }
  }
  return best;
}

std::string text(zelk_term t) { return term_text(t); }

zelk_env make_env(bool optimising, const char* encoding) {
  zelk_config cfg = zelk_create_config();
  zelk_set_option(cfg, "model_generation", "true");
  if (optimising && std::string(encoding) == "maxres") {
    zelk_set_option(cfg, "opt.maxsmt_engine", "maxres");
    zelk_set_option(cfg, "unsat_core_generation", "1");
  } else if (optimising && std::string(encoding) == "ext") {
    zelk_set_option(cfg, "opt.maxsmt_engine", "ext");
  } else if (optimising) {
    zelk_set_option(cfg, "opt.asoft.encoding", encoding);
    zelk_set_option(cfg, "opt.box.shuffle", "false");
  }
  zelk_env env = optimising ? zelk_create_opt_env(cfg) : zelk_create_env(cfg);
  zelk_destroy_config(cfg);
  return env;
}

// Whether an assignment costing at most `bound` exists, asked of a fresh
// plain environment.
int cheaper_exists(const Problem& p, long bound) {
  zelk_env env = make_env(false, nullptr);
  Builder b(env, p.kind);
  for (const Clause& h : p.hard) zelk_assert_formula(env, b.clause(h));
  zelk_term cost = b.num(0);
  for (const Clause& s : p.soft) {
    cost = zelk_make_plus(env, cost, zelk_make_term_ite(env, b.clause(s), b.num(0), b.num(s.weight)));
  }
  zelk_assert_formula(env, zelk_make_leq(env, cost, b.num(bound)));
  const int r = zelk_solve(env);
  zelk_destroy_env(env);
  return r;
}

TEST(CapiSoft, SeededMaxSmtOptimaUnderEveryEncoding) {
  for (Kind kind : {Kind::prop, Kind::lia, Kind::lra}) {
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
      const Problem p = random_problem(kind, seed);
      long first = -2;
      for (const char* encoding : {"la", "seq", "car", "maxres", "ext"}) {
        const std::string where = std::to_string(static_cast<int>(kind)) + "/" +
                                  std::to_string(seed) + "/" + encoding;
        zelk_env env = make_env(true, encoding);
        // Lemma lifting with the tests' MaxSAT engine.
        testmaxsat::TestMaxSat maxsat;
        zelk_ext_maxsat_engine engine = zelk_create_ext_maxsat_engine(maxsat.callbacks());
        if (std::string(encoding) == "ext") {
          ASSERT_EQ(zelk_set_ext_maxsat_engine(env, engine), 0) << zelk_last_error_message(env);
        }
        Builder b(env, kind);
        for (const Clause& h : p.hard) zelk_assert_formula(env, b.clause(h));
        std::vector<zelk_term> softs;
        for (const Clause& s : p.soft) {
          softs.push_back(b.clause(s));
          ASSERT_EQ(zelk_assert_soft_formula(env, softs.back(), b.num(s.weight), "cost"), 0)
              << zelk_last_error_message(env);
        }
        zelk_term id = zelk_make_constant(env, zelk_find_decl(env, "cost"));
        zelk_objective o = zelk_make_minimize(env, id);
        ASSERT_EQ(zelk_assert_objective(env, o), 0) << zelk_last_error_message(env);
        const zelk_result r = zelk_solve(env);
        long optimum = -1;
        if (r == ZELK_SAT) {
          ASSERT_EQ(zelk_objective_result(env, o), 3) << where;
          optimum = std::stol(text(zelk_objective_value_term(env, o, ZELK_OPTIMUM, zelk_term{},
                                                             zelk_term{})));
          // The objective's model attains the optimum.
          ASSERT_EQ(zelk_load_objective_model(env, o), 0) << where;
          long cost = 0;
          for (std::size_t i = 0; i < softs.size(); ++i) {
            if (zelk_term_is_true(env, zelk_get_model_value(env, softs[i])) != 1) {
              cost += p.soft[i].weight;
            }
          }
          EXPECT_EQ(cost, optimum) << where;
          EXPECT_EQ(text(zelk_get_model_value(env, id)), std::to_string(optimum)) << where;
          EXPECT_EQ(cheaper_exists(p, optimum - 1), ZELK_UNSAT) << where;
        } else {
          EXPECT_EQ(r, ZELK_UNSAT) << where;
          EXPECT_EQ(cheaper_exists(p, 1000), ZELK_UNSAT) << where;
        }
        if (kind != Kind::lra) {
          EXPECT_EQ(optimum, brute_force(p)) << where;
        }
        if (first != -2) {
          EXPECT_EQ(optimum, first) << where;
        }
        first = optimum;
        zelk_destroy_objective(env, o);
        zelk_destroy_env(env);
        zelk_destroy_ext_maxsat_engine(engine);
      }
    }
  }
}

// The specialised engines on one soft formula: MaxRes and lemma lifting
// (with the tests' MaxSAT engine).
TEST(CapiSoft, MaxSmtEngineCases) {
  struct Case {
    const char* name;
    int hard;  // 0 nothing, 1 not a, 2 a, 3 false
    const char* weight;
    bool maximize;
    const char* optimum;  // null: unsatisfiable
  };
  const Case cases[] = {
      {"contradicted soft clause", 1, "5", false, "5"},
      {"free soft clause", 0, "5", false, "0"},
      {"negative weight", 0, "-4", false, "-4"},
      {"negative weight, forced to hold", 2, "-4", false, "0"},
      {"maximised", 0, "3", true, "3"},
      {"maximised, forced to hold", 2, "3", true, "0"},
      {"unsatisfiable hard constraints", 3, "5", false, nullptr},
  };
  for (const char* engine : {"maxres", "ext"}) {
    for (const Case& c : cases) {
      const std::string where = std::string(engine) + ": " + c.name;
      zelk_env env = make_env(true, engine);
      testmaxsat::TestMaxSat maxsat;
      zelk_ext_maxsat_engine m = zelk_create_ext_maxsat_engine(maxsat.callbacks());
      if (std::string(engine) == "ext") {
        ASSERT_EQ(zelk_set_ext_maxsat_engine(env, m), 0);
      }
      zelk_term a =
          zelk_make_constant(env, zelk_declare_function(env, "a", zelk_get_bool_type(env)));
      const zelk_term hard[] = {zelk_make_true(env), zelk_make_not(env, a), a,
                                zelk_make_false(env)};
      zelk_assert_formula(env, hard[c.hard]);
      ASSERT_EQ(zelk_assert_soft_formula(env, a, zelk_make_number(env, c.weight), "cost"), 0);
      zelk_term id = zelk_make_constant(env, zelk_find_decl(env, "cost"));
      zelk_objective o = c.maximize ? zelk_make_maximize(env, id) : zelk_make_minimize(env, id);
      ASSERT_EQ(zelk_assert_objective(env, o), 0);
      const zelk_result r = zelk_solve(env);
      if (c.optimum == nullptr) {
        EXPECT_EQ(r, ZELK_UNSAT) << where;
      } else {
        ASSERT_EQ(r, ZELK_SAT) << where << " " << zelk_last_error_message(env);
        EXPECT_EQ(text(zelk_objective_value_term(env, o, ZELK_OPTIMUM, zelk_term{}, zelk_term{})),
                  c.optimum)
            << where;
        EXPECT_EQ(text(zelk_get_model_value(env, id)), c.optimum) << where;
      }
      zelk_destroy_objective(env, o);
      zelk_destroy_env(env);
      zelk_destroy_ext_maxsat_engine(m);
    }
  }
}

// MaxRes reads unsat cores of its own checks: it turns core generation on
// for them, but a caller who did not ask for cores is refused one as the
// option off says, while the engine's optima stay right.
TEST(CapiSoft, MaxResGivesCoresOnlyToCallersWhoAskedForThem) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> options;  // in the order set
    bool cores;
  };
  const Case cases[] = {
      {"maxres alone", {{"opt.maxsmt_engine", "maxres"}}, false},
      {"cores asked after", {{"opt.maxsmt_engine", "maxres"}, {"unsat_core_generation", "1"}},
       true},
      {"cores asked before", {{"unsat_core_generation", "1"}, {"opt.maxsmt_engine", "maxres"}},
       true},
  };
  auto extractor = [](int*, int*, size_t*, void*) { return 0; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zelk_config cfg = zelk_create_config();
    zelk_set_option(cfg, "model_generation", "true");
    for (auto [name, value] : c.options) ASSERT_EQ(zelk_set_option(cfg, name, value), 0) << name;
    zelk_env env = zelk_create_opt_env(cfg);
    zelk_destroy_config(cfg);
    const zelk_term a =
        zelk_make_constant(env, zelk_declare_function(env, "a", zelk_get_bool_type(env)));
    ASSERT_EQ(zelk_assert_formula(env, zelk_make_not(env, a)), 0);
    ASSERT_EQ(zelk_assert_soft_formula(env, a, zelk_make_number(env, "5"), "cost"), 0);
    const zelk_term cost = zelk_make_constant(env, zelk_find_decl(env, "cost"));
    zelk_objective o = zelk_make_minimize(env, cost);
    ASSERT_EQ(zelk_assert_objective(env, o), 0);
    ASSERT_EQ(zelk_solve(env), ZELK_SAT) << zelk_last_error_message(env);
    EXPECT_EQ(text(zelk_objective_value_term(env, o, ZELK_OPTIMUM, zelk_term{}, zelk_term{})), "5");
    ASSERT_EQ(zelk_push_backtrack_point(env), 0);
    ASSERT_EQ(zelk_assert_formula(env, a), 0);
    ASSERT_EQ(zelk_solve(env), ZELK_UNSAT) << zelk_last_error_message(env);
    size_t n = 0;
    zelk_term* core = zelk_get_unsat_core(env, &n);
    zelk_term* ext = zelk_get_unsat_core_ext(env, &n, extractor, nullptr);
    if (c.cores) {
      EXPECT_NE(core, nullptr) << zelk_last_error_message(env);
      EXPECT_NE(ext, nullptr) << zelk_last_error_message(env);
    } else {
      EXPECT_EQ(core, nullptr);
      EXPECT_EQ(ext, nullptr);
      EXPECT_STREQ(zelk_last_error_message(env), "unsat core generation not enabled");
    }
    zelk_free(core);
    zelk_free(ext);
    ASSERT_EQ(zelk_pop_backtrack_point(env), 0);
    ASSERT_EQ(zelk_solve(env), ZELK_SAT) << zelk_last_error_message(env);
    EXPECT_EQ(text(zelk_objective_value_term(env, o, ZELK_OPTIMUM, zelk_term{}, zelk_term{})), "5");
    zelk_destroy_objective(env, o);
    zelk_destroy_env(env);
  }
}

int stop_after(void* data) {
  int* left = static_cast<int*>(data);
  return --*left < 0 ? 1 : 0;
}

TEST(CapiSoft, AnInterruptedMaxSmtCheckLeavesTheStackUsable) {
  const Problem p = random_problem(Kind::lia, 3);
  for (const char* engine : {"car", "maxres"}) {
    for (int budget : {1, 4, 16}) {
      zelk_env env = make_env(true, engine);
      Builder b(env, Kind::lia);
      zelk_push_backtrack_point(env);
      for (const Clause& h : p.hard) zelk_assert_formula(env, b.clause(h));
      for (const Clause& s : p.soft) {
        ASSERT_EQ(zelk_assert_soft_formula(env, b.clause(s), b.num(s.weight), "cost"), 0);
      }
      zelk_term id = zelk_make_constant(env, zelk_find_decl(env, "cost"));
      zelk_objective o = zelk_make_minimize(env, id);
      ASSERT_EQ(zelk_assert_objective(env, o), 0);
      int left = budget;
      zelk_set_termination_test(env, stop_after, &left);
      zelk_solve(env);
      zelk_set_termination_test(env, nullptr, nullptr);
      // The check after the interruption finds the optimum, and one pop
      // leaves no backtrack point.
      ASSERT_EQ(zelk_solve(env), ZELK_SAT) << engine << budget << zelk_last_error_message(env);
      capi_test::expect_model_satisfies_assertions(env);
      EXPECT_EQ(text(zelk_objective_value_term(env, o, ZELK_OPTIMUM, zelk_term{}, zelk_term{})),
                std::to_string(brute_force(p)))
          << engine << " " << budget;
      ASSERT_EQ(zelk_pop_backtrack_point(env), 0);
      EXPECT_EQ(zelk_num_backtrack_points(env), 0u) << engine << " " << budget;
      zelk_destroy_objective(env, o);
      zelk_destroy_env(env);
    }
  }
}

// Stops asked while the cardinality networks tying two groups are built,
// before any search (the network over 24 inputs has 127 comparators, one
// poll each; group a's is built first): the check answers unknown and
// leaves the caller's depth; the next check ties both groups again, so
// their model values are what the model pays. Group a (soft p_i, weight 1)
// is minimised; group b (soft !p_i, weight 2) is only tied; the hard
// constraints force p0, p1, p2 false.
TEST(CapiSoft, AStopWhileTheNetworksAreBuiltLeavesTheNextCheckSound) {
  constexpr int kLits = 24;
  for (const char* engine : {"car", "maxres"}) {
    for (int budget : {0, 60, 126, 127, 200}) {
      const std::string where = std::string(engine) + " budget " + std::to_string(budget);
      zelk_env env = make_env(true, engine);
      std::vector<zelk_term> p;
      for (int i = 0; i < kLits; ++i) {
        const std::string name = "p" + std::to_string(i);
        p.push_back(zelk_make_constant(env, zelk_declare_function(env, name.c_str(),
                                                                  zelk_get_bool_type(env))));
      }
      zelk_term one = zelk_make_number(env, "1");
      zelk_term two = zelk_make_number(env, "2");
      for (int i = 0; i < kLits; ++i) {
        ASSERT_EQ(zelk_assert_soft_formula(env, p[i], one, "a"), 0);
      }
      for (int i = 0; i < kLits; ++i) {
        zelk_term np = zelk_make_not(env, p[i]);
        ASSERT_EQ(zelk_assert_soft_formula(env, np, two, "b"), 0);
      }
      for (int i = 0; i < 3; ++i) zelk_assert_formula(env, zelk_make_not(env, p[i]));
      zelk_term a = zelk_make_constant(env, zelk_find_decl(env, "a"));
      zelk_term b = zelk_make_constant(env, zelk_find_decl(env, "b"));
      zelk_objective o = zelk_make_minimize(env, a);
      ASSERT_EQ(zelk_assert_objective(env, o), 0);
      int left = budget;
      zelk_set_termination_test(env, stop_after, &left);
      EXPECT_EQ(zelk_solve(env), ZELK_UNKNOWN) << where;
      EXPECT_STREQ(zelk_last_error_message(env), "user-requested termination") << where;
      EXPECT_EQ(zelk_num_backtrack_points(env), 0u) << where;
      zelk_set_termination_test(env, nullptr, nullptr);
      ASSERT_EQ(zelk_solve(env), ZELK_SAT) << where << " " << zelk_last_error_message(env);
      EXPECT_EQ(text(zelk_objective_value_term(env, o, ZELK_OPTIMUM, zelk_term{}, zelk_term{})), "3")
          << where;
      int paid_a = 0, paid_b = 0;
      for (int i = 0; i < kLits; ++i) {
        const int holds = zelk_term_is_true(env, zelk_get_model_value(env, p[i]));
        paid_a += holds == 1 ? 0 : 1;
        paid_b += holds == 1 ? 2 : 0;
      }
      EXPECT_EQ(paid_a, 3) << where;
      EXPECT_EQ(text(zelk_get_model_value(env, a)), "3") << where;
      EXPECT_EQ(text(zelk_get_model_value(env, b)), std::to_string(paid_b)) << where;
      EXPECT_EQ(zelk_num_backtrack_points(env), 0u) << where;
      zelk_destroy_objective(env, o);
      zelk_destroy_env(env);
    }
  }
}

TEST(CapiSoft, GroupsRefusalsAndRechecks) {
  zelk_env env = make_env(true, "car");
  zelk_term a = zelk_make_constant(env, zelk_declare_function(env, "a", zelk_get_bool_type(env)));
  zelk_term one = zelk_make_number(env, "1");
  // An id naming a Boolean constant is refused; the group stays usable.
  EXPECT_EQ(zelk_assert_soft_formula(env, a, one, "a"), -1);
  EXPECT_NE(std::string(zelk_last_error_message(env)).find("not a Real constant"), std::string::npos);
  EXPECT_EQ(zelk_assert_soft_formula(env, a, one, nullptr), 0);
  EXPECT_EQ(zelk_assert_soft_formula(env, zelk_make_not(env, a), one, ""), 0);
  EXPECT_EQ(zelk_assert_soft_formula(env, a, zelk_make_number(env, "2"), "g"), 0);
  zelk_term g = zelk_make_constant(env, zelk_find_decl(env, "g"));
  zelk_objective o = zelk_make_minimize(env, g);
  ASSERT_EQ(zelk_assert_objective(env, o), 0);
  // Two checks in a row, and a check after a new hard formula, each tie the
  // id to its sum again.
  for (int round = 0; round < 3; ++round) {
    if (round == 2) zelk_assert_formula(env, zelk_make_not(env, a));
    ASSERT_EQ(zelk_solve(env), ZELK_SAT) << zelk_last_error_message(env);
    capi_test::expect_model_satisfies_assertions(env);
    EXPECT_EQ(text(zelk_objective_value_term(env, o, ZELK_OPTIMUM, zelk_term{}, zelk_term{})),
              round == 2 ? "2" : "0");
  }
  zelk_destroy_objective(env, o);
  zelk_destroy_env(env);
}

// The asserted formulas as the caller sees them, printed.
std::vector<std::string> listed(zelk_env env) {
  size_t n = 0;
  zelk_term* fs = zelk_get_asserted_formulas(env, &n);
  std::vector<std::string> out;
  for (size_t i = 0; i < n; ++i) out.push_back(text(fs[i]));
  zelk_free(fs);
  return out;
}

// The soft-formula manager ties each id to its sum under a backtrack point
// of its own, open from a check to the next change. The caller sees only
// the points it opened: their number, the formulas under them, and a pop
// with none left refused with a message and without losing the model.
TEST(CapiSoft, TheCallerSeesOnlyItsOwnBacktrackPoints) {
  struct Case {
    const char* encoding;
    bool objective;
    int pushes;
  };
  std::vector<Case> cases;
  for (const char* encoding : {"la", "seq", "car", "maxres"}) {
    for (bool objective : {false, true}) {
      for (int pushes : {0, 1, 2}) cases.push_back({encoding, objective, pushes});
    }
  }
  const std::string refused = "no backtrack points to pop";
  for (const Case& c : cases) {
    const std::string where = std::string(c.encoding) + (c.objective ? " min " : " sat ") +
                              std::to_string(c.pushes);
    zelk_env env = make_env(true, c.encoding);
    zelk_term a = zelk_make_constant(env, zelk_declare_function(env, "a", zelk_get_bool_type(env)));
    zelk_term b = zelk_make_constant(env, zelk_declare_function(env, "b", zelk_get_bool_type(env)));
    // At most one of the two soft clauses holds: the least cost is 2.
    zelk_term not_a = zelk_make_not(env, a);
    zelk_assert_formula(env, zelk_make_or(env, not_a, zelk_make_not(env, b)));
    ASSERT_EQ(zelk_assert_soft_formula(env, a, zelk_make_number(env, "2"), "cost"), 0);
    ASSERT_EQ(zelk_assert_soft_formula(env, b, zelk_make_number(env, "3"), "cost"), 0);
    zelk_term cost = zelk_make_constant(env, zelk_find_decl(env, "cost"));
    zelk_objective o{};
    if (c.objective) {
      o = zelk_make_minimize(env, cost);
      ASSERT_EQ(zelk_assert_objective(env, o), 0) << where;
    }
    for (int i = 0; i < c.pushes; ++i) {
      ASSERT_EQ(zelk_push_backtrack_point(env), 0) << where;
      const std::string name = "level" + std::to_string(i);
      zelk_assert_formula(
          env, zelk_make_constant(env, zelk_declare_function(env, name.c_str(), zelk_get_bool_type(env))));
    }
    const std::vector<std::string> before = listed(env);
    // The model's cost is the weight its model violates (the tie holds),
    // and the least one when minimised.
    auto check_model = [&](const std::string& step) {
      const int ta = zelk_term_is_true(env, zelk_get_model_value(env, a));
      const int tb = zelk_term_is_true(env, zelk_get_model_value(env, b));
      ASSERT_FALSE(ta == 1 && tb == 1) << where << step;
      const long violated = (ta == 1 ? 0 : 2) + (tb == 1 ? 0 : 3);
      EXPECT_EQ(text(zelk_get_model_value(env, cost)), std::to_string(violated)) << where << step;
      if (c.objective) {
        EXPECT_EQ(violated, 2) << where << step;
        EXPECT_EQ(text(zelk_objective_value_term(env, o, ZELK_OPTIMUM, zelk_term{}, zelk_term{})),
                  "2")
            << where << step;
      }
    };
    ASSERT_EQ(zelk_solve(env), ZELK_SAT) << where << " " << zelk_last_error_message(env);
    check_model(" first check");
    EXPECT_EQ(zelk_num_backtrack_points(env), static_cast<size_t>(c.pushes)) << where;
    EXPECT_EQ(listed(env), before) << where;
    check_model(" after the queries");
    int depth = c.pushes;
    if (depth == 0) {
      // Nothing of the caller's to pop: refused, and nothing changes.
      EXPECT_EQ(zelk_pop_backtrack_point(env), -1) << where;
      EXPECT_EQ(zelk_last_error_message(env), refused) << where;
      EXPECT_EQ(zelk_num_backtrack_points(env), 0u) << where;
      check_model(" after the refused pop");
    } else {
      ASSERT_EQ(zelk_pop_backtrack_point(env), 0) << where << " " << zelk_last_error_message(env);
      --depth;
      EXPECT_EQ(zelk_num_backtrack_points(env), static_cast<size_t>(depth)) << where;
    }
    // A check again gives the same optimum at the same depth.
    ASSERT_EQ(zelk_solve(env), ZELK_SAT) << where << " " << zelk_last_error_message(env);
    check_model(" second check");
    EXPECT_EQ(zelk_num_backtrack_points(env), static_cast<size_t>(depth)) << where;
    for (; depth > 0; --depth) ASSERT_EQ(zelk_pop_backtrack_point(env), 0) << where;
    EXPECT_EQ(zelk_pop_backtrack_point(env), -1) << where;
    EXPECT_EQ(zelk_last_error_message(env), refused) << where;
    ASSERT_EQ(zelk_solve(env), ZELK_SAT) << where << " " << zelk_last_error_message(env);
    check_model(" last check");
    if (c.objective) zelk_destroy_objective(env, o);
    zelk_destroy_env(env);
  }
}

// A Pareto walk over two soft groups keeps its own point above the
// manager's: between the walk's checks the caller still sees only its own.
TEST(CapiSoft, AParetoWalkOverSoftGroupsShowsTheCallerItsOwnDepth) {
  for (const char* engine : {"lex", "gia"}) {
    for (int pushes : {0, 1}) {
      const std::string where = std::string(engine) + " " + std::to_string(pushes);
      zelk_config cfg = zelk_create_config();
      zelk_set_option(cfg, "model_generation", "true");
      zelk_set_option(cfg, "opt.priority", "par");
      zelk_set_option(cfg, "opt.par.engine", engine);
      zelk_env env = zelk_create_opt_env(cfg);
      zelk_destroy_config(cfg);
      zelk_term a = zelk_make_constant(env, zelk_declare_function(env, "a", zelk_get_bool_type(env)));
      zelk_term b = zelk_make_constant(env, zelk_declare_function(env, "b", zelk_get_bool_type(env)));
      zelk_term not_a = zelk_make_not(env, a);
      zelk_assert_formula(env, zelk_make_or(env, not_a, zelk_make_not(env, b)));
      ASSERT_EQ(zelk_assert_soft_formula(env, a, zelk_make_number(env, "2"), "ca"), 0);
      ASSERT_EQ(zelk_assert_soft_formula(env, b, zelk_make_number(env, "3"), "cb"), 0);
      zelk_term ca = zelk_make_constant(env, zelk_find_decl(env, "ca"));
      zelk_term cb = zelk_make_constant(env, zelk_find_decl(env, "cb"));
      zelk_objective oa = zelk_make_minimize(env, ca);
      ASSERT_EQ(zelk_assert_objective(env, oa), 0);
      zelk_objective ob = zelk_make_minimize(env, cb);
      ASSERT_EQ(zelk_assert_objective(env, ob), 0);
      for (int i = 0; i < pushes; ++i) {
        ASSERT_EQ(zelk_push_backtrack_point(env), 0);
        zelk_assert_formula(
            env, zelk_make_constant(env, zelk_declare_function(env, "level", zelk_get_bool_type(env))));
      }
      const std::vector<std::string> before = listed(env);
      std::vector<std::string> points;
      for (int step = 0; step < 4; ++step) {
        const zelk_result r = zelk_solve(env);
        EXPECT_EQ(zelk_num_backtrack_points(env), static_cast<size_t>(pushes)) << where;
        EXPECT_EQ(listed(env), before) << where;
        if (r != ZELK_SAT) {
          EXPECT_EQ(r, ZELK_UNSAT) << where << " " << zelk_last_error_message(env);
          break;
        }
        const std::string va = text(zelk_get_model_value(env, ca));
        const std::string vb = text(zelk_get_model_value(env, cb));
        EXPECT_EQ(va, zelk_term_is_true(env, zelk_get_model_value(env, a)) == 1 ? "0" : "2")
            << where;
        EXPECT_EQ(vb, zelk_term_is_true(env, zelk_get_model_value(env, b)) == 1 ? "0" : "3")
            << where;
        points.push_back(va + "," + vb);
      }
      std::sort(points.begin(), points.end());
      EXPECT_EQ(points, (std::vector<std::string>{"0,3", "2,0"})) << where;
      if (pushes == 0) {
        EXPECT_EQ(zelk_pop_backtrack_point(env), -1) << where;
        EXPECT_EQ(std::string(zelk_last_error_message(env)), "no backtrack points to pop") << where;
      } else {
        EXPECT_EQ(zelk_pop_backtrack_point(env), 0) << where << " " << zelk_last_error_message(env);
      }
      EXPECT_EQ(zelk_num_backtrack_points(env), 0u) << where;
      zelk_destroy_objective(env, oa);
      zelk_destroy_objective(env, ob);
      zelk_destroy_env(env);
    }
  }
}

// A collection rebuilds the environment over its assertion stack: the
// manager's private point leaves first, so the caller's depth and formulas
// are what they were.
TEST(CapiSoft, ACollectionAfterASoftCheckKeepsTheCallersDepth) {
  for (const char* encoding : {"la", "car"}) {
    for (int pushes : {0, 1}) {
      const std::string where = std::string(encoding) + " " + std::to_string(pushes);
      zelk_env env = make_env(true, encoding);
      zelk_term a = zelk_make_constant(env, zelk_declare_function(env, "a", zelk_get_bool_type(env)));
      zelk_assert_formula(env, zelk_make_not(env, a));
      for (int i = 0; i < pushes; ++i) ASSERT_EQ(zelk_push_backtrack_point(env), 0);
      ASSERT_EQ(zelk_assert_soft_formula(env, a, zelk_make_number(env, "2"), "cost"), 0);
      const std::vector<std::string> before = listed(env);
      ASSERT_EQ(zelk_solve(env), ZELK_SAT) << where;
      capi_test::expect_model_satisfies_assertions(env);
      ASSERT_EQ(zelk_gc_env(env, &a, 1), 0) << where << " " << zelk_last_error_message(env);
      EXPECT_EQ(zelk_num_backtrack_points(env), static_cast<size_t>(pushes)) << where;
      EXPECT_EQ(listed(env), before) << where;
      EXPECT_EQ(zelk_pop_backtrack_point(env), pushes == 0 ? -1 : 0) << where;
      EXPECT_EQ(zelk_num_backtrack_points(env), 0u) << where;
      EXPECT_EQ(zelk_solve(env), ZELK_SAT) << where << " " << zelk_last_error_message(env);
      capi_test::expect_model_satisfies_assertions(env);
      zelk_destroy_env(env);
    }
  }
}

// A collection keeps the objectives and the soft-formula groups, as a
// recovery after an interrupted check does, and every term they hold: the
// assertions list without a crash, a check again finds the same optima,
// and a pop still takes a soft formula away with its point.
TEST(CapiSoft, ACollectionKeepsObjectivesAndSoftGroups) {
  struct Case {
    const char* encoding;
    int objectives;  // 0 none, 1 the group's id, 2 the id and max x
    int pushes;
  };
  std::vector<Case> cases;
  for (const char* encoding : {"la", "seq", "car", "maxres", "ext"}) {
    for (int objectives : {0, 1, 2}) {
      for (int pushes : {0, 1}) cases.push_back({encoding, objectives, pushes});
    }
  }
  for (const Case& c : cases) {
    const std::string where = std::string(c.encoding) + " objectives " +
                              std::to_string(c.objectives) + " pushes " + std::to_string(c.pushes);
    zelk_env env = make_env(true, c.encoding);
    testmaxsat::TestMaxSat maxsat;
    zelk_ext_maxsat_engine engine = zelk_create_ext_maxsat_engine(maxsat.callbacks());
    if (std::string(c.encoding) == "ext") {
      ASSERT_EQ(zelk_set_ext_maxsat_engine(env, engine), 0) << zelk_last_error_message(env);
    }
    zelk_term a = zelk_make_constant(env, zelk_declare_function(env, "a", zelk_get_bool_type(env)));
    zelk_term b = zelk_make_constant(env, zelk_declare_function(env, "b", zelk_get_bool_type(env)));
    zelk_term x =
        zelk_make_constant(env, zelk_declare_function(env, "x", zelk_get_integer_type(env)));
    zelk_term not_a = zelk_make_not(env, a);
    zelk_assert_formula(env, zelk_make_or(env, not_a, zelk_make_not(env, b)));
    zelk_assert_formula(env, zelk_make_leq(env, x, zelk_make_number(env, "3")));
    ASSERT_EQ(zelk_assert_soft_formula(env, a, zelk_make_number(env, "2"), "cost"), 0) << where;
    zelk_term cost = zelk_make_constant(env, zelk_find_decl(env, "cost"));
    std::vector<zelk_objective> objs;
    if (c.objectives >= 1) objs.push_back(zelk_make_minimize(env, cost));
    if (c.objectives >= 2) objs.push_back(zelk_make_maximize(env, x));
    for (zelk_objective o : objs) ASSERT_EQ(zelk_assert_objective(env, o), 0) << where;
    for (int i = 0; i < c.pushes; ++i) ASSERT_EQ(zelk_push_backtrack_point(env), 0) << where;
    // Under the caller's point when there is one: its pop takes b's weight
    // away, and the least cost drops from 2 to 0.
    ASSERT_EQ(zelk_assert_soft_formula(env, b, zelk_make_number(env, "3"), "cost"), 0) << where;
    const std::vector<std::string> before = listed(env);
    // The model attains its cost; when minimised, the least one.
    auto check = [&](const std::string& step, long least) {
      ASSERT_EQ(zelk_solve(env), ZELK_SAT) << where << step << " " << zelk_last_error_message(env);
      const int ta = zelk_term_is_true(env, zelk_get_model_value(env, a));
      const int tb = zelk_term_is_true(env, zelk_get_model_value(env, b));
      ASSERT_FALSE(ta == 1 && tb == 1) << where << step;
      const bool b_counts = c.pushes == 0 || step != " after the pop";
      const long violated = (ta == 1 ? 0 : 2) + (tb == 1 || !b_counts ? 0 : 3);
      EXPECT_EQ(text(zelk_get_model_value(env, cost)), std::to_string(violated)) << where << step;
      if (objs.empty()) return;
      EXPECT_EQ(violated, least) << where << step;
      EXPECT_EQ(zelk_objective_result(env, objs[0]), 3) << where << step;
      EXPECT_EQ(text(zelk_objective_value_term(env, objs[0], ZELK_OPTIMUM, zelk_term{},
                                               zelk_term{})),
                std::to_string(least))
          << where << step;
      if (objs.size() == 2) {
        EXPECT_EQ(text(zelk_objective_value_term(env, objs[1], ZELK_OPTIMUM, zelk_term{},
                                                 zelk_term{})),
                  "3")
            << where << step;
      }
    };
    check(" first check", 2);
    // Nothing kept by the caller: the roots are the assertions and what the
    // objectives and groups hold.
    ASSERT_EQ(zelk_gc_env(env, nullptr, 0), 0) << where << " " << zelk_last_error_message(env);
    EXPECT_EQ(zelk_num_backtrack_points(env), static_cast<size_t>(c.pushes)) << where;
    EXPECT_EQ(listed(env), before) << where;
    if (!objs.empty()) {
      // The objective's result stays; its model's terms went with the
      // collection, which a query of the model says.
      EXPECT_EQ(zelk_objective_result(env, objs[0]), 3) << where;
      EXPECT_EQ(zelk_load_objective_model(env, objs[0]), 0) << where;
      EXPECT_TRUE(ZELK_ERROR_TERM(zelk_get_model_value(env, cost))) << where;
      EXPECT_EQ(std::string(zelk_last_error_message(env)),
                "model no longer available: its terms were collected")
          << where;
    }
    check(" after the collection", 2);
    EXPECT_EQ(listed(env), before) << where;
    if (c.pushes == 1) {
      ASSERT_EQ(zelk_pop_backtrack_point(env), 0) << where << " " << zelk_last_error_message(env);
      check(" after the pop", 0);
    } else {
      EXPECT_EQ(zelk_pop_backtrack_point(env), -1) << where;
    }
    EXPECT_EQ(zelk_num_backtrack_points(env), 0u) << where;
    for (zelk_objective o : objs) zelk_destroy_objective(env, o);
    zelk_destroy_env(env);
    zelk_destroy_ext_maxsat_engine(engine);
  }
}

// The model of an optimising environment lists the caller's symbols only:
// an objective's cost constant, the counters of the soft formulas' sums and
// the function of a remainder by zero are the solver's own, under every
// sum encoding and priority.
TEST(CapiSoft, TheModelListsOnlyTheCallersSymbols) {
  for (const char* encoding : {"la", "seq", "car"}) {
    for (const char* priority : {"box", "lex"}) {
      SCOPED_TRACE(std::string(encoding) + " " + priority);
      zelk_config cfg = zelk_create_config();
      zelk_set_option(cfg, "model_generation", "true");
      zelk_set_option(cfg, "opt.asoft.encoding", encoding);
      zelk_set_option(cfg, "opt.priority", priority);
      zelk_env env = zelk_create_opt_env(cfg);
      zelk_destroy_config(cfg);
      const zelk_term hard = zelk_from_smtlib2(
          env, "(declare-fun x () Int)(declare-fun y () Int)(declare-fun b () Bool)"
               "(assert (and (<= 0 x) (<= x 5) (= (mod x y) 1)))");
      ASSERT_FALSE(ZELK_ERROR_TERM(hard)) << zelk_last_error_message(env);
      ASSERT_EQ(zelk_assert_formula(env, hard), 0);
      ASSERT_EQ(zelk_assert_soft_formula(env, zelk_from_string(env, "b"), zelk_make_number(env, "2"), "g"), 0);
      ASSERT_EQ(zelk_assert_soft_formula(env, zelk_from_string(env, "(<= x 1)"), zelk_make_number(env, "3"), "g"), 0);
      zelk_objective ox = zelk_make_maximize(env, zelk_from_string(env, "x"));
      zelk_objective og = zelk_make_minimize(env, zelk_from_string(env, "g"));
      ASSERT_EQ(zelk_assert_objective(env, ox), 0);
      ASSERT_EQ(zelk_assert_objective(env, og), 0);
      ASSERT_EQ(zelk_solve(env), ZELK_SAT) << zelk_last_error_message(env);
      std::vector<std::string> names;
      zelk_model_iterator it = zelk_create_model_iterator(env);
      ASSERT_FALSE(ZELK_ERROR_MODEL_ITERATOR(it)) << zelk_last_error_message(env);
      zelk_term k, v;
      while (zelk_model_iterator_has_next(it) && zelk_model_iterator_next(it, &k, &v) == 0) {
        char* name = zelk_decl_get_name(zelk_term_get_decl(k));
        names.push_back(name);
        zelk_free(name);
      }
      zelk_destroy_model_iterator(it);
      std::sort(names.begin(), names.end());
      // g is the caller's: it named the group.
      EXPECT_EQ(names, (std::vector<std::string>{"b", "g", "x", "y"}));
      zelk_destroy_objective(env, ox);
      zelk_destroy_objective(env, og);
      zelk_destroy_env(env);
    }
  }
}

// A group whose soft formulas were all dropped (true, or of weight zero)
// has an empty sum from the start; its id lives as long as the level it was
// made at, so that an objective over it outlives the pops of deeper levels,
// also of a level that gave the group soft formulas of its own (the id was
// released at such a pop, and the next check read the objective's freed
// term).
TEST(CapiSoft, AGroupMadeAtALevelOutlivesThePopsAboveIt) {
  struct Case {
    const char* what;
    const char* first;   // the group's first soft formula, dropped
    const char* weight;
    bool more_above;     // a soft formula of the group under the popped level
  };
  const Case cases[] = {{"true", "true", "2", false},
                        {"weight zero", "(<= x 1)", "0", false},
                        {"true, then a formula above", "true", "2", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zelk_config cfg = zelk_create_config();
    zelk_set_option(cfg, "model_generation", "true");
    zelk_env env = zelk_create_opt_env(cfg);
    zelk_destroy_config(cfg);
    ASSERT_EQ(zelk_assert_formula(env, zelk_from_smtlib2(env, "(declare-fun x () Int)(assert (<= 3 x))")), 0);
    ASSERT_EQ(zelk_assert_soft_formula(env, zelk_from_string(env, c.first), zelk_make_number(env, c.weight), "g"), 0);
    zelk_objective o = zelk_make_minimize(env, zelk_from_string(env, "g"));
    ASSERT_EQ(zelk_assert_objective(env, o), 0);
    ASSERT_EQ(zelk_push_backtrack_point(env), 0);
    if (c.more_above) {
      ASSERT_EQ(zelk_assert_soft_formula(env, zelk_from_string(env, "(<= x 1)"), zelk_make_number(env, "3"), "g"), 0);
      ASSERT_EQ(zelk_solve(env), ZELK_SAT) << zelk_last_error_message(env);
      EXPECT_EQ(term_text(zelk_objective_value_term(env, o, ZELK_OPTIMUM, zelk_term{}, zelk_term{})), "3");
    }
    ASSERT_EQ(zelk_pop_backtrack_point(env), 0);
    ASSERT_EQ(zelk_solve(env), ZELK_SAT) << zelk_last_error_message(env);
    EXPECT_EQ(zelk_objective_result(env, o), 3);
    EXPECT_EQ(term_text(zelk_objective_value_term(env, o, ZELK_OPTIMUM, zelk_term{}, zelk_term{})), "0");
    zelk_destroy_objective(env, o);
    zelk_destroy_env(env);
  }
}

}  // namespace capi_soft

namespace capi_soft {

// One step of a lexicographic problem, in the order the caller makes it.
struct Step {
  enum Kind { hard, soft, minimise, maximise } kind;
  const char* text;
  const char* weight;  // soft steps only; their group is "s1"
};

// The engines must agree on a soft group's optimum whatever the core
// technique: MaxRes draws its cores from its own checks, so a technique
// whose cores the caller reads another way (a caller's extractor, labels)
// must not leave it without one.
TEST(CapiSoft, EveryMaxSmtEngineGivesTheSameOptimaUnderEveryCoreTechnique) {
  struct Shape {
    const char* name;
    std::vector<const char*> bools, ints;
    std::vector<Step> steps;
    std::vector<const char*> optima;   // one per objective, in order
    std::vector<const char*> options;  // name, value pairs
  };
  // Three weighted clauses over x in 0..10 no value satisfies together, so
  // MaxRes must relax a core of more than one clause.
  auto weighted_clauses_then = [](Step::Kind goal) {
    return std::vector<Step>{{Step::hard, "(<= 0 x)", nullptr}, {Step::hard, "(<= x 10)", nullptr},
                             {Step::soft, "(>= x 7)", "3"},     {Step::soft, "(<= x 2)", "2"},
                             {Step::soft, "(= x 5)", "1"},      {goal, "s1", nullptr}};
  };
  const Shape shapes[] = {
      {"difference logic, a cost before the group",
       {"b0"},
       {"x0", "x1", "x2", "x3", "x4"},
       {{Step::hard, "(<= (- 20) x0)", nullptr},
        {Step::hard, "(<= x0 20)", nullptr},
        {Step::hard, "(<= x1 20)", nullptr},
        {Step::hard, "(<= x2 20)", nullptr},
        {Step::hard, "(<= (- 20) x3)", nullptr},
        {Step::hard, "(<= x3 20)", nullptr},
        {Step::hard, "(<= (- 20) x4)", nullptr},
        {Step::hard, "(<= x4 20)", nullptr},
        {Step::minimise, "(+ (* (- 2) x2) (* 3 x0) x3)", nullptr},
        {Step::soft, "(not (>= (- x2 x3) (- 3)))", "1"},
        {Step::hard, "(or (= (- x2 x1) (- 1)) (or b0 (= (- x3 x0) 2)))", nullptr},
        {Step::hard, "(not (<= (- x4 x2) 1))", nullptr},
        {Step::minimise, "s1", nullptr}},
       {"-116", "1"},
       {"theory.la.dl_enabled", "true", "theory.la.deduction_enabled", "true", "opt.asoft.encoding",
        "seq", "opt.lex.engine", "ite", "opt.strategy", "lin"}},
      {"weighted clauses a core relaxes, minimised",
       {},
       {"x"},
       weighted_clauses_then(Step::minimise),
       {"3"},
       {}},
      {"the same clauses maximised", {}, {"x"}, weighted_clauses_then(Step::maximise), {"6"}, {}},
  };
  for (const Shape& shape : shapes) {
    for (const char* core : {"0", "1", "2", "3"}) {
      for (const char* engine : {"omt", "maxres", "ext"}) {
        const std::string where =
            std::string(shape.name) + ", unsat_core_generation " + core + ", " + engine;
        zelk_config cfg = zelk_create_config();
        zelk_set_option(cfg, "model_generation", "true");
        for (std::size_t i = 0; i + 1 < shape.options.size(); i += 2) {
          zelk_set_option(cfg, shape.options[i], shape.options[i + 1]);
        }
        zelk_set_option(cfg, "opt.priority", "lex");
        zelk_set_option(cfg, "unsat_core_generation", core);
        zelk_set_option(cfg, "opt.maxsmt_engine", engine);
        zelk_env env = zelk_create_opt_env(cfg);
        zelk_destroy_config(cfg);
        testmaxsat::TestMaxSat maxsat;
        zelk_ext_maxsat_engine m = zelk_create_ext_maxsat_engine(maxsat.callbacks());
        if (std::string(engine) == "ext") {
          ASSERT_EQ(zelk_set_ext_maxsat_engine(env, m), 0);
        }
        for (const char* b : shape.bools) zelk_declare_function(env, b, zelk_get_bool_type(env));
        for (const char* x : shape.ints) zelk_declare_function(env, x, zelk_get_integer_type(env));
        std::vector<zelk_term> hard;
        std::vector<zelk_objective> objectives;
        std::vector<zelk_term> costs;
        for (const Step& s : shape.steps) {
          zelk_term t = zelk_from_string(env, s.text);
          ASSERT_FALSE(ZELK_ERROR_TERM(t)) << where << ": " << s.text;
          if (s.kind == Step::hard) {
            hard.push_back(t);
            ASSERT_EQ(zelk_assert_formula(env, t), 0) << where;
          } else if (s.kind == Step::soft) {
            ASSERT_EQ(zelk_assert_soft_formula(env, t, zelk_make_number(env, s.weight), "s1"), 0)
                << where;
          } else {
            zelk_objective o =
                s.kind == Step::minimise ? zelk_make_minimize(env, t) : zelk_make_maximize(env, t);
            ASSERT_EQ(zelk_assert_objective(env, o), 0) << where;
            objectives.push_back(o);
            costs.push_back(t);
          }
        }
        ASSERT_EQ(objectives.size(), shape.optima.size());
        const zelk_result r = zelk_solve(env);
        EXPECT_EQ(r, ZELK_SAT) << where << ": " << zelk_last_error_message(env);
        for (std::size_t i = 0; i < objectives.size() && r == ZELK_SAT; ++i) {
          EXPECT_EQ(text(zelk_objective_value_term(env, objectives[i], ZELK_OPTIMUM, zelk_term{},
                                                   zelk_term{})),
                    shape.optima[i])
              << where << ", objective " << i;
        }
        // The model attains every optimum at once and satisfies every hard
        // assertion.
        if (r == ZELK_SAT) {
          zelk_model model = zelk_get_model(env);
          ASSERT_FALSE(ZELK_ERROR_MODEL(model)) << where << ": " << zelk_last_error_message(env);
          for (std::size_t i = 0; i < costs.size(); ++i) {
            EXPECT_EQ(text(zelk_model_eval(model, costs[i])), shape.optima[i]) << where;
          }
          zelk_destroy_model(model);
          SCOPED_TRACE(where);
          capi_test::expect_model_satisfies(env, hard);
        }
        for (zelk_objective o : objectives) zelk_destroy_objective(env, o);
        zelk_destroy_env(env);
        zelk_destroy_ext_maxsat_engine(m);
      }
    }
  }
}

}  // namespace capi_soft
