// The SMT planner on small problems of our own: every plan it finds is
// checked by the validator; the encoding's parts are checked by asking the
// solver what they allow.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "planner/foundation/environment.hpp"
#include "planner/foundation/log.hpp"
#include "planner/compilers/validator.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/semantics/simplifier.hpp"
#include "planner/languages/anml_reader.hpp"
#include "planner/languages/pddl_reader.hpp"
#include "planner/model/action.hpp"
#include "planner/model/fluent.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/plans/time_triggered_plan.hpp"
#include "planner/smt/lintova.hpp"
#include "planner/smt/smt.hpp"
#include "planner/temporal/ftp_planner.hpp"
#include "tests/planner/smt/smt_test_support.hpp"
#include "tests/shared_data.hpp"

namespace ruvex {
namespace {

using smt_test::error_of;
using smt_test::kOverlap;
using smt_test::kUnsolvable;

namespace fs = std::filesystem;

// A model given as a table: variable name to value; anything else false.
class TableModel : public smt::SmtSolver {
 public:
  // The factory is held by reference, so a table must not outlive the planner whose factory it was
  // given. It has to be that planner's own factory, since names are looked up and default nodes
  // are made in it.
  TableModel(Environment& env, smt::SmtFactory& f) : SmtSolver(env), f_(f) {}
  std::string version() override { return "table"; }
  // Assertions are dropped and both solve calls report 0, the answer that stands for "has a model"
  // in these tests. The table therefore never checks that its values satisfy an encoding; a test
  // can describe a model that no solver would return.
  void add_assertion(Node*) override {}
  void push() override {}
  void pop() override {}
  int solve() override { return 0; }
  int solve(const std::vector<Node*>&) override { return 0; }
  // A constant is its own value, which covers the time of step 0 and fixed durations. Any other
  // term must be a variable, because it is looked up by name. The default is the Boolean false,
  // which suits action variables (not taken); a numeric variable that gets read, such as t_1,
  // needs an entry of its own.
  Node* get_value(Node* term) override {
    if (smt::SmtFactory::is_constant(term)) return term;
    auto it = values.find(f_.get_variable_name(term));
    return it != values.end() ? it->second : f_.make_boolean_constant(false);
  }
  std::map<std::string, Node*> values;

 private:
  smt::SmtFactory& f_;
};

// Each test works on one environment and one current problem. The helpers that parse replace
// problem_, and validates checks against whatever problem_ holds at that moment, so a plan has to
// be validated before the next problem is read.
class SmtPlannerTest : public smt_test::LogKeepingTest {
 protected:

