// Names and chains in the problem texts the library writes. A name the ANML
// reader would not read back as that name is refused when an object is made;
// a name only PDDL cannot carry is refused by the PDDL writer, and an ANML
// keyword that a PDDL problem uses as a name by the ANML writer. Chains far
// longer than the readers' nesting bound are written flat and read back;
// what still nests too deep is refused by the writer. Random problems with
// odd names and long chains, printed as ANML and written as PDDL, read back
// as the same problem (planned alike) or are refused when written. Names
// that a reader would take for another object (a parameter named like an
// instance its action reads, a member named like an instance) are written so
// that it does not, or refused.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ruvex.h"
#include "tests/planner/capi/capi_test_support.hpp"
#include "tests/planner/capi/pddl_read_names.hpp"
#include "tests/shared_data.hpp"

namespace written_names {
namespace {

namespace fs = std::filesystem;
using ruvex::test::last_error;

// A folder of files for one test, removed with it.
class Files {
 public:
  Files() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           ("ruvex-written-names-" + std::to_string(::getpid()) + "-" + info->name());
    fs::create_directories(dir_);
  }
  ~Files() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  Files(const Files&) = delete;
  Files& operator=(const Files&) = delete;

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  std::string write(const std::string& name, const std::string& text) const {
    std::ofstream(path(name), std::ios::binary) << text;
    return path(name);
  }

 private:
  fs::path dir_;
};

std::string take(char* text) {
  std::string out = text == nullptr ? "<null>" : text;
  std::free(text);
  return out;
}

std::vector<std::string> sorted_lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  std::sort(out.begin(), out.end());
  return out;
}

// Whether the ANML reader reads a fluent declared with `name` back as one
// fluent of that name: what every maker is to accept.
bool anml_reads_back(const Files& files, const std::string& name) {
  ruvex_env env = ruvex_env_new();
  const std::string file = files.write("one-name.anml", "fluent boolean " + name + ";\n");
  ruvex_problem p = ruvex_parse_anml(env, file.c_str());
  bool same = false;
  if (p.repr != nullptr) {
    ruvex_fluent_iter it = ruvex_problem_get_fluents(p);
    ruvex_fluent f = ruvex_fluent_iter_next(it);
    if (f.repr != nullptr) {
      ruvex_fluent second = ruvex_fluent_iter_next(it);
      same = ruvex_fluent_get_name(f) == name && second.repr == nullptr;
      ruvex_fluent_destroy(second);
    }
    ruvex_fluent_destroy(f);
    ruvex_fluent_iter_destroy(it);
    ruvex_problem_destroy(p);
  }
  ruvex_env_destroy(env);
  ruvex_reset_error_message();
  return same;
}

