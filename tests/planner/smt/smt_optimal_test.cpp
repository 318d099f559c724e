// The SMT planner's optimal mode: the abstract step, the objectives and soft
// groups a metric becomes, and plans that attain the optimum and validate.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "planner/foundation/environment.hpp"
#include "planner/foundation/interrupt.hpp"
#include "planner/foundation/log.hpp"
#include "planner/compilers/validator.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/semantics/simplifier.hpp"
#include "planner/languages/anml_reader.hpp"
#include "planner/model/action.hpp"
#include "planner/model/fluent.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/plans/time_triggered_plan.hpp"
#include "planner/smt/lintova.hpp"
#include "planner/smt/smt.hpp"
#include "tests/planner/smt/smt_test_support.hpp"

namespace ruvex {
namespace {

using smt_test::error_of;

// Either two quick steps (3 + 3) or one slow action (10) reach the goal;
// each action runs at most once.
const char* const kTwoRoutes = R"(
fluent boolean half; fluent boolean done;
fluent boolean used_slow; fluent boolean used_first; fluent boolean used_second;
action slow() { duration := 10; [start] not used_slow; [start] used_slow := true;
  [end] done := true; };
action first() { duration := 3; [start] not used_first; [start] used_first := true;
  [end] half := true; };
action second() { duration := 3; [start] half; [start] not used_second;
  [start] used_second := true; [end] done := true; };
[start] { half := false; done := false; used_slow := false; used_first := false;
  used_second := false; };
[end] done;
)";

// One token: exactly one of the two actions runs, and it fixes x.
const char* const kOneOfTwo = R"(
fluent integer [0, 10] x; fluent boolean done; fluent boolean taken;
action low() { duration := 1; [start] not taken; [start] taken := true;
  [end] x := 2; [end] done := true; };
action high() { duration := 2; [start] not taken; [start] taken := true;
  [end] x := 7; [end] done := true; };
[start] { x := 5; done := false; taken := false; };
[end] done;
)";

// Records what the planner hands an optimiser, and passes it on.
class RecordingOptimizer : public smt::SmtOptimizer {
 public:
  RecordingOptimizer(Environment& env, smt::ZelkSolver& to) : SmtOptimizer(env), to_(to) {}
  std::string version() override { return to_.version(); }
  void add_assertion(Node* f) override { to_.add_assertion(f); }
  void push() override { to_.push(); }
  void pop() override { to_.pop(); }
  Node* get_value(Node* t) override { return to_.get_value(t); }
  int solve() override { return to_.solve(); }
  int solve(const std::vector<Node*>& a) override { return to_.solve(a); }
  void add_minimization_objective(Node* t) override {
    calls.push_back({"min", t, nullptr, ""});
    to_.add_minimization_objective(t);
  }
  void add_maximization_objective(Node* t) override {
    calls.push_back({"max", t, nullptr, ""});
    to_.add_maximization_objective(t);
  }
  void assert_soft(Node* f, Node* w, const std::string& id) override {
    calls.push_back({"soft", f, w, id});
    to_.assert_soft(f, w, id);
  }
  struct Call {
    std::string kind;
    Node* formula;
    Node* weight;
    std::string id;
  };
  std::vector<Call> calls;

 private:
  smt::ZelkSolver& to_;
};

