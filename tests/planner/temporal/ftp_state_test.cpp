/*
 * Tests the search states of the forward temporal planner, from the initial state through
 * successors to the containers that queue them. A state is made with a number of fluent values and
 * a number of heuristic values, then filled with lists of pending event instances, active
 * conditions, temporal constraints and a path. A successor is made from its parent and the applied
 * event, and must not disturb the parent. Events are told apart by address, so default events
 * serve as distinct markers, and an id separates instances of the same event.
 */
#include "planner/temporal/ftp_state.hpp"

#include <cmath>
#include <queue>
#include <unordered_set>

#include "tests/planner/classical/classical_fixture.hpp"

namespace ruvex::ftp_state_test {
namespace {

using tp::Event;
using tp::EventInstance;
using tp::EventKind;
using tp::ftp::SearchState;
using tp::ftp::StateContainer;
using tp::ftp::StatePtr;

class FtpStateTest : public ClassicalTest {
 protected:
  // Lists as (event, id) pairs, compared whole.
  static std::vector<std::vector<EventInstance>> lists(const SearchState& s) {
    // Empty lists are copied too, so a comparison fixes the number and order of lists as well as
    // their contents.
    std::vector<std::vector<EventInstance>> out;
    for (auto list : s.todo()) out.emplace_back(list.begin(), list.end());
    return out;
  }
  // With no opening flag and no start event the result stands for a point condition; a closing one
  // passes its opening event as start.
  Event condition(std::shared_ptr<model::ActionImpl> a, bool opening, Event* start = nullptr) {
    return Event(EventKind::CONDITION, nullptr, std::move(a), nullptr, 1, opening, start);
  }
};

// The goal test passes although all three values are still null: it looks at pending lists and
// active conditions, not at values.
TEST_F(FtpStateTest, InitialStateHandsOutIdsFromTwoAndIsAGoalState) {
  SearchState s(3, 2);
  // The current counter is returned and then advanced, so after handing out 2 and 3 the next id is
  // 4.
  EXPECT_EQ(s.fresh_id(), 2u);
  EXPECT_EQ(s.fresh_id(), 3u);
  EXPECT_EQ(s.next_id(), 4u);
  EXPECT_EQ(s.assignments(), (std::vector<Node*>{nullptr, nullptr, nullptr}));
  EXPECT_EQ(s.f(0), 0.0);
  EXPECT_EQ(s.f(1), 0.0);
  EXPECT_EQ(s.g(), 0.0);
  EXPECT_TRUE(s.tn().consistent);
  EXPECT_EQ(s.tn().num_points(), 0u);
  EXPECT_EQ(s.open_actions(), 0u);
  EXPECT_TRUE(s.active_conditions().empty());
  EXPECT_EQ(s.path(), nullptr);
  EXPECT_TRUE(s.goal_eval());
}

TEST_F(FtpStateTest, SuccessorDropsEveryInstanceOfTheAppliedEventAndEmptiedLists) {
  Event e1, e2, e3;
  SearchState s(1, 1);
  s.insert_in_todo(std::vector<EventInstance>{{&e1, 2}, {&e2, 3}});
  s.insert_in_todo(std::vector<EventInstance>{{&e1, 4}});
  s.insert_in_todo(std::vector<EventInstance>{});
  s.insert_in_todo(std::vector<EventInstance>{{&e3, 5}, {&e1, 6}});
  s.set_g(4);
  // The value comes first and the heuristic's index second.
  s.set_f(7, 0);
  (void)s.fresh_id();

  // Both lists holding e1 lose it whatever the id; the list left empty and
  // the one inserted empty are dropped; the order is kept.
  SearchState by_e1(s, &e1);
  EXPECT_EQ(lists(by_e1), (std::vector<std::vector<EventInstance>>{{{&e2, 3}}, {{&e3, 5}}}));
  // The count is of lists, not events: four before, with the empty one included, and two after.
  EXPECT_EQ(by_e1.open_actions(), 2u);
  // The extra fresh_id call moved the parent's counter, so this shows that the successor carries
  // it on and does not restart it.
  EXPECT_EQ(by_e1.next_id(), s.next_id());
  EXPECT_EQ(by_e1.g(), 4.0);
  EXPECT_EQ(by_e1.f(0), 7.0);
  // The parent keeps its lists; a full copy keeps the empty list too.
  EXPECT_EQ(s.open_actions(), 4u);
  SearchState copy(s);
  EXPECT_EQ(lists(copy), lists(s));
  EXPECT_EQ(copy.next_id(), s.next_id());
  // An event in no list leaves every non-empty list as it is.
  Event elsewhere;
  SearchState by_other(s, &elsewhere);
  EXPECT_EQ(lists(by_other), (std::vector<std::vector<EventInstance>>{
                                 {{&e1, 2}, {&e2, 3}}, {{&e1, 4}}, {{&e3, 5}, {&e1, 6}}}));
}

// The set holds opening events, and a closing event is looked up through its pointer to the
// opening one. A point condition has no such pointer, so it is not found and removing it changes
// nothing.
TEST_F(FtpStateTest, ActiveConditionsAreKeptByTheirOpeningEvent) {
  Event opening = condition(nullptr, true);
  Event closing = condition(nullptr, false, &opening);
  Event point = condition(nullptr, false);
  SearchState s(0, 1);
  EXPECT_FALSE(s.is_active_condition(&closing));
  s.add_active_conditions(&opening);
  // Adding the same opening event again must leave one entry, since a single removal has to clear
  // it.
  s.add_active_conditions(&opening);
  EXPECT_EQ(s.active_conditions().size(), 1u);
  EXPECT_TRUE(s.is_active_condition(&closing));
  EXPECT_FALSE(s.is_active_condition(&point));
  EXPECT_FALSE(s.goal_eval());
  // The successor gets its own copy of the set, so the removal from s further down does not reach
  // it.
  SearchState child(s, &point);
  EXPECT_TRUE(child.is_active_condition(&closing));
  s.remove_from_active_conditions(&point);
  EXPECT_EQ(s.active_conditions().size(), 1u);
  s.remove_from_active_conditions(&closing);
  EXPECT_TRUE(s.active_conditions().empty());
  EXPECT_TRUE(s.goal_eval());
  EXPECT_TRUE(child.is_active_condition(&closing));
}

TEST_F(FtpStateTest, GoalEvalNeedsNoListAndNoActiveCondition) {
  Event opening = condition(nullptr, true);
  struct Case {
    bool list, active, goal;
  };
  for (const Case c : {Case{false, false, true}, Case{true, false, false}, Case{false, true, false},
                       Case{true, true, false}}) {
    SearchState s(0, 1);
    if (c.list) s.insert_in_todo(std::vector<EventInstance>{{&opening, 2}});
    if (c.active) s.add_active_conditions(&opening);
    // The streamed flags name the failing row: "10" is a pending list without an active condition.
    EXPECT_EQ(s.goal_eval(), c.goal) << c.list << c.active;
  }
}

// Maps each action to the number of its events still pending. The first list has events without an
// action and is skipped; action a has a list of two and later one of one, and the later size, 1,
// is kept.
TEST_F(FtpStateTest, TodoSizesSkipTheProblemsListsAndTakeTheLaterListOfAnAction) {
  auto a = action("a", {});
  auto b = action("b", {});
  Event global;
  Event a1 = condition(a, false), a2 = condition(a, false), b1 = condition(b, false);
  SearchState s(0, 1);
  s.insert_in_todo(std::vector<EventInstance>{{&global, 2}, {&global, 3}, {&global, 4}});
  s.insert_in_todo(std::vector<EventInstance>{{&a1, 5}, {&a2, 6}});
  s.insert_in_todo(std::vector<EventInstance>{{&b1, 7}});
  s.insert_in_todo(std::vector<EventInstance>{});
  s.insert_in_todo(std::vector<EventInstance>{{&a2, 8}});
  const auto sizes = s.todo_sizes();
  EXPECT_EQ(sizes.size(), 2u);
  EXPECT_EQ(sizes.at(a), 1u);
  EXPECT_EQ(sizes.at(b), 1u);
  // Through the base's virtual table.
  const tp::SearchState& base = s;
  // This counts all five lists, the problem's and the empty one included, so it differs from the
  // two entries in the map.
  EXPECT_EQ(base.open_actions(), 5u);
  EXPECT_EQ(base.todo_sizes(), sizes);
}

// Equality is deliberately coarse: event identities and ids are not compared, nor are the lengths
// of later lists. States that agree on what is compared count as duplicates in a hashed set.
TEST_F(FtpStateTest, HashAndEqualityLookAtValuesListCountAndFirstListLength) {
  Node* p = atom("p");
  Node* q = atom("q");
  Interpretation slots = numbering({p, q});
  Event e;
  auto make = [&](Node* qv, std::vector<std::size_t> lengths) {
    auto s = std::make_unique<SearchState>(2, 1);
    s->set_value(slots, p, yes());
    s->set_value(slots, q, qv);
    // Each list repeats one instance n times, because only the lengths matter here.
    for (std::size_t n : lengths) s->insert_in_todo(std::vector<EventInstance>(n, {&e, 2}));
    return s;
  };
  struct Case {
    Node* qv;
    std::vector<std::size_t> lengths;
    bool equal;
  };
  auto reference = make(no(), {2, 1});
  const Case cases[] = {
      {no(), {2, 1}, true},  {no(), {2, 5}, true},  // only the first list's length counts
      {no(), {3, 1}, false}, {no(), {2}, false},   {yes(), {2, 1}, false},
  };
  for (const auto& c : cases) {
    auto other = make(c.qv, c.lengths);
    EXPECT_EQ(*reference == *other, c.equal);
    // Equal states must share a hash or a hashed set would miss them. Unequal ones may collide, so
    // their hashes are not compared.
    if (c.equal) {
      EXPECT_EQ(reference->hash(), other->hash());
    }
  }
  // g, f and the network do not count.
  auto other = make(no(), {2, 1});
  other->set_g(9);
  other->set_f(3, 0);
  // The interpreter lives only to the end of this statement, which is enough because this network
  // is not queried afterwards.
  other->tn().add_le(*std::make_unique<tp::ftp::EventInterpreter>(), {&e, 2}, {&e, 3}, -1.0);
  EXPECT_TRUE(*reference == *other);
  EXPECT_EQ(reference->hash(), other->hash());
  EXPECT_TRUE(SearchState(0, 1) == SearchState(0, 1));
  EXPECT_EQ(SearchState(0, 1).hash(), 0u);
  // The number of values counts as well: one null value is not the same as none.
  EXPECT_FALSE(SearchState(1, 1) == SearchState(0, 1));
}

// The set owns its states but is searched with a plain pointer. The probe lives on the stack, so
// wrapping it in an owning pointer for the lookup would try to delete it.
TEST_F(FtpStateTest, ClosedSetOfOwningPointersIsSearchedWithRawOnes) {
  Node* p = atom("p");
  Interpretation slots = numbering({p});
  std::unordered_set<StatePtr, tp::ftp::SearchStateHasher, tp::ftp::SearchStateEquality> closed;
  auto s = std::make_unique<SearchState>(1, 1);
  s->set_value(slots, p, yes());
  // A copy at another address, so a hit shows that contents are compared and not pointers.
  SearchState probe(*s);
  closed.insert(std::move(s));
  EXPECT_TRUE(closed.contains(&probe));
  probe.override_value(slots, p, no());
  EXPECT_FALSE(closed.contains(&probe));
}

TEST_F(FtpStateTest, SuccessorNetworkSharesConstraintsButNotLaterOnes) {
  Event a, b, c;
  tp::ftp::EventInterpreter in;
  SearchState parent(0, 1);
  // The bound limits the first event minus the second: a - b <= -5 puts b at least 5 after a,
  // which is the distance read below.
  parent.tn().add_le(in, {&a, 2}, {&b, 3}, -5.0);
  SearchState child(parent, &c);
  const std::uint32_t ia = in.get_id({&a, 2});
  // The same pointer on both sides: the successor shares the parent's constraint node instead of
  // copying it.
  EXPECT_EQ(child.tn().constraints_of(ia), parent.tn().constraints_of(ia));
  child.tn().add_le(in, {&a, 2}, {&c, 4}, -1.0);
  parent.tn().add_le(in, {&b, 3}, {&c, 4}, -2.0);
  // The parent's list for a still has one node, so the child's new constraint was added without
  // changing the shared one.
  EXPECT_EQ(parent.tn().constraints_of(ia)->next, nullptr);
  EXPECT_EQ(child.tn().constraints_of(in.get_id({&b, 3})), nullptr);
  EXPECT_EQ(*child.tn().distance(in.get_id({&b, 3})), 5.0);
  EXPECT_EQ(*child.tn().distance(in.get_id({&c, 4})), 1.0);
  // The parent has c at least 2 after b, and b at 5, giving 7. The child has only its own bound of
  // 1 from a, because the parent's later constraint does not reach it.
  EXPECT_EQ(*parent.tn().distance(in.get_id({&c, 4})), 7.0);
  // An inconsistent child leaves its parent consistent.
  child.tn().add_le(in, {&b, 3}, {&a, 2}, 1.0);
  // The last constraint wants b at most 1 after a, while the inherited one wants it at least 5
  // after a.
  EXPECT_FALSE(child.tn().consistent);
  EXPECT_TRUE(parent.tn().consistent);
}

// A path is a chain of nodes linked to their parents, and a successor starts from its parent's
// last node, so branches share their common beginning.
TEST_F(FtpStateTest, PathsAreSharedAndLongOnesDieWithoutDeepRecursion) {
  Event e;
  SearchState root(0, 1);
  root.add_to_path({&e, 2});
  SearchState child(root, nullptr);
  EXPECT_EQ(child.path(), root.path());
  child.add_to_path({&e, 3});
  EXPECT_EQ(child.path()->parent(), root.path());
  EXPECT_EQ(child.path()->event_instance(), (EventInstance{&e, 3}));
  EXPECT_EQ(root.path()->parent(), nullptr);
  {
    SearchState deep(0, 1);
    // Releasing a million linked nodes one inside another would exhaust the stack, so the chain
    // has to be freed in a loop when this block ends.
    for (unsigned long i = 0; i < 1000000; ++i) deep.add_to_path({&e, i});
    // Destroyed before deep: only its own extra node may go then, as deep still holds the rest of
    // the chain.
    SearchState branch(deep, nullptr);
    branch.add_to_path({&e, 7});
  }
  EXPECT_EQ(child.path()->parent()->event_instance(), (EventInstance{&e, 2}));
}

// The standard priority queue puts the greatest element on top, so the comparison answers true
// when its first argument should come out later, that is, when it has the higher value.
TEST_F(FtpStateTest, QueueTopHasTheLowestValueAndTiesGoToFewerLists) {
  Event e;
  auto container = [&](double h0, double h1, std::size_t lists) {
    auto s = std::make_unique<SearchState>(0, 2);
    s->set_f(h0, 0);
    s->set_f(h1, 1);
    for (std::size_t i = 0; i < lists; ++i)
      s->insert_in_todo(std::vector<EventInstance>{{&e, i + 2}});
    return std::make_shared<StateContainer>(std::move(s), 2);
  };
  tp::ftp::SearchStateContainerLt by0(0), by1(1);
  EXPECT_DOUBLE_EQ(tp::ftp::SearchStateContainerLt::kTie, 1.0000000116860974e-7);
  struct Case {
    double a, b;
    std::size_t lists_a, lists_b;
    bool a_less;  // a comes out later than b
  };
  // A gap of 5e-8 is under the tie limit, so 3 lists against 1 decides; a gap of 2e-7 is over it,
  // so the higher value comes out later despite its fewer lists. With NaN the answer is false,
  // even where the list counts would say otherwise.
  const Case cases[] = {
      {3.0, 2.0, 1, 1, true},           {2.0, 3.0, 1, 1, false},
      {2.0 + 5e-8, 2.0, 1, 3, false},  // tied: fewer lists first
      {2.0 + 5e-8, 2.0, 3, 1, true},    {2.0, 2.0 + 5e-8, 3, 1, true},
      {2.0, 2.0, 2, 2, false},          {2.0 + 2e-7, 2.0, 1, 3, true},  // not tied
      {std::nan(""), 2.0, 3, 1, false}, {2.0, std::nan(""), 3, 1, false},
  };
  for (const auto& c : cases) {
    auto a = container(c.a, 0, c.lists_a);
    auto b = container(c.b, 0, c.lists_b);
    EXPECT_EQ(by0(a, b), c.a_less) << c.a << " " << c.b << " " << c.lists_a << c.lists_b;
  }
  // One queue per heuristic over the same entries.
  std::priority_queue<std::shared_ptr<StateContainer>, std::vector<std::shared_ptr<StateContainer>>,
                      tp::ftp::SearchStateContainerLt>
      q0(by0), q1(by1);
  // For heuristic 0, x and z are tied near 1 and z wins with no lists against one. For heuristic
  // 1, y wins with 0.
  auto x = container(1, 9, 1), y = container(5, 0, 1), z = container(1 + 5e-8, 4, 0);
  for (const auto& c : {x, y, z}) {
    q0.push(c);
    q1.push(c);
  }
  EXPECT_EQ(q0.top(), z);
  EXPECT_EQ(q1.top(), y);
  // Taking the state out empties the entry for every queue holding it.
  StatePtr taken = q1.top()->take();
  EXPECT_NE(taken, nullptr);
  EXPECT_EQ(y->state(), nullptr);
  // The values stay in the container after the state has left, so a queue still holding the entry
  // can go on ordering it.
  EXPECT_EQ(y->f(0), 5.0);
}

// A queue relies on the order of its entries staying fixed, so the container copies the values and
// the list count when made, and later changes to the state do not show.
TEST_F(FtpStateTest, ContainerSnapshotsTheStateWhenMade) {
  Event e;
  auto s = std::make_unique<SearchState>(0, 3);
  s->set_f(1, 0);
  s->set_f(2, 1);
  s->set_f(3, 2);
  s->insert_in_todo(std::vector<EventInstance>{{&e, 2}});
  // A plain pointer kept for changing the state after the container has taken ownership.
  SearchState* raw = s.get();
  // Only the first 2 of the state's 3 heuristic values are copied.
  StateContainer c(std::move(s), 2);
  raw->set_f(8, 0);
  raw->insert_in_todo(std::vector<EventInstance>{{&e, 3}});
  EXPECT_EQ(c.num_f(), 2u);
  EXPECT_EQ(c.f(0), 1.0);
  EXPECT_EQ(c.f(1), 2.0);
  EXPECT_EQ(c.open(), 1u);
  EXPECT_EQ(c.state(), raw);
}

}  // namespace
}  // namespace ruvex::ftp_state_test
