/*
 * Exercises a congruence-closure engine through its public calls, from telling terms to asserting
 * literals, backtracking and asking for explanations. A typical test tells terms so that nodes
 * exist, asserts equalities or their negations, then inspects classes, implied atoms, the undo
 * stack or a proof. Telling has to come first, since asserting an untold atom throws. The undo
 * stack links most groups: depths are positions in it, and backtracking or retracting pops it.
 * When proofs are switched on, a returned proof belongs to the caller, who checks it and then
 * releases it.
 */
#include "solver/euf/euf_solver.hpp"

#include <algorithm>
#include <sstream>

#include "euf_test_util.hpp"
#include "solver/terms/interface_eq_simplifier.hpp"

namespace {

using zelk::Term_;
using zelk::euf::EqNode;
using zelk::euf::EqProof;
using zelk::euf::Solver;
using Terms = std::vector<const Term_*>;

// Terms are compared by pointer throughout: calling eq(a, b) twice must give the same object,
// because tests tell one result and assert the other. The vocabulary is a base class, so its term
// manager is built before the solver that points to it and is destroyed after it.
struct Engine : ::testing::Test, euf_test::Vocabulary {
  Solver s{&tm};

  // Creates nodes without asserting anything, so a test can place its checkpoint or clear its
  // listener between the tell and the assertion.
  void tell(std::initializer_list<const Term_*> terms) {
    for (const Term_* t : terms) s.tell_atom(t);
  }
  // Tells and asserts an atom.
  bool assert_atom(const Term_* atom, bool positive = true) {
    s.tell_atom(atom);
    // False means the assertion made the engine inconsistent. The tell has already been recorded
    // by then and stays on the undo stack.
    return s.push_constraint(atom, positive);
  }
  // The representative of a term without a node is null, so two unknown terms would compare as
  // equal here. At least one side must have been told for the answer to mean anything.
  bool same(const Term_* a, const Term_* b) {
    return s.get_representative(a) == s.get_representative(b);
  }
  // Orders by address, which can differ between runs. The result is therefore fit only for
  // comparison with another sorted list, where it makes the order of literals irrelevant.
  static Terms sorted(Terms v) {
    std::sort(v.begin(), v.end());
    return v;
  }
  // An empty string means the proof was accepted; otherwise the text says what failed. Where a
  // conflict starts with a negated literal, callers leave that literal out of allowed and pass the
  // positive ones.
  std::string check_proof(const EqProof* p, const Terms& allowed) {
    euf_test::ProofChecker checker(tm, s);
    checker.allowed.insert(allowed.begin(), allowed.end());
    return checker.check(p);
  }
};

// ---- Graph, classes and merging --------------------------------------------

TEST_F(Engine, TellingBuildsTheCurriedGraphInOrder) {
  const Term_* a = c("a");
  const Term_* b = c("b");
  const Term_* fab = g(a, b);
  const auto created = s.get_stats().nodes_created;
  s.tell_atom(fab);
  // A constant takes two nodes, its symbol and a cell ending in nil. So g(a, b) needs the symbol
  // g, two nodes for a, two for b, one list cell per argument and the application itself: 1 + 2 +
  // 2 + 2 + 1 = 8.
  EXPECT_EQ(s.get_stats().nodes_created, created + 8);
  EqNode* n = s.find_node(fab);
  EqNode* cell_a = n->get_right();
  EqNode* cell_b = cell_a->get_right();
  // Creation order is the head symbol, then the arguments from last to first, because the list
  // cell of a points to the cell of b and needs it to exist. Ids grow by one along this sequence.
  const EqNode* order[] = {n->get_left(),
                           cell_b->get_left()->get_left(),
                           cell_b->get_left(),
                           cell_b,
                           cell_a->get_left()->get_left(),
                           cell_a->get_left(),
                           cell_a,
                           n};
  for (std::size_t i = 1; i < std::size(order); ++i) {
    EXPECT_EQ(order[i]->get_id(), order[i - 1]->get_id() + 1) << i;
  }
  EXPECT_EQ(cell_b->get_right(), &EqNode::nil_node);
  EXPECT_EQ(n->get_left()->kind(), EqNode::SYMB);
  EXPECT_EQ(cell_a->kind(), EqNode::CONS);
  EXPECT_EQ(cell_a->get_left(), s.find_node(a));
  // Telling again only records the tell.
  const std::size_t size = s.undo_size();
  s.tell_atom(fab);
  EXPECT_EQ(s.get_stats().nodes_created, created + 8);
  EXPECT_EQ(s.undo_size(), size + 1);
  EXPECT_EQ(s.get_undo().at(size).kind, Solver::UNDO_TELL);
}

// Keeps the stack size seen during the callback beside the reported depth, so the two can be
// compared after the engine has moved on.
struct Report {
  const Term_* a;
  const Term_* b;
  std::size_t depth;
  std::size_t undo_size;
};

struct Listener : zelk::euf::EqPropagator {
  explicit Listener(const Solver& s) : engine(s) {}
  void propagate(const Term_* a, const Term_* b, std::size_t depth) override {
    // The size has to be read here, inside the callback, as later merges of the same assertion
    // push further records.
    reports.push_back(Report{a, b, depth, engine.undo_size()});
  }
  const Solver& engine;
  std::vector<Report> reports;
};

TEST_F(Engine, CongruencesAreReportedWithTheirDepth) {
  Listener listener(s);
  s.set_eq_propagator(&listener);
  const Term_* a = c("a");
  const Term_* b = c("b");
  const Term_* d = c("d");
  tell({f(f(a)), f(f(b)), f(d)});
  ASSERT_TRUE(assert_atom(eq(a, b)));
  // The asserted pair is not reported; both congruences are, each with the
  // depth that keeps its merge.
  ASSERT_EQ(listener.reports.size(), 2u);
  Terms pairs;
  for (const Report& r : listener.reports) {
    // The report comes before the merge is recorded. If the stack holds 20 records at the
    // callback, the merge becomes record 20 and the reported depth is 21, the smallest size that
    // still contains it.
    EXPECT_EQ(r.depth, r.undo_size + 1);
    pairs.push_back(r.a);
    pairs.push_back(r.b);
  }
  EXPECT_EQ(sorted(pairs), sorted({f(a), f(b), f(f(a)), f(f(b))}));
  // A node created congruent to an existing one is merged and reported.
  s.tell_atom(eq(a, d));
  // Clearing after the tell drops whatever creating the atom a = d reported, so that the count
  // below covers the assertion alone.
  listener.reports.clear();
  ASSERT_TRUE(s.push_constraint(eq(a, d), true));
  // f(d) with f(a), and the atom a = d with a = b.
  ASSERT_EQ(listener.reports.size(), 2u);
  listener.reports.clear();
  // Here the merge happens with no assertion at all: d is already equal to a, so the new node
  // f(f(d)) finds f(f(a)) with the same head and an equal argument.
  s.tell_atom(f(f(d)));
  EXPECT_TRUE(same(f(f(d)), f(f(a))));
  ASSERT_EQ(listener.reports.size(), 1u);
  EXPECT_EQ(sorted({listener.reports[0].a, listener.reports[0].b}), sorted({f(f(d)), f(f(a))}));
  EXPECT_EQ(listener.reports[0].depth, listener.reports[0].undo_size + 1);
}

// An ordinary function would merge these two terms, since they differ only in a and a2, which
// become equal. An if-then-else over non-Boolean terms is not split into arguments, so no
// congruence reaches inside it.
TEST_F(Engine, TermItesAreOpaque) {
  const Term_* x = b("x");
  const Term_* a = c("a");
  const Term_* a2 = c("a2");
  const Term_* t1 = ite(x, a, c("e"));
  const Term_* t2 = ite(x, a2, c("e"));
  tell({t1, t2});
  ASSERT_TRUE(assert_atom(eq(a, a2)));
  EXPECT_FALSE(same(t1, t2));
  EXPECT_FALSE(s.equivalent_symbol_nodes(t1, t2));
}

// The class of x, y and z has three members when the single numeral joins it, yet the numeral
// becomes the representative. Neither class size nor the order of the sides in the equality
// decides this.
TEST_F(Engine, ANumeralRepresentsItsClass) {
  const Term_* x = i("x");
  const Term_* y = i("y");
  const Term_* z = i("z");
  ASSERT_TRUE(assert_atom(eq(x, y)));
  ASSERT_TRUE(assert_atom(eq(y, z)));
  ASSERT_TRUE(assert_atom(eq(num(7), x)));
  EXPECT_EQ(s.get_representative(z), num(7));
}

TEST_F(Engine, TwoNumeralsConflictAndStillMerge) {
  const Term_* x = i("x");
  s.proofs_enabled = true;
  ASSERT_TRUE(assert_atom(eq(x, num(1))));
  EXPECT_FALSE(assert_atom(eq(x, num(2))));
  EXPECT_FALSE(s.check());
  // The failed assertion has still joined both numerals in one class. The explanation below
  // depends on that, as it runs from 1 through x to 2.
  EXPECT_TRUE(same(num(1), num(2)));
  Terms out;
  // Starts at the opposite of the expected answer, to show that get_conflict writes it. It ends
  // false because both literals are asserted equalities and no disequality is violated.
  bool negate_first = true;
  EqProof* proof = s.get_conflict(out, negate_first);
  EXPECT_FALSE(negate_first);
  EXPECT_EQ(sorted(out), sorted({eq(x, num(1)), eq(x, num(2))}));
  ASSERT_NE(dynamic_cast<zelk::euf::EqNumericNeq*>(proof), nullptr);
  EXPECT_EQ(check_proof(proof, out), "");
  proof->release();
  // The merge is undone like any other.
  s.backtrack(1);
  EXPECT_TRUE(s.check());
  EXPECT_EQ(s.find_node(x), nullptr);
}

// A negated x <= y is checked against the numerals of the two classes. With 5 and 3 it holds, as 5
// <= 3 is false; with 3 and 5 it contradicts 3 <= 5.
TEST_F(Engine, FalseLessOrEqualBetweenNumerals) {
  const Term_* x = i("x");
  const Term_* y = i("y");
  const Term_* atom = leq(x, y);
  s.proofs_enabled = true;
  // Told before the checkpoint, so the atom still has its node after the backtrack and can be
  // asserted a second time.
  tell({eq(x, num(5)), eq(y, num(3)), atom});
  s.push_checkpoint();
  ASSERT_TRUE(s.push_constraint(eq(x, num(5)), true));
  ASSERT_TRUE(s.push_constraint(eq(y, num(3)), true));
  EXPECT_TRUE(s.push_constraint(atom, false));
  Terms diseqs;
  // A strict order implies that the sides differ, so the negated atom is also kept as a
  // disequality between x and y, with the atom itself as its reason.
  EXPECT_TRUE(s.collect_disequalities(x, y, diseqs));
  EXPECT_EQ(diseqs, Terms{atom});
  s.backtrack(1);

  tell({eq(x, num(3)), eq(y, num(5))});
  ASSERT_TRUE(s.push_constraint(eq(x, num(3)), true));
  ASSERT_TRUE(s.push_constraint(eq(y, num(5)), true));
  EXPECT_FALSE(s.push_constraint(atom, false));
  Terms out;
  bool negate_first = false;
  EqProof* proof = s.get_conflict(out, negate_first);
  EXPECT_TRUE(negate_first);
  ASSERT_EQ(out.size(), 3u);
  // The false atom takes the first place, which is the one negate_first refers to. The two
  // equalities that tie x and y to their numerals follow in an unspecified order.
  EXPECT_EQ(out[0], atom);
  EXPECT_EQ(sorted({out[1], out[2]}), sorted({eq(x, num(3)), eq(y, num(5))}));
  ASSERT_NE(dynamic_cast<zelk::euf::EqNumericRel*>(proof), nullptr);
  EXPECT_EQ(check_proof(proof, {out[1], out[2]}), "");
  proof->release();
}

// An equality between two told terms, asserted without its atom being told.
TEST_F(Engine, InterfaceEqualities) {
  const Term_* x = i("x");
  const Term_* y = i("y");
  const Term_* z = i("z");
  tell({k(x), k(y), z, p(c("a"))});
  // The sides are passed as y, x while the atom below is built from x, y. Both must lead to the
  // same equality term for the checks on e to hold.
  ASSERT_TRUE(s.push_constraint(y, x, true));
  const Term_* e = zelk::make_interface_equality(&tm, x, y);
  EXPECT_TRUE(same(x, y));
  EXPECT_TRUE(same(k(x), k(y)));
  EXPECT_TRUE(same(e, tm.true_term));
  // The atom itself is implied, at depth 0: no depth is stamped here.
  const Term_* atom;
  bool negated;
  // A nonzero start value shows that the call really writes 0 and does not leave the variable
  // alone.
  std::size_t depth = 7;
  ASSERT_TRUE(s.get_next_implied(&atom, &negated, &depth));
  EXPECT_EQ(atom, e);
  EXPECT_FALSE(negated);
  EXPECT_EQ(depth, 0u);
  ASSERT_TRUE(s.push_constraint(x, z, false));
  EXPECT_TRUE(same(zelk::make_interface_equality(&tm, x, z), tm.false_term));
  // Since y is already equal to x, joining z with y would also join z with x, which were just
  // asserted to differ.
  EXPECT_FALSE(s.push_constraint(z, y, true));
  Terms out;
  bool negate_first = false;
  s.get_conflict(out, negate_first);
  EXPECT_TRUE(negate_first);
  EXPECT_EQ(out.front(), zelk::make_interface_equality(&tm, x, z));
}

TEST_F(Engine, DisequalityInsideOneClass) {
  const Term_* a = c("a");
  const Term_* bb = c("b");
  ASSERT_TRUE(assert_atom(eq(a, bb)));
  EXPECT_FALSE(assert_atom(eq(a, bb), false));
  Terms out;
  bool negate_first = false;
  EXPECT_EQ(s.get_conflict(out, negate_first), nullptr);
  EXPECT_TRUE(negate_first);
  // The same atom appears twice with different roles: first as the violated disequality, to be
  // read negated, then as the equality that explains why both sides are in one class. The proof is
  // null because proofs are off in this test.
  EXPECT_EQ(out, (Terms{eq(a, bb), eq(a, bb)}));
  // Inconsistent: nothing changes until a backtrack.
  const std::size_t size = s.undo_size();
  const Term_* d = c("d");
  s.tell_atom(eq(a, d));
  const std::size_t after_tell = s.undo_size();
  // While inconsistent, both assertion calls return false and push no record. Telling is still
  // allowed, which is why the size is measured again after it.
  EXPECT_FALSE(s.assert_eq(s.find_node(a), s.find_node(d), eq(a, d)));
  EXPECT_FALSE(s.assert_neq(s.find_node(a), s.find_node(d), eq(a, d)));
  EXPECT_EQ(s.undo_size(), after_tell);
  EXPECT_GT(after_tell, size);
  EXPECT_FALSE(same(a, d));
}

TEST_F(Engine, FalseAtomsAndTheDeductionLevel) {
  const Term_* a = c("a");
  const Term_* bb = c("b");
  const Term_* pa = p(a);
  const Term_* pb = p(bb);
  tell({pa, pb, eq(a, bb)});
  auto drain = [&] {
    std::vector<std::pair<const Term_*, bool>> got;
    const Term_* atom;
    bool negated;
    std::size_t depth;
    while (s.get_next_implied(&atom, &negated, &depth)) {
      // The stamped depth is the stack size that the finished assertion left behind. Two atoms
      // implied by one assertion thus carry the same depth, not the sizes at their own merges.
      EXPECT_EQ(depth, s.undo_size());
      got.emplace_back(atom, negated);
    }
    return got;
  };
  using Implied = std::vector<std::pair<const Term_*, bool>>;
  // The asserted atom itself joins the class of false.
  ASSERT_TRUE(s.push_constraint(pb, false));
  EXPECT_EQ(drain(), (Implied{{pb, true}}));
  Terms diseqs;
  // A false atom is stored as a disequality between itself and true. This is why a later clash
  // with true is explained like any violated disequality.
  EXPECT_TRUE(s.collect_disequalities(pb, tm.true_term, diseqs));
  EXPECT_EQ(diseqs, Terms{pb});
  EXPECT_TRUE(same(pb, tm.false_term));

  // Level 2 queues the atoms that join the class of false, negated.
  s.push_checkpoint();
  ASSERT_TRUE(s.push_constraint(eq(a, bb), true));
  // Joining a and b makes p(a) congruent to p(b), which is already false, so p(a) is queued as
  // negated. The asserted equality follows because it joins the class of true.
  EXPECT_EQ(drain(), (Implied{{pa, true}, {eq(a, bb), false}}));
  s.backtrack(1);

  // Level 1 queues only atoms joining the class of true.
  s.deduction_level = 1;
  s.push_checkpoint();
  ASSERT_TRUE(s.push_constraint(eq(a, bb), true));
  EXPECT_EQ(drain(), (Implied{{eq(a, bb), false}}));
  // The level limits what is queued, not what is merged: p(a) is false here although nothing
  // reported it.
  EXPECT_TRUE(same(pa, tm.false_term));
}

// ---- Checkpoints and backtracking ------------------------------------------

TEST_F(Engine, BacktrackWithoutCheckpointEmptiesTheStack) {
  const Term_* a = c("a");
  s.tell_atom(f(a));
  s.backtrack(1);
  // The constructor's own records for true and false are popped as well, so even these two nodes
  // disappear. Code that runs after such a backtrack can't assume they exist.
  EXPECT_EQ(s.undo_size(), 0u);
  EXPECT_EQ(s.find_node(tm.true_term), nullptr);
  EXPECT_EQ(s.find_node(tm.false_term), nullptr);
  // The next assertion that needs the true node makes it again.
  ASSERT_TRUE(assert_atom(p(a)));
  EXPECT_TRUE(same(p(a), tm.true_term));
}

TEST_F(Engine, UndoBlocksAreReused) {
  Solver::UndoStack stack;
  Solver::undo_cell cell{Solver::UNDO_TELL, 0, 0, 0, 0};
  // One block holds 1622 records, so indices 0 to 1621 fill the first and the next push opens a
  // second.
  for (std::uintptr_t k = 0; k < 1622; ++k) {
    cell.w4 = k;
    stack.push_back(cell);
  }
  EXPECT_EQ(stack.block_count(), 1u);
  cell.w4 = 1622;
  stack.push_back(cell);
  EXPECT_EQ(stack.block_count(), 2u);
  EXPECT_EQ(stack.at(1622).w4, 1622u);
  EXPECT_EQ(stack.at(1621).w4, 1621u);
  // From 1623 records down to 1613, which crosses back over the block boundary and leaves index
  // 1612 on top.
  for (int k = 0; k < 10; ++k) stack.pop_back();
  EXPECT_EQ(stack.back().w4, 1612u);
  for (std::uintptr_t k = 0; k < 2000; ++k) {
    cell.w4 = 5000 + k;
    stack.push_back(cell);
  }
  // 1613 + 2000 = 3613 records, more than the 3244 that fit in two blocks.
  EXPECT_EQ(stack.block_count(), 3u);
  EXPECT_EQ(stack.at(1613).w4, 5000u);
  EXPECT_EQ(stack.size(), 1613u + 2000u);
  while (stack.size() > 100) stack.pop_back();
  for (std::uintptr_t k = 0; k < 3000; ++k) stack.push_back(cell);
  // 100 + 3000 = 3100 records would fit in two blocks, but the count stays at three, since popping
  // keeps emptied blocks for later pushes.
  EXPECT_EQ(stack.block_count(), 3u);

  // The engine's own stack crosses the boundary and comes back.
  const Term_* x = c("x");
  Terms chain{x};
  for (int k = 0; k < 1000; ++k) chain.push_back(f(chain.back()));
  s.push_checkpoint();
  s.tell_atom(chain.back());
  // Every application of f adds two records, a list cell and the application node. A thousand of
  // them make 2000, enough to pass the boundary at 1622.
  ASSERT_GT(s.undo_size(), 1622u);
  s.backtrack(1);
  // The four records are the symbol and cell of true and of false from the constructor. The
  // checkpoint's own record is popped too.
  EXPECT_EQ(s.undo_size(), 4u);
  EXPECT_EQ(s.get_undo().block_count(), 2u);
  s.tell_atom(chain.back());
  EXPECT_EQ(s.get_undo().block_count(), 2u);
}

TEST_F(Engine, KeptTellsComeBackAtOnceWithLimitZero) {
  s.keep_told = true;
  const Term_* a = c("a");
  s.push_checkpoint();
  s.tell_atom(f(a));
  s.backtrack(1);
  ASSERT_NE(s.find_node(f(a)), nullptr);
  EXPECT_EQ(s.get_open_checkpoints(), 0u);
  // The new tell record stands at depth 0, right after the construction.
  EXPECT_EQ(s.get_undo().at(4).kind, Solver::UNDO_TELL);
  EXPECT_EQ(s.get_undo().at(4).w4, reinterpret_cast<std::uintptr_t>(f(a)));
  EXPECT_EQ(s.get_stats().atoms_retold, 1u);
  EXPECT_TRUE(s.get_told_to_restore().empty());
}

TEST_F(Engine, KeptTellsWaitForTheirDepthBelowTheLimit) {
  s.keep_told = true;
  s.set_backtrack_keep_told_checkpoint_limit(3);
  const Term_* a = c("a");
  s.push_checkpoint();
  s.tell_atom(f(a));
  s.backtrack(1);
  EXPECT_EQ(s.find_node(f(a)), nullptr);
  // The list is flat, with two words per remembered tell: the term and then a marker for its
  // checkpoint. The marker for checkpoint k is 2k + 1, so a tell made under the first checkpoint
  // has 3.
  EXPECT_EQ(s.get_told_to_restore(),
            (std::vector<std::uintptr_t>{reinterpret_cast<std::uintptr_t>(f(a)), 3}));
  // Reaching depth 1 again is what triggers the restore; the caller does not have to tell the term
  // again.
  s.push_checkpoint();
  EXPECT_NE(s.find_node(f(a)), nullptr);
  EXPECT_TRUE(s.get_told_to_restore().empty());
  // Told again at depth 1, so the next backtrack remembers it again.
  s.backtrack(1);
  EXPECT_EQ(s.find_node(f(a)), nullptr);
  EXPECT_EQ(s.get_told_to_restore().size(), 2u);
}

TEST_F(Engine, LoweringTheLimitForgetsDeeperTells) {
  s.keep_told = true;
  s.set_backtrack_keep_told_checkpoint_limit(5);
  const Term_* t[4] = {c("t1"), c("t2"), c("t3"), c("t4")};
  for (const Term_* x : t) {
    s.push_checkpoint();
    s.tell_atom(x);
  }
  s.backtrack(4);
  // Four tells at two words each.
  ASSERT_EQ(s.get_told_to_restore().size(), 8u);
  s.set_backtrack_keep_told_checkpoint_limit(1);
  EXPECT_EQ(s.get_keep_told_limit(), 1u);
  // Popped from the deepest checkpoint first: t4 and its marker come first.
  EXPECT_EQ(
      s.get_told_to_restore(),
      (std::vector<std::uintptr_t>{0, 9, 0, 7, 0, 5, reinterpret_cast<std::uintptr_t>(t[0]), 3}));
  s.push_checkpoint();
  EXPECT_NE(s.find_node(t[0]), nullptr);
  for (int k = 1; k < 4; ++k) EXPECT_EQ(s.find_node(t[k]), nullptr);
}

TEST_F(Engine, RetractingUndoesSinceTheTellAndDropsItsHypotheses) {
  s.proofs_enabled = true;
  const Term_* a = c("a");
  const Term_* bb = c("b");
  const Term_* d = c("d");
  ASSERT_TRUE(assert_atom(eq(a, d)));
  const std::size_t before = s.undo_size();
  ASSERT_TRUE(assert_atom(eq(a, bb)));
  ASSERT_NE(s.cached_hyp(a, bb), nullptr);
  // No checkpoint is involved: the stack is cut back to where the tell of this atom began, which
  // also removes its assertion. The earlier equality between a and d lies below that point and
  // survives with its cached step.
  s.retract_atom(eq(a, bb));
  EXPECT_EQ(s.undo_size(), before);
  EXPECT_FALSE(same(a, bb));
  EXPECT_EQ(s.cached_hyp(a, bb), nullptr);
  EXPECT_NE(s.cached_hyp(a, d), nullptr);
  // A plain backtrack keeps the cached step for later proofs.
  s.push_checkpoint();
  ASSERT_TRUE(assert_atom(eq(a, bb)));
  s.backtrack(1);
  EXPECT_NE(s.cached_hyp(a, bb), nullptr);
}

// ---- Explanations and conflicts --------------------------------------------

TEST_F(Engine, TransitivityExplanation) {
  s.proofs_enabled = true;
  const Term_* a = c("a");
  const Term_* bb = c("b");
  const Term_* d = c("d");
  ASSERT_TRUE(assert_atom(eq(a, bb)));
  ASSERT_TRUE(assert_atom(eq(bb, d)));
  Terms out;
  EqProof* p = s.get_congruence_reason(a, d, out);
  EXPECT_EQ(sorted(out), sorted({eq(a, bb), eq(bb, d)}));
  auto* t = dynamic_cast<zelk::euf::EqTrans*>(p);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->get_steps().size(), 2u);
  for (EqProof* step : t->get_steps()) {
    EXPECT_NE(dynamic_cast<zelk::euf::EqHyp*>(step), nullptr);
  }
  EXPECT_EQ(check_proof(p, out), "");
  // The caller gives up its own reference here. The hypothesis steps inside may be shared with the
  // engine's cache, so they must not be deleted directly.
  p->release();
}

