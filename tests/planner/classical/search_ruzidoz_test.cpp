// The RUzidoz and IW planners on generated and hand-made classical problems.
// Every plan a test gets is replayed against its problem.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "planner/foundation/environment.hpp"
#include "planner/foundation/log.hpp"
#include "planner/classical/iw_planner.hpp"
#include "planner/classical/ruzidoz_planner.hpp"
#include "planner/compilers/free_var_params_compiler.hpp"
#include "planner/foundation/errors.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/expression_printer.hpp"
#include "planner/languages/anml_reader.hpp"
#include "planner/plans/pot_plan.hpp"
#include "relaxed_plan_reference.hpp"
#include "search_problems.hpp"
#include "search_replay.hpp"

namespace ruvex {
namespace {

using ProblemPtr = std::shared_ptr<model::ProblemInstanceImpl>;

// Captures the planner log at a level for the life of the object.
class LogCapture {
 public:
  explicit LogCapture(LogLevel level)
      : old_level_(Log::reporting_level_), old_stream_(Log::stream_) {
    Log::reporting_level_ = static_cast<int>(level);
    Log::stream_ = &out_;
  }
  ~LogCapture() {
    Log::reporting_level_ = old_level_;
    Log::stream_ = old_stream_;
  }
  std::string text() const { return out_.str(); }
  std::size_t count(const std::string& what) const {
    std::size_t n = 0;
    const std::string s = out_.str();
    for (auto p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
    return n;
  }

 private:
  int old_level_;
  std::ostream* old_stream_;
  std::ostringstream out_;
};

class RUzidozTest : public ::testing::Test {
 protected:
  Environment env;

  std::shared_ptr<POTPlan> solve(const ProblemPtr& problem, const std::string& heuristic,
                                 bool serialise = false, std::uint64_t width = 0) {
    env.configuration.set_value("ruzidoz-heuristic", heuristic);
    env.configuration.set_value("ruzidoz-goals-serialization", serialise);
    ruzidoz::RUzidozPlanner planner(env, problem, width, {});
    return std::dynamic_pointer_cast<POTPlan>(planner.solve());
  }

