// The key under which the forward search skips a state whose future an
// expanded state already had: states reached by different orders that
// leave the same situation share it, states whose networks differ in what
// later constraints can meet do not, and the search still finds every plan
// and still ends with none when there is none.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "planner/expressions/analysis_walkers.hpp"
#include "planner/temporal/ftp_state_key.hpp"
#include "tests/planner/temporal/ftp_fixture.hpp"

namespace ruvex::tp::ftp::test {
namespace {

// Two jobs on disjoint fluents.
const char* const kTwoJobs = R"(
fluent boolean pa; fluent boolean pb;
action job_a() { duration := 1; [end] pa := true; };
action job_b() { duration := 1; [end] pb := true; };
[start] { pa := false; pb := false; };
[end] { pa; pb; };
)";

// p comes from a slow or a fast action; finish then needs 5 more while the
// door, closing at `close`, stays open. With close 10 only the fast way
// fits; with close 5 neither does.
std::string door(int close) {
  return R"(
fluent boolean p; fluent boolean open; fluent boolean done;
action slow() { duration := 6; [end] p := true; };
action fast() { duration := 1; [end] p := true; };
action finish() { duration := 5; [start] p; [start, end] open; [end] done := true; };
[start] { p := false; open := true; done := false; };
[)" + std::to_string(close) +
         R"(] open := false;
[end] done;
)";
}

// Bounds are kept two to a word when they all fit in 32 bits: covering and
// equality read the same whatever width either key has.
TEST(StateKeyBounds, CoverAndEqualityDoNotDependOnHowBoundsAreStored) {
  constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kWide = std::int64_t{5} << 32;
  auto key = [](std::vector<std::int64_t> bounds) {
    std::vector<std::uint64_t> words = {1, 7};
    for (std::int64_t b : bounds) words.push_back(static_cast<std::uint64_t>(b));
    return StateKey(words, 2);
  };
  struct Case {
    std::vector<std::int64_t> a, b;
    bool a_covers_b, b_covers_a;
  };
  // clang-format off
  const Case cases[] = {
      {{0, 5, -3}, {0, 5, -3}, true, true},
      {{0, 6, -3}, {0, 5, -3}, true, false},
      {{0, kNone, -3}, {0, 5, -3}, true, false},
      {{0, kNone, -3}, {0, kWide, -3}, true, false},   // narrow against wide
      {{0, kWide, -3}, {0, 5, -3}, true, false},
      {{0, -kWide, -3}, {0, 5, -3}, false, true},
      {{0, 5, 2147483646}, {0, 5, 2147483647}, false, true},  // the largest narrow value
      {{0, 5, -3, 1}, {0, 5, -3}, false, false},              // other shapes
  };
  // clang-format on
  for (const Case& c : cases) {
    const StateKey a = key(c.a), b = key(c.b);
    EXPECT_EQ(a.covers(b), c.a_covers_b) << ::testing::PrintToString(c.a);
    EXPECT_EQ(b.covers(a), c.b_covers_a) << ::testing::PrintToString(c.a);
    EXPECT_EQ(a == b, c.a_covers_b && c.b_covers_a) << ::testing::PrintToString(c.a);
  }
}

