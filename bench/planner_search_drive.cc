// One planning run for instruction counting, built by
// planner_compare_instructions.py against the source and build folders of
// any commit whose planner has these headers with these signatures (the
// script compares two builds with the same driver).
//
//   planner_search_drive FAMILY N HEURISTIC WEIGHT [setup]
//     FAMILY: grid roads logistics logistics-roads unsolvable (the search
//             test families), gripper slogistics blocks (strips_families.hpp)
//     HEURISTIC: blind hadd hff hmax hlandmarks, or iw (IW, blind below)
//     setup: build the planner only (no search)
//   planner_search_drive ftp DOMAIN.pddl PROBLEM.pddl HEURISTIC
//
// Under callgrind with --collect-atstart=no --toggle-collect='measured_*',
// the inclusive costs of measured_read (the problem), measured_setup (the
// planner: chain, grounding, compiled task, heuristic) and measured_solve
// (the search and the plan's read-back) stay apart. Prints the expansions
// ("Explored N" summed over IW's widths; FTP's last "States expanded"), the
// actions the planner keeps, and a hash of the log with the plan's actions
// (sorted; FTP: the plan's text), which two builds with the same search must
// share. The hashed log leaves out the clock, FTP's speeds and the
// grounder's count of produced actions.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "planner/foundation/environment.hpp"
#include "planner/foundation/log.hpp"
#include "planner/classical/iw_planner.hpp"
#include "planner/classical/ruzidoz_planner.hpp"
#include "planner/languages/anml_reader.hpp"
#include "planner/plans/plan.hpp"
#include "ruvex.h"
#include "tests/planner/classical/search_problems.hpp"

#include "strips_families.hpp"

using strips_families::blocks;
using strips_families::gripper;
using strips_families::logistics;

using ruvex::Environment;
using Problem = std::shared_ptr<ruvex::model::ProblemInstanceImpl>;

extern "C" {
__attribute__((noinline)) Problem* measured_read(Environment* env, const char* family, int n) {
  auto* p = new Problem();
  const std::string f = family;
  if (f == "grid")
    *p = ruvex::test::grid_problem(*env, n);
  else if (f == "roads")
    *p = ruvex::test::roads_problem(*env, n);
  else if (f == "logistics")
    *p = ruvex::test::logistics_problem(*env, n + 2, 1 + n / 3, n);
  else if (f == "logistics-roads")
    *p = ruvex::test::logistics_problem(*env, n + 2, 1 + n / 3, n, true);
  else if (f == "unsolvable")
    *p = ruvex::test::unsolvable_problem(*env, n);
  else {
    std::istringstream text(f == "gripper"      ? gripper(n)
                            : f == "slogistics" ? logistics(n)
                                                : blocks(n));
    *p = ruvex::AnmlParser(*env).parse(text);
  }
  return p;
}
__attribute__((noinline)) ruvex::ruzidoz::RUzidozPlanner* measured_setup(Environment* env,
                                                                         Problem* p) {
  return new ruvex::ruzidoz::RUzidozPlanner(*env, *p, 0, {});
}
__attribute__((noinline)) ruvex::iw::IWPlanner* measured_setup_iw(Environment* env, Problem* p) {
  return new ruvex::iw::IWPlanner(*env, *p);
}
__attribute__((noinline)) std::shared_ptr<ruvex::Plan>* measured_solve(
    ruvex::ruzidoz::RUzidozPlanner* planner) {
  return new std::shared_ptr<ruvex::Plan>(planner->solve());
}
__attribute__((noinline)) std::shared_ptr<ruvex::Plan>* measured_solve_iw(
    ruvex::iw::IWPlanner* planner) {
  return new std::shared_ptr<ruvex::Plan>(planner->solve());
}
__attribute__((noinline)) ruvex_problem measured_read_pddl(ruvex_env env, const char* d,
                                                           const char* p) {
  return ruvex_parse_pddl(env, d, p);
}
__attribute__((noinline)) ruvex_ttplan measured_ftp(ruvex_problem p) {
  return ruvex_do_ftp_planning(p);
}
}

static std::uint64_t fnv(const std::string& s) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

