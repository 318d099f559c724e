// The ANML scanner on its own: tokens, values, line counting and its errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "planner/languages/anml_grammar.hpp"
#include "planner/languages/flex_input.hpp"
#include "planner/languages/parser_error.hpp"
#include "tests/sanitizer_build.hpp"

// Drives the generated ANML scanner without its parser, through the C-style functions declared
// here. A Scanner owns one handle over an input stream; tokens() drains it into pairs of code and
// text until code 0, and error_of() keeps only the message of a ParserError. Most tests compare a
// short text with a token list or a message built that way. The handle needs its calls in order:
// init, set_extra with the stream, lex as often as wanted, then destroy, with the stream alive
// throughout. The last test calls the scanner's input function directly.
int ruvex_anml_parser_lex_init(void** scanner);
void ruvex_anml_parser_set_extra(std::istream* extra, void* scanner);
int ruvex_anml_parser_get_lineno(void* scanner);
int ruvex_anml_parser_lex_destroy(void* scanner);
int ruvex_anml_parser_lex(RUVEX_ANML_PARSER_STYPE* value, RUVEX_ANML_PARSER_LTYPE* location,
                          void* scanner);
// Declared only for the out-of-memory test, which needs to choose the buffer size itself.
struct yy_buffer_state* ruvex_anml_parser__create_buffer(FILE* file, int size, void* scanner);

namespace {

using Token = std::pair<int, std::string>;

// Keeps a pointer to the stream, not a copy, so callers declare the stream first and it is
// destroyed last.
class Scanner {
 public:
  explicit Scanner(std::istream& in) {
    // EXPECT rather than ASSERT, because a fatal gtest assertion returns from the function, which
    // a constructor does not allow.
    EXPECT_EQ(ruvex_anml_parser_lex_init(&handle_), 0);
    ruvex_anml_parser_set_extra(&in, handle_);
  }
  ~Scanner() { ruvex_anml_parser_lex_destroy(handle_); }

  // Code 0 means the end of the input. The location is filled in but dropped; tests that care
  // about lines ask line() after the call.
  Token next() {
    RUVEX_ANML_PARSER_STYPE value{};
    RUVEX_ANML_PARSER_LTYPE location{};
    int code = ruvex_anml_parser_lex(&value, &location, handle_);
    std::string text;
    // These four codes carry a heap-allocated string that the receiver must delete, hence the
    // unique_ptr. The others compare with an empty text, as in {TK_PLUS, ""}. A new token that
    // carries text has to be added here too.
    if (code == TK_IDENTIFIER || code == TK_NATURAL || code == TK_RATIONAL || code == TK_STRING) {
      std::unique_ptr<std::string> owned(value.text);
      text = *owned;
    }
    return {code, text};
  }
  int line() const { return ruvex_anml_parser_get_lineno(handle_); }

 private:
  void* handle_ = nullptr;
};

// A ParserError passes through to the caller and the tokens gathered so far are lost; unwinding
// still destroys the handle.
std::vector<Token> tokens(const std::string& text) {
  std::istringstream in(text);
  Scanner scanner(in);
  std::vector<Token> out;
  for (Token t = scanner.next(); t.first != 0; t = scanner.next()) out.push_back(t);
  return out;
}

// Other exception types are not caught, so they fail the test instead of passing as a message.
std::string error_of(const std::string& text) {
  try {
    tokens(text);
  } catch (const ruvex::ParserError& e) {
    return e.what();
  }
  return "no error";
}

// The codes are written as numbers, not TK_ names, so a shift in the grammar's numbering fails
// here even though the names would still compile.
TEST(AnmlLexer, EveryFixedSpellingHasItsCode) {
  // clang-format off
  const std::vector<std::pair<std::string, int>> table = {
      {",", 279}, {";", 280}, {":", 282}, {":=", 275}, {":+=", 276}, {":-=", 277}, {":in", 278},
      {"::", 284}, {"{", 263}, {"}", 264}, {"[", 265}, {"]", 266}, {"(", 267}, {")", 268},
      {"-", 293}, {"sqrt", 292}, {"+", 294}, {"*", 295}, {"/", 296}, {"<=", 314}, {">=", 315},
      {">", 316}, {"<", 317}, {"==", 318}, {"!=", 319}, {".", 281}, {"forall", 283}, {"in", 297},
      {"subset", 298}, {"union", 299}, {"intersection", 300}, {"\\", 301}, {"action", 269},
      {"process", 270}, {"type", 271}, {"instance", 272}, {"fluent", 289}, {"constant", 290},
      {"with", 291}, {"goal", 273}, {"contains", 274}, {"boolean", 286}, {"integer", 287},
      {"float", 288}, {"set", 285}, {"all", 302}, {"start", 303}, {"end", 304},
      {"duration", 305}, {"#t", 306}, {"and", 307}, {"or", 308}, {"xor", 309}, {"implies", 311},
      {"not", 310}, {"true", 313}, {"false", 312}};
  // clang-format on
  for (const auto& [spelling, code] : table) {
    // Exactly one token must come back: ":+=" split into ":" and "+" would already be wrong by its
    // count.
    auto got = tokens(spelling);
    ASSERT_EQ(got.size(), 1u) << spelling;
    EXPECT_EQ(got[0].first, code) << spelling;
  }
}

// For "sqrtx" the identifier wins with five characters against four; for "sqrt(" keyword and
// identifier tie at four and the keyword's rule comes first. ":inx" still splits after ":in",
// since no longer rule begins with a colon there.
TEST(AnmlLexer, LongestMatchThenEarliestRule) {
  const std::vector<std::pair<std::string, std::vector<Token>>> table = {
      {":inx", {{TK_IN_ASSIGN, ""}, {TK_IDENTIFIER, "x"}}},
      {":in ", {{TK_IN_ASSIGN, ""}}},
      {":+", {{TK_COLON, ""}, {TK_PLUS, ""}}},
      {":::", {{TK_ANNOTATION, ""}, {TK_COLON, ""}}},
      {"1.", {{TK_NATURAL, "1"}, {TK_DOT, ""}}},
      {"1.5.3", {{TK_RATIONAL, "1.5"}, {TK_DOT, ""}, {TK_NATURAL, "3"}}},
      {".5", {{TK_DOT, ""}, {TK_NATURAL, "5"}}},
      {"1e5", {{TK_NATURAL, "1"}, {TK_IDENTIFIER, "e5"}}},
      {"9abc", {{TK_NATURAL, "9"}, {TK_IDENTIFIER, "abc"}}},
      {"007 1.50", {{TK_NATURAL, "007"}, {TK_RATIONAL, "1.50"}}},
      {"sqrt(", {{TK_SQRT, ""}, {TK_L_PARENTHESIS, ""}}},
      {"sqrtx actions int Start _x",
       {{TK_IDENTIFIER, "sqrtx"},
        {TK_IDENTIFIER, "actions"},
        {TK_IDENTIFIER, "int"},
        {TK_IDENTIFIER, "Start"},
        {TK_IDENTIFIER, "_x"}}},
      {"#tx", {{TK_TIME, ""}, {TK_IDENTIFIER, "x"}}},
      {"a.b", {{TK_IDENTIFIER, "a"}, {TK_DOT, ""}, {TK_IDENTIFIER, "b"}}},
      {"-3", {{TK_MINUS, ""}, {TK_NATURAL, "3"}}},
      {"a // note\r\nb//", {{TK_IDENTIFIER, "a"}, {TK_IDENTIFIER, "b"}}},
      {"\"x\\\"y\" \"\"", {{TK_STRING, "x\\\"y"}, {TK_STRING, ""}}},
      // A fraction without blanks is one rational; with blanks, or over zero, a division.
      {"1/2 -3/4", {{TK_RATIONAL, "1/2"}, {TK_MINUS, ""}, {TK_RATIONAL, "3/4"}}},
      {"1 / 2", {{TK_NATURAL, "1"}, {TK_DIV, ""}, {TK_NATURAL, "2"}}},
      {"1/0", {{TK_NATURAL, "1"}, {TK_DIV, ""}, {TK_NATURAL, "0"}}},
  };
  for (const auto& [text, expected] : table) EXPECT_EQ(tokens(text), expected) << text;
  // A comment that ends without a line feed gives code 0 as well, not an error.
  EXPECT_TRUE(tokens("").empty());
  EXPECT_TRUE(tokens("// only a comment").empty());
}

TEST(AnmlLexer, CountsLineFeedsOnly) {
  std::istringstream in("a\nb\r\nc\rd \"x\ny\"\ne");
  Scanner scanner(in);
  // The line is read after each token. "\r\n" counts once, so c is on 3; the lone "\r" counts
  // nothing, so d is on 3 too; the string holds a line feed and reports its last line, 4; e
  // follows on 5.
  const std::vector<int> lines = {1, 2, 3, 3, 4, 5};
  for (int expected : lines) {
    Token t = scanner.next();
    ASSERT_NE(t.first, 0);
    EXPECT_EQ(scanner.line(), expected) << t.second;
  }
  EXPECT_EQ(scanner.next().first, 0);
}

TEST(AnmlLexer, UnknownCharacterNamesItAndItsLine) {
  EXPECT_EQ(error_of("a\nb\n  $"), "ParserError: Unknown character '$' at line3");
  EXPECT_EQ(error_of("="), "ParserError: Unknown character '=' at line1");
  EXPECT_EQ(error_of("!"), "ParserError: Unknown character '!' at line1");
  EXPECT_EQ(error_of("\n\n\n#"), "ParserError: Unknown character '#' at line4");
  // An unterminated string is its opening quote, on the quote's line.
  EXPECT_EQ(error_of("x\n\"abc\n"), "ParserError: Unknown character '\"' at line2");
  // A bare line feed inside quotes is accepted, as the line-counting test shows, but one after a
  // backslash is not. The string rule then fails as a whole and the opening quote is reported.
  EXPECT_EQ(error_of("\"a\\\nb\""), "ParserError: Unknown character '\"' at line1");
}

// The name forces a refill in the middle of a token; the short tokens on both sides show that
// nothing around it is lost.
TEST(AnmlLexer, TokensLongerThanTheBufferSurvive) {
  std::string name(100000, 'x');
  auto got = tokens("a " + name + " b");
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1].second, name);
}