  template <typename F>
  static std::string error_text(F&& f) {
    try {
      f();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "(no error)";
  }
};

// The length of a shortest walk from corner to corner, by breadth-first search.
std::size_t grid_distance(int n, const std::set<std::pair<int, int>>& walls) {
  std::map<std::pair<int, int>, std::size_t> dist{{{0, 0}, 0}};
  std::vector<std::pair<int, int>> queue{{0, 0}};
  for (std::size_t q = 0; q < queue.size(); ++q) {
    auto [x, y] = queue[q];
    for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
      std::pair<int, int> next{x + dx, y + dy};
      if (next.first < 0 || next.second < 0 || next.first >= n || next.second >= n) continue;
      if (walls.count(next) != 0 || dist.count(next) != 0) continue;
      dist[next] = dist[{x, y}] + 1;
      queue.push_back(next);
    }
  }
  return dist.at({n - 1, n - 1});
}

TEST_F(RUzidozTest, BlindSearchFindsShortestPlans) {
  // The last wall set is a snake that forces a long detour.
  const std::vector<std::pair<int, std::set<std::pair<int, int>>>> cases = {
      {2, {}},
      {4, {{1, 0}, {1, 1}, {1, 2}}},
      {5, {{1, 0}, {1, 1}, {1, 2}, {1, 3}, {3, 1}, {3, 2}, {3, 3}, {3, 4}}}};
  for (const auto& [n, walls] : cases) {
    auto problem = test::grid_problem(env, n, walls);
    auto plan = solve(problem, "blind");
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->size(), grid_distance(n, walls)) << n;
    EXPECT_EQ(test::check_plan(env, problem, plan), "");
  }
  EXPECT_EQ(grid_distance(5, cases[2].second), 16u);
}

TEST_F(RUzidozTest, EveryHeuristicGivesValidPlans) {
  std::vector<ProblemPtr> problems = {
      test::grid_problem(env, 3), test::grid_problem(env, 4, {{1, 1}, {2, 1}, {1, 3}}),
      test::logistics_problem(env, 3, 1, 2), test::logistics_problem(env, 4, 2, 3)};
  for (const char* heuristic : {"blind", "hadd", "hff", "hmax", "hlandmarks"})
    for (bool serialise : {false, true})
      for (std::size_t i = 0; i < problems.size(); ++i) {
        auto plan = solve(problems[i], heuristic, serialise);
        ASSERT_TRUE(plan) << heuristic << " " << serialise << " " << i;
        EXPECT_EQ(test::check_plan(env, problems[i], plan), "")
            << heuristic << " " << serialise << " " << i;
      }
}

// Each step of a plan carries the state it reaches as its post-condition,
// read back from the search's stored states: replayed in the plan's own
// order (the order of the path the search found), the post-condition of
// every step holds in the state the replay reaches there.
TEST_F(RUzidozTest, StepsCarryTheStatesTheyReach) {
  std::vector<ProblemPtr> problems = {test::grid_problem(env, 4, {{1, 1}, {2, 1}}),
                                      test::logistics_problem(env, 4, 2, 3),
                                      test::roads_problem(env, 4)};
  for (const char* heuristic : {"blind", "hff"})
    for (std::size_t i = 0; i < problems.size(); ++i) {
      auto plan = solve(problems[i], heuristic);
      ASSERT_TRUE(plan) << heuristic << " " << i;
      std::vector<POTPlan::StepPtr> order(plan->get_steps().begin(), plan->get_steps().end());
      ASSERT_GT(order.size(), 2u) << heuristic << " " << i;
      const std::string failure = test::replay_order(
          env, *problems[i], order,
          [&](const POTStep& step, ExpressionEvaluatorFromMap& reached) -> std::string {
            if (step.post_condition == nullptr) return "no post-condition";
            Node* v = reached(step.post_condition);
            const model::ExpressionFactory& ef = env.expression_factory;
            if (ef.is_boolean_constant(v) && ef.get_boolean_constant(v)) return "";
            std::ostringstream out;
            out << "step " << step.id << " carries " << print_expression(step.post_condition);
            return out.str();
          });
      EXPECT_EQ(failure, "") << heuristic << " " << i;
    }
}

TEST_F(RUzidozTest, UnsolvableProblemHasNoPlan) {
  auto problem = test::unsolvable_problem(env, 4);
  for (const char* heuristic : {"blind", "hadd", "hff", "hmax", "hlandmarks"})
    EXPECT_FALSE(solve(problem, heuristic)) << heuristic;
}

TEST_F(RUzidozTest, RefusalsHaveTheirTexts) {
  EXPECT_EQ(error_text([&] { solve(test::grid_problem(env, 2), "nope"); }),
            "InternalError: Heuristic not implemented!");

  // An initial value timed after the start is a timed initial literal.
  test::ProblemBuilder b(env);
  auto p = b.fluent("p", b.mf_.make_boolean_type());
  b.init(b.ref(p), b.boolean(false));
  b.goal(b.ref(p));
  auto& ef = env.expression_factory;
  auto til =
      ef.make_temporal_expression(ef.make_point_interval(ef.make_integer_constant(integer(5))),
                                  ef.make_assign(b.ref(p), b.boolean(true)));
  auto problem = b.build();
  problem->add_expression(til);
  EXPECT_EQ(error_text([&] { solve(problem, "blind"); }),
            "InternalError: Search planner does not support TILs!");

  // A fluent given two initial values, among others, is named; the other
  // fluents' slots stay within the state whatever order the values come in.
  for (const bool first : {false, true}) {
    SCOPED_TRACE(first);
    test::ProblemBuilder d(env);
    auto a = d.fluent("a", d.mf_.make_boolean_type());
    auto twice = d.fluent("twice", d.mf_.make_boolean_type());
    auto z = d.fluent("z", d.mf_.make_boolean_type());
    d.init(d.ref(twice), d.boolean(first));
    d.init(d.ref(a), d.boolean(true));
    d.init(d.ref(z), d.boolean(false));
    d.init(d.ref(twice), d.boolean(!first));
    d.goal(d.ref(z));
    auto doubled = d.build();
    for (const char* heuristic : {"blind", "hadd", "hmax", "hlandmarks"})
      EXPECT_EQ(error_text([&] { solve(doubled, heuristic); }),
                "InternalError: Found a double-initialization of fluent: twice")
          << heuristic;
  }

  // A user type with a member of its own makes the problem non-flat.
  test::ProblemBuilder c(env);
  auto robot = c.user_type("robot");
  robot->add_fluent(c.mf_.make_fluent("charged", c.mf_.make_boolean_type(), {"robot"}, {}));
  c.instance("r1", robot);
  auto nonflat = c.build();
  EXPECT_EQ(error_text([&] {
              ruzidoz::RUzidozPlanner planner(
                  env, nonflat, 0, [](const SearchState*, const Interpretation&) { return 0.0; });
            }),
            "InternalError: Custom heuristic is not supported in non-flat problems!");
}

TEST_F(RUzidozTest, InitialGoalStateGivesEmptyPlan) {
  test::ProblemBuilder b(env);
  auto p = b.fluent("p", b.mf_.make_boolean_type());
  b.init(b.ref(p), b.boolean(true));
  b.goal(b.ref(p));
  b.action("noop", {}, {{b.ref(p), b.boolean(false)}});
  auto plan = solve(b.build(), "hmax");
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->size(), 0u);
}

// A successor whose value leaves its fluent's bounds, or whose effect reads a
// fluent with an argument out of bounds, is dropped; the search goes on.
// A counter with out-of-bounds successors: every action but "finish" needs
// the evaluator, and "finish" only applies at counter 2.
ProblemPtr counter_problem(Environment& env) {
  test::ProblemBuilder b(env);
  auto& ef = env.expression_factory;
  auto counter = b.fluent("counter", b.mf_.make_integer_type(integer(0), integer(2)));
  auto index = b.param("i", b.mf_.make_integer_type(integer(0), integer(1)));
  auto mark = b.fluent("mark", b.mf_.make_boolean_type(), {index});
  auto done = b.fluent("done", b.mf_.make_boolean_type());
  Node* one = ef.make_integer_constant(integer(1));
  Node* two = ef.make_integer_constant(integer(2));
  // Counts up; at 2 the next value 3 is out of bounds.
  b.action("up", {}, {{b.ref(counter), ef.make_plus(b.ref(counter), one)}});
  // Reads mark(counter), which is out of bounds when counter is 2.
  b.action("peek", {}, {{b.ref(done), b.ref(mark, {b.ref(counter)})}});
  b.action("finish", {ef.make_equals(b.ref(counter), two)}, {{b.ref(done), b.boolean(true)}});
  b.init(b.ref(counter), ef.make_integer_constant(integer(0)));
  b.init(b.ref(mark, {ef.make_integer_constant(integer(0))}), b.boolean(false));
  b.init(b.ref(mark, {one}), b.boolean(false));
  b.init(b.ref(done), b.boolean(false));
  b.goal(b.ref(done));
  return b.build();
}

// Two counters the evaluator counts up, side by side in one state, and a
// goal reached once both stand at 2 (and a flag is set) in some order.
ProblemPtr two_counters_problem(Environment& env) {
  test::ProblemBuilder b(env);
  auto& ef = env.expression_factory;
  auto range = b.mf_.make_integer_type(integer(0), integer(2));
  auto a = b.fluent("a", range);
  auto c = b.fluent("c", range);
  auto flag = b.fluent("flag", b.mf_.make_boolean_type());
  auto done = b.fluent("done", b.mf_.make_boolean_type());
  Node* one = ef.make_integer_constant(integer(1));
  Node* two = ef.make_integer_constant(integer(2));
  b.action("up_a", {}, {{b.ref(a), ef.make_plus(b.ref(a), one)}});
  b.action("up_c", {}, {{b.ref(c), ef.make_plus(b.ref(c), one)}});
  b.action("raise", {}, {{b.ref(flag), b.boolean(true)}});
  Node* both = ef.make_and(ef.make_equals(b.ref(a), two), ef.make_equals(b.ref(c), two));
  b.action("finish", {ef.make_and(both, b.ref(flag))}, {{b.ref(done), b.boolean(true)}});
  b.init(b.ref(a), ef.make_integer_constant(integer(0)));
  b.init(b.ref(c), ef.make_integer_constant(integer(0)));
  b.init(b.ref(flag), b.boolean(false));
  b.init(b.ref(done), b.boolean(false));
  b.goal(b.ref(done));
  return b.build();
}

TEST_F(RUzidozTest, OutOfBoundsSuccessorsAreDropped) {
  auto problem = counter_problem(env);
  auto plan = solve(problem, "blind");
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->size(), 3u);
  EXPECT_EQ(test::check_plan(env, problem, plan), "");
}

