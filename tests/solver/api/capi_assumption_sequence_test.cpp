// Sequences of checks under assumptions, plain checks, asserts, pushes and
// pops on one environment, over Boolean, integer and real constants: every
// satisfiable answer's model makes every open assertion and every assumption
// of that check true, and every answer is the one a fresh environment gives
// to the same open assertions and assumptions. An atom assumed in one check
// reaches the engines without passing the preprocessing of formulas; a
// formula asserted later that fixes one of its constants (p, or x = t) must
// still constrain what the engines decide about that atom.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "capi_test_support.hpp"
#include "lintova.h"

namespace {

// Stops a check after a number of polls of the termination test.
struct StopAfter {
  long left;
  static int callback(void* data) { return --static_cast<StopAfter*>(data)->left < 0 ? 1 : 0; }
};

// Far beyond what any check here polls when it ends.
constexpr long kPollBudget = 200000;

const char* const kSequenceDeclarations =
    "(declare-fun p0 () Bool) (declare-fun p1 () Bool) (declare-fun p2 () Bool)"
    "(declare-fun p3 () Bool)"
    "(declare-fun x0 () Int) (declare-fun x1 () Int) (declare-fun x2 () Int)"
    "(declare-fun x3 () Int) (declare-fun x4 () Int) (declare-fun x5 () Int)"
    "(declare-fun x6 () Int)"
    "(declare-fun r0 () Real) (declare-fun r1 () Real) (declare-fun r2 () Real)"
    "(declare-fun r3 () Real)";

// One call of a sequence. Assumption checks list their literals; the others
// have at most one formula. REFUSED is an assumption check that must answer
// unknown with a reason.
struct SeqStep {
  enum Kind { ASSERT, CHECK, ASSUME, REFUSED, PUSH, POP } kind;
  std::vector<std::string> formulas;
  zelk_result answer = ZELK_UNKNOWN;  // expected; UNKNOWN: whatever a fresh environment says
};

struct SequenceCase {
  const char* name;
  std::vector<SeqStep> steps;
  // With interpolation on, formulas go to the second of two groups; none
  // is current before the first assert.
  bool interpolation = false;
};

SeqStep assert_step(const char* f) { return {SeqStep::ASSERT, {f}}; }
SeqStep check_step(zelk_result r) { return {SeqStep::CHECK, {}, r}; }
SeqStep assume_step(std::vector<std::string> lits, zelk_result r) {
  return {SeqStep::ASSUME, std::move(lits), r};
}
SeqStep refused_step(std::vector<std::string> lits) {
  return {SeqStep::REFUSED, std::move(lits)};
}

const char* const kSequenceWideSum =
    "(= (+ (* (- 2.0) r3) (to_real (* (- 1) x1)) (to_real (* (- 13) x3)) (* (- 1.0) r2)"
    " (to_real (* 5 x0)) (to_real (* (- 1) x2)) (to_real (* 5 x5)) (to_real (* 5 x6))"
    " (* (- 1.0) r1) (* (- 3.0) r0) (to_real (* 5 x4))) 27.0)";

const std::vector<SequenceCase>& tabled_cases() {
  static const std::vector<SequenceCase> cases = {
      {"bool_assumed_then_asserted",
       {assume_step({"(not p0)"}, ZELK_SAT), assert_step("p0"), check_step(ZELK_SAT)}},
      {"bool_assumed_then_asserted_at_a_level",
       {assume_step({"(not p0)"}, ZELK_SAT), {SeqStep::PUSH, {}}, assert_step("p0"),
        check_step(ZELK_SAT), {SeqStep::POP, {}}, check_step(ZELK_SAT)}},
      // A disequality is split into two bounds by a lemma of the search,
      // atoms the combination of theories never looked into. Named by the
      // caller in a later check (asserted, inside a formula, or assumed),
      // such a bound must constrain the values the model gives: it was
      // decided, but the model kept the first check's values.
      {"int_disequality_then_one_of_its_bounds_asserted",
       {assert_step("(not (= x0 x2))"), check_step(ZELK_SAT), assert_step("(<= x2 x0)"),
        check_step(ZELK_SAT)}},
      {"int_disequality_then_a_strict_bound_asserted",
       {assert_step("(not (= x0 x2))"), check_step(ZELK_SAT), assert_step("(not (<= x0 x2))"),
        check_step(ZELK_SAT)}},
      {"int_disequality_then_a_bound_in_a_formula",
       {assert_step("(not (= x0 x2))"), check_step(ZELK_SAT), assert_step("(=> p1 (<= x2 x0))"),
        assume_step({"p1"}, ZELK_SAT)}},
      {"int_disequality_then_a_bound_assumed",
       {assert_step("(not (= x0 x2))"), check_step(ZELK_SAT), assume_step({"(<= x2 x0)"}, ZELK_SAT),
        {SeqStep::PUSH, {}}, assert_step("(<= x2 x0)"), check_step(ZELK_SAT), {SeqStep::POP, {}},
        assume_step({"(<= x0 x2)", "(<= x2 x0)"}, ZELK_UNSAT)}},
      {"real_disequality_then_one_of_its_bounds_asserted",
       {assert_step("(not (= r0 r2))"), check_step(ZELK_SAT), assert_step("(<= r2 r0)"),
        check_step(ZELK_SAT)}},
      {"int_assumed_then_fixed",
       {assume_step({"(< x0 0)"}, ZELK_SAT), assert_step("(= x0 5)"), check_step(ZELK_SAT)}},
      {"int_assumed_then_defined",
       {assume_step({"(< x0 0)", "(<= 3 x1)"}, ZELK_SAT), assert_step("(= x0 (+ x1 2))"),
        check_step(ZELK_SAT), assume_step({"(< x0 0)", "(<= 3 x1)"}, ZELK_UNSAT),
        check_step(ZELK_SAT)}},
      // The integer solver sets x2 + r1 <= 0 aside and gives r1 its value
      // last; x2 is eliminated through x1 = x2 + 1 and takes its value
      // through that substitution, not from the simplex.
      {"int_real_set_aside_under_assumed_disequality",
       {assert_step("(= x1 (+ x2 1))"), assert_step("(<= (+ (to_real x2) r1) 0.0)"),
        assume_step({"(not (= (+ x2 x1) 1))"}, ZELK_SAT)}},
      {"mixed_wide_sum",
       {assume_step({"(< x2 (- 6))", "(<= r2 1.0)"}, ZELK_SAT), assert_step("(<= x1 5)"),
        assume_step({"(< r1 (- 6.0))"}, ZELK_SAT), assert_step(kSequenceWideSum),
        assert_step("(or (not p3) (< (- 5.0) r1))"), check_step(ZELK_SAT)}},
      // Integer division and remainder by a constant: the assumed atom
      // keeps its own floor term, and its encoding must define that term,
      // not the simpler one (x3) the same term becomes in a formula.
      {"mod_by_constant_assumed",
       {assume_step({"(not (= (mod (* 3 x3) 3) 0))"}, ZELK_UNSAT), check_step(ZELK_SAT),
        assume_step({"(= (mod (* 3 x3) 3) 0)"}, ZELK_SAT)}},
      {"div_by_constant_assumed",
       {assume_step({"(= (div (* 2 x3) 2) (+ x3 1))"}, ZELK_UNSAT),
        assume_step({"(= (div (* 2 x3) 2) x3)", "(< x3 0)"}, ZELK_SAT)}},
      {"mod_assumed_at_a_level",
       {{SeqStep::PUSH, {}}, assume_step({"(not (= (mod (* 2 x0) 2) 0))", "p1"}, ZELK_UNSAT),
        {SeqStep::POP, {}}, assume_step({"(not (= (mod (* 2 x0) 2) 0))"}, ZELK_UNSAT)}},
      {"mod_of_a_sum_assumed",
       {assume_step({"p2", "(not (= (mod (+ (* 2 x3) (* (- 4) x3)) 4) 0))"}, ZELK_SAT),
        assume_step({"(= (mod (+ x4 (* 4 x1)) 2) 1)", "(= x4 (- 2))"}, ZELK_UNSAT)}},
      {"mod_assumed_then_asserted_beside",
       {assume_step({"(not (= (mod (* 4 x2) 3) 2))", "(not (= (+ (* (- 2) x3) (* 3 x1) (* 3 x3)) 1))"},
                    ZELK_SAT),
        assert_step("(>= (+ (* (- 3) x3) (* (- 2) x2)) (+ x2 (* (- 1) x3) (* 4 x1)))"),
        assert_step("(or (= (= (+ (* (- 3) x2) (* (- 3) x2)) (+ (* (- 2) x0) (* (- 3) x0)))"
                    " (= (+ (* 4 x4) (* (- 3) x3) x2) (- 2))) (= (+ x3 (* (- 2) x2)) 10))"),
        check_step(ZELK_SAT)}},
      // A refused list leaves the literals before the bad one with
      // variables; the next check must still see their encoding.
      {"refused_list_then_assumed",
       {refused_step({"(= (mod x3 3) 5)", "(and p1 p2)"}),
        assume_step({"(= (mod x3 3) 5)"}, ZELK_UNSAT),
        assume_step({"(not (= (mod x3 3) 5))", "(= x3 4)"}, ZELK_SAT)}},
      {"mod_asserted_then_assumed",
       {assert_step("(=> (>= (* 4 x1) 2) (or (= (mod (+ x0 x1 (* (- 4) x0)) 2) 0)"
                    " (<= (* 3 x1) (* (- 2) x4))))"),
        assume_step({"(not (= (mod (+ x4 (* 4 x1)) 2) 1))"}, ZELK_SAT)}},
      {"to_int_assumed",
       {assert_step("(= (+ (to_real (+ (* (- 3) x2) (* (- 3) x1))) (+ (* (- 1.0) r0) r1)) 3.0)"),
        assert_step("(<= (+ (* 4 x1) (* (- 4) x2)) (- 7))"), assert_step("(> (+ r1 r0) 2.0)"),
        assume_step({"(not (= (+ (to_real (+ (* (- 1) x0) (* 3 x1))) (+ (* 3.0 r1)"
                     " (* (- (/ 3 3)) r1))) (- 8.0)))",
                     "(not (= (to_int r1) x0))"},
                    ZELK_SAT),
        assume_step({"(= (to_int (* 2.0 r2)) 3)", "(< r2 1.6)"}, ZELK_SAT),
        assume_step({"(= (to_int (* 2.0 r2)) 3)", "(< r2 1.5)"}, ZELK_UNSAT)}},
      // The check at the level ends with the integer model of the internal
      // search over the eliminations. After the pop nothing new reaches the
      // integer solver before the last check, which must not take that
      // answer, with its model, for the constraints left (x3 came out 0).
      // The unsat check under two contradicting assumptions is what led
      // there: without it the last model was right.
      {"int_answer_of_a_popped_level",
       {assert_step("(and (>= (+ (* 3 x3) x0) 2) (and (> (* (- 4) x1) 5)"
                    " (= (mod (+ (* (- 4) x0) (* 3 x0)) 4) 0)))"),
        assume_step({"(not p1)", "p1"}, ZELK_UNSAT), {SeqStep::PUSH, {}},
        assert_step("(=> (or (< (+ (* (- 3) x4) (* (- 4) x1)) (- 1)) (> (* (- 1) x2) 0))"
                    " (not (<= (+ (* (- 1) x1) (* 3 x1) x4) 1)))"),
        check_step(ZELK_SAT), {SeqStep::POP, {}}, check_step(ZELK_SAT)}},
      // The check under assumptions eliminates the level-0 equality over a
      // fresh variable numbered after the assumed atom's slack variable;
      // the pop gives that slack's number back, and the last check must not
      // take the fresh variable, still in the substitutions, for the slack
      // of a new row (it answered unsat).
      {"int_elimination_kept_past_a_popped_atom",
       {assert_step("(not (= (< (* (- 4) x2) 3) (<= x4 4)))"),
        assert_step("(= (+ (* 2 x3) (* (- 2) x2) (* (- 3) x2)) 9)"),
        assert_step("(< (+ (* (- 3) x2) x4) 3)"),
        assert_step("(and (=> (> x0 3) (< (* (- 3) x1) (- 8)))"
                    " (< (+ (* 4 x4) (* 3 x4) x2) (- 1)))"),
        check_step(ZELK_SAT), {SeqStep::PUSH, {}},
        assume_step({"(> (+ x2 (* (- 2) x3)) 4)", "(not p2)"}, ZELK_SAT), {SeqStep::POP, {}},
        check_step(ZELK_SAT)}},
      // The same given-back variable numbers, met by the simplex instead: the
      // last check pivoted on a row whose slack the popped atom had left
      // behind, and the process died.
      {"int_slack_of_a_popped_atom_reused",
       {assert_step("(>= (* (- 4) x0) (- 5))"), assert_step("(= (mod (+ x3 (* (- 2) x4) x3) 3) 0)"),
        check_step(ZELK_SAT),
        assert_step("(or (not (< (+ (* (- 4) x3) x0) 10)) (or (<= (+ x4 (* 3 x2) (* (- 4) x1))"
                    " (+ (* (- 3) x3) (* 3 x0) (* 4 x2))) (> (+ (* (- 3) x1) (* 3 x3)) 0)))"),
        {SeqStep::PUSH, {}},
        assert_step("(not (> (+ (* (- 2) x3) (* (- 3) x0) (* (- 1) x4)) (- 4)))"),
        assume_step({"(not (<= (+ (* (- 4) x1) (* 3 x4) (* (- 4) x2)) (- 7)))",
                     "(>= (+ (* (- 1) x3) (* 2 x1)) 8)"},
                    ZELK_SAT),
        {SeqStep::POP, {}},
        assert_step("(not (=> (= x0 (+ (* (- 3) x4) (* (- 2) x1))) (>= (+ (* 4 x3) x1) (- 1))))"),
        check_step(ZELK_SAT)}},
      // Interpolation: an assumed atom is in no group. Its encoding refused
      // for want of a current group, the next check must not decide it over
      // unconstrained terms.
      {"itp_encoding_refused_then_assumed",
       {refused_step({"(not (= (mod (+ (* (- 3) x2) (* (- 4) x3) x4) 3) 1))", "p2"}),
        assume_step({"(< (+ (* (- 4) x1) (* (- 3) x0)) (- 3))", "(<= (* (- 2) x3) (* (- 1) x4))"},
                    ZELK_SAT),
        refused_step({"(not (= (mod (+ (* (- 3) x2) (* (- 4) x3) x4) 3) 1))"}),
        assert_step("(<= x4 10)"),
        assume_step({"(not (= (mod (+ (* (- 3) x2) (* (- 4) x3) x4) 3) 1))", "p2"}, ZELK_SAT)},
       true},
      // An assumed integer equality over the symbols of no single group is
      // left unsplit; its negation, decided later by the search, must not be
      // met by an infinitesimal move of an integer (x3 = -3/2, x2 = 7/2).
      {"itp_mixed_equality_negated",
       {assert_step("(<= x0 (- 5))"), assume_step({"(not p0)", "(not (= (- x4 x3) (- 6)))", "p1"}, ZELK_SAT),
        assert_step("(or (>= (- x4 x0) (- 1)) (< (- x2 x0) 4))"), assert_step("(< (- x0 x1) 1)"),
        assume_step({"(= x2 (- 4))", "(> (- x0 x3) (- 5))"}, ZELK_SAT)},
       true},
      {"itp_mixed_equality_negated_later",
       {assume_step({"(not (< (* 4 x0) 5))"}, ZELK_SAT),
        assume_step({"(not (> (* (- 2) x3) (- 6)))"}, ZELK_SAT),
        assert_step("(= (mod (+ (* (- 1) x4) x0) 4) 3)"),
        assume_step({"(not (= (+ (* (- 4) x4) (* (- 4) x3) (* 4 x0)) (+ (* (- 4) x0) (* 2 x2))))",
                     "(>= (+ x4 x3 x3) 1)"},
                    ZELK_SAT),
        assert_step("(<= (+ (* (- 2) x2) (* 4 x3)) 9)"), check_step(ZELK_SAT),
        assert_step("(=> (or p1 (<= (+ (* (- 4) x4) (* 2 x1) (* (- 4) x0)) (+ (* (- 1) x0) x1"
                    " (* (- 4) x2)))) (< (* 2 x4) (- 1)))"),
        check_step(ZELK_SAT)},
       true},
  };
  return cases;
}

// Random sequences: literals over the Boolean constants and over linear
// comparisons, formulas that are such literals, disjunctions of two, or
// equalities that fix or define a constant (what top-level propagation
// turns into substitutions).
class SequenceGenerator {
 public:
  explicit SequenceGenerator(unsigned seed) : rng_(seed) {}

