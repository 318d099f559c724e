// The environment's SMT-LIB v2 reading: terms and scripts into terms of its
// term manager, through a fresh script reader per input.
#include <sstream>
#include <streambuf>

#include "solver/api/environment.hpp"
#include "solver/api/file_streams.hpp"
#include "solver/smtlib/parser_interface.hpp"
#include "solver/smtlib/smtlib2parser.hpp"

namespace zelk {

namespace {

// The caller's term text on its way to the script reader, which reads it as
// the argument list of its internal command. The text is followed through
// the lexical states of the reader's scanner (comments, string literals,
// quoted symbols with their escapes) to keep its parenthesis depth: a ')'
// that would close the argument list is refused as it is read, so the
// reader never sees it, nor any command after it. A comment on the text's
// last line is ended before the closing words are read, and a string literal
// or quoted symbol left open is refused.
class TermTextGuard : public std::streambuf {
 public:
  explicit TermTextGuard(std::istream& in) : in_(in) {}
  TermTextGuard(const TermTextGuard&) = delete;
  TermTextGuard& operator=(const TermTextGuard&) = delete;

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (ended_) return traits_type::eof();
    int n = ParserInterface::flex_get_input(&in_, area_, sizeof area_);
    if (n == 0) return finish();
    for (int i = 0; i < n; ++i) step(area_[i]);
    setg(area_, area_, area_ + n);
    return traits_type::to_int_type(area_[0]);
  }

 private:
  enum class State { kCode, kComment, kString, kStringQuote, kQuoted, kQuotedBackslash };

  [[noreturn]] void refuse(const std::string& what) const {
    throw Environment::error("a term text holds terms only: " + what);
  }

  void step(char c) {
    switch (state_) {
      case State::kStringQuote:
        // A doubled quote stays inside the literal; anything else follows it.
        if (c == '"') {
          state_ = State::kString;
          return;
        }
        state_ = State::kCode;
        break;
      case State::kComment:
        if (c == '\n') state_ = State::kCode;
        break;
      case State::kString:
        if (c == '"') state_ = State::kStringQuote;
        break;
      case State::kQuoted:
        if (c == '\\') state_ = State::kQuotedBackslash;
        if (c == '|') {
          state_ = State::kCode;
          return;
        }
        break;
      case State::kQuotedBackslash:
        if (c != '\\') state_ = State::kQuoted;
        break;
      case State::kCode: break;
    }
    if (c == '\n') ++line_;
    if (state_ != State::kCode || c == '\n') return;
    switch (c) {
      case '(': ++depth_; break;
      case ')':
        if (depth_ == 0) refuse("unmatched ')' (line: " + std::to_string(line_) + ")");
        --depth_;
        break;
      case ';': state_ = State::kComment; break;
      case '"': state_ = State::kString; break;
      case '|': state_ = State::kQuoted; break;
      default: break;
    }
  }

  int_type finish() {
    ended_ = true;
    if (state_ == State::kString) refuse("unterminated string literal");
    if (state_ == State::kQuoted || state_ == State::kQuotedBackslash) {
      refuse("unterminated quoted symbol");
    }
    if (depth_ != 0) refuse("unclosed '(' at the end of the text");
    if (state_ != State::kComment) return traits_type::eof();
    area_[0] = '\n';
    setg(area_, area_, area_ + 1);
    return traits_type::to_int_type('\n');
  }

  std::istream& in_;
  State state_ = State::kCode;
  std::size_t depth_ = 0;
  std::size_t line_ = 1;
  bool ended_ = false;
  char area_[4096];
};

}  // namespace

const Term_* Environment::from_smt2(std::istream& in) {
  std::stringbuf head("(.internal-parse-terms (", std::ios_base::in);
  std::stringbuf tail("))", std::ios_base::in);
  TermTextGuard text(in);
  multi_istream all({&head, &text, &tail});
  // The guard's refusal and the caller's broken stream reach the reader as
  // they are, not as a bare bad flag.
  all.exceptions(std::ios_base::badbit);
  return from_smt2_script(all);
}

const Term_* Environment::from_smt2(const char* text) {
  if (text == nullptr) throw error("null string where a text is required");
  // Blanks and comments alone would reach the reader as an empty argument
  // list, refused for the ')' that closes it, which the caller never wrote.
  const char* p = text;
  for (;;) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
    if (*p != ';') break;
    while (*p != '\0' && *p != '\n' && *p != '\r') ++p;
  }
  if (*p == '\0') throw refusal("a term text holds one or more terms: this one holds none");
  std::istringstream in{std::string(text)};
  return from_smt2(in);
}

const Term_* Environment::from_smt2(const std::string& text) { return from_smt2(text.c_str()); }

const Term_* Environment::from_smt2_script(std::istream& in) {
  SmtLib2Parser reader(term_manager_, false);
  reader.set_remainder_by_zero_unspecified(config_.theory.na.div_by_zero_mode == 1);
  reader.set_formulas_required(true);
  return reader.parse(in);
}

void Environment::from_smt2_script(std::istream& in, std::vector<const Term_*>& terms,
                                   std::vector<std::pair<std::string, std::string>>& annotations) {
  SmtLib2Parser reader(term_manager_, true);
  reader.set_remainder_by_zero_unspecified(config_.theory.na.div_by_zero_mode == 1);
  reader.parse(in);
  std::vector<const Term_*> annotated;
  reader.get_annotated_terms(annotated);
  terms.clear();
  annotations.clear();
  for (const Term_* t : annotated) {
    for (const SmtLib2Parser::Attribute& a : *reader.get_annotations(t)) {
      terms.push_back(t);
      annotations.emplace_back(a.first.substr(1), a.second);
    }
  }
}

}  // namespace zelk
