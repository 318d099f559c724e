// Reading ANML: a generated problem of a few megabytes (user types, instances,
// fluents, actions with timed bodies, many initial values and goals), read
// from a file. Reports bytes per second; the sizes double from run to run so
// that a reader that is not linear in its input shows at once.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "planner/foundation/environment.hpp"
#include "planner/languages/anml_reader.hpp"
#include "planner/model/problem_instance.hpp"

namespace {

// About `scale` times 300 kilobytes of ANML.
std::string generate(int scale) {
  // Every count below is a fixed multiple of scale, so the text grows linearly apart from the
  // extra digits in longer names.
  std::ostringstream out;
  const int rooms = 200 * scale;
  const int robots = 100 * scale;
  out << "// generated\ntype room;\ntype robot with { fluent room at; fluent float [0.0, 100.0] "
         "battery; };\n";
  for (int i = 0; i < rooms; ++i) out << "instance room room_" << i << ";\n";
  for (int i = 0; i < robots; ++i) out << "instance robot robot_" << i << ";\n";
  out << "fluent boolean connected(room a, room b);\nfluent integer [0, 1000000] moves;\n"
         "constant integer [0, 1000] distance(room a, room b);\ndistance(*) := 7;\n";
  // The index goes into both the action's name and its duration, so no two actions have the same
  // duration expression.
  for (int a = 0; a < 20 * scale; ++a)
    out << "action move_" << a << "(robot r, room a, room b) {\n"
        << "  duration := distance(a, b) + " << a << ";\n"
        << "  [start] { r.at == a; connected(a, b); r.battery >= 1.5 * distance(a, b); };\n"
        << "  [start, end] contains [1] not (a == b);\n"
        << "  [end] { r.at := b; r.battery :-= 1.5 * distance(a, b); moves :+= 1; };\n"
        << "};\n";
  // Links each room to the next eight, wrapping at the end: at scale 1, room_199 links to room_0
  // through room_7. With at least 200 rooms, no link repeats or leads back to its own room.
  for (int i = 0; i < rooms; ++i)
    for (int k = 1; k <= 8; ++k)
      out << "[start] connected(room_" << i << ", room_" << (i + k) % rooms << ") := true;\n";
  // Charges run from 50.5 to 99.5, inside the declared range of battery. At scale 1, robot_30
  // starts in room_30 with 80.5 and must end in room_10, since 210 % 200 is 10.
  for (int i = 0; i < robots; ++i)
    out << "[start] { robot_" << i << ".at := room_" << i % rooms << "; robot_" << i
        << ".battery := " << 50 + i % 50 << ".5; };\n"
        << "goal [end] robot_" << i << ".at == room_" << (i * 7) % rooms << ";\n";
  out << "[start] moves := 0;\n:: (\"metric\", \"minimize-makespan\");\n";
  return out.str();
}

std::string write_file(int scale) {
  std::string path = (std::filesystem::temp_directory_path() /
                      ("ruvex_bench_anml_" + std::to_string(scale) + ".anml"))
                         .string();
  // The temporary stream closes at the end of this statement, so the file is complete before its
  // size is taken.
  std::ofstream(path) << generate(scale);
  return path;
}

void read_anml(benchmark::State& state, bool resolve) {
  const std::string path = write_file(static_cast<int>(state.range(0)));
  const auto bytes = static_cast<std::int64_t>(std::filesystem::file_size(path));
  // A new environment per iteration keeps expressions built by one pass from being found by the
  // next. Opening the file and tearing everything down are timed too.
  for (auto _ : state) {
    ruvex::Environment env;
    ruvex::AnmlParser reader(env);
    std::ifstream in(path);
    // Otherwise formatted extraction would drop blanks and newlines, including the one that ends
    // the leading // line.
    in.unsetf(std::ios::skipws);
    auto problem = resolve ? reader.parse(in) : reader.read(in);
    benchmark::DoNotOptimize(problem->get_expressions().size());
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
  std::remove(path.c_str());
}

void BM_AnmlRead(benchmark::State& state) { read_anml(state, false); }
void BM_AnmlReadAndResolve(benchmark::State& state) { read_anml(state, true); }

BENCHMARK(BM_AnmlRead)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnmlReadAndResolve)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace
