#include "planner/plans/temporal_network.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "planner/expressions/numbers.hpp"

namespace ruvex {
namespace {

using RationalTN = TemporalNetwork<std::string, rational>;
using DoubleKey = std::pair<int*, unsigned long>;
using DoubleTN = TemporalNetwork<DoubleKey, double>;

rational time_of(const RationalTN& tn, RationalTN::Interpreter& in, const std::string& key) {
  const rational* d = tn.distance(in.get_id(key));
  EXPECT_NE(d, nullptr);
  return d == nullptr ? rational(-1) : *d;
}

TEST(TemporalNetwork, NegativeDelayNumbersAFirstAndPushesB) {
  RationalTN::Interpreter in;
  RationalTN tn;
  tn.add_le(in, "a", "b", rational(-5));
  EXPECT_EQ(in.get_id("a"), 0u);
  EXPECT_EQ(in.get_id("b"), 1u);
  EXPECT_TRUE(tn.consistent);
  auto solution = tn.get_min_makespan_solution(in);
  ASSERT_EQ(solution.size(), 2u);
  EXPECT_EQ(solution.at("a"), rational(0));
  EXPECT_EQ(solution.at("b"), rational(5));
}

TEST(TemporalNetwork, SatisfiedConstraintMovesNothing) {
  RationalTN::Interpreter in;
  RationalTN tn;
  tn.add_le(in, "a", "b", rational(3));
  EXPECT_TRUE(tn.consistent);
  EXPECT_EQ(time_of(tn, in, "a"), rational(0));
  EXPECT_EQ(time_of(tn, in, "b"), rational(0));
}

TEST(TemporalNetwork, ExactDelayPair) {
  RationalTN::Interpreter in;
  RationalTN tn;
  tn.add_le(in, "x", "y", rational(5));
  tn.add_le(in, "y", "x", rational(-5));
  EXPECT_TRUE(tn.consistent);
  EXPECT_EQ(time_of(tn, in, "x"), rational(5));
  EXPECT_EQ(time_of(tn, in, "y"), rational(0));
}

TEST(TemporalNetwork, MutualPrecedenceIsInconsistentForGood) {
  RationalTN::Interpreter in;
  RationalTN tn;
  tn.add_le(in, "b", "a", rational(-1));
  EXPECT_TRUE(tn.consistent);
  tn.add_le(in, "a", "b", rational(-1));
  EXPECT_FALSE(tn.consistent);
  const rational a_before = time_of(tn, in, "a");
  const rational b_before = time_of(tn, in, "b");
  // Further constraints only register their keys.
  tn.add_le(in, "c", "a", rational(-7));
  EXPECT_FALSE(tn.consistent);
  EXPECT_EQ(in.get_id("c"), 2u);
  EXPECT_EQ(time_of(tn, in, "c"), rational(0));
  EXPECT_EQ(time_of(tn, in, "a"), a_before);
  EXPECT_EQ(time_of(tn, in, "b"), b_before);
  try {
    tn.get_min_makespan_solution(in);
    FAIL() << "expected TemporalNetworkIsUnsat";
  } catch (const TemporalNetworkIsUnsat& e) {
    EXPECT_STREQ(e.what(), "TemporalNetworkIsUnsat: ");
  }
  EXPECT_THROW(tn.get_min_makespan_solution_value(in, "a"), TemporalNetworkIsUnsat);
}

TEST(TemporalNetwork, SelfLoopInconsistentOnlyBeyondTolerance) {
  struct Case {
    rational w;
    bool consistent;
  };
  const Case cases[] = {
      {rational(-1), false},
      {rational(integer(-2), integer(10000)), false},
      {rational(integer(-1), integer(10000)), true},  // within the exact value of 1e-4
      {rational(0), true},
      {rational(4), true},
  };
  for (const Case& c : cases) {
    RationalTN::Interpreter in;
    RationalTN tn;
    tn.add_le(in, "x", "x", c.w);
    EXPECT_EQ(tn.consistent, c.consistent) << c.w;
  }
}

TEST(TemporalNetwork, ViolationWithinToleranceIsLeftAlone) {
  RationalTN::Interpreter in;
  RationalTN tn;
  tn.add_le(in, "a", "b", rational(integer(-1), integer(10000)));
  EXPECT_TRUE(tn.consistent);
  EXPECT_EQ(time_of(tn, in, "b"), rational(0));

  DoubleTN::Interpreter din;
  DoubleTN dtn;
  int e = 0;
  dtn.add_le(din, {&e, 0}, {&e, 1}, -5e-5);
  EXPECT_TRUE(dtn.consistent);
  EXPECT_EQ(dtn.get_min_makespan_solution_value(din, {&e, 1}), 0.0);
}

TEST(TemporalNetwork, EpsilonIsTheExactDouble) {
  EXPECT_EQ(RationalTN::epsilon(), rational(1e-4));
  EXPECT_GT(RationalTN::epsilon(), rational(integer(1), integer(10000)));
  EXPECT_EQ(DoubleTN::epsilon(), 1e-4);
}

TEST(TemporalNetwork, AddConstraintKeepsOnlyTighterEntries) {
  RationalTN tn;
  using B = Bound<rational>;
  EXPECT_TRUE(tn.add_constraint(0, 1, B{rational(3), false}));
  EXPECT_FALSE(tn.add_constraint(0, 1, B{rational(3), false}));  // same
  EXPECT_FALSE(tn.add_constraint(0, 1, B{rational(4), false}));  // looser
  EXPECT_TRUE(tn.add_constraint(0, 1, B{rational(3), true}));    // strict is tighter
  EXPECT_FALSE(tn.add_constraint(0, 1, B{rational(3), false}));  // non-strict after strict
  EXPECT_FALSE(tn.add_constraint(0, 1, B{rational(3), true}));
  EXPECT_TRUE(tn.add_constraint(0, 1, B{rational(2), false}));  // tighter
  EXPECT_TRUE(tn.add_constraint(0, 2, B{rational(9), false}));  // other target

  // Newest first; shadowed entries stay behind.
  const TNNeighbors<rational>* n = tn.constraints_of(0);
  std::vector<std::pair<unsigned, std::string>> seen;
  for (; n != nullptr; n = n->next)
    seen.emplace_back(n->target, n->bound().value.str() + (n->bound().strict ? "<" : "<="));
  std::vector<std::pair<unsigned, std::string>> expected = {
      {2, "9<="}, {1, "2<="}, {1, "3<"}, {1, "3<="}};
  EXPECT_EQ(seen, expected);
}

TEST(TemporalNetwork, RepeatedConstraintSkipsTheCheck) {
  RationalTN::Interpreter in;
  RationalTN tn;
  tn.add_le(in, "a", "b", rational(-2));
  const TNNeighbors<rational>* head = tn.constraints_of(in.get_id("a"));
  tn.add_le(in, "a", "b", rational(-2));
  tn.add_le(in, "a", "b", rational(-1));
  EXPECT_EQ(tn.constraints_of(in.get_id("a")), head);
  EXPECT_EQ(time_of(tn, in, "b"), rational(2));
}

TEST(TemporalNetwork, PropagatesAlongChainsAndTakesTheLatest) {
  // c after a by 3 and after b by 5, b after a by 1: c lands at 6.
  RationalTN::Interpreter in;
  RationalTN tn;
  tn.add_le(in, "a", "c", rational(-3));
  tn.add_le(in, "b", "c", rational(-5));
  tn.add_le(in, "a", "b", rational(-1));
  EXPECT_TRUE(tn.consistent);
  EXPECT_EQ(time_of(tn, in, "a"), rational(0));
  EXPECT_EQ(time_of(tn, in, "b"), rational(1));
  EXPECT_EQ(time_of(tn, in, "c"), rational(6));
  // Closing a positive cycle is fine; closing a negative one is not.
  tn.add_le(in, "c", "a", rational(10));
  EXPECT_TRUE(tn.consistent);
  tn.add_le(in, "c", "a", rational(5));
  EXPECT_FALSE(tn.consistent);
}

TEST(TemporalNetwork, CopiesAreIndependentButShareLists) {
  RationalTN::Interpreter in;
  RationalTN tn;
  tn.add_le(in, "a", "b", rational(-2));
  RationalTN copy = tn;
  EXPECT_EQ(copy.constraints_of(in.get_id("a")), tn.constraints_of(in.get_id("a")));

  copy.add_le(in, "b", "c", rational(-3));
  tn.add_le(in, "a", "d", rational(-7));
  EXPECT_EQ(time_of(copy, in, "c"), rational(5));
  EXPECT_EQ(tn.distance(in.get_id("c")), nullptr);
  EXPECT_EQ(copy.distance(in.get_id("d")), nullptr);
  EXPECT_EQ(time_of(tn, in, "d"), rational(7));
  EXPECT_EQ(tn.constraints_of(in.get_id("b")), nullptr);
  // The original's list for a grew; the copy's head is the shared old node.
  EXPECT_NE(copy.constraints_of(in.get_id("a")), tn.constraints_of(in.get_id("a")));
  EXPECT_EQ(copy.constraints_of(in.get_id("a")), tn.constraints_of(in.get_id("a"))->next);
}

// A trial constraint answers as adding it to a copy would, and leaves the
// network's schedule and lists as they were.
TEST(TemporalNetwork, AdmitsAnswersAsACopyWouldAndChangesNothing) {
  RationalTN::Interpreter in;
  RationalTN tn;
  // a -> b by 2, b -> c by 3, c at most 10 after a.
  tn.add_le(in, "a", "b", rational(-2));
  tn.add_le(in, "b", "c", rational(-3));
  tn.add_le(in, "c", "a", rational(10));
  ASSERT_TRUE(tn.consistent);
  struct Case {
    const char* x;
    const char* y;
    int w;
    bool admitted;
  };
  // clang-format off
  const Case cases[] = {
      {"c", "a", 5, true},    // exactly the chain's length
      {"c", "a", 4, false},   // shorter than the chain
      {"a", "c", -11, false}, // c more than 10 after a
      {"a", "c", -10, true},
      {"b", "c", -3, true},   // an entry already there
      {"b", "c", -9, false},  // pushes c past a + 10
      {"c", "b", -1, false},  // a cycle through b and c
      {"a", "a", 0, true},
  };
  // clang-format on
  for (const Case& c : cases) {
    RationalTN copy = tn;
    copy.add_le(in, c.x, c.y, rational(c.w));
    EXPECT_EQ(copy.consistent, c.admitted) << c.x << " " << c.y << " " << c.w;
    EXPECT_EQ(tn.admits(in, c.x, c.y, rational(c.w)), c.admitted) << c.x << " " << c.y;
    EXPECT_EQ(time_of(tn, in, "a"), rational(0));
    EXPECT_EQ(time_of(tn, in, "b"), rational(2));
    EXPECT_EQ(time_of(tn, in, "c"), rational(5));
    EXPECT_TRUE(tn.consistent);
  }
  EXPECT_EQ(tn.constraints_of(in.get_id("a"))->next, nullptr);
}

// Past 2^53 a double steps by 2: x + 1.01 rounds up to x + 2, and so does
// x + 3.01 - 2.02. y at least 1.01 after x, z 1.01 after y, x at most 2.02
// before z: a cycle of no gain in exact numbers, but each rounded lap raises
// x by 2. Pushed that far, the check ends, answering that the network has no
// schedule (none within its rounding), instead of raising x for ever; near 0
// the same push is met.
TEST(TemporalNetwork, CycleThatRoundingRaisesEndsTheCheck) {
  int tag = 0;
  const DoubleKey o{&tag, 0}, x{&tag, 1}, y{&tag, 2}, z{&tag, 3};
  DoubleTN::Interpreter in;
  DoubleTN tn;
  tn.add_le(in, x, y, -1.01);
  tn.add_le(in, y, z, -1.01);
  tn.add_le(in, z, x, 2.02);
  ASSERT_TRUE(tn.consistent);
  const struct {
    double push;
    bool admitted;
  } cases[] = {{1000.0, true}, {9007199254740992.0, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(tn.admits(in, o, x, -c.push), c.admitted) << c.push;
    EXPECT_EQ(*tn.distance(in.get_id(x)), 0.0);
    DoubleTN copy = tn;
    copy.add_le(in, o, x, -c.push);
    EXPECT_EQ(copy.consistent, c.admitted) << c.push;
    if (c.admitted) {
      EXPECT_DOUBLE_EQ(*copy.distance(in.get_id(z)), c.push + 2.02);
    }
  }
}

TEST(TemporalNetwork, SolutionValueOfUnknownKeyRegistersIt) {
  DoubleTN::Interpreter in;
  DoubleTN tn;
  int e1 = 0, e2 = 0;
  tn.add_le(in, {&e1, 0}, {&e2, 0}, -1.5);
  EXPECT_EQ(tn.get_min_makespan_solution_value(in, {&e2, 0}), 1.5);
  EXPECT_EQ(in.next_id, 2u);
  EXPECT_EQ(tn.get_min_makespan_solution_value(in, {&e1, 7}), 0.0);
  EXPECT_EQ(in.next_id, 3u);
  EXPECT_EQ(tn.get_min_makespan_solution(in).size(), 3u);
}

// Ids are dense in the order keys are first met, and stay what they were
// while the table grows.
TEST(TemporalNetwork, InterpreterNumbersKeysOnceThroughGrowth) {
  DoubleTN::Interpreter in;
  std::vector<int> events(40);
  EXPECT_EQ(in.find({&events[0], 0}), DoubleTN::Interpreter::kNoId);
  for (unsigned long i = 0; i < 50; ++i)
    for (int& e : events) in.get_id({&e, i});
  ASSERT_EQ(in.next_id, 2000u);
  std::uint32_t id = 0;
  for (unsigned long i = 0; i < 50; ++i) {
    for (int& e : events) {
      const DoubleKey key{&e, i};
      EXPECT_EQ(in.get_id(key), id);
      EXPECT_EQ(in.find(key), id);
      ASSERT_NE(in.key_of(id), nullptr);
      EXPECT_EQ(*in.key_of(id), key);
      ++id;
    }
  }
  EXPECT_EQ(in.next_id, 2000u);
  EXPECT_EQ(in.find({&events[0], 50}), DoubleTN::Interpreter::kNoId);
  EXPECT_EQ(in.key_of(2000), nullptr);
}

TEST(TemporalNetwork, UnknownIdInSolutionIsInternalError) {
  RationalTN::Interpreter in, other;
  RationalTN tn;
  tn.add_le(in, "a", "b", rational(1));
  EXPECT_THROW(tn.get_min_makespan_solution(other), InternalError);
}

TEST(TemporalNetwork, EventKeyHashTellsIndicesApart) {
  int e = 0;
  EXPECT_EQ(TNKeyHash<DoubleKey>()({&e, 42}), TNKeyHash<DoubleKey>()({&e, 42}));
  EXPECT_NE(TNKeyHash<DoubleKey>()({&e, 42}), TNKeyHash<DoubleKey>()({&e, 43}));
}

// Bounds among chosen points pass through points left out, take the
// tightest chain (also one against the schedule's direction), and tell
// unjoined pairs and points the network lacks.
TEST(TemporalNetwork, ProjectionKeepsTheTightestBoundsThroughHiddenPoints) {
  RationalTN::Interpreter in;
  RationalTN tn;
  // a <= h - 2, h <= b - 3 (so a <= b - 5 through h), and a loose a <= b - 1;
  // b <= a + 9; c stands apart.
  tn.add_le(in, "a", "h", rational(-2));
  tn.add_le(in, "h", "b", rational(-3));
  tn.add_le(in, "a", "b", rational(-1));
  tn.add_le(in, "b", "a", rational(9));
  tn.add_le(in, "c", "c", rational(0));
  ASSERT_TRUE(tn.consistent);
  const std::vector<std::uint32_t> points = {in.get_id("a"), in.get_id("b"), in.get_id("c"), 12345};
  std::vector<rational> bounds;
  std::vector<unsigned char> joined;
  tn.project(points, bounds, joined);
  ASSERT_EQ(bounds.size(), 16u);
  struct Entry {
    std::size_t from, to;
    bool joined;
    int bound;
  };
  // clang-format off
  const Entry expected[] = {
      {0, 1, true, -5}, {1, 0, true, 9}, {0, 0, true, 0}, {1, 1, true, 0},
      {0, 2, false, 0}, {2, 0, false, 0}, {2, 2, true, 0}, {3, 3, true, 0},
      {3, 0, false, 0}, {0, 3, false, 0},
  };
  // clang-format on
  for (const Entry& e : expected) {
    const std::size_t k = e.from * 4 + e.to;
    EXPECT_EQ(joined[k] != 0, e.joined) << e.from << " " << e.to;
    if (e.joined) {
      EXPECT_EQ(bounds[k], rational(e.bound)) << e.from << " " << e.to;
    }
  }
}

// Projections of random consistent networks, full of equalities (whose
// arcs are tight in the schedule) and looser bounds, against the tightest
// chains by Floyd-Warshall over the constraints themselves.
TEST(TemporalNetwork, ProjectionAgreesWithAllPairsChainsOnRandomNetworks) {
  std::uint64_t seed = 7;
  auto next = [&](int n) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<int>((seed >> 33) % static_cast<std::uint64_t>(n));
  };
  for (int round = 0; round < 40; ++round) {
    const int n = 3 + next(10);
    RationalTN::Interpreter in;
    RationalTN tn;
    std::vector<std::vector<std::optional<rational>>> w(n, std::vector<std::optional<rational>>(n));
    auto add = [&](int a, int b, const rational& c) {
      RationalTN copy(tn);
      copy.add_le(in, std::to_string(a), std::to_string(b), c);
      if (!copy.consistent) return;
      tn.add_le(in, std::to_string(a), std::to_string(b), c);
      if (!w[a][b] || c < *w[a][b]) w[a][b] = c;
    };
    for (int k = 0; k < 3 * n; ++k) {
      const int a = next(n), b = next(n);
      if (a == b) continue;
      const rational c(next(9) - 4);
      add(a, b, c);
      if (next(2) == 0) add(b, a, -c);  // an equality
    }
    ASSERT_TRUE(tn.consistent);
    for (int k = 0; k < n; ++k) w[k][k] = w[k][k] ? std::min(*w[k][k], rational(0)) : rational(0);
    for (int m = 0; m < n; ++m)
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
          if (w[i][m] && w[m][j] && (!w[i][j] || *w[i][m] + *w[m][j] < *w[i][j]))
            w[i][j] = *w[i][m] + *w[m][j];
    std::vector<std::uint32_t> points;
    for (int i = 0; i < n; ++i) points.push_back(in.get_id(std::to_string(i)));
    std::vector<rational> bounds;
    std::vector<unsigned char> joined;
    tn.project(points, bounds, joined);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        const std::size_t k = static_cast<std::size_t>(i * n + j);
        ASSERT_EQ(joined[k] != 0, w[i][j].has_value()) << round << ": " << i << " " << j;
        if (w[i][j]) {
          EXPECT_EQ(bounds[k], *w[i][j]) << round << ": " << i << " " << j;
        }
      }
  }
}

// Double networks shaped like a forward search's: anchors ordered by
// random constraints, each with instances pinned at fractional offsets
// (one constraint out of each, to its anchor). The projection over anchors
// and instances is bit for bit the least sum, over the chains, of the
// shifted values in chain order (a label-correcting search from every
// point), also where an instance shares its anchor's search.
TEST(TemporalNetwork, ProjectionOfPinnedInstancesMatchesLeastChainSums) {
  std::uint64_t seed = 11;
  auto next = [&](int n) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<int>((seed >> 33) % static_cast<std::uint64_t>(n));
  };
  int tag = 0;
  for (int round = 0; round < 40; ++round) {
    DoubleTN::Interpreter in;
    DoubleTN tn;
    const int anchors = 2 + next(6);
    auto key = [&](int i) { return DoubleKey{&tag, static_cast<unsigned long>(i)}; };
    for (int k = 0; k < 2 * anchors; ++k) {
      const int a = next(anchors), b = next(anchors);
      if (a == b) continue;
      DoubleTN copy(tn);
      const double w = -0.01 - 0.1 * next(30);
      copy.add_le(in, key(a), key(b), w);
      if (copy.consistent) tn.add_le(in, key(a), key(b), w);
    }
    int points = anchors;
    for (int k = 0; k < 2 * anchors; ++k) {
      const int a = next(anchors);
      const double offset = 0.1 * next(50) + (next(2) == 0 ? 0.01 : 0.0);
      tn.add_le(in, key(a), key(points), -offset);
      tn.add_le(in, key(points), key(a), offset);
      ++points;
    }
    ASSERT_TRUE(tn.consistent);
    std::vector<std::uint32_t> wanted;
    for (int i = 0; i < points; ++i)
      if (i >= anchors || next(2) == 0) wanted.push_back(in.get_id(key(i)));
    std::vector<double> bounds;
    std::vector<unsigned char> joined;
    tn.project(wanted, bounds, joined);
    const std::size_t n = wanted.size();
    auto time = [&](std::uint32_t id) { return *tn.distance(id); };
    for (std::size_t i = 0; i < n; ++i) {
      // Label-correcting search over ids.
      std::vector<std::optional<double>> dist(static_cast<std::size_t>(points));
      dist[wanted[i]] = 0.0;
      for (bool changed = true; changed;) {
        changed = false;
        for (std::uint32_t u = 0; u < static_cast<std::uint32_t>(points); ++u) {
          if (!dist[u]) continue;
          for (const auto* a = tn.constraints_of(u); a != nullptr; a = a->next) {
            double w = a->value + time(a->target) - time(u);
            if (w < 0) w = 0;
            const double d = *dist[u] + w;
            if (!dist[a->target] || d < *dist[a->target]) {
              dist[a->target] = d;
              changed = true;
            }
          }
        }
      }
      for (std::size_t j = 0; j < n; ++j) {
        const std::size_t k = i * n + j;
        ASSERT_EQ(joined[k] != 0, dist[wanted[j]].has_value()) << round << ": " << i << " " << j;
        if (joined[k]) {
          EXPECT_EQ(bounds[k], *dist[wanted[j]] + time(wanted[i]) - time(wanted[j]))
              << round << ": " << i << " " << j;
        }
      }
    }
  }
}

