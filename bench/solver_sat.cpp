// SAT-engine benchmark against MiniSat and CaDiCaL.
//
// Families, built through the engine's API and written as DIMACS for the
// peers: pigeonhole PHP(n+1, n), random 3-SAT at clause ratio 4.26 with fixed
// seeds, and parity chains (two XOR chains over the same variables in
// different orders, asserted equal or opposite). Every instance runs
// interleaved with the peers, three times; the median solve CPU time counts
// (ours measured around `solve` in a child process, the peers' as they
// report it). Every model is checked against the clauses and every
// unsatisfiable answer against a peer of the same run: a disagreement fails
// the run. Per family the geometric mean of our time over MiniSat's is
// printed, with decisions, propagations and conflicts per second and peak
// memory; then the cost per push/add/solve/pop cycle over 1000 cycles.
//
// With --mode 1 or 2 our SAT-level preprocessor runs in that mode and
// MiniSat keeps its own preprocessing; with mode 0 (the default) MiniSat
// runs with -no-pre. The push/pop cycles run with the preprocessor off and
// in mode 1, on the same script. Then the cost of one callback round trip
// through the external-engine record is measured.
//
// Two more families stand for the classic benchmark libraries: flat graph
// colouring with a planted 3-colouring, and factoring through a multiplier
// circuit (x * y = n with n the product of two primes, or a prime). They run
// in the full set, and with --quick only when named by --family, so that the
// quick set stays the one instruction counts are compared on. --cnf runs
// DIMACS files instead (family "file"); --limit sets the CPU limit per run,
// and PAR-2 at that limit is printed per family.
//
// The peers are optional: without them the run reports our figures alone.
//   bench_solver_sat [--reps N] [--family php|random|parity|flat|factor]
//                    [--quick] [--no-peers] [--no-cycles] [--mode 0|1|2]
//                    [--no-callbacks] [--limit S] [--cnf FILE]...
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "lintova.h"
#include "solver/api/capi_external.hpp"
#include "solver/base/configuration.hpp"
#include "solver/dpll/dpllcallbackevent.hpp"
#include "solver/dpll/dpllpreprocessor.hpp"
#include "solver/dpll/dpllsolver.hpp"
#include "solver/dpll/externaldpllenginehook.hpp"