TEST(CapiWrittenNames, EveryMakerAcceptsExactlyTheNamesTheAnmlReaderReadsBack) {
  enum Kind { kReadsBack, kKeyword, kNotOneName };
  struct Name {
    const char* name;
    Kind kind;
    const char* shown;  // as the message quotes it
  };
  const Name names[] = {
      {"", kNotOneName, "''"},
      {"start", kKeyword, "'start'"},
      {"duration", kKeyword, "'duration'"},
      {"true", kKeyword, "'true'"},
      {"not", kKeyword, "'not'"},
      {"in", kKeyword, "'in'"},
      {"type", kKeyword, "'type'"},
      {"a b", kNotOneName, "'a b'"},
      {"a\nb", kNotOneName, "'a\\x0ab'"},
      {"\xff\xfe", kNotOneName, "'\\xff\\xfe'"},
      {"caf\xc3\xa9", kNotOneName, "'caf\\xc3\\xa9'"},
      {"a;b", kNotOneName, "'a;b'"},
      {"9x", kNotOneName, "'9x'"},
      {"b-c", kNotOneName, "'b-c'"},
      {"a//b", kNotOneName, "'a//b'"},
      {"f(x)", kNotOneName, "'f(x)'"},
      {"U; [end] false", kNotOneName, "'U; [end] false'"},
      {"plain", kReadsBack, nullptr},
      {"_", kReadsBack, nullptr},
      {"Start", kReadsBack, nullptr},
      {"in_", kReadsBack, nullptr},
      {"x9", kReadsBack, nullptr},
      {"rational", kReadsBack, nullptr},
      {"infinity", kReadsBack, nullptr},
      // Keywords of PDDL only: the PDDL writer refuses them.
      {"domain", kReadsBack, nullptr},
      {"define", kReadsBack, nullptr},
  };
  ruvex_env env = ruvex_env_new();
  ruvex_type boolean = ruvex_boolean_type(env);
  ruvex_type robot = ruvex_user_type_new(env, "robot");
  ruvex_function_value table = ruvex_function_value_new();
  ruvex_expr interval = ruvex_expr_make_closed_interval(env, ruvex_expr_make_start_anchor(env),
                                                        ruvex_expr_make_end_anchor(env));
  // Each maker: whether it made its object (which it releases).
  const std::vector<std::pair<const char*, std::function<bool(const char*)>>> makers = {
      {"user type",
       [&](const char* n) {
         ruvex_type t = ruvex_user_type_new(env, n);
         ruvex_type_destroy(t);
         return t.repr != nullptr;
       }},
      {"parameter",
       [&](const char* n) {
         ruvex_param p = ruvex_parameter_new(n, boolean);
         ruvex_parameter_destroy(p);
         return p.repr != nullptr;
       }},
      {"fluent",
       [&](const char* n) {
         ruvex_fluent f = ruvex_fluent_new(env, n, boolean, nullptr, 0, nullptr, 0);
         ruvex_fluent_destroy(f);
         return f.repr != nullptr;
       }},
      {"constant",
       [&](const char* n) {
         ruvex_constant c = ruvex_constant_new(env, n, boolean, nullptr, 0, nullptr, 0, table);
         ruvex_constant_destroy(c);
         return c.repr != nullptr;
       }},
      {"constant",
       [&](const char* n) {
         ruvex_constant c =
             ruvex_constant_field_new(env, n, boolean, nullptr, 0, nullptr, 0, nullptr, nullptr, 0);
         ruvex_constant_destroy(c);
         return c.repr != nullptr;
       }},
      {"instance",
       [&](const char* n) {
         ruvex_instance i = ruvex_instance_new(env, n, robot);
         ruvex_instance_destroy(i);
         return i.repr != nullptr;
       }},
      {"action",
       [&](const char* n) {
         ruvex_action a = ruvex_action_new(env, n, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
         ruvex_action_destroy(a);
         return a.repr != nullptr;
       }},
      {"label",
       [&](const char* n) {
         return ruvex_expr_make_contains_with_label(env, interval, n).repr != nullptr;
       }},
  };
  Files files;
  for (const Name& n : names) {
    SCOPED_TRACE(n.shown != nullptr ? n.shown : n.name);
    ASSERT_EQ(anml_reads_back(files, n.name), n.kind == kReadsBack);
    for (const auto& [what, make] : makers) {
      SCOPED_TRACE(what);
      ruvex_reset_error_message();
      const bool made = make(n.name);
      // The empty label is no label at all, as the builders without one give.
      if (n.kind == kReadsBack || (std::string(what) == "label" && *n.name == '\0')) {
        EXPECT_TRUE(made) << last_error();
        continue;
      }
      EXPECT_FALSE(made);
      EXPECT_EQ(last_error(),
                std::string("InvalidParameterError: ") +
                    (std::string(what) == "action" || std::string(what) == "instance" ? "An "
                                                                                        : "A ") +
                    what + " cannot be named " + n.shown +
                    ": " +
                    (n.kind == kKeyword
                         ? "it is a keyword of ANML"
                         : "ANML names are a letter or '_' followed by letters, digits and '_'"));
    }
  }
  ruvex_reset_error_message();
  ruvex_type_destroy(boolean);
  ruvex_type_destroy(robot);
  ruvex_function_value_destroy(table);
  ruvex_env_destroy(env);
}

// A problem built through the interface with fluents, an action and a goal.
struct Built {
  ruvex_env env{nullptr};
  ruvex_problem problem{nullptr};
};

// One Boolean fluent and one action (duration 1) that makes it true; the goal
// is that it holds at the end.
Built one_action_problem(const char* fluent_name, const char* action_name) {
  Built b;
  b.env = ruvex_env_new();
  ruvex_type boolean = ruvex_boolean_type(b.env);
  ruvex_fluent p = ruvex_fluent_new(b.env, fluent_name, boolean, nullptr, 0, nullptr, 0);
  ruvex_expr ref = ruvex_expr_make_fluent_reference(b.env, p, nullptr, 0);
  ruvex_expr at_start = ruvex_expr_make_point_interval(b.env, ruvex_expr_make_start_anchor(b.env));
  ruvex_expr at_end = ruvex_expr_make_point_interval(b.env, ruvex_expr_make_end_anchor(b.env));
  ruvex_expr body[] = {
      ruvex_expr_make_assign(b.env, ruvex_expr_make_duration_anchor(b.env),
                             ruvex_expr_make_integer_constant(b.env, 1)),
      ruvex_expr_make_temporal_expression(
          b.env, at_end, ruvex_expr_make_assign(b.env, ref, ruvex_expr_make_true(b.env))),
  };
  ruvex_action a =
      ruvex_action_new(b.env, action_name, nullptr, 0, nullptr, 0, body, 2, nullptr, 0);
  ruvex_expr facts[] = {
      ruvex_expr_make_temporal_expression(
          b.env, at_start, ruvex_expr_make_assign(b.env, ref, ruvex_expr_make_false(b.env))),
      ruvex_expr_make_temporal_expression(b.env, at_end, ref),
  };
  b.problem = ruvex_problem_new(b.env, &a, 1, &p, 1, nullptr, 0, nullptr, 0, nullptr, 0, facts, 2);
  ruvex_action_destroy(a);
  ruvex_fluent_destroy(p);
  ruvex_type_destroy(boolean);
  return b;
}

// Both ANML writers refuse the problem with `refusal`, and the file is not
// made.
void expect_anml_refused(const Files& files, ruvex_problem problem, const std::string& refusal) {
  ruvex_reset_error_message();
  EXPECT_EQ(ruvex_problem_get_anml(problem), nullptr);
  EXPECT_EQ(last_error(), refusal);
  const std::string dump = files.path("refused.anml");
  EXPECT_EQ(ruvex_dump_anml(problem, dump.c_str()), -1);
  EXPECT_EQ(last_error(), refusal);
  EXPECT_FALSE(fs::exists(dump));
}

// A name ANML carries and PDDL does not: the ANML text reads back and plans,
// the PDDL writer refuses by name and writes no file.
TEST(CapiWrittenNames, PddlWriterRefusesTheNamesOnlyPddlCannotCarry) {
  Files files;
  Built b = one_action_problem("domain", "either");
  ASSERT_NE(b.problem.repr, nullptr) << last_error();
  const std::string anml = take(ruvex_problem_get_anml(b.problem));
  ruvex_problem again = ruvex_parse_anml(b.env, files.write("copy.anml", anml).c_str());
  ASSERT_NE(again.repr, nullptr) << last_error();
  EXPECT_EQ(take(ruvex_problem_get_anml(again)), anml);
  ruvex_ttplan plan = ruvex_do_ftp_planning(again);
  EXPECT_NE(plan.repr, nullptr) << last_error();
  ruvex_ttplan_destroy(plan);

  const std::string refusal =
      "InvalidParameterError: The problem cannot be written as PDDL: the fluent 'domain' has a "
      "name the PDDL reader does not read back: it is a keyword of PDDL";
  ruvex_reset_error_message();
  EXPECT_EQ(ruvex_problem_get_pddl(b.problem), nullptr);
  EXPECT_EQ(last_error(), refusal);
  const std::string domain = files.path("d.pddl"), problem = files.path("p.pddl");
  EXPECT_EQ(ruvex_dump_pddl(b.problem, domain.c_str(), problem.c_str()), -1);
  EXPECT_EQ(last_error(), refusal);
  EXPECT_FALSE(fs::exists(domain));
  EXPECT_FALSE(fs::exists(problem));
  ruvex_problem_destroy(again);
  ruvex_problem_destroy(b.problem);
  ruvex_env_destroy(b.env);
}

// A PDDL domain may name a predicate "in" and an object "end", which are
// ANML keywords: the problem plans and writes back as PDDL, and the ANML
// writer refuses it by name instead of writing a text that does not read.
TEST(CapiWrittenNames, AnmlWriterRefusesPddlNamesThatAreAnmlKeywords) {
  Files files;
  const std::string domain =
      files.write("domain.pddl",
                  "(define (domain d) (:requirements :typing :durative-actions)\n"
                  " (:types place)\n (:predicates (in ?p - place) (done))\n"
                  " (:durative-action go :parameters (?p - place) :duration (= ?duration 1)\n"
                  "  :condition (at start (in ?p)) :effect (at end (done))))\n");
  const std::string problem_file = files.write(
      "problem.pddl",
      "(define (problem q) (:domain d) (:objects end - place) (:init (in end)) (:goal (done)))\n");
  ruvex_env env = ruvex_env_new();
  ruvex_problem p = ruvex_parse_pddl(env, domain.c_str(), problem_file.c_str());
  ASSERT_NE(p.repr, nullptr) << last_error();
  ruvex_ttplan plan = ruvex_do_ftp_planning(p);
  EXPECT_NE(plan.repr, nullptr) << last_error();
  ruvex_ttplan_destroy(plan);
  EXPECT_NE(take(ruvex_problem_get_pddl(p)), "<null>") << last_error();

  const std::string refusal =
      "InvalidParameterError: The problem cannot be written as ANML: the fluent 'in' has a name "
      "the ANML reader does not read back: it is a keyword of ANML";
  expect_anml_refused(files, p, refusal);
  ruvex_problem_destroy(p);
  ruvex_env_destroy(env);
}

// Names of the objects of `clash_problem`.
struct ClashNames {
  const char* instance;   // the instance the action's condition reads
  const char* parameter;  // the action's parameter
  const char* fluent;     // the fluent f(T y)
  const char* action;
  const char* type;       // the user type T
};

// type T; instances `instance` and "other"; fluent boolean f(T y) and a
// fluent done; action act(T p) { duration := 2; [start] f(instance); [end]
// done := true; }, so the condition reads the instance whatever p is; f
// holds of the instance and not of the other one, and done is the goal.
// act(other) is a valid plan, and a condition read as f(p) would make it
// invalid (and act(instance) no different).
Built clash_problem(const ClashNames& n) {
  Built b;
  b.env = ruvex_env_new();
  ruvex_env env = b.env;
  ruvex_type t = ruvex_user_type_new(env, n.type);
  ruvex_type boolean = ruvex_boolean_type(env);
  ruvex_instance instances[] = {ruvex_instance_new(env, n.instance, t),
                                ruvex_instance_new(env, "other", t)};
  ruvex_param y = ruvex_parameter_new("y", t);
  ruvex_fluent fluents[] = {ruvex_fluent_new(env, n.fluent, boolean, nullptr, 0, &y, 1),
                            ruvex_fluent_new(env, "done", boolean, nullptr, 0, nullptr, 0)};
  ruvex_param p = ruvex_parameter_new(n.parameter, t);
  ruvex_expr read = ruvex_expr_make_instance_reference(env, instances[0]);
  ruvex_expr other = ruvex_expr_make_instance_reference(env, instances[1]);
  ruvex_expr done = ruvex_expr_make_fluent_reference(env, fluents[1], nullptr, 0);
  ruvex_expr at_start = ruvex_expr_make_point_interval(env, ruvex_expr_make_start_anchor(env));
  ruvex_expr at_end = ruvex_expr_make_point_interval(env, ruvex_expr_make_end_anchor(env));
  // The effect f(p) := f(p) changes nothing; it has the parameter written
  // in the body too.
  ruvex_expr p_ref = ruvex_expr_make_parameter_reference(env, p);
  ruvex_expr f_of_p = ruvex_expr_make_fluent_reference(env, fluents[0], &p_ref, 1);
  ruvex_expr body[] = {
      ruvex_expr_make_assign(env, ruvex_expr_make_duration_anchor(env),
                             ruvex_expr_make_integer_constant(env, 2)),
      ruvex_expr_make_temporal_expression(
          env, at_start, ruvex_expr_make_fluent_reference(env, fluents[0], &read, 1)),
      ruvex_expr_make_temporal_expression(
          env, at_end, ruvex_expr_make_assign(env, done, ruvex_expr_make_true(env))),
      ruvex_expr_make_temporal_expression(env, at_end,
                                          ruvex_expr_make_assign(env, f_of_p, f_of_p)),
  };
  ruvex_action a = ruvex_action_new(env, n.action, nullptr, 0, &p, 1, body, 4, nullptr, 0);
  auto initially = [&](ruvex_expr target, bool value) {
    return ruvex_expr_make_temporal_expression(
        env, at_start,
        ruvex_expr_make_assign(env, target,
                               value ? ruvex_expr_make_true(env) : ruvex_expr_make_false(env)));
  };
  ruvex_expr facts[] = {
      initially(ruvex_expr_make_fluent_reference(env, fluents[0], &read, 1), true),
      initially(ruvex_expr_make_fluent_reference(env, fluents[0], &other, 1), false),
      initially(done, false),
      ruvex_expr_make_temporal_expression(env, at_end, done),
  };
  b.problem = ruvex_problem_new(env, &a, 1, fluents, 2, nullptr, 0, instances, 2, &t, 1, facts, 4);
  ruvex_action_destroy(a);
  for (ruvex_fluent f : fluents) ruvex_fluent_destroy(f);
  for (ruvex_instance i : instances) ruvex_instance_destroy(i);
  ruvex_parameter_destroy(p);
  ruvex_parameter_destroy(y);
  ruvex_type_destroy(boolean);
  ruvex_type_destroy(t);
  return b;
}

// Whether `problem` accepts the one-step plan `text`.
int validates(const Files& files, ruvex_problem problem, const std::string& text) {
  ruvex_ttplan plan = ruvex_parse_ttplan(problem, files.write("step.plan", text + "\n").c_str());
  if (plan.repr == nullptr) return -1;
  const int valid = ruvex_ttplan_validate(problem, plan);
  ruvex_ttplan_destroy(plan);
  return valid;
}

// A name beside another that a reader would take for it (a parameter named
// like the instance its action reads, an instance named as the PDDL reader
// names that parameter, a fluent named like a construct the PDDL reader
// refuses or like the name it gives an action): each written text reads back,
// in a fresh environment, as a problem that accepts and rejects the same
// plans as the original; or the writer refuses the problem, naming the name.
TEST(CapiWrittenNames, ClashingNamesReadBackAsTheSameProblemOrAreRefused) {
  const std::string refused = "InvalidParameterError: The problem cannot be written as PDDL: the ";
  const std::string construct = "' has a name the PDDL reader does not read back: the reader takes '(";
  const std::string action_name = "' has the name the PDDL reader gives the action 'act'";
  // The names, and the start of the PDDL writer's refusal ("" when it writes
  // the problem).
  const std::vector<std::pair<ClashNames, std::string>> rows = {
      {{"p", "p", "f", "act", "T"}, ""},
      {{"p", "p", "p_1", "act", "T"}, ""},
      {{"o", "f", "f", "act", "T"}, ""},
      {{"o", "T", "f", "act", "T"}, ""},
      {{"_param_p", "p", "f", "act", "T"}, ""},
      {{"o", "p", "_param_p", "act", "T"}, ""},
      {{"p_1", "p", "_param_p", "act", "_param_p_1"}, ""},
      {{"o", "p", "when", "act", "T"}, refused + "fluent 'when" + construct + "when"},
      {{"o", "p", "exists", "act", "T"}, refused + "fluent 'exists" + construct + "exists"},
      {{"o", "p", "imply", "act", "T"}, refused + "fluent 'imply" + construct + "imply"},
      {{"o", "p", "increase", "act", "T"},
       refused + "fluent 'increase" + construct + "increase"},
      {{"o", "p", "decrease", "act", "T"},
       refused + "fluent 'decrease" + construct + "decrease"},
      {{"o", "p", "assign", "act", "T"}, refused + "fluent 'assign" + construct + "assign"},
      {{"o", "p", "scale_up", "act", "T"},
       refused + "fluent 'scale_up" + construct + "scale_up"},
      {{"o", "p", "action_act", "act", "T"}, refused + "fluent 'action_act" + action_name},
      {{"o", "p", "f", "act", "action_act"},
       refused + "user type 'action_act" + action_name},
      {{"action_act", "p", "f", "act", "T"}, refused + "instance 'action_act" + action_name},
  };
  Files files;
  for (const auto& [n, pddl_refusal] : rows) {
    SCOPED_TRACE(std::string("instance ") + n.instance + ", parameter " + n.parameter +
                 ", fluent " + n.fluent + ", action " + n.action + ", type " + n.type);
    Built b = clash_problem(n);
    ASSERT_NE(b.problem.repr, nullptr) << last_error();
    const std::string steps[] = {std::string("(") + "other" + ")",
                                 std::string("(") + n.instance + ")"};
    // The original takes either step; the texts' copies must too.
    for (const std::string& step : steps)
      ASSERT_EQ(validates(files, b.problem, std::string("0: ") + n.action + step + " [2]"), 1);

    const std::string anml = files.path("clash.anml");
    ASSERT_EQ(ruvex_dump_anml(b.problem, anml.c_str()), 0) << last_error();
    ruvex_env fresh = ruvex_env_new();
    ruvex_problem copy = ruvex_parse_anml(fresh, anml.c_str());
    EXPECT_NE(copy.repr, nullptr) << "ANML: " << last_error();
    for (const std::string& step : steps) {
      if (copy.repr == nullptr) break;
      EXPECT_EQ(validates(files, copy, std::string("0: ") + n.action + step + " [2]"), 1)
          << "ANML, step " << step << "\n" << take(ruvex_problem_get_anml(copy));
    }
    ruvex_problem_destroy(copy);
    ruvex_env_destroy(fresh);

    const std::string domain = files.path("clash-domain.pddl");
    const std::string problem = files.path("clash-problem.pddl");
    std::error_code ignored;
    fs::remove(domain, ignored);
    ruvex_reset_error_message();
    const int written = ruvex_dump_pddl(b.problem, domain.c_str(), problem.c_str());
    if (!pddl_refusal.empty()) {
      EXPECT_EQ(written, -1);
      EXPECT_EQ(last_error().substr(0, pddl_refusal.size()), pddl_refusal);
      EXPECT_FALSE(fs::exists(domain));
    } else {
      EXPECT_EQ(written, 0) << last_error();
      fresh = ruvex_env_new();
      copy = ruvex_parse_pddl(fresh, domain.c_str(), problem.c_str());
      EXPECT_NE(copy.repr, nullptr) << "PDDL: " << last_error();
      for (const std::string& step : steps) {
        if (copy.repr == nullptr) break;
        EXPECT_EQ(validates(files, copy, std::string("0: action_") + n.action + step + " [2]"), 1)
            << "PDDL, step " << step << "\n" << take(ruvex_problem_get_pddl(copy));
      }
      ruvex_problem_destroy(copy);
      ruvex_env_destroy(fresh);
    }
    ruvex_problem_destroy(b.problem);
    ruvex_env_destroy(b.env);
  }
}

// Members named like other objects. The ANML reader reads the name after a
// dot as an instance of that name, and a name anywhere as a member constant
// of that name: the ANML writer refuses such a problem, naming both. An
// action's parameter named like a member is written under another name, and
// the text reads back, in a fresh environment, as a problem that takes and
// refuses the same plans.
TEST(CapiWrittenNames, MembersNamedLikeOtherObjects) {
  struct Row {
    const char* member;      // a member fluent "m", or constant "k", of T
    bool constant;
    const char* top_fluent;  // a top-level boolean fluent
    const char* instance;    // the instance of T the goal reads through a dot
    const char* parameter;   // the parameter of act, which reads q.member
    const char* refusal;     // the ANML writer's, or null
  };
  const Row rows[] = {
      {"o", false, "done", "o", "p",
       "InvalidParameterError: The problem cannot be written as ANML: the member fluent 'o' of the "
       "user type 'T' has the name of the instance 'o', which the ANML reader would read after a "
       "dot instead of the member"},
      {"k", true, "k", "o", "p",
       "InvalidParameterError: The problem cannot be written as ANML: the member constant 'k' of "
       "the user type 'T' has the name of the fluent 'k', which the ANML reader would read as the "
       "member constant"},
      {"o", true, "done", "o", "p",
       "InvalidParameterError: The problem cannot be written as ANML: the member constant 'o' of "
       "the user type 'T' has the name of the instance 'o', which the ANML reader would read as "
       "the member constant"},
      {"m", false, "done", "o", "m", nullptr},
  };
  Files files;
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.constant ? "member constant " : "member fluent ") + row.member +
                 ", fluent " + row.top_fluent + ", instance " + row.instance + ", parameter " +
                 row.parameter);
    ruvex_env env = ruvex_env_new();
    ruvex_type t = ruvex_user_type_new(env, "T");
    ruvex_type boolean = ruvex_boolean_type(env);
    const char* path[] = {"T"};
    ruvex_instance instances[] = {ruvex_instance_new(env, row.instance, t),
                                  ruvex_instance_new(env, "q", t)};
    ruvex_function_value tables[] = {
        ruvex_function_value_new_default_value(ruvex_expr_make_true(env)),
        ruvex_function_value_new_default_value(ruvex_expr_make_true(env))};
    ruvex_fluent member_fluent{nullptr};
    ruvex_constant member_constant{nullptr};
    if (row.constant) {
      member_constant = ruvex_constant_field_new(env, row.member, boolean, path, 1, nullptr, 0,
                                                 instances, tables, 2);
      ASSERT_EQ(ruvex_user_type_add_constant(t, member_constant), 0) << last_error();
    } else {
      member_fluent = ruvex_fluent_new(env, row.member, boolean, path, 1, nullptr, 0);
      ASSERT_EQ(ruvex_user_type_add_fluent(t, member_fluent), 0) << last_error();
    }
    auto member_of = [&](ruvex_instance i) {
      return ruvex_expr_make_scoping(
          env, ruvex_expr_make_instance_reference(env, i),
          row.constant ? ruvex_expr_make_constant_reference(env, member_constant, nullptr, 0)
                       : ruvex_expr_make_fluent_reference(env, member_fluent, nullptr, 0));
    };
    ruvex_fluent top = ruvex_fluent_new(env, row.top_fluent, boolean, nullptr, 0, nullptr, 0);
    ruvex_expr top_ref = ruvex_expr_make_fluent_reference(env, top, nullptr, 0);
    ruvex_param p = ruvex_parameter_new(row.parameter, t);
    ruvex_expr p_ref = ruvex_expr_make_parameter_reference(env, p);
    ruvex_expr at_start = ruvex_expr_make_point_interval(env, ruvex_expr_make_start_anchor(env));
    ruvex_expr at_end = ruvex_expr_make_point_interval(env, ruvex_expr_make_end_anchor(env));
    // act(p) needs p to be q and its member to hold, and makes the fluent true.
    ruvex_expr body[] = {
        ruvex_expr_make_assign(env, ruvex_expr_make_duration_anchor(env),
                               ruvex_expr_make_integer_constant(env, 1)),
        ruvex_expr_make_temporal_expression(
            env, at_start,
            ruvex_expr_make_and(env, member_of(instances[1]),
                                ruvex_expr_make_equals(
                                    env, p_ref, ruvex_expr_make_instance_reference(env, instances[1])))),
        ruvex_expr_make_temporal_expression(
            env, at_end, ruvex_expr_make_assign(env, top_ref, ruvex_expr_make_true(env))),
    };
    ruvex_action a = ruvex_action_new(env, "act", nullptr, 0, &p, 1, body, 3, nullptr, 0);
    std::vector<ruvex_expr> facts = {
        ruvex_expr_make_temporal_expression(
            env, at_start, ruvex_expr_make_assign(env, top_ref, ruvex_expr_make_false(env))),
        ruvex_expr_make_temporal_expression(env, at_end,
                                            ruvex_expr_make_and(env, top_ref, member_of(instances[0])))};
    if (!row.constant) {
      for (ruvex_instance i : instances)
        facts.push_back(ruvex_expr_make_temporal_expression(
            env, at_start, ruvex_expr_make_assign(env, member_of(i), ruvex_expr_make_true(env))));
    }
    ruvex_problem problem = ruvex_problem_new(env, &a, 1, &top, 1, nullptr, 0, instances, 2, &t, 1,
                                              facts.data(), static_cast<int>(facts.size()));
    ASSERT_NE(problem.repr, nullptr) << last_error();
    if (row.refusal != nullptr) {
      expect_anml_refused(files, problem, row.refusal);
    } else {
      const std::string written = files.path("members.anml");
      ASSERT_EQ(ruvex_dump_anml(problem, written.c_str()), 0) << last_error();
      ruvex_env fresh = ruvex_env_new();
      ruvex_problem copy = ruvex_parse_anml(fresh, written.c_str());
      EXPECT_NE(copy.repr, nullptr) << last_error();
      for (ruvex_problem x : {problem, copy}) {
        if (x.repr == nullptr) continue;
        EXPECT_EQ(validates(files, x, "0: act(q) [1]"), 1)
            << last_error() << "\n" << take(ruvex_problem_get_anml(x));
        EXPECT_EQ(validates(files, x, std::string("0: act(") + row.instance + ") [1]"), 0);
      }
      ruvex_problem_destroy(copy);
      ruvex_env_destroy(fresh);
    }
    ruvex_problem_destroy(problem);
    ruvex_action_destroy(a);
    ruvex_parameter_destroy(p);
    ruvex_fluent_destroy(top);
    ruvex_fluent_destroy(member_fluent);
    ruvex_constant_destroy(member_constant);
    for (ruvex_function_value v : tables) ruvex_function_value_destroy(v);
    for (ruvex_instance i : instances) ruvex_instance_destroy(i);
    ruvex_type_destroy(boolean);
    ruvex_type_destroy(t);
    ruvex_env_destroy(env);
  }
}