// Chains are the paths of three asserted edges or more that an explanation
// walks, named by the first and the last term of the step; a path through a
// congruence edge is not one. The path itself is read again from the
// forest.
TEST_F(Engine, ExplanationsRecordTheirChainsOfAssertedEdges) {
  struct Case {
    const char* what;
    Terms equal;  // asserted equalities, two terms each
    const Term_* from;
    const Term_* to;
    std::vector<Solver::TermPair> chains;
    Terms path;  // from `from` to `to`, empty when not all asserted
  };
  const Term_* a = c("a");
  const Term_* bb = c("b");
  const Term_* cc = c("c");
  const Term_* d = c("d");
  const Case cases[] = {
      {"three edges", {a, bb, cc, bb, cc, d}, a, d, {{a, d}}, {a, bb, cc, d}},
      {"walked backwards", {a, bb, cc, bb, cc, d}, d, a, {{d, a}}, {d, cc, bb, a}},
      {"two edges", {a, bb, bb, cc}, a, cc, {}, {a, bb, cc}},
      {"inside a congruence", {a, bb, bb, cc, cc, d}, f(a), f(d), {{a, d}}, {}},
      {"through a congruence", {a, bb, f(bb), d}, d, f(a), {}, {}},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.what);
    for (bool on : {false, true}) {
      // A fresh solver per run keeps merges and recorded chains of one case from reaching the
      // next.
      Solver e{&tm};
      e.record_chains = on;
      e.tell_atom(f(a));
      e.tell_atom(f(d));
      for (std::size_t k = 0; k < cs.equal.size(); k += 2) {
        const Term_* atom = eq(cs.equal[k], cs.equal[k + 1]);
        e.tell_atom(atom);
        ASSERT_TRUE(e.push_constraint(atom, true));
      }
      Terms out;
      zelk::proof::release(e.get_congruence_reason(cs.from, cs.to, out));
      // Switching the recording off leaves the list empty but does not affect asserted_path, which
      // is checked in both runs.
      EXPECT_EQ(e.chains, on ? cs.chains : std::vector<Solver::TermPair>{});
      Terms path;
      EXPECT_EQ(e.asserted_path(cs.from, cs.to, path), !cs.path.empty());
      if (!cs.path.empty()) {
        EXPECT_EQ(path, cs.path);
      }
    }
  }
  // Terms of two classes have no path.
  Terms path;
  EXPECT_FALSE(s.asserted_path(a, d, path));
}