namespace {

using zelk::dpll::Lit;
using zelk::dpll::mk_lit;
using Clauses = std::vector<std::vector<Lit>>;

struct Instance {
  std::string family;
  std::string name;
  int vars = 0;
  Clauses clauses;
};

// Seed 0 keeps the natural numbering and order; other seeds rename the
// variables and shuffle the clauses, which changes the search.
Instance pigeonhole(int holes, unsigned seed = 0) {
  Instance in{"php",
              "php-" + std::to_string(holes + 1) + "-" + std::to_string(holes) +
                  (seed != 0 ? "-s" + std::to_string(seed) : std::string()),
              (holes + 1) * holes,
              {}};
  for (int p = 0; p <= holes; ++p) {
    std::vector<Lit> c;
    for (int h = 0; h < holes; ++h) c.push_back(mk_lit(p * holes + h));
    in.clauses.push_back(c);
  }
  for (int h = 0; h < holes; ++h)
    for (int p = 0; p <= holes; ++p)
      for (int q = p + 1; q <= holes; ++q)
        in.clauses.push_back({mk_lit(p * holes + h, true), mk_lit(q * holes + h, true)});
  if (seed != 0) {
    std::mt19937 rng(seed);
    std::vector<int> rename(in.vars);
    for (int v = 0; v < in.vars; ++v) rename[v] = v;
    std::shuffle(rename.begin(), rename.end(), rng);
    for (auto& c : in.clauses)
      for (Lit& l : c) l = mk_lit(rename[zelk::dpll::var(l)], zelk::dpll::sign(l));
    std::shuffle(in.clauses.begin(), in.clauses.end(), rng);
  }
  return in;
}

Instance random3(int vars, unsigned seed) {
  Instance in{"random", "r3-" + std::to_string(vars) + "-s" + std::to_string(seed), vars, {}};
  std::mt19937 rng(seed);
  int m = static_cast<int>(std::lround(4.26 * vars));
  for (int i = 0; i < m; ++i) {
    std::vector<Lit> c;
    while (c.size() < 3) {
      int v = static_cast<int>(rng() % vars);
      bool dup = false;
      for (Lit l : c) dup |= zelk::dpll::var(l) == v;
      if (!dup) c.push_back(mk_lit(v, (rng() & 1) != 0));
    }
    in.clauses.push_back(c);
  }
  return in;
}

// t <-> a xor b
void add_xor(Clauses& cs, Lit t, Lit a, Lit b) {
  using zelk::dpll::neg;
  cs.push_back({neg(t), a, b});
  cs.push_back({neg(t), neg(a), neg(b)});
  cs.push_back({t, neg(a), b});
  cs.push_back({t, a, neg(b)});
}

Instance parity(int n, unsigned seed, bool equal) {
  Instance in{"parity",
              std::string("parity-") + std::to_string(n) + (equal ? "-eq" : "-ne") + "-s" +
                  std::to_string(seed),
              n,
              {}};
  std::mt19937 rng(seed);
  auto chain = [&](std::vector<int> order) {
    Lit acc = mk_lit(order[0]);
    for (std::size_t i = 1; i < order.size(); ++i) {
      Lit t = mk_lit(in.vars++);
      add_xor(in.clauses, t, acc, mk_lit(order[i]));
      acc = t;
    }
    return acc;
  };
  std::vector<int> order(n);
  for (int i = 0; i < n; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), rng);
  Lit a = chain(order);
  std::shuffle(order.begin(), order.end(), rng);
  Lit b = chain(order);
  using zelk::dpll::neg;
  if (equal) {
    in.clauses.push_back({neg(a), b});
    in.clauses.push_back({a, neg(b)});
  } else {
    in.clauses.push_back({a, b});
    in.clauses.push_back({neg(a), neg(b)});
  }
  return in;
}

// Flat graph colouring: a graph of `nodes` vertices with a planted
// 3-colouring and `edges` edges between vertices of different classes, as
// "each vertex one colour, adjacent vertices not the same colour".
Instance flat(int nodes, int edges, unsigned seed) {
  Instance in{"flat", "flat" + std::to_string(nodes) + "-" + std::to_string(edges) + "-s" +
                          std::to_string(seed),
              3 * nodes,
              {}};
  std::mt19937 rng(seed);
  std::vector<int> colour(nodes);
  for (int v = 0; v < nodes; ++v) colour[v] = static_cast<int>(rng() % 3);
  auto col = [](int v, int k) { return mk_lit(3 * v + k); };
  using zelk::dpll::neg;
  for (int v = 0; v < nodes; ++v) {
    in.clauses.push_back({col(v, 0), col(v, 1), col(v, 2)});
    for (int a = 0; a < 3; ++a)
      for (int b = a + 1; b < 3; ++b) in.clauses.push_back({neg(col(v, a)), neg(col(v, b))});
  }
  std::vector<std::pair<int, int>> chosen;
  while (static_cast<int>(chosen.size()) < edges) {
    int u = static_cast<int>(rng() % nodes), v = static_cast<int>(rng() % nodes);
    if (u > v) std::swap(u, v);
    if (colour[u] == colour[v] ||
        std::find(chosen.begin(), chosen.end(), std::make_pair(u, v)) != chosen.end())
      continue;
    chosen.emplace_back(u, v);
    for (int k = 0; k < 3; ++k) in.clauses.push_back({neg(col(u, k)), neg(col(v, k))});
  }
  return in;
}

