// The solver's SMT-LIB v2 script reader on any bytes (up to the first NUL):
// a script that reads is solved briefly, its formula printed as a script
// and the print read back into the same environment, where it must give the
// very same term.
#include "fuzz_solver_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string text = zelk_fuzz::text_of(data, size);
  const zelk_fuzz::Env env;
  const zelk_term t = zelk_fuzz::read_and_solve(env, text, zelk_from_smtlib2);
  if (ZELK_ERROR_TERM(t)) return 0;
  // Definitions as define-fun: the form that also holds quantified formulas.
  const std::string printed = zelk_fuzz::take_print(
      env, zelk_to_smtlib2_ext(env, t, nullptr, 1), "a formula that read cannot be printed");
  zelk_fuzz::check_same(t, zelk_from_smtlib2(env, printed.c_str()), text, printed, env);
  return 0;
}