// The predecessors of the plan's step for `action`, by action name.
std::set<std::string> predecessors_of(const POTPlan& plan, const std::string& action) {
  std::set<std::string> names;
  for (const auto& step : plan.get_steps())
    if (step->action->name() == action)
      for (const auto& pred : plan.get_predecessors(step)) names.insert(pred->action->name());
  return names;
}

TEST_F(RUzidozTest, PrecedencesFollowReadsAndWrites) {
  // a sets p, b sets q, c needs p and sets r; the goal asks q and r.
  test::ProblemBuilder b(env);
  auto p = b.fluent("p", b.mf_.make_boolean_type());
  auto q = b.fluent("q", b.mf_.make_boolean_type());
  auto r = b.fluent("r", b.mf_.make_boolean_type());
  for (const auto& f : {p, q, r}) b.init(b.ref(f), b.boolean(false));
  b.action("a", {}, {{b.ref(p), b.boolean(true)}});
  b.action("b", {}, {{b.ref(q), b.boolean(true)}});
  b.action("c", {b.ref(p)}, {{b.ref(r), b.boolean(true)}});
  b.goal(env.expression_factory.make_and(b.ref(q), b.ref(r)));
  auto problem = b.build();
  auto plan = solve(problem, "blind");
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->size(), 3u);
  EXPECT_EQ(test::check_plan(env, problem, plan), "");
  EXPECT_EQ(predecessors_of(*plan, "c"), std::set<std::string>{"a"});
  EXPECT_TRUE(predecessors_of(*plan, "a").empty());
  EXPECT_TRUE(predecessors_of(*plan, "b").empty());
}