// Factoring as a circuit: x * y = n over `bits`-bit factors through an array
// multiplier of full adders, with x and y both above 1. With n the product
// of two primes of about `bits` bits each the instance is satisfiable and
// hard like the industrial "Nbits" files; with n prime it is unsatisfiable.
Instance factoring(int bits, std::uint64_t n, const std::string& tag) {
  Instance in{"factor", "factor" + std::to_string(bits) + "-" + tag, 0, {}};
  using zelk::dpll::neg;
  auto fresh = [&]() { return mk_lit(in.vars++); };
  auto& cs = in.clauses;
  std::vector<Lit> x(bits), y(bits);
  for (Lit& l : x) l = fresh();
  for (Lit& l : y) l = fresh();
  auto and2 = [&](Lit a, Lit b) {
    Lit t = fresh();
    cs.push_back({neg(t), a});
    cs.push_back({neg(t), b});
    cs.push_back({t, neg(a), neg(b)});
    return t;
  };
  auto xor2 = [&](Lit a, Lit b) {
    Lit t = fresh();
    add_xor(cs, t, a, b);
    return t;
  };
  // carry of a + b + c: at least two of the three
  auto majority = [&](Lit a, Lit b, Lit c) {
    Lit t = fresh();
    cs.push_back({neg(t), a, b});
    cs.push_back({neg(t), a, c});
    cs.push_back({neg(t), b, c});
    cs.push_back({t, neg(a), neg(b)});
    cs.push_back({t, neg(a), neg(c)});
    cs.push_back({t, neg(b), neg(c)});
    return t;
  };
  const int width = 2 * bits;
  std::vector<Lit> acc;  // the running sum, lit_Undef where the bit is 0
  for (int i = 0; i < bits; ++i) {
    std::vector<Lit> row(width, zelk::dpll::lit_Undef);
    for (int j = 0; j < bits; ++j) row[i + j] = and2(x[j], y[i]);
    if (acc.empty()) {
      acc = row;
      continue;
    }
    Lit carry = zelk::dpll::lit_Undef;
    for (int k = 0; k < width; ++k) {
      std::vector<Lit> in3;
      for (Lit l : {acc[k], row[k], carry})
        if (l != zelk::dpll::lit_Undef) in3.push_back(l);
      if (in3.empty()) {
        carry = zelk::dpll::lit_Undef;
      } else if (in3.size() == 1) {
        acc[k] = in3[0];
        carry = zelk::dpll::lit_Undef;
      } else if (in3.size() == 2) {
        acc[k] = xor2(in3[0], in3[1]);
        carry = and2(in3[0], in3[1]);
      } else {
        acc[k] = xor2(xor2(in3[0], in3[1]), in3[2]);
        carry = majority(in3[0], in3[1], in3[2]);
      }
    }
    // The product fits in 2 * bits bits: a carry out of the top is false.
    if (carry != zelk::dpll::lit_Undef) cs.push_back({neg(carry)});
  }
  for (int k = 0; k < width; ++k) {
    bool one = ((n >> k) & 1) != 0;
    if (acc[k] == zelk::dpll::lit_Undef) {
      if (one) cs.push_back({});
      continue;
    }
    cs.push_back({one ? acc[k] : neg(acc[k])});
  }
  // Neither factor is 0 or 1: some bit above the lowest is set.
  cs.push_back(std::vector<Lit>(x.begin() + 1, x.end()));
  cs.push_back(std::vector<Lit>(y.begin() + 1, y.end()));
  return in;
}

// A DIMACS file as an instance of the family "file".
bool read_dimacs(const std::string& path, Instance& in) {
  std::ifstream f(path);
  if (!f) return false;
  std::size_t slash = path.find_last_of('/');
  in.family = "file";
  in.name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  std::string tok;
  std::vector<Lit> c;
  while (f >> tok) {
    if (tok == "c") {
      std::getline(f, tok);
    } else if (tok == "p") {
      long vars = 0, count = 0;
      f >> tok >> vars >> count;
      in.vars = static_cast<int>(vars);
    } else {
      long v = std::atol(tok.c_str());
      if (v == 0) {
        in.clauses.push_back(c);
        c.clear();
      } else {
        int var = static_cast<int>(std::labs(v)) - 1;
        in.vars = std::max(in.vars, var + 1);
        c.push_back(mk_lit(var, v < 0));
      }
    }
  }
  return true;
}

