// The PDDL scanner on its own: tokens, token texts, line counting, the
// unknown-character error and the errors that replace process exits.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "planner/languages/parser_error.hpp"
#include "planner/languages/pddl_grammar.hpp"
#include "planner/languages/pddl_scanner.hpp"

namespace {

struct Token {
  int code;
  std::string text;  // empty for tokens without a value
  int line;          // scanner line after the token
  // Compares code and text but not line, so an expected token made by t(), whose line is 0, equals
  // a scanned one from any line. Tests that care about lines read the field directly.
  bool operator==(const Token& o) const { return code == o.code && text == o.text; }
};

// Lets gtest show readable tokens when two lists differ: the code, then the text in quotes, which
// are empty for a token without a value.
std::ostream& operator<<(std::ostream& out, const Token& t) {
  return out << t.code << "'" << t.text << "'";
}

// These are the codes for which the scanner hands back a string in value.text. scan_inputs() reads
// and frees that string for these codes alone, so a new token kind with a text must be added here.
bool has_text(int code) {
  return code == TK_IDENTIFIER || code == TK_PARAMETER || code == TK_NATURAL || code == TK_RATIONAL;
}

// Scans the inputs one after the other, as the reader does.
std::vector<Token> scan_inputs(const std::vector<std::istream*>& streams) {
  // Declared before the guard, and so destroyed after it: the scanner holds the address of this
  // object until it is destroyed itself.
  ruvex::PddlScannerInput input(streams);
  void* scanner = nullptr;
  EXPECT_EQ(ruvex_pddl_parser_lex_init(&scanner), 0);
  // Frees the scanner on every way out, including the ParserError that ruvex_pddl_parser_lex
  // throws in the error tests.
  std::unique_ptr<void, int (*)(void*)> guard(scanner, ruvex_pddl_parser_lex_destroy);
  ruvex_pddl_parser_set_extra(&input, scanner);
  std::vector<Token> tokens;
  for (;;) {
    // Value and location start zeroed for each token, so nothing of the previous token can be
    // taken for part of this one.
    RUVEX_PDDL_PARSER_STYPE value{};
    RUVEX_PDDL_PARSER_LTYPE location{};
    int code = ruvex_pddl_parser_lex(&value, &location, scanner);
    // Code 0 is the scanner's end of input. It comes after the last stream, not after each one.
    if (code == 0) break;
    std::string text;
    if (has_text(code)) {
      // The string belongs to the caller once the token is returned, so it is copied and then
      // deleted here.
      text = *value.text;
      delete value.text;
    }
    tokens.push_back({code, text, ruvex_pddl_parser_get_lineno(scanner)});
  }
  return tokens;
}

std::vector<Token> scan(const std::string& text) {
  std::istringstream in(text);
  return scan_inputs({&in});
}

// Returns the message of the ParserError, or "no error" when the whole text scans. Other exception
// types pass through and fail the test.
std::string scan_error(const std::string& text) {
  try {
    scan(text);
  } catch (const ruvex::ParserError& e) {
    return e.what();
  }
  return "no error";
}

// Builds an expected token. The line is a filler that the comparison ignores.
Token t(int code, const std::string& text = "") { return {code, text, 0}; }

// Each case pins the full token list of one input. Names come back with "-" turned into "_", and
// parameters also swap their "?" for the prefix "_param_". A keyword counts only when the whole
// word matches: "total-time" is one, while "total-times" becomes the identifier "total_times". A
// keyword with a colon does not need a word end, so ":typingx" gives TK_TYPING and then the
// identifier "x".
TEST(PddlScannerTest, TokensAndTheirTexts) {
  struct Case {
    std::string input;
    std::vector<Token> expected;
  };
  const std::vector<Case> cases = {
      {"(define(domain d))",
       {t(TK_L_PARENTHESIS), t(TK_DEFINE), t(TK_L_PARENTHESIS), t(TK_DOMAIN), t(TK_IDENTIFIER, "d"),
        t(TK_R_PARENTHESIS), t(TK_R_PARENTHESIS)}},
      {"?my-var my-obj my_obj",
       {t(TK_PARAMETER, "_param_my_var"), t(TK_IDENTIFIER, "my_obj"), t(TK_IDENTIFIER, "my_obj")}},
      {"12.25 1e5 -5",
       {t(TK_RATIONAL, "12.25"), t(TK_NATURAL, "1"), t(TK_IDENTIFIER, "e5"), t(TK_MINUS),
        t(TK_NATURAL, "5")}},
      {"AND Define and", {t(TK_IDENTIFIER, "AND"), t(TK_IDENTIFIER, "Define"), t(TK_AND)}},
      {"domains and2 notx total-times total_time total-time",
       {t(TK_IDENTIFIER, "domains"), t(TK_IDENTIFIER, "and2"), t(TK_IDENTIFIER, "notx"),
        t(TK_IDENTIFIER, "total_times"), t(TK_IDENTIFIER, "total_time"), t(TK_TOTAL_TIME)}},
      {":typingx ?durationx ?duration",
       {t(TK_TYPING), t(TK_IDENTIFIER, "x"), t(TK_PARAMETER, "_param_durationx"),
        t(TK_DURATION_ANCHOR)}},
      {"<= >= < > = + * /",
       {t(TK_LE), t(TK_GE), t(TK_LT), t(TK_GT), t(TK_EQUALS), t(TK_PLUS), t(TK_TIMES), t(TK_DIV)}},
      {":requirements :strips :typing :fluents :durative-actions :equality "
       ":negative-preconditions :uncontrollable-durative-actions",
       {t(TK_REQUIREMENTS), t(TK_STRIPS), t(TK_TYPING), t(TK_FLUENTS), t(TK_DURATIVE_ACTIONS),
        t(TK_EQUALITY), t(TK_NEGATIVE_PRECONDITIONS), t(TK_UNCONTROLLABLE_DURATIVE_ACTIONS)}},
      {":durative-action :uncontrollable-durative-action :parameters :duration :condition "
       ":effect :domain :objects :init :goal :metric minimize",
       {t(TK_DURATIVE_ACTION), t(TK_UNCONTROLLABLE_DURATIVE_ACTION), t(TK_PARAMETERS),
        t(TK_DURATION), t(TK_CONDITION), t(TK_EFFECT), t(TK_DOMAIN_REF), t(TK_OBJECTS), t(TK_INIT),
        t(TK_GOAL), t(TK_METRIC), t(TK_MINIMIZE)}},
      {"either problem true false or not",
       {t(TK_EITHER), t(TK_PROBLEM), t(TK_TRUE), t(TK_FALSE), t(TK_OR), t(TK_NOT)}},
      {"at start at end over all", {t(TK_AT_START), t(TK_AT_END), t(TK_OVER_ALL)}},
      // Only one blank makes a two-word keyword.
      {"at  start at\tend over  all",
       {t(TK_IDENTIFIER, "at"), t(TK_IDENTIFIER, "start"), t(TK_IDENTIFIER, "at"),
        t(TK_IDENTIFIER, "end"), t(TK_IDENTIFIER, "over"), t(TK_IDENTIFIER, "all")}},
      // "at" is a keyword only before a number (a timed initial value).
      {"(at 10 (at ?x loc-1))",
       {t(TK_L_PARENTHESIS), t(TK_AT), t(TK_NATURAL, "10"), t(TK_L_PARENTHESIS),
        t(TK_IDENTIFIER, "at"), t(TK_PARAMETER, "_param_x"), t(TK_IDENTIFIER, "loc_1"),
        t(TK_R_PARENTHESIS), t(TK_R_PARENTHESIS)}},
      {"at\n 2.5 at-robot at",
       {t(TK_AT), t(TK_RATIONAL, "2.5"), t(TK_IDENTIFIER, "at_robot"), t(TK_IDENTIFIER, "at")}},
      {"; only a comment", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(scan(c.input), c.expected) << c.input;
}

TEST(PddlScannerTest, CountsLinesByLineFeedsOnly) {
  auto tokens = scan("a ; comment\nb\r\nc\rd\n\ne");
  ASSERT_EQ(tokens.size(), 5u);
  EXPECT_EQ(tokens[0].line, 1);
  EXPECT_EQ(tokens[1].line, 2);
  EXPECT_EQ(tokens[2].line, 3);
  EXPECT_EQ(tokens[3].line, 3);
  EXPECT_EQ(tokens[4].line, 5);
  EXPECT_EQ(scan_error("a\r\nb\r\n!"), "ParserError: Unknown character '!' at line3");
  EXPECT_EQ(scan_error("a\rb\r!"), "ParserError: Unknown character '!' at line1");
}

// The message names the one character at which no rule fits, not the word around it. In "12." the
// number is scanned first and the dot fails; of a two-byte UTF-8 letter only the first byte is
// named.
TEST(PddlScannerTest, UnknownCharacterError) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\n\n!", "ParserError: Unknown character '!' at line3"},
      {"?", "ParserError: Unknown character '?' at line1"},
      {"?-x", "ParserError: Unknown character '?' at line1"},
      {"?1", "ParserError: Unknown character '?' at line1"},
      {"12.", "ParserError: Unknown character '.' at line1"},
      {".5", "ParserError: Unknown character '.' at line1"},
      {":", "ParserError: Unknown character ':' at line1"},
      {": x", "ParserError: Unknown character ':' at line1"},
      {":-x", "ParserError: Unknown character ':' at line1"},
      // A colon that starts no keyword is the unknown character, whatever
      // word follows it (keywords are lowercase only).
      {":TYPES", "ParserError: Unknown character ':' at line1"},
      {"(:requirements\n :adl)", "ParserError: Unknown character ':' at line2"},
      {"(:requirements :typing :numeric-fluents)", "ParserError: Unknown character ':' at line1"},
      {"(:requirements :typing) (:constants a - t)",
       "ParserError: Unknown character ':' at line1"},
      {"( ; comment\n :action a)", "ParserError: Unknown character ':' at line2"},
      {"(:types a) :adl", "ParserError: Unknown character ':' at line1"},
      {"(:types a) :\n", "ParserError: Unknown character ':' at line1"},
      {"a # b", "ParserError: Unknown character '#' at line1"},
      {"\xc3\xa9", "ParserError: Unknown character '\xc3' at line1"},
  };
  for (const auto& [input, message] : cases) EXPECT_EQ(scan_error(input), message) << input;
}

TEST(PddlScannerTest, LongInputsAndLongNames) {
  std::string many;
  // One name per line, so name number i stands on line i + 1. The last one is checked for both its
  // text and its line, which would show a loss at any point where the scanner refills its buffer.
  for (int i = 0; i < 5000; ++i) many += "name-" + std::to_string(i) + "\n";
  auto tokens = scan(many);
  ASSERT_EQ(tokens.size(), 5000u);
  EXPECT_EQ(tokens[4999].text, "name_4999");
  EXPECT_EQ(tokens[4999].line, 5000);

  // A single token of 40000 characters has to come back whole, with the parentheses on both sides
  // still separate tokens.
  std::string name(40000, 'x');
  tokens = scan("(" + name + ")");
  ASSERT_EQ(tokens.size(), 3u);
  EXPECT_EQ(tokens[1].text, name);
}

TEST(PddlScannerTest, EachInputIsScannedOnItsOwn) {
  // A comment at the very end of one input ends there; the next input's
  // first line is read, and its lines count on after the first input's.
  std::istringstream domain("(a)\n; last line without a line feed");
  std::istringstream problem("(b)\n!");
  try {
    scan_inputs({&domain, &problem});
    FAIL() << "no error";
  } catch (const ruvex::ParserError& e) {
    EXPECT_STREQ(e.what(), "ParserError: Unknown character '!' at line3");
  }
  std::istringstream first("x");
  // An empty stream in the middle must not be taken for the end of all input, and "x" and "y" must
  // not join into one name across it.
  std::istringstream empty("");
  std::istringstream second("y");
  std::vector<Token> expected = {t(TK_IDENTIFIER, "x"), t(TK_IDENTIFIER, "y")};
  EXPECT_EQ(scan_inputs({&first, &empty, &second}), expected);
  // With no streams at all the first call already reports the end.
  EXPECT_TRUE(scan_inputs({}).empty());
}

TEST(PddlScannerTest, NestingDepthIsBounded) {
  // Exactly kPddlMaxNesting open parentheses are still accepted, and each one gives an opening and
  // a closing token.
  std::string deep(ruvex::kPddlMaxNesting, '(');
  EXPECT_EQ(scan(deep + std::string(ruvex::kPddlMaxNesting, ')')).size(),
            2u * ruvex::kPddlMaxNesting);
  // Depth counts open parentheses, not their total.
  std::string wide;
  // Three times the limit in pairs, but with never more than one open at a time.
  for (int i = 0; i < 3 * ruvex::kPddlMaxNesting; ++i) wide += "()";
  EXPECT_EQ(scan(wide).size(), 6u * ruvex::kPddlMaxNesting);
  // One parenthesis over the limit fails. The leading line feed shows that the message carries the
  // current line, and the expected text ties the limit to 1000.
  EXPECT_EQ(scan_error("\n" + deep + "("),
            "ParserError: Expressions nested deeper than 1000 parentheses at line 2");
}

// A stream whose source fails after a first chunk of text.
class FailingBuffer : public std::streambuf {
 public:
  explicit FailingBuffer(std::string text) : text_(std::move(text)) {
    // The read area points into the member text_, not into the argument, so it can be set only
    // after the text has been moved in.
    setg(text_.data(), text_.data(), text_.data() + text_.size());
  }

 protected:
  // Called once the text is used up. An istream's own read functions catch such an exception and
  // set badbit, which is easily mistaken for a normal end unless the reader checks for it.
  int_type underflow() override { throw std::runtime_error("device failure"); }

 private:
  std::string text_;
};

TEST(PddlScannerTest, ReadErrorIsAnErrorNotTheEndOfInput) {
  // The tokens before the failure are valid, so the only thing that can raise the expected error
  // is the failed read.
  FailingBuffer buffer("(define (domain d)");
  std::istream in(&buffer);
  try {
    scan_inputs({&in});
    FAIL() << "no error";
  } catch (const ruvex::ParserError& e) {
    EXPECT_STREQ(e.what(), "ParserError: Error while reading the input");
  }
}

}  // namespace