TEST_F(Engine, CongruenceExplanationRecordsItsPair) {
  s.proofs_enabled = true;
  s.dyn_ack_enabled = true;
  const Term_* a = c("a");
  const Term_* bb = c("b");
  const Term_* d = c("d");
  tell({f(a), f(bb), g(a, d), g(bb, d)});
  ASSERT_TRUE(assert_atom(eq(a, bb)));
  Terms out;
  EqProof* p = s.get_congruence_reason(f(a), f(bb), out);
  EXPECT_EQ(out, Terms{eq(a, bb)});
  auto* congr = dynamic_cast<zelk::euf::EqCongr*>(p);
  ASSERT_NE(congr, nullptr);
  ASSERT_EQ(congr->get_args().size(), 1u);
  EXPECT_NE(dynamic_cast<zelk::euf::EqHyp*>(congr->get_args()[0]), nullptr);
  // The recorded pair is the two applications, not their arguments, in the order in which the
  // explanation was asked for.
  EXPECT_EQ(s.dyn_ack_pairs, (std::vector<Solver::TermPair>{{f(a), f(bb)}}));
  EXPECT_TRUE(s.dyn_ack_flag);
  EXPECT_EQ(check_proof(p, out), "");
  p->release();

  out.clear();
  p = s.get_congruence_reason(g(a, d), g(bb, d), out);
  congr = dynamic_cast<zelk::euf::EqCongr*>(p);
  ASSERT_NE(congr, nullptr);
  ASSERT_EQ(congr->get_args().size(), 2u);
  // The second argument is d on both sides, so there is nothing to prove and the entry is null.
  // Code that walks the arguments of a congruence step has to test for this.
  EXPECT_EQ(congr->get_args()[1], nullptr);
  EXPECT_EQ(check_proof(p, out), "");
  p->release();
}

