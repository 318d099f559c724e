// The planner's 53 options, one row each, registered in row order (the order
// of the command-line help text). A row names the option's typed field, which
// fixes the option's type.
#include "planner/foundation/planner_options.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <set>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "planner/foundation/configuration.hpp"

namespace ruvex {

namespace {

using O = PlannerOptions;

// The field of a boolean, integer, float, string or list option.
using Field = std::variant<bool O::*, std::int64_t O::*, double O::*, std::string O::*,
                           std::vector<std::string> O::*>;

struct OptionRow {
  const char* name;
  Field field;
  // Default of an integer option; of a float option; of a string option (or
  // the single element of a list option's default, when not null).
  std::int64_t integer_default;
  double float_default;
  const char* text_default;
  char short_name;
  const char* group;
  std::vector<const char*> allowed;
  const char* help;
  // The values a float option can take; the planner cannot use others.
  double float_lower = -std::numeric_limits<double>::infinity();
  double float_upper = std::numeric_limits<double>::infinity();
};

// clang-format off
const OptionRow kOptions[] = {
    {"logging-level", &O::logging_level, 0, 0, "", 'l', "generic", {},
     "The logging level in the range 0..5 with 0 being no-long and 5 being all log."},
    {"debug", &O::debug, 0, 0, "", 'D', "generic", {},
     "Enables debug mode, letting exceptions to propagate to top-level."},
    {"pddl", &O::pddl, 0, 0, "", 'P', "generic", {},
     "Expect a PDDL specification instead of an ANML one."},
    {"transformer", &O::transformer, 0, 0, nullptr, 't', "generic",
     {"flattener", "action-grounder", "full-grounder", "bounder", "empty-conditions-compiler",
      "partial-order-compiler", "temporal-uncertainty-compiler",
      "intermediate-effects-compiler", "usertype-fluents-compiler", "contains-compiler",
      "set-compiler", "constant-promoter", "free-var-params-compiler", "forall-compiler"},
     "The transformer to apply to the input problem."},
    {"showproblem", &O::showproblem, 0, 0, "", 'p', "generic", {},
     "Print the planning problem after transforming it."},
    {"bounding-problem", &O::bounding_problem, 0, 0, "", 'b', "generic", {},
     "File name of the bounding problem used by the bounder."},
    {"disable-prune-actions", &O::disable_prune_actions, 0, 0, "", 'u', "generic", {},
     "Disable actions pruning in the grounding."},
    {"output", &O::output, 0, 0, "", '\0', "transform", {},
     "Output file name of the transformed problem."},
    {"target", &O::target, 0, 0, "", '\0', "convert-to", {"pddl", "ltl", "uppaal", "smv"},
     "The target format to which to convert the problem."},
    {"output-domain", &O::output_domain, 0, 0, "", '\0', "convert-to", {},
     "Output file name of the PDDL domain."},
    {"output-problem", &O::output_problem, 0, 0, "", '\0', "convert-to", {},
     "Output file name of the PDDL problem."},
    {"output-model", &O::output_model, 0, 0, "", '\0', "convert-to", {},
     "Output file name of the UPPAAL, LTL or SMV model."},
    {"output-query", &O::output_query, 0, 0, "", '\0', "convert-to", {},
     "Output file name of the UPPAAL query."},
    {"input-format", &O::input_format, 0, 0, "", '\0', "trace-to-plan", {"uppaal", "smv"},
     "The format of the input trace."},
    {"trace", &O::trace, 0, 0, "", '\0', "trace-to-plan", {}, "The trace to be converted."},
    {"output-plan", &O::output_plan, 0, 0, "", '\0', "trace-to-plan", {},
     "Output file name of the converted plan."},
    {"plan", &O::plan, 0, 0, "", '\0', "validate", {},
     "Name of the file containing the plan to validate."},
    {"problem-free", &O::problem_free, 0, 0, "", 'f', "code-generate", {}, "Generate a problem free planner."},
    {"output-planner", &O::output_planner, 0, 0, "./gplanner.cxx", '\0', "code-generate", {},
     "Output file name of the generated planner."},
    {"output-simulator", &O::output_simulator, 0, 0, "./gsimulator.cxx", '\0', "code-generate", {},
     "Output file name of the generated simulator."},
    {"algorithm", &O::algorithm, 0, 0, "ftp", 'a', "solve",
     {"smt", "smt-incr", "ruzidoz", "ftp", "rlftp", "iw", "ctp"},
     "Name of the algorithm to be used."},
    {"plan-epsilon", &O::plan_epsilon, 0, 0, "0.01", 'e', "solve", {},
     "The time quantum used to separate two actions in a partial-order-termoral plan."},
    {"rational-precision", &O::rational_precision, 0, 0, "", 'R', "solve", {},
     "Forces the plan timing to have a rational precision."},
    {"time-triggered", &O::time_triggered, 0, 0, "", 'T', "solve", {},
     "Forces the produced plan to be a time-triggered plan."},
    {"mission", &O::mission, 0, 0, "", 'M', "solve", {}, "Forces the produced plan to be a mission plan."},
    {"smt-max-horizon", &O::smt_max_horizon, 100, 0, "", 'H', "solve", {},
     "maximal number of steps in SMT-based planning."},
    {"smt-optimal", &O::smt_optimal, 0, 0, "", 'O', "solve", {}, "Finds an optimal plan"},
    {"smt-optimization-rounds", &O::smt_optimization_rounds, 0, 0, "", 'o', "solve", {},
     "Number of optimization steps in SMT-based planning."},
    {"weight", &O::weight, 0, 0.5, "", 'w', "solve", {},
     "Weight parameter for weighted A*, between 0 and 1.", 0.0, 1.0},
    {"ruzidoz-heuristic", &O::ruzidoz_heuristic, 0, 0, "hmax", 'A', "solve",
     {"hadd", "hlandmarks", "hmax", "hff", "blind"},
     "Name of the heuristic to be used in ruzidoz."},
    {"ruzidoz-goals-serialization", &O::ruzidoz_goals_serialization, 0, 0, "", 'S', "solve", {},
     "Enables goals serialization in ruzidoz."},
    {"ftp-heuristic", &O::ftp_heuristic, 0, 0, "hadd", 'B', "solve",
     {"hadd", "hlandmarks", "hmax", "hff", "hsize", "blind", "rlvalue", "rldistance"},
     "Name of the heuristic to be used in ftp."},
    {"ftp-deordering", &O::ftp_deordering, 0, 0, "", 'd', "solve", {}, "Enables deordering in ftp planner."},
    {"ftp-deordering-plan", &O::ftp_deordering_plan, 0, 0, "", 'r', "solve", {},
     "Enables plan deordering in ftp planner."},
    {"weak-equality", &O::weak_equality, 0, 0, "", 'k', "solve", {},
     "Enables weak equality in ftp and ctp planner."},
    {"simultaneity", &O::simultaneity, 0, 0, "", 's', "solve", {},
     "Prunes simultaneous-requiring paths in ftp and ctp planner."},
    {"ftp-diamond", &O::ftp_diamond, -1, 0, "", 'j', "solve", {}, "Compresses the search of the ftp planner."},
    {"rlftp-model", &O::rlftp_model, 0, 0, "", 'm', "solve", {},
     "Name of the file containing the NN to use as heuristic."},
    {"rlftp-gamma", &O::rlftp_gamma, 0, 0.99, "", '\0', "solve", {}, "The gamma value used in RL.", 0.0, 1.0},
    {"rlftp-max-plan-size", &O::rlftp_max_plan_size, 1200, 0, "", '\0', "solve", {}, "The max plan size value."},
    {"rlftp-disable-use-fluents-as-input", &O::rlftp_disable_use_fluents_as_input, 0, 0, "", '\0', "solve", {},
     "Disables the use of fluents as input in the state vector."},
    {"rlftp-disable-use-actions-as-input", &O::rlftp_disable_use_actions_as_input, 0, 0, "", '\0', "solve", {},
     "Disables the use of actions as input in the state vector."},
    {"rlftp-use-is-applicable-as-input", &O::rlftp_use_is_applicable_as_input, 0, 0, "", '\0', "solve", {},
     "Enables the use of is applicable actions as input in the state vector."},
    {"rlftp-use-was-applied-as-input", &O::rlftp_use_was_applied_as_input, 0, 0, "", '\0', "solve", {},
     "Enables the use of applied actions as input in the state vector."},
    {"rlftp-use-will-be-applicable-as-input", &O::rlftp_use_will_be_applicable_as_input, 0, 0, "", '\0', "solve", {},
     "Enables the use of possible applicable actions as input in the state vector."},
    {"rlftp-disable-use-constants-as-input", &O::rlftp_disable_use_constants_as_input, 0, 0, "", '\0', "solve", {},
     "Disables the use of constants as input in the state vector."},
    {"rlftp-disable-use-goals-as-input", &O::rlftp_disable_use_goals_as_input, 0, 0, "", '\0', "solve", {},
     "Disables the use of goals as input in the state vector."},
    {"rlftp-disable-use-tn-as-input", &O::rlftp_disable_use_tn_as_input, 0, 0, "", '\0', "solve", {},
     "Disables the use of tn as input in the state vector."},
    {"rlftp-use-heuristic-as-input", &O::rlftp_use_heuristic_as_input, 0, 0, "", '\0', "solve", {},
     "Enables the use of heuristic as input in the state vector."},
    {"rlftp-use-makespan-as-input", &O::rlftp_use_makespan_as_input, 0, 0, "", '\0', "solve", {},
     "Enables the use of makespan as input in the state vector."},
    {"subgoals-reward", &O::subgoals_reward, 1, 0, "", '\0', "solve", {},
     "Level of subgoals reward: 0 no reward, 1 once per path, 2 when it is achieved, 3 "
     "continuous reward."},
    {"disable-shell", &O::disable_shell, 0, 0, "", 'x', "repl", {},
     "Disables the interactive shell, allowing only the execution of the input files."},
    {"iw-disable-tuple-computation-in-initial-states", &O::iw_disable_tuple_computation_in_initial_states, 0, 0, "", 'c', "solve", {},
     "Disables the tuple computation in the initial states."},
};
// clang-format on

static_assert(sizeof(kOptions) / sizeof(kOptions[0]) == 53, "the planner has 53 options");

// String options whose text the planner reads as a value of its own kind
// rather than as a name from a list: which test of the caller's reads it,
// and what the option accepts in words (the setters' error and the option
// page).
struct TextForm {
  const char* name;
  bool (*OptionTextTests::*readable)(const std::string&);
  const char* accepted;
};
const TextForm kTextForms[] = {
    {"plan-epsilon", &OptionTextTests::separation,
     "a decimal number of at least 0, such as 0.01"},
};

// The shortest text that reads back as `x` ("0.5", "1", "inf").
std::string number_text(double x) {
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof(buffer), x).ptr;
  return std::string(buffer, end);
}

// A table cell: a '|' would end the cell, a line break the row.
std::string cell(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '|') out += "\\|";
    else out += c == '\n' ? ' ' : c;
  }
  return out;
}

}  // namespace

