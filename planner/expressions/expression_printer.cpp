// The expression printer for every kind that carries no model object. The
// kinds that name model objects (fluent, constant, parameter and instance
// references, action statuses and forall parameter lists) need the model's
// names and types, which the model layer supplies; until then printing them
// raises an InternalError instead of writing a wrong text.
#include "planner/expressions/expression_printer.hpp"

#include <ostream>

#include "planner/expressions/errors.hpp"
#include "planner/expressions/expression_payload.hpp"

namespace ruvex {

namespace {

using model::ExpressionKind;

void print(std::ostream& out, const Node* n);

void list_form(std::ostream& out, const Node* n, const char* op) {
  out << '(';
  for (std::uint64_t i = 0; i < n->num_children; ++i) {
    if (i > 0) out << ' ' << op << ' ';
    print(out, n->children[i]);
  }
  out << ')';
}

void infix_form(std::ostream& out, const Node* n, const char* op) {
  out << '(';
  print(out, n->children[0]);
  out << ' ' << op << ' ';
  print(out, n->children[1]);
  out << ')';
}

void argument_list(std::ostream& out, const Node* n) {
  if (n->num_children == 0) return;
  out << '(';
  for (std::uint64_t i = 0; i < n->num_children; ++i) {
    if (i > 0) out << ", ";
    print(out, n->children[i]);
  }
  out << ')';
}

void print(std::ostream& out, const Node* n) {
  const auto* payload = static_cast<const model::ExpressionPayload*>(n->payload);
  switch (payload->kind) {
    case ExpressionKind::AND: return list_form(out, n, "and");
    case ExpressionKind::OR: return list_form(out, n, "or");
    case ExpressionKind::NOT:
      out << "(not ";
      print(out, n->children[0]);
      out << ')';
      return;
    case ExpressionKind::IMPLY: return infix_form(out, n, "implies");
    case ExpressionKind::EQUALS: return infix_form(out, n, "==");
    case ExpressionKind::IFF: return infix_form(out, n, "==");
    case ExpressionKind::LT: return infix_form(out, n, "<");
    case ExpressionKind::LE: return infix_form(out, n, "<=");
    case ExpressionKind::GT: return infix_form(out, n, ">");
    case ExpressionKind::GE: return infix_form(out, n, ">=");
    case ExpressionKind::TIMES: return list_form(out, n, "*");
    case ExpressionKind::PLUS: return list_form(out, n, "+");
    case ExpressionKind::DIV: return infix_form(out, n, "/");
    case ExpressionKind::MINUS: return infix_form(out, n, "-");
    case ExpressionKind::SQRT:
      out << "(sqrt(";
      print(out, n->children[0]);
      out << ", ";
      print(out, n->children[1]);
      out << "))";
      return;
    case ExpressionKind::ASSIGN: return infix_form(out, n, ":=");
    case ExpressionKind::INCREASE: return infix_form(out, n, ":+=");
    case ExpressionKind::DECREASE: return infix_form(out, n, ":-=");
    case ExpressionKind::IN_ASSIGN: return infix_form(out, n, ":in");
    case ExpressionKind::INTERVAL: {
      const auto* p = static_cast<const model::IntervalPayload*>(payload);
      out << (p->lower_included ? '[' : '(');
      if (n->num_children == 2 && model::kind_of(n->children[0]) == ExpressionKind::START_ANCHOR &&
          model::kind_of(n->children[1]) == ExpressionKind::END_ANCHOR) {
        out << "all";
      } else {
        print(out, n->children[0]);
        if (n->num_children != 1) {
          out << ", ";
          print(out, n->children[1]);
        }
      }
      out << (p->upper_included ? ']' : ')');
      return;
    }
    case ExpressionKind::TEMPORAL_EXPRESSION:
      print(out, n->children[0]);
      out << ' ';
      print(out, n->children[1]);
      return;
    case ExpressionKind::START_ANCHOR: out << "start"; return;
    case ExpressionKind::END_ANCHOR: out << "end"; return;
    case ExpressionKind::DURATION_ANCHOR: out << "duration"; return;
    case ExpressionKind::TIME_ANCHOR: out << "#t"; return;
    case ExpressionKind::DOT:
      print(out, n->children[0]);
      out << '.';
      print(out, n->children[1]);
      return;
    case ExpressionKind::TRUE_CONSTANT: out << "true"; return;
    case ExpressionKind::FALSE_CONSTANT: out << "false"; return;
    case ExpressionKind::RATIONAL_CONSTANT: {
      const rational& v = static_cast<const model::RationalPayload*>(payload)->value;
      out << v;
      if (v.denominator() == integer(1)) out << ".0";
      return;
    }
    case ExpressionKind::INTEGER_CONSTANT:
      out << static_cast<const model::IntegerPayload*>(payload)->value;
      return;
    case ExpressionKind::UNRESOLVED_SYMBOL:
      out << "unresolved<" << static_cast<const model::IdentifierPayload*>(payload)->name << '>';
      argument_list(out, n);
      return;
    case ExpressionKind::LABEL_REFERENCE:
      out << "start(" << static_cast<const model::IdentifierPayload*>(payload)->name << ')';
      return;
    case ExpressionKind::CONTAINS: {
      print(out, n->children[0]);
      out << " contains";
      if (n->num_children > 1) {
        out << " [";
        print(out, n->children[1]);
        out << ']';
      }
      const std::string& label = static_cast<const model::IdentifierPayload*>(payload)->name;
      if (!label.empty()) out << ' ' << label << ':';
      return;
    }
    case ExpressionKind::IN: return infix_form(out, n, "in");
    case ExpressionKind::SUBSET: return infix_form(out, n, "subset");
    case ExpressionKind::UNION: return infix_form(out, n, "union");
    case ExpressionKind::INTERSECTION: return infix_form(out, n, "intersection");
    case ExpressionKind::DIFFERENCE: return infix_form(out, n, "\\");
    case ExpressionKind::SET_CONSTANT:
      out << '{';
      for (std::uint64_t i = 0; i < n->num_children; ++i) {
        if (i > 0) out << ", ";
        print(out, n->children[i]);
      }
      out << '}';
      return;
    case ExpressionKind::FLUENT_REFERENCE:
    case ExpressionKind::CONSTANT_REFERENCE:
    case ExpressionKind::PARAMETER_REFERENCE:
    case ExpressionKind::INSTANCE_REFERENCE:
    case ExpressionKind::ACTION_STATUS_IS:
    case ExpressionKind::FORALL:
      throw InternalError("Printing of model object references is not available");
  }
  throw InternalError("Unknown Node type Encountered in Expression Printing");
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const print_expression& e) {
  print(out, e.node);
  return out;
}

}  // namespace ruvex
