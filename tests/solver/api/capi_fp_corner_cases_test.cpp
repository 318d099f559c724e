// Floating-point scripts whose answer hangs on a corner of the encoding:
// results far below the normal range of formats whose significand is wide
// beside the exponent (SMT-LIB's (2,3), (3,5), (3,8)), conversions from and
// to bit-vectors, rounding-mode variables the model has to value, and the
// results the standard leaves unspecified. Each script is decided in every
// floating-point engine, with and without top-level propagation and the
// floating-point/bit-vector combination: an answer must be the right one
// (an engine may refuse what it cannot decide, never answer it wrongly), and
// a model must make every assertion true when the assertion is evaluated by
// the test itself from the model's values of the symbols it reads.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "lintova.h"
#include "solver/api/capi_internal.hpp"
#include "solver/api/environment.hpp"
#include "solver/terms/term_manager.hpp"

namespace capi_fp_corner_cases {

using zelk::SymbolTag;
using zelk::Term_;
using zelk::TermManager;
using Options = std::vector<std::pair<const char*, const char*>>;

struct Script {
  const char* what;
  const char* text;  // without set-logic and check-sat
  zelk_result expected;
  Options options = {};  // besides the engine's
  bool mixed = false;  // reaches across bit-vectors and floating point
};

const std::vector<Script> kScripts = {
    {"a positive subnormal of (3,8) narrowed toward negative is +0",
     "(declare-fun f1 () (_ FloatingPoint 3 8))(assert (fp.isSubnormal f1))"
     "(assert (fp.isPositive f1))(assert (not (fp.isZero ((_ to_fp 2 3) RTN f1))))",
     ZELK_UNSAT},
    {"a subnormal of (3,8) below 1/4 narrowed toward zero is +0",
     "(declare-fun f1 () (_ FloatingPoint 3 8))(assert (fp.isSubnormal f1))"
     "(assert (fp.isPositive f1))(assert (fp.lt f1 (fp #b0 #b001 #b0000000)))"
     "(assert (not (fp.isZero ((_ to_fp 2 3) RTZ f1))))",
     ZELK_UNSAT},
    {"the difference of two subnormals is finite",
     "(declare-fun f3 () (_ FloatingPoint 3 8))(declare-fun f4 () (_ FloatingPoint 3 8))"
     "(assert (fp.isSubnormal f3))(assert (fp.isSubnormal f4))"
     "(assert (fp.isInfinite (fp.sub RNE f3 f4)))",
     ZELK_UNSAT},
    {"the difference of two subnormals one unit apart is the smallest subnormal",
     "(declare-fun f3 () (_ FloatingPoint 3 8))(declare-fun f4 () (_ FloatingPoint 3 8))"
     "(assert (= f3 (fp #b0 #b000 #b0000010)))(assert (= f4 (fp #b0 #b000 #b0000001)))"
     "(assert (not (= (fp.sub RNE f3 f4) f4)))",
     ZELK_UNSAT},
    {"a product of subnormals is no infinity",
     "(declare-fun a () (_ FloatingPoint 3 8))(declare-fun b () (_ FloatingPoint 3 8))"
     "(declare-fun r () RoundingMode)(assert (fp.isSubnormal a))(assert (fp.isSubnormal b))"
     "(assert (fp.isInfinite (fp.mul r a b)))",
     ZELK_UNSAT},
    {"a negative value below one rounds toward positive to -0 with a wide exponent",
     "(declare-fun y () (_ FloatingPoint 3 3))(assert (= y (fp #b1 #b001 #b00)))"
     "(assert (not (= (fp.roundToIntegral RTP y) (_ -zero 3 3))))",
     ZELK_UNSAT},
    {"255 converted unsigned to (5,3) is 256",
     "(declare-fun w () (_ BitVec 8))(assert (= w #xff))"
     "(assert (not (= ((_ to_fp_unsigned 5 3) RNE w) (fp #b0 #b10111 #b00))))",
     ZELK_UNSAT, {}, true},
    {"a non-zero word converted unsigned is no smaller than the smallest subnormal",
     "(declare-fun w () (_ BitVec 8))(declare-fun z () (_ FloatingPoint 5 3))"
     "(assert (= z ((_ to_fp_unsigned 5 3) RNE w)))(assert (not (= w #x00)))"
     "(assert (fp.lt z (fp #b0 #b00000 #b01)))",
     ZELK_UNSAT, {}, true},
    {"249 rounded up into (3,5) overflows to infinity",
     "(declare-fun w () (_ BitVec 8))(assert (= w #xf9))"
     "(assert (not (fp.isInfinite ((_ to_fp_unsigned 3 5) RTP w))))",
     ZELK_UNSAT, {}, true},
    {"a sum under a rounding-mode variable with a zero operand",
     "(declare-fun x () (_ FloatingPoint 3 8))(declare-fun f0 () (_ FloatingPoint 3 8))"
     "(declare-fun rm0 () RoundingMode)"
     "(assert (= (fp.add rm0 x (fp #b0 #b001 #b0000000)) f0))(assert (fp.isZero x))",
     ZELK_SAT},
    {"two rounding-mode variables the model gives different modes",
     "(declare-fun x () Float16)(declare-fun r0 () RoundingMode)(declare-fun r1 () RoundingMode)"
     "(assert (=> (= r1 r0) (= ((_ to_fp 5 11) r1 ((_ to_fp 3 5) RTP x)) x)))"
     "(assert (= r0 roundTowardNegative))",
     ZELK_SAT},
    {"a word-valued function of floating-point arguments",
     "(declare-fun x () (_ FloatingPoint 3 5))(declare-fun y () (_ FloatingPoint 3 5))"
     "(declare-fun g ((_ FloatingPoint 3 5)) (_ BitVec 4))(assert (= (g x) #x1))"
     "(assert (= (g y) #x2))(assert (fp.eq x y))",
     ZELK_SAT, {}, true},
    {"a word-valued function of a floating-point argument, used twice",
     "(declare-fun x () (_ FloatingPoint 3 5))(declare-fun y () (_ FloatingPoint 3 5))"
     "(declare-fun g ((_ FloatingPoint 3 5)) (_ BitVec 4))(assert (= (g x) #x1))"
     "(assert (= (g y) #x2))(assert (= x y))",
     ZELK_UNSAT, {}, true},
    {"NaN converted to an unsigned word may be any word",
     "(declare-fun x () (_ FloatingPoint 3 5))(declare-fun r () RoundingMode)"
     "(assert (fp.isNaN x))(assert (= ((_ fp.to_ubv 4) r x) #x3))",
     ZELK_SAT, {{"theory.fp.to_bv_overflow_mode", "1"}}, true},
    {"an unspecified conversion is still a function of its operands",
     "(declare-fun x () (_ FloatingPoint 3 5))(declare-fun y () (_ FloatingPoint 3 5))"
     "(assert (fp.isInfinite x))(assert (= x y))"
     "(assert (not (= ((_ fp.to_sbv 4) RNE x) ((_ fp.to_sbv 4) RNE y))))",
     ZELK_UNSAT, {{"theory.fp.to_bv_overflow_mode", "1"}}, true},
    {"an in-range conversion keeps its value when the unspecified ones are free",
     "(declare-fun x () (_ FloatingPoint 3 5))(assert (= x (fp #b0 #b100 #b0100)))"
     "(assert (not (= ((_ fp.to_sbv 4) RTZ x) #x2)))",
     ZELK_UNSAT, {{"theory.fp.to_bv_overflow_mode", "1"}}, true},
    {"the largest finite value of (3,5) rounds up to an integer in range",
     "(declare-fun x () (_ FloatingPoint 3 5))(declare-fun w () (_ BitVec 8))"
     "(assert (= x (fp #b0 #b110 #b1111)))(assert (= w ((_ fp.to_ubv 8) RTP x)))"
     "(assert (not (= w #x10)))",
     ZELK_UNSAT, {{"theory.fp.to_bv_overflow_mode", "1"}}, true},
    {"a negative value below one converts toward positive to the word 0",
     "(declare-fun x () (_ FloatingPoint 2 3))(assert (= x (fp #b1 #b00 #b01)))"
     "(assert (not (= ((_ fp.to_ubv 8) RTP x) #x00)))",
     ZELK_UNSAT, {{"theory.fp.to_bv_overflow_mode", "1"}}, true},
    {"a conversion out of range takes the circuit's word in the model too",
     "(declare-fun x0 () (_ FloatingPoint 3 5))(declare-fun r0 () RoundingMode)"
     "(declare-fun w () (_ BitVec 8))"
     "(assert (not (and (= x0 ((_ to_fp 3 5) ((_ fp.to_ubv 8) r0 (fp #b1 #b100 #b1111))))"
     "                  (= #x9a ((_ fp.to_sbv 8) RNE ((_ to_fp 3 5) w))))))",
     ZELK_SAT, {}, true},
    {"an if-then-else over a comparison of an unspecified conversion",
     "(declare-fun x () (_ FloatingPoint 2 3))(declare-fun r () RoundingMode)"
     "(assert (fp.isNaN (ite (bvsle ((_ fp.to_sbv 8) r x) #xfc) x (fp #b0 #b00 #b01))))"
     "(assert (not (fp.isNaN x)))",
     ZELK_UNSAT, {{"theory.fp.to_bv_overflow_mode", "1"}}, true},
    {"a real rounded toward negative under a variable fixed to RTN lies below a value",
     "(declare-fun r0 () RoundingMode)(declare-fun f5 () (_ FloatingPoint 5 11))"
     "(assert (= r0 RTN))(assert (fp.gt f5 ((_ to_fp 5 11) r0 4.969)))",
     ZELK_SAT},
    {"a tiny real rounded toward positive under a variable, behind an if-then-else, is no zero",
     "(declare-fun r0 () RoundingMode)(declare-fun x () (_ FloatingPoint 3 8))"
     "(declare-fun p () Bool)(assert (= r0 RTP))"
     "(assert (fp.isZero (ite p ((_ to_fp 3 8) r0 0.000004) x)))(assert (not (fp.isZero x)))",
     ZELK_UNSAT},
    {"a tiny real rounded toward zero under a variable, behind an if-then-else, is zero",
     "(declare-fun r0 () RoundingMode)(declare-fun x () (_ FloatingPoint 3 8))"
     "(declare-fun p () Bool)(assert (= r0 RTZ))"
     "(assert (fp.isZero (ite p ((_ to_fp 3 8) r0 0.000004) x)))(assert (not (fp.isZero x)))",
     ZELK_SAT},
    {"a rounding-mode variable keeps the mode asserted for it",
     "(declare-fun x0 () (_ FloatingPoint 3 8))(declare-fun x1 () (_ FloatingPoint 3 8))"
     "(declare-fun x2 () (_ FloatingPoint 3 8))(declare-fun r0 () RoundingMode)"
     "(assert (= r0 RTP))"
     "(assert (or (and (= r0 RTP) (fp.leq (fp.sub r0 (fp #b1 #b110 #b1111111)"
     "  (ite (fp.isInfinite x2) x2 x0)) x0)) (fp.isSubnormal (fp.mul r0 (ite (fp.isZero x1) x1"
     "  (fp #b0 #b111 #b0111111)) (fp #b1 #b001 #b0110000)))))"
     "(assert (xor (fp.geq (fp.add RNE (fp.neg x2) (fp #b1 #b011 #b0000000)) (fp.add r0 x1 x1))"
     "  (or (= r0 RTZ) (fp.isZero (fp.mul RTP (fp.mul RNE (fp #b1 #b010 #b0001001) x2) x1)))))",
     ZELK_SAT},
    // Scripts of the differential run's interval mix (seeds 26, 160, 224,
    // 327, 351), each answered sat by both peers with a model that the
    // ground evaluation holds true.
    {"seeded interval script 26: a sum under a variable fixed to RTN",
     "(declare-fun x0 () (_ FloatingPoint 3 8))(declare-fun x1 () (_ FloatingPoint 3 8))"
     "(declare-fun x2 () (_ FloatingPoint 3 8))(declare-fun r0 () RoundingMode)"
     "(assert (= r0 RTN))(assert (fp.lt (ite (fp.isNaN x0) x0 (fp.add r0 x2 x1))"
     "  (ite (fp.geq ((_ to_fp 3 8) RNE 8878000.0) x0)"
     "       (ite (= r0 roundTowardZero) (fp #b0 #b110 #b0110010) x0) (fp.neg x2))))",
     ZELK_SAT},
    {"seeded interval script 160: a negative overflow rounded toward negative",
     "(declare-fun x1 () (_ FloatingPoint 3 8))(declare-fun r0 () RoundingMode)"
     "(declare-fun r1 () RoundingMode)(assert (= r0 roundTowardNegative))"
     "(assert (and (= r1 RTZ) (and (fp.leq ((_ to_fp 3 8) r0 (- 6443000.0)) x1)"
     "  (= r1 roundTowardZero))))",
     ZELK_SAT},
    {"seeded interval script 224: a product in (2,3) under a variable fixed to RTN",
     "(declare-fun r0 () RoundingMode)"
     "(assert (not (fp.isNormal (fp.mul r0 (fp.sub r0 (fp #b1 #b10 #b11)"
     "  ((_ to_fp 2 3) r0 0.003448)) (fp #b0 #b10 #b01)))))(assert (= r0 RTN))",
     ZELK_SAT},
    {"seeded interval script 327: an overflow under a variable fixed to RTP",
     "(declare-fun x0 () (_ FloatingPoint 5 11))(declare-fun x1 () (_ FloatingPoint 5 11))"
     "(declare-fun r0 () RoundingMode)"
     "(assert (not (fp.gt (ite (fp.isNormal (fp.sub r0 ((_ to_fp 5 11) r0 97580.0)"
     "  ((_ to_fp 5 11) roundNearestTiesToEven (- 0.000711)))) x0"
     "  ((_ to_fp 5 11) roundTowardPositive 758.2)) x1)))"
     "(assert (= r0 roundTowardPositive))",
     ZELK_SAT},
    {"seeded interval script 351: conversions under a variable fixed to RTP",
     "(declare-fun x0 () (_ FloatingPoint 3 8))(declare-fun x2 () (_ FloatingPoint 3 8))"
     "(declare-fun r0 () RoundingMode)(assert (fp.isNaN ((_ to_fp 3 8) RTZ x2)))"
     "(assert (= r0 roundTowardPositive))"
     "(assert (and (fp.leq (ite (fp.isInfinite ((_ to_fp 3 8) r0 (fp #b0 #b00 #b11)))"
     "  (fp.neg x0) (fp #b1 #b110 #b1111111)) ((_ to_fp 3 8) roundTowardNegative"
     "  (fp.add roundTowardZero (fp #b1 #b010 #b0000) ((_ to_fp 3 5) r0 167000.0))))"
     "  (fp.isSubnormal x0)))",
     ZELK_SAT},
    {"an if-then-else over an unspecified conversion may take either side",
     "(declare-fun x () (_ FloatingPoint 2 3))(declare-fun r () RoundingMode)"
     "(assert (fp.isNaN (ite (bvsle ((_ fp.to_sbv 8) r x) #xfc) x (fp #b0 #b00 #b01))))",
     ZELK_SAT, {{"theory.fp.to_bv_overflow_mode", "1"}}, true},
    // Top-level propagation takes x1 as the conversion of a NaN constant, so
    // no engine ever sees that conversion: the model chooses its word, and
    // x1 must be that word converted back, not a value of its own.
    {"a variable defined by an unspecified conversion of a constant",
     "(declare-fun x1 () (_ FloatingPoint 3 5))(declare-fun y2 () (_ FloatingPoint 2 3))"
     "(declare-fun r0 () RoundingMode)(assert (bvsle ((_ fp.to_sbv 4) r0 y2) #x0))"
     "(assert (= ((_ to_fp 3 5) r0 ((_ fp.to_sbv 4) RTN (fp #b1 #b111 #b0101))) x1))",
     ZELK_SAT, {{"theory.fp.to_bv_overflow_mode", "1"}, {"theory.fp.minmax_zero_mode", "4"}}, true},
    {"a variable defined by a quotient over the unspecified minimum of two zeros",
     "(declare-fun x1 () (_ FloatingPoint 3 5))"
     "(assert (= x1 (fp.div RNE (fp #b0 #b011 #b0000) (fp.min (_ +zero 3 5) (_ -zero 3 5)))))",
     ZELK_SAT, {{"theory.fp.minmax_zero_mode", "4"}}},
    {"a variable defined by a quotient over the unspecified maximum of two zero variables",
     "(declare-fun x1 () (_ FloatingPoint 3 5))(declare-fun y () (_ FloatingPoint 3 5))"
     "(declare-fun z () (_ FloatingPoint 3 5))(assert (fp.isZero y))(assert (fp.isZero z))"
     "(assert (not (= y z)))"
     "(assert (= x1 (fp.div RNE (fp #b0 #b011 #b0000) (fp.max y z))))",
     ZELK_SAT, {{"theory.fp.minmax_zero_mode", "4"}}},
    // By default fp.min and fp.max of opposite zeros are +0; SMT-LIB leaves
    // the zero open, which mode 4 gives.
    {"the maximum of +0 and a zero is +0 by default",
     "(declare-fun q () (_ FloatingPoint 3 5))(assert (fp.isZero q))"
     "(assert (fp.isNegative (fp.max (_ +zero 3 5) q)))",
     ZELK_UNSAT},
    {"the maximum of +0 and a zero may be -0 as SMT-LIB reads it",
     "(declare-fun q () (_ FloatingPoint 3 5))(assert (fp.isZero q))"
     "(assert (fp.isNegative (fp.max (_ +zero 3 5) q)))",
     ZELK_SAT, {{"theory.fp.minmax_zero_mode", "4"}}},
    {"the minimum of +0 and a zero is +0 by default",
     "(declare-fun q () (_ FloatingPoint 3 5))(assert (fp.isZero q))"
     "(assert (fp.isNegative (fp.min (_ +zero 3 5) q)))",
     ZELK_UNSAT},
    {"the minimum of -0 and a zero is -0 in mode 0",
     "(declare-fun q () (_ FloatingPoint 3 5))(assert (fp.isZero q))"
     "(assert (fp.isPositive (fp.min (_ -zero 3 5) q)))",
     ZELK_UNSAT, {{"theory.fp.minmax_zero_mode", "0"}}},
    {"the unspecified minimum of two zeros is a zero",
     "(declare-fun y () (_ FloatingPoint 3 5))(declare-fun z () (_ FloatingPoint 3 5))"
     "(assert (fp.isZero y))(assert (fp.isZero z))(assert (not (= y z)))"
     "(assert (not (fp.isZero (fp.min y z))))",
     ZELK_UNSAT, {{"theory.fp.minmax_zero_mode", "4"}}},
};

struct Engine {
  const char* name;
  Options options;
  bool may_refuse;    // the interval solver refuses what it cannot narrow
  bool combination;  // bit-vector/floating-point atoms may be decided
};

const std::vector<Engine> kEngines = {
    {"eager", {}, false, true},
    {"eager, no propagation", {{"preprocessor.toplevel_propagation", "false"}}, false, true},
    {"eager alone", {{"theory.fp.bv_combination_enabled", "false"}}, false, false},
    {"lazy", {{"theory.fp.mode", "0"}, {"theory.fp.bv_combination_enabled", "false"}}, false, false},
    {"lazy, no propagation",
     {{"theory.fp.mode", "0"},
      {"theory.fp.bv_combination_enabled", "false"},
      {"preprocessor.toplevel_propagation", "false"}},
     false, false},
    {"interval", {{"theory.fp.mode", "2"}}, true, true},
    {"interval, no propagation",
     {{"theory.fp.mode", "2"}, {"preprocessor.toplevel_propagation", "false"}}, true, true},
};

// Evaluates assertions from the values the model gives the symbols they
// read: every operator over values folds in the term manager, except the
// applications of declared functions and the conversions the standard
// leaves open, which take the model's value of the application and must
// give equal results for equal arguments.
class ModelCheck {
 public:
  ModelCheck(zelk_env env, zelk_model model)
      : model_(model),
        tm_(*zelk::capi::env_record(env)->environment->get_term_manager()) {}

