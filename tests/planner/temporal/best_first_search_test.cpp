// The forward temporal search end to end: small generated families solved
// with every heuristic and search option, every plan checked by the
// validator; unsolvable problems give no plan and no error.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <unordered_set>

#include "tests/planner/classical/search_problems.hpp"
#include "tests/planner/temporal/ftp_fixture.hpp"

namespace ruvex::tp::ftp::test {
namespace {

// n actions in a chain: step i needs step i - 1 done and lasts 1 to 3.
std::string chain(int n) {
  std::ostringstream out;
  for (int i = 0; i <= n; ++i) out << "fluent boolean done" << i << ";\n";
  for (int i = 1; i <= n; ++i)
    out << "action step" << i << "() { duration := " << (i % 3 + 1) << "; [start] done" << i - 1
        << "; [end] done" << i << " := true; };\n";
  out << "[start] { done0 := true;";
  for (int i = 1; i <= n; ++i) out << " done" << i << " := false;";
  out << " };\n[end] done" << n << ";\n";
  return out.str();
}

// The fuse can only be mended while a match burns: the two must overlap.
const char* const kMatchCellar = R"(
fluent boolean light; fluent boolean handfree; fluent boolean mended;
action light_match() { duration := 8; [start] light := true; [end] light := false; };
action mend_fuse() {
  duration := 5;
  [start] handfree; [start] handfree := false;
  [start, end] light;
  [end] { mended := true; handfree := true; };
};
[start] { light := false; handfree := true; mended := false; };
[end] mended;
)";

// A door that is open only between 4 and 12 (timed initial literals); going
// through takes 3 while it stays open.
const char* const kDoor = R"(
fluent boolean open; fluent boolean inside; fluent boolean ready;
action prepare() { duration := 2; [end] ready := true; };
action enter() { duration := 3; [start] ready; [start, end] open; [end] inside := true; };
[start] { open := false; inside := false; ready := false; };
[4] open := true;
[12] open := false;
[end] inside;
)";

// Two jobs on disjoint fluents, the second one needing a slow preparation.
const char* const kIndependent = R"(
fluent boolean a_done; fluent boolean b_ready; fluent boolean b_done;
action job_a() { duration := 2; [end] a_done := true; };
action prep_b() { duration := 5; [end] b_ready := true; };
action job_b() { duration := 1; [start] b_ready; [end] b_done := true; };
[start] { a_done := false; b_ready := false; b_done := false; };
[end] { a_done; b_done; };
)";

// The goal asks for a value no action gives.
const char* const kUnsolvable = R"(
fluent boolean p; fluent boolean q;
action make_p() { duration := 1; [start] q; [end] p := true; };
[start] { p := false; q := false; };
[end] p;
)";

// The door closes before anyone can get through.
const char* const kTooLate = R"(
fluent boolean open; fluent boolean inside;
action enter() { duration := 3; [start, end] open; [end] inside := true; };
[start] { open := true; inside := false; };
[2] open := false;
[end] inside;
)";

const char* const kNoGoals = R"(
fluent boolean p;
action make_p() { duration := 1; [end] p := true; };
[start] p := false;
)";

struct Family {
  const char* name;
  std::string text;
  bool solvable;
};

std::vector<Family> families() {
  return {{"chain", chain(6), true},
          {"match-cellar", kMatchCellar, true},
          {"door", kDoor, true},
          {"independent", kIndependent, true},
          {"unsolvable", kUnsolvable, false},
          {"too-late", kTooLate, false},
          {"no-goals", kNoGoals, true}};
}

struct Setting {
  const char* name;
  const char* option;  // a Boolean option set to true, or null
  std::int64_t diamond;
};

class FtpSearchTest : public FtpTest {
 protected:
  std::shared_ptr<Plan> solve(const std::string& text, const std::string& heuristic,
                              const Setting& setting) {
    problem_ = parse(text);
    options().set_value("ftp-heuristic", std::vector<std::string>{heuristic});
    if (setting.option != nullptr) options().set_value(setting.option, true);
    options().set_value("ftp-diamond", setting.diamond);
    FtpPlanner planner(env(), problem_, TpPlanner::CustomHeuristic());
    return planner.solve();
  }
};