class OptimalPlannerTest : public smt_test::LogKeepingTest {
 protected:
  std::unique_ptr<SmtPlanner> planner(const std::string& text, bool optimal,
                                      std::int64_t max_horizon = 10) {
    std::istringstream in(text);
    AnmlParser parser(*env_);
    problem_ = parser.parse(in);
    env_->configuration.set_value("smt-max-horizon", max_horizon);
    env_->configuration.set_value("smt-optimal", optimal);
    return std::make_unique<SmtPlanner>(*env_, problem_);
  }
  std::shared_ptr<TimeTriggeredPlan> checked(const std::shared_ptr<Plan>& plan) {
    auto tt = std::dynamic_pointer_cast<TimeTriggeredPlan>(plan);
    EXPECT_TRUE(tt);
    if (tt) {
      EXPECT_TRUE(TTValidator(*env_, problem_).check_validity(tt));
    }
    return tt;
  }
  static rational makespan(const TimeTriggeredPlan& plan) {
    rational end(0);
    for (const auto& [start, list] : plan.get_steps())
      for (const auto& s : list) end = std::max(end, start + s->duration);
    return end;
  }
  static std::vector<std::string> names(const TimeTriggeredPlan& plan) {
    std::vector<std::string> out;
    for (const auto& [start, list] : plan.get_steps())
      for (const auto& s : list) out.push_back(s->action->name());
    return out;
  }
  // Encodes horizon h on an optimising solver the way `solve` does.
  struct Encoded {
    std::unique_ptr<smt::ZelkSolver> solver;
    std::unique_ptr<RecordingOptimizer> recorder;
    bool abstract = false;
  };
  Encoded encode(SmtPlanner& p, std::uint64_t h) {
    model::ExpressionSimplifier simplifier(*env_);
    Encoded e;
    e.solver = std::make_unique<smt::ZelkSolver>(*env_, p.factory(), true);
    e.recorder = std::make_unique<RecordingOptimizer>(*env_, *e.solver);
    e.abstract = p.encode_optimization_objectives(h, *e.recorder, simplifier);
    p.encode(h, *e.recorder, simplifier, e.abstract);
    return e;
  }
  rational value(SmtPlanner& p, smt::SmtSolver& s, Node* term) {
    return p.factory().get_rational_constant(s.get_value(term));
  }

  std::unique_ptr<Environment> env_ = std::make_unique<Environment>();
  std::shared_ptr<model::ProblemInstanceImpl> problem_;
};

const std::string kMakespan = ":: (\"metric\", \"minimize-makespan\");\n";

// kTwoRoutes with the slow action costing `slow` and the others 1.
std::string with_costs(const std::string& slow) {
  std::string text = kTwoRoutes;
  const std::string head = "action slow()";
  text.replace(text.find(head), head.size(), head + " :: (\"cost\", " + slow + ")");
  return "fluent integer [0, 9] price;\n" + text +
         "[start] price := 5;\n:: (\"metric\", \"minimize-action-cost\", 1);\n";
}

enum class Measure { makespan, cost, x };

// Each problem's first plan is worse than its optimum; the optimal mode
// returns a plan that attains the optimum (for makespan, within the
// separation the solver keeps between happenings), and both plans validate.
TEST_F(OptimalPlannerTest, OptimalPlansAttainTheOptimum) {
  auto measure = [](Measure m, const TimeTriggeredPlan& plan) {
    if (m == Measure::makespan) return makespan(plan);
    const std::map<std::string, int> cost{{"slow", 5}, {"first", 1}, {"second", 1}},
        x{{"low", 2}, {"high", 7}};
    rational total(m == Measure::x ? 5 : 0);
    for (const auto& n : names(plan))
      total = m == Measure::x ? rational(x.at(n)) : total + rational(cost.at(n));
    return total;
  };
  const struct {
    std::string text;
    Measure measure;
    // The optimal plan's value lies in [low, high); the first plan found.
    rational low, high, first_found;
  } cases[] = {
      // The strict order of happenings leaves the infimum 6 unattained.
      {std::string(kTwoRoutes) + kMakespan, Measure::makespan, rational(6), rational(61, 10),
       rational(15)},
      // Both actions must start after 0: strike's end bounds it.
      {std::string(smt_test::kOverlap) + kMakespan, Measure::makespan, rational(5),
       rational(51, 10), rational(6)},
      {with_costs("5"), Measure::cost, rational(2), rational(3), rational(5)},
      // A cost read from a fluent (5 all along).
      {with_costs("price"), Measure::cost, rational(2), rational(3), rational(5)},
      {std::string(kOneOfTwo) + ":: (\"metric\", \"maximize\", x);\n", Measure::x, rational(7),
       rational(8), rational(2)},
      {std::string(kOneOfTwo) + ":: (\"metric\", \"minimize\", x);\n", Measure::x, rational(2),
       rational(3), rational(2)},
  };
  for (const auto& c : cases) {
    auto plain = planner(c.text, false);
    auto first = checked(plain->solve());
    ASSERT_TRUE(first) << c.text;
    EXPECT_EQ(measure(c.measure, *first), c.first_found) << c.text;
    auto optimal = planner(c.text, true);
    auto best = checked(optimal->solve());
    ASSERT_TRUE(best) << c.text;
    const rational v = measure(c.measure, *best);
    EXPECT_TRUE(c.low <= v && v < c.high) << v.str() << "\n" << c.text;
  }
}

