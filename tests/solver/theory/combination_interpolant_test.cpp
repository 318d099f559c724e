// Interpolants of theory-combination chains: each exchanged equality joins
// its part's interpolant by conjunction when it is B, by disjunction when it
// is A; splitting a chain that mixes nothing copies it whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "solver/base/configuration.hpp"
#include "solver/dpll/dpllproof.hpp"
#include "solver/dpll/dpllsolver.hpp"
#include "solver/classifiers/classifier.hpp"
#include "solver/classifiers/eqitpmap.hpp"
#include "solver/classifiers/tclassifier.hpp"
#include "solver/proofs/theory_combination_chain.hpp"
#include "solver/terms/interface_eq_simplifier.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/terms/theory_eq.hpp"
#include "solver/theory/theory_manager.hpp"

namespace {

using zelk::Term_;
using zelk::TheoryManager;
using zelk::TheorySolver;
using zelk::dpll::proof::TheoryProof;
using zelk::itp::TheoryAtomClassifier;

// A node whose interpolant is fixed.
struct FixedItpNode : zelk::proof::Proof {
  const Term_* itp = nullptr;
};

// Answers each node's fixed interpolant and splits nothing.
class FixedItpSolver : public TheorySolver {
 public:
  explicit FixedItpSolver(zelk::TermManager* tm) : TheorySolver(tm) {}
  const char* get_name() const override { return "fixed"; }
  const Term_* get_theory_interpolant(TheoryAtomClassifier*, zelk::proof::Proof* p) override {
    // The cast is unchecked, so only nodes made by fixed() may arrive here. A combination chain
    // has to be taken apart by the manager first.
    return static_cast<FixedItpNode*>(p)->itp;
  }
  std::pair<zelk::proof::Proof*, zelk::proof::Proof*> split_mixed_proof(TheoryAtomClassifier*,
                                                                        zelk::proof::Proof* p,
                                                                        zelk::itp::EqItpMap&) override {
    // The result is the node that was passed in, so it takes one more reference: the returned part
    // is released separately from the original proof.
    p->keep();
    return {p, nullptr};
  }
};

TheorySolver* make_fixed(zelk::Configuration::Theory*, zelk::TermManager* tm, zelk::DpllSolver*,
                         TheoryManager&) {
  return new FixedItpSolver(tm);
}

struct ChainItpFixture : ::testing::Test {
  ChainItpFixture() {
    // A single theory is installed; the tests fetch it back as LA.
    const TheoryManager::SlotFactory slots[TheoryManager::NUM_SLOTS] = {
        nullptr, make_fixed, nullptr, nullptr, nullptr, nullptr};
    dpll = new zelk::DpllSolver(&config.dpll, &tm);
    manager = new TheoryManager(&config.theory, &tm, dpll, slots);
    dpll->set_theory_manager(manager);
    groups.set_dpll(dpll);
  }
  ~ChainItpFixture() override {
    // The links made in the constructor are cut before anything is deleted. The manager goes first
    // because it was built over the engine.
    manager->set_classifier(nullptr);
    dpll->set_theory_manager(nullptr);
    delete manager;
    delete dpll;
  }
  const Term_* atom(const std::string& name) { return tm.make_constant(tm.make_symbol(name, tm.bool_type)); }
  const Term_* constant(const std::string& name) { return tm.make_constant(tm.make_symbol(name, U)); }
  TheoryProof* fixed(const Term_* itp) {
    auto* n = new FixedItpNode;
    n->itp = itp;
    return new TheoryProof(manager->solver(TheoryManager::LA), n);
  }

  // The engine and the manager receive pointers into this member, which is destroyed only after
  // the destructor body has deleted both.
  zelk::Configuration config;
  zelk::TermManager tm;
  zelk::DpllSolver* dpll = nullptr;
  TheoryManager* manager = nullptr;
  zelk::itp::AtomClassifier groups;
  // Initialized from `tm`, so it must stay declared after it.
  const zelk::Type* U = tm.get_simple_type("U", false);
};

TEST_F(ChainItpFixture, ExchangedEqualitiesJoinByTheirSide) {
  const Term_ *x = constant("x"), *y = constant("y"), *z = constant("z");
  const Term_ *i0 = atom("i0"), *i1 = atom("i1"), *i2 = atom("i2");
  const Term_* xy = zelk::make_interface_equality(&tm, x, y);
  const Term_* yz = zelk::make_interface_equality(&tm, y, z);
  TheoryAtomClassifier tc(&groups);
  // The recorded side picks the connective in the cases below: x = y is B and joins by "and", y =
  // z is A and joins by "or".
  tc.add_B_atom(xy);
  tc.add_A_atom(yz);

  auto* chain = new zelk::proof::TheoryCombinationChain(fixed(i0));
  TheoryProof top(manager->solver(TheoryManager::LA), chain);
  // The manager needs a classifier of its own, besides the one passed in, to interpolate a chain;
  // until it is set the call throws.
  EXPECT_THROW(manager->get_theory_interpolant(&tc, &top), zelk::Exception);
  manager->set_classifier(&groups);

  struct Case {
    std::vector<std::pair<const Term_*, const Term_*>> pairs;  // equality, its part's interpolant
    const Term_* expected;
  };
  // The fold starts from the first part's interpolant and follows chain order. In the last case i0
  // first becomes (i0 and i1) through x = y, then ((i0 and i1) or i2) through y = z.
  const Case cases[] = {
      {{}, i0},
      {{{xy, i1}}, tm.make_and(i0, i1)},
      {{{yz, i1}}, tm.make_or(i0, i1)},
      {{{xy, i1}, {yz, i2}}, tm.make_or(tm.make_and(i0, i1), i2)},
  };
  for (const Case& k : cases) {
    auto* c = new zelk::proof::TheoryCombinationChain(fixed(i0));
    for (const auto& [e, i] : k.pairs) c->add_to_chain(new zelk::TheoryEq(e->get_child(0), e->get_child(1)), fixed(i));
    TheoryProof p(manager->solver(TheoryManager::LA), c);
    // This compares pointers: the term manager hands out one object per term, so the nesting has
    // to match the expected term.
    EXPECT_EQ(manager->get_theory_interpolant(&tc, &p), k.expected);

    // Nothing is mixed: the A chain copies every pair, there is no B chain
    // and no record.
    zelk::itp::EqItpMap map(&tm);
    auto [a_part, b_part] = manager->split_mixed_proof(&tc, &p, map);
    ASSERT_NE(a_part, nullptr);
    EXPECT_EQ(b_part, nullptr);
    EXPECT_TRUE(map.empty());
    // The A part must be a chain even for the case without pairs, where it holds just the first
    // proof.
    auto* copied = dynamic_cast<zelk::proof::TheoryCombinationChain*>(a_part->inner());
    ASSERT_NE(copied, nullptr);
    ASSERT_EQ(copied->chain().size(), k.pairs.size());
    for (std::size_t j = 0; j < k.pairs.size(); ++j) {
      // The equalities are copied into new objects, while the parts' inner nodes are shared,
      // because FixedItpSolver returns the node it was given.
      EXPECT_NE(copied->chain()[j].first, c->chain()[j].first);
      EXPECT_EQ(copied->chain()[j].second->inner(), c->chain()[j].second->inner());
    }
    // The caller owns the returned A part and has to release it, whereas `p` is a local that ends
    // with the iteration.
    a_part->release();
  }
}

}  // namespace
