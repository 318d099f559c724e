// The SMT planner's formulas, horizon by horizon, as SMT-LIB v2 scripts, so
// that other solvers can be timed on exactly what our solver is handed.
//
//   bench_planner_smt_dump [--max-horizon H] [--limit SECONDS] INSTANCE OUTDIR
//
// INSTANCE as for bench_planner_smt ("domain-folder/instance-N" under
// RUVEX_DATA_DIR's pddl/ folder, or an ANML file). For h = 2, 3, ... below H
// the planner encodes horizon h on a fresh solver, as its own run does, but
// the solver is an environment made here with the C interface's call trace
// switched on, so OUTDIR/hNN.smt2 is the script of exactly those calls
// (declarations, assertions, one check-sat). The driver solves each
// horizon, stops at the first satisfiable one (as the planner does) or when
// the next horizon would start after SECONDS of processor time (so that a
// loaded machine reaches the same horizons), and prints one line per
// horizon:
//
//   h formulas answer encode_s solve_s  then per part of the encoding
//   count/new-nodes/new-edges
//
// A part is recognised by the position and shape of its assertions: the time
// order, the problem's own formulas, the action bodies, the frame axioms
// (no-change, change-explained, pairwise exclusion of two causes), the
// end-before-the-last-point formulas and the domain constraints. New nodes
// and edges count the formula DAG each part adds to what earlier
// assertions of the same horizon already reached (an estimate of the
// clauses it costs).
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <lintova.h>

#include "planner/foundation/environment.hpp"
#include "planner/semantics/simplifier.hpp"
#include "planner/languages/anml_reader.hpp"
#include "planner/languages/pddl_reader.hpp"
#include "planner/model/metric.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/smt/lintova.hpp"
#include "planner/smt/smt.hpp"