  std::shared_ptr<model::ProblemInstanceImpl> parse(const std::string& text) {
    std::istringstream in(text);
    AnmlParser parser(*env_);
    problem_ = parser.parse(in);
    return problem_;
  }
  // The bound goes into the environment's configuration before the planner is built. It stays
  // there for later planners of the same environment until another call sets it, which is why
  // every call writes it, the default of 12 included.
  std::unique_ptr<SmtPlanner> planner(const std::string& text, std::int64_t max_horizon = 12) {
    parse(text);
    env_->configuration.set_value("smt-max-horizon", max_horizon);
    return std::make_unique<SmtPlanner>(*env_, problem_);
  }
  // A null plan, or a plan that is not time-triggered, comes out of the cast as null and counts as
  // not valid. Callers may therefore pass the result of solve straight in without testing it
  // first.
  bool validates(const std::shared_ptr<Plan>& plan) {
    auto tt = std::dynamic_pointer_cast<TimeTriggeredPlan>(plan);
    return tt && TTValidator(*env_, problem_).check_validity(tt);
  }
  // Plans a PDDL problem with both planners (the SMT planner within `bound`
  // horizons, with a plan or without one as `smt_plans` says) and validates
  // every plan.
  void plan_with_both(const std::string& domain_text, const std::string& problem_text,
                      std::int64_t bound, bool smt_plans) {
    // Replaces problem_ with a problem parsed afresh, so that the second planner does not start
    // from the object the first one worked on. The domain stream comes before the problem stream
    // in the list.
    auto read = [&] {
      std::istringstream domain(domain_text), task(problem_text);
      PddlParser parser(*env_);
      problem_ = parser.parse(std::vector<std::istream*>{&domain, &task});
    };
    read();
    env_->configuration.set_value("smt-max-horizon", bound);
    SmtPlanner smt(*env_, problem_);
    std::shared_ptr<Plan> plan;
    // Both a raised error and a search that finds nothing leave plan null. Catching the error text
    // separately tells them apart, so an expected "no plan" cannot be satisfied by an exception.
    EXPECT_EQ(error_of([&] { plan = smt.solve(); }), "no error");
    EXPECT_EQ(static_cast<bool>(plan), smt_plans);
    if (plan) {
      EXPECT_TRUE(validates(plan));
    }
    // This replaces the problem that validates uses, so it must come after the SMT plan has been
    // checked.
    read();
    tp::ftp::FtpPlanner ftp(*env_, problem_, tp::TpPlanner::CustomHeuristic());
    std::shared_ptr<Plan> forward = ftp.solve();
    // The fatal assertion returns from this helper only, which is why the helper is void; a test
    // that calls it would carry on after a failure here. The forward planner must find a plan even
    // where the SMT planner is expected to find none.
    ASSERT_TRUE(forward);
    EXPECT_TRUE(validates(forward));
  }
  // Lists action names in the order the plan stores its steps: by start time, then by position
  // among the steps that share a start. Repeated actions are kept. The cast is not tested, so the
  // plan must be a non-null time-triggered one.
  static std::vector<std::string> names(const std::shared_ptr<Plan>& plan) {
    std::vector<std::string> out;
    for (const auto& [start, list] : std::dynamic_pointer_cast<TimeTriggeredPlan>(plan)->get_steps())
      for (const auto& s : list) out.push_back(s->action->name());
    return out;
  }
  // Whether the planner's encoding of horizon h, with `extra` asserted too,
  // has a model.
  int solve_encoding(SmtPlanner& p, std::uint64_t h, const std::vector<Node*>& extra) {
    model::ExpressionSimplifier simplifier(*env_);
    // Each call encodes into a new solver, so the extra formulas of one call do not constrain the
    // next. The solver shares the planner's factory because the extra nodes were built there. The
    // result is 0 when a model exists and 1 when there is none.
    smt::ZelkSolver solver(*env_, p.factory());
    p.encode(h, solver, simplifier);
    for (Node* x : extra) solver.add_assertion(x);
    return solver.solve();
  }