// Two trucks are references of one fluent: a truck that drives away must
// follow every earlier step that read where it stood, even when the other
// truck's drive came in between.
TEST_F(RUzidozTest, WritersFollowEarlierReadersOfTheirReference) {
  for (const char* heuristic : {"blind", "hlandmarks", "hff"}) {
    auto problem = test::logistics_problem(env, 4, 2, 3);
    auto plan = solve(problem, heuristic);
    ASSERT_TRUE(plan) << heuristic;
    EXPECT_EQ(test::check_plan(env, problem, plan), "") << heuristic;
  }
}

TEST_F(RUzidozTest, BlindProgressLinesNeverDivideByZero) {
  auto problem = test::grid_problem(env, 34);
  LogCapture log(LogLevel::INFO);
  auto plan = solve(problem, "blind");
  ASSERT_TRUE(plan);
  EXPECT_GE(log.count("Current depth: "), 1u);
  EXPECT_EQ(log.count("inf"), 0u) << log.text();
  EXPECT_EQ(log.count("nan"), 0u) << log.text();
  EXPECT_EQ(log.count("Final depth: "), 1u);
  EXPECT_EQ(log.count("Initial H=0"), 1u);
}

TEST_F(RUzidozTest, WidthOneKeepsOnlyNovelSuccessors) {
  // On a grid every cell is a new value of the single fluent: width 1 finds
  // the corner; on the unsolvable problem it gives up without error.
  auto grid = test::grid_problem(env, 4);
  auto plan = solve(grid, "blind", false, 1);
  ASSERT_TRUE(plan);
  EXPECT_EQ(test::check_plan(env, grid, plan), "");
  EXPECT_FALSE(solve(test::unsolvable_problem(env, 3), "blind", false, 1));
}

