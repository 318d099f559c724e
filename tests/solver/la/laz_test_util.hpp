#pragma once
// A small stand-in for the linear-arithmetic solver's driving of the integer
// solver: atoms are mapped, told through the constraint mapper, pushed on
// the simplex and announced to the integer solver, and a check walks the
// integrality road in the order the interface does.

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "solver/base/configuration.hpp"
#include "solver/base/logger.hpp"
#include "solver/la/constraint_mapper.hpp"
#include "solver/la/la_solver.hpp"
#include "solver/la/laz_solver.hpp"
#include "solver/la/term_mapper.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/terms/term_printing.hpp"

namespace laz_test {

using zelk::QNumber;
using zelk::Term_;

struct Harness {
  enum Result { SAT, UNSAT, LEMMA };

  Harness() : mapper(&tm), cmap(&mapper) {}
  // Builds the simplex and the integer solver with the options as they are.
  void make() {
    simplex = std::make_unique<zelk::la::Solver>(config.proof_generation, 0);
    laz = std::make_unique<zelk::laz::Solver>(&config.theory.la, &tm, &logger, simplex.get(),
                                              &mapper, &cmap);
  }
  const Term_* int_var(const std::string& name) {
    const Term_* t = tm.make_constant(tm.make_symbol(name, tm.int_type));
    mapper.variable(t, false);
    return t;
  }
  int var_of(const Term_* t) { return mapper.variable(t, true); }
  const Term_* num(long k) { return tm.make_number(QNumber(k)); }
  // sum(coeffs[i] * xs[i]).
  // sum(coeffs[i] / den * xs[i]); a fractional coefficient makes a real term.
  const Term_* sum(const std::vector<long>& coeffs, const std::vector<const Term_*>& xs,
                   long den = 1) {
    const Term_* s = nullptr;
    for (std::size_t i = 0; i < coeffs.size(); ++i) {
      if (coeffs[i] == 0) continue;
      const Term_* p =
          coeffs[i] == den ? xs[i] : tm.make_times(tm.make_number(QNumber(coeffs[i], den)), xs[i]);
      s = s == nullptr ? p : tm.make_plus(s, p);
    }
    return s;
  }
  // Asserts the literal (atom, negated): maps, tells, pushes, announces.
  int assert_lit(const Term_* atom, bool negated) {
    zelk::la::LinearTerm lt;
    const int c = mapper.map_term(atom, negated, &lt, true);
    cmap.tell_constraint(simplex.get(), c, lt);
    simplex->push_constraint(c);
    laz->notify_pushed_constraint(c);
    return c;
  }
  // Asserts a constraint that has no literal (as the interface does for the
  // constraints of interface equalities).
  int assert_linear(const zelk::la::LinearTerm& lt, bool integral) {
    const int c = mapper.take_constraint();
    laz->set_linear_term(c, lt);
    cmap.tell_constraint(simplex.get(), c, lt, integral);
    simplex->push_constraint(c);
    laz->notify_pushed_constraint(c);
    return c;
  }
  void pop() { laz->pop_constraint(simplex->pop_constraint()); }

  // One complete check: the simplex, then the integrality road. On UNSAT
  // the conflict is in `conflict`; on LEMMA the clause is in `clause`.
  Result check() {
    conflict.clear();
    clause.clear();
    if (!simplex->check(false)) {
      conflict = simplex->conflict_set();
      return UNSAT;
    }
    if (laz->model_is_integral()) return SAT;
    if (cmap.get_all_vars().size() < 10000) {
      if (!laz->check_equalities()) return take_conflict();
      const zelk::lbool r = laz->check_substitute_equalities(ignored, true);
      if (r == zelk::l_True) return SAT;
      if (r == zelk::l_False) return take_conflict();
    }
    laz->branch_and_bound(ignored);
    bool extended = false;
    if (!laz->get_branch_and_bound_clause(&clause, &extended)) return SAT;
    return LEMMA;
  }
  Result take_conflict() {
    laz->get_conflict(&conflict);
    zelk::proof::release(laz->get_conflict_proof());
    return UNSAT;
  }

  zelk::TermManager tm;
  zelk::Configuration config;
  zelk::Logger logger;
  zelk::la::LinearTermMapper mapper;
  zelk::la::ConstraintMapper cmap;
  std::unique_ptr<zelk::la::Solver> simplex;
  std::unique_ptr<zelk::laz::Solver> laz;
  zelk::hsh::HashSet<zelk::TheoryLit> ignored;
  std::vector<int> conflict;
  std::vector<const Term_*> clause;
};

using zelk::la::LinearTerm;

// sum(coeffs[i] / den * x_i) rel k / kden.
struct Row {
  std::vector<long> coeffs;
  LinearTerm::op rel;
  long k;
  long den = 1;
  long kden = 1;
};

inline bool row_holds(const Row& r, const std::vector<long>& x) {
  long s = 0;
  for (std::size_t i = 0; i < x.size(); ++i) s += r.coeffs[i] * x[i];
  // s / den rel k / kden, both denominators positive.
  const long left = s * r.kden, right = r.k * r.den;
  switch (r.rel) {
    case LinearTerm::LT: return left < right;
    case LinearTerm::LE: return left <= right;
    case LinearTerm::EQ: return left == right;
    case LinearTerm::NE: return left != right;
    case LinearTerm::GE: return left >= right;
    default: return left > right;
  }
}

inline bool row_holds(const Row& r, const std::vector<QNumber>& x) {
  QNumber s;
  for (std::size_t i = 0; i < x.size(); ++i) s.self_addmul(QNumber(r.coeffs[i], r.den), x[i]);
  const QNumber k(r.k, r.kden);
  switch (r.rel) {
    case LinearTerm::LT: return s < k;
    case LinearTerm::LE: return s <= k;
    case LinearTerm::EQ: return s == k;
    case LinearTerm::NE: return s != k;
    case LinearTerm::GE: return s >= k;
    default: return k < s;
  }
}

struct Driver {
  Driver(Harness& harness, const std::vector<const Term_*>& vars, const std::vector<Row>& problem)
      : h(harness), xs(vars), rows(problem) {}

