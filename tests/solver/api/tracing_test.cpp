// The environment's API tracer: made from the tracing options, written to a
// file opened safely, called by the traced operations at their points, read
// back, and no collection of terms while it is attached.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lintova.h"
#include "solver/api/environment.hpp"
#include "solver/base/configuration_setter.hpp"
#include "solver/dpll/allsat_hook.hpp"
#include "solver/smtlib/apitracer.hpp"
#include "solver/smtlib/smtlib2parser.hpp"
#include "solver/terms/term_manager.hpp"

using zelk::Configuration;
using zelk::Environment;
using zelk::Term_;

namespace {

// A missing file gives the empty string, the same as an empty one. A test that must tell the two
// apart has to ask the file system.
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class TracingTest : public ::testing::Test {
 protected:
  // The tests of one process share this name, so a file left by an earlier one is removed before
  // the options point at it.
  TracingTest() : path(testing::TempDir() + "zelk_trace_test_" + std::to_string(::getpid())) {
    std::remove(path.c_str());
    config.debug.api_call_trace_filename = path;
    // Leaves the settings out of the trace. The test of the C interface builds its own
    // configuration and so sees the default instead.
    config.debug.api_call_trace_dump_config = false;
  }
  ~TracingTest() override { std::remove(path.c_str()); }

  std::string path;
  Configuration config;
};

TEST_F(TracingTest, TracedOperationsReadBack) {
  // Modes 1 and 3 both write SMT-LIB, but name terms differently: 1 defines each term under its
  // id, 3 uses let with .def_ labels. Both must read back to the same formulas.
  for (int mode : {1, 3}) {
    config.debug.api_call_trace = mode;
    std::vector<const Term_*> asserted;
    {
      Environment env(&config, true);
      zelk::TermManager& tm = *env.get_term_manager();
      // The trace must list the declarations in the order they are made here: U, f, c, x.
      env.declare_simple_type("U");
      const zelk::Type* u = env.get_simple_type("U");
      const zelk::Symbol* f = env.declare_function("f", tm.get_function_type({u}, tm.int_type));
      const Term_* c = tm.make_constant(env.declare_function("c", u));
      const Term_* x = tm.make_constant(env.declare_function("x", tm.int_type));
      const Term_* fc = tm.make_uninterpreted_function(f, {c});
      asserted = {tm.make_leq(fc, x), tm.make_leq(x, tm.make_number(3))};
      env.assert_formula(asserted[0]);
      env.assert_formula(asserted[1]);
      // Calls the tracer directly, so the command is written without any solving.
      env.get_api_tracer()->trace_check();
      // A check under no assumptions is traced with an empty list.
      env.get_api_tracer()->trace_check_with_assumptions({});
      // Read while the environment is still alive: the text must have reached the file by now, not
      // only when the tracer is destroyed.
      const std::string text = read_file(path);
      EXPECT_NE(
          text.find("(declare-sort |U| 0)\n(declare-fun f (|U|) Int)\n(declare-fun c () |U|)\n"
                    "(declare-fun x () Int)\n"),
          std::string::npos)
          << text;
      EXPECT_TRUE(text.ends_with("(check-sat)\n(check-sat-assuming ())\n")) << text;
      // Read into the same term manager: the script's assertions.
      zelk::SmtLib2Parser reader(&tm, false);
      std::istringstream in(text);
      // Compares pointers, not structure. This works because the term manager gives back the
      // existing term when an equal one is built again.
      EXPECT_EQ(reader.parse_list(in), asserted) << text;
    }
  }
}

TEST_F(TracingTest, CallsAreTracedAtTheirPoints) {
  config.debug.api_call_trace = 1;
  {
    Environment env(&config, true);
    zelk::TermManager& tm = *env.get_term_manager();
    const Term_* p = tm.make_constant(env.declare_function("p", tm.bool_type));
    env.push_backtrack_point();
    env.assert_formula(p);
    env.pop_backtrack_point();
    // Traced first: also when the environment then refuses the call.
    EXPECT_THROW(env.pop_backtrack_point(), zelk::Exception);
    env.declare_simple_type("U");
    // Unlike the refused pop, the refused second declaration leaves nothing in the trace: the
    // expected text has a single declare-sort line.
    EXPECT_THROW(env.declare_simple_type("U"), zelk::Exception);
    env.reset_assertions();
    const std::string id = std::to_string(p->get_id());
    // Even a plain constant gets a definition under its id, written between the push and the
    // assert that uses it. Only the end is compared, which leaves the start of the trace open.
    EXPECT_TRUE(read_file(path).ends_with(
        "(declare-fun p () Bool)\n(push 1)\n(define-fun ." + id + " () Bool p)\n(assert ." + id +
        ")\n(pop 1)\n(pop 1)\n(declare-sort |U| 0)\n(reset-assertions)\n"))
        << read_file(path);
  }
  // Without tracing allowed the options make nothing.
  std::remove(path.c_str());
  // The same options as above, with only the second argument changed. The file was removed first,
  // so finding none afterwards shows that none was created.
  Environment quiet(&config, false);
  EXPECT_EQ(quiet.get_api_tracer(), nullptr);
  // Asks for the file itself, because read_file would return the empty string whether or not it
  // exists.
  EXPECT_NE(::access(path.c_str(), F_OK), 0);
}

TEST_F(TracingTest, ChecksAndModelQueriesAreTracedFirst) {
  config.debug.api_call_trace = 3;
  {
    Environment env(&config, true);
    zelk::TermManager& tm = *env.get_term_manager();
    const Term_* p = tm.make_constant(env.declare_function("p", tm.bool_type));
    const Term_* q = tm.make_constant(env.declare_function("q", tm.bool_type));
    env.assert_formula(tm.make_or(p, q));
    EXPECT_EQ(env.check(), 1);
    // The flag true negates the literal, so the assumptions are not p and not q. They contradict
    // (or p q), hence 0, and the trace spells them as (not p) (not q).
    EXPECT_EQ(env.check_with_assumptions({zelk::TheoryLit(p, true), zelk::TheoryLit(q, true)}), 0);
    // Asked right after the check that failed under assumptions. Starting the iteration is what
    // writes get-unsat-assumptions.
    env.unsat_assumptions_begin();
    zelk::AllSatModelFoundHook hook;
    // Models are counted over p alone: p true is one, and p false with q true is the other, so 2.
    EXPECT_EQ(env.allsat(hook, {p}), 2);
    // Building the disjunction again yields the asserted term, so its id is the one in the label.
    const std::string def = ".def_" + std::to_string(tm.make_or(p, q)->get_id());
    EXPECT_TRUE(read_file(path).ends_with(
        "(assert (let ((" + def + " (or p q)))\n" + def +
        "))\n(check-sat)\n(check-sat-assuming ((not p) (not q) ))\n(get-unsat-assumptions)\n"
        "(check-allsat (p ))\n"))
        << read_file(path);
  }
  // Model queries: traced first, also when the environment then refuses
  // them for want of model generation.
  for (bool models : {true, false}) {
    // Each round makes a new environment on the same file, once with models and once without.
    config.model_generation = models;
    Environment env(&config, true);
    zelk::TermManager& tm = *env.get_term_manager();
    const Term_* p = tm.make_constant(env.declare_function("p", tm.bool_type));
    env.assert_formula(p);
    EXPECT_EQ(env.check(), 1);
    const Term_* np = tm.make_not(p);
    if (models) {
      // p is asserted, so its negation is false in the model.
      EXPECT_EQ(env.get_model_value(np), tm.false_term);
      EXPECT_NE(env.model_begin(), env.model_end());
    } else {
      EXPECT_THROW(env.get_model_value(np), zelk::Exception);
      EXPECT_THROW(env.model_begin(), zelk::Exception);
    }
    const std::string label = ".def_" + std::to_string(np->get_id());
    // One expected ending serves both rounds, so a refused query must leave the same text as an
    // answered one. There is a single get-model line, so model_end writes nothing.
    EXPECT_TRUE(read_file(path).ends_with("(check-sat)\n(get-value ((let ((" + label +
                                          " (not p))) " + label + ")))\n(get-model)\n"))
        << read_file(path);
  }
  config.model_generation = false;

  // A disabled solver answers nothing, but its checks are in the trace.
  config.debug.solver_enabled = false;
  Environment env(&config, true);
  // Neither 1 for sat nor 0 for unsat: -1 is the answer without a verdict.
  EXPECT_EQ(env.check(), -1);
  EXPECT_TRUE(read_file(path).ends_with("(check-sat)\n")) << read_file(path);
}

TEST_F(TracingTest, CProgramThroughTheCInterface) {
  zelk_config cfg = zelk_create_config();
  // Mode 2 writes the calls as a C program instead of an SMT-LIB script.
  ASSERT_EQ(zelk_set_option(cfg, "debug.api_call_trace", "2"), 0);
  ASSERT_EQ(zelk_set_option(cfg, "debug.api_call_trace_filename", path.c_str()), 0);
  zelk_env env = zelk_create_env(cfg);
  // The configuration is destroyed before the environment is used, so the calls below must work
  // without it.
  zelk_destroy_config(cfg);
  ASSERT_FALSE(ZELK_ERROR_ENV(env));
  zelk_term a = zelk_make_constant(env, zelk_declare_function(env, "a", zelk_get_bool_type(env)));
  ASSERT_EQ(zelk_assert_formula(env, zelk_make_not(env, a)), 0);
  ASSERT_EQ(zelk_push_backtrack_point(env), 0);
  // Taken before the environment is destroyed, when the program still lacks its closing lines.
  const std::string middle = read_file(path);
  // The configuration is listed by default, the tracing options excepted.
  EXPECT_NE(middle.find("    zelk_set_option(cfg, \"verbosity\", \"0\");\n"), std::string::npos);
  // Listing the tracing options would make the generated program trace itself when run.
  EXPECT_EQ(middle.find("debug.api_call_trace"), std::string::npos);
  EXPECT_TRUE(
      middle.ends_with("    res = zelk_push_backtrack_point(env);\n    assert(res == 0);\n\n"))
      << middle;
  // Destroying the environment completes the program: the cleanup and the end of main are expected
  // only after this call.
  zelk_destroy_env(env);
  EXPECT_TRUE(read_file(path).ends_with("    mpz_clear(num);\n    return 0;\n}\n"));
}

TEST_F(TracingTest, TraceFiles) {
  // A new file is private to its owner.
  config.debug.api_call_trace = 1;
  { Environment env(&config, true); }
  struct stat info;
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The mask 0077 keeps the group and other permission bits. Mode 0600 gives 0, while 0640 would
  // give 0040 and fail. The fixture removed any old file, so these bits come from the file's
  // creation.
  EXPECT_EQ(info.st_mode & 0077, 0u);

  // Mode 4 opens and truncates the file but writes nothing.
  {
    std::ofstream old(path);
    old << "old text";
  }
  config.debug.api_call_trace = 4;
  {
    Environment env(&config, true);
    EXPECT_EQ(env.get_api_tracer(), nullptr);
  }
  EXPECT_EQ(read_file(path), "");

  // A link, a directory and a pipe are refused with the warning; the
  // environment runs untraced and the link's target is untouched.
  config.debug.api_call_trace = 1;
  config.verbosity = 1;
  // The warning is written in the section "ENV", muted unless listed.
  config.debug.log_sections = {"ENV"};
  const std::string target = path + "_target";
  const std::string link = path + "_link";
  const std::string fifo = path + "_fifo";
  {
    std::ofstream keep(target);
    keep << "keep";
  }
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  // Opening a pipe for writing normally blocks until a reader appears. There is no reader here, so
  // a plain open would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& name : {link, testing::TempDir(), fifo}) {
    config.debug.api_call_trace_filename = name;
    // The warning goes to standard output. The environment lives in an inner scope, so the
    // captured text covers its whole life.
    testing::internal::CaptureStdout();
    {
      Environment env(&config, true);
      EXPECT_EQ(env.get_api_tracer(), nullptr);
      zelk::TermManager& tm = *env.get_term_manager();
      // Declares and asserts with no tracer attached, to show that these operations work when it
      // is null.
      env.assert_formula(tm.make_constant(env.declare_function("q", tm.bool_type)));
    }
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("WARNING: can't open file `" + name +
                       "' for writing, tracing of API calls disabled"),
              std::string::npos)
        << log;
  }
  // Opening the link for writing with truncation would have emptied its target.
  EXPECT_EQ(read_file(target), "keep");
  // The fixture's destructor removes only the trace path, so these extra files are removed here.
  std::remove(link.c_str());
  std::remove(fifo.c_str());
  std::remove(target.c_str());
}

