// Pivot recycling: every compressed proof is replayed by a resolution
// checker written here, is never larger than its input, shares the input's
// leaves, and leaves every reference count of the input as it found it.
#include "solver/dpll/proof_simplifier.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "solver/base/exception.hpp"
#include "solver/dpll/dpllproof.hpp"
#include "tests/solver/dpll/dpll_test_util.hpp"

namespace zelk::proof {

// Reaches inside one pass, to set up a state the public entry point cannot.
class ProofSimplifierProbe {
 public:
  // Binarises p, gives its root the safe set `safe`, recycles pivots and
  // rebuilds when something was detached. Reports the root's premises after
  // recycling.
  static Proof* run_with_root_set(Proof* p, std::vector<dpll::Lit> safe, bool* left_kept,
                                  bool* right_kept) {
    // Premises are recorded before the rebuild, and the two-premise nodes are disposed of before
    // the simplifier is reset. Whichever way it goes, the caller gets one reference of its own to
    // release: from the rebuild, or from the extra keep when nothing changed.
    ProofSimplifier s;
    ProofSimplifier::BinRes* bin = s.make_bin(p);
    // The set has to be filled before do_simplify runs, since that call is what reads it to decide
    // which premise to drop.
    for (dpll::Lit l : safe) s.lit_sets_[bin].insert(l);
    bool changed = s.do_simplify(bin);
    *left_kept = bin->left != nullptr;
    *right_kept = bin->right != nullptr;
    Proof* result = changed ? s.rebuild_proof(bin) : (p->keep(), p);
    s.dispose(bin);
    s.reset();
    return result;
  }
  // The pivot and premises of the root's two-premise form.
  static void root_form(Proof* p, dpll::Lit* pivot, Proof** left, Proof** right) {
    // The premises are copied out as bare pointers, so after dispose they stay valid only as long
    // as the caller holds p.
    ProofSimplifier s;
    ProofSimplifier::BinRes* bin = s.make_bin(p);
    *pivot = bin->pivot;
    *left = bin->left;
    *right = bin->right;
    s.dispose(bin);
    s.reset();
  }
};

}  // namespace zelk::proof

