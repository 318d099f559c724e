#include "solver/terms/theory_eq.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "solver/simplification/std_term_simplifier.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/terms/interface_eq_simplifier.hpp"
#include "solver/terms/theory_solver.hpp"

namespace {

using zelk::Term_;
using zelk::TheoryEq;
using zelk::TheoryEqPropagator;

struct InterfaceEq : ::testing::Test {
  zelk::TermManager tm;
  const Term_* x = tm.make_constant(tm.make_symbol("x", tm.int_type));
  const Term_* y = tm.make_constant(tm.make_symbol("y", tm.int_type));
  const Term_* two = tm.make_number(2);
  const Term_* three = tm.make_number(3);
  const Term_* five = tm.make_number(5);
};

TEST_F(InterfaceEq, FoldsOnlyIdenticalSidesAndNumerals) {
  const Term_* x_plus_y = tm.make_plus(x, y);
  struct Case {
    const Term_* a;
    const Term_* b;
    const Term_* expect;  // null: a plain equality, checked below
  };
  const Case cases[] = {{x, x, tm.true_term},        {two, two, tm.true_term},
                        {two, three, tm.false_term}, {x, y, nullptr},
                        {x, five, nullptr},          {x_plus_y, x_plus_y, tm.true_term},
                        {x_plus_y, y, nullptr}};
  for (const Case& c : cases) {
    const Term_* e = zelk::make_interface_equality(&tm, c.a, c.b);
    if (c.expect != nullptr) {
      EXPECT_EQ(e, c.expect) << c.a->to_str() << " " << c.b->to_str();
    } else {
      ASSERT_TRUE(tm.is_equality(e->get_symbol(), nullptr));
    }
  }
  // The manager's simplifier and switch are back as they were.
  EXPECT_EQ(tm.simplifier, nullptr);
  EXPECT_FALSE(tm.simplification_enabled);
}

TEST_F(InterfaceEq, OneAtomWhateverTheOrderOfTheSides) {
  struct Case {
    const Term_* a;
    const Term_* b;
    const Term_* left;
    const Term_* right;
  };
  const Term_* x_plus_y = tm.make_plus(x, y);
  const Case cases[] = {
      // A numeral goes to the right of an uninterpreted term.
      {five, x, x, five},
      {x, five, x, five},
      // Otherwise the smaller term id goes to the left.
      {y, x, x, y},
      {x, y, x, y},
      {five, x_plus_y, five, x_plus_y},
      {x_plus_y, five, five, x_plus_y},
      {x_plus_y, x, x, x_plus_y},
  };
  for (const Case& c : cases) {
    const Term_* e = zelk::make_interface_equality(&tm, c.a, c.b);
    EXPECT_EQ(e->get_child(0), c.left) << e->to_str();
    EXPECT_EQ(e->get_child(1), c.right) << e->to_str();
  }
}

// The standard simplifier brings arithmetic atoms into a normal form; the
// interface atom stays the plain equality of the two terms, and the standard
// simplifier is back afterwards.
TEST_F(InterfaceEq, BypassesTheStandardSimplifier) {
  zelk::StdTermSimplifier standard(&tm);
  tm.simplifier = &standard;
  tm.simplification_enabled = true;
  const Term_* x_plus_y = tm.make_plus(x, y);
  const Term_* plain = zelk::make_interface_equality(&tm, x_plus_y, x);
  ASSERT_TRUE(tm.is_equality(plain->get_symbol(), nullptr));
  EXPECT_EQ(plain->get_child(0), x);
  EXPECT_EQ(plain->get_child(1), x_plus_y);
  EXPECT_NE(tm.make_equal(x_plus_y, x), plain);
  EXPECT_EQ(zelk::make_interface_equality(&tm, x, two), tm.make_equal(x, two));
  EXPECT_EQ(tm.simplifier, &standard);
  EXPECT_TRUE(tm.simplification_enabled);
  tm.simplifier = nullptr;
  tm.simplification_enabled = false;
}

// The previous simplifier comes back, also when building fails.
TEST_F(InterfaceEq, RestoresTheSimplifierOnErrors) {
  struct Never : zelk::TermSimplifier {
    const Term_* operator()(const zelk::Symbol*, const std::vector<const Term_*>&) override {
      return nullptr;
    }
  } never;
  tm.simplifier = &never;
  tm.simplification_enabled = false;
  const Term_* p = tm.make_constant(tm.make_symbol("p", tm.bool_type));
  EXPECT_THROW(zelk::make_interface_equality(&tm, p, x), zelk::Exception);
  EXPECT_EQ(tm.simplifier, &never);
  EXPECT_FALSE(tm.simplification_enabled);
  tm.simplifier = nullptr;
}

TEST_F(InterfaceEq, TheoryEqOrdersItsSidesById) {
  TheoryEq eq(y, x);
  EXPECT_EQ(eq.lhs, x);
  EXPECT_EQ(eq.rhs, y);
  EXPECT_EQ(eq.to_str(), "Teq(= " + x->to_str() + " " + y->to_str() + ")");
  std::vector<zelk::TheoryLit> reasons;
  EXPECT_FALSE(eq.explain(reasons, nullptr));
  EXPECT_TRUE(reasons.empty());
  TheoryEq* copy = eq.new_copy();
  EXPECT_EQ(copy->lhs, x);
  EXPECT_EQ(copy->rhs, y);
  copy->destroy();
}

// A subscriber that records what it is told, answers as scripted and may
// propagate an equality of its own while it is told one.
class EqRecorder : public zelk::TheorySolver {
 public:
  EqRecorder(zelk::TermManager* tm, std::string name, std::vector<std::string>* log)
      : TheorySolver(tm), name_(std::move(name)), log_(log) {}
  bool assume(TheoryEq* eq) override {
    log_->push_back(name_ + ":" + eq->lhs->to_str() + "=" + eq->rhs->to_str());
    if (relay != nullptr && relay_eq != nullptr) {
      TheoryEq* e = relay_eq;
      relay_eq = nullptr;
      relay->propagate(this, e);
    }
    return answer;
  }
  bool answer = true;
  TheoryEqPropagator* relay = nullptr;
  TheoryEq* relay_eq = nullptr;

