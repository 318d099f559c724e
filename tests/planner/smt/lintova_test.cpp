// The solver bridge: conversion of every formula kind, answers, model values
// read back as formula constants, assumptions and the assertion trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "planner/foundation/environment.hpp"
#include "planner/foundation/log.hpp"
#include "planner/foundation/errors.hpp"
#include "planner/smt/lintova.hpp"

namespace ruvex::smt {
namespace {

// Counts the nodes the converter converts (each is one or a few solver
// calls).
class CountingConverter : public ZelkConverter {
 public:
  using ZelkConverter::ZelkConverter;
  // Relies on the base class calling this virtual method for nodes it has not converted yet. The
  // count goes up before the base does its work, so a node whose conversion throws is counted too.
  void evaluate_and_cache_formula(Node* n) override {
    ++conversions;
    ZelkConverter::evaluate_and_cache_formula(n);
  }
  int conversions = 0;
};

class SolverBridgeTest : public ::testing::Test {
 protected:
  Node* real(const char* name) { return f_.make_variable(name, f_.real_type()); }
  // Makes a rational constant even when d is 1, so num(2) is not the node that
  // make_integer_constant gives for 2. Constants are interned, which lets tests compare model
  // values with num(...) by pointer.
  Node* num(long n, long d = 1) { return f_.make_rational_constant(rational(n, d)); }
  // Whether `formula` is valid: its negation has no model.
  bool valid(Node* formula) {
    // A solver of its own keeps one formula's assertion from affecting the next. An answer of 1
    // means no model exists, so nothing falsifies the formula; 0 would mean a counterexample was
    // found.
    ZelkSolver s(env_, f_);
    s.add_assertion(f_.make_not(formula));
    return s.solve() == 1;
  }

  // The text of the SmtSolverError `call` raises, "no error" when none.
  template <typename Call>
  static std::string message_of(Call call) {
    // Only SmtSolverError is turned into text. Another exception type passes through and fails the
    // test.
    try {
      call();
    } catch (const SmtSolverError& error) {
      return error.what();
    }
    return "no error";
  }
  // What `call` writes to the log at the given reporting level.
  template <typename Call>
  static std::string traced(int level, Call call) {
    // The level and the stream are static members of Log, shared by the whole process, so both are
    // saved first. The saved stream has to be back in place before this returns, since the
    // temporary one is a local.
    const int saved_level = Log::reporting_level_;
    std::ostream* saved_stream = Log::stream_;
    std::ostringstream out;
    Log::stream_ = &out;
    Log::reporting_level_ = level;
    call();
    Log::reporting_level_ = saved_level;
    Log::stream_ = saved_stream;
    return out.str();
  }

