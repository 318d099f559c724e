/*
 * Turns configuration text into pending entries and later feeds them to the option parser. load
 * files each entry under the sections named by the latest header, and load_default does the same
 * with the built-in text. These entries reach the parser only in parse_active_config, so loading
 * text and choosing the active section must come before it; set_option goes to the parser at once.
 */
#include "solver/base/configuration_setter.hpp"

#include <cctype>
#include <istream>
#include <sstream>

#include "solver/base/tokenizer.hpp"

namespace zelk {

const char* const zelk_default_config[] = {
    "# default configuration settings (empty)\n",
    nullptr,
};

namespace {

// Trims trailing, then leading characters that isspace accepts.
std::string trim(const std::string& s) {
  std::size_t end = s.size();
  while (end > 0 && std::isspace(static_cast<unsigned char>(s[end - 1]))) --end;
  std::size_t begin = 0;
  while (begin < end && std::isspace(static_cast<unsigned char>(s[begin]))) ++begin;
  return s.substr(begin, end - begin);
}

[[noreturn]] void malformed(const std::string& line) {
  throw OptionParser::error("bad format of configuration file", line, "", "");
}

}  // namespace

ConfigurationSetter::ConfigurationSetter() : parser(BOOL_STYLE_VALUE) {}

ConfigurationSetter::~ConfigurationSetter() = default;

void ConfigurationSetter::set_option(const std::string& name, const std::string& value,
                                     int priority) {
  parser.parse_option(name, value, priority);
}

void ConfigurationSetter::load(std::istream& in, int priority) {
  // Entry lists stay at fixed addresses while the map grows (its nodes never
  // move), so holding pointers to them across insertions is safe.
  std::vector<std::vector<OptEntry>*> targets{&configs[""]};
  std::string raw;
  while (std::getline(in, raw)) {
    std::string line = trim(raw);
    // Runs on the trimmed line, so an indented "#" also starts a comment; a "#" after an entry
    // stays part of its value.
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      targets.clear();
      if (line.size() <= 1 || line.back() != ']') malformed(line);
      // For "[ a, b ]", 8 characters long, substr(1, 6) gives " a, b ", trimmed to "a, b". "[]"
      // and "[ ]" end up empty and are refused.
      std::string inner = trim(line.substr(1, line.size() - 2));
      if (inner.empty()) malformed(line);
      if (inner == "default") inner.clear();
      if (inner.find(',') == std::string::npos) {
        targets.push_back(&configs[inner]);
        continue;
      }
      str::Tokenizer::TokenizerImpl<str::Tokenizer::IsDelim> pieces(inner, ",", 0);
      for (auto it = pieces.begin(); it != pieces.end(); ++it) {
        std::string name = trim(*it);
        if (name.empty()) malformed(line);
        targets.push_back(&configs[name]);
      }
      continue;
    }
    str::Tokenizer::TokenizerImpl<str::Tokenizer::IsDelim> parts(line, "=", 1);
    auto it = parts.begin();
    OptEntry entry{trim(*it), std::string(), priority};
    // A line without "=" has no second part, so its entry keeps an empty value.
    if (++it != parts.end()) entry.value = trim(*it);
    // The last section the header names first, then the others in header order.
    targets.back()->push_back(entry);
    for (std::size_t i = 0; i + 1 < targets.size(); ++i) targets[i]->push_back(entry);
  }
}

void ConfigurationSetter::load_default() {
  std::stringstream text;
  for (const char* const* s = zelk_default_config; *s != nullptr; ++s) text << *s;
  text.seekg(0);
  load(text, 3);
}

void ConfigurationSetter::parse_active_config() {
  std::vector<std::string> errors;
  // Failures are collected rather than passed on, so one bad entry does not stop those after it.
  // Entries stay in their section, and a second run applies them again.
  auto apply = [&](const std::vector<OptEntry>& entries) {
    for (const OptEntry& e : entries) {
      try {
        set_option(e.name, e.value, e.priority);
      } catch (const Exception& ex) {
        errors.push_back(ex.what());
      }
    }
  };
  apply(configs[""]);
  // An empty active name means the unnamed section, already applied above; the test keeps it from
  // running twice. An unknown name is passed over silently.
  if (!active_config.empty() && !configs.empty()) {
    auto it = configs.find(active_config);
    if (it != configs.end()) apply(it->second);
  }
  if (errors.empty()) return;
  std::string text =
      std::to_string(errors.size()) + " error(s) while parsing " + "the configuration file:";
  for (const std::string& e : errors) text += "\n" + e;
  // Thrown only after both sections are done, so the entries that succeeded remain set.
  throw warning(text, true);
}

}  // namespace zelk
