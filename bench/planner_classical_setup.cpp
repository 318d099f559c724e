// Set-up and search of RUzidoz on STRIPS tasks written in ANML as the IPC
// writes them untyped (type predicates as static fluents): gripper (2n + 2
// balls), logistics (n cities of a place and an airport, n trucks, n / 2 + 1
// airplanes, 2n packages) and blocks (n blocks, one tower reversed).
//
// BM_SetUp times reading the text and building the planner (the chain with
// its grounding, the compiled task, the heuristic): the set-up share of a
// planning call, which must grow with the actions kept, not with every
// combination of parameter values. Its counters: the ground actions the
// chain hands over, the actions kept, the slots a stored state holds and its
// bytes, and the packed-fact width (a bit per Boolean slot, the fewest bits
// per finite domain). BM_Solve times a whole call with hff and reports the
// expansions (on smaller sizes: gripper-10 is not solved within minutes).
// BM_Greedy is the same call at weight 1 (greedy best-first) with hadd or
// hff: the per-expansion cost of the search, measured with callgrind.
// BM_IW runs the iterated-width planner (blind below each width) and reports
// the expansions of all its widths together. Run one case per process for
// the peak memory ("maxrss_kb").
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <bit>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "planner/capi/environment.hpp"
#include "planner/capi/log.hpp"
#include "planner/classical/classical_action.hpp"
#include "planner/classical/iw_planner.hpp"
#include "planner/classical/ruzidoz_planner.hpp"
#include "planner/languages/anml_reader.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/plans/compiled_task.hpp"
#include "planner/plans/plan.hpp"
#include "planner/plans/state_packer.hpp"

namespace {

using ruvex::Environment;

// Built through a stream: concatenating a literal with to_string trips a
// false -Wrestrict of g++ 12 at -O3.
std::string named(const char* prefix, long i) {
  std::ostringstream out;
  out << prefix << i;
  return out.str();
}

// A STRIPS domain written in ANML: every object of one type `obj` (as in an
// untyped domain), Boolean fluents with every initial value given, actions
// of duration 1 that check at their start and change the world at their end.
struct Strips {
  std::ostringstream out;
  std::vector<std::string> objects;
  struct Fluent {
    std::string name;
    int arity;
  };
  std::vector<Fluent> fluents;
  std::vector<std::string> initial;  // the true atoms, as written

  void object(const std::string& name) { objects.push_back(name); }
  void fluent(const std::string& name, int arity) { fluents.push_back({name, arity}); }
  // One action per line: "name(parameters) | condition | effects", the
  // parts written in ANML.
  void actions(const char* table) {
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);) {
      const auto bar = line.find('|');
      if (bar == std::string::npos) continue;
      const auto second = line.find('|', bar + 1);
      out << "action " << line.substr(0, bar) << " {\n  duration := 1;\n  [start] { "
          << line.substr(bar + 1, second - bar - 1) << " };\n  [end] { "
          << line.substr(second + 1) << " };\n};\n";
    }
  }
  std::string text(const std::string& goal) const {
    std::ostringstream all;
    all << "type obj;\ninstance obj ";
    for (std::size_t i = 0; i < objects.size(); ++i) all << (i ? ", " : "") << objects[i];
    all << ";\n";
    for (const Fluent& f : fluents) {
      all << "fluent boolean " << f.name;
      if (f.arity > 0) {
        all << "(";
        for (int k = 0; k < f.arity; ++k) all << (k ? ", " : "") << "obj x" << k;
        all << ")";
      }
      all << ";\n";
    }
    all << out.str() << "[start] {\n";
    std::vector<std::string> atoms;
    for (const Fluent& f : fluents) {
      std::vector<std::size_t> at(static_cast<std::size_t>(f.arity), 0);
      for (bool more = true; more;) {
        std::string atom = f.name;
        for (int k = 0; k < f.arity; ++k) atom += (k ? ", " : "(") + objects[at[k]];
        if (f.arity > 0) atom += ")";
        bool holds = false;
        for (const auto& a : initial) holds = holds || a == atom;
        all << "  " << atom << " := " << (holds ? "true" : "false") << ";\n";
        more = false;
        for (std::size_t k = 0; k < at.size() && !more; ++k) {
          if (++at[k] < objects.size()) more = true;
          else at[k] = 0;
        }
      }
    }
    all << "};\n[end] { " << goal << " };\n";
    return all.str();
  }
};