  // The factory takes the environment, so env_ must be declared first. Solvers are locals of the
  // tests and are gone before either member is destroyed.
  Environment env_;
  SmtFactory f_{env_};
};

TEST_F(SolverBridgeTest, AnswersAndModelValues) {
  Node* x = real("x");
  Node* n = f_.make_variable("n", f_.integer_type());
  Node* b = f_.make_variable("b", f_.boolean_type());
  ZelkSolver s(env_, f_);
  EXPECT_FALSE(s.version().empty());
  // 3x = 1, n = x * 3 + 1, b <-> (n > 1)
  s.add_assertion(f_.make_equals(f_.make_times(x, num(3)), num(1)));
  // Mixes an integer variable with a real one. From 3x = 1 follows x = 1/3, so n = 1/3 * 3 + 1 =
  // 2, and b is true because 2 > 1.
  s.add_assertion(f_.make_equals(n, f_.make_plus(f_.make_times(x, num(3)), num(1))));
  s.add_assertion(f_.make_iff(b, f_.make_gt(n, num(1))));
  // The answer 0 means a model was found. A fatal check is used because the values read next come
  // from that model.
  ASSERT_EQ(s.solve(), 0);
  EXPECT_EQ(s.get_value(x), num(1, 3));
  // n has the integer sort, yet its value comes back as a rational constant, so the comparison is
  // with num(2) and not with an integer constant.
  EXPECT_EQ(s.get_value(n), num(2));
  EXPECT_EQ(s.get_value(b), f_.make_boolean_constant(true));
  // An empty list of assumptions answers like the plain call.
  EXPECT_EQ(s.solve({}), 0);
  // Assertions may be added after a solve and join the earlier ones: n is fixed at 2, so n < 2
  // leaves no model.
  s.add_assertion(f_.make_lt(n, num(2)));
  EXPECT_EQ(s.solve(), 1);
}

TEST_F(SolverBridgeTest, ConvertedFormulasMeanWhatTheyPrint) {
  Node* x = real("x");
  Node* y = real("y");
  Node* p = f_.make_variable("p", f_.boolean_type());
  Node* q = f_.make_variable("q", f_.boolean_type());
  Node* t = f_.make_boolean_constant(true);
  Node* none = f_.make_boolean_constant(false);
  const std::vector<Node*> empty;
  // Each row states one meaning in two ways and must hold for all values. Division by a constant
  // equals multiplication by its reciprocal, also for fractions and negatives: x / (2/3) is x *
  // 3/2, and x / -2 is x * -1/2. Operators without operands take their neutral element: true for
  // and, false for or, 0 for plus. With a single operand they mean just that operand.
  Node* const cases[] = {
      f_.make_iff(f_.make_lt(x, y), f_.make_not(f_.make_le(y, x))),
      f_.make_iff(f_.make_gt(x, y), f_.make_lt(y, x)),
      f_.make_iff(f_.make_ge(x, y), f_.make_le(y, x)),
      f_.make_equals(f_.make_minus(x, y), f_.make_plus(x, f_.make_times(y, num(-1)))),
      f_.make_equals(f_.make_div(x, num(4)), f_.make_times(x, num(1, 4))),
      f_.make_equals(f_.make_div(x, num(2, 3)), f_.make_times(x, num(3, 2))),
      f_.make_equals(f_.make_div(x, num(-2)), f_.make_times(x, num(-1, 2))),
      f_.make_iff(f_.make_imply(p, q), f_.make_or(f_.make_not(p), q)),
      f_.make_iff(f_.make_equals(p, q), f_.make_iff(p, q)),
      f_.make_iff(f_.make_ite(p, q, t), f_.make_or(f_.make_not(p), q)),
      f_.make_equals(f_.make_ite(p, x, y), f_.make_ite(f_.make_not(p), y, x)),
      f_.make_iff(f_.make_and(empty), t),
      f_.make_iff(f_.make_or(empty), none),
      f_.make_equals(f_.make_plus(empty), num(0)),
      f_.make_equals(f_.make_times(f_.make_plus(std::vector<Node*>{x}), num(1)), x),
      f_.make_iff(f_.make_and(std::vector<Node*>{p}), p),
      f_.make_equals(f_.make_unary_minus(f_.make_unary_minus(x)), x),
  };
  for (Node* c : cases) EXPECT_TRUE(valid(c)) << print_formula(c);
  // A counter-check that valid() can also say no: x / 2 = x holds only at x = 0, so x = 1 refutes
  // it.
  EXPECT_FALSE(valid(f_.make_equals(f_.make_div(x, num(2)), x)));
}

// Boolean equalities and if-then-else over Boolean branches (one per Boolean
// fluent and step in a plan encoding) convert without the solver refusing a
// term on the way: no message is left behind, and both still mean an iff.
TEST_F(SolverBridgeTest, BooleanEqualityAndIteLeaveNoSolverMessage) {
  Node* p = f_.make_variable("p", f_.boolean_type());
  Node* q = f_.make_variable("q", f_.boolean_type());
  Node* r = f_.make_variable("r", f_.boolean_type());
  ZelkSolver s(env_, f_);
  s.add_assertion(f_.make_equals(p, q));
  // With r asserted, the first branch applies and p must be true; p = q then makes q true as well.
  // The values read at the end follow from both conversions being right.
  s.add_assertion(f_.make_ite(r, p, f_.make_not(q)));
  s.add_assertion(r);
  // Read before the solve, so an empty message speaks for the conversions alone.
  EXPECT_STREQ(zelk_last_error_message(s.solver_environment()), "");
  ASSERT_EQ(s.solve(), 0);
  EXPECT_TRUE(SmtFactory::is_true(s.get_value(p)));
  EXPECT_TRUE(SmtFactory::is_true(s.get_value(q)));
}

TEST_F(SolverBridgeTest, RefusesNonLinearDivisionAndUnknownSorts) {
  Node* x = real("x");
  Node* y = real("y");
  ZelkSolver s(env_, f_);
  // A variable divisor is refused, and so is the integer constant 2, with the same message. The
  // divisor has to be a rational constant, such as num(2), for a division to convert.
  const struct {
    Node* formula;
    const char* error;
  } refused[] = {
      {f_.make_div(x, y), "SmtSolverError: Non-Linear division found!"},
      {f_.make_div(x, f_.make_integer_constant(integer(2))),
       "SmtSolverError: Non-Linear division found!"},
  };
  for (const auto& r : refused) {
    try {
      // Calls the converter directly, so the error comes from conversion and not from asserting or
      // solving. If nothing is thrown, the explicit failure after the call keeps the test from
      // passing silently.
      s.converter()(r.formula);
      ADD_FAILURE() << "no error";
    } catch (const SmtSolverError& error) {
      EXPECT_STREQ(error.what(), r.error);
    }
  }
  // A sort built by hand instead of by the factory. Declaring a variable with it succeeds; the
  // refusal comes only when the converter has to map the sort.
  SmtType odd(7, {});
  try {
    s.converter()(f_.make_variable("odd", &odd));
    ADD_FAILURE() << "no error";
  } catch (const SmtSolverError& error) {
    EXPECT_STREQ(error.what(), "SmtSolverError: Unknown type found in conversion to Lintova");
  }
}

TEST_F(SolverBridgeTest, SharedPartsConvertOnce) {
  // The converter under test is the counting subclass, so it gets a raw solver environment rather
  // than the one inside a ZelkSolver.
  zelk_config config = zelk_create_config();
  zelk_env e = zelk_create_env(config);
  CountingConverter conv(env_, f_, e);
  Node* x = real("x");
  Node* shared = f_.make_plus(x, num(1));
  conv(f_.make_le(shared, num(3)));
  EXPECT_EQ(conv.conversions, 5);  // x, 1, x + 1, 3, <=
  // The factory interns, so this is the very same node as before and the converter finds it
  // already done: no new conversions.
  conv(f_.make_le(shared, num(3)));
  EXPECT_EQ(conv.conversions, 5);
  conv(f_.make_ge(shared, num(0)));
  EXPECT_EQ(conv.conversions, 7);  // 0 and >=
  // One declaration per function, whatever its applications.
  Node* g = f_.make_variable("g", f_.function_type({f_.integer_type(), f_.real_type()}, f_.boolean_type()));
  zelk_term ga = conv(f_.make_function_application(g, {f_.make_variable("i", f_.integer_type()), x}));
  zelk_term gb = conv(f_.make_function_application(g, {f_.make_variable("j", f_.integer_type()), x}));
  // The two terms differ in their first argument, i against j, but must point at one underlying
  // declaration. Two declarations would let the solver treat g as two unrelated functions.
  EXPECT_EQ(zelk_term_get_decl(ga).impl, zelk_term_get_decl(gb).impl);
  // The terms are compared before this, because they belong to the environment. The environment
  // goes before the configuration it was created from.
  zelk_destroy_env(e);
  zelk_destroy_config(config);
}

TEST_F(SolverBridgeTest, AssumptionsUseVariablesOrTiedImplicants) {
  Node* p = f_.make_variable("p", f_.boolean_type());
  Node* x = real("x");
  ZelkSolver s(env_, f_);
  s.add_assertion(f_.make_imply(p, f_.make_gt(x, num(5))));
  s.add_assertion(f_.make_lt(x, num(3)));
  // Assuming p forces x > 5 against x < 3, so there is no model. The assumption lasts for this
  // call only: the plain solve after it can set p to false and succeeds.
  EXPECT_EQ(s.solve({p}), 1);
  EXPECT_EQ(s.solve(), 0);
  Node* high = f_.make_gt(x, num(4));
  // A formula that is not a variable is represented by a fresh Boolean one. Asking again for the
  // same formula must return that same variable, not use up another name.
  Node* v = s.implicant_variable(high);
  EXPECT_EQ(s.implicant_variable(high), v);
  // Finding the prefix at position 0, with the search limited to that position, is a starts-with
  // test.
  EXPECT_EQ(f_.get_variable_name(v).rfind("__fv_", 0), 0u);
  // The implicant constrains the solve: x > 4 contradicts x < 3.
  EXPECT_EQ(s.solve({high}), 1);
  // Satisfiable together with x < 3, for example at x = 2. This also shows that the failed
  // assumption x > 4 did not stay behind.
  EXPECT_EQ(s.solve({f_.make_gt(x, num(1))}), 0);
  // Values can be read for whole formulas, not only variables. The result must be true, since the
  // assumption was imposed on this model.
  EXPECT_EQ(s.get_value(f_.make_gt(x, num(1))), f_.make_boolean_constant(true));
}

TEST_F(SolverBridgeTest, PushPopAndFailures) {
  Node* x = real("x");
  ZelkSolver s(env_, f_);
  // Both bounds are added above this backtrack point, so one pop removes the contradiction and the
  // next solve succeeds.
  s.push();
  s.add_assertion(f_.make_lt(x, num(0)));
  s.add_assertion(f_.make_gt(x, num(0)));
  EXPECT_EQ(s.solve(), 1);
  s.pop();
  EXPECT_EQ(s.solve(), 0);
  try {
    // The single push has been used up, so a further pop must raise an error instead of being
    // ignored.
    s.pop();
    ADD_FAILURE() << "no error";
  } catch (const SmtSolverError& error) {
    EXPECT_STREQ(error.what(), "SmtSolverError: no backtrack points to pop");
  }
}

// A solve the solver gives up with a message is a failure, never "no model".
TEST_F(SolverBridgeTest, AnAbandonedSolveRaisesTheSolversMessage) {
  Node* x = real("x");
  // An optimising solve answers only with a proven optimum.
  for (bool optimising : {false, true}) {
    ZelkSolver s(env_, f_, optimising);
    s.add_assertion(f_.make_gt(x, num(0)));
    if (optimising) s.add_minimization_objective(x);
    // The callback returns nonzero whenever it is asked, which tells the solver to stop. In the
    // plain case x > 0 clearly has a model, so an answer of 1 would be wrong and the stop has to
    // surface as an error.
    zelk_set_termination_test(
        s.solver_environment(), [](void*) { return 1; }, nullptr);
    EXPECT_EQ(message_of([&] { s.solve(); }), "SmtSolverError: user-requested termination")
        << optimising;
  }
}

TEST_F(SolverBridgeTest, TracesEachAssertionAtTraceOnly) {
  const int saved_level = Log::reporting_level_;
  std::ostream* saved_stream = Log::stream_;
  std::ostringstream out;
  Log::stream_ = &out;
  Node* x = real("x");
  ZelkSolver s(env_, f_);
  // One solver sees both levels, so this shows the level is looked at on each assertion and not
  // fixed when the solver is built.
  Log::reporting_level_ = static_cast<int>(LogLevel::DEBUG);
  s.add_assertion(f_.make_lt(x, num(1)));
  EXPECT_EQ(out.str(), "");
  Log::reporting_level_ = static_cast<int>(LogLevel::TRACE);
  s.add_assertion(f_.make_lt(x, num(2)));
  s.add_assertion(f_.make_gt(x, num(0)));
  // Restored as soon as tracing is done, since the stream in use is a local of this test.
  Log::reporting_level_ = saved_level;
  Log::stream_ = saved_stream;
  const std::string log = out.str();
  EXPECT_NE(log.find("Lintova Asserting: (x < 2)\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Lintova Asserting: (x > 0)\n"), std::string::npos) << log;
  // Two newlines mean exactly the two assertions made at TRACE: the earlier x < 1 is not written
  // late, and neither assertion adds further lines.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
}

// The optimising side: objectives rank in the order added, soft groups
// count the weight of their false formulas, and only a proven optimum is an
// answer.
TEST_F(SolverBridgeTest, ObjectivesReachTheirOptimaInOrder) {
  Node* x = real("x");
  Node* y = real("y");
  Node* sum = f_.make_plus(x, y);
  // x is settled first and y takes the best value left. With both maximised, x = 8 leaves y <= 10
  // - 8 = 2, although y alone could reach 6. With x minimised to 2, the sum allows y up to 8, so
  // y's own bound of 6 decides.
  const struct {
    bool first_min, second_min;
    long x, y;
  } cases[] = {
      // x + y <= 10, 2 <= x <= 8, 1 <= y <= 6.
      {true, true, 2, 1},
      {true, false, 2, 6},
      {false, true, 8, 1},
      {false, false, 8, 2},
  };
  for (const auto& c : cases) {
    // A new solver for each case, because objectives and assertions accumulate in a solver.
    ZelkSolver s(env_, f_, true);
    s.add_assertion(f_.make_le(sum, num(10)));
    s.add_assertion(f_.make_and(f_.make_ge(x, num(2)), f_.make_le(x, num(8))));
    s.add_assertion(f_.make_and(f_.make_ge(y, num(1)), f_.make_le(y, num(6))));
    // x's objective must be added before y's, since the order of these calls is the ranking.
    if (c.first_min) s.add_minimization_objective(x); else s.add_maximization_objective(x);
    if (c.second_min) s.add_minimization_objective(y); else s.add_maximization_objective(y);
    ASSERT_EQ(s.solve(), 0);
    EXPECT_EQ(s.get_value(x), num(c.x)) << c.first_min << c.second_min;
    EXPECT_EQ(s.get_value(y), num(c.y)) << c.first_min << c.second_min;
  }
}

TEST_F(SolverBridgeTest, ASoftGroupCountsTheWeightOfItsFalseFormulas) {
  Node* p = f_.make_variable("p", f_.boolean_type());
  Node* q = f_.make_variable("q", f_.boolean_type());
  ZelkSolver s(env_, f_, true);
  // At most one of p and q; p weighs 3, q 5 and not-q 1.
  s.add_assertion(f_.make_not(f_.make_and(p, q)));
  // The cost adds up the weights of the formulas that come out false. Only q true: p and not-q are
  // false, 3 + 1 = 4. Only p true: q is false, 5. Neither: 3 + 5 = 8. The minimum is therefore 4,
  // with q true and p false. Weights may be integer or rational constants.
  s.assert_soft(p, f_.make_integer_constant(integer(3)), "g");
  s.assert_soft(q, num(5), "g");
  s.assert_soft(f_.make_not(q), num(1), "g");
  // The group's cost is reached through a real variable with the group's name, "g". Minimising
  // that variable is what makes the soft formulas count.
  Node* g = real("g");
  s.add_minimization_objective(g);
  ASSERT_EQ(s.solve(), 0);
  EXPECT_EQ(s.get_value(g), num(4));
  EXPECT_EQ(s.get_value(q), f_.make_boolean_constant(true));
  EXPECT_EQ(s.get_value(p), f_.make_boolean_constant(false));
}

TEST_F(SolverBridgeTest, OptimisingAnswersAndRefusals) {
  Node* x = real("x");
  ZelkSolver optimiser(env_, f_, true);
  optimiser.add_assertion(f_.make_lt(x, num(0)));
  optimiser.add_assertion(f_.make_gt(x, num(0)));
  optimiser.add_minimization_objective(x);
  // Contradictory assertions give the ordinary answer 1 with an objective present too; having no
  // model is not an error.
  EXPECT_EQ(optimiser.solve(), 1);
  ZelkSolver plain(env_, f_);
  // A solver built without the optimising flag refuses the objective when it is added, before any
  // solve.
  EXPECT_EQ(message_of([&] { plain.add_minimization_objective(x); }),
            "SmtSolverError: invalid objective");
}

TEST_F(SolverBridgeTest, TracesObjectivesAndSoftFormulas) {
  Node* x = real("x");
  Node* p = f_.make_variable("p", f_.boolean_type());
  // The solver is created inside the traced call, so whatever it logs from construction on is
  // captured and counts towards the total checked below.
  const std::string log = traced(static_cast<int>(LogLevel::TRACE), [&] {
    ZelkSolver s(env_, f_, true);
    s.add_minimization_objective(x);
    s.add_maximization_objective(x);
    s.assert_soft(p, num(2), "g");
  });
  for (const char* line : {"OptiLintova asserting minimization objective: x\n",
                           "OptiLintova asserting maximization objective: x\n",
                           "OptiLintova asserting soft formula: p\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << log;
  // Three newlines for three calls: each writes one line, and the soft formula's line shows the
  // formula without its weight or group.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3);
}

}  // namespace
}  // namespace ruvex::smt
