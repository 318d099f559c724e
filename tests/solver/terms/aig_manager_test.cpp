// The and-inverter graph manager: hash-consing, the one- and two-level
// rules, the printed forms, and semantic equivalence of every rewrite.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <vector>

#include "solver/terms/aig_manager.hpp"

namespace {

using zelk::AigManager;
using Edge = AigManager::Edge;

// Evaluates the cone of an edge under an assignment of the input indices.
bool eval(const AigManager& m, Edge e, const std::vector<bool>& in) {
  // An edge is a node plus a negation flag, so the node is valued first and the flag applied on
  // return. With in[1] true, the node of x gives true and the edge N(x) gives false.
  const zelk::Aig_* n = AigManager::node(e);
  bool v;
  // The constant is recognised before the gate test, so its value does not depend on the
  // assignment. Callers still put true in slot 0 because input 0 is the constant.
  if (n == AigManager::node(m.aig_true())) {
    v = true;
  } else if (!AigManager::is_gate(n)) {
    v = in[n->first];
  } else {
    // Plain recursion re-evaluates shared nodes, which is acceptable only because the cones built
    // here are small.
    v = eval(m, n->first, in) && eval(m, n->second, in);
  }
  return AigManager::is_negated(e) ? !v : v;
}

class AigManagerTest : public ::testing::Test {
 protected:
  AigManager m;
  // The manager must be declared before these edges, since their initializers call it. Their order
  // fixes the node ids: the constant has 1 and x gets 2.
  Edge x = m.aig_var(1);
  Edge y = m.aig_var(2);
  Edge z = m.aig_var(3);
  Edge g = m.aig_and(x, y);
  static Edge N(Edge e) { return AigManager::aig_not(e); }
};

TEST_F(AigManagerTest, ConstantsAndInputs) {
  EXPECT_EQ(m.aig_false(), N(m.aig_true()));
  EXPECT_EQ(m.aig_var(0), m.aig_true());
  EXPECT_EQ(m.aig_var(3), z);
  EXPECT_EQ(AigManager::node(m.aig_true())->id, 1u);
  EXPECT_EQ(AigManager::node(x)->id, 2u);
  EXPECT_EQ(m.aig2str(m.aig_false()), "(not v0)");
}

TEST_F(AigManagerTest, OneLevelRules) {
  EXPECT_EQ(m.aig_and(x, x), x);
  EXPECT_EQ(m.aig_and(x, N(x)), m.aig_false());
  EXPECT_EQ(m.aig_and(x, m.aig_false()), m.aig_false());
  EXPECT_EQ(m.aig_and(m.aig_true(), x), x);
  // The fixture built g as (x, y). Swapped operands must reach the same node, so operands are put
  // in one order before the lookup.
  EXPECT_EQ(m.aig_and(y, x), g);
  EXPECT_EQ(AigManager::node(g)->first, x);
  // The same ordering puts x first although N(z) was passed first.
  EXPECT_EQ(AigManager::node(m.aig_and(N(z), x))->first, x);
}

TEST_F(AigManagerTest, TwoLevelRules) {
  // g already contains x, so adding its negation is a contradiction, while adding x itself changes
  // nothing.
  EXPECT_EQ(m.aig_and(g, N(x)), m.aig_false());
  EXPECT_EQ(m.aig_and(g, x), g);
  EXPECT_EQ(m.aig_and(g, N(g)), m.aig_false());
  // Given x, the gate not(x and y) can only hold through not y, so the result is rebuilt as x and
  // not y.
  Edge x_and_not_y = m.aig_and(N(g), x);
  EXPECT_EQ(m.aig2str(x_and_not_y), "(and v1 (not v2))");
  // Both negated gates share x and differ in the sign of y. Whichever value y has, one of them
  // forces x to be false, so only not x remains.
  EXPECT_EQ(m.aig_and(N(m.aig_and(x, y)), N(m.aig_and(x, N(y)))), N(x));
  Edge nxz = m.aig_and(N(x), z);
  // g needs x and nxz needs its negation, so the conjunction is false. For the same reason nxz
  // implies not g, and the next check gets nxz back unchanged.
  EXPECT_EQ(m.aig_and(g, nxz), m.aig_false());
  EXPECT_EQ(m.aig_and(N(g), nxz), nxz);
  // Left in place by the rules: a new gate.
  size_t before = m.size();
  // This is equivalent to not x, yet no rule fires. The size check pins that, so a stronger rule
  // set would need this expectation changed.
  Edge kept = m.aig_and(N(g), N(x));
  EXPECT_EQ(m.size(), before + 1);
  EXPECT_TRUE(AigManager::is_gate(AigManager::node(kept)));
}

TEST_F(AigManagerTest, IteAndIffAndPrefixText) {
  EXPECT_EQ(m.aig2str(N(m.aig_and(x, N(y)))), "(not (and v1 (not v2)))");
  // Three bits enumerate all eight assignments of x, y and z; bits = 5 sets x and z.
  for (int bits = 0; bits < 8; ++bits) {
    std::vector<bool> in{true, (bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0};
    EXPECT_EQ(eval(m, m.aig_ite(x, y, z), in), in[1] ? in[2] : in[3]);
    EXPECT_EQ(eval(m, m.aig_iff(x, y), in), in[1] == in[2]);
  }
}

TEST(AigManagerAiger, ConeAsText) {
  AigManager m;
  Edge x = m.aig_var(1);
  Edge y = m.aig_var(2);
  Edge g = m.aig_and(x, AigManager::aig_not(y));
  std::ostringstream pos;
  m.aig2aiger(g, pos);
  // The header gives the maximum variable 3, two inputs, no latches, one output and one gate. A
  // literal is twice the variable, plus one if negated. The last line reads 6 = 4 and not 2, so x
  // is written as 4 and y as 2: variables are numbered within the cone, not by input index.
  EXPECT_EQ(pos.str(), "aag 3 2 0 1 1\n2\n4\n6\n6 4 3\n");
  std::ostringstream neg;
  m.aig2aiger(AigManager::aig_not(g), neg);
  // Negating the root changes only the output literal, from 6 to 7.
  EXPECT_EQ(neg.str(), "aag 3 2 0 1 1\n2\n4\n7\n6 4 3\n");
  std::ostringstream f;
  m.aig2aiger(m.aig_false(), f);
  EXPECT_EQ(f.str(), "aag 0 0 0 1 0\n0\n");
}

// Every AND the rules rewrite keeps its meaning: random gates over four
// inputs against their truth tables.
TEST(AigManagerRandom, RewritesPreserveTruthTables) {
  // The fixed seed makes a failing round repeatable.
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    AigManager m;
    std::vector<Edge> pool{m.aig_true(), m.aig_var(1), m.aig_var(2), m.aig_var(3), m.aig_var(4)};
    std::vector<std::vector<bool>> tables;
    auto table = [&](Edge e) {
      std::vector<bool> t;
      for (int bits = 0; bits < 16; ++bits) {
        std::vector<bool> in{true, (bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0,
                             (bits & 8) != 0};
        t.push_back(eval(m, e, in));
      }
      return t;
    };
    for (int k = 0; k < 12; ++k) {
      Edge a = pool[rng() % pool.size()];
      // The lowest bit of an edge is its negation flag, so this XOR negates the operand about half
      // the time.
      a = a ^ (rng() & 1);
      Edge b = pool[rng() % pool.size()];
      b = b ^ (rng() & 1);
      Edge r = m.aig_and(a, b);
      std::vector<bool> ta = table(a);
      std::vector<bool> tb = table(b);
      std::vector<bool> tr = table(r);
      for (int i = 0; i < 16; ++i) ASSERT_EQ(tr[i], ta[i] && tb[i]);
      // Results go back into the pool, so later gates take rewritten gates as operands and reach
      // the two-level rules.
      pool.push_back(r);
    }
  }
}

}  // namespace
