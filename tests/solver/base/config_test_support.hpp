// Helpers shared by the tests of the option update step and the
// configuration dump: a record filled from option settings, a record's
// configuration text, and that text read back into a record.
#pragma once

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "solver/base/configuration.hpp"
#include "solver/base/configuration_setter.hpp"

namespace zelk::testing {

using Settings = std::vector<std::pair<std::string, std::string>>;

// A default record updated from `settings`, each given by name.
inline std::unique_ptr<Configuration> updated(const Settings& settings) {
  ConfigurationSetter setter;
  setter.initialize_options();
  for (const auto& [name, value] : settings) {
    setter.set_option(name, value, 0);
  }
  auto config = std::make_unique<Configuration>();
  setter.update_config(config.get());
  return config;
}

inline std::string dump_text(Configuration& config, const std::string& section = "") {
  // Writing needs no declared options.
  ConfigurationSetter setter;
  std::ostringstream out;
  setter.dump(&config, out, section);
  return out.str();
}

// A default record updated from configuration text.
inline std::unique_ptr<Configuration> read_back(const std::string& text) {
  ConfigurationSetter setter;
  setter.initialize_options();
  std::istringstream in(text);
  setter.load(in, 2);
  auto config = std::make_unique<Configuration>();
  setter.update_config(config.get());
  return config;
}

// The entries of configuration text without sections, by name, and their
// names in order.
struct Entries {
  std::map<std::string, std::string> values;
  std::vector<std::string> order;
};

inline Entries parse_entries(const std::string& text) {
  Entries entries;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const auto eq = line.find(" = ");
    if (eq == std::string::npos) {
      continue;
    }
    const std::string name = line.substr(0, eq);
    entries.values[name] = line.substr(eq + 3);
    entries.order.push_back(name);
  }
  return entries;
}

}  // namespace zelk::testing
