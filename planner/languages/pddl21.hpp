// Writing a planning problem as a PDDL 2.1 temporal domain and problem.
//
// PDDL 2.1 durative actions know neither object structure nor sets, so the
// printer first turns its problem into a flat one without set-typed fluents
// (flattening, and set compilation after grounding the actions when they have
// parameters) and refuses continuous change and processes; the caller's
// problem is never changed. The two print operations then write the held
// problem and refuse every construct that has no PDDL 2.1 text with an
// InternalError; what was written before an error stays in the stream.
//
// Conditions, effects, initial facts and goals are written in node-identifier
// order and everything named in name order, so the same problem always gives
// the same text. The expression printer keeps its own stack: nesting depth is
// bounded by memory, not by the call stack.
//
// Names are written as they are: a problem holding a name the reader would
// read as something else (a keyword, "a;b", "b-c", a fluent named like a
// construct the reader refuses, such as "when", or a name the reader gives
// an action, "action_" and the action's name) is refused, naming it, and so
// is a text nested deeper than the reader reads or too large to build
// (written_size.hpp). An action's parameter, whose name means nothing outside
// the action, is written under another name where the reader would take its
// own for something else (see written_parameter_names in the source). The reader has no implication: one is written as the
// disjunction it equals, (or (not a) b).
//
// Numbers are written exactly: as PDDL decimals ("2.5", "12") where the
// fraction terminates, otherwise as a division ("(/ 1 3)"). A negative
// number is written as a subtraction from 0. So every text written here
// reads back in the PDDL reader as the problem written. (kRoundingNote, the
// comment line of a file with a rounded number, is no longer written.)
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "planner/expressions/analysis_walkers.hpp"
#include "planner/expressions/node.hpp"
#include "planner/model/expression_printer.hpp"

namespace ruvex {

class Environment;

namespace model {
class ProblemInstanceImpl;
}

// `out << print_pddl_expression(node)` writes the node's PDDL text; a given
// flag is set when a number in it is written rounded.
// Parameters named in `parameter_names` are written under the name given
// there.
struct print_pddl_expression {
  explicit print_pddl_expression(Node* n, bool* rounded_flag = nullptr,
                                 const WrittenParameterNames* names = nullptr)
      : node(n), rounded(rounded_flag), parameter_names(names) {}
  Node* node;                                    // not owned
  bool* rounded;                                 // not owned; may be null
  const WrittenParameterNames* parameter_names;  // not owned; may be null
};

// The comment line that opens a PDDL file holding a rounded number.
inline constexpr const char* kRoundingNote =
    "; Numbers without a finite decimal form are rounded to 17 significant digits.";

std::ostream& operator<<(std::ostream& out, const print_pddl_expression& e);

// The words the PDDL scanner reads as keywords, never as names.
const std::vector<std::string_view>& pddl_keywords();

// Why the PDDL reader would not read `name` back as that name (it is a
// keyword, or not one name token; the reader also turns "-" into "_");
// empty when it would. The reader's own prefixes ("action_" before an action
// name, "_param_" before a parameter's) are how it names what it reads, not a
// change of name.
std::string pddl_name_fault(std::string_view name);

// `out << indent{levels, width}` writes levels times width blanks.
struct indent {
  std::uint32_t levels;
  std::uint32_t width;
};

std::ostream& operator<<(std::ostream& out, const indent& i);

class PddlPrinter {
 public:
  // Transforms the problem into one PDDL 2.1 can express; raises
  // InternalError for continuous change and processes, and passes the
  // transformations' errors on.
  PddlPrinter(std::shared_ptr<model::ProblemInstanceImpl> problem, std::string domain_name,
              std::string problem_name);
  PddlPrinter(const PddlPrinter&) = delete;
  PddlPrinter& operator=(const PddlPrinter&) = delete;
  ~PddlPrinter();

  void print_domain(std::ostream& out);
  void print_problem(std::ostream& out);

  // The problem the printer writes (the transformed one when any step ran).
  const std::shared_ptr<model::ProblemInstanceImpl>& problem() const { return problem_; }

 private:
  // InternalError when an expression holds a kind no PDDL text exists for.
  void check_forbidden_kinds(Node* expression) const;
  // InvalidParameterError naming the first object of the domain (or of the
  // problem) whose name the reader would not read back, or the first
  // parameter of a type PDDL has no name for.
  void check_domain_names() const;
  void check_problem_names() const;
  // InvalidParameterError when the expressions of `part` ("domain" or
  // "problem") would write more nodes than a written text may hold.
  void check_written_size(const char* part, const std::vector<Node*>& roots) const;
  void write_domain(std::ostream& out);
  void write_problem(std::ostream& out);
  // Writes what `write` writes, after kRoundingNote when it rounded a number;
  // on an error, what was written before it, then raises.
  void print_noting_rounding(std::ostream& out, void (PddlPrinter::*write)(std::ostream&));

  Environment& env_;
  std::shared_ptr<model::ProblemInstanceImpl> problem_;
  std::string domain_name_;
  std::string problem_name_;
  model::CheckContainsWalker contains_walker_;
  model::CheckContainsWalker unresolved_walker_;
  model::CheckContainsWalker in_assign_walker_;
  model::CheckContainsWalker scoping_walker_;
  bool rounded_ = false;  // whether the text being written has a rounded number
};

}  // namespace ruvex
