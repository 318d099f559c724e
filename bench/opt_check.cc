// Optimises one generated instance of the optimisation benchmarks
// (bench/opt_families.py) through optilintova.h:
//   opt_check SECONDS FILE SORT GOAL
//   opt_check SECONDS FILE soft ENGINE [OPTION=VALUE ...]
//   opt_check SECONDS FILE lex|pareto|gia SORT GOAL,GOAL[,...] [OPTION=VALUE ...]
//   opt_check SECONDS FILE bv GOAL ENGINE [OPTION=VALUE ...]
// FILE is an SMT-LIB v2 script of declarations and assertions.
// - One objective: the constant `obj` of SORT (Int or Real), minimised or
//   maximised by GOAL (min or max). Prints one line:
//     <answer> <seconds> <optimum> <strict> <linear steps> <binary steps> <values>
// - Weighted soft formulas: after a line ";; soft" each line is a weight
//   and a formula; their group's cost is minimised with the sum encoding
//   ENGINE (la, seq, car) or by maximum resolution (maxres). Prints
//     <answer> <seconds> <cost> - - - <values>
// - Several objectives: obj0, obj1, ... with one GOAL each, optimised
//   lexicographically (one line as for soft formulas, the optimum a comma
//   list) or walked as a Pareto front by the lexicographic (pareto) or the
//   guided-improvement (gia) Pareto engine: one line per point
//     point <v0,v1,...> <values>
//   and then <answer> <seconds> <points>.
// - One unsigned bit-vector objective (bench/bv_opt_families.py): the
//   constant `obj` the script declares, under "opt.theory.bv.engine" ENGINE
//   and any further options. Prints
//     <answer> <seconds> <optimum> <better> <values>
//   where <better> is what a fresh plain environment answers to the script
//   with "obj better than the optimum" added (unsat when it is proved).
//   opt_check SECONDS terms [-o NAME=VALUE]... FILE...
// - Objectives written in the scripts (bench/opt_families.py mixed and
//   nonlinear): each FILE ends with lines ";; minimize TERM" or
//   ";; maximize TERM", optimised under the options given (priority,
//   engines, strategy), each file in a fresh environment with its own
//   deadline. Prints per file
//     @ FILE
//     objective <i> <kind> <value> <epsilon> <values>   (one per objective)
//     answer <answer> <seconds>
//   kind is finite, strict or unbounded (or none when the search did not
//   prove its optimum); value is the optimum, the limit of a strict one
//   or the sign of an infinite one; values are the objective's model. A
//   Pareto walk (opt.priority par) answers its first point and sat when
//   the next check ends the front.
// Values are "name=value" pairs of the script's constants in the model of
// the answer, for the script to check outside the solver.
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
#include "solver/objectives/opt_search.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using bench_check::Deadline;
using bench_check::past_deadline;
using bench_check::repr;

void print_model(zelk_env env) {
  zelk_model_iterator it = zelk_create_model_iterator(env);
  zelk_term t, v;
  while (zelk_model_iterator_has_next(it)) {
    zelk_model_iterator_next(it, &t, &v);
    std::printf(" %s=%s", repr(t).c_str(), repr(v).c_str());
  }
  zelk_destroy_model_iterator(it);
}

const char* answer_word(zelk_result r) {
  return r == ZELK_SAT ? "sat" : r == ZELK_UNSAT ? "unsat" : "unknown";
}

double since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, sep)) parts.push_back(part);
  return parts;
}

// The value of every objective at the environment's model, "v0,v1,...".
std::string values_of(zelk_env env, const std::vector<zelk_term>& terms) {
  std::string out;
  for (zelk_term t : terms) {
    if (!out.empty()) out.push_back(',');
    out.append(repr(zelk_get_model_value(env, t)));
  }
  return out;
}

