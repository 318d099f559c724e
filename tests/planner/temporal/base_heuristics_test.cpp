// The temporal heuristics on states of the forward planner: the tokens of an
// open action start the relaxation in the stage it has reached, a missing
// token raises, and the size heuristic counts open actions.

#include "tests/planner/temporal/tp_fixture.hpp"

namespace ruvex::test {
namespace {

// One action whose two end effects are both goals. The relaxation makes it
// two stages: stage 1 (token 1) passes the token on, stage 2 (token 2) makes
// q and r and hands token 1 back. The goal adds token 1 and not token 2.
constexpr const char* kTpTwoEffects = R"(
fluent boolean q; fluent boolean r;
action a() { duration := 1; [end] { q := true; r := true; }; };
[start] { q := false; r := false; };
[end] { q; r; };
)";

class TpHeuristicsTest : public TpPlannerTest {
 protected:
  void SetUp() override {
    set_heuristics_option({"hsize", "hff", "hadd", "hlandmarks", "hmax"});
    p_ = planner(kTpTwoEffects);
    p_->initialize_heuristic();
    end_of_a_ = std::make_unique<tp::Event>(tp::EventKind::EFFECT, nullptr, p_->action("a"),
                                            nullptr, 1, false, nullptr);
  }

  // The initial state with a to-do list of `pending` events of `action`
  // (a's by default), on a path of `depth` applied events.
  std::unique_ptr<tp::ftp::SearchState> state(std::size_t pending, int depth = 0,
                                              tp::Event* event = nullptr) {
    auto s = p_->initial();
    std::vector<tp::EventInstance> list;
    for (std::size_t i = 0; i < pending; ++i)
      list.emplace_back(event != nullptr ? event : end_of_a_.get(), 10 + i);
    if (pending > 0) s->insert_in_todo(list);
    for (int i = 0; i < depth; ++i) s->add_to_path({end_of_a_.get(), 100 + i});
    return s;
  }
  std::shared_ptr<Heuristic> h(const std::string& kind) {
    const auto& all = p_->get_heuristics();
    const char* order[] = {"hsize", "hff", "hadd", "hlandmarks", "hmax"};
    for (std::size_t i = 0; i < 5; ++i)
      if (kind == order[i]) return all.at(i);
    return nullptr;
  }
  // The token of a at `position`, as the heuristics' table has it.
  Node* token(std::uint64_t position) {
    auto add = std::dynamic_pointer_cast<tp::HAdd>(h("hadd"));
    return add->fresh_fluents().at(p_->action("a")).at(position);
  }

  std::unique_ptr<ProbeTpPlanner> p_;
  std::unique_ptr<tp::Event> end_of_a_;
};

TEST_F(TpHeuristicsTest, ValuesOfIdleAndOpenStates) {
  struct Case {
    const char* heuristic;
    double idle;  // nothing open
    double open;  // a open with its last event to do: token 2 holds
  };
  // hadd, idle: stage 1 at 0 gives token 2 at 1, stage 2 gives q and r at
  // 2 each (token 1 and not token 2 hold). Open, stage 2 runs at once: q, r,
  // token 1 and not token 2 at 1 each. hff counts stages 1 and 2 once each
  // (only stage 2 when open); hmax needs two passes, one when open. The
  // landmarks are q, r, token 1, not token 2 and token 2 (needed by stage 2);
  // idle, the last three are not accepted, open only token 2 holds.
  const Case cases[] = {
      {"hsize", 0, 1}, {"hadd", 4, 4}, {"hff", 2, 1}, {"hmax", 2, 1}, {"hlandmarks", 3, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.heuristic);
    auto idle = state(0);
    auto open = state(1);
    EXPECT_EQ((*h(c.heuristic))(*idle), c.idle);
    EXPECT_EQ((*h(c.heuristic))(*open), c.open);
  }
}

TEST_F(TpHeuristicsTest, MissingTokensRaiseWithNoMessage) {
  auto ghost = env_.model_factory->make_action("ghost", {}, false, {}, {}, {});
  tp::Event ghost_end(tp::EventKind::EFFECT, nullptr, ghost, nullptr, 1, false, nullptr);
  for (const char* kind : {"hadd", "hff", "hmax", "hlandmarks"}) {
    SCOPED_TRACE(kind);
    // More events left than a has tokens, and an action without tokens.
    auto too_many = state(3);
    auto unknown = state(1, 0, &ghost_end);
    EXPECT_EQ(error_of([&] { (*h(kind))(*too_many); }), "InternalError: ");
    EXPECT_EQ(error_of([&] { (*h(kind))(*unknown); }), "InternalError: ");
  }
  // The size heuristic reads no table.
  auto unknown = state(2, 0, &ghost_end);
  EXPECT_EQ((*h("hsize"))(*unknown), 1);
}

TEST_F(TpHeuristicsTest, MaxHeuristicStartsOpenActionsInBothStages) {
  auto& f = env_.expression_factory;
  Node* yes = f.make_boolean_constant(true);
  Node* no = f.make_boolean_constant(false);
  auto hmax = std::dynamic_pointer_cast<tp::HMax>(h("hmax"));
  auto idle = hmax->initial_assignments(*state(0));
  EXPECT_EQ(idle.at(token(1)), ValueSet{yes});
  EXPECT_EQ(idle.at(token(2)), ValueSet{no});
  auto open = hmax->initial_assignments(*state(1));
  EXPECT_EQ(open.at(token(1)), ValueSet{yes});
  EXPECT_EQ(open.at(token(2)), (ValueSet{no, yes}));
  // The plain values are there as well.
  EXPECT_EQ(open.size(), p_->get_interpretation().size() + 2);
}

TEST_F(TpHeuristicsTest, LandmarksMoveAnOpenActionToItsStage) {
  auto& f = env_.expression_factory;
  Node* yes = f.make_boolean_constant(true);
  Node* no = f.make_boolean_constant(false);
  auto landmarks = std::dynamic_pointer_cast<tp::HLandmarks>(h("hlandmarks"));
  auto idle = landmarks->fluents_value(*state(0));
  EXPECT_EQ(idle.at(token(1)), yes);
  EXPECT_EQ(idle.at(token(2)), no);
  auto open = landmarks->fluents_value(*state(1));
  EXPECT_EQ(open.at(token(1)), no);
  EXPECT_EQ(open.at(token(2)), yes);
}

TEST_F(TpHeuristicsTest, LandmarkRecordsFollowTheStatePath) {
  auto lm = std::dynamic_pointer_cast<tp::HLandmarks>(h("hlandmarks"));
  using Words = std::vector<std::uint64_t>;
  auto read = [&](const ruvex::SearchState& s) {
    const HLandmarks::Record r = lm->parent_reached(s);
    return Words(r.begin(), r.end());
  };
  const Words x{5}, none{0};
  auto s0 = state(0);
  auto child = state(1, 1);
  auto grandchild = state(1, 2);
  EXPECT_TRUE(lm->is_initial_state(*s0));
  EXPECT_FALSE(lm->is_initial_state(*child));
  EXPECT_TRUE(lm->parent_reached(*child).empty());
  lm->set_reached(*s0, x);
  EXPECT_EQ(read(*child), x);
  // The middle state was never evaluated: the initial state's record serves.
  EXPECT_EQ(read(*grandchild), x);
  // A successor of the child reads the child's record.
  lm->set_reached(*child, none);
  tp::ftp::SearchState next(*child);
  next.add_to_path({end_of_a_.get(), 200});
  EXPECT_EQ(read(next), none);
}

}  // namespace
}  // namespace ruvex::test
