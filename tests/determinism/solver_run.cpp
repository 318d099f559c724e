// The solver's outputs on fixed SMT-LIB inputs, written to standard output,
// for the determinism check: compare_runs.cmake runs this program twice with
// different allocation patterns and compares the two outputs byte for byte.
//
// Every file named on the command line is read through the C interface under
// the logic of its set-logic command, with model generation on, once for each
// API call trace kind (SMT-LIB v2 with global declarations, C program, SMT-LIB
// v2 with scoped declarations). Each time the program writes the formula as
// the SMT-LIB v2 writer prints it, the answer, the model (the formula's own
// value, the model iterator's pairs, then the value of every uninterpreted constant and
// application of the formula in visit order), the search statistics and, once
// the environment is gone, the trace it wrote. A failure is written as its
// message: it must be the same in both runs too.
//
// Usage: solver_determinism_run <trace folder> <file>...
// The trace folder is made if missing; each trace is written there, read and
// removed again. The exit status is 1 when a model does not satisfy its
// formula. The second run pads the heap first (heap_pad.hpp).
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "heap_pad.hpp"
#include "lintova.h"

namespace {

bool models_wrong = false;

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The symbol after "(set-logic", or "" without one.
std::string logic_of(const std::string& text) {
  const std::size_t at = text.find("(set-logic");
  if (at == std::string::npos) return "";
  std::istringstream rest(text.substr(at + 10));
  std::string logic;
  rest >> logic;
  while (!logic.empty() && logic.back() == ')') logic.pop_back();
  return logic;
}

// Writes a text the solver allocated, then frees it.
void print_owned(const char* title, char* text, zelk_env env) {
  std::cout << "-- " << title << '\n';
  if (text == nullptr) {
    std::cout << "failed: " << zelk_last_error_message(env) << '\n';
    return;
  }
  std::cout << text << '\n';
  zelk_free(text);
}

std::string repr(zelk_term t) {
  if (ZELK_ERROR_TERM(t)) return "<error>";
  char* text = zelk_term_repr(t);
  std::string out = text != nullptr ? text : "<error>";
  zelk_free(text);
  return out;
}

// The uninterpreted constants and applications of a formula, each once, in
// the order the visit leaves them.
struct Reached {
  std::vector<zelk_term> terms;
};

zelk_visit_status collect(zelk_env env, zelk_term t, int preorder, void* user_data) {
  if (preorder == 0 && (zelk_term_is_constant(env, t) || zelk_term_is_uf(env, t)))
    static_cast<Reached*>(user_data)->terms.push_back(t);
  return ZELK_VISIT_CONTINUE;
}

void print_model(zelk_env env, zelk_term formula) {
  std::cout << "-- model\n";
  zelk_model_iterator it = zelk_create_model_iterator(env);
  if (ZELK_ERROR_MODEL_ITERATOR(it)) {
    std::cout << "failed: " << zelk_last_error_message(env) << '\n';
  } else {
    zelk_term t{};
    zelk_term v{};
    while (zelk_model_iterator_has_next(it) && zelk_model_iterator_next(it, &t, &v) == 0)
      std::cout << repr(t) << " = " << repr(v) << '\n';
    zelk_destroy_model_iterator(it);
  }
  std::cout << "-- values\n";
  Reached reached;
  if (zelk_visit_term(env, formula, collect, &reached) != 0) {
    std::cout << "failed: " << zelk_last_error_message(env) << '\n';
    return;
  }
  for (zelk_term t : reached.terms)
    std::cout << repr(t) << " = " << repr(zelk_get_model_value(env, t)) << '\n';
}

// One traced run on the script `text`; the trace goes to the file `trace`.
void run(const std::string& text, const std::string& trace, int trace_kind) {
  zelk_config config = zelk_create_default_config(logic_of(text).c_str());
  const std::string kind = std::to_string(trace_kind);
  const std::pair<const char*, std::string> options[] = {
      {"model_generation", "true"},
      {"debug.api_call_trace", kind},
      {"debug.api_call_trace_filename", trace},
      {"debug.api_call_trace_dump_config", "true"},
  };
  bool configured = !ZELK_ERROR_CONFIG(config);
  for (const auto& [name, value] : options)
    configured = configured && zelk_set_option(config, name, value.c_str()) == 0;
  if (!configured) {
    std::cout << "configuration refused\n";
    zelk_destroy_config(config);
    return;
  }
  zelk_env env = zelk_create_env(config);
  zelk_destroy_config(config);
  if (ZELK_ERROR_ENV(env)) {
    std::cout << "no environment\n";
    return;
  }
  const zelk_term formula = zelk_from_smtlib2(env, text.c_str());
  if (ZELK_ERROR_TERM(formula)) {
    std::cout << "reading failed: " << zelk_last_error_message(env) << '\n';
  } else {
    print_owned("formula", zelk_to_smtlib2(env, formula), env);
    std::cout << "-- answer\n";
    const zelk_result answer =
        zelk_assert_formula(env, formula) == 0 ? zelk_solve(env) : ZELK_UNKNOWN;
    if (answer == ZELK_SAT) {
      // A model that does not satisfy the formula fails the run (the exit
      // status), whatever the comparison says.
      const std::string value = repr(zelk_get_model_value(env, formula));
      if (value != "`true`") models_wrong = true;
      std::cout << "sat\nformula = " << value << '\n';
      print_model(env, formula);
    } else if (answer == ZELK_UNSAT) {
      std::cout << "unsat\n";
    } else {
      std::cout << "unknown: " << zelk_last_error_message(env) << '\n';
    }
    print_owned("statistics", zelk_get_search_stats(env), env);
  }
  // The trace is complete once the environment is gone.
  zelk_destroy_env(env);
  std::cout << "-- trace\n" << read_text(trace);
  std::remove(trace.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  determinism::pad_heap();
  if (argc < 2) {
    std::cerr << "usage: solver_determinism_run <trace folder> <file>...\n";
    return 2;
  }
  const std::string folder = argv[1];
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    std::cerr << "cannot make " << folder << ": " << std::strerror(errno) << '\n';
    return 1;
  }
  for (int i = 2; i < argc; ++i) {
    const std::string name = argv[i];
    // Paths differ between trees: the title names the file alone.
    std::cout << "== " << name.substr(name.find_last_of('/') + 1) << '\n';
    std::ifstream probe(name);
    if (!probe) {
      std::cout << "cannot read the file\n";
      continue;
    }
    const std::string text = read_text(name);
    for (int kind = 1; kind <= 3; ++kind) {
      std::cout << "=== trace kind " << kind << '\n';
      run(text, folder + "/trace-" + std::to_string(i) + "-" + std::to_string(kind), kind);
    }
    std::cout.flush();
  }
  if (models_wrong) std::cerr << "a model does not satisfy its formula\n";
  return models_wrong ? 1 : 0;
}