  SequenceCase make(int length) {
    SequenceCase c{"seeded", {}};
    int depth = 0;
    for (int i = 0; i < length; ++i) {
      const unsigned op = pick(10);
      if (op < 4) {
        c.steps.push_back({SeqStep::ASSERT, {formula()}});
      } else if (op < 7) {
        std::vector<std::string> lits;
        const unsigned n = 1 + pick(3);
        for (unsigned k = 0; k < n; ++k) lits.push_back(literal());
        c.steps.push_back({SeqStep::ASSUME, lits});
      } else if (op == 7) {
        c.steps.push_back({SeqStep::CHECK, {}});
      } else if (op == 8) {
        c.steps.push_back({SeqStep::PUSH, {}});
        ++depth;
      } else if (depth > 0) {
        c.steps.push_back({SeqStep::POP, {}});
        --depth;
      }
    }
    c.steps.push_back({SeqStep::CHECK, {}});
    return c;
  }

 private:
  unsigned pick(unsigned n) { return static_cast<unsigned>(rng_() % n); }

  std::string number() { return std::to_string(static_cast<int>(pick(9)) - 4); }

  std::string signed_text(int k) {
    return k < 0 ? "(- " + std::to_string(-k) + ")" : std::to_string(k);
  }

  // A linear term over one sort: Int, or Real with integer constants mixed in.
  std::string sum(bool real) {
    // Distinct constants with non-zero coefficients: no atom folds to a
    // truth value, which no check would take as an assumption.
    const unsigned n = 1 + pick(2);
    const unsigned first = pick(3);
    std::string s = n > 1 ? "(+" : "";
    for (unsigned k = 0; k < n; ++k) {
      const int coeff = pick(2) == 0 ? -1 - static_cast<int>(pick(2)) : 1 + static_cast<int>(pick(2));
      const unsigned index = (first + k * (1 + pick(2))) % 3;
      std::string var = "x" + std::to_string(index);
      std::string c = signed_text(coeff);
      if (real) {
        const std::string whole = std::to_string(coeff < 0 ? -coeff : coeff) + ".0";
        c = coeff < 0 ? "(- " + whole + ")" : whole;
        var = pick(2) == 0 ? "r" + std::to_string(index) : "(to_real " + var + ")";
      }
      s += " (* " + c + " " + var + ")";
    }
    if (n > 1) s += ")";
    return s;
  }

