// The proof export over hand-built proofs: the records of the propositional
// layer, leaves shared per term, identifiers, the justification of theory
// lemmas (equality steps and combination chains), and a deep proof exported
// on a thread with a small stack.
#include "solver/refutations/proof_export.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <memory>
#include <string>
#include <vector>

#include "solver/base/configuration.hpp"
#include "solver/dpll/dpllproof.hpp"
#include "solver/dpll/dpllsolver.hpp"
#include "solver/euf/euf_proof.hpp"
#include "solver/euf/euf_solver_interface.hpp"
#include "solver/proofs/theory_combination_chain.hpp"
#include "solver/terms/interface_eq_simplifier.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/terms/theory_eq.hpp"
#include "solver/theory/theory_manager.hpp"

namespace proof_export_test {
namespace {

using zelk::Configuration;
using zelk::DpllSolver;
using zelk::ExternalProof;
using zelk::ProofExport;
using zelk::ProofManager;
using zelk::Term_;
using zelk::TermManager;
using zelk::TheoryManager;
using zelk::TheorySolver;
using zelk::dpll::ClauseArena;
using zelk::dpll::Lit;
using zelk::dpll::proof::BooleanResolutionChain;
using zelk::dpll::proof::ClauseHyp;
using zelk::dpll::proof::TheoryLemma;
using zelk::dpll::proof::TheoryProof;
namespace euf = zelk::euf;

// A proof node of the stand-in arithmetic solver.
struct StubNode : zelk::proof::Proof {
  bool exportable = true;
};

// Stands in the arithmetic slot: exports its own nodes as one rule with no
// children, through the manager's cache as every solver must.
class ExportingStub : public TheorySolver {
 public:
  explicit ExportingStub(TermManager* tm) : TheorySolver(tm) {}
  const char* get_name() const override { return "la"; }
  ExternalProof* get_external_proof(ProofManager* m, zelk::proof::Proof* p) override {
    auto* node = dynamic_cast<StubNode*>(p);
    if (node == nullptr || !node->exportable) return nullptr;
    if (ExternalProof* r = m->find_in_cache(p)) return r;
    ExternalProof* r = m->new_ExternalProof("stub-rule", 0, nullptr);
    m->store_in_cache(p, r);
    return r;
  }
};

TheorySolver* make_euf(Configuration::Theory* c, TermManager* tm, DpllSolver*, TheoryManager&) {
  return new zelk::EufSolverInterface(&c->euf, tm);
}
TheorySolver* make_stub(Configuration::Theory*, TermManager* tm, DpllSolver*, TheoryManager&) {
  return new ExportingStub(tm);
}

struct ExportFixture : ::testing::Test {
  ExportFixture() {
    const TheoryManager::SlotFactory slots[TheoryManager::NUM_SLOTS] = {
        make_euf, make_stub, nullptr, nullptr, nullptr, nullptr};
    dpll = new DpllSolver(&config.dpll, &tm);
    manager = new TheoryManager(&config.theory, &tm, dpll, slots);
    dpll->set_theory_manager(manager);
  }
  ~ExportFixture() override {
    dpll->set_theory_manager(nullptr);
    delete manager;
    delete dpll;
  }

  const Term_* atom(const std::string& name) {
    return tm.make_constant(tm.make_symbol(name, tm.bool_type));
  }
  const Term_* constant(const std::string& name) {
    return tm.make_constant(tm.make_symbol(name, U));
  }
  // The SAT literal of `t` (negated when asked), giving it a variable.
  Lit lit(const Term_* t, bool negated = false) {
    int v = -1;
    dpll->make_proxy(t, v);
    return zelk::dpll::mk_lit(v, negated);
  }
  // A literal over a variable that stands for no term.
  Lit bare_lit() { return zelk::dpll::mk_lit(dpll->new_var(), false); }
  zelk::dpll::CRef clause(const std::vector<Lit>& lits) {
    return arena->alloc(false, next_clause_id++, lits.data(), lits.size(), false, false);
  }
  ClauseHyp* hyp(const std::vector<Lit>& lits) { return new ClauseHyp(arena, clause(lits)); }
  // Adds a reference for a new holder.
  template <class T>
  static T* kept(T* p) {
    p->keep();
    return p;
  }
  // The next identifier the manager will hand out (makes one leaf).
  std::uint64_t next_id(ProofManager& m) {
    return m.get_term_proof(atom("probe" + std::to_string(++probes)))->get_id();
  }

