// The temporal planner base: its chain of transformations and refusals, the
// heuristics it sets up from the options, the action pruning, the f values
// of new states, the weak-equality retry of solve, and the time stamp text.

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ctime>
#include <iomanip>
#include <regex>
#include <typeindex>
#include <typeinfo>

#include "planner/foundation/log.hpp"
#include "planner/compilers/empty_conditions_compiler.hpp"
#include "planner/compilers/free_var_params_compiler.hpp"
#include "planner/compilers/partial_order_compiler.hpp"
#include "planner/languages/pddl_reader.hpp"
#include "planner/transformations/flattener.hpp"
#include "planner/transformations/grounder.hpp"
#include "tests/planner/temporal/tp_fixture.hpp"
#include "tests/shared_data.hpp"

namespace ruvex::test {
namespace {

// p enables a, which reaches the goal q; b needs r, which nothing makes true;
// c reaches nothing the goal needs.
constexpr const char* kTpPruning = R"(
fluent boolean p; fluent boolean q; fluent boolean r; fluent boolean s;
action a() { duration := 1; [start] p; [end] q := true; };
action b() { duration := 1; [start] r; [end] q := true; };
action c() { duration := 1; [start] p; [end] s := true; };
[start] { p := true; q := false; r := false; s := false; };
[end] q;
)";

// With three depots drive has 3 x 3 = 9 ground instances. road is constant and true for one pair
// only, so the condition on it can be decided before any search.
constexpr const char* kTpLifted = R"(
type depot;
instance depot north, east, south;
fluent depot at;
constant boolean road(depot from, depot to);
action drive(depot from, depot to) {
  duration := 1;
  [start] at == from;
  [start] road(from, to);
  [end] at := to;
};
road(*) := false;
road(north, east) := true;
[start] at := north;
[end] at == east;
)";

// The fluent declared inside the type makes the problem non-flat, and the robot parameter makes
// grounding necessary as well.
constexpr const char* kTpNested = R"(
type robot with { fluent boolean busy; };
instance robot r1;
action rest(robot r) { duration := 1; [end] r.busy := false; };
[start] r1.busy := true;
[end] not r1.busy;
)";

// Here the type holds only a constant, which does not count as nested: no flattener is needed and
// a custom heuristic is accepted.
constexpr const char* kTpConstantsOnly = R"(
type robot with { constant integer size; };
instance robot r1;
r1.size := 2;
fluent boolean done;
action go() { duration := 1; [end] done := true; };
[start] done := false;
[end] done;
)";

// The goal is reachable by three increases, so the refusal is due to the kind of effect and not to
// the goal.
constexpr const char* kTpIncrease = R"(
fluent integer [0, 10] n;
action inc() { duration := 1; [end] n :+= 1; };
[start] n := 0;
[end] n == 3;
)";

constexpr const char* kTpProcess = R"(
fluent boolean p;
action a() { duration := 1; [end] p := true; };
process flow() { [start] p; };
[start] p := false;
[end] p;
)";

// This process also assigns a value that depends on #t. The expected message is the one about
// continuous change, so that refusal comes before the one for processes.
constexpr const char* kTpProcessChange = R"(
fluent boolean p;
fluent float x;
process flow() { [start] p; [start] x := #t; };
[start] { p := true; x := 0.0; };
[end] p;
)";

// The table uses this problem with a custom heuristic, the combination that is refused.
constexpr const char* kTpSets = R"(
type item;
instance item i1, i2;
fluent set(item) held;
action take() { duration := 1; [end] held := {i1}; };
[start] held := {};
[end] held == {i1};
)";

// When error is set, transformers is not looked at. The text leaves out the "InternalError: "
// prefix, which the test adds.
struct ChainCase {
  const char* name;
  const char* anml;
  bool custom;
  const char* error;  // null: built
  std::vector<std::type_index> transformers;
};

