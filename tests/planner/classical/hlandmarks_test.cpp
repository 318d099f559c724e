#include "planner/classical/hlandmarks.hpp"

#include <deque>
#include <map>
#include <random>
#include <set>
#include <string>

#include "classical_fixture.hpp"
#include "planner/classical/ruzidoz_heuristics.hpp"
#include "planner/classical/to_dnf.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/action.hpp"
#include "planner/model/model_factory.hpp"
#include "planner/model/user_type.hpp"
#include "planner/plans/state_packer.hpp"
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
  std::map<const SearchState*, std::vector<std::uint64_t>> reached;
  LandmarkSet reached_at(const SearchState& state) const {
    const auto& record = reached.at(&state);
    EXPECT_EQ(record.size(), record_words());
    return landmarks_in(record);
  }

 protected:
  bool is_initial_state(const SearchState& state) const override { return &state == root; }
  Record parent_reached(const SearchState& state) const override {
    return reached.at(parent.at(&state));
  }
  void set_reached(const SearchState& state, Record accepted) override {
    reached[&state].assign(accepted.begin(), accepted.end());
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
  EXPECT_EQ(h.reached_at(s1), (HLandmarks::LandmarkSet{b}));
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

// A chain of 70 atoms, each action making the next true: every atom but the
// initial one is a landmark, so the records take two words. The planner's variant, which keeps
// the records by state id in one table, gives the values of the variant
// keeping them per state in a map, along the path (one landmark accepted per
// step, past the first word too) and for states whose parent skipped steps or
// has no record.
TEST_F(HLandmarksTest, RecordsBeyondOneWordFollowThePath) {
  constexpr std::size_t kAtoms = 70;
  std::vector<Node*> p;
  for (std::size_t i = 0; i < kAtoms; ++i) p.push_back(atom("p" + std::to_string(i)));
  Interpretation interp = numbering(p);
  std::vector<ClassicalAction> acts;
  for (std::size_t i = 0; i + 1 < kAtoms; ++i)
    acts.push_back(make("step" + std::to_string(i), p[i], {p[i + 1]}));
  // The first `k` atoms true.
  auto values_of = [&](std::size_t k) {
    HLandmarks::ValueMap v;
    for (std::size_t i = 0; i < kAtoms; ++i) v[p[i]] = i < k ? yes() : no();
    return v;
  };
  auto plain = [&](std::size_t k) {
    SearchState s(kAtoms, 0);
    for (const auto& [f, v] : values_of(k)) s.set_value(interp, f, v);
    return s;
  };
  auto by_id = [&](std::size_t k) {
    auto s = std::make_unique<ruzidoz::SearchState>(kAtoms);
    for (const auto& [f, v] : values_of(k)) s->set_value(interp, f, v);
    return s;
  };
  RecordingLandmarks mapped(*env_, interp, {{p.back()}}, acts, values_of(1));
  ruzidoz::HLandmarks tabled(*env_, interp, {{p.back()}}, acts, by_id(1).release());
  constexpr std::size_t kLandmarks = kAtoms - 1;
  ASSERT_EQ(mapped.landmarks.size(), kLandmarks);
  ASSERT_EQ(mapped.record_words(), 2u);

  // The path s_1 .. s_70, s_k holding the first k atoms; ids from the end
  // first, so the table grows out of order.
  std::vector<SearchState> path;
  std::vector<std::unique_ptr<ruzidoz::SearchState>> tabled_path;
  for (std::size_t k = 1; k <= kAtoms; ++k) {
    path.push_back(plain(k));
    tabled_path.push_back(by_id(k));
    tabled_path.back()->set_id(static_cast<std::uint32_t>(kAtoms - k));
  }
  mapped.root = &path[0];
  for (std::size_t k = 1; k < kAtoms; ++k) {
    mapped.parent[&path[k]] = &path[k - 1];
    tabled_path[k]->set_parent(tabled_path[k - 1].get());
  }
  for (std::size_t k = 0; k < kAtoms; ++k) {
    SCOPED_TRACE(k);
    const double expected = static_cast<double>(kLandmarks - k);
    EXPECT_EQ(mapped(path[k]), expected);
    EXPECT_EQ(tabled(*tabled_path[k]), expected);
    EXPECT_EQ(mapped.reached_at(path[k]).size(), k);
  }

  // Every atom true, from parents that met some landmarks, none, or whose
  // record was never kept (no id; an id past the table).
  struct Jump {
    std::size_t parent;  // index into the path, or kAtoms for a stranger
    std::uint32_t stranger_id;
  };
  const Jump jumps[] = {{0, 0}, {1, 0}, {63, 0}, {64, 0}, {68, 0}, {kAtoms, ruzidoz::SearchState::kNoId},
                        {kAtoms, 500}};
  std::uint32_t next_id = 100;
  for (const Jump& j : jumps) {
    SCOPED_TRACE(j.parent);
    SearchState stranger = plain(kAtoms);
    ruzidoz::SearchState tabled_stranger(kAtoms);
    tabled_stranger.set_id(j.stranger_id);
    mapped.reached[&stranger] = {};
    SearchState top = plain(kAtoms);
    auto tabled_top = by_id(kAtoms);
    tabled_top->set_id(next_id++);
    if (j.parent < kAtoms) {
      mapped.parent[&top] = &path[j.parent];
      tabled_top->set_parent(tabled_path[j.parent].get());
    } else {
      mapped.parent[&top] = &stranger;
      tabled_top->set_parent(&tabled_stranger);
    }
    const double h = mapped(top);
    EXPECT_EQ(tabled(*tabled_top), h);
    // The parent's landmarks and the next one are accepted; without a
    // parent record, only the first (ordered after none).
    const std::size_t met = j.parent < kAtoms ? j.parent + 1 : 1;
    EXPECT_EQ(h, static_cast<double>(kLandmarks - met));
  }
}

// Landmarks, orderings and goal landmarks given by the test; every landmark
// reads as slot literals.
class GivenLandmarks : public RecordingLandmarks {
 public:
  GivenLandmarks(Environment& env, const Interpretation& interpretation,
                 const std::vector<Node*>& given, const std::vector<Ordering>& ordered,
                 const std::vector<Node*>& goals)
      : RecordingLandmarks(env, interpretation, {}, {}, {}) {
    reads_slots_ = true;
    landmarks.insert(given.begin(), given.end());
    orderings.insert(ordered.begin(), ordered.end());
    goal_landmarks = goals;
  }
};

// Along walks through the states of a task with static slots (Boolean and
// instance, true and false), stored Boolean and instance slots, a stored
// slot numbering its values as they come and a value a stored slot never
// takes, the landmarks read from the stored words give the values and
// records of the landmarks read from the full states. The orderings include
// entries naming a landmark outside the set; the second run adds 64 static
// landmarks, so records take two words.
TEST_F(HLandmarksTest, PackedStatesEvaluateAsFullOnes) {
  auto cell = mf().make_user_type("cell");
  kept_.push_back(cell);
  std::vector<std::shared_ptr<model::InstanceImpl>> cells;
  std::vector<Node*> c;
  for (const char* name : {"c0", "c1", "c2"}) {
    cells.push_back(mf().make_instance(name, cell));
    c.push_back(ef().make_instance_reference(cells.back()));
  }
  Node* on = atom("on");
  Node* off = atom("off");
  Node* where = ef().make_fluent_reference(fluent("where", cell));
  Node* at = ef().make_fluent_reference(fluent("at", cell));
  Node* g = atom("g");
  std::vector<Node*> extra;
  for (int i = 0; i < 64; ++i) extra.push_back(atom("x" + std::to_string(i)));
  // Slots 0-2 static (on, off, where = c1), 3-6 stored (b open; `at` is
  // never c1), then the static extras, every third one true.
  std::vector<Node*> slots{on, off, where, at, a, b, g};
  slots.insert(slots.end(), extra.begin(), extra.end());
  const Interpretation interp = numbering(slots);
  std::vector<std::optional<std::vector<Node*>>> domains(slots.size());
  domains[3] = std::vector<Node*>{c[2], c[0]};
  domains[4] = std::vector<Node*>{no(), yes()};
  domains[6] = std::vector<Node*>{yes(), no()};
  // State n: at = c0 or c2 (bit 0), a, b, g (bits 1-3).
  auto value_of = [&](std::size_t slot, unsigned n) -> Node* {
    if (slot == 0) return yes();
    if (slot == 1) return no();
    if (slot == 2) return c[1];
    if (slot == 3) return n & 1 ? c[0] : c[2];
    if (slot < 7) return (n >> (slot - 3)) & 1 ? yes() : no();
    return (slot - 7) % 3 == 0 ? yes() : no();
  };
  auto is = [&](Node* f, Node* v) { return ef().make_equals(f, v); };
  auto either = [&](Node* x, Node* y) { return ef().make_or(x, y); };
  Node* not_a = ef().make_not(a);
  Node* not_g = ef().make_not(g);
  Node* at_c0 = is(at, c[0]);
  Node* at_c1_or_b = either(is(at, c[1]), b);
  Node* not_on_or_g = either(ef().make_not(on), g);
  Node* where_c1 = is(where, c[1]);
  Node* where_c2 = is(where, c[2]);
  Node* not_off_or_a = either(ef().make_not(off), a);
  Node* dropped = is(where, c[0]);  // in orderings only
  const std::vector<Node*> given{a,        not_a,    at_c0,        at_c1_or_b, not_on_or_g,
                                 where_c1, where_c2, not_off_or_a, b,          not_g};
  const std::vector<HLandmarks::Ordering> ordered{
      {at_c0, a},         {a, not_g},         {b, at_c1_or_b}, {where_c1, at_c0},
      {not_a, not_on_or_g}, {dropped, not_on_or_g}, {b, dropped}, {at_c0, where_c2},
      {extra[0], a},      {extra[1], b},      {g, extra[3]}};
  const std::vector<Node*> goals{a, at_c1_or_b, not_g, extra[63]};

  for (const bool with_extra : {false, true}) {
    SCOPED_TRACE(with_extra);
    std::vector<Node*> all = given;
    if (with_extra) all.insert(all.end(), extra.begin(), extra.end());
    std::vector<HLandmarks::Ordering> orders;
    for (const auto& o : ordered)
      if (with_extra || (std::find(extra.begin(), extra.end(), o.first) == extra.end() &&
                         std::find(extra.begin(), extra.end(), o.second) == extra.end()))
        orders.push_back(o);
    GivenLandmarks full(*env_, interp, all, orders, goals);
    GivenLandmarks packed(*env_, interp, all, orders, goals);
    ASSERT_EQ(full.record_words(), with_extra ? 2u : 1u);
    StatePacker packer({3, 4, 5, 6}, domains);
    std::vector<std::pair<Node*, Node*>> base_values;
    for (std::size_t i = 0; i < slots.size(); ++i) base_values.emplace_back(slots[i], value_of(i, 0));
    packed.read_packed(packer, state(interp, base_values));
    ASSERT_TRUE(packed.reads_packed());

    std::deque<SearchState> states;  // stable addresses: the records are kept by address
    std::vector<std::uint64_t> words(packer.words());
    std::set<double> seen;
    std::size_t most_met = 0;
    auto visit = [&](unsigned n, const SearchState* parent) -> const SearchState& {
      std::vector<std::pair<Node*, Node*>> values;
      for (std::size_t i = 0; i < slots.size(); ++i) values.emplace_back(slots[i], value_of(i, n));
      states.push_back(state(interp, values));
      const SearchState& s = states.back();
      if (parent == nullptr) {
        full.root = packed.root = &s;
      } else {
        full.parent[&s] = packed.parent[&s] = parent;
      }
      packer.pack(s, words.data());
      const double want = full(s);
      EXPECT_EQ(packed.evaluate_packed(words.data(), s), want) << n;
      EXPECT_EQ(packed.reached_at(s), full.reached_at(s)) << n;
      seen.insert(want);
      most_met = std::max(most_met, full.reached_at(s).size());
      return s;
    };
    // Walks of 12 steps from every state, each step to a state picked by the
    // walk's own stride.
    for (unsigned root = 0; root < 16; ++root) {
      const SearchState* at_state = &visit(root, nullptr);
      unsigned n = root;
      for (unsigned step = 0; step < 12; ++step) {
        n = (n * 5 + 3 + root) % 16;
        at_state = &visit(n, at_state);
      }
    }
    EXPECT_GE(seen.size(), 4u);
    EXPECT_GE(most_met, 5u);
  }
}

// An ordering may name a landmark dropped from the set (c here): one ordered
// after it is never accepted, one ordered before it, once accepted, counts
// again whenever it is false. Read from full and from stored states alike.
TEST_F(HLandmarksTest, OrderingsWithADroppedLandmark) {
  GivenLandmarks full(*env_, interpretation, {a, b}, {{c, a}, {b, c}}, {});
  GivenLandmarks packed(*env_, interpretation, {a, b}, {{c, a}, {b, c}}, {});
  std::vector<std::optional<std::vector<Node*>>> domains(4, std::vector<Node*>{no(), yes()});
  StatePacker packer({0, 1, 2, 3}, domains);
  packed.read_packed(packer, make_state(false, false, false, false));
  ASSERT_TRUE(packed.reads_packed());
  struct Step {
    bool a, b;
    double h;
  };
  // From the root: a and b true (only b accepted), then both false (b
  // counts again), then b alone true.
  const Step path[] = {{false, false, 2}, {true, true, 1}, {false, false, 2}, {false, true, 1}};
  std::deque<SearchState> states;
  std::vector<std::uint64_t> words(packer.words());
  for (const Step& step : path) {
    SCOPED_TRACE(states.size());
    states.push_back(make_state(step.a, step.b, false, false));
    const SearchState& s = states.back();
    if (states.size() == 1) {
      full.root = packed.root = &s;
    } else {
      full.parent[&s] = packed.parent[&s] = &states[states.size() - 2];
    }
    packer.pack(s, words.data());
    EXPECT_EQ(full(s), step.h);
    EXPECT_EQ(packed.evaluate_packed(words.data(), s), step.h);
    EXPECT_EQ(full.reached_at(s), states.size() == 1 ? HLandmarks::LandmarkSet{}
                                                     : HLandmarks::LandmarkSet{b});
  }
}

// Small random tasks over six atoms, the last of which no action sets: the
// landmarks, goal landmarks and orderings the reachability over facts finds
// are those the value sets find. The value sets are forced by one more
// action that does not fit the fact form: it sets p0 under a condition that
// can hold only once p0 can be true and false, so it never achieves first and
// never reaches anything new. The table meets disjunctive landmarks, chains of
// first achievers and unreachable landmarks.
TEST_F(HLandmarksTest, FactsAgreeWithValueSetsOnRandomTasks) {
  constexpr int kAtoms = 6;
  std::vector<Node*> p;
  for (int i = 0; i < kAtoms; ++i) p.push_back(atom("p" + std::to_string(i)));
  const Interpretation interp = numbering(p);
  std::mt19937 random(75);
  auto draw = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  // A literal over the first `count` atoms, negative one time in three.
  auto literal = [&](int count) {
    Node* x = p[draw(count)];
    const bool negative = draw(3) == 0;
    return negative ? ef().make_not(x) : x;
  };
  Node* contradiction = ef().make_and(p[0], ef().make_not(p[0]));
  Node* odd_condition = ef().make_or(contradiction, no());
  int with_disjunction = 0, with_chain = 0, with_unreachable = 0;
  for (int task = 0; task < 200; ++task) {
    SCOPED_TRACE(task);
    HLandmarks::ValueMap init;
    for (int i = 0; i < kAtoms; ++i) {
      const bool value = draw(2) == 1;
      init[p[i]] = ef().make_boolean_constant(value);
    }
    std::vector<ClassicalAction> acts;
    const int count = 3 + draw(4);
    for (int k = 0; k < count; ++k) {
      std::vector<Node*> expressions;
      const int conditions = draw(3);
      for (int c = 0; c < conditions; ++c) expressions.push_back(at_start(literal(kAtoms)));
      // One or two effects on atoms some action may set.
      const int first = draw(kAtoms - 1);
      const int second = draw(kAtoms - 1);
      const bool first_value = draw(3) != 0;
      expressions.push_back(assign(p[first], ef().make_boolean_constant(first_value)));
      if (second != first) {
        const bool second_value = draw(3) != 0;
        expressions.push_back(assign(p[second], ef().make_boolean_constant(second_value)));
      }
      acts.emplace_back(problem(), action("a" + std::to_string(k), expressions));
    }
    DnfList goal;
    const int disjuncts = 1 + draw(2);
    for (int d = 0; d < disjuncts; ++d) {
      NodeSet conjunction;
      const int size = 1 + draw(2);
      for (int m = 0; m < size; ++m) conjunction.insert(literal(kAtoms));
      goal.push_back(conjunction);
    }
    RecordingLandmarks facts(*env_, interp, goal, acts, init);
    acts.emplace_back(problem(), action("odd", {at_start(odd_condition), assign(p[0], yes())}));
    RecordingLandmarks sets(*env_, interp, goal, acts, init);
    EXPECT_EQ(facts.landmarks, sets.landmarks);
    EXPECT_EQ(facts.goal_landmarks, sets.goal_landmarks);
    EXPECT_EQ(facts.orderings, sets.orderings);
    for (Node* l : facts.landmarks) with_disjunction += ef().is_or(l) ? 1 : 0;
    with_chain += facts.landmarks.size() > facts.goal_landmarks.size() ? 1 : 0;
    for (const auto& [first, second] : facts.orderings) with_unreachable += first == second ? 1 : 0;
  }
  EXPECT_GT(with_disjunction, 0);
  EXPECT_GT(with_chain, 0);
  EXPECT_GT(with_unreachable, 0);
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