void write_planner_option_table(std::ostream& out) {
  out << "# Planner options\n"
         "\n"
         "Generated at build time from the planner's option table; do not edit.\n"
         "\n"
         "Every option belongs to an environment and is set on it by name with the\n"
         "setter of the option's type. The Python module `_pyruvex` offers the setters\n"
         "under the same names, but the list setter as\n"
         "`_ruvex_env_set_vector_string_option(env, name, values, len(values))`.\n"
         "The setters refuse a value of a string or list option outside its allowed\n"
         "values (a string option also takes its default back). The boolean setter\n"
         "takes any number: 0 is false, every other number true.\n"
         "\n"
         "| Option | Setter (type) | Default | Allowed values | Meaning |\n"
         "| --- | --- | --- | --- | --- |\n";
  for (const OptionRow& row : kOptions) {
    std::string listed;
    for (const TextForm& form : kTextForms)
      if (std::string(form.name) == row.name) listed = form.accepted;
    for (const char* value : row.allowed) {
      if (!listed.empty()) listed += ", ";
      listed += std::string("`") + value + "`";
    }
    OptionKind kind = OptionKind::boolean;
    std::string default_text, allowed = listed;
    std::visit(
        [&](auto member) {
          using T = std::remove_reference_t<decltype(PlannerOptions().*member)>;
          if constexpr (std::is_same_v<T, bool>) {
            kind = OptionKind::boolean;
            default_text = "`0`", allowed = "`0` (false), any other number (true)";
          } else if constexpr (std::is_same_v<T, std::int64_t>) {
            kind = OptionKind::integer;
            default_text = "`" + std::to_string(row.integer_default) + "`";
            allowed = "any integer";
          } else if constexpr (std::is_same_v<T, double>) {
            kind = OptionKind::floating;
            default_text = "`" + number_text(row.float_default) + "`";
            if (std::isfinite(row.float_lower) || std::isfinite(row.float_upper))
              allowed = number_text(row.float_lower) + " to " + number_text(row.float_upper);
          } else if constexpr (std::is_same_v<T, std::string>) {
            kind = OptionKind::string;
            default_text = *row.text_default != '\0'
                               ? std::string("`\"") + row.text_default + "\"`"
                               : "empty";
          } else {
            kind = OptionKind::string_list;
            default_text = row.text_default != nullptr
                               ? std::string("`[\"") + row.text_default + "\"]`"
                               : "`[]`";
            if (!listed.empty()) allowed = "each of " + listed;
          }
        },
        row.field);
    const OptionKindText& text = option_kind_text(kind);
    out << "| `" << row.name << "` | `" << text.setter << "` (" << text.word << ") | " << cell(default_text) << " | " << (allowed.empty() ? "any" : cell(allowed))
        << " | " << cell(row.help) << " |\n";
  }
}