TEST_F(TpPlannerTest, TransformsTheProblemOrRefusesIt) {
  const std::type_index flattener = typeid(model::Flattener);
  const std::type_index free_vars = typeid(model::FreeVarParamsCompiler);
  const std::type_index grounder = typeid(model::Grounder);
  const std::type_index empty = typeid(model::EmptyConditionsCompiler);
  const std::type_index orders = typeid(model::PartialOrderCompiler);
  // In the cases that build, the flattener comes first if the problem is nested, the grounder is
  // present only if an action has parameters, and the last two compilers close the chain in the
  // same order.
  const ChainCase cases[] = {
      {"flat ground", kTpPruning, false, nullptr, {free_vars, empty, orders}},
      {"lifted", kTpLifted, false, nullptr, {free_vars, grounder, empty, orders}},
      {"nested", kTpNested, false, nullptr, {flattener, free_vars, grounder, empty, orders}},
      {"nested, own heuristic",
       kTpNested,
       true,
       "Custom heuristic is not supported in non-flat problems!",
       {}},
      {"constants only, own heuristic",
       kTpConstantsOnly,
       true,
       nullptr,
       {free_vars, empty, orders}},
      {"sets, own heuristic",
       kTpSets,
       true,
       "Custom heuristic is not supported in problems with sets!",
       {}},
      {"increase", kTpIncrease, false, "Increase and decrease effects are not supported!", {}},
      {"process", kTpProcess, false, "Processes are not supported!", {}},
      {"process with continuous change",
       kTpProcessChange,
       false,
       "Continuous change is not supported!",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Environment env;
    auto problem = parse_anml(env, c.anml);
    // Left empty, this stands for no custom heuristic; the value the lambda returns plays no part
    // here, only its presence.
    tp::TpPlanner::CustomHeuristic custom;
    if (c.custom) custom = [](const ruvex::SearchState*, const Interpretation&) { return 0.0; };
    std::unique_ptr<ProbeTpPlanner> p;
    // Refusals are thrown by the constructor, so it runs inside error_of, which gives "(no error)"
    // when nothing is thrown. p is declared outside the lambda to stay usable afterwards.
    std::string error =
        error_of([&] { p = std::make_unique<ProbeTpPlanner>(env, problem, custom); });
    if (c.error != nullptr) {
      EXPECT_EQ(error, std::string("InternalError: ") + c.error);
      continue;
    }
    ASSERT_EQ(error, "(no error)");
    std::vector<std::type_index> kinds;
    for (const auto& t : p->get_transformers()) {
      const auto& transformer = *t;  // typeid of a reference: no evaluated call inside
      kinds.emplace_back(typeid(transformer));
    }
    // Comparing whole vectors checks the order of the transformers as well as which ones are
    // there.
    EXPECT_EQ(kinds, c.transformers);
    // Every action of the final problem may be started, and is ground.
    EXPECT_EQ(p->get_actions().size(), p->get_problem()->get_actions().size());
    for (const auto& a : p->get_actions()) EXPECT_TRUE(a->parameters().empty()) << a->name();
    // Construction leaves the heuristics unset; they appear with initialize_heuristic.
    EXPECT_TRUE(p->get_heuristics().empty());
    EXPECT_TRUE(p->get_interpretation().size() > 0);
  }
}

TEST_F(TpPlannerTest, GroundingPrunesActionsUnlessDisabled) {
  auto pruned = planner(kTpLifted);
  // Both planners share env_, so the option has to be set after the first is built and before the
  // second.
  env_.configuration.set_value("disable-prune-actions", true);
  auto kept = planner(kTpLifted);
  // Only the one road leaves a drive whose static condition can hold.
  EXPECT_EQ(pruned->action_names().size(), 1u);
  EXPECT_EQ(kept->action_names().size(), 9u);
}

struct SetupCase {
  std::vector<std::string> names;
  bool custom;
  std::vector<std::string> kinds;  // "null" for blind
};

// The null check comes first because a blind slot has no object to inspect. typeid compares exact
// dynamic types, so a subclass is not taken for its base, and an unlisted type returns its own
// name, which shows up in the failed comparison.
std::string tp_kind_of(const std::shared_ptr<Heuristic>& h) {
  if (!h) return "null";
  const Heuristic& heuristic = *h;
  const std::type_info& t = typeid(heuristic);
  if (t == typeid(HCustom)) return "custom";
  if (t == typeid(tp::HSize)) return "hsize";
  if (t == typeid(tp::HAdd)) return "hadd";
  if (t == typeid(tp::HFF)) return "hff";
  if (t == typeid(tp::HMax)) return "hmax";
  if (t == typeid(tp::HLandmarks)) return "hlandmarks";
  return t.name();
}

TEST_F(TpPlannerTest, SetsUpTheNamedHeuristicsInAFixedOrder) {
  // The order of the names does not matter: custom comes first, then blind, hsize, hff, hadd,
  // hlandmarks and hmax, so {"hadd", "blind"} gives null before hadd. A repeated name gives one
  // slot, and names that are not recognised, including one in the wrong case such as "hAdd", give
  // none.
  const SetupCase cases[] = {
      {{"hadd", "blind"}, false, {"null", "hadd"}},
      {{"hadd", "hadd"}, false, {"hadd"}},
      {{"rlvalue"}, false, {}},
      {{"rldistance", "hsize"}, false, {"hsize"}},
      {{"hAdd"}, false, {}},
      {{"blind"}, true, {"custom", "null"}},
      {{"hmax", "hlandmarks", "hadd", "hff", "hsize", "blind"},
       true,
       {"custom", "null", "hsize", "hff", "hadd", "hlandmarks", "hmax"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.names));
    set_heuristics_option(c.names);
    tp::TpPlanner::CustomHeuristic custom;
    if (c.custom) custom = [](const ruvex::SearchState*, const Interpretation&) { return 1.0; };
    auto p = planner(kTpPruning, custom);
    p->initialize_heuristic();
    std::vector<std::string> kinds;
    for (const auto& h : p->get_heuristics()) kinds.push_back(tp_kind_of(h));
    EXPECT_EQ(kinds, c.kinds);
    // A second set-up starts afresh.
    p->initialize_heuristic();
    EXPECT_EQ(p->get_heuristics().size(), c.kinds.size());
  }
}

// actions lists the names that survive pruning, and initial_state tells whether the planner is
// allowed to have one.
struct PruningCase {
  std::vector<std::string> names;
  bool initial_state;
  std::vector<std::string> actions;
};

TEST_F(TpPlannerTest, PrunesActionsWithTheAdditiveOrRelaxedPlanHeuristic) {
  // b has a stage that is never reachable, c none that serves the goal.
  const PruningCase cases[] = {
      {{"hadd"}, true, {"a"}},
      {{"hff"}, true, {"a"}},
      {{"hff", "hadd"}, true, {"a"}},
      {{"blind"}, true, {"a", "b", "c"}},
      {{"hmax", "hlandmarks", "hsize"}, true, {"a", "b", "c"}},
      {{"hadd"}, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.names));
    set_heuristics_option(c.names);
    auto p = planner(kTpPruning);
    // The flag has to be set before initialize_heuristic, where the pruning happens.
    p->no_initial_state = !c.initial_state;
    p->initialize_heuristic();
    EXPECT_EQ(p->action_names(), c.actions);
  }
}

