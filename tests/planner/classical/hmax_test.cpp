#include "planner/classical/hmax.hpp"

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "classical_fixture.hpp"
#include "planner/classical/ruzidoz_heuristics.hpp"
#include "planner/model/model_factory.hpp"
#include "planner/model/user_type.hpp"
#include "planner/plans/state_packer.hpp"

namespace ruvex {
namespace {

class HMaxTest : public ClassicalTest {
 protected:
  Node *a = atom("a"), *b = atom("b"), *c = atom("c");
  Interpretation interpretation = numbering({a, b, c});
  SearchState initial = state(interpretation, {{a, yes()}, {b, no()}, {c, no()}});

  ClassicalAction make(const std::string& name, Node* pre, const std::vector<Node*>& effects) {
    std::vector<Node*> expressions{effects};
    if (pre != nullptr) expressions.push_back(at_start(pre));
    return ClassicalAction(problem(), action(name, expressions));
  }
};

TEST_F(HMaxTest, PassesUntilTheGoalsCanHold) {
  std::vector<ClassicalAction> acts{make("bc", b, {assign(c, yes())}),
                                    make("ab", a, {assign(b, yes())}),
                                    make("never", no(), {assign(a, no())})};
  EXPECT_EQ(HMax(*env_, interpretation, {}, acts)(initial), 0);
  EXPECT_EQ(HMax(*env_, interpretation, {a}, acts)(initial), 0);
  EXPECT_EQ(HMax(*env_, interpretation, {b}, acts)(initial), 1);
  EXPECT_EQ(HMax(*env_, interpretation, {c}, acts)(initial), 2);
  EXPECT_EQ(HMax(*env_, interpretation, {c, b}, acts)(initial), 2);
  // Only the action whose condition is false could make a false.
  EXPECT_EQ(HMax(*env_, interpretation, {ef().make_not(a)}, acts)(initial), -1);

  HMax hmax(*env_, interpretation, {c}, acts);
  PossibleValues propagated = hmax.assignments(initial);
  EXPECT_EQ(propagated.at(a), (ValueSet{yes()}));
  EXPECT_EQ(propagated.at(c), (ValueSet{no(), yes()}));
}

// Actions needing one fact and actions needing several in one task: an
// action of two facts applies in the pass after its later fact is reached,
// one of a single fact in the pass after that fact, whichever way the fact
// came (held in the state or added).
TEST_F(HMaxTest, PassesMixActionsOfOneAndOfSeveralFacts) {
  Node* d = atom("d");
  Interpretation four = numbering({a, b, c, d});
  std::vector<ClassicalAction> acts{
      make("acd", ef().make_and(a, c), {assign(d, yes())}), make("bc", b, {assign(c, yes())}),
      make("ab", a, {assign(b, yes())}), make("da", d, {assign(a, no())})};
  struct Case {
    std::vector<Node*> goals;
    std::vector<std::pair<Node*, Node*>> state;
    double value;
  };
  const Case cases[] = {
      {{d}, {{a, yes()}, {b, no()}, {c, no()}, {d, no()}}, 3},
      {{d, b}, {{a, yes()}, {b, no()}, {c, no()}, {d, no()}}, 3},
      {{c}, {{a, yes()}, {b, no()}, {c, no()}, {d, no()}}, 2},
      {{d}, {{a, yes()}, {b, no()}, {c, yes()}, {d, no()}}, 1},
      {{ef().make_not(a)}, {{a, yes()}, {b, yes()}, {c, no()}, {d, no()}}, 3},
      // Without a, neither b nor d ever comes.
      {{d}, {{a, no()}, {b, no()}, {c, yes()}, {d, no()}}, -1},
  };
  for (const Case& k : cases) {
    HMax hmax(*env_, four, k.goals, acts);
    ASSERT_TRUE(hmax.has_facts());
    const SearchState s = state(four, k.state);
    EXPECT_EQ(hmax(s), k.value) << &k - cases;
    EXPECT_EQ(hmax(s), k.value) << &k - cases;  // again, on used buffers
  }
}

// Evaluations of packed states against full ones, over every state of the
// stored slots, visited twice in two orders: static slots (Boolean and
// instance, holding a fact or none), stored slots with fixed value lists and
// one whose values are numbered as they come. The planner's variant adds
// 100 per goal not holding (goals on static slots among them) and per
// landmark not met on the path, which the state records.
TEST_F(HMaxTest, PackedStatesEvaluateAsFullOnes) {
  auto cell = mf().make_user_type("cell");
  kept_.push_back(cell);
  std::vector<std::shared_ptr<model::InstanceImpl>> cells;
  std::vector<Node*> at_cell;
  for (const char* name : {"c0", "c1", "c2"}) {
    cells.push_back(mf().make_instance(name, cell));
    at_cell.push_back(ef().make_instance_reference(cells.back()));
  }
  Node *on = atom("on"), *off = atom("off"), *d = atom("d"), *g = atom("g");
  Node* at = ef().make_fluent_reference(fluent("at", cell));
  Node* where = ef().make_fluent_reference(fluent("where", cell));
  // Slots 0-3 static, 4-7 stored (b open).
  const std::vector<Node*> slots{on, off, where, d, at, a, b, g};
  Interpretation interp = numbering(slots);
  auto is = [&](Node* f, int i) { return ef().make_equals(f, at_cell[i]); };
  auto sets = [&](const std::string& name, Node* pre, Node* f, Node* v) {
    std::vector<Node*> expressions{at_end(assign(f, v))};
    if (pre != nullptr) expressions.push_back(at_start(pre));
    return ClassicalAction(problem(cells), action(name, expressions));
  };
  Node* not_b = ef().make_not(b);
  std::vector<ClassicalAction> acts{
      sets("m01", ef().make_and(is(at, 0), on), at, at_cell[1]),
      sets("m12", ef().make_and(is(at, 1), is(where, 1)), at, at_cell[2]),
      sets("m20", ef().make_and(is(at, 2), ef().make_not(off)), at, at_cell[0]),
      sets("seta", is(at, 2), a, yes()),
      sets("setb", a, b, yes()),
      sets("goal", ef().make_and(a, ef().make_and(not_b, is(at, 0))), g, yes()),
      sets("tick", nullptr, a, no())};
  const std::vector<std::vector<Node*>> goal_lists{
      {g}, {b, is(at, 1)}, {g, is(where, 1), on}, {a, d}, {is(at, 2), is(where, 0)}};
  const std::vector<Node*> landmarks{a, is(at, 2)};
  std::vector<std::optional<std::vector<Node*>>> domains(slots.size());
  domains[4] = std::vector<Node*>{at_cell[2], at_cell[0], at_cell[1]};
  domains[5] = std::vector<Node*>{no(), yes()};
  domains[7] = std::vector<Node*>{yes(), no()};
  auto value_of = [&](std::size_t slot, unsigned n) -> Node* {
    if (slot == 0) return yes();
    if (slot == 1 || slot == 3) return no();
    if (slot == 2) return at_cell[1];
    if (slot == 4) return at_cell[n % 3];
    return (n >> (slot - 4)) & 1 ? yes() : no();
  };
  for (std::size_t k = 0; k < goal_lists.size(); ++k) {
    const auto& goals = goal_lists[k];
    StatePacker packer({4, 5, 6, 7}, domains);
    std::vector<std::pair<Node*, Node*>> base_values;
    for (std::size_t i = 0; i < slots.size(); ++i)
      base_values.emplace_back(slots[i], value_of(i, 0));
    const SearchState base = state(interp, base_values);
    HMax hmax(*env_, interp, goals, acts);
    ruzidoz::HMax planner_hmax(*env_, interp, goals, landmarks, acts);
    hmax.read_packed(packer, base);
    planner_hmax.read_packed(packer, base);
    ASSERT_TRUE(hmax.reads_packed() && planner_hmax.reads_packed());
    std::vector<std::uint64_t> words(packer.words());
    std::set<double> seen;
    for (unsigned visit = 0; visit < 48 * 2; ++visit) {
      const unsigned n = visit < 48 ? visit : (visit * 29) % 48;
      std::vector<std::pair<Node*, Node*>> values;
      for (std::size_t i = 0; i < slots.size(); ++i) values.emplace_back(slots[i], value_of(i, n));
      ruzidoz::SearchState s(slots.size());
      s.assign_values(state(interp, values).assignments());
      for (std::size_t l = 0; l < landmarks.size(); ++l)
        if ((visit >> l) & 1) s.set_landmark_achieved(l);
      packer.pack(s, words.data());
      const double want = HMax(*env_, interp, goals, acts)(s);
      EXPECT_EQ(hmax.packed_value(words.data()), want) << k << " " << n;
      EXPECT_EQ(planner_hmax.evaluate_packed(words.data(), s), planner_hmax(s)) << k << " " << n;
      seen.insert(want);
    }
    EXPECT_GE(seen.size(), k == 3 || k == 4 ? 1u : 3u) << k;
  }
}

TEST_F(HMaxTest, StateWithoutSlots) {
  Interpretation none;
  SearchState empty(0, 0);
  HMax hmax(*env_, none, {yes()}, {});
  EXPECT_EQ(hmax(empty), -1);
  EXPECT_TRUE(hmax.assignments(empty).empty());
}

TEST_F(HMaxTest, SelfAssignmentTakesTheValuesItsLiteralsName) {
  // a := a with a non-constant value lists both a and not a among the
  // literals: the fluent may become either in the estimate, not when the
  // sets are propagated.
  std::vector<ClassicalAction> acts{make("keep", nullptr, {assign(a, a)})};
  HMax hmax(*env_, interpretation, {ef().make_not(a)}, acts);
  EXPECT_EQ(hmax(initial), 1);
  EXPECT_EQ(hmax.assignments(initial).at(a), (ValueSet{yes()}));
}

TEST_F(HMaxTest, ValuesOutsideTheFluentTypeAreNotAdded) {
  auto small =
      ef().make_fluent_reference(fluent("small", mf().make_integer_type(integer(0), integer(3))));
  Interpretation interp = numbering({small});
  auto s = state(interp, {{small, integer_constant(0)}});
  std::vector<ClassicalAction> acts{make("big", nullptr, {assign(small, integer_constant(5))}),
                                    make("two", nullptr, {assign(small, integer_constant(2))})};
  EXPECT_EQ(HMax(*env_, interp, {ef().make_equals(small, integer_constant(2))}, acts)(s), 1);
  EXPECT_EQ(HMax(*env_, interp, {ef().make_equals(small, integer_constant(5))}, acts)(s), -1);
}

TEST_F(HMaxTest, UnboundedNumericGrowthIsCapped) {
  auto n = ef().make_fluent_reference(fluent("n", mf().make_integer_type()));
  Interpretation interp = numbering({n});
  auto s = state(interp, {{n, integer_constant(0)}});
  std::vector<ClassicalAction> acts{
      make("inc", nullptr, {assign(n, ef().make_plus(n, integer_constant(1)))})};
  EXPECT_EQ(HMax(*env_, interp, {ef().make_ge(n, integer_constant(5))}, acts)(s), 5);
  // n never becomes negative: without the cap the sets would grow forever.
  HMax never(*env_, interp, {ef().make_lt(n, integer_constant(0))}, acts);
  EXPECT_EQ(never(s), -1);
  EXPECT_EQ(never.assignments(s).at(n).size(), HMax::kMaxNumericPasses + 1);
}

// A goal that reads only fluents no action changes, false in the state,
// stays false: the state is a dead end before any pass, even beside a number
// whose value sets would grow to the pass cap. A goal over a changed
// fluent, or one read through arguments an action may set, still passes.
TEST_F(HMaxTest, AGoalNoActionCanMakeIsADeadEndAtOnce) {
  Node* fuel = ef().make_fluent_reference(fluent("fuel", mf().make_integer_type()));
  auto item = mf().make_user_type("item");
  auto inst0 = mf().make_instance("i0", item);
  auto inst1 = mf().make_instance("i1", item);
  kept_.insert(kept_.end(), {item, inst0, inst1});
  Node* i0 = ef().make_instance_reference(inst0);
  Node* i1 = ef().make_instance_reference(inst1);
  auto got = fluent("got", mf().make_boolean_type(),
                    {std::make_shared<model::ParameterImpl>("x", item)});
  Node* pos = ef().make_fluent_reference(fluent("pos", item));
  Node* got0 = ef().make_fluent_reference(got, {i0});
  Node* got1 = ef().make_fluent_reference(got, {i1});
  Node* got_pos = ef().make_fluent_reference(got, {pos});
  Node* never = atom("never");
  Interpretation interp = numbering({fuel, got0, got1, pos, never});
  auto s = state(interp, {{fuel, integer_constant(3)},
                          {got0, no()},
                          {got1, no()},
                          {pos, i0},
                          {never, no()}});
  // use takes one from fuel and makes got(i0); nothing makes never or got(i1).
  std::vector<ClassicalAction> acts{
      make("use", ef().make_ge(fuel, integer_constant(1)),
           {assign(fuel, ef().make_minus(fuel, integer_constant(1))), assign(got0, yes())})};
  struct Case {
    const char* what;
    std::vector<Node*> goals;
    double value;
    std::size_t passes;
  };
  const Case cases[] = {
      {"an atom no action makes, beside goals it can reach", {got0, ef().make_and(got0, never)},
       -1, 0},
      {"an instance no action makes", {got1}, -1, 0},
      {"a constant false goal", {no()}, -1, 0},
      {"a goal read through a fluent no action changes", {got_pos}, 1, 1},
      {"a goal the action reaches", {got0}, 1, 1},
      // Unreachable, but over the fuel the action changes: passes to the cap.
      {"a number the action never brings there", {ef().make_gt(fuel, integer_constant(3))}, -1,
       HMax::kMaxNumericPasses},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HMax hmax(*env_, interp, c.goals, acts);
    EXPECT_EQ(hmax(s), c.value);
    EXPECT_EQ(hmax.passes_run(), c.passes);
  }
}

}  // namespace
}  // namespace ruvex
