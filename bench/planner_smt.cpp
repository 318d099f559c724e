// The SMT planner against the forward temporal planner (hadd) on the shared
// IPC temporal instances and the bundled examples: per instance solved or
// not, time and makespan of both, the horizon reached, and per horizon the
// formulas asserted and the seconds spent encoding and solving. Every plan
// is checked by the validator. With --optimal, the SMT planner's optimal mode
// ("smt-optimal") runs beside its plain mode instead of the forward planner:
// time and objective value of both (the plan's makespan for a makespan
// metric or none, its total cost for constant action costs). The PDDL
// reader keeps no metric, and the shared instances all minimise total
// time: a problem without a metric is given the makespan metric.
//
//   bench_planner_smt [--limit SECONDS] [--max-horizon H] [--smt-only] [--optimal]
//                     [INSTANCE ...]
//
// An INSTANCE is "domain-folder/instance-N" under RUVEX_DATA_DIR's pddl/
// folder, or the path of an ANML file; without any, all of them (the bundled
// examples found from the build folder, as ../examples). Each run goes in a
// child process killed at the time limit (300 s by default).
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "planner/foundation/environment.hpp"
#include "planner/compilers/validator.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/languages/anml_reader.hpp"
#include "planner/languages/pddl_reader.hpp"
#include "planner/model/action.hpp"
#include "planner/model/metric.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/plans/time_triggered_plan.hpp"
#include "planner/smt/smt.hpp"
#include "planner/temporal/ftp_planner.hpp"