  // Null when the assertion holds, else what went wrong.
  std::string check(const Term_* assertion) {
    const bool saved = tm_.simplification_enabled;
    tm_.simplification_enabled = true;
    const Term_* v = value(assertion);
    tm_.simplification_enabled = saved;
    if (!problem_.empty()) return problem_;
    return v == tm_.true_term ? "" : assertion->to_str() + " is " + v->to_str();
  }

 private:
  bool is_value(const Term_* t) const {
    const zelk::Symbol* s = t->get_symbol();
    return t == tm_.true_term || t == tm_.false_term || tm_.is_number(s, nullptr) ||
           tm_.is_fprounding_even(s) || tm_.is_fprounding_zero(s) ||
           tm_.is_fprounding_plus_inf(s) || tm_.is_fprounding_minus_inf(s);
  }
  const Term_* model_value(const Term_* t) {
    const zelk_term v = zelk_model_eval(model_, zelk_term{const_cast<Term_*>(t)});
    if (ZELK_ERROR_TERM(v) || !is_value(static_cast<const Term_*>(v.impl))) {
      problem_ = "no value for " + t->to_str();
      return t;
    }
    return static_cast<const Term_*>(v.impl);
  }
  const Term_* value(const Term_* t) {
    auto it = memo_.find(t);
    if (it != memo_.end()) return it->second;
    const Term_* v;
    if (is_value(t)) {
      v = t;
    } else if (t->get_arity() == 0) {
      v = model_value(t);
    } else {
      std::vector<const Term_*> args;
      for (size_t i = 0; i < t->get_arity(); ++i) args.push_back(value(t->get_child(i)));
      const SymbolTag::tag tag = tm_.get_tag(t->get_symbol());
      bool values = true;
      for (const Term_* a : args) values = values && is_value(a);
      // Values are hash-consed: equal exactly when they are the same term
      // (the term simplifier leaves two rounding modes undecided).
      v = tag == SymbolTag::EQ && values
              ? (args[0] == args[1] ? tm_.true_term : tm_.false_term)
              : tm_.make_term(t->get_symbol(), args);
      const bool min_max = tag == SymbolTag::FP_MIN || tag == SymbolTag::FP_MAX;
      const bool open = tm_.is_uninterpreted_function(t->get_symbol()) ||
                        tag == SymbolTag::FP_TO_SBV || tag == SymbolTag::FP_TO_UBV || min_max;
      if (!is_value(v) && open) {
        const Term_* at = model_value(t);
        // Folding leaves only two zeros of opposite signs open: the result
        // is one of them.
        if (min_max && values && at != args[0] && at != args[1]) {
          problem_ = t->to_str() + " is " + at->to_str() + ", neither of its zeros";
        }
        auto [seen, fresh] = applications_.insert({v, at});
        if (!fresh && seen->second != at) {
          problem_ = t->to_str() + " takes two values at one point: " + at->to_str() + " and " +
                     seen->second->to_str();
        }
        v = at;
      }
      if (!is_value(v) && problem_.empty()) problem_ = t->to_str() + " does not fold: " + v->to_str();
    }
    memo_[t] = v;
    return v;
  }

