#include "planner/classical/hlandmarks.hpp"

#include <map>

#include "classical_fixture.hpp"
#include "planner/classical/to_dnf.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/action.hpp"
#include "planner/transformations/effect.hpp"
#include "search_problems.hpp"

namespace ruvex {
namespace {

// Accepted sets kept per state in a map keyed by address; the parent of a
// state is set by the test.
class RecordingLandmarks : public HLandmarks {
 public:
  RecordingLandmarks(Environment& env, const Interpretation& interpretation, const DnfList& goal,
                     const std::vector<ClassicalAction>& actions, const ValueMap& initial)
      : HLandmarks(env, interpretation, goal, actions) {
    initialize(initial);
  }
  using HLandmarks::goal_landmarks;
  using HLandmarks::landmarks;
  using HLandmarks::orderings;

  const SearchState* root = nullptr;
  std::map<const SearchState*, const SearchState*> parent;
  std::map<const SearchState*, LandmarkSet> reached;

 protected:
  bool is_initial_state(const SearchState& state) const override { return &state == root; }
  const LandmarkSet& parent_reached(const SearchState& state) const override {
    return reached.at(parent.at(&state));
  }
  void set_reached(const SearchState& state, LandmarkSet accepted) override {
    reached[&state] = std::move(accepted);
  }
};

class HLandmarksTest : public ClassicalTest {
 protected:
  Node *a = atom("a"), *b = atom("b"), *c = atom("c"), *d = atom("d");
  Interpretation interpretation = numbering({a, b, c, d});

