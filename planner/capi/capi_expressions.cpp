// The C functions over expressions: builders (each new node is type-checked
// before it is returned), kind tests, getters, and the list functions lent to
// simulated-effect callbacks.
//
// The builders and tests are generated from lists, one line per function: the
// frame (convert, build, check) is written once.
#include <cmath>
#include <sstream>
#include <vector>

#include "planner/capi/capi_internal.hpp"
#include "planner/foundation/environment.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/expression_printer.hpp"
#include "planner/semantics/type_checker.hpp"
#include "planner/model/action.hpp"
#include "planner/model/fluent.hpp"
#include "planner/model/user_type.hpp"

using namespace ruvex::capi;
using ruvex::Environment;
using ruvex::Node;
using ruvex::model::ExpressionFactory;

namespace {

// The frame of every builder: convert the environment, let `make` convert the
// operands and build the node, type-check it, return it.
template <typename Make>
ruvex_expr build(ruvex_env env, Make&& make) {
  // Conversion, building and type check all run inside the guard, so a failure in any of them
  // reaches the C caller as the null handle and not as an exception.
  return guarded(null_handle<ruvex_expr>(), [&] {
    Environment& e = TO_CXX_PTR(env, "env");
    // Operands are converted inside `make`, after the environment, so a bad environment is
    // reported before a bad operand.
    Node* node = make(e.expression_factory);
    // The checker's result is not used: a refusal gets out only as an exception, and then no
    // handle to the node is returned.
    e.type_checker(node);
    // An expression handle is just the node's address, made without make_handle, so it owns
    // nothing.
    return ruvex_expr{node};
  });
}

// The frame of every kind test.
template <typename Test>
int test(ruvex_env env, ruvex_expr expr, Test&& is_kind) {
  // Three answers are possible: 1, 0, and -1 for a failure. C code that tests only for nonzero
  // would take a failure for a yes.
  return guarded(-1, [&] {
    Environment& e = TO_CXX_PTR(env, "env");
    Node* node = TO_CXX_PTR(expr, "e");
    return is_kind(e.expression_factory, node) ? 1 : 0;
  });
}

}  // namespace