  zelk_model model_;
  TermManager& tm_;
  std::map<const Term_*, const Term_*> memo_;
  std::map<const Term_*, const Term_*> applications_;  // an application over values -> its value
  std::string problem_;
};

std::vector<const Term_*> conjuncts(TermManager& tm, const Term_* f) {
  std::vector<const Term_*> out, todo{f};
  while (!todo.empty()) {
    const Term_* t = todo.back();
    todo.pop_back();
    if (t->get_symbol() == tm.and_symbol) {
      for (size_t i = t->get_arity(); i-- > 0;) todo.push_back(t->get_child(i));
    } else {
      out.push_back(t);
    }
  }
  return out;
}

TEST(CapiFpCornerCases, EveryEngineAnswersRightOrRefuses) {
  for (const Script& s : kScripts) {
    for (const Engine& e : kEngines) {
      SCOPED_TRACE(std::string(s.what) + " [" + e.name + "]");
      zelk_config cfg = zelk_create_config();
      zelk_set_option(cfg, "model_generation", "true");
      for (auto [name, v] : e.options) ASSERT_EQ(zelk_set_option(cfg, name, v), 0) << name;
      for (auto [name, v] : s.options) ASSERT_EQ(zelk_set_option(cfg, name, v), 0) << name;
      zelk_env env = zelk_create_env(cfg);
      zelk_destroy_config(cfg);
      ASSERT_FALSE(ZELK_ERROR_ENV(env));
      const std::string text = std::string("(set-logic ALL)") + s.text + "(check-sat)";
      const zelk_term query = zelk_from_smtlib2(env, text.c_str());
      ASSERT_FALSE(ZELK_ERROR_TERM(query)) << zelk_last_error_message(env);
      const bool asserted = zelk_assert_formula(env, query) == 0;
      const zelk_result r = asserted ? zelk_solve(env) : ZELK_UNKNOWN;
      if (r == ZELK_UNKNOWN) {
        // Refusing is the interval solver's right, and that of an engine
        // without the combination facing a mixed script; nobody else's.
        EXPECT_TRUE(e.may_refuse || (s.mixed && !e.combination)) << zelk_last_error_message(env);
      } else {
        EXPECT_EQ(r, s.expected);
      }
      if (r == ZELK_SAT) {
        zelk_model m = zelk_get_model(env);
        ASSERT_FALSE(ZELK_ERROR_MODEL(m)) << zelk_last_error_message(env);
        TermManager& tm = *zelk::capi::env_record(env)->environment->get_term_manager();
        ModelCheck check(env, m);
        for (const Term_* a : conjuncts(tm, static_cast<const Term_*>(query.impl))) {
          EXPECT_EQ(check.check(a), "");
        }
        zelk_destroy_model(m);
      }
      zelk_destroy_env(env);
    }
  }
}

// Seeded scripts over the results the standard leaves open: conversions to
// words of NaN, of the infinities and of values beyond the word, and the
// minimum and maximum of zeros of opposite signs, of constants and of
// variables. Variables equal to such results (which top-level propagation
// substitutes away before any engine sees them) and words compared with
// them make the model choose the results itself or take the engines'
// choices; either way every sat model must pass the check from the values
// alone, and the engines must agree on the answer.
class OpenResultScript {
 public:
  explicit OpenResultScript(unsigned seed) : rng_(seed) {}

