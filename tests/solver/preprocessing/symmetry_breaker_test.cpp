// Symmetry breaking over constants of uninterpreted sorts: which sets are
// found symmetric, which clauses come out, and, by brute force over every
// assignment of small domains, that the clauses never change whether a
// formula is satisfiable.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "solver/preprocessing/symmetry_breaker.hpp"
#include "solver/terms/term_manager.hpp"

namespace {

using zelk::Term_;

class SymmetryBreakerTest : public ::testing::Test {
 protected:
  SymmetryBreakerTest() : U(tm.get_simple_type("U", false)) {}

  const Term_* constant(const std::string& name) {
    return tm.make_constant(tm.make_symbol(name.c_str(), U));
  }
  std::vector<const Term_*> constants(const std::string& prefix, int n) {
    std::vector<const Term_*> out;
    for (int i = 0; i < n; ++i) out.push_back(constant(prefix + std::to_string(i)));
    return out;
  }
  // t equals one of `set`, the alternatives in the given order.
  const Term_* one_of(const Term_* t, const std::vector<const Term_*>& set) {
    const Term_* clause = nullptr;
    for (const Term_* c : set) {
      const Term_* e = tm.make_equal(t, c);
      clause = clause == nullptr ? e : tm.make_or(clause, e);
    }
    return clause;
  }
  const Term_* differ(const Term_* a, const Term_* b) {
    const Term_* e = tm.make_equal(a, b);
    return tm.make_not(e);
  }

  zelk::TermManager tm;
  const zelk::Type* U;
};

// Pigeons p_i mapped by f into holes h_j: the holes are symmetric, and the
// i-th pigeon's hole is one of the first i holes.
TEST_F(SymmetryBreakerTest, PigeonHolesAreTakenInOrder) {
  const int holes_n = 4;
  const auto holes = constants("h", holes_n);
  const auto pigeons = constants("p", holes_n + 1);
  const zelk::Symbol* f = tm.make_symbol("f", tm.get_function_type({U}, U));
  std::vector<const Term_*> images;
  for (const Term_* p : pigeons) images.push_back(tm.make_term(f, {p}));
  std::vector<const Term_*> formulas;
  for (std::size_t i = 0; i < images.size(); ++i) {
    // Every pigeon lists the holes in an order of its own.
    std::vector<const Term_*> order = holes;
    std::rotate(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(i % holes.size()),
                order.end());
    formulas.push_back(one_of(images[i], order));
  }
  for (std::size_t i = 0; i < images.size(); ++i) {
    for (std::size_t k = i + 1; k < images.size(); ++k) {
      formulas.push_back(differ(images[i], images[k]));
    }
  }
  zelk::SymmetryBreaker breaker(&tm);
  const std::vector<const Term_*> clauses = breaker(formulas);
  const auto& sets = breaker.symmetric_sets();
  // The pigeons are exchangeable too, but no conjunct lets a term choose
  // among them.
  ASSERT_EQ(sets.size(), 1u);
  const std::vector<const Term_*>& hole_set = sets[0];
  std::vector<const Term_*> found = hole_set;
  std::sort(found.begin(), found.end());
  std::vector<const Term_*> expected = holes;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(found, expected);
  ASSERT_EQ(clauses.size(), static_cast<std::size_t>(holes_n - 1));
  for (std::size_t i = 0; i < clauses.size(); ++i) {
    std::vector<const Term_*> first(hole_set.begin(),
                                    hole_set.begin() + static_cast<std::ptrdiff_t>(i + 1));
    EXPECT_EQ(clauses[i], one_of(images[i], first)) << i;
  }
}

// Formulas in which no two constants of a set may be exchanged, or whose
// membership conjuncts do not fit a symmetric set, give no clause.
TEST_F(SymmetryBreakerTest, AsymmetricFormulasGiveNoClause) {
  const auto c = constants("c", 3);
  const auto a = constants("a", 2);
  const zelk::Symbol* r = tm.make_symbol("r", tm.get_function_type({U, U}, tm.bool_type));
  const zelk::Symbol* g = tm.make_symbol("g", tm.get_function_type({U}, U));
  std::vector<const Term_*> images;
  for (const Term_* x : c) images.push_back(tm.make_term(g, {x}));
  const Term_* r01 = tm.make_term(r, {c[0], c[1]});
  const Term_* r12 = tm.make_term(r, {c[1], c[2]});
  const Term_* r20 = tm.make_term(r, {c[2], c[0]});
  struct Case {
    const char* name;
    std::vector<const Term_*> formulas;
  };
  const std::vector<Case> cases = {
      // c0 is singled out.
      {"one constant pinned", {one_of(a[0], c), one_of(a[1], c), differ(c[0], a[1])}},
      // A directed cycle is kept by rotations but not by exchanges.
      {"directed cycle", {one_of(a[0], c), r01, r12, r20}},
      // The terms that would be pinned hold constants of the set.
      {"terms over the set",
       {one_of(images[0], c), one_of(images[1], c), one_of(images[2], c)}},
      // The only membership names a constant outside the set.
      {"membership beyond the set", {one_of(a[0], {c[0], c[1], a[1]}), differ(c[2], a[1])}},
  };
  for (const Case& k : cases) {
    zelk::SymmetryBreaker breaker(&tm);
    EXPECT_TRUE(breaker(k.formulas).empty()) << k.name;
  }
}

// ---- Brute force -----------------------------------------------------------

// Random formulas over equalities of constants, made symmetric in the set
// c0..c2 by conjoining their images under every permutation of it, with
// memberships a_i in {c0, c1, c2}. With and without the clauses, the same
// assignments into a domain as large as the constants exist or not.
class SymmetricFamily {
 public:
  SymmetricFamily(zelk::TermManager& tm, std::vector<const Term_*> all, std::mt19937& rng)
      : tm_(tm), all_(std::move(all)), rng_(rng) {}