// A condition of the problem timed before its end reads what some action
// must make, as a goal does: c, which makes s, is kept for it.
TEST_F(TpPlannerTest, PruningKeepsTheActionsTheProblemsTimedConditionsNeed) {
  set_heuristics_option({"hadd"});
  // Each condition is appended to the problem text and mentions s, so c joins a. b stays pruned,
  // since r can still never become true.
  for (const char* condition : {"[5] s;", "[2.0, end] s;", "[3, 4] (s and q);"}) {
    SCOPED_TRACE(condition);
    auto p = planner(std::string(kTpPruning) + condition);
    p->initialize_heuristic();
    EXPECT_EQ(p->action_names(), (std::vector<std::string>{"a", "c"}));
  }
}

TEST_F(TpPlannerTest, LandmarksNeedAnInitialState) {
  set_heuristics_option({"hlandmarks", "blind"});
  auto p = planner(kTpPruning);
  // Without an initial state hlandmarks is left out quietly instead of raising, and the one slot
  // that remains is the null of blind.
  p->no_initial_state = true;
  p->initialize_heuristic();
  ASSERT_EQ(p->get_heuristics().size(), 1u);
  EXPECT_EQ(p->get_heuristics()[0], nullptr);
}

// A state whose destruction is observed.
class TpTrackedState : public tp::ftp::SearchState {
 public:
  TpTrackedState(std::size_t values, std::size_t heuristics, bool& destroyed)
      : tp::ftp::SearchState(values, heuristics), destroyed_(destroyed) {}
  ~TpTrackedState() override { destroyed_ = true; }

 private:
  // This refers to a flag of the test, which must outlive the state because the destructor writes
  // to it.
  bool& destroyed_;
};