namespace {

using namespace ruvex;
using smt::SmtFactory;

std::shared_ptr<model::ProblemInstanceImpl> read_instance(Environment& env,
                                                          const std::string& instance,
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

enum Part { kOrder, kProblem, kBody, kUnchanged, kExplained, kExclusion, kEnd, kDomain, kParts };
const char* const kPartNames[kParts] = {"order",     "problem",   "body", "unchanged",
                                        "explained", "exclusion", "end",  "domain"};

struct PartSize {
  std::uint64_t count = 0;
  std::uint64_t nodes = 0;
  std::uint64_t edges = 0;
};

// A plain solver as the planner's own, with the call trace written to a file.
class TracedSolver : public smt::SmtSolver {
 public:
  TracedSolver(Environment& env, SmtFactory& factory, const std::string& trace)
      : SmtSolver(env) {
    config_ = zelk_create_config();
    zelk_set_option(config_, "model_generation", "true");
    zelk_set_option(config_, "debug.api_call_trace", "1");
    zelk_set_option(config_, "debug.api_call_trace_dump_config", "false");
    zelk_set_option(config_, "debug.api_call_trace_filename", trace.c_str());
    env_ = zelk_create_env(config_);
    if (ZELK_ERROR_ENV(env_)) throw SmtSolverError("no solver environment");
    converter_ = std::make_unique<smt::ZelkConverter>(env, factory, env_);
  }
  ~TracedSolver() override {
    converter_.reset();
    zelk_destroy_env(env_);
    zelk_destroy_config(config_);
  }
  std::string version() override { return ""; }
  void add_assertion(Node* formula) override {
    assertions.push_back(formula);
    zelk_term t = (*converter_)(formula);
    if (zelk_assert_formula(env_, t) != 0) throw SmtSolverError(zelk_last_error_message(env_));
  }
  void push() override {}
  void pop() override {}
  Node* get_value(Node*) override { return nullptr; }
  int solve() override {
    const zelk_result r = zelk_solve(env_);
    return r == ZELK_SAT ? 0 : r == ZELK_UNSAT ? 1 : 2;
  }
  int solve(const std::vector<Node*>&) override { return solve(); }
  std::string stats() {
    char* text = zelk_get_search_stats(env_);
    std::string s = text == nullptr ? "" : text;
    zelk_free(text);
    for (char& c : s)
      if (c == '\n') c = ' ';
    return s;
  }

  std::vector<Node*> assertions;

 private:
  zelk_config config_;
  zelk_env env_;
  std::unique_ptr<smt::ZelkConverter> converter_;
};

// The part of assertion i of n, from its place and shape.
Part part_of(Node* f, std::size_t i, std::size_t n, std::uint64_t h, std::size_t problem_formulas,
             std::size_t bodies, std::size_t domain) {
  if (i < h - 1) return kOrder;
  if (i < h - 1 + problem_formulas) return kProblem;
  if (i < h - 1 + problem_formulas + bodies) return kBody;
  if (i >= n - domain) return kDomain;
  if (SmtFactory::is_not(f)) {
    Node* c = f->children[0];
    if (SmtFactory::is_not(c)) return kUnchanged;
    if (SmtFactory::is_and(c)) return kExclusion;
  }
  if (SmtFactory::is_imply(f)) {
    if (SmtFactory::is_not(f->children[0])) return kExplained;
    return kEnd;
  }
  return kEnd;  // a problem formula's time before the last point
}

void count_new(Node* f, std::vector<char>& seen, PartSize& size) {
  std::vector<Node*> stack{f};
  while (!stack.empty()) {
    Node* n = stack.back();
    stack.pop_back();
    if (n->id >= seen.size()) seen.resize(n->id * 2 + 1, 0);
    if (seen[n->id]) continue;
    seen[n->id] = 1;
    ++size.nodes;
    size.edges += n->num_children;
    for (std::uint64_t c = 0; c < n->num_children; ++c) stack.push_back(n->children[c]);
  }
}

}  // namespace

int main(int argc, char** argv) {
  long max_horizon = 100;
  double limit = 300;
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--max-horizon") == 0 && i + 1 < argc)
      max_horizon = std::atol(argv[++i]);
    else if (std::strcmp(argv[i], "--limit") == 0 && i + 1 < argc)
      limit = std::atof(argv[++i]);
    else
      rest.emplace_back(argv[i]);
  }
  if (rest.size() != 2) {
    std::cerr << "usage: bench_planner_smt_dump [--max-horizon H] [--limit S] INSTANCE OUTDIR\n";
    return 2;
  }
  const char* data_env = std::getenv("RUVEX_DATA_DIR");
  const std::string data = data_env != nullptr ? data_env : "../shared/data";
  Environment env;
  auto problem = read_instance(env, rest[0], data);
  env.configuration.set_value("smt-max-horizon", static_cast<std::int64_t>(max_horizon));
  if (problem->get_metrics().empty())
    problem->add_metric(std::make_shared<model::MinimizeMakespan>());
  SmtPlanner planner(env, problem);
  model::ExpressionSimplifier simplifier(env);
  const auto& compiled = planner.get_problem();
  const std::size_t problem_formulas = compiled->get_expressions().size();
  const std::size_t actions = compiled->get_actions().size();
  for (long h = 2; h < max_horizon; ++h) {
    char name[32];
    std::snprintf(name, sizeof name, "/h%02ld.smt2", h);
    int answer = 2;
    std::string stats;
    std::vector<PartSize> sizes(kParts);
    double encode_s = 0;
    double solve_s = 0;
    std::uint64_t formulas = 0;
    {
      TracedSolver solver(env, planner.factory(), rest[1] + name);
      const auto t0 = std::chrono::steady_clock::now();
      planner.encode(static_cast<std::uint64_t>(h), solver, simplifier);
      const auto t1 = std::chrono::steady_clock::now();
      answer = solver.solve();
      const auto t2 = std::chrono::steady_clock::now();
      encode_s = std::chrono::duration<double>(t1 - t0).count();
      solve_s = std::chrono::duration<double>(t2 - t1).count();
      stats = solver.stats();
      formulas = solver.assertions.size();
      std::vector<char> seen;
      const std::size_t n = solver.assertions.size();
      const std::size_t bodies = actions * static_cast<std::size_t>(h - 1);
      const std::size_t domain = planner.domain_constraints().size();
      for (std::size_t i = 0; i < n; ++i) {
        Node* f = solver.assertions[i];
        PartSize& s = sizes[part_of(f, i, n, static_cast<std::uint64_t>(h), problem_formulas,
                                    bodies, domain)];
        ++s.count;
        count_new(f, seen, s);
      }
    }
    std::cout << h << " " << formulas << " "
              << (answer == 0 ? "sat" : answer == 1 ? "unsat" : "unknown") << " " << encode_s
              << " " << solve_s;
    for (int p = 0; p < kParts; ++p)
      std::cout << " " << kPartNames[p] << "=" << sizes[p].count << "/" << sizes[p].nodes << "/"
                << sizes[p].edges;
    std::cout << " | " << stats << "\n" << std::flush;
    if (answer != 1) break;
    if (static_cast<double>(std::clock()) / CLOCKS_PER_SEC > limit) break;
  }
  return 0;
}
