/*
 * Checks TemporallyAwareRelaxer, which cuts a durative action into a chain of stages, one for each
 * step on its timeline. Every stage asks for its own token at the start, and at the end makes the
 * next token true and the others false, so the stages can be taken only in order; the last one
 * leads back to the first token. The tests write these chains as text and compare them for many
 * timelines, then look at names, timed effects, refusals and shared benchmark problems.
 * get_new_problem does the work, so it runs before the stage and token tables are read.
 */
#include "planner/compilers/temporally_aware_relaxer.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "planner/compilers/chain_steps.hpp"
#include "planner/model/expression_printer.hpp"
#include "planner/languages/pddl_reader.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/model/metric.hpp"
#include "planner/model/user_type.hpp"
#include "planner/plans/time_triggered_plan.hpp"
#include "tests/planner/compilers/compiler_fixture.hpp"
#include "tests/shared_data.hpp"

namespace ruvex::model {
namespace {

class TemporallyAwareRelaxerTest : public CompilerTest {
 protected:
  void SetUp() override {
    p = bool_fluent("p");
    q = bool_fluent("q");
    r = bool_fluent("r");
  }
  // Time points are offsets from the action's start here and from its end in e(); which of two
  // such points comes first depends on the duration.
  Node* s(long c) { return ef().make_plus(ef().make_start_anchor(), integer_constant(c)); }
  Node* e(long c) { return ef().make_minus(ef().make_end_anchor(), integer_constant(c)); }
  Node* d() { return ef().make_duration_anchor(); }
  Node* at(Node* point, Node* x) {
    return ef().make_temporal_expression(ef().make_point_interval(point), x);
  }
  Node* over(Node* interval, Node* x) { return ef().make_temporal_expression(interval, x); }
  // Requires x over the whole action, both ends included.
  Node* closed(Node* x) {
    return over(ef().make_closed_interval(ef().make_start_anchor(), ef().make_end_anchor()), x);
  }
  Node* set(const std::shared_ptr<FluentImpl>& fl, bool v = true) {
    return ef().make_assign(ref(fl), v ? t() : f());
  }
  // All three fluents are declared whatever the actions use, so the cases differ just in their
  // actions and expressions.
  std::shared_ptr<ProblemInstanceImpl> problem_of(std::vector<std::shared_ptr<ActionImpl>> actions,
                                                  std::vector<Node*> expressions = {}) {
    return mf().make_problem_instance(actions, {p, q, r}, {}, {}, {}, expressions, {}, {});
  }

  // The stages of `action` in stage order, each as name{checked at the start
  // | effects at the end other than tokens | the token it makes true}, after
  // checking that each stage sets every other token false and that the
  // token table has one token per stage, named after the action.
  std::string stages_text(TemporallyAwareRelaxer& relaxer, const std::shared_ptr<ActionImpl>& a) {
    // Compiling fills the two tables read next.
    relaxer.get_new_problem();
    const auto& tokens = relaxer.get_new_fluent().at(a);
    const auto& stages = relaxer.get_new_action().at(a);
    EXPECT_EQ(tokens.size(), stages.size());
    // Maps a token back to its stage number, so that an assignment to a token can be told from one
    // to an ordinary fluent.
    std::unordered_map<Node*, std::uint64_t> number;
    for (const auto& [k, token] : tokens) {
      // Stage numbers start at 1 and are part of the name: the first token of action a is
      // "_f_1_a".
      number[token] = k;
      EXPECT_EQ(ef().get_fluent_from_reference(token)->name(),
                "_f_" + std::to_string(k) + "_" + a->name());
    }
    std::ostringstream out;
    for (const auto& stage : stages) {
      std::string check;
      std::string effects;
      std::string next;
      std::size_t cleared = 0;
      for (Node* x : stage->get_expressions()) {
        // Relies on the shape of a timed expression: the first child is the interval, whose first
        // child is its point, and the second child is the condition or effect. An untimed
        // expression in a stage would be read wrongly here.
        Node* point = x->children[0]->children[0];
        Node* body = x->children[1];
        // In a stage, conditions sit at the start and effects at the end, so the point alone tells
        // them apart.
        if (ef().is_start_anchor(point)) {
          check += text(print_expression(body));
        } else if (ef().is_assign(body) && number.count(body->children[0])) {
          // The numbers of tokens made true are joined, so a stage that set both 2 and 3 would
          // show "23" and not match.
          if (ef().get_boolean_constant(body->children[1]))
            next += std::to_string(number[body->children[0]]);
          else
            ++cleared;
        } else {
          effects += text(print_expression(body)) + ";";
        }
      }
      // With the one token made true this accounts for all of them: in a chain of three stages
      // each one clears two.
      EXPECT_EQ(cleared + 1, tokens.size()) << stage->name();
      out << stage->name() << "{" << check << "|" << effects << "|" << next << "}";
    }
    return out.str();
  }