// The version changes with every change of a network and only then; a
// copy has its own.
TEST(TemporalNetwork, VersionFollowsChanges) {
  RationalTN::Interpreter in;
  RationalTN tn;
  tn.add_le(in, "a", "b", rational(-1));
  const std::uint64_t v = tn.version();
  EXPECT_EQ(tn.version(), v);
  EXPECT_TRUE(tn.admits(in, "b", "a", rational(3)));
  std::vector<rational> bounds;
  std::vector<unsigned char> joined;
  tn.project({in.get_id("a"), in.get_id("b")}, bounds, joined);
  EXPECT_EQ(tn.version(), v);
  RationalTN copy(tn);
  EXPECT_NE(copy.version(), v);
  RationalTN assigned;
  assigned = tn;
  EXPECT_NE(assigned.version(), v);
  EXPECT_NE(assigned.version(), copy.version());
  tn.add_le(in, "b", "c", rational(-2));
  const std::uint64_t w = tn.version();
  EXPECT_NE(w, v);
  tn.get_min_makespan_solution_value(in, "c");
  EXPECT_NE(tn.version(), w);
}

// Copies of one network meet new points in different orders: each finds
// its own points, whatever index another copy gave them.
TEST(TemporalNetwork, CopiesThatAddPointsInOtherOrdersKeepTheirOwn) {
  RationalTN::Interpreter in;
  RationalTN base;
  base.add_le(in, "s", "t", rational(-1));
  RationalTN first(base), second(base);
  // add_le(a, b, w) pushes b to at least time(a) - w.
  first.add_le(in, "x", "s", rational(-2));
  first.add_le(in, "y", "s", rational(-5));
  second.add_le(in, "y", "s", rational(-7));  // y numbered first here
  second.add_le(in, "x", "s", rational(-3));
  second.add_le(in, "x", "y", rational(-1));
  ASSERT_TRUE(first.consistent && second.consistent);
  EXPECT_EQ(time_of(first, in, "s"), rational(5));
  EXPECT_EQ(time_of(first, in, "t"), rational(6));
  EXPECT_EQ(time_of(second, in, "y"), rational(1));
  EXPECT_EQ(time_of(second, in, "s"), rational(8));
  EXPECT_EQ(time_of(second, in, "t"), rational(9));
  EXPECT_EQ(time_of(second, in, "x"), rational(0));
  EXPECT_EQ(time_of(base, in, "t"), rational(1));
}

