// The C function that encodes a problem as an SMV model with an LTL
// property. An error anywhere, also after some of the model was written,
// gives the null text: the partial model is dropped.
#include <sstream>

#include "planner/capi/capi_internal.hpp"
#include "planner/languages/ltl_encoder.hpp"
#include "planner/model/problem_instance.hpp"

extern "C" {

char* ruvex_problem_get_ltl(ruvex_problem problem) {
  return ruvex::capi::guarded(static_cast<char*>(nullptr), [&]() -> char* {
    auto p = ruvex::capi::TO_CXX_PTR(problem, "p");
    ruvex::ltl::LtlEncoder encoder(p->environment(), p);
    std::ostringstream out;
    encoder.print_smv_planning_model(out);
    return ruvex::capi::copy_to_c(out.str());
  });
}

}  // extern "C"
