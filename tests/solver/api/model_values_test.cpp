// Models that the differential runs against another solver found wrong,
// each checked by the model's own evaluation of every assertion and by
// putting the model's values into the query, which must fold to true:
// - an addition eliminated by top-level propagation whose rounding mode
//   nothing else constrains (its class took an abstract value, so the
//   addition folded to nothing and took a default of its own);
// - constant arrays of a variable's value, alone in a class or selected by
//   an if-then-else (the class took a default array instead);
// - an application that meets another only once a read has its value (it
//   took a truth of its own first, against the other's).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "capi_fixture.hpp"
#include "capi_test_support.hpp"
#include "lintova.h"

namespace {

TEST(ModelValues, ModelsFoundWrongSatisfyTheirQueries) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> options;
    const char* script;
  };
  const char* array8 = "(Array (_ BitVec 8) (_ BitVec 8))";
  const std::string const8 = std::string("(as const ") + array8 + ")";
  const std::string arrays =
      std::string("(declare-fun A () ") + array8 + ")(declare-fun B () " + array8 + ")";
  const std::string bytes =
      "(declare-fun x0 () (_ BitVec 8))(declare-fun x1 () (_ BitVec 8))"
      "(declare-fun x2 () (_ BitVec 8))(declare-fun x3 () (_ BitVec 8))";
  const std::string fp_addition =
      "(declare-fun x () (_ FloatingPoint 3 8))(declare-fun f0 () (_ FloatingPoint 3 8))"
      "(declare-fun rm0 () RoundingMode)"
      "(assert (= (fp.add rm0 x (fp #b0 #b001 #b0000000)) f0))(assert (fp.isZero x))";
  const std::string const_of_variable =
      bytes + arrays + "(assert (= B (" + const8 + " x3)))";
  const std::string selected_const =
      bytes + arrays + "(declare-fun c () Bool)(assert (= (ite c (" + const8 + " x3) B) (" +
      const8 + " x3)))";
  const std::string waiting_read =
      bytes + arrays +
      "(declare-fun y0 () (_ BitVec 4))(declare-fun y1 () (_ BitVec 4))"
      "(declare-fun f ((_ BitVec 8)) (_ BitVec 8))(declare-fun q ((_ BitVec 8)) Bool)"
      "(declare-fun C () (Array (_ BitVec 4) (_ BitVec 1)))"
      "(assert (= (select A ((_ rotate_left 9) x1)) (select B (_ bv3 8))))"
      "(assert (or (q (bvurem x2 x1)) (not (or (bvsgt x3 (select A (ite (q (select B (_ bv6 8))) "
      "x1 (_ bv0 8)))) (bvsle (bvashr y0 y1) y0)))))"
      "(assert (=> (bvsle ((_ extract 3 0) (select B x0)) ((_ extract 4 1) x3)) (and (xor (= "
      "(select C y1) #b1) (= A B)) (bvsle x3 (select A ((_ sign_extend 4) y0))))))"
      "(assert (= (ite (bvsgt (f (bvsub x0 (_ bv0 8))) (bvneg (select A x1))) (" +
      const8 + " x3) B) (" + const8 + " x3)))";
  const std::pair<const char*, const char*> no_propagation{"preprocessor.toplevel_propagation",
                                                           "false"};
  const Case cases[] = {
      {"rounding mode of an eliminated addition", {}, fp_addition.c_str()},
      {"constant array of a variable", {no_propagation}, const_of_variable.c_str()},
      {"constant array of a variable, propagated", {}, const_of_variable.c_str()},
      {"selected constant array", {}, selected_const.c_str()},
      {"selected constant array, no propagation", {no_propagation}, selected_const.c_str()},
      {"application meeting a read", {}, waiting_read.c_str()},
      {"application meeting a read, no propagation", {no_propagation}, waiting_read.c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    capi_test::OptionsEnv e(c.options);
    const zelk_term f = zelk_from_smtlib2(e.env, c.script);
    ASSERT_FALSE(ZELK_ERROR_TERM(f)) << zelk_last_error_message(e.env);
    ASSERT_EQ(zelk_assert_formula(e.env, f), 0) << zelk_last_error_message(e.env);
    ASSERT_EQ(zelk_solve(e.env), ZELK_SAT) << zelk_last_error_message(e.env);
    capi_test::expect_model_satisfies_assertions(e.env);
    zelk_model m = zelk_get_model(e.env);
    ASSERT_FALSE(ZELK_ERROR_MODEL(m)) << zelk_last_error_message(e.env);
    const zelk_term folded = capi_test::model_values_put_in(e.env, m, f);
    EXPECT_TRUE(!ZELK_ERROR_TERM(folded) && zelk_term_is_true(e.env, folded))
        << (ZELK_ERROR_TERM(folded) ? zelk_last_error_message(e.env) : term_text(folded));
    zelk_destroy_model(m);
  }
}

// A division by zero the options leave unspecified stands for the number its
// class holds, also where the query names it literally: compared with a
// number, it is that number that is compared, not the term.
TEST(ModelValues, DivisionByZeroStandsForItsNumber) {
  struct Case {
    const char* formula;
    bool value;
  };
  const Case cases[] = {
      {"(< (/ 1.0 0.0) 2.0)", false},         {"(> (/ 1.0 0.0) 2.0)", true},
      {"(= (/ 1.0 0.0) 3.0)", true},          {"(= (+ (/ 1.0 0.0) 1.0) 5.0)", false},
      {"(distinct (/ 1.0 0.0) y)", false},    {"(<= (/ x 0.0) 2.0)", false},
  };
  capi_test::OptionsEnv e({});
  const char* decls = "(declare-fun y () Real)(declare-fun x () Real)";
  const std::string script = std::string(decls) +
                             "(assert (= (/ 1.0 0.0) y))(assert (= y 3.0))"
                             "(assert (= (/ x 0.0) 3.0))(assert (= x 1.0))";
  const zelk_term f = zelk_from_smtlib2(e.env, script.c_str());
  ASSERT_FALSE(ZELK_ERROR_TERM(f)) << zelk_last_error_message(e.env);
  ASSERT_EQ(zelk_assert_formula(e.env, f), 0) << zelk_last_error_message(e.env);
  ASSERT_EQ(zelk_solve(e.env), ZELK_SAT) << zelk_last_error_message(e.env);
  zelk_model m = zelk_get_model(e.env);
  ASSERT_FALSE(ZELK_ERROR_MODEL(m)) << zelk_last_error_message(e.env);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.formula);
    const zelk_term t =
        zelk_from_smtlib2(e.env, (std::string(decls) + "(assert " + c.formula + ")").c_str());
    ASSERT_FALSE(ZELK_ERROR_TERM(t)) << zelk_last_error_message(e.env);
    const zelk_term v = zelk_model_eval(m, t);
    ASSERT_FALSE(ZELK_ERROR_TERM(v)) << zelk_last_error_message(e.env);
    EXPECT_EQ(zelk_term_is_true(e.env, v) != 0, c.value);
    EXPECT_EQ(zelk_term_is_false(e.env, v) != 0, !c.value);
  }
  zelk_destroy_model(m);
}

}  // namespace