 private:
  std::string name_;
  std::vector<std::string>* log_;
};

struct Propagation : InterfaceEq {
  std::vector<std::string> log;
  EqRecorder euf{&tm, "euf", &log};
  EqRecorder la{&tm, "la", &log};
  EqRecorder bv{&tm, "bv", &log};
  TheoryEqPropagator prop;
  Propagation() {
    prop.subscribe(&euf);
    prop.subscribe(&la);
    prop.subscribe(&bv);
  }
};

TEST_F(Propagation, ReachesTheOthersInOrderAndStopsAtAConflict) {
  TheoryEq eq(x, y);
  EXPECT_TRUE(prop.propagate(&euf, &eq));
  EXPECT_EQ(log, (std::vector<std::string>{"la:x=y", "bv:x=y"}));
  log.clear();
  la.answer = false;
  EXPECT_FALSE(prop.propagate(&euf, &eq));
  EXPECT_EQ(log, (std::vector<std::string>{"la:x=y"}));
  log.clear();
  // The source is never told its own equality.
  EXPECT_FALSE(prop.propagate(&bv, &eq));
  EXPECT_EQ(log, (std::vector<std::string>{"euf:x=y", "la:x=y"}));
}

TEST_F(Propagation, HeldEqualitiesWaitForTheFlushInOrder) {
  TheoryEq first(x, y);
  TheoryEq second(x, five);
  TheoryEq during(y, five);
  prop.hold();
  EXPECT_TRUE(prop.propagate(&euf, &first));
  EXPECT_TRUE(prop.propagate(&la, &second));
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(prop.pending_size(), 2u);
  // BV propagates while it is told the first equality: its equality is
  // queued behind the others and delivered by the same flush.
  bv.relay = &prop;
  bv.relay_eq = &during;
  la.answer = false;
  EXPECT_FALSE(prop.flush());
  EXPECT_EQ(log, (std::vector<std::string>{"la:x=y", "bv:x=y", "euf:x=5", "bv:x=5", "euf:y=5",
                                           "la:y=5"}));
  EXPECT_EQ(prop.pending_size(), 0u);
  EXPECT_FALSE(prop.is_held());
  // An empty queue and no hold: delivered at once again.
  log.clear();
  la.answer = true;
  EXPECT_TRUE(prop.propagate(&euf, &first));
  EXPECT_EQ(log.size(), 2u);
}

TEST_F(Propagation, QueuedCopiesAreFreedWithThePropagator) {
  auto* held = new TheoryEqPropagator();
  held->subscribe(&la);
  held->hold();
  TheoryEq eq(x, y);
  held->propagate(&euf, &eq);
  delete held;  // the sanitizer reports the copy if it leaks
  prop.unsubscribe(&la);
  TheoryEq eq2(x, y);
  prop.propagate(&euf, &eq2);
  EXPECT_EQ(log, (std::vector<std::string>{"bv:x=y"}));
}

}  // namespace