TEST_F(Engine, ViolatedDisequalityComesFirst) {
  s.proofs_enabled = true;
  const Term_* pp = c("p1");
  const Term_* q = c("q1");
  const Term_* r = c("r1");
  const Term_* ss = c("s1");
  ASSERT_TRUE(assert_atom(eq(pp, q), false));
  ASSERT_TRUE(assert_atom(eq(pp, r)));
  ASSERT_TRUE(assert_atom(eq(r, ss)));
  // This closes the chain pp = r = ss = q against the disequality asserted at the start. Although
  // that literal is the oldest, its place in front comes from being violated, not from its age.
  EXPECT_FALSE(assert_atom(eq(ss, q)));
  Terms out;
  bool negate_first = false;
  EqProof* proof = s.get_conflict(out, negate_first);
  EXPECT_TRUE(negate_first);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0], eq(pp, q));
  EXPECT_EQ(sorted({out[1], out[2], out[3]}), sorted({eq(pp, r), eq(r, ss), eq(ss, q)}));
  EXPECT_EQ(check_proof(proof, {out[1], out[2], out[3]}), "");
  proof->release();
}

TEST_F(Engine, FalseAtomForcedTrue) {
  s.proofs_enabled = true;
  const Term_* a = c("a");
  const Term_* bb = c("b");
  ASSERT_TRUE(assert_atom(p(a), false));
  ASSERT_TRUE(assert_atom(p(bb)));
  // The equality makes p(a) and p(bb) congruent, which would join false with true. The result has
  // the form of a violated disequality, with the false atom p(a) in front.
  EXPECT_FALSE(assert_atom(eq(a, bb)));
  Terms out;
  bool negate_first = false;
  EqProof* proof = s.get_conflict(out, negate_first);
  EXPECT_TRUE(negate_first);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], p(a));
  EXPECT_EQ(sorted({out[1], out[2]}), sorted({p(bb), eq(a, bb)}));
  EXPECT_EQ(check_proof(proof, {out[1], out[2]}), "");
  proof->release();
}