  std::string atom() {
    if (pick(3) == 0) return "p" + std::to_string(pick(3));
    const bool real = pick(2) == 0;
    static const char* const kSequenceRelations[] = {"<=", "<", "="};
    const std::string k = real ? "(to_real " + signed_text(std::stoi(number())) + ")"
                               : signed_text(std::stoi(number()));
    // One draw per statement, the last operand first (the order in which
    // the seeds' sequences were made): the order in which a compiler
    // evaluates the operands of one expression is unspecified, and the
    // sequences would differ with it. So below.
    const std::string s = sum(real);
    const char* const relation = kSequenceRelations[pick(3)];
    return std::string("(") + relation + " " + s + " " + k + ")";
  }

  std::string literal() {
    const std::string a = atom();
    return pick(2) == 0 ? "(not " + a + ")" : a;
  }

  std::string formula() {
    switch (pick(5)) {
      case 0: return literal();
      case 1: {
        const std::string b = literal();
        const std::string a = literal();
        return "(or " + a + " " + b + ")";
      }
      case 2: return "p" + std::to_string(pick(3));
      case 3: {
        const std::string offset = signed_text(std::stoi(number()));
        const std::string by = "x" + std::to_string(pick(3));
        const std::string defined = "x" + std::to_string(pick(3));
        return "(= " + defined + " (+ " + by + " " + offset + "))";
      }
      default: {
        const std::string by = sum(true);
        const std::string defined = "r" + std::to_string(pick(3));
        return "(= " + defined + " " + by + ")";
      }
    }
  }