// A network that gave back its id table answers every question by id as
// its twin that kept it, and so do its copies (made by construction and by
// assignment) and the network itself after it meets a new point. The points
// are met out of id order, so that index and id differ.
TEST(TemporalNetwork, ReleasedIdTableIsMadeAgainTheSame) {
  RationalTN::Interpreter in;
  for (const char* key : {"s", "t", "x", "y", "z"}) in.get_id(key);
  RationalTN kept;
  kept.add_le(in, "y", "s", rational(-7));
  kept.add_le(in, "x", "s", rational(-3));
  kept.add_le(in, "s", "t", rational(-1));
  kept.add_le(in, "x", "y", rational(-1));
  RationalTN released = kept;
  released.release_id_table();

  // A point's list as (target, bound) entries, newest first.
  auto list_of = [](const RationalTN& tn, std::uint32_t id) {
    std::vector<std::pair<unsigned, std::string>> entries;
    for (const TNNeighbors<rational>* n = tn.constraints_of(id); n != nullptr; n = n->next)
      entries.emplace_back(n->target, n->bound().value.str() + (n->strict ? "<" : "<="));
    return entries;
  };
  auto same = [&](const RationalTN& a, const RationalTN& b, const char* what) {
    std::vector<std::pair<std::uint32_t, std::string>> ta, tb;
    for (const auto& [id, time] : a.times()) ta.emplace_back(id, time.str());
    for (const auto& [id, time] : b.times()) tb.emplace_back(id, time.str());
    EXPECT_EQ(ta, tb) << what;
    for (std::uint32_t id = 0; id < in.next_id; ++id) {
      const rational* da = a.distance(id);
      const rational* db = b.distance(id);
      ASSERT_EQ(da == nullptr, db == nullptr) << what << " " << id;
      if (da != nullptr) {
        EXPECT_EQ(*da, *db) << what << " " << id;
      }
      EXPECT_EQ(list_of(a, id), list_of(b, id)) << what << " " << id;
    }
    EXPECT_EQ(a.get_min_makespan_solution(in), b.get_min_makespan_solution(in)) << what;
  };
  RationalTN constructed(released);
  released.release_id_table();
  RationalTN assigned;
  assigned = released;
  released.release_id_table();
  same(kept, constructed, "constructed copy");
  same(kept, assigned, "assigned copy");
  same(kept, released, "released");
  EXPECT_EQ(released.admits(in, "t", "x", rational(8)), kept.admits(in, "t", "x", rational(8)));
  EXPECT_EQ(released.admits(in, "t", "x", rational(9)), kept.admits(in, "t", "x", rational(9)));

  released.release_id_table();
  kept.add_le(in, "s", "z", rational(-4));
  released.add_le(in, "s", "z", rational(-4));
  same(kept, released, "after a new point");
  EXPECT_EQ(time_of(released, in, "z"), rational(12));
}