std::string gripper(int n) {
  const int balls = 2 * n + 2;
  Strips t;
  for (const char* o : {"rooma", "roomb", "left", "right"}) t.object(o);
  for (int i = 1; i <= balls; ++i) t.object(named("ball", i));
  for (const char* f : {"room", "ball", "gripper", "at_robby", "free"}) t.fluent(f, 1);
  t.fluent("at_ball", 2);
  t.fluent("carry", 2);
  t.actions(R"(
move(obj from, obj to) | room(from); room(to); at_robby(from); | at_robby(to) := true; at_robby(from) := false;
pick(obj b, obj r, obj g) | ball(b); room(r); gripper(g); at_ball(b, r); at_robby(r); free(g); | carry(b, g) := true; at_ball(b, r) := false; free(g) := false;
drop(obj b, obj r, obj g) | ball(b); room(r); gripper(g); carry(b, g); at_robby(r); | at_ball(b, r) := true; free(g) := true; carry(b, g) := false;
)");
  t.initial = {"room(rooma)", "room(roomb)", "gripper(left)", "gripper(right)",
               "at_robby(rooma)", "free(left)", "free(right)"};
  std::string goal;
  for (int i = 1; i <= balls; ++i) {
    const std::string b = named("ball", i);
    t.initial.push_back("ball(" + b + ")");
    t.initial.push_back("at_ball(" + b + ", rooma)");
    goal += "at_ball(" + b + ", roomb); ";
  }
  return t.text(goal);
}

// City i has an airport ai and a place pi; truck ti starts at pi; package k
// starts at p(k mod n) and goes to p((k + 1) mod n).
std::string logistics(int n) {
  Strips t;
  for (int i = 0; i < n; ++i)
    for (const char* o : {"c", "a", "p", "t"}) t.object(named(o, i));
  const int planes = n / 2 + 1;
  for (int i = 0; i < planes; ++i) t.object(named("plane", i));
  for (int k = 0; k < 2 * n; ++k) t.object(named("pkg", k));
  for (const char* f : {"package", "truck", "airplane", "location", "airport", "city"})
    t.fluent(f, 1);
  t.fluent("at", 2);
  t.fluent("inside", 2);
  t.fluent("in_city", 2);
  t.actions(R"(
load_truck(obj o, obj v, obj l) | package(o); truck(v); location(l); at(v, l); at(o, l); | at(o, l) := false; inside(o, v) := true;
load_airplane(obj o, obj v, obj l) | package(o); airplane(v); location(l); at(o, l); at(v, l); | at(o, l) := false; inside(o, v) := true;
unload_truck(obj o, obj v, obj l) | package(o); truck(v); location(l); at(v, l); inside(o, v); | inside(o, v) := false; at(o, l) := true;
unload_airplane(obj o, obj v, obj l) | package(o); airplane(v); location(l); inside(o, v); at(v, l); | inside(o, v) := false; at(o, l) := true;
drive_truck(obj v, obj from, obj to, obj c) | truck(v); location(from); location(to); city(c); at(v, from); in_city(from, c); in_city(to, c); | at(v, from) := false; at(v, to) := true;
fly_airplane(obj v, obj from, obj to) | airplane(v); airport(from); airport(to); at(v, from); | at(v, from) := false; at(v, to) := true;
)");
  std::string goal;
  for (int i = 0; i < n; ++i) {
    const std::string c = named("c", i), a = named("a", i),
                      p = named("p", i), v = named("t", i);
    for (const std::string& x :
         {"city(" + c + ")", "airport(" + a + ")", "location(" + a + ")", "location(" + p + ")",
          "in_city(" + a + ", " + c + ")", "in_city(" + p + ", " + c + ")", "truck(" + v + ")",
          "at(" + v + ", " + p + ")"})
      t.initial.push_back(x);
  }
  for (int i = 0; i < planes; ++i) {
    const std::string v = named("plane", i);
    t.initial.push_back("airplane(" + v + ")");
    t.initial.push_back("at(" + v + named(", a", i % n) + ")");
  }
  for (int k = 0; k < 2 * n; ++k) {
    const std::string o = named("pkg", k);
    t.initial.push_back("package(" + o + ")");
    t.initial.push_back("at(" + o + named(", p", k % n) + ")");
    goal += "at(" + o + named(", p", (k + 1) % n) + "); ";
  }
  return t.text(goal);
}