// The search's key store answers as a plain list of keys would: a key is
// new unless a kept one covers it, and a new key drops the kept ones it
// covers. Keys come from a few groups (equal words before the bounds), with
// bounds near one another so that covering goes both ways, some unjoined,
// some beyond 32 bits, and two groups whose words differ but whose hashes
// are forced equal. In a second round, half of the keys count in whole
// hundredths (10000 steps), some of them at the edge of what 16 bits of
// hundredths hold, so that keys kept at every width meet.
TEST(StateKeyBounds, ExpandedKeysAnswerAsAListOfKeys) {
  constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kWide = std::int64_t{5} << 32;
  constexpr std::int64_t kHundredth = 10000;
  for (bool hundredths : {false, true}) {
    std::mt19937 random(25);
    for (std::size_t num_bounds : {0, 1, 3, 8, 9, 20}) {
      ExpandedKeys store;
      std::vector<StateKey> kept;
      for (int step = 0; step < 3000; ++step) {
        KeyParts parts;
        const auto group = static_cast<std::uint64_t>(random() % 4);
        parts.discrete = {1, group, group * 3};
        parts.discrete_hash = group < 2 ? 17 : group;
        const bool coarse = hundredths && random() % 2 == 0;
        for (std::size_t i = 0; i < num_bounds; ++i) {
          const unsigned roll = random() % 16;
          std::int64_t b = static_cast<std::int64_t>(random() % 3) - 1;
          if (coarse) b *= kHundredth;
          if (coarse && roll == 2) b = (random() % 2 ? 32766 : 32767) * kHundredth;
          if (coarse && roll == 3) b = (random() % 2 ? -32766 : -32767) * kHundredth;
          if (roll == 0) b = kNone;
          if (roll == 1) b = random() % 2 ? kWide : -kWide;
          parts.bounds.push_back(b);
        }
        std::vector<std::uint64_t> words = parts.discrete;
        for (std::int64_t b : parts.bounds) words.push_back(static_cast<std::uint64_t>(b));
        const StateKey key(words, parts.discrete.size());
        const bool covered =
            std::any_of(kept.begin(), kept.end(), [&](const StateKey& k) { return k.covers(key); });
        if (!covered) {
          std::erase_if(kept, [&](const StateKey& k) { return key.covers(k); });
          kept.push_back(key);
        }
        ASSERT_EQ(store.add(parts), !covered) << hundredths << " " << num_bounds << " " << step;
        ASSERT_EQ(store.size(), kept.size()) << hundredths << " " << num_bounds << " " << step;
      }
    }
  }
  // Many groups, hashes colliding in threes: each is found again after the
  // table has grown.
  ExpandedKeys store;
  auto group_key = [](std::uint64_t g) {
    KeyParts parts;
    parts.discrete = {2, g};
    parts.discrete_hash = static_cast<std::size_t>(g / 3 * 7919);
    parts.bounds = {static_cast<std::int64_t>(g % 5), -1};
    return parts;
  };
  for (std::uint64_t g = 0; g < 5000; ++g) ASSERT_TRUE(store.add(group_key(g))) << g;
  for (std::uint64_t g = 0; g < 5000; ++g) ASSERT_FALSE(store.add(group_key(g))) << g;
  EXPECT_EQ(store.size(), 5000u);
}

// A key kept in whole hundredths meets new keys whose bounds are not all
// whole hundredths: each bound on either side of a kept one by a single
// step, at and past the ends of what 16 bits of hundredths hold, and
// against an unjoined kept bound. The store answers as the keys do.
TEST(StateKeyBounds, KeysInHundredthsMeetFinerKeysAtTheEdges) {
  constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kH = 10000;  // steps per hundredth
  constexpr std::int64_t kTop = 32766 * kH, kPast = 32767 * kH;
  const std::vector<std::int64_t> kept_bounds[] = {
      {0, 5 * kH, -5 * kH}, {kTop, -kTop, kNone}, {kNone, kNone, 0}, {-kH, kH, 3 * kH}};
  const std::int64_t finer[] = {1,           -1,         5 * kH + 1, 5 * kH - 1,  -5 * kH + 1,
                                -5 * kH - 1, kTop - 1,   kTop + 1,   -kTop - 1,   -kTop + 1,
                                kPast + 7,   -kPast - 7, 2147483646, -2147483646, kNone};
  auto key_of = [](const std::vector<std::int64_t>& bounds) {
    std::vector<std::uint64_t> words = {1, 4};
    for (std::int64_t b : bounds) words.push_back(static_cast<std::uint64_t>(b));
    return StateKey(words, 2);
  };
  for (const auto& kept : kept_bounds) {
    for (std::size_t at = 0; at < kept.size(); ++at) {
      for (std::int64_t b : finer) {
        // The new key equals the kept one but at one place; another place
        // takes a bound a step off the kept one so that the new key is
        // not whole hundredths even where `b` is.
        std::vector<std::int64_t> bounds = kept;
        bounds[at] = b;
        const std::size_t other = (at + 1) % kept.size();
        if (bounds[other] != kNone) bounds[other] += 1;
        ExpandedKeys store;
        KeyParts first, second;
        first.discrete = second.discrete = {1, 4};
        first.discrete_hash = second.discrete_hash = 9;
        first.bounds = kept;
        second.bounds = bounds;
        ASSERT_TRUE(store.add(first));
        const StateKey a = key_of(kept), n = key_of(bounds);
        const bool covered = a.covers(n);
        EXPECT_EQ(store.add(second), !covered) << at << " " << b;
        EXPECT_EQ(store.size(), covered || n.covers(a) ? 1u : 2u) << at << " " << b;
      }
    }
  }
}