TEST(TracingOptions, HelpTexts) {
  zelk::ConfigurationSetter setter;
  setter.initialize_options();
  // The help texts are compared letter for letter, so any rewording or change of spacing has to be
  // made here too.
  EXPECT_EQ(setter.parser.get_option_help("debug.api_call_trace_filename"),
            "Name of the output file for API call tracing.If not given, stdout will be used.");
  EXPECT_EQ(setter.parser.get_option_help("debug.api_call_trace_dump_config"),
            "If true, include the current config settings in the trace of API calls.");
}

TEST_F(TracingTest, NoCollectionWhileTracing) {
  config.debug.api_call_trace = 1;
  Environment env(&config, true);
  zelk::TermManager& tm = *env.get_term_manager();
  const Term_* x = tm.make_constant(env.declare_function("x", tm.int_type));
  // x + 5 occurs in no assertion, so nothing but the attached tracer gives a reason to keep it.
  const Term_* unused = tm.make_plus(x, tm.make_number(5));
  env.assert_formula(tm.make_leq(x, tm.make_number(0)));
  const std::size_t before = tm.term_bank->size();
  env.gc({});
  // An equal size means that not a single term was dropped.
  EXPECT_EQ(tm.term_bank->size(), before);
  // The term outlived the collection: the tracer still writes it.
  env.get_api_tracer()->trace_get_model_value(unused);
  EXPECT_TRUE(
      read_file(path).ends_with("(get-value (." + std::to_string(unused->get_id()) + "))\n"));
}

}  // namespace
