/*
 * Exercises the life of an environment: what it builds from its configuration, what it records,
 * and what survives a reset, a rebuild or a garbage collection. Most cases share a fixture with a
 * default configuration and an environment that owns its term manager; terms are made in that
 * manager and compared by pointer, since building an equal term again gives the same object.
 * Assertions and backtrack points are only stored until a check, so many tests read them back
 * without solving. Environments that borrow the fixture's term manager show which effects cross
 * over to the owner. Logging and the marking helper are tested without the fixture.
 */
#include "solver/api/environment.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "solver/preprocessing/polarity_checker.hpp"
#include "solver/simplification/std_term_simplifier.hpp"
#include "solver/terms/term_manager.hpp"

using zelk::Configuration;
using zelk::Environment;
using zelk::Term_;
using zelk::TermManager;

namespace {

// Runs the statement and demands an Environment::error with exactly this text. An exception of
// another type is not caught here and fails the test through the framework. A statement with a
// comma outside parentheses would be split into two macro arguments.
#define EXPECT_ENV_ERROR(body, text)                                 \
  do {                                                               \
    try {                                                            \
      body;                                                          \
      ADD_FAILURE() << "no error from " #body;                       \
    } catch (const Environment::error& e_) {                         \
      EXPECT_EQ(std::string(e_.what()), std::string(text)) << #body; \
    }                                                                \
  } while (0)

class EnvironmentTest : public ::testing::Test {
 protected:
  // Declares the name in the environment first, so the constant can later be found with
  // get_symbol.
  const Term_* constant(const char* name, const zelk::Type* sort) {
    return tm->make_constant(env.declare_function(name, sort));
  }

