// Counting circuits and the soft-constraint manager: circuit shapes, that
// each circuit ties its output to weight times the count of true inputs for
// every assignment, and the manager's bookkeeping of soft clauses by id.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "opt_test_support.hpp"
#include "solver/base/exception.hpp"
#include "solver/opt/circuit.hpp"
#include "solver/opt/pb_manager.hpp"

namespace {

using opttest::OptFixture;
using zelk::Term_;
using zelk::opt::CardConstr;
using zelk::opt::Circuit;
using zelk::opt::PBCompositeSum;
using zelk::opt::SeqCounter;

// The fixture's var() makes Int or Real constants; this is the Boolean counterpart, used for
// clauses and circuit inputs.
const Term_* bool_var(OptFixture& f, const std::string& name) {
  return f.tm->make_constant(f.env->declare_function(name, f.tm->bool_type));
}

// Expected terms are built through the same term manager and compared by pointer, which works
// because equal terms are shared.
TEST(Circuits, BoundsAndSizes) {
  OptFixture f;
  const Term_* g = f.var("g", false);
  SeqCounter pos(f.ctx, g, f.num(5));
  SeqCounter neg(f.ctx, g, f.num(-2));
  auto leq = [&](const Term_* a, const Term_* b) { return f.tm->make_leq(a, b); };
  // With no inputs the output is pinned to 0. With three, weight 5 gives 0 <= g <= 15; weight -2
  // turns the range round to -6 <= g <= 0.
  EXPECT_EQ(pos.make_circuit_bounded(0), f.tm->make_equal(g, f.num(0)));
  EXPECT_EQ(pos.make_circuit_bounded(3), f.tm->make_and(leq(f.num(0), g), leq(g, f.num(15))));
  EXPECT_EQ(neg.make_circuit_bounded(3), f.tm->make_and(leq(f.num(-6), g), leq(g, f.num(0))));

  // A sequential counter over n literals adds n(n+1)/2 - 1 row variables; a
  // cardinality network over 1, 2, 3 inputs uses 0, 1, 3 comparators.
  const std::size_t rows[] = {0, 2, 5, 9};
  // Known for up to three inputs, hence the n <= 3 guard where it is read; at n = 4 the index
  // would run past the end.
  const std::size_t comparators[] = {0, 1, 3};
  for (std::size_t n = 1; n <= 4; ++n) {
    SeqCounter seq(f.ctx, g, f.num(1));
    CardConstr car(f.ctx, g, f.num(1));
    for (std::size_t i = 0; i < n; ++i) {
      const Term_* x = bool_var(f, "x" + std::to_string(n) + "_" + std::to_string(i));
      seq.push_clause(x);
      car.push_clause(x);
    }
    // For n = 3 the formula gives 3 * 4 / 2 - 1 = 5, found at index 2.
    EXPECT_EQ(seq.num_row_variables(), rows[n - 1]) << n;
    const Term_* formula = nullptr;
    ASSERT_TRUE(car.has_pending_push(&formula));
    if (n <= 3) {
      EXPECT_EQ(car.num_comparators(), comparators[n - 1]) << n;
    }
    // Removes the input pushed last, so the counter shrinks by one even though its rows were
    // already built.
    seq.pop_clause();
    EXPECT_EQ(seq.size(), n - 1);
  }
  // A push undone before the formula was asked for leaves nothing pending, just as if the input
  // had never been added.
  SeqCounter one(f.ctx, g, f.num(1));
  one.push_clause(bool_var(f, "lone"));
  one.pop_clause();
  EXPECT_TRUE(one.is_empty());
  const Term_* none = nullptr;
  EXPECT_FALSE(one.has_pending_push(&none));
}

// For every assignment of the inputs, the circuit's pending formula forces
// g = w * (number of true inputs).
template <class C>
void check_counts(long weight, std::size_t n) {
  // Proves the tie in two halves per assignment: the circuit with g different from the expected
  // value must be unsatisfiable, and with g equal to it satisfiable. Without the second half a
  // contradictory formula would pass too.
  OptFixture f;
  const Term_* g = f.var("g", false);
  C c(f.ctx, g, f.num(weight));
  std::vector<const Term_*> xs;
  for (std::size_t i = 0; i < n; ++i) {
    xs.push_back(bool_var(f, "x" + std::to_string(i)));
    c.push_clause(xs.back());
  }
  const Term_* formula = nullptr;
  ASSERT_TRUE(c.has_pending_push(&formula));
  // Bit i of mask is the value of input i, so n = 5 runs through 32 assignments.
  for (unsigned mask = 0; mask < (1u << n); ++mask) {
    long count = 0;
    // The outer point holds the circuit and the inputs' values. Popping it at the end of the round
    // drops them, which is why the formula is asserted again for the next mask.
    f.env->push_backtrack_point();
    f.env->assert_formula(formula);
    for (std::size_t i = 0; i < n; ++i) {
      const bool on = (mask >> i) & 1u;
      count += on ? 1 : 0;
      f.env->assert_formula(on ? xs[i] : f.tm->make_not(xs[i]));
    }
    // Weight -2 with three true inputs gives g = -6.
    const Term_* exact = f.tm->make_equal(g, f.num(weight * count));
    // The negated equality needs a point of its own, because it contradicts the equality asserted
    // right after the pop.
    f.env->push_backtrack_point();
    f.env->assert_formula(f.tm->make_not(exact));
    EXPECT_EQ(f.env->check(), 0) << "weight " << weight << " mask " << mask;
    f.env->pop_backtrack_point();
    f.env->assert_formula(exact);
    EXPECT_EQ(f.env->check(), 1) << "weight " << weight << " mask " << mask;
    opttest::expect_model_satisfies_assertions(*f.env);
    f.env->pop_backtrack_point();
  }
}

TEST(Circuits, OutputIsWeightTimesCount) {
  // A negative weight turns the output's range round, so both signs are tried.
  for (long w : {3L, -2L}) {
    for (std::size_t n : {1u, 3u, 5u}) {
      check_counts<SeqCounter>(w, n);
      check_counts<CardConstr>(w, n);
    }
  }
}

// Takes effect only for an environment built afterwards from this configuration, the order the
// split test follows.
void set_encoding(zelk::Configuration& c, int encoding, int limit) {
  c.asoft_encoding = encoding;
  c.asoft_circuit_limit = limit;
}

// A clause that can never add cost is not stored, though its id becomes tracked all the same.
// Refused input must leave the stored clauses as they were.
TEST(PBManager, DroppedClausesAndBounds) {
  OptFixture f;
  zelk::opt::PBManager& pb = f.env->pb_manager();
  const Term_* a = bool_var(f, "a");
  // Weight 0 costs nothing either way, and the true term is never violated, so both are dropped.
  f.env->assert_soft_formula(a, f.num(0), "cost");
  f.env->assert_soft_formula(f.tm->true_term, f.num(4), "cost");
  const Term_* id = f.tm->make_constant(f.env->get_symbol("cost"));
  ASSERT_TRUE(pb.is_tracked_pseudo_boolean(id));
  EXPECT_EQ(pb.softclauses_begin(id), pb.softclauses_end(id));
  // The weight symbol is absent until a clause is kept; the same lookup succeeds after the next
  // two calls.
  EXPECT_EQ(f.env->get_symbol(".pb_w_0"), nullptr);

  f.env->assert_soft_formula(f.tm->false_term, f.num(3), "cost");
  f.env->assert_soft_formula(a, f.num(-2), "cost");
  // The false clause costs 3 in every model. Clause a adds -2 when it is violated, so the sum is 3
  // with a true and 3 - 2 = 1 with a false.
  EXPECT_EQ(pb.sum_of(id).get_lower(), f.num(1));
  EXPECT_EQ(pb.sum_of(id).get_upper(), f.num(3));
  EXPECT_NE(f.env->get_symbol(".pb_w_0"), nullptr);
  EXPECT_EQ(std::distance(pb.softclauses_begin(id), pb.softclauses_end(id)), 2);

  // Refusals: nothing is recorded.
  struct Bad {
    const Term_* clause;
    const Term_* weight;
    std::string message;
  };
  const Term_* x = f.var("x", false);
  // In turn: a Real term as clause, a Boolean as weight, and a weight of the right sort that is a
  // variable rather than a number.
  const Bad bad[] = {
      {x, f.num(1), "assert_soft: soft clause must be of Boolean type"},
      {a, a, "assert_soft: all weights must be of Real or Int type"},
      {a, x, "assert_soft: weight must be a constant value"},
  };
  for (const Bad& b : bad) {
    try {
      f.env->assert_soft_formula(b.clause, b.weight, "cost");
      ADD_FAILURE() << b.message;
    } catch (const zelk::Exception& e) {
      EXPECT_EQ(e.get_msg(), b.message);
    }
  }
  EXPECT_EQ(std::distance(pb.softclauses_begin(id), pb.softclauses_end(id)), 2);
  // Asking for the clauses of an untracked term throws, while is_tracked_pseudo_boolean simply
  // answers false.
  EXPECT_THROW(pb.softclauses_begin(x), zelk::Exception);
  EXPECT_FALSE(pb.is_tracked_pseudo_boolean(f.tm->make_not(a)));
  // One clause against an empty weight list: the two must have the same length.
  EXPECT_THROW(pb.make_circuit({a}, {}, id), zelk::Exception);
}

// The two clauses with an empty id must land under one id and "named" under another. The order of
// ids() is left open, so the test adds up the group sizes: 2 + 1 = 3.
TEST(PBManager, UnnamedSoftClausesShareOneGroup) {
  OptFixture f;
  const Term_* a = bool_var(f, "a");
  f.env->assert_soft_formula(a, f.num(1), "");
  f.env->assert_soft_formula(f.tm->make_not(a), f.num(2), "");
  f.env->assert_soft_formula(a, f.num(1), "named");
  const std::vector<const Term_*> ids = f.env->pb_manager().ids();
  ASSERT_EQ(ids.size(), 2u);
  std::size_t total = 0;
  for (const Term_* id : ids) {
    total += static_cast<std::size_t>(std::distance(f.env->pb_manager().softclauses_begin(id),
                                                    f.env->pb_manager().softclauses_end(id)));
  }
  EXPECT_EQ(total, 3u);
}

TEST(PBManager, SequentialCountersSplitAtTheLimit) {
  struct Case {
    int encoding;
    int limit;
    std::vector<std::size_t> sizes;
  };
  // With limit 2 the first circuit still takes a third clause before a new one opens, giving 3 and
  // 2. Limit 0 means no split, and encoding 2 ignores the limit.
  const Case cases[] = {{1, 2, {3, 2}}, {1, 0, {5}}, {2, 2, {5}}};
  for (const Case& c : cases) {
    // The setup parameter is a plain function pointer and cannot capture c, so the environment is
    // rebuilt once the configuration is changed. tm and ctx pointed into the old environment and
    // have to be fetched again.
    OptFixture f([](zelk::Configuration&) {});
    set_encoding(f.config, c.encoding, c.limit);
    f.env = std::make_unique<zelk::opt::OptEnvironment>(&f.config, false);
    f.tm = f.env->get_term_manager();
    f.ctx = f.env.get();
    for (int i = 0; i < 5; ++i) {
      // Equal weights matter: circuits are looked up by weight, so all five clauses compete for
      // the circuits of weight 2.
      f.env->assert_soft_formula(bool_var(f, "s" + std::to_string(i)), f.num(2), "cost");
    }
    const Term_* id = f.tm->make_constant(f.env->get_symbol("cost"));
    const auto& sum = dynamic_cast<const PBCompositeSum&>(f.env->pb_manager().sum_of(id));
    std::vector<std::size_t> sizes;
    for (const Circuit* k : sum.circuits(f.num(2))) sizes.push_back(k->size());
    EXPECT_EQ(sizes, c.sizes) << c.encoding << " " << c.limit;
  }
}

TEST(PBManager, IdsFollowTheBacktrackPoints) {
  OptFixture f;
  const Term_* a = bool_var(f, "a");
  // Declared before the backtrack points, so "mine" belongs to the user and must survive the pops
  // below, unlike "cost".
  const Term_* user = f.var("mine", false);
  f.var("n", true);
  // Soft clauses are undone through the objective points and assertions through the ordinary ones.
  // The two are pushed and popped as a pair so that both sides stay in step.
  f.env->push_obj_backtrack_point();
  f.env->push_backtrack_point();
  f.env->assert_soft_formula(a, f.num(1), "cost");
  f.env->assert_soft_formula(a, f.num(1), "mine");
  ASSERT_NE(f.env->get_symbol("cost"), nullptr);
  // An id never takes over a symbol of another sort.
  EXPECT_THROW(f.env->assert_soft_formula(a, f.num(1), "n"), zelk::Exception);
  EXPECT_THROW(f.env->assert_soft_formula(a, f.num(1), "a"), zelk::Exception);
  EXPECT_EQ(f.env->check(), 1);
  opttest::expect_model_satisfies_assertions(*f.env);
  f.env->pop_obj_backtrack_point();
  f.env->pop_backtrack_point();
  // The manager's own id goes with its last clause; the user's stays.
  EXPECT_EQ(f.env->get_symbol("cost"), nullptr);
  // The same symbol object, not merely one of the same name.
  EXPECT_EQ(f.env->get_symbol("mine"), user->get_symbol());
  EXPECT_FALSE(f.env->pb_manager().is_tracked_pseudo_boolean(user));
  f.env->assert_soft_formula(a, f.num(1), "cost");
  EXPECT_NE(f.env->get_symbol("cost"), nullptr);
  // Popping a soft clause of a new weight and asserting it again makes a
  // new circuit for that weight.
  const Term_* id = f.tm->make_constant(f.env->get_symbol("cost"));
  f.env->push_obj_backtrack_point();
  f.env->push_backtrack_point();
  f.env->assert_soft_formula(a, f.num(7), "cost");
  f.env->pop_obj_backtrack_point();
  f.env->pop_backtrack_point();
  // The reference is taken after the pop and read again after the next assertion, so the sum has
  // to stay the same object in between.
  const auto& sum = dynamic_cast<const PBCompositeSum&>(f.env->pb_manager().sum_of(id));
  EXPECT_TRUE(sum.circuits(f.num(7)).empty());
  f.env->assert_soft_formula(a, f.num(7), "cost");
  // Exactly one: neither a leftover from the popped clause nor a missing replacement.
  EXPECT_EQ(sum.circuits(f.num(7)).size(), 1u);
}

}  // namespace
