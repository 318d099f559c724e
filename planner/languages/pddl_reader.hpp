// The PDDL reader: temporal PDDL domain and problem text in, a resolved
// planning problem out, its initial state completed under the closed-world
// assumption.
//
// `PddlParser::parse` creates an empty problem, runs the PDDL grammar once
// over a fresh scanner on the given inputs and lets the grammar's actions
// build user types, fluents, durative actions, instances, initial values and
// goals straight into that problem. Names are not looked up while reading:
// every name in an expression is an unresolved symbol and every type written
// by name a placeholder. The reader then hands the problem to the name
// resolver and, on the resolved problem, sets every ground Boolean fluent
// that no initial value at the start point mentions to false at the start.
//
// Several inputs (a domain file and a problem file) are read as one text of
// `define` blocks, but each input is scanned on its own: nothing of one input
// runs into the next, and error lines count on from one input into the next.
//
// The grammar reaches the reader through `factory`, `result` and the
// declaration operations below; errors leave `parse` as exceptions, and the
// scanner is destroyed on every way out.
#pragma once

#include <exception>
#include <iosfwd>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "planner/foundation/env_object.hpp"
#include "planner/expressions/node.hpp"
#include "planner/languages/name_resolver.hpp"
#include "planner/languages/pddl_grammar_support.hpp"

namespace ruvex {

namespace model {
class ExpressionFactory;
class ProblemInstanceImpl;
class TypeBase;
}  // namespace model

class PddlParser : public EnvObject {
 public:
  explicit PddlParser(Environment& env);
  PddlParser(const PddlParser&) = delete;
  PddlParser& operator=(const PddlParser&) = delete;
  virtual ~PddlParser();

  // Reads the whole text; returns the resolved, closed-world-completed problem.
  std::shared_ptr<model::ProblemInstanceImpl> parse(std::istream& in);
  // The inputs are read one after the other as one text. When the inputs
  // are files, `file_names` names them, one per input, and each must hold a
  // "define": a file that defines nothing (an empty one, or a wrong path to
  // some other file that happens to exist) is refused naming it, instead of
  // adding nothing to the problem.
  std::shared_ptr<model::ProblemInstanceImpl> parse(
      const std::vector<std::istream*>& inputs, const std::vector<std::string>& file_names = {});

  // Runs only the grammar: the problem exactly as the text builds it, with
  // its names unresolved. `file_names` as for `parse`.
  std::shared_ptr<model::ProblemInstanceImpl> read_unresolved(
      const std::vector<std::istream*>& inputs, const std::vector<std::string>& file_names = {});

  // A new problem like `resolved` (its actions, fluents, constants, instances,
  // user types and expressions; no metrics) in which every ground Boolean
  // fluent not assigned at exactly the start point is assigned false there.
  std::shared_ptr<model::ProblemInstanceImpl> complete_closed_world(
      const std::shared_ptr<model::ProblemInstanceImpl>& resolved) const;

  // Lets go of the problem under construction.
  void reset();

  std::shared_ptr<model::ProblemInstanceImpl> result() const { return problem_; }

  // The assignments that an effect written as a condition denotes.
  std::vector<Node*> condition_to_effect(Node* expression) const;

  // Throws a ParserError with the message and, during a parse, " at line "
  // and the scanner's current line.
  [[noreturn]] void raise_error(const std::string& message) const;
  [[noreturn]] void handle_error(const std::string& message) const { raise_error(message); }

  // ---- used by the grammar ----
  model::ExpressionFactory& factory() const;
  std::shared_ptr<model::TypeBase> type_placeholder(const std::string& name) const;
  Node* natural_number(const std::string& text) const;
  Node* rational_number(const std::string& text) const;
  void declare_types(const PddlTypedNameList& entries);
  void declare_objects(const PddlTypedNameList& entries);
  void declare_fluent(const std::string& name, const PddlParameterList& parameters, bool boolean);
  // The type of the parameters `names` written with an either list: the
  // member of a list of one type; the type "either", made once, of the empty
  // list; a list of two or more types is refused.
  std::shared_ptr<model::TypeBase> declare_either_type(const PddlNameList& names,
                                                       const PddlTypeList& either);
  // `(name arguments...)`: a fluent application or a name, left unresolved;
  // the PDDL constructs that the reader does not take but that have this
  // shape (conditional and numeric effects, implication, "at start" written
  // with more than one blank) are refused here, by their cause.
  Node* application(const std::string& name, const PddlNodeList& arguments) const;
  // Parameters written without "- type" at the end of a list.
  [[noreturn]] void refuse_untyped_parameters(const PddlNameList& names) const;
  // Appends one parameter per name, of the given type, to `into`.
  void add_parameter_group(const PddlNameList& names, const std::shared_ptr<model::TypeBase>& type,
                           PddlParameterList& into) const;
  void declare_action(const std::string& name, const PddlParameterList& parameters, Node* duration,
                      Node* condition, Node* effect, bool uncontrollable);
  void add_initial_values(const PddlNodeList& elements);
  void add_goal(Node* goal);
  // Keeps the first error raised inside the grammar until the parse returns.
  void keep_error(std::exception_ptr error) {
    if (!pending_error_) pending_error_ = std::move(error);
  }

 private:
  Node* uncertain_duration(Node* conjunction) const;

  void* scanner_ = nullptr;
  std::shared_ptr<model::ProblemInstanceImpl> problem_;
  // Types given an entry of their own in a ":types" section (not only named
  // as a parent): a later entry for one of them is ignored.
  std::set<std::string> declared_types_;
  // Each action's expressions as its text gives them, for the name resolver.
  NameResolver::BodyOrder body_order_;
  std::exception_ptr pending_error_;
};

}  // namespace ruvex