TEST_F(TpPlannerTest, SetHeuristicsWeighsEachSlotAndDropsDeadEnds) {
  // f is (1 - weight) * g + weight * h. With weight 0.25, g 4 and hsize 1 that is 3 + 0.25 = 3.25.
  env_.configuration.set_value("weight", 0.25);
  struct Case {
    std::vector<std::string> names;
    double custom;  // NaN: no custom heuristic
    bool alive;
    std::vector<double> f;
  };
  // The custom values under test include negative ones, so NaN marks the absence of a custom
  // heuristic. It compares unequal even to itself, hence the isnan test below.
  const double none = std::nan("");
  // g = 4, one open action: hsize 1.
  const Case cases[] = {
      {{}, none, true, {4}},
      {{"blind"}, none, true, {4}},
      {{"hsize", "blind"}, none, true, {4, 0.75 * 4 + 0.25 * 1}},
      {{"hsize"}, 6, true, {0.75 * 4 + 0.25 * 6, 3.25}},
      {{"hsize"}, -0.5, true, {0.75 * 4 - 0.25 * 0.5, 3.25}},
      {{"hsize"}, -1, false, {}},
  };
  // A blind slot gets g unweighted, 4 and not 3. A custom value of -0.5 is weighed like any other,
  // giving 2.875, while -1 marks a dead end and drops the state even though the hsize slot has a
  // usable value.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.names) + " " + std::to_string(c.custom));
    set_heuristics_option(c.names);
    tp::TpPlanner::CustomHeuristic custom;
    if (!std::isnan(c.custom))
      custom = [v = c.custom](const ruvex::SearchState*, const Interpretation&) { return v; };
    auto p = planner(kTpPruning, custom);
    p->initialize_heuristic();
    bool destroyed = false;
    // A planner without heuristics still writes g to slot 0, so the state needs at least one slot.
    const std::size_t slots = std::max<std::size_t>(1, p->get_heuristics().size());
    // A plain pointer is used because set_heuristics deletes the state when it is a dead end; an
    // owning pointer here would delete it a second time.
    auto* s = new TpTrackedState(p->get_interpretation().size(), slots, destroyed);
    s->set_g(4);
    tp::Event end_of_a(tp::EventKind::EFFECT, nullptr, p->action("a"), nullptr, 1, false, nullptr);
    const tp::EventInstance pending[] = {{&end_of_a, 3}};
    s->insert_in_todo(pending);
    // The filler -7 matches no expected value, so a slot that set_heuristics failed to write would
    // be noticed.
    for (std::size_t i = 0; i < slots; ++i) s->set_f(-7, i);
    const bool alive = p->set_heuristics(s);
    EXPECT_EQ(alive, c.alive);
    EXPECT_EQ(destroyed, !c.alive);
    // After a dead end s no longer exists, so the loop must move on before f is read or s is
    // deleted.
    if (!alive) continue;
    for (std::size_t i = 0; i < c.f.size(); ++i) EXPECT_DOUBLE_EQ(s->f(i), c.f[i]) << i;
    delete s;
  }
}

// runs holds the weak-equality setting of each search run in order, so {true, false} is a run with
// it followed by a retry without it.
struct SolveCase {
  bool weak;
  bool first_found;
  int level;
  std::vector<bool> runs;
  bool logged;
};

TEST_F(TpPlannerTest, SolveRetriesWithoutWeakEqualityWhenItFindsNothing) {
  // A retry happens only if weak equality is on and the first run finds nothing. Its message needs
  // reporting level 3; at level 2 the same retry is silent.
  const SolveCase cases[] = {
      {false, false, 3, {false}, false},      {false, true, 3, {false}, false},
      {true, true, 3, {true}, false},         {true, false, 3, {true, false}, true},
      {true, false, 2, {true, false}, false},
  };
  // The logger's level and stream are static, so they are saved here and put back after the loop
  // to keep later tests unaffected.
  const int saved_level = Log::reporting_level_;
  std::ostream* saved_stream = Log::stream_;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.weak << c.first_found << c.level);
    std::ostringstream log;
    Log::stream_ = &log;
    Log::reporting_level_ = c.level;
    env_.configuration.set_value("weak-equality", c.weak);
    set_heuristics_option({"hsize"});
    auto p = planner(kTpPruning);
    auto plan = std::make_shared<TimeTriggeredPlan>(env_);
    // Without a queued answer the runs find nothing, the retry included, and solve returns no
    // plan.
    if (c.first_found) p->answers.push_back(plan);
    auto found = p->solve();
    EXPECT_EQ(found == plan, c.first_found);
    EXPECT_EQ(p->runs, c.runs);
    // The test never calls initialize_heuristic itself, so the slot comes from solve, and a retry
    // does not add another.
    EXPECT_EQ(p->get_heuristics().size(), 1u);
    const std::string text = log.str();
    if (c.logged) {
      // The time stamp varies, so a pattern is used; regex_match has to cover the whole text,
      // which also rules out a second line.
      EXPECT_TRUE(
          std::regex_match(text, std::regex("- [0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:"
                                            "[0-9]{2} INFO: Weak Equality detected "
                                            "unsolvability. Resorting to tree-search!\n")))
          << text;
    } else {
      EXPECT_EQ(text, "");
    }
  }
  Log::reporting_level_ = saved_level;
  Log::stream_ = saved_stream;
}

