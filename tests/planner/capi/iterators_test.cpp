// Every iterator kind of the C interface, driven through handles only: each
// walks its collection, then keeps returning the null handle without a
// message; the step iterators of a plan that grows while they walk go on
// over the new steps and never read the storage the growth gave up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ruvex.h"
#include "tests/planner/capi/capi_test_support.hpp"

namespace {

using ruvex::test::last_error;

namespace fs = std::filesystem;

// Three actions, two fluents, two constants, three instances of one type.
// Its plan: prepare, then finish(a) after it.
constexpr const char* kProblem = R"(type thing;
instance thing a, b, c;
constant integer k := 1;
constant boolean near(thing x, thing y);
fluent boolean ready;
fluent boolean done(thing x);
action prepare() {
  duration := 1;
  [start] not ready;
  [end] ready := true;
};
action finish(thing x) {
  duration := 1;
  [start] ready;
  [end] done(x) := true;
};
action idle(thing x, thing y) {
  duration := 1;
  [start] near(x, y);
};
near(*) := false;
[start] { ready := false; done(a) := false; done(b) := false; done(c) := false; };
[end] done(a);
)";

// An iterator under test: `next` takes one element (releasing its handle)
// and tells whether there was one.
struct Walk {
  // Both closures hold copies of the same iterator handle. A Walk that goes out of scope frees
  // nothing, so its maker has to call `destroy` once, after the last `next`.
  std::function<bool()> next;
  std::function<void()> destroy;
};

// It and H are deduced from the function pointers, which ties an iterator to the element type its
// functions take. `release` may be null for elements that have no destroy call.
template <typename It, typename H>
Walk walk(It it, H (*next)(It), int (*is_error)(H), int (*release)(H), int (*destroy)(It)) {
  return {[=] {
            // The closures copy the handle and the function pointers, because the parameters of
            // `walk` are gone by the time they run.
            H h = next(it);
            // The end of the collection and a failed call look alike here, as both give an error
            // handle. The tests tell them apart by checking afterwards that no error message was
            // left.
            if (is_error(h)) return false;
            if (release != nullptr) release(h);
            return true;
          },
          [=] { destroy(it); }};
}

// How many elements remain, and that the end then stays the end.
int drain(const Walk& w) {
  // Counting starts at the iterator's present place, not at the beginning, and the iterator stays
  // alive, so the same Walk can be drained again after its collection has grown.
  int n = 0;
  while (w.next()) ++n;
  // Asks five more times, since an iterator that gave one null handle could still start over or
  // step past its storage on a later call.
  for (int k = 0; k < 5; ++k) EXPECT_FALSE(w.next()) << "an element past the end";
  return n;
}

// Gives each test its own environment and a problem parsed from kProblem. Tests destroy the
// handles they take out of the problem themselves, before TearDown destroys the problem and then
// the environment.
class IteratorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ruvex_reset_error_message();
    dir_ = fs::temp_directory_path() /
           ("ruvex_iterators_" +
            std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Files left by an interrupted run under the same name would otherwise still be there.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const std::string path = (dir_ / "problem.anml").string();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the parser opens the file.
    std::ofstream(path) << kProblem;
    env_ = ruvex_env_new();
    problem_ = ruvex_parse_anml(env_, path.c_str());
    // A fatal failure here skips the test body, but TearDown still runs.
    ASSERT_FALSE(ruvex_problem_is_error(problem_)) << last_error();
  }
  void TearDown() override {
    ruvex_problem_destroy(problem_);
    ruvex_env_destroy(env_);
    ruvex_reset_error_message();
    fs::remove_all(dir_);
  }

  // The member of a problem table with that name (a new handle).
  template <typename It, typename H>
  H member(It (*get)(ruvex_problem), H (*next)(It), int (*close)(It), int (*destroy)(H),
           const char* (*name)(H), const std::string& wanted) {
    // Walks the whole table even after a match, so that each handle the iterator gives out is
    // either returned or destroyed. The caller owns the result, which has a null repr when no
    // member has the wanted name.
    It it = get(problem_);
    H found{};
    for (H h = next(it); h.repr != nullptr; h = next(it)) {
      // The null check keeps the first match. A second member of that name would be destroyed
      // instead of overwriting, and so leaking, the one already found.
      if (found.repr == nullptr && name(h) == wanted) found = h;
      else destroy(h);
    }
    close(it);
    return found;
  }
  ruvex_action action(const std::string& name) {
    return member(ruvex_problem_get_actions, ruvex_action_iter_next, ruvex_action_iter_destroy,
                  ruvex_action_destroy, ruvex_action_get_name, name);
  }

  fs::path dir_;
  ruvex_env env_{};
  ruvex_problem problem_{};
};

