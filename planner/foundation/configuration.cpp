/*
 * Binds option names to typed slots and registers the same slots with CLI11, so values set by name
 * and values parsed from the command line land in one place. The add methods fill the index of
 * their type, write the default and add the command-line option; getters and set_value then reach
 * the slot through lookup, which throws when that index lacks the name. String and list values are
 * checked apart, in check_user_value, which has to run before set_value, while set_value itself
 * enforces float ranges.
 */
#include "planner/foundation/configuration.hpp"

#include <CLI/CLI.hpp>

#include <iostream>
#include <sstream>

#include "planner/foundation/errors.hpp"

namespace ruvex {

namespace {

// Builds the name list CLI11 parses: "version" with 'v' gives "-v,--version", and with '\0' just
// "--version".
std::string command_line_form(const std::string& name, char short_name) {
  std::string form;
  if (short_name != '\0') {
    form += '-';
    form += short_name;
    form += ',';
  }
  form += "--";
  form += name;
  return form;
}

void set_group(CLI::Option* option, const std::string& group) {
  // Options of the "generic" group are left in CLI11's default group; the others get a help
  // heading of their own.
  if (group != "generic") option->group(group + " options");
}

void add_membership_check(CLI::Option* option, const std::set<std::string>& allowed) {
  // An empty set means that any value is allowed, so no check is attached.
  if (!allowed.empty()) option->check(CLI::IsMember(allowed).name(""));
}

// "a, b and c" in the set's (sorted) order.
std::string join_allowed(const std::set<std::string>& allowed) {
  std::string text;
  std::size_t i = 0;
  for (const std::string& value : allowed) {
    // For three values the separator is ", " at i = 1 and " or " at i = 2, where i + 1 equals the
    // size: "a, b or c". A single value gets none.
    if (i > 0) text += (i + 1 == allowed.size()) ? " or " : ", ";
    text += value;
    ++i;
  }
  return text;
}

// A value as an error quotes it: whole when short, else its start and its
// length (a text of megabytes must not become a message of megabytes).
std::string quoted(const std::string& value) {
  // A value of 41 bytes is already cut: its first 40 are shown, followed by the full length.
  constexpr std::size_t kShown = 40;
  if (value.size() <= kShown) return "\"" + value + "\"";
  return "\"" + value.substr(0, kShown) + "...\" (" + std::to_string(value.size()) +
         " characters)";
}

void refuse_unless_allowed(const std::string& name, const std::string& value,
                           const std::set<std::string>& allowed) {
  if (allowed.count(value) == 0)
    throw InvalidParameterError("Invalid value " + quoted(value) + " for option " + name +
                                ", expected " + join_allowed(allowed));
}

}  // namespace

// The maps hold pointers to the slots, so even this const method yields a writable reference,
// which is what set_value assigns through. The setting flag changes only the error text.
template <typename Map>
auto& Configuration::lookup(const Map& map, const std::string& name, bool setting) const {
  auto it = map.find(name);
  if (it == map.end()) throw InvalidParameterError(undefined_option_text(name, setting));
  return *it->second;
}

std::string Configuration::undefined_option_text(const std::string& name, bool setting) const {
  // The name may be registered under another type: the caller then used the
  // wrong reader or setter, and the text names the one that fits.
  const std::pair<bool, OptionKind> kinds[] = {
      {boolean_values_.count(name) != 0, OptionKind::boolean},
      {integer_values_.count(name) != 0, OptionKind::integer},
      {float_values_.count(name) != 0, OptionKind::floating},
      {string_values_.count(name) != 0, OptionKind::string},
      {vector_string_values_.count(name) != 0, OptionKind::string_list},
  };
  // Stays null when no index knows the name, and the text then ends after the name.
  const OptionKindText* kind = nullptr;
  for (const auto& [registered, k] : kinds) {
    if (registered) {
      kind = &option_kind_text(k);
      break;
    }
  }
  std::string text = "Undefined option " + name;
  if (kind != nullptr) {
    text += std::string(": it is ") + kind->article + " " + kind->word + " option";
    if (setting) text += std::string(", set it with ") + kind->setter;
  }
  return text;
}

void Configuration::require_values_when_set(const std::string& name) {
  auto it = allowed_values_.find(name);
  // The list option must already be registered, with a non-empty allowed set, since the error for
  // an empty list names the values to choose from.
  if (vector_string_values_.count(name) == 0 || it == allowed_values_.end() || it->second.empty())
    throw InternalError("Option " + name + " is no list with allowed values to require");
  required_when_set_.insert(name);
}

void Configuration::check_text_when_set(const std::string& name,
                                        bool (*readable)(const std::string&),
                                        const std::string& accepted) {
  auto it = allowed_values_.find(name);
  // A text test and an allowed set exclude each other: check_user_value returns after the test and
  // would not get to the set.
  if (string_values_.count(name) == 0 || it == allowed_values_.end() || !it->second.empty())
    throw InternalError("Option " + name + " is no string option without allowed values");
  text_checks_[name] = {readable, accepted};
}

void Configuration::check_user_value(const std::string& name, const std::string& value) const {
  // A name of another type is left to `set_value`, whose text names the setter.
  if (string_values_.count(name) == 0) return;
  if (auto test = text_checks_.find(name); test != text_checks_.end()) {
    if (!test->second.first(value))
      throw InvalidParameterError("Invalid value " + quoted(value) + " for option " + name +
                                  ", expected " + test->second.second);
    return;
  }
  auto it = allowed_values_.find(name);
  if (it == allowed_values_.end() || it->second.empty()) return;
  // The default passes even when it is not in the allowed set, so a user can set an option back to
  // it.
  if (auto d = string_defaults_.find(name); d != string_defaults_.end() && d->second == value)
    return;
  refuse_unless_allowed(name, value, it->second);
}

void Configuration::check_user_value(const std::string& name,
                                     const std::vector<std::string>& values) const {
  if (vector_string_values_.count(name) == 0) return;
  auto it = allowed_values_.find(name);
  if (it == allowed_values_.end() || it->second.empty()) return;
  const std::set<std::string>& allowed = it->second;
  // An empty list would leave the search without any guidance.
  if (values.empty() && required_when_set_.count(name) != 0)
    throw InvalidParameterError("Option " + name + " needs at least one value, from " +
                                join_allowed(allowed));
  // Stops at the first value that is not allowed and names that one; repeated values pass.
  for (const std::string& value : values) refuse_unless_allowed(name, value, allowed);
}

Configuration::Configuration() : app_(std::make_unique<CLI::App>("", "")) {
  app_->set_help_flag("-h,--help", "Print this help message and exit");
  add_boolean_option("version", "Print version", "generic", 'v', version_);
  const std::vector<std::string> functions{"code-generate", "convert-to", "solve", "transform",
                                           "validate", "trace-to-plan", "repl"};
  // Registered by hand because add_string_option would put "--" before the name, and CLI11 takes a
  // name without dashes as a positional argument. The index, allowed set and default are filled
  // here as that method would fill them, so access by name works alike.
  string_values_["function"] = &function_;
  allowed_values_["function"] = {functions.begin(), functions.end()};
  string_defaults_["function"] = function_;
  app_->add_option("function", function_, "Indicates the action to perform.")
      ->check(CLI::IsMember(functions));
}

// Defined here, where CLI::App is complete; the header only declares it, and unique_ptr needs the
// full type to delete it.
Configuration::~Configuration() = default;

void Configuration::add_boolean_option(const std::string& name, const std::string& help,
                                       const std::string& group, char short_name, bool& slot) {
  boolean_values_[name] = &slot;
  slot = false;
  set_group(app_->add_flag(command_line_form(name, short_name), slot, help), group);
}

void Configuration::add_integer_option(const std::string& name, const std::string& help,
                                       const std::string& group, std::int64_t default_value,
                                       char short_name, std::int64_t& slot) {
  integer_values_[name] = &slot;
  slot = default_value;
  set_group(app_->add_option(command_line_form(name, short_name), slot, help), group);
}

void Configuration::add_float_option(const std::string& name, const std::string& help,
                                     const std::string& group, double default_value, double lower,
                                     double upper, char short_name, double& slot) {
  float_values_[name] = &slot;
  slot = default_value;
  // CLI::Range below guards the command line only; this copy of the bounds serves set_value.
  float_ranges_[name] = {lower, upper};
  CLI::Option* option = app_->add_option(command_line_form(name, short_name), slot, help);
  set_group(option, group);
  option->check(CLI::Range(lower, upper));
}

void Configuration::add_string_option(const std::string& name, const std::string& help,
                                      const std::string& group, const std::string& default_value,
                                      const std::set<std::string>& allowed, char short_name,
                                      std::string& slot) {
  string_values_[name] = &slot;
  allowed_values_[name] = allowed;
  // The default is stored without being compared with the allowed set; check_user_value reads it
  // later to let it through.
  string_defaults_[name] = default_value;
  slot = default_value;
  CLI::Option* option = app_->add_option(command_line_form(name, short_name), slot, help);
  set_group(option, group);
  add_membership_check(option, allowed);
}

void Configuration::add_vector_string_option(const std::string& name, const std::string& help,
                                             const std::string& group,
                                             const std::vector<std::string>& default_value,
                                             const std::set<std::string>& allowed,
                                             char short_name,
                                             std::vector<std::string>& slot) {
  // Unlike a string option, a list records no default for check_user_value, so its default values
  // get no exemption from the allowed set there.
  vector_string_values_[name] = &slot;
  allowed_values_[name] = allowed;
  slot = default_value;
  CLI::Option* option = app_->add_option(command_line_form(name, short_name), slot, help);
  set_group(option, group);
  add_membership_check(option, allowed);
}

bool Configuration::get_boolean_value(const std::string& name) const {
  return lookup(boolean_values_, name, false);
}
std::int64_t Configuration::get_integer_value(const std::string& name) const {
  return lookup(integer_values_, name, false);
}
double Configuration::get_float_value(const std::string& name) const {
  return lookup(float_values_, name, false);
}
// The reference is to the slot itself, so a later set_value or parse changes what the caller sees
// through it; copy the string to keep the old value.
const std::string& Configuration::get_string_value(const std::string& name) const {
  return lookup(string_values_, name, false);
}
const std::vector<std::string>& Configuration::get_vector_string_value(
    const std::string& name) const {
  return lookup(vector_string_values_, name, false);
}

void Configuration::set_value(const std::string& name, bool value) {
  lookup(boolean_values_, name, true) = value;
}
void Configuration::set_value(const std::string& name, std::int64_t value) {
  lookup(integer_values_, name, true) = value;
}
void Configuration::set_value(const std::string& name, double value) {
  double& slot = lookup(float_values_, name, true);
  // Cannot miss once lookup has succeeded, because add_float_option fills both maps under the same
  // name.
  const auto [lower, upper] = float_ranges_.at(name);
  // Written so that NaN fails the test too.
  if (!(value >= lower && value <= upper)) {
    std::ostringstream text;
    text << "Invalid value " << value << " for option " << name << ", expected a number between "
         << lower << " and " << upper;
    throw InvalidParameterError(text.str());
  }
  // Written only after the test, so a refused value leaves the previous one in place.
  slot = value;
}
void Configuration::set_value(const std::string& name, const std::string& value) {
  lookup(string_values_, name, true) = value;
}
// Without this overload a string literal would pick the bool one, since pointer to bool is a
// standard conversion and ranks above building a std::string. The pointer must not be null.
void Configuration::set_value(const std::string& name, const char* value) {
  set_value(name, std::string(value));
}
void Configuration::set_value(const std::string& name, const std::vector<std::string>& value) {
  lookup(vector_string_values_, name, true) = value;
}

int Configuration::parse_from_command_line(int argc, char** argv,
                                           std::vector<std::string>& input_files) {
  // A second parse binds the new caller's list instead of the first one's.
  if (CLI::Option* old = app_->get_option_no_throw("input-files")) app_->remove_option(old);
  // Added after "function", so the first free argument goes there and the rest gather here. CLI11
  // keeps a reference to the caller's vector until the next parse replaces the option.
  app_->add_option("input-files", input_files, "The list of input files.");
  try {
    app_->parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 reports a help request as an exception whose exit code is 0, which callers would read
    // as a successful parse; printing the help here and returning 1 keeps the two apart.
    if (e.get_name() == "CallForHelp") {
      std::cout << app_->help();
      return 1;
    }
    // Prints the error message and returns CLI11's code for it.
    return app_->exit(e, std::cout, std::cerr);
  }
  return 0;
}

}  // namespace ruvex
