// What a check under assumptions leaves for the calls after it: the unsat
// assumptions name only literals the caller passed (as passed), and the
// assertions with them are unsatisfiable again in a fresh environment; an
// unsat core names only formulas the caller asserted, never the encoding of
// an assumed atom; and later checks, pushes and pops run on without a
// failure. Each row is a sequence of calls on one environment; every answer
// is compared with a fresh environment given the open assertions and the
// assumptions of that check.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "capi_test_support.hpp"
#include "lintova.h"

namespace {

struct Step {
  enum Kind { ASSERT, ASSUME, CHECK, PUSH, POP } kind;
  std::vector<std::string> formulas;
};

Step asserted(const char* f) { return {Step::ASSERT, {f}}; }
Step assumed(std::vector<std::string> lits) { return {Step::ASSUME, std::move(lits)}; }
const Step kCheck{Step::CHECK, {}};
const Step kPush{Step::PUSH, {}};
const Step kPop{Step::POP, {}};

struct Row {
  const char* name;
  const char* declarations;
  std::vector<std::pair<const char*, const char*>> options;
  std::vector<Step> steps;
};

const char* const kReals =
    "(declare-fun b0 () Bool) (declare-fun b1 () Bool) (declare-fun b2 () Bool)"
    "(declare-fun r0 () Real) (declare-fun r1 () Real) (declare-fun r2 () Real)";
const char* const kInts =
    "(declare-fun x0 () Int) (declare-fun x1 () Int) (declare-fun x2 () Int)"
    "(declare-fun x3 () Int) (declare-fun x4 () Int)";
const char* const kArrays =
    "(declare-fun b0 () Bool) (declare-fun b1 () Bool) (declare-fun b2 () Bool)"
    "(declare-fun i0 () Int) (declare-fun i1 () Int) (declare-fun i2 () Int)"
    "(declare-fun i3 () Int) (declare-fun a0 () (Array Int Int))"
    "(declare-fun a1 () (Array Int Int)) (declare-fun a2 () (Array Int Int))";
const char* const kFloats =
    "(declare-fun b1 () Bool) (declare-fun b2 () Bool)"
    "(declare-fun f0 () (_ FloatingPoint 3 5)) (declare-fun f2 () (_ FloatingPoint 3 5))"
    "(declare-fun rm0 () RoundingMode)";

const std::vector<Row>& rows() {
  static const std::vector<Row> table = {
      // A theory conflict found on the level of the push: the assertions
      // alone are unsatisfiable, and the atom the conflict started from is
      // a preprocessing atom, not an assumption.
      {"nra_conflict_on_a_pushed_level",
       kReals,
       {{"theory.na.tangent_lemmas_enabled", "false"}},
       {asserted("(and (or (< (+ (* (- 3.0) r2) (* r0 r0)) 3.0)"
                 " (<= (+ (* 0.0 (* r2 r0)) (* r0 r1) (* (- 2.0) (* r0 r0))) 5.0))"
                 " (< (* r2 r2) (- 3.0)))"),
        asserted("(=> (<= (+ (* 0.0 (* r2 r2)) (* (- 2.0) (* r0 r0)) r2) 1.0)"
                 " (> (+ (* r2 r2) (* r1 r1)) (- 5.0)))"),
        kPush,
        assumed({"(not (> (+ (* 3.0 r1) (* 3.0 r0) (* 0.0 r0)) (- 5.0)))",
                 "(<= (+ r1 (* r1 r2)) (- 4.0))",
                 "(not (< (+ (* 2.0 (* r2 r0)) (* r0 r0) (* 3.0 (* r0 r0))) 3.0))"}),
        kCheck}},
      {"nra_conflict_on_a_pushed_level_with_cores",
       kReals,
       {{"theory.na.tangent_lemmas_enabled", "false"}, {"unsat_core_generation", "2"}},
       {asserted("(= (+ (* 1.0 r1) (* 0.0 (* r1 r1)) (* r1 r1)) (- 5.0))"), kPush,
        assumed({"(< (+ (* r0 r2) (* (- 2.0) r2)) (- 4.0))", "(not b2)", "b0"}), kCheck, kPop,
        kCheck}},
      // The encoding of an assumed atom (a remainder, a maximum with its
      // signed zeros) goes down beside the assertions; the core of a later
      // plain check must not name it.
      {"lia_core_after_an_assumed_remainder",
       kInts,
       {{"unsat_core_generation", "2"}},
       {assumed({"(= (mod (* (- 1) x3) 2) 0)"}),
        asserted("(and (not (<= (+ (* (- 2) x0) (* (- 2) x4)) (- 1)))"
                 " (= (* 3 x0) (+ (* 2 x3) (* (- 3) x4) (* 4 x4))))"),
        asserted("(= (+ (* 2 x1) (* 3 x4) (* 3 x0)) 9)"), kCheck}},
      {"lia_core_after_an_assumed_remainder_by_labels",
       kInts,
       {{"unsat_core_generation", "3"}},
       {assumed({"(= (mod (* (- 1) x3) 2) 0)"}),
        asserted("(and (not (<= (+ (* (- 2) x0) (* (- 2) x4)) (- 1)))"
                 " (= (* 3 x0) (+ (* 2 x3) (* (- 3) x4) (* 4 x4))))"),
        asserted("(= (+ (* 2 x1) (* 3 x4) (* 3 x0)) 9)"), kCheck}},
      // Keeping the theory lemmas for a core, the search asks for the
      // reasons of root and pushed-level implications when an assumption
      // fails; the equality engine answers each from the depth it was
      // found at and must stand as before afterwards, or the arithmetic
      // keeps equalities it received that nobody can explain any more.
      {"arrays_root_reasons_after_a_failed_assumption",
       kArrays,
       {{"unsat_core_generation", "2"}},
       {asserted("(distinct (select a1 i3) 3 i2)"),
        assumed({"(= (store (store a1 i1 i3) i3 2) (store (store a1 i2 i1) 0 (select a1 i1)))",
                 "(not b1)"}),
        asserted("(= i0 2)"),
        asserted("(= (store a1 (select a2 i0) 2) (store (store a2 i1 i2) (select a2 i1) 2))"),
        asserted("(not (= i1 (select a0 (select a1 i2))))"),
        asserted("(distinct i2 (select a0 i2) i1)"),
        asserted("(and (= i0 i2) (= (= a0 a1) (distinct (select a1 i3) 2 3)))"),
        assumed({"(= (store (store a0 i2 i2) (select a2 i0) (select a0 i1))"
                 " (store a0 0 (select a2 i0)))",
                 "(not b0)"}),
        kCheck}},
      {"arrays_pushed_level_reasons_after_a_failed_assumption",
       kArrays,
       {{"unsat_core_generation", "2"}},
       {asserted("(distinct (select a1 i3) 3 i2)"), asserted("(= (not b2) (<= 1 (select a2 i3)))"),
        asserted("(= i0 2)"),
        asserted("(= (store a1 (select a2 i0) 2) (store (store a2 i1 i2) (select a2 i1) 2))"),
        asserted("(not (= i1 (select a0 (select a1 i2))))"),
        asserted("(distinct i2 (select a0 i2) i1)"), kPush,
        asserted("(and (= i0 i2) (= (= a0 a1) (distinct (select a1 i3) 2 3)))"),
        assumed({"(= (store (store a0 i2 i2) (select a2 i0) (select a0 i1))"
                 " (store a0 0 (select a2 i0)))",
                 "(not b0)"}),
        kCheck, kPop, kCheck}},
      {"fp_core_after_an_assumed_maximum",
       kFloats,
       {{"theory.fp.mode", "0"},
        {"theory.fp.bv_combination_enabled", "false"},
        {"theory.fp.minmax_zero_mode", "4"},
        {"unsat_core_generation", "2"}},
       {asserted("(and b1 (or (fp.isPositive (fp.add RTZ (fp.abs f0)"
                 " (fp.max f2 (fp #b1 #b100 #b1000)))) (fp.isNaN ((_ to_fp 3 5) RTZ (- 8.0)))))"),
        asserted("(not (=> b2 b1))"),
        assumed(
            {"(fp.lt (fp.max (fp.mul rm0 f2 (fp #b1 #b001 #b0010))"
             " (fp.roundToIntegral RTZ (fp #b0 #b110 #b1101))) (fp.max f0 (fp.mul RTN f0 f2)))"}),
        kCheck}},
  };
  return table;
}

// The row's "unsat_core_generation", "0" when it sets none.
std::string core_mode(const Row& row) {
  for (auto [name, value] : row.options) {
    if (std::string(name) == "unsat_core_generation") return value;
  }
  return "0";
}

// An extractor that names every formula that made a clause.
int whole_core(int*, int*, size_t*, void*) { return 0; }

bool listed(const std::vector<zelk_term>& terms, zelk_term t) {
  for (zelk_term u : terms) {
    if (u.impl == t.impl) return true;
  }
  return false;
}

std::string texts(const zelk_term* terms, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    char* text = zelk_term_repr(terms[i]);
    s += std::string(i == 0 ? "" : " ") + text;
    zelk_free(text);
  }
  return s;
}

