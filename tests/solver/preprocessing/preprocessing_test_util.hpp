#pragma once
// A term manager with the construction-time simplifier installed, shorthands
// for the terms the preprocessing tests build, an evaluator that decides a
// formula by substituting values for its constants and letting the
// construction-time folds decide, and a generator of random small formulas
// over Boolean and 3-bit bit-vector constants.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "solver/simplification/std_term_simplifier.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk_test {

using zelk::QNumber;
using zelk::StdTermSimplifier;
using zelk::Symbol;
using zelk::SymbolTag;
using zelk::Term_;
using zelk::TermManager;
using zelk::Type;

class PreprocTest : public ::testing::Test {
 protected:
  PreprocTest() : simp(&tm) {
    tm.simplifier = &simp;
    tm.simplification_enabled = true;
  }

  const Term_* var(const std::string& name, const Type* sort) {
    return tm.make_constant(tm.make_symbol(name, sort));
  }
  const Term_* ivar(const std::string& name) { return var(name, tm.int_type); }
  const Term_* rvar(const std::string& name) { return var(name, tm.real_type); }
  const Term_* pvar(const std::string& name) { return var(name, tm.bool_type); }
  const Term_* bv(const std::string& name, unsigned long w) { return var(name, tm.get_bv_type(w)); }
  const Term_* num(long n) { return tm.make_number(QNumber(n)); }
  const Term_* num(long p, long q) { return tm.make_number(QNumber(p, q)); }
  const Term_* bvn(long v, unsigned long w) { return tm.make_bv_number(QNumber(v), w); }
  const Term_* eq(const Term_* a, const Term_* b) { return tm.make_equal(a, b); }
  const Term_* And(const Term_* a, const Term_* b) { return tm.make_and(a, b); }
  const Term_* Or(const Term_* a, const Term_* b) { return tm.make_or(a, b); }
  const Term_* Not(const Term_* a) { return tm.make_not(a); }
  const Term_* Iff(const Term_* a, const Term_* b) { return tm.make_iff(a, b); }
  const Term_* plus(const Term_* a, const Term_* b) { return tm.make_plus(a, b); }
  const Term_* times(const Term_* a, const Term_* b) { return tm.make_times(a, b); }
  const Term_* leq(const Term_* a, const Term_* b) { return tm.make_leq(a, b); }
  const Term_* ite(const Term_* c, const Term_* a, const Term_* b) {
    return tm.make_term_ite(c, a, b);
  }
  // An application built without any simplification.
  const Term_* raw(const Symbol* s, std::vector<const Term_*> args) {
    return tm.do_make_term(s, args);
  }

  // The constants of a term (user and internal), each once, in first-met order.
  std::vector<const Term_*> constants_of(const Term_* t) {
    std::vector<const Term_*> out;
    std::vector<const Term_*> stack{t};
    zelk::hsh::HashSet<const Term_*> seen;
    while (!stack.empty()) {
      const Term_* u = stack.back();
      stack.pop_back();
      if (!seen.insert(u).second) continue;
      if (tm.is_constant(u->get_symbol())) out.push_back(u);
      for (size_t i = 0; i < u->get_arity(); ++i) stack.push_back(u->get_child(i));
    }
    return out;
  }
  // The constants of both terms, each once.
  std::vector<const Term_*> constants_of(const Term_* a, const Term_* b) {
    std::vector<const Term_*> out = constants_of(a);
    for (const Term_* k : constants_of(b)) {
      if (std::find(out.begin(), out.end(), k) == out.end()) out.push_back(k);
    }
    return out;
  }
  bool mentions(const Term_* t, const Term_* c) {
    for (const Term_* k : constants_of(t)) {
      if (k == c) return true;
    }
    return false;
  }