// A user type given a second place (made again under its name, which gives
// the same type, and nested in another type), or a nested type with a
// constant: the ANML writer refuses it, naming it, instead of writing the
// type twice or a constant's values inside a body, which does not read.
TEST(CapiWrittenNames, AUserTypeIsWrittenInOnePlace) {
  Files files;
  for (const bool twice : {true, false}) {
    SCOPED_TRACE(twice ? "a type of the problem nested in another" : "a nested type's constant");
    ruvex_env env = ruvex_env_new();
    ruvex_type outer = ruvex_user_type_new(env, "Outer");
    ruvex_type inner = ruvex_user_type_new(env, "Inner");
    ruvex_type integer = ruvex_integer_type(env);
    ruvex_instance o = ruvex_instance_new(env, "o", twice ? inner : outer);
    const char* path[] = {"Inner"};
    ruvex_function_value table =
        ruvex_function_value_new_default_value(ruvex_expr_make_integer_constant(env, 3));
    ruvex_constant k = ruvex_constant_field_new(env, "k", integer, path, 1, nullptr, 0, &o, &table, 1);
    ASSERT_EQ(ruvex_user_type_add_constant(inner, k), 0) << last_error();
    ASSERT_EQ(ruvex_user_type_add_user_type(outer, ruvex_user_type_new(env, "Inner")), 0)
        << last_error();
    ruvex_type types[] = {outer, inner};
    ruvex_problem p = ruvex_problem_new(env, nullptr, 0, nullptr, 0, nullptr, 0, &o, 1, types,
                                        twice ? 2 : 1, nullptr, 0);
    ASSERT_NE(p.repr, nullptr) << last_error();
    expect_anml_refused(
        files, p,
        twice ? "InvalidParameterError: The problem cannot be written as ANML: the user type "
                "'Inner' is both a type of the problem and a member of the user type 'Outer', and "
                "ANML declares a type in one place"
              : "InvalidParameterError: The problem cannot be written as ANML: the user type "
                "'Inner', a member of the user type 'Outer', has the constant 'k', and the ANML "
                "reader reads the values of constants of a type of the problem only");
    ruvex_problem_destroy(p);
    ruvex_constant_destroy(k);
    ruvex_function_value_destroy(table);
    ruvex_instance_destroy(o);
    ruvex_type_destroy(integer);
    ruvex_type_destroy(inner);
    ruvex_type_destroy(outer);
    ruvex_env_destroy(env);
  }
}

