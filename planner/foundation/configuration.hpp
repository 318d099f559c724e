// The planner's named, typed options.
//
// A configuration holds the option values in typed fields (`options()`, plus
// the two built-in options of the command line) and keeps one name index per
// option type (boolean, 64-bit integer, double, string, list of strings) that
// points at the field bound to each name. A name lives in exactly one index;
// asking for it under another type is the same as asking for an unknown name.
// The fields keep their addresses for the life of the configuration, so the
// setters, the readers by name and the command-line application all write
// the same value a field read sees. The application itself (CLI11) stays
// behind a forward declaration so that this header remains light.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "planner/foundation/planner_options.hpp"

namespace CLI {
class App;
}

namespace ruvex {

class Configuration {
 public:
  Configuration();
  ~Configuration();
  Configuration(const Configuration&) = delete;
  Configuration& operator=(const Configuration&) = delete;

  // Registration: binds the name to `slot` (which must live as long as the
  // configuration), stores the default there (booleans start false) and adds
  // the option to the command-line application. A short letter of '\0' means
  // the option has only its long form.
  void add_boolean_option(const std::string& name, const std::string& help,
                          const std::string& group, char short_name, bool& slot);
  void add_integer_option(const std::string& name, const std::string& help,
                          const std::string& group, std::int64_t default_value, char short_name,
                          std::int64_t& slot);
  // A float option takes only values in [lower, upper]: NaN and values outside
  // are refused by the setter and on the command line.
  void add_float_option(const std::string& name, const std::string& help, const std::string& group,
                        double default_value, double lower, double upper, char short_name,
                        double& slot);
  void add_string_option(const std::string& name, const std::string& help, const std::string& group,
                         const std::string& default_value, const std::set<std::string>& allowed,
                         char short_name, std::string& slot);
  void add_vector_string_option(const std::string& name, const std::string& help,
                                const std::string& group,
                                const std::vector<std::string>& default_value,
                                const std::set<std::string>& allowed, char short_name,
                                std::vector<std::string>& slot);

  // The planner options' current values, one typed field each.
  const PlannerOptions& options() const { return options_; }
  PlannerOptions& options() { return options_; }

  // Reading: an unknown name (for that type) raises InvalidParameterError
  // "Undefined option <name>", followed by the option's real type when the
  // name is registered under another one (the writers add the C setter that
  // takes it).
  bool get_boolean_value(const std::string& name) const;
  std::int64_t get_integer_value(const std::string& name) const;
  double get_float_value(const std::string& name) const;
  const std::string& get_string_value(const std::string& name) const;
  const std::vector<std::string>& get_vector_string_value(const std::string& name) const;

  // Writing: the overload chosen fixes the map searched; an unknown name
  // raises like the readers. Allowed string values are not checked here; a
  // float outside its option's range raises InvalidParameterError.
  void set_value(const std::string& name, bool value);
  void set_value(const std::string& name, std::int64_t value);
  void set_value(const std::string& name, double value);
  void set_value(const std::string& name, const std::string& value);
  // Routes a C string to the string map instead of the boolean one.
  void set_value(const std::string& name, const char* value);
  void set_value(const std::string& name, const std::vector<std::string>& value);

  // Marks a list option that a user setter must not empty (the FTP
  // heuristics: a search needs at least one).
  void require_values_when_set(const std::string& name);
  // Gives a string option without allowed values a test of the texts it
  // can read, and the words that say what it accepts (for the error).
  void check_text_when_set(const std::string& name, bool (*readable)(const std::string&),
                           const std::string& accepted);
  // What the C setters call before `set_value`. A string or list option with
  // allowed values takes only those (a string option its default too, which
  // the planner reads as "not given"); a marked list must not be empty; a
  // string option with a text test takes only texts it passes. Anything else
  // raises InvalidParameterError naming the option and what it accepts.
  // Options without allowed values or test pass unchecked.
  void check_user_value(const std::string& name, const std::string& value) const;
  void check_user_value(const std::string& name, const std::vector<std::string>& values) const;

  // Fills the options from a command line (argv[0] is the program name); the
  // remaining positional arguments go to `input_files`. Returns 0 on success,
  // 1 after printing the help text, or CLI11's exit code for other errors.
  int parse_from_command_line(int argc, char** argv, std::vector<std::string>& input_files);

 private:
  template <typename Map>
  auto& lookup(const Map& map, const std::string& name, bool setting) const;
  std::string undefined_option_text(const std::string& name, bool setting) const;

  PlannerOptions options_;
  // The command line's built-in flag "version" and positional "function".
  bool version_ = false;
  std::string function_;
  std::unique_ptr<CLI::App> app_;
  std::unordered_map<std::string, bool*> boolean_values_;
  std::unordered_map<std::string, std::int64_t*> integer_values_;
  std::unordered_map<std::string, double*> float_values_;
  std::unordered_map<std::string, std::pair<double, double>> float_ranges_;
  std::unordered_map<std::string, std::string*> string_values_;
  std::unordered_map<std::string, std::vector<std::string>*> vector_string_values_;
  std::unordered_map<std::string, std::set<std::string>> allowed_values_;
  std::unordered_map<std::string, std::string> string_defaults_;
  std::set<std::string> required_when_set_;
  std::unordered_map<std::string, std::pair<bool (*)(const std::string&), std::string>>
      text_checks_;
};

}  // namespace ruvex
