// Bit-blasting cost per mode: the clauses and variables that an equation
// over a multiplier, a divider and an adder costs in the direct clausifier
// (mode 0), the AIG clausifier with Tseitin clauses (1) and with cut-based
// clauses (2), and the time to build them, at widths 8 to 64.
#include <benchmark/benchmark.h>

#include <memory>

#include "solver/bv/aig_word_clausifier.hpp"
#include "solver/bv/word_clausifier.hpp"
#include "solver/terms/term_manager.hpp"

namespace {

using zelk::Term_;
using zelk::TermManager;
using zelk::bv::BvLit;

// Counts what it receives and keeps nothing.
class CountingSink : public zelk::bv::ClauseSink {
 public:
  BvLit new_atom() override { return BvLit::of_var(vars++); }
  bool get_proxy(const Term_*, BvLit*) override { return false; }
  void add_clause() override {
    ++clauses;
    clause.clear();
  }
  int vars = 0;
  long clauses = 0;
};

enum Shape { kMul, kDiv, kAdd };

void BM_Blast(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  const auto width = static_cast<unsigned long>(state.range(1));
  const auto shape = static_cast<Shape>(state.range(2));
  long clauses = 0;
  int vars = 0;
  for (auto _ : state) {
    TermManager tm;
    zelk::Configuration cfg;
    cfg.theory.bv.bit_blast_mode = mode;
    std::unique_ptr<zelk::bv::WordClausifierInterface> wc;
    if (mode == 0) {
      wc = std::make_unique<zelk::bv::WordClausifier>(&tm, &cfg.theory.bv);
    } else {
      wc = std::make_unique<zelk::bv::AigWordClausifier>(&tm, &cfg.theory.bv, false);
    }
    const zelk::Type* s = tm.get_bv_type(width);
    const Term_* x = tm.make_constant(tm.make_symbol("x", s));
    const Term_* y = tm.make_constant(tm.make_symbol("y", s));
    const Term_* z = tm.make_constant(tm.make_symbol("z", s));
    const Term_* t = shape == kMul   ? tm.make_bv_mul(x, y)
                     : shape == kDiv ? tm.make_bv_udiv(x, y)
                                     : tm.make_bv_add(x, y);
    CountingSink sink;
    wc->bit_blast(tm.make_equal(t, z), &sink);
    clauses = sink.clauses;
    vars = sink.vars;
  }
  state.counters["clauses"] = static_cast<double>(clauses);
  state.counters["vars"] = vars;
}

BENCHMARK(BM_Blast)
    ->ArgsProduct({{0, 1, 2}, {8, 16, 32, 64}, {kMul, kDiv, kAdd}})
    ->ArgNames({"mode", "width", "shape"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