TEST_F(FtpSearchTest, EveryPlanOfEveryHeuristicAndSettingValidates) {
  const char* const heuristics[] = {"blind", "hsize", "hadd", "hff", "hmax", "hlandmarks"};
  // clang-format off
  const Setting settings[] = {
      {"default", nullptr, -1},
      {"search deordering", "ftp-deordering", -1},
      {"plan deordering", "ftp-deordering-plan", -1},
      {"weak equality", "weak-equality", -1},
      {"simultaneity", "simultaneity", -1},
      {"action sets", nullptr, 0},
  };
  // clang-format on
  for (const Family& family : families()) {
    for (const char* heuristic : heuristics) {
      for (const Setting& setting : settings) {
        SetUp();
        const std::string where =
            std::string(family.name) + " / " + heuristic + " / " + setting.name;
        std::shared_ptr<Plan> plan;
        ASSERT_NO_THROW(plan = solve(family.text, heuristic, setting)) << where;
        if (!family.solvable) {
          EXPECT_FALSE(plan) << where;
          continue;
        }
        ASSERT_TRUE(plan) << where;
        EXPECT_TRUE(validates(plan)) << where;
      }
    }
  }
}

TEST_F(FtpSearchTest, NoGoalsGiveTheEmptyPlanAtTheFirstExpansion) {
  std::shared_ptr<Plan> plan;
  const std::string log = logged(3, [&] { plan = solve(kNoGoals, "blind", {"", nullptr, -1}); });
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->size(), 0u);
  EXPECT_NE(log.find("Final depth: 0, Open size: 0, States expanded: 1"), std::string::npos) << log;
}

TEST_F(FtpSearchTest, ActionsThatMustOverlapDo) {
  auto plan = solve(kMatchCellar, "hadd", {"", nullptr, -1});
  ASSERT_TRUE(plan);
  const auto lines = steps(plan);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("0: light_match [8]", 0), 0u) << lines[0];
  EXPECT_TRUE(validates(plan));
}

// With plan deordering an action that shares no fluent with the rest starts
// at 0, however late the search opened it; without it, no action starts
// before the events applied ahead of its opening.
TEST_F(FtpSearchTest, PlanDeorderingStartsIndependentActionsAtZero) {
  auto ordered = solve(kIndependent, "blind", {"", nullptr, -1});
  ASSERT_TRUE(ordered);
  SetUp();
  auto deordered = solve(kIndependent, "blind", {"", "ftp-deordering-plan", -1});
  ASSERT_TRUE(deordered);
  // Blind search opens prep_b first; job_a then waits for its end (the two
  // steps at 5.01 may come in either opening order).
  std::vector<std::string> lines = steps(ordered);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines,
            (std::vector<std::string>{"0: prep_b [5]", "5.01: job_a [2]", "5.01: job_b [1]"}));
  EXPECT_TRUE(validates(deordered));
  for (const std::string& line : steps(deordered)) {
    if (line.find("job_a") != std::string::npos || line.find("prep_b") != std::string::npos) {
      EXPECT_EQ(line.rfind("0: ", 0), 0u) << line;
    }
  }
  // The replay changes the options only while it runs.
  EXPECT_FALSE(options().get_boolean_value("ftp-deordering"));
  EXPECT_FALSE(options().get_boolean_value("simultaneity"));
}

TEST_F(FtpSearchTest, ProgressLinesAndTheStartLineFollowTheReportingLevel) {
  const std::string quiet = logged(2, [&] { solve(chain(3), "blind", {"", nullptr, -1}); });
  EXPECT_EQ(quiet, "");
  SetUp();
  const std::string info = logged(3, [&] { solve(chain(3), "blind", {"", nullptr, -1}); });
  EXPECT_NE(info.find("INFO: Start FTP"), std::string::npos);
  EXPECT_NE(info.find("INFO: Final depth: "), std::string::npos);
}

