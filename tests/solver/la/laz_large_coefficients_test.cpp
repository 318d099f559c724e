// Integer problems whose sums have large coefficients: a pair of bounds that
// pins a sum is eliminated as an equality, a sum held in a thin slab is
// split into its few values, and the internal search splits on coordinates
// over a reduced basis of the equalities' integer solutions, so that the
// search ends after a few lemmas where splits on single variables would
// not end.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "laz_test_util.hpp"

namespace {

using laz_test::Harness;
using laz_test::Row;
using zelk::Term_;
using zelk::la::LinearTerm;

std::vector<int> sorted_ids(std::vector<int> ids) {
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

TEST(LazLargeCoefficients, BoundsOfEqualValuePinTheSum) {
  struct Case {
    long low, high;
    bool pinned, refuted;
  };
  // lo <= 6x + 9y <= hi: pinned at 4 no integer reaches it (3 does not
  // divide 4); pinned at 6 it is an equality; 3..5 pins nothing.
  for (const Case& k : {Case{4, 4, true, true}, Case{6, 6, true, false}, Case{3, 5, false, false}}) {
    SCOPED_TRACE(k.low);
    Harness h;
    h.make();
    const Term_* x = h.int_var("x");
    const Term_* y = h.int_var("y");
    const Term_* s = h.sum({6, 9}, {x, y});
    const int lo = h.assert_lit(h.tm.make_leq(h.num(k.low), s), false);
    const int hi = h.assert_lit(h.tm.make_leq(s, h.num(k.high)), false);
    ASSERT_TRUE(h.simplex->check(false));
    if (h.laz->model_is_integral()) continue;  // nothing for the road to do
    EXPECT_EQ(h.laz->check_equalities(), !k.refuted);
    if (k.refuted) {
      // The refutation names both bounds, not the index it entered under.
      std::vector<int> conflict;
      ASSERT_TRUE(h.laz->get_conflict(&conflict));
      EXPECT_EQ(sorted_ids(conflict), sorted_ids({lo, hi}));
    }
    EXPECT_EQ(h.laz->diophantine().has_equation(hi), k.pinned);
    EXPECT_FALSE(h.laz->diophantine().has_equation(lo));
    // The equality leaves with the later bound.
    h.pop();
    EXPECT_FALSE(h.laz->diophantine().has_equation(hi));
    EXPECT_EQ(h.laz->diophantine().get_last_added_equation(), 0);
  }
}

TEST(LazLargeCoefficients, ThinSlabSplitsAtTheBoundTheModelSitsOn) {
  Harness h;
  h.make();
  const Term_* x = h.int_var("x");
  const Term_* y = h.int_var("y");
  // 3 <= 1000003x + 999983y <= 5: three values, far below the coefficients.
  const Term_* s = h.sum({1000003, 999983}, {x, y});
  const Term_* low = h.tm.make_leq(h.num(3), s);
  const Term_* high = h.tm.make_leq(s, h.num(5));
  h.assert_lit(low, false);
  h.assert_lit(high, false);
  ASSERT_EQ(h.check(), Harness::LEMMA);
  ASSERT_EQ(h.clause.size(), 3u);
  const Term_* t = h.tm.make_plus(h.tm.make_times(h.num(1000003), x),
                                  h.tm.make_times(h.num(999983), y));
  if (h.clause[0] == h.tm.make_not(high)) {
    EXPECT_EQ(h.clause[1], h.tm.make_equal(t, h.num(5)));
    EXPECT_EQ(h.clause[2], h.tm.make_leq(t, h.num(4)));
  } else {
    EXPECT_EQ(h.clause[0], h.tm.make_not(low));
    EXPECT_EQ(h.clause[1], h.tm.make_equal(t, h.num(3)));
    EXPECT_EQ(h.clause[2], h.tm.make_leq(h.num(4), t));
  }
  std::vector<std::pair<std::string, std::string>> stats;
  h.laz->get_stats(stats);
  EXPECT_EQ(stats[7], (std::pair<std::string, std::string>{"num extended branch and bound lemmas", "1"}));
}

TEST(LazLargeCoefficients, ProblemsEndAfterFewLemmas) {
  // x, y, z in [-1000, 1000] and sums with twelve-digit coefficients.
  const std::vector<long> a{922279198339, -585719861906, 602302226131};
  const long v = 158943764369816;  // a . (17, -5, 233)
  struct Case {
    const char* name;
    std::vector<Row> rows;
    bool sat;
    bool boxed = true;  // else the case bounds the variables itself
  };
  const std::vector<long> x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
  const std::vector<Case> cases = {
      // The only integer point of the box on the plane, and none on the
      // next plane (both by enumeration of the box).
      {"equality through a hidden point", {{a, LinearTerm::EQ, v}}, true},
      {"equality missing the box", {{a, LinearTerm::EQ, v + 1}}, false},
      {"slab around a hidden point", {{a, LinearTerm::GE, v - 3}, {a, LinearTerm::LE, v + 4}}, true},
      {"strict pair pinning the sum", {{a, LinearTerm::GT, v - 1}, {a, LinearTerm::LT, v + 1}}, true},
      {"equality and a slab",
       {{a, LinearTerm::EQ, v}, {{1, 1, 0}, LinearTerm::GE, 12}, {{1, 1, 0}, LinearTerm::LE, 12}},
       true},
      // The integer solutions of 912345671x + 587654329y = c + j, j = 0..2,
      // have x in classes modulo 587654329 that miss [-1000, 1000].
      {"slab missing the box",
       {{{912345671, 587654329, 0}, LinearTerm::GE, 123456789012345},
        {{912345671, 587654329, 0}, LinearTerm::LE, 123456789012347},
        {x, LinearTerm::GE, -1000},
        {x, LinearTerm::LE, 1000},
        {y, LinearTerm::GE, 208000},
        {y, LinearTerm::LE, 212000},
        {z, LinearTerm::EQ, 0}},
       false,
       false},
      // A box of very different widths, open above in z: the equality's
      // integer points form a plane lattice whose given basis is long and
      // skewed against the box.
      {"equality through a skewed box",
       {{a, LinearTerm::EQ, 359528011965500},
        {x, LinearTerm::GE, -186362},
        {x, LinearTerm::LE, 99667},
        {y, LinearTerm::GE, -1291},
        {y, LinearTerm::LE, -49},
        {z, LinearTerm::GE, -97905637}},
       true,
       false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Harness h;
    h.make();
    std::vector<const Term_*> xs{h.int_var("x"), h.int_var("y"), h.int_var("z")};
    std::vector<Row> rows = k.rows;
    for (const std::vector<long>* unit : {&x, &y, &z}) {
      if (!k.boxed) break;
      rows.push_back({*unit, LinearTerm::GE, -1000});
      rows.push_back({*unit, LinearTerm::LE, 1000});
    }
    laz_test::Driver d(h, xs, rows);
    d.assert_rows(xs);
    EXPECT_EQ(d.solve(), k.sat);
    EXPECT_EQ(d.model_checked, k.sat);
    EXPECT_LE(d.lemmas, 40);
  }
}

}  // namespace