// A window up to the plan's end that opens after the plan is over holds no
// instant and asks nothing: it bounds neither the plan nor its ranking, so the
// optimum is the one without the window. Ranked by the window's opening, every
// plan ending before it tied with the shortest, and one ending just before the
// opening came back as optimal.
TEST_F(OptimalPlannerTest, AWindowOpeningAfterThePlanDoesNotLengthenIt) {
  const std::string q = "fluent boolean q;\n[start] q := true;\n";
  const struct {
    std::string text;
    rational low, high;
  } cases[] = {
      {q + kTwoRoutes + "[100, end] q;\n" + kMakespan, rational(6), rational(61, 10)},
      {q + kTwoRoutes + "[10, end] q;\n" + kMakespan, rational(6), rational(61, 10)},
      // Opening at 8, after the quick route's end (one unit after its last
      // step, by about 7): done need not hold there.
      {std::string(kTwoRoutes) + "[8, end] done;\n" + kMakespan, rational(6), rational(61, 10)},
      {q + smt_test::kOverlap + "[50, end] q;\n" + kMakespan, rational(5), rational(51, 10)},
  };
  for (const auto& c : cases) {
    auto best = checked(planner(c.text, true)->solve());
    ASSERT_TRUE(best) << c.text;
    const rational v = makespan(*best);
    EXPECT_TRUE(c.low <= v && v < c.high) << v.str() << "\n" << c.text;
  }
}

// A final value that a longer plan makes better: b done three times ends
// with paid 9 (0 where b takes 3 from 9), one step of it with 3 (6). The
// optimal mode keeps the best plan of every horizon up to the bound; a
// bound that holds fewer steps keeps the best of those.
TEST_F(OptimalPlannerTest, FinalValuesRankPlansOfEveryLength) {
  auto problem = [](const char* start, const char* sign, const char* guard,
                    const char* metric) {
    return std::string("fluent integer [0, 9] paid; fluent boolean done;\n") +
           "action a() { duration := 1; [start] paid " + guard + "; [end] paid := paid " +
           sign + " 1; [end] done := true; };\n" + "action b() { duration := 1; [start] paid " +
           guard + "; [end] paid := paid " + sign + " 3; [end] done := true; };\n" +
           "[start] { paid := " + start + "; done := false; };\n[end] done;\n" +
           ":: (\"metric\", \"" + metric + "\", paid);\n";
  };
  auto final_paid = [](const TimeTriggeredPlan& plan, int start, int sign) {
    int paid = start;
    for (const auto& n : names(plan)) paid += sign * (n == "b" ? 3 : 1);
    return paid;
  };
  const struct {
    std::string text;
    int start, sign;
    std::int64_t bound;
    int best;
  } cases[] = {
      {problem("0", "+", "<= 6", "maximize"), 0, 1, 10, 9},
      {problem("9", "-", ">= 3", "minimize"), 9, -1, 10, 0},
      // Two steps at most: b twice.
      {problem("0", "+", "<= 6", "maximize"), 0, 1, 6, 6},
  };
  for (const auto& c : cases) {
    auto best = checked(planner(c.text, true, c.bound)->solve());
    ASSERT_TRUE(best) << c.text;
    EXPECT_EQ(final_paid(*best, c.start, c.sign), c.best) << c.bound << "\n" << c.text;
  }
}