// The problem behind `anml` printed, read back and planned: the text read
// back prints the same, the two problems are planned alike, and each plan
// (by its text) is valid for the other problem.
void expect_anml_round_trip(const Files& files, ruvex_problem problem, const std::string& what) {
  SCOPED_TRACE(what);
  ruvex_env env = ruvex_env_new();
  const std::string file = files.path("written.anml");
  ASSERT_EQ(ruvex_dump_anml(problem, file.c_str()), 0) << last_error();
  const std::string first = take(ruvex_problem_get_anml(problem));
  ruvex_problem copy = ruvex_parse_anml(env, file.c_str());
  ASSERT_NE(copy.repr, nullptr) << last_error() << "\n" << first.substr(0, 400);
  EXPECT_EQ(sorted_lines(take(ruvex_problem_get_anml(copy))), sorted_lines(first));

  ruvex_ttplan plans[2] = {ruvex_do_ftp_planning(problem), ruvex_do_ftp_planning(copy)};
  EXPECT_EQ(plans[0].repr == nullptr, plans[1].repr == nullptr) << last_error();
  ruvex_problem problems[2] = {problem, copy};
  for (int i = 0; i < 2; ++i) {
    if (plans[i].repr == nullptr) continue;
    const std::string text = files.write("plan.txt", take(ruvex_ttplan_get_string(plans[i])));
    ruvex_ttplan read = ruvex_parse_ttplan(problems[1 - i], text.c_str());
    EXPECT_EQ(ruvex_ttplan_validate(problems[1 - i], read), 1) << last_error();
    ruvex_ttplan_destroy(read);
    ruvex_ttplan_destroy(plans[i]);
  }
  ruvex_problem_destroy(copy);
  ruvex_env_destroy(env);
}