void write_dimacs(const Instance& in, const std::string& path) {
  std::ofstream out(path);
  out << "p cnf " << in.vars << ' ' << in.clauses.size() << '\n';
  for (const auto& c : in.clauses) {
    for (Lit l : c) out << (zelk::dpll::sign(l) ? -1 : 1) * (zelk::dpll::var(l) + 1) << ' ';
    out << "0\n";
  }
}

struct Run {
  int answer = -1;  // 1 sat, 0 unsat, -1 none (error or limit)
  double seconds = 0;
  long peak_kb = 0;
  double decisions = 0, propagations = 0, conflicts = 0;
  bool bad_model = false;
};

// Processor time of this process so far, in seconds.
double thread_cpu() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

int g_limit = 300;  // CPU seconds per run; PAR-2 counts a run over it twice
constexpr double kWindowLow = 0.5, kWindowHigh = 30.0;

int g_mode = 0;

Run run_ours(const Instance& in) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    rlimit lim{static_cast<rlim_t>(g_limit), static_cast<rlim_t>(g_limit)};
    setrlimit(RLIMIT_CPU, &lim);
    zelk::Configuration config;
    config.dpll.preprocessor.mode = g_mode;
    zelk::DpllSolver s(&config.dpll, nullptr);
    for (int v = 0; v < in.vars; ++v) s.new_var();
    std::vector<Lit> c;
    double t0 = thread_cpu();
    // With the preprocessor the clauses are told to it as they come: adding
    // them counts as part of the solve, as reading does for MiniSat.
    if (g_mode == 0) {
      for (const auto& cl : in.clauses) {
        c = cl;
        s.add_clause_inplace(c);
      }
      t0 = thread_cpu();
    } else {
      for (const auto& cl : in.clauses) {
        c = cl;
        for (Lit l : c) s.set_problem_var(zelk::dpll::var(l), true);
        s.add_clause_inplace(c);
      }
    }
    bool sat = s.solve();
    double t1 = thread_cpu();
    double out[6] = {sat ? 1.0 : 0.0, t1 - t0, 0, 0, 0, 0};
    zelk::DpllStats st = s.get_stats();
    out[2] = static_cast<double>(st.decisions);
    out[3] = static_cast<double>(st.propagations);
    out[4] = static_cast<double>(st.conflicts);
    if (sat) {
      for (const auto& cl : in.clauses) {
        bool ok = false;
        for (Lit l : cl)
          ok |= s.get_model_value(zelk::dpll::var(l)) ==
                (zelk::dpll::sign(l) ? zelk::l_False : zelk::l_True);
        if (!ok) out[5] = 1;
      }
    }
    if (write(fds[1], out, sizeof out) != static_cast<ssize_t>(sizeof out)) _exit(2);
    _exit(0);
  }
  close(fds[1]);
  double out[6] = {-1, 0, 0, 0, 0, 0};
  ssize_t got = read(fds[0], out, sizeof out);
  close(fds[0]);
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  Run r;
  r.peak_kb = ru.ru_maxrss;
  if (got == static_cast<ssize_t>(sizeof out)) {
    r.answer = static_cast<int>(out[0]);
    r.seconds = out[1];
    r.decisions = out[2];
    r.propagations = out[3];
    r.conflicts = out[4];
    r.bad_model = out[5] != 0;
  }
  return r;
}

bool have(const char* tool) {
  for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"}) {
    std::string p = std::string(dir) + tool;
    if (access(p.c_str(), X_OK) == 0) return true;
  }
  return false;
}

