// The planner's 53 options, one row each, registered in row order (the order
// of the command-line help text).
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "planner/capi/configuration.hpp"

namespace ruvex {

namespace {

// Picks the registration call and, with it, which default column of a row is read. A new kind
// needs a case in register_planner_options, since the switch there has no default branch and would
// pass over it at run time.
enum class OptionType { boolean, integer, real, text, text_list };

// The rows are filled by position, so a field added or moved here shifts the meaning of the
// columns in the whole table. The float limits come last and have initialisers, which lets rows
// stop after the help text; weight goes on with 0.0, 1.0.
struct OptionRow {
  // This is also the key by which other code sets the option: ruvex_do_smt_planning writes
  // smt-max-horizon, so renaming that row means changing the call too.
  const char* name;
  OptionType type;
  // Default of an integer option; of a float option; of a string option (or
  // the single element of a list option's default, when not null).
  std::int64_t integer_default;
  double float_default;
  // Null has a meaning only in list rows, where it stands for an empty default list. Text rows
  // pass the pointer on untested, so they must give a string.
  const char* text_default;
  // Rows without a short letter hold '\0'. Case counts: 'd' is ftp-deordering and 'D' is debug.
  // The letters in use are distinct, and a new row should keep them so.
  char short_name;
  const char* group;
  // Read for text and list rows only; the others leave it empty, as do the rows that name files.
  // The defaults ftp, hmax and hadd are among their rows' choices; keep that when editing either
  // column.
  std::vector<const char*> allowed;
  // Integer rows have no limit columns, so a range such as 0..5 for logging-level or 0 to 3 for
  // subgoals-reward stands in this text and is not passed on as a limit.
  const char* help;
  // The values a float option can take; the planner cannot use others.
  double float_lower = -std::numeric_limits<double>::infinity();
  // Infinite by default, so a float row that names no limits is not narrowed. Both present float
  // rows set 0.0 and 1.0.
  double float_upper = std::numeric_limits<double>::infinity();
};

// One-letter names for the type column, which keep the rows short. The switch below uses the full
// enumerators.
constexpr OptionType B = OptionType::boolean;
constexpr OptionType I = OptionType::integer;
constexpr OptionType F = OptionType::real;
constexpr OptionType S = OptionType::text;
constexpr OptionType L = OptionType::text_list;

// clang-format off
const OptionRow kOptions[] = {
    {"logging-level", I, 0, 0, "", 'l', "generic", {},
     "The logging level in the range 0..5 with 0 being no-long and 5 being all log."},
    {"debug", B, 0, 0, "", 'D', "generic", {},
     "Enables debug mode, letting exceptions to propagate to top-level."},
    {"pddl", B, 0, 0, "", 'P', "generic", {},
     "Expect a PDDL domain and problem instead of an ANML problem."},
    {"transformer", L, 0, 0, nullptr, 't', "generic",
     {"flattener", "action-grounder", "full-grounder", "bounder", "empty-conditions-compiler",
      "partial-order-compiler", "temporal-uncertainty-compiler",
      "intermediate-effects-compiler", "usertype-fluents-compiler", "contains-compiler",
      "set-compiler", "constant-promoter", "free-var-params-compiler", "forall-compiler"},
     "The transformer to apply to the input problem."},
    {"showproblem", B, 0, 0, "", 'p', "generic", {},
     "Print the planning problem after transforming it."},
    {"bounding-problem", S, 0, 0, "", 'b', "generic", {},
     "File name of the bounding problem used by the bounder."},
    {"disable-prune-actions", B, 0, 0, "", 'u', "generic", {},
     "Disable actions pruning in the grounding."},
    {"output", S, 0, 0, "", '\0', "transform", {},
     "Output file name of the transformed problem."},
    {"target", S, 0, 0, "", '\0', "convert-to", {"pddl", "ltl", "uppaal", "smv"},
     "The target format to which to convert the problem."},
    {"output-domain", S, 0, 0, "", '\0', "convert-to", {},
     "Output file name of the PDDL domain."},
    {"output-problem", S, 0, 0, "", '\0', "convert-to", {},
     "Output file name of the PDDL problem."},
    {"output-model", S, 0, 0, "", '\0', "convert-to", {},
     "Output file name of the UPPAAL, LTL or SMV model."},
    {"output-query", S, 0, 0, "", '\0', "convert-to", {},
     "Output file name of the UPPAAL query."},
    {"input-format", S, 0, 0, "", '\0', "trace-to-plan", {"uppaal", "smv"},
     "The format of the input trace."},
    {"trace", S, 0, 0, "", '\0', "trace-to-plan", {}, "The trace to be converted."},
    {"output-plan", S, 0, 0, "", '\0', "trace-to-plan", {},
     "Output file name of the converted plan."},
    {"plan", S, 0, 0, "", '\0', "validate", {},
     "Name of the file containing the plan to validate."},
    {"problem-free", B, 0, 0, "", 'f', "code-generate", {}, "Generate a problem free planner."},
    {"output-planner", S, 0, 0, "./gplanner.cxx", '\0', "code-generate", {},
     "Output file name of the generated planner."},
    {"output-simulator", S, 0, 0, "./gsimulator.cxx", '\0', "code-generate", {},
     "Output file name of the generated simulator."},
    {"algorithm", S, 0, 0, "ftp", 'a', "solve",
     {"smt", "smt-incr", "ruzidoz", "ftp", "rlftp", "iw", "ctp"},
     "Name of the algorithm to be used."},
    {"plan-epsilon", S, 0, 0, "0.01", 'e', "solve", {},
     "The time quantum used to separate two actions in a partial-order-termoral plan."},
    {"rational-precision", B, 0, 0, "", 'R', "solve", {},
     "Forces the plan timing to have a rational precision."},
    {"time-triggered", B, 0, 0, "", 'T', "solve", {},
     "Forces the produced plan to be a time-triggered plan."},
    {"mission", B, 0, 0, "", 'M', "solve", {}, "Forces the produced plan to be a mission plan."},
    {"smt-max-horizon", I, 100, 0, "", 'H', "solve", {},
     "maximal number of steps in SMT-based planning."},
    {"smt-optimal", B, 0, 0, "", 'O', "solve", {}, "Finds an optimal plan"},
    {"smt-optimization-rounds", I, 0, 0, "", 'o', "solve", {},
     "Number of optimization steps in SMT-based planning."},
    {"weight", F, 0, 0.5, "", 'w', "solve", {},
     "Weight parameter for weighted A*, between 0 and 1.", 0.0, 1.0},
    {"ruzidoz-heuristic", S, 0, 0, "hmax", 'A', "solve",
     {"hadd", "hlandmarks", "hmax", "hff", "blind"},
     "Name of the heuristic to be used in ruzidoz."},
    {"ruzidoz-goals-serialization", B, 0, 0, "", 'S', "solve", {},
     "Enables goals serialization in ruzidoz."},
    {"ftp-heuristic", L, 0, 0, "hadd", 'B', "solve",
     {"hadd", "hlandmarks", "hmax", "hff", "hsize", "blind", "rlvalue", "rldistance"},
     "Name of the heuristic to be used in ftp."},
    {"ftp-deordering", B, 0, 0, "", 'd', "solve", {}, "Enables deordering in ftp planner."},
    {"ftp-deordering-plan", B, 0, 0, "", 'r', "solve", {},
     "Enables plan deordering in ftp planner."},
    {"weak-equality", B, 0, 0, "", 'k', "solve", {},
     "Enables weak equality in ftp and ctp planner."},
    {"simultaneity", B, 0, 0, "", 's', "solve", {},
     "Prunes simultaneous-requiring paths in ftp and ctp planner."},
    {"ftp-diamond", I, -1, 0, "", 'j', "solve", {}, "Compresses the search of the ftp planner."},
    {"rlftp-model", S, 0, 0, "", 'm', "solve", {},
     "Name of the file containing the NN to use as heuristic."},
    {"rlftp-gamma", F, 0, 0.99, "", '\0', "solve", {}, "The gamma value used in RL.", 0.0, 1.0},
    {"rlftp-max-plan-size", I, 1200, 0, "", '\0', "solve", {}, "The max plan size value."},
    {"rlftp-disable-use-fluents-as-input", B, 0, 0, "", '\0', "solve", {},
     "Disables the use of fluents as input in the state vector."},
    {"rlftp-disable-use-actions-as-input", B, 0, 0, "", '\0', "solve", {},
     "Disables the use of actions as input in the state vector."},
    {"rlftp-use-is-applicable-as-input", B, 0, 0, "", '\0', "solve", {},
     "Enables the use of is applicable actions as input in the state vector."},
    {"rlftp-use-was-applied-as-input", B, 0, 0, "", '\0', "solve", {},
     "Enables the use of applied actions as input in the state vector."},
    {"rlftp-use-will-be-applicable-as-input", B, 0, 0, "", '\0', "solve", {},
     "Enables the use of possible applicable actions as input in the state vector."},
    {"rlftp-disable-use-constants-as-input", B, 0, 0, "", '\0', "solve", {},
     "Disables the use of constants as input in the state vector."},
    {"rlftp-disable-use-goals-as-input", B, 0, 0, "", '\0', "solve", {},
     "Disables the use of goals as input in the state vector."},
    {"rlftp-disable-use-tn-as-input", B, 0, 0, "", '\0', "solve", {},
     "Disables the use of tn as input in the state vector."},
    {"rlftp-use-heuristic-as-input", B, 0, 0, "", '\0', "solve", {},
     "Enables the use of heuristic as input in the state vector."},
    {"rlftp-use-makespan-as-input", B, 0, 0, "", '\0', "solve", {},
     "Enables the use of makespan as input in the state vector."},
    {"subgoals-reward", I, 1, 0, "", '\0', "solve", {},
     "Level of subgoals reward: 0 no reward, 1 once per path, 2 when it is achieved, 3 "
     "continuous reward."},
    {"disable-shell", B, 0, 0, "", 'x', "repl", {},
     "Disables the interactive shell, allowing only the execution of the input files."},
    {"iw-disable-tuple-computation-in-initial-states", B, 0, 0, "", 'c', "solve", {},
     "Disables the tuple computation in the initial states."},
};
// clang-format on

static_assert(sizeof(kOptions) / sizeof(kOptions[0]) == 53, "the planner has 53 options");

}  // namespace

// Called from the Environment constructor, so each environment registers the full table in its own
// configuration. The table holds vectors and is therefore built during program start-up; an
// Environment that is a global in another source file could be constructed before the table is.
void register_planner_options(Configuration& configuration) {
  for (const OptionRow& row : kOptions) {
    // The set copies the choices into strings and sorts them, so the order written in the row is
    // lost here: algorithm's smt, smt-incr, ruzidoz, ftp, rlftp, iw, ctp becomes ctp, ftp, iw,
    // rlftp, ruzidoz, smt, smt-incr. Rows without choices pass an empty set.
    const std::set<std::string> allowed(row.allowed.begin(), row.allowed.end());
    switch (row.type) {
      case OptionType::boolean:
        // No default is passed on, so the default columns of a boolean row have no effect.
        configuration.add_boolean_option(row.name, row.help, row.group, row.short_name);
        break;
      case OptionType::integer:
        configuration.add_integer_option(row.name, row.help, row.group, row.integer_default,
                                         row.short_name);
        break;
      case OptionType::real:
        // The limits go along with the default, so a row's default has to lie within them: 0.5 and
        // 0.99 both fit 0.0 to 1.0.
        configuration.add_float_option(row.name, row.help, row.group, row.float_default,
                                       row.float_lower, row.float_upper, row.short_name);
        break;
      case OptionType::text:
        // The plan-epsilon option comes this way although it is a number: its default is the text
        // 0.01, so no rounding to a double takes place here.
        configuration.add_string_option(row.name, row.help, row.group, row.text_default, allowed,
                                        row.short_name);
        break;
      case OptionType::text_list: {
        std::vector<std::string> default_value;
        // A list default has at most one element. The transformer row, with null, starts as an
        // empty list; ftp-heuristic starts as the list holding just hadd.
        if (row.text_default != nullptr) default_value.emplace_back(row.text_default);
        configuration.add_vector_string_option(row.name, row.help, row.group, default_value,
                                               allowed, row.short_name);
        break;
      }
    }
  }
}

}  // namespace ruvex
