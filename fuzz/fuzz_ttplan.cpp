// The plan reader on any bytes, against the bundled robots problem: it either
// reads a plan, whose print reads back, or reports an error.
#include <cstdlib>

#include "fuzz_support.hpp"

namespace {

// Read once: the problem every input is read against.
ruvex_problem robots() {
  static ruvex_problem problem = [] {
    ruvex_env env = ruvex_env_new();
    ruvex_problem p = ruvex_parse_anml(env, RUVEX_FUZZ_PLAN_PROBLEM);
    if (ruvex_problem_is_error(p))
      ruvex_fuzz::finding("the plan target's problem does not read",
                          ruvex_fuzz::last_error().c_str());
    // Exact times in the print, so that reading it back sees the same plan.
    ruvex_env_set_boolean_option(env, "rational-precision", 1);
    return p;
  }();
  return problem;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ruvex_problem problem = robots();
  const ruvex_fuzz::TempFile input({reinterpret_cast<const char*>(data), size});
  ruvex_reset_error_message();
  ruvex_ttplan plan = ruvex_parse_ttplan(problem, input.path());
  if (ruvex_ttplan_is_error(plan)) return 0;
  char* text = ruvex_ttplan_get_string(plan);
  if (text == nullptr)
    ruvex_fuzz::finding("a plan that read cannot be printed", ruvex_fuzz::last_error().c_str());
  const ruvex_fuzz::TempFile printed(text);
  ruvex_ttplan again = ruvex_parse_ttplan(problem, printed.path());
  if (ruvex_ttplan_is_error(again)) {
    std::string detail = ruvex_fuzz::last_error() + "\n--- print ---\n" + text;
    std::free(text);
    ruvex_fuzz::finding("the print of a plan does not read back", detail.c_str());
  }
  std::free(text);
  ruvex_ttplan_destroy(again);
  ruvex_ttplan_destroy(plan);
  return 0;
}
