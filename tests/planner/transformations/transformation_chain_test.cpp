// The transformation chain: which steps of a table apply, in which order,
// what is refused, and how plans map through every applied step.
#include "planner/transformations/transformation_chain.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "planner/model/problem_parts.hpp"
#include "planner/transformations/basic_transformer.hpp"
#include "transform_fixture.hpp"

namespace ruvex::model {
namespace {

// What the tagging transformers did, in order.
std::vector<std::string> chain_test_log;

// Adds a Boolean fluent named after its tag, and logs its computation and
// every plan it maps.
class TaggingTransformer : public BasicTransformer {
 public:
  TaggingTransformer(std::shared_ptr<ProblemInstanceImpl> p, std::string tag)
      : BasicTransformer(std::move(p)), tag_(std::move(tag)) {}

  // Builds the new problem from a copy of the old one's parts plus one fluent. The log entry comes
  // last, so "compute a" in the log means that the new problem was built, and its absence means
  // that the step never got that far.
  void do_computation() override {
    ModelFactory& mf = *problem->environment().model_factory;
    ProblemParts parts = ProblemParts::of(*problem);
    // This fluent is the only trace a step leaves in the problem; has_a and has_b look it up by
    // the tag.
    parts.fluents.push_back(mf.make_fluent(tag_, mf.make_boolean_type(), {}, {}));
    new_problem = mf.make_problem_instance(parts);
    chain_test_log.push_back("compute " + tag_);
  }
  // Returns the same pointer it was given, so the tests can compare plans by identity and read the
  // order of the calls from the log.
  std::shared_ptr<Plan> map_back(const std::shared_ptr<Plan>& plan) const override {
    chain_test_log.push_back("back " + tag_);
    return plan;
  }
  std::shared_ptr<TimeTriggeredPlan> map_forward(
      const std::shared_ptr<TimeTriggeredPlan>& plan) const override {
    chain_test_log.push_back("forward " + tag_);
    return plan;
  }
  // The action-level overloads throw, so a chain that mapped single actions instead of whole plans
  // would fail the test.
  ActionInstance map_back(std::shared_ptr<InstanceImpl>, std::shared_ptr<ActionImpl>,
                          std::vector<Node*>) const override {
    throw InternalError("unused");
  }
  std::vector<MappedActionInstance> map_forward(std::shared_ptr<InstanceImpl>,
                                                std::shared_ptr<ActionImpl>,
                                                std::vector<Node*>) const override {
    throw InternalError("unused");
  }

 private:
  std::string tag_;
};

// A plain function, so that a step table can hold its address; the tag must match the name that
// has_a looks up.
std::shared_ptr<BasicTransformer> tag_a(std::shared_ptr<ProblemInstanceImpl> p) {
  return std::make_shared<TaggingTransformer>(std::move(p), "a");
}
std::shared_ptr<BasicTransformer> tag_b(std::shared_ptr<ProblemInstanceImpl> p) {
  return std::make_shared<TaggingTransformer>(std::move(p), "b");
}
bool has_a(const ProblemInstanceImpl& p) { return p.get_fluents().count("a") != 0; }
bool has_b(const ProblemInstanceImpl& p) { return p.get_fluents().count("b") != 0; }
bool never(const ProblemInstanceImpl&) { return false; }

class TransformationChainTest : public TransformTest {
 protected:
  // The log is a global shared by the tests, so entries left by an earlier one would break the
  // exact comparisons.
  void SetUp() override { chain_test_log.clear(); }
  std::shared_ptr<ProblemInstanceImpl> empty() { return make_problem({}, {}, {}, {}, {}, {}); }
};

TEST_F(TransformationChainTest, NeededStepsApplyInOrderAndPlansMapThroughEachOne) {
  // The input has no fluents, so has_a holds only once the first step has run. Two transformers at
  // the end therefore show that a condition is tested on the problem as transformed so far, and
  // that a null condition means the step applies.
  const TransformationStep steps[] = {
      {nullptr, &tag_a, nullptr}, {&has_a, &tag_b, nullptr}, {&never, &tag_a, nullptr}};
  auto input = empty();
  TransformationChain chain(input);
  chain.apply(steps);
  EXPECT_EQ(chain.transformers().size(), 2u);
  EXPECT_EQ(chain.transformers().front()->get_problem(), input);
  EXPECT_TRUE(has_a(*chain.problem()) && has_b(*chain.problem()));

  auto plan = std::make_shared<TimeTriggeredPlan>(*env_);
  EXPECT_EQ(chain.map_back(plan), plan);
  EXPECT_EQ(chain.map_forward(plan), plan);
  // A null plan gives null without reaching a transformer: the log below holds just one "back b"
  // and one "back a".
  EXPECT_EQ(chain.map_back(nullptr), nullptr);
  // Back mapping runs from the last step to the first, forward mapping from the first to the last.
  EXPECT_EQ(chain_test_log, (std::vector<std::string>{"compute a", "compute b", "back b", "back a",
                                                      "forward a", "forward b"}));
}

TEST_F(TransformationChainTest, RefusalsStopTheChain) {
  const TransformationStep steps[] = {{nullptr, &tag_a, nullptr},
                                      {&never, &tag_b, "refused when never needed"},
                                      {&has_a, &tag_b, "no b for a caller's heuristic"}};
  // Without a caller's heuristic the refusing step applies.
  TransformationChain plain(empty());
  plain.apply(steps);
  EXPECT_EQ(plain.transformers().size(), 2u);

  // With one, the needed refusing step raises before it is built; a step
  // that is not needed refuses nothing.
  chain_test_log.clear();
  TransformationChain custom(empty());
  EXPECT_THROW(
      {
        try {
          // The third argument says that the caller has a heuristic. The handler checks the
          // message and rethrows, so that EXPECT_THROW still sees the exception.
          custom.apply(steps, {}, true);
        } catch (const InternalError& e) {
          EXPECT_EQ(std::string(e.what()), "InternalError: no b for a caller's heuristic");
          throw;
        }
      },
      InternalError);
  // No "compute b" here: the refusal came before the third step computed anything.
  EXPECT_EQ(chain_test_log, (std::vector<std::string>{"compute a"}));

  // A problem refusal is checked on the result of the whole table.
  const ProblemRefusal refusals[] = {{&never, "not raised"}, {&has_b, "b is refused"}};
  TransformationChain refused(empty());
  EXPECT_THROW(
      {
        try {
          refused.apply(steps, refusals);
        } catch (const InternalError& e) {
          EXPECT_EQ(std::string(e.what()), "InternalError: b is refused");
          throw;
        }
      },
      InternalError);
  // Both steps are still in the chain after the throw, so the refusal came after the table had
  // been applied, not in place of a step.
  EXPECT_EQ(refused.transformers().size(), 2u);
}

}  // namespace
}  // namespace ruvex::model
