// The additive and relaxed-plan heuristics evaluate over the part of the
// relaxation the search can use, and the max heuristic on the classical fact
// form; on every state the search reaches they give the values of the whole
// relaxation under the value-set propagation.

#include <deque>

#include "planner/classical/to_dnf.hpp"
#include "planner/compilers/temporally_aware_relaxer.hpp"
#include "planner/expressions/analysis_walkers.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/temporal/tp_heuristics.hpp"
#include "tests/planner/temporal/ftp_fixture.hpp"

namespace ruvex::tp::ftp::test {
namespace {

// prep and go lead to the goal and are kept. half is dropped (its end needs z,
// which nothing makes), but its start stages give q one stage earlier than
// prep's three: they stay. side changes only r, which no goal reads; never
// needs z from its start.
constexpr const char* kTaskProblem = R"(
fluent boolean p; fluent boolean q; fluent boolean r; fluent boolean z; fluent boolean g;
action prep() { duration := 1; [start] p; [start] r := true; [end] q := true; };
action go() { duration := 2; [start] q; [end] g := true; };
action half() { duration := 1; [start] p; [start] q := true; [end] z; };
action side() { duration := 1; [start] p; [end] r := true; };
action never() { duration := 1; [start] z; [end] g := true; };
[start] { p := true; q := false; r := false; z := false; g := false; };
[end] g;
)";

class EvaluationTaskTest : public FtpTest {};

// The max heuristic by value sets: the planner's values, every token at its
// idle value and true added to the token an open action has reached.
class ValueSetMax : public ruvex::HMax {
 public:
  ValueSetMax(Environment& env, const FreshFluentTable& tokens, const Interpretation& values,
              const std::vector<Node*>& goals, const std::vector<ClassicalAction>& stages)
      : ruvex::HMax(env, values, goals, stages), tokens_(tokens) {}
  PossibleValues initial_assignments(const ruvex::SearchState& state) override {
    auto& f = env_.expression_factory;
    PossibleValues sets = ruvex::HMax::initial_assignments(state);
    for (const auto& [action, by_position] : tokens_)
      for (const auto& [position, token] : by_position)
        sets[token].insert(f.make_boolean_constant(position == 1));
    for (const auto& [action, pending] : static_cast<const tp::SearchState&>(state).todo_sizes())
      sets[tokens_.at(action).at(tokens_.at(action).size() - pending + 1)].insert(
          f.make_boolean_constant(true));
    return sets;
  }

 private:
  const FreshFluentTable& tokens_;
};

TEST_F(EvaluationTaskTest, ValuesOfTheWholeRelaxationOnReachedStates) {
  options().set_value("ftp-heuristic", std::vector<std::string>{"hff", "hadd", "hmax"});
  auto p = planner(kTaskProblem);
  p->initialize_heuristic();
  std::vector<std::string> kept;
  for (const auto& a : p->get_actions()) kept.push_back(a->name());
  EXPECT_EQ(kept, (std::vector<std::string>{"go", "prep"}));

  // The heuristics over the whole relaxation, built as the planner builds
  // its own.
  auto& f = ef();
  model::TemporallyAwareRelaxer relaxer(p->get_problem());
  auto relaxed = relaxer.get_new_problem();
  const FreshFluentTable& tokens = relaxer.get_new_fluent();
  const std::vector<Node*> goals = relaxed_goals(env(), *relaxed, tokens);
  const DnfList goal = model::ToDNF(env())(f.make_and(goals));
  std::vector<ClassicalAction> stages;
  for (const auto& [name, action] : relaxed->get_actions()) stages.emplace_back(relaxed, action);
  // The classical heuristics over a scratch state written in full each time.
  tp::TokenSlots slots(env(), tokens, p->get_interpretation());
  ruvex::SearchState scratch(slots.size(), 0);
  ruvex::HFF whole_ff(env(), slots.interpretation(), goal, stages);
  ruvex::HAdd whole_add(env(), slots.interpretation(), goal, stages);
  std::vector<ClassicalAction> no_half;
  for (const auto& a : stages)
    if (a.action()->name().rfind("half", 0) != 0) no_half.push_back(a);
  ruvex::HAdd without_half(env(), slots.interpretation(), goal, no_half);
  ValueSetMax whole_max(env(), tokens, p->get_interpretation(), goals, stages);
  Heuristic& ff = *p->get_heuristics().at(0);
  Heuristic& add = *p->get_heuristics().at(1);
  auto max = std::dynamic_pointer_cast<tp::HMax>(p->get_heuristics().at(2));
  ASSERT_TRUE(max && max->has_facts() && !whole_max.has_facts());

  // Every state within six transitions of the initial state.
  model::ExpressionFreeVars walker(env());
  std::deque<std::pair<StatePtr, int>> queue;
  queue.emplace_back(p->initial_state(), 0);
  std::size_t states = 0, open = 0;
  bool cheap_q_used = false;
  while (!queue.empty()) {
    auto [s, depth] = std::move(queue.front());
    queue.pop_front();
    ++states;
    if (s->open_actions() > 0) ++open;
    slots.write(*s, scratch);
    const double a = add(*s);
    EXPECT_EQ(a, whole_add(scratch)) << "state " << states;
    EXPECT_EQ(ff(*s), whole_ff(scratch)) << "state " << states;
    EXPECT_EQ((*max)(*s), whole_max(*s)) << "state " << states;
    // Through half's start, g costs one stage less than through prep.
    if (depth == 0) cheap_q_used = a == 4 && without_half(scratch) == 5;
    if (depth == 6) continue;
    for (const auto& list : s->todo())
      if (!list.empty())
        if (auto n = p->get_new_state(*s, list.front(), walker, false))
          queue.emplace_back(std::move(n), depth + 1);
    for (const auto& action : p->get_actions())
      if (auto n = p->get_new_state(*s, action, walker, false))
        queue.emplace_back(std::move(n), depth + 1);
  }
  EXPECT_GT(states, 15u);
  EXPECT_GT(open, 8u);
  EXPECT_TRUE(cheap_q_used);
}

}  // namespace
}  // namespace ruvex::tp::ftp::test