namespace {

using zelk::dpll::Lit;
using zelk::dpll::mk_lit;
using zelk::dpll::neg;
using zelk::proof::Proof;
using zelk::proof::ProofSimplifier;
using Chain = zelk::dpll::proof::BooleanResolutionChain;
using Hyp = zelk::dpll::proof::ClauseHyp;

// Input clauses of hand-made proofs.
struct Leaves {
  // One arena serves every leaf of a fixture and is passed to each node together with its clause.
  // Clause ids count up from 0 in order of creation.
  std::shared_ptr<zelk::dpll::ClauseArena> arena = std::make_shared<zelk::dpll::ClauseArena>();
  int next_id = 0;
  Hyp* operator()(std::vector<Lit> lits) {
    auto c = arena->alloc(false, next_id++, lits.data(), lits.size(), false, false);
    return new Hyp(arena, c);
  }
};

// A chain taking over the references of its start and step proofs.
Chain* chain(Proof* start, std::vector<std::pair<Lit, Proof*>> steps) {
  // Steps are applied in list order, so each literal refers to the clause left by the steps before
  // it.
  auto* c = new Chain(start);
  for (auto& [l, p] : steps) c->add_to_chain(l, p);
  return c;
}

// Every node of a DAG, children before parents.
std::vector<Proof*> postorder(Proof* root) {
  // An explicit stack replaces recursion, so a proof thousands of nodes deep can be walked. The
  // flag in each pair says whether the node's children have already been pushed.
  std::vector<Proof*> order;
  std::set<Proof*> seen;
  std::vector<std::pair<Proof*, bool>> stack{{root, false}};
  while (!stack.empty()) {
    auto [p, expanded] = stack.back();
    stack.pop_back();
    if (expanded) {
      order.push_back(p);
      continue;
    }
    // A node shared by several parents is listed once, at its first visit. Null premises are left
    // out.
    if (p == nullptr || !seen.insert(p).second) continue;
    // The node goes back below its children, so it is popped again, and listed, after all of them.
    stack.push_back({p, true});
    if (auto* c = dynamic_cast<Chain*>(p)) {
      for (const auto& s : c->steps()) stack.push_back({s.second, false});
      stack.push_back({c->start(), false});
    }
  }
  return order;
}

// Taking this map before and after a run and comparing the two shows any leaked or missing
// reference, node by node.
std::map<Proof*, int> counts(Proof* root) {
  std::map<Proof*, int> m;
  for (Proof* p : postorder(root)) m[p] = p->refcount();
  return m;
}

// Frees a proof whose only holder is the caller, parents first, so that no
// destructor has to reach deep.
void teardown(Proof* root) {
  std::vector<Proof*> order = postorder(root);
  // The extra reference on every node keeps the whole DAG alive through the root's release. The
  // reverse walk then reaches a node after its parents are gone, so each destructor finds its
  // children still held and frees one node at a time.
  for (Proof* p : order) p->keep();
  root->release();
  for (auto it = order.rbegin(); it != order.rend(); ++it) (*it)->release();
}

// Null means the node is not a leaf this checker can read, which derive turns into a failed
// replay.
const zelk::dpll::Clause* leaf_clause(Proof* p) {
  if (auto* h = dynamic_cast<Hyp*>(p)) return &h->clause();
  if (auto* t = dynamic_cast<zelk::dpll::proof::TheoryLemma*>(p)) return &t->clause();
  return nullptr;
}

// The clause a proof derives, each step checked: the step's clause holds
// the step literal and the clause so far its negation. Nothing on a
// malformed proof.
std::optional<std::set<Lit>> derive(Proof* root) {
  // Each node's clause is computed once and looked up by its parents; the children-first order
  // guarantees that the entry exists by then.
  std::map<Proof*, std::set<Lit>> clause;
  for (Proof* p : postorder(root)) {
    if (auto* c = dynamic_cast<Chain*>(p)) {
      std::set<Lit> cur = clause.at(c->start());
      for (const auto& [l, q] : c->steps()) {
        const std::set<Lit>& other = clause.at(q);
        // For example, {-x, a} with step (x, {x}) passes: x is in the step's clause and -x in the
        // current one, leaving {a}. With the signs swapped the step is rejected.
        if (other.count(l) == 0 || cur.count(neg(l)) == 0) return std::nullopt;
        cur.erase(neg(l));
        for (Lit k : other)
          if (k != l) cur.insert(k);
      }
      clause[p] = cur;
    } else if (const zelk::dpll::Clause* c = leaf_clause(p)) {
      // As a set, the clause loses repeated literals and their order, so one erase removes the
      // pivot completely.
      clause[p] = std::set<Lit>(c->begin(), c->end());
    } else {
      return std::nullopt;
    }
  }
  return clause.at(root);
}

// Size is measured in resolution steps. A chain shared by several parents adds its steps once,
// because the walk lists it once.
struct Shape {
  std::size_t steps = 0;
  std::set<Proof*> leaves;
};

Shape shape(Proof* root) {
  Shape s;
  for (Proof* p : postorder(root)) {
    if (auto* c = dynamic_cast<Chain*>(p))
      s.steps += c->steps().size();
    else
      s.leaves.insert(p);
  }
  return s;
}

// Checks one compression of `input` (held by the caller) and releases it.
// Returns whether anything was removed.
bool check_simplified(Proof* input, const std::string& what) {
  // Taken before simplify so that the final comparison covers the references taken by the run and
  // by its result.
  std::map<Proof*, int> before = counts(input);
  ProofSimplifier simplifier;
  Proof* out = simplifier.simplify(input);
  std::optional<std::set<Lit>> derived = derive(out);
  EXPECT_TRUE(derived.has_value()) << what;
  if (derived) {
    // Inputs given to this helper are refutations, so the output must derive the empty clause as
    // well.
    EXPECT_TRUE(derived->empty()) << what;
  }
  Shape in_shape = shape(input), out_shape = shape(out);
  EXPECT_LE(out_shape.steps, in_shape.steps) << what;
  for (Proof* l : out_shape.leaves) EXPECT_EQ(in_shape.leaves.count(l), 1u) << what;
  const bool changed = out != input;
  if (changed) {
    // A new root is accepted only if it saves at least one step; a plain copy of the input would
    // fail here.
    EXPECT_LT(out_shape.steps, in_shape.steps) << what;
    for (Proof* p : postorder(out)) {
      if (auto* c = dynamic_cast<Chain*>(p)) {
        // The rebuild writes every resolution as a chain of its own, however many steps the
        // input's chains had.
        EXPECT_EQ(c->steps().size(), 1u) << what;
      }
    }
    // The result holds references on the input's leaves, so it has to be gone before the counts
    // are compared.
    teardown(out);
  } else {
    // The input itself came back with one more reference, which is given up here.
    out->release();
  }
  EXPECT_EQ(counts(input), before) << what;
  return changed;
}

TEST(ProofSimplifier, RecyclesAPivotResolvedTwiceOnAPath) {
  Leaves leaf;
  // The chain runs {-x, a} with x to {a}, with {-a, x} to {x}, and with {-x} to the empty clause.
  // Variable x is the pivot both at the bottom and at the root, so the lower resolution and the
  // one on a can go, leaving unit x against unit -x.
  const Lit x = mk_lit(0), a = mk_lit(1);
  Hyp* not_x_or_a = leaf({neg(x), a});
  Hyp* unit_x = leaf({x});
  Hyp* not_a_or_x = leaf({neg(a), x});
  Hyp* unit_not_x = leaf({neg(x)});
  Chain* k = chain(not_x_or_a, {{x, unit_x}});
  Chain* root = chain(k, {{neg(a), not_a_or_x}, {neg(x), unit_not_x}});
  std::map<Proof*, int> before = counts(root);

  ProofSimplifier simplifier;
  Proof* out = simplifier.simplify(root);
  auto* result = dynamic_cast<Chain*>(out);
  ASSERT_NE(result, nullptr);
  EXPECT_NE(out, root);
  // The premise holding the negated pivot becomes the start and the one holding the pivot becomes
  // the step, so the step literal is the positive x.
  EXPECT_EQ(result->start(), unit_not_x);
  ASSERT_EQ(result->steps().size(), 1u);
  EXPECT_EQ(result->steps()[0].first, x);
  EXPECT_EQ(result->steps()[0].second, unit_x);
  std::ostringstream dump;
  simplifier.debug_dump(out, dump);
  // Variable 0 is printed as 1. The pivot stands after the start, and the step's proof follows it.
  EXPECT_EQ(dump.str(), "(res\n  (leaf -1) 1\n  (leaf 1))\n");
  out->release();
  // The dropped leaf is back to the single reference of its chain.
  EXPECT_EQ(not_x_or_a->refcount(), 1);
  EXPECT_EQ(counts(root), before);
  root->release();
}

TEST(ProofSimplifier, EveryKindOfLeafIsSharedAsItIs) {
  // The same detour over x and a is built from each leaf class in turn, so the outcome should
  // differ only in the type of the leaves.
  const Lit x = mk_lit(0), a = mk_lit(1);
  using MakeLeaf = std::function<Proof*(Leaves&, std::vector<Lit>)>;
  auto arena_clause = [](Leaves& l, std::vector<Lit> lits) {
    return l.arena->alloc(false, l.next_id++, lits.data(), lits.size(), false, false);
  };
  const std::vector<std::pair<const char*, MakeLeaf>> kinds = {
      {"assumption",
       [&](Leaves& l, std::vector<Lit> lits) {
         return new zelk::dpll::proof::AssumptionHyp(l.arena, arena_clause(l, lits));
       }},
      {"all-sat clause",
       [&](Leaves& l, std::vector<Lit> lits) {
         return new zelk::proof::AllSatNewClause(l.arena, arena_clause(l, lits));
       }},
      {"theory lemma",
       [&](Leaves& l, std::vector<Lit> lits) {
         auto* justification = new zelk::dpll::proof::TheoryProof(nullptr, nullptr);
         return new zelk::dpll::proof::TheoryLemma(l.arena, arena_clause(l, lits), justification);
       }},
  };
  for (const auto& [name, make] : kinds) {
    Leaves leaf;
    Proof* unit_x = make(leaf, {x});
    Proof* unit_not_x = make(leaf, {neg(x)});
    Chain* k = chain(make(leaf, {neg(x), a}), {{x, unit_x}});
    Chain* root = chain(k, {{neg(a), make(leaf, {neg(a), x})}, {neg(x), unit_not_x}});
    // This run releases its own result and leaves root intact, which lets the same proof be
    // simplified again below to look at the exact leaves.
    EXPECT_TRUE(check_simplified(root, name));
    ProofSimplifier simplifier;
    auto* out = dynamic_cast<Chain*>(simplifier.simplify(root));
    ASSERT_NE(out, nullptr) << name;
    EXPECT_EQ(out->start(), unit_not_x) << name;
    EXPECT_EQ(out->steps().at(0).second, unit_x) << name;
    out->release();
    root->release();
  }
}

TEST(ProofSimplifier, DumpsLeavesAsSignedVariables) {
  Leaves leaf;
  // Numbers are the variable plus one, negative for a negated literal: variable 0 gives 1 and
  // negated variable 2 gives -3.
  Hyp* h = leaf({mk_lit(0), mk_lit(2, true)});
  ProofSimplifier simplifier;
  // Without a stream argument the dump goes to standard output, hence the capture.
  testing::internal::CaptureStdout();
  simplifier.debug_dump(h);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "(leaf 1 -3)\n");
  std::ostringstream out;
  simplifier.debug_dump(nullptr, out);
  EXPECT_EQ(out.str(), "<NULL>\n");
  h->release();
}