class RowRunner {
 public:
  explicit RowRunner(const Row& row) : row_(row), e_(row.options) {}

  zelk_term read(const std::string& f) {
    const std::string script = std::string(row_.declarations) + "(assert " + f + ")";
    zelk_term t = zelk_from_smtlib2(e_.env, script.c_str());
    EXPECT_FALSE(ZELK_ERROR_TERM(t)) << f << ": " << zelk_last_error_message(e_.env);
    return t;
  }

  void run() {
    std::vector<std::vector<zelk_term>> levels(1);
    for (std::size_t i = 0; i < row_.steps.size(); ++i) {
      const Step& s = row_.steps[i];
      SCOPED_TRACE("step " + std::to_string(i));
      std::vector<zelk_term> assumptions;
      switch (s.kind) {
        case Step::ASSERT: {
          zelk_term f = read(s.formulas[0]);
          ASSERT_EQ(zelk_assert_formula(e_.env, f), 0) << zelk_last_error_message(e_.env);
          levels.back().push_back(f);
          continue;
        }
        case Step::PUSH:
          ASSERT_EQ(zelk_push_backtrack_point(e_.env), 0);
          levels.emplace_back();
          continue;
        case Step::POP:
          ASSERT_EQ(zelk_pop_backtrack_point(e_.env), 0);
          levels.pop_back();
          continue;
        case Step::ASSUME:
          for (const std::string& l : s.formulas) assumptions.push_back(read(l));
          break;
        case Step::CHECK: break;
      }
      std::vector<zelk_term> open;
      for (const auto& l : levels) open.insert(open.end(), l.begin(), l.end());
      const zelk_result r =
          s.kind == Step::ASSUME
              ? zelk_solve_with_assumptions(e_.env, assumptions.data(), assumptions.size())
              : zelk_solve(e_.env);
      ASSERT_NE(r, ZELK_UNKNOWN) << zelk_last_error_message(e_.env);
      EXPECT_EQ(r, fresh_answer(open, assumptions));
      if (r != ZELK_UNSAT) continue;
      if (s.kind == Step::ASSUME) expect_unsat_assumptions_sound(open, assumptions);
      if (core_mode(row_) != "0") expect_core_sound(open, assumptions);
    }
  }

