// The solver's table of typed options.
//
// Each option is declared once under a lookup key with a command-line name,
// a type and a help text, and belongs to the help group current at its
// declaration. Values arrive as text, one at a time (`parse_option`) or as a
// whole command line (`parse_args`); each is validated against the option's
// type before it is stored, and remembers the priority it came with: a lower
// number is stronger, so a weaker source never overrides a stronger one,
// though its values are still validated. Errors are
// `zelk::OptionParser::error`, naming the option, the value and, for a
// command line, the whole argument.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "solver/base/exception.hpp"
#include "solver/base/hashtable.hpp"

namespace zelk {

enum OptionType : std::int32_t {
  OPT_BOOL = 0,
  OPT_UINT = 1,
  OPT_INT = 2,
  OPT_FLOAT = 3,
  OPT_STR = 4,
  OPT_FLAG = 5,
  OPT_ENUM = 6,
};

enum OptionBoolStyle : std::int32_t {
  BOOL_STYLE_NO_PREFIX = 0,
  BOOL_STYLE_PLUS_MINUS = 1,
  BOOL_STYLE_VALUE = 2,
};

enum OptionPrintOrder : std::int32_t {
  PRINT_ORDER_DECLARATION = 0,
  PRINT_ORDER_NAME = 1,
  PRINT_ORDER_TYPE = 2,
  PRINT_ORDER_TYPE_NAME = 3,
  PRINT_ORDER_GROUP = 4,
};

enum OptionPrintStyle : std::int32_t {
  PRINT_STYLE_TAB = 0,
  PRINT_STYLE_COLUMN = 1,
  PRINT_STYLE_BLOCK = 2,
};

class Option {
 public:
  using EnumValues = std::map<std::string, std::pair<int, std::string>>;

  Option() = default;
  Option(const std::string& name, OptionType type, const std::string& help, int group, int index);
  Option(const Option& o);
  Option& operator=(const Option& o);
  ~Option();
  void copy_from(const Option& o);

  std::string name;
  OptionType type = OPT_BOOL;
  std::string help;
  int group = 0;
  bool has_value = false;
  int index = 0;
  int priority = 0;
  EnumValues* enum_values = nullptr;
  union Value {
    bool b;
    std::int32_t i;
    float f;
    char* s;
    std::uint64_t raw;
  } value{.raw = 0};

 private:
  void release();
};

class OptionParser {
 public:
  class error : public Exception {
   public:
    error(const std::string& msg, const std::string& option, const std::string& value,
          const std::string& command_line);
    std::string option;
    std::string value;
    std::string command_line;
  };

  explicit OptionParser(OptionBoolStyle style);
  ~OptionParser();
  OptionParser(const OptionParser&) = delete;
  OptionParser& operator=(const OptionParser&) = delete;

  bool add_option(const std::string& key, const std::string& name, OptionType type,
                  const std::string& help);
  bool add_option(const std::string& name, OptionType type, const std::string& help);
  bool add_enum_value(const std::string& key, const std::string& value_name, int value,
                      const std::string& help);
  void set_cur_help_group(const std::string& group);
  bool set_option_help(const std::string& key, const std::string& help);
  const std::string& get_option_help(const std::string& key) const;
  bool del_option(const std::string& key);
  void reset();

  bool has_option(const std::string& key, OptionType* type) const;
  Option* get_option(const std::string& key);
  bool get_bool_option(const std::string& key, bool* out) const;
  bool get_int_option(const std::string& key, int* out) const;
  bool get_float_option(const std::string& key, float* out) const;
  bool get_str_option(const std::string& key, std::string* out) const;
  bool get_flag_option(const std::string& key) const;
  void get_options_set(hsh::HashSet<std::string>& out) const;

  void parse_option(const std::string& key, const std::string& value, int priority);
  void split_option(const std::string& arg, std::string* name, std::string* value,
                    std::string* prefix) const;
  void parse_args(int argc, const char** argv, std::vector<std::string>& rest, int priority);

  void print_help(std::ostream& out, const std::string& title, OptionPrintOrder order,
                  OptionPrintStyle style) const;

  OptionBoolStyle bool_style() const { return bool_style_; }

 private:
  const Option* find(const std::string& key) const;

  hsh::HashMap<std::string, Option> options_;
  OptionBoolStyle bool_style_;
  int option_count_ = 0;
  hsh::HashMap<std::string, int> group_ids_;
  hsh::HashMap<int, std::string> group_names_;
  int group_count_ = 0;
  int cur_group_ = 0;
};

}  // namespace zelk
