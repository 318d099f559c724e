// Assertions, backtrack points, substitution, garbage collection and term
// visits through the C interface.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "capi_fixture.hpp"
#include "solver/api/capi_internal.hpp"

namespace {

// Works on CapiFixture's env both through the C interface and through the internal record behind
// it, so a test can check what a call returns and also the state it leaves behind. CapiVisitTest
// derives from it for the same access.
class CapiServicesTest : public CapiFixture {
 protected:
  std::vector<zelk_term> asserted() {
    // Starts at 99 so that a call which fails to write the count cannot pass for an empty stack.
    size_t n = 99;
    zelk_term* terms = zelk_get_asserted_formulas(env, &n);
    EXPECT_NE(terms, nullptr);
    // EXPECT_NE does not end the function, so a null result must yield an empty range here. The
    // terms are copied out before the array, which the caller owns, is freed.
    std::vector<zelk_term> out(terms, terms + (terms != nullptr ? n : 0));
    zelk_free(terms);
    return out;
  }
  // Order matters: {p, q} does not match {q, p}.
  static bool same_terms(const std::vector<zelk_term>& a, const std::vector<zelk_term>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (!same(a[i], b[i])) return false;
    }
    return true;
  }
  zelk::capi::EnvRecord& record() { return *zelk::capi::env_record(env); }
};

TEST_F(CapiServicesTest, BacktrackPointsWithoutDecisionsRestoreTheStack) {
  zelk_term p = constant("p", Bool());
  zelk_term q = constant("q", Bool());
  EXPECT_TRUE(asserted().empty());
  EXPECT_EQ(zelk_push_backtrack_point(env), 0);
  EXPECT_EQ(zelk_assert_formula(env, p), 0);
  EXPECT_EQ(zelk_push_backtrack_point(env), 0);
  EXPECT_EQ(zelk_assert_formula(env, q), 0);
  // Each pop drops only what was asserted after its own point: the first removes q, the second p.
  EXPECT_EQ(zelk_num_backtrack_points(env), 2u);
  EXPECT_TRUE(same_terms(asserted(), {p, q}));
  EXPECT_EQ(zelk_pop_backtrack_point(env), 0);
  EXPECT_EQ(zelk_num_backtrack_points(env), 1u);
  EXPECT_TRUE(same_terms(asserted(), {p}));
  EXPECT_EQ(zelk_pop_backtrack_point(env), 0);
  EXPECT_EQ(zelk_num_backtrack_points(env), 0u);
  EXPECT_TRUE(asserted().empty());
  EXPECT_EQ(zelk_pop_backtrack_point(env), -1);
  EXPECT_EQ(last_error(), "no backtrack points to pop");

  // p lies below the point, so popping would keep it; the reset has to clear both the formula and
  // the open point.
  EXPECT_EQ(zelk_assert_formula(env, p), 0);
  EXPECT_EQ(zelk_push_backtrack_point(env), 0);
  EXPECT_EQ(zelk_reset_env(env), 0);
  EXPECT_TRUE(asserted().empty());
  EXPECT_EQ(zelk_num_backtrack_points(env), 0u);
}

TEST_F(CapiServicesTest, SubstitutionTakesTheLastReplacement) {
  zelk_term x = constant("x", Int());
  zelk_term y = constant("y", Int());
  zelk_term one = zelk_make_int_number(env, 1);
  zelk_term two = zelk_make_int_number(env, 2);
  zelk_term t = zelk_make_plus(env, x, y);
  // x is listed twice and the later pair wins: x becomes 2 and y maps to itself, so x + y turns
  // into 2 + y, not 1 + y.
  zelk_term from[3] = {x, y, x};
  zelk_term to[3] = {one, y, two};
  zelk_term got = zelk_apply_substitution(env, t, 3, from, to);
  EXPECT_TRUE(same(got, zelk_make_plus(env, two, y)));
  // The lent marks come back clear.
  for (bool bit : record().visit_marks) EXPECT_FALSE(bit);
  EXPECT_TRUE(record().visit_marks_free);

  zelk_term p = constant("p", Bool());
  // An Int term cannot be replaced by a Bool one. This error path must hand the marks back too.
  EXPECT_TRUE(ZELK_ERROR_TERM(zelk_apply_substitution(env, t, 1, &x, &p)));
  EXPECT_EQ(last_error(), "substitution between terms of incompatible types");
  EXPECT_TRUE(record().visit_marks_free);
  // With a count of zero the arrays may be null and the term comes back unchanged.
  EXPECT_TRUE(same(zelk_apply_substitution(env, t, 0, nullptr, nullptr), t));
}

TEST_F(CapiServicesTest, GcKeepsListedTermsAndFreesTheRest) {
  zelk_type I = Int();
  zelk_decl f = zelk_declare_function(env, "f", zelk_get_function_type(env, &I, 1, I));
  zelk_term a = constant("a", I);
  zelk_term b = constant("b", I);
  zelk_term fa = zelk_make_uf(env, f, &a);
  // The result is dropped on purpose: f(b) is neither listed nor asserted, so nothing keeps it or
  // b alive. The handle b must not be used after the collection.
  zelk_make_uf(env, f, &b);
  zelk_term p = constant("p", Bool());
  // Being asserted is enough to keep p, which is not in the list given to the collector.
  zelk_assert_formula(env, p);
  EXPECT_EQ(zelk_gc_env(env, &fa, 1), 0);
  // f(a), a, f and p stay; b went with f(b).
  EXPECT_FALSE(ZELK_ERROR_DECL(zelk_find_decl(env, "a")));
  EXPECT_FALSE(ZELK_ERROR_DECL(zelk_find_decl(env, "f")));
  EXPECT_FALSE(ZELK_ERROR_DECL(zelk_find_decl(env, "p")));
  EXPECT_TRUE(ZELK_ERROR_DECL(zelk_find_decl(env, "b")));
  // Building f(a) again must find the surviving term instead of making a second one.
  EXPECT_TRUE(same(zelk_make_uf(env, f, &a), fa));
  EXPECT_EQ(asserted().size(), 1u);

  // A sharing environment's collection frees nothing.
  zelk_config cfg = zelk_create_config();
  zelk_env shared = zelk_create_shared_env(cfg, env);
  zelk_destroy_config(cfg);
  // c is neither listed nor asserted, so only the fact that the collection runs through the
  // sharing environment spares it.
  constant("c", I);
  EXPECT_EQ(zelk_gc_env(shared, nullptr, 0), 0);
  EXPECT_FALSE(ZELK_ERROR_DECL(zelk_find_decl(env, "c")));
  zelk_destroy_env(shared);
}

