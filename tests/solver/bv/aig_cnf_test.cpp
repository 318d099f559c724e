// And-inverter graphs to clauses: the generated cover table, the Tseitin
// and cut-based conversions (clause order of the worked examples, and the
// function of random cones), and the AIG clausifier's labels across atoms
// and backtrack points.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "bv_blast_support.hpp"
#include "solver/bv/aig_cnf.hpp"
#include "solver/bv/aig_sop_table.hpp"
#include "solver/bv/aig_word_clausifier.hpp"
#include "solver/terms/term_manager.hpp"

namespace {

using bvtest::Dpll;
using bvtest::RecordingSink;
using zelk::AigManager;
using zelk::bv::AigClauseSink;
using zelk::bv::BvLit;
using zelk::bv::LabelTable;
using Edge = AigManager::Edge;

uint16_t cube_mask(int c) {
  const int d[4] = {c / 27, (c / 9) % 3, (c / 3) % 3, c % 3};
  uint16_t m = 0;
  for (int k = 0; k < 16; ++k) {
    bool in = true;
    for (int i = 0; i < 4; ++i)
      if (d[i] != 2 && ((k >> i) & 1) != d[i]) in = false;
    if (in) m = static_cast<uint16_t>(m | (1u << k));
  }
  return m;
}

bool depends_on(uint16_t t, int i) {
  for (int k = 0; k < 16; ++k)
    if (((t >> k) & 1) != ((t >> (k ^ (1 << i))) & 1)) return true;
  return false;
}

TEST(SopTableTest, EveryEntryIsAnExactCoverOverItsSupport) {
  EXPECT_EQ(zelk::aigsop::num_cubes(0), 0u);
  for (uint32_t t = 0; t < 65536; ++t) {
    const auto f = static_cast<uint16_t>(t);
    uint16_t covered = 0;
    const uint8_t* cubes = zelk::aigsop::cubes(f);
    for (size_t q = 0; q < zelk::aigsop::num_cubes(f); ++q) {
      const int c = cubes[q];
      ASSERT_LT(c, 81);
      ASSERT_EQ(cube_mask(c) & ~f, 0) << t;
      covered = static_cast<uint16_t>(covered | cube_mask(c));
      const int d[4] = {c / 27, (c / 9) % 3, (c / 3) % 3, c % 3};
      for (int i = 0; i < 4; ++i)
        if (d[i] != 2) {
          ASSERT_TRUE(depends_on(f, i)) << t;
        }
    }
    ASSERT_EQ(covered, f) << t;
  }
  // Minimum covers: parity needs all 8 minterms, a single input one cube.
  EXPECT_EQ(zelk::aigsop::num_cubes(0x6996), 8u);
  EXPECT_EQ(zelk::aigsop::num_cubes(0xAAAA), 1u);
  EXPECT_EQ(zelk::aigsop::num_cubes(0x7777), 2u);
}

class ConversionTest : public ::testing::Test {
 protected:
  AigManager m;
  LabelTable labels;
  RecordingSink sink;
  AigClauseSink as{&sink, &labels, nullptr};
};

TEST_F(ConversionTest, TseitinWorkedExample) {
  const Edge x = m.aig_var(1), y = m.aig_var(2), z = m.aig_var(3);
  const Edge g = m.aig_and(m.aig_and(x, y), AigManager::aig_not(z));
  zelk::bv::aig2cnf_tseitin(g, as);
  // Labels in the order z, x, y, g: variables 1 to 4 in the recorded form.
  EXPECT_EQ(sink.clauses,
            (std::vector<std::vector<int>>{{-4, 3}, {-4, 2}, {-4, -1}, {4, -3, -2, 1}}));
  EXPECT_EQ(as.root_literal, BvLit::of_var(3));
  // A labelled root costs nothing the second time.
  zelk::bv::aig2cnf_tseitin(AigManager::aig_not(g), as);
  EXPECT_EQ(sink.clauses.size(), 4u);
  EXPECT_EQ(as.root_literal, -BvLit::of_var(3));
}

TEST_F(ConversionTest, CutBasedAndOfTwoInputs) {
  const Edge x = m.aig_var(1), y = m.aig_var(2);
  const Edge g = m.aig_and(x, y);
  zelk::bv::aig2cnf_ls(g, as);
  // g, then y (leaf 0) and x (leaf 1) are labelled: variables 1, 2, 3.
  EXPECT_EQ(sink.clauses, (std::vector<std::vector<int>>{{-1, 2}, {-1, 3}, {1, -3, -2}}));
  EXPECT_EQ(as.root_literal, BvLit::of_var(0));
}

TEST_F(ConversionTest, AnInputRootIsLabelledWithoutClauses) {
  for (auto convert : {&zelk::bv::aig2cnf_tseitin, &zelk::bv::aig2cnf_ls}) {
    const Edge x = m.aig_var(static_cast<int>(labels.size()) + 10);
    convert(AigManager::aig_not(x), as);
    EXPECT_TRUE(sink.clauses.empty());
    EXPECT_TRUE(as.root_literal.negated());
  }
}

// Random cones over five inputs: both conversions give a root literal that
// follows the cone's function under every input assignment.
bool cone_value(Edge e, const std::vector<bool>& in) {
  const zelk::Aig_* n = AigManager::node(e);
  bool v = n->id == 1 ? true
                      : (!AigManager::is_gate(n) ? in[n->first]
                                                 : cone_value(n->first, in) && cone_value(n->second, in));
  return AigManager::is_negated(e) ? !v : v;
}

TEST(ConversionFunctionTest, RandomConesKeepTheirFunction) {
  std::mt19937 rng(7);
  for (int round = 0; round < 60; ++round) {
    for (auto convert : {&zelk::bv::aig2cnf_tseitin, &zelk::bv::aig2cnf_ls}) {
      AigManager m;
      std::vector<Edge> pool;
      for (int i = 1; i <= 5; ++i) pool.push_back(m.aig_var(i));
      for (int i = 0; i < 25; ++i) {
        Edge a = pool[rng() % pool.size()], b = pool[rng() % pool.size()];
        if (rng() % 2) a = AigManager::aig_not(a);
        if (rng() % 2) b = AigManager::aig_not(b);
        pool.push_back(m.aig_and(a, b));
      }
      const Edge root = pool.back();
      if (AigManager::node(root)->id == 1) continue;
      LabelTable labels;
      RecordingSink sink;
      AigClauseSink as(&sink, &labels, nullptr);
      // A labelled inner node first, as a shared earlier atom would leave.
      convert(pool[pool.size() / 2 + 5], as);
      convert(root, as);
      const BvLit r = as.root_literal;
      Dpll dpll(sink.clauses, sink.num_vars);
      for (int k = 0; k < 32; ++k) {
        std::vector<bool> in(6);
        std::vector<BvLit> units;
        for (int i = 1; i <= 5; ++i) {
          in[i] = ((k >> (i - 1)) & 1) != 0;
          auto it = labels.find(AigClauseSink::node_word(m.aig_var(i)));
          if (it != labels.end()) units.push_back(in[i] ? it->second : -it->second);
        }
        const bool want = cone_value(root, in);
        units.push_back(want ? -r : r);
        ASSERT_FALSE(dpll.solve(units)) << round << " " << k;
        units.back() = want ? r : -r;
        ASSERT_TRUE(dpll.solve(units)) << round << " " << k;
      }
    }
  }
}

// A graph clausifier in `mode` with a recording sink and 4-bit words.
struct AigRig {
  zelk::TermManager tm;
  zelk::Configuration cfg;
  zelk::bv::AigWordClausifier wc;
  RecordingSink sink;
  explicit AigRig(int mode) : wc(&tm, mode_config(cfg, mode), false) {}
  const zelk::Term_* word(const char* name) {
    return tm.make_named_variable(name, tm.get_bv_type(4));
  }
  static zelk::Configuration::Theory::Bv* mode_config(zelk::Configuration& c, int mode) {
    c.theory.bv.bit_blast_mode = mode;
    return &c.theory.bv;
  }
};

TEST(AigClausifierTest, LabelsAreSharedAcrossAtomsAndForgottenByPop) {
  for (int mode : {1, 2}) {
    AigRig rig(mode);
    zelk::TermManager& tm = rig.tm;
    zelk::bv::AigWordClausifier& wc = rig.wc;
    RecordingSink& sink = rig.sink;
    const zelk::Type* s = tm.get_bv_type(4);
    const zelk::Term_* x = rig.word("x");
    const zelk::Term_* y = rig.word("y");
    const zelk::Term_* lt = tm.make_bv_ult(x, y);
    const BvLit first = wc.bit_blast(lt, &sink);
    const int sent = sink.received;
    EXPECT_GT(sent, 0);
    EXPECT_EQ(wc.bit_blast(lt, &sink), first);
    EXPECT_EQ(sink.received, sent);
    // An atom over the same circuit and more sends only its new part.
    const zelk::Term_* both = tm.make_and(lt, tm.make_bv_ule(x, y));
    wc.bit_blast(both, &sink);
    const int after_both = sink.received;
    wc.push_backtrack_point();
    const zelk::Term_* eq = tm.make_equal(x, y);
    const BvLit e1 = wc.bit_blast(eq, &sink);
    const int pushed = sink.received - after_both;
    EXPECT_GT(pushed, 0);
    wc.pop_backtrack_point();
    const BvLit e2 = wc.bit_blast(eq, &sink);
    EXPECT_NE(e1, e2);
    EXPECT_EQ(sink.received - after_both, 2 * pushed);
    EXPECT_TRUE(wc.is_cached(eq));
    // Operator terms have no bits of their own; leaves have theirs.
    zelk::bv::BvLitList bits;
    EXPECT_FALSE(wc.get_bits(tm.make_bv_add(x, y), bits));
    const zelk::Term_* z = tm.make_named_variable("z", s);
    wc.notify_interface_term(z, &sink);
    EXPECT_TRUE(wc.get_bits(z, bits));
    EXPECT_EQ(bits, zelk::bv::BvLitList(4, zelk::bv::l_undef));
  }
}

// Walking a term that is already cached (a side of a theory equality, a
// term asked for its graph) must not put it on the retraction trail again:
// retracting an atom told in between would pop back to that copy and drop
// the cache entry of a term an earlier atom's clauses still name.
TEST(AigClausifierTest, ACachedTermWalkedAgainOutlivesTheRetractionOfALaterAtom) {
  enum Again { THEORY_EQ, GRAPH };
  for (int mode : {1, 2}) {
    for (Again again : {THEORY_EQ, GRAPH}) {
      SCOPED_TRACE("mode " + std::to_string(mode) + " again " + std::to_string(again));
      AigRig rig(mode);
      zelk::TermManager& tm = rig.tm;
      zelk::bv::AigWordClausifier& wc = rig.wc;
      RecordingSink& sink = rig.sink;
      const zelk::Term_* x = rig.word("x");
      const zelk::Term_* y = rig.word("y");
      const zelk::Term_* z = rig.word("z");
      const zelk::Term_* lt = tm.make_bv_ult(x, y);
      wc.bit_blast(lt, &sink);
      zelk::bv::BvLitList before;
      ASSERT_TRUE(wc.get_bits(x, before));
      const zelk::Term_* later = tm.make_equal(y, z);
      wc.bit_blast(later, &sink);
      if (again == THEORY_EQ) {
        wc.bit_blast_theory_eq(BvLit::of_var(sink.num_vars++), x, z, &sink);
      } else {
        wc.bit_blast_term(x);
      }
      wc.retract_upto(later);
      EXPECT_FALSE(wc.is_cached(later));
      EXPECT_TRUE(wc.is_cached(lt));
      zelk::bv::BvLitList after;
      ASSERT_TRUE(wc.get_bits(x, after));
      EXPECT_EQ(after, before);
    }
  }
}

// With a sink that offers its own literal for an atom, a fresh atom's root
// node takes that literal and no linking clause is sent.
TEST(AigClausifierTest, ProxyBecomesTheRootLabel) {
  zelk::TermManager tm;
  zelk::Configuration cfg;
  zelk::bv::AigWordClausifier wc(&tm, &cfg.theory.bv, false);
  RecordingSink sink;
  sink.give_proxies = true;
  const zelk::Type* s = tm.get_bv_type(3);
  const zelk::Term_* x = tm.make_named_variable("x", s);
  const zelk::Term_* y = tm.make_named_variable("y", s);
  const zelk::Term_* lt = tm.make_bv_ult(x, y);
  const BvLit got = wc.bit_blast(lt, &sink);
  EXPECT_EQ(got, sink.proxies.at(lt));
  EXPECT_EQ(sink.clauses.size(), static_cast<size_t>(sink.received));
  // Equality of a word with itself never needs a clause.
  EXPECT_EQ(wc.bit_blast(tm.make_equal(x, x), &sink), zelk::bv::l_true);
}

}  // namespace
