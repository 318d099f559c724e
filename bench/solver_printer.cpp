// SMT-LIB printing speed on heavily shared DAGs of 10^4 to 10^6 subterms:
// whole formulas (define-fun and let forms), a named list, and the labelled
// text of a term (print_atom, the form of log lines and messages). Each
// subterm applies an uninterpreted function or a Boolean connective to the
// previous subterm and a random earlier one, so every subterm is shared and
// the DAG is as deep as it is large. Bytes per second and time per subterm
// show whether printing stays linear in the DAG size.
//
// With SMTLIB_BENCH_FILES (paths separated by commas) it also reads each
// script once and writes the conjunction of its assertions back as a script
// (what zelk_to_smtlib2 writes) to /dev/null, for bench/printer_peers.sh.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "solver/api/environment.hpp"
#include "solver/smtlib/smtlib2parser.hpp"
#include "solver/smtlib/smtlibtermprinter.hpp"

namespace {

std::string numbered(char prefix, std::size_t i) {
  std::string s = std::to_string(i);
  s.insert(s.begin(), prefix);
  return s;
}

struct SharedDag {
  zelk::TermManager tm;
  const zelk::Term_* root = nullptr;
  std::vector<const zelk::Term_*> named;  // 100 subterms spread over the DAG
};

SharedDag& dag_of(std::int64_t size) {
  static std::map<std::int64_t, std::unique_ptr<SharedDag>> cache;
  auto& slot = cache[size];
  if (slot) return *slot;
  slot = std::make_unique<SharedDag>();
  zelk::TermManager& tm = slot->tm;
  std::mt19937 rng(12345);
  const zelk::Type* I = tm.int_type;
  const zelk::Symbol* g = tm.make_symbol("g", tm.get_function_type({I, I}, I));
  const zelk::Symbol* h = tm.make_symbol("h", tm.get_function_type({I}, I));
  const zelk::Symbol* p = tm.make_symbol("p", tm.get_function_type({I, I}, tm.bool_type));
  std::vector<const zelk::Term_*> ints;
  std::vector<const zelk::Term_*> bools;
  for (int i = 0; i < 100; ++i) {
    ints.push_back(tm.make_constant(tm.make_symbol(numbered('x', i), I)));
    bools.push_back(tm.make_constant(tm.make_symbol(numbered('b', i), tm.bool_type)));
  }
  auto any = [&](const std::vector<const zelk::Term_*>& v) { return v[rng() % v.size()]; };
  while (static_cast<std::int64_t>(ints.size() + bools.size()) < size) {
    switch (rng() % 5) {
      case 0: ints.push_back(tm.make_uninterpreted_function(g, {ints.back(), any(ints)})); break;
      case 1: ints.push_back(tm.make_uninterpreted_function(h, {ints.back()})); break;
      case 2: bools.push_back(tm.make_uninterpreted_function(p, {ints.back(), any(ints)})); break;
      case 3: bools.push_back(tm.make_and(bools.back(), any(bools))); break;
      default: bools.push_back(tm.make_or(tm.make_not(bools.back()), any(bools))); break;
    }
  }
  slot->root = tm.make_and(bools.back(), tm.make_uninterpreted_function(p, {ints.back(), ints[0]}));
  for (std::size_t i = 1; i <= 100; ++i) slot->named.push_back(bools[bools.size() * i / 101]);
  return *slot;
}

void report(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["ns_per_subterm"] =
      benchmark::Counter(static_cast<double>(state.iterations() * state.range(0)),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_PrintFormula(benchmark::State& state, bool use_defines) {
  SharedDag& d = dag_of(state.range(0));
  std::size_t bytes = 0;
  for (auto _ : state) {
    zelk::SmtLib2TermPrinter printer(&d.tm, nullptr, "", "", use_defines, nullptr);
    std::ostringstream out;
    printer.print_formula(out, d.root);
    bytes = out.tellp();
  }
  report(state, bytes);
}

void BM_PrintTerms(benchmark::State& state) {
  SharedDag& d = dag_of(state.range(0));
  zelk::SmtLib2TermPrinter::AnnotationMap names;
  for (std::size_t i = 0; i < d.named.size(); ++i) {
    names[d.named[i]].push_back({"named", numbered('n', i)});
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    zelk::SmtLib2TermPrinter printer(&d.tm, nullptr, "", "", true, &names);
    std::ostringstream out;
    printer.print_terms(out, d.named);
    bytes = out.tellp();
  }
  report(state, bytes);
}

void BM_PrintAtom(benchmark::State& state) {
  SharedDag& d = dag_of(state.range(0));
  std::size_t bytes = 0;
  for (auto _ : state) {
    zelk::SmtLib2TermPrinter printer(&d.tm, nullptr, "", "", true, nullptr);
    std::ostringstream out;
    printer.print_atom(out, d.root, true);
    bytes = out.tellp();
  }
  report(state, bytes);
}

void BM_ReadPrintFile(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    zelk::Configuration config;
    zelk::Environment env(&config, false);
    zelk::TermManager& tm = *env.get_term_manager();
    zelk::SmtLib2Parser reader(&tm, false);
    std::ifstream in(path, std::ios::binary);
    const zelk::Term_* all = reader.parse(in);
    std::ofstream out("/dev/null");
    out << zelk::Environment::outsmt2script{&env, all, "", false};
  }
}

const int kFileBenchmarks = [] {
  const char* files = std::getenv("SMTLIB_BENCH_FILES");
  if (files == nullptr) return 0;
  std::stringstream list(files);
  std::string path;
  int n = 0;
  while (std::getline(list, path, ',')) {
    if (path.empty()) continue;
    benchmark::RegisterBenchmark(("BM_ReadPrintFile/" + path).c_str(), BM_ReadPrintFile, path)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    ++n;
  }
  return n;
}();

}  // namespace

BENCHMARK_CAPTURE(BM_PrintFormula, define_fun, true)
    ->RangeMultiplier(10)
    ->Range(10000, 1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PrintFormula, let, false)
    ->RangeMultiplier(10)
    ->Range(10000, 1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintTerms)->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintAtom)->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond);
