/*
 * Checks the simulator that offers temporal planning to a learning agent: how a search state
 * becomes a float vector, how steps, masks and rewards act on states, and how a learned model
 * serves as heuristic. A simulator built from problem text hands out an initial state, and each
 * successor comes from a step by index: the actions first, then the pending to-do lists. Options
 * live in the environment that test and simulator share, so a changed option reaches a simulator
 * that is already built. Heuristics are set up inside `initial_state()`, so the heuristic options
 * must be in place before that call.
 */
#include "planner/temporal/rl_simulator.hpp"

#include <cmath>
#include <set>

#include "planner/expressions/expression_factory.hpp"
#include "planner/model/expression_printer.hpp"
#include "planner/model/fluent.hpp"
#include "planner/temporal/rl_heuristic.hpp"
#include "tests/planner/temporal/rl_fixture.hpp"

namespace ruvex {
namespace {

using tp::ftp::RLSimulator;

using SharedState = std::shared_ptr<tp::ftp::SearchState>;

// The values 1 to 4 are assigned in the order the tuples are expected in the vector, so after
// division by 10, the top of the range, each entry shows which tuple landed there.
const char* kConstantProblem = R"(
fluent boolean done;
constant integer [0, 10] c(boolean b, integer [1, 2] i);
constant integer [0, 10] k := 5;
c(true, 1) := 1; c(false, 1) := 2; c(true, 2) := 3; c(false, 2) := 4;
action a() { duration := 1; [end] done := true; };
[start] done := false;
[end] done == true;
)";

// Constants are looked up by their printed text, so the tests print the node to get the key
// instead of spelling it by hand.
std::string rl_printed(const Node* n) {
  std::ostringstream out;
  out << print_expression(n);
  return out.str();
}

TEST_F(RLTest, SectionLengthsFollowTheSwitches) {
  auto sim = simulator(kOvenProblem, all_on());
  // Four ground fluents, three actions, goals for every fluent, the blocks
  // of the three actions: bake 1 + 1 effect, broken 1, heat 1 + 2 effects + 1
  // for its interval starting after the start.
  EXPECT_EQ(sim->fluents_number(), 4u);
  // One more than the three actions, since the masks also answer for index n, the first to-do
  // list.
  EXPECT_EQ(sim->actions_number(), 4u);
  EXPECT_EQ(sim->actions_number(), sim->is_applicable_number() + 1);
  EXPECT_EQ(sim->was_applied_number(), 3u);
  EXPECT_EQ(sim->will_be_applicable_number(), 3u);
  EXPECT_EQ(sim->goals_number(), 4u);
  EXPECT_EQ(sim->tn_vec_size(), 2u + 1u + 5u);
  // The terms follow the sections in vector order and sum to 31. The 0 is for constants, of which
  // the oven problem has none.
  EXPECT_EQ(sim->get_state_size(), 4u + 4 + 3 + 3 + 3 + 0 + 4 + 8 + 1 + 1);

  auto off = simulator(kOvenProblem, all_off());
  // With every switch off the vector is empty, which is a valid result and not an error.
  EXPECT_EQ(off->get_state_size(), 0u);
  EXPECT_TRUE(off->get_state_as_float_vec(*off->initial_state()).empty());

  // Only makespan and heuristic: the makespan first.
  Sections two = all_off();
  two.makespan = two.heuristic = true;
  auto s2 = simulator(kOvenProblem, two);
  auto st = s2->initial_state();
  // A fresh initial state has no heuristic value yet, so one is put in by hand. It comes back
  // unscaled, after a makespan of 0.
  st->set_f(7.5, 0);
  EXPECT_EQ(s2->get_state_as_float_vec(*st), (std::vector<float>{0.0f, 7.5f}));
}

TEST_F(RLTest, ValuesAreNormalisedToTheirTypesAndGoalsMarkTheirFluents) {
  Sections s = all_off();
  s.fluents = s.goals = true;
  auto sim = simulator(kOvenProblem, s);
  auto s0 = sim->initial_state();
  const auto v = sim->get_state_as_float_vec(*s0);
  ASSERT_EQ(v.size(), 8u);
  // One index serves both sections: a fluent's value is at its slot, and its goal is 4 places
  // later, 4 being the number of ground fluents.
  auto slot = [&](const std::string& name) { return sim->get_goal_index(name); };
  // holder is instance t3, number 2 of 4 instances.
  EXPECT_EQ(v[slot("holder")], 0.5f);
  // Integers are scaled by their range, so 3 of [0, 4] gives 3 / 4 = 0.75, while an instance is
  // divided by the number of instances: 2 / 4 = 0.5 for the third of four.
  EXPECT_EQ(v[slot("level")], 0.0f);
  EXPECT_EQ(v[slot("hot")], 0.0f);
  // Goals: level 3 of [0, 4], done true; no goal for hot and holder.
  EXPECT_EQ(v[4 + slot("level")], 0.75f);
  EXPECT_EQ(v[4 + slot("done")], 1.0f);
  // The -1 lies outside the 0 to 1 range of normalised values, so a missing goal cannot be
  // confused with a goal of false, which would be 0.
  EXPECT_EQ(v[4 + slot("hot")], -1.0f);
  EXPECT_EQ(v[4 + slot("holder")], -1.0f);
  EXPECT_EQ(error_text([&] { sim->get_goal_index("nope"); }),
            "InternalError: Found an unknown fluent: nope");
  Node* t3 = env_->expression_factory.make_instance_reference(
      sim->get_problem()->get_instances().at("t3"));
  // Instances are numbered from 0 in order of declaration, hence 2 for t3.
  EXPECT_EQ(env_->expression_factory.get_rational_constant(sim->instance(t3)), rational(2));
  EXPECT_EQ(
      error_text([&] { sim->instance(env_->expression_factory.make_boolean_constant(true)); }),
      "InternalError: Found an instance 'true' that has not been translated");
}

TEST_F(RLTest, ConstantTuplesRunTheFirstParameterFastest) {
  Sections s = all_off();
  s.constants = true;
  auto sim = simulator(kConstantProblem, s);
  // c first (name order): (true, 1), (false, 1), (true, 2), (false, 2); then k.
  EXPECT_EQ(sim->get_state_as_float_vec(*sim->initial_state()),
            (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f, 0.5f}));
  auto& ef = env_->expression_factory;
  auto c = sim->get_problem()->get_constants().at("c");
  Node* third = ef.make_constant_reference(
      c, {ef.make_boolean_constant(true), ef.make_integer_constant(integer(2))});
  // With true counted as 0 and false as 1, the index is the first parameter's number plus 2 times
  // the second's: c(true, 2) gives 0 + 2 * 1 = 2. The four tuples of c fill 0 to 3, so k follows
  // at 4.
  EXPECT_EQ(sim->get_constant_index(rl_printed(third)), 2u);
  EXPECT_EQ(sim->get_constant_index(rl_printed(
                ef.make_constant_reference(sim->get_problem()->get_constants().at("k")))),
            4u);
  EXPECT_EQ(error_text([&] { sim->get_constant_index("c(maybe)"); }),
            "InternalError: Found an unknown constant: c(maybe)");
}

