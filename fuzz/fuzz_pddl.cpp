// The PDDL reader on any bytes: the input is the domain text, a NUL byte and
// the problem text (no NUL: the problem text is empty). A problem that reads
// is printed as ANML and the print read back.
#include <cstring>

#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t split = bytes.find('\0');
  const std::string_view domain = bytes.substr(0, split);
  const std::string_view problem_text =
      split == std::string_view::npos ? std::string_view() : bytes.substr(split + 1);
  const ruvex_fuzz::TempFile domain_file(domain);
  const ruvex_fuzz::TempFile problem_file(problem_text);
  ruvex_env env = ruvex_env_new();
  ruvex_reset_error_message();
  ruvex_problem problem = ruvex_parse_pddl(env, domain_file.path(), problem_file.path());
  if (!ruvex_problem_is_error(problem)) {
    ruvex_fuzz::check_anml_round_trip(problem);
    ruvex_problem_destroy(problem);
  }
  ruvex_env_destroy(env);
  return 0;
}
