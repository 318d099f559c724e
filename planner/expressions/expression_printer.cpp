// The expression printer: one fixed, fully parenthesised one-line syntax per
// kind. References print the current name of their model object, read through
// its weak reference at the moment of printing; a dead object is an error.
#include "planner/expressions/expression_printer.hpp"

#include <ostream>

#include "planner/expressions/errors.hpp"
#include "planner/expressions/expression_payload.hpp"
#include "planner/model/action.hpp"
#include "planner/model/fluent.hpp"
#include "planner/model/user_type.hpp"

namespace ruvex {

namespace {

using model::ExpressionKind;

// Turns a weak reference into an owning pointer or throws. Callers use the result inside one
// output statement, so the temporary keeps the object alive until its name has been written.
template <typename T>
std::shared_ptr<T> lock_or_throw(const std::weak_ptr<T>& ref) {
  auto object = ref.lock();
  if (!object) throw InternalError("Trying to lock an expired weak_ptr!");
  return object;
}

// Writes the expression as a tree, one level of recursion per level of
// nesting, straight into the stream.
class Printer {
 public:
  explicit Printer(std::ostream& out) : out_(out) {}

  // Dispatches on the payload's kind and recurses into the children through the helpers below. The
  // static_casts to a concrete payload type and the fixed child indexes are unchecked, so the kind
  // must match both the payload type and the number of children. Text goes out as it is produced:
  // when a nested reference has expired, the error leaves the part already written in the stream.
  void print(const Node* n) {
    const auto* payload = static_cast<const model::ExpressionPayload*>(n->payload);
    switch (payload->kind) {
      case ExpressionKind::AND:
        return list(n, "and");
      case ExpressionKind::OR:
        return list(n, "or");
      case ExpressionKind::NOT:
        out_ << "(not ";
        print(n->children[0]);
        out_ << ")";
        return;
      case ExpressionKind::IMPLY:
        return infix(n, "implies");
      // Both kinds share one spelling, so the printed text does not tell an equality from an
      // equivalence.
      case ExpressionKind::EQUALS:
      case ExpressionKind::IFF:
        return infix(n, "==");
      case ExpressionKind::LT:
        return infix(n, "<");
      case ExpressionKind::LE:
        return infix(n, "<=");
      case ExpressionKind::GT:
        return infix(n, ">");
      case ExpressionKind::GE:
        return infix(n, ">=");
      case ExpressionKind::TIMES:
        return list(n, "*");
      case ExpressionKind::PLUS:
        return list(n, "+");
      case ExpressionKind::DIV:
        return infix(n, "/");
      case ExpressionKind::MINUS:
        return infix(n, "-");
      case ExpressionKind::SQRT:
        // Both children are printed inside the inner parentheses, so children a and b give
        // (sqrt(a, b)).
        out_ << "(sqrt(";
        print(n->children[0]);
        out_ << ", ";
        print(n->children[1]);
        out_ << "))";
        return;
      case ExpressionKind::ASSIGN:
        return infix(n, ":=");
      case ExpressionKind::INCREASE:
        return infix(n, ":+=");
      case ExpressionKind::DECREASE:
        return infix(n, ":-=");
      case ExpressionKind::IN_ASSIGN:
        return infix(n, ":in");
      case ExpressionKind::INTERVAL:
        return interval(n);
      // The two children are separated by a blank only, with no parentheses around the pair; any
      // brackets come from the children themselves.
      case ExpressionKind::TEMPORAL_EXPRESSION:
        print(n->children[0]);
        out_ << " ";
        print(n->children[1]);
        return;
      case ExpressionKind::START_ANCHOR:
        out_ << "start";
        return;
      case ExpressionKind::END_ANCHOR:
        out_ << "end";
        return;
      case ExpressionKind::DURATION_ANCHOR:
        out_ << "duration";
        return;
      case ExpressionKind::TIME_ANCHOR:
        out_ << "#t";
        return;
      case ExpressionKind::DOT:
        print(n->children[0]);
        out_ << ".";
        print(n->children[1]);
        return;
      case ExpressionKind::TRUE_CONSTANT:
        out_ << "true";
        return;
      case ExpressionKind::FALSE_CONSTANT:
        out_ << "false";
        return;
      case ExpressionKind::RATIONAL_CONSTANT: {
        const rational& value = static_cast<const model::RationalPayload*>(payload)->value;
        out_ << value;
        // The suffix keeps a whole rational distinct from an integer constant: a rational of value
        // 3 ends in .0, while the integer case below writes its value without a suffix.
        if (value.denominator() == integer(1)) out_ << ".0";
        return;
      }
      case ExpressionKind::INTEGER_CONSTANT:
        out_ << static_cast<const model::IntegerPayload*>(payload)->value;
        return;
      case ExpressionKind::UNRESOLVED_SYMBOL:
        out_ << "unresolved<" << static_cast<const model::IdentifierPayload*>(payload)->name << ">";
        // Children are the arguments here: a symbol s without any prints as unresolved<s>, with a
        // and b as unresolved<s>(a, b).
        return arguments(n);
      case ExpressionKind::FLUENT_REFERENCE:
        out_ << lock_or_throw(static_cast<const model::FluentPayload*>(payload)->fluent)->name();
        return arguments(n);
      case ExpressionKind::CONSTANT_REFERENCE:
        out_
            << lock_or_throw(static_cast<const model::ConstantPayload*>(payload)->constant)->name();
        return arguments(n);
      case ExpressionKind::PARAMETER_REFERENCE:
        out_ << lock_or_throw(static_cast<const model::ParameterPayload*>(payload)->parameter)
                    ->name();
        return;
      case ExpressionKind::INSTANCE_REFERENCE:
        out_
            << lock_or_throw(static_cast<const model::InstancePayload*>(payload)->instance)->name();
        return;
      case ExpressionKind::LABEL_REFERENCE:
        out_ << "start(" << static_cast<const model::IdentifierPayload*>(payload)->name << ")";
        return;
      case ExpressionKind::ACTION_STATUS_IS: {
        const auto* status = static_cast<const model::ActionStatusIsPayload*>(payload);
        // The instance is locked only when the flag says there is one, because locking an unset
        // weak reference would throw. With instance r and action m the text starts
        // r.m.action_status_is( and without an instance it starts m.action_status_is( instead.
        if (status->has_instance) out_ << lock_or_throw(status->instance)->name() << ".";
        out_ << lock_or_throw(status->action)->name() << ".action_status_is(" << status->status
             << ")";
        return;
      }
      case ExpressionKind::CONTAINS: {
        print(n->children[0]);
        out_ << " contains";
        // The second child is optional, and so is the label below. Children a and b with label k
        // give a contains [b] k: while a lone child with an empty label gives just a contains.
        if (n->num_children > 1) {
          out_ << " [";
          print(n->children[1]);
          out_ << "]";
        }
        const std::string& label = static_cast<const model::IdentifierPayload*>(payload)->name;
        if (!label.empty()) out_ << " " << label << ":";
        return;
      }
      case ExpressionKind::IN:
        return infix(n, "in");
      case ExpressionKind::SUBSET:
        return infix(n, "subset");
      case ExpressionKind::UNION:
        return infix(n, "union");
      case ExpressionKind::INTERSECTION:
        return infix(n, "intersection");
      case ExpressionKind::DIFFERENCE:
        return infix(n, "\\");
      case ExpressionKind::SET_CONSTANT:
        out_ << "{";
        separated(n, ", ");
        out_ << "}";
        return;
      case ExpressionKind::FORALL: {
        // Parameters print as type and name, and each child is closed by a semicolon, the last one
        // too. One parameter x of type T and children a and b give forall (T x ) {a;b;}.
        out_ << "forall (";
        bool first = true;
        for (const auto& p : static_cast<const model::ForallPayload*>(payload)->parameters) {
          if (!first) out_ << ", ";
          first = false;
          out_ << p->type() << " " << p->name();
        }
        out_ << " ) {";
        for (const Node* child : *n) {
          print(child);
          out_ << ";";
        }
        out_ << "}";
        return;
      }
    }
    // Each case above returns, so only a kind without a case gets here. The switch has no default,
    // which lets compilers that check enum switches report a newly added kind.
    throw InternalError("Unknown Node type Encountered in Expression Printing");
  }