TEST(ProofSimplifier, ProofsWithoutRedundancyComeBackAsTheyAre) {
  const Lit x = mk_lit(0), y = mk_lit(1);
  struct Case {
    const char* name;
    std::function<Proof*(Leaves&)> build;
  };
  // The first case resolves {-x, -y} with y to {-x}, then with x to the empty clause; no variable
  // is a pivot twice on a path. The other two start from the empty clause and have no resolution
  // to remove.
  const std::vector<Case> cases = {
      {"chain on distinct variables",
       [&](Leaves& l) {
         return chain(l({neg(x), neg(y)}), {{y, l({y})}, {x, l({x})}});
       }},
      {"single leaf", [&](Leaves& l) { return l({}); }},
      {"chain without steps", [&](Leaves& l) { return chain(l({}), {}); }},
  };
  for (const auto& c : cases) {
    Leaves leaf;
    Proof* root = c.build(leaf);
    std::map<Proof*, int> before = counts(root);
    ProofSimplifier simplifier;
    Proof* out = simplifier.simplify(root);
    EXPECT_EQ(out, root) << c.name;
    // One reference dates from the construction and one was added by simplify for its caller.
    EXPECT_EQ(root->refcount(), 2) << c.name;
    out->release();
    EXPECT_EQ(counts(root), before) << c.name;
    root->release();
  }
}