TEST_F(IteratorsTest, EveryKindWalksItsCollectionAndStaysAtItsEnd) {
  // These handles serve the rows below, which capture them by reference. They have to stay alive
  // until the loop over the rows is done.
  ruvex_action finish = action("finish");
  ruvex_action idle = action("idle");
  ruvex_fluent done = member(ruvex_problem_get_fluents, ruvex_fluent_iter_next,
                             ruvex_fluent_iter_destroy, ruvex_fluent_destroy,
                             ruvex_fluent_get_name, "done");
  ruvex_constant near = member(ruvex_problem_get_constants, ruvex_constant_iter_next,
                               ruvex_constant_iter_destroy, ruvex_constant_destroy,
                               ruvex_constant_get_name, "near");
  ruvex_constant k = member(ruvex_problem_get_constants, ruvex_constant_iter_next,
                            ruvex_constant_iter_destroy, ruvex_constant_destroy,
                            ruvex_constant_get_name, "k");
  ruvex_instance a = member(ruvex_problem_get_instances, ruvex_instance_iter_next,
                            ruvex_instance_iter_destroy, ruvex_instance_destroy,
                            ruvex_instance_get_name, "a");
  ruvex_type thing = ruvex_instance_get_type(a);
  ruvex_potplan plan = ruvex_do_ruzidoz_planning(problem_);
  ASSERT_FALSE(ruvex_potplan_is_error(plan)) << last_error();
  ruvex_ttplan schedule = ruvex_ttplan_from_potplan(plan);
  ASSERT_FALSE(ruvex_ttplan_is_error(schedule)) << last_error();
  // The plan's second step, which follows the first.
  ruvex_potplan_step second{};
  {
    // Keeps the step with id 2, finish(a), and destroys the others. The kept handle is used after
    // its iterator has been destroyed.
    ruvex_potplan_step_iter it = ruvex_potplan_get_steps(plan);
    for (ruvex_potplan_step s = ruvex_potplan_step_iter_next(it); s.repr != nullptr;
         s = ruvex_potplan_step_iter_next(it)) {
      if (ruvex_potplan_step_get_id(s) == 2) second = s;
      else ruvex_potplan_step_destroy(s);
    }
    ruvex_potplan_step_iter_destroy(it);
  }
  // Without a step of id 2, the predecessor row would be asking about a null handle.
  ASSERT_NE(second.repr, nullptr);

  struct Row {
    const char* kind;
    // Called inside the loop, so an iterator exists just for the time its own row is being
    // checked.
    std::function<Walk()> make;
    int elements;
  };
  ruvex_problem p = problem_;
  const Row rows[] = {
      {"problem actions",
       [&] {
         return walk(ruvex_problem_get_actions(p), ruvex_action_iter_next, ruvex_action_is_error,
                     ruvex_action_destroy, ruvex_action_iter_destroy);
       },
       3},
      {"problem fluents",
       [&] {
         return walk(ruvex_problem_get_fluents(p), ruvex_fluent_iter_next, ruvex_fluent_is_error,
                     ruvex_fluent_destroy, ruvex_fluent_iter_destroy);
       },
       2},
      {"problem constants",
       [&] {
         return walk(ruvex_problem_get_constants(p), ruvex_constant_iter_next,
                     ruvex_constant_is_error, ruvex_constant_destroy,
                     ruvex_constant_iter_destroy);
       },
       2},
      {"problem instances",
       [&] {
         return walk(ruvex_problem_get_instances(p), ruvex_instance_iter_next,
                     ruvex_instance_is_error, ruvex_instance_destroy,
                     ruvex_instance_iter_destroy);
       },
       3},
      {"instances of a user type",
       [&] {
         // All three instances are of type thing, so the count equals that of the whole problem.
         return walk(ruvex_problem_get_user_type_instances(p, thing), ruvex_instance_iter_next,
                     ruvex_instance_is_error, ruvex_instance_destroy,
                     ruvex_instance_iter_destroy);
       },
       3},
      {"problem expressions",
       [&] {
         // The four assignments at [start] and the condition at [end] make five; the values given
         // to constants are not among them. The null release needs its cast, because H cannot be
         // deduced from a plain nullptr.
         return walk(ruvex_problem_get_expressions(p), ruvex_expr_iter_next, ruvex_expr_is_error,
                     static_cast<int (*)(ruvex_expr)>(nullptr), ruvex_expr_iter_destroy);
       },
       5},
      {"action expressions",
       [&] {
         // The duration counts as an expression too: duration, start condition and end effect make
         // three.
         return walk(ruvex_action_get_expressions(finish), ruvex_expr_iter_next,
                     ruvex_expr_is_error, static_cast<int (*)(ruvex_expr)>(nullptr),
                     ruvex_expr_iter_destroy);
       },
       3},
      {"action parameters",
       [&] {
         return walk(ruvex_action_get_parameters(idle), ruvex_param_iter_next,
                     ruvex_param_is_error, ruvex_parameter_destroy, ruvex_param_iter_destroy);
       },
       2},
      {"fluent parameters",
       [&] {
         return walk(ruvex_fluent_get_parameters(done), ruvex_param_iter_next,
                     ruvex_param_is_error, ruvex_parameter_destroy, ruvex_param_iter_destroy);
       },
       1},
      {"constant parameters",
       [&] {
         return walk(ruvex_constant_get_parameters(near), ruvex_param_iter_next,
                     ruvex_param_is_error, ruvex_parameter_destroy, ruvex_param_iter_destroy);
       },
       2},
      {"parameters of a constant without any",
       [&] {
         // With no parameters, the very first call already gives the end.
         return walk(ruvex_constant_get_parameters(k), ruvex_param_iter_next,
                     ruvex_param_is_error, ruvex_parameter_destroy, ruvex_param_iter_destroy);
       },
       0},
      {"time-triggered steps",
       [&] {
         return walk(ruvex_ttplan_get_steps(schedule), ruvex_ttplan_step_iter_next,
                     ruvex_ttplan_step_is_error, ruvex_ttplan_step_destroy,
                     ruvex_ttplan_step_iter_destroy);
       },
       2},
      {"partial-order steps",
       [&] {
         return walk(ruvex_potplan_get_steps(plan), ruvex_potplan_step_iter_next,
                     ruvex_potplan_step_is_error, ruvex_potplan_step_destroy,
                     ruvex_potplan_step_iter_destroy);
       },
       2},
      {"predecessors of a step",
       [&] {
         // finish(a) needs `ready`, which prepare sets, so its one predecessor is prepare.
         return walk(ruvex_potplan_get_predecessors(plan, second), ruvex_potplan_step_iter_next,
                     ruvex_potplan_step_is_error, ruvex_potplan_step_destroy,
                     ruvex_potplan_step_iter_destroy);
       },
       1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kind);
    Walk w = row.make();
    EXPECT_EQ(drain(w), row.elements);
    // Nothing resets the message between rows, so this also shows that reaching the end and asking
    // past it is not reported as an error.
    EXPECT_EQ(last_error(), "<none>");
    w.destroy();
  }

  ruvex_potplan_step_destroy(second);
  ruvex_ttplan_destroy(schedule);
  ruvex_potplan_destroy(plan);
  ruvex_type_destroy(thing);
  ruvex_instance_destroy(a);
  ruvex_constant_destroy(k);
  ruvex_constant_destroy(near);
  ruvex_fluent_destroy(done);
  ruvex_action_destroy(idle);
  ruvex_action_destroy(finish);
}

