// Models of checks under assumptions, through the C interface: every
// satisfiable answer's model makes every assertion and every assumption
// true, also when an assumed atom's terms occur in no assertion, across the
// theories and both bit-vector engines, and again in a check after a pop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capi_test_support.hpp"
#include "lintova.h"

namespace {

// A script whose assertions are named a..., whose assumptions (literals) are
// named s..., and whose formulas asserted only inside a backtrack point are
// named p....
// Those answered unsat have assumed atoms that only their encoding (term
// if-then-else, mod, bit-vector division, floating-point addition) makes
// contradictory.
struct AssumptionCase {
  // Goes into the failure text, followed by the options of the configuration that ran.
  const char* name;
  // The first letter of each :named label decides the role of its formula; a letter other than a
  // or s counts as p.
  const char* script;
  // One verdict for all three checks of a case, so p formulas must not change it: in uf_int_mixed,
  // (h x) <= 6 agrees with the value 4 that s0 and s1 force.
  zelk_result answer = ZELK_SAT;
};

// Each entry needs at least one s formula, or the test stops at it. The unsat entries rest on
// ranges: (mod x 3) lies in 0..2 and cannot be 5; an 8-bit value divided by 2 is at most 127,
// below #xff; an if-then-else over two terms <= 0 cannot be 5; and adding a positive t, rounded to
// nearest, cannot give a result below w. In array_alone, i = 2 would read the stored 5 instead of
// 8, so the model has to pick another index.
const AssumptionCase kAssumptionCases[] = {
    {"bool_alone",
     "(declare-fun q () Bool) (declare-fun r () Bool)"
     "(assert (! (or r (not r)) :named a0))"
     "(assert (! q :named s0)) (assert (! (not r) :named s1))"},
    {"bv_alone",
     "(declare-fun b () (_ BitVec 8))"
     "(assert (! (= b #x07) :named s0))"},
    {"bv_mixed",
     "(declare-fun b () (_ BitVec 8)) (declare-fun c () (_ BitVec 8))"
     "(declare-fun d () (_ BitVec 8))"
     "(assert (! (bvult c #x10) :named a0))"
     "(assert (! (= (bvadd b c) #x2a) :named s0))"
     "(assert (! (= d (bvmul b #x03)) :named s1))"
     "(assert (! (not (= c #x00)) :named s2))"
     "(assert (! (bvult #x01 c) :named p0))"},
    {"bv_substituted",
     "(declare-fun b () (_ BitVec 8)) (declare-fun c () (_ BitVec 8))"
     "(assert (! (= b c) :named a0))"
     "(assert (! (= c #x05) :named s0))"},
    {"int_alone",
     "(declare-fun x () Int) (declare-fun y () Int)"
     "(assert (! (= x 3) :named s0)) (assert (! (<= (+ x y) 1) :named s1))"
     "(assert (! (not (<= y (- 10))) :named s2))"},
    {"int_mixed",
     "(declare-fun x () Int) (declare-fun y () Int) (declare-fun z () Int)"
     "(assert (! (<= x y) :named a0)) (assert (! (= z (+ y 2)) :named s0))"
     "(assert (! (<= 5 x) :named s1)) (assert (! (<= y 9) :named p0))"},
    {"real_alone",
     "(declare-fun u () Real) (declare-fun v () Real)"
     "(assert (! (= (+ u v) 1.5) :named s0)) (assert (! (<= u (- 2.0)) :named s1))"},
    {"uf_alone",
     "(declare-sort U 0) (declare-fun f (U) U) (declare-fun e () U)"
     "(declare-fun g () U)"
     "(assert (! (= (f e) g) :named s0)) (assert (! (not (= e g)) :named s1))"},
    {"uf_int_mixed",
     "(declare-fun h (Int) Int) (declare-fun x () Int) (declare-fun y () Int)"
     "(assert (! (<= 0 (h x)) :named a0))"
     "(assert (! (= (h y) 4) :named s0)) (assert (! (= x y) :named s1))"
     "(assert (! (<= (h x) 6) :named p0))"},
    {"array_alone",
     "(declare-fun m () (Array Int Int)) (declare-fun i () Int)"
     "(assert (! (= (select m i) 8) :named s0))"
     "(assert (! (= (select (store m 2 5) i) 8) :named s1))"},
    {"array_bv_mixed",
     "(declare-fun m () (Array (_ BitVec 4) (_ BitVec 4)))"
     "(declare-fun k () (_ BitVec 4))"
     "(assert (! (= (select m #x1) #x3) :named a0))"
     "(assert (! (= (select m k) #x9) :named s0))"
     "(assert (! (bvult k #x4) :named s1))"},
    {"int_mod_alone",
     "(declare-fun x () Int) (declare-fun y () Int)"
     "(assert (! (= (mod x 3) 2) :named s0))"
     "(assert (! (= (div y 4) (- 2)) :named s1))"},
    {"ite_alone",
     "(declare-fun q () Bool) (declare-fun x () Int) (declare-fun y () Int)"
     "(assert (! (= (ite q x y) 5) :named s0)) (assert (! (<= x 0) :named s1))"},
    {"bv_div_alone",
     "(declare-fun b () (_ BitVec 8)) (declare-fun c () (_ BitVec 8))"
     "(assert (! (= (bvudiv b #x03) #x02) :named s0))"
     "(assert (! (= (bvurem c #x05) #x04) :named s1))"},
    {"fp_add_alone",
     "(declare-fun w () (_ FloatingPoint 5 11)) (declare-fun t () (_ FloatingPoint 5 11))"
     "(assert (! (fp.eq (fp.add RNE w t) (fp #b0 #b10001 #b0000000000)) :named s0))"
     "(assert (! (fp.lt (fp #b0 #b01111 #b0000000000) w) :named s1))"},
    {"fp_alone",
     "(declare-fun w () (_ FloatingPoint 5 11))"
     "(assert (! (fp.eq w (fp #b0 #b10000 #b1000000000)) :named s0))"},
    {"ite_unsat",
     "(declare-fun q () Bool) (declare-fun x () Int) (declare-fun y () Int)"
     "(assert (! (= (ite q x y) 5) :named s0)) (assert (! (<= x 0) :named s1))"
     "(assert (! (<= y 0) :named s2))",
     ZELK_UNSAT},
    {"mod_unsat", "(declare-fun x () Int) (assert (! (= (mod x 3) 5) :named s0))", ZELK_UNSAT},
    {"bv_div_unsat",
     "(declare-fun b () (_ BitVec 8)) (assert (! (= (bvudiv b #x02) #xff) :named s0))", ZELK_UNSAT},
    {"fp_add_unsat",
     "(declare-fun w () (_ FloatingPoint 5 11)) (declare-fun t () (_ FloatingPoint 5 11))"
     "(assert (! (fp.lt (fp.add RNE w t) w) :named s0))"
     "(assert (! (fp.lt (fp #b0 #b00000 #b0000000000) t) :named s1))",
     ZELK_UNSAT},
};

using AssumedOptions = std::vector<std::pair<const char*, const char*>>;

// The formulas of one script sorted by role, each list in the order the reader returned them.
struct ReadCase {
  std::vector<zelk_term> asserted, assumed, inner;
};

// Inherits the base constructors, so a list of option pairs builds the environment directly.
struct AssumptionEnv : capi_test::OptionsEnv {
  using OptionsEnv::OptionsEnv;

