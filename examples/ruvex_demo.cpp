// The demo: reads the bundled classical delivery problem, solves it with the
// RUzidoz planner, prints the plan, and validates it against the problem by
// scheduling it into a time-triggered plan and replaying that.
//
// Usage: ruvex_demo <examples dir>
#include <cstdlib>
#include <iostream>
#include <string>

#include "ruvex.h"

namespace {

int fail(const char* what) {
  std::cerr << what << ": " << ruvex_get_last_error_message() << '\n';
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : "examples";
  const std::string path = dir + "/depots.anml";

  ruvex_env env = ruvex_env_new();
  ruvex_problem problem = ruvex_parse_anml(env, path.c_str());
  if (ruvex_problem_is_error(problem)) return fail("Reading the problem failed");
  std::cout << "Read " << path << '\n';

  ruvex_potplan plan = ruvex_do_ruzidoz_planning(problem);
  if (ruvex_potplan_is_error(plan)) {
    const char* message = ruvex_get_last_error_message();
    if (message != nullptr && *message != '\0') return fail("Planning failed");
    std::cout << "No plan exists\n";
    return 1;
  }
  char* text = ruvex_potplan_get_string(plan);
  std::cout << "Plan found by RUzidoz (" << ruvex_potplan_get_size(plan) << " steps):\n" << text;
  std::free(text);

  ruvex_ttplan schedule = ruvex_ttplan_from_potplan(plan);
  if (ruvex_ttplan_is_error(schedule)) return fail("Scheduling the plan failed");
  int valid = ruvex_ttplan_validate(problem, schedule);
  if (valid < 0) return fail("Validating the plan failed");
  std::cout << "The plan is " << (valid == 1 ? "valid" : "NOT valid") << '\n';

  ruvex_ttplan_destroy(schedule);
  ruvex_potplan_destroy(plan);
  ruvex_problem_destroy(problem);
  ruvex_env_destroy(env);
  return valid == 1 ? 0 : 1;
}
