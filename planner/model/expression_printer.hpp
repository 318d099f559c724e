// Writing a planning expression as text: `out << print_expression(node)`
// writes the node in the fully parenthesised one-line expression syntax, the
// one error messages quote and the problem printer uses.
#pragma once

#include <iosfwd>
#include <map>
#include <string>

#include "planner/expressions/node.hpp"

namespace ruvex {

namespace model {
class ParameterImpl;
}  // namespace model

// Names a writer gives parameters in place of their own, by parameter.
using WrittenParameterNames = std::map<const model::ParameterImpl*, std::string>;

struct print_expression {
  explicit print_expression(const Node* n, const WrittenParameterNames* names = nullptr)
      : node(n), parameter_names(names) {}
  const Node* node;                               // not owned
  const WrittenParameterNames* parameter_names;  // not owned; null: every parameter by its name
};

std::ostream& operator<<(std::ostream& out, const print_expression& e);

}  // namespace ruvex
