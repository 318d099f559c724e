// The ANML reader on any bytes: it either reads a problem, whose print reads
// back, or reports an error; it never crashes, leaks or hangs.
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ruvex_fuzz::TempFile input({reinterpret_cast<const char*>(data), size});
  ruvex_env env = ruvex_env_new();
  ruvex_reset_error_message();
  ruvex_problem problem = ruvex_parse_anml(env, input.path());
  if (!ruvex_problem_is_error(problem)) {
    ruvex_fuzz::check_anml_round_trip(problem);
    ruvex_problem_destroy(problem);
  }
  ruvex_env_destroy(env);
  return 0;
}