TEST_F(RLTest, AFluentOverAnInfiniteDomainCannotBeCounted) {
  const char* text = R"(
fluent boolean f(integer i);
action a() { duration := 1; [end] f(1) := true; };
[start] f(1) := false;
)";
  // Although the problem mentions just f(1), the vector would need a slot for every integer. The
  // lambda covers both construction and the size query, so the test does not fix which of them
  // raises the error.
  EXPECT_EQ(error_text([&] { simulator(text, all_on())->get_state_size(); }),
            "InternalError: Infinite domain parameters not supported");
}

TEST_F(RLTest, ASecondStepOfOneStateAndIndexReturnsTheCachedSuccessor) {
  auto sim = simulator(kOvenProblem, all_on(), 100, 100);
  auto s0 = sim->initial_state();
  const std::size_t heat = action_index(*sim, "heat");
  SharedState a = sim->step(s0, heat, false);
  ASSERT_TRUE(a);
  // The evaluation flag is not part of the cache key: asking for an evaluated step returns the
  // very object that the unevaluated step made.
  EXPECT_EQ(sim->step(s0, heat, true), a);
  // An impossible step is cached as no state.
  const std::size_t bake = action_index(*sim, "bake");
  // bake needs the oven hot and it starts cold. A step that cannot be applied gives a null
  // pointer, not an exception, and the repeated call must agree.
  EXPECT_EQ(sim->step(s0, bake, false), nullptr);
  EXPECT_EQ(sim->step(s0, bake, false), nullptr);
  // Index n is the first to-do list; past the lists is an error.
  const std::size_t n = sim->simulator_actions().size();
  // With three actions and one pending list, 0 to 3 are valid and 4 is the first index past the
  // end. The upper bound moves with the number of lists in the state.
  EXPECT_EQ(error_text([&] { sim->step(s0, n + 1, false); }),
            "The step index " + std::to_string(n + 1) + " is out of range: it must be below " +
                std::to_string(n + 1) + " (" + std::to_string(n) + " actions, then 1 pending events)");
}

