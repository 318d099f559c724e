// Random dense systems through the term mapper, the constraint mapper and the
// simplex, with pushes, checks and pops. Every answer is checked on its own:
// a satisfiable check by its rational model, which must satisfy every pushed
// constraint exactly; an unsatisfiable one by its conflict set, which must be
// pushed and infeasible by Fourier-Motzkin elimination, and, with proofs, by
// its Farkas certificate; every implied bound by its reason (and proof).
// Small systems are also compared with the elimination directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "la_test_util.hpp"
#include "solver/la/constraint_mapper.hpp"
#include "solver/la/la_solver.hpp"
#include "solver/la/term_mapper.hpp"
#include "solver/terms/term_manager.hpp"

namespace {

using namespace zelk;
using namespace zelk::la;
using la_test::Constraint;

// The inequality "expr <= rhs" (or "<" when strict) a hypothesis stands for,
// over the original variables.
struct Half {
  std::vector<QNumber> coeffs;
  QNumber rhs;
  bool strict;
};

Half le_form(const Constraint& c, bool lower) {
  // lower: the half sum >= rhs (or >), as -sum <= -rhs.
  Half h;
  for (const QNumber& a : c.coeffs) h.coeffs.push_back(lower ? a.neg() : a);
  h.rhs = lower ? c.rhs.neg() : c.rhs;
  h.strict = c.rel == LinearTerm::LT || c.rel == LinearTerm::GT;
  return h;
}

class FarkasChecker {
 public:
  explicit FarkasChecker(const std::map<int, Constraint>& by_index) : by_index_(by_index) {}

  // Whether the proof refutes its hypotheses: a non-negative combination
  // whose variables cancel and whose constant inequality is false. `extra`
  // (weight 1) is added to the combination when given.
  bool refutes(const proof::Proof* p, const Half* extra = nullptr) {
    if (auto neq = dynamic_cast<const LaNeq*>(p))
      return refutes(neq->proof1) && refutes(neq->proof2);
    sum_.clear();
    rhs_ = QNumber();
    strict_ = false;
    ok_ = true;
    add(p, QNumber(1));
    if (extra != nullptr) add_half(*extra, QNumber(1));
    if (!ok_) return false;
    for (const auto& [v, a] : sum_)
      if (a.sign() != 0) return false;
    return rhs_.sign() < 0 || (rhs_.sign() == 0 && strict_);
  }

  // The hypothesis constraints met in a proof.
  void leaves(const proof::Proof* p, std::set<int>& out) {
    if (auto h = dynamic_cast<const LaHyp*>(p)) {
      out.insert(h->constraint);
    } else if (auto c = dynamic_cast<const LaComb*>(p)) {
      leaves(c->proof1, out);
      leaves(c->proof2, out);
    } else if (auto n = dynamic_cast<const LaNeq*>(p)) {
      leaves(n->proof1, out);
      leaves(n->proof2, out);
    }
  }

 private:
  void add_half(const Half& h, const QNumber& w) {
    for (std::size_t i = 0; i < h.coeffs.size(); ++i) sum_[i].self_addmul(h.coeffs[i], w);
    rhs_.self_addmul(h.rhs, w);
    if (w.sign() > 0 && h.strict) strict_ = true;
  }
  void add(const proof::Proof* p, const QNumber& w) {
    if (w.sign() < 0) ok_ = false;
    if (auto h = dynamic_cast<const LaHyp*>(p)) {
      auto it = by_index_.find(h->constraint);
      if (it == by_index_.end()) {
        ok_ = false;
        return;
      }
      const Constraint& c = it->second;
      Half half;
      switch (c.rel) {
        case LinearTerm::LT:
        case LinearTerm::LE: half = le_form(c, false); break;
        case LinearTerm::GT:
        case LinearTerm::GE: half = le_form(c, true); break;
        case LinearTerm::EQ: half = le_form(c, h->side > 0); break;
        default:  // a disequality side: strict
          half = le_form(c, h->side > 0);
          half.strict = true;
          break;
      }
      add_half(half, w);
    } else if (auto c = dynamic_cast<const LaComb*>(p)) {
      QNumber w1(w), w2(w);
      w1 *= c->factor1();
      w2 *= c->factor2();
      add(c->proof1, w1);
      add(c->proof2, w2);
    } else {
      ok_ = false;
    }
  }

