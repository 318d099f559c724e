/*
 * Takes one input from raw bytes to a term, through a short solve and back through the printer.
 * Text cut by text_of goes to read_and_solve, take_print copies the printer's buffer into a
 * string, and check_same compares the reread term with the first. Failed checks call
 * ruvex_fuzz::finding, which aborts, so later lines rely on them having passed.
 */
#include "fuzz_solver_support.hpp"

#include <cstring>

#include "fuzz_support.hpp"

namespace zelk_fuzz {

namespace {

// Checks of the termination test before the solve stops: enough to settle
// small inputs, few enough to keep every input fast.
constexpr int kChecks = 64;

zelk_visit_status note_quantifier(zelk_env env, zelk_term t, int preorder, void* user_data) {
  if (preorder == 0 || zelk_term_is_quantifier(env, t) != 1) return ZELK_VISIT_CONTINUE;
  *static_cast<bool*>(user_data) = true;
  return ZELK_VISIT_STOP;
}

bool has_quantifier(zelk_env env, zelk_term t) {
  bool found = false;
  zelk_visit_term(env, t, note_quantifier, &found);
  return found;
}

int stop_after_checks(void* user_data) {
  int* left = static_cast<int*>(user_data);
  // The decrement comes before the comparison: from 64, the first 64 calls leave 63 down to 0 and
  // return 0, and the 65th leaves -1 and returns 1.
  return --*left < 0 ? 1 : 0;
}

}  // namespace

Env::Env() {
  zelk_config cfg = zelk_create_config();
  // read_and_solve asks for a model after a satisfiable result; the option goes into the
  // configuration before the environment is made from it.
  zelk_set_option(cfg, "model_generation", "true");
  env_ = zelk_create_env(cfg);
  zelk_destroy_config(cfg);
  if (ZELK_ERROR_ENV(env_)) ruvex_fuzz::finding("cannot make a solver environment", "");
}

Env::~Env() { zelk_destroy_env(env_); }

std::string text_of(const unsigned char* data, std::size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  // The bytes need not hold a NUL, so `size` bounds the search: three bytes without one are all
  // kept.
  return std::string(bytes, strnlen(bytes, size));
}

std::string error_of(zelk_env env) {
  const char* message = zelk_last_error_message(env);
  return message != nullptr ? message : "";
}

zelk_term read_and_solve(zelk_env env, const std::string& text,
                         zelk_term (*read)(zelk_env, const char*)) {
  const zelk_term t = read(env, text.c_str());
  if (ZELK_ERROR_TERM(t)) return t;
  int left = kChecks;
  zelk_set_termination_test(env, stop_after_checks, &left);
  if (zelk_assert_formula(env, t) != 0) return t;  // refused with a message: not a fault
  const zelk_result result = zelk_solve(env);
  if (result == ZELK_SAT) {
    zelk_model model = zelk_get_model(env);
    if (!ZELK_ERROR_MODEL(model)) {
      const zelk_term value = zelk_model_eval(model, t);
      // Only a value that is plainly false counts against the model; a failed evaluation or any
      // other value passes.
      if (!ZELK_ERROR_TERM(value) && zelk_term_is_false(env, value))
        ruvex_fuzz::finding("a model of the formula makes it false", "");
      zelk_destroy_model(model);
    }
  }
  zelk_set_termination_test(env, nullptr, nullptr);
  return t;
}

std::string take_print(zelk_env env, char* text, const char* what) {
  if (text == nullptr) ruvex_fuzz::finding(what, error_of(env).c_str());
  std::string out(text);
  zelk_free(text);
  return out;
}

void check_same(zelk_term t, zelk_term again, std::string_view read_text,
                std::string_view printed, zelk_env env) {
  if (ZELK_ERROR_TERM(again)) {
    const std::string detail = error_of(env) + "\n--- read ---\n" + std::string(read_text) +
                               "\n--- print ---\n" + std::string(printed);
    ruvex_fuzz::finding("the print of a term does not read back", detail.c_str());
  }
  // Ids are compared within one environment, so `again` must have been read into the one that
  // holds `t`.
  if (zelk_term_id(again) == zelk_term_id(t)) return;
  // Each reading of a quantifier binds fresh variables of fresh names, so a
  // quantified term reads back as another term: reading back is enough.
  if (has_quantifier(env, t)) return;
  const std::string detail =
      "--- read ---\n" + std::string(read_text) + "\n--- print ---\n" + std::string(printed);
  ruvex_fuzz::finding("the print of a term reads back as another term", detail.c_str());
}

}  // namespace zelk_fuzz