TEST_F(Engine, ImpliedFalseEqualityIsExplainedByItsDisequality) {
  s.proofs_enabled = true;
  const Term_* a = c("a");
  const Term_* bb = c("b");
  const Term_* d = c("d");
  const Term_* e = c("e");
  tell({eq(a, bb)});
  ASSERT_TRUE(assert_atom(eq(d, e), false));
  ASSERT_TRUE(assert_atom(eq(a, d)));
  ASSERT_TRUE(assert_atom(eq(bb, e)));
  Terms out;
  bool negate_first = false;
  // a = bb is congruent to d = e, because a equals d and bb equals e, and d = e is false. The
  // second argument says that the negation of the atom is to be explained.
  EqProof* proof = s.get_implied_reason(eq(a, bb), true, out, negate_first);
  EXPECT_TRUE(negate_first);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], eq(d, e));
  EXPECT_EQ(sorted({out[1], out[2]}), sorted({eq(a, d), eq(bb, e)}));
  // The proof is a refutation: it assumes a = bb and derives the forbidden d = e. That assumption
  // is therefore allowed as a hypothesis although it is not among the literals in out.
  EXPECT_EQ(check_proof(proof, {out[1], out[2], eq(a, bb)}), "");
  proof->release();
}

TEST_F(Engine, ImpliedFalseAtomLeavesTheEngineAsItWas) {
  s.proofs_enabled = true;
  const Term_* a = c("a");
  const Term_* bb = c("b");
  tell({p(a)});
  ASSERT_TRUE(assert_atom(p(bb), false));
  ASSERT_TRUE(assert_atom(eq(a, bb)));
  std::ostringstream before;
  s.debug_dump(before);
  Terms out;
  bool negate_first = false;
  EqProof* proof = s.get_implied_reason(p(a), true, out, negate_first);
  EXPECT_TRUE(negate_first);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], p(bb));
  EXPECT_EQ(out[1], eq(a, bb));
  EXPECT_EQ(check_proof(proof, {eq(a, bb), p(a)}), "");
  proof->release();
  std::ostringstream after;
  s.debug_dump(after);
  // Equal dumps mean that the undo stack and the classes are exactly as before, so a query for a
  // reason can be made in the middle of a search. The deduction level is checked apart from the
  // dump.
  EXPECT_EQ(after.str(), before.str());
  EXPECT_EQ(s.deduction_level, 2);
  EXPECT_TRUE(s.check());
}

