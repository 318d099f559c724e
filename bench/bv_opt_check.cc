// Optimises one generated instance of the bit-vector optimisation benchmark
// (bench/bv_opt_families.py) through optilintova.h:
//   bv_opt_check SECONDS FILE GOAL ENGINE [OPTION=VALUE ...]
// FILE is an SMT-LIB v2 script that declares the bit-vector constant `obj`;
// GOAL is min or max (unsigned), ENGINE a value of "opt.theory.bv.engine".
// Prints one line:
//   <answer> <seconds> <optimum> <better> <values>
// where <better> is what a fresh plain environment answers to the script
// with "obj better than the optimum" added (unsat when the optimum is
// proved), and <values> the "name=value" pairs of the optimum's model, for
// the script to check outside the solver.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "lintova.h"
#include "optilintova.h"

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

const char* answer_word(zelk_result r) {
  return r == ZELK_SAT ? "sat" : r == ZELK_UNSAT ? "unsat" : "unknown";
}

// "better than `opt`" in a fresh plain environment.
std::string check_better(const std::string& text, zelk_term opt_in_opt_env, bool maximize) {
  zelk_config cfg = zelk_create_config();
  zelk_env env = zelk_create_env(cfg);
  zelk_destroy_config(cfg);
  zelk_term script = zelk_from_smtlib2(env, text.c_str());
  std::string word = "error";
  if (!ZELK_ERROR_TERM(script)) {
    zelk_assert_formula(env, script);
    zelk_term obj = zelk_make_constant(env, zelk_find_decl(env, "obj"));
    // The optimum crosses as its text "value_width".
    const std::string v = repr(opt_in_opt_env);
    const std::size_t cut = v.find('_');
    const std::string width = cut == std::string::npos ? "0" : v.substr(cut + 1);
    zelk_term opt = zelk_make_bv_number(env, v.substr(0, cut).c_str(),
                                        std::strtoul(width.c_str(), nullptr, 10), 10);
    zelk_assert_formula(env, maximize ? zelk_make_bv_ult(env, opt, obj)
                                      : zelk_make_bv_ult(env, obj, opt));
    word = answer_word(zelk_solve(env));
  }
  zelk_destroy_env(env);
  return word;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  const double limit = std::atof(argv[1]);
  std::ifstream in(argv[2]);
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();
  const bool maximize = std::string(argv[3]) == "max";
  zelk_config cfg = zelk_create_config();
  zelk_set_option(cfg, "model_generation", "true");
  zelk_set_option(cfg, "opt.theory.bv.engine", argv[4]);
  // Further arguments name=value set options (for experiments by hand).
  for (int i = 5; i < argc; ++i) {
    const std::string a = argv[i];
    const std::size_t eq = a.find('=');
    if (eq != std::string::npos) {
      zelk_set_option(cfg, a.substr(0, eq).c_str(), a.substr(eq + 1).c_str());
    }
  }
  const auto start = Clock::now();
  Deadline d{start + std::chrono::milliseconds(static_cast<long>(limit * 1000))};
  zelk_env env = zelk_create_opt_env(cfg);
  zelk_destroy_config(cfg);
  zelk_set_termination_test(env, past_deadline, &d);
  zelk_term script = zelk_from_smtlib2(env, text.c_str());
  if (ZELK_ERROR_TERM(script)) {
    std::printf("error 0 %s\n", zelk_last_error_message(env));
    zelk_destroy_env(env);
    return 1;
  }
  zelk_assert_formula(env, script);
  zelk_term obj = zelk_make_constant(env, zelk_find_decl(env, "obj"));
  zelk_objective o = maximize ? zelk_make_maximize(env, obj) : zelk_make_minimize(env, obj);
  zelk_assert_objective(env, o);
  const zelk_result r = zelk_solve(env);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (r != ZELK_SAT || zelk_objective_result(env, o) != 3) {
    std::printf("%s %.3f - - -\n", r == ZELK_SAT ? "unknown" : answer_word(r), seconds);
  } else {
    zelk_term opt = zelk_objective_value_term(env, o, ZELK_OPTIMUM, zelk_term{}, zelk_term{});
    zelk_load_objective_model(env, o);
    std::printf("sat %.3f %s %s", seconds, repr(opt).c_str(),
                check_better(text, opt, maximize).c_str());
    zelk_model_iterator it = zelk_create_model_iterator(env);
    zelk_term t, v;
    while (zelk_model_iterator_has_next(it)) {
      zelk_model_iterator_next(it, &t, &v);
      std::printf(" %s=%s", repr(t).c_str(), repr(v).c_str());
    }
    zelk_destroy_model_iterator(it);
    std::printf("\n");
  }
  zelk_destroy_objective(env, o);
  zelk_destroy_env(env);
  return 0;
}
