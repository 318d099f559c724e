#include "solver/preprocessing/cnf_helper.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "preprocessing_fixture.hpp"

using zelk::CnfHelper;
using zelk::Term_;
using BoolMemo = zelk::hsh::HashMap<const Term_*, bool>;
using Counts = zelk::hsh::HashMap<const Term_*, int>;

namespace {

class CnfHelperTest : public PreprocessingFixture {
 protected:
  bool is_clause(const Term_* t) {
    BoolMemo memo;
    helper.check_clause(t, memo);
    return memo.find(t)->second;
  }
  int count(const Counts& counts, const Term_* t) {
    auto it = counts.find(t);
    return it == counts.end() ? 0 : it->second;
  }

  CnfHelper helper{&tm};
};

TEST_F(CnfHelperTest, RecognisesClauses) {
  const auto* a = atom('a');
  const auto* b = atom('b');
  const auto* c = atom('c');
  struct Case {
    std::string text;
    const Term_* formula;
    bool clause;
  };
  const Case cases[] = {
      {"p", a, true},
      {"(or a (not b))", Or(a, Not(b)), true},
      {"(not (and a b))", Not(And(a, b)), true},
      {"(not (not (or a b)))", Not(Not(Or(a, b))), true},
      {"(and a b)", And(a, b), false},
      {"(not (or a b))", Not(Or(a, b)), false},
      {"(or a (and b c))", Or(a, And(b, c)), false},
      {"(iff a (not b))", Iff(a, Not(b)), true},
      {"(not (iff a b))", Not(Iff(a, b)), true},
      {"(iff a (and b c))", Iff(a, And(b, c)), false},
      {"(or c (iff a b))", Or(c, Iff(a, b)), false},
      {"(or a true)", Or(a, tm.true_term), false},
      {"(= x x)", tm.make_equal(x, x), true},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(is_clause(k.formula), k.clause) << k.text;
    EXPECT_TRUE(marks_clear()) << k.text;
  }
}

TEST_F(CnfHelperTest, KnownClausesAreTakenWholeOnlyUnderNoNegation) {
  const auto* p = Or(atom('a'), atom('b'));
  const auto* q = atom('c');
  BoolMemo memo;
  memo[p] = true;
  helper.check_clause(Not(p), memo);
  helper.check_clause(Or(p, q), memo);
  EXPECT_FALSE(memo.find(Not(p))->second);
  EXPECT_TRUE(memo.find(Or(p, q))->second);

  // A verdict already recorded is kept, even against a new walk.
  const auto* conj = And(atom('d'), atom('e'));
  memo[conj] = true;
  helper.check_clause(conj, memo);
  EXPECT_TRUE(memo.find(conj)->second);
}

// A subterm shared inside one formula is judged once, in the first context
// the walk reaches it in (the last operand is walked first); a later
// occurrence under the other sign is not judged again. Both stores give
// the same verdicts, and the marks are left clear.
TEST_F(CnfHelperTest, SharedSubtermJudgedOnceInWalkOrder) {
  const auto* c = atom('c');
  const auto* disj = Or(atom('a'), atom('b'));
  const auto* conj = And(atom('d'), atom('e'));
  struct Case {
    std::string text;
    const Term_* formula;
    bool clause;
  };
  const Case cases[] = {
      {"(or (not S) S), S an or", Or(Not(disj), disj), true},
      {"(or S (not S)), S an or", Or(disj, Not(disj)), false},
      {"(or (not C) C), C an and", Or(Not(conj), conj), false},
      {"(or C (not C)), C an and", Or(conj, Not(conj)), true},
      {"(or (not S) (or S c))", Or(Not(disj), Or(disj, c)), true},
      {"(or (or S c) (not S))", Or(Or(disj, c), Not(disj)), false},
      {"(or (not (not S)) (not S))", Or(Not(Not(disj)), Not(disj)), false},
      {"(or (not S) (not (not S)))", Or(Not(disj), Not(Not(disj))), true},
      {"(or c (not c))", Or(c, Not(c)), true},
  };
  for (const Case& k : cases) {
    // A fresh helper and stores per case: no verdict of another case rules.
    CnfHelper fresh(&tm);
    BoolMemo memo;
    fresh.check_clause(k.formula, memo);
    EXPECT_EQ(memo.find(k.formula)->second, k.clause) << k.text;
    std::vector<signed char> by_id;
    fresh.check_clause(k.formula, by_id);
    EXPECT_EQ(by_id[k.formula->get_id()], k.clause ? CnfHelper::kClause : CnfHelper::kNotClause)
        << k.text;
    EXPECT_TRUE(marks_clear()) << k.text;
  }
}

TEST_F(CnfHelperTest, CountsParentsAcrossCallsAndTakesThemBack) {
  const auto* xa = atom('a');
  const auto* y = atom('b');
  const auto* inner = Or(xa, y);
  const auto* f = And(xa, inner);
  Counts counts;
  helper.find_parents(f, counts, true);
  EXPECT_EQ(count(counts, xa), 2);
  EXPECT_EQ(count(counts, inner), 1);
  EXPECT_EQ(count(counts, y), 1);
  EXPECT_EQ(count(counts, f), 0);
  helper.find_parents(f, counts, true);
  EXPECT_EQ(count(counts, xa), 4);
  EXPECT_EQ(count(counts, inner), 2);
  helper.find_parents(f, counts, false);
  helper.find_parents(f, counts, false);
  EXPECT_EQ(counts.size(), 0u);
  EXPECT_TRUE(marks_clear());

  // Nothing below an atom is counted.
  const auto* eq = tm.make_equal(x, tm.make_number(3));
  helper.find_parents(Not(eq), counts, true);
  EXPECT_EQ(count(counts, eq), 1);
  EXPECT_EQ(count(counts, x), 0);
}

// The converter keeps its counts by term identifier: over the same calls
// they equal the map's counts for every term, also after taking back.
TEST_F(CnfHelperTest, CountsByIdentifierEqualTheMapCounts) {
  const auto* xa = atom('a');
  const auto* y = atom('b');
  const auto* eq = tm.make_equal(x, tm.make_number(3));
  const auto* inner = Or(xa, Not(y));
  const auto* f = And(xa, And(inner, Not(eq)));
  const auto* g = Or(inner, y);
  const std::vector<const Term_*> terms{xa, y, eq, x, inner, Not(y), Not(eq), f, g};
  struct Step {
    const Term_* root;
    bool increment;
  };
  const std::vector<Step> steps{{f, true}, {g, true}, {f, true}, {f, false}, {g, false}};
  Counts counts;
  std::vector<int> by_id;
  for (size_t k = 0; k < steps.size(); ++k) {
    helper.find_parents(steps[k].root, counts, steps[k].increment);
    helper.find_parents(steps[k].root, by_id, steps[k].increment);
    for (const Term_* t : terms) {
      const int got = t->get_id() < by_id.size() ? by_id[t->get_id()] : 0;
      EXPECT_EQ(got, count(counts, t)) << "step " << k << " term id " << t->get_id();
    }
    EXPECT_TRUE(marks_clear());
  }
  EXPECT_EQ(by_id[xa->get_id()], 2);
  EXPECT_EQ(by_id[inner->get_id()], 1);
}

// The converter keeps its clause verdicts by term identifier: over the same
// sequence of checks (earlier verdicts deciding later ones, under negation
// too) they equal the map's verdicts.
TEST_F(CnfHelperTest, VerdictsByIdentifierEqualTheMapVerdicts) {
  const auto* a = atom('a');
  const auto* b = atom('b');
  const auto* c = atom('c');
  const auto* ab = Or(a, b);
  const auto* conj = And(b, c);
  const std::vector<const Term_*> sequence{
      ab,          Not(ab),          Or(ab, c),         conj,         Not(conj),
      Or(c, conj), Not(And(a, conj)), Iff(a, Not(b)),   Not(Iff(a, b)), Or(Not(ab), c),
      tm.make_equal(x, x), Or(a, tm.true_term), Not(Not(Or(a, b)))};
  BoolMemo memo;
  std::vector<signed char> by_id;
  for (size_t k = 0; k < sequence.size(); ++k) {
    const Term_* t = sequence[k];
    helper.check_clause(t, memo);
    helper.check_clause(t, by_id);
    EXPECT_TRUE(marks_clear()) << "check " << k;
    for (size_t j = 0; j <= k; ++j) {
      const Term_* u = sequence[j];
      ASSERT_LT(u->get_id(), by_id.size()) << "check " << k << " term " << j;
      const signed char want = memo.find(u)->second ? CnfHelper::kClause : CnfHelper::kNotClause;
      EXPECT_EQ(by_id[u->get_id()], want) << "check " << k << " term " << j;
    }
  }
  // The verdicts differ from a fresh look where an earlier one rules: the
  // conjunction was judged no clause on its own, so its negation inside a
  // disjunction is not taken apart again.
  const Term_* late = Or(Not(conj), c);
  EXPECT_TRUE(late->get_id() >= by_id.size() || by_id[late->get_id()] == CnfHelper::kClauseUnknown);
  helper.check_clause(late, by_id);
  EXPECT_EQ(by_id[late->get_id()], CnfHelper::kNotClause);
  EXPECT_TRUE(is_clause(late));
}

}  // namespace
