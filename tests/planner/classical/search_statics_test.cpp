// Static fluents leave the search unchanged: logistics whose drives are
// checked against a static road fluent is searched exactly like logistics
// whose drives are listed on the ring only (the static drives that can never
// apply are dropped, and the width bound walks no static slot). Every plan is
// replayed.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "planner/foundation/environment.hpp"
#include "planner/foundation/log.hpp"
#include "planner/classical/iw_planner.hpp"
#include "planner/classical/ruzidoz_planner.hpp"
#include "planner/plans/pot_plan.hpp"
#include "search_problems.hpp"
#include "search_replay.hpp"

namespace ruvex {
namespace {

// The "Explored N states" counts of one solve, in order, and the plan check.
struct StaticsRun {
  std::vector<std::string> explored;
  std::string check;
};

StaticsRun statics_run(const std::string& planner, bool roads) {
  Environment env;
  env.configuration.set_value("ruzidoz-heuristic", planner == "iw" ? "blind" : planner);
  // Iterated width needs width 4 here.
  auto problem = test::logistics_problem(env, 5, 2, 3, roads);
  std::ostringstream log;
  const int old_level = Log::reporting_level_;
  std::ostream* old_stream = Log::stream_;
  Log::reporting_level_ = static_cast<int>(LogLevel::DEBUG);
  Log::stream_ = &log;
  std::shared_ptr<Plan> plan;
  if (planner == "iw") {
    plan = iw::IWPlanner(env, problem).solve();
  } else {
    plan = ruzidoz::RUzidozPlanner(env, problem, 0, {}).solve();
  }
  Log::reporting_level_ = old_level;
  Log::stream_ = old_stream;
  StaticsRun r;
  const std::string text = log.str();
  const std::regex explored("Explored [0-9]+ states");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), explored);
       it != std::sregex_iterator(); ++it)
    r.explored.push_back(it->str());
  auto pot = std::dynamic_pointer_cast<POTPlan>(plan);
  r.check = pot ? test::check_plan(env, problem, pot) : "no plan";
  return r;
}

TEST(SearchStatics, StaticRoadsSearchLikeTheRing) {
  for (const char* planner : {"iw", "blind", "hadd", "hmax"}) {
    SCOPED_TRACE(planner);
    const StaticsRun ring = statics_run(planner, false);
    const StaticsRun roads = statics_run(planner, true);
    EXPECT_EQ(ring.check, "");
    EXPECT_EQ(roads.check, "");
    EXPECT_FALSE(roads.explored.empty());
    EXPECT_EQ(roads.explored, ring.explored);
  }
}

}  // namespace
}  // namespace ruvex