// The polls of the stop test, and the one poll (counted from 1) that asks
// for a stop; 0 asks for none.
long g_polls = 0;
long g_stop_at = 0;
bool stop_once() { return ++g_polls == g_stop_at; }

// A check the stop test ends undecided, at any poll of any horizon, proves
// nothing: the planner raises, or (a stop the solver met where it had
// nothing left to decide) returns a plan that attains the optimum. It never
// takes the undecided check for "no plan at this horizon" and returns a
// worse plan as optimal. The stop is asked once only, so that it is the
// undecided answer, not a later poll, that the planner meets.
TEST_F(OptimalPlannerTest, AStoppedCheckIsNeverTakenForAnAnswer) {
  const std::string paid =
      "fluent integer [0, 9] paid; fluent boolean done;\n"
      "action a() { duration := 1; [start] paid <= 6; [end] paid := paid + 1; "
      "[end] done := true; };\n"
      "action b() { duration := 1; [start] paid <= 6; [end] paid := paid + 3; "
      "[end] done := true; };\n"
      "[start] { paid := 0; done := false; };\n[end] done;\n"
      ":: (\"metric\", \"maximize\", paid);\n";
  auto final_paid = [](const TimeTriggeredPlan& plan) {
    int total = 0;
    for (const auto& n : names(plan)) total += n == "b" ? 3 : 1;
    return rational(total);
  };
  auto cost = [](const TimeTriggeredPlan& plan) {
    rational total(0);
    for (const auto& n : names(plan)) total += rational(n == "slow" ? 5 : 1);
    return total;
  };
  const struct {
    std::string text;
    std::function<rational(const TimeTriggeredPlan&)> measure;
    rational low, high;
  } cases[] = {
      {paid, final_paid, rational(9), rational(10)},
      {std::string(kTwoRoutes) + kMakespan, makespan, rational(6), rational(61, 10)},
      {with_costs("5"), cost, rational(2), rational(3)},
  };
  set_interrupt_test(stop_once);
  // Taken out again however the test ends.
  struct Uninstall {
    ~Uninstall() { set_interrupt_test(nullptr); }
  } uninstall;
  for (const auto& c : cases) {
    g_stop_at = 0;
    g_polls = 0;
    ASSERT_TRUE(planner(c.text, true)->solve());
    const long polls = g_polls;
    ASSERT_GT(polls, 0);
    int raised = 0;
    for (long at = 1; at <= polls; at += std::max(1L, polls / 40)) {
      g_stop_at = at;
      g_polls = 0;
      std::shared_ptr<Plan> plan;
      try {
        plan = planner(c.text, true)->solve();
      } catch (const RuvexError&) {
        ++raised;
        continue;
      }
      auto tt = checked(plan);
      ASSERT_TRUE(tt) << "stopped at poll " << at << " of " << polls << "\n" << c.text;
      const rational v = c.measure(*tt);
      EXPECT_TRUE(c.low <= v && v < c.high)
          << v.str() << " stopped at poll " << at << " of " << polls << "\n" << c.text;
    }
    EXPECT_GT(raised, 0) << c.text;
  }
}

enum class Metric { makespan, constant_costs, fluent_costs, final_max, final_min };

