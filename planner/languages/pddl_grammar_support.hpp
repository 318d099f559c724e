// Records shared by the PDDL scanner, the PDDL grammar and the PDDL reader.
//
// The grammar's semantic values travel on the parser's stacks as plain
// pointers (texts, lists); each production takes ownership of the values of
// its right-hand side before it calls anything that may fail, and values left
// on the stacks when a parse is abandoned are freed by the grammar's
// destructors, so nothing leaks when a text is refused.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "planner/expressions/node.hpp"
#include "planner/languages/parser_error.hpp"

namespace ruvex {

namespace model {
class TypeBase;
class ParameterImpl;
}  // namespace model

// Parentheses nest at most this deep. Real domains stay far below it; the
// bound keeps deeply nested input from exhausting the stack of any recursive
// walk over the expressions that are built from it.
inline constexpr int kPddlMaxNesting = 1000;

// The scanner's extra data: the inputs, read one after the other, each as a
// text of its own (lines counted from 1) and named by the file it came from
// when it has one, the parentheses open so far, and enough of the tokens just
// read to say what a refused text was trying to write.
class PddlScannerInput {
 public:
  explicit PddlScannerInput(std::vector<std::istream*> streams, std::vector<std::string> names = {})
      : streams_(std::move(streams)), names_(std::move(names)) {}

  // The stream being read; null once every input is exhausted.
  std::istream* current_stream() const {
    return current_ < streams_.size() ? streams_[current_] : nullptr;
  }
  // Moves to the next input; false when there is none.
  bool next_stream() {
    if (current_ < streams_.size()) ++current_;
    return current_ < streams_.size();
  }
  // " of " and the name of the input being read (the last one once all are
  // read); empty when the inputs have no names.
  std::string where() const { return located(" of "); }
  // The same with " in ", for errors that have no line.
  std::string in_file() const { return located(" in "); }

  // An opening parenthesis at `line`; refuses one level past the bound.
  void open(int line);
  void close() {
    if (depth_ > 0) --depth_;
    if (depth_ < section_depth_) section_ = Section::none;
  }
  // Every token the scanner matches, by its first byte: white space and
  // comments are not tokens.
  void saw(char first) {
    if (first == ' ' || first == '\t' || first == '\n' || first == '\r' || first == ';') return;
    before_last_ = last_;
    last_ = first;
  }
  // The section whose keyword was just read runs until its parenthesis
  // closes.
  void enter_requirements() { enter(Section::requirements); }
  void enter_functions() { enter(Section::functions); }
  bool in_functions() const { return section_ == Section::functions; }
  // The first bytes of the last token and of the one before it.
  char last_token() const { return last_; }
  char token_before_last() const { return before_last_; }

  // The error for a byte that starts no token at `line`. A colon starts
  // every keyword: `word` holds the name bytes that follow it, so the error
  // names the requirement, section or keyword this reader does not know.
  ParserError unknown_character(char c, int line, const std::string& word) const;
  // Remembers, at a colon that starts no keyword, what it would have been:
  // a requirement flag inside ":requirements", a section right after "(".
  void note_unknown_colon() {
    colon_kind_ = section_ == Section::requirements ? ColonKind::requirement
                  : before_last_ == '('             ? ColonKind::section
                                                    : ColonKind::keyword;
  }

 private:
  enum class Section { none, requirements, functions };
  enum class ColonKind { requirement, section, keyword };
  std::string located(const char* preposition) const;
  void enter(Section section) {
    section_ = section;
    section_depth_ = depth_;
  }

  std::vector<std::istream*> streams_;
  std::vector<std::string> names_;
  std::size_t current_ = 0;
  int depth_ = 0;
  Section section_ = Section::none;
  int section_depth_ = 0;
  char last_ = '\0';
  char before_last_ = '\0';
  ColonKind colon_kind_ = ColonKind::keyword;
};

// A new string holding `length` bytes of `text` after `prefix`, with every
// "-" turned into "_" (so my-obj and my_obj name the same thing).
std::string* pddl_name_text(const char* text, std::size_t length, const char* prefix);

// One entry of a ":types" or ":objects" list: a written name (no type), or a
// written "- type" (the placeholder of that type, no name).
struct PDDLTypedString {
  std::shared_ptr<model::TypeBase> type;
  std::unique_ptr<std::string> name;
};

using PddlNodeList = std::vector<Node*>;
using PddlNameList = std::vector<std::string>;
using PddlParameterList = std::vector<std::shared_ptr<model::ParameterImpl>>;
using PddlTypedNameList = std::vector<PDDLTypedString>;
using PddlTypeList = std::vector<std::shared_ptr<model::TypeBase>>;

}  // namespace ruvex
