// The C function that reads a PDDL domain file and a problem file.
//
// The two files are handed to the reader as two inputs of one text: nothing
// of the domain file runs into the problem file (a last comment without a
// line feed ends with its file), and error lines count within each file.
#include <fstream>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "planner/capi/capi_internal.hpp"
#include "planner/capi/environment.hpp"
#include "planner/languages/pddl_reader.hpp"
#include "planner/model/problem_instance.hpp"

extern "C" {

ruvex_problem ruvex_parse_pddl(ruvex_env env, const char* domain_filename,
                               const char* problem_filename) {
  using ruvex::capi::guarded;
  using ruvex::capi::null_handle;
  using ruvex::capi::TO_CXX_PTR;
  return guarded(null_handle<ruvex_problem>(), [&]() -> ruvex_problem {
    ruvex::Environment& environment = TO_CXX_PTR(env);
    ruvex::PddlParser parser(environment);
    std::vector<std::unique_ptr<std::ifstream>> files;
    std::vector<std::istream*> inputs;
    for (const char* name : {domain_filename, problem_filename}) {
      if (name == nullptr) throw ruvex::InvalidParameterError("A file name is required");
      auto file = std::make_unique<std::ifstream>(name);
      if (!file->is_open())
        throw ruvex::InvalidParameterError("Input file '") << name << "' does not exist!\n";
      file->unsetf(std::ios::skipws);
      inputs.push_back(file.get());
      files.push_back(std::move(file));
    }
    return ruvex::capi::make_handle<ruvex_problem>(parser.parse(inputs));
  });
}

}  // extern "C"
