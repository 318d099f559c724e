#pragma once
// Shared helpers of the non-linear tests: a model evaluator over a table of
// values (products are looked up, never multiplied, as in the linear
// abstraction), an exact evaluator of terms under a point, and a validity
// check of lemma clauses over random points.

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "solver/base/configuration.hpp"
#include "solver/base/qnumber.hpp"
#include "solver/la/la_solver_interface.hpp"
#include "solver/na/axioms_provider.hpp"
#include "solver/terms/term.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/terms/term_printing.hpp"

namespace na_test {

using zelk::lbool;
using zelk::QNumber;
using zelk::Term_;
using zelk::TermManager;
using zelk::TheoryLit;
using zelk::na::RelOp;

// A linear solver whose model is a table, counting the questions it gets.
class TableLa : public zelk::LaSolverInterface {
 public:
  TableLa(zelk::Configuration::Theory::La* c, zelk::TermManager* tm) : LaSolverInterface(c, tm) {}
  const Term_* get_model_value(const Term_* t) override {
    ++asked;
    auto it = model.find(t);
    return it == model.end() ? nullptr : it->second;
  }
  bool has_lemmas() override { return false; }
  void build_model() override {}
  std::map<const Term_*, const Term_*> model;
  int asked = 0;
};

// Values of leaves and of abstracted products; sums and numeric multiples
// are computed from them.
class TableEvaluator : public zelk::na::ModelEvaluator {
 public:
  explicit TableEvaluator(TermManager& tm) : tm_(tm) {}
  std::map<const Term_*, QNumber> values;

  void reset() override {}
  bool get_model(const Term_* t, QNumber& out) override {
    auto it = values.find(t);
    if (it != values.end()) {
      out = it->second;
      return true;
    }
    if (tm_.is_number(t->get_symbol(), &out)) return true;
    const zelk::Symbol* s = t->get_symbol();
    if (s == tm_.rat_plus_symbol || s == tm_.int_plus_symbol) {
      QNumber sum;
      for (std::size_t i = 0; i < t->get_arity(); ++i) {
        QNumber v;
        if (!get_model(t->get_child(i), v)) return false;
        sum += v;
      }
      out = sum;
      return true;
    }
    if ((s == tm_.rat_times_symbol || s == tm_.int_times_symbol) && t->get_arity() == 2) {
      QNumber c;
      QNumber v;
      for (int i = 0; i < 2; ++i) {
        if (tm_.is_number(t->get_child(i)->get_symbol(), &c) && get_model(t->get_child(1 - i), v)) {
          out = c;
          out *= v;
          return true;
        }
      }
    }
    return false;
  }
  lbool cmp_model(const Term_* a, const Term_* b, RelOp op, bool use_abs) override {
    QNumber va;
    QNumber vb;
    if (!get_model(a, va) || !get_model(b, vb)) return zelk::l_Undef;
    if (use_abs) {
      va = abs(va);
      vb = abs(vb);
    }
    return zelk::na::compare_values(va, vb, op);
  }

 private:
  TermManager& tm_;
};

// Exact value of an arithmetic term under a point that gives every leaf a
// value; products are multiplied out.
inline QNumber eval(TermManager& tm, const Term_* t, const std::map<const Term_*, QNumber>& pt) {
  QNumber v;
  if (tm.is_number(t->get_symbol(), &v)) return v;
  auto it = pt.find(t);
  if (it != pt.end()) return it->second;
  const zelk::Symbol* s = t->get_symbol();
  if (s == tm.rat_plus_symbol || s == tm.int_plus_symbol) {
    QNumber sum;
    for (std::size_t i = 0; i < t->get_arity(); ++i) sum += eval(tm, t->get_child(i), pt);
    return sum;
  }
  if (s == tm.rat_times_symbol || s == tm.int_times_symbol) {
    QNumber p(1);
    for (std::size_t i = 0; i < t->get_arity(); ++i) p *= eval(tm, t->get_child(i), pt);
    return p;
  }
  ADD_FAILURE() << "no value for " << t->to_str();
  return QNumber();
}

inline bool eval_atom(TermManager& tm, const Term_* a, const std::map<const Term_*, QNumber>& pt) {
  const zelk::Symbol* s = a->get_symbol();
  if (s == tm.true_symbol) return true;
  if (s == tm.false_symbol) return false;
  if (s == tm.not_symbol) return !eval_atom(tm, a->get_child(0), pt);
  if (s == tm.rat_leq_symbol || s == tm.int_leq_symbol) {
    return eval(tm, a->get_child(0), pt) <= eval(tm, a->get_child(1), pt);
  }
  if (tm.is_equality(s, nullptr)) {
    return eval(tm, a->get_child(0), pt) == eval(tm, a->get_child(1), pt);
  }
  ADD_FAILURE() << "not an arithmetic atom: " << a->to_str();
  return false;
}

inline bool eval_clause(TermManager& tm, const std::vector<TheoryLit>& c,
                        const std::map<const Term_*, QNumber>& pt) {
  for (TheoryLit l : c) {
    if (eval_atom(tm, l.atom(), pt) != l.sign()) return true;
  }
  return false;
}

// Every clause holds at `rounds` random points over `vars` (small integers,
// halves and zeros, where sign and zero cases live).
inline void expect_valid(TermManager& tm, const std::vector<std::vector<TheoryLit>>& clauses,
                         const std::vector<const Term_*>& vars, unsigned seed,
                         int rounds = 400) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> num(-6, 6);
  std::uniform_int_distribution<int> den(1, 3);
  for (int r = 0; r < rounds; ++r) {
    std::map<const Term_*, QNumber> pt;
    for (const Term_* v : vars) {
      // One draw per statement, so the points do not depend on the
      // compiler's order of arguments.
      const long d = den(rng);
      const long n = num(rng);
      pt[v] = QNumber(n, d);
    }
    for (const auto& c : clauses) {
      std::string text;
      for (TheoryLit l : c) text += (l.sign() ? " not " : " ") + l.atom()->to_str();
      ASSERT_TRUE(eval_clause(tm, c, pt)) << "clause fails at a point:" << text;
    }
  }
}

}  // namespace na_test