// Records every call as "name+" (pre-order) or "name-" (post-order) and
// answers from a script keyed by the call text (continue otherwise).
struct VisitLog {
  std::vector<std::string> calls;
  // The answer is an int so that a script can also return values such as 7.
  std::vector<std::pair<std::string, int>> answers;
  bool nested = false;
  // Stays 99 if the inner visit never runs; success overwrites it with 0.
  int nested_result = 99;
};

std::string visit_name(zelk_term t) {
  char* name = zelk_decl_get_name(zelk_term_get_decl(t));
  // Copied first because the caller must free the returned name.
  std::string out = name;
  zelk_free(name);
  return out;
}

zelk_visit_status record_visit(zelk_env env, zelk_term t, int preorder, void* data) {
  auto* log = static_cast<VisitLog*>(data);
  std::string call = visit_name(t);
  call.push_back(preorder ? '+' : '-');
  // Logged before the answer is chosen, so a call that stops the visit still appears in the log.
  log->calls.push_back(call);
  if (log->nested && call == "g-") {
    // A visit from inside a callback takes marks of its own.
    VisitLog inner;
    // inner leaves nested false, so the recursion ends after one level.
    log->nested_result = zelk_visit_term(env, t, record_visit, &inner);
    std::string count = "[";
    count.append(std::to_string(inner.calls.size())).push_back(']');
    log->calls.push_back(count);
  }
  for (const auto& [key, answer] : log->answers) {
    if (key == call) return static_cast<zelk_visit_status>(answer);
  }
  return ZELK_VISIT_CONTINUE;
}

class CapiVisitTest : public CapiServicesTest {
 protected:
  // Builds f(a, g(a)), where a is shared by f and g. It uses env in the constructor, so
  // CapiFixture must set env up during its own construction.
  CapiVisitTest() {
    zelk_type I = Int();
    zelk_type two[2] = {I, I};
    zelk_decl f = zelk_declare_function(env, "f", zelk_get_function_type(env, two, 2, I));
    zelk_decl g = zelk_declare_function(env, "g", zelk_get_function_type(env, &I, 1, I));
    a = constant("a", I);
    zelk_term args[2] = {a, zelk_make_uf(env, g, &a)};
    fa = zelk_make_uf(env, f, args);
  }

  // Holds every visit, including skipped, stopped and nested ones, to the same rule: it returns 0
  // and leaves the marks clear and free.
  std::vector<std::string> visit(VisitLog& log) {
    EXPECT_EQ(zelk_visit_term(env, fa, record_visit, &log), 0);
    for (bool bit : record().visit_marks) EXPECT_FALSE(bit);
    EXPECT_TRUE(record().visit_marks_free);
    return log.calls;
  }

  zelk_term a{nullptr};
  zelk_term fa{nullptr};
};

using Calls = std::vector<std::string>;

TEST_F(CapiVisitTest, VisitsArgumentsLastToFirstAndSharedTermsOnce) {
  VisitLog log;
  // g(a) is f's last argument, so it goes first and reaches a; f's first argument is then already
  // marked and gets no second pair of calls.
  EXPECT_EQ(visit(log), (Calls{"f+", "g+", "a+", "a-", "g-", "f-"}));
  // A second visit sees everything again.
  VisitLog again;
  EXPECT_EQ(visit(again), log.calls);
}

TEST_F(CapiVisitTest, SkipAndStop) {
  VisitLog skip;
  skip.answers = {{"g+", ZELK_VISIT_SKIP}};
  // Skipping g keeps the visit from its arguments but not from its post-order call. As a was not
  // reached through g, it is visited afterwards as f's first argument.
  EXPECT_EQ(visit(skip), (Calls{"f+", "g+", "g-", "a+", "a-", "f-"}));
  for (int stop : {static_cast<int>(ZELK_VISIT_STOP), 7}) {
    VisitLog stopped;
    stopped.answers = {{"g+", stop}};
    // Stopping also drops the pending post-order calls of f and g.
    EXPECT_EQ(visit(stopped), (Calls{"f+", "g+"}));
  }
  // Skip in post-order changes nothing.
  VisitLog post;
  post.answers = {{"a-", ZELK_VISIT_SKIP}};
  EXPECT_EQ(visit(post), (Calls{"f+", "g+", "a+", "a-", "g-", "f-"}));
}

TEST_F(CapiVisitTest, NestedVisitUsesItsOwnMarks) {
  VisitLog log;
  log.nested = true;
  // The inner visit of g(a) sees g and a (four calls) although the outer one
  // has marked them.
  EXPECT_EQ(visit(log), (Calls{"f+", "g+", "a+", "a-", "g-", "[4]", "f-"}));
  EXPECT_EQ(log.nested_result, 0);
}

}  // namespace
