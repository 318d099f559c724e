// The planner's outputs on fixed inputs, written to standard output, for the
// determinism check: compare_runs.cmake runs this program twice with
// different allocation patterns and compares the two outputs byte for byte.
//
// For every problem named on the command line it writes the problem's text
// as read (the ANML writer), the PDDL writer's text, the LTL writer's text
// when "ltl" follows, and the plan (with the search log) of each planner
// given for it. Failures are written as the
// error message: they must be the same in both runs too.
//
// Usage: planner_determinism_run [--demo <examples dir>]
//            [--anml <file> | --pddl <domain> <problem>] <planner>... ...
// Planners: ruzidoz-<heuristic> (hadd, hff, hmax, hlandmarks), iw,
// ftp-<heuristic> (the same ones); "weight=<w>" sets the search weight of the
// planners after it.
//
// The second run pads the heap first (heap_pad.hpp).
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "heap_pad.hpp"
#include "ruvex.h"

namespace {

void print_error(const char* what) {
  const char* message = ruvex_get_last_error_message();
  std::cout << what << " failed: " << (message != nullptr ? message : "") << '\n';
  ruvex_reset_error_message();
}

// Writes a text the library allocated, then frees it.
void print_text(const char* title, char* text) {
  std::cout << "-- " << title << '\n';
  if (text == nullptr) {
    print_error(title);
    return;
  }
  std::cout << text << '\n';
  std::free(text);
}

// A plan, or "no plan" for the null handle without a message. Both plan
// kinds go through here with their own three functions.
template <typename Plan>
void print_plan(const std::string& title, Plan plan, int (*is_error)(Plan),
                char* (*get_string)(Plan), int (*destroy)(Plan)) {
  std::cout << "-- " << title << '\n';
  if (is_error(plan)) {
    const char* message = ruvex_get_last_error_message();
    if (message != nullptr && *message != '\0') return print_error(title.c_str());
    std::cout << "no plan\n";
    return;
  }
  print_text("plan", get_string(plan));
  destroy(plan);
}

// A partial-order plan and its schedule (steps that start together in the
// plan's order).
void print_potplan(const std::string& title, ruvex_potplan plan) {
  if (!ruvex_potplan_is_error(plan)) {
    ruvex_ttplan schedule = ruvex_ttplan_from_potplan(plan);
    print_plan(title + " schedule", schedule, ruvex_ttplan_is_error, ruvex_ttplan_get_string,
               ruvex_ttplan_destroy);
  }
  print_plan(title, plan, ruvex_potplan_is_error, ruvex_potplan_get_string, ruvex_potplan_destroy);
}

void print_ttplan(const std::string& title, ruvex_ttplan plan) {
  print_plan(title, plan, ruvex_ttplan_is_error, ruvex_ttplan_get_string, ruvex_ttplan_destroy);
}

// The search logs go to the standard error stream, which the comparison
// reads as well (without the clock readings).
void plan_with(ruvex_env env, ruvex_problem problem, const std::string& planner) {
  const std::string prefix = "ruzidoz-";
  std::cerr << "== " << planner << '\n';
  if (planner.rfind("weight=", 0) == 0) {
    ruvex_env_set_float_option(env, "weight", std::stof(planner.substr(7)));
  } else if (planner.rfind(prefix, 0) == 0) {
    ruvex_env_set_string_option(env, "ruzidoz-heuristic", planner.substr(prefix.size()).c_str());
    print_potplan(planner, ruvex_do_ruzidoz_planning(problem));
  } else if (planner == "iw") {
    print_potplan(planner, ruvex_do_iw_planning(problem));
  } else if (planner.rfind("ftp-", 0) == 0) {
    const char* heuristic = planner.c_str() + 4;
    ruvex_env_set_vector_string_option(env, "ftp-heuristic", &heuristic, 1);
    print_ttplan(planner, ruvex_do_ftp_planning(problem));
  } else {
    std::cout << "unknown planner " << planner << '\n';
  }
  std::cout.flush();
  std::cerr.flush();
}

// The steps of the bundled demo, in its order.
void run_demo(const std::string& dir) {
  std::cout << "== demo\n";
  ruvex_env env = ruvex_env_new();
  ruvex_problem problem = ruvex_parse_anml(env, (dir + "/depots.anml").c_str());
  if (ruvex_problem_is_error(problem)) {
    print_error("reading");
  } else {
    ruvex_potplan plan = ruvex_do_ruzidoz_planning(problem);
    if (!ruvex_potplan_is_error(plan)) {
      print_text("plan", ruvex_potplan_get_string(plan));
      ruvex_ttplan schedule = ruvex_ttplan_from_potplan(plan);
      print_text("schedule", ruvex_ttplan_get_string(schedule));
      std::cout << "valid " << ruvex_ttplan_validate(problem, schedule) << '\n';
      ruvex_ttplan_destroy(schedule);
      ruvex_potplan_destroy(plan);
    } else {
      print_error("planning");
    }
    ruvex_problem_destroy(problem);
  }
  ruvex_env_destroy(env);
}

}  // namespace

int main(int argc, char** argv) {
  determinism::pad_heap();
  ruvex_set_logging_level(4);
  std::vector<std::string> args(argv + 1, argv + argc);
  ruvex_env env{};
  ruvex_problem problem{};
  auto finish = [&] {
    if (problem.repr != nullptr) ruvex_problem_destroy(problem);
    if (env.repr != nullptr) ruvex_env_destroy(env);
    problem = {};
    env = {};
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--demo" && i + 1 < args.size()) {
      run_demo(args[++i]);
    } else if ((a == "--anml" && i + 1 < args.size()) || (a == "--pddl" && i + 2 < args.size())) {
      finish();
      env = ruvex_env_new();
      std::string name = args[++i];
      if (a == "--anml") {
        problem = ruvex_parse_anml(env, name.c_str());
      } else {
        const std::string domain = name;
        name = args[++i];
        problem = ruvex_parse_pddl(env, domain.c_str(), name.c_str());
      }
      // Paths differ between trees: the title names the file alone.
      std::cout << "== " << name.substr(name.find_last_of('/') + 1) << '\n';
      std::cerr << "== " << name.substr(name.find_last_of('/') + 1) << '\n';
      if (ruvex_problem_is_error(problem)) {
        print_error("reading");
        problem = {};
        continue;
      }
      print_text("problem", ruvex_problem_get_anml(problem));
      print_text("pddl", ruvex_problem_get_pddl(problem));
    } else if (problem.repr != nullptr && a == "ltl") {
      // Asked for by name: on some inputs the text is hundreds of megabytes.
      print_text("ltl", ruvex_problem_get_ltl(problem));
    } else if (problem.repr != nullptr) {
      plan_with(env, problem, a);
    }
  }
  finish();
  return 0;
}