TEST(ProofSimplifier, NegativeStepPutsTheStepProofLeft) {
  Leaves leaf;
  const Lit x = mk_lit(3);
  Hyp* start = leaf({x});
  Hyp* step = leaf({neg(x)});
  // The step literal is negative, yet the pivot is reported as the positive x. The left premise is
  // the one that contains -x, which here is the step's proof and not the start.
  Chain* root = chain(start, {{neg(x), step}});
  Lit pivot;
  Proof *left, *right;
  zelk::proof::ProofSimplifierProbe::root_form(root, &pivot, &left, &right);
  EXPECT_EQ(pivot, x);
  EXPECT_EQ(left, step);
  EXPECT_EQ(right, start);
  // Only the chain's reference is left, so whatever the two-premise form took has been returned by
  // dispose.
  EXPECT_EQ(step->refcount(), 1);
  root->release();
}

TEST(ProofSimplifier, SafeSetWithBothSignsDetachesOnePremise) {
  Leaves leaf;
  const Lit x = mk_lit(0);
  Hyp* unit_not_x = leaf({neg(x)});
  Hyp* unit_x = leaf({x});
  Chain* root = chain(unit_not_x, {{x, unit_x}});
  std::map<Proof*, int> before = counts(root);
  // Both flags start out opposite to the expected result, so the checks below cannot pass on
  // values that were never written.
  bool left_kept = true, right_kept = false;
  // With x and -x both in the set, either premise could stand for the root. Exactly one may be
  // detached, or the node would have nothing left to stand for.
  Proof* out = zelk::proof::ProofSimplifierProbe::run_with_root_set(root, {x, neg(x)}, &left_kept,
                                                                     &right_kept);
  EXPECT_FALSE(left_kept);
  EXPECT_TRUE(right_kept);
  // The node stands for its remaining premise; the other leaf is released.
  EXPECT_EQ(out, unit_x);
  // One reference belongs to the original chain and one to the returned proof.
  EXPECT_EQ(unit_x->refcount(), 2);
  EXPECT_EQ(unit_not_x->refcount(), 1);
  out->release();
  EXPECT_EQ(counts(root), before);
  root->release();
}

