// Floating-point scripts read with the SMT-LIB reader and decided by both
// floating-point engines: the eager one (the default) and the lazy one with
// the combination off. Each script exercises one form of the syntax (sorts,
// literals, conversions, rounding constants and variables); an unsatisfiable
// script is one the form makes false when read wrongly, a satisfiable one
// must give a model that makes the query true. Names of the standard theory
// that the term language has no form for are refused by name.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "lintova.h"

namespace {

// The model of a satisfiable answer makes the query true.
void expect_model_holds(zelk_env env, zelk_term query) {
  zelk_model m = zelk_get_model(env);
  ASSERT_FALSE(ZELK_ERROR_MODEL(m)) << zelk_last_error_message(env);
  zelk_term v = zelk_model_eval(m, query);
  EXPECT_TRUE(!ZELK_ERROR_TERM(v) && zelk_term_is_true(env, v));
  zelk_destroy_model(m);
}

struct FpScript {
  const char* what;
  const char* text;  // declarations and assertions, without set-logic and check-sat
  zelk_result expected;
};

// One third rounds up to nearest and toward positive, down toward zero and
// negative: its 24-bit significand is followed by the bits 1010...
const std::vector<FpScript> kFpScripts = {
    {"negative real literal",
     "(declare-const x Float32)(assert (= x ((_ to_fp 8 24) RNE (- 1.5))))"
     "(assert (not (= x (fp #b1 #b01111111 #b10000000000000000000000))))",
     ZELK_UNSAT},
    {"rational literal rounds apart in two modes",
     "(declare-const x Float32)(declare-const y Float32)"
     "(assert (= x ((_ to_fp 8 24) RTZ (/ 1 3))))(assert (= y ((_ to_fp 8 24) RTP (/ 1 3))))"
     "(assert (= x y))",
     ZELK_UNSAT},
    {"rounding-mode variable over a real literal",
     "(declare-const r RoundingMode)(declare-const x Float32)"
     "(assert (= x ((_ to_fp 8 24) r (/ 1 3))))(assert (= x ((_ to_fp 8 24) RTZ (/ 1 3))))"
     "(assert (not (= r roundTowardZero)))(assert (not (= r roundTowardNegative)))",
     ZELK_UNSAT},
    {"rounding-mode variable may round up",
     "(declare-const r RoundingMode)(declare-const x Float32)"
     "(assert (= x ((_ to_fp 8 24) r (/ 1 3))))(assert (not (= r RTP)))"
     "(assert (fp.gt x ((_ to_fp 8 24) RTZ (/ 1 3))))",
     ZELK_SAT},
    {"NaN literal",
     "(declare-const x Float16)(assert (= x (_ NaN 5 11)))(assert (not (fp.isNaN x)))",
     ZELK_UNSAT},
    {"infinity literal",
     "(declare-const x Float16)(assert (fp.lt x (_ +oo 5 11)))(assert (fp.isInfinite x))"
     "(assert (fp.isPositive x))",
     ZELK_UNSAT},
    {"negative zero literal",
     "(declare-const x Float16)(assert (= x (_ -zero 5 11)))(assert (fp.isPositive x))",
     ZELK_UNSAT},
    {"zeros are equal under fp.eq",
     "(declare-const x Float16)(assert (fp.eq x (_ +zero 5 11)))(assert (fp.isNegative x))",
     ZELK_SAT},
    {"hexadecimal exponent in an fp literal",
     "(declare-const x Float32)(assert (= x (fp #b0 #x7f #b00000000000000000000000)))"
     "(assert (not (fp.eq x ((_ to_fp 8 24) roundNearestTiesToEven 1.0))))",
     ZELK_UNSAT},
    {"bit-vector literal read as IEEE bits",
     "(declare-const x Float64)(assert (= x ((_ to_fp 11 53) (_ bv4607182418800017408 64))))"
     "(assert (not (fp.eq x ((_ to_fp 11 53) RNE 1.0))))",
     ZELK_UNSAT},
    {"format conversion",
     "(declare-const x Float64)(declare-const y Float32)(assert (= x ((_ to_fp 11 53) RNE 1.5)))"
     "(assert (= y ((_ to_fp 8 24) RNE x)))(assert (not (fp.eq y ((_ to_fp 8 24) RNE 1.5))))",
     ZELK_UNSAT},
    {"unsigned and signed conversions of one word",
     "(declare-const x Float16)(declare-const y Float16)"
     "(assert (= x ((_ to_fp_unsigned 5 11) RNE #xff)))(assert (= y ((_ to_fp 5 11) RNE #xff)))"
     "(assert (or (not (fp.eq x ((_ to_fp 5 11) RNE 255.0)))"
     "            (not (fp.eq y ((_ to_fp 5 11) RNE (- 1.0))))))",
     ZELK_UNSAT},
    {"chained comparisons",
     "(declare-const x Float16)(declare-const y Float16)(declare-const z Float16)"
     "(assert (fp.gt x y z))(assert (fp.leq x z))",
     ZELK_UNSAT},
    {"chained equality and an order",
     "(declare-const x Float16)(declare-const y Float16)(declare-const z Float16)"
     "(assert (fp.eq x y z))(assert (fp.lt x (fp #b0 #b01111 #b0000000000)))",
     ZELK_SAT},
    {"largest format of the standard sorts",
     "(declare-const x Float128)(assert (fp.isSubnormal x))(assert (fp.isNegative x))",
     ZELK_SAT},
    {"indexed sort with a wide significand",
     "(declare-const x (_ FloatingPoint 2 6))(assert (fp.isNormal x))(assert (fp.isPositive x))",
     ZELK_SAT},
    // Exponents wider than a machine word: the circuits size their exponent
    // arithmetic by the format, and nothing computes on numbers of 2^e bits.
    {"wide exponent: doubling by addition and by multiplication",
     "(declare-const x (_ FloatingPoint 53 11))(assert (not (fp.isNaN x)))"
     "(assert (not (= (fp.add RNE x x) (fp.mul RNE x ((_ to_fp 53 11) RNE 2.0)))))",
     ZELK_UNSAT},
    {"wide exponent: half precision through it and back",
     "(declare-const y Float16)(assert (not (fp.isNaN y)))"
     "(assert (not (= y ((_ to_fp 5 11) RNE ((_ to_fp 53 11) RTZ y)))))",
     ZELK_UNSAT},
    {"wide exponent: a product of huge and tiny values",
     "(declare-const x (_ FloatingPoint 53 11))(declare-const y (_ FloatingPoint 53 11))"
     "(assert (fp.gt x ((_ to_fp 53 11) RNE 1000000.0)))"
     "(assert (fp.lt (fp.div RTZ y x) ((_ to_fp 53 11) RNE 0.0001)))"
     "(assert (fp.isNormal (fp.mul RNE x y)))"
     "(assert (fp.gt (fp.sqrt RNE (fp.mul RNE x y)) ((_ to_fp 53 11) RNE 1.0)))",
     ZELK_SAT},
    {"wide exponent: the root of a normal square",
     "(declare-const x (_ FloatingPoint 100 11))(assert (fp.isNormal (fp.mul RNE x x)))"
     "(assert (not (fp.eq (fp.sqrt RNE (fp.mul RNE x x)) (fp.abs x))))",
     ZELK_UNSAT},
    {"wide exponent: a tiny value rounded up to an integer",
     "(declare-const x (_ FloatingPoint 100 11))(assert (fp.isNormal x))"
     "(assert (fp.gt (fp.roundToIntegral RTP x) x))(assert (fp.lt x ((_ to_fp 100 11) RNE 0.25)))",
     ZELK_SAT},
    {"wide exponent: integers from 2^10 on",
     "(declare-const x (_ FloatingPoint 53 11))(assert (fp.geq x ((_ to_fp 53 11) RNE 1024.0)))"
     "(assert (not (= x (fp.roundToIntegral RTP x))))",
     ZELK_UNSAT},
    {"wide exponent: the sum's tiny operand decides the rounding",
     "(declare-const x (_ FloatingPoint 64 11))(declare-const y (_ FloatingPoint 64 11))"
     "(assert (fp.eq x ((_ to_fp 64 11) RNE 1.0)))(assert (fp.isSubnormal y))(assert (fp.isPositive y))"
     "(assert (fp.gt (fp.add RTP x y) x))(assert (fp.eq (fp.add RNE x y) x))",
     ZELK_SAT},
    {"defined function over floating point",
     "(define-fun f ((a Float16) (b Float16)) Float16 (fp.mul RNE a b))"
     "(declare-const x Float16)(assert (= (f x x) (fp #b0 #b10000 #b0000000000)))",
     ZELK_SAT},
    {"let over floating point",
     "(declare-const x Float16)"
     "(assert (let ((y (fp.add RNE x x))) (not (fp.eq y (fp.mul RNE x ((_ to_fp 5 11) RNE 2.0))))))"
     "(assert (not (fp.isNaN x)))",
     ZELK_UNSAT},
};

zelk_env fp_script_env(bool lazy) {
  zelk_config cfg = zelk_create_config();
  zelk_set_option(cfg, "model_generation", "true");
  if (lazy) {
    EXPECT_EQ(zelk_set_option(cfg, "theory.fp.mode", "0"), 0);
    EXPECT_EQ(zelk_set_option(cfg, "theory.fp.bv_combination_enabled", "false"), 0);
  }
  zelk_env env = zelk_create_env(cfg);
  zelk_destroy_config(cfg);
  return env;
}

std::string fp_script_text(const char* body) {
  return std::string("(set-logic QF_FP)") + body + "(check-sat)";
}

TEST(SmtLibFpScripts, BothEnginesAnswerAsTheSyntaxSays) {
  for (bool lazy : {false, true}) {
    for (const FpScript& s : kFpScripts) {
      SCOPED_TRACE(std::string(s.what) + (lazy ? " (lazy)" : " (eager)"));
      zelk_env env = fp_script_env(lazy);
      ASSERT_FALSE(ZELK_ERROR_ENV(env));
      zelk_term query = zelk_from_smtlib2(env, fp_script_text(s.text).c_str());
      ASSERT_FALSE(ZELK_ERROR_TERM(query)) << zelk_last_error_message(env);
      ASSERT_EQ(zelk_assert_formula(env, query), 0) << zelk_last_error_message(env);
      EXPECT_EQ(zelk_solve(env), s.expected) << zelk_last_error_message(env);
      if (s.expected == ZELK_SAT) {
        expect_model_holds(env, query);
      }
      zelk_destroy_env(env);
    }
  }
}

// A word converted to floating point beyond the format's largest exponent
// without any bit to round off (6 bits into (3,8), whose largest finite
// value is 15.9375): toward zero, and toward the infinity of the other sign,
// the result is that largest finite value, never the infinity. Every engine
// either decides these by that rule or refuses the conversion; none answers
// against it, whether or not top-level propagation runs first.
TEST(SmtLibFpScripts, WordsBeyondTheLargestExponentOverflowByTheMode) {
  const FpScript cases[] = {
      {"signed toward zero",
       "(declare-fun w () (_ BitVec 6))(assert (= (_ +oo 3 8) ((_ to_fp 3 8) RTZ w)))", ZELK_UNSAT},
      {"unsigned toward negative",
       "(declare-fun w () (_ BitVec 6))(assert (= (_ +oo 3 8) ((_ to_fp_unsigned 3 8) RTN w)))",
       ZELK_UNSAT},
      {"negative toward positive",
       "(declare-fun w () (_ BitVec 6))(assert (= (_ -oo 3 8) ((_ to_fp 3 8) RTP w)))", ZELK_UNSAT},
      {"mode variable that rounds toward zero or negative",
       "(declare-fun w () (_ BitVec 7))(declare-fun r () RoundingMode)"
       "(assert (= (_ +oo 3 8) ((_ to_fp_unsigned 3 8) r w)))(assert (or (= r RTZ) (= r RTN)))",
       ZELK_UNSAT},
      // RNA, the fifth mode, overflows like RNE: satisfiable under the
      // standard's five modes, which the solver must not answer unsat.
      {"mode variable that is neither nearest-even nor toward positive",
       "(declare-fun w () (_ BitVec 7))(declare-fun r () RoundingMode)"
       "(assert (= (_ +oo 3 8) ((_ to_fp_unsigned 3 8) r w)))(assert (not (= r RNE)))"
       "(assert (not (= r RTP)))",
       ZELK_UNKNOWN},
      {"largest finite value toward zero",
       "(declare-fun w () (_ BitVec 6))(assert (bvsgt w #b010000))"
       "(assert (= (fp #b0 #b110 #b1111111) ((_ to_fp 3 8) RTZ w)))",
       ZELK_SAT},
      {"infinity to nearest",
       "(declare-fun w () (_ BitVec 5))(assert (= (_ +oo 3 8) ((_ to_fp_unsigned 3 8) RNE w)))",
       ZELK_SAT},
      {"negative infinity toward negative",
       "(declare-fun w () (_ BitVec 6))(assert (= (_ -oo 3 8) ((_ to_fp 3 8) RTN w)))", ZELK_SAT},
      {"no word reaches the largest exponent of a wide format",
       "(declare-fun w () (_ BitVec 16))(assert (fp.isInfinite ((_ to_fp_unsigned 53 11) RTP w)))",
       ZELK_UNSAT},
  };
  const struct {
    const char* what;
    std::vector<std::pair<const char*, const char*>> options;
    bool may_refuse;
  } engines[] = {
      {"eager", {}, false},
      {"eager without top-level propagation", {{"preprocessor.toplevel_propagation", "false"}}, false},
      {"intervals", {{"theory.fp.mode", "2"}}, true},
      {"intervals without top-level propagation",
       {{"theory.fp.mode", "2"}, {"preprocessor.toplevel_propagation", "false"}},
       true},
      {"lazy", {{"theory.fp.mode", "0"}, {"theory.fp.bv_combination_enabled", "false"}}, true},
  };
  for (const auto& engine : engines) {
    for (const FpScript& s : cases) {
      SCOPED_TRACE(std::string(s.what) + " (" + engine.what + ")");
      zelk_config cfg = zelk_create_config();
      zelk_set_option(cfg, "model_generation", "true");
      for (const auto& [name, value] : engine.options) ASSERT_EQ(zelk_set_option(cfg, name, value), 0);
      zelk_env env = zelk_create_env(cfg);
      zelk_destroy_config(cfg);
      zelk_term query =
          zelk_from_smtlib2(env, (std::string("(set-logic QF_BVFP)") + s.text + "(check-sat)").c_str());
      ASSERT_FALSE(ZELK_ERROR_TERM(query)) << zelk_last_error_message(env);
      ASSERT_EQ(zelk_assert_formula(env, query), 0) << zelk_last_error_message(env);
      const zelk_result r = zelk_solve(env);
      if (r == ZELK_UNKNOWN && engine.may_refuse) {
        EXPECT_NE(std::string(zelk_last_error_message(env)), "");
      } else {
        EXPECT_EQ(r, s.expected) << zelk_last_error_message(env);
      }
      if (r == ZELK_SAT) {
        expect_model_holds(env, query);
      }
      zelk_destroy_env(env);
    }
  }
}

// The standard's rounding-mode sort has a fifth value, RNA, that the
// solver has no form for: no engine may answer unsat where a mode variable
// could take it. Such a script answers unknown with the reason; a script
// unsatisfiable under all five modes keeps its answer (the mode pinned to
// a constant, a rational literal under a mode variable, the same value
// rounded to an integer twice), and a satisfiable one its model.
TEST(SmtLibFpScripts, TheFifthRoundingModeIsNeverRuledOut) {
  const std::string reason =
      "unsat only over the rounding modes RNE, RTZ, RTP and RTN: a rounding-mode term may also "
      "be RNA (roundNearestTiesToAway), which the solver has no form for";
  // 1 + 2^-11 in Float16 lies halfway between 1 and 1 + 2^-10.
  const std::string tie =
      "(declare-fun r () RoundingMode)(declare-fun x () Float16)"
      "(assert (= x (fp.add r (fp #b0 #b01111 #b0000000000) (fp #b0 #b00100 #b0000000000))))"
      "(assert (= x (fp #b0 #b01111 #b0000000001)))";
  const struct {
    const char* what;
    std::string text;
    zelk_result expected;  // unknown: with the reason above
  } rows[] = {
      {"a mode distinct from the four", "(declare-fun r () RoundingMode)(assert (distinct r RNE RTZ RTP RTN))",
       ZELK_UNKNOWN},
      {"a tie that only RNA rounds up", tie + "(assert (not (= r RTP)))", ZELK_UNKNOWN},
      {"a mode distinct from the four and read by a declared function",
       "(declare-fun r () RoundingMode)(declare-fun f (RoundingMode) Bool)(assert (f r))"
       "(assert (distinct r RNE RTZ RTP RTN))",
       ZELK_UNKNOWN},
      {"the tie under a mode pinned to nearest-even", tie + "(assert (= r RNE))", ZELK_UNSAT},
      {"a rational literal under a mode variable",
       "(declare-const r RoundingMode)(declare-const x Float32)"
       "(assert (= x ((_ to_fp 8 24) r (/ 1 3))))(assert (= x ((_ to_fp 8 24) RTZ (/ 1 3))))"
       "(assert (not (= r RTZ)))(assert (not (= r RTN)))",
       ZELK_UNSAT},
      {"one value rounded to an integer as a float and as a word",
       "(declare-const r RoundingMode)(declare-const x Float32)(declare-const b (_ BitVec 8))"
       "(assert (= x ((_ to_fp 8 24) RNE 2.5)))(assert (fp.eq (fp.roundToIntegral r x) "
       "((_ to_fp 8 24) RNE 3.0)))(assert (= ((_ fp.to_ubv 8) r x) #x02))",
       ZELK_UNSAT},
      {"the tie rounded up", tie, ZELK_SAT},
  };
  const struct {
    const char* name;
    std::vector<std::pair<const char*, const char*>> options;
  } engines[] = {
      {"eager", {}},
      {"eager without top-level propagation", {{"preprocessor.toplevel_propagation", "false"}}},
      {"lazy", {{"theory.fp.mode", "0"}, {"theory.fp.bv_combination_enabled", "false"}}},
      {"interval", {{"theory.fp.mode", "2"}}},
  };
  for (const auto& engine : engines) {
    for (const auto& row : rows) {
      // The lazy and interval solvers refuse the bit-vector crossing.
      const std::string name = engine.name;
      if ((name == "interval" || name == "lazy") && row.text.find("fp.to_ubv") != std::string::npos)
        continue;
      SCOPED_TRACE(std::string(row.what) + " (" + engine.name + ")");
      zelk_config cfg = zelk_create_config();
      zelk_set_option(cfg, "model_generation", "true");
      for (const auto& [name, value] : engine.options) ASSERT_EQ(zelk_set_option(cfg, name, value), 0);
      zelk_env env = zelk_create_env(cfg);
      zelk_destroy_config(cfg);
      const zelk_term query =
          zelk_from_smtlib2(env, ("(set-logic ALL)" + row.text + "(check-sat)").c_str());
      ASSERT_FALSE(ZELK_ERROR_TERM(query)) << zelk_last_error_message(env);
      ASSERT_EQ(zelk_assert_formula(env, query), 0) << zelk_last_error_message(env);
      const zelk_result r = zelk_solve(env);
      EXPECT_EQ(r, row.expected) << zelk_last_error_message(env);
      if (r == ZELK_UNKNOWN && row.expected == ZELK_UNKNOWN) {
        EXPECT_EQ(zelk_last_error_message(env), reason);
      }
      if (r == ZELK_SAT) expect_model_holds(env, query);
      zelk_destroy_env(env);
    }
  }
}

TEST(SmtLibFpScripts, StandardNamesWithoutAFormAreRefusedByName) {
  const std::string rna =
      "the rounding mode roundNearestTiesToAway (RNA) is not supported: floating-point terms "
      "round under RNE, RTZ, RTP or RTN";
  const struct {
    const char* text;
    std::string message;  // empty: read
  } cases[] = {
      {"(declare-const x Float16)(assert (= x (fp.add RNA x x)))", rna},
      {"(declare-const x Float16)(assert (= x (fp.sqrt roundNearestTiesToAway x)))", rna},
      {"(declare-const x Float16)(assert (= x (fp.fma RNE x x x)))",
       "the floating-point operator fp.fma is not supported"},
      {"(declare-const x Float16)(assert (= x (fp.rem x x)))",
       "the floating-point operator fp.rem is not supported"},
      {"(declare-const x Float16)(assert (= (fp.to_real x) 1.0))",
       "the floating-point operator fp.to_real is not supported"},
      // A name the script declares keeps its declared meaning.
      {"(declare-const RNA RoundingMode)(declare-const x Float16)(assert (= x (fp.add RNA x x)))",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    zelk_env env = fp_script_env(false);
    zelk_term query = zelk_from_smtlib2(env, fp_script_text(c.text).c_str());
    if (c.message.empty()) {
      EXPECT_FALSE(ZELK_ERROR_TERM(query)) << zelk_last_error_message(env);
    } else {
      EXPECT_TRUE(ZELK_ERROR_TERM(query));
      EXPECT_EQ(std::string(zelk_last_error_message(env)).rfind(c.message, 0), 0u)
          << zelk_last_error_message(env);
    }
    zelk_destroy_env(env);
  }
}

}  // namespace

// An unsat answer asks whether the fifth mode could change it only once a
// rounding-mode term other than the four constants exists. However such a
// term reaches an environment (declared there, made in an environment
// sharing its terms, copied from another one, or built as an if-then-else
// over a declared mode) the question is asked.
TEST(SmtLibFpScripts, TheFifthModeIsAskedAboutWhereverTheModeTermComesFrom) {
  const std::string distinct_mode =
      "(set-logic ALL)(declare-fun r () RoundingMode)(declare-fun p () Bool)"
      "(assert (distinct (ite p r RNE) RNE RTZ RTP RTN))(check-sat)";
  enum class Road { kHere, kShared, kCopied };
  const struct {
    const char* what;
    Road road;
  } rows[] = {
      {"declared where it is decided", Road::kHere},
      {"declared in an environment sharing the terms", Road::kShared},
      {"copied from another environment", Road::kCopied},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    zelk_config cfg = zelk_create_config();
    zelk_env source = zelk_create_env(cfg);
    zelk_env env = row.road == Road::kShared ? zelk_create_shared_env(cfg, source)
                   : row.road == Road::kCopied ? zelk_create_env(cfg)
                                               : source;
    zelk_destroy_config(cfg);
    const zelk_term read =
        zelk_from_smtlib2(row.road == Road::kHere ? env : source, distinct_mode.c_str());
    ASSERT_FALSE(ZELK_ERROR_TERM(read)) << zelk_last_error_message(source);
    const zelk_term query = row.road == Road::kCopied ? zelk_make_copy_from(env, read, source) : read;
    ASSERT_FALSE(ZELK_ERROR_TERM(query)) << zelk_last_error_message(env);
    ASSERT_EQ(zelk_assert_formula(env, query), 0) << zelk_last_error_message(env);
    EXPECT_EQ(zelk_solve(env), ZELK_UNKNOWN);
    EXPECT_NE(std::string(zelk_last_error_message(env)).find("RNA"), std::string::npos)
        << zelk_last_error_message(env);
    if (row.road != Road::kHere) zelk_destroy_env(env);
    zelk_destroy_env(source);
  }
}