  // The value of t with every constant of `vars` replaced by its value.
  const Term_* value_of(const Term_* t, const std::vector<const Term_*>& vars,
                        const std::vector<const Term_*>& values) {
    return tm.substitute(t, vars, values);
  }
  // Decides a formula under the values; fails the test when the folds leave
  // it undecided.
  bool holds(const Term_* f, const std::vector<const Term_*>& vars,
             const std::vector<const Term_*>& values) {
    const Term_* r = value_of(f, vars, values);
    EXPECT_TRUE(r == tm.true_term || r == tm.false_term) << "undecided: " << r->to_str();
    return r == tm.true_term;
  }
  // The values a constant of Boolean or bit-vector sort can take.
  std::vector<const Term_*> domain(const Term_* c) {
    unsigned long w = 0;
    if (tm.is_bv_type(TermManager::sort_of(c), &w)) {
      std::vector<const Term_*> d;
      for (long v = 0; v < (1L << w); ++v) d.push_back(bvn(v, w));
      return d;
    }
    return {tm.false_term, tm.true_term};
  }
  // Calls f with every assignment of the constants.
  void for_each_assignment(const std::vector<const Term_*>& vars,
                           const std::function<void(const std::vector<const Term_*>&)>& f) {
    std::vector<std::vector<const Term_*>> doms;
    for (const Term_* v : vars) doms.push_back(domain(v));
    std::vector<size_t> idx(vars.size(), 0);
    std::vector<const Term_*> values(vars.size());
    for (;;) {
      for (size_t i = 0; i < vars.size(); ++i) values[i] = doms[i][idx[i]];
      f(values);
      size_t i = 0;
      while (i < vars.size() && ++idx[i] == doms[i].size()) idx[i++] = 0;
      if (i == vars.size()) return;
    }
  }

  // A random formula over the Booleans p, q, r and the 3-bit x, y, z.
  const Term_* random_formula(std::mt19937& rng, int depth) {
    if (bools.empty()) {
      bools = {pvar("p"), pvar("q"), pvar("r")};
      words = {bv("x", 3), bv("y", 3), bv("z", 3)};
    }
    return random_bool(rng, depth);
  }
  const Term_* random_bool(std::mt19937& rng, int depth) {
    if (depth == 0) {
      if (rng() % 3 == 0) return random_atom(rng, 0);
      return bools[rng() % bools.size()];
    }
    switch (rng() % 7) {
      case 0: return Not(random_bool(rng, depth - 1));
      case 1:
      case 2: return And(random_bool(rng, depth - 1), random_bool(rng, depth - 1));
      case 3: return Or(random_bool(rng, depth - 1), random_bool(rng, depth - 1));
      case 4: return Iff(random_bool(rng, depth - 1), random_bool(rng, depth - 1));
      default: return random_atom(rng, depth - 1);
    }
  }
  const Term_* random_atom(std::mt19937& rng, int depth) {
    const Term_* a = random_word(rng, depth);
    const Term_* b = random_word(rng, depth);
    switch (rng() % 3) {
      case 0: return tm.make_bv_ult(a, b);
      case 1: return tm.make_bv_sle(a, b);
      default: return eq(a, b);
    }
  }
  const Term_* random_word(std::mt19937& rng, int depth) {
    if (depth <= 0 || rng() % 3 == 0) {
      if (rng() % 4 == 0) return bvn(static_cast<long>(rng() % 8), 3);
      return words[rng() % words.size()];
    }
    const Term_* a = random_word(rng, depth - 1);
    const Term_* b = random_word(rng, depth - 1);
    switch (rng() % 6) {
      case 0: return tm.make_bv_add(a, b);
      case 1: return tm.make_bv_mul(a, bvn(3, 3));
      case 2: return tm.make_bv_xor(a, b);
      case 3: return tm.make_bv_not(a);
      case 4: return ite(random_bool(rng, 0), a, b);
      default: return tm.make_bv_and(a, b);
    }
  }

  TermManager tm;
  StdTermSimplifier simp;
  std::vector<const Term_*> bools;
  std::vector<const Term_*> words;
};

}  // namespace zelk_test