// The problem written as PDDL and read back: the text read back writes the
// same text (under the reader's names), and the two are planned alike. Or,
// when `refusal` is not empty, the writer refuses with a message that starts
// with it.
void expect_pddl_round_trip(const Files& files, ruvex_problem problem, const std::string& refusal,
                            const std::string& what) {
  SCOPED_TRACE(what);
  const std::string domain = files.path("written-domain.pddl");
  const std::string problem_file = files.path("written-problem.pddl");
  fs::remove(domain);
  fs::remove(problem_file);
  ruvex_reset_error_message();
  const int written = ruvex_dump_pddl(problem, domain.c_str(), problem_file.c_str());
  if (!refusal.empty()) {
    EXPECT_EQ(written, -1);
    EXPECT_EQ(last_error().substr(0, refusal.size()), refusal);
    EXPECT_FALSE(fs::exists(domain));
    return;
  }
  ASSERT_EQ(written, 0) << last_error();
  const std::string first = take(ruvex_problem_get_pddl(problem));
  ruvex_env env = ruvex_env_new();
  ruvex_problem copy = ruvex_parse_pddl(env, domain.c_str(), problem_file.c_str());
  ASSERT_NE(copy.repr, nullptr) << last_error() << "\n" << first.substr(0, 400);
  EXPECT_EQ(take(ruvex_problem_get_pddl(copy)), written_texts::as_read_from_pddl(first));
  ruvex_ttplan plans[2] = {ruvex_do_ftp_planning(problem), ruvex_do_ftp_planning(copy)};
  EXPECT_EQ(plans[0].repr == nullptr, plans[1].repr == nullptr) << last_error();
  for (ruvex_ttplan p : plans) ruvex_ttplan_destroy(p);
  ruvex_problem_destroy(copy);
  ruvex_env_destroy(env);
}

