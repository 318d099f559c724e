// Optimises one generated floating-point objective (bench/fp_opt_families.py)
// through optilintova.h and checks the answer in fresh plain environments:
//   fp_opt_check SECONDS FILE GOAL ENGINE
// FILE is an SMT-LIB v2 script that declares the Float32 constant `obj`;
// GOAL is min or max, ENGINE one of "opt.theory.fp.engine" (omt, ofpbs,
// ofpbls). Prints one line:
//   <answer> <seconds> <optimum bits> <steps> <satisfiable steps> <attained> <better>
// attained: 1 when a fresh environment finds the script true under every
// value of the model with obj at the optimum; better: 0 when a fresh
// environment proves the script unsatisfiable with obj better than the
// optimum (for a NaN optimum: with obj not NaN), 1 when it is satisfiable
// (a wrong optimum), - when undecided.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "check_support.hpp"
#include "lintova.h"
#include "optilintova.h"
#include "solver/objectives/fp_opt_search.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using bench_check::Deadline;
using bench_check::past_deadline;
using bench_check::repr;

zelk_env open_env(bool optimising, const std::string& engine, const std::string& text,
                  Deadline* deadline) {
  zelk_config cfg = zelk_create_config();
  zelk_set_option(cfg, "model_generation", "true");
  if (optimising) zelk_set_option(cfg, "opt.theory.fp.engine", engine.c_str());
  zelk_env env = optimising ? zelk_create_opt_env(cfg) : zelk_create_env(cfg);
  zelk_destroy_config(cfg);
  zelk_set_termination_test(env, past_deadline, deadline);
  zelk_term script = zelk_from_smtlib2(env, text.c_str());
  if (ZELK_ERROR_TERM(script)) {
    std::printf("error 0 %s\n", zelk_last_error_message(env));
    std::exit(1);
  }
  zelk_assert_formula(env, script);
  return env;
}

zelk_term obj_of(zelk_env env) { return zelk_make_constant(env, zelk_find_decl(env, "obj")); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  const double limit = std::atof(argv[1]);
  std::ifstream in(argv[2]);
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();
  const bool maximize = std::string(argv[3]) == "max";
  const std::string engine = argv[4];
  const auto start = Clock::now();
  Deadline d{start + std::chrono::milliseconds(static_cast<long>(limit * 1000))};
  zelk_env env = open_env(true, engine, text, &d);
  zelk_term obj = obj_of(env);
  zelk_objective o = maximize ? zelk_make_maximize(env, obj) : zelk_make_minimize(env, obj);
  zelk_assert_objective(env, o);
  const zelk_result r = zelk_solve(env);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const auto* search = static_cast<const zelk::opt::FpOptSearch*>(o.impl);
  if (r != ZELK_SAT || zelk_objective_result(env, o) != 3) {
    std::printf("%s %.3f - - - - -\n", r == ZELK_UNSAT ? "unsat" : "unknown", seconds);
    return 0;
  }
  const bool nan = search->get_optimum().is_nan();
  const std::string bits = search->get_optimum().get_bits().to_str();
  // The model's values, as terms of the optimising environment's manager,
  // written back as SMT-LIB equalities for the fresh environments.
  zelk_load_objective_model(env, o);
  std::vector<std::pair<std::string, std::string>> values;
  zelk_model_iterator it = zelk_create_model_iterator(env);
  zelk_term t;
  zelk_term v;
  while (zelk_model_iterator_has_next(it)) {
    zelk_model_iterator_next(it, &t, &v);
    values.emplace_back(repr(t), repr(v));
  }
  zelk_destroy_model_iterator(it);
  const std::uint64_t steps = search->get_stats().get_search_steps();
  const std::uint64_t sat_steps = search->get_stats().get_sat_search_steps();
  zelk_destroy_objective(env, o);
  zelk_destroy_env(env);

  // Attained: the script with every model value and obj at the optimum.
  Deadline later{Clock::now() + std::chrono::milliseconds(static_cast<long>(limit * 1000))};
  zelk_env check = open_env(false, engine, text, &later);
  for (const auto& [name, value] : values) {
    zelk_term eq = zelk_from_string(check, ("(= " + name + " " + value + ")").c_str());
    if (!ZELK_ERROR_TERM(eq)) zelk_assert_formula(check, eq);
  }
  zelk_term best = zelk_make_fp_bits_number(check, bits.c_str(), 8, 23);
  zelk_assert_formula(check, zelk_make_equal(check, obj_of(check), best));
  const bool attained = zelk_solve(check) == ZELK_SAT;
  zelk_destroy_env(check);

  // Better: nothing beyond the optimum (nothing ordered beyond NaN).
  zelk_env better = open_env(false, engine, text, &later);
  zelk_term x = obj_of(better);
  zelk_term p = zelk_make_fp_bits_number(better, bits.c_str(), 8, 23);
  zelk_term cut = nan ? zelk_make_fp_leq(better, x, x)
                      : maximize ? zelk_make_fp_lt(better, p, x) : zelk_make_fp_lt(better, x, p);
  zelk_assert_formula(better, cut);
  const zelk_result b = zelk_solve(better);
  zelk_destroy_env(better);
  std::printf("sat %.3f %s %llu %llu %d %s\n", seconds, bits.c_str(),
              static_cast<unsigned long long>(steps), static_cast<unsigned long long>(sat_steps),
              attained ? 1 : 0, b == ZELK_UNSAT ? "0" : b == ZELK_SAT ? "1" : "-");
  return 0;
}