// Enough steps to move a step list's storage several times over.
constexpr int kAdded = 100;

// Alternates adding steps and draining one iterator, and checks each count against what was added
// since the last element taken. A lost place would show as too few or too many elements.
TEST_F(IteratorsTest, StepIteratorsGoOnOverStepsAddedWhileTheyWalk) {
  ruvex_action prepare = action("prepare");
  const ruvex_expr none{nullptr};

  // Partial-order: the step set of the plan, taken after its first step,
  // then at its end, each time before more steps come.
  ruvex_potplan pot = ruvex_potplan_new(env_);
  // Destroys the returned step handle at once. The plan keeps the step itself, as the later counts
  // show.
  auto add_pot = [&](int n) {
    for (int i = 0; i < n; ++i)
      ruvex_potplan_step_destroy(ruvex_potplan_add_step(pot, "0", prepare, nullptr, 0, "1", none));
  };
  add_pot(2);
  Walk steps = walk(ruvex_potplan_get_steps(pot), ruvex_potplan_step_iter_next,
                    ruvex_potplan_step_is_error, ruvex_potplan_step_destroy,
                    ruvex_potplan_step_iter_destroy);
  // Takes one of the two steps, so the iterator stands in the middle of the list when the storage
  // grows. One old step and 100 new ones remain, 101 in all.
  ASSERT_TRUE(steps.next());
  add_pot(kAdded);
  EXPECT_EQ(drain(steps), 1 + kAdded);
  // The iterator has already answered with the null handle several times, yet it has to pick up
  // these two.
  add_pot(2);
  EXPECT_EQ(drain(steps), 2);
  steps.destroy();

  // Time-triggered: steps at the time being walked, at later times, and
  // into a plan that was empty when its iterator was made.
  ruvex_ttplan tt = ruvex_ttplan_new(env_);
  // Results are not checked here; a step that failed to be added would show as a short count in
  // the next drain.
  auto add_tt = [&](int n, const char* start) {
    for (int i = 0; i < n; ++i) {
      ruvex_ttplan_step s = ruvex_ttplan_step_new(start, prepare, nullptr, 0, "1", none);
      ruvex_ttplan_add_step(tt, s);
      ruvex_ttplan_step_destroy(s);
    }
  };
  Walk timed = walk(ruvex_ttplan_get_steps(tt), ruvex_ttplan_step_iter_next,
                    ruvex_ttplan_step_is_error, ruvex_ttplan_step_destroy,
                    ruvex_ttplan_step_iter_destroy);
  // Runs the iterator to its end while the plan is still empty, so the steps added next have to
  // revive it.
  EXPECT_EQ(drain(timed), 0);
  add_tt(2, "1");
  // One of the two steps at "1" is left. With 100 more at the same start and 100 at "2", the drain
  // below expects 1 + 200 = 201.
  ASSERT_TRUE(timed.next());
  add_tt(kAdded, "1");
  add_tt(kAdded, "2");
  EXPECT_EQ(drain(timed), 1 + 2 * kAdded);
  // A start later than any walked so far, added once the iterator is at its end again.
  add_tt(1, "3");
  EXPECT_EQ(drain(timed), 1);
  timed.destroy();
  EXPECT_EQ(last_error(), "<none>");

  ruvex_ttplan_destroy(tt);
  ruvex_potplan_destroy(pot);
  ruvex_action_destroy(prepare);
}

}  // namespace