// A stream buffer that hands out its text and then fails as a broken file does.
class FailingBuffer : public std::streambuf {
 public:
  // The get area points into text_ itself and spans all of it, so underflow() runs only once the
  // last character has been taken.
  explicit FailingBuffer(std::string text) : text_(std::move(text)) {
    setg(text_.data(), text_.data(), text_.data() + text_.size());
  }

 protected:
  // An istream read that meets this exception sets badbit and by default does not rethrow, so the
  // scanner has to tell a bad stream from one at its end.
  int_type underflow() override { throw std::ios_base::failure("device error"); }

 private:
  std::string text_;
};

TEST(AnmlLexer, ReadErrorIsAnErrorNotTheEnd) {
  FailingBuffer buffer("fluent boolean f");
  std::istream in(&buffer);
  Scanner scanner(in);
  // How many tokens come out before the error is left open. A failure mistaken for the end would
  // give code 0, finish the loop quietly and fail the test.
  EXPECT_THROW(
      {
        for (Token t = scanner.next(); t.first != 0; t = scanner.next()) {
        }
      },
      ruvex::ParserError);
}

// The scanner's internal failures (here: no memory for a buffer) raise the
// reader's error instead of ending the process. The sanitizers refuse the
// impossible allocation themselves, so the check runs without them.
#if !RUVEX_TEST_ASAN
TEST(AnmlLexer, OutOfMemoryRaisesInsteadOfExiting) {
  void* handle = nullptr;
  ASSERT_EQ(ruvex_anml_parser_lex_init(&handle), 0);
  try {
    // Flex asks for the size plus two bytes, here -1, which as an unsigned size is the largest
    // possible request and cannot be met. The null file is never read.
    ruvex_anml_parser__create_buffer(nullptr, -3, handle);
    ADD_FAILURE() << "no error";
  } catch (const ruvex::ParserError& e) {
    EXPECT_STREQ(e.what(), "ParserError: out of dynamic memory in yy_create_buffer()");
  }
  // No Scanner owns this handle, so it is released by hand, also after the error.
  ruvex_anml_parser_lex_destroy(handle);
}
#endif

TEST(FlexInput, ReadsWhatIsAtHandThenWaits) {
  std::istringstream in("abcdef");
  char buf[4];
  EXPECT_EQ(ruvex::flex_get_input(&in, buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "abcd");
  // A short count is not the end: six characters come as 4, then 2, and only the next call returns
  // 0.
  EXPECT_EQ(ruvex::flex_get_input(&in, buf, 4), 2);
  EXPECT_EQ(ruvex::flex_get_input(&in, buf, 4), 0);
  EXPECT_EQ(ruvex::flex_get_input(&in, buf, 0), 0);
}

}  // namespace