// Two families built by the same random steps (copies by construction,
// assignment and move, constraints between random keys), one of which gives
// back id tables at random moments, answer every question by id alike: a
// network (or a copy made while its source had no table) meets points new
// to it, points another network numbered first (below its newest id), and
// points the family last saw at another index.
TEST(TemporalNetwork, ReleasedTablesAnswerAsKeptOnesAcrossRandomCopies) {
  std::uint64_t seed = 11;
  auto next = [&](int n) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<int>((seed >> 33) % static_cast<std::uint64_t>(n));
  };
  auto answers = [](const RationalTN& tn, std::uint32_t num_ids) {
    std::vector<std::string> out;
    out.push_back(tn.consistent ? "consistent" : "inconsistent");
    for (const auto& [id, time] : tn.times()) out.push_back(std::to_string(id) + "@" + time.str());
    for (std::uint32_t id = 0; id < num_ids; ++id) {
      const rational* d = tn.distance(id);
      std::string line = std::to_string(id) + (d == nullptr ? " absent" : " at " + d->str());
      for (const TNNeighbors<rational>* n = tn.constraints_of(id); n != nullptr; n = n->next)
        line += " " + std::to_string(n->target) + ":" + n->bound().value.str();
      out.push_back(line);
    }
    if (tn.consistent) {
      // Every other id, so that absent ones are asked too.
      std::vector<std::uint32_t> points;
      for (std::uint32_t id = 0; id < num_ids; id += 2) points.push_back(id);
      std::vector<rational> bounds;
      std::vector<unsigned char> joined;
      tn.project(points, bounds, joined);
      for (std::size_t k = 0; k < bounds.size(); ++k)
        out.push_back(joined[k] ? bounds[k].str() : "-");
    }
    return out;
  };
  for (int round = 0; round < 30; ++round) {
    RationalTN::Interpreter in;
    // [0]: tables released at random; [1]: always kept.
    std::vector<RationalTN> nets[2];
    nets[0].emplace_back();
    nets[1].emplace_back();
    for (int step = 0; step < 120; ++step) {
      const int op = next(10);
      const int i = next(static_cast<int>(nets[0].size()));
      const int j = next(static_cast<int>(nets[0].size()));
      if (op == 0 && nets[0].size() < 6) {
        for (auto& family : nets) family.push_back(RationalTN(family[i]));
      } else if (op == 1) {
        for (auto& family : nets) family[j] = family[i];
      } else if (op == 2) {
        for (auto& family : nets) {
          RationalTN moved(family[i]);
          family[j] = std::move(moved);
        }
      } else if (op <= 4) {
        nets[0][i].release_id_table();
      } else {
        const std::string a = "k" + std::to_string(next(14));
        const std::string b = "k" + std::to_string(next(14));
        const int w = next(9) - 3;
        for (auto& family : nets) family[i].add_le(in, a, b, rational(w));
      }
      const int asked = next(static_cast<int>(nets[0].size()));
      ASSERT_EQ(answers(nets[0][asked], in.next_id), answers(nets[1][asked], in.next_id))
          << "round " << round << " step " << step;
    }
  }
}