// An optimising environment under `cfg` (destroyed here) with the
// deadline installed and `text` asserted; null when the text is refused.
zelk_env open_env(zelk_config cfg, const std::string& text, Deadline* deadline) {
  zelk_env env = zelk_create_opt_env(cfg);
  zelk_destroy_config(cfg);
  zelk_set_termination_test(env, past_deadline, deadline);
  zelk_term script = zelk_from_smtlib2(env, text.c_str());
  if (ZELK_ERROR_TERM(script)) {
    std::printf("error 0 %s\n", zelk_last_error_message(env));
    zelk_destroy_env(env);
    return zelk_env{};
  }
  zelk_assert_formula(env, script);
  return env;
}

// The soft formulas and the several-objective modes.
int run_multi(double limit, const std::string& text, const std::string& mode, int argc, char** argv) {
  zelk_config cfg = zelk_create_config();
  zelk_set_option(cfg, "model_generation", "true");
  const bool soft = mode == "soft";
  if (soft && std::string(argv[0]) == "maxres") {
    zelk_set_option(cfg, "opt.maxsmt_engine", "maxres");
    zelk_set_option(cfg, "unsat_core_generation", "1");
  } else if (soft) {
    zelk_set_option(cfg, "opt.asoft.encoding", argv[0]);
  } else {
    zelk_set_option(cfg, "opt.priority", mode == "lex" ? "lex" : "par");
    if (mode == "gia") zelk_set_option(cfg, "opt.par.engine", "gia");
  }
  // Further name=value arguments set options after the mode's own, so they
  // may override them (measuring option settings side by side).
  for (int i = soft ? 1 : 2; i < argc; ++i) {
    const std::string a = argv[i];
    const std::size_t eq = a.find('=');
    if (eq == std::string::npos ||
        zelk_set_option(cfg, a.substr(0, eq).c_str(), a.substr(eq + 1).c_str()) != 0) {
      std::printf("error 0 option %s refused\n", a.c_str());
      zelk_destroy_config(cfg);
      return 1;
    }
  }
  const auto start = Clock::now();
  Deadline d{start + std::chrono::milliseconds(static_cast<long>(limit * 1000))};
  const std::size_t mark = soft ? text.find("\n;; soft\n") : std::string::npos;
  zelk_env env = open_env(cfg, text.substr(0, mark), &d);
  if (env.impl == nullptr) return 1;
  std::vector<zelk_objective> objectives;
  std::vector<zelk_term> terms;
  if (soft) {
    std::stringstream lines(mark == std::string::npos ? "" : text.substr(mark + 9));
    std::string line;
    while (std::getline(lines, line)) {
      const std::size_t space = line.find(' ');
      if (space == std::string::npos) continue;
      zelk_term f = zelk_from_string(env, line.substr(space + 1).c_str());
      zelk_term w = zelk_make_number(env, line.substr(0, space).c_str());
      if (ZELK_ERROR_TERM(f) || zelk_assert_soft_formula(env, f, w, "cost") != 0) {
        std::printf("error 0 %s\n", zelk_last_error_message(env));
        return 1;
      }
    }
    terms.push_back(zelk_make_constant(env, zelk_find_decl(env, "cost")));
    objectives.push_back(zelk_make_minimize(env, terms.back()));
  } else {
    const bool is_int = std::string(argv[0]) == "Int";
    zelk_type sort = is_int ? zelk_get_integer_type(env) : zelk_get_rational_type(env);
    const std::vector<std::string> goals = split(argv[1], ',');
    for (std::size_t i = 0; i < goals.size(); ++i) {
      const std::string name = "obj" + std::to_string(i);
      terms.push_back(zelk_make_constant(env, zelk_declare_function(env, name.c_str(), sort)));
      objectives.push_back(goals[i] == "max" ? zelk_make_maximize(env, terms.back())
                                             : zelk_make_minimize(env, terms.back()));
    }
  }
  for (zelk_objective o : objectives) zelk_assert_objective(env, o);
  zelk_result r;
  if (mode == "pareto" || mode == "gia") {
    int points = 0;
    while ((r = zelk_solve(env)) == ZELK_SAT) {
      ++points;
      std::printf("point %s", values_of(env, terms).c_str());
      print_model(env);
      std::printf("\n");
    }
    // The end of the front is the walk's success.
    std::printf("%s %.3f %d\n", r == ZELK_UNSAT ? "sat" : "unknown", since(start), points);
  } else {
    r = zelk_solve(env);
    bool optimal = r == ZELK_SAT;
    for (zelk_objective o : objectives) optimal = optimal && zelk_objective_result(env, o) == 3;
    if (!optimal) {
      std::printf("%s %.3f - - - -\n", r == ZELK_SAT ? "unknown" : answer_word(r), since(start));
    } else {
      // The environment's model after a lexicographic check attains every
      // optimum; for one objective the objective's own model does.
      if (soft) zelk_load_objective_model(env, objectives[0]);
      std::printf("sat %.3f %s - - -", since(start), values_of(env, terms).c_str());
      print_model(env);
      std::printf("\n");
    }
  }
  for (zelk_objective o : objectives) zelk_destroy_objective(env, o);
  zelk_destroy_env(env);
  return 0;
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

// One unsigned bit-vector objective; argv holds GOAL, ENGINE and options.
int run_bv(double limit, const std::string& text, int argc, char** argv) {
  const bool maximize = std::string(argv[0]) == "max";
  zelk_config cfg = zelk_create_config();
  zelk_set_option(cfg, "model_generation", "true");
  zelk_set_option(cfg, "opt.theory.bv.engine", argv[1]);
  // Further arguments name=value set options (for experiments by hand).
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    const std::size_t eq = a.find('=');
    if (eq != std::string::npos) {
      zelk_set_option(cfg, a.substr(0, eq).c_str(), a.substr(eq + 1).c_str());
    }
  }
  const auto start = Clock::now();
  Deadline d{start + std::chrono::milliseconds(static_cast<long>(limit * 1000))};
  zelk_env env = open_env(cfg, text, &d);
  if (env.impl == nullptr) return 1;
  zelk_term obj = zelk_make_constant(env, zelk_find_decl(env, "obj"));
  zelk_objective o = maximize ? zelk_make_maximize(env, obj) : zelk_make_minimize(env, obj);
  zelk_assert_objective(env, o);
  const zelk_result r = zelk_solve(env);
  const double seconds = since(start);
  if (r != ZELK_SAT || zelk_objective_result(env, o) != 3) {
    std::printf("%s %.3f - - -\n", r == ZELK_SAT ? "unknown" : answer_word(r), seconds);
  } else {
    zelk_term opt = zelk_objective_value_term(env, o, ZELK_OPTIMUM, zelk_term{}, zelk_term{});
    zelk_load_objective_model(env, o);
    std::printf("sat %.3f %s %s", seconds, repr(opt).c_str(),
                check_better(text, opt, maximize).c_str());
    print_model(env);
    std::printf("\n");
  }
  zelk_destroy_objective(env, o);
  zelk_destroy_env(env);
  return 0;
}