static long sum_after(const std::string& text, const std::string& key, bool last_only) {
  long total = 0;
  for (auto p = text.find(key); p != std::string::npos; p = text.find(key, p + 1)) {
    long v = std::stol(text.substr(p + key.size()));
    total = last_only ? v : total + v;
  }
  return total;
}

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr,
                 "usage: FAMILY N HEURISTIC WEIGHT [setup] | ftp DOMAIN PROBLEM HEURISTIC\n");
    return 2;
  }
  // The first clock reading of a process loads the time zone file, whose
  // buffer makes the allocator consolidate whatever set-up left freed; the
  // first time-stamped log line would carry that one-time cost into one
  // build's search and not the other's. Read the clock before measuring.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::ostringstream log;
  const std::string family = argv[1];
  std::string printed;
  long expansions = 0;
  long kept = -1;
  if (family == "ftp") {
    ruvex_env env = ruvex_env_new();
    const char* heuristic[] = {argv[4]};
    ruvex_env_set_vector_string_option(env, "ftp-heuristic", heuristic, 1);
    ruvex::Log::reporting_level_ = static_cast<int>(ruvex::LogLevel::DEBUG);
    ruvex::Log::stream_ = &log;
    ruvex_problem problem = measured_read_pddl(env, argv[2], argv[3]);
    ruvex_ttplan plan = measured_ftp(problem);
    if (ruvex_ttplan_is_error(plan)) {
      printed = "no plan";
    } else {
      char* text = ruvex_ttplan_get_string(plan);
      printed = text;
      std::free(text);
      // The validator's trace stays out of the compared log.
      std::ostringstream validator_log;
      ruvex::Log::stream_ = &validator_log;
      printed += ruvex_ttplan_validate(problem, plan) == 1 ? " valid" : " INVALID";
      ruvex::Log::stream_ = &log;
    }
    expansions = sum_after(log.str(), "States expanded: ", true);
  } else {
    ruvex::Log::reporting_level_ = static_cast<int>(ruvex::LogLevel::DEBUG);
    ruvex::Log::stream_ = &log;
    Environment env;
    const std::string heuristic = argv[3];
    env.configuration.set_value("ruzidoz-heuristic",
                                heuristic == "iw" ? std::string("blind") : heuristic);
    env.configuration.set_value("weight", std::atof(argv[4]));
    const bool setup_only = argc > 5 && std::string(argv[5]) == "setup";
    Problem* problem = measured_read(&env, argv[1], std::atoi(argv[2]));
    std::shared_ptr<ruvex::Plan>* plan = nullptr;
    if (heuristic == "iw") {
      plan = measured_solve_iw(measured_setup_iw(&env, problem));
    } else {
      auto* planner = measured_setup(&env, problem);
      kept = static_cast<long>(planner->get_actions().size());
      if (!setup_only) plan = measured_solve(planner);
    }
    std::vector<std::string> lines;
    if (plan && *plan) {
      std::ostringstream text;
      (*plan)->print(text);
      std::istringstream in(text.str());
      // Steps are numbered in hash-table order: compare the actions only.
      for (std::string line; std::getline(in, line);) {
        const auto number = line.find(") ");
        if (line.find(" with duration ") != std::string::npos && number != std::string::npos)
          lines.push_back(line.substr(number + 2));
      }
      std::sort(lines.begin(), lines.end());
    }
    for (const auto& l : lines) printed += l + ";";
    expansions = sum_after(log.str(), "Explored ", false);
  }
  // The search's own lines: no clock, and not the grounder's count of the
  // actions it produced, which depends on how much it prunes before handing
  // them over.
  std::string logged;
  {
    std::istringstream in(log.str());
    const std::regex clock(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} |, Speed: \S+ states/s)");
    for (std::string line; std::getline(in, line);)
      if (line.find("Grounding completed") == std::string::npos)
        logged += std::regex_replace(line, clock, "") + "\n";
  }
  std::printf("RESULT expansions=%ld kept=%ld hash=%016llx plan_chars=%zu\n", expansions, kept,
              static_cast<unsigned long long>(fnv(logged + "::" + printed)), printed.size());
  if (std::getenv("PLANNER_DRIVE_LOG")) std::cout << logged << "\n" << printed << "\n";
  std::fflush(stdout);
  std::_Exit(0);  // the counts hold no teardown
}