// Runs a peer without a shell; its output goes to a file that is parsed for
// the time it reports.
Run run_peer(const std::string& tool, const std::string& cnf, const std::string& log) {
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) _exit(127);
    dup2(fd, 1);
    dup2(fd, 2);
    rlimit lim{static_cast<rlim_t>(g_limit), static_cast<rlim_t>(g_limit)};
    setrlimit(RLIMIT_CPU, &lim);
    if (tool == "minisat") {
      if (g_mode == 0) {
        const char* argv[] = {"minisat", "-no-pre", cnf.c_str(), nullptr};
        execvp(argv[0], const_cast<char* const*>(argv));
      } else {
        const char* argv[] = {"minisat", cnf.c_str(), nullptr};
        execvp(argv[0], const_cast<char* const*>(argv));
      }
    } else {
      const char* argv[] = {"cadical", cnf.c_str(), nullptr};
      execvp(argv[0], const_cast<char* const*>(argv));
    }
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  Run r;
  r.peak_kb = ru.ru_maxrss;
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.answer = code == 10 ? 1 : code == 20 ? 0 : -1;
  r.seconds = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec * 1e-6 + ru.ru_stime.tv_sec +
              ru.ru_stime.tv_usec * 1e-6;
  std::ifstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    std::size_t at;
    if (tool == "minisat" && (at = line.find("CPU time")) != std::string::npos) {
      std::size_t colon = line.find(':', at);
      if (colon != std::string::npos) r.seconds = std::atof(line.c_str() + colon + 1);
    }
    if (tool == "cadical" &&
        (at = line.find("total process time since initialization:")) != std::string::npos)
      r.seconds = std::atof(line.c_str() + at + 40);
  }
  return r;
}

template <class F>
Run median(std::vector<Run>& runs, F key) {
  std::sort(runs.begin(), runs.end(), [&](const Run& a, const Run& b) { return key(a) < key(b); });
  return runs[runs.size() / 2];
}

void push_pop_cycles(int mode) {
  zelk::Configuration config;
  config.dpll.preprocessor.mode = mode;
  zelk::DpllSolver s(&config.dpll, nullptr);
  const int vars = 300;
  for (int v = 0; v < vars; ++v) s.new_var();
  std::mt19937 rng(17);
  auto clause = [&]() {
    std::vector<Lit> c;
    for (int k = 0; k < 3; ++k) c.push_back(mk_lit(static_cast<int>(rng() % vars), rng() & 1));
    return c;
  };
  auto add = [&](std::vector<Lit> c) {
    for (Lit l : c) s.set_problem_var(zelk::dpll::var(l), true);
    s.add_clause_inplace(c);
  };
  for (int i = 0; i < 3 * vars; ++i) add(clause());
  // The same 100 cycles, replayed ten times: any growth of the cost per
  // batch comes from what the engine keeps between cycles.
  std::vector<std::vector<std::vector<Lit>>> script(100);
  for (auto& cycle : script)
    for (int k = 0; k < 10; ++k) cycle.push_back(clause());
  std::vector<double> batch;
  double t = thread_cpu();
  int sat = 0;
  for (int round = 0; round < 10; ++round) {
    for (const auto& cycle : script) {
      s.push_backtrack_point();
      for (const auto& cl : cycle) add(cl);
      sat += s.solve() ? 1 : 0;
      s.pop_backtrack_point();
    }
    double now = thread_cpu();
    batch.push_back((now - t) / 100 * 1e6);
    t = now;
  }
  std::printf(
      "\npush/add/solve/pop cycles, preprocessor mode %d (300 vars, 900 base clauses, 10 clauses\n"
      "per cycle, 100 cycles replayed ten times):\n",
      mode);
  std::printf("  microseconds per cycle, by batch of 100:");
  for (double b : batch) std::printf(" %.0f", b);
  std::printf(
      "\n  last batch / first batch: %.2f  (%d of 1000 satisfiable, %d vars, %zu learnt clauses "
      "after)\n",
      batch.back() / batch.front(), sat, s.num_vars(), s.learnt_clause_list().size());
  double total = 0;
  for (double b : batch) total += b;
  std::printf("  mean microseconds per cycle: %.1f\n", total / batch.size());
}