extern "C" {

// Builders of two operands, in signature order, with the names ruvex.h gives
// the operands.
// clang-format off
#define RUVEX_BINARY_BUILDERS(X)                                                          \
  X(or, first, second) X(and, first, second) X(imply, first, second)                     \
  X(iff, first, second) X(equals, first, second) X(lt, first, second)                    \
  X(le, first, second) X(gt, first, second) X(ge, first, second)                         \
  X(times, first, second) X(plus, first, second) X(div, first, second)                   \
  X(minus, first, second) X(assign, target, value) X(in_assign, first, second)           \
  X(open_interval, lower, upper) X(closed_interval, lower, upper)                        \
  X(left_open_interval, lower, upper) X(right_open_interval, lower, upper)               \
  X(temporal_expression, interval, expression) X(scoping, object, member)
// clang-format on

#define RUVEX_BINARY_BUILDER(kind, first, second)                                         \
  ruvex_expr ruvex_expr_make_##kind(ruvex_env env, ruvex_expr first, ruvex_expr second) { \
    return build(env, [&](ExpressionFactory& f) {                                         \
      Node* a = TO_CXX_PTR(first, #first);                                                \
      Node* b = TO_CXX_PTR(second, #second);                                              \
      return f.make_##kind(a, b);                                                         \
    });                                                                                   \
  }
// X(assign, target, value) becomes ruvex_expr_make_assign(env, target, value), and #first then
// names "target" in errors. The tokens or and and are operators in C++, but pasted onto a prefix
// they form ordinary identifiers. The two operands are converted in separate statements so that
// the first is always reported first; as call arguments their order would be unspecified.
RUVEX_BINARY_BUILDERS(RUVEX_BINARY_BUILDER)
#undef RUVEX_BINARY_BUILDER
#undef RUVEX_BINARY_BUILDERS

ruvex_expr ruvex_expr_make_not(ruvex_env env, ruvex_expr operand) {
  return build(env,
               [&](ExpressionFactory& f) { return f.make_not(TO_CXX_PTR(operand, "operand")); });
}

ruvex_expr ruvex_expr_make_point_interval(ruvex_env env, ruvex_expr time_point) {
  // Nothing here asks whether the operand is a time; the type check in build refuses the interval
  // if it is not.
  return build(env, [&](ExpressionFactory& f) {
    return f.make_point_interval(TO_CXX_PTR(time_point, "time_point"));
  });
}

// The three anchors take no operands, so their lambdas capture nothing and the environment is the
// only argument that can be wrong.
ruvex_expr ruvex_expr_make_start_anchor(ruvex_env env) {
  return build(env, [](ExpressionFactory& f) { return f.make_start_anchor(); });
}
ruvex_expr ruvex_expr_make_end_anchor(ruvex_env env) {
  return build(env, [](ExpressionFactory& f) { return f.make_end_anchor(); });
}
ruvex_expr ruvex_expr_make_duration_anchor(ruvex_env env) {
  return build(env, [](ExpressionFactory& f) { return f.make_duration_anchor(); });
}
// True and false are one kind of node with a different flag, so ruvex_expr_is_boolean_constant
// covers both and ruvex_expr_get_boolean_constant tells them apart.
ruvex_expr ruvex_expr_make_true(ruvex_env env) {
  return build(env, [](ExpressionFactory& f) { return f.make_boolean_constant(true); });
}
ruvex_expr ruvex_expr_make_false(ruvex_env env) {
  return build(env, [](ExpressionFactory& f) { return f.make_boolean_constant(false); });
}

// The range is that of the platform's long, which has 32 bits on 64-bit Windows and 64 on 64-bit
// Linux.
ruvex_expr ruvex_expr_make_integer_constant(ruvex_env env, long value) {
  return build(
      env, [&](ExpressionFactory& f) { return f.make_integer_constant(ruvex::integer(value)); });
}

ruvex_expr ruvex_expr_make_rational_constant(ruvex_env env, long numerator, long denominator) {
  // The division happens outside build, so it needs a guard of its own to keep an exception from
  // crossing the C boundary.
  return guarded(null_handle<ruvex_expr>(), [&] {
    // The quotient is formed before the environment is looked at, so a zero
    // denominator is reported first.
    const ruvex::rational value =
        ruvex::rational(ruvex::integer(numerator)) / ruvex::rational(ruvex::integer(denominator));
    // A failure inside build has already become the null handle there, and the outer guard just
    // passes it on.
    return build(env, [&](ExpressionFactory& f) { return f.make_rational_constant(value); });
  });
}

// The double is taken at its exact binary value: 0.5 gives 1/2, but 0.1 gives
// 3602879701896397/36028797018963968. For a true 1/10, use ruvex_expr_make_rational_constant with
// 1 and 10.
ruvex_expr ruvex_expr_make_rational_constant_from_float(ruvex_env env, double value) {
  return build(env, [&](ExpressionFactory& f) {
    // An infinity or NaN has no exact rational value.
    if (!std::isfinite(value)) {
      // throw binds more loosely than <<, so the message is complete before the exception leaves.
      throw ruvex::InvalidParameterError("A finite number was expected, got ") << value;
    }
    return f.make_rational_constant(ruvex::rational(value));
  });
}

ruvex_expr ruvex_expr_make_fluent_reference(ruvex_env env, ruvex_fluent fluent,
                                            ruvex_expr* arguments, unsigned int count) {
  // The arguments are converted before build is entered, hence the outer guard. A bad argument is
  // therefore reported ahead of a bad environment or fluent.
  return guarded(null_handle<ruvex_expr>(), [&] {
    const std::vector<Node*> args = convert_array(arguments, static_cast<long>(count), "arguments");
    // Capturing args by reference is enough, because build runs the lambda before it returns.
    return build(env, [&](ExpressionFactory& f) {
      return f.make_fluent_reference(TO_CXX_PTR(fluent, "fluent"), args);
    });
  });
}

ruvex_expr ruvex_expr_make_constant_reference(ruvex_env env, ruvex_constant constant,
                                              ruvex_expr* arguments, unsigned int count) {
  return guarded(null_handle<ruvex_expr>(), [&] {
    // Same order as for fluent references: arguments first, then the environment, then the
    // constant.
    const std::vector<Node*> args = convert_array(arguments, static_cast<long>(count), "arguments");
    return build(env, [&](ExpressionFactory& f) {
      return f.make_constant_reference(TO_CXX_PTR(constant, "constant"), args);
    });
  });
}

ruvex_expr ruvex_expr_make_parameter_reference(ruvex_env env, ruvex_param parameter) {
  return build(env, [&](ExpressionFactory& f) {
    return f.make_parameter_reference(TO_CXX_PTR(parameter, "parameter"));
  });
}

ruvex_expr ruvex_expr_make_instance_reference(ruvex_env env, ruvex_instance instance) {
  return build(env, [&](ExpressionFactory& f) {
    return f.make_instance_reference(TO_CXX_PTR(instance, "instance"));
  });
}

ruvex_expr ruvex_expr_make_contains(ruvex_env env, ruvex_expr expression) {
  return build(env, [&](ExpressionFactory& f) {
    // A null duration and an empty label stand for "not given". The three contains builders share
    // this one factory call and differ only in which of the two they fill.
    return f.make_contains(TO_CXX_PTR(expression, "expression"), nullptr, std::string());
  });
}

ruvex_expr ruvex_expr_make_contains_with_label(ruvex_env env, ruvex_expr expression,
                                               const char* label) {
  return build(env, [&](ExpressionFactory& f) {
    // Converted in its own statement, so that a bad expression is reported before a bad label.
    Node* inner = TO_CXX_PTR(expression, "expression");
    // The empty label is no label, as the plain contains builders give.
    const std::string text = copy_string(label, "label");
    // The plain copy only decides whether the label is empty; any other label is copied again
    // through copy_name, so it meets the rules for names.
    return f.make_contains(inner, nullptr, text.empty() ? text : copy_name(label, "label"));
  });
}

ruvex_expr ruvex_expr_make_contains_with_duration(ruvex_env env, ruvex_expr expression,
                                                  ruvex_expr duration) {
  return build(env, [&](ExpressionFactory& f) {
    Node* inner = TO_CXX_PTR(expression, "expression");
    Node* length = TO_CXX_PTR(duration, "duration");
    return f.make_contains(inner, length, std::string());
  });
}

// clang-format off
#define RUVEX_KIND_TESTS(X)                                                              \
  X(or) X(and) X(not) X(imply) X(iff) X(equals) X(lt) X(le) X(gt) X(ge) X(times) X(plus) \
  X(div) X(minus) X(assign) X(in_assign) X(open_interval) X(closed_interval)             \
  X(left_open_interval) X(right_open_interval) X(point_interval) X(temporal_expression)  \
  X(start_anchor) X(end_anchor) X(duration_anchor) X(boolean_constant)                   \
  X(rational_constant) X(integer_constant) X(fluent_reference) X(constant_reference)     \
  X(parameter_reference) X(instance_reference) X(contains)
// clang-format on

#define RUVEX_KIND_TEST(kind)                                                          \
  int ruvex_expr_is_##kind(ruvex_env env, ruvex_expr e) {                              \
    return test(env, e, [](ExpressionFactory& f, Node* n) { return f.is_##kind(n); }); \
  }
// One line in the list gives one ruvex_expr_is_ function. The list is separate from the builders'
// list, so a kind added there gets no test until it is added here too.
RUVEX_KIND_TESTS(RUVEX_KIND_TEST)
#undef RUVEX_KIND_TEST
#undef RUVEX_KIND_TESTS

int ruvex_expr_get_boolean_constant(ruvex_env env, ruvex_expr e) {
  // 0 is the constant false and -1 is a failure, so compare with 1 and not with nonzero.
  return guarded(-1, [&] {
    Environment& environment = TO_CXX_PTR(env, "env");
    Node* node = TO_CXX_PTR(e, "e");
    return environment.expression_factory.get_boolean_constant(node) ? 1 : 0;
  });
}

int ruvex_expr_get_integer_constant(ruvex_env env, ruvex_expr e, long* value) {
  // The return value is only a status. The constant goes out through the pointer because any long,
  // -1 included, may be a real value.
  return guarded(-1, [&] {
    require_result_place(value, "value");
    Environment& environment = TO_CXX_PTR(env, "env");
    Node* node = TO_CXX_PTR(e, "e");
    // Converted into a local first, so a constant too large for long leaves the caller's variable
    // as it was.
    const long result = to_c_long(environment.expression_factory.get_integer_constant(node));
    *value = result;
    return 0;
  });
}

int ruvex_expr_get_rational_constant(ruvex_env env, ruvex_expr e, long* numerator,
                                     long* denominator) {
  return guarded(-1, [&] {
    require_result_place(numerator, "numerator");
    require_result_place(denominator, "denominator");
    Environment& environment = TO_CXX_PTR(env, "env");
    Node* node = TO_CXX_PTR(e, "e");
    const ruvex::rational& value = environment.expression_factory.get_rational_constant(node);
    // Both parts are checked before anything is written.
    const long num = to_c_long(value.numerator());
    // For 1/2^70 the numerator fits but the denominator does not; stopping here keeps the caller
    // from seeing a new numerator beside an old denominator.
    const long den = to_c_long(value.denominator());
    *numerator = num;
    *denominator = den;
    return 0;
  });
}

ruvex_fluent ruvex_expr_get_fluent(ruvex_env env, ruvex_expr e) {
  return guarded(null_handle<ruvex_fluent>(), [&] {
    Environment& environment = TO_CXX_PTR(env, "env");
    Node* node = TO_CXX_PTR(e, "e");
    // Fluents, constants, parameters and instances go out through make_handle, unlike expressions,
    // whose handle is the bare node address.
    return make_handle<ruvex_fluent>(
        environment.expression_factory.get_fluent_from_reference(node));
  });
}

ruvex_constant ruvex_expr_get_constant(ruvex_env env, ruvex_expr e) {
  return guarded(null_handle<ruvex_constant>(), [&] {
    Environment& environment = TO_CXX_PTR(env, "env");
    Node* node = TO_CXX_PTR(e, "e");
    return make_handle<ruvex_constant>(
        environment.expression_factory.get_constant_from_reference(node));
  });
}

ruvex_param ruvex_expr_get_parameter(ruvex_env env, ruvex_expr e) {
  return guarded(null_handle<ruvex_param>(), [&] {
    Environment& environment = TO_CXX_PTR(env, "env");
    Node* node = TO_CXX_PTR(e, "e");
    return make_handle<ruvex_param>(
        environment.expression_factory.get_parameter_from_reference(node));
  });
}

ruvex_instance ruvex_expr_get_instance(ruvex_env env, ruvex_expr e) {
  return guarded(null_handle<ruvex_instance>(), [&] {
    Environment& environment = TO_CXX_PTR(env, "env");
    Node* node = TO_CXX_PTR(e, "e");
    return make_handle<ruvex_instance>(
        environment.expression_factory.get_instance_from_reference(node));
  });
}

char* ruvex_expr_get_anml(ruvex_expr e) {
  return guarded<char*>(nullptr, [&] {
    Node* node = TO_CXX_PTR(e, "e");
    std::ostringstream text;
    text << ruvex::print_expression(node);
    // The stream and its string die with this call, so the text has to be copied before it is
    // handed out.
    return copy_to_c(text.str());
  });
}

// The node's identifier, not its address: the same problem built twice gives
// the same hashes (and Python sets of expressions the same order).
unsigned int ruvex_expr_get_hash(ruvex_expr e) {
  // The return type is unsigned, so a failure gives 0 and not -1. Equal hashes do not prove equal
  // expressions; ruvex_expr_equality decides that.
  return guarded(0u, [&] { return static_cast<unsigned int>(TO_CXX_PTR(e, "e")->id); });
}

int ruvex_expr_equality(ruvex_expr a, ruvex_expr b) {
  // A failure gives 0 here, the same as "not equal", so the two cannot be told apart by the return
  // value.
  return guarded(0, [&] {
    // The second operand is converted first, so when both are bad it is `b` that is reported.
    Node* second = TO_CXX_PTR(b, "b");
    Node* first = TO_CXX_PTR(a, "a");
    // This compares node identity, not structure: no children are walked.
    return first == second ? 1 : 0;
  });
}

int ruvex_expr_get_arity(ruvex_expr e) {
  // A leaf gives 0. Valid indexes for ruvex_expr_get_child run from 0 to one less than this
  // number.
  return guarded(-1, [&] { return static_cast<int>(TO_CXX_PTR(e, "e")->num_children); });
}

ruvex_expr ruvex_expr_get_child(ruvex_expr e, unsigned int index) {
  return guarded(null_handle<ruvex_expr>(), [&] {
    Node* node = TO_CXX_PTR(e, "e");
    // The index is unsigned, so one comparison covers both ends: with two children, 0 and 1 pass,
    // 2 is refused, and a -1 from C arrives as a huge number and is refused too.
    if (index >= node->num_children) {
      throw ruvex::InvalidParameterError("Child index ")
          << index << " is out of range for an expression with " << node->num_children
          << " children";
    }
    return ruvex_expr{node->children[index]};
  });
}

int ruvex_vector_add_expr(ruvex_vector_expr vector, ruvex_expr e) {
  return guarded(-1, [&] {
    Node* node = TO_CXX_PTR(e, "e");
    // The handle holds a ticket, not an address. The cast from an untyped pointer is right only
    // because the ticket is looked up as LentKind::vector. Values are matched to the effect's
    // fluents by position, so a callback must add them in the order of the fluents.
    static_cast<std::vector<Node*>*>(lent_object(vector.repr, LentKind::vector, "vector"))
        ->push_back(node);
    return 0;
  });
}

ruvex_expr ruvex_vector_get_expr(ruvex_vector_expr vector, unsigned int index) {
  return guarded(null_handle<ruvex_expr>(), [&] {
    // Both the inputs and the values of a callback are lent under this kind, so a callback can
    // also read back what it has added so far.
    const auto& values = *static_cast<const std::vector<Node*>*>(
        lent_object(vector.repr, LentKind::vector, "vector"));
    // operator[] does not check its index, so this must come first; an empty vector refuses every
    // index.
    if (index >= values.size()) {
      throw ruvex::InvalidParameterError("Element index ")
          << index << " is out of range for a vector with " << values.size() << " elements";
    }
    return ruvex_expr{values[index]};
  });
}

}  // extern "C"