TEST_F(Engine, ReplayedConflictsAndConflictSteps) {
  s.proofs_enabled = true;
  const Term_* a = c("a");
  const Term_* bb = c("b");
  Terms literals{tm.make_not(eq(a, bb)), eq(a, c("d")), eq(c("d"), bb)};
  zelk::euf::EqConflict conflict(&s, literals);
  // Both constructors end with the negated literal after the equalities. The second one below
  // takes the atom in positive form and negates it itself.
  EXPECT_EQ(conflict.get_literals(), (Terms{literals[2], literals[1], literals[0]}));
  const std::size_t size = s.undo_size();
  // None of these atoms was told before, and asserting an untold atom throws, so the replay has to
  // tell them on its own. It closes its checkpoint again, but the stack may have grown, hence the
  // comparison with at least the old size.
  EqProof* proof = conflict.compute();
  ASSERT_NE(proof, nullptr);
  EXPECT_EQ(check_proof(proof, {literals[1], literals[2]}), "");
  proof->release();
  EXPECT_TRUE(s.check());
  EXPECT_EQ(s.get_open_checkpoints(), 0u);
  EXPECT_GE(s.undo_size(), size);

  zelk::euf::EqConflict with_atom(&s, eq(a, bb), {eq(a, c("d"))});
  EXPECT_EQ(with_atom.get_literals(), (Terms{eq(a, c("d")), tm.make_not(eq(a, bb))}));

  // A set that is no conflict is an error, and the engine is left as it was.
  s.tell_atom(eq(a, bb));
  const std::size_t open = s.get_open_checkpoints();
  try {
    s.get_proof({eq(a, bb)});
    // Reached only when get_proof returns normally. It records a failure without throwing, so the
    // handler below does not hide it.
    ADD_FAILURE() << "no exception";
  } catch (const zelk::Exception& e) {
    EXPECT_EQ(std::string(e.what()),
              "ERROR in Solver::get_proof, unable to prove inconsistency!\nCONFLICT SET:\n" +
                  eq(a, bb)->to_shallow_str() + " \n");
  }
  EXPECT_EQ(s.get_open_checkpoints(), open);
  EXPECT_FALSE(same(a, bb));
}