TEST_F(RLTest, TheLeastRecentlyUsedTransitionIsEvicted) {
  auto one = simulator(kOvenProblem, all_on(), 100, 1);
  auto s0 = one->initial_state();
  const std::size_t heat = action_index(*one, "heat");
  const std::size_t broken = action_index(*one, "broken");
  SharedState first = one->step(s0, heat, false);
  // The start of broken is impossible, yet its null result takes the single cache place and pushes
  // out heat's successor.
  one->step(s0, broken, false);
  SharedState third = one->step(s0, heat, false);
  ASSERT_TRUE(first && third);
  // `first` is still held here, so its address cannot have been reused and different pointers do
  // mean that the state was built anew.
  EXPECT_NE(first, third);
  // Capacity 0 keeps nothing.
  auto none = simulator(kOvenProblem, all_on(), 100, 0);
  auto z = none->initial_state();
  EXPECT_NE(none->step(z, heat, false), none->step(z, heat, false));
}

TEST_F(RLTest, MasksAnswerForActionsAndForTheListIndex) {
  auto sim = simulator(kOvenProblem, all_on());
  auto s0 = sim->initial_state();
  const std::size_t n = sim->simulator_actions().size();
  const std::size_t heat = action_index(*sim, "heat"), bake = action_index(*sim, "bake"),
                    broken = action_index(*sim, "broken");
  EXPECT_TRUE(sim->is_applicable(*s0, heat));
  EXPECT_FALSE(sim->is_applicable(*s0, bake));
  EXPECT_TRUE(sim->is_applicable(*s0, n));
  EXPECT_TRUE(sim->is_running(*s0, n));
  EXPECT_FALSE(sim->is_never_applicable(n));
  // This mask is about the action itself, not the present state: broken requires false at its
  // start, whereas bake is merely not applicable yet.
  EXPECT_TRUE(sim->is_never_applicable(broken));
  EXPECT_FALSE(sim->is_never_applicable(heat));
  SharedState h = sim->step(s0, heat, false);
  ASSERT_TRUE(h);
  // Once started, heat still has events waiting and so counts as running.
  EXPECT_TRUE(sim->is_running(*h, heat));
  EXPECT_FALSE(sim->is_running(*h, bake));
}

// Steps by the first index of `order` that gives a state, starting no
// action twice, checking the vector's length at every state, until done.
SharedState run_episode(RLSimulator& sim, SharedState s, std::size_t size,
                        const std::vector<std::size_t>& order) {
  const std::size_t n = sim.simulator_actions().size();
  std::set<std::size_t> started;
  // `done` also holds at the plan size limit, so callers must check `goal_eval()` themselves to
  // know that the goal was reached.
  while (!sim.done(*s)) {
    EXPECT_EQ(sim.get_state_as_float_vec(*s).size(), size);
    SharedState next;
    for (std::size_t i : order) {
      // The number of lists changes from state to state, and an index past them would make `step`
      // throw, so such entries of `order` are skipped.
      if (i >= n + s->todo().size() || started.count(i) != 0) continue;
      next = sim.step(s, i, false);
      if (!next) continue;
      // Just the actions are recorded. A list index has to stay usable, because its events are
      // applied one per step.
      if (i < n) started.insert(i);
      break;
    }
    // In a dead end the last state reached is returned. There is no backtracking, so the outcome
    // depends on `order`.
    if (!next) break;
    s = next;
  }
  return s;
}

TEST_F(RLTest, AnEpisodeReachesTheGoalWithVectorsOfTheStateSize) {
  auto sim = simulator(kOvenProblem, all_on());
  const std::size_t n = sim->simulator_actions().size();
  const std::size_t heat = action_index(*sim, "heat"), bake = action_index(*sim, "bake");
  // The later lists come before the actions, so events already pending are applied before another
  // action starts; the first list, n, is tried last.
  SharedState end =
      run_episode(*sim, sim->initial_state(), sim->get_state_size(), {n + 1, n + 2, heat, bake, n});
  ASSERT_TRUE(end->goal_eval());
  EXPECT_TRUE(sim->done(*end));
  // `run_episode` checks the vectors of the states it steps from, which leaves out the final one.
  EXPECT_EQ(sim->get_state_as_float_vec(*end).size(), sim->get_state_size());
  // Every action was applied on the way; the makespan is positive.
  const auto v = sim->get_state_as_float_vec(*end);
  // The was-applied section starts at 11, after the first three sections of 4, 4 and 3 entries.
  const std::size_t was = 4 + 4 + 3;
  EXPECT_EQ(v[was + heat], 1.0f);
  EXPECT_EQ(v[was + bake], 1.0f);
  // The makespan is the last entry but one, with the heuristic after it.
  EXPECT_GT(v[v.size() - 2], 0.0f);
}

