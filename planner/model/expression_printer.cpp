// The expression printer: one fixed, fully parenthesised one-line syntax per
// kind. References print the current name of their model object, read through
// its weak reference at the moment of printing; a dead object is an error.
//
// Chains are written flat, in the forms the ANML reader reads without
// parentheses: `(a and b and c)` for a conjunction nested either way,
// `(a - b + c - d)` for a sum, `(a implies b implies c)` and `(not not a)`.
// A chain of thousands of links thus takes one pair of parentheses, as it
// did in the text it was read from, instead of one pair per link, which would
// nest deeper than the reader reads; and the text read back prints the same.
#include "planner/model/expression_printer.hpp"

#include <ostream>
#include <vector>

#include "planner/foundation/errors.hpp"
#include "planner/expressions/expression_payload.hpp"
#include "planner/model/action.hpp"
#include "planner/model/fluent.hpp"
#include "planner/model/user_type.hpp"

namespace ruvex {

namespace {

using model::ExpressionKind;


// Writes the expression straight into the stream. The walk keeps its own
// stack of pending pieces (a node to expand, or up to three texts to write),
// so expressions nested hundreds of thousands of levels deep print without
// exhausting the machine stack; error messages quote such expressions whole.
class Printer {
 public:
  Printer(std::ostream& out, const WrittenParameterNames* names)
      : out_(out), parameter_names_(names) {}

  void print(const Node* root) {
    stack_.push_back({root, nullptr, nullptr, nullptr});
    while (!stack_.empty()) {
      Piece piece = stack_.back();
      stack_.pop_back();
      if (piece.node == nullptr) {
        for (const char* text : {piece.a, piece.b, piece.c})
          if (text != nullptr) out_ << text;
      } else {
        expand(piece.node);
      }
    }
  }

 private:
  struct Piece {
    const Node* node;
    const char* a;
    const char* b;
    const char* c;
  };

  // Pieces of one node are collected in writing order, then moved onto the
  // stack reversed.
  void text(const char* a, const char* b = nullptr, const char* c = nullptr) {
    pieces_.push_back({nullptr, a, b, c});
  }
  void node(const Node* n) { pieces_.push_back({n, nullptr, nullptr, nullptr}); }
  void flush() {
    stack_.insert(stack_.end(), pieces_.rbegin(), pieces_.rend());
    pieces_.clear();
  }

  void expand(const Node* n) {
    write(n);
    flush();
  }