// One script of the terms mode under `options`.
void run_terms_file(double limit, const std::string& path,
                    const std::vector<std::pair<std::string, std::string>>& options) {
  std::ifstream in(path);
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();
  std::printf("@ %s\n", path.c_str());
  zelk_config cfg = zelk_create_config();
  zelk_set_option(cfg, "model_generation", "true");
  bool pareto = false;
  for (const auto& [name, value] : options) {
    if (zelk_set_option(cfg, name.c_str(), value.c_str()) != 0) {
      std::printf("answer error 0 option %s refused\n", name.c_str());
      zelk_destroy_config(cfg);
      return;
    }
    pareto = pareto || (name == "opt.priority" && value == "par");
  }
  const auto start = Clock::now();
  Deadline d{start + std::chrono::milliseconds(static_cast<long>(limit * 1000))};
  zelk_env env = open_env(cfg, text, &d);
  if (env.impl == nullptr) return;
  std::vector<zelk_objective> objectives;
  std::stringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const bool min = line.rfind(";; minimize ", 0) == 0;
    if (!min && line.rfind(";; maximize ", 0) != 0) continue;
    zelk_term t = zelk_from_string(env, line.substr(12).c_str());
    if (ZELK_ERROR_TERM(t)) {
      std::printf("answer error 0 %s\n", zelk_last_error_message(env));
      zelk_destroy_env(env);
      return;
    }
    objectives.push_back(min ? zelk_make_minimize(env, t) : zelk_make_maximize(env, t));
    zelk_assert_objective(env, objectives.back());
  }
  const zelk_result r = zelk_solve(env);
  const double seconds = since(start);
  for (std::size_t i = 0; i < objectives.size(); ++i) {
    zelk_objective o = objectives[i];
    std::printf("objective %zu ", i);
    if (r != ZELK_SAT || zelk_objective_result(env, o) != 3) {
      std::printf("none - -\n");
      continue;
    }
    const int eps = zelk_objective_value_get_epsilon(env, o, ZELK_OPTIMUM);
    if (zelk_objective_value_is_unbounded(env, o, ZELK_OPTIMUM)) {
      std::printf("unbounded %s 0", zelk_objective_value_is_plus_inf(env, o, ZELK_OPTIMUM) ? "+" : "-");
    } else {
      // A zero epsilon gives the limit of a strict optimum.
      zelk_term v =
          zelk_objective_value_term(env, o, ZELK_OPTIMUM, zelk_term{}, zelk_make_number(env, "0"));
      std::printf("%s %s %d", eps != 0 ? "strict" : "finite", repr(v).c_str(), eps);
    }
    if (zelk_load_objective_model(env, o) == 0) print_model(env);
    std::printf("\n");
  }
  // The end of a Pareto front is the walk's success.
  const zelk_result after = pareto && r == ZELK_SAT ? zelk_solve(env) : r;
  const char* word = r == ZELK_SAT && pareto && after != ZELK_UNSAT ? "unknown" : answer_word(r);
  std::printf("answer %s %.3f\n", word, pareto ? since(start) : seconds);
  for (zelk_objective o : objectives) zelk_destroy_objective(env, o);
  zelk_destroy_env(env);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[2]) == "terms") {
    std::vector<std::pair<std::string, std::string>> options;
    for (int i = 3; i < argc; ++i) {
      const std::string a = argv[i];
      if (a == "-o" && i + 1 < argc) {
        const std::string o = argv[++i];
        const std::size_t eq = o.find('=');
        options.emplace_back(o.substr(0, eq), eq == std::string::npos ? "" : o.substr(eq + 1));
      } else {
        run_terms_file(std::atof(argv[1]), a, options);
      }
    }
    return 0;
  }
  if (argc < 5) return 2;
  const double limit = std::atof(argv[1]);
  std::ifstream in(argv[2]);
  std::stringstream text;
  text << in.rdbuf();
  const std::string mode = argv[3];
  if (mode == "bv") {
    if (argc < 6) return 2;
    return run_bv(limit, text.str(), argc - 4, argv + 4);
  }
  if (mode == "soft" || mode == "lex" || mode == "pareto" || mode == "gia") {
    if (mode != "soft" && argc < 6) return 2;
    return run_multi(std::atof(argv[1]), text.str(), mode, argc - 4, argv + 4);
  }
  zelk_config cfg = zelk_create_config();
  zelk_set_option(cfg, "model_generation", "true");
  const auto start = Clock::now();
  Deadline d{start + std::chrono::milliseconds(static_cast<long>(limit * 1000))};
  zelk_env env = open_env(cfg, text.str(), &d);
  if (env.impl == nullptr) return 1;
  const bool is_int = std::string(argv[3]) == "Int";
  zelk_type sort = is_int ? zelk_get_integer_type(env) : zelk_get_rational_type(env);
  zelk_term obj = zelk_make_constant(env, zelk_declare_function(env, "obj", sort));
  const bool maximize = std::string(argv[4]) == "max";
  zelk_objective o = maximize ? zelk_make_maximize(env, obj) : zelk_make_minimize(env, obj);
  zelk_assert_objective(env, o);
  const zelk_result r = zelk_solve(env);
  const double seconds = since(start);
  if (r != ZELK_SAT || zelk_objective_result(env, o) != 3) {
    std::printf("%s %.3f - - - -\n", r == ZELK_SAT ? "unknown" : answer_word(r), seconds);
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
  print_model(env);
  std::printf("\n");
  zelk_destroy_objective(env, o);
  zelk_destroy_env(env);
  return 0;
}