// `n` copies of `link` joined by `glue`, after `head`.
std::string repeated(const std::string& head, const std::string& glue, const std::string& link,
                     int n) {
  std::string out = head;
  for (int i = 0; i < n; ++i) out += glue + link;
  return out;
}

const char* const kPddlNesting =
    "InvalidParameterError: The problem cannot be written as PDDL: its ";

// Chains the ANML reader takes without parentheses, 1,500 links long: the
// ANML text reads back and plans alike; PDDL writes the chains of "and",
// "or" and "+" as one list and refuses what it can only nest.
TEST(CapiWrittenChains, ChainsTheReaderTakesReadBack) {
  const std::string base =
      "fluent boolean b;\nfluent float x;\n"
      "action go() { duration := 1; [end] b := true; [end] x := 1.0; };\n"
      "[start] b := false;\n[start] x := 0.0;\n";
  const int n = 1500;
  struct Case {
    std::string goal;
    bool pddl_nests;
  };
  const Case cases[] = {
      {repeated("b", " and ", "b", n), false},
      {repeated("b", " or ", "b", n), false},
      {repeated("", "", "not not ", n / 2) + "b", true},
      {repeated("x", " + ", "1", n) + " >= 1500", false},
      {repeated("x", " - ", "1", n) + " <= -1000", true},
      {repeated("x", " - 1 + ", "1", n / 2) + " >= 1", true},
      // Implication reads as grouped to the right: written as one disjunction.
      {repeated("b", " implies ", "b", n), false},
  };
  Files files;
  for (const Case& c : cases) {
    ruvex_env env = ruvex_env_new();
    const std::string text = base + "[end] " + c.goal + ";\n";
    ruvex_problem p = ruvex_parse_anml(env, files.write("chain.anml", text).c_str());
    ASSERT_NE(p.repr, nullptr) << last_error();
    expect_anml_round_trip(files, p, c.goal.substr(0, 30));
    expect_pddl_round_trip(files, p, c.pddl_nests ? kPddlNesting : "", c.goal.substr(0, 30));
    ruvex_problem_destroy(p);
    ruvex_env_destroy(env);
  }
}

// Chains a caller builds: a conjunction folded to the left reads back; a
// difference nested to the right has no flat form, and the ANML writer
// refuses it by its depth instead of writing a text that does not read.
TEST(CapiWrittenChains, ChainsBuiltThroughTheInterface) {
  Files files;
  Built b = one_action_problem("p", "go");
  ASSERT_NE(b.problem.repr, nullptr) << last_error();
  ruvex_env env = b.env;
  ruvex_fluent_iter it = ruvex_problem_get_fluents(b.problem);
  ruvex_fluent p = ruvex_fluent_iter_next(it);
  ruvex_fluent_iter_destroy(it);
  ruvex_action_iter actions = ruvex_problem_get_actions(b.problem);
  ruvex_action go = ruvex_action_iter_next(actions);
  ruvex_action_iter_destroy(actions);
  ruvex_expr ref = ruvex_expr_make_fluent_reference(env, p, nullptr, 0);
  ruvex_expr at_start = ruvex_expr_make_point_interval(env, ruvex_expr_make_start_anchor(env));
  ruvex_expr at_end = ruvex_expr_make_point_interval(env, ruvex_expr_make_end_anchor(env));
  ruvex_expr folded = ref;
  ruvex_expr nested = ruvex_expr_make_integer_constant(env, 1);
  for (int i = 0; i < 1200; ++i) {
    folded = ruvex_expr_make_and(env, folded, ref);
    nested = ruvex_expr_make_minus(env, ruvex_expr_make_integer_constant(env, 1), nested);
  }
  ruvex_expr init = ruvex_expr_make_temporal_expression(
      env, at_start, ruvex_expr_make_assign(env, ref, ruvex_expr_make_false(env)));
  ruvex_expr goals[] = {init, ruvex_expr_make_temporal_expression(env, at_end, folded)};
  ruvex_problem folded_problem =
      ruvex_problem_new(env, &go, 1, &p, 1, nullptr, 0, nullptr, 0, nullptr, 0, goals, 2);
  expect_anml_round_trip(files, folded_problem, "folded conjunction");
  expect_pddl_round_trip(files, folded_problem, "", "folded conjunction");

  goals[1] = ruvex_expr_make_temporal_expression(
      env, at_end, ruvex_expr_make_ge(env, nested, ruvex_expr_make_integer_constant(env, 0)));
  ruvex_problem nested_problem =
      ruvex_problem_new(env, &go, 1, &p, 1, nullptr, 0, nullptr, 0, nullptr, 0, goals, 2);
  expect_anml_refused(files, nested_problem,
                      "InvalidParameterError: The problem cannot be written as ANML: its text "
                      "nests parentheses 1201 deep, and the ANML reader reads at most 1000");

  ruvex_problem_destroy(nested_problem);
  ruvex_problem_destroy(folded_problem);
  ruvex_action_destroy(go);
  ruvex_fluent_destroy(p);
  ruvex_problem_destroy(b.problem);
  ruvex_env_destroy(env);
}

// Forms of the PDDL text that once did not read back: a first operand
// written as a word ran into the operator ("(andtrue"), an implication was
// written as "(imply", which the reader has no form for, and a chain of xor,
// whose links each use the rest twice, grew its text exponentially before
// any bound was checked. Each reads back as the same problem, or both
// writers refuse it by its size.
TEST(CapiWrittenForms, PddlFormsReadBackOrAreRefusedBySize) {
  const std::string base =
      "type place;\ninstance place home, away;\n"
      "fluent boolean b;\nfluent boolean c;\n"
      "action go() { duration := 1; [start] true and b or c; [end] b := true; [end] c := true; };\n"
      "[start] b := true;\n[start] c := false;\n";
  std::string xor_chain = "b";
  for (int i = 0; i < 40; ++i) xor_chain += " xor c";
  struct Case {
    std::string goal;
    bool too_large;
  };
  const Case cases[] = {
      {"true and b", false},
      {"false or c", false},
      {"(home == home) and c", false},
      {"b implies c", false},
      {"(b implies c) or (c implies b) or false", false},
      {"not (b implies (c implies b))", false},
      {xor_chain, true},
  };
  Files files;
  for (const Case& c : cases) {
    ruvex_env env = ruvex_env_new();
    const std::string text = base + "[end] " + c.goal + ";\n";
    ruvex_problem p = ruvex_parse_anml(env, files.write("form.anml", text).c_str());
    ASSERT_NE(p.repr, nullptr) << last_error();
    if (c.too_large) {
      expect_anml_refused(files, p,
                          "InvalidParameterError: The problem cannot be written as ANML: its text "
                          "would hold more than 100000000 expression nodes (an expression used in "
                          "several places is written out at each)");
      expect_pddl_round_trip(
          files, p,
          "InvalidParameterError: The problem cannot be written as PDDL: its problem would hold "
          "more than 100000000 expression nodes",
          c.goal.substr(0, 30));
    } else {
      expect_anml_round_trip(files, p, c.goal);
      expect_pddl_round_trip(files, p, "", c.goal);
    }
    ruvex_problem_destroy(p);
    ruvex_env_destroy(env);
  }
}

