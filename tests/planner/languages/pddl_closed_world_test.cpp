// Closed-world completion of a resolved problem: every ground Boolean fluent
// not assigned at exactly the start point starts out false.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "planner/foundation/environment.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/expression_printer.hpp"
#include "planner/languages/pddl_reader.hpp"
#include "planner/model/model_factory.hpp"

namespace {

using namespace ruvex::model;
using ruvex::Node;

// Hand-builds a small resolved problem through the model factory, without any PDDL text, runs it
// through the parser's complete_closed_world and compares the printed expressions of the result.
// The constructor fills a vocabulary that the tests draw on, and problem, at and ref turn it into
// initial assignments and goals. The factories and the parser work on one shared environment, so
// the nodes built by hand and those added by the completion can stand in one problem.
class PddlClosedWorldTest : public ::testing::Test {
 protected:
  // Two instances a, b of type t; Boolean fluents p(t), q(t) and r(); a
  // numeric fluent f(t); one action.
  PddlClosedWorldTest() {
    ModelFactory& m = *env.model_factory;
    t = m.make_user_type("t");
    a = m.make_instance("a", t);
    b = m.make_instance("b", t);
    p = m.make_fluent("p", m.make_boolean_type(), {}, {std::make_shared<ParameterImpl>("x", t)});
    q = m.make_fluent("q", m.make_boolean_type(), {}, {std::make_shared<ParameterImpl>("x", t)});
    r = m.make_fluent("r", m.make_boolean_type(), {}, {});
    num = m.make_fluent("f", m.make_rational_type(), {}, {std::make_shared<ParameterImpl>("x", t)});
    go = m.make_action("go", {}, false, {}, {f.make_fluent_reference(r)}, {});
  }

  // The numeric fluent is always passed along with the Boolean ones, so each test that uses this
  // helper also checks that no start value is made up for it.
  std::shared_ptr<ProblemInstanceImpl> problem(const std::vector<Node*>& expressions,
                                               bool with_metric = false) {
    std::vector<std::shared_ptr<PlanQualityMetric>> metrics;
    if (with_metric) metrics.push_back(std::make_shared<MinimizeMakespan>());
    return env.model_factory->make_problem_instance({go}, {num, p, q, r}, {}, {a, b}, {t},
                                                    expressions, {}, metrics);
  }
  // Gives "[when] (target := value)", the same shape the completion itself adds at the start
  // anchor.
  Node* at(Node* when, Node* target, bool value) {
    return f.make_temporal_expression(f.make_point_interval(when),
                                      f.make_assign(target, f.make_boolean_constant(value)));
  }
  Node* ref(const std::shared_ptr<FluentImpl>& fluent, const std::shared_ptr<InstanceImpl>& i) {
    return f.make_fluent_reference(fluent, {f.make_instance_reference(i)});
  }
  static std::vector<std::string> strs(const ExpressionScope::ExpressionSet& nodes) {
    std::vector<std::string> result;
    for (const Node* n : nodes) {
      std::ostringstream out;
      out << ruvex::print_expression(n);
      result.push_back(out.str());
    }
    // Makes the comparison independent of the set's own order. Expected lists must therefore be
    // written in string order, where "[10.0]" comes before "[end]" and "[end]" before "[start]".
    std::sort(result.begin(), result.end());
    return result;
  }