TEST_F(RLTest, TheTemporalNetworkSectionTimesEventsFromTheirWindow) {
  Sections s = all_off();
  s.tn = true;
  auto sim = simulator(kOvenProblem, s);
  const std::size_t heat = action_index(*sim, "heat");
  auto s0 = sim->initial_state();
  EXPECT_EQ(sim->tn_representation(*s0), std::vector<float>(8, 0.0f));
  SharedState h = sim->step(s0, heat, false);
  ASSERT_TRUE(h);
  // The newest event is the start itself: nothing before it is walked.
  EXPECT_EQ(sim->tn_representation(*h), std::vector<float>(8, 0.0f));
  // Two more events of heat: its effect at the start, then the opening of
  // its condition one unit later. The start and the effect at the start lie
  // at the window's start: slot 0 of heat's block (after bake's 2 and
  // broken's 1) and the effect's own position, 2 (the effect at the end,
  // printed first, is number 1).
  SharedState h3 = sim->step(sim->step(h, heat, false), heat, false);
  ASSERT_TRUE(h3);
  const auto v = sim->tn_representation(*h3);
  std::vector<float> expected(8, 0.0f);
  // Heat's block begins at 2 + 1 = 3, and its effect at the start sits at 3 + 2 = 5. The opening
  // of the condition is now the newest event and leaves no mark.
  expected[3] = expected[5] = 1.0f;
  EXPECT_EQ(v, expected);
}

TEST_F(RLTest, RewardModesCountGoalsOnceOnChangeOrAlways) {
  auto sim = simulator(kOvenProblem, all_on());
  const std::size_t heat = action_index(*sim, "heat");
  // A state whose level goal holds: heat run to its end.
  auto& ef = env_->expression_factory;
  const std::size_t level_slot = sim->get_interpretation().at(
      ef.make_fluent_reference(sim->get_problem()->get_fluents().at("level")));
  SharedState s = sim->initial_state();
  SharedState level = s;
  // Stepping by the index of a running action applies its next event, so repeating heat's index
  // carries it to its end. A failed step ends the loop with null, which the assertion below
  // catches.
  while (level && ef.get_integer_constant(level->value(level_slot)) != integer(3))
    level = sim->step(level, heat, false);
  ASSERT_TRUE(level);
  // The job must still be open: a goal state pays 1 in every mode tested and would hide the share
  // for the level.
  ASSERT_FALSE(level->goal_eval());
  auto& options = env_->configuration;
  const double share = 0.5 * 0.00001;  // one of two goal equalities
  struct Case {
    std::int64_t mode;
    double first, again;
  };
  // Each row gives the pay for reaching the level, then for staying there. Mode 1 pays once until
  // a reset, mode 2 when the equality becomes true, mode 3 whenever it holds; modes 0 and 4 pay
  // nothing.
  for (const Case& c :
       std::vector<Case>{{0, 0, 0}, {1, share, 0}, {2, share, 0}, {3, share, share}, {4, 0, 0}}) {
    options.set_value("subgoals-reward", c.mode);
    sim->reset();
    EXPECT_DOUBLE_EQ(sim->reward(*s, *level), c.first) << c.mode;
    // The goal held already: once per episode in mode 1, not new in mode 2.
    EXPECT_DOUBLE_EQ(sim->reward(*level, *level), c.again) << c.mode;
  }
  options.set_value("subgoals-reward", std::int64_t{1});
  sim->reset();
  EXPECT_DOUBLE_EQ(sim->reward(*s, *level), share);
  // The same change from not held to held pays nothing the second time, unlike in mode 2;
  // `reset()` makes it count again.
  EXPECT_DOUBLE_EQ(sim->reward(*s, *level), 0.0);
  sim->reset();
  EXPECT_DOUBLE_EQ(sim->reward(*s, *level), share);
}

