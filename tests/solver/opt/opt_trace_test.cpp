// The optimising commands of an SMT-LIB v2 API trace, byte for byte, and
// the engines' own calls kept out of it.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "opt_test_support.hpp"
#include "solver/smtlib/smtlib2apitracer.hpp"

namespace {

using opttest::OptFixture;
using zelk::Term_;
using zelk::opt::OptSearch;

// Reads the whole trace and then deletes it, so a second call for the same path returns an empty
// vector. Both tests call this after the block holding the fixture has closed: the environment and
// its tracer are gone by then, and nothing can still be waiting to be written.
std::vector<std::string> lines_of(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  std::remove(path.c_str());
  return lines;
}

// One file per process and test: the shards of this program run at once, and
// so may other builds' runs on the same machine.
std::string trace_path() {
  // The running test is known to gtest only while its body executes. Within one test the result
  // stays the same, which lets lines_of find the file that trace_to_file named earlier.
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return ::testing::TempDir() + "opt_trace_test_" + std::to_string(::getpid()) + "_" +
         info->name() + ".smt2";
}

// Has to run as the fixture's setup function, because the fixture reads api_call_trace when it
// constructs the environment.
void trace_to_file(zelk::Configuration& c) {
  c.debug.api_call_trace = 1;
  c.debug.api_call_trace_filename = trace_path();
  c.box_shuffle = false;
}

TEST(OptSmtLib2Trace, ObjectiveCommandsAndOneCheckPerSolve) {
  std::vector<std::string> lines;
  // The labels come from the tracer, which lives inside the environment, so they are copied out
  // here to outlast the inner block.
  std::string lx, ly;
  {
    OptFixture f(trace_to_file);
    const Term_* x = f.var("x", true);
    const Term_* y = f.var("y", false);
    f.env->assert_formula(f.tm->make_leq(f.num(0), x));
    f.env->assert_formula(f.tm->make_leq(x, f.num(4)));
    f.env->assert_formula(f.tm->make_leq(y, f.num(3)));
    OptSearch* a = f.env->make_minimize(x, "cost", true);
    OptSearch* b = f.env->make_minmax({x, y}, "o1", true);
    OptSearch* c = f.env->make_maximize(y, "", false);
    OptSearch* d = f.env->make_maxmin({x, y}, "", false);
    // d is left unasserted on purpose: its maxmin command is still expected once below, so the
    // line cannot depend on assert_optsearch.
    for (OptSearch* s : {a, b, c}) f.env->assert_optsearch(s);
    ASSERT_EQ(f.env->check(), 1);
    opttest::expect_model_satisfies_assertions(*f.env);
    f.env->load_objective_model(-1);
    for (OptSearch* s : {a, b, c, d}) f.env->destroy_optsearch(s);
    const auto* tracer = dynamic_cast<zelk::SmtLib2ApiTracer*>(f.env->get_api_tracer());
    ASSERT_NE(tracer, nullptr);
    lx = tracer->label(x);
    ly = tracer->label(y);
  }
  lines = lines_of(trace_path());
  // Compares whole lines, so spacing counts, down to the two blanks before :signed in the minmax
  // line.
  auto count = [&](const std::string& l) {
    int n = 0;
    for (const std::string& s : lines) n += s == l ? 1 : 0;
    return n;
  };
  // The third argument true gives :signed, and a non-empty id gives :id; with false and "" both
  // are absent, as in the maximize line.
  EXPECT_EQ(count("(minimize " + lx + " :signed :id cost)"), 1);
  EXPECT_EQ(count("(minmax " + lx + " " + ly + "  :signed :id o1)"), 1);
  EXPECT_EQ(count("(maximize " + ly + ")"), 1);
  EXPECT_EQ(count("(maxmin " + lx + " " + ly + " )"), 1);
  EXPECT_EQ(count("(load-objective-model -1)"), 1);
  // The engines' pushes, checks and pops inside the one check stay out.
  EXPECT_EQ(count("(check-sat)"), 1);
  EXPECT_EQ(count("(push 1)"), 0);
  EXPECT_EQ(count("(pop 1)"), 0);
}

// A soft formula is traced as one assert-soft command (its encoding stays
// out), unless the encoding is asked for.
TEST(OptSmtLib2Trace, SoftFormulasAsAssertSoftUnlessExpanded) {
  // Both rounds use the same path, since the test name does not change; lines_of removed the first
  // round's file, so no old lines are counted.
  for (const bool expand : {false, true}) {
    std::string lp, lq;
    {
      // The unary plus turns each captureless lambda into a plain function pointer, giving both
      // branches the one type that the fixture's setup parameter takes.
      OptFixture f(expand ? +[](zelk::Configuration& c) {
        trace_to_file(c);
        c.debug.opt_expand_soft = true;
      }
                          : +[](zelk::Configuration& c) { trace_to_file(c); });
      const Term_* x = f.var("x", true);
      // p (2 <= x) and q (x <= 0) exclude each other. The check still answers 1, because soft
      // formulas may be violated.
      const Term_* p = f.tm->make_leq(f.num(2), x);
      const Term_* q = f.tm->make_leq(x, f.num(0));
      f.env->assert_soft_formula(p, f.num(3), "g");
      f.env->assert_soft_formula(q, f.num(1, 2), "");
      f.env->assert_soft_formula(p, f.num(1), "two words");
      ASSERT_EQ(f.env->check(), 1);
      opttest::expect_model_satisfies_assertions(*f.env);
      const auto* tracer = dynamic_cast<zelk::SmtLib2ApiTracer*>(f.env->get_api_tracer());
      ASSERT_NE(tracer, nullptr);
      lp = tracer->label(p);
      lq = tracer->label(q);
    }
    const std::vector<std::string> lines = lines_of(trace_path());
    int soft = 0;
    int asserts = 0;
    for (const std::string& l : lines) {
      // rfind with position 0 is a prefix test. The blank after "(assert" keeps assert-soft lines
      // out of the second count.
      soft += l.rfind("(assert-soft ", 0) == 0 ? 1 : 0;
      asserts += l.rfind("(assert ", 0) == 0 ? 1 : 0;
    }
    if (expand) {
      EXPECT_EQ(soft, 0);
      // A lower bound, so the test does not depend on how many assertions the encoding takes.
      EXPECT_GE(asserts, 3);
      continue;
    }
    // The test asserts no hard formula itself, so one plain assert here would have come from the
    // encoding.
    EXPECT_EQ(asserts, 0);
    // Compared as a sequence: order and repetition count, and p appears twice with different
    // weights and ids. The id with a blank is quoted with bars.
    const std::vector<std::string> want = {"(assert-soft " + lp + " :weight 3 :id g)",
                                           "(assert-soft " + lq + " :weight (/ 1 2))",
                                           "(assert-soft " + lp + " :weight 1 :id |two words|)"};
    std::vector<std::string> got;
    for (const std::string& l : lines) {
      if (l.rfind("(assert-soft ", 0) == 0) got.push_back(l);
    }
    EXPECT_EQ(got, want);
  }
}

}  // namespace
