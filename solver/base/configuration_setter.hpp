// The front end through which the solver's settings are given by name.
//
// A ConfigurationSetter owns the option parser in which every solver option
// is declared, keeps configuration text as named sections of pending
// entries, remembers the active section, and applies the unnamed section and
// then the active one to the parser when a configuration record is filled.
// Settings come with priorities (lower wins): 0 for one option set by name,
// 2 for configuration text given by the caller, 3 for the built-in default
// text.
//
// Configuration text, line by line (trimmed): empty lines and lines starting
// with "#" are skipped; "[a, b]" makes the sections a and b the targets of
// the following entries ("[default]" is the unnamed section); any other line
// is an entry "name = value" split at its first "=". Lines before the first
// header go to the unnamed section.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "solver/base/exception.hpp"
#include "solver/base/option_parser.hpp"
#include "solver/base/hashtable.hpp"

namespace zelk {

class Configuration;

// The built-in default configuration text: strings joined in order, ended by
// a null pointer.
extern const char* const zelk_default_config[];

class ConfigurationSetter {
 public:
  struct OptEntry {
    std::string name;
    std::string value;
    int priority;
  };

  // Reports every entry that failed when the sections were applied.
  class warning : public Exception {
   public:
    using Exception::Exception;
  };

  ConfigurationSetter();
  virtual ~ConfigurationSetter();
  ConfigurationSetter(const ConfigurationSetter&) = delete;
  ConfigurationSetter& operator=(const ConfigurationSetter&) = delete;

  // Declares every solver option in the parser (defined with the option table).
  void initialize_options();
  // Applies the sections, then copies every option holding a value into the
  // record (defined with the option table).
  void update_config(Configuration* config);

  // Writes one entry of a configuration record; the configuration dump calls
  // the overload that fits the option's value.
  class ConfigEntryPrinter {
   public:
    virtual ~ConfigEntryPrinter() = default;
    virtual void operator()(std::ostream& out, const std::string& name, bool value) const = 0;
    virtual void operator()(std::ostream& out, const std::string& name, int value) const = 0;
    virtual void operator()(std::ostream& out, const std::string& name,
                            unsigned int value) const = 0;
    virtual void operator()(std::ostream& out, const std::string& name, double value) const = 0;
    virtual void operator()(std::ostream& out, const std::string& name,
                            const std::string& value) const = 0;
  };

  // Passes every entry of the record, in the fixed entry order, to `printer`
  // and flushes `out`. Reads only the record: no option need be declared.
  void dump(Configuration* config, std::ostream& out, const ConfigEntryPrinter& printer);
  // Writes the record as configuration text, under the header "[section]"
  // when `section` is not empty; `out` keeps writing bools as words.
  void dump(Configuration* config, std::ostream& out, const std::string& section);

  void set_option(const std::string& name, const std::string& value, int priority);
  // Raises the error that the option's value would raise when a record is
  // filled (unknown option, ill-typed value, value out of the option's range
  // or keywords), without setting anything (defined with the option table).
  void check_option_value(const std::string& name, const std::string& value);
  void set_active_config(const std::string& name) { active_config = name; }
  void load(std::istream& in, int priority);
  void load_default();
  void parse_active_config();

  OptionParser parser;
  hsh::HashMap<std::string, std::vector<OptEntry>> configs;
  std::string active_config;
};

}  // namespace zelk
