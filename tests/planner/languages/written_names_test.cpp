// The writers' lists of keywords are the scanners' own: a word a scanner
// keeps for itself and a writer took for a name would be written unreadable.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "planner/languages/pddl21.hpp"
#include "planner/model/written_names.hpp"

namespace {

namespace fs = std::filesystem;

// The words of a scanner's rules that are one quoted run of letters, "_" and
// "-", followed by the rule's action, and that a name could be spelled like.
std::set<std::string> scanner_words(const std::string& file) {
  std::ifstream in(fs::path(__FILE__).parent_path() / "../../../planner/languages" / file);
  std::stringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  std::set<std::string> words;
  const std::regex rule(R"re(\n"([A-Za-z_][A-Za-z0-9_-]*)"[ \t]+\{)re");
  for (std::sregex_iterator it(all.begin(), all.end(), rule), end; it != end; ++it) {
    const std::string word = (*it)[1];
    if (word.find('-') == std::string::npos) words.insert(word);
  }
  return words;
}

template <typename List>
std::set<std::string> as_set(const List& list) {
  return std::set<std::string>(list.begin(), list.end());
}

TEST(WrittenNames, KeywordListsAreTheScannersOwn) {
  const std::set<std::string> anml = scanner_words("anml_lexer.l");
  ASSERT_GT(anml.size(), 20u);
  EXPECT_EQ(as_set(ruvex::model::anml_keywords()), anml);
  const std::set<std::string> pddl = scanner_words("pddl_lexer.l");
  ASSERT_GT(pddl.size(), 5u);
  EXPECT_EQ(as_set(ruvex::pddl_keywords()), pddl);
  for (const auto& word : anml)
    EXPECT_EQ(ruvex::model::anml_name_fault(word), "it is a keyword of ANML");
  for (const auto& word : pddl) EXPECT_EQ(ruvex::pddl_name_fault(word), "it is a keyword of PDDL");
}

}  // namespace