  // Parses the script in this environment and sorts its named formulas. The name strings and both
  // arrays are released here; the caller gets only the term handles.
  ReadCase read(const char* script) {
    ReadCase c;
    // Zero and null beforehand, so that the loop has nothing to visit if the call fails without
    // writing its outputs.
    size_t n = 0;
    char** names = nullptr;
    zelk_term* terms = nullptr;
    // EXPECT, because a fatal ASSERT cannot be used in a function that returns a value. After a
    // failed parse the caller's test for an empty assumed list ends the run.
    EXPECT_EQ(zelk_named_list_from_smtlib2(env, script, &n, &names, &terms), 0)
        << zelk_last_error_message(env);
    for (size_t i = 0; i < n; ++i) {
      std::vector<zelk_term>& into = names[i][0] == 'a'   ? c.asserted
                                     : names[i][0] == 's' ? c.assumed
                                                          : c.inner;
      into.push_back(terms[i]);
      zelk_free(names[i]);
    }
    zelk_free(names);
    zelk_free(terms);
    return c;
  }

  // Every term true under the model of the last check.
  void expect_model_satisfies(const std::vector<std::vector<zelk_term>*>& groups,
                              const std::string& where) {
    // Has to run right after a satisfiable check, before a pop or another solve changes the state
    // the model comes from.
    zelk_model m = zelk_get_model(env);
    // A fatal failure leaves only this function; the caller goes on to its next step.
    ASSERT_FALSE(ZELK_ERROR_MODEL(m)) << where << ": " << zelk_last_error_message(env);
    for (const std::vector<zelk_term>* g : groups) {
      for (zelk_term t : *g) {
        zelk_term v = zelk_model_eval(m, t);
        char* s = zelk_term_repr(t);
        // Non-fatal, so that the text and the model are still released and the remaining terms are
        // also tried.
        EXPECT_FALSE(ZELK_ERROR_TERM(v)) << where << ": " << s;
        if (!ZELK_ERROR_TERM(v)) {
          // Only 1 passes: a term that evaluates to false, or to something other than a truth
          // value, fails here.
          EXPECT_EQ(zelk_term_is_true(env, v), 1) << where << ": " << s;
        }
        zelk_free(s);
      }
    }
    zelk_destroy_model(m);
  }