  const std::map<int, Constraint>& by_index_;
  std::map<std::size_t, QNumber> sum_;
  QNumber rhs_;
  bool strict_ = false;
  bool ok_ = true;
};

struct RunConfig {
  unsigned seed;
  bool proofs;
  int deduction;
  bool eq_heavy;  // mostly equalities and disequalities over small constants
};

class SimplexRandom : public ::testing::TestWithParam<RunConfig> {};

struct Literal {
  const Term_* atom;
  bool negated;
  int index = 0;
  bool told = false;
};

TEST_P(SimplexRandom, AnswersCheckOut) {
  const RunConfig cfg = GetParam();
  std::mt19937 rng(cfg.seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };

  for (int run = 0; run < 12; ++run) {
    TermManager tm;
    LinearTermMapper mapper(&tm);
    ConstraintMapper cmap(&mapper);
    cmap.set_proof_logging(cfg.proofs);
    Solver solver(cfg.proofs, 0);
    solver.set_deduction_level(cfg.deduction);
    if (run % 3 == 1) solver.set_greedy_threshold(3);  // Bland's rule early

    const int n = pick(2, 4);
    std::vector<const Term_*> xs;
    for (int i = 1; i <= n; ++i) {
      std::string name = "x";
      name += std::to_string(i);
      xs.push_back(tm.make_constant(tm.make_symbol(name, tm.real_type)));
      ASSERT_EQ(mapper.variable(xs.back(), false), i);
    }

    // A pool of literals over dense random sums, some sharing a sum.
    std::vector<Literal> pool;
    std::vector<std::vector<int>> sums;
    const int pool_size = pick(6, 14);
    for (int k = 0; k < pool_size; ++k) {
      std::vector<int> coeffs(static_cast<std::size_t>(n));
      if (!sums.empty() && pick(0, 1) == 0) {
        coeffs = sums[static_cast<std::size_t>(pick(0, static_cast<int>(sums.size()) - 1))];
        if (pick(0, 1) == 0)
          for (int& a : coeffs) a = -a;
      } else {
        bool any = false;
        for (int& a : coeffs) {
          a = pick(0, 9) < 7 ? pick(-3, 3) : 0;
          any = any || a != 0;
        }
        if (!any) coeffs[static_cast<std::size_t>(pick(0, n - 1))] = 1;
        sums.push_back(coeffs);
      }
      const Term_* sum = nullptr;
      for (int i = 0; i < n; ++i) {
        int a = coeffs[static_cast<std::size_t>(i)];
        if (a == 0) continue;
        const Term_* t = a == 1 ? xs[static_cast<std::size_t>(i)]
                                : tm.make_times(tm.make_number(a), xs[static_cast<std::size_t>(i)]);
        sum = sum == nullptr ? t : tm.make_plus(sum, t);
      }
      if (sum == nullptr) continue;
      const int range = cfg.eq_heavy ? 1 : 3;
      const Term_* k_term = tm.make_number(pick(-range, range));
      const Term_* atom;
      switch (cfg.eq_heavy && pick(0, 9) < 7 ? 2 : pick(0, 2)) {
        case 0: atom = tm.make_leq(sum, k_term); break;
        case 1: atom = tm.make_leq(k_term, sum); break;
        default: atom = tm.make_equal(sum, k_term); break;
      }
      // Equalities are negated half of the time: disequalities then abound.
      const bool is_eq = tm.is_equality(atom->get_symbol(), nullptr);
      pool.push_back({atom, pick(0, is_eq ? 1 : 2) == 0});
    }

    std::map<int, Constraint> by_index;
    auto tell = [&](Literal& lit) {
      if (lit.told) return;
      LinearTerm lt;
      lit.index = mapper.map_term(lit.atom, lit.negated, &lt, true);
      by_index[lit.index] = la_test::from_linear_term(lt, n);
      cmap.tell_constraint(&solver, lit.index, lt);
      lit.told = true;
    };
    // Most literals are told before the first check, the rest on first use.
    for (Literal& lit : pool)
      if (pick(0, 3) != 0) tell(lit);

    FarkasChecker farkas(by_index);
    std::vector<int> pushed;  // constraint indices, oldest first
    std::size_t last_good = 0;
    auto constraints_of = [&](const std::vector<int>& idx) {
      std::vector<Constraint> out;
      for (int c : idx) out.push_back(by_index.at(c));
      return out;
    };
    auto check_conflict = [&]() {
      std::vector<int> conflict = solver.conflict_set();
      ASSERT_FALSE(conflict.empty());
      for (int c : conflict)
        ASSERT_NE(std::find(pushed.begin(), pushed.end(), c), pushed.end()) << "unpushed " << c;
      EXPECT_FALSE(la_test::feasible(constraints_of(conflict)));
      if (cfg.proofs) {
        proof::Proof* p = solver.get_conflict_proof();
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(farkas.refutes(p));
        std::set<int> hyps;
        farkas.leaves(p, hyps);
        EXPECT_EQ(hyps, std::set<int>(conflict.begin(), conflict.end()));
        p->release();
      }
    };
    auto pop_to = [&](std::size_t height) {
      while (pushed.size() > height) {
        EXPECT_EQ(solver.pop_constraint(), pushed.back());
        pushed.pop_back();
      }
    };

    for (int round = 0; round < 25; ++round) {
      bool conflict = false;
      for (int k = pick(1, 3); k > 0 && !conflict; --k) {
        Literal& lit = pool[static_cast<std::size_t>(pick(0, static_cast<int>(pool.size()) - 1))];
        tell(lit);
        pushed.push_back(lit.index);
        if (!solver.push_constraint(lit.index)) {
          check_conflict();
          conflict = true;
        }
      }
      bool sat = false;
      const bool approximate = pick(0, 4) == 0;
      if (!conflict) {
        sat = solver.check(approximate);
        if (!sat) check_conflict();
      }
      if (pushed.size() <= 8 && (!approximate || !sat)) {
        EXPECT_EQ(la_test::feasible(constraints_of(pushed)), sat) << "round " << round;
      }
      if (!sat) {
        // Back past the newest conflict member as well, as a search would.
        std::size_t height = last_good;
        for (int c : solver.conflict_set()) {
          auto pos = std::find(pushed.rbegin(), pushed.rend(), c);
          if (pos != pushed.rend())
            height = std::min(height, static_cast<std::size_t>(pushed.rend() - pos - 1));
        }
        pop_to(height);
        last_good = pushed.size();
        continue;
      }
      last_good = pushed.size();
      // Every implication follows from its reason (and from its proof).
      for (std::size_t p = 0; p < solver.num_implications(); ++p) {
        const int t = solver.implication_constraint(p);
        std::vector<Constraint> cs = constraints_of(solver.implication_reason(p));
        Constraint negated = by_index.at(t);
        negated.rel = LinearTerm::invert_op(negated.rel);
        cs.push_back(negated);
        EXPECT_FALSE(la_test::feasible(cs)) << "implication of " << t;
        if (cfg.proofs) {
          proof::Proof* ip = solver.get_implication_proof(t);
          ASSERT_NE(ip, nullptr);
          auto imp = dynamic_cast<LaCombImp*>(ip);
          ASSERT_NE(imp, nullptr);
          const Constraint& implied = by_index.at(t);
          bool lower = implied.rel == LinearTerm::GE || implied.rel == LinearTerm::GT;
          Half neg = le_form(implied, !lower);  // the negation, as an inequality
          neg.strict = !(implied.rel == LinearTerm::LT || implied.rel == LinearTerm::GT);
          EXPECT_TRUE(farkas.refutes(imp->reason, &neg)) << "implication proof of " << t;
          ip->release();
        }
      }
      if (!approximate) {
        solver.build_model({});
        std::vector<QNumber> point;
        for (int i = 1; i <= n; ++i) {
          QNumber v;
          if (!solver.get_value(i, &v)) v = QNumber();
          point.push_back(v);
        }
        for (int c : pushed)
          EXPECT_TRUE(la_test::holds(by_index.at(c), point)) << "constraint " << c;
      }
      pop_to(pushed.size() -
             std::min<std::size_t>(pushed.size(), static_cast<std::size_t>(pick(0, 2))));
      last_good = std::min(last_good, pushed.size());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Seeds, SimplexRandom,
    ::testing::Values(RunConfig{1, false, 0, false}, RunConfig{2, false, 2, false},
                      RunConfig{3, true, 0, false}, RunConfig{4, true, 2, false},
                      RunConfig{5, false, 2, true}, RunConfig{6, true, 2, true},
                      RunConfig{7, false, 0, true}, RunConfig{8, true, 0, true}),
    [](const ::testing::TestParamInfo<RunConfig>& info) {
      const RunConfig& c = info.param;
      std::string name = "seed";
      name += std::to_string(c.seed);
      name += c.proofs ? "_proofs" : "";
      name += c.deduction != 0 ? "_deduction" : "";
      name += c.eq_heavy ? "_equalities" : "";
      return name;
    });

}  // namespace