TEST_F(Engine, UnknownTermsAreErrorsNotCrashes) {
  const Term_* a = c("a");
  EXPECT_THROW(s.node_of_term(a, false), zelk::Exception);
  EXPECT_THROW(s.push_constraint(p(a), true), zelk::Exception);
  // An error about an unknown term is not a conflict: the engine stays consistent and usable.
  EXPECT_TRUE(s.check());
}

// ---- Class queries and diagnostics -----------------------------------------

TEST_F(Engine, ClassQueries) {
  const Term_* a = c("a");
  const Term_* bb = c("b");
  const Term_* never = c("never");
  EXPECT_EQ(s.get_representative(never), nullptr);
  EXPECT_TRUE(s.congruence_class_begin(never) == s.congruence_class_end(never));
  Terms members;
  s.get_congruence_class(never, members);
  EXPECT_TRUE(members.empty());

  ASSERT_TRUE(assert_atom(eq(a, bb)));
  s.get_congruence_class(bb, members);
  ASSERT_EQ(members.size(), 2u);
  // The representative leads the list, and the iterator visits the members in the same order, as
  // compared below.
  EXPECT_EQ(members[0], s.get_representative(bb));
  EXPECT_EQ(sorted(members), sorted({a, bb}));
  Terms iterated;
  for (auto it = s.congruence_class_begin(a); it != s.congruence_class_end(a); ++it) {
    iterated.push_back(*it);
  }
  EXPECT_EQ(iterated, members);

  Terms reps;
  s.get_all_representatives(reps);
  EXPECT_TRUE(std::is_sorted(reps.begin(), reps.end(), [](const Term_* x, const Term_* y) {
    return x->get_id() < y->get_id();
  }));
  EXPECT_EQ(std::count(reps.begin(), reps.end(), s.get_representative(a)), 1);
  // Exactly one of the two equal constants may appear, whichever the engine chose to represent
  // them.
  EXPECT_EQ(std::count(reps.begin(), reps.end(), a) + std::count(reps.begin(), reps.end(), bb), 1);

  const Term_* x = i("x");
  const Term_* y = i("y");
  ASSERT_TRUE(assert_atom(eq(x, num(1))));
  ASSERT_TRUE(assert_atom(eq(y, num(2))));
  // x and y have no disequality between them, but their classes contain the numerals 1 and 2,
  // which can't be equal. A term without a node gives false instead of an error.
  EXPECT_TRUE(s.unmergeable_terms(x, y));
  EXPECT_FALSE(s.unmergeable_terms(x, never));
  EXPECT_TRUE(s.check());

  s.tell_atom(f(a));
  s.tell_atom(f(bb));
  EXPECT_TRUE(s.equivalent_symbol_nodes(f(a), f(bb)));
  long key = 0;
  EXPECT_TRUE(s.get_node_symbol_id(f(a), key));
  EXPECT_EQ(key, static_cast<long>(f_sym->get_id()));
  EXPECT_FALSE(s.get_node_symbol_id(g(a, a), key));
}

// Disequalities are found whether or not a conflict was seen before, and
// from any member of the class.
TEST_F(Engine, DisequalitiesAreCollectedFromAnyMember) {
  const Term_* a = c("a");
  const Term_* bb = c("b");
  const Term_* d = c("d");
  const Term_* e = c("e");
  ASSERT_TRUE(assert_atom(eq(a, bb), false));
  ASSERT_TRUE(assert_atom(eq(d, a)));
  ASSERT_TRUE(assert_atom(eq(e, bb)));
  for (const Term_* from : {a, d}) {
    for (const Term_* to : {bb, e}) {
      Terms out;
      EXPECT_TRUE(s.collect_disequalities(from, to, out));
      // The reason is the atom that was asserted, a = bb, even when the question was about d and
      // e. To turn it into a full explanation, a caller still has to explain d = a and e = bb.
      EXPECT_EQ(out, Terms{eq(a, bb)});
    }
  }
  Terms out{a};
  EXPECT_FALSE(s.collect_disequalities(a, d, out));
  // When nothing separates the two terms, the output list is left as it was, earlier content
  // included.
  EXPECT_EQ(out, Terms{a});
}

TEST_F(Engine, DumpAfterConstruction) {
  std::ostringstream out;
  s.debug_dump(out);
  const std::string t = std::to_string(tm.true_symbol->get_id());
  const std::string f = std::to_string(tm.false_symbol->get_id());
  // A CONS line shows the node ids of its two children, with 0 for nil: the symbol of true is node
  // 1 and that of false is node 3. The class blocks use another numbering, since the nodes of the
  // two terms would be 2 and 4.
  EXPECT_EQ(out.str(), "BEGIN EUF DUMP\nUNDO STACK\nSYMBOL[" + t +
                           "]: " + tm.true_symbol->get_name() + "\nCONS: 1 0\nSYMBOL[" + f +
                           "]: " + tm.false_symbol->get_name() +
                           "\nCONS: 3 0\n\nCONGRUENCE CLASSES:\n--- 1 ---\n1 \n------------\n"
                           "--- 2 ---\n2 \n------------\nEND EUF DUMP\n");
}

