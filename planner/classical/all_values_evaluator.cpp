/*
 * Computes the set of constants an expression can evaluate to when each ground fluent may hold any
 * value of a given set. Evaluation runs bottom-up: a walk method reads its children's sets through
 * memoized_value and combines them into a new set, starting from constants and the fluent sets in
 * values_. Operands are treated as independent, so the result can hold values that no single state
 * yields: x - x with x in {1, 2} gives {-1, 0, 1}. Nodes are compared by address, which relies on
 * the factory giving one node per constant.
 */
#include "planner/classical/all_values_evaluator.hpp"

#include <cmath>

#include "planner/foundation/environment.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/expression_printer.hpp"
#include "planner/model/fluent.hpp"
#include "planner/model/types.hpp"

namespace ruvex {

namespace {

// A numeric value as the operators read it: a rational constant is a
// rational, anything else must be an integer constant.
struct Number {
  bool is_integer;
  integer i;
  rational r;

  // Anything that is not a rational constant goes to get_integer_constant, so callers must pass
  // numeric constants. Just one of i and r is filled, and is_integer says which.
  Number(model::ExpressionFactory& f, Node* v) : is_integer(!f.is_rational_constant(v)) {
    if (is_integer) {
      i = f.get_integer_constant(v);
    } else {
      r = f.get_rational_constant(v);
    }
  }
  rational as_rational() const { return is_integer ? rational(i) : r; }
};

// Applies op to the pair on integers when both are integers, else on
// rationals (the integer side converted exactly).
template <typename Op>
auto numeric_pair(model::ExpressionFactory& f, Node* a, Node* b, Op op) {
  Number x(f, a);
  Number y(f, b);
  // Both returns must have the same type because the function's return type is deduced.
  // Comparisons give bool either way; arithmetic wraps its result in a node inside op, which makes
  // both sides a Node*.
  if (x.is_integer && y.is_integer) return op(x.i, y.i);
  return op(x.as_rational(), y.as_rational());
}

struct MakeNumber {
  model::ExpressionFactory& f;
  Node* operator()(const integer& v) const { return f.make_integer_constant(v); }
  Node* operator()(const rational& v) const { return f.make_rational_constant(v); }
};

// Meant for sets of boolean constants, where two elements can only be true and false, so no
// further value can change the set.
bool has_both(const ValueSet& s) { return s.size() >= 2; }

[[noreturn]] void rejected(const char* message) { throw InvalidParameterError(message); }

}  // namespace

AllValuesEvaluator::~AllValuesEvaluator() = default;

ValueSet AllValuesEvaluator::walk_true(Node* e) const { return {e}; }
ValueSet AllValuesEvaluator::walk_false(Node* e) const { return {e}; }
ValueSet AllValuesEvaluator::walk_rational_constant(Node* e) const { return {e}; }
ValueSet AllValuesEvaluator::walk_integer_constant(Node* e) const { return {e}; }
ValueSet AllValuesEvaluator::walk_instance_reference(Node* e) const { return {e}; }

ValueSet AllValuesEvaluator::walk_not(Node* e) const {
  auto& f = env_.expression_factory;
  ValueSet result;
  for (Node* v : memoized_value(e->children[0])) {
    result.insert(f.make_boolean_constant(!f.get_boolean_constant(v)));
    if (has_both(result)) break;
  }
  return result;
}

// A conjunction and a disjunction differ only in the value that absorbs:
// false for the one, true for the other.
ValueSet AllValuesEvaluator::walk_junction(Node* e, bool absorbing) const {
  auto& f = env_.expression_factory;
  bool some_absorbing = false;
  for (Node* c : *e) {
    bool some_neutral = false;
    for (Node* v : memoized_value(c)) {
      if (f.get_boolean_constant(v) == absorbing) {
        some_absorbing = true;
      } else {
        some_neutral = true;
      }
    }
    // This child cannot take the neutral value, which settles the whole junction: a conjunction
    // over {true, false} and {false} is {false}, whatever the rest hold.
    if (!some_neutral) return {f.make_boolean_constant(absorbing)};
  }
  // Here each child can be neutral. If none can absorb, the neutral value is the sole result; a
  // junction without children ends here too, giving true for a conjunction and false for a
  // disjunction.
  if (!some_absorbing) return {f.make_boolean_constant(!absorbing)};
  return {f.make_boolean_constant(true), f.make_boolean_constant(false)};
}

ValueSet AllValuesEvaluator::walk_and(Node* e) const { return walk_junction(e, false); }

ValueSet AllValuesEvaluator::walk_or(Node* e) const { return walk_junction(e, true); }

namespace {

// The truths of `holds` over every pair of values, stopping once both have
// come.
template <typename Holds>
ValueSet truths_all(model::ExpressionFactory& f, const ValueSet& first, const ValueSet& second,
                    Holds holds) {
  ValueSet result;
  for (Node* a : first) {
    for (Node* b : second) {
      result.insert(f.make_boolean_constant(holds(a, b)));
      if (has_both(result)) return result;
    }
  }
  return result;
}

template <typename Compare>
ValueSet compare_all(model::ExpressionFactory& f, const ValueSet& first, const ValueSet& second,
                     Compare compare) {
  return truths_all(f, first, second,
                    [&](Node* a, Node* b) { return numeric_pair(f, a, b, compare); });
}

}  // namespace

ValueSet AllValuesEvaluator::walk_imply(Node* e) const {
  auto& f = env_.expression_factory;
  // The reference is held while the first child's set is fetched, so memoized_value must return
  // sets that stay in place across calls; the other two-operand walkers rely on this too.
  const ValueSet& second = memoized_value(e->children[1]);
  // The consequent is read only when the antecedent holds.
  return truths_all(f, memoized_value(e->children[0]), second, [&](Node* a, Node* b) {
    return !f.get_boolean_constant(a) || f.get_boolean_constant(b);
  });
}

ValueSet AllValuesEvaluator::walk_iff(Node* e) const {
  auto& f = env_.expression_factory;
  const ValueSet& second = memoized_value(e->children[1]);
  return truths_all(f, memoized_value(e->children[0]), second,
                    [](Node* a, Node* b) { return a == b; });
}

ValueSet AllValuesEvaluator::walk_equals(Node* e) const {
  auto& f = env_.expression_factory;
  const ValueSet& second = memoized_value(e->children[1]);
  return truths_all(f, memoized_value(e->children[0]), second, [&](Node* a, Node* b) {
    // Settles the same object, truth value or number at once. Two distinct nodes of the same kind
    // are then unequal, which is what the final return says.
    if (a == b) return true;
    // An integer and a rational constant are compared by magnitude.
    if (f.is_integer_constant(a) && f.is_rational_constant(b))
      return rational(f.get_integer_constant(a)) == f.get_rational_constant(b);
    if (f.is_rational_constant(a) && f.is_integer_constant(b))
      return f.get_rational_constant(a) == rational(f.get_integer_constant(b));
    return false;
  });
}

namespace {

template <typename Arith>
ValueSet arithmetic_all(model::ExpressionFactory& f, const ValueSet& first, const ValueSet& second,
                        Arith arith) {
  // There is no early stop, as new numbers can come from any pair. Equal results fall together in
  // the set: {1, 2} + {1, 2} has four pairs but yields {2, 3, 4}.
  ValueSet result;
  MakeNumber make{f};
  for (Node* a : first) {
    for (Node* b : second) {
      result.insert(
          numeric_pair(f, a, b, [&](const auto& x, const auto& y) { return make(arith(x, y)); }));
    }
  }
  return result;
}

}  // namespace

ValueSet AllValuesEvaluator::walk_lt(Node* e) const {
  return compare_all(env_.expression_factory, memoized_value(e->children[0]),
                     memoized_value(e->children[1]),
                     [](const auto& x, const auto& y) { return x < y; });
}
ValueSet AllValuesEvaluator::walk_le(Node* e) const {
  return compare_all(env_.expression_factory, memoized_value(e->children[0]),
                     memoized_value(e->children[1]),
                     [](const auto& x, const auto& y) { return x <= y; });
}
ValueSet AllValuesEvaluator::walk_gt(Node* e) const {
  return compare_all(env_.expression_factory, memoized_value(e->children[0]),
                     memoized_value(e->children[1]),
                     [](const auto& x, const auto& y) { return x > y; });
}
ValueSet AllValuesEvaluator::walk_ge(Node* e) const {
  return compare_all(env_.expression_factory, memoized_value(e->children[0]),
                     memoized_value(e->children[1]),
                     [](const auto& x, const auto& y) { return x >= y; });
}

ValueSet AllValuesEvaluator::walk_plus(Node* e) const {
  auto& f = env_.expression_factory;
  // Zero as an integer is the neutral start and does not change the kind of the sum. With children
  // {1, 2} and {10} the set goes {0}, {1, 2}, {11, 12}. Without children the result is {0}.
  ValueSet sum{f.make_integer_constant(integer(0))};
  for (Node* c : *e) {
    sum = arithmetic_all(f, sum, memoized_value(c),
                         [](const auto& x, const auto& y) { return x + y; });
  }
  return sum;
}

ValueSet AllValuesEvaluator::walk_times(Node* e) const {
  auto& f = env_.expression_factory;
  ValueSet product{f.make_integer_constant(integer(1))};
  for (Node* c : *e) {
    product = arithmetic_all(f, product, memoized_value(c),
                             [](const auto& x, const auto& y) { return x * y; });
  }
  return product;
}

ValueSet AllValuesEvaluator::walk_minus(Node* e) const {
  return arithmetic_all(env_.expression_factory, memoized_value(e->children[0]),
                        memoized_value(e->children[1]),
                        [](const auto& x, const auto& y) { return x - y; });
}

ValueSet AllValuesEvaluator::walk_div(Node* e) const {
  return arithmetic_all(env_.expression_factory, memoized_value(e->children[0]),
                        memoized_value(e->children[1]),
                        [](const auto& x, const auto& y) { return x / y; });
}

ValueSet AllValuesEvaluator::walk_sqrt(Node* e) const {
  auto& f = env_.expression_factory;
  // The precision is read straight from the node, not from its value set, so the second child must
  // be an integer constant and not a computed expression.
  auto digits = static_cast<unsigned long>(f.get_integer_constant(e->children[1]));
  ValueSet result;
  for (Node* v : memoized_value(e->children[0])) {
    Number radicand(f, v);
    int sign = radicand.is_integer ? radicand.i.sign() : radicand.r.sign();
    // A negative radicand has no real root: refuse it rather than turn the
    // not-a-number of the double root into a rational.
    if (sign < 0) {
      throw InvalidParameterError("Square root of a negative value: ") << print_expression(v);
    }
    double d =
        radicand.is_integer ? static_cast<double>(radicand.i) : static_cast<double>(radicand.r);
    // The root is taken in double precision and then rounded, so it can be approximate. It is made
    // as a rational constant even when the radicand was an integer.
    result.insert(f.make_rational_constant(round(rational(std::sqrt(d)), digits)));
  }
  return result;
}

template <typename Parameters>
std::vector<ValueSet> AllValuesEvaluator::argument_values(Node* e,
                                                          const Parameters& parameters) const {
  std::vector<ValueSet> arguments;
  arguments.reserve(e->num_children);
  for (std::uint64_t i = 0; i < e->num_children; ++i) {
    // This has to be a copy: pruning the memoized set itself would change what other parents of
    // the same child read.
    ValueSet values = memoized_value(e->children[i]);
    // Drops arguments outside the parameter type's bounds before they reach a lookup. For a
    // parameter in 0..3 and an argument x + 1 with x in {2, 3}, the set {3, 4} shrinks to {3}, so
    // the entry for 4 is not asked for.
    prune_impossible_values(env_.expression_factory, values, parameters.at(i)->type());
    arguments.push_back(std::move(values));
  }
  return arguments;
}

ValueSet AllValuesEvaluator::walk_fluent_reference(Node* e) const {
  auto& f = env_.expression_factory;
  auto fluent = f.get_fluent_from_reference(e);
  if (e->num_children == 0) {
    auto it = values_.find(e);
    if (it == values_.end())
      throw InvalidParameterError("Missing value for fluent: ") << fluent->name();
    return it->second;
  }
  ValueSet result;
  for (const auto& tuple : cartesian_product(argument_values(e, fluent->parameters()))) {
    // Each tuple gives one ground reference, the key of its own set, and the result is the union:
    // for argument values {1, 2} the sets of f(1) and f(2) are joined. The lookup needs the
    // factory to return the same node that values_ was filled with.
    Node* ground = f.make_fluent_reference(fluent, tuple);
    auto it = values_.find(ground);
    if (it == values_.end()) {
      throw InvalidParameterError("Missing value for fluent function: ")
          << print_expression(ground);
    }
    result.insert(it->second.begin(), it->second.end());
  }
  return result;
}

ValueSet AllValuesEvaluator::walk_constant_reference(Node* e) const {
  auto& f = env_.expression_factory;
  auto constant = f.get_constant_from_reference(e);
  auto table = constant->value();
  // Both the table and its default may be null. For a constant without arguments the default is
  // the value itself; with arguments it fills in for tuples that have no assignment.
  Node* fallback = table ? table->default_value() : nullptr;
  if (e->num_children == 0) {
    if (fallback == nullptr)
      throw InvalidParameterError("Unknown value for constant: ") << constant->name();
    return {fallback};
  }
  ValueSet result;
  for (const auto& tuple : cartesian_product(argument_values(e, constant->parameters()))) {
    // An explicit assignment wins over the default. One tuple with neither fails the whole
    // evaluation, even if others have values.
    Node* value = table ? table->assignment(tuple) : nullptr;
    if (value == nullptr) value = fallback;
    if (value == nullptr)
      throw InvalidParameterError("Unknown value for constant: ") << constant->name();
    result.insert(value);
  }
  return result;
}

// This and the walkers down to walk_action_status_is throw, so reaching one such node ends the
// evaluation instead of giving a partial set.
ValueSet AllValuesEvaluator::walk_in(Node*) const {
  rejected("Trying to evaluate a set in expression");
}
ValueSet AllValuesEvaluator::walk_subset(Node*) const {
  rejected("Trying to evaluate a set subset expression");
}
ValueSet AllValuesEvaluator::walk_union(Node*) const {
  rejected("Trying to evaluate a set union expression");
}
ValueSet AllValuesEvaluator::walk_intersection(Node*) const {
  rejected("Trying to evaluate a set intersection expression");
}
ValueSet AllValuesEvaluator::walk_difference(Node*) const {
  rejected("Trying to evaluate a set difference expression");
}
ValueSet AllValuesEvaluator::walk_assign(Node*) const {
  rejected("Trying to evaluate an assign expression");
}
ValueSet AllValuesEvaluator::walk_increase(Node*) const {
  rejected("Trying to evaluate an increase expression");
}
ValueSet AllValuesEvaluator::walk_decrease(Node*) const {
  rejected("Trying to evaluate an decrease expression");
}
ValueSet AllValuesEvaluator::walk_in_assign(Node*) const {
  rejected("Trying to evaluate an in-assign expression");
}
ValueSet AllValuesEvaluator::walk_interval(Node*) const {
  rejected("Trying to evaluate an interval expression");
}
ValueSet AllValuesEvaluator::walk_temporal_expression(Node*) const {
  rejected("Trying to evaluate a temporal expression");
}
ValueSet AllValuesEvaluator::walk_start(Node*) const {
  rejected("Trying to evaluate a start expression");
}
ValueSet AllValuesEvaluator::walk_end(Node*) const {
  rejected("Trying to evaluate an end expression");
}
ValueSet AllValuesEvaluator::walk_duration(Node*) const {
  rejected("Trying to evaluate a duration expression");
}
ValueSet AllValuesEvaluator::walk_time(Node*) const {
  rejected("Trying to evaluate a #t expression");
}
ValueSet AllValuesEvaluator::walk_set_constant(Node*) const {
  rejected("Trying to evaluate a set constant expression");
}
ValueSet AllValuesEvaluator::walk_dot(Node*) const {
  rejected("Trying to evaluate a dot expression");
}
ValueSet AllValuesEvaluator::walk_forall(Node*) const {
  rejected("Trying to evaluate a forall expression");
}
ValueSet AllValuesEvaluator::walk_unresolved_symbol(Node*) const {
  rejected("Trying to evaluate an unresolved symbol expression");
}
// Parameters have no entry to look up here, so they must be replaced by values before evaluation.
ValueSet AllValuesEvaluator::walk_parameter_reference(Node*) const {
  rejected("Trying to evaluate a parameter reference");
}
ValueSet AllValuesEvaluator::walk_label_reference(Node*) const {
  rejected("Trying to evaluate a label expression");
}
ValueSet AllValuesEvaluator::walk_contains(Node*) const {
  rejected("Trying to evaluate a contains expression");
}
ValueSet AllValuesEvaluator::walk_action_status_is(Node*) const {
  rejected("Trying to evaluate an action status is expression");
}

// Removes from the caller's set, in place, the numbers outside a numeric type's bounds. The bounds
// belong to the range: with 0..3, the value 3 stays and 4 goes. For a type that is neither integer
// nor rational the set is left as it is.
void prune_impossible_values(model::ExpressionFactory& factory, ValueSet& values,
                             std::shared_ptr<model::TypeBase> type) {
  auto outside = [&](const auto& bounds, const auto& value) {
    // A bound is read only after its presence test, so a type open on one side is not asked for
    // the missing bound.
    return (bounds.has_lower_bound() && value < bounds.lower_bound()) ||
           (bounds.has_upper_bound() && value > bounds.upper_bound());
  };
  auto outside_as_rational = [&](const auto& bounds, const rational& value) {
    // An integer type can meet a rational value, such as the result of a root; the bounds are
    // converted, so 7/2 is compared exactly with 3 and dropped.
    return (bounds.has_lower_bound() && value < rational(bounds.lower_bound())) ||
           (bounds.has_upper_bound() && value > rational(bounds.upper_bound()));
  };
  if (type->is_integer()) {
    const auto& bounds = static_cast<const model::IntegerTypeBase&>(*type);
    if (!bounds.has_lower_bound() && !bounds.has_upper_bound()) return;
    std::erase_if(values, [&](Node* v) {
      if (factory.is_integer_constant(v)) return outside(bounds, factory.get_integer_constant(v));
      return outside_as_rational(bounds, factory.get_rational_constant(v));
    });
  } else if (type->is_rational()) {
    const auto& bounds = static_cast<const model::RationalTypeBase&>(*type);
    if (!bounds.has_lower_bound() && !bounds.has_upper_bound()) return;
    std::erase_if(values, [&](Node* v) {
      if (factory.is_integer_constant(v))
        return outside(bounds, rational(factory.get_integer_constant(v)));
      return outside(bounds, factory.get_rational_constant(v));
    });
  }
}

}  // namespace ruvex
