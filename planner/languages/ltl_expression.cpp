/*
 * Writes LTL expression nodes as SMV text. A stack of pending chunks replaces recursion: writing a
 * node sends its opening text to the stream at once and pushes the rest, so pieces have to be
 * pushed in the reverse of their reading order. The main loop pops until nothing is left.
 */
#include "planner/languages/ltl_expression.hpp"

#include <ostream>
#include <vector>

#include "planner/foundation/errors.hpp"
#include "planner/languages/variable.hpp"

namespace ruvex::ltl {

// The virtual destructors are defined out of line, which on common ABIs gives the classes' virtual
// tables one home in this translation unit.
LtlExpressionPayload::~LtlExpressionPayload() = default;
RationalPayload::~RationalPayload() = default;
IntegerPayload::~IntegerPayload() = default;
InstancePayload::~InstancePayload() = default;
VariablePayload::~VariablePayload() = default;

std::ostream& operator<<(std::ostream& out, const Variable& v) { return out << v.name(); }

namespace {

// One chunk of pending SMV output: a node to write, or (node null) a text.
struct SmvChunk {
  const Node* node;
  // Not copied, so the text must outlive the writer's loop; the callers here pass string literals.
  const char* text;
};

class SmvExpressionWriter {
 public:
  explicit SmvExpressionWriter(std::ostream& out) : out_(out) { stack_.reserve(32); }

  void write(const Node* root) {
    stack_.push_back({root, nullptr});
    while (!stack_.empty()) {
      // Copied before the pop, since writing the node pushes new chunks and may move the stack's
      // storage.
      SmvChunk chunk = stack_.back();
      stack_.pop_back();
      if (chunk.node == nullptr)
        out_ << chunk.text;
      else
        write_node(chunk.node);
    }
  }

 private:
  void text(const char* t) { stack_.push_back({nullptr, t}); }
  void node(const Node* n) { stack_.push_back({n, nullptr}); }

  // An operation without operands is its neutral constant, so that the
  // surrounding formula keeps an operand in its place.
  void nary(const Node* e, const char* separator, const char* neutral) {
    if (e->num_children == 0) {
      out_ << neutral;
      return;
    }
    if (e->num_children == 1) return node(e->children[0]);
    out_ << "(";
    text(")");
    // For operands a, b, c the stack receives ")", c, separator, b, separator and finally a, which
    // pops as a, b, c with separators between. The loop stops before index 0, because the first
    // operand has no separator in front.
    for (std::uint64_t i = e->num_children; i-- > 1;) {
      node(e->children[i]);
      text(separator);
    }
    node(e->children[0]);
  }

  void binary(const Node* e, const char* op) {
    out_ << "(";
    text(")");
    node(e->children[1]);
    text(op);
    node(e->children[0]);
  }

  void unary(const Node* e, const char* open, const char* close) {
    out_ << open;
    text(close);
    node(e->children[0]);
  }

  void write_node(const Node* e) {
    // The cast behind this call is unchecked, so the node must come from an LTL expression
    // factory.
    switch (ltl_kind_of(e)) {
      case LtlKind::AND: return nary(e, " & ", "TRUE");
      case LtlKind::OR: return nary(e, " | ", "FALSE");
      case LtlKind::TIMES: return nary(e, " * ", "1");
      case LtlKind::PLUS: return nary(e, " + ", "0");
      // No parentheses are needed here: operators with two or more operands bring their own.
      case LtlKind::NOT: out_ << "!"; return node(e->children[0]);
      case LtlKind::IMPLY: return binary(e, " -> ");
      // Both kinds share one spelling, so the text does not show which of them a node was.
      case LtlKind::IFF:
      case LtlKind::EQUALS: return binary(e, " = ");
      case LtlKind::LT: return binary(e, " < ");
      case LtlKind::LE: return binary(e, " <= ");
      case LtlKind::GT: return binary(e, " > ");
      case LtlKind::GE: return binary(e, " >= ");
      case LtlKind::DIV: return binary(e, " / ");
      case LtlKind::MINUS: return binary(e, " - ");
      case LtlKind::U: return binary(e, " U ");
      case LtlKind::TRUE_CONSTANT: out_ << "TRUE"; return;
      case LtlKind::FALSE_CONSTANT: out_ << "FALSE"; return;
      case LtlKind::RATIONAL_CONSTANT: {
        const rational& v = static_cast<const RationalPayload*>(e->payload)->value;
        // The denominator is always written: one half becomes f'1/2 and three becomes f'3/1.
        out_ << "f'" << v.numerator() << "/" << v.denominator();
        return;
      }
      case LtlKind::INTEGER_CONSTANT:
        out_ << static_cast<const IntegerPayload*>(e->payload)->value;
        return;
      case LtlKind::INSTANCE_CONSTANT:
        out_ << static_cast<const InstancePayload*>(e->payload)->name;
        return;
      case LtlKind::VARIABLE_REFERENCE:
        out_ << static_cast<const VariablePayload*>(e->payload)->variable->name();
        return;
      case LtlKind::NEXT: return unary(e, "next(", ")");
      case LtlKind::X: return unary(e, "(X ", ")");
      case LtlKind::G: return unary(e, "(G ", ")");
      case LtlKind::F: return unary(e, "(F ", ")");
      // All kinds of the enum have a case above; a new kind ends up here until it gets one.
      default: throw InternalError("Unknown Node type Encountered in Expression Printing");
    }
  }

  std::ostream& out_;
  std::vector<SmvChunk> stack_;
};

}  // namespace

std::ostream& operator<<(std::ostream& out, const print_ltl_expression& e) {
  SmvExpressionWriter(out).write(e.node);
  return out;
}

}  // namespace ruvex::ltl