// An external engine that does nothing but call back: each round opens a
// level, assigns a literal, asks for the check after propagation and goes
// back to level 0.
struct EchoEngine {
  zelk_external_dpll_engine rec;
  zelk_dpll_callback cb;
  long rounds;
};

void callback_round_trips() {
  static EchoEngine echo;
  zelk_external_dpll_engine& r = echo.rec;
  r.new_var = [](zelk_external_dpll_engine*, int, int) { return 1; };
  r.set_decision_var = [](zelk_external_dpll_engine*, int, int) { return 0; };
  r.set_frozen = [](zelk_external_dpll_engine*, int, int) { return 0; };
  r.add_clause = [](zelk_external_dpll_engine*, int*, int, int) { return 0; };
  r.solve = [](zelk_external_dpll_engine* self, int*, int** answer) {
    static int none[1] = {0};
    EchoEngine& e = *reinterpret_cast<EchoEngine*>(self);
    int status = 0;
    int* out = nullptr;
    for (long i = 0; i < e.rounds; ++i) {
      zelk_dpll_callback_notify_new_level(e.cb);
      zelk_dpll_callback_notify_assignment(e.cb, (i & 1) != 0 ? 1 : -1);
      zelk_dpll_callback_no_conflict_after_bcp(e.cb, &status, &out);
      zelk_dpll_callback_notify_backtrack(e.cb, 0);
    }
    *answer = none;
    return 0;
  };
  r.model_value = [](zelk_external_dpll_engine*, int) { return 2; };
  r.enqueue_assignment = [](zelk_external_dpll_engine*, int) { return 0; };
  r.remove_clauses_containing = [](zelk_external_dpll_engine*, int) { return 0; };
  r.reset = [](zelk_external_dpll_engine*) { return 0; };
  r.set_callback = [](zelk_external_dpll_engine* self, zelk_dpll_callback cb) {
    reinterpret_cast<EchoEngine*>(self)->cb = cb;
    return 0;
  };
  zelk::Configuration config;
  zelk::CExternalDpllInterface adaptor;
  adaptor.set_record(&r);
  zelk::ExternalDpllEngineHook hook(&config.dpll, nullptr);
  hook.set_dpll_engine_interface(&adaptor);
  hook.new_var();
  echo.rounds = 2000000;
  double t0 = thread_cpu();
  hook.solve();
  double t1 = thread_cpu();
  double per_round = (t1 - t0) / static_cast<double>(echo.rounds) * 1e9;
  std::printf(
      "\nexternal engine: %.1f ns per round of four callbacks (new level, assignment, check\n"
      "after propagation, backtrack), %.1f ns per callback, %ld rounds\n",
      per_round, per_round / 4, echo.rounds);
}

}  // namespace