// A node of a theory's own classes, which the rebuild cannot read.
struct ForeignNode : Proof {};

TEST(ProofSimplifier, ForeignLeafFailsOnlyWhenTheRebuildReachesIt) {
  const Lit x = mk_lit(0), a = mk_lit(1);
  // In the redundant proof the foreign node takes the place of unit x, the premise that survives,
  // so the rebuild has to read it and throws. In the other proof nothing is detached, no rebuild
  // happens, and the node is never looked into.
  for (bool redundant : {true, false}) {
    Leaves leaf;
    auto* foreign = new ForeignNode;
    Chain* root;
    if (redundant) {
      Chain* k = chain(leaf({neg(x), a}), {{x, foreign}});
      root = chain(k, {{neg(a), leaf({neg(a), x})}, {neg(x), leaf({neg(x)})}});
    } else {
      root = chain(leaf({neg(x)}), {{x, foreign}});
    }
    std::map<Proof*, int> before = counts(root);
    ProofSimplifier simplifier;
    if (redundant) {
      try {
        simplifier.simplify(root);
        ADD_FAILURE() << "no failure";
      } catch (const zelk::Exception& e) {
        EXPECT_STREQ(e.what(), "unknown proof node");
      }
    } else {
      Proof* out = simplifier.simplify(root);
      EXPECT_EQ(out, root);
      out->release();
    }
    // This holds on the throwing path as well: references taken before the exception must have
    // been given back.
    EXPECT_EQ(counts(root), before) << redundant;
    root->release();
  }
}

// Runs fn on a thread whose stack is far smaller than a deep recursion over
// the proof would need.
void on_small_stack(const std::function<void()>& fn) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // The limit is 128 KiB, which thousands of nested calls would overrun.
  pthread_attr_setstacksize(&attr, 128 * 1024);
  pthread_t thread;
  // A lambda without captures converts to the plain function pointer pthread_create expects; fn
  // travels through the void pointer.
  auto body = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, body, const_cast<std::function<void()>*>(&fn)), 0);
  // Joining before returning keeps fn, and the locals it refers to, alive while the thread uses
  // them.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(ProofSimplifier, DeepProofNeedsNoDeepStack) {
  // x0, x0 -> x1, ..., x(n-1) -> xn, not xn; the derivation of x0 takes a
  // redundant detour, so all of the depth is rebuilt.
  const int depth = 6000;
  Leaves leaf;
  // The chain uses variables 0 to depth, so this one is fresh and occurs in the detour alone.
  const Lit a = mk_lit(depth + 1);
  auto x = [](int i) { return mk_lit(i); };
  // {-x0, a} with x0 gives {a}, and {-a, x0} turns that back into {x0}: two steps to derive what
  // the unit leaf already states.
  Chain* detour = chain(leaf({neg(x(0)), a}), {{x(0), leaf({x(0)})}});
  Proof* derived = chain(detour, {{neg(a), leaf({neg(a), x(0)})}});
  // Each round puts the proof so far one level deeper, as the step premise that turns {-x(i-1),
  // xi} into {xi}.
  for (int i = 1; i <= depth; ++i)
    derived = chain(leaf({neg(x(i - 1)), x(i)}), {{x(i - 1), derived}});
  Chain* root = chain(leaf({neg(x(depth))}), {{x(depth), derived}});
  Proof* out = nullptr;
  ProofSimplifier simplifier;
  on_small_stack([&] { out = simplifier.simplify(root); });
  ASSERT_NE(out, nullptr);
  // Exactly the two detour steps go: 6003 steps in the input, 6001 in the result.
  EXPECT_EQ(shape(out).steps, shape(root).steps - 2);
  std::optional<std::set<Lit>> clause = derive(out);
  ASSERT_TRUE(clause.has_value());
  EXPECT_TRUE(clause->empty());
  std::ostringstream dump;
  on_small_stack([&] { simplifier.debug_dump(out, dump); });
  EXPECT_EQ(dump.str().substr(0, 5), "(res\n");
  // A plain release could run destructors nested as deep as the proof, so both proofs are taken
  // apart node by node.
  teardown(out);
  teardown(root);
}