  // Declared before problem_ so that it is destroyed after it: members go in reverse order, and
  // the problem was parsed into this environment.
  std::unique_ptr<Environment> env_ = std::make_unique<Environment>();
  std::shared_ptr<model::ProblemInstanceImpl> problem_;
};

TEST_F(SmtPlannerTest, OverlappingActionsGetAValidPlan) {
  auto p = planner(kOverlap);
  EXPECT_EQ(p->name(), "SMT Planner");
  auto plan = p->solve();
  ASSERT_TRUE(plan);
  EXPECT_TRUE(validates(plan));
  EXPECT_EQ(names(plan), (std::vector<std::string>{"strike", "mend"}));
  // 0, strike's start, mend's start, mend's end with strike's end, and the
  // plan's end: five time points.
  EXPECT_EQ(p->horizons().back().horizon, 5u);
}

// The search starts at horizon 2 and the bound itself is excluded: a bound of 3 tries 2 alone, a
// bound of 5 tries 2, 3 and 4, and bounds 0 to 2 try nothing and give a null plan. The problem
// must have no solution, or the search would end at the first horizon with a plan.
TEST_F(SmtPlannerTest, HorizonsTriedFollowTheBound) {
  const struct {
    std::int64_t bound;
    std::vector<std::uint64_t> tried;
  } cases[] = {{0, {}}, {1, {}}, {2, {}}, {3, {2}}, {5, {2, 3, 4}}, {10, {2, 3, 4, 5, 6, 7, 8, 9}}};
  for (const auto& c : cases) {
    auto p = planner(kUnsolvable, c.bound);
    EXPECT_FALSE(p->solve());
    std::vector<std::uint64_t> tried;
    for (const auto& r : p->horizons()) tried.push_back(r.horizon);
    EXPECT_EQ(tried, c.tried) << c.bound;
  }
}

// The goal already holds at the start, so the answer is a plan with no steps. That differs from a
// null result, which means that no plan was found.
TEST_F(SmtPlannerTest, AGoalThatHoldsGivesTheEmptyPlan) {
  auto p = planner("fluent boolean p;\n[start] p := true;\n[end] p;\n");
  auto plan = p->solve();
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->size(), 0u);
  EXPECT_TRUE(validates(plan));
}

TEST_F(SmtPlannerTest, TheEncodingRepeatsBetweenRuns) {
  auto first = planner(kOverlap);
  first->solve();
  // This is a copy, since the planner that owns the records is destroyed before they are compared.
  const auto horizons = first->horizons();
  // The planner and the problem were built on the old environment, so both are let go before env_
  // is replaced. A second run in a new environment shares no nodes with the first, so equal
  // records show that the encoding does not depend on leftover state.
  first.reset();
  problem_.reset();
  env_ = std::make_unique<Environment>();
  auto second = planner(kOverlap);
  second->solve();
  // The lengths are asserted first because the loop indexes both lists with one counter.
  ASSERT_EQ(horizons.size(), second->horizons().size());
  for (std::size_t i = 0; i < horizons.size(); ++i) {
    EXPECT_EQ(horizons[i].formulas, second->horizons()[i].formulas);
    EXPECT_EQ(horizons[i].nodes, second->horizons()[i].nodes);
  }
}

TEST_F(SmtPlannerTest, InstancesAreNumberedInNameOrderAndDecoded) {
  auto p = planner(R"(
type place;
instance place c, a, b;
fluent place at;
action go(place to) { duration := 1; [end] at := to; };
[start] at := a;
[end] at == c;
)");
  std::vector<std::string> numbered;
  for (const auto& [inst, number] : p->instance_numbers()) {
    std::ostringstream line;
    line << inst->name() << "=" << smt::print_formula(number);
    numbered.push_back(line.str());
  }
  // The instances are declared as c, a, b, so numbering by declaration would give c=0. The goal
  // then needs c, whose number 2 must be turned back into the right object when the plan is read
  // from the model.
  EXPECT_EQ(numbered, (std::vector<std::string>{"a=0", "b=1", "c=2"}));
  auto plan = p->solve();
  ASSERT_TRUE(plan);
  EXPECT_TRUE(validates(plan));
  const auto& step = std::dynamic_pointer_cast<TimeTriggeredPlan>(plan)->get_steps().begin()->second[0];
  ASSERT_EQ(step->parameters.size(), 1u);
  EXPECT_EQ(env_->expression_factory.get_instance_from_reference(step->parameters[0])->name(), "c");
}

// Effects and conditions on fluents whose arguments are action parameters.
TEST_F(SmtPlannerTest, LiftedActionsOverParametricFluents) {
  auto p = planner(R"(
type place;
instance place a, b, c;
fluent boolean visited(place p);
fluent place at;
action go(place from, place to) {
  duration := 2;
  [start] at == from;
  [start] not visited(to);
  [end] { at := to; visited(to) := true; };
};
[start] { at := a; visited(a) := true; visited(b) := false; visited(c) := false; };
[end] { visited(b); visited(c); };
)");
  auto plan = p->solve();
  ASSERT_TRUE(plan);
  EXPECT_TRUE(validates(plan));
  // Both visited(b) and visited(c) start false and one go sets one of them, so two steps are the
  // least that can reach the goal. Only the size is compared, because going to b first or to c
  // first is equally valid.
  EXPECT_EQ(plan->size(), 2u);
}

TEST_F(SmtPlannerTest, ConstantsOnlyTypesAreNotFlattened) {
  auto p = planner("type thing with { constant integer size; };\ninstance thing r;\nr.size := 4;\n"
                   "fluent boolean p;\n"
                   "[start] p := true;\n[end] p;\n");
  // The only member of thing is a constant, so there is no changing state to flatten and no
  // transformer is added. The gadget type below differs by having a fluent member, and that alone
  // brings in one transformer.
  EXPECT_TRUE(p->get_transformers().empty());
  auto q = planner("type gadget with { fluent boolean on; };\ninstance gadget t1;\n"
                   "[start] t1.on := true;\n[end] t1.on;\n");
  EXPECT_EQ(q->get_transformers().size(), 1u);
  EXPECT_TRUE(validates(q->solve()));
}

TEST_F(SmtPlannerTest, PlansAreDecodedStepByStepInNameOrder) {
  auto p = planner(R"(
fluent boolean x; fluent boolean y;
action b_act() { duration := 2; [end] y := true; };
action a_act() { duration := 3; [end] x := true; };
[start] { x := false; y := false; };
[end] { x; y; };
)");
  smt::SmtFactory& f = p->factory();
  TableModel model(*env_, f);
  model.values["t_1"] = f.make_rational_constant(rational(1, 2));
  model.values["t_2"] = f.make_rational_constant(rational(4));
  // The table names no action yet, so every action variable reads as false and the plan is empty
  // although the time points have values. The same table is then filled in further and decoded
  // again.
  EXPECT_EQ(p->build_plan(3, model)->size(), 0u);
  // b_act is entered first, and declared first, yet a_act must come first in the decoded step.
  // Both are taken at step 1, so both start at t_1 = 1/2; their durations 3 and 2 are constants of
  // the actions and need no table entries.
  model.values["action_b_act_1"] = f.make_boolean_constant(true);
  model.values["action_a_act_1"] = f.make_boolean_constant(true);
  auto plan = p->build_plan(3, model);
  EXPECT_EQ(names(plan), (std::vector<std::string>{"a_act", "b_act"}));
  const auto& steps = plan->get_steps().at(rational(1, 2));
  EXPECT_EQ(steps[0]->duration, rational(3));
  EXPECT_EQ(steps[1]->duration, rational(2));
}

TEST_F(SmtPlannerTest, StepVariablesAndTheirDomains) {
  auto p = planner(R"(
fluent integer [0, 9] level;
action put(integer [1, 3] v) { duration := 7 + 3; [end] level := v; };
action wait() { duration :in [2, 4]; [start] level >= 0; };
[start] level := 0;
[end] level == 2;
)");
  smt::SmtFactory& f = p->factory();
  // Time zero is a constant rather than a variable, and later steps get variables such as t_2.
  // Comparing node pointers works because the factory returns the same node for equal constants.
  EXPECT_EQ(p->t(0), f.make_rational_constant(rational(0)));
  EXPECT_EQ(f.get_variable_name(p->t(2)), "t_2");
  const auto& actions = p->get_problem()->get_actions();
  // The duration 7 + 3 is folded to 10. Being fixed, it is one shared constant at steps 1 and 2,
  // with no duration variable for put.
  EXPECT_EQ(p->dur(actions.at("put"), 1), f.make_rational_constant(rational(10)));
  EXPECT_EQ(p->dur(actions.at("put"), 2), f.make_rational_constant(rational(10)));
  Node* v = p->parameter(actions.at("put"), actions.at("put")->parameters()[0], 1);
  EXPECT_EQ(f.get_variable_name(v), "param_put_v_1");
  std::ostringstream constraints;
  // Asking for the parameter above is what brings its bounds 1 to 3 into this list. The text is
  // searched rather than compared whole, so the test does not depend on what else the list holds.
  for (Node* c : p->domain_constraints()) constraints << smt::print_formula(c) << ";";
  EXPECT_NE(constraints.str().find("((param_put_v_1 >= 1) & (param_put_v_1 <= 3))"),
            std::string::npos)
      << constraints.str();
  auto plan = p->solve();
  ASSERT_TRUE(plan);
  EXPECT_TRUE(validates(plan));
}

// A duration given by bounds that reaches the translation bounds the
// duration at the action's step, and a duration variable is never negative.
TEST_F(SmtPlannerTest, DurationBoundsAndNonNegativeDurations) {
  auto p = planner(R"(
fluent boolean done;
action wait() { duration >= 0; [end] done := true; };
action blink() { [end] done := true; };
[start] done := false;
[end] done;
)");
  model::ExpressionFactory& ef = env_->expression_factory;
  auto wait = p->get_problem()->get_actions().at("wait");
  smt::SmtFactory& f = p->factory();
  // An action that names no duration lasts 0: no variable of its own.
  std::ostringstream blink;
  blink << smt::print_formula(p->dur(p->get_problem()->get_actions().at("blink"), 1));
  EXPECT_EQ(blink.str(), "0");
  // The variable's domain constraint is recorded when the variable is first asked for. Only step 1
  // of wait has been requested, so the list compared below holds exactly one entry, and the
  // constant duration of blink adds none.
  Node* d = p->dur(wait, 1);
  EXPECT_EQ(f.get_variable_name(d), "dur_wait_1");
  std::ostringstream constraints;
  for (Node* c : p->domain_constraints()) constraints << smt::print_formula(c) << ";";
  EXPECT_EQ(constraints.str(), "(dur_wait_1 >= 0);");
  Node* bounds = ef.make_closed_interval(ef.make_integer_constant(integer(2)),
                                         ef.make_integer_constant(integer(4)));
  std::ostringstream text;
  // The closed interval from 2 to 4 becomes two inclusive comparisons on the step's duration
  // variable. The formula is only printed, never asserted, so the plan solved for afterwards is
  // not held to these bounds.
  text << smt::print_formula(
      p->to_smt(wait, ef.make_in_assign(ef.make_duration_anchor(), bounds), 1, 1, 1, 3));
  EXPECT_EQ(text.str(), "((2 <= dur_wait_1) & (dur_wait_1 <= 4))");
  auto plan = p->solve();
  ASSERT_TRUE(plan);
  EXPECT_TRUE(validates(plan));
}

TEST_F(SmtPlannerTest, TwoStartEffectsOnOneFluentNeverShareAStep) {
  auto p = planner(R"(
fluent integer [0, 9] n;
action one() { duration := 1; [start] n := 1; };
action two() { duration := 1; [start] n := 2; };
[start] n := 0;
[end] n >= 0;
)");
  const auto& actions = p->get_problem()->get_actions();
  Node* one = p->action(actions.at("one"), 1);
  Node* two = p->action(actions.at("two"), 1);
  // Each action is first shown to be possible alone at step 1. Without these two checks, the
  // contradiction for the pair could come from one action being impossible. The goal n >= 0
  // accepts either value, so it is not the cause.
  EXPECT_EQ(solve_encoding(*p, 4, {one}), 0);
  EXPECT_EQ(solve_encoding(*p, 4, {two}), 0);
  EXPECT_EQ(solve_encoding(*p, 4, {one, two}), 1);
}

TEST_F(SmtPlannerTest, ExpressionsTheEncodingRefuses) {
  auto p = planner("fluent boolean p;\naction a() { duration := 1; [end] p := true; };\n"
                   "[start] p := false;\n[end] p;\n");
  model::ExpressionFactory& ef = env_->expression_factory;
  Node* fluent = ef.make_fluent_reference(p->get_problem()->get_fluents().at("p"), {});
  Node* two = ef.make_integer_constant(integer(2));
  const struct {
    Node* expression;
    const char* error;
  } cases[] = {
      {ef.make_temporal_expression(
           ef.make_closed_interval(ef.make_start_anchor(), ef.make_end_anchor()),
           ef.make_assign(fluent, ef.make_boolean_constant(true))),
       "InternalError: Effects on non-point intervals are not supported"},
      {ef.make_ge(ef.make_sqrt(two, two), two), "InternalError: Sqrt operator is not supported"},
      {ef.make_and(fluent, ef.make_ge(ef.make_time_anchor(), two)),
       "InternalError: #t is not supported"},
  };
  // The action is null, as for an expression that belongs to the problem and not to an action. The
  // third case hides the time anchor inside a conjunction, so the refusal must also work below the
  // top node.
  for (const auto& c : cases)
    EXPECT_EQ(error_of([&] { p->to_smt(nullptr, c.expression, 0, 0, 0, 3); }), c.error);
}

TEST_F(SmtPlannerTest, ContainsConditionsOverClosedIntervalsOnly) {
  auto p = planner("fluent boolean p;\naction a() { duration := 1; [end] p := true; };\n"
                   "[start] p := false;\n[end] p;\n");
  model::ExpressionFactory& ef = env_->expression_factory;
  Node* body = ef.make_fluent_reference(p->get_problem()->get_fluents().at("p"), {});
  Node* closed = ef.make_temporal_expression(
      ef.make_contains(ef.make_closed_interval(ef.make_start_anchor(), ef.make_end_anchor())), body);
  // The window holds an instant, and the body holds at one.
  Node* formula = p->to_smt(nullptr, closed, 0, 0, 0, 4);
  // The shape is asserted before the children are indexed: a wrong node kind then fails the test
  // instead of reading past the children.
  ASSERT_TRUE(smt::SmtFactory::is_and(formula));
  ASSERT_EQ(formula->num_children, 2u);
  EXPECT_TRUE(smt::SmtFactory::is_or(formula->children[1]));
  EXPECT_EQ(formula->children[1]->num_children, 3u);
  // The anchors and the body are the same as above and only the bounds are open, so the refusal
  // can come from nothing but the kind of interval.
  Node* open = ef.make_temporal_expression(
      ef.make_contains(ef.make_open_interval(ef.make_start_anchor(), ef.make_end_anchor())), body);
  EXPECT_EQ(error_of([&] { p->to_smt(nullptr, open, 0, 0, 0, 4); }),
            "InternalError: Unsupported contains on non-closed intervals");
}

TEST_F(SmtPlannerTest, GroundFluentArgumentsOutsideTheDomainAreRefused) {
  auto p = planner("fluent boolean f(integer [1, 3] i);\n[start] f(1) := true;\n[end] f(1);\n");
  smt::SmtFactory& f = p->factory();
  auto fl = p->get_problem()->get_fluents().at("f");
  const struct {
    long argument;
    const char* result;
  } cases[] = {{1, "fluent_f_1_0"}, {3, "fluent_f_3_0"}, {0, nullptr}, {5, nullptr}};
  for (const auto& c : cases) {
    // The cases take both ends of the domain, 1 and 3, and a value beyond each, 0 and 5. A ground
    // argument picks its variable directly: argument 1 at step 0 gives fluent_f_1_0.
    Node* arg = f.make_rational_constant(rational(c.argument));
    if (c.result != nullptr) {
      EXPECT_EQ(f.get_variable_name(p->fluent_encoding(fl, {arg}, 0)), c.result);
    } else {
      EXPECT_EQ(error_of([&] { p->fluent_encoding(fl, {arg}, 0); }),
                "InternalError: Found a fluent function applied to parameters that do not "
                "match the formal specification: f");
    }
  }
  // A variable argument gives the chain over the three instances.
  Node* x = f.make_variable("x", f.integer_type());
  // The chain tests x against 3, then 2, and falls through to instance 1 without a test. A value
  // outside the domain, such as 0, would silently read fluent_f_1_0, so the chain relies on the
  // argument being bounded elsewhere, unlike the refusal for constants above.
  std::ostringstream text;
  text << smt::print_formula(p->fluent_encoding(fl, {x}, 0));
  EXPECT_EQ(text.str(),
            "(((x == 3)) ? fluent_f_3_0 : (((x == 2)) ? fluent_f_2_0 : fluent_f_1_0))");
  EXPECT_TRUE(validates(p->solve()));
}

TEST_F(SmtPlannerTest, AConcreteGoalOfAnEndGoalAlone) {
  auto p = planner("fluent boolean p;\n[end] p;\n");
  model::ExpressionSimplifier simplifier(*env_);
  Node* goal = p->encode_concrete_goal(3, simplifier);
  // A single goal still comes wrapped in a conjunction with one child. Horizon 3 has states 0, 1
  // and 2, so an end goal reads the fluent in state 2.
  ASSERT_TRUE(smt::SmtFactory::is_and(goal));
  ASSERT_EQ(goal->num_children, 1u);
  EXPECT_EQ(goal->children[0], p->fluent(p->get_problem()->get_fluents().at("p"), 2));
}

TEST_F(SmtPlannerTest, ConstantTablesBecomeChainsOfChoices) {
  auto p = planner(R"(
type place;
instance place a, b, c;
constant integer cost(place p);
cost(*) := 9;
cost(b) := 2;
cost(c) := 5;
fluent boolean done;
action go(place to) { duration := cost(to); [start] cost(to) < 5; [end] done := true; };
[start] done := false;
[end] done;
)");
  std::ostringstream out;
  Log::stream_ = &out;
  // The level must be raised before solving, because the expected message is written while the
  // constant is translated. It is put back to INFO before the plan is validated.
  Log::reporting_level_ = static_cast<int>(LogLevel::DEBUG);
  auto plan = p->solve();
  Log::reporting_level_ = static_cast<int>(LogLevel::INFO);
  ASSERT_TRUE(plan);
  EXPECT_TRUE(validates(plan));
  const auto& step = std::dynamic_pointer_cast<TimeTriggeredPlan>(plan)->get_steps().begin()->second[0];
  // Only b can satisfy cost(to) < 5: a takes the default 9, c costs exactly 5 and fails the strict
  // comparison, and b costs 2. The duration comes from the same table, hence 2.
  EXPECT_EQ(env_->expression_factory.get_instance_from_reference(step->parameters[0])->name(), "b");
  EXPECT_EQ(step->duration, rational(2));
  // c (numbered 2) costs 5, b (1) costs 2, the rest 9.
  EXPECT_NE(out.str().find("DEBUG: FF Constant: cost(to) -> (((2 == param_go_to_1)) ? 5 : "
                           "(((1 == param_go_to_1)) ? 2 : (() ? 9 : 9)))\n"),
            std::string::npos)
      << out.str();
}

TEST_F(SmtPlannerTest, TheDebugDumpListsEveryVariableWithItsValue) {
  auto p = planner("fluent boolean p;\naction a() { duration := 1; [end] p := true; };\n"
                   "[start] p := false;\n[end] p;\n");
  model::ExpressionSimplifier simplifier(*env_);
  smt::ZelkSolver solver(*env_, p->factory());
  p->encode(4, solver, simplifier);
  // The dump reads values from the solver, so there must be a model before it is printed.
  ASSERT_EQ(solver.solve(), 0);
  std::ostringstream out;
  p->print_debug_information(solver, out);
  // Each line without its value (the model's choice).
  std::vector<std::string> lines;
  std::istringstream in(out.str());
  // A line without " = " is kept whole: find then returns npos and substr takes everything.
  // Headings, blank lines and rules therefore survive the cut.
  for (std::string line; std::getline(in, line);)
    lines.push_back(line.substr(0, line.find(" = ")));
  const std::string rule(40, '/');
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "", rule, "T FORMULAE:", "0", "t_1", "t_2", "t_3", "",
                       "DUR FORMULAE:", "1", "1", "1", "",
                       "FLUENT FORMULAE:", "fluent_p_0", "fluent_p_1", "fluent_p_2", "fluent_p_3", "",
                       "FLUENT FUNCTION FORMULAE:", "", "PARAM FORMULAE:", "",
                       "ACTION FORMULAE:", "action_a_1", "action_a_2", "action_a_3", "",
                       "INSTANCES:", "", "CONCRETE GOAL:", "", "MOD FLUENTS:", "",
                       "MOD FLUENT FUNCTIONS:", rule, ""}));
  // These two values are the same in every model: the start condition makes p false in state 0 and
  // the goal makes it true in state 3, the last of horizon 4. The states between are left to the
  // solver and are not checked.
  EXPECT_NE(out.str().find("fluent_p_0 = false\n"), std::string::npos);
  EXPECT_NE(out.str().find("fluent_p_3 = true\n"), std::string::npos);
}