// A family told to lapse stays usable: its networks and their copies give
// the schedules and lists of an identical family that did not lapse, while
// members die in any order (the sanitizer run checks that nothing is used
// after it is freed and nothing is lost when the last one dies). Rational
// networks, whose nodes own memory, still release them one by one.
TEST(TemporalNetwork, LapsedFamilyWorksAsBeforeUntilItsLastNetworkDies) {
  int objects[12];
  auto key = [&](int i) { return DoubleKey{&objects[i], 0}; };
  for (const bool lapse : {false, true}) {
    DoubleTN::Interpreter in;
    std::vector<std::optional<DoubleTN>> family(1);
    family[0].emplace();
    for (int i = 1; i < 6; ++i) family[0]->add_le(in, key(i - 1), key(i), -1.5 * i);
    // Copies grow apart; every third one is then dropped or overwritten.
    for (int c = 1; c < 40; ++c) {
      family.emplace_back(*family[static_cast<std::size_t>(c / 2)]);
      family.back()->add_le(in, key(c % 12), key((5 * c + 1) % 12), 1.0 - 0.25 * (c % 7));
      if (c == 20 && lapse) family[7]->let_family_lapse();
      if (c % 3 == 0) family[static_cast<std::size_t>(c / 3)].reset();
      if (c % 5 == 0 && family[static_cast<std::size_t>(c - 1)])
        *family[static_cast<std::size_t>(c - 1)] = *family.back();
    }
    std::vector<double> times;
    for (const auto& tn : family) {
      if (!tn) continue;
      times.push_back(tn->consistent ? 1 : 0);
      for (int i = 0; i < 12; ++i) {
        const double* t = tn->distance(in.get_id(key(i)));
        times.push_back(t == nullptr ? -1 : *t);
        double sum = 0;
        for (auto n = tn->constraints_of(in.get_id(key(i))); n != nullptr; n = n->next)
          sum += n->value * (n->to + 1);
        times.push_back(sum);
      }
    }
    static std::vector<double> expected;
    if (!lapse)
      expected = times;
    else
      EXPECT_EQ(times, expected);
    // Die from the middle outwards.
    for (std::size_t i = family.size() / 2; i < family.size(); ++i) family[i].reset();
  }
  // Rational nodes: lapsing changes nothing (a leak would show under the
  // sanitizer).
  RationalTN::Interpreter in;
  auto root = std::make_unique<RationalTN>();
  root->add_le(in, "a", "b", rational(-1, 3));
  RationalTN copy(*root);
  copy.add_le(in, "b", "c", rational(-2, 7));
  copy.let_family_lapse();
  root.reset();
  EXPECT_EQ(time_of(copy, in, "c"), rational(13, 21));
}

}  // namespace
}  // namespace ruvex
