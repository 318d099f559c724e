/*
 * Checks the translation of ANML expressions into LTL ones, first with AnmlToSmv alone, then with
 * AnmlToLtl, which is tied to an encoder and to an action or the whole problem. The tests build
 * source nodes with the model fixture's factory, call the walker like a function, and compare
 * printed text or node pointers. Pointer checks rely on walkers reusing one variable per fluent,
 * because a second variable of the same name would be a different node.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "planner/languages/anml_to_ltl.hpp"
#include "planner/languages/anml_to_smv.hpp"
#include "planner/languages/ltl_encoder.hpp"
#include "planner/model/action.hpp"
#include "planner/model/problem_instance.hpp"
#include "tests/planner/model/model_fixture.hpp"

namespace ruvex::ltl {
namespace {

class LtlWalkersTest : public model::ModelTest {
 protected:
  LtlExpressionFactory ltl_;
  static std::string smv(const Node* n) {
    std::ostringstream out;
    out << print_ltl_expression(n);
    return out.str();
  }
  // Gives a rational even for a whole number, so rat(2) prints as f'2/1 once translated.
  Node* rat(long v) { return ef().make_rational_constant(rational(integer(v))); }
  // A reference to a new fluent kept alive by the fixture (references hold
  // their fluent weakly).
  Node* fref(const std::string& name, std::shared_ptr<model::TypeBase> type = nullptr) {
    // Without a type the fluent is boolean.
    kept_.push_back(fluent(name, type ? type : mf().make_boolean_type()));
    return ref(kept_.back());
  }
  std::vector<std::shared_ptr<model::FluentImpl>> kept_;
};

TEST_F(LtlWalkersTest, OperatorsFoldToTheLeft) {
  AnmlToSmv w(*env_, ltl_);
  Node* a = fref("a");
  Node* b = fref("b");
  Node* c = fref("c");
  auto num = mf().make_rational_type();
  Node* x = fref("x", num);
  Node* y = fref("y", num);
  Node* z = fref("z", num);
  // The source has one node with three operands, the result has nested pairs: a & b first, then
  // that result with c.
  EXPECT_EQ(smv(w(ef().make_and({a, b, c}))), "((a & b) & c)");
  EXPECT_EQ(smv(w(ef().make_or({a, b, c}))), "((a | b) | c)");
  EXPECT_EQ(smv(w(ef().make_plus({x, y, z}))), "((x + y) + z)");
  EXPECT_EQ(smv(w(ef().make_times({x, y}))), "(x * y)");
  EXPECT_EQ(smv(w(ef().make_and(std::vector<Node*>{a}))), "a");
  // Without operands: the neutral element, no missing operand is read.
  EXPECT_EQ(w(ef().make_and(std::vector<Node*>{})), ltl_.make_boolean_constant(true));
  EXPECT_EQ(w(ef().make_or(std::vector<Node*>{})), ltl_.make_boolean_constant(false));
  // An assignment becomes an equality. The rational 2 and the integer -1 in the next check keep
  // their own kinds, which shows in f'2/1 against -1.
  EXPECT_EQ(smv(w(ef().make_assign(x, ef().make_minus(y, rat(2))))), "(x = (y - f'2/1))");
  EXPECT_EQ(smv(w(ef().make_imply(ef().make_not(a), ef().make_ge(x, integer_constant(-1))))),
            "(!a -> (x >= -1))");
  EXPECT_EQ(smv(w(ef().make_iff(a, ef().make_boolean_constant(false)))), "(a = FALSE)");
}

TEST_F(LtlWalkersTest, SharedSubexpressionsAreTranslatedOnce) {
  AnmlToSmv w(*env_, ltl_);
  Node* p = fref("p");
  Node* q = fref("q");
  Node* both = ef().make_and(p, q);
  // The result is an "or" whose second child is a "not", so children[1]->children[0] is the
  // conjunction seen the second time.
  Node* result = w(ef().make_or(both, ef().make_not(both)));
  // One translation of the conjunction, hence one variable per fluent.
  EXPECT_EQ(result->children[0], result->children[1]->children[0]);
  // The walker keeps its fluent variables between calls: p in a new expression must give the node
  // used in the first one.
  Node* again = w(ef().make_imply(p, q));
  EXPECT_EQ(again->children[0], result->children[0]->children[0]);
  auto* variable = ltl_.get_variable_from_reference(again->children[0]);
  EXPECT_EQ(variable->name(), "p");
  EXPECT_TRUE(variable->type()->is_boolean());
}

TEST_F(LtlWalkersTest, LeavesAndRefusals) {
  AnmlToSmv w(*env_, ltl_);
  // A reference to a constant does not survive translation. It is replaced by the constant's
  // value, here the integer 5.
  auto five =
      mf().make_constant("five", mf().make_integer_type(), {}, {},
                         {{"", std::make_shared<model::FunctionValueImpl>(integer_constant(5))}});
  EXPECT_EQ(w(ef().make_constant_reference(five)), ltl_.make_integer_constant(integer(5)));
  auto obj = mf().make_user_type("obj");
  auto depot = mf().make_instance("depot", obj);
  EXPECT_EQ(w(ef().make_instance_reference(depot)), ltl_.make_instance_constant("depot"));
  Node* x = fref("x", mf().make_rational_type());
  // An increase, a timed expression, an anchor and a parameter have no translation in this walker.
  // It throws with an empty message, so only the class prefix is left to compare.
  for (Node* e : {ef().make_increase(x, rat(1)), at_start(fref("p")),
                  ef().make_duration_anchor(), ef().make_parameter_reference(param("o", obj))})
    EXPECT_EQ(error_text([&] { w(e); }), "InternalError: ");
}

// The encoder's walkers: an action's anchors are its own variables; at
// problem level the start is 0, the end the end of time, and a duration has
// no meaning.
TEST_F(LtlWalkersTest, AnchorsSeenFromAnActionOrTheProblem) {
  auto p = bool_fluent("p");
  auto go = mf().make_action("go", {}, false, {}, {at_end(ref(p))}, {});
  auto problem = mf().make_problem_instance({go}, {p}, {}, {}, {}, {}, {}, {});
  LtlEncoder encoder(*env_, problem);
  ASSERT_EQ(encoder.problem(), problem);
  // The third argument sets the point of view: the action go, or nullptr for the problem as a
  // whole.
  AnmlToLtl action_walker(*env_, encoder, go);
  AnmlToLtl problem_walker(*env_, encoder, nullptr);
  // The end of an action has no variable of its own. It is the sum of the start and duration
  // variables, both named after the action.
  EXPECT_EQ(smv(action_walker(ef().make_end_anchor())), "(start_go__ + duration_go__)");
  EXPECT_EQ(smv(action_walker(ef().make_start_anchor())), "start_go__");
  EXPECT_EQ(smv(action_walker(ef().make_duration_anchor())), "duration_go__");
  EXPECT_EQ(smv(problem_walker(ef().make_start_anchor())), "f'0/1");
  EXPECT_EQ(smv(problem_walker(ef().make_end_anchor())), "end_of_time__");
  EXPECT_EQ(error_text([&] { problem_walker(ef().make_duration_anchor()); }),
            "InternalError: A duration can only be encoded within an action, not in a "
            "problem-level expression");
  // Every walker of one encoder gives a fluent the encoder's own variable.
  EXPECT_EQ(action_walker(ref(p)), problem_walker(ref(p)));
  EXPECT_EQ(action_walker(ref(p)), encoder.fluent_variable("p"));
}

}  // namespace
}  // namespace ruvex::ltl