const OptionKindText& option_kind_text(OptionKind kind) {
  static const OptionKindText texts[] = {
      {"a", "boolean", "ruvex_env_set_boolean_option"},
      {"an", "integer", "ruvex_env_set_integer_option"},
      {"a", "float", "ruvex_env_set_float_option"},
      {"a", "string", "ruvex_env_set_string_option"},
      {"a", "list of strings", "ruvex_env_set_vector_string_option"},
  };
  return texts[static_cast<int>(kind)];
}

void register_planner_options(Configuration& configuration, const OptionTextTests& tests) {
  PlannerOptions& fields = configuration.options();
  for (const OptionRow& row : kOptions) {
    const std::set<std::string> allowed(row.allowed.begin(), row.allowed.end());
    std::visit(
        [&](auto member) {
          auto& slot = fields.*member;
          using T = std::remove_reference_t<decltype(slot)>;
          if constexpr (std::is_same_v<T, bool>) {
            configuration.add_boolean_option(row.name, row.help, row.group, row.short_name, slot);
          } else if constexpr (std::is_same_v<T, std::int64_t>) {
            configuration.add_integer_option(row.name, row.help, row.group, row.integer_default,
                                             row.short_name, slot);
          } else if constexpr (std::is_same_v<T, double>) {
            configuration.add_float_option(row.name, row.help, row.group, row.float_default,
                                           row.float_lower, row.float_upper, row.short_name, slot);
          } else if constexpr (std::is_same_v<T, std::string>) {
            configuration.add_string_option(row.name, row.help, row.group, row.text_default,
                                            allowed, row.short_name, slot);
          } else {
            std::vector<std::string> default_value;
            if (row.text_default != nullptr) default_value.emplace_back(row.text_default);
            configuration.add_vector_string_option(row.name, row.help, row.group, default_value,
                                                   allowed, row.short_name, slot);
          }
        },
        row.field);
  }
  // Values reach the planners only when they work, if at all; what they
  // cannot read is refused as it is set instead (the configuration checks
  // the allowed values of the rows above itself).
  configuration.require_values_when_set("ftp-heuristic");
  for (const TextForm& form : kTextForms)
    if (tests.*form.readable != nullptr)
      configuration.check_text_when_set(form.name, tests.*form.readable, form.accepted);
}

}  // namespace ruvex