// n blocks from one tower to the reversed tower.
std::string blocks(int n) {
  Strips t;
  for (int i = 0; i < n; ++i) t.object(named("b", i));
  for (const char* f : {"ontable", "clear", "holding"}) t.fluent(f, 1);
  t.fluent("handempty", 0);
  t.fluent("on", 2);
  t.actions(R"(
pick_up(obj x) | clear(x); ontable(x); handempty; | ontable(x) := false; clear(x) := false; handempty := false; holding(x) := true;
put_down(obj x) | holding(x); | holding(x) := false; clear(x) := true; handempty := true; ontable(x) := true;
stack(obj x, obj y) | holding(x); clear(y); | holding(x) := false; clear(y) := false; clear(x) := true; handempty := true; on(x, y) := true;
unstack(obj x, obj y) | on(x, y); clear(x); handempty; | holding(x) := true; clear(y) := true; clear(x) := false; handempty := false; on(x, y) := false;
)");
  t.initial = {"handempty", "ontable(b0)", named("clear(b", n - 1) + ")"};
  for (int i = 1; i < n; ++i)
    t.initial.push_back(named("on(b", i) + named(", b", i - 1) + ")");
  std::string goal = named("ontable(b", n - 1) + "); ";
  for (int i = 0; i + 1 < n; ++i)
    goal += named("on(b", i) + named(", b", i + 1) + "); ";
  return t.text(goal);
}

const char* const kFamilies[] = {"gripper", "logistics", "blocks"};

std::shared_ptr<ruvex::model::ProblemInstanceImpl> read(Environment& env, int family, int n) {
  std::istringstream text(family == 0 ? gripper(n) : family == 1 ? logistics(n) : blocks(n));
  return ruvex::AnmlParser(env).parse(text);
}

long maxrss_kb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// What a stored state of the planner's task holds: the slots some kept
// action changes, packed as the planner packs them, against the packed-fact
// width of those slots.
void state_counters(benchmark::State& state, ruvex::ruzidoz::RUzidozPlanner& planner) {
  Environment& env = planner.get_problem()->environment();
  const auto& interpretation = planner.get_interpretation();
  std::vector<ruvex::ClassicalAction> grounded;
  ruvex::ClassicalActionWalkers walkers(env);
  for (const auto& [name, action] : planner.get_problem()->get_actions())
    grounded.emplace_back(planner.get_problem(), action, walkers);
  std::vector<ruvex::GroundBody> bodies;
  for (const auto& a : grounded) bodies.push_back(ruvex::ground_body(a));
  std::unique_ptr<ruvex::ruzidoz::SearchState> initial(planner.initial_state());
  ruvex::CompiledTask task(env.expression_factory, interpretation, bodies, *initial);
  std::vector<std::uint32_t> stored;
  double width = 0;
  for (std::uint32_t s = 0; s < interpretation.size(); ++s) {
    if (task.static_slots()[s]) continue;
    stored.push_back(s);
    const auto& domain = task.domains()[s];
    width += domain ? std::bit_width(domain->size() - 1) : 32;
  }
  ruvex::StatePacker packer(stored, task.domains());
  state.counters["ground"] = static_cast<double>(grounded.size());
  state.counters["kept"] = static_cast<double>(planner.get_actions().size());
  state.counters["slots"] = static_cast<double>(stored.size());
  state.counters["state_bytes"] = static_cast<double>(packer.words() * 8);
  state.counters["fact_bytes"] = (width + 7) / 8;
}

