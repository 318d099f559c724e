#pragma once
// Shared helpers of the SAT-engine tests: random clause sets, pigeonhole
// formulas, a brute-force decider, model checks and engines over terms (the
// SMT-LIB trail script tests use those too).

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "solver/base/configuration.hpp"
#include "solver/dpll/dpllsolver.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk::dpll_test {

using Lit = dpll::Lit;
using Clauses = std::vector<std::vector<Lit>>;

inline Clauses random_cnf(std::mt19937& rng, int vars, int clauses, int max_len) {
  Clauses cs;
  std::uniform_int_distribution<int> var(0, vars - 1), len(1, max_len), coin(0, 1);
  for (int i = 0; i < clauses; ++i) {
    std::vector<Lit> c;
    int n = len(rng);
    for (int k = 0; k < n; ++k) c.push_back(dpll::mk_lit(var(rng), coin(rng) != 0));
    cs.push_back(c);
  }
  return cs;
}

// PHP(holes + 1, holes): variable p * holes + h says pigeon p sits in hole h.
inline Clauses pigeonhole(int holes) {
  Clauses cs;
  int pigeons = holes + 1;
  for (int p = 0; p < pigeons; ++p) {
    std::vector<Lit> c;
    for (int h = 0; h < holes; ++h) c.push_back(dpll::mk_lit(p * holes + h));
    cs.push_back(c);
  }
  for (int h = 0; h < holes; ++h)
    for (int p = 0; p < pigeons; ++p)
      for (int q = p + 1; q < pigeons; ++q)
        cs.push_back({dpll::mk_lit(p * holes + h, true), dpll::mk_lit(q * holes + h, true)});
  return cs;
}

inline bool satisfies(const std::vector<Lit>& c, std::uint32_t a) {
  for (Lit l : c)
    if ((((a >> dpll::var(l)) & 1) != 0) != dpll::sign(l)) return true;
  return false;
}

// Whether some assignment of the first `vars` variables satisfies every
// clause and every forced literal.
inline bool brute_sat(const Clauses& cs, int vars, const std::vector<Lit>& forced = {}) {
  for (std::uint32_t a = 0; a < (1u << vars); ++a) {
    bool ok = true;
    for (Lit l : forced)
      if (!satisfies({l}, a)) {
        ok = false;
        break;
      }
    for (std::size_t i = 0; ok && i < cs.size(); ++i) ok = satisfies(cs[i], a);
    if (ok) return true;
  }
  return false;
}

inline bool model_satisfies(const DpllSolver& s, const std::vector<Lit>& c) {
  for (Lit l : c) {
    lbool v = s.get_model_value(dpll::var(l));
    if (!v.is_undef() && (v ^ dpll::sign(l)) == l_True) return true;
  }
  return false;
}

// An engine whose variables stand for Boolean constants of a term manager.
struct TermEngine {
  TermManager tm;
  Configuration config;
  std::unique_ptr<DpllSolver> s;
  TermEngine() { make(); }
  void make() { s = std::make_unique<DpllSolver>(&config.dpll, &tm); }
  const Term_* atom(const std::string& name) {
    return tm.make_constant(tm.make_symbol(name, tm.bool_type));
  }
  int var(const std::string& name) {
    int v;
    s->make_proxy(atom(name), v);
    return v;
  }
};

struct Engine {
  Configuration config;
  std::unique_ptr<DpllSolver> s;
  explicit Engine(int vars = 0) { make(vars); }
  void make(int vars) {
    s = std::make_unique<DpllSolver>(&config.dpll, nullptr);
    for (int i = 0; i < vars; ++i) s->new_var();
  }
  void add(const Clauses& cs) {
    for (const auto& c : cs) {
      std::vector<Lit> copy = c;
      s->add_clause_inplace(copy);
    }
  }
};

}  // namespace zelk::dpll_test
