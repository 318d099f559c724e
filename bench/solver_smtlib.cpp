// SMT-LIB v2 reading speed on generated scripts. Without files it reads
// small in-memory scripts of the three shapes with the reader's own entry
// point. With SMTLIB_BENCH_FILES (paths separated by commas) it registers,
// for each file, BM_ReadFile (the C interface's zelk_from_smtlib2_file on a
// fresh environment, construction-time simplification on as by default; the
// time is the call's alone), BM_ReadFilePlain (the same road below the C
// frame with that simplification off) and BM_ReadFileReader (the reader's own entry point
// over a plain term manager); each reads the file once per run, so that a
// whole-process instruction count (callgrind) of one of them divided by the
// file size gives the instructions per byte.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "lintova.h"
#include "solver/api/environment.hpp"
#include "solver/api/file_streams.hpp"
#include "solver/base/configuration.hpp"
#include "solver/smtlib/smtlib1parser.hpp"
#include "solver/smtlib/smtlib2parser.hpp"

namespace {

std::string small_script(int shape) {
  std::ostringstream out;
  if (shape == 0) {
    for (int i = 0; i < 100; ++i) out << "(declare-fun x" << i << " () Int)\n";
    for (int a = 0; a < 2000; ++a) {
      out << "(assert (<= (+";
      for (int k = 0; k < 8; ++k)
        out << " (* " << (a * 7 + k) % 97 + 1 << " x" << (a * 13 + k * 7) % 100 << ")";
      out << ") " << a << "))\n";
    }
  } else if (shape == 1) {
    for (int i = 0; i < 100; ++i) out << "(declare-fun b" << i << " () (_ BitVec 32))\n";
    for (int a = 0; a < 1000; ++a) {
      out << "(assert ";
      for (int k = 0; k < 20; ++k) {
        out << "(let ((?a" << k << " (bvadd " << (k ? "?a" + std::to_string(k - 1) : "b0") << " b"
            << (a + k) % 100 << "))) ";
      }
      out << "(bvult ?a19 b1)" << std::string(20, ')') << ")\n";
    }
  } else {
    for (int i = 0; i < 100; ++i) out << "(declare-fun y" << i << " () (_ BitVec 256))\n";
    for (int a = 0; a < 1000; ++a) {
      out << "(assert (= (bvadd y" << a % 100 << " #x";
      for (int d = 0; d < 64; ++d) out << "0123456789abcdef"[(a * 31 + d * 7) % 16];
      out << ") #b";
      for (int d = 0; d < 256; ++d) out << ((a + d * d) % 3 == 0 ? '1' : '0');
      out << "))\n";
    }
  }
  return out.str();
}

void BM_ReadScript(benchmark::State& state) {
  const std::string text = small_script(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    zelk::TermManager tm;
    zelk::SmtLib2Parser reader(&tm, false);
    std::istringstream in(text);
    benchmark::DoNotOptimize(reader.parse(in));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
  state.SetLabel(state.range(0) == 0 ? "flat" : state.range(0) == 1 ? "let-chained" : "literals");
}
BENCHMARK(BM_ReadScript)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Scaling: the time per byte stays the same from 10^3 to 10^5 when reading
// is linear. A v1 benchmark of n linear assumptions; one v2 let of n
// bindings; n nested v1 lets, each binding built on the one before.
std::string scaling_script(int kind, int n) {
  std::ostringstream out;
  if (kind == 0) {
    out << "(benchmark lin :logic QF_LIA :extrafuns (";
    for (int i = 0; i < 100; ++i) out << "(x" << i << " Int)";
    out << ")\n";
    for (int a = 0; a < n; ++a) {
      out << " :assumption (<= (+";
      for (int k = 0; k < 8; ++k)
        out << " (* " << (a * 7 + k) % 97 + 1 << " x" << (a * 13 + k * 7) % 100 << ")";
      out << ") " << a << ")\n";
    }
    out << " :formula true)";
  } else if (kind == 1) {
    out << "(declare-fun x () Int)(assert (< (let (";
    for (int i = 0; i < n; ++i) out << "(v" << i << " (+ x " << i << "))";
    out << ") v" << n - 1 << ") 0))";
  } else {
    out << "(benchmark chain :extrafuns ((x Int) (y Int)) :formula ";
    for (int i = 0; i < n; ++i) {
      out << "(let (?v" << i << " (+ ";
      if (i == 0) {
        out << "x";
      } else {
        out << "?v" << i - 1;
      }
      out << " y)) ";
    }
    out << "(< ?v" << n - 1 << " 0)" << std::string(static_cast<std::size_t>(n), ')') << ")";
  }
  return out.str();
}

void BM_Scaling(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const std::string text = scaling_script(kind, static_cast<int>(state.range(1)));
  for (auto _ : state) {
    zelk::TermManager tm;
    std::istringstream in(text);
    if (kind == 1) {
      zelk::SmtLib2Parser reader(&tm, false);
      benchmark::DoNotOptimize(reader.parse(in));
    } else {
      zelk::SmtLib1Parser reader(&tm);
      benchmark::DoNotOptimize(reader.parse(in));
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
  state.SetLabel(kind == 0 ? "v1 linear" : kind == 1 ? "v2 wide let" : "v1 let chain");
}
BENCHMARK(BM_Scaling)
    ->ArgsProduct({{0, 1, 2}, {1000, 10000, 100000}})
    ->Unit(benchmark::kMillisecond);

int64_t file_size(const std::string& path) {
  std::ifstream size_probe(path, std::ios::binary | std::ios::ate);
  return static_cast<int64_t>(size_probe.tellg());
}

// Times the call alone: making and destroying the environment are left out.
void BM_ReadFile(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    state.PauseTiming();
    zelk_config cfg = zelk_create_config();
    zelk_env env = zelk_create_env(cfg);
    zelk_destroy_config(cfg);
    state.ResumeTiming();
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
      state.SkipWithError("cannot open the file");
      zelk_destroy_env(env);
      break;
    }
    zelk_term t = zelk_from_smtlib2_file(env, f);
    std::fclose(f);
    if (ZELK_ERROR_TERM(t)) state.SkipWithError(zelk_last_error_message(env));
    benchmark::DoNotOptimize(t);
    state.PauseTiming();
    zelk_destroy_env(env);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * file_size(path));
}

// The same road below the C frame (environment, FILE stream, reader) with the
// term manager's construction-time simplification switched off: the
// difference to BM_ReadFile is the simplifier's share of the call.
void BM_ReadFilePlain(benchmark::State& state, const std::string& path) {
  const zelk::Configuration config;
  for (auto _ : state) {
    state.PauseTiming();
    auto env = std::make_unique<zelk::Environment>(&config, false);
    env->get_term_manager()->simplification_enabled = false;
    state.ResumeTiming();
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
      state.SkipWithError("cannot open the file");
      break;
    }
    {
      zelk::file_istream in(f);
      benchmark::DoNotOptimize(env->from_smt2_script(in));
    }
    std::fclose(f);
    state.PauseTiming();
    env.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * file_size(path));
}

void BM_ReadFileReader(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    zelk::TermManager tm;
    zelk::SmtLib2Parser reader(&tm, false);
    std::ifstream in(path, std::ios::binary);
    benchmark::DoNotOptimize(reader.parse(in));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * file_size(path));
}

const int kFileBenchmarks = [] {
  const char* files = std::getenv("SMTLIB_BENCH_FILES");
  if (files == nullptr) return 0;
  std::stringstream list(files);
  std::string path;
  int n = 0;
  while (std::getline(list, path, ',')) {
    if (path.empty()) continue;
    benchmark::RegisterBenchmark(("BM_ReadFile/" + path).c_str(), BM_ReadFile, path)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_ReadFilePlain/" + path).c_str(), BM_ReadFilePlain, path)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_ReadFileReader/" + path).c_str(), BM_ReadFileReader, path)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    ++n;
  }
  return n;
}();

}  // namespace