// Reads the shared IPC instances (see tests/shared_data.hpp).
class TpPlannerSharedData : public TpPlannerTest {};

TEST_F(TpPlannerSharedData, SetsUpTheHeuristicsOnTheSharedTemporalBenchmarks) {
  namespace fs = std::filesystem;
  const fs::path pddl = ruvex_test::shared_data("pddl");
  // The instances are not part of every checkout, so their absence skips the test instead of
  // failing it.
  if (pddl.empty()) GTEST_SKIP() << ruvex_test::shared_data_missing("the IPC PDDL instances");
  const std::vector<std::string> relaxed{"blind", "hsize", "hadd", "hff"};
  const std::vector<std::string> every{"blind", "hsize", "hadd", "hff", "hmax", "hlandmarks"};
  // The max and landmark heuristics take seconds per state on the larger
  // instances: they are set up on the small ones only.
  const std::pair<const char*, const std::vector<std::string>*> cases[] = {
      {"crew-planning-temporal", &every},
      {"match-cellar-temporal", &every},
      {"parking-temporal", &relaxed},
      {"floor-tile-temporal", &relaxed},
  };
  for (const auto& [domain, names] : cases) {
    SCOPED_TRACE(domain);
    const fs::path dir = pddl / domain;
    std::ifstream d(dir / "domain.pddl");
    std::ifstream i(dir / "instance-1.pddl");
    ASSERT_TRUE(d && i);
    // Each domain gets its own environment, so the heuristics chosen for one do not carry over to
    // the next.
    Environment env;
    env.configuration.set_value("ftp-heuristic", *names);
    PddlParser parser(env);
    // The domain stream goes before the instance stream.
    ProbeTpPlanner p(env, parser.parse(std::vector<std::istream*>{&d, &i}));
    // The count is taken before the heuristics are set up, since that is when actions are pruned.
    const std::size_t all = p.get_actions().size();
    p.initialize_heuristic();
    ASSERT_EQ(p.get_heuristics().size(), names->size());
    // The instances are solvable: some action survives the pruning, and no
    // heuristic calls the initial state a dead end.
    EXPECT_GT(p.get_actions().size(), 0u);
    EXPECT_LE(p.get_actions().size(), all);
    auto s0 = p.initial();
    // Slot 0 belongs to blind and is null, so calling heuristics starts at 1.
    for (std::size_t k = 1; k < names->size(); ++k)
      EXPECT_GE((*p.get_heuristics()[k])(*s0), 0) << (*names)[k];
  }
}

TEST(TpPrintTime, WritesDateAndTimeWithTwoDigitFields) {
  struct Case {
    int year, month, day, hour, minute, second;
    const char* text;
  };
  // Only the fields after the year are padded to two digits: the year 987 is written with three.
  const Case cases[] = {
      {2021, 3, 5, 7, 8, 9, "2021/03/05 07:08:09"},
      {1999, 12, 31, 23, 59, 58, "1999/12/31 23:59:58"},
      {987, 1, 10, 0, 0, 0, "987/01/10 00:00:00"},
  };
  for (const auto& c : cases) {
    std::tm t{};
    // std::tm counts years from 1900 and months from 0, so March 2021 is stored as 121 and 2.
    t.tm_year = c.year - 1900;
    t.tm_mon = c.month - 1;
    t.tm_mday = c.day;
    t.tm_hour = c.hour;
    t.tm_min = c.minute;
    t.tm_sec = c.second;
    std::ostringstream out;
    out << std::setw(30);  // a pending width is not taken up by the fields
    // The 5 written afterwards shows that no field width is left on the stream.
    write_time(out, t) << "|" << 5;
    EXPECT_EQ(out.str(), std::string(c.text) + "|5");
  }
  std::ostringstream now;
  now << print_time{};
  // The current time cannot be known in advance, so only its shape is checked.
  EXPECT_TRUE(std::regex_match(now.str(), std::regex("[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:"
                                                     "[0-9]{2}")))
      << now.str();
}

}  // namespace
}  // namespace ruvex::test
