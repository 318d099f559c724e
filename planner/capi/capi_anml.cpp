// C functions that read and write ANML problem files.
//
// A dump never leaves a half-written target behind (see OutputFile).
#include <fstream>
#include <sstream>
#include <string>

#include "planner/capi/capi_internal.hpp"
#include "planner/capi/capi_output_file.hpp"
#include "planner/foundation/environment.hpp"
#include "planner/languages/anml_reader.hpp"
#include "planner/languages/parser_error.hpp"
#include "planner/model/anml_printer.hpp"
#include "planner/model/problem_instance.hpp"

namespace {

using ruvex::capi::guarded;
using ruvex::capi::null_handle;
using ruvex::capi::set_missing_file_error;
using ruvex::capi::TO_CXX_PTR;

bool declares_nothing(const ruvex::model::ProblemInstanceImpl& p) {
  return p.get_user_types().empty() && p.get_instances().empty() && p.get_fluents().empty() &&
         p.get_constants().empty() && p.get_actions().empty() && p.get_expressions().empty();
}

void require_file_name(const char* filename) {
  if (filename == nullptr) ruvex::capi::throw_null_argument("filename");
}

}  // namespace

extern "C" {

ruvex_problem ruvex_parse_anml(ruvex_env env, const char* filename) {
  return guarded(null_handle<ruvex_problem>(), [&]() -> ruvex_problem {
    ruvex::Environment& environment = TO_CXX_PTR(env, "env");
    ruvex::AnmlParser parser(environment);
    require_file_name(filename);
    std::ifstream in(filename);
    if (!in.is_open()) {
      set_missing_file_error(filename);
      return null_handle<ruvex_problem>();
    }
    in.unsetf(std::ios::skipws);
    auto problem = parser.parse(in);
    // An empty file (or a wrong path to some other file that reads as
    // nothing but comments) would plan "successfully" with the empty plan.
    if (declares_nothing(*problem))
      throw ruvex::ParserError("File '")
          << filename
          << "' declares nothing: it holds no type, instance, fluent, constant, action or "
             "expression";
    return ruvex::capi::make_handle<ruvex_problem>(problem);
  });
}

int ruvex_dump_anml(ruvex_problem p, const char* filename) {
  return guarded(-1, [&]() -> int {
    require_file_name(filename);
    ruvex::capi::OutputFile out(filename);
    if (!out.is_open()) {
      ruvex_set_last_error_message(out.refusal().c_str());
      return -1;
    }
    std::shared_ptr<ruvex::model::ProblemInstanceImpl> problem = TO_CXX_PTR(p, "problem");
    std::ostringstream text;
    ruvex::model::operator<<(text, problem);
    text << "\n";
    out.write(text.str());
    out.commit();
    return 0;
  });
}

}  // extern "C"