  std::shared_ptr<FluentImpl> p, q, r;
};

TEST_F(TemporallyAwareRelaxerTest, StagesFollowTheTimeline) {
  struct Case {
    const char* what;
    std::vector<Node*> expressions;
    const char* expected;
  };
  // Reading "a0{_f_1_a||2}a1{_f_2_a|(p := true);|1}": a0 needs token 1, has no other effect and
  // passes on to token 2; a1 needs token 2, sets p and returns to token 1. D is the duration
  // assumed when points are placed. For start + 2 and end - 1, D = 5 puts the effect at 4, after
  // the condition at 2, while D = 1 puts it at 0, before the condition.
  const Case cases[] = {
      {"an effect at the start alone: a token-only stage, then the effect",
       {at_start(set(p))},
       "a0{_f_1_a||2}a1{_f_2_a|(p := true);|1}"},
      {"conditions at the start alone: one stage keeping its token",
       {at_start(ref(p)), at_start(ref(q))},
       "a0{(_f_1_a and p and q)||1}"},
      {"start conditions, an invariant and end effects: D = 1",
       {at_start(ref(p)), closed(ref(q)), at_end(set(r))},
       "a0{(_f_1_a and p and q)||2}a1{(_f_2_a and q)||3}a2{_f_3_a|(r := true);|1}"},
      {"start + 2 and end - 1 with 4 <= duration <= 6: D = 5, the effect after the condition",
       {at(s(2), ref(p)), at(e(1), set(q)),
        ef().make_and(ef().make_ge(d(), integer_constant(4)),
                      ef().make_le(d(), integer_constant(6)))},
       "a0{_f_1_a||2}a1{(_f_2_a and p)||3}a2{_f_3_a|(q := true);|1}"},
      {"the same without constraints: D = 1, the effect at 0 before the condition",
       {at(s(2), ref(p)), at(e(1), set(q))},
       "a0{_f_1_a||2}a1{_f_2_a|(q := true);|3}a2{(_f_3_a and p)||1}"},
      {"a negated conjunction is checked in negation normal form",
       {at_start(ef().make_not(ef().make_and(ref(p), ref(q)))), at_end(set(r))},
       "a0{(_f_1_a and ((not p) or (not q)))||2}a1{_f_2_a|(r := true);|1}"},
      {"several assignments at one point form one group",
       {at_end(set(p)), at_end(set(q, false))},
       "a0{_f_1_a||2}a1{_f_2_a|(p := true);(q := false);|1}"},
      {"nothing to do: one stage keeping its token", {}, "a0{_f_1_a||1}"},
      {"assignments over a whole interval are left out; an untimed condition is the start's",
       {closed(set(p)), ref(q), at_end(set(r))},
       "a0{(_f_1_a and q)||2}a1{_f_2_a|(r := true);|1}"},
      {"an untimed effect happens at the start, like one timed there",
       {set(p)},
       "a0{_f_1_a||2}a1{_f_2_a|(p := true);|1}"},
  };
  for (const auto& c : cases) {
    auto a = action("a", {}, c.expressions);
    // A new relaxer for each case, so that the numbers in the stage names begin at 0 again.
    TemporallyAwareRelaxer relaxer(problem_of({a}));
    EXPECT_EQ(stages_text(relaxer, a), c.expected) << c.what;
  }
}

TEST_F(TemporallyAwareRelaxerTest,
       OpenIntervalsStartOneEpsilonLaterAndSimulatedEffectsKeepTheirFluents) {
  // (start, end) over p from epsilon on, q checked at start + 1/200: with
  // epsilon 0.01 q comes first, with epsilon 0.001 the invariant does.
  Node* half_percent = ef().make_plus(ef().make_start_anchor(), rational_constant(1, 200));
  // The point 1/200 is 0.005, which lies between the two epsilons tried, 0.001 and 0.01. That is
  // what makes the order of p and q change.
  auto a = action(
      "a", {},
      {over(ef().make_open_interval(ef().make_start_anchor(), ef().make_end_anchor()), ref(p)),
       at(half_percent, ref(q))});
  TemporallyAwareRelaxer relaxer(problem_of({a}));
  // The invariant p takes two stages of its own. With the larger epsilon both follow q, with the
  // smaller one q falls between them.
  EXPECT_EQ(stages_text(relaxer, a),
            "a0{_f_1_a||2}a1{(_f_2_a and q)||3}a2{(_f_3_a and p)||4}a3{(_f_4_a and p)||1}");
  // The first relaxer has already done its work, so the new epsilon matters just for the one built
  // next.
  env_->configuration.set_value("plan-epsilon", "0.001");
  TemporallyAwareRelaxer finer(problem_of({a}));
  EXPECT_EQ(stages_text(finer, a),
            "a0{_f_1_a||2}a1{(_f_2_a and p)||3}a2{(_f_3_a and q)||4}a3{(_f_4_a and p)||1}");

  // A simulated effect at the end is a group assigning each of its fluents
  // to itself, placed like any other effect.
  auto sim = std::make_shared<SimulatedEffectImpl>(ef().make_point_interval(ef().make_end_anchor()),
                                                   std::vector<Node*>{ref(p), ref(q)},
                                                   SimulatedEffectImpl::Function());
  // The simulated effect carries an empty function, and relaxing works all the same, since the
  // stages need just the fluents it may change.
  auto b = mf().make_action("b", {}, false, {}, {at_start(ref(r))}, {sim});
  TemporallyAwareRelaxer simulated(problem_of({b}));
  // An assignment such as p := p records that the stage touches p without claiming a value for it.
  EXPECT_EQ(stages_text(simulated, b), "b0{(_f_1_b and r)||2}b1{_f_2_b|(p := p);(q := q);|1}");
}

TEST_F(TemporallyAwareRelaxerTest, StageNamesTimedEffectsAndTheProblemAround) {
  // a has three stages and b two; one counter, raised only on a clash.
  auto a = action("a", {}, {at_start(ref(p)), closed(ref(q)), at_end(set(r))});
  // Its two stages are numbered after those of a, not from 0.
  auto b = action("b", {}, {at_end(set(p))});
  // These two effects are timed by the plan's clock, not by an action, and differ in how they are
  // treated: one lies after time 0, the other at it.
  Node* at_five = at(integer_constant(5), set(q));
  Node* at_zero = at(integer_constant(0), set(r, false));
  Node* initial = at_start(set(p, false));
  Node* goal = at_end(ref(r));
  auto input =
      mf().make_problem_instance({a, b}, {p, q, r}, {}, {}, {}, {at_five, at_zero, initial, goal},
                                 {}, {std::make_shared<MinimizeMakespan>()});
  TemporallyAwareRelaxer relaxer(input);
  auto relaxed = relaxer.get_new_problem();
  std::string names;
  for (const auto& [name, action] : relaxed->get_actions()) names += name + ";";
  // The counter gives a0; a second "a0" clashes, so it rises to 1 and then to 2. "b2" is still
  // free, so the counter stays at 2, and the next stage of b clashes and gets 3.
  EXPECT_EQ(names, "_action_til_0;a0;a1;a2;b2;b3;");
  EXPECT_EQ(relaxer.get_new_action().at(b).front()->name(), "b2");
  std::string fluents;
  for (const auto& [name, fluent] : relaxed->get_fluents()) fluents += name + ";";
  EXPECT_EQ(fluents, "_f_1_a;_f_1_b;_f_2_a;_f_2_b;_f_3_a;p;q;r;");
  // The token table, which goal lists and heuristic tables are built from,
  // walks by action name and stage number.
  std::string walked;
  for (const auto& [action, tokens] : relaxer.get_new_fluent())
    for (const auto& [k, token] : tokens)
      walked += ef().get_fluent_from_reference(token)->name() + ";";
  // Here all tokens of a come before those of b, unlike the list of fluents above, which is sorted
  // by name and puts "_f_1_b" before "_f_2_a".
  EXPECT_EQ(walked, "_f_1_a;_f_2_a;_f_3_a;_f_1_b;_f_2_b;");

  // The timed effect at 5 can happen at any time; the one at 0, the initial
  // value and the goal stay.
  const auto& til = relaxed->get_actions().at("_action_til_0");
  // The effect becomes an ordinary action without parameters or conditions, so the relaxed problem
  // may use it at once instead of waiting until 5.
  EXPECT_FALSE(til->is_process());
  EXPECT_TRUE(til->parameters().empty());
  EXPECT_EQ(std::vector<Node*>(til->get_expressions().begin(), til->get_expressions().end()),
            std::vector<Node*>{at_end(set(q))});
  // Vectors are compared, so the order of the remaining expressions counts too, and the effect at
  // 5 must be gone from them.
  EXPECT_EQ(
      std::vector<Node*>(relaxed->get_expressions().begin(), relaxed->get_expressions().end()),
      (std::vector<Node*>{at_zero, initial, goal}));
  // The makespan metric of the input is not carried over.
  EXPECT_TRUE(relaxed->get_metrics().empty());
  EXPECT_EQ(relaxer.get_problem(), input);

  // A second relaxer starts its own counter.
  TemporallyAwareRelaxer again(input);
  again.get_new_problem();
  EXPECT_EQ(again.get_new_action().at(a).front()->name(), "a0");
}

TEST_F(TemporallyAwareRelaxerTest, Refusals) {
  // A numeric fluent serves as a value that is not known when the timeline is laid out.
  auto n = mf().make_fluent("n", mf().make_integer_type(integer(0), integer(9)), {}, {});
  struct Case {
    const char* what;
    std::vector<Node*> expressions;
    const char* message;
  };
  // The second case has offsets from both ends, 1 after the start and 1 before the end. Their
  // order depends on the duration, so its bounds must be read, and n is no constant.
  const Case cases[] = {
      {"a time point the planner cannot place",
       {at(ef().make_plus(ref(n), integer_constant(1)), ref(p))},
       "InternalError: A time point is not an anchor of its action and a constant offset: "
       "(n + 1)"},
      {"a duration constraint it cannot read, with both kinds of offsets",
       {at(s(1), ref(p)), at(e(1), set(q)), ef().make_le(d(), ref(n))},
       "InternalError: (duration <= n)"},
  };
  for (const auto& c : cases) {
    auto a = action("a", {}, c.expressions);
    // Built outside the checked call on purpose: the error has to come from get_new_problem, not
    // from the constructor.
    TemporallyAwareRelaxer relaxer(problem_of({a}));
    EXPECT_EQ(error_text([&] { relaxer.get_new_problem(); }), c.message) << c.what;
  }
  // Read only when both kinds of offsets ask for the duration bounds.
  auto unread = action("a", {}, {at(s(1), ref(p)), ef().make_le(d(), ref(n))});
  // The same constraint with n is harmless here: with an offset from the start alone the order
  // does not depend on the duration.
  EXPECT_NE(TemporallyAwareRelaxer(problem_of({unread})).get_new_problem(), nullptr);

  // A fluent owned by a user type shows that the problem has not been flattened.
  auto owner = mf().make_user_type("Owner");
  owner->add_fluent(bool_fluent("member"));
  EXPECT_EQ(
      error_text([&] {
        TemporallyAwareRelaxer(mf().make_problem_instance({}, {}, {}, {}, {owner}, {}, {}, {}))
            .get_new_problem();
      }),
      "InternalError: This phase can be only applied to flattened models!");

  // The epsilon is read from the configuration as text, and this text is no number.
  env_->configuration.set_value("plan-epsilon", "a lot");
  EXPECT_THROW(TemporallyAwareRelaxer(problem_of({})).get_new_problem(), std::runtime_error);

  // The bad epsilon is still set, yet building a relaxer does not fail, since nothing is compiled
  // here.
  TemporallyAwareRelaxer relaxer(problem_of({}));
  auto plan = std::make_shared<TimeTriggeredPlan>(*env_);
  EXPECT_EQ(error_text([&] { relaxer.map_back(std::shared_ptr<Plan>(plan)); }),
            "InternalError: Map back not implemented!");
  // The refusal comes even with null arguments. Relaxed stages are not meant to be turned back
  // into steps of the input.
  EXPECT_EQ(error_text([&] { relaxer.map_back(nullptr, nullptr, {}); }),
            "InternalError: Map back not implemented!");
  EXPECT_EQ(error_text([&] { relaxer.map_forward(nullptr, nullptr, {}); }),
            "InternalError: Map forward not implemented!");
  EXPECT_EQ(error_text([&] { relaxer.map_forward(plan); }), "InternalError: Not supported!");
}

// The shared temporal benchmarks through the forward temporal planner's
// compilers, then relaxed: every action gets its stages and tokens, and the
// relaxed problem holds exactly the stages and the timed-effect actions.
class TemporallyAwareRelaxerSharedData : public TemporallyAwareRelaxerTest {};

TEST_F(TemporallyAwareRelaxerSharedData, SharedTemporalBenchmarksRelax) {
  const std::filesystem::path pddl = ruvex_test::shared_data("pddl");
  // Without the benchmark folder the test is skipped instead of failing.
  if (pddl.empty()) GTEST_SKIP() << ruvex_test::shared_data_missing("the IPC PDDL instances");
  // The order of the steps matters: flattening leads, as the uncertainty step and the relaxer both
  // refuse problems that are not flattened.
  const TransformationStep chain_table[] = {
      steps::kFlatten,     steps::kForall, steps::kFreeVarParams, steps::kTemporalUncertainty,
      steps::kGroundAll,   steps::kSets,   steps::kContains,      steps::kEmptyConditions,
      steps::kPartialOrder};
  // Counts the domains that were found, so that a test that checked nothing is reported as skipped
  // below and not as passed.
  int read = 0;
  for (const char* domain :
       {"crew-planning", "floor-tile", "match-cellar", "parking", "turn-and-open"}) {
    const std::string dir = (pddl / (std::string(domain) + "-temporal")).string() + "/";
    // In this loop d and q are the domain and instance files and hide the fixture's d() and q.
    std::ifstream d(dir + "domain.pddl");
    std::ifstream q(dir + "instance-1.pddl");
    // A domain with a missing file is passed over; the others are still checked.
    if (!d.is_open() || !q.is_open()) continue;
    ++read;
    TransformationChain chain(PddlParser(*env_).parse(std::vector<std::istream*>{&d, &q}));
    chain.apply(chain_table);
    // The relaxer gets the fully compiled problem, so its tables are keyed by the actions of
    // chain.problem() and not by those that were parsed.
    TemporallyAwareRelaxer relaxer(chain.problem());
    auto relaxed = relaxer.get_new_problem();
    std::size_t stages = 0;
    for (const auto& [name, action] : chain.problem()->get_actions()) {
      const auto& list = relaxer.get_new_action().at(action);
      const auto& tokens = relaxer.get_new_fluent().at(action);
      ASSERT_FALSE(list.empty()) << domain << " " << name;
      ASSERT_EQ(tokens.size(), list.size()) << domain << " " << name;
      // Token numbers start at 1 and list positions at 0, so token k belongs to list[k - 1].
      for (std::uint64_t k = 1; k <= list.size(); ++k) {
        EXPECT_TRUE(
            relaxed->get_fluents().count(ef().get_fluent_from_reference(tokens.at(k))->name()));
        // The stage in the table and the one in the relaxed problem must be the same object, as
        // callers use the table to find it there.
        EXPECT_EQ(relaxed->get_actions().at(list[k - 1]->name()), list[k - 1]);
      }
      stages += list.size();
    }
    std::size_t timed = 0;
    for (const auto& [name, action] : relaxed->get_actions())
      if (name.rfind("_action_til_", 0) == 0) ++timed;
    // The sum leaves no room for anything else: an original action left in the relaxed problem, or
    // two stages sharing a name, would change the count.
    EXPECT_EQ(relaxed->get_actions().size(), stages + timed) << domain;
  }
  if (read == 0) GTEST_SKIP() << ruvex_test::shared_data_missing("temporal instances under " + pddl.string());
}

}  // namespace
}  // namespace ruvex::model