TEST_F(RUzidozTest, IWLogsItsWidthsAndReturnsNoPlanWhenUnsolvable) {
  env.configuration.set_value("ruzidoz-heuristic", std::string("blind"));
  {
    LogCapture log(LogLevel::INFO);
    iw::IWPlanner planner(env, test::unsolvable_problem(env, 3));
    EXPECT_FALSE(planner.solve());
    EXPECT_EQ(log.count("Start IW("), 3u);
    for (const char* line : {"Start IW(1)", "Start IW(2)", "Start IW(3)"})
      EXPECT_EQ(log.count(line), 1u) << line;
  }
  {
    LogCapture log(LogLevel::INFO);
    auto grid = test::grid_problem(env, 3);
    iw::IWPlanner planner(env, grid);
    auto plan = std::dynamic_pointer_cast<POTPlan>(planner.solve());
    ASSERT_TRUE(plan);
    EXPECT_EQ(test::check_plan(env, grid, plan), "");
    EXPECT_EQ(log.count("Start IW("), 1u);
  }
  {
    // Without ground fluents nothing is searched.
    LogCapture log(LogLevel::INFO);
    test::ProblemBuilder b(env);
    iw::IWPlanner planner(env, b.build());
    EXPECT_FALSE(planner.solve());
    EXPECT_EQ(log.count("Start IW("), 0u);
  }
}

TEST_F(RUzidozTest, IWAppliesTheBestFirstChainOnceForAllWidths) {
  env.configuration.set_value("ruzidoz-heuristic", std::string("blind"));
  auto free_var_steps = [](const Planner& planner) {
    std::size_t n = 0;
    for (const auto& t : planner.get_transformers())
      if (std::dynamic_pointer_cast<model::FreeVarParamsCompiler>(t)) ++n;
    return n;
  };
  iw::IWPlanner three_widths(env, test::unsolvable_problem(env, 3));
  EXPECT_EQ(free_var_steps(three_widths), 0u);
  EXPECT_FALSE(three_widths.solve());
  EXPECT_EQ(free_var_steps(three_widths), 1u);
  // Without ground fluents no width runs, and the chain stays as built.
  test::ProblemBuilder b(env);
  iw::IWPlanner none(env, b.build());
  EXPECT_FALSE(none.solve());
  EXPECT_EQ(free_var_steps(none), 0u);
}

// The search hands hadd, hff, hmax and hlandmarks its states as it stores
// them (value ids); the same heuristic object evaluating the full states, as
// a custom heuristic, must lead the same search: the same log (initial
// value, progress lines, expansions) and the same plan. Families with static slots
// (roads), dead ends (unsolvable) and instance-valued slots (logistics);
// none loses actions to the relevance pruning, which a custom heuristic
// does not do.
TEST_F(RUzidozTest, StoredStatesAreEvaluatedAsFullOnes) {
  const std::vector<ProblemPtr> problems = {
      test::grid_problem(env, 5, {{1, 1}, {2, 1}, {1, 3}}), test::logistics_problem(env, 4, 2, 3),
      test::logistics_problem(env, 4, 1, 3, true), test::roads_problem(env, 4),
      test::unsolvable_problem(env, 3),
      // An action the evaluator applies (its condition is a disjunction); the
      // additive heuristics drop it (and the moves it opens) as unreachable,
      // so only the others keep it.
      test::roads_problem(env, 4, true)};
  for (const char* heuristic : {"hadd", "hff", "hmax", "hlandmarks"})
    for (std::size_t i = 0; i < problems.size(); ++i) {
      const std::string name = heuristic;
      if (i + 1 == problems.size() && (name == "hadd" || name == "hff")) continue;
      env.configuration.set_value("ruzidoz-heuristic", std::string(heuristic));
      // The log without its clock: two runs may fall on either side of a
      // second.
      auto run = [&](ruzidoz::RUzidozPlanner& planner) {
        LogCapture log(LogLevel::DEBUG);
        std::ostringstream text;
        if (auto plan = planner.solve()) plan->print(text);
        static const std::regex clock(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )");
        return std::regex_replace(log.text(), clock, "") + text.str();
      };
      ruzidoz::RUzidozPlanner stored(env, problems[i], 0, {});
      const std::string want = run(stored);
      const std::shared_ptr<Heuristic> h = stored.get_heuristic();
      ruzidoz::RUzidozPlanner full(
          env, problems[i], 0,
          [&](const SearchState* s, const Interpretation&) { return (*h)(*s); });
      ASSERT_EQ(full.get_actions().size(), stored.get_actions().size()) << heuristic << " " << i;
      EXPECT_EQ(run(full), want) << heuristic << " " << i;
      EXPECT_NE(want.find("Explored"), std::string::npos);
    }
}

