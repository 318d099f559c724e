/*
 * Builds the nodes of SMT formulas, keeps the payloads they point to, and prints formulas as infix
 * text. Kinds without data of their own share one payload per kind, while constants, variables and
 * function applications look theirs up by value, name or function node and create it on first use.
 * Nodes hold plain pointers to these payloads, so a formula must not be used after its factory is
 * gone. A node's kind tells which payload class it has, so the kind is settled before each cast.
 */
#include "planner/smt/factory.hpp"

#include <ostream>

#include "planner/foundation/errors.hpp"

namespace ruvex::smt {

namespace {

// Indexed by the numeric value of FormulaOperatorKind, so the names must follow the enum's order
// and a new kind needs its name at the same position.
constexpr const char* kKindNames[] = {
    "AND",  "OR",   "NOT",  "IMPLY", "EQUALS",  "IFF",      "LT",
    "LE",   "GT",   "GE",   "TIMES", "PLUS",    "DIV",      "MINUS",
    "ITE",  "SMT_TRUE", "SMT_FALSE", "RATIONAL_CONSTANT", "INTEGER_CONSTANT", "VARIABLE",
    "FUNCTION_APPLICATION"};

const char* sort_kind_name(std::int32_t kind) {
  switch (kind) {
    case 0: return "boolean";
    case 1: return "real";
    case 2: return "integer";
    default: return "unknown";
  }
}

// The separator of the kinds printed as "(a op b op c)"; null for the others.
const char* nary_separator(FormulaOperatorKind kind) {
  switch (kind) {
    case AND: return " & ";
    case OR: return " | ";
    case TIMES: return " * ";
    case PLUS: return " + ";
    default: return nullptr;
  }
}

const char* binary_operator(FormulaOperatorKind kind) {
  switch (kind) {
    case IMPLY: return "->";
    case EQUALS: return "==";
    case IFF: return "<->";
    case LT: return "<";
    case LE: return "<=";
    case GT: return ">";
    case GE: return ">=";
    case DIV: return "/";
    case MINUS: return "-";
    default: return nullptr;
  }
}

}  // namespace

std::ostream& operator<<(std::ostream& out, FormulaOperatorKind kind) {
  if (kind < 0 || kind > FUNCTION_APPLICATION)
    throw InternalError("Unknown Node type Encountered in FormulaOperatorKind Printing: ");
  return out << kKindNames[kind];
}

// Prints by recursion and puts every operator in parentheses, so no precedence rules are needed. A
// subformula that occurs twice is printed twice. An n-ary node with one child prints as "(a)", and
// one with none as "()".
std::ostream& operator<<(std::ostream& out, const print_formula& f) {
  Node* n = f.node;
  const FormulaOperatorKind kind = formula_kind(n);
  if (const char* sep = nary_separator(kind)) {
    out << "(";
    for (std::uint64_t i = 0; i < n->num_children; ++i) {
      if (i > 0) out << sep;
      out << print_formula(n->children[i]);
    }
    return out << ")";
  }
  if (const char* op = binary_operator(kind)) {
    return out << "(" << print_formula(n->children[0]) << " " << op << " "
               << print_formula(n->children[1]) << ")";
  }
  switch (kind) {
    case NOT: return out << "(! " << print_formula(n->children[0]) << ")";
    case ITE:
      return out << "(" << print_formula(n->children[0]) << " ? " << print_formula(n->children[1])
                 << " : " << print_formula(n->children[2]) << ")";
    case SMT_TRUE: return out << "true";
    case SMT_FALSE: return out << "false";
    case RATIONAL_CONSTANT: return out << static_cast<const RationalPayload*>(n->payload)->value;
    case INTEGER_CONSTANT: return out << static_cast<const IntegerPayload*>(n->payload)->value;
    case VARIABLE: return out << static_cast<const SymbolPayload*>(n->payload)->name;
    case FUNCTION_APPLICATION: {
      // The applied function is kept in the payload and the children are only the arguments, so
      // the name has to be printed from there.
      out << print_formula(static_cast<const FunctionApplicationPayload*>(n->payload)->function)
          << "(";
      for (std::uint64_t i = 0; i < n->num_children; ++i) {
        if (i > 0) out << ", ";
        out << print_formula(n->children[i]);
      }
      return out << ")";
    }
    default: {
      // The kind printer refuses the kind; its error is the one raised.
      InternalError error("Unknown Node type Encountered in Formula Printing: ");
      error << kind;
      throw error;
    }
  }
}

SmtFactory::SmtFactory(Environment& env) : EnvObject(env) {
  // Relies on the kinds from AND to SMT_FALSE being consecutive in the enum. The kinds after them
  // carry data and get their payloads on demand.
  for (int k = AND; k <= SMT_FALSE; ++k)
    operators_[k] = std::make_unique<FormulaPayload>(static_cast<FormulaOperatorKind>(k));
}

SmtFactory::~SmtFactory() = default;

// Makes a new type on every call, even for equal arguments. Since make_variable compares sorts by
// pointer, a caller that names a function variable again must pass the same type object.
SmtType* SmtFactory::function_type(const std::vector<SmtType*>& arguments, SmtType* result) {
  function_types_.push_back(std::make_unique<SmtType>(result->kind(), arguments));
  return function_types_.back().get();
}

Node* SmtFactory::make_rational_constant(const rational& value) {
  // Equal values share one payload. Integers have a separate map, so the integer 2 and the
  // rational 2 remain different constants.
  auto& slot = rationals_[value];
  if (!slot) slot = std::make_unique<RationalPayload>(value);
  return nodes_.make_node(slot.get());
}

Node* SmtFactory::make_integer_constant(const integer& value) {
  auto& slot = integers_[value];
  if (!slot) slot = std::make_unique<IntegerPayload>(value);
  return nodes_.make_node(slot.get());
}

Node* SmtFactory::make_variable(const std::string& name, SmtType* sort) {
  auto it = variables_.find(name);
  if (it != variables_.end()) {
    // A name has one sort for the life of the factory. Asking again with the same sort returns a
    // node for the existing variable; another sort is refused, and the message names the earlier
    // one.
    if (it->second->sort != sort) {
      throw RedefinitionError("Variable '")
          << name << "' already defined as " << sort_kind_name(it->second->sort->kind());
    }
    return nodes_.make_node(it->second.get());
  }
  auto payload = std::make_unique<SymbolPayload>(name, sort);
  // The plain pointer is taken before the move, which leaves the local payload empty; the object
  // itself stays where it is.
  SymbolPayload* p = payload.get();
  variables_.emplace(name, std::move(payload));
  return nodes_.make_node(p);
}

Node* SmtFactory::make_fresh_variable(SmtType* sort, const char* prefix) {
  const std::string head = prefix == nullptr ? "__fv_" : prefix;
  std::string name;
  // One counter serves all prefixes and skips names already taken: at 4, with "__fv_4" in use, the
  // result is "__fv_5" and the counter ends at 6. Only names known now are avoided, so a later
  // make_variable with that name and sort yields the same variable.
  do {
    name = head + std::to_string(fresh_counter_++);
  } while (variables_.count(name) != 0);
  return make_variable(name, sort);
}

Node* SmtFactory::make_function_application(Node* function, const std::vector<Node*>& arguments) {
  // Payloads are kept per function node, so f(1) and f(2) share one and differ in their children.
  // The arguments are not checked against the function's type here.
  auto& slot = applications_[function];
  if (!slot) slot = std::make_unique<FunctionApplicationPayload>(function);
  return nodes_.make_node(slot.get(), arguments.data(), arguments.size());
}

// Like the getters below, it checks the kind before the cast and throws on a mismatch. The
// reference points into the payload and is no copy.
const std::string& SmtFactory::get_variable_name(const Node* n) const {
  if (!is_variable(n)) throw InvalidParameterError("A variable was expected");
  return static_cast<const SymbolPayload*>(n->payload)->name;
}

SmtType* SmtFactory::get_variable_type(const Node* n) const {
  if (!is_variable(n)) throw InvalidParameterError("A variable was expected");
  return static_cast<const SymbolPayload*>(n->payload)->sort;
}

const rational& SmtFactory::get_rational_constant(const Node* n) const {
  if (!is_rational_constant(n)) throw InvalidParameterError("A rational constant was expected");
  return static_cast<const RationalPayload*>(n->payload)->value;
}

const integer& SmtFactory::get_integer_constant(const Node* n) const {
  if (!is_integer_constant(n)) throw InvalidParameterError("An integer constant was expected");
  return static_cast<const IntegerPayload*>(n->payload)->value;
}

Node* SmtFactory::get_applied_function(const Node* n) const {
  if (!is_function_application(n))
    throw InvalidParameterError("A function application was expected");
  return static_cast<const FunctionApplicationPayload*>(n->payload)->function;
}

}  // namespace ruvex::smt
