/*
 * Checks what a theory solver does when its subclass overrides nothing but the name. Some calls
 * succeed with a neutral answer such as true, an undefined literal or null, while others throw
 * TheorySolver::error with a fixed message. Further tests cover the stored pointers, the handover
 * from the solver's own logger to shared ones, and the filtering and prefix of log lines. The
 * solvers are locals built on the fixture's term manager, which therefore outlives them.
 */
#include "solver/terms/theory_solver.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "solver/base/logger.hpp"
#include "solver/base/termination_test.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/terms/theory_eq.hpp"

namespace {

using zelk::TheoryLit;
using zelk::TheorySolver;

// A solver that overrides nothing but, optionally, its name.
class BareSolver : public TheorySolver {
 public:
  explicit BareSolver(zelk::TermManager* tm, const char* name = nullptr)
      : TheorySolver(tm), name_(name) {}
  const char* get_name() const override {
    // A null name falls back to the base class, whose name is empty. The errors that begin with
    // the solver's name then start with a bare colon: ": interpolation not supported" against "la:
    // interpolation not supported".
    return name_ != nullptr ? name_ : TheorySolver::get_name();
  }

 private:
  // Not owned and may be null; the tests pass string literals, which outlive the solver.
  const char* name_;
};

struct TheorySolverBase : ::testing::Test {
  zelk::TermManager tm;
  const zelk::Term_* x = tm.make_constant(tm.make_symbol("x", tm.int_type));
  const zelk::Term_* y = tm.make_constant(tm.make_symbol("y", tm.int_type));
  const zelk::Term_* p = tm.make_constant(tm.make_symbol("p", tm.bool_type));
};

TEST_F(TheorySolverBase, HarmlessDefaults) {
  BareSolver s(&tm);
  EXPECT_STREQ(s.get_name(), "");
  EXPECT_FALSE(s.is_euf_extension());
  EXPECT_EQ(s.tell_atom(p), std::make_pair(false, false));
  EXPECT_TRUE(s.assume(TheoryLit(p)));
  zelk::TheoryEq eq(x, y);
  EXPECT_TRUE(s.assume(&eq));
  EXPECT_TRUE(s.check(true));
  EXPECT_TRUE(s.check(false));
  EXPECT_TRUE(s.get_next_implied().is_undef());
  EXPECT_FALSE(s.has_lemmas());
  EXPECT_EQ(s.get_model_value(x), nullptr);
  EXPECT_EQ(s.get_model_value_hint(x), -1);
  EXPECT_FALSE(s.is_interesting_interface_equality(x, y));
  EXPECT_TRUE(s.get_stats().empty());
  EXPECT_EQ(s.get_external_proof(nullptr, nullptr), nullptr);
  EXPECT_FALSE(s.optimization_set(nullptr));
  EXPECT_FALSE(s.optimization_unset());
  EXPECT_FALSE(s.optimization_store_optimum());
  // Levels, points, models and interface terms are accepted silently.
  s.new_decision_level();
  // Goes back below the level just opened, and the pop that follows matches its push, so the calls
  // stay balanced.
  s.cancel_until(0);
  s.push_backtrack_point();
  s.pop_backtrack_point();
  s.build_model();
  s.notify_interface_term(x);
  s.retract_interface_term(x);
}

TEST_F(TheorySolverBase, DefaultsThatMustBeImplementedRaise) {
  BareSolver bare(&tm);
  BareSolver named(&tm, "la");
  std::vector<TheoryLit> lits;
  // Never read by the defaults: any object stands in for the map.
  auto& no_map = reinterpret_cast<zelk::itp::EqItpMap&>(tm);
  struct Case {
    const char* what;
    // The lambdas capture the solvers and `lits` by reference, so the table may only be run while
    // those locals are alive.
    std::function<void()> call;
    std::string message;
  };
  // clang-format off
  const Case cases[] = {
      {"retract_atom",      [&] { bare.retract_atom(p); },                   "can't retract atom: p"},
      {"get_conflict",      [&] { bare.get_conflict(lits); },                "can't be in conflict"},
      {"conflict proof",    [&] { bare.get_conflict_proof(); },              "can't produce proofs"},
      {"get_explanation",   [&] { bare.get_explanation(TheoryLit(p), true, lits); }, "can't explain"},
      {"implied proof",     [&] { bare.get_implied_proof(TheoryLit(p)); },   "can't produce proofs"},
      {"get_lemma",         [&] { bare.get_lemma(lits); },                   "can't generate lemmas"},
      {"lemma proof",       [&] { bare.get_lemma_proof(nullptr); },          "can't produce proofs"},
      {"retract_lemma",     [&] { bare.retract_lemma(nullptr); },            "can't retract lemmas"},
      {"abstract model",    [&] { bare.build_abstract_model(); },            "can't build abstract model"},
      {"equal_in_model",    [&] { bare.equal_in_model(x, y); },              "can't check equality of x and y"},
      {"is_alien",          [&] { bare.is_alien(x); },                       "can't detect alien terms"},
      {"interpolant",       [&] { bare.get_theory_interpolant(nullptr, nullptr); }, ": interpolation not supported"},
      {"named interpolant", [&] { named.get_theory_interpolant(nullptr, nullptr); }, "la: interpolation not supported"},
      {"split",             [&] { bare.split_mixed_proof(nullptr, nullptr, no_map); }, ": proof splitting not supported"},
      {"named split",       [&] { named.split_mixed_proof(nullptr, nullptr, no_map); }, "la: proof splitting not supported"},
  };
  // clang-format on
  for (const Case& c : cases) {
    // A call that returns normally is reported by ADD_FAILURE and the loop goes on to the next
    // case. Only TheorySolver::error is caught: an exception of an unrelated type leaves the loop
    // and fails the whole test.
    try {
      c.call();
      ADD_FAILURE() << c.what << ": no exception";
    } catch (const TheorySolver::error& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.what;
    }
  }
}

TEST_F(TheorySolverBase, SettersStoreTheirArguments) {
  BareSolver s(&tm);
  const zelk::TerminationTest never_stops;
  const zelk::TerminationTest* test = &never_stops;
  // Only addresses are compared here. The casts borrow the term manager's address instead of
  // building real objects, so the setters, the getters and the solver's destructor must not look
  // inside what they point to.
  auto* checker = reinterpret_cast<const zelk::PolarityChecker*>(&tm);
  auto* classifier = reinterpret_cast<zelk::itp::AtomClassifier*>(&tm);
  s.set_termination_test(test);
  s.set_polarity_checker(checker);
  s.set_classifier(classifier);
  EXPECT_EQ(s.get_termination_test(), test);
  EXPECT_EQ(s.get_polarity_checker(), checker);
  EXPECT_EQ(s.get_classifier(), classifier);
}

// The owned logger goes at the first set_logger; shared loggers are never
// freed by the solver (a second free would be reported by the sanitizer).
TEST_F(TheorySolverBase, SharedLoggersAreNotFreed) {
  // Declared outside the inner block so that both loggers outlive the solver.
  zelk::Logger first;
  zelk::Logger second;
  {
    BareSolver s(&tm);
    // The solver starts with a logger of its own. This pointer is only tested for null, since it
    // must not be used once set_logger has replaced the logger.
    zelk::Logger* own = s.get_logger();
    ASSERT_NE(own, nullptr);
    s.set_logger(&first);
    EXPECT_EQ(s.get_logger(), &first);
    s.set_logger(&second);
    EXPECT_EQ(s.get_logger(), &second);
  }
  // Uses the logger that was replaced, after the solver is gone: neither the second set_logger nor
  // the destructor may have touched it.
  first.set_verbosity(1);
  EXPECT_EQ(first.get_verbosity(), 1);
}

TEST_F(TheorySolverBase, LogLinesStartWithTheSection) {
  std::ostringstream out;
  zelk::Logger logger;
  logger.set_stream(out);
  // A line needs a level of at most 2 and an enabled section. Level 2 in LA passes and level 3 in
  // LA is too high; level 1 in EUF is low enough, but that section was not enabled.
  logger.set_verbosity(2);
  logger.enable_section("LA");
  BareSolver s(&tm);
  s.set_logger(&logger);
  s.log(2, "LA") << "shown " << 1 << zelk::endlog;
  s.log(3, "LA") << "too verbose" << zelk::endlog;
  s.log(1, "EUF") << "other section" << zelk::endlog;
  EXPECT_EQ(out.str(), "LA - shown 1\n");
}

}  // namespace