// A blind search reads stored states only (value nodes just for the actions
// the evaluator applies); a caller's heuristic of 0 orders states the same
// way but has the search keep full states. Both give the same log and plan,
// with actions the evaluator applies among the successors.
TEST_F(RUzidozTest, StoredStatesSearchAsFullOnes) {
  const std::vector<ProblemPtr> problems = {counter_problem(env), two_counters_problem(env),
                                            test::roads_problem(env, 3, true),
                                            test::grid_problem(env, 4, {{1, 1}})};
  for (std::size_t i = 0; i < problems.size(); ++i)
    for (std::uint64_t width : {0, 1}) {
      env.configuration.set_value("ruzidoz-heuristic", std::string("blind"));
      auto run = [&](ruzidoz::RUzidozPlanner& planner) {
        LogCapture log(LogLevel::DEBUG);
        std::ostringstream text;
        if (auto plan = planner.solve()) plan->print(text);
        static const std::regex clock(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )");
        return std::regex_replace(log.text(), clock, "") + text.str();
      };
      ruzidoz::RUzidozPlanner stored(env, problems[i], width, {});
      const std::string want = run(stored);
      ruzidoz::RUzidozPlanner full(env, problems[i], width,
                                   [](const SearchState*, const Interpretation&) { return 0.0; });
      EXPECT_EQ(run(full), want) << i << " " << width;
      // Under width 1 novelty may prune every way to the goal.
      if (width == 0) {
        EXPECT_NE(want.find("Plan Found"), std::string::npos) << i;
      }
      EXPECT_NE(want.find("Explored"), std::string::npos) << i << " " << width;
    }
}

TEST_F(RUzidozTest, CustomHeuristicGuidesTheSearch) {
  auto problem = test::grid_problem(env, 5);
  std::size_t calls = 0;
  const Interpretation* seen = nullptr;
  bool same_map = true;
  ruzidoz::RUzidozPlanner planner(env, problem, 0,
                                  [&](const SearchState*, const Interpretation& i) {
                                    if (seen != nullptr && seen != &i) same_map = false;
                                    seen = &i;
                                    ++calls;
                                    return 0.0;
                                  });
  auto plan = std::dynamic_pointer_cast<POTPlan>(planner.solve());
  ASSERT_TRUE(plan);
  EXPECT_EQ(test::check_plan(env, problem, plan), "");
  EXPECT_GT(calls, 0u);
  EXPECT_TRUE(same_map);
  EXPECT_NE(seen, &planner.get_interpretation());
}

// A state's literals as the logistics tasks write them: a fluent, its
// negation or its equality with an instance.
std::function<bool(Node*)> literal_holds(Environment& env, const SearchState& s,
                                         const Interpretation& interpretation) {
  return [&env, &s, &interpretation](Node* p) {
    auto& f = env.expression_factory;
    if (f.is_not(p)) return s.value(interpretation, p->children[0]) == f.make_boolean_constant(false);
    if (f.is_equals(p)) return s.value(interpretation, p->children[0]) == p->children[1];
    return s.value(interpretation, p) == f.make_boolean_constant(true);
  };
}

// hff on logistics tasks, in every state a greedy search (weight 1) and a
// weighted one (0.5) evaluate, equals the relaxed plan as defined.
TEST_F(RUzidozTest, HffIsTheRelaxedPlanOnLogistics) {
  struct Case {
    int locations, trucks, packages;
    bool roads;
  };
  const Case cases[] = {{3, 1, 2, false}, {4, 2, 3, false}, {5, 2, 5, false}, {5, 2, 4, true}};
  for (const Case& k : cases)
    for (const double weight : {1.0, 0.5}) {
      SCOPED_TRACE(testing::Message() << k.locations << " " << k.packages << " " << weight);
      env.configuration.set_value("ruzidoz-heuristic", std::string("hff"));
      env.configuration.set_value("weight", weight);
      auto problem = test::logistics_problem(env, k.locations, k.trucks, k.packages, k.roads);
      ruzidoz::RUzidozPlanner stored(env, problem, 0, {});
      const std::shared_ptr<Heuristic> h = stored.get_heuristic();
      std::vector<ClassicalAction> actions = stored.get_actions();
      const DnfList goal{NodeSet(stored.get_goals().begin(), stored.get_goals().end())};
      std::size_t states = 0, differ = 0;
      ruzidoz::RUzidozPlanner checked(
          env, problem, 0, [&](const SearchState* s, const Interpretation& interpretation) {
            const double value = (*h)(*s);
            const auto [hadd, hff] =
                test::reference_hadd_hff(actions, goal, literal_holds(env, *s, interpretation));
            EXPECT_GE(hadd, hff);
            ++states;
            if (value != hff) ++differ;
            return value;
          });
      auto plan = std::dynamic_pointer_cast<POTPlan>(checked.solve());
      ASSERT_TRUE(plan);
      EXPECT_EQ(test::check_plan(env, problem, plan), "");
      EXPECT_GT(states, 1u);
      EXPECT_EQ(differ, 0u) << "of " << states;
    }
}