TEST_F(Engine, DumpLinesOfEveryRecord) {
  s.keep_told = true;
  s.proofs_enabled = true;
  const Term_* a = c("a");
  const Term_* bb = c("b");
  s.tell_atom(f(a));
  // A negated equality yields several kinds of record at once: the disequality, the merge of the
  // atom with false and the data needed to explain it. The options set above and the checkpoint
  // supply the remaining kinds.
  ASSERT_TRUE(assert_atom(eq(a, bb), false));
  s.push_checkpoint();
  std::ostringstream out;
  s.debug_dump(out);
  const std::string text = out.str();
  for (const char* line : {"TELL[", "CONSTR[", "NEQ: ", "EQ: ", "PROOF: ", "MERGE: ",
                           "CHECKPOINT: --- 0 ---\n", "CONS: "}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  const EqNode* n = s.find_node(f(a));
  std::ostringstream printed;
  printed << n;
  EXPECT_EQ(n->to_str(), printed.str());
  EXPECT_NE(printed.str().find("(TERM: (f _))"), std::string::npos) << printed.str();
  std::ostringstream nil;
  // Both the nil node and a null pointer print as nothing, so a list can be printed up to its end
  // without a special case.
  nil << &EqNode::nil_node << static_cast<const EqNode*>(nullptr);
  EXPECT_EQ(nil.str(), "");
}

// ---- Proof steps ------------------------------------------------------------

TEST_F(Engine, ProofStepSides) {
  const Term_* a = c("a");
  const Term_* bb = c("b");
  using namespace zelk::euf;
  EqHyp* hyp = s.make_hyp_proof(eq(a, bb));
  EXPECT_TRUE(euf_test::ProofChecker::states(hyp, a, bb));
  // An atom that is no equality is stated as being equal to true, which gives it two sides like
  // any other step.
  EqHyp* hp = s.make_hyp_proof(p(a));
  EXPECT_EQ(hp->get_left(), p(a));
  EXPECT_EQ(hp->get_right(), tm.true_term);
  // The step built next takes over one reference to hyp. Without this extra one, the test's own
  // reference would be used up and the later uses of hyp would rest on a step it no longer owns.
  hyp->keep();
  EqNeq without(eq(a, bb), hyp, nullptr);
  EXPECT_EQ(without.get_left(), a);
  EXPECT_EQ(without.get_right(), bb);
  // With a third argument, the sides are the atom and that term; with null, as above, they are the
  // two sides of the equality. The reference to hp is handed over without a keep, so hp must not
  // be used after the release below.
  auto* with = new EqNeq(p(a), hp, tm.true_term);
  EXPECT_EQ(with->get_left(), p(a));
  EXPECT_EQ(with->get_right(), tm.true_term);
  with->release();

  // Shared steps survive the release of one of their parents.
  auto* t1 = new EqTrans(a, bb);
  auto* t2 = new EqTrans(a, bb);
  hyp->keep();
  t1->add_step(hyp);
  hyp->keep();
  t2->add_step(hyp);
  // One reference from creation and three from the calls to keep: for `without`, t1 and t2.
  EXPECT_EQ(hyp->refcount(), 4);
  t1->release();
  EXPECT_EQ(hyp->refcount(), 3);
  t2->release();
  hyp->release();
  EXPECT_EQ(hyp->refcount(), 1);  // the reference of `without`
}

TEST_F(Engine, CongruenceStepOverThreeArguments) {
  s.proofs_enabled = true;
  const Term_* a = c("a");
  const Term_* bb = c("b");
  const Term_* cc = c("c");
  const Term_* d = c("d");
  const Term_* e = c("e");
  tell({h(a, cc, d), h(bb, cc, e)});
  ASSERT_TRUE(assert_atom(eq(a, bb)));
  ASSERT_TRUE(assert_atom(eq(d, e)));
  Terms out;
  EqProof* p = s.get_congruence_reason(h(a, cc, d), h(bb, cc, e), out);
  auto* congr = dynamic_cast<zelk::euf::EqCongr*>(p);
  ASSERT_NE(congr, nullptr);
  ASSERT_EQ(congr->get_args().size(), 3u);
  EXPECT_NE(congr->get_args()[0], nullptr);
  // Entries stand at the position of their argument, so the unchanged middle argument cc leaves a
  // null between two real steps.
  EXPECT_EQ(congr->get_args()[1], nullptr);
  EXPECT_NE(congr->get_args()[2], nullptr);
  EXPECT_EQ(check_proof(p, out), "");
  p->release();
}

}  // namespace

namespace {

// Terms nested far deeper than the call stack could follow: building their
// nodes, closing the congruences, explaining them and freeing the proof all
// run without recursion.
TEST_F(Engine, DeepTermsNeedNoDeepRecursion) {
  s.proofs_enabled = true;
  const Term_* a = c("a");
  const Term_* bb = c("b");
  const Term_* ta = a;
  const Term_* tb = bb;
  // The terms are built in a loop as well, with a and bb at the bottom, so one equality there has
  // to climb 300000 levels of congruence to join ta and tb.
  for (int k = 0; k < 300000; ++k) {
    ta = f(ta);
    tb = f(tb);
  }
  tell({ta, tb});
  ASSERT_TRUE(assert_atom(eq(a, bb)));
  EXPECT_TRUE(same(ta, tb));
  Terms out;
  EqProof* p = s.get_congruence_reason(ta, tb, out);
  // However many congruence steps the proof nests, they all rest on the same asserted equality,
  // which is listed once.
  EXPECT_EQ(out, Terms{eq(a, bb)});
  ASSERT_NE(dynamic_cast<zelk::euf::EqCongr*>(p), nullptr);
  p->release();
  s.backtrack(1);
  EXPECT_EQ(s.find_node(ta), nullptr);
}

}  // namespace