namespace {

using namespace ruvex;

struct Outcome {
  bool solved = false;
  bool valid = false;
  double seconds = 0;
  double makespan = 0;
  double value = 0;  // the objective's value (see plan_value)
  std::string detail;  // per horizon, for the SMT planner
};

std::shared_ptr<model::ProblemInstanceImpl> read_problem(Environment& env, const std::string& instance,
                                                 const std::string& data) {
  if (instance.size() > 5 && instance.substr(instance.size() - 5) == ".anml") {
    std::ifstream in(instance);
    AnmlParser parser(env);
    return parser.parse(in);
  }
  const std::string folder = data + "/pddl/" + instance.substr(0, instance.find('/'));
  std::ifstream domain(folder + "/domain.pddl");
  std::ifstream task(data + "/pddl/" + instance + ".pddl");
  domain.unsetf(std::ios::skipws);
  task.unsetf(std::ios::skipws);
  PddlParser parser(env);
  return parser.parse({&domain, &task});
}

double makespan(const TimeTriggeredPlan& plan) {
  double end = 0;
  for (const auto& [start, steps] : plan.get_steps())
    for (const auto& s : steps) end = std::max(end, static_cast<double>(start + s->duration));
  return end;
}

// The value of the problem's first makespan or action-cost metric on a plan:
// its makespan, or its total cost when every cost is a constant (NaN for a
// cost that is not); the makespan without such a metric.
double plan_value(Environment& env, const model::ProblemInstanceImpl& problem,
                  const TimeTriggeredPlan& plan) {
  for (const auto& metric : problem.get_metrics()) {
    if (metric->kind() == model::MINIMIZE_MAKESPAN) break;
    if (metric->kind() != model::MINIMIZE_ACTION_COST) continue;
    const auto& costs = std::static_pointer_cast<model::MinimizeActionCost>(metric)->costs();
    const model::ExpressionFactory& ef = env.expression_factory;
    double total = 0;
    for (const auto& [start, steps] : plan.get_steps()) {
      for (const auto& s : steps) {
        auto it = costs.find(s->action);
        if (it == costs.end()) continue;
        if (ef.is_integer_constant(it->second))
          total += static_cast<double>(rational(ef.get_integer_constant(it->second)));
        else if (ef.is_rational_constant(it->second))
          total += static_cast<double>(ef.get_rational_constant(it->second));
        else
          return std::nan("");
      }
    }
    return total;
  }
  return makespan(plan);
}

enum class Mode { ftp, smt, smt_optimal };

Outcome run(const std::string& instance, Mode mode, const std::string& data, long max_horizon) {
  const bool smt = mode != Mode::ftp;
  Environment env;
  auto problem = read_problem(env, instance, data);
  Outcome o;
  const auto started = std::chrono::steady_clock::now();
  std::shared_ptr<Plan> plan;
  std::ostringstream detail;
  if (smt) {
    env.configuration.set_value("smt-max-horizon", static_cast<std::int64_t>(max_horizon));
    env.configuration.set_value("smt-optimal", mode == Mode::smt_optimal);
    if (problem->get_metrics().empty())
      problem->add_metric(std::make_shared<model::MinimizeMakespan>());
    SmtPlanner planner(env, problem);
    plan = planner.solve();
    for (const auto& r : planner.horizons())
      detail << " h" << r.horizon << ":" << r.formulas << "f/" << r.encode_seconds << "s+"
             << r.solve_seconds << "s";
  } else {
    env.configuration.set_value("ftp-heuristic", std::vector<std::string>{"hadd"});
    tp::ftp::FtpPlanner planner(env, problem, {});
    plan = planner.solve();
  }
  o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  o.detail = detail.str();
  if (auto tt = std::dynamic_pointer_cast<TimeTriggeredPlan>(plan)) {
    o.solved = true;
    o.valid = TTValidator(env, problem).check_validity(tt);
    o.makespan = makespan(*tt);
    o.value = plan_value(env, *problem, *tt);
  }
  return o;
}

// Runs in a child process; the outcome comes back as one line of text.
Outcome run_limited(const std::string& instance, Mode mode, const std::string& data,
                    long max_horizon, int limit) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  // The child must not write the parent's buffered output again.
  std::cout.flush();
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    alarm(static_cast<unsigned>(limit));
    std::string line;
    try {
      Outcome o = run(instance, mode, data, max_horizon);
      std::ostringstream out;
      out << o.solved << " " << o.valid << " " << o.seconds << " " << o.makespan << " " << o.value
          << o.detail;
      line = out.str();
    } catch (const std::exception& e) {
      line = std::string("0 0 0 0 0 error: ") + e.what();
    }
    (void)!write(fds[1], line.data(), line.size());
    _exit(0);
  }
  close(fds[1]);
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  Outcome o;
  if (text.empty()) {
    o.seconds = limit;
    o.detail = " time limit";
    return o;
  }
  std::istringstream in(text);
  in >> o.solved >> o.valid >> o.seconds >> o.makespan >> o.value;
  std::getline(in, o.detail);
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  int limit = 300;
  long max_horizon = 100;
  bool smt_only = false;  // for profiling the SMT planner alone
  bool optimal = false;   // the optimal mode beside the plain one
  std::vector<std::string> instances;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--limit") == 0 && i + 1 < argc) {
      limit = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--smt-only") == 0) {
      smt_only = true;
    } else if (std::strcmp(argv[i], "--optimal") == 0) {
      optimal = true;
    } else if (std::strcmp(argv[i], "--max-horizon") == 0 && i + 1 < argc) {
      max_horizon = std::atol(argv[++i]);
    } else {
      instances.emplace_back(argv[i]);
    }
  }
  const char* data_env = std::getenv("RUVEX_DATA_DIR");
  const std::string data = data_env != nullptr ? data_env : "../shared/data";
  if (instances.empty()) {
    for (const char* d : {"parking", "crew-planning", "match-cellar", "floor-tile", "turn-and-open"})
      for (int n = 1; n <= 3; ++n)
        instances.push_back(std::string(d) + "-temporal/instance-" + std::to_string(n));
    for (const char* e : {"depots", "oven", "robots"})
      instances.push_back(std::string("../examples/") + e + ".anml");
  }
  auto state = [](const Outcome& o) {
    return !o.solved ? std::string("-") : o.valid ? std::string("valid") : std::string("INVALID");
  };
  if (optimal) {
    std::cout << "instance\tplain\toptimal\ttime optimal/plain\tvalue plain\tvalue optimal"
                 "\thorizons optimal\n";
    for (const std::string& instance : instances) {
      const Outcome p = run_limited(instance, Mode::smt, data, max_horizon, limit);
      const Outcome o = run_limited(instance, Mode::smt_optimal, data, max_horizon, limit);
      std::cout << instance << "\t" << state(p) << " " << p.seconds << "s\t" << state(o) << " "
                << o.seconds << "s\t";
      if (p.solved && o.solved && p.seconds > 0) std::cout << o.seconds / p.seconds;
      std::cout << "\t" << (p.solved ? std::to_string(p.value) : "-") << "\t"
                << (o.solved ? std::to_string(o.value) : "-") << "\t" << o.detail << "\n"
                << std::flush;
    }
    return 0;
  }
  std::cout << "instance\tsmt\tftp\ttime smt/ftp\tmakespan smt/ftp\thorizons\n";
  for (const std::string& instance : instances) {
    const Outcome s = run_limited(instance, Mode::smt, data, max_horizon, limit);
    const Outcome f =
        smt_only ? Outcome{} : run_limited(instance, Mode::ftp, data, max_horizon, limit);
    std::cout << instance << "\t" << state(s) << " " << s.seconds << "s\t" << state(f) << " "
              << f.seconds << "s\t";
    if (s.solved && f.solved && f.seconds > 0) std::cout << s.seconds / f.seconds;
    std::cout << "\t";
    if (s.solved && f.solved && f.makespan > 0) std::cout << s.makespan / f.makespan;
    std::cout << "\t" << s.detail << "\n" << std::flush;
  }
  return 0;
}