int main(int argc, char** argv) {
  int reps = 3;
  std::string only;
  bool quick = false, peers = true, cycles = true, callbacks = true;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--reps" && i + 1 < argc) reps = std::atoi(argv[++i]);
    if (a == "--family" && i + 1 < argc) only = argv[++i];
    if (a == "--quick") quick = true;
    if (a == "--no-peers") peers = false;
    if (a == "--no-cycles") cycles = false;
    if (a == "--no-callbacks") callbacks = false;
    if (a == "--mode" && i + 1 < argc) g_mode = std::atoi(argv[++i]);
    if (a == "--limit" && i + 1 < argc) g_limit = std::atoi(argv[++i]);
    if (a == "--cnf" && i + 1 < argc) files.push_back(argv[++i]);
  }
  std::vector<Instance> instances;
  // Sizes at which MiniSat needs roughly 0.5 to 30 seconds on this kind of
  // machine; only instances inside that window enter the geometric means.
  if (only.empty() || only == "php")
    for (unsigned seed : quick ? std::vector<unsigned>{0} : std::vector<unsigned>{0, 1, 2, 3, 4})
      instances.push_back(pigeonhole(quick ? 8 : 9, seed));
  if (only.empty() || only == "random")
    for (int vars : quick ? std::vector<int>{150} : std::vector<int>{200, 250})
      for (unsigned seed = 1; seed <= (quick ? 1u : vars == 250 ? 10u : 5u); ++seed)
        instances.push_back(random3(vars, seed));
  if (only.empty() || only == "parity")
    for (unsigned seed = 1; seed <= (quick ? 1u : 4u); ++seed)
      for (bool eq : {false, true}) instances.push_back(parity(quick ? 18 : 36, seed, eq));
  if ((only.empty() && !quick) || only == "flat")
    for (unsigned seed = 1; seed <= (quick ? 1u : 5u); ++seed)
      instances.push_back(quick ? flat(100, 239, seed) : flat(200, 479, seed));
  if ((only.empty() && !quick) || only == "factor") {
    // The largest primes below 2^bits (and below 2^(2 bits - 1) for the
    // unsatisfiable case).
    auto prime_below = [](std::uint64_t n) {
      for (;; --n) {
        bool prime = n > 1;
        for (std::uint64_t d = 2; d * d <= n && prime; ++d) prime = n % d != 0;
        if (prime) return n;
      }
    };
    std::vector<int> sizes = quick ? std::vector<int>{12} : std::vector<int>{18, 19, 20};
    for (int bits : sizes) {
      // Two primes drawn from the upper half of the factor range.
      std::mt19937 rng(static_cast<unsigned>(bits));
      for (int k = 0; k < (quick ? 1 : 3); ++k) {
        std::uint64_t half = std::uint64_t{1} << (bits - 1);
        std::uint64_t p = prime_below(half + rng() % half), q = prime_below(half + rng() % half);
        instances.push_back(factoring(bits, p * q, "s" + std::to_string(k)));
      }
    }
    if (!quick)
      for (int bits : {16, 17})
        instances.push_back(
            factoring(bits, prime_below(std::uint64_t{1} << (2 * bits - 1)), "unsat"));
  }
  if (!files.empty()) {
    if (only.empty()) instances.clear();
    for (const std::string& f : files) {
      Instance in;
      if (!read_dimacs(f, in)) {
        std::fprintf(stderr, "cannot read %s\n", f.c_str());
        return 1;
      }
      instances.push_back(in);
    }
  }

  char dir_template[] = "/tmp/ruvex-satbench-XXXXXX";
  const char* dir = mkdtemp(dir_template);
  if (dir == nullptr) return 1;
  const bool minisat = peers && have("minisat"), cadical = peers && have("cadical");
  std::map<std::string, std::vector<Run>> ours, mini, cad;
  for (int rep = 0; rep < reps; ++rep) {
    for (const Instance& in : instances) {
      std::string cnf = std::string(dir) + "/" + in.name + ".cnf";
      if (rep == 0) write_dimacs(in, cnf);
      ours[in.name].push_back(run_ours(in));
      if (minisat) mini[in.name].push_back(run_peer("minisat", cnf, cnf + ".minisat.log"));
      if (cadical) cad[in.name].push_back(run_peer("cadical", cnf, cnf + ".cadical.log"));
    }
  }
  bool failed = false;
  std::map<std::string, std::vector<double>> ratios, ratios_cad;
  // PAR-2 per family: solved runs count their time, others twice the limit.
  std::map<std::string, std::pair<double, double>> par2;
  auto par = [](const Run& r) {
    return r.answer >= 0 && r.seconds <= g_limit ? r.seconds : 2.0 * g_limit;
  };
  std::printf("%-22s %6s %9s %9s %9s %7s %9s %9s %9s %7s %7s\n", "instance", "answer", "ours s",
              "minisat s", "cadical s", "ratio", "dec/s", "prop/s", "confl/s", "our MB", "mini MB");
  for (const Instance& in : instances) {
    auto sec = [](const Run& r) { return r.seconds; };
    for (const Run& r : ours[in.name]) {
      if (r.bad_model) {
        std::printf("%s: MODEL VIOLATES A CLAUSE\n", in.name.c_str());
        failed = true;
      }
    }
    Run o = median(ours[in.name], sec);
    Run m = minisat ? median(mini[in.name], sec) : Run{};
    Run c = cadical ? median(cad[in.name], sec) : Run{};
    for (const auto* peer : {&mini[in.name], &cad[in.name]})
      for (const Run& p : *peer)
        for (const Run& r : ours[in.name])
          if (p.answer >= 0 && r.answer >= 0 && p.answer != r.answer) {
            std::printf("%s: ANSWERS DISAGREE (ours %d, peer %d)\n", in.name.c_str(), r.answer,
                        p.answer);
            failed = true;
          }
    if (o.answer == 0 && (minisat || cadical) && m.answer != 0 && c.answer != 0) {
      std::printf("%s: unsatisfiable answer not confirmed by a peer\n", in.name.c_str());
      failed = true;
    }
    par2[in.family].first += par(o);
    if (minisat) par2[in.family].second += par(m);
    double ratio = minisat && m.seconds > 0 ? o.seconds / m.seconds : 0;
    bool in_window = quick || (m.seconds >= kWindowLow && m.seconds <= kWindowHigh);
    if (ratio > 0 && in_window) ratios[in.family].push_back(ratio);
    if (cadical && c.seconds > 0 && in_window && o.seconds > 0)
      ratios_cad[in.family].push_back(o.seconds / c.seconds);
    double t = std::max(o.seconds, 1e-9);
    std::printf("%-22s %6s %9.3f %9.3f %9.3f %7.2f%c %9.3g %9.3g %9.3g %7.1f %7.1f\n",
                in.name.c_str(),
                o.answer == 1   ? "sat"
                : o.answer == 0 ? "unsat"
                                : "?",
                o.seconds, m.seconds, c.seconds, ratio, in_window ? ' ' : '*', o.decisions / t,
                o.propagations / t, o.conflicts / t, o.peak_kb / 1024.0, m.peak_kb / 1024.0);
  }
  std::printf("\n* MiniSat outside %.1f-%.0f s: left out of the means\n", kWindowLow, kWindowHigh);
  std::printf("geometric mean of our time over the peer's, per family:\n");
  for (const auto& [family, rs] : ratios) {
    double lg = 0;
    for (double r : rs) lg += std::log(r);
    double lc = 0;
    for (double r : ratios_cad[family]) lc += std::log(r);
    std::printf("  %-8s minisat %.3f   cadical %.3f   (%zu instances)\n", family.c_str(),
                std::exp(lg / rs.size()),
                ratios_cad[family].empty() ? 0.0 : std::exp(lc / ratios_cad[family].size()),
                rs.size());
  }
  std::printf("PAR-2 at %d s per family (ours / MiniSat):\n", g_limit);
  for (const auto& [family, pr] : par2)
    std::printf("  %-8s %10.2f %10.2f   %.3f\n", family.c_str(), pr.first, pr.second,
                pr.second > 0 ? pr.first / pr.second : 0.0);
  std::printf("our preprocessor mode %d; MiniSat %s\n", g_mode,
              g_mode == 0 ? "with -no-pre" : "with its default preprocessing");
  if (cycles) {
    push_pop_cycles(0);
    push_pop_cycles(1);
  }
  if (callbacks) callback_round_trips();
  for (const Instance& in : instances) {
    std::string cnf = std::string(dir) + "/" + in.name + ".cnf";
    std::remove(cnf.c_str());
    std::remove((cnf + ".minisat.log").c_str());
    std::remove((cnf + ".cadical.log").c_str());
  }
  rmdir(dir);
  if (failed) std::printf("\nFAILED: a check did not pass\n");
  return failed ? 1 : 0;
}