  // The literals are handed over again at each check, since they are passed with the call and not
  // asserted.
  zelk_result solve_assuming(std::vector<zelk_term>& assumed) {
    return zelk_solve_with_assumptions(env, assumed.data(), assumed.size());
  }
};

TEST(CapiAssumptionModelTest, ModelsSatisfyAssertionsAndAssumptions) {
  // The empty list runs the defaults. Four configurations times 20 cases times three checks make
  // 240 solver calls.
  const AssumedOptions configurations[] = {
      {},
      {{"theory.bv.eager", "false"}},
      {{"preprocessor.toplevel_propagation", "false"}},
      {{"theory.fp.mode", "0"}, {"theory.fp.bv_combination_enabled", "false"}},
  };
  for (const AssumedOptions& options : configurations) {
    for (const AssumptionCase& k : kAssumptionCases) {
      std::string where = k.name;
      // Builds a label such as "bv_alone theory.bv.eager=false".
      for (auto [name, value] : options) where += std::string(" ") + name + "=" + value;
      // A new environment for each pair of case and configuration, so nothing learned in one can
      // influence another.
      AssumptionEnv e(options);
      ReadCase c = e.read(k.script);
      ASSERT_FALSE(c.assumed.empty()) << where;
      // Asserted before any push, so these formulas outlast the pop and hold in all three checks.
      for (zelk_term t : c.asserted) ASSERT_EQ(zelk_assert_formula(e.env, t), 0) << where;
      // A first check, one with the formulas of an inner level, and the
      // same check again after that level's pop.
      for (const char* step : {"first check", "inner check", "after pop"}) {
        const std::string at = where + ", " + step;
        // Tells the steps apart by the first letter of their label, so no other label may begin
        // with i.
        const bool inner = step[0] == 'i';
        if (inner) {
          // The push comes before the p formulas, so that the pop below takes them away again. A
          // case without p formulas still checks at an empty inner level.
          ASSERT_EQ(zelk_push_backtrack_point(e.env), 0);
          for (zelk_term t : c.inner) ASSERT_EQ(zelk_assert_formula(e.env, t), 0) << at;
        }
        ASSERT_EQ(e.solve_assuming(c.assumed), k.answer)
            << at << ": " << zelk_last_error_message(e.env);
        if (k.answer == ZELK_SAT) {
          std::vector<std::vector<zelk_term>*> groups{&c.asserted, &c.assumed};
          // Only while the level is open: after the pop the model is free to make a p formula
          // false.
          if (inner) groups.push_back(&c.inner);
          e.expect_model_satisfies(groups, at);
        }
        if (inner) {
          // Comes after the model has been read and destroyed.
          ASSERT_EQ(zelk_pop_backtrack_point(e.env), 0);
        }
      }
    }
  }
}

}  // namespace