  // Declaration order is initialisation order: env reads config, and tm comes from env.
  // Destruction runs backwards, so config outlives env.
  Configuration config;
  Environment env{&config, true};
  TermManager* tm = env.get_term_manager();
};

TEST_F(EnvironmentTest, BuildsTheInterpolationGroupsOnlyWhenAskedFor) {
  Configuration c;
  c.interpolation = true;
  Environment with(&c, true);
  EXPECT_NE(with.get_classifier(), nullptr);
  // The fixture's default configuration leaves interpolation off, so there is no classifier and
  // asking for a group is an error.
  EXPECT_EQ(env.get_classifier(), nullptr);
  EXPECT_ENV_ERROR(env.new_interpolation_group(), "Interpolation not enabled in this environment");
  // Without tracing allowed the tracing option asks for nothing.
  Configuration traced;
  traced.debug.api_call_trace = 1;
  Environment quiet(&traced, false);
  // The option itself is still copied into the environment's configuration; only the tracer is not
  // created.
  EXPECT_EQ(quiet.get_config().debug.api_call_trace, 1);
  EXPECT_EQ(quiet.get_api_tracer(), nullptr);
}

TEST_F(EnvironmentTest, CopiesItsConfigurationAndSetsUpItsTermManager) {
  Configuration c;
  c.allow_bool_function_args = true;
  c.debug.term_simplifications = false;
  Environment own(&c, true);
  // Changed after construction, this must not reach the environment, which still reports the
  // default verbosity 0.
  c.verbosity = 5;
  EXPECT_EQ(own.get_config().verbosity, 0);
  EXPECT_TRUE(own.owns_term_manager());
  // The option and the term manager's flag have opposite senses: allowing Boolean arguments clears
  // the prohibition, and the fixture's default leaves it set.
  EXPECT_FALSE(own.get_term_manager()->bool_arguments_forbidden);
  EXPECT_TRUE(tm->bool_arguments_forbidden);

  // An owned term manager simplifies unless the configuration says no.
  EXPECT_TRUE(tm->simplification_enabled);
  EXPECT_NE(env.get_term_simplifier(), nullptr);
  // The term manager points at the simplifier that belongs to the environment, so the two must be
  // replaced together.
  EXPECT_EQ(tm->simplifier, env.get_term_simplifier());
  EXPECT_FALSE(own.get_term_manager()->simplification_enabled);

  // Simplification switched off through a shared environment is off for the
  // term manager's owner too.
  {
    // c has term_simplifications off, and this environment applies that to the borrowed term
    // manager.
    Environment shared(&c, tm, true);
    EXPECT_FALSE(shared.owns_term_manager());
    EXPECT_EQ(shared.get_term_manager(), tm);
    EXPECT_EQ(shared.get_term_simplifier(), nullptr);
  }
  EXPECT_FALSE(tm->simplification_enabled);
  // The owner still works after the sharing environment is gone.
  EXPECT_NE(env.declare_function("after", tm->int_type), nullptr);
}

// The logger enables exactly the listed sections, the empty name among them;
// only an empty list enables them all. The default list is the empty name
// alone, so a check at verbosity 1 writes nothing of the section "ENV".
TEST(EnvironmentLogging, EnablesTheListedSectionsOnly) {
  // One list of sections and whether "ENV" and "DPLL" should then be enabled.
  struct Row {
    std::vector<std::string> sections;
    bool env_shown;
    bool dpll_shown;
  };
  const std::vector<Row> rows = {
      {{std::string()}, false, false}, {{}, true, true}, {{"ENV"}, true, false},
      {{"DPLL", ""}, false, true},     {{"TMANAGER"}, false, false}};
  EXPECT_EQ(Configuration().debug.log_sections, std::vector<std::string>{std::string()});
  for (const Row& row : rows) {
    Configuration c;
    c.verbosity = 1;
    c.debug.log_sections = row.sections;
    // Capture starts before the environment exists and is read after the inner scope has destroyed
    // it, so everything it prints in its life is included.
    testing::internal::CaptureStdout();
    {
      Environment e(&c, true);
      const zelk::Logger& log = e.get_logger();
      // Holds in every row, also for {"ENV"} and {"TMANAGER"}, which do not list the empty name.
      EXPECT_TRUE(log.section_enabled(""));
      EXPECT_EQ(log.section_enabled("ENV"), row.env_shown);
      EXPECT_EQ(log.section_enabled("DPLL"), row.dpll_shown);
      TermManager& m = *e.get_term_manager();
      e.assert_formula(m.make_constant(e.declare_function("p", m.bool_type)));
      // A single Boolean constant is satisfiable, and check reports that as 1.
      EXPECT_EQ(e.check(), 1);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("preprocessing...") != std::string::npos, row.env_shown)
        << row.sections.size() << " sections:\n" << out;
  }
}

TEST_F(EnvironmentTest, CreatesTheComponentsTheConfigurationAsksFor) {
  const Term_* p = constant("p", tm->bool_type);
  // The conjunction collapses to p already while it is built, which shows that the simplifier is
  // at work.
  EXPECT_EQ(tm->make_and(p, p), p);
  EXPECT_NE(env.get_rewrite_stack(), nullptr);
  EXPECT_NE(env.get_normalizer(), nullptr);
  EXPECT_NE(env.get_polarity_checker(), nullptr);

  // Bit 1 alone belongs to the constraint encoder: no normaliser.
  for (int mask : {0, 1}) {
    Configuration c;
    c.preprocessor.simplification = mask;
    Environment e(&c, true);
    EXPECT_EQ(e.get_normalizer(), nullptr) << mask;
    EXPECT_NE(e.get_rewrite_stack(), nullptr) << mask;
  }
  Configuration arrays_only;
  arrays_only.preprocessor.simplification = 4;
  // The temporary environment lives until the end of the full expression, long enough for the
  // pointer to be compared but not to be kept.
  EXPECT_NE(Environment(&arrays_only, true).get_normalizer(), nullptr);

  // A reset rebuilds the components, so they are asked for again instead of being remembered from
  // before.
  env.reset_assertions();
  EXPECT_NE(env.get_rewrite_stack(), nullptr);
  EXPECT_NE(env.get_normalizer(), nullptr);
}

TEST_F(EnvironmentTest, DeclaresSortsAndSymbols) {
  env.declare_simple_type("S");
  const zelk::Type* s = env.get_simple_type("S");
  ASSERT_NE(s, nullptr);
  // A second declaration fails and leaves the first type in place, as the unchanged pointer shows.
  EXPECT_ENV_ERROR(env.declare_simple_type("S"), "Already-declared type: S");
  EXPECT_EQ(env.get_simple_type("S"), s);
  EXPECT_ENV_ERROR(env.get_simple_type("T"), "Undeclared type: T");

  const zelk::Symbol* f = env.declare_function("f", tm->get_function_type({s}, tm->bool_type));
  EXPECT_EQ(env.get_symbol("f"), f);
  // An unknown symbol gives null, whereas an unknown type above raises an error.
  EXPECT_EQ(env.get_symbol("g"), nullptr);
  EXPECT_EQ(env.get_compound_type({s, tm->int_type}), tm->get_compound_type({s, tm->int_type}));
}

TEST_F(EnvironmentTest, AssertPushAndPopOnlyRecord) {
  const Term_* p = constant("p", tm->bool_type);
  const Term_* q = constant("q", tm->bool_type);
  const Term_* r = constant("r", tm->bool_type);
  zelk::PolarityChecker* checker = env.get_polarity_checker();
  ASSERT_NE(checker, nullptr);

  // The vector starts with a stale entry to show that get_asserted_formulas replaces the contents
  // and does not append.
  std::vector<const Term_*> out{q};
  env.get_asserted_formulas(out);
  EXPECT_TRUE(out.empty());

  env.assert_formula(p);
  env.push_backtrack_point();
  env.assert_formula(q);
  // Two points in a row make a level without formulas. The record is now p, point, q, point,
  // point, r.
  env.push_backtrack_point();
  env.push_backtrack_point();
  env.assert_formula(r);
  EXPECT_EQ(env.num_backtrack_points(), 3u);
  env.get_asserted_formulas(out);
  EXPECT_EQ(out, (std::vector<const Term_*>{p, q, r}));

  // The first pop removes r and the second removes the empty level, so one point is left and both
  // p and q remain.
  env.pop_backtrack_point();
  env.pop_backtrack_point();
  EXPECT_EQ(env.num_backtrack_points(), 1u);
  env.get_asserted_formulas(out);
  EXPECT_EQ(out, (std::vector<const Term_*>{p, q}));
  env.pop_backtrack_point();
  env.get_asserted_formulas(out);
  EXPECT_EQ(out, (std::vector<const Term_*>{p}));
  // All three points are gone by now; one more pop is an error, not a silent no-op.
  EXPECT_ENV_ERROR(env.pop_backtrack_point(), "no backtrack points to pop");
  EXPECT_EQ(out, (std::vector<const Term_*>{p}));
  // Nothing reached a component.
  EXPECT_EQ((*checker)(p), zelk::POLARITY_NONE);

  // Unlike a pop, a reset also removes p, which was asserted below the first point.
  env.reset_assertions();
  env.get_asserted_formulas(out);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(env.num_backtrack_points(), 0u);
  EXPECT_NE(env.get_polarity_checker(), nullptr);
}

TEST_F(EnvironmentTest, RebuildKeepsAssertionsAndMarkers) {
  const Term_* p = constant("p", tm->bool_type);
  env.assert_formula(p);
  env.push_backtrack_point();
  // This rebuild keeps both the formulas and the backtrack points, where reset_assertions drops
  // both.
  env.reset_after_interrupted();
  std::vector<const Term_*> out;
  env.get_asserted_formulas(out);
  EXPECT_EQ(out, (std::vector<const Term_*>{p}));
  EXPECT_EQ(env.num_backtrack_points(), 1u);
}

TEST_F(EnvironmentTest, TerminationTestIsKeptAcrossRebuilds) {
  zelk::TerminationTest test;
  // The environment hands back the caller's own pointer, so the object must stay alive while it is
  // set.
  env.set_termination_test(&test);
  env.reset_assertions();
  EXPECT_EQ(env.get_termination_test(), &test);
}

TEST_F(EnvironmentTest, SubstitutesWithTheCallersOrAPrivateMap) {
  const Term_* x = constant("x", tm->int_type);
  const Term_* y = constant("y", tm->int_type);
  const Term_* f = tm->make_leq(x, tm->make_plus(x, y));
  Environment::TermMap map;
  map[x] = y;
  // The const reference selects the overload that works on a private map. The caller's map must
  // still have its single entry afterwards.
  const Environment::TermMap& fixed = map;
  const Term_* g = env.apply_substitution(f, fixed);
  // Replacing x by y turns x <= x + y into y <= y + y, at both places where x occurs.
  EXPECT_EQ(g, tm->make_leq(y, tm->make_plus(y, y)));
  EXPECT_EQ(map.size(), 1u);

  std::vector<bool> seen;
  EXPECT_EQ(env.apply_substitution(f, map, seen), g);
  // The marks are scratch space that the caller can reuse, so each bit must be cleared again on
  // return.
  for (bool bit : seen) EXPECT_FALSE(bit);

  Environment::TermMap bad;
  // Maps an integer constant to a Boolean one, which must be refused before an ill-typed term is
  // built.
  bad[x] = constant("b", tm->bool_type);
  try {
    env.apply_substitution(f, bad, seen);
    ADD_FAILURE() << "no error for incompatible sorts";
  } catch (const zelk::Exception& e) {
    EXPECT_STREQ(e.what(), "substitution between terms of incompatible types");
  }
}

TEST_F(EnvironmentTest, GcKeepsRootsAndFreesTheRest) {
  const zelk::Type* I = tm->int_type;
  const zelk::Symbol* f = env.declare_function("f", tm->get_function_type({I}, I));
  const Term_* a = constant("a", I);
  const Term_* b = constant("b", I);
  const Term_* c = constant("c", I);
  const Term_* asserted = tm->make_leq(a, tm->make_number(1));
  const Term_* kept = tm->make_term(f, {b});
  // Nothing refers to this f(c), so it is the one term the first collection may free.
  tm->make_term(f, {c});
  env.assert_formula(asserted);
  env.push_backtrack_point();

  // The hook is given the root lists and can add to them; this one adds a single term.
  struct KeepC : Environment::gc_hook {
    const Term_* extra;
    void operator()(std::vector<const Term_*>& terms, std::vector<const zelk::Symbol*>&,
                    std::vector<const zelk::Type*>&) override {
      terms.push_back(extra);
    }
  } hook;
  hook.extra = c;

  zelk::hsh::HashSet<const Term_*> keep;
  keep.insert(kept);
  size_t before = tm->term_bank->size();
  env.gc(keep, hook);
  // f(c) went; a, b, c, f(b) and the assertion stayed.
  EXPECT_EQ(tm->term_bank->size(), before - 1);
  EXPECT_NE(env.get_symbol("c"), nullptr);
  // Building f(b) again returns the old pointer, so the kept term is still in the bank and can be
  // found there.
  EXPECT_EQ(tm->make_term(f, {b}), kept);
  std::vector<const Term_*> out;
  env.get_asserted_formulas(out);
  EXPECT_EQ(out, (std::vector<const Term_*>{asserted}));
  EXPECT_EQ(env.num_backtrack_points(), 1u);

  // Without the hook, c and its symbol go.
  zelk::StdTermSimplifier* before_gc = env.get_term_simplifier();
  env.gc(keep);
  EXPECT_EQ(env.get_symbol("c"), nullptr);
  EXPECT_NE(env.get_symbol("b"), nullptr);
  // A fresh simplifier took over and simplifies.
  EXPECT_NE(env.get_term_simplifier(), before_gc);
  EXPECT_EQ(tm->simplifier, env.get_term_simplifier());
  const Term_* d = constant("d", tm->bool_type);
  EXPECT_EQ(tm->make_or(d, d), d);
}

TEST_F(EnvironmentTest, GcOverASharedTermManagerFreesNothing) {
  Configuration c;
  Environment shared(&c, tm, true);
  constant("lonely", tm->int_type);
  size_t before = tm->term_bank->size();
  // The keep set is empty, yet nothing may go: the term manager belongs to another environment,
  // whose roots this one does not collect for.
  shared.gc(zelk::hsh::HashSet<const Term_*>());
  EXPECT_EQ(tm->term_bank->size(), before);
  EXPECT_NE(shared.get_symbol("lonely"), nullptr);
}

TEST(EnvironmentSeenTest, MarksAreRecordedOnlyInsideBacktrackPoints) {
  TermManager tm;
  const Term_* a = tm.make_constant(tm.make_symbol("a", tm.bool_type));
  std::vector<bool> seen;
  std::vector<const Term_*> trail;
  // The trail is empty, which means no backtrack point is open. The mark is set, but there is
  // nothing to undo later, so it is not recorded.
  Environment::do_set_seen(a, seen, trail);
  EXPECT_TRUE(seen[a->get_id()]);
  EXPECT_TRUE(trail.empty());
  // A null entry marks a backtrack point. From here on the trail is not empty and newly marked
  // terms are appended to it.
  trail.push_back(nullptr);
  Environment::do_set_seen(tm.true_term, seen, trail);
  EXPECT_EQ(trail.back(), tm.true_term);
}

}  // namespace
