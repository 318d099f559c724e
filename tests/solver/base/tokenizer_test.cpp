/*
 * Checks that splitting keeps empty fields, honours a split limit, and leaves the tokenizer in a
 * defined state once iteration has ended.
 */
#include "solver/base/tokenizer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelk::str {
namespace {

std::vector<std::string> tokens(TokenizerBase& t) {
  std::vector<std::string> out;
  for (auto it = t.begin(); it != t.end(); ++it) out.push_back(*it);
  return out;
}

TEST(Tokenizer, DelimiterSplits) {
  struct Case {
    const char* text;
    const char* delims;
    // Greatest number of splits, with 0 for no limit: "k=v=w" with limit 1 gives "k" and "v=w",
    // the rest staying whole.
    unsigned long limit;
    std::vector<std::string> want;
  };
  // Without a limit, n delimiters give n + 1 tokens, so "a,b," ends in an empty token and empty
  // text gives one.
  const Case cases[] = {
      {"a,b", ",", 0, {"a", "b"}},
      {"a,b,", ",", 0, {"a", "b", ""}},
      {",a", ",", 0, {"", "a"}},
      {"a,,b", ",", 0, {"a", "", "b"}},
      {"", ",", 0, {""}},
      {"k=v=w", "=", 1, {"k", "v=w"}},
      {"k", "=", 1, {"k"}},
      {"k=", "=", 1, {"k", ""}},
      {"a;b,c", ",;", 0, {"a", "b", "c"}},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    auto t = get_tokenizer(text, c.delims, c.limit);
    EXPECT_EQ(tokens(*t), c.want) << c.text;
  }
}

TEST(Tokenizer, WhitespaceSplitsAndEndsOnce) {
  std::string text = "a  b\tc";
  Tokenizer::TokenizerImpl<Tokenizer::IsSpace> t(text, "", 0);
  EXPECT_EQ(tokens(t), (std::vector<std::string>{"a", "", "b", "c"}));
  // Reads the state that the loop in tokens() left behind: no next position, but the last token
  // still held.
  EXPECT_EQ(t.next_pos(), TokenizerBase::npos);
  EXPECT_EQ(t.cur_token(), "c");
}

}  // namespace
}  // namespace zelk::str