class StateKeyTest : public FtpTest {
 protected:
  // Opens each action in turn and applies its pending events until its list
  // is gone.
  StatePtr run_jobs(FtpPlanner& p, const std::vector<std::string>& names) {
    model::ExpressionFreeVars walker(env());
    const auto& actions = p.get_problem()->get_actions();
    StatePtr s = p.initial_state();
    for (const std::string& name : names) {
      if (!s) return nullptr;
      s = p.get_new_state(*s, actions.at(name), walker, false);
      for (bool more = true; s && more;) {
        more = false;
        for (const auto& list : s->todo()) {
          if (list.empty() || !list.front().first->action() ||
              list.front().first->action()->name() != name)
            continue;
          s = p.get_new_state(*s, list.front(), walker, false);
          more = true;
          break;
        }
      }
    }
    return s;
  }

  static std::vector<std::vector<const Event*>> events(const SearchState& s) {
    std::vector<std::vector<const Event*>> out;
    for (const auto& list : s.todo()) {
      out.emplace_back();
      for (const EventInstance& i : list) out.back().push_back(i.first);
    }
    return out;
  }

  std::shared_ptr<Plan> solve(const std::string& text, const std::string& heuristic,
                              std::string* log = nullptr) {
    problem_ = parse(text);
    options().set_value("ftp-heuristic", std::vector<std::string>{heuristic});
    FtpPlanner planner(env(), problem_, TpPlanner::CustomHeuristic());
    std::shared_ptr<Plan> plan;
    const std::string lines = logged(3, [&] { plan = planner.solve(); });
    if (log != nullptr) *log = lines;
    return plan;
  }

  static long expanded(const std::string& log) {
    std::smatch m;
    static const std::regex final_line("States expanded: (\\d+)\\n?$");
    return std::regex_search(log, m, final_line) ? std::stol(m[1]) : -1;
  }
};

// In the default regime the jobs' times drop out once they are done (with
// deordering the latest effect on each fluent stays named, at its distance
// from the plan's start).
TEST_F(StateKeyTest, EitherOrderOfIndependentJobsEndsInOneKey) {
  auto p = planner(kTwoJobs);
  StatePtr ab = run_jobs(*p, {"job_a", "job_b"});
  StatePtr ba = run_jobs(*p, {"job_b", "job_a"});
  ASSERT_TRUE(ab && ba);
  ASSERT_NE(ab->path()->event_instance().first, ba->path()->event_instance().first);
  EXPECT_EQ(state_key(*p, *ab, false), state_key(*p, *ba, false));
  // One job done is not the other.
  EXPECT_NE(state_key(*p, *run_jobs(*p, {"job_a"}), false),
            state_key(*p, *run_jobs(*p, {"job_b"}), false));
}

