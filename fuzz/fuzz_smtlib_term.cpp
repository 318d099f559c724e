// The solver's term text reader on any bytes (up to the first NUL), over a
// fixed set of declared names of every sort: a text that reads is solved
// briefly, its term printed alone and the print read back as a term text,
// which must give the very same term.
#include "fuzz_solver_support.hpp"

#include "fuzz_support.hpp"

namespace {

const char* kDeclarations =
    "(declare-fun p () Bool)(declare-fun q () Bool)"
    "(declare-fun x () Int)(declare-fun y () Int)"
    "(declare-fun r () Real)(declare-fun s () Real)"
    "(declare-fun a () (_ BitVec 8))(declare-fun b () (_ BitVec 8))"
    "(declare-fun h () (_ FloatingPoint 5 11))(declare-fun m () RoundingMode)"
    "(declare-fun v () (Array Int Int))"
    "(declare-sort U 0)(declare-fun u () U)(declare-fun f (U Int) U)"
    "(declare-fun g (Real) Bool)";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string text = zelk_fuzz::text_of(data, size);
  const zelk_fuzz::Env env;
  if (ZELK_ERROR_TERM(zelk_from_smtlib2(env, kDeclarations)))
    ruvex_fuzz::finding("the term target's declarations do not read",
                        zelk_fuzz::error_of(env).c_str());
  const zelk_term t = zelk_fuzz::read_and_solve(env, text, zelk_from_string);
  if (ZELK_ERROR_TERM(t)) return 0;
  const std::string printed = zelk_fuzz::take_print(env, zelk_to_smtlib2_term(env, t),
                                                    "a term that read cannot be printed");
  zelk_fuzz::check_same(t, zelk_from_string(env, printed.c_str()), text, printed, env);
  return 0;
}