// What each metric hands the optimiser, and the values its objectives take at
// the horizon whose plan the optimal mode returns.
TEST_F(OptimalPlannerTest, ObjectivesAndSoftGroupsTakeTheirValues) {
  const struct {
    std::string text;
    Metric metric;
    bool abstract;
    // The values of the objectives, in order: each in [low, high].
    std::vector<rational> low, high;
  } cases[] = {
      // The end, then the number of actions left to the abstract step: none.
      {std::string(kTwoRoutes) + kMakespan, Metric::makespan, true,
       {rational(6), rational(0)}, {rational(61, 10), rational(0)}},
      // The weight of the actions taken, first and second.
      {with_costs("5"), Metric::constant_costs, true, {rational(2)}, {rational(2)}},
      {with_costs("price"), Metric::fluent_costs, true, {rational(2)}, {rational(2)}},
      {std::string(kOneOfTwo) + ":: (\"metric\", \"maximize\", x);\n", Metric::final_max, false,
       {rational(7)}, {rational(7)}},
      {std::string(kOneOfTwo) + ":: (\"metric\", \"minimize\", x);\n", Metric::final_min, false,
       {rational(2)}, {rational(2)}},
  };
  for (const auto& c : cases) {
    auto solved = planner(c.text, true);
    ASSERT_TRUE(solved->solve());
    const std::uint64_t h = solved->horizons().back().horizon;
    auto p = planner(c.text, true);
    Encoded e = encode(*p, h);
    EXPECT_EQ(e.abstract, c.abstract);
    ASSERT_EQ(e.solver->solve(), 0);
    smt::SmtFactory& f = p->factory();
    const auto& actions = p->get_problem()->get_actions();
    const auto& calls = e.recorder->calls;
    // The calls expected, by kind and formula (null: checked below).
    std::vector<std::pair<std::string, Node*>> expected;
    std::vector<long> weights;
    if (c.metric == Metric::makespan) {
      // The later of t(h-1) and every started action's end.
      expected.emplace_back("min", nullptr);
      for (const auto& [name, a] : actions) {
        expected.emplace_back("soft", f.make_not(p->action(a, h)));
        weights.push_back(1);
      }
      expected.emplace_back("min", nullptr);
    } else if (c.metric == Metric::constant_costs) {
      for (const auto& [name, a] : actions) {
        for (std::uint64_t i = 1; i <= h; ++i) {
          expected.emplace_back("soft", f.make_not(p->action(a, i)));
          weights.push_back(name == "slow" ? 5 : 1);
        }
      }
      expected.emplace_back("min", nullptr);
    } else {
      expected.emplace_back(c.metric == Metric::final_max ? "max" : "min", nullptr);
    }
    ASSERT_EQ(calls.size(), expected.size()) << c.text;
    std::vector<Node*> objectives;
    std::size_t soft = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      EXPECT_EQ(calls[i].kind, expected[i].first) << i << c.text;
      if (expected[i].second != nullptr) {
        EXPECT_EQ(calls[i].formula, expected[i].second) << i;
      }
      if (calls[i].kind != "soft") {
        objectives.push_back(calls[i].formula);
        continue;
      }
      Node* w = calls[i].weight;
      EXPECT_EQ(smt::SmtFactory::is_integer_constant(w) ? rational(f.get_integer_constant(w))
                                                         : f.get_rational_constant(w),
                rational(weights[soft++]))
          << i;
      // One group, named by the real variable minimised last.
      EXPECT_EQ(calls[i].id, f.get_variable_name(calls.back().formula));
    }
    ASSERT_EQ(objectives.size(), c.low.size()) << c.text;
    for (std::size_t i = 0; i < objectives.size(); ++i) {
      const rational v = value(*p, *e.solver, objectives[i]);
      EXPECT_TRUE(c.low[i] <= v && (v < c.high[i] || v == c.high[i]))
          << i << ": " << v.str() << "\n" << c.text;
    }
  }
}

