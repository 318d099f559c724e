// The solver's SMT-LIB v1 benchmark reader on any bytes (up to the first
// NUL): a benchmark that reads is solved briefly, its formula printed as a
// benchmark and the print read back into a fresh environment (the v1 reader
// declares the sorts and names a benchmark lists, which the first
// environment already has), and so on once more.
#include "fuzz_solver_support.hpp"

#include "fuzz_support.hpp"

namespace {

// Reads a print into its own fresh environment; a print that does not read
// is the finding `what`, with the environment's message and the print.
zelk_term read_back(zelk_env env, const std::string& printed, const char* what) {
  const zelk_term t = zelk_from_smtlib1(env, printed.c_str());
  if (ZELK_ERROR_TERM(t)) {
    const std::string detail = zelk_fuzz::error_of(env) + "\n--- print ---\n" + printed;
    ruvex_fuzz::finding(what, detail.c_str());
  }
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string text = zelk_fuzz::text_of(data, size);
  const zelk_fuzz::Env env;
  const zelk_term t = zelk_fuzz::read_and_solve(env, text, zelk_from_smtlib1);
  if (ZELK_ERROR_TERM(t)) return 0;
  char* print = zelk_to_smtlib1(env, t);
  // Some formulas have no v1 form (floating point, quantified ones among
  // them): the writer refuses them with a message, which is not a fault.
  if (print == nullptr) return 0;
  const std::string printed = zelk_fuzz::take_print(env, print, "");
  const zelk_fuzz::Env fresh;
  const zelk_term again = read_back(fresh, printed, "the print of a benchmark does not read back");
  // The fresh environment numbers its terms apart, so the simplifier may
  // order operands otherwise and the texts differ; the print of what was
  // read back must read back in its turn.
  const std::string reprinted = zelk_fuzz::take_print(fresh, zelk_to_smtlib1(fresh, again),
                                                      "a benchmark read back cannot be printed");
  const zelk_fuzz::Env third;
  read_back(third, reprinted, "the print of a benchmark read back does not read back");
  return 0;
}