 private:
  // Writes the children in order with the separator between neighbours and adds no brackets;
  // without children it writes nothing, so an empty set constant comes out as {}.
  void separated(const Node* n, const char* separator) {
    for (std::uint64_t i = 0; i < n->num_children; ++i) {
      if (i > 0) out_ << separator;
      print(n->children[i]);
    }
  }

  // For operators with any number of operands: three children give (a and b and c), a single child
  // gives (a) without the operator, and none gives ().
  void list(const Node* n, const char* op) {
    out_ << "(";
    for (std::uint64_t i = 0; i < n->num_children; ++i) {
      if (i > 0) out_ << " " << op << " ";
      print(n->children[i]);
    }
    out_ << ")";
  }

  // For operators with exactly two operands. It reads children 0 and 1 without looking at the
  // count, so the node must have both.
  void infix(const Node* n, const char* op) {
    out_ << "(";
    print(n->children[0]);
    out_ << " " << op << " ";
    print(n->children[1]);
    out_ << ")";
  }

  // Writes nothing when there are no children, so a bare reference prints as its name alone rather
  // than with empty parentheses.
  void arguments(const Node* n) {
    if (n->num_children == 0) return;
    out_ << "(";
    separated(n, ", ");
    out_ << ")";
  }

  // The brackets follow the two inclusion flags independently, so a closed lower and open upper
  // bound give [a, b). A single child is a time point and prints once, as in [a].
  void interval(const Node* n) {
    const auto* payload = static_cast<const model::IntervalPayload*>(n->payload);
    out_ << (payload->lower_included ? "[" : "(");
    // The whole span from the start anchor to the end anchor is shortened to one word, as in [all]
    // or (all]. The order counts: only start first and end second match.
    if (n->num_children == 2 && model::kind_of(n->children[0]) == ExpressionKind::START_ANCHOR &&
        model::kind_of(n->children[1]) == ExpressionKind::END_ANCHOR) {
      out_ << "all";
    } else {
      print(n->children[0]);
      if (n->num_children != 1) {
        out_ << ", ";
        print(n->children[1]);
      }
    }
    out_ << (payload->upper_included ? "]" : ")");
  }

  std::ostream& out_;
};

}  // namespace

// The node must not be null, since print reads its payload at once. Returning the stream allows
// further output to be chained.
std::ostream& operator<<(std::ostream& out, const print_expression& e) {
  Printer(out).print(e.node);
  return out;
}

}  // namespace ruvex
