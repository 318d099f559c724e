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

// The scanner's extra data: the inputs, read one after the other as one
// text (lines count on from one input into the next), and the parentheses
// open so far.
class PddlScannerInput {
 public:
  explicit PddlScannerInput(std::vector<std::istream*> streams)
      : streams_(std::move(streams)), defines_(streams_.size(), false) {}

  // The stream being read; null once every input is exhausted.
  std::istream* current_stream() const {
    return current_ < streams_.size() ? streams_[current_] : nullptr;
  }
  // Moves to the next input; false when there is none.
  bool next_stream() {
    if (current_ < streams_.size()) ++current_;
    return current_ < streams_.size();
  }

  // A "define" read from the current input.
  void note_define() {
    if (current_ < defines_.size()) defines_[current_] = true;
  }
  // Whether input `i` held a "define".
  bool has_define(std::size_t i) const { return defines_[i]; }

  // An opening parenthesis at `line`; refuses one level past the bound.
  void open(int line);
  void close() {
    if (depth_ > 0) --depth_;
  }

 private:
  std::vector<std::istream*> streams_;
  std::size_t current_ = 0;
  std::vector<bool> defines_;
  int depth_ = 0;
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