// A type with two bases: ANML writes it and reads it back; PDDL gives a type
// one parent and its reader refuses an either list, so the PDDL writer
// refuses the type by name instead of writing a hierarchy that reads back as
// another.
TEST(CapiWrittenForms, TypeOfSeveralBasesIsRefusedByThePddlWriter) {
  Files files;
  Built b = one_action_problem("p", "go");
  ASSERT_NE(b.problem.repr, nullptr) << last_error();
  ruvex_type vehicle = ruvex_user_type_new(b.env, "vehicle");
  ruvex_type boat = ruvex_user_type_new(b.env, "boat");
  ruvex_type amphibian = ruvex_user_type_new(b.env, "amphibian");
  ASSERT_EQ(ruvex_user_type_add_base_type(amphibian, vehicle), 0) << last_error();
  ASSERT_EQ(ruvex_user_type_add_base_type(amphibian, boat), 0) << last_error();
  ruvex_fluent_iter fluents = ruvex_problem_get_fluents(b.problem);
  ruvex_fluent p = ruvex_fluent_iter_next(fluents);
  ruvex_fluent_iter_destroy(fluents);
  ruvex_action_iter actions = ruvex_problem_get_actions(b.problem);
  ruvex_action go = ruvex_action_iter_next(actions);
  ruvex_action_iter_destroy(actions);
  ruvex_expr_iter goals = ruvex_problem_get_expressions(b.problem);
  std::vector<ruvex_expr> facts;
  for (ruvex_expr e = ruvex_expr_iter_next(goals); e.repr != nullptr; e = ruvex_expr_iter_next(goals))
    facts.push_back(e);
  ruvex_expr_iter_destroy(goals);
  ruvex_type types[] = {vehicle, boat, amphibian};
  ruvex_problem typed = ruvex_problem_new(b.env, &go, 1, &p, 1, nullptr, 0, nullptr, 0, types, 3,
                                          facts.data(), static_cast<int>(facts.size()));
  ASSERT_NE(typed.repr, nullptr) << last_error();
  expect_anml_round_trip(files, typed, "amphibian");
  expect_pddl_round_trip(files, typed,
                         "InvalidParameterError: The problem cannot be written as PDDL: the user "
                         "type 'amphibian' has several base types ('boat', 'vehicle'), and a PDDL "
                         "type has one parent",
                         "amphibian");
  ruvex_problem_destroy(typed);
  for (ruvex_type t : types) ruvex_type_destroy(t);
  ruvex_action_destroy(go);
  ruvex_fluent_destroy(p);
  ruvex_problem_destroy(b.problem);
  ruvex_env_destroy(b.env);
}

// IPC problems with types, read from PDDL and printed as ANML, read back into
// the environment that holds them (where their types exist already) and into
// a fresh one: each reading prints the same text.
TEST(CapiWrittenFormsSharedData, TypedPddlProblemsPrintedAsAnmlReadBackInTheirEnvironment) {
  const fs::path root = ruvex_test::shared_data("pddl");
  if (root.empty()) GTEST_SKIP() << ruvex_test::kSharedDataHint;
  Files files;
  for (const char* family : {"crew-planning-temporal", "floor-tile-temporal"}) {
    SCOPED_TRACE(family);
    ruvex_env env = ruvex_env_new();
    ruvex_problem p = ruvex_parse_pddl(env, (root / family / "domain.pddl").c_str(),
                                       (root / family / "instance-1.pddl").c_str());
    ASSERT_NE(p.repr, nullptr) << last_error();
    const std::string anml = take(ruvex_problem_get_anml(p));
    const std::string file = files.write("typed.anml", anml);
    ruvex_env fresh = ruvex_env_new();
    for (ruvex_env target : {env, fresh}) {
      ruvex_problem again = ruvex_parse_anml(target, file.c_str());
      ASSERT_NE(again.repr, nullptr) << last_error();
      EXPECT_EQ(sorted_lines(take(ruvex_problem_get_anml(again))), sorted_lines(anml));
      ruvex_problem_destroy(again);
    }
    ruvex_env_destroy(fresh);
    ruvex_problem_destroy(p);
    ruvex_env_destroy(env);
  }
}

// ---- random problems ----------------------------------------------------------

// Names drawn for the objects of a random problem: those the makers take
// (some of them PDDL keywords) and those they refuse.
struct PoolName {
  const char* name;
  bool made;
  bool pddl_keyword;
};
const PoolName kPool[] = {
    {"p", true, false},       {"q_1", true, false},       {"Start", true, false},
    {"in_", true, false},     {"at", true, false},        {"_", true, false},
    {"x9", true, false},      {"action_go", true, false}, {"rational", true, false},
    {"b_c", true, false},     {"Go", true, false},        {"ends", true, false},
    {"domain", true, true},   {"define", true, true},     {"either", true, true},
    {"minimize", true, true}, {"start", false, false},    {"in", false, false},
    {"a b", false, false},    {"b-c", false, false},      {"a;b", false, false},
    {"9x", false, false},     {"", false, false},
};