  // Must stay declared before f and parser: members are initialised in declaration order, and both
  // of those are built from env.
  ruvex::Environment env;
  ExpressionFactory& f = env.expression_factory;
  ruvex::PddlParser parser{env};
  std::shared_ptr<UserTypeImpl> t;
  std::shared_ptr<InstanceImpl> a, b;
  std::shared_ptr<FluentImpl> p, q, r, num;
  std::shared_ptr<ActionImpl> go;
};

// The expected five atoms are two for p, two for q and one for r, which has no parameters. The
// numeric f(a) and f(b) get none.
TEST_F(PddlClosedWorldTest, EveryUnmentionedGroundAtomStartsFalse) {
  auto completed = parser.complete_closed_world(problem({}));
  EXPECT_EQ(strs(completed->get_expressions()),
            (std::vector<std::string>{"[start] (p(a) := false)", "[start] (p(b) := false)",
                                      "[start] (q(a) := false)", "[start] (q(b) := false)",
                                      "[start] (r := false)"}));
  // Everything else is carried over.
  EXPECT_EQ(completed->get_actions().at("go"), go);
  EXPECT_EQ(completed->get_fluents().size(), 4u);
  EXPECT_EQ(completed->get_instances().size(), 2u);
  EXPECT_EQ(completed->get_user_types().at("t"), t);
}

// The completion makes its nodes by fluent name and then argument tuple, so
// the completed problem lists them in that order (not a hash table's).
TEST_F(PddlClosedWorldTest, CompletionFollowsFluentAndArgumentOrder) {
  auto completed = parser.complete_closed_world(problem({}));
  std::vector<std::string> in_order;
  // Walks the set directly instead of calling strs, whose sorting would hide the order under test.
  for (const Node* n : completed->get_expressions()) {
    std::ostringstream out;
    out << ruvex::print_expression(n);
    in_order.push_back(out.str());
  }
  EXPECT_EQ(in_order,
            (std::vector<std::string>{"[start] (p(a) := false)", "[start] (p(b) := false)",
                                      "[start] (q(a) := false)", "[start] (q(b) := false)",
                                      "[start] (r := false)"}));
}

TEST_F(PddlClosedWorldTest, OnlyAssignmentsAtTheStartPointInitialise) {
  Node* start = f.make_start_anchor();
  Node* ten = f.make_rational_constant(ruvex::rational(10));
  Node* goal = f.make_temporal_expression(f.make_point_interval(f.make_end_anchor()), ref(q, a));
  // Four expressions go in and seven come out. The start values of r and p(a) are kept, whether
  // true or false, and block a second one. The assignment to p(b) at 10 and the goal on q(a) do
  // not count as start values, so p(b), q(a) and q(b) are added as false.
  auto completed = parser.complete_closed_world(
      problem({at(start, f.make_fluent_reference(r), true), at(start, ref(p, a), false),
               at(ten, ref(p, b), true), goal},
              true));
  EXPECT_EQ(
      strs(completed->get_expressions()),
      (std::vector<std::string>{"[10.0] (p(b) := true)", "[end] q(a)", "[start] (p(a) := false)",
                                "[start] (p(b) := false)", "[start] (q(a) := false)",
                                "[start] (q(b) := false)", "[start] (r := true)"}));
  // Metrics of the resolved problem are not carried into the result.
  EXPECT_TRUE(completed->get_metrics().empty());
}

TEST_F(PddlClosedWorldTest, ManyAtomsComplete) {
  ModelFactory& m = *env.model_factory;
  std::vector<std::shared_ptr<InstanceImpl>> instances;
  for (int i = 0; i < 2000; ++i) {
    std::string name = "o";
    name += std::to_string(i);
    instances.push_back(m.make_instance(name, t));
  }
  std::vector<Node*> initial;
  // Only the even-numbered instances are set to true, which leaves 1000 atoms for the completion
  // to add. Adding a false value for the given ones too would yield 3000 expressions, not 2000.
  for (int i = 0; i < 2000; i += 2)
    initial.push_back(at(f.make_start_anchor(), ref(p, instances[i]), true));
  // Lists only p and the new instances; the fixture's a and b are left out, so they add no atoms
  // to the count.
  auto resolved = m.make_problem_instance({}, {p}, {}, instances, {t}, initial, {}, {});
  auto completed = parser.complete_closed_world(resolved);
  EXPECT_EQ(completed->get_expressions().size(), 2000u);
}

}  // namespace
