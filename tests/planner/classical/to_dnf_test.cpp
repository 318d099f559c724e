#include "planner/classical/to_dnf.hpp"

#include <functional>
#include <map>
#include <random>
#include <string>

#include "classical_fixture.hpp"
#include "planner/model/expression_printer.hpp"

namespace ruvex {
namespace {

using model::ToDNF;
using ToDnfTest = ClassicalTest;

TEST_F(ToDnfTest, ConjunctionDistributesOverDisjunctionsEarlierOperandsSlowest) {
  Node *a = atom("a"), *b = atom("b"), *c = atom("c"), *d = atom("d"), *e = atom("e");
  ToDNF dnf(*env_);
  const DnfList& result = dnf(ef().make_and({a, ef().make_or(b, c), ef().make_or(d, e)}));
  EXPECT_EQ(result, (DnfList{{a, b, d}, {a, b, e}, {a, c, d}, {a, c, e}}));
}

TEST_F(ToDnfTest, ListShapes) {
  Node *a = atom("a"), *b = atom("b"), *c = atom("c");
  ToDNF dnf(*env_);
  // A disjunction concatenates its operands' lists.
  EXPECT_EQ(dnf(ef().make_or(a, ef().make_and(b, c))), (DnfList{{a}, {b, c}}));
  // Duplicates remain: no subsumption, no deduplication.
  EXPECT_EQ(dnf(ef().make_and(ef().make_or(a, b), ef().make_or(a, b))),
            (DnfList{{a}, {a, b}, {b, a}, {b}}));
  // An empty disjunction is false, and so is any conjunction with one.
  Node* empty_or = ef().make_or(std::vector<Node*>{});
  EXPECT_TRUE(dnf(empty_or).empty());
  EXPECT_TRUE(dnf(ef().make_and(a, empty_or)).empty());
  // A single conjunction joins every conjunction built so far.
  EXPECT_EQ(dnf(ef().make_and({ef().make_or(a, b), c, ef().make_and(a, c)})),
            (DnfList{{a, c}, {b, c, a}}));
  // A conjunction of one operand copies its list.
  EXPECT_EQ(dnf(ef().make_and(std::vector<Node*>{ef().make_or(a, b)})), (DnfList{{a}, {b}}));
  // A conjunction without operands is true, kept as the constant.
  EXPECT_EQ(dnf(ef().make_and(std::vector<Node*>{})), (DnfList{{yes()}}));
  // Constants and contradictions stay as ordinary literals.
  Node* contradiction = ef().make_and({a, ef().make_not(a), no()});
  EXPECT_EQ(dnf(contradiction), (DnfList{{a, ef().make_not(a), no()}}));
}

TEST_F(ToDnfTest, EqualityPutsTheFluentFirst) {
  auto robot = mf().make_user_type("robot");
  auto r1 = ef().make_instance_reference(mf().make_instance("r1", robot));
  Node* f = ef().make_fluent_reference(fluent("holder", robot));
  ToDNF dnf(*env_);
  EXPECT_EQ(dnf(ef().make_equals(r1, f)), (DnfList{{ef().make_equals(f, r1)}}));
  Node* kept = ef().make_equals(f, r1);
  EXPECT_EQ(dnf(kept), (DnfList{{kept}}));
  Node* number = ef().make_equals(integer_constant(5), f);
  EXPECT_EQ(dnf(number), (DnfList{{number}}));
}

TEST_F(ToDnfTest, NegationIsALiteralButItsOperandIsWalked) {
  Node *a = atom("a"), *b = atom("b");
  ToDNF dnf(*env_);
  Node* not_and = ef().make_not(ef().make_and(a, b));
  EXPECT_EQ(dnf(not_and), (DnfList{{not_and}}));
  EXPECT_EQ(error_text([&] { dnf(ef().make_not(ef().make_imply(a, b))); }),
            "InternalError: Not supported!");
}

TEST_F(ToDnfTest, UnsupportedKindsAnywhereRaise) {
  Node *a = atom("a"), *b = atom("b");
  Node* at_start =
      ef().make_temporal_expression(ef().make_point_interval(ef().make_start_anchor()), a);
  for (Node* formula : {ef().make_imply(a, b), ef().make_iff(a, b), ef().make_and(b, at_start),
                        ef().make_or(b, ef().make_assign(a, b))}) {
    ToDNF dnf(*env_);
    EXPECT_EQ(error_text([&] { dnf(formula); }), "InternalError: Not supported!");
  }
}

// The conjunctions in the order a reader iterates them.
std::vector<std::vector<Node*>> in_order(const DnfList& list) {
  std::vector<std::vector<Node*>> result;
  for (const NodeSet& conjunction : list) result.emplace_back(conjunction.begin(), conjunction.end());
  return result;
}

TEST_F(ToDnfTest, ConvertGivesTheWalksListInTheWalksOrder) {
  auto robot = mf().make_user_type("robot");
  auto r1 = ef().make_instance_reference(mf().make_instance("r1", robot));
  Node* holder = ef().make_fluent_reference(fluent("holder", robot));
  Node* instance_first = ef().make_equals(r1, holder);
  Node *a = atom("a"), *b = atom("b");
  auto n = [&](Node* e) { return ef().make_not(e); };
  // Long enough that the sets rehash many times on the way.
  std::vector<Node*> many;
  for (int i = 0; i < 300; ++i) {
    Node* x = atom("x" + std::to_string(i));
    many.push_back(i % 3 == 0 ? n(x) : x);
  }
  many.push_back(instance_first);
  many.push_back(many[7]);  // a duplicate
  const std::vector<Node*> formulas{
      a,
      n(a),
      instance_first,
      ef().make_and(many),
      ef().make_and(std::vector<Node*>{instance_first}),
      ef().make_and({a, n(b), ef().make_equals(holder, r1)}),
      // Only the walk converts these.
      ef().make_and(std::vector<Node*>{}),
      ef().make_and({a, ef().make_or(b, n(a))}),
      ef().make_and({a, n(ef().make_and(a, b))}),
      ef().make_or(a, b),
      ef().make_lt(ef().make_fluent_reference(fluent("n", mf().make_integer_type())),
                   integer_constant(2)),
  };
  for (Node* formula : formulas) {
    ToDNF walked(*env_);
    ToDNF direct(*env_);
    EXPECT_EQ(in_order(direct.convert(formula)), in_order(walked(formula)))
        << print_expression(formula);
  }
  ToDNF direct(*env_);
  EXPECT_EQ(direct.convert(instance_first), (DnfList{{ef().make_equals(holder, r1)}}));
  // What the walk refuses, convert refuses too.
  EXPECT_EQ(error_text([&] { direct.convert(ef().make_and(a, n(ef().make_imply(a, b)))); }),
            "InternalError: Not supported!");
}

// The list by the rules as written: every node's list from its operands'
// copies, each node once.
DnfList reference_dnf(model::ExpressionFactory& f, Node* e, std::map<Node*, DnfList>& memo) {
  if (auto it = memo.find(e); it != memo.end()) return it->second;
  DnfList result;
  if (f.is_or(e)) {
    for (Node* c : *e) {
      const DnfList l = reference_dnf(f, c, memo);
      result.insert(result.end(), l.begin(), l.end());
    }
  } else if (f.is_and(e)) {
    result = reference_dnf(f, e->children[0], memo);
    for (std::uint64_t i = 1; i < e->num_children; ++i) {
      const DnfList next = reference_dnf(f, e->children[i], memo);
      if (next.size() == 1) {
        for (NodeSet& p : result) p.insert(next[0].begin(), next[0].end());
        continue;
      }
      DnfList previous;
      previous.swap(result);
      for (const NodeSet& p : previous)
        for (const NodeSet& q : next) {
          NodeSet joined = p;
          joined.insert(q.begin(), q.end());
          result.push_back(std::move(joined));
        }
    }
  } else {
    result.push_back(NodeSet{e});
  }
  memo.emplace(e, result);
  return result;
}

// Formulas whose disjunctions and conjunctions share operands in every way
// (read twice by one node, by a disjunction and a conjunction, by a negation,
// or again by a later formula of the same walker) convert as the rules give,
// conjunctions in the same order and each in the same iteration order.
TEST_F(ToDnfTest, SharedOperandsConvertAsTheRulesGive) {
  std::vector<Node*> atoms;
  for (int i = 0; i < 4; ++i) atoms.push_back(atom("a" + std::to_string(i)));
  std::mt19937 rng(11);
  auto draw = [&](std::size_t bound) { return static_cast<std::size_t>(rng() % bound); };
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    std::vector<Node*> pool(atoms);
    for (int k = 0; k < 12; ++k) {
      const std::size_t arity = 1 + draw(3);
      std::vector<Node*> operands;
      for (std::size_t j = 0; j < arity; ++j) operands.push_back(pool[draw(pool.size())]);
      const std::size_t kind = draw(7);
      Node* made = kind < 3   ? ef().make_or(operands)
                   : kind < 6 ? ef().make_and(operands)
                              : ef().make_not(operands[0]);
      pool.push_back(made);
    }
    ToDNF dnf(*env_);
    std::map<Node*, DnfList> memo;
    // The last formulas built, then a few earlier ones again with the same walker.
    for (std::size_t k : {pool.size() - 1, pool.size() - 2, pool.size() - 5, pool.size() - 1}) {
      Node* formula = pool[k];
      EXPECT_EQ(in_order(dnf(formula)), in_order(reference_dnf(ef(), formula, memo)))
          << print_expression(formula);
    }
  }
}

// Chains of a hundred thousand disjunctions, nested to the left and to the
// right, convert in linear time: each gives its operands' conjunctions in
// order. A conjunction over the chain copies it into each of its own.
TEST_F(ToDnfTest, LongChainsOfDisjunctions) {
  constexpr int kDepth = 100000;
  Node *a = atom("a"), *b = atom("b"), *c = atom("c");
  Node* left = a;
  Node* right = a;
  for (int i = 0; i < kDepth; ++i) {
    left = ef().make_or(left, i % 2 == 0 ? b : a);
    right = ef().make_or(i % 2 == 0 ? b : a, right);
  }
  ToDNF dnf(*env_);
  for (Node* chain : {left, right, ef().make_and(c, left)}) {
    const DnfList& list = dnf(chain);
    ASSERT_EQ(list.size(), kDepth + 1u);
    const bool with_c = ef().is_and(chain);
    for (std::size_t i = 0; i < list.size(); ++i) {
      // Left chains end with the last operand added, right chains start with it.
      const std::size_t k = chain == right ? list.size() - 1 - i : i;
      Node* want = k == 0 ? a : k % 2 == 1 ? b : a;
      EXPECT_EQ(list[i], with_c ? (NodeSet{want, c}) : (NodeSet{want})) << i;
    }
  }
}

TEST_F(ToDnfTest, ComparisonsAreAtoms) {
  auto counter = ef().make_fluent_reference(fluent("n", mf().make_integer_type()));
  Node* lt = ef().make_lt(counter, integer_constant(3));
  Node* a = atom("a");
  ToDNF dnf(*env_);
  EXPECT_EQ(dnf(ef().make_or(lt, a)), (DnfList{{lt}, {a}}));
}

}  // namespace
}  // namespace ruvex