// Only the first of a makespan or cost metric counts, and final values
// before it rank above it; a metric on a Boolean is refused.
TEST_F(OptimalPlannerTest, MetricsInOrder) {
  const std::string with_x = "fluent integer [0, 9] x;\n" + std::string(kTwoRoutes);
  const struct {
    std::string metrics;
    std::vector<std::string> kinds;
    bool abstract;
  } cases[] = {
      {kMakespan + ":: (\"metric\", \"minimize\", x);\n",
       {"min", "soft", "soft", "soft", "min"}, true},
      {":: (\"metric\", \"maximize\", x);\n" + kMakespan,
       {"max", "min", "soft", "soft", "soft", "min"}, true},
      {":: (\"metric\", \"minimize\", x);\n:: (\"metric\", \"maximize\", x);\n", {"min", "max"},
       false},
      {"", {}, false},
  };
  for (const auto& c : cases) {
    auto p = planner(with_x + c.metrics, true);
    Encoded e = encode(*p, 3);
    EXPECT_EQ(e.abstract, c.abstract) << c.metrics;
    std::vector<std::string> kinds;
    for (const auto& call : e.recorder->calls) kinds.push_back(call.kind);
    EXPECT_EQ(kinds, c.kinds) << c.metrics;
  }
  for (const char* kind : {"minimize", "maximize"}) {
    auto p = planner(std::string(kTwoRoutes) + ":: (\"metric\", \"" + kind + "\", done);\n", true);
    EXPECT_EQ(error_of([&] { p->solve(); }),
              std::string("InternalError: Impossible to ") + kind + " objective of type boolean: done");
  }
}

// Nothing reaches the goal: the abstract step proves it at the first horizon.
TEST_F(OptimalPlannerTest, AnUnsolvableProblemGivesNoPlanAndNoError) {
  std::ostringstream log;
  Log::stream_ = &log;
  Log::reporting_level_ = static_cast<int>(LogLevel::INFO);
  auto p = planner(std::string(smt_test::kUnsolvable) + kMakespan, true, 50);
  EXPECT_EQ(error_of([&] { EXPECT_FALSE(p->solve()); }), "no error");
  EXPECT_EQ(p->horizons().size(), 1u);
  EXPECT_NE(log.str().find("[SMTPlanner] The formula with the abstract step is unsatisfiable: "
                           "problem unsolvable."),
            std::string::npos)
      << log.str();
}

// Unless the plan is over by the last concrete step, each concrete step has
// a happening; at horizon 2 that is one disjunction.
TEST_F(OptimalPlannerTest, TheDensityFormula) {
  auto p = planner(std::string(kTwoRoutes) + kMakespan, true);
  smt::ZelkSolver solver(*env_, p->factory(), true);
  model::ExpressionSimplifier simplifier(*env_);
  p->encode(2, solver, simplifier, true);
  smt::SmtFactory& f = p->factory();
  std::vector<Node*> happens;
  for (Node* cause : p->happenings()[1]) happens.push_back(cause);
  for (const auto& [name, a] : p->get_problem()->get_actions()) happens.push_back(p->action(a, 1));
  Node* density = f.make_imply(f.make_not(p->concrete_goal()), f.make_and({f.make_or(happens)}));
  // The encoding holds the density formula: its negation contradicts it.
  solver.add_assertion(f.make_not(density));
  EXPECT_EQ(solver.solve(), 1);
  // At step 1, nothing happens and the plan is not over: no model.
  smt::ZelkSolver other(*env_, p->factory(), true);
  p->encode(2, other, simplifier, true);
  std::vector<Node*> idle;
  for (Node* h : happens) idle.push_back(f.make_not(h));
  other.add_assertion(f.make_and(idle));
  other.add_assertion(f.make_not(p->concrete_goal()));
  EXPECT_EQ(other.solve(), 1);
}

