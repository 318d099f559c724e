/*
 * Extends the base max and landmark heuristics with what a search state remembers about its path.
 * The max heuristic runs the base evaluation first, then adds a penalty for unmet goals and
 * landmarks; a second route does the same on packed words once read_packed() has translated the
 * goal tests into fields. The landmark heuristic computes its landmarks at construction, then
 * reads a parent's record and stores the state's own in one table indexed by id, so a parent must
 * be evaluated before its children.
 */
#include "planner/classical/ruzidoz_heuristics.hpp"

#include <algorithm>

#include "planner/foundation/environment.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/plans/state_evaluator.hpp"
#include "planner/plans/state_packer.hpp"

namespace ruvex::ruzidoz {

HMax::HMax(Environment& env, const Interpretation& interpretation, const std::vector<Node*>& goals,
           const std::vector<Node*>& landmarks_, const std::vector<ClassicalAction>& actions)
    : ruvex::HMax(env, interpretation, goals, actions), landmarks(landmarks_) {
  // One goal that is no slot conjunction leaves goal_tests_ empty, which sends operator() to the
  // evaluator and makes read_packed() build nothing.
  std::vector<SlotConjunction> tests(goals.size());
  for (std::size_t i = 0; i < goals.size(); ++i)
    if (!slot_conjunction(env.expression_factory, this->interpretation(), goals[i], tests[i].tests,
                          tests[i].never))
      return;
  goal_tests_ = std::move(tests);
}

HMax::~HMax() = default;

double HMax::operator()(const ruvex::SearchState& state) {
  const double a = ruvex::HMax::operator()(state);
  if (a == 0 || a == -1) return a;
  const auto& classical = static_cast<const SearchState&>(state);
  std::size_t true_goals = 0;
  if (goal_tests_) {
    for (const auto& g : *goal_tests_) true_goals += g.holds(state);
  } else {
    ExpressionEvaluator evaluator(env_, interpretation(), state);
    model::ExpressionFactory& ef = env_.expression_factory;
    for (Node* g : goals())
      if (ef.get_boolean_constant(evaluator(g))) ++true_goals;
  }
  // With 3 goals, 2 landmarks, 1 landmark achieved and 1 goal true, count is 5 - 1 - 1 = 3, so a
  // base value of 4 becomes 304. The casts come before the subtractions to keep them out of
  // unsigned arithmetic.
  const double count = static_cast<double>(goals().size() + landmarks.size()) -
                       static_cast<double>(classical.achieved_landmarks().size()) -
                       static_cast<double>(true_goals);
  return a + 100.0 * count;
}

void HMax::read_packed(const StatePacker& packer, const ruvex::SearchState& base) {
  // Cleared before the early returns, so goals translated for an earlier packer don't stay behind.
  packed_goals_.clear();
  if (!goal_tests_) return;
  ruvex::HMax::read_packed(packer, base);
  if (!reads_packed()) return;
  // The inverse of packer.slots(): slot to field number, with UINT32_MAX for a slot the packer
  // leaves out.
  std::vector<std::uint32_t> field_of(interpretation().size(), UINT32_MAX);
  for (std::size_t k = 0; k < packer.slots().size(); ++k)
    if (packer.slots()[k] < field_of.size())
      field_of[packer.slots()[k]] = static_cast<std::uint32_t>(k);
  for (const SlotConjunction& goal : *goal_tests_) {
    PackedGoal g;
    g.never = goal.never;
    for (const SlotTest& t : goal.tests) {
      const std::uint32_t k = t.slot < field_of.size() ? field_of[t.slot] : UINT32_MAX;
      if (k == UINT32_MAX) {
        g.never = g.never || base.value(t.slot) != t.value;
      } else if (packer.open(k)) {
        // The code 0 is a filler here, since evaluate_packed() compares value nodes on an open
        // field.
        g.tests.push_back({k, 0, t.value, true});
      } else {
        // The id is searched once here so that evaluation compares integers. With values a and b,
        // b gives code 1, while an unlisted value stops at 2, the count.
        std::uint32_t code = 0;
        while (code < packer.value_count(k) && packer.value(k, code) != t.value) ++code;
        // A value the slot never takes: the goal never holds.
        if (code == packer.value_count(k)) g.never = true;
        g.tests.push_back({k, code, t.value, false});
      }
    }
    packed_goals_.push_back(std::move(g));
  }
  packer_of_goals_ = &packer;
}

// Call only once reads_packed() is true: packer_of_goals_ is null until read_packed() has run to
// its end.
double HMax::evaluate_packed(const std::uint64_t* packed, const ruvex::SearchState& state) {
  const double a = packed_value(packed);
  if (a == 0 || a == -1) return a;
  const auto& classical = static_cast<const SearchState&>(state);
  const StatePacker& packer = *packer_of_goals_;
  std::size_t true_goals = 0;
  for (const PackedGoal& g : packed_goals_) {
    bool holds = !g.never;
    for (std::size_t i = 0; i < g.tests.size() && holds; ++i) {
      const PackedTest& t = g.tests[i];
      const std::uint32_t code = packer.get(packed, t.field);
      holds = t.open ? packer.value(t.field, code) == t.value : code == t.code;
    }
    true_goals += holds;
  }
  const double count = static_cast<double>(goals().size() + landmarks.size()) -
                       static_cast<double>(classical.achieved_landmarks().size()) -
                       static_cast<double>(true_goals);
  return a + 100.0 * count;
}

HLandmarks::HLandmarks(Environment& env, const Interpretation& interpretation, const DnfList& goal,
                       const std::vector<ClassicalAction>& actions, SearchState* initial_state)
    : ruvex::HLandmarks(env, interpretation, goal, actions) {
  reads_slots_ = true;  // fluents_value() is the plain one
  // Owned from here on, so the state is freed even if fluents_value() throws.
  std::unique_ptr<SearchState> owned(initial_state);
  auto values = fluents_value(*owned);
  owned.reset();
  initialize(values);
}

HLandmarks::~HLandmarks() = default;

bool HLandmarks::is_initial_state(const ruvex::SearchState& state) const {
  return static_cast<const SearchState&>(state).parent() == nullptr;
}

HLandmarks::Record HLandmarks::parent_reached(const ruvex::SearchState& state) const {
  // Every state the planner expands was evaluated when it was generated, so
  // a parent always has a record; a state without one starts from nothing.
  const SearchState* parent = static_cast<const SearchState&>(state).parent();
  const std::size_t words = record_words();
  if (parent == nullptr || parent->id() == SearchState::kNoId) return {};
  // With 2 words per record, id 3 starts at entry 6 and needs a table of at least 8 entries; a
  // shorter table means no record yet.
  const std::size_t at = static_cast<std::size_t>(parent->id()) * words;
  if (at + words > reached_by_id.size()) return {};
  return Record(reached_by_id.data() + at, words);
}

void HLandmarks::set_reached(const ruvex::SearchState& state, Record reached) {
  const std::uint32_t id = static_cast<const SearchState&>(state).id();
  const std::size_t words = record_words();
  if (id == SearchState::kNoId || words == 0) return;
  const std::size_t at = static_cast<std::size_t>(id) * words;
  // Ids come in registry order, so the table grows at its end; it doubles,
  // so that a state's record is not a call to grow it (zeros past the ids
  // evaluated read as nothing accepted, as a missing record does).
  if (reached_by_id.size() < at + words)
    reached_by_id.resize(std::max(at + words, 2 * reached_by_id.size()), 0);
  // A record shorter than `words` is padded with zeros, so rewriting an id leaves no bits of its
  // earlier record.
  for (std::size_t k = 0; k < words; ++k) reached_by_id[at + k] = k < reached.size() ? reached[k] : 0;
}

}  // namespace ruvex::ruzidoz
