// Writing a planning expression as text: `out << print_expression(node)`
// writes the node in the fully parenthesised one-line expression syntax, the
// one error messages quote and the problem printer uses.
#pragma once

#include <iosfwd>

#include "planner/expressions/node.hpp"

namespace ruvex {

struct print_expression {
  explicit print_expression(const Node* n) : node(n) {}
  const Node* node;  // not owned
};

std::ostream& operator<<(std::ostream& out, const print_expression& e);

}  // namespace ruvex
