// Reading the MaxRes engine's state: after a check, the soft clauses it
// lists are exactly the ones left by the relaxation, in term-id order and
// with their weights, and no hard clause is left pending.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "opt_test_support.hpp"
#include "solver/opt/maxres_engine.hpp"

namespace {

using opttest::OptFixture;
using zelk::QNumber;
using zelk::Term_;
using zelk::opt::MaxResEngine;
using zelk::opt::OptSearch;
using zelk::opt::SoftClauseIter;

void maxres_setup(zelk::Configuration& c) {
  c.maxsmt_engine = 1;
  c.unsat_core_generation = 1;
  c.proof_generation = true;
  c.preprocessor.toplevel_propagation = false;
}

using Listed = std::vector<std::pair<const Term_*, QNumber>>;

Listed listed(const MaxResEngine& e) {
  Listed out;
  for (SoftClauseIter it = e.soft_begin(); it != e.soft_end(); ++it) {
    out.emplace_back(*it, it.weight());
  }
  return out;
}

TEST(MaxResEngineState, SoftClausesAfterACheck) {
  // Terms by index: 0 a, 1 not a, 2 b, 3 true (the relaxation of a core
  // {a, not a} adds the clause a or not a, which folds to true).
  struct Weighted {
    int term;
    long weight;
  };
  struct Case {
    const char* name;
    bool hard_not_a;
    std::vector<Weighted> soft;
    bool maximize;
    long bound;
    std::vector<Weighted> left;
  };
  const Case cases[] = {
      {"two free clauses", false, {{0, 2}, {2, 3}}, false, 0, {{0, 2}, {2, 3}}},
      {"a against not a", false, {{0, 2}, {1, 3}}, false, 2, {{1, 1}, {3, 2}}},
      {"contradicted clause", true, {{0, 5}}, false, 5, {}},
      {"negative weight", false, {{0, -4}}, false, -4, {{1, 4}}},
      {"maximised", false, {{0, 3}}, true, 3, {{1, 3}}},
      {"equal clauses accumulate", false, {{0, 2}, {0, 3}}, false, 0, {{0, 5}}},
  };
  for (const Case& c : cases) {
    OptFixture f(maxres_setup);
    const Term_* a = f.tm->make_constant(f.env->declare_function("a", f.tm->bool_type));
    const Term_* b = f.tm->make_constant(f.env->declare_function("b", f.tm->bool_type));
    const Term_* terms[] = {a, f.tm->make_not(a), b, f.tm->true_term};
    if (c.hard_not_a) f.env->assert_formula(terms[1]);
    for (const Weighted& s : c.soft)
      f.env->assert_soft_formula(terms[s.term], f.num(s.weight), "cost");
    const Term_* id = f.tm->make_constant(f.env->get_symbol("cost"));
    OptSearch* search =
        c.maximize ? f.env->make_maximize(id, "", false) : f.env->make_minimize(id, "", false);
    MaxResEngine engine(f.ctx, &f.env->pb_manager());
    ASSERT_TRUE(engine.should_handle(&search)) << c.name;
    ASSERT_EQ(engine.check(&search, &search + 1), 1) << c.name;
    EXPECT_EQ(engine.cost_bound(), QNumber(c.bound)) << c.name;

    const MaxResEngine& read = engine;
    Listed expected;
    for (const Weighted& s : c.left) expected.emplace_back(terms[s.term], QNumber(s.weight));
    std::sort(expected.begin(), expected.end(),
              [](const auto& x, const auto& y) { return x.first->get_id() < y.first->get_id(); });
    EXPECT_EQ(listed(read), expected) << c.name;
    for (const auto& [term, weight] : expected) {
      const SoftClauseIter it = read.soft_find(term);
      ASSERT_NE(it, read.soft_end()) << c.name;
      EXPECT_EQ(*it, term) << c.name;
      EXPECT_EQ(it.weight(), weight) << c.name;
    }
    for (const Term_* t : terms) {
      const bool soft = std::any_of(expected.begin(), expected.end(),
                                    [&](const auto& e) { return e.first == t; });
      if (!soft) {
        EXPECT_EQ(read.soft_find(t), read.soft_end()) << c.name;
      }
      // Every hard clause made by the relaxation was asserted by the check.
      EXPECT_EQ(engine.hard_find(t), engine.hard_end()) << c.name;
      EXPECT_EQ(read.hard_find(t), read.hard_end()) << c.name;
    }
    EXPECT_EQ(read.hard_begin(), read.hard_end()) << c.name;
    OptSearch::release(search);
  }
}

TEST(MaxResEngineState, UpdateReplaceAndIteratorIdentity) {
  OptFixture f(maxres_setup);
  const Term_* a = f.tm->make_constant(f.env->declare_function("a", f.tm->bool_type));
  const Term_* b = f.tm->make_constant(f.env->declare_function("b", f.tm->bool_type));
  MaxResEngine one(f.ctx, &f.env->pb_manager());
  MaxResEngine other(f.ctx, &f.env->pb_manager());
  EXPECT_FALSE(one.update_soft_clause(b, QNumber(2)));
  EXPECT_TRUE(one.update_soft_clause(b, QNumber(1, 2)));
  one.replace_soft_clause(a, QNumber(7));
  one.replace_soft_clause(a, QNumber(4));
  const Listed expected = {{a, QNumber(4)}, {b, QNumber(5, 2)}};
  EXPECT_EQ(listed(one), expected);
  // Post-increment yields the old position and still moves on.
  SoftClauseIter it = one.soft_begin();
  EXPECT_EQ(*it++, a);
  EXPECT_EQ(*it, b);
  EXPECT_EQ(++it, one.soft_end());
  // Ends of two engines' maps are different positions.
  EXPECT_NE(one.soft_end(), other.soft_end());
  EXPECT_EQ(other.soft_begin(), other.soft_end());
  one.reset();
  EXPECT_EQ(one.soft_begin(), one.soft_end());
  EXPECT_EQ(one.soft_find(a), one.soft_end());
}

}  // namespace
