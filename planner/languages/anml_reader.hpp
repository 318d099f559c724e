// The ANML reader: ANML problem text in, a resolved planning problem out.
//
// `AnmlParser::parse` creates an empty problem, runs the ANML grammar over a
// fresh scanner on the given stream, and lets the grammar's actions build
// types, instances, fluents, constants, actions, expressions and metrics
// straight into that problem as each construct is reduced, so declarations
// take effect in the order in which they are written. Names are not looked up
// while reading: every name in an expression is an unresolved symbol and
// every type written by name a placeholder. After the grammar, the reader adds
// the action-cost metric that the text asked for and hands the problem to the
// name resolver, whose result it returns.
//
// The grammar reaches the reader only through `result`, `costs`,
// `do_minimize_cost`, `set_default_cost` and `handle_error`. Errors leave as
// exceptions; the scanner is destroyed on every way out of `parse`.
#pragma once

#include <exception>
#include <iosfwd>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "planner/foundation/env_object.hpp"
#include "planner/expressions/node.hpp"
#include "planner/model/written_names.hpp"

namespace ruvex {

namespace model {
class ProblemInstanceImpl;
class ActionImpl;
class UserTypeImpl;
}  // namespace model

class AnmlParser : public EnvObject {
 public:
  using CostMap = std::unordered_map<std::shared_ptr<model::ActionImpl>, Node*>;

  explicit AnmlParser(Environment& env);
  AnmlParser(const AnmlParser&) = delete;
  AnmlParser& operator=(const AnmlParser&) = delete;
  virtual ~AnmlParser();

  // Reads the whole stream; returns the resolved problem.
  std::shared_ptr<model::ProblemInstanceImpl> parse(std::istream& in);
  // Reads the whole stream; returns the problem as the grammar built it, with
  // its names still unresolved (the first half of `parse`).
  std::shared_ptr<model::ProblemInstanceImpl> read(std::istream& in);

  // Forgets the problem and everything said about costs.
  void reset();

  std::shared_ptr<model::ProblemInstanceImpl> result() const { return problem_; }
  void do_minimize_cost() { minimize_cost_ = true; }
  CostMap& costs() { return action_costs_; }
  void set_default_cost(Node* cost) { default_cost_ = cost; }

  // Throws a ParserError with the message and, during a parse, " at line "
  // and the scanner's current line.
  [[noreturn]] void raise_error(const std::string& message) const;
  [[noreturn]] void handle_error(const std::string& message) const { raise_error(message); }

  // Used by the grammar for every parenthesis it reads: an opening one past
  // the bound raises the nesting error.
  void open_parenthesis();
  void close_parenthesis() {
    if (depth_ > 0) --depth_;
  }
  // The same for braces, which nest blocks, declarations and sets.
  void open_brace();
  void close_brace() {
    if (brace_depth_ > 0) --brace_depth_;
  }

  Environment& environment() const { return env_; }

  // Used by the grammar: the user types this read takes as other problems of
  // the environment hold them, which name resolution leaves as they are.
  std::unordered_set<const model::UserTypeImpl*>& taken_types() { return taken_types_; }

  // Used by the grammar: an error raised inside the grammar is kept here
  // while the grammar releases its stacks, and thrown again once it returns.
  void keep_error(std::exception_ptr error) {
    if (!pending_error_) pending_error_ = std::move(error);
  }

 private:
  void* scanner_ = nullptr;
  std::shared_ptr<model::ProblemInstanceImpl> problem_;
  bool minimize_cost_ = false;
  CostMap action_costs_;
  Node* default_cost_ = nullptr;
  std::exception_ptr pending_error_;
  int depth_ = 0;
  int brace_depth_ = 0;
  std::unordered_set<const model::UserTypeImpl*> taken_types_;
};

}  // namespace ruvex