  void write(const Node* n) {
    const auto* payload = static_cast<const model::ExpressionPayload*>(n->payload);
    switch (payload->kind) {
      case ExpressionKind::AND: return chain(n, ExpressionKind::AND, "and", nullptr);
      case ExpressionKind::OR: return chain(n, ExpressionKind::OR, "or", nullptr);
      case ExpressionKind::NOT: return negations(n);
      case ExpressionKind::IMPLY: return implications(n);
      case ExpressionKind::EQUALS:
      case ExpressionKind::IFF: return infix(n, "==");
      case ExpressionKind::LT: return infix(n, "<");
      case ExpressionKind::LE: return infix(n, "<=");
      case ExpressionKind::GT: return infix(n, ">");
      case ExpressionKind::GE: return infix(n, ">=");
      case ExpressionKind::TIMES:
      case ExpressionKind::DIV: return chain(n, ExpressionKind::TIMES, "*", "/");
      case ExpressionKind::PLUS:
      case ExpressionKind::MINUS: return chain(n, ExpressionKind::PLUS, "+", "-");
      case ExpressionKind::SQRT:
        text("(sqrt(");
        node(n->children[0]);
        text(", ");
        node(n->children[1]);
        text("))");
        return;
      case ExpressionKind::ASSIGN: return infix(n, ":=");
      case ExpressionKind::INCREASE: return infix(n, ":+=");
      case ExpressionKind::DECREASE: return infix(n, ":-=");
      case ExpressionKind::IN_ASSIGN: return infix(n, ":in");
      case ExpressionKind::INTERVAL: return interval(n);
      case ExpressionKind::TEMPORAL_EXPRESSION:
        node(n->children[0]);
        text(" ");
        node(n->children[1]);
        return;
      case ExpressionKind::START_ANCHOR: out_ << "start"; return;
      case ExpressionKind::END_ANCHOR: out_ << "end"; return;
      case ExpressionKind::DURATION_ANCHOR: out_ << "duration"; return;
      case ExpressionKind::TIME_ANCHOR: out_ << "#t"; return;
      case ExpressionKind::DOT:
        node(n->children[0]);
        text(".");
        node(n->children[1]);
        return;
      case ExpressionKind::TRUE_CONSTANT: out_ << "true"; return;
      case ExpressionKind::FALSE_CONSTANT: out_ << "false"; return;
      case ExpressionKind::RATIONAL_CONSTANT: {
        const rational& value = static_cast<const model::RationalPayload*>(payload)->value;
        out_ << value;
        if (value.denominator() == integer(1)) out_ << ".0";
        return;
      }
      case ExpressionKind::INTEGER_CONSTANT:
        out_ << static_cast<const model::IntegerPayload*>(payload)->value;
        return;
      case ExpressionKind::UNRESOLVED_SYMBOL:
        out_ << "unresolved<" << static_cast<const model::IdentifierPayload*>(payload)->name << ">";
        return arguments(n);
      case ExpressionKind::FLUENT_REFERENCE:
        out_ << model::referenced_object(static_cast<const model::FluentPayload*>(payload)->fluent, "fluent")->name();
        return arguments(n);
      case ExpressionKind::CONSTANT_REFERENCE:
        out_
            << model::referenced_object(static_cast<const model::ConstantPayload*>(payload)->constant,
                                     "constant")->name();
        return arguments(n);
      case ExpressionKind::PARAMETER_REFERENCE: {
        const auto parameter =
            model::referenced_object(static_cast<const model::ParameterPayload*>(payload)->parameter,
                                     "parameter");
        if (parameter_names_ != nullptr) {
          const auto it = parameter_names_->find(parameter.get());
          if (it != parameter_names_->end()) {
            out_ << it->second;
            return;
          }
        }
        out_ << parameter->name();
        return;
      }
      case ExpressionKind::INSTANCE_REFERENCE:
        out_
            << model::referenced_object(static_cast<const model::InstancePayload*>(payload)->instance,
                                     "instance")->name();
        return;
      case ExpressionKind::LABEL_REFERENCE:
        out_ << "start(" << static_cast<const model::IdentifierPayload*>(payload)->name << ")";
        return;
      case ExpressionKind::ACTION_STATUS_IS: {
        const auto* status = static_cast<const model::ActionStatusIsPayload*>(payload);
        if (status->has_instance) out_ << model::referenced_object(status->instance, "instance")->name() << ".";
        out_ << model::referenced_object(status->action, "action")->name() << ".action_status_is(" << status->status
             << ")";
        return;
      }
      case ExpressionKind::CONTAINS: {
        node(n->children[0]);
        text(" contains");
        if (n->num_children > 1) {
          text(" [");
          node(n->children[1]);
          text("]");
        }
        // The label lives in the interned payload for the whole walk.
        const std::string& label = static_cast<const model::IdentifierPayload*>(payload)->name;
        if (!label.empty()) text(" ", label.c_str(), ":");
        return;
      }
      case ExpressionKind::IN: return infix(n, "in");
      case ExpressionKind::SUBSET: return infix(n, "subset");
      case ExpressionKind::UNION: return infix(n, "union");
      case ExpressionKind::INTERSECTION: return infix(n, "intersection");
      case ExpressionKind::DIFFERENCE: return infix(n, "\\");
      case ExpressionKind::SET_CONSTANT:
        text("{");
        separated(n, ", ");
        text("}");
        return;
      case ExpressionKind::FORALL: {
        out_ << "forall (";
        bool first = true;
        for (const auto& p : static_cast<const model::ForallPayload*>(payload)->parameters) {
          if (!first) out_ << ", ";
          first = false;
          out_ << p->type() << " " << p->name();
        }
        out_ << " ) {";
        for (const Node* child : *n) {
          node(child);
          text(";");
        }
        text("}");
        return;
      }
    }
    throw InternalError("Unknown Node type Encountered in Expression Printing");
  }

  void separated(const Node* n, const char* separator) {
    for (std::uint64_t i = 0; i < n->num_children; ++i) {
      if (i > 0) text(separator);
      node(n->children[i]);
    }
  }