  Harness& h;
  const std::vector<const Term_*>& xs;
  const std::vector<Row>& rows;
  int lemmas = 0;
  int max_depth = 0;
  bool model_checked = false;

  // The literal of a term: (atom, negated).
  std::pair<const Term_*, bool> literal(const Term_* t) {
    if (t->get_symbol() == h.tm.not_symbol) return {t->get_child(0), true};
    return {t, false};
  }

  bool on_stack(int c) {
    for (auto it = h.simplex->constraint_stack_begin(); it != h.simplex->constraint_stack_end();
         ++it)
      if (it->constraint == c) return true;
    return false;
  }

  // Disequalities over integers are split into their two strict sides, as
  // the linear-arithmetic solver's equality splits do.
  std::vector<std::vector<std::pair<const Term_*, bool>>> splits;

  // Asserts the problem's rows: disequalities become splits.
  void assert_rows(const std::vector<const Term_*>& vars) {
    for (const Row& r : rows) {
      const Term_* s = h.sum(r.coeffs, vars, r.den);
      const Term_* k = h.tm.make_number(QNumber(r.k, r.kden));
      switch (r.rel) {
        case LinearTerm::LE: h.assert_lit(h.tm.make_leq(s, k), false); break;
        case LinearTerm::GE: h.assert_lit(h.tm.make_leq(k, s), false); break;
        case LinearTerm::LT: h.assert_lit(h.tm.make_leq(k, s), true); break;
        case LinearTerm::GT: h.assert_lit(h.tm.make_leq(s, k), true); break;
        case LinearTerm::EQ: h.assert_lit(h.tm.make_equal(s, k), false); break;
        default:
          splits.push_back({{h.tm.make_leq(k, s), true}, {h.tm.make_leq(s, k), true}});
          break;
      }
    }
  }

  // Decides the pushed constraints, first over the splits, then splitting on
  // lemmas depth first, as a search with conflict-directed backjumping: a
  // refuted branch hands up its conflict, and a decision the conflict does
  // not name is not tried the other way (the search, like the SAT engine's,
  // always pops a member of the conflict). As the simplex requires, every
  // push is followed by a check, and a failed check by popping what was
  // pushed since the last successful one.
  using Conflict = std::vector<int>;
  bool solve(int depth, std::size_t split, Conflict& conflict) {
    if (depth == 0 && split == 0 && !h.simplex->check(false)) {
      conflict = h.simplex->conflict_set();
      return false;
    }
    auto alternatives = [&](const std::vector<std::pair<const Term_*, bool>>& lits,
                            std::size_t next_split, int next_depth) {
      Conflict all;
      for (const auto& [atom, negated] : lits) {
        if (atom->get_symbol() == h.tm.true_symbol || atom->get_symbol() == h.tm.false_symbol) {
          if ((atom->get_symbol() == h.tm.true_symbol) == negated) continue;
          Conflict sub;
          if (solve(next_depth, next_split, sub)) return true;
          conflict = sub;
          return false;
        }
        const int c = h.assert_lit(atom, negated);
        Conflict sub;
        bool sat;
        if (h.simplex->check(false)) {
          sat = solve(next_depth, next_split, sub);
        } else {
          sub = h.simplex->conflict_set();
          sat = false;
        }
        h.pop();
        if (sat) return true;
        if (std::find(sub.begin(), sub.end(), c) == sub.end()) {
          conflict = sub;  // backjump: the decision played no part
          return false;
        }
        for (int x : sub)
          if (x != c && std::find(all.begin(), all.end(), x) == all.end()) all.push_back(x);
      }
      conflict = all;
      return false;
    };
    if (split < splits.size()) return alternatives(splits[split], split + 1, depth);
    max_depth = std::max(max_depth, depth);
    if (depth > 300) {
      ADD_FAILURE() << "no end to the splits";
      return false;
    }
    const Harness::Result r = h.check();
    if (r == Harness::UNSAT) {
      for (int c : h.conflict) EXPECT_TRUE(on_stack(c)) << "conflict names " << c;
      conflict = h.conflict;
      return false;
    }
    if (r == Harness::SAT) {
      check_model();
      return true;
    }
    ++lemmas;
    std::vector<std::pair<const Term_*, bool>> lits;
    for (const Term_* t : h.clause) lits.push_back(literal(t));
    return alternatives(lits, split, depth + 1);
  }
  bool solve() {
    Conflict c;
    return solve(0, 0, c);
  }

  void check_model() {
    model_checked = true;
    h.laz->build_model({});
    std::vector<QNumber> values;
    for (const Term_* x : xs) {
      QNumber v;
      EXPECT_TRUE(h.laz->get_model_value(h.var_of(x), &v));
      EXPECT_TRUE(v.is_integer()) << v;
      values.push_back(v);
    }
    for (const Row& r : rows) EXPECT_TRUE(row_holds(r, values));
    // The abstract model agrees with the model on integral values.
    zelk::hsh::HashSet<const Term_*> terms;
    for (const Term_* x : xs) terms.insert(x);
    h.laz->build_abstract_model(terms);
    for (const Term_* x : xs) {
      zelk::la::DNumber d;
      if (h.laz->get_abstract_model_value(h.var_of(x), &d)) {
        EXPECT_TRUE(d.delta().sign() == 0 && d.rational().is_integer()) << d.to_str();
      }
    }
  }
};

}  // namespace laz_test