void BM_SetUp(benchmark::State& state) {
  const int family = static_cast<int>(state.range(0));
  const int n = static_cast<int>(state.range(1));
  for (auto _ : state) {
    Environment env;
    env.configuration.set_value("ruzidoz-heuristic", std::string("hff"));
    auto problem = read(env, family, n);
    ruvex::ruzidoz::RUzidozPlanner planner(env, problem, 0, {});
    benchmark::DoNotOptimize(planner.get_actions().size());
    state.PauseTiming();
    state_counters(state, planner);
    state.ResumeTiming();
  }
  state.SetLabel(std::string(kFamilies[family]) + named("-", n));
  state.counters["maxrss_kb"] = static_cast<double>(maxrss_kb());
}

// Runs one planner per iteration with the log captured, so expansions can be
// read back from its "Explored N states" lines (IW prints one per width).
template <class Solve>
void run_logged_search(benchmark::State& state, const char* heuristic, Solve solve,
                       double weight = -1) {
  const int family = static_cast<int>(state.range(0));
  const int n = static_cast<int>(state.range(1));
  long expansions = 0;
  std::size_t steps = 0;
  for (auto _ : state) {
    Environment env;
    env.configuration.set_value("ruzidoz-heuristic", std::string(heuristic));
    if (weight >= 0) env.configuration.set_value("weight", weight);
    std::ostringstream log;
    const int old_level = ruvex::Log::reporting_level_;
    std::ostream* old_stream = ruvex::Log::stream_;
    ruvex::Log::reporting_level_ = static_cast<int>(ruvex::LogLevel::DEBUG);
    ruvex::Log::stream_ = &log;
    auto problem = read(env, family, n);
    auto plan = solve(env, problem);
    ruvex::Log::reporting_level_ = old_level;
    ruvex::Log::stream_ = old_stream;
    expansions = 0;
    const std::string text = log.str();
    for (auto p = text.find("Explored "); p != std::string::npos; p = text.find("Explored ", p + 1))
      expansions += std::stol(text.substr(p + 9));
    std::ostringstream printed;
    if (plan) plan->print(printed);
    steps = printed.str().size();
  }
  state.SetLabel(std::string(kFamilies[family]) + named("-", n));
  state.counters["expansions"] = static_cast<double>(expansions);
  state.counters["plan_chars"] = static_cast<double>(steps);
  state.counters["maxrss_kb"] = static_cast<double>(maxrss_kb());
}

void BM_Solve(benchmark::State& state) {
  run_logged_search(state, "hff", [](Environment& env, auto& problem) {
    ruvex::ruzidoz::RUzidozPlanner planner(env, problem, 0, {});
    return planner.solve();
  });
}

// Third argument: 0 for hadd, 1 for hff.
void BM_Greedy(benchmark::State& state) {
  run_logged_search(
      state, state.range(2) == 0 ? "hadd" : "hff",
      [](Environment& env, auto& problem) {
        ruvex::ruzidoz::RUzidozPlanner planner(env, problem, 0, {});
        return planner.solve();
      },
      1.0);
}

void BM_IW(benchmark::State& state) {
  run_logged_search(state, "blind", [](Environment& env, auto& problem) {
    ruvex::iw::IWPlanner planner(env, problem);
    return planner.solve();
  });
}

// Family and size of each case.
void cases(benchmark::internal::Benchmark* b, std::initializer_list<std::pair<int, int>> list) {
  for (const auto& [family, n] : list) b->Args({family, n});
  b->Iterations(1)->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_SetUp)->Apply([](benchmark::internal::Benchmark* b) {
  cases(b, {{0, 10}, {0, 20}, {1, 4}, {1, 8}, {2, 10}, {2, 19}});
});
// Sizes hff solves within seconds.
BENCHMARK(BM_Solve)->Apply([](benchmark::internal::Benchmark* b) {
  cases(b, {{0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 10}, {2, 19}});
});
BENCHMARK(BM_Greedy)->Apply([](benchmark::internal::Benchmark* b) {
  for (int h : {0, 1})
    for (const auto& [family, n] : {std::pair{0, 3}, {1, 3}, {2, 19}}) b->Args({family, n, h});
  b->Iterations(1)->Unit(benchmark::kMillisecond);
});
BENCHMARK(BM_IW)->Apply([](benchmark::internal::Benchmark* b) {
  cases(b, {{0, 1}, {0, 2}, {1, 1}, {1, 2}, {2, 6}, {2, 8}});
});

}  // namespace
