// The rewriting that gathers resolutions on atoms mixing the two sides into
// subproofs over leaves: every rewritten proof replays under a resolution
// checker written here, its mixed steps sit only between leaves or other
// mixed steps, and a deep raise needs no deep call stack.
#include "solver/refutations/ielocalproofbuilder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "solver/dpll/dpllproof.hpp"
#include "tests/solver/refutations/small_stack.hpp"
#include "solver/classifiers/classifier.hpp"
#include "tests/solver/dpll/dpll_test_util.hpp"

namespace {

using zelk::dpll::Lit;
using zelk::dpll::mk_lit;
using zelk::dpll::proof::BooleanResolutionChain;
using zelk::dpll::proof::ClauseHyp;
using zelk::proof::Proof;

// The atom classifier gets a raw pointer to the engine's solver, so it is declared after the
// engine and destroyed before it.
struct IeFixture {
  zelk::dpll_test::TermEngine engine;
  zelk::itp::AtomClassifier groups;
  std::shared_ptr<zelk::dpll::ClauseArena> arena = std::make_shared<zelk::dpll::ClauseArena>();
  int a = -1, b = -1, m = -1;
  IeFixture() {
    engine.s->set_proof_logging(true);
    groups.set_dpll(engine.s.get());
    // Groups 0 and 1 are opened before atoms are put into them; a goes to 0 and b to 1, one for
    // each side.
    groups.new_group_index();
    groups.new_group_index();
    a = engine.var("a");
    b = engine.var("b");
    groups.add_atom(a, 0);
    groups.add_atom(b, 1);
    // An atom over a's and b's symbols that no group holds: mixed.
    engine.s->make_proxy(engine.tm.make_and(engine.atom("a"), engine.atom("b")), m);
  }
  int var(const std::string& name, int group) {
    const int v = engine.var(name);
    groups.add_atom(v, group);
    return v;
  }
  // The caller gets a new node with one reference. The tests hand it straight to a chain, which
  // then holds that reference, so releasing the root frees the leaves too.
  ClauseHyp* leaf(std::vector<Lit> lits) {
    return new ClauseHyp(arena, arena->alloc(false, 0, lits.data(), lits.size(), false, false));
  }
};

// The clause a node proves, checking every step's convention.
std::vector<Lit> ie_replay(Proof* p, std::map<Proof*, std::vector<Lit>>& memo) {
  // A premise shared by several chains is replayed once. The recursion goes one level per nested
  // chain, so this suits shallow proofs; the 20000-step test does not call it.
  auto it = memo.find(p);
  if (it != memo.end()) return it->second;
  std::vector<Lit> out;
  if (auto* h = dynamic_cast<ClauseHyp*>(p)) {
    out.assign(h->clause().begin(), h->clause().end());
  } else {
    auto* c = dynamic_cast<BooleanResolutionChain*>(p);
    // A function that returns a value cannot use ASSERT_NE, so the failure is recorded here and
    // the next line returns before the null pointer is used.
    EXPECT_NE(c, nullptr);
    if (c == nullptr) return out;
    out = ie_replay(c->start(), memo);
    for (const auto& [pivot, q] : c->steps()) {
      std::vector<Lit> other = ie_replay(q, memo);
      // The pivot is the literal as it stands in the premise, and its negation must be in the
      // clause derived so far. For example {p0, m} with pivot not p0 and premise {not p0, p1}
      // gives {m, p1}.
      EXPECT_NE(std::find(other.begin(), other.end(), pivot), other.end());
      EXPECT_NE(std::find(out.begin(), out.end(), zelk::dpll::neg(pivot)), out.end());
      out.erase(std::remove(out.begin(), out.end(), zelk::dpll::neg(pivot)), out.end());
      for (Lit l : other)
        if (l != pivot && std::find(out.begin(), out.end(), l) == out.end()) out.push_back(l);
    }
  }
  // Sorting makes the result independent of the order in which the steps added literals.
  std::sort(out.begin(), out.end());
  memo[p] = out;
  return out;
}

// Every chain with a mixed pivot has one step, a positive pivot and
// premises that are leaves or such chains.
void ie_expect_local(Proof* root, const zelk::itp::IeLocalProofBuilder& builder) {
  std::vector<Proof*> stack{root};
  std::set<Proof*> seen;
  auto is_local = [&](Proof* p) {
    auto* c = dynamic_cast<BooleanResolutionChain*>(p);
    // A leaf counts as local, a chain without steps does not. Looking at the first pivot is
    // enough, because a chain with a mixed pivot is itself visited below and must have exactly one
    // step.
    return c == nullptr || (!c->steps().empty() && builder.must_raise(c->steps()[0].first));
  };
  while (!stack.empty()) {
    Proof* p = stack.back();
    stack.pop_back();
    // Nodes can be shared between chains, so each is checked only on its first visit.
    if (!seen.insert(p).second) continue;
    auto* c = dynamic_cast<BooleanResolutionChain*>(p);
    if (c == nullptr) continue;
    bool mixed = false;
    for (const auto& step : c->steps()) mixed = mixed || builder.must_raise(step.first);
    if (mixed) {
      // A failed ASSERT leaves only this helper, and the calling test goes on.
      ASSERT_EQ(c->steps().size(), 1u);
      EXPECT_FALSE(zelk::dpll::sign(c->steps()[0].first));
      EXPECT_TRUE(is_local(c->start()));
      EXPECT_TRUE(is_local(c->steps()[0].second));
    }
    stack.push_back(c->start());
    for (const auto& step : c->steps()) stack.push_back(step.second);
  }
}

TEST(IeLocalProofBuilder, AProofWithoutMixedPivotsComesBackAsItIs) {
  IeFixture f;
  const int p = f.var("p", 0);
  auto* root = new BooleanResolutionChain(f.leaf({mk_lit(p)}));
  root->add_to_chain(mk_lit(p, true), f.leaf({mk_lit(p, true)}));
  zelk::itp::IeLocalProofBuilder builder(&f.groups);
  Proof* out = builder.make_ie_local(root);
  EXPECT_EQ(out, root);
  // The builder returns a reference of its own even when the result is the input, so the count
  // goes from 1 to 2 and both must be released.
  EXPECT_EQ(root->refcount(), 2);
  out->release();
  root->release();
}

// p1 -> p2 -> ... -> pk with m beside it, then not pk, then not m: the
// step on m is raised through every level down to the leaves.
TEST(IeLocalProofBuilder, AMixedStepIsRaisedToTheLeaves) {
  for (int depth : {1, 2, 5, 20}) {
    SCOPED_TRACE(depth);
    IeFixture f;
    std::vector<int> ps;
    // There are depth + 1 variables, alternating between the groups, so the step on m is raised
    // past pivots of both sides.
    for (int i = 0; i <= depth; ++i) ps.push_back(f.var("p" + std::to_string(i), i % 2));
    // With depth 1 the clauses run {p0, m}, {p1, m}, {m} and then the empty clause. Since m enters
    // in the very first leaf and is resolved last, its step has the whole chain to cross.
    auto* root = new BooleanResolutionChain(f.leaf({mk_lit(ps[0]), mk_lit(f.m)}));
    for (int i = 0; i < depth; ++i)
      root->add_to_chain(mk_lit(ps[i], true), f.leaf({mk_lit(ps[i], true), mk_lit(ps[i + 1])}));
    root->add_to_chain(mk_lit(ps[depth], true), f.leaf({mk_lit(ps[depth], true)}));
    root->add_to_chain(mk_lit(f.m, true), f.leaf({mk_lit(f.m, true)}));
    zelk::itp::IeLocalProofBuilder builder(&f.groups);
    ASSERT_TRUE(builder.must_raise(mk_lit(f.m, true)));
    Proof* out = builder.make_ie_local(root);
    ASSERT_NE(out, root);
    std::map<Proof*, std::vector<Lit>> memo;
    // An empty clause shows that the rewritten proof is still a refutation.
    EXPECT_TRUE(ie_replay(out, memo).empty());
    ie_expect_local(out, builder);
    out->release();
    root->release();
  }
}

TEST(IeLocalProofBuilder, ADeepRaiseNeedsNoDeepCallStack) {
  IeFixture f;
  const int depth = 20000;
  std::vector<int> ps;
  // These variables come straight from the solver without named atoms. Putting them all in group 0
  // leaves m as the one mixed pivot.
  for (int i = 0; i <= depth; ++i) ps.push_back(f.engine.s->new_var());
  for (int v : ps) f.groups.add_atom(v, 0);
  auto* root = new BooleanResolutionChain(f.leaf({mk_lit(ps[0]), mk_lit(f.m)}));
  for (int i = 0; i < depth; ++i)
    root->add_to_chain(mk_lit(ps[i], true), f.leaf({mk_lit(ps[i], true), mk_lit(ps[i + 1])}));
  root->add_to_chain(mk_lit(ps[depth], true), f.leaf({mk_lit(ps[depth], true)}));
  root->add_to_chain(mk_lit(f.m, true), f.leaf({mk_lit(f.m, true)}));
  Proof* out = nullptr;
  // The builder is also destroyed on the small stack, while the result outlives it and is released
  // on the test's own stack.
  zelk_test::run_on_small_stack([&] {
    zelk::itp::IeLocalProofBuilder builder(&f.groups);
    out = builder.make_ie_local(root);
  });
  ASSERT_NE(out, nullptr);
  EXPECT_NE(out, root);
  out->release();
  root->release();
}

TEST(IeLocalProofBuilder, TheLogNumbersNodesFromTwoAndNamesARepeatByNumber) {
  IeFixture f;
  const int raw = f.engine.s->new_var();  // a variable without an atom
  const std::string r = std::to_string(raw);
  ClauseHyp* both = f.leaf({mk_lit(f.a), mk_lit(raw)});
  ClauseHyp* not_a = f.leaf({mk_lit(f.a, true)});
  auto* inner = new BooleanResolutionChain(both);
  inner->add_to_chain(mk_lit(f.a, true), not_a);
  std::vector<Lit> lemma_lits{mk_lit(raw, true)};
  auto* lemma = new zelk::dpll::proof::TheoryLemma(
      f.arena, f.arena->alloc(false, 0, lemma_lits.data(), 1, false, false), nullptr);
  // The clause is already empty after the lemma's step. The third step is there only to reach
  // not_a a second time, as the log prints the structure of the proof.
  auto* root = new BooleanResolutionChain(inner);
  root->add_to_chain(mk_lit(raw, true), lemma);
  // Two chains hold not_a and each drops one reference, so it needs a second one.
  not_a->keep();
  root->add_to_chain(mk_lit(f.a, true), not_a);
  zelk::itp::IeLocalProofBuilder builder(&f.groups);
  testing::internal::CaptureStdout();
  builder.log_proof(root, 0);
  builder.log_proof(not_a, 2);
  // A pivot with an atom prints without its sign, so not a shows as [a], while a bare variable
  // keeps it, as in <~n>. The second call starts again from 2, so not_a is 5 in the first log and
  // 2 in the second, where the argument 2 gives the indent.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "@2(RES:\n"
            " @3(RES:\n"
            "  @4(HYP: a <" + r + "> ) [a]\n"
            "  @5(HYP: !a )) [<~" + r + ">]\n"
            " @6(TLEMMA: <~" + r + "> ) [a]\n"
            " #5)\n"
            "  @2(HYP: !a )\n");
  root->release();
}

}  // namespace