// hff's values worked out by hand on 3 locations (each pair joined by a road),
// one truck, p0 bound from l0 to l1 and p1 from l1 to l2 (a loaded package
// keeps its last location). In the initial state hadd is 3 (drive to l1, load
// p0, unload it) + 4 (drive to l2, and load p1 after driving to l1, unload
// it), and the relaxed plan holds 6 distinct actions, the drive to l1 serving
// both; from l2 it shares the drive to l1 too.
TEST_F(RUzidozTest, HffOnASmallLogisticsTaskByHand) {
  env.configuration.set_value("ruzidoz-heuristic", std::string("hff"));
  auto problem = test::logistics_problem(env, 3, 1, 2);
  ruzidoz::RUzidozPlanner planner(env, problem, 0, {});
  const Interpretation& interpretation = planner.get_interpretation();
  std::vector<ClassicalAction> actions = planner.get_actions();
  const DnfList goal{NodeSet(planner.get_goals().begin(), planner.get_goals().end())};
  auto& f = env.expression_factory;
  std::map<std::string, Node*> fluents;
  for (const auto& [reference, slot] : interpretation) {
    std::ostringstream name;
    name << print_expression(reference);
    fluents[name.str()] = reference;
  }
  auto instance = [&](const std::string& name) {
    return f.make_instance_reference(problem->get_instances().at(name));
  };
  struct Row {
    const char *truck, *p0, *p1;
    bool p0_in, p1_in;
    double hadd, hff;
  };
  const Row rows[] = {
      {"l0", "l0", "l1", false, false, 7, 6},  // initial
      {"l0", "l0", "l1", true, false, 6, 5},   // p0 loaded
      {"l1", "l0", "l1", true, false, 4, 4},   // and driven to l1
      {"l1", "l1", "l1", false, true, 2, 2},   // p0 delivered, p1 loaded
      {"l2", "l0", "l1", false, false, 7, 6},  // the truck elsewhere
      {"l0", "l1", "l2", false, false, 0, 0},  // the goal
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.truck << " " << row.p0 << row.p0_in << " " << row.p1
                                    << row.p1_in);
    SearchState s(interpretation.size(), 0);
    const std::pair<const char*, Node*> values[] = {
        {"truck_at(t0)", instance(row.truck)},
        {"package_at(p0)", instance(row.p0)},
        {"package_at(p1)", instance(row.p1)},
        {"in(p0, t0)", f.make_boolean_constant(row.p0_in)},
        {"in(p1, t0)", f.make_boolean_constant(row.p1_in)}};
    ASSERT_EQ(fluents.size(), std::size(values));
    for (const auto& [name, value] : values) s.set_value(interpretation, fluents.at(name), value);
    EXPECT_EQ((*planner.get_heuristic())(s), row.hff);
    EXPECT_EQ(test::reference_hadd_hff(actions, goal, literal_holds(env, s, interpretation)),
              std::pair(row.hadd, row.hff));
  }
}