// Done slowly or fast, p holds and the same events wait, but only the fast
// way leaves time for finish before the door closes: merging the two, or
// letting the slow state stand for the fast one, would lose the plan
// whenever the slow state is expanded first.
TEST_F(StateKeyTest, StatesThatDifferOnlyInWhatTheNetworkStillAllowsKeepApart) {
  for (bool deordering : {false, true}) {
    SetUp();
    auto p = planner(door(10));
    StatePtr slow = run_jobs(*p, {"slow"});
    StatePtr fast = run_jobs(*p, {"fast"});
    ASSERT_TRUE(slow && fast);
    ASSERT_EQ(slow->assignments(), fast->assignments());
    ASSERT_EQ(events(*slow), events(*fast));
    const auto slow_key = state_key(*p, *slow, deordering);
    const auto fast_key = state_key(*p, *fast, deordering);
    ASSERT_TRUE(slow_key && fast_key);
    EXPECT_NE(slow_key, fast_key) << deordering;
    // The fast state can do all the slow one can and more, not the reverse.
    EXPECT_TRUE(fast_key->covers(*slow_key)) << deordering;
    EXPECT_FALSE(slow_key->covers(*fast_key)) << deordering;
    EXPECT_TRUE(slow_key->covers(*slow_key)) << deordering;
    EXPECT_TRUE(run_jobs(*p, {"fast", "finish"})) << deordering;
    EXPECT_FALSE(run_jobs(*p, {"slow", "finish"})) << deordering;
  }
}

TEST_F(StateKeyTest, SearchFindsThePlanOnlyOneOrderAllowsAndEndsWhenNoneExists) {
  struct Case {
    std::string text;
    bool solvable;
  };
  const Case cases[] = {{door(10), true}, {door(5), false}, {kTwoJobs, true}};
  for (const Case& c : cases) {
    for (const char* heuristic : {"blind", "hadd", "hff"}) {
      for (bool deordering : {false, true}) {
        // With deordering the door's closing stays named at its distance
        // from every later effect, which grows with each reopening: the
        // search does not end there, as it does not without the key.
        if (deordering && !c.solvable) continue;
        SetUp();
        options().set_value("ftp-deordering", deordering);
        std::shared_ptr<Plan> plan;
        ASSERT_NO_THROW(plan = solve(c.text, heuristic)) << heuristic;
        if (!c.solvable) {
          EXPECT_FALSE(plan) << heuristic << " " << deordering;
          continue;
        }
        ASSERT_TRUE(plan) << heuristic << " " << deordering;
        EXPECT_TRUE(validates(plan)) << heuristic << " " << deordering;
      }
    }
  }
}

// With no guidance, "a and b done, c running" is reached by both orders of
// a and b (and by their interleavings) before any goal: the search meets
// states of one key again but expands each key once.
TEST_F(StateKeyTest, AStateReachedTwiceIsExpandedOnce) {
  problem_ = parse(R"(
fluent boolean pa; fluent boolean pb; fluent boolean pc;
action job_a() { duration := 1; [end] pa := true; };
action job_b() { duration := 1; [end] pb := true; };
action job_c() { duration := 1; [end] pc := true; };
[start] { pa := false; pb := false; pc := false; };
[end] { pa; pb; pc; };
)");
  options().set_value("ftp-heuristic", std::vector<std::string>{});
  FtpPlanner* self = nullptr;
  std::size_t generated = 0;
  StateKeySet keys;
  FtpPlanner planner(env(), problem_, [&](const ruvex::SearchState* s, const Interpretation&) {
    ++generated;
    keys.insert(*state_key(*self, static_cast<const SearchState&>(*s), false));
    return 0.0;
  });
  self = &planner;
  std::shared_ptr<Plan> plan;
  const std::string log = logged(3, [&] { plan = planner.solve(); });
  ASSERT_TRUE(plan);
  EXPECT_TRUE(validates(plan));
  // The initial state is evaluated too.
  EXPECT_LT(keys.size(), generated);
  EXPECT_LE(expanded(log), static_cast<long>(keys.size())) << log;
}

}  // namespace
}  // namespace ruvex::tp::ftp::test