  ClassicalAction make(const std::string& name, Node* pre, const std::vector<Node*>& adds) {
    std::vector<Node*> expressions;
    if (pre != nullptr) expressions.push_back(at_start(pre));
    for (Node* f : adds) expressions.push_back(assign(f, yes()));
    return ClassicalAction(problem(), action(name, expressions));
  }
  HLandmarks::ValueMap values(bool va, bool vb, bool vc, bool vd) {
    return {{a, ef().make_boolean_constant(va)},
            {b, ef().make_boolean_constant(vb)},
            {c, ef().make_boolean_constant(vc)},
            {d, ef().make_boolean_constant(vd)}};
  }
  SearchState make_state(bool va, bool vb, bool vc, bool vd) {
    SearchState s(4, 0);
    for (const auto& [f, v] : values(va, vb, vc, vd)) s.set_value(interpretation, f, v);
    return s;
  }
};

TEST_F(HLandmarksTest, GoalLandmarksAreTheColumnsOfTheGoal) {
  auto init = values(true, false, false, false);
  RecordingLandmarks empty(*env_, interpretation, {}, {}, init);
  EXPECT_TRUE(empty.landmarks.empty());
  SearchState s = make_state(true, false, false, false);
  empty.root = &s;
  EXPECT_EQ(empty(s), 0);

  RecordingLandmarks conj(*env_, interpretation, {{a, b}}, {}, init);
  EXPECT_EQ(conj.landmarks, (HLandmarks::LandmarkSet{a, b}));
  EXPECT_EQ(conj.goal_landmarks.size(), 2u);

  DnfList two{{a, b}, {c}};
  std::vector<Node*> first_conjunction(two[0].begin(), two[0].end());
  auto columns = conj.landmarks_from_dnf(two);
  ASSERT_EQ(columns.size(), 2u);
  EXPECT_EQ(columns[0], ef().make_or(first_conjunction[0], c));
  EXPECT_EQ(columns[1], first_conjunction[1]);
  EXPECT_TRUE(conj.landmarks_from_dnf({}).empty());
}

TEST_F(HLandmarksTest, ChainLandmarksAcceptedAlongThePath) {
  std::vector<ClassicalAction> acts{make("bc", b, {c}), make("ab", a, {b})};
  RecordingLandmarks h(*env_, interpretation, {{c}}, acts, values(true, false, false, false));
  EXPECT_EQ(h.landmarks, (HLandmarks::LandmarkSet{b, c}));
  EXPECT_EQ(h.orderings.count({b, c}), 1u);

  SearchState s0 = make_state(true, false, false, false);
  SearchState s1 = make_state(true, true, false, false);
  SearchState s2 = make_state(true, false, true, false);
  SearchState s3 = make_state(true, false, false, false);
  h.root = &s0;
  h.parent = {{&s1, &s0}, {&s2, &s1}, {&s3, &s2}};
  EXPECT_EQ(h(s0), 2);
  EXPECT_EQ(h(s1), 1);
  EXPECT_EQ(h.reached.at(&s1), (HLandmarks::LandmarkSet{b}));
  EXPECT_EQ(h(s2), 0);
  // The goal landmark became false again after being accepted.
  EXPECT_EQ(h(s3), 1);

  // c holds, but its predecessor b was never accepted on this path.
  SearchState jump = make_state(true, false, true, false);
  h.parent[&jump] = &s0;
  EXPECT_EQ(h(jump), 2);
}

TEST_F(HLandmarksTest, GoalHoldingInitiallyAndUnreachableLandmarks) {
  std::vector<ClassicalAction> acts{make("ab", a, {b})};
  RecordingLandmarks holds(*env_, interpretation, {{a}}, acts, values(true, false, false, false));
  SearchState s0 = make_state(true, false, false, false);
  holds.root = &s0;
  EXPECT_EQ(holds(s0), 0);

  RecordingLandmarks never(*env_, interpretation, {{d}}, acts, values(true, false, false, false));
  EXPECT_EQ(never.orderings.count({d, d}), 1u);
  SearchState s1 = make_state(true, false, false, true);
  never.root = &s0;
  never.parent[&s1] = &s0;
  EXPECT_EQ(never(s0), 1);
  EXPECT_EQ(never(s1), 1);
}

TEST_F(HLandmarksTest, AnAtomReplacesTheDisjunctionItBelongsTo) {
  Node *g = atom("g"), *h = atom("h"), *x = atom("x"), *y = atom("y");
  Interpretation interp = numbering({g, h, x, y});
  HLandmarks::ValueMap init{{g, no()}, {h, no()}, {x, no()}, {y, no()}};
  std::vector<ClassicalAction> acts{make("g", ef().make_or(x, y), {g}), make("h", x, {h}),
                                    make("x", nullptr, {x}), make("y", nullptr, {y})};
  RecordingLandmarks lm(*env_, interp, {{g, h}}, acts, init);
  EXPECT_EQ(lm.landmarks, (HLandmarks::LandmarkSet{g, h, x}));
  EXPECT_EQ(lm.orderings.count({x, h}), 1u);
  // A landmark whose first achievers have no condition yields nothing more.
  RecordingLandmarks plain(*env_, interp, {{x}}, acts, init);
  EXPECT_EQ(plain.landmarks, (HLandmarks::LandmarkSet{x}));
}

TEST_F(HLandmarksTest, UnboundedNumericReachabilityIsCapped) {
  auto n = ef().make_fluent_reference(fluent("n", mf().make_integer_type()));
  Node* g = atom("g");
  Interpretation interp = numbering({n, g});
  HLandmarks::ValueMap init{{n, integer_constant(0)}, {g, no()}};
  std::vector<ClassicalAction> acts{
      ClassicalAction(problem(),
                      action("inc", {assign(n, ef().make_plus(n, integer_constant(1)))})),
      make("g", ef().make_lt(n, integer_constant(0)), {g})};
  RecordingLandmarks lm(*env_, interp, {{g}}, acts, init);
  // g can never be achieved: it is ordered with itself.
  EXPECT_EQ(lm.orderings.count({g, g}), 1u);
}

// Over a task of slot literals and constant effects the landmarks come from a
// reachability over facts; one action that does not fit (a disjunctive
// condition that never holds) sends the same task through the value sets.
// Both give the same landmarks, goal landmarks and orderings.
TEST(HLandmarksFacts, FactsAgreeWithValueSets) {
  Environment env;
  auto& ef = env.expression_factory;
  auto problem = test::logistics_problem(env, 3, 2, 2);
  Interpretation interpretation;
  HLandmarks::ValueMap initial;
  std::vector<Node*> goals;
  for (Node* x : problem->get_expressions()) {
    if (auto e = get_effect(ef, x, nullptr)) {
      Node* r = ef.make_fluent_reference(e->fluent, e->arguments);
      interpretation.emplace(r, interpretation.size());
      initial[r] = e->value;
    } else if (ef.is_temporal_expression(x)) {
      goals.push_back(x->children[1]);
    }
  }
  std::vector<ClassicalAction> actions;
  for (const auto& [name, a] : problem->get_actions()) actions.emplace_back(problem, a);
  DnfList goal = model::ToDNF(env)(ef.make_and(goals));
  RecordingLandmarks facts(env, interpretation, goal, actions, initial);

  Node* loaded = nullptr;  // in(p0, t0), false initially and in no goal
  for (const auto& [r, v] : initial)
    if (ef.get_fluent_from_reference(r)->name() == "in" && loaded == nullptr) loaded = r;
  ASSERT_NE(loaded, nullptr);
  test::ProblemBuilder b(env);
  auto odd = env.model_factory->make_action(
      "odd", {}, false, {},
      {b.at_start(
           ef.make_or(ef.make_and(loaded, ef.make_not(loaded)), ef.make_boolean_constant(false))),
       b.at_end(ef.make_assign(loaded, ef.make_boolean_constant(true)))},
      {});
  actions.emplace_back(problem, odd);
  RecordingLandmarks sets(env, interpretation, goal, actions, initial);

  EXPECT_GT(facts.landmarks.size(), facts.goal_landmarks.size());
  EXPECT_FALSE(facts.orderings.empty());
  EXPECT_EQ(facts.landmarks, sets.landmarks);
  EXPECT_EQ(facts.goal_landmarks, sets.goal_landmarks);
  EXPECT_EQ(facts.orderings, sets.orderings);
}

}  // namespace
}  // namespace ruvex