  const Term_* random_formula(int depth) {
    const int k = static_cast<int>(rng_() % 5);
    if (depth == 0 || k < 2) {
      const Term_* a = all_[rng_() % all_.size()];
      const Term_* b = all_[rng_() % all_.size()];
      const Term_* e = tm_.make_equal(a, b);
      return rng_() % 2 == 0 ? e : tm_.make_not(e);
    }
    const Term_* l = random_formula(depth - 1);
    const Term_* r = random_formula(depth - 1);
    return k == 2 ? tm_.make_and(l, r) : tm_.make_or(l, r);
  }

 private:
  zelk::TermManager& tm_;
  std::vector<const Term_*> all_;
  std::mt19937& rng_;
};

// The image of `t` with the constants renamed by `rename`.
const Term_* sym_renamed(zelk::TermManager& tm, const Term_* t,
                     const std::function<const Term_*(const Term_*)>& rename) {
  if (t->get_arity() == 0) return rename(t);
  std::vector<const Term_*> args;
  for (std::size_t i = 0; i < t->get_arity(); ++i) {
    args.push_back(sym_renamed(tm, t->get_child(i), rename));
  }
  return tm.make_term(t->get_symbol(), args);
}

bool sym_holds(const zelk::TermManager& tm, const Term_* t,
           const std::function<int(const Term_*)>& value) {
  const zelk::Symbol* s = t->get_symbol();
  if (t == tm.true_term) return true;
  if (t == tm.false_term) return false;
  if (s == tm.not_symbol) return !sym_holds(tm, t->get_child(0), value);
  if (s == tm.and_symbol || s == tm.or_symbol) {
    const bool l = sym_holds(tm, t->get_child(0), value);
    const bool r = sym_holds(tm, t->get_child(1), value);
    return s == tm.and_symbol ? l && r : l || r;
  }
  return value(t->get_child(0)) == value(t->get_child(1));
}

TEST_F(SymmetryBreakerTest, ClausesKeepSatisfiabilityOnSeededSymmetricFormulas) {
  const auto c = constants("c", 3);
  const auto a = constants("a", 2);
  std::vector<const Term_*> all = c;
  all.insert(all.end(), a.begin(), a.end());
  int broken = 0;
  int sat = 0;
  for (unsigned seed = 1; seed <= 150; ++seed) {
    std::mt19937 rng(seed);
    SymmetricFamily family(tm, all, rng);
    const Term_* g = family.random_formula(3);
    std::vector<const Term_*> formulas{one_of(a[0], c)};
    if (seed % 2 == 0) formulas.push_back(one_of(a[1], {c[2], c[0], c[1]}));
    std::vector<int> perm{0, 1, 2};
    do {
      const Term_* image =
          sym_renamed(tm, g, [&](const Term_* t) -> const Term_* {
            for (int i = 0; i < 3; ++i) {
              if (t == c[static_cast<std::size_t>(i)]) return c[static_cast<std::size_t>(perm[static_cast<std::size_t>(i)])];
            }
            return t;
          });
      formulas.push_back(image);
    } while (std::next_permutation(perm.begin(), perm.end()));
    zelk::SymmetryBreaker breaker(&tm);
    const std::vector<const Term_*> clauses = breaker(formulas);
    broken += clauses.empty() ? 0 : 1;
    bool plain = false;
    bool with_clauses = false;
    std::vector<int> values(all.size(), 0);
    const auto value = [&](const Term_* t) {
      for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i] == t) return values[i];
      }
      ADD_FAILURE() << "unknown constant";
      return -1;
    };
    for (int code = 0; code < 3125 && !(plain && with_clauses); ++code) {
      int rest = code;
      for (int& v : values) {
        v = rest % 5;
        rest /= 5;
      }
      bool all_hold = true;
      for (const Term_* f : formulas) all_hold = all_hold && sym_holds(tm, f, value);
      if (!all_hold) continue;
      plain = true;
      bool clauses_hold = true;
      for (const Term_* k : clauses) clauses_hold = clauses_hold && sym_holds(tm, k, value);
      with_clauses = with_clauses || clauses_hold;
    }
    EXPECT_EQ(plain, with_clauses) << "seed " << seed;
    sat += plain ? 1 : 0;
  }
  // The family exercises both answers and the clauses.
  EXPECT_GT(broken, 50);
  EXPECT_GT(sat, 20);
  EXPECT_LT(sat, 150);
}

}  // namespace