// The translation with the abstract step: effects may fall after the last
// concrete time point, conditions after it read the last concrete state or
// the modification variables, contains is refused.
TEST_F(OptimalPlannerTest, TranslationWithTheAbstractStep) {
  auto p = planner(R"(
type place; instance place a, b, c;
fluent boolean p; fluent boolean link(place x, boolean y);
action go() { duration := 1; [start] p := true; };
[end] p;
)",
                   true);
  model::ExpressionFactory& ef = env_->expression_factory;
  smt::SmtFactory& f = p->factory();
  auto go = p->get_problem()->get_actions().at("go");
  auto pf = p->get_problem()->get_fluents().at("p");
  Node* p_ref = ef.make_fluent_reference(pf, {});
  Node* effect = ef.make_temporal_expression(ef.make_point_interval(ef.make_start_anchor()),
                                             ef.make_assign(p_ref, ef.make_boolean_constant(true)));
  // At action step 2 of horizon 3.
  Node* plain = p->to_smt(go, effect, 2, 2, 2, 3, false);
  Node* abstract = p->to_smt(go, effect, 2, 2, 2, 3, true);
  ASSERT_TRUE(smt::SmtFactory::is_or(abstract));
  ASSERT_EQ(abstract->num_children, plain->num_children + 1);
  EXPECT_EQ(abstract->children[abstract->num_children - 1], f.make_lt(p->t(2), p->t(2)));
  // A point condition at the abstract step 3: and(E, X).
  Node* link = ef.make_fluent_reference(
      p->get_problem()->get_fluents().at("link"),
      {ef.make_instance_reference(p->get_problem()->get_instances().at("b")),
       ef.make_boolean_constant(true)});
  Node* condition = ef.make_temporal_expression(ef.make_point_interval(ef.make_start_anchor()),
                                                ef.make_and(p_ref, link));
  Node* x = p->to_smt(go, condition, 3, 3, 3, 3, true);
  ASSERT_TRUE(smt::SmtFactory::is_and(x));
  ASSERT_EQ(x->num_children, 2u);
  Node* after = x->children[1];
  ASSERT_TRUE(smt::SmtFactory::is_imply(after));
  EXPECT_EQ(after->children[0], f.make_lt(p->t(2), p->t(3)));
  // The body in the last concrete state, then p's and every grounding of
  // link, the first parameter varying fastest.
  std::vector<std::string> options;
  for (Node* o : *after->children[1])
    options.push_back(smt::SmtFactory::is_variable(o) ? f.get_variable_name(o) : "body");
  EXPECT_EQ(options, (std::vector<std::string>{
                         "body", "mod_fluent_p", "mod_fluent_link_a_true", "mod_fluent_link_b_true",
                         "mod_fluent_link_c_true", "mod_fluent_link_a_false",
                         "mod_fluent_link_b_false", "mod_fluent_link_c_false"}));
  Node* contains = ef.make_temporal_expression(
      ef.make_contains(ef.make_open_interval(ef.make_start_anchor(), ef.make_end_anchor())), p_ref);
  EXPECT_EQ(error_of([&] { p->to_smt(go, contains, 1, 1, 1, 3, true); }),
            "InternalError: Unsupported abstract step encoding with contains");
}

// Two runs assert the same formulas at every horizon and give one plan.
TEST_F(OptimalPlannerTest, TheOptimalModeRepeatsBetweenRuns) {
  std::vector<SmtPlanner::HorizonRecord> horizons[2];
  std::string plans[2];
  for (int run = 0; run < 2; ++run) {
    env_ = std::make_unique<Environment>();
    auto p = planner(with_costs("price") + kMakespan, true);
    auto plan = checked(p->solve());
    ASSERT_TRUE(plan);
    std::ostringstream text;
    for (const auto& [start, list] : plan->get_steps())
      for (const auto& step : list) text << start.str() << " " << step->action->name() << "\n";
    plans[run] = text.str();
    horizons[run] = p->horizons();
    p.reset();
    problem_.reset();
  }
  EXPECT_EQ(plans[0], plans[1]);
  ASSERT_EQ(horizons[0].size(), horizons[1].size());
  for (std::size_t i = 0; i < horizons[0].size(); ++i) {
    EXPECT_EQ(horizons[0][i].formulas, horizons[1][i].formulas);
    EXPECT_EQ(horizons[0][i].nodes, horizons[1][i].nodes);
  }
}

}  // namespace
}  // namespace ruvex