  // A chain of the associative `kind` (any arity from two, nested in any
  // way) as one list of its operands, left to right. With `inverse`, the
  // chain also takes the binary inverse (MINUS after PLUS, DIV after TIMES)
  // where the reader puts it, grouped to the left from the first operand:
  // `a - b + c` is ((a - b) + c), so an inverse standing first joins the
  // list with its left operand, its right one being an operand of its own;
  // an inverse further right keeps its parentheses (a + (b - c)). The text
  // reads back to an expression of the same value that prints the same.
  void chain(const Node* n, ExpressionKind kind, const char* op, const char* inverse) {
    if (model::kind_of(n) == kind && n->num_children < 2) return list(n, op);
    const ExpressionKind inverse_kind =
        kind == ExpressionKind::PLUS ? ExpressionKind::MINUS : ExpressionKind::DIV;
    auto joins = [&](const Node* x, bool first) {
      const ExpressionKind k = model::kind_of(x);
      if (k == kind) return x->num_children >= 2;
      return inverse != nullptr && first && k == inverse_kind && x->num_children == 2;
    };
    struct Pending {
      const Node* node;
      const char* op;  // written before it; null for the first operand
      bool first;      // whether it starts the whole list
      bool expand;
    };
    std::vector<Pending> todo{{n, nullptr, true, true}};
    text("(");
    while (!todo.empty()) {
      const Pending p = todo.back();
      todo.pop_back();
      if (!p.expand) {
        if (p.op != nullptr) text(" ", p.op, " ");
        node(p.node);
      } else if (model::kind_of(p.node) == kind) {
        for (std::uint64_t i = p.node->num_children; i-- > 0;) {
          const Node* c = p.node->children[i];
          const bool first = p.first && i == 0;
          todo.push_back({c, i == 0 ? p.op : op, first, joins(c, first)});
        }
      } else {
        todo.push_back({p.node->children[1], inverse, false, false});
        todo.push_back({p.node->children[0], p.op, p.first, joins(p.node->children[0], p.first)});
      }
    }
    text(")");
  }

  // a implies (b implies c), as the reader groups it, written without the
  // inner parentheses.
  void implications(const Node* n) {
    text("(");
    for (; model::kind_of(n) == ExpressionKind::IMPLY; n = n->children[1]) {
      node(n->children[0]);
      text(" implies ");
    }
    node(n);
    text(")");
  }

  // Stacked negations share one pair of parentheses: (not not a).
  void negations(const Node* n) {
    text("(not ");
    for (n = n->children[0]; model::kind_of(n) == ExpressionKind::NOT; n = n->children[0])
      text("not ");
    node(n);
    text(")");
  }

  void list(const Node* n, const char* op) {
    text("(");
    for (std::uint64_t i = 0; i < n->num_children; ++i) {
      if (i > 0) text(" ", op, " ");
      node(n->children[i]);
    }
    text(")");
  }

  void infix(const Node* n, const char* op) {
    text("(");
    node(n->children[0]);
    text(" ", op, " ");
    node(n->children[1]);
    text(")");
  }

  void arguments(const Node* n) {
    if (n->num_children == 0) return;
    text("(");
    separated(n, ", ");
    text(")");
  }

  void interval(const Node* n) {
    const auto* payload = static_cast<const model::IntervalPayload*>(n->payload);
    text(payload->lower_included ? "[" : "(");
    if (n->num_children == 2 && model::kind_of(n->children[0]) == ExpressionKind::START_ANCHOR &&
        model::kind_of(n->children[1]) == ExpressionKind::END_ANCHOR) {
      text("all");
    } else {
      node(n->children[0]);
      if (n->num_children != 1) {
        text(", ");
        node(n->children[1]);
      }
    }
    text(payload->upper_included ? "]" : ")");
  }

  std::ostream& out_;
  const WrittenParameterNames* parameter_names_;
  std::vector<Piece> stack_;
  std::vector<Piece> pieces_;
};

}  // namespace

std::ostream& operator<<(std::ostream& out, const print_expression& e) {
  Printer(out, e.parameter_names).print(e.node);
  return out;
}

}  // namespace ruvex
