/*
 * Checks how configuration text becomes entries grouped by section, and how those entries reach
 * the option parser. Loading stores entries and rejects malformed section headers; unknown names
 * and bad values surface later, when parse_active_config applies the entries. The fixture's setter
 * keeps option values between calls, so the steps within a test build on each other.
 */
#include "solver/base/configuration_setter.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace zelk {
namespace {

struct Setter : ::testing::Test {
  ConfigurationSetter s;
  Setter() {
    s.parser.add_option("k", OPT_INT, "");
    s.parser.add_option("x", OPT_STR, "");
    s.parser.add_option("b", OPT_BOOL, "");
  }
  void load(const std::string& text, int priority = 2) {
    std::istringstream in(text);
    s.load(in, priority);
  }
  // Renders each entry as name|value|priority, so "x = y" loaded at 2 reads x|y|2. A missing
  // section and an empty one both give an empty vector.
  std::vector<std::string> entries(const std::string& section) {
    std::vector<std::string> out;
    auto it = s.configs.find(section);
    if (it == s.configs.end()) return out;
    for (const auto& e : it->second)
      out.push_back(e.name + "|" + e.value + "|" + std::to_string(e.priority));
    return out;
  }
  int k() {
    int v = -999;
    s.parser.get_int_option("k", &v);
    return v;
  }
};

TEST_F(Setter, ReadsEntriesAndSections) {
  load(
      "# comment\n   # note\n   \nx = a = b\nname\n= 3\nabc]\r\n"
      "[ my section ]\nk = 1\n[a, b]\nk = 2\n[default]\nk = 4 # not a comment\n[default, z]\nq=1\n",
      2);
  // Only the first equals sign splits an entry, and a line without one gets an empty value. A lone
  // [default] feeds the unnamed section, but default within a list such as [default, z] is an
  // ordinary section name.
  EXPECT_EQ(entries(""), (std::vector<std::string>{"x|a = b|2", "name||2", "|3|2", "abc]||2",
                                                   "k|4 # not a comment|2"}));
  EXPECT_EQ(entries("my section"), (std::vector<std::string>{"k|1|2"}));
  EXPECT_EQ(entries("a"), (std::vector<std::string>{"k|2|2"}));
  EXPECT_EQ(entries("b"), (std::vector<std::string>{"k|2|2"}));
  EXPECT_EQ(entries("default"), (std::vector<std::string>{"q|1|2"}));
  EXPECT_EQ(entries("z"), (std::vector<std::string>{"q|1|2"}));
}

TEST_F(Setter, MalformedHeaders) {
  for (const char* bad : {"[", "[]", "[ ]", "[a,,b]", "[a,]", "[,a]", "[abc"}) {
    // Loading does not look names up, so this setter needs no declared options.
    ConfigurationSetter fresh;
    std::istringstream in(std::string("k = 1\n") + bad + "\nk = 2\n");
    try {
      fresh.load(in, 2);
      ADD_FAILURE() << bad;
    } catch (const OptionParser::error& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("bad format of configuration file: ") + bad + ", value: ");
    }
    EXPECT_EQ(fresh.configs.find("")->second.size(), 1u);  // entries before the bad line stay
  }
}

TEST_F(Setter, ActiveSectionOverridesUnnamedWhateverTheOrder) {
  // Both entries have priority 2 and [s] comes first in the text, so k = 2 shows that the active
  // section wins by its role, not its position.
  load("[s]\nk = 2\n[default]\nk = 1\n");
  s.set_active_config("s");
  s.parse_active_config();
  EXPECT_EQ(k(), 2);
  s.parse_active_config();  // applying again gives the same
  EXPECT_EQ(k(), 2);
  ConfigurationSetter other;
  other.parser.add_option("k", OPT_INT, "");
  std::istringstream in("[only]\nk = 5\n");
  other.load(in, 2);
  other.parse_active_config();  // no active section: named ones are never applied
  int v = 0;
  EXPECT_FALSE(other.parser.get_int_option("k", &v));
  other.set_active_config("missing");
  EXPECT_NO_THROW(other.parse_active_config());
}

TEST_F(Setter, OptionSetByNameSurvivesTextButBadTextIsReported) {
  // The lower number wins: priority 0 outranks the 2 used by load, and 8 is dropped without an
  // error.
  s.set_option("k", "7", 0);
  load("k = 8\n");
  s.parse_active_config();
  EXPECT_EQ(k(), 7);
  // A value is checked even when its entry would lose on priority.
  load("k = bad\n");
  EXPECT_THROW(s.parse_active_config(), ConfigurationSetter::warning);
  EXPECT_EQ(k(), 7);
  EXPECT_THROW(s.set_option("nope", "1", 0), OptionParser::error);
}

TEST_F(Setter, WarningCountsEveryFailure) {
  // The bare b fails because an empty value is no boolean. Failures are reported in text order.
  load("foo = 1\nk = x\nb\nk = 3\n");
  try {
    s.parse_active_config();
    FAIL() << "no warning";
  } catch (const ConfigurationSetter::warning& w) {
    EXPECT_EQ(w.get_msg(),
              "3 error(s) while parsing the configuration file:\n"
              "unknown option: foo, value: 1\n"
              "bad value for option: k, value: x\n"
              "bad value for option: b, value: ");
  }
  EXPECT_EQ(k(), 3);  // valid entries are applied all the same
}

TEST_F(Setter, CrLfTextAndDefaultText) {
  load("k = 5\r\nx = y\r\n");
  EXPECT_EQ(entries(""), (std::vector<std::string>{"k|5|2", "x|y|2"}));
  ConfigurationSetter d;
  d.load_default();
  // The default text holds just a comment, so the unnamed section exists but has no entries.
  EXPECT_TRUE(d.configs.find("")->second.empty());
  EXPECT_EQ(std::string(zelk_default_config[0]), "# default configuration settings (empty)\n");
  EXPECT_EQ(zelk_default_config[1], nullptr);
}

}  // namespace
}  // namespace zelk