  Configuration config;
  TermManager tm;
  DpllSolver* dpll = nullptr;
  TheoryManager* manager = nullptr;
  std::shared_ptr<ClauseArena> arena = std::make_shared<ClauseArena>();
  std::int32_t next_clause_id = 0;
  int probes = 0;
  const zelk::Type* U = tm.get_simple_type("U", false);
};

std::string name_of(const ExternalProof* r) {
  return r->get_name() == nullptr ? "" : r->get_name();
}

// Every child is older than its parent and identifiers are 1..n.
void expect_ids_ordered(const ExternalProof* root) {
  std::vector<const ExternalProof*> stack{root};
  while (!stack.empty()) {
    const ExternalProof* r = stack.back();
    stack.pop_back();
    EXPECT_GE(r->get_id(), 1u);
    for (std::size_t i = 0; i < r->get_arity(); ++i) {
      EXPECT_LT(r->get_child(i)->get_id(), r->get_id());
      stack.push_back(r->get_child(i));
    }
  }
}

TEST_F(ExportFixture, RefutationExportsClausesChainAndSharedLeaves) {
  const Term_* a = atom("a");
  const Term_* b = atom("b");
  // (a b), (~a b), (~b): resolve on a, then on b.
  ClauseHyp* c1 = hyp({lit(a), lit(b)});
  ClauseHyp* c2 = hyp({lit(a, true), lit(b)});
  ClauseHyp* c3 = hyp({lit(b, true), bare_lit()});
  auto* root = new BooleanResolutionChain(c1);
  root->add_to_chain(lit(a, true), c2);
  root->add_to_chain(lit(b, true), c3);
  // A step over a variable without a term is left out whole.
  ClauseHyp* c4 = hyp({bare_lit()});
  root->add_to_chain(bare_lit(), c4);

  ProofExport m(&tm, dpll, manager, root);
  root->release();
  ExternalProof* r = m.get();
  ASSERT_EQ(name_of(r), "res-chain");
  ASSERT_EQ(r->get_arity(), 5u);
  EXPECT_EQ(r->get_term(), nullptr);
  EXPECT_EQ(r->get_child(5), nullptr);
  EXPECT_EQ(r->get_child(6), nullptr);
  ExternalProof* h1 = r->get_child(0);
  ExternalProof* h2 = r->get_child(2);
  ExternalProof* h3 = r->get_child(4);
  for (ExternalProof* h : {h1, h2, h3}) EXPECT_EQ(name_of(h), "clause-hyp");
  // Pivots are positive atoms, shared with the clauses' own leaves.
  EXPECT_EQ(r->get_child(1)->get_term(), a);
  EXPECT_EQ(r->get_child(3)->get_term(), b);
  EXPECT_EQ(r->get_child(1), h1->get_child(0));
  EXPECT_EQ(r->get_child(3), h1->get_child(1));
  EXPECT_EQ(h2->get_child(1), h1->get_child(1));
  // A negative literal and its atom are two leaves.
  ASSERT_EQ(h2->get_arity(), 2u);
  EXPECT_EQ(h2->get_child(0)->get_term(), tm.make_not(a));
  EXPECT_NE(h2->get_child(0), h1->get_child(0));
  // The literal without a term is no child.
  ASSERT_EQ(h3->get_arity(), 1u);
  EXPECT_EQ(h3->get_child(0)->get_term(), tm.make_not(b));
  const ExternalProof* leaf = h1->get_child(0);
  EXPECT_TRUE(leaf->is_term());
  EXPECT_EQ(leaf->get_arity(), 0u);
  EXPECT_EQ(leaf->get_name(), nullptr);
  EXPECT_EQ(leaf->get_child(0), nullptr);
  EXPECT_FALSE(r->is_term());
  expect_ids_ordered(r);

  // The root is made last; a second get() makes nothing.
  const std::uint64_t next = next_id(m);
  EXPECT_EQ(r->get_id(), next - 1);
  EXPECT_EQ(m.get(), r);
  EXPECT_EQ(next_id(m), next + 1);
}

TEST_F(ExportFixture, NodeReachedTwiceHasOneRecordAndLivesWithTheManager) {
  const Term_* a = atom("a");
  ClauseHyp* shared = hyp({lit(a)});
  ClauseHyp* neg = hyp({lit(a, true)});
  auto* left = new BooleanResolutionChain(kept(shared));
  left->add_to_chain(lit(a, true), kept(neg));
  auto* root = new BooleanResolutionChain(left);
  root->add_to_chain(lit(a), shared);
  // Both chains resolve with `neg`'s record and hold `shared`'s.
  root->add_to_chain(lit(a, true), neg);
  {
    ProofExport m(&tm, dpll, manager, root);
    root->release();  // the manager keeps what it exported
    ExternalProof* r = m.get();
    ASSERT_EQ(r->get_arity(), 5u);
    ExternalProof* l = r->get_child(0);
    EXPECT_EQ(l->get_child(0), r->get_child(2));
    EXPECT_EQ(l->get_child(2), r->get_child(4));
    EXPECT_EQ(name_of(l), "res-chain");
    EXPECT_EQ(shared->refcount(), 3);  // two parents and the cache
  }
}

TEST_F(ExportFixture, TheoryLemmaHoldsLiteralsThenItsJustification) {
  const Term_* x = constant("x");
  const Term_* y = constant("y");
  const Term_* eq = tm.make_equal(x, y);
  const Term_* p = atom("p");
  auto* euf_hyp = new euf::EqHyp(x, y, eq);
  auto* stub_na = new StubNode;
  stub_na->exportable = false;
  struct Case {
    const char* what;
    TheoryProof* justification;  // null: none recorded
    std::string last_child;      // "" : literal leaves only
  };
  const Case cases[] = {
      {"equality step", new TheoryProof(manager->solver(TheoryManager::EUF), euf_hyp), "euf-hyp"},
      {"no record from its theory", new TheoryProof(manager->solver(TheoryManager::LA), stub_na),
       ""},
      {"no solver named", new TheoryProof(nullptr, new StubNode), ""},
      {"no inner proof", new TheoryProof(manager->solver(TheoryManager::EUF), nullptr), ""},
      {"no justification", nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto* lemma = new TheoryLemma(arena, clause({lit(eq, true), lit(p)}), c.justification);
    ProofExport m(&tm, dpll, manager, lemma);
    lemma->release();
    ExternalProof* r = m.get();
    EXPECT_EQ(name_of(r), "theory-lemma");
    ASSERT_EQ(r->get_arity(), c.last_child.empty() ? 2u : 3u);
    EXPECT_EQ(r->get_child(0)->get_term(), tm.make_not(eq));
    EXPECT_EQ(r->get_child(1)->get_term(), p);
    if (!c.last_child.empty()) {
      EXPECT_EQ(name_of(r->get_child(2)), c.last_child);
    }
    expect_ids_ordered(r);
  }
}

// Each case builds an equality proof; the export is checked by its rule
// and its children (leaf terms or rule names, "-" for none).
TEST_F(ExportFixture, EqualityStepsExportUnderTheirRules) {
  const Term_* a = constant("a");
  const Term_* b = constant("b");
  const Term_* c = constant("c");
  const zelk::Symbol* f = tm.make_symbol("f", tm.get_function_type({U, U}, U));
  const Term_* fab = tm.make_term(f, {a, b});
  const Term_* fac = tm.make_term(f, {a, c});
  const Term_* ab = tm.make_equal(a, b);
  const Term_* bc = tm.make_equal(b, c);
  const Term_* neq = tm.make_equal(fab, fac);
  TheorySolver* euf_solver = manager->solver(TheoryManager::EUF);
  struct Case {
    const char* what;
    euf::EqProof* proof;
    const char* rule;  // null: nothing exported
    std::vector<std::string> children;
  };
  auto* shared = new euf::EqHyp(b, c, bc);
  auto* trans = new euf::EqTrans(a, c);
  trans->add_step(new euf::EqHyp(a, b, ab));
  trans->add_step(kept(shared));
  trans->add_step(shared);
  auto* congr = new euf::EqCongr(fab, fac);
  congr->add_arg(nullptr);
  congr->add_arg(new euf::EqHyp(b, c, bc));
  auto* conflict = new euf::EqNeq(neq, congr, nullptr);
  auto* numeric =
      new euf::EqNumericNeq(tm.make_number(1), tm.make_number(2), new euf::EqHyp(a, b, ab));
  auto* dyn = new euf::EqTrans(a, c);
  dyn->add_step(new euf::EqHyp(a, b, ab));
  dyn->add_step(new euf::EqDynAck(b, c));
  const Case cases[] = {
      {"single hypothesis", new euf::EqHyp(a, b, ab), "euf-hyp", {"a = b"}},
      {"shared step", trans, "euf-trans", {"euf-hyp", "euf-hyp", "euf-hyp"}},
      {"conflict over a congruence", conflict, "euf-neq", {"f(a, b) = f(a, c)", "euf-congr"}},
      {"numerals", numeric, "euf-numneq", {"1", "2", "euf-hyp"}},
      {"dynamic Ackermann step", dyn, nullptr, {}},
  };
  auto text = [&](const ExternalProof* r) -> std::string {
    if (!r->is_term()) return name_of(r);
    const Term_* t = r->get_term();
    if (t == ab) return "a = b";
    if (t == neq) return "f(a, b) = f(a, c)";
    if (t == tm.make_number(1)) return "1";
    if (t == tm.make_number(2)) return "2";
    return "?";
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // A lemma over the step so that the manager's own walk reaches it.
    auto* lemma = new TheoryLemma(arena, clause({lit(ab)}), new TheoryProof(euf_solver, k.proof));
    ProofExport m(&tm, dpll, manager, lemma);
    lemma->release();
    ExternalProof* r = m.get();
    if (k.rule == nullptr) {
      EXPECT_EQ(r->get_arity(), 1u);
      continue;
    }
    ASSERT_EQ(r->get_arity(), 2u);
    ExternalProof* e = r->get_child(1);
    EXPECT_EQ(name_of(e), k.rule);
    std::vector<std::string> got;
    for (std::size_t i = 0; i < e->get_arity(); ++i) got.push_back(text(e->get_child(i)));
    EXPECT_EQ(got, k.children);
    expect_ids_ordered(r);
    if (e->get_arity() == 3 && name_of(e) == "euf-trans") {
      EXPECT_EQ(e->get_child(1), e->get_child(2));  // one record per step
    }
    if (name_of(e) == "euf-neq") {
      ExternalProof* cg = e->get_child(1);
      ASSERT_EQ(cg->get_arity(), 2u);
      EXPECT_EQ(cg->get_child(0)->get_term(), tm.true_term);
      EXPECT_EQ(name_of(cg->get_child(1)), "euf-hyp");
      EXPECT_EQ(cg->get_child(1)->get_child(0)->get_term(), bc);
    }
  }
}

TEST_F(ExportFixture, CombinationChainsExportAsNelsonOppen) {
  const Term_* x = constant("x");
  const Term_* y = constant("y");
  const Term_* z = constant("z");
  TheorySolver* la = manager->solver(TheoryManager::LA);
  TheorySolver* euf_solver = manager->solver(TheoryManager::EUF);
  auto stub = [&](bool exportable) {
    auto* n = new StubNode;
    n->exportable = exportable;
    return new TheoryProof(la, n);
  };
  auto eq_proof = [&](const Term_* l, const Term_* r) {
    return new TheoryProof(euf_solver, new euf::EqHyp(l, r, tm.make_equal(l, r)));
  };
  struct Case {
    const char* what;
    zelk::proof::TheoryCombinationChain* chain;
    std::vector<std::string> children;  // empty: nothing exported
  };
  auto* none = new zelk::proof::TheoryCombinationChain(stub(true));
  auto* one = new zelk::proof::TheoryCombinationChain(stub(true));
  one->add_to_chain(new zelk::TheoryEq(y, x), eq_proof(x, y));
  auto* nested_inner = new zelk::proof::TheoryCombinationChain(eq_proof(y, z));
  nested_inner->add_to_chain(new zelk::TheoryEq(x, y), stub(true));
  auto* nested = new zelk::proof::TheoryCombinationChain(stub(true));
  nested->add_to_chain(new zelk::TheoryEq(x, z), new TheoryProof(la, nested_inner));
  auto* broken = new zelk::proof::TheoryCombinationChain(stub(true));
  broken->add_to_chain(new zelk::TheoryEq(x, y), stub(false));
  const Case cases[] = {
      {"no pairs", none, {"stub-rule"}},
      {"one pair", one, {"stub-rule", "x = y", "euf-hyp"}},
      {"nested chain", nested, {"stub-rule", "x = z", "nelson-oppen"}},
      {"pair without export", broken, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    auto* lemma =
        new TheoryLemma(arena, clause({lit(tm.make_equal(x, y))}), new TheoryProof(la, k.chain));
    ProofExport m(&tm, dpll, manager, lemma);
    lemma->release();
    ExternalProof* r = m.get();
    if (k.children.empty()) {
      EXPECT_EQ(r->get_arity(), 1u);
      continue;
    }
    ASSERT_EQ(r->get_arity(), 2u);
    ExternalProof* no = r->get_child(1);
    EXPECT_EQ(name_of(no), "nelson-oppen");
    std::vector<std::string> got;
    for (std::size_t i = 0; i < no->get_arity(); ++i) {
      const ExternalProof* c = no->get_child(i);
      if (!c->is_term()) {
        got.push_back(name_of(c));
      } else if (c->get_term() == zelk::make_interface_equality(&tm, x, y)) {
        got.push_back("x = y");
      } else if (c->get_term() == zelk::make_interface_equality(&tm, x, z)) {
        got.push_back("x = z");
      } else {
        got.push_back("?");
      }
    }
    EXPECT_EQ(got, k.children);
    expect_ids_ordered(r);
  }
}

// A refutation as deep as a long run of learnt clauses, each resolving the
// previous one: the export keeps its own stack.
struct DeepRun {
  ExportFixture* f;
  zelk::proof::Proof* root;
  ExternalProof* result = nullptr;
};

void* export_deep(void* arg) {
  auto* run = static_cast<DeepRun*>(arg);
  ProofExport m(&run->f->tm, run->f->dpll, run->f->manager, run->root);
  run->result = m.get();
  return nullptr;
}

TEST_F(ExportFixture, DeepProofExportsOnASmallStack) {
  const Term_* a = atom("a");
  zelk::proof::Proof* p = hyp({lit(a)});
  const int depth = 20000;
  for (int i = 0; i < depth; ++i) {
    auto* chain = new BooleanResolutionChain(p);
    chain->add_to_chain(lit(a, i % 2 == 0), hyp({lit(a, i % 2 == 0)}));
    p = chain;
  }
  DeepRun run{this, p};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, export_deep, &run), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  ASSERT_NE(run.result, nullptr);
  // Freeing the proof nodes themselves is the nodes' own business, done
  // here on the test's full stack.
  p->release();
}

}  // namespace
}  // namespace proof_export_test