  std::mt19937 rng_;
};

class SequenceRunner {
 public:
  explicit SequenceRunner(bool interpolation = false)
      : e_(interpolation ? std::vector<std::pair<const char*, const char*>>{{"interpolation", "true"}}
                         : std::vector<std::pair<const char*, const char*>>{}),
        interpolation_(interpolation) {
    if (interpolation_) {
      EXPECT_GE(zelk_create_itp_group(e_.env), 0);
      EXPECT_GE(zelk_create_itp_group(e_.env), 0);
    }
  }

  zelk_term read(const std::string& f) {
    const std::string script = std::string(kSequenceDeclarations) + "(assert " + f + ")";
    zelk_term t = zelk_from_smtlib2(e_.env, script.c_str());
    EXPECT_FALSE(ZELK_ERROR_TERM(t)) << f << ": " << zelk_last_error_message(e_.env);
    return t;
  }

  // Runs every step; `where` names the case in failures. Counts the answers.
  void run(const SequenceCase& c, const std::string& where, int* sat, int* unsat) {
    std::vector<std::vector<zelk_term>> levels(1);
    // One budget for the environment's life, refilled before each check:
    // the environment keeps calling the test it was given, also in a
    // refused check, so the counter must outlive every step.
    StopAfter& stop = stop_;
    ASSERT_EQ(zelk_set_termination_test(e_.env, &StopAfter::callback, &stop), 0);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const SeqStep& s = c.steps[i];
      const std::string at = where + " step " + std::to_string(i);
      std::vector<zelk_term> assumed;
      switch (s.kind) {
        case SeqStep::ASSERT: {
          zelk_term f = read(s.formulas[0]);
          if (interpolation_) {
            ASSERT_EQ(zelk_set_itp_group(e_.env, 1), 0) << at;
          }
          ASSERT_EQ(zelk_assert_formula(e_.env, f), 0) << at;
          levels.back().push_back(f);
          continue;
        }
        case SeqStep::PUSH:
          ASSERT_EQ(zelk_push_backtrack_point(e_.env), 0) << at;
          levels.emplace_back();
          continue;
        case SeqStep::POP:
          ASSERT_EQ(zelk_pop_backtrack_point(e_.env), 0) << at;
          levels.pop_back();
          continue;
        case SeqStep::REFUSED: {
          std::vector<zelk_term> lits;
          for (const std::string& l : s.formulas) lits.push_back(read(l));
          stop.left = kPollBudget;
          EXPECT_EQ(zelk_solve_with_assumptions(e_.env, lits.data(), lits.size()), ZELK_UNKNOWN)
              << at;
          EXPECT_NE(std::string(zelk_last_error_message(e_.env)), "") << at;
          continue;
        }
        case SeqStep::ASSUME:
          // A literal the reader folds to a truth value (2x = 3 over the
          // integers) is no assumption a check takes.
          for (const std::string& l : s.formulas) {
            zelk_term t = read(l);
            if (zelk_term_is_true(e_.env, t) == 0 && zelk_term_is_false(e_.env, t) == 0) {
              assumed.push_back(t);
            }
          }
          break;
        case SeqStep::CHECK: break;
      }
      std::vector<zelk_term> open;
      for (const auto& l : levels) open.insert(open.end(), l.begin(), l.end());
      // A budget of polls, not of time: a check that runs away ends
      // undecided, is counted, and the sequence goes on.
      stop.left = kPollBudget;
      const zelk_result r = s.kind == SeqStep::ASSUME
                                ? zelk_solve_with_assumptions(e_.env, assumed.data(), assumed.size())
                                : zelk_solve(e_.env);
      if (r == ZELK_UNKNOWN && stop.left < 0) {
        undecided.push_back(at);
        continue;
      }
      ASSERT_NE(r, ZELK_UNKNOWN) << at << ": " << zelk_last_error_message(e_.env) << " "
                                 << (s.formulas.empty() ? "" : s.formulas[0]);
      if (s.answer != ZELK_UNKNOWN) {
        EXPECT_EQ(r, s.answer) << at;
      }
      EXPECT_EQ(r, fresh_answer(open, assumed)) << at;
      if (r == ZELK_SAT) {
        ++*sat;
        std::vector<zelk_term> all = open;
        all.insert(all.end(), assumed.begin(), assumed.end());
        expect_model_satisfies(all, at);
      } else {
        ++*unsat;
      }
    }
  }