TEST_F(RLTest, AGoalStatePaysOneAndNoGoalEqualitiesPayNothing) {
  auto sim = simulator(kOvenProblem, all_on());
  const std::size_t n = sim->simulator_actions().size();
  SharedState end =
      run_episode(*sim, sim->initial_state(), sim->get_state_size(),
                  {n + 1, n + 2, action_index(*sim, "heat"), action_index(*sim, "bake"), n});
  ASSERT_TRUE(end->goal_eval());
  for (std::int64_t mode : {0, 1, 2, 3, 4}) {
    env_->configuration.set_value("subgoals-reward", mode);
    // The full reward needs no change between the two states and does not depend on the mode.
    EXPECT_EQ(sim->reward(*end, *end), 1.0);
  }
  const char* no_goal = R"(
fluent boolean p;
action a() { duration := 1; [end] p := true; };
[start] p := false;
[end] p;
)";
  auto plain = simulator(no_goal, all_on());
  auto z = plain->initial_state();
  SharedState a = plain->step(z, 0, false);
  ASSERT_TRUE(a);
  env_->configuration.set_value("subgoals-reward", std::int64_t{3});
  // The goal is the bare condition p, not an equality, so there is nothing to take a share of.
  // Dividing by a count of zero would give a NaN, which fails this comparison.
  EXPECT_EQ(plain->reward(*z, *a), 0.0);
}

TEST_F(RLTest, AnEpisodeEndsAtTheMaximalPlanSize) {
  for (auto [limit, steps, done] : std::vector<std::tuple<std::uint64_t, int, bool>>{
           {0, 0, true}, {3, 2, false}, {3, 3, true}}) {
    auto sim = simulator(kOvenProblem, all_on(), limit);
    SharedState s = sim->initial_state();
    const std::size_t heat = action_index(*sim, "heat");
    // The limit counts applied events, not actions: these steps all belong to one run of heat. A
    // limit of 0 is reached before any step.
    for (int i = 0; i < steps; ++i) s = sim->step(s, heat, false);
    ASSERT_TRUE(s);
    EXPECT_EQ(sim->done(*s), done) << limit << " " << steps;
  }
  // A size of -1 through the C interface is the largest count: never reached.
  auto sim = simulator(kOvenProblem, all_on(), static_cast<std::uint64_t>(-1));
  EXPECT_FALSE(sim->done(*sim->initial_state()));
}

TEST_F(RLTest, TheLearnedHeuristicServesTheSimulator) {
  ModelFiles files;
  Sections s = all_off();
  s.fluents = true;  // four values; holder (0.5) is the first one
  auto sim = simulator(kOvenProblem, s, 40);
  ASSERT_EQ(sim->get_state_size(), 4u);
  auto& options = env_->configuration;
  // Value mode: 2 - p; the model reads the first entry with weight 1.
  const std::string model = files.linear("value.json", 4, 1.0, 0.0);
  options.set_value("rlftp-model", model);
  // When both names are listed, rlvalue wins in either order and a single heuristic is built.
  for (const auto& names : std::vector<std::vector<std::string>>{
           {"rlvalue"}, {"rldistance", "rlvalue"}, {"rlvalue", "rldistance"}}) {
    options.set_value("ftp-heuristic", names);
    SharedState s0 = sim->initial_state();
    ASSERT_EQ(sim->get_heuristics().size(), 1u);
    auto* h = dynamic_cast<tp::RLHeuristic*>(sim->get_heuristics()[0].get());
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(h->value_mode());
    EXPECT_EQ(h->weight(), 1.0);
    const float first = sim->get_state_as_float_vec(*s0)[0];
    // With weights 1, 0, 0, 0 and no bias the model returns the first entry, so the initial state
    // gets 2 - 0.5 = 1.5.
    EXPECT_DOUBLE_EQ((*h)(*s0), 2.0 - first);
  }
  // Evaluated steps carry the value.
  options.set_value("ftp-heuristic", std::vector<std::string>{"rlvalue"});
  SharedState s0 = sim->initial_state();
  SharedState next = sim->step(s0, action_index(*sim, "heat"), true);
  ASSERT_TRUE(next);
  EXPECT_DOUBLE_EQ(sim->heuristic_value(*next), 2.0 - sim->get_state_as_float_vec(*next)[0]);
  // No model, or no learned name: no learned heuristic.
  options.set_value("rlftp-model", std::string());
  // The returned state is not needed; the call is made to set the heuristics up again from the
  // changed options.
  sim->initial_state();
  EXPECT_TRUE(sim->get_heuristics().empty());
  options.set_value("rlftp-model", model);
  options.set_value("ftp-heuristic", std::vector<std::string>{"rldistance"});
  sim->initial_state();
  ASSERT_EQ(sim->get_heuristics().size(), 1u);
  EXPECT_FALSE(static_cast<tp::RLHeuristic&>(*sim->get_heuristics()[0]).value_mode());
  // The model's load reports on standard output.
  testing::internal::CaptureStdout();
  // The options are the same as at the previous call, yet the report appears again, so the model
  // file is read at this set-up too.
  sim->initial_state();
  const std::string said = testing::internal::GetCapturedStdout();
  // Searching backwards from position 0 can match just at the start, which makes this a prefix
  // test.
  EXPECT_EQ(said.rfind("Reading model file " + model + " ... done.\n", 0), 0u) << said;
  EXPECT_NE(said.find("\nModel " + model + " loaded: 4 inputs, 1 dense layers"), std::string::npos)
      << said;
}