// A lifted task whose actions take parameters of several types and a bounded
// integer, read constants that lack values for some objects (those instances
// are dropped) and last as long as a constant says. Grounding serves many
// combinations from the same expressions; every heuristic's plan must replay,
// pass the validator, carry in each step the state it reaches, and the
// instances needing the missing speed are dropped one by one.
TEST_F(RUzidozTest, LiftedTaskWithMissingConstantsGivesValidPlans) {
  std::istringstream text(R"(
type robot; type loc; type item;
instance robot r0, r1;
instance loc l0, l1, l2, l3;
instance item i0, i1;
fluent boolean at(robot r, loc l);
fluent boolean holding(robot r, item i);
fluent boolean free(robot r);
fluent boolean on(item i, loc l);
fluent boolean charged(robot r, integer [1, 3] k);
constant boolean link(loc a, loc b);
constant float dist(loc a, loc b);
constant integer speed(robot r);
link(l0, l0) := false; link(l0, l1) := true; link(l0, l2) := false; link(l0, l3) := false;
link(l1, l0) := true; link(l1, l1) := false; link(l1, l2) := true; link(l1, l3) := false;
link(l2, l0) := false; link(l2, l1) := true; link(l2, l2) := false; link(l2, l3) := true;
link(l3, l0) := false; link(l3, l1) := false; link(l3, l2) := true; link(l3, l3) := false;
dist(l0, l1) := 1.5; dist(l1, l0) := 1.5; dist(l1, l2) := 2; dist(l2, l1) := 2;
dist(l2, l3) := 1; dist(l3, l2) := 1;
speed(r0) := 2;
action move(robot r, loc a, loc b) {
  duration := dist(a, b);
  [start] { at(r, a); link(a, b); };
  [end] { at(r, a) := false; at(r, b) := true; };
};
action pick(robot r, item i, loc l) {
  duration := 1;
  [start] { at(r, l); on(i, l); free(r); };
  [end] { on(i, l) := false; holding(r, i) := true; free(r) := false; };
};
action drop(robot r, item i, loc l) {
  duration := 1;
  [start] { at(r, l); holding(r, i); charged(r, 2); };
  [end] { on(i, l) := true; holding(r, i) := false; free(r) := true; };
};
action charge(robot r, integer [1, 3] k, loc l) {
  duration := 1;
  [start] { at(r, l); k <= speed(r); };
  [end] { charged(r, k) := true; };
};
[start] { at(r0, l0) := true; at(r0, l1) := false; at(r0, l2) := false; at(r0, l3) := false;
  at(r1, l0) := false; at(r1, l1) := false; at(r1, l2) := false; at(r1, l3) := true;
  holding(r0, i0) := false; holding(r0, i1) := false; holding(r1, i0) := false;
  holding(r1, i1) := false; free(r0) := true; free(r1) := true;
  charged(r0, 1) := false; charged(r0, 2) := false; charged(r0, 3) := false;
  charged(r1, 1) := false; charged(r1, 2) := false; charged(r1, 3) := false;
  on(i0, l0) := false; on(i0, l1) := false; on(i0, l2) := false; on(i0, l3) := true;
  on(i1, l0) := false; on(i1, l1) := true; on(i1, l2) := false; on(i1, l3) := false; };
[end] { on(i0, l0); on(i1, l2); };
)");
  auto problem = AnmlParser(env).parse(text);
  const model::ExpressionFactory& ef = env.expression_factory;
  for (const char* heuristic : {"hadd", "hff", "hmax", "hlandmarks"}) {
    LogCapture log(LogLevel::DEBUG);
    auto plan = solve(problem, heuristic);
    ASSERT_TRUE(plan) << heuristic;
    EXPECT_EQ(test::check_plan(env, problem, plan), "") << heuristic;
    // r1 has no speed: every charge(r1, k, l) is dropped, and nothing but
    // r0 can drop an item.
    EXPECT_EQ(log.count("No value for constant speed(r1)"), 12u) << heuristic;
    std::vector<POTPlan::StepPtr> order(plan->get_steps().begin(), plan->get_steps().end());
    const std::string failure = test::replay_order(
        env, *problem, order,
        [&](const POTStep& step, ExpressionEvaluatorFromMap& reached) -> std::string {
          if (step.post_condition == nullptr) return "no post-condition";
          Node* v = reached(step.post_condition);
          if (ef.is_boolean_constant(v) && ef.get_boolean_constant(v)) return "";
          std::ostringstream out;
          out << "step " << step.id << " carries " << print_expression(step.post_condition);
          return out.str();
        });
    EXPECT_EQ(failure, "") << heuristic;
  }
}

}  // namespace
}  // namespace ruvex
