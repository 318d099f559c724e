// One SMT-LIB v2 script decided through the C interface, for the family
// benchmark beside z3 and cvc5 (bench/lra_families.py). The script named by
// LRA_FILE is read into the environment's term manager, asserted and solved
// once; the answer, the model values of its real constants (for an exact
// check outside the solver) and the simplex's pivot count are printed:
//   result sat|unsat|unknown
//   model <name> <p/q>          (sat only, one line per constant)
//   pivots <n>
// Without LRA_FILE it decides a small built-in scheduling script.
#include <benchmark/benchmark.h>
#include <gmp.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lintova.h"
#include "solver/api/capi_internal.hpp"
#include "solver/api/environment.hpp"
#include "solver/la/la_solver_interface.hpp"
#include "solver/smtlib/smtlib2parser.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/theory/theory_manager.hpp"

namespace {

const char* const kBuiltinScript =
    "(set-logic QF_LRA)\n"
    "(declare-fun a () Real)(declare-fun b () Real)(declare-fun c () Real)\n"
    "(assert (<= 0.0 a))(assert (<= 0.0 b))(assert (<= 0.0 c))\n"
    "(assert (or (<= (+ a 3.0) b) (<= (+ b 2.0) a)))\n"
    "(assert (or (<= (+ a 3.0) c) (<= (+ c 4.0) a)))\n"
    "(assert (or (<= (+ b 2.0) c) (<= (+ c 4.0) b)))\n"
    "(assert (<= (+ a 3.0) 9.0))(assert (<= (+ b 2.0) 9.0))(assert (<= (+ c 4.0) 9.0))\n";

// The uninterpreted real constants of a formula, each once, in first-visit
// order.
void lra_constants(const zelk::TermManager& tm, const zelk::Term_* root,
                   std::vector<const zelk::Term_*>& out) {
  std::vector<const zelk::Term_*> stack{root};
  std::vector<bool> seen;
  while (!stack.empty()) {
    const zelk::Term_* t = stack.back();
    stack.pop_back();
    if (t->get_id() >= seen.size()) seen.resize(t->get_id() * 2 + 1, false);
    if (seen[t->get_id()]) continue;
    seen[t->get_id()] = true;
    if (tm.is_constant(t->get_symbol()) && zelk::TermManager::sort_of(t) == tm.real_type) {
      out.push_back(t);
    }
    for (std::size_t i = 0; i < t->get_arity(); ++i) stack.push_back(t->get_child(i));
  }
}

void BM_SolveFile(benchmark::State& state) {
  const char* path = std::getenv("LRA_FILE");
  std::string text = kBuiltinScript;
  if (path != nullptr) {
    std::ifstream in(path);
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
  }
  for (auto _ : state) {
    zelk_config cfg = zelk_create_config();
    zelk_set_option(cfg, "model_generation", "true");
    zelk_env env = zelk_create_env(cfg);
    zelk_destroy_config(cfg);
    zelk::capi::EnvRecord& record = zelk::capi::record_of(env);
    zelk::TermManager& tm = record.tm();
    zelk::SmtLib2Parser reader(&tm, false);
    std::istringstream in(text);
    const zelk::Term_* formula = reader.parse(in);
    zelk_assert_formula(env, zelk::capi::term_handle(formula));
    const zelk_result r = zelk_solve(env);
    std::printf("result %s\n", r == ZELK_SAT ? "sat" : r == ZELK_UNSAT ? "unsat" : "unknown");
    if (r == ZELK_UNKNOWN) std::printf("error %s\n", zelk_last_error_message(env));
    if (r == ZELK_SAT) {
      std::vector<const zelk::Term_*> constants;
      lra_constants(tm, formula, constants);
      mpq_t q;
      mpq_init(q);
      for (const zelk::Term_* c : constants) {
        zelk_term v = zelk_get_model_value(env, zelk::capi::term_handle(c));
        if (ZELK_ERROR_TERM(v) || zelk_term_to_number(env, v, q) != 0) {
          std::printf("model %s ?\n", c->get_symbol()->get_name());
          continue;
        }
        char* s = mpq_get_str(nullptr, 10, q);
        std::printf("model %s %s\n", c->get_symbol()->get_name(), s);
        void (*release)(void*, size_t);
        mp_get_memory_functions(nullptr, nullptr, &release);
        release(s, std::char_traits<char>::length(s) + 1);
      }
      mpq_clear(q);
    }
    zelk::TheoryManager* manager = record.environment->get_theory_manager();
    auto* la = manager != nullptr
                   ? static_cast<zelk::LaSolverInterface*>(manager->solver(zelk::TheoryManager::LA))
                   : nullptr;
    const int pivots = la != nullptr ? la->simplex().num_pivots() : 0;
    std::printf("pivots %d\n", pivots);
    state.counters["pivots"] = pivots;
    zelk_destroy_env(env);
  }
}

BENCHMARK(BM_SolveFile)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