 private:
  // The assumed literals are asserted there, so that they pass the road of
  // formulas and not the one of assumptions the answer is checked against.
  zelk_result fresh_answer(const std::vector<zelk_term>& open,
                           const std::vector<zelk_term>& assumed) {
    zelk_config plain = zelk_create_config();
    zelk_env fresh = zelk_create_shared_env(plain, e_.env);
    zelk_destroy_config(plain);
    for (zelk_term a : open) zelk_assert_formula(fresh, a);
    for (zelk_term a : assumed) zelk_assert_formula(fresh, a);
    StopAfter stop{kPollBudget};
    zelk_set_termination_test(fresh, &StopAfter::callback, &stop);
    const zelk_result r = zelk_solve(fresh);
    zelk_destroy_env(fresh);
    return r;
  }

  // Every term true by evaluation in the model, and the model's value of
  // every Boolean constant the same as its evaluation (the value query
  // and the iterator answer from one store).
  void expect_model_satisfies(const std::vector<zelk_term>& terms, const std::string& at) {
    zelk_model m = zelk_get_model(e_.env);
    ASSERT_FALSE(ZELK_ERROR_MODEL(m)) << at << ": " << zelk_last_error_message(e_.env);
    for (zelk_term t : terms) {
      zelk_term v = zelk_model_eval(m, t);
      char* text = zelk_term_repr(t);
      EXPECT_FALSE(ZELK_ERROR_TERM(v)) << at << ": " << text << ": "
                                       << zelk_last_error_message(e_.env);
      if (!ZELK_ERROR_TERM(v)) {
        EXPECT_EQ(zelk_term_is_true(e_.env, v), 1) << at << ": " << text;
      }
      zelk_free(text);
      if (zelk_term_is_constant(e_.env, t)) {
        zelk_term w = zelk_get_model_value(e_.env, t);
        EXPECT_TRUE(!ZELK_ERROR_TERM(w) && zelk_term_is_true(e_.env, w) == 1) << at;
      }
    }
    zelk_destroy_model(m);
  }