// One random problem: three Boolean fluents and a numeric one, two actions
// with a chain as condition and assignments as effects, a chain as goal.
// Action i makes Boolean i true; the third stays false, and the goals ask for
// it now and then, so that some problems have no plan. A quarter of the
// problems may take PDDL keywords as names.
class RandomProblem {
 public:
  explicit RandomProblem(unsigned seed) : rng_(seed) {
    env_ = ruvex_env_new();
    boolean_ = ruvex_boolean_type(env_);
    number_ = ruvex_rational_type(env_);
    const bool pddl_keywords = pick(4) == 0;
    for (std::size_t i = 0; i < std::size(kPool); ++i)
      if (pddl_keywords || !kPool[i].pddl_keyword) next_.push_back(static_cast<int>(i));
    std::shuffle(next_.begin(), next_.end(), rng_);
    at_start_ = ruvex_expr_make_point_interval(env_, ruvex_expr_make_start_anchor(env_));
    at_end_ = ruvex_expr_make_point_interval(env_, ruvex_expr_make_end_anchor(env_));
    std::vector<ruvex_expr> facts;
    for (int i = 0; i < 4; ++i) {
      const std::string name = draw([&](const char* n) {
        ruvex_fluent f =
            ruvex_fluent_new(env_, n, i < 3 ? boolean_ : number_, nullptr, 0, nullptr, 0);
        if (f.repr != nullptr) fluents_.push_back(f);
        return f.repr != nullptr;
      });
      refs_.push_back(ruvex_expr_make_fluent_reference(env_, fluents_.back(), nullptr, 0));
      facts.push_back(ruvex_expr_make_temporal_expression(
          env_, at_start_,
          ruvex_expr_make_assign(
              env_, refs_.back(),
              i < 3 ? ruvex_expr_make_false(env_) : ruvex_expr_make_integer_constant(env_, 0))));
    }
    for (int i = 0; i < 2; ++i) {
      ruvex_expr body[] = {
          ruvex_expr_make_assign(env_, ruvex_expr_make_duration_anchor(env_),
                                 ruvex_expr_make_integer_constant(env_, 1)),
          ruvex_expr_make_temporal_expression(env_, at_start_, chain(true)),
          ruvex_expr_make_temporal_expression(
              env_, at_end_, ruvex_expr_make_assign(env_, refs_[i], ruvex_expr_make_true(env_))),
          ruvex_expr_make_temporal_expression(
              env_, at_end_,
              ruvex_expr_make_assign(env_, refs_[3],
                                     ruvex_expr_make_integer_constant(env_, 1 + i))),
      };
      draw([&](const char* n) {
        ruvex_action a = ruvex_action_new(env_, n, nullptr, 0, nullptr, 0, body, 4, nullptr, 0);
        if (a.repr != nullptr) actions_.push_back(a);
        return a.repr != nullptr;
      });
    }
    facts.push_back(ruvex_expr_make_temporal_expression(env_, at_end_, chain(false)));
    problem_ =
        ruvex_problem_new(env_, actions_.data(), static_cast<int>(actions_.size()), fluents_.data(),
                          static_cast<int>(fluents_.size()), nullptr, 0, nullptr, 0, nullptr, 0,
                          facts.data(), static_cast<int>(facts.size()));
  }
  ~RandomProblem() {
    ruvex_problem_destroy(problem_);
    for (ruvex_action a : actions_) ruvex_action_destroy(a);
    for (ruvex_fluent f : fluents_) ruvex_fluent_destroy(f);
    ruvex_type_destroy(boolean_);
    ruvex_type_destroy(number_);
    ruvex_env_destroy(env_);
  }
  RandomProblem(const RandomProblem&) = delete;
  RandomProblem& operator=(const RandomProblem&) = delete;

  ruvex_problem problem() const { return problem_; }
  const std::string& failure() const { return failure_; }
  // What the PDDL writer is to refuse: a PDDL keyword as a name, or a chain
  // PDDL can only nest, longer than its reader's bound; else "".
  std::string pddl_refusal() const {
    if (uses_pddl_keyword_)
      return "InvalidParameterError: The problem cannot be written as PDDL: the ";
    if (deep_nesting_) return kPddlNesting;
    return "";
  }
  std::string summary() const { return summary_; }

 private:
  // The next name of the pool that `make` takes; a name the pool says the
  // makers refuse must be refused, with a message that quotes it.
  std::string draw(const std::function<bool(const char*)>& make) {
    while (!next_.empty()) {
      const PoolName& n = kPool[next_.back()];
      next_.pop_back();
      ruvex_reset_error_message();
      const bool made = make(n.name);
      if (made != n.made) {
        failure_ += std::string("'") + n.name + "' made: " + (made ? "yes" : "no") + "; ";
      } else if (!made && last_error().find(std::string("'") + n.name + "'") == std::string::npos) {
        failure_ += "refusal of '" + std::string(n.name) + "' without it: " + last_error() + "; ";
      }
      if (made) {
        uses_pddl_keyword_ = uses_pddl_keyword_ || n.pddl_keyword;
        summary_ += std::string(n.name) + " ";
        return n.name;
      }
    }
    failure_ += "pool exhausted; ";
    return "";
  }

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  // A chain over the fluents: true at the start for a condition, true once
  // both actions ran for most goals. Lengths stay off the PDDL nesting bound
  // (at most 900 or at least 1,100) so that the outcome is plain.
  ruvex_expr chain(bool condition) {
    static const int lengths[] = {1, 2, 3, 40, 900, 1100, 1500};
    const int n = lengths[pick(static_cast<int>(std::size(lengths)))];
    const int kind = pick(6);
    summary_ += "chain " + std::to_string(kind) + "x" + std::to_string(n) + " ";
    auto holds = [&] {
      if (condition) return ruvex_expr_make_not(env_, refs_[2]);
      return pick(8) == 0 ? refs_[2] : refs_[pick(2)];
    };
    ruvex_expr one = ruvex_expr_make_integer_constant(env_, 1);
    // An odd stack of negations over what fails holds.
    ruvex_expr e = kind == 3 && n % 2 == 1 ? ruvex_expr_make_not(env_, holds())
                   : kind < 4              ? holds()
                                           : refs_[3];
    for (int i = 0; i < n; ++i) {
      switch (kind) {
        case 0: e = ruvex_expr_make_and(env_, holds(), e); break;  // as the reader nests
        case 1: e = ruvex_expr_make_or(env_, e, holds()); break;   // folded to the left
        case 2: e = ruvex_expr_make_and(env_, e, holds()); break;
        case 3: e = ruvex_expr_make_not(env_, e); break;
        case 4: e = ruvex_expr_make_plus(env_, one, e); break;
        default: e = ruvex_expr_make_minus(env_, e, one); break;
      }
    }
    if (kind == 3 || kind == 5) deep_nesting_ = deep_nesting_ || n >= 1100;
    if (kind == 4) return ruvex_expr_make_ge(env_, e, ruvex_expr_make_integer_constant(env_, n));
    if (kind == 5)
      return ruvex_expr_make_le(env_, e, ruvex_expr_make_integer_constant(env_, 2 - n));
    return e;
  }

  std::mt19937 rng_;
  std::vector<int> next_;
  ruvex_env env_{nullptr};
  ruvex_type boolean_{nullptr}, number_{nullptr};
  ruvex_expr at_start_{nullptr}, at_end_{nullptr};
  std::vector<ruvex_fluent> fluents_;
  std::vector<ruvex_expr> refs_;
  std::vector<ruvex_action> actions_;
  ruvex_problem problem_{nullptr};
  bool uses_pddl_keyword_ = false;
  bool deep_nesting_ = false;
  std::string failure_;
  std::string summary_;
};

TEST(CapiWrittenProblems, RandomProblemsReadBackOrAreRefusedWhenWritten) {
  Files files;
  int pddl_refused = 0;
  const unsigned kSeeds = 30;
  for (unsigned seed = 1; seed <= kSeeds; ++seed) {
    RandomProblem r(seed);
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + r.summary());
    ASSERT_EQ(r.failure(), "");
    ASSERT_NE(r.problem().repr, nullptr) << last_error();
    expect_anml_round_trip(files, r.problem(), "ANML");
    expect_pddl_round_trip(files, r.problem(), r.pddl_refusal(), "PDDL");
    pddl_refused += r.pddl_refusal().empty() ? 0 : 1;
  }
  // The seeds reach both outcomes of the PDDL writer.
  EXPECT_GT(pddl_refused, 0);
  EXPECT_LT(pddl_refused, static_cast<int>(kSeeds));
}

}  // namespace
}  // namespace written_names