TEST_F(SmtPlannerTest, LogsEachHorizonAtInfo) {
  auto p = planner(kOverlap);
  std::ostringstream out;
  Log::stream_ = &out;
  Log::reporting_level_ = static_cast<int>(LogLevel::INFO);
  p->solve();
  const std::string log = out.str();
  // The newline in the pattern keeps "h: 2" from matching a longer number such as 20. The last
  // pattern leaves it out, since it must not occur in any form: the search ends at horizon 5,
  // where the plan is found.
  EXPECT_NE(log.find("[SMTPlanner] h: 2\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[SMTPlanner] h: 5\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("[SMTPlanner] h: 6"), std::string::npos) << log;
}

// A parameter takes an object of its very type, or a number within its
// bounds, also where nothing the action does reads it: the solver is never
// free to give it another value.
TEST_F(SmtPlannerTest, ParametersNothingReadsStayWithinTheirTypes) {
  // In the first case a belongs to an unrelated type. In the third, c belongs to a subtype of the
  // parameter's type and is declared before b, yet b is the expected argument, since only objects
  // of the very type count.
  const struct {
    const char* name;
    const char* declarations;
    const char* parameter;
    const char* argument;  // null: a number from 5 to 7
  } cases[] = {
      {"an object", "type t0; type t1;\ninstance t0 a; instance t1 b;\n", "t1 x", "b"},
      {"a number", "", "integer [5, 7] k", nullptr},
      {"an object of a type with a subtype",
       "type t1; type t2 < t1;\ninstance t2 c; instance t1 b;\n", "t1 x", "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = planner(std::string(c.declarations) + "fluent boolean g;\naction act(" + c.parameter +
                         ") { duration := 1; [end] g := true; };\n[start] g := false;\n[end] g;\n",
                     5);
    auto plan = std::dynamic_pointer_cast<TimeTriggeredPlan>(p->solve());
    ASSERT_TRUE(plan);
    EXPECT_TRUE(validates(plan));
    ASSERT_EQ(plan->size(), 1u);
    const auto& step = plan->get_steps().begin()->second.at(0);
    EXPECT_EQ(ill_typed_step(*env_, *step), "");
    ASSERT_EQ(step->parameters.size(), 1u);
    model::ExpressionFactory& ef = env_->expression_factory;
    // An object case has one admissible answer and is compared by name. The number is the solver's
    // choice, so any integer from 5 to 7 passes, both ends included.
    if (c.argument != nullptr) {
      ASSERT_TRUE(ef.is_instance_reference(step->parameters[0]));
      EXPECT_EQ(ef.get_instance_from_reference(step->parameters[0])->name(), c.argument);
    } else {
      ASSERT_TRUE(ef.is_integer_constant(step->parameters[0]));
      const integer k = ef.get_integer_constant(step->parameters[0]);
      EXPECT_TRUE(integer(5) <= k && k <= integer(7));
    }
  }
}

// A type without objects is legal: a fluent over it has no ground
// instance and an action over it never starts.
TEST_F(SmtPlannerTest, TypesWithoutObjectsLeaveTheirFluentsAndActionsOut) {
  // `finish` needs a job, and there is none.
  const char* const empty_domain = R"(
(define (domain empty-type)
 (:requirements :typing :durative-actions)
 (:types item job)
 (:predicates (pending ?j - job) (ready ?i - item) (done ?i - item))
 (:durative-action finish :parameters (?j - job) :duration (= ?duration 1)
  :condition (at start (pending ?j)) :effect (at end (not (pending ?j))))
 (:durative-action make :parameters (?i - item) :duration (= ?duration 2)
  :condition (at start (ready ?i)) :effect (at end (done ?i))))
)";
  const char* const empty_problem = R"(
(define (problem empty-type-1) (:domain empty-type)
 (:objects box - item) (:init (ready box)) (:goal (done box)))
)";
  // No job exists, so pending has no ground instance and finish has nothing to bind. The goal is
  // reached by make with box alone, and both planners have to find that despite the empty type.
  plan_with_both(empty_domain, empty_problem, 30, true);
}

// The same in a shared instance: types with no object (payload activities
// among them). Its SMT plan needs 21 time points and most of a minute; the
// horizons below take seconds and have no plan.
class SmtPlannerSharedData : public SmtPlannerTest {};

TEST_F(SmtPlannerSharedData, CrewPlanningHasTypesWithoutObjects) {
  const fs::path pddl = ruvex_test::shared_data("pddl");
  // Without the shared data the test is reported as skipped, not failed, before any path below the
  // directory is used.
  if (pddl.empty()) GTEST_SKIP() << ruvex_test::shared_data_missing("crew-planning");
  const fs::path crew = pddl / "crew-planning-temporal";
  auto slurp = [](const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  // A bound of 14 tries horizons 2 to 13, all below the 21 time points a plan needs. The SMT
  // planner must end without a plan and without an error, while the forward planner still has to
  // solve the instance.
  plan_with_both(slurp(crew / "domain.pddl"), slurp(crew / "instance-1.pddl"), 14,
                 false);
}

// What stays refused: a type whose objects all belong to its subtypes. A
// parameter of that type takes those objects, but the ground instances of a
// fluent count the objects of a parameter's very type only, so `parked`
// read with the truck could not be followed.
TEST_F(SmtPlannerTest, ATypeWithObjectsOnlyInItsSubtypesStaysRefused) {
  auto p = planner(R"(
type vehicle;
type truck < vehicle;
instance truck t1;
fluent boolean parked(vehicle v);
fluent boolean moved;
action park(vehicle v) {
  duration := 1;
  [start] not parked(v);
  [end] { parked(v) := true; moved := true; };
};
[start] moved := false;
[end] moved;
)",
                   6);
  // Building the planner above succeeds; the refusal comes from solve, so only that call is
  // wrapped. The type vehicle has no object of its own, t1 being a truck, whereas a type with no
  // objects even in subtypes is accepted in the tests above.
  EXPECT_EQ(error_of([&] { p->solve(); }),
            "InternalError: A parameter have no possible instances: v in fluent parked");
}

}  // namespace
}  // namespace ruvex
