// The C functions that read a PDDL domain file and a problem file, and that
// write a problem as PDDL 2.1.
//
// The two files are handed to the reader as two inputs of one text: nothing
// of the domain file runs into the problem file (a last comment without a
// line feed ends with its file), and error lines count on from the domain
// file into the problem file.
//
// The writer opens both files first, so an unwritable path is reported before
// any work, but writes them only once both texts are complete, and replaces
// the regular ones only once both are written (see OutputFile): a problem the
// writer refuses leaves existing files as they were and creates none.
#include <fstream>
#include <istream>
#include <memory>
#include <string>
#include <sstream>
#include <vector>

#include "planner/capi/capi_internal.hpp"
#include "planner/capi/capi_output_file.hpp"
#include "planner/foundation/environment.hpp"
#include "planner/languages/pddl21.hpp"
#include "planner/languages/pddl_reader.hpp"
#include "planner/model/problem_instance.hpp"

extern "C" {

ruvex_problem ruvex_parse_pddl(ruvex_env env, const char* domain_filename,
                               const char* problem_filename) {
  using ruvex::capi::guarded;
  using ruvex::capi::null_handle;
  using ruvex::capi::TO_CXX_PTR;
  return guarded(null_handle<ruvex_problem>(), [&]() -> ruvex_problem {
    ruvex::Environment& environment = TO_CXX_PTR(env, "env");
    ruvex::PddlParser parser(environment);
    std::vector<std::unique_ptr<std::ifstream>> files;
    std::vector<std::istream*> inputs;
    std::vector<std::string> names;
    if (domain_filename == nullptr) ruvex::capi::throw_null_argument("domain_filename");
    if (problem_filename == nullptr) ruvex::capi::throw_null_argument("problem_filename");
    for (const char* name : {domain_filename, problem_filename}) {
      auto file = std::make_unique<std::ifstream>(name);
      // The PDDL reader's own wording, through the planner's error (so with
      // its class name and a line break), unlike the ANML and plan readers.
      if (!file->is_open())
        throw ruvex::InvalidParameterError("Input file '") << name << "' does not exist!\n";
      file->unsetf(std::ios::skipws);
      inputs.push_back(file.get());
      names.emplace_back(name);
      files.push_back(std::move(file));
    }
    return ruvex::capi::make_handle<ruvex_problem>(parser.parse(inputs, names));
  });
}

int ruvex_dump_pddl(ruvex_problem problem, const char* domain_filename,
                    const char* problem_filename) {
  using ruvex::capi::guarded;
  using ruvex::capi::TO_CXX_PTR;
  return guarded(-1, [&]() -> int {
    if (domain_filename == nullptr) ruvex::capi::throw_null_argument("domain_filename");
    if (problem_filename == nullptr) ruvex::capi::throw_null_argument("problem_filename");
    ruvex::capi::OutputFile domain_file(domain_filename);
    if (!domain_file.is_open()) {
      ruvex_set_last_error_message(domain_file.refusal().c_str());
      return -1;
    }
    ruvex::capi::OutputFile problem_file(problem_filename);
    if (!problem_file.is_open()) {
      ruvex_set_last_error_message(problem_file.refusal().c_str());
      return -1;
    }
    // The second text would replace the first.
    if (domain_file.same_target(problem_file)) {
      throw ruvex::InvalidParameterError("The domain file '")
          << domain_filename << "' and the problem file '" << problem_filename
          << "' are the same file";
    }
    ruvex::PddlPrinter printer(TO_CXX_PTR(problem, "problem"), "pddldomain", "pddlproblem");
    std::ostringstream domain_text;
    printer.print_domain(domain_text);
    std::ostringstream problem_text;
    printer.print_problem(problem_text);
    domain_file.write(domain_text.str());
    problem_file.write(problem_text.str());
    domain_file.commit();
    problem_file.commit();
    return 0;
  });
}

char* ruvex_problem_get_pddl(ruvex_problem p) {
  using ruvex::capi::guarded;
  using ruvex::capi::TO_CXX_PTR;
  return guarded(static_cast<char*>(nullptr), [&]() -> char* {
    ruvex::PddlPrinter printer(TO_CXX_PTR(p, "p"), "pddldomain", "pddlproblem");
    std::ostringstream out;
    out << "Domain:\n";
    printer.print_domain(out);
    out << "\nProblem:\n";
    printer.print_problem(out);
    out << "\n";
    return ruvex::capi::copy_to_c(out.str());
  });
}

}  // extern "C"