  std::string text() {
    std::string out =
        "(declare-fun x0 () (_ FloatingPoint 3 5))(declare-fun x1 () (_ FloatingPoint 3 5))"
        "(declare-fun w0 () (_ BitVec 4))(declare-fun w1 () (_ BitVec 4))"
        "(declare-fun r0 () RoundingMode)";
    for (int n = 2 + pick(3); n > 0; --n) out += "(assert " + atom() + ")";
    return out;
  }

 private:
  int pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
  std::string mode() {
    static const char* const kModes[] = {"RNE", "RTZ", "RTP", "RTN", "r0"};
    return kModes[pick(5)];
  }
  std::string constant() {
    static const char* const kEdges[] = {
        "(_ NaN 3 5)",          "(_ +oo 3 5)",          "(_ -oo 3 5)",
        "(_ +zero 3 5)",        "(_ -zero 3 5)",        "(fp #b0 #b110 #b1111)",
        "(fp #b1 #b110 #b1111)", "(fp #b1 #b111 #b0101)", "(fp #b0 #b100 #b0100)"};
    if (pick(3) == 0) {
      std::string bits = "(fp #b" + std::to_string(pick(2)) + " #b";
      for (int i = 0; i < 3; ++i) bits += static_cast<char>('0' + pick(2));
      bits += " #b";
      for (int i = 0; i < 4; ++i) bits += static_cast<char>('0' + pick(2));
      return bits + ")";
    }
    return kEdges[pick(9)];
  }
  std::string operand() { return pick(2) == 0 ? constant() : (pick(2) == 0 ? "x0" : "x1"); }
  std::string zero() {
    static const char* const kZeros[] = {"(_ +zero 3 5)", "(_ -zero 3 5)", "x0", "x1"};
    return kZeros[pick(4)];
  }
  std::string min_max(const std::string& a, const std::string& b) {
    return std::string(pick(2) == 0 ? "(fp.min " : "(fp.max ") + a + " " + b + ")";
  }
  std::string conversion(int width, const std::string& x) {
    return "((_ " + std::string(pick(2) == 0 ? "fp.to_sbv" : "fp.to_ubv") + " " +
           std::to_string(width) + ") " + mode() + " " + x + ")";
  }
  std::string var(const char* stem) { return stem + std::to_string(pick(2)); }
  std::string atom() {
    switch (pick(8)) {
      case 0: return "(= " + var("x") + " ((_ to_fp 3 5) " + mode() + " " + conversion(3, operand()) + "))";
      case 1: return "(= " + var("w") + " " + conversion(4, operand()) + ")";
      case 2: return "(bvsle " + conversion(4, operand()) + " " + conversion(4, operand()) + ")";
      case 3:
        return "(= " + var("x") + " (fp.div " + mode() + " (fp #b0 #b011 #b0000) " +
               min_max(zero(), zero()) + "))";
      case 4: return "(= " + var("x") + " " + min_max(zero(), zero()) + ")";
      case 5: return "(= " + var("w") + " " + conversion(4, min_max(operand(), zero())) + ")";
      case 6: {
        static const char* const kShapes[] = {"(fp.isZero x0)", "(fp.isZero x1)", "(fp.isNaN x0)",
                                              "(fp.isInfinite x1)", "(not (= x0 x1))",
                                              "(distinct w0 w1)"};
        return kShapes[pick(6)];
      }
      default: return "(fp.isNegative " + min_max(zero(), zero()) + ")";
    }
  }