 private:
  // The assertions `open` with `assumptions` assumed, in a fresh environment
  // over the same terms and with the row's options.
  zelk_result fresh_answer(const std::vector<zelk_term>& open, std::vector<zelk_term> assumptions) {
    zelk_config cfg = zelk_create_config();
    for (auto [name, value] : row_.options) zelk_set_option(cfg, name, value);
    zelk_env fresh = zelk_create_shared_env(cfg, e_.env);
    zelk_destroy_config(cfg);
    for (zelk_term a : open) zelk_assert_formula(fresh, a);
    const zelk_result r =
        zelk_solve_with_assumptions(fresh, assumptions.data(), assumptions.size());
    zelk_destroy_env(fresh);
    return r;
  }

  void expect_unsat_assumptions_sound(const std::vector<zelk_term>& open,
                                      const std::vector<zelk_term>& assumptions) {
    size_t n = 0;
    zelk_term* failed = zelk_get_unsat_assumptions(e_.env, &n);
    ASSERT_NE(failed, nullptr) << zelk_last_error_message(e_.env);
    std::vector<zelk_term> named(failed, failed + n);
    const std::string text = texts(failed, n);
    zelk_free(failed);
    for (zelk_term t : named) EXPECT_TRUE(listed(assumptions, t)) << "not assumed, in: " << text;
    EXPECT_EQ(fresh_answer(open, named), ZELK_UNSAT) << "satisfiable with: " << text;
  }

  // After a check under assumptions the core is of the assertions only: it
  // is unsatisfiable together with those assumptions.
  void expect_core_sound(const std::vector<zelk_term>& open,
                         const std::vector<zelk_term>& assumptions) {
    size_t n = 0;
    zelk_term* core = core_mode(row_) == "2"
                          ? zelk_get_unsat_core_ext(e_.env, &n, whole_core, nullptr)
                          : zelk_get_unsat_core(e_.env, &n);
    ASSERT_NE(core, nullptr) << zelk_last_error_message(e_.env);
    std::vector<zelk_term> named(core, core + n);
    const std::string text = texts(core, n);
    zelk_free(core);
    for (zelk_term t : named) EXPECT_TRUE(listed(open, t)) << "not asserted, in: " << text;
    EXPECT_EQ(fresh_answer(named, assumptions), ZELK_UNSAT) << "satisfiable core: " << text;
  }

  const Row& row_;
  capi_test::OptionsEnv e_;
};

TEST(CapiAssumptionAnswersTest, FailedAssumptionsAndCoresNameOnlyTheCallersTerms) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.name);
    RowRunner(row).run();
  }
}

}  // namespace