  // Declared before the environment, so it outlives it.
  StopAfter stop_{kPollBudget};
  capi_test::OptionsEnv e_;
  bool interpolation_;

 public:
  // The checks that ran out of their budget of polls, by place.
  std::vector<std::string> undecided;
};

TEST(CapiAssumptionSequenceTest, TabledSequencesGiveModelsOfWhatIsOpen) {
  for (const SequenceCase& c : tabled_cases()) {
    SCOPED_TRACE(c.name);
    SequenceRunner runner(c.interpolation);
    int sat = 0;
    int unsat = 0;
    runner.run(c, c.name, &sat, &unsat);
    EXPECT_TRUE(runner.undecided.empty()) << runner.undecided.front();
  }
}

TEST(CapiAssumptionSequenceTest, SeededSequencesAgreeWithFreshEnvironments) {
  int sat = 0;
  int unsat = 0;
  std::vector<std::string> undecided;
  for (unsigned seed = 1; seed <= 150; ++seed) {
    SequenceGenerator gen(seed);
    const SequenceCase c = gen.make(12);
    SequenceRunner runner;
    runner.run(c, "seed " + std::to_string(seed), &sat, &unsat);
    if (HasFatalFailure()) return;
    undecided.insert(undecided.end(), runner.undecided.begin(), runner.undecided.end());
  }
  // Every check ends within its budget, under every compiler and allocator:
  // the sequences do not depend on the order in which a compiler evaluates
  // operands, and the search does not depend on addresses.
  EXPECT_TRUE(undecided.empty()) << ::testing::PrintToString(undecided);
  // Both answers occur, so neither side of the comparison goes untested.
  EXPECT_GT(sat, 100);
  EXPECT_GT(unsat, 20);
}

}  // namespace