// An error leaving the search in the middle (here the caller's heuristic
// raising at its 20th state) releases every state of the run: the sanitizer
// build reports any leak.
TEST_F(FtpSearchTest, AnErrorInTheMiddleOfTheSearchPropagatesAndFreesTheRun) {
  problem_ = parse(chain(6));
  options().set_value("ftp-heuristic", std::vector<std::string>{"blind"});
  int calls = 0;
  FtpPlanner planner(env(), problem_, [&calls](const ruvex::SearchState*, const Interpretation&) {
    if (++calls == 20) throw std::runtime_error("heuristic failed");
    return 1.0;
  });
  try {
    planner.solve();
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "heuristic failed");
  }
  EXPECT_EQ(calls, 20);
}

// A goal that is a chain of a hundred thousand disjunctions, nested to the
// left (as the readers build "a or b or c") or to the right, is planned: the
// heuristics' normal form of it takes time linear in its size.
TEST_F(FtpSearchTest, GoalsThatAreLongChainsOfDisjunctions) {
  for (const bool to_the_left : {true, false}) {
    SCOPED_TRACE(to_the_left ? "left" : "right");
    SetUp();
    ruvex::test::ProblemBuilder b(env());
    auto boolean = env().model_factory->make_boolean_type();
    Node* done = b.ref(b.fluent("done", boolean));
    Node* never = b.ref(b.fluent("never", boolean));
    b.action("finish", {}, {{done, b.boolean(true)}});
    b.init(done, b.boolean(false));
    b.init(never, b.boolean(false));
    Node* goal = never;
    for (int i = 0; i < 100000; ++i) {
      Node* next = i % 2 == 0 ? done : never;
      goal = to_the_left ? ef().make_or(goal, next) : ef().make_or(next, goal);
    }
    b.goal(goal);
    problem_ = b.build();
    FtpPlanner planner(env(), problem_, TpPlanner::CustomHeuristic());
    const std::shared_ptr<Plan> plan = planner.solve();
    ASSERT_TRUE(plan);
    EXPECT_EQ(steps(plan), std::vector<std::string>{"0: finish [1]"});
    EXPECT_TRUE(validates(plan));
  }
}

// The landmark heuristic finds what was accepted on the way to a state under
// the path node of the state's parent. A state that waited in the queue is
// made again when it is taken: it must come back with the node it was
// evaluated with, or its successors find no record of their parent (and every
// state reads the initial state's). A caller's heuristic beside "hlandmarks"
// sees every evaluated state; each one's parent node must be among them.
TEST_F(FtpSearchTest, UnderLandmarksEveryEvaluatedStateContinuesAnEvaluatedPath) {
  const Setting settings[] = {
      {"default", nullptr, -1},
      {"search deordering", "ftp-deordering", -1},
      {"simultaneity", "simultaneity", -1},
  };
  for (const Family& family : families()) {
    for (const Setting& setting : settings) {
      SetUp();
      const std::string where = std::string(family.name) + " / " + setting.name;
      std::vector<std::shared_ptr<StatePath>> evaluated;  // kept alive: addresses stay unique
      std::unordered_set<const StatePath*> known;
      std::size_t deep = 0, orphans = 0;
      auto record = [&](const ruvex::SearchState* plain, const Interpretation&) {
        const auto& s = static_cast<const SearchState&>(static_cast<const tp::SearchState&>(*plain));
        if (const std::shared_ptr<StatePath>& path = s.path()) {
          if (const std::shared_ptr<StatePath> parent = path->parent()) {
            ++deep;
            if (known.count(parent.get()) == 0) ++orphans;
          }
          known.insert(path.get());
          evaluated.push_back(path);
        }
        return 0.0;
      };
      problem_ = parse(family.text);
      options().set_value("ftp-heuristic", std::vector<std::string>{"hlandmarks"});
      if (setting.option != nullptr) options().set_value(setting.option, true);
      FtpPlanner planner(env(), problem_, record);
      std::shared_ptr<Plan> plan;
      ASSERT_NO_THROW(plan = planner.solve()) << where;
      EXPECT_EQ(static_cast<bool>(plan), family.solvable) << where;
      EXPECT_EQ(orphans, 0u) << where << ": " << orphans << " of " << deep;
    }
  }
}

}  // namespace
}  // namespace ruvex::tp::ftp::test