  std::mt19937 rng_;
};

TEST(CapiFpCornerCases, OpenResultsOfConstantsAndVariablesHoldInTheirModels) {
  const Options open_modes[] = {
      {{"theory.fp.to_bv_overflow_mode", "1"}, {"theory.fp.minmax_zero_mode", "4"}},
      {},  // the circuit's words and +0 for the minimum of two zeros
  };
  // The engines without the floating-point/bit-vector combination refuse
  // these mixed scripts.
  const Engine engines[] = {kEngines[0], kEngines[1], kEngines[5]};
  int sat = 0;
  int unsat = 0;
  for (unsigned seed = 1; seed <= 150; ++seed) {
    const std::string text = "(set-logic ALL)" + OpenResultScript(seed).text() + "(check-sat)";
    for (const Options& modes : open_modes) {
      zelk_result agreed = ZELK_UNKNOWN;
      for (const Engine& e : engines) {
        SCOPED_TRACE("seed " + std::to_string(seed) + (modes.empty() ? " [defaults, " : " [open, ") +
                     e.name + "]: " + text);
        zelk_config cfg = zelk_create_config();
        zelk_set_option(cfg, "model_generation", "true");
        for (auto [name, v] : e.options) ASSERT_EQ(zelk_set_option(cfg, name, v), 0) << name;
        for (auto [name, v] : modes) ASSERT_EQ(zelk_set_option(cfg, name, v), 0) << name;
        zelk_env env = zelk_create_env(cfg);
        zelk_destroy_config(cfg);
        const zelk_term query = zelk_from_smtlib2(env, text.c_str());
        ASSERT_FALSE(ZELK_ERROR_TERM(query)) << zelk_last_error_message(env);
        ASSERT_EQ(zelk_assert_formula(env, query), 0) << zelk_last_error_message(env);
        const zelk_result r = zelk_solve(env);
        if (r == ZELK_UNKNOWN) {
          EXPECT_TRUE(e.may_refuse) << zelk_last_error_message(env);
          zelk_destroy_env(env);
          continue;
        }
        if (agreed == ZELK_UNKNOWN) agreed = r;
        EXPECT_EQ(r, agreed);
        if (r == ZELK_SAT) {
          ++sat;
          zelk_model m = zelk_get_model(env);
          ASSERT_FALSE(ZELK_ERROR_MODEL(m)) << zelk_last_error_message(env);
          TermManager& tm =
              *zelk::capi::env_record(env)->environment->get_term_manager();
          ModelCheck check(env, m);
          for (const Term_* a : conjuncts(tm, static_cast<const Term_*>(query.impl))) {
            EXPECT_EQ(check.check(a), "");
          }
          zelk_destroy_model(m);
        } else {
          ++unsat;
        }
        zelk_destroy_env(env);
      }
    }
  }
  // Both answers come often enough for the rows to test something.
  EXPECT_GT(sat, 300);
  EXPECT_GT(unsat, 100);
}

// Incremental sequences whose lower level must keep its meaning after a pop
// whatever the minimum and maximum of two zeros give: the level above
// shares a variable of the level below with the unspecified results'
// functions (mode 4), and the pop must not take the variable's encoding
// with it. An atom above whose circuit folds to a constant (a rounding
// variable over a constant operand) must not take the lower level's bits
// with it when it leaves. A term encoded above for the bit-vector side (no
// atom of its own, so no retraction takes it away) is encoded again after
// the pop: kept, its minimum's choice of operand stood over constants
// whose clauses the pop had taken. Every answer is checked, and every model
// against the assertions of the open levels.
TEST(CapiFpCornerCases, LevelsBelowAPopKeepTheirMeaningInEveryMinMaxMode) {
  struct Step {
    char kind;  // 'a' assert, '+' push, '-' pop, 'c' check
    const char* text;
    zelk_result expected;
  };
  const char* const decls =
      "(declare-fun x0 () (_ FloatingPoint 3 5))(declare-fun x1 () (_ FloatingPoint 3 5))"
      "(declare-fun x2 () (_ FloatingPoint 3 5))(declare-fun r2 () RoundingMode)";
  const char* const above =
      "(fp.isNormal (fp.max ((_ to_fp 3 5) r2 (- (/ 71 23))) x1))";
  // The sign bit of min(x0, -x0), read on the bit-vector side.
  const char* const sign_of_min = "(= ((_ extract 7 7) (fp.as_ieee_bv (fp.min x0 (fp.neg x0)))) #b1)";
  const std::string not_sign_of_min = std::string("(not ") + sign_of_min + ")";
  const struct {
    const char* what;
    std::vector<Step> steps;
    bool words = false;  // bit-vector atoms over floating point: the combination decides them
  } rows[] = {
      {"a check after the pop",
       {{'a', "(fp.eq x1 (fp #b0 #b001 #b0100))", ZELK_UNKNOWN}, {'+', "", ZELK_UNKNOWN},
        {'a', above, ZELK_UNKNOWN}, {'c', "", ZELK_SAT}, {'-', "", ZELK_UNKNOWN},
        {'c', "", ZELK_SAT}}},
      {"an assertion after the pop that the lower level contradicts",
       {{'a', "(fp.eq x1 (fp #b0 #b001 #b0100))", ZELK_UNKNOWN}, {'+', "", ZELK_UNKNOWN},
        {'a', above, ZELK_UNKNOWN}, {'c', "", ZELK_SAT}, {'-', "", ZELK_UNKNOWN},
        {'a', "(fp.isZero x1)", ZELK_UNKNOWN}, {'c', "", ZELK_UNSAT}}},
      {"checks on every level, the maximum of two variables above",
       {{'a', "(fp.eq x1 (fp #b0 #b001 #b0100))", ZELK_UNKNOWN}, {'c', "", ZELK_SAT},
        {'+', "", ZELK_UNKNOWN}, {'a', "(fp.isZero (fp.max x2 x1))", ZELK_UNKNOWN},
        {'c', "", ZELK_UNSAT}, {'-', "", ZELK_UNKNOWN}, {'a', "(fp.lt x1 x2)", ZELK_UNKNOWN},
        {'c', "", ZELK_SAT}, {'a', "(fp.lt x2 (fp #b0 #b001 #b0101))", ZELK_UNKNOWN},
        {'c', "", ZELK_UNSAT}}},
      {"an atom above that folds to true, then a check after the pop",
       {{'a',
         "(and (fp.lt (fp.abs (fp.roundToIntegral RTP x2)) (fp.mul RTZ x1 (fp.mul RTN x2 x1)))"
         " (fp.isNormal x0))",
         ZELK_UNKNOWN},
        {'+', "", ZELK_UNKNOWN},
        {'a', "(fp.isPositive (fp.sqrt r2 (fp.abs (fp #b0 #b011 #b0000))))", ZELK_UNKNOWN},
        {'c', "", ZELK_SAT}, {'-', "", ZELK_UNKNOWN}, {'c', "", ZELK_SAT},
        {'a', "(fp.isZero x0)", ZELK_UNKNOWN}, {'c', "", ZELK_UNSAT}}},
      {"nested levels popped one by one, then the lower level contradicted",
       {{'a', "(fp.eq x1 (fp #b1 #b100 #b1011))", ZELK_UNKNOWN}, {'+', "", ZELK_UNKNOWN},
        {'+', "", ZELK_UNKNOWN}, {'+', "", ZELK_UNKNOWN},
        {'a', "(fp.lt (fp.max x1 (_ +zero 3 5)) (_ +zero 3 5))", ZELK_UNKNOWN},
        {'c', "", ZELK_UNSAT}, {'-', "", ZELK_UNKNOWN}, {'c', "", ZELK_SAT},
        {'-', "", ZELK_UNKNOWN}, {'a', "(not (= x2 x0))", ZELK_UNKNOWN},
        {'a', "(fp.isZero (fp.min (_ -zero 3 5) x1))", ZELK_UNKNOWN}, {'c', "", ZELK_UNSAT}}},
      {"a term of a popped level read again by the bit-vector side",
       {{'a', "(fp.leq (fp #b0 #b010 #b0000) x0)", ZELK_UNKNOWN}, {'+', "", ZELK_UNKNOWN},
        {'a', sign_of_min, ZELK_UNKNOWN}, {'c', "", ZELK_SAT}, {'-', "", ZELK_UNKNOWN},
        {'+', "", ZELK_UNKNOWN}, {'a', not_sign_of_min.c_str(), ZELK_UNKNOWN},
        {'c', "", ZELK_UNSAT}},
       true},
  };
  for (int mode = 0; mode <= 4; ++mode) {
    const std::string mode_text = std::to_string(mode);
    for (const auto& row : rows) {
      for (const Engine& e : kEngines) {
        if (row.words && !e.combination) continue;
        SCOPED_TRACE(std::string(row.what) + " [mode " + mode_text + ", " + e.name + "]");
        zelk_config cfg = zelk_create_config();
        zelk_set_option(cfg, "model_generation", "true");
        ASSERT_EQ(zelk_set_option(cfg, "theory.fp.minmax_zero_mode", mode_text.c_str()), 0);
        for (auto [name, v] : e.options) ASSERT_EQ(zelk_set_option(cfg, name, v), 0) << name;
        zelk_env env = zelk_create_env(cfg);
        zelk_destroy_config(cfg);
        ASSERT_FALSE(ZELK_ERROR_ENV(env));
        ASSERT_FALSE(ZELK_ERROR_TERM(zelk_from_smtlib2(env, decls)));
        TermManager& tm =
            *zelk::capi::env_record(env)->environment->get_term_manager();
        std::vector<const Term_*> active;
        std::vector<size_t> starts;
        for (const Step& step : row.steps) {
          if (step.kind == 'a') {
            const zelk_term t = zelk_from_string(env, step.text);
            ASSERT_FALSE(ZELK_ERROR_TERM(t)) << zelk_last_error_message(env);
            ASSERT_EQ(zelk_assert_formula(env, t), 0) << zelk_last_error_message(env);
            active.push_back(static_cast<const Term_*>(t.impl));
          } else if (step.kind == '+') {
            ASSERT_EQ(zelk_push_backtrack_point(env), 0) << zelk_last_error_message(env);
            starts.push_back(active.size());
          } else if (step.kind == '-') {
            ASSERT_EQ(zelk_pop_backtrack_point(env), 0) << zelk_last_error_message(env);
            active.resize(starts.back());
            starts.pop_back();
          } else {
            const zelk_result r = zelk_solve(env);
            if (r == ZELK_UNKNOWN) {
              EXPECT_TRUE(e.may_refuse) << zelk_last_error_message(env);
              continue;
            }
            EXPECT_EQ(r, step.expected);
            if (r != ZELK_SAT) continue;
            zelk_model m = zelk_get_model(env);
            ASSERT_FALSE(ZELK_ERROR_MODEL(m)) << zelk_last_error_message(env);
            ModelCheck check(env, m);
            for (const Term_* f : active) {
              for (const Term_* a : conjuncts(tm, f)) EXPECT_EQ(check.check(a), "");
            }
            zelk_destroy_model(m);
          }
        }
        zelk_destroy_env(env);
      }
    }
  }
}

}  // namespace capi_fp_corner_cases
