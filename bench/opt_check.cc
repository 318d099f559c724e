// Optimises one generated objective family instance (bench/opt_families.py):
//   opt_check SECONDS FILE SORT GOAL
// FILE is an SMT-LIB v2 script of declarations and assertions whose
// objective is the constant `obj` of SORT (Int or Real), minimised or
// maximised by GOAL (min or max). Prints one line:
//   <answer> <seconds> <optimum> <strict> <linear steps> <binary steps> <values>
// where values are "name=value" pairs of the script's constants in the
// objective's own model, for the script to check outside the solver.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "lintova.h"
#include "optilintova.h"
#include "solver/opt/opt_search.hpp"

namespace {

using Clock = std::chrono::steady_clock;

struct Deadline {
  Clock::time_point end;
};

int past_deadline(void* data) { return Clock::now() >= static_cast<Deadline*>(data)->end ? 1 : 0; }

std::string repr(zelk_term t) {
  char* s = zelk_term_repr(t);
  std::string r = s != nullptr ? s : "?";
  zelk_free(s);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  const double limit = std::atof(argv[1]);
  std::ifstream in(argv[2]);
  std::stringstream text;
  text << in.rdbuf();
  zelk_config cfg = zelk_create_config();
  zelk_set_option(cfg, "model_generation", "true");
  zelk_env env = zelk_create_opt_env(cfg);
  zelk_destroy_config(cfg);
  const auto start = Clock::now();
  Deadline d{start + std::chrono::milliseconds(static_cast<long>(limit * 1000))};
  zelk_set_termination_test(env, past_deadline, &d);
  zelk_term script = zelk_from_smtlib2(env, text.str().c_str());
  if (ZELK_ERROR_TERM(script)) {
    std::printf("error 0 %s\n", zelk_last_error_message(env));
    return 1;
  }
  zelk_assert_formula(env, script);
  const bool is_int = std::string(argv[3]) == "Int";
  zelk_type sort = is_int ? zelk_get_integer_type(env) : zelk_get_rational_type(env);
  zelk_term obj = zelk_make_constant(env, zelk_declare_function(env, "obj", sort));
  const bool maximize = std::string(argv[4]) == "max";
  zelk_objective o = maximize ? zelk_make_maximize(env, obj) : zelk_make_minimize(env, obj);
  zelk_assert_objective(env, o);
  const zelk_result r = zelk_solve(env);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const char* answer = r == ZELK_SAT ? "sat" : r == ZELK_UNSAT ? "unsat" : "unknown";
  if (r != ZELK_SAT || zelk_objective_result(env, o) != 3) {
    std::printf("%s %.3f - - - -\n", r == ZELK_SAT ? "unknown" : answer, seconds);
    zelk_destroy_objective(env, o);
    zelk_destroy_env(env);
    return 0;
  }
  const auto* search = static_cast<const zelk::opt::OptSearch*>(o.impl);
  // A zero epsilon gives the rational part of a strict optimum (its
  // infimum or supremum); the model holds a value near it.
  zelk_term opt = zelk_objective_value_term(env, o, ZELK_OPTIMUM, zelk_term{}, zelk_make_number(env, "0"));
  std::printf("sat %.3f %s %d %llu %llu", seconds,
              zelk_objective_value_is_unbounded(env, o, ZELK_OPTIMUM) ? "unbounded" : repr(opt).c_str(),
              zelk_objective_value_get_epsilon(env, o, ZELK_OPTIMUM),
              static_cast<unsigned long long>(search->get_stats().get_lin_search_steps()),
              static_cast<unsigned long long>(search->get_stats().get_bin_search_steps()));
  // The finite representative of a strict optimum is the model's value.
  zelk_load_objective_model(env, o);
  zelk_model_iterator it = zelk_create_model_iterator(env);
  zelk_term t, v;
  while (zelk_model_iterator_has_next(it)) {
    zelk_model_iterator_next(it, &t, &v);
    std::printf(" %s=%s", repr(t).c_str(), repr(v).c_str());
  }
  zelk_destroy_model_iterator(it);
  std::printf("\n");
  zelk_destroy_objective(env, o);
  zelk_destroy_env(env);
  return 0;
}