// Clauses of three distinct variables: refutations that need search.
zelk::dpll_test::Clauses three_cnf(std::mt19937& rng, int vars, int clauses) {
  zelk::dpll_test::Clauses cs;
  while (static_cast<int>(cs.size()) < clauses) {
    int a = static_cast<int>(rng() % vars), b = static_cast<int>(rng() % vars),
        c = static_cast<int>(rng() % vars);
    // Draws that repeat a variable are thrown away, so vars must be at least 3 or the loop never
    // ends. The same clause may still be drawn twice.
    if (a == b || b == c || a == c) continue;
    cs.push_back({mk_lit(a, rng() & 1), mk_lit(b, rng() & 1), mk_lit(c, rng() & 1)});
  }
  return cs;
}

TEST(ProofSimplifier, EngineRefutationsReplayAfterCompression) {
  using zelk::dpll_test::Engine;
  // The seed is fixed, so the instances are the same on every run and the thresholds at the end
  // stay meaningful.
  std::mt19937 rng(50);
  int refutations = 0, compressed = 0;
  auto run = [&](const zelk::dpll_test::Clauses& cs, int vars, bool points,
                 const std::string& what) {
    Engine e;
    e.config.proof_generation = true;
    e.make(vars);
    if (points) e.s->push_backtrack_point();
    e.add(cs);
    // Satisfiable instances have no proof to check and are left out of the count.
    if (e.s->solve()) return;
    Proof* p = e.s->get_unsat_proof();
    ASSERT_NE(p, nullptr) << what;
    ++refutations;
    // The engine's own proof is replayed first, so a failure after compression can be told from a
    // proof that was already wrong.
    std::optional<std::set<Lit>> input_clause = derive(p);
    ASSERT_TRUE(input_clause.has_value()) << what;
    ASSERT_TRUE(input_clause->empty()) << what;
    if (check_simplified(p, what)) ++compressed;
  };
  for (int round = 0; round < 150; ++round) {
    // This gives 20 to 59 variables with five clauses for each, so 100 to 295 clauses. Every third
    // round solves above a backtrack point.
    int vars = 20 + static_cast<int>(rng() % 40);
    run(three_cnf(rng, vars, 5 * vars), vars, round % 3 == 1,
        "round " + std::to_string(round));
  }
  // One variable per pair of pigeon and hole, with one pigeon more than holes: 12 variables for 3
  // holes, 42 for 6.
  for (int holes = 3; holes <= 6; ++holes)
    run(zelk::dpll_test::pigeonhole(holes), holes * (holes + 1), false,
        "pigeonhole " + std::to_string(holes));
  // Of at most 154 runs, over 100 must be refuted and more than half of those must shrink.
  // Otherwise the checks above could pass without having tested much.
  EXPECT_GT(refutations, 100);
  EXPECT_GT(compressed, refutations / 2);
}

TEST(ProofSimplifier, EngineHandsOutTheCompressedProofOnRequest) {
  using zelk::dpll_test::Engine;
  const zelk::dpll_test::Clauses cs = zelk::dpll_test::pigeonhole(5);
  Engine plain;
  plain.config.proof_generation = true;
  // Five holes and six pigeons need 5 * 6 = 30 variables.
  plain.make(30);
  plain.add(cs);
  ASSERT_FALSE(plain.s->solve());
  Engine simplifying;
  simplifying.config.proof_generation = true;
  simplifying.config.dpll.proof_simplification = true;
  simplifying.make(30);
  simplifying.add(cs);
  ASSERT_FALSE(simplifying.s->solve());
  Proof* first = simplifying.s->get_unsat_proof();
  // Asking again must give the same node, not a second compressed copy.
  EXPECT_EQ(simplifying.s->get_unsat_proof(), first);
  std::optional<std::set<Lit>> clause = derive(first);
  ASSERT_TRUE(clause.has_value());
  EXPECT_TRUE(clause->empty());
  // The engine without the option, run on the same clauses, supplies the uncompressed size to
  // compare with.
  EXPECT_LT(shape(first).steps, shape(plain.s->get_unsat_proof()).steps);
}

}  // namespace