TEST_F(RLTest, DistanceModeTurnsADiscountedValueIntoSteps) {
  const double m = 1200, g = 0.9;
  using tp::RLHeuristic;
  EXPECT_EQ(RLHeuristic::value_of(0.25f, true, g, m), 1.75);
  EXPECT_EQ(RLHeuristic::value_of(0.0f, false, g, m), m);
  EXPECT_EQ(RLHeuristic::value_of(1.5f, false, g, m), 0.0);
  EXPECT_EQ(RLHeuristic::value_of(1.0f, false, g, m), 0.0);
  // In distance mode a value p is read as g to the power d, so d = log(p) / log(g). The tolerance
  // absorbs the rounding to float.
  EXPECT_NEAR(RLHeuristic::value_of(static_cast<float>(std::pow(g, 5)), false, g, m), 5.0, 1e-5);
  // log(1e-30) / log(0.99) is about 6873 and is cut to 1200. With a factor of 0.9 it would be
  // about 656 and the cap would not be tested.
  EXPECT_EQ(RLHeuristic::value_of(1e-30f, false, 0.99, m), m);
  EXPECT_EQ(RLHeuristic::value_of(-3.0f, false, g, m), 2 * m);
  // Negative values count back from 2 * m: 0.5 is about 6.58 steps, giving about 2393.42. So they
  // rank behind every non-negative value, and -1 or less is worst at 2 * m.
  EXPECT_DOUBLE_EQ(RLHeuristic::value_of(-0.5f, false, g, m),
                   2 * m - std::min(std::log(0.5) / std::log(g), m));
}

TEST_F(RLTest, AModelThatCannotServeFailsTheSetUpAndTheSimulatorStaysUsable) {
  ModelFiles files;
  Sections s = all_off();
  s.fluents = true;
  auto sim = simulator(kOvenProblem, s);
  auto& options = env_->configuration;
  options.set_value("ftp-heuristic", std::vector<std::string>{"rldistance"});
  const std::string wide = files.linear("wide.json", 5, 1.0, 0.0);
  const std::string ok = files.linear("ok.json", 4, 1.0, 0.0);
  // The path extends that of a file just written in the fixture's own folder, so nothing exists
  // under it.
  const std::string missing = files.write("x", "") + ".missing";
  struct Case {
    std::string model;
    double gamma;
    std::string error;
  };
  // The first two cases use a valid gamma so that the model is the sole cause of the error. The
  // last two use a fitting model with the excluded end points, where the logarithm of gamma is 0
  // or infinite.
  const std::vector<Case> cases = {
      {missing, 0.99, "ModelFileError: " + missing + ": cannot be opened"},
      {wide, 0.99, "ModelFileError: " + wide + ": the input has 5 values, the simulator's state 4"},
      {ok, 1.0,
       "ModelFileError: " + ok +
           ": distance mode needs \"rlftp-gamma\" strictly between 0 and 1, not 1"},
      {ok, 0.0,
       "ModelFileError: " + ok +
           ": distance mode needs \"rlftp-gamma\" strictly between 0 and 1, not 0"},
  };
  for (const Case& c : cases) {
    options.set_value("rlftp-model", c.model);
    options.set_value("rlftp-gamma", c.gamma);
    EXPECT_EQ(error_text([&] { sim->initial_state(); }), c.error);
  }
  options.set_value("rlftp-gamma", 0.5);
  options.set_value("rlftp-model", ok);
  // The same simulator is used after four failed set-ups, so a failure must not leave it in a
  // state that blocks the next one.
  EXPECT_TRUE(sim->initial_state());
  EXPECT_EQ(sim->get_heuristics().size(), 1u);
}

}  // namespace
}  // namespace ruvex
