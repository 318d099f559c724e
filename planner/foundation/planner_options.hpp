// The planner's options as typed fields.
//
// The configuration keeps every option value in one of these records; the
// table of options (planner_options.cpp) binds each named option to its field,
// with its default, short letter, group, allowed values and help text. Setting
// an option by name writes the field, so a field read always sees the current
// value: planners and heuristics read fields, never names, while they work.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace ruvex {

class Configuration;

// Fields in the order of the table; each holds the value of the option whose
// name it spells with '_' for '-'. Defaults are written by the registration.
struct PlannerOptions {
  std::int64_t logging_level = 0;
  bool debug = false;
  bool pddl = false;
  std::vector<std::string> transformer;
  bool showproblem = false;
  std::string bounding_problem;
  bool disable_prune_actions = false;
  std::string output;
  std::string target;
  std::string output_domain;
  std::string output_problem;
  std::string output_model;
  std::string output_query;
  std::string input_format;
  std::string trace;
  std::string output_plan;
  std::string plan;
  bool problem_free = false;
  std::string output_planner;
  std::string output_simulator;
  std::string algorithm;
  std::string plan_epsilon;
  bool rational_precision = false;
  bool time_triggered = false;
  bool mission = false;
  std::int64_t smt_max_horizon = 0;
  bool smt_optimal = false;
  std::int64_t smt_optimization_rounds = 0;
  double weight = 0;
  std::string ruzidoz_heuristic;
  bool ruzidoz_goals_serialization = false;
  std::vector<std::string> ftp_heuristic;
  bool ftp_deordering = false;
  bool ftp_deordering_plan = false;
  bool weak_equality = false;
  bool simultaneity = false;
  std::int64_t ftp_diamond = 0;
  std::string rlftp_model;
  double rlftp_gamma = 0;
  std::int64_t rlftp_max_plan_size = 0;
  bool rlftp_disable_use_fluents_as_input = false;
  bool rlftp_disable_use_actions_as_input = false;
  bool rlftp_use_is_applicable_as_input = false;
  bool rlftp_use_was_applied_as_input = false;
  bool rlftp_use_will_be_applicable_as_input = false;
  bool rlftp_disable_use_constants_as_input = false;
  bool rlftp_disable_use_goals_as_input = false;
  bool rlftp_disable_use_tn_as_input = false;
  bool rlftp_use_heuristic_as_input = false;
  bool rlftp_use_makespan_as_input = false;
  std::int64_t subgoals_reward = 0;
  bool disable_shell = false;
  bool iw_disable_tuple_computation_in_initial_states = false;
};

// Tests of option texts that the planner reads as numbers, given by the
// caller because the number reader sits above the options: each tells
// whether the text reads as a value the planner can use. A test left null
// leaves its option unchecked.
struct OptionTextTests {
  // "plan-epsilon": a number not below 0.
  bool (*separation)(const std::string&) = nullptr;
};

// Registers the planner's 53 options in their fixed order (the order of the
// help text), each bound to its field of `configuration.options()` and set
// to its default, and gives the setters the tests of `tests`. The
// environment calls it once.
void register_planner_options(Configuration& configuration, const OptionTextTests& tests = {});

// The five kinds of option value, in the order the configuration keeps them,
// each with the words that name it and the C setter that takes it: the one
// place the error texts and the option page read them from.
struct OptionKindText {
  const char* article;  // "a" or "an"
  const char* word;     // "boolean", "list of strings", ...
  const char* setter;   // "ruvex_env_set_boolean_option", ...
};
enum class OptionKind { boolean, integer, floating, string, string_list };
const OptionKindText& option_kind_text(OptionKind kind);

// The options as a Markdown page: per option its name, setter and type,
// default, allowed values and meaning, read from the same table as the
// registration so that the page cannot drift from what the planner accepts.
void write_planner_option_table(std::ostream& out);

// Sets a Boolean option's field for a scope and gives the former value back
// on every way out (planners that replay a path under other settings).
class BooleanOptionScope {
 public:
  BooleanOptionScope(bool& field, bool value) : field_(field), old_(field) { field_ = value; }
  ~BooleanOptionScope() { field_ = old_; }
  BooleanOptionScope(const BooleanOptionScope&) = delete;
  BooleanOptionScope& operator=(const BooleanOptionScope&) = delete;

 private:
  bool& field_;
  const bool old_;
};

}  // namespace ruvex
