/*
 * Types one expression node at a time from the types its children already have in the memo, and
 * throws when they do not fit the node's kind. The walk methods are mostly entry points to shared
 * helpers: connectives, comparisons, arithmetic, set operations, effects and references each have
 * one, told apart by an operation or by the opening words of the error text. Equalities, set
 * operations, effects and arguments all rest on compatible_operands, so a change there reaches
 * every one of them. Children must be typed before their parent, because the helpers read the memo
 * and never start a walk themselves.
 */
#include "planner/semantics/type_checker.hpp"

#include <optional>
#include <string>

#include "planner/foundation/environment.hpp"
#include "planner/expressions/bounds.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/expression_printer.hpp"
#include "planner/expressions/warning_manager.hpp"
#include "planner/model/fluent.hpp"
#include "planner/model/model_factory.hpp"
#include "planner/model/user_type.hpp"

namespace ruvex::model {

using TypePtr = ExpressionTypeChecker::TypePtr;

namespace {

bool is_numeric(const TypePtr& t) { return t->is_integer() || t->is_rational(); }

// A numeric type's bounds read as rationals; an absent bound is unbounded.
struct Range {
  std::optional<rational> lower;
  std::optional<rational> upper;
};

// Anything that is not an integer type is cast to RationalTypeBase, so the caller must know the
// type is numeric beforehand; lower_of and upper_of need the same. Integer bounds become rationals
// so that integer and rational ranges can be compared directly.
Range range_of(const TypePtr& t) {
  Range r;
  if (t->is_integer()) {
    const auto& it = static_cast<const IntegerTypeBase&>(*t);
    if (it.has_lower_bound()) r.lower = rational(it.lower_bound());
    if (it.has_upper_bound()) r.upper = rational(it.upper_bound());
  } else {
    const auto& rt = static_cast<const RationalTypeBase&>(*t);
    if (rt.has_lower_bound()) r.lower = rt.lower_bound();
    if (rt.has_upper_bound()) r.upper = rt.upper_bound();
  }
  return r;
}

// The bounds of a numeric type as possibly infinite rationals: a missing
// lower bound is minus infinity, a missing upper bound plus infinity.
PossiblyInfiniteRational lower_of(const TypePtr& t) {
  if (t->is_integer()) {
    const auto& it = static_cast<const IntegerTypeBase&>(*t);
    if (it.has_lower_bound()) return PossiblyInfiniteRational(rational(it.lower_bound()));
  } else {
    const auto& rt = static_cast<const RationalTypeBase&>(*t);
    if (rt.has_lower_bound()) return PossiblyInfiniteRational(rt.lower_bound());
  }
  return PossiblyInfiniteRational::minus_infinity();
}

PossiblyInfiniteRational upper_of(const TypePtr& t) {
  if (t->is_integer()) {
    const auto& it = static_cast<const IntegerTypeBase&>(*t);
    if (it.has_upper_bound()) return PossiblyInfiniteRational(rational(it.upper_bound()));
  } else {
    const auto& rt = static_cast<const RationalTypeBase&>(*t);
    if (rt.has_upper_bound()) return PossiblyInfiniteRational(rt.upper_bound());
  }
  return PossiblyInfiniteRational::plus_infinity();
}

// An integer bound from a rational one. Sums, differences and products of
// integers are whole numbers already; a quotient truncates toward zero.
integer to_integer_bound(const rational& r, bool truncate) {
  // With truncation 7/2 becomes 3 and -7/2 becomes -3. Without it the denominator is ignored,
  // which is right only while the value is whole.
  if (truncate) return r.numerator() / r.denominator();
  return r.numerator();
}

}  // namespace

// These two types do not come from the model factory; each checker makes its own single instance
// and hands it out for every interval or void result.
ExpressionTypeChecker::ExpressionTypeChecker(Environment& env) : ExpressionWalker<TypePtr>(env) {
  void_type_ = std::make_shared<VoidType>();
  interval_type_ = std::make_shared<IntervalType>();
}

ExpressionTypeChecker::~ExpressionTypeChecker() = default;

// Here p is the target or left side and q the value or right side, and the order matters: a
// rational target takes an integer value, while an integer target takes a rational one only in an
// equality. Types that are neither equal, sets nor numeric are refused. Two numeric ranges are
// then placed against each other: contained is accepted silently, overlapping draws a warning for
// assignments, and disjoint is refused for assignments but only warned about for equalities.
bool ExpressionTypeChecker::compatible_operands(const TypePtr& p, const TypePtr& q,
                                                bool equality) const {
  if (p->is_equal(q)) return true;
  // Sets match on the kind of their elements alone, with no look at bounds and no warning. A void
  // element type marks the empty set, which fits any set. A set of integers does not fit a set of
  // rationals, although a single integer fits a rational.
  if (p->is_set() && q->is_set()) {
    TypePtr pe = static_cast<const SetTypeBase&>(*p).type();
    TypePtr qe = static_cast<const SetTypeBase&>(*q).type();
    return pe->is_void() || qe->is_void() || (pe->is_integer() && qe->is_integer()) ||
           (pe->is_rational() && qe->is_rational());
  }
  const bool kinds_fit =
      (p->is_integer() && q->is_integer()) || (p->is_rational() && q->is_rational()) ||
      (p->is_rational() && q->is_integer()) || (equality && p->is_integer() && q->is_rational());
  // Past this point both types are numeric, as range_of requires.
  if (!kinds_fit) return false;

  const Range pr = range_of(p);
  const Range qr = range_of(q);
  auto warn = [&](const char* text) {
    env_.warning_manager.warn(text + p->reference_name() + " and " + q->reference_name());
  };
  const char* assignment_text = "Assignment operands bounds not compatible: ";
  const char* equality_text = "Equality operands bounds not compatible: ";

  // Take p as [0, 10]. A q of [2, 5] returns true silently, [5, 20] overlaps and warns in an
  // assignment, and [11, 20] is refused in an assignment but only warned about in an equality.
  if (!pr.lower || (qr.lower && *pr.lower <= *qr.lower)) {
    // q does not begin below p.
    if (!pr.upper || (qr.upper && *qr.upper <= *pr.upper)) return true;
    // The test above has returned if p has no upper bound, so reading it here is valid. A q
    // without a lower bound reaches this line only if p has none either, and the two then overlap.
    if (!qr.lower || *qr.lower <= *pr.upper) {
      if (!equality) warn(assignment_text);
      return true;
    }
    // q lies wholly above p.
    if (!equality) return false;
    warn(equality_text);
    return true;
  }
  // q begins below p.
  if (!qr.upper || *pr.lower <= *qr.upper) {
    // Getting here means p has a lower bound, since a missing one takes the branch above. With p
    // as [0, 10], a q of [-5, 3] overlaps and a q of [-5, -1] lies wholly below.
    if (!equality) warn(assignment_text);
    return true;
  }
  // q lies wholly below p.
  if (!equality) return false;
  warn(equality_text);
  return true;
}

// ---- Boolean connectives and comparisons ----

TypePtr ExpressionTypeChecker::all_boolean(Node* e, const char* first_text) const {
  // Checks every operand, however many there are, so the negation and the n-ary connectives can
  // share it. A quantified expression is typed void by walk_forall and is therefore refused as an
  // operand.
  for (Node* c : *e) {
    if (!memoized_value(c)->is_boolean()) {
      throw TypeCheckingError(std::string(first_text) + "non-boolean operand: ")
          << print_expression(e);
    }
  }
  return env_.model_factory->make_boolean_type();
}

TypePtr ExpressionTypeChecker::walk_and(Node* e) const {
  return all_boolean(e, "Found an and having a ");
}
TypePtr ExpressionTypeChecker::walk_or(Node* e) const {
  return all_boolean(e, "Found an or having a ");
}
TypePtr ExpressionTypeChecker::walk_imply(Node* e) const {
  return all_boolean(e, "Found an imply having a ");
}
TypePtr ExpressionTypeChecker::walk_iff(Node* e) const {
  return all_boolean(e, "Found an iff having a ");
}
TypePtr ExpressionTypeChecker::walk_not(Node* e) const {
  return all_boolean(e, "Found a not having a ");
}

TypePtr ExpressionTypeChecker::walk_equals(Node* e) const {
  // Passing true selects the lenient rules: comparing a value in [0, 3] with the constant 5 is
  // accepted with a warning, as the equality is merely false and not ill-typed.
  if (!compatible_operands(type_of_child(e, 0), type_of_child(e, 1), true)) {
    throw TypeCheckingError("Found an equality having non-compatible operands: ")
        << print_expression(e);
  }
  return env_.model_factory->make_boolean_type();
}

TypePtr ExpressionTypeChecker::comparison(Node* e, const char* first_text) const {
  // Only the kinds of the two operands count. Their ranges are not compared, so a comparison whose
  // outcome the bounds already settle gets no warning.
  for (std::uint64_t i = 0; i < 2; ++i) {
    if (!is_numeric(type_of_child(e, i))) {
      throw TypeCheckingError(std::string(first_text) + "non-numeric operand: ")
          << print_expression(e);
    }
  }
  return env_.model_factory->make_boolean_type();
}

TypePtr ExpressionTypeChecker::walk_lt(Node* e) const {
  return comparison(e, "Found a '<' having a ");
}
TypePtr ExpressionTypeChecker::walk_le(Node* e) const {
  return comparison(e, "Found a '<=' having a ");
}
TypePtr ExpressionTypeChecker::walk_gt(Node* e) const {
  return comparison(e, "Found a '>' having a ");
}
TypePtr ExpressionTypeChecker::walk_ge(Node* e) const {
  return comparison(e, "Found a '>=' having a ");
}

// ---- Arithmetic: result ranges by interval arithmetic ----

TypePtr ExpressionTypeChecker::arithmetic(Node* e, Arithmetic op) const {
  // Both tables are indexed by the value of Arithmetic, so their entries must stay in the enum's
  // order: times, plus, minus, div.
  static constexpr const char* refusal_texts[] = {
      "Found a multiplication having a ", "Found a sum having a ", "Found a subtraction having a ",
      "Found a division having a "};
  static constexpr const char* inconsistent_texts[] = {
      "Inconsistent upper-lower bound in type-checking multiplication",
      "Inconsistent upper-lower bound in type-checking sum",
      "Inconsistent upper-lower bound in type-checking subtraction",
      "Inconsistent upper-lower bound in type-checking division"};
  const auto index = static_cast<std::size_t>(op);

  using PIR = PossiblyInfiniteRational;
  // These starting values survive only when there are no operands; both are infinite, so the
  // result is then an unbounded integer type. Otherwise the first operand replaces them, and each
  // later operand is combined with the range so far, from left to right.
  PIR lo_acc = PIR::plus_infinity();
  PIR hi_acc = PIR::minus_infinity();
  bool all_integer = true;
  bool first = true;
  for (Node* c : *e) {
    const TypePtr& t = memoized_value(c);
    if (!is_numeric(t)) {
      throw TypeCheckingError(std::string(refusal_texts[index]) + "non-numeric operand: ")
          << print_expression(e);
    }
    // One rational operand makes the whole result rational, wherever it stands among the operands.
    if (t->is_rational()) all_integer = false;
    PIR lo = lower_of(t);
    PIR hi = upper_of(t);
    if (first) {
      lo_acc = std::move(lo);
      hi_acc = std::move(hi);
      first = false;
      continue;
    }
    switch (op) {
      case Arithmetic::times: {
        // Signs decide which corner product is the extreme one, so all four are needed. For [-2,
        // 3] times [4, 5] they are -8, -10, 12 and 15, giving [-10, 15].
        const PIR a = lo_acc * lo, b = lo_acc * hi, c2 = hi_acc * lo, d = hi_acc * hi;
        PIR new_lo = a.min(b).min(c2).min(d);
        PIR new_hi = a.max(b).max(c2).max(d);
        lo_acc = std::move(new_lo);
        hi_acc = std::move(new_hi);
        break;
      }
      case Arithmetic::plus:
        lo_acc = lo_acc + lo;
        hi_acc = hi_acc + hi;
        break;
      case Arithmetic::minus: {
        // The smallest difference takes away the largest subtrahend: [1, 5] minus [2, 3] gives
        // [-2, 3]. Both new bounds are computed before either accumulator is overwritten.
        PIR new_lo = lo_acc - hi;
        PIR new_hi = hi_acc - lo;
        lo_acc = std::move(new_lo);
        hi_acc = std::move(new_hi);
        break;
      }
      case Arithmetic::div: {
        // Only a divisor of one known value gives bounds; a divisor whose
        // range holds several values (zero among them, maybe) does not.
        if (!lo.is_infinite() && !hi.is_infinite() && lo.num() == hi.num()) {
          // A negative divisor swaps the ends, hence the min and max: [4, 10] divided by -2 gives
          // -2 and -5, so the range is [-5, -2].
          const PIR a = lo_acc / lo, b = hi_acc / lo;
          PIR new_lo = a.min(b);
          PIR new_hi = a.max(b);
          lo_acc = std::move(new_lo);
          hi_acc = std::move(new_hi);
        } else {
          lo_acc = PIR::minus_infinity();
          hi_acc = PIR::plus_infinity();
        }
        break;
      }
    }
  }

  ModelFactory& mf = *env_.model_factory;
  // Truncation is applied once, to the final bounds, and not after each operand. Integer operands
  // [7, 9] and [2, 2] give 7/2 and 9/2, which become the integer range [3, 4].
  const bool truncate = op == Arithmetic::div;
  const bool lower_finite = !lo_acc.is_infinite();
  const bool upper_finite = !hi_acc.is_infinite();
  if (lower_finite && upper_finite) {
    const rational& l = lo_acc.num();
    const rational& u = hi_acc.num();
    if (l > u) throw InternalError(inconsistent_texts[index]);
    if (all_integer)
      return mf.make_integer_type(to_integer_bound(l, truncate), to_integer_bound(u, truncate));
    return mf.make_rational_type(l, u);
  }
  // The upper bound is infinite here and has to be plus infinity to mean that no upper bound
  // exists. The flag true marks the given number as the lower bound, and false, used below, marks
  // it as the upper one. An operand of at least 0 plus the constant 3 thus gives a type of at
  // least 3.
  if (lower_finite && hi_acc.is_positive()) {
    if (all_integer) return mf.make_integer_type(to_integer_bound(lo_acc.num(), truncate), true);
    return mf.make_rational_type(lo_acc.num(), true);
  }
  if (upper_finite && !lo_acc.is_positive()) {
    if (all_integer) return mf.make_integer_type(to_integer_bound(hi_acc.num(), truncate), false);
    return mf.make_rational_type(hi_acc.num(), false);
  }
  // Unbounded, or no operand at all.
  return all_integer ? mf.make_integer_type() : mf.make_rational_type();
}

TypePtr ExpressionTypeChecker::walk_times(Node* e) const {
  return arithmetic(e, Arithmetic::times);
}
TypePtr ExpressionTypeChecker::walk_plus(Node* e) const { return arithmetic(e, Arithmetic::plus); }
TypePtr ExpressionTypeChecker::walk_minus(Node* e) const {
  return arithmetic(e, Arithmetic::minus);
}
TypePtr ExpressionTypeChecker::walk_div(Node* e) const { return arithmetic(e, Arithmetic::div); }

// The result is a rational with lower bound 0 and no upper bound, whatever range the first operand
// has; that range is not used to narrow it.
TypePtr ExpressionTypeChecker::walk_sqrt(Node* e) const {
  if (!is_numeric(type_of_child(e, 0))) {
    throw TypeCheckingError("Found a sqrt expression having a non-numeric first operand: ")
        << print_expression(e);
  }
  const ExpressionFactory& f = env_.expression_factory;
  Node* precision = e->children[1];
  // The precision is judged by its node and not by its type, so an expression that merely has an
  // integer type is refused. The kind test must come first, as it ensures that a constant is read
  // only from a node that holds one.
  if (!f.is_integer_constant(precision) || f.get_integer_constant(precision) < integer(0)) {
    throw TypeCheckingError(
        "Found a sqrt expression having a non-positive integer second operand: ")
        << print_expression(e);
  }
  return env_.model_factory->make_rational_type(rational(0), true);
}

// ---- Sets ----

TypePtr ExpressionTypeChecker::hull(const TypePtr& a, const TypePtr& b) const {
  // Equal types need no new type. Otherwise numeric types are widened, sets are joined through
  // their elements, and any other pair yields null, which callers must test for.
  if (a->is_equal(b)) return a;
  ModelFactory& mf = *env_.model_factory;
  if (is_numeric(a) && is_numeric(b)) {
    const Range ra = range_of(a);
    const Range rb = range_of(b);
    std::optional<rational> lower, upper;
    // A bound survives only if both types have it, since one unbounded side leaves the joined type
    // unbounded there. Joining [1, 3] with a type of at least 5 gives a type of at least 1.
    if (ra.lower && rb.lower) lower = *ra.lower < *rb.lower ? *ra.lower : *rb.lower;
    if (ra.upper && rb.upper) upper = *ra.upper > *rb.upper ? *ra.upper : *rb.upper;
    if (a->is_integer() && b->is_integer()) {
      // Integer types have integer bounds, so the rationals here are whole.
      if (lower && upper) return mf.make_integer_type(lower->numerator(), upper->numerator());
      if (lower) return mf.make_integer_type(lower->numerator(), true);
      if (upper) return mf.make_integer_type(upper->numerator(), false);
      return mf.make_integer_type();
    }
    // At least one type is rational here, so an integer joined with a rational gives a rational
    // type.
    if (lower && upper) return mf.make_rational_type(*lower, *upper);
    if (lower) return mf.make_rational_type(*lower, true);
    if (upper) return mf.make_rational_type(*upper, false);
    return mf.make_rational_type();
  }
  if (a->is_set() && b->is_set()) {
    TypePtr ae = static_cast<const SetTypeBase&>(*a).type();
    TypePtr be = static_cast<const SetTypeBase&>(*b).type();
    // The empty set adds no elements, so the other set's type stands as it is. This must precede
    // the recursive call, where a void element and a number would count as different kinds.
    if (ae->is_void()) return b;
    if (be->is_void()) return a;
    TypePtr element = hull(ae, be);
    // A failure inside nested sets is passed outwards, so sets whose elements cannot be joined
    // cannot be joined themselves.
    if (!element) return nullptr;
    return mf.make_set_type(element);
  }
  return nullptr;
}

// The empty set has no element to take a type from and gets void as its element type, which
// compatible_operands, hull, walk_in and set_operation each recognise.
TypePtr ExpressionTypeChecker::walk_set_constant(Node* e) const {
  if (e->num_children == 0) return env_.model_factory->make_set_type(void_type_);
  // The element type is the least type holding every element, so {1, 2} is a
  // set of integer [1, 2]; only elements of different kinds are refused.
  TypePtr element = type_of_child(e, 0);
  for (std::uint64_t i = 1; i < e->num_children; ++i) {
    TypePtr joined = hull(element, type_of_child(e, i));
    if (!joined) {
      throw TypeCheckingError("Found an expression having non-compatible operands: ")
          << print_expression(e);
    }
    element = std::move(joined);
  }
  return env_.model_factory->make_set_type(element);
}

// Membership needs an element of the same kind as the set's elements, or an equal type. Bounds are
// ignored, so 7 may be tested against a set of integer [1, 2]; an integer tested against a set of
// rationals is refused. Any value may be tested against the empty set.
TypePtr ExpressionTypeChecker::walk_in(Node* e) const {
  const TypePtr& t0 = type_of_child(e, 0);
  const TypePtr& t1 = type_of_child(e, 1);
  bool fits = false;
  if (t1->is_set()) {
    TypePtr element = static_cast<const SetTypeBase&>(*t1).type();
    fits = t0->is_equal(element) || element->is_void() ||
           (t0->is_integer() && element->is_integer()) ||
           (t0->is_rational() && element->is_rational());
  }
  if (!fits) {
    throw TypeCheckingError("Found an expression having non-compatible operands: ")
        << print_expression(e);
  }
  return env_.model_factory->make_boolean_type();
}

// The explicit set tests are needed because compatible_operands also accepts equal types that are
// not sets. If the left set is the empty one, the right type is returned, so that the void element
// type does not hide the known one.
TypePtr ExpressionTypeChecker::set_operation(Node* e) const {
  const TypePtr& t0 = type_of_child(e, 0);
  const TypePtr& t1 = type_of_child(e, 1);
  if (!t0->is_set() || !t1->is_set() || !compatible_operands(t0, t1, false)) {
    throw TypeCheckingError("Found an expression having non-compatible operands: ")
        << print_expression(e);
  }
  return static_cast<const SetTypeBase&>(*t0).type()->is_void() ? t1 : t0;
}

// Called for its checks alone; the set type it returns is dropped because a subset test is
// Boolean.
TypePtr ExpressionTypeChecker::walk_subset(Node* e) const {
  set_operation(e);
  return env_.model_factory->make_boolean_type();
}
TypePtr ExpressionTypeChecker::walk_union(Node* e) const { return set_operation(e); }
TypePtr ExpressionTypeChecker::walk_intersection(Node* e) const { return set_operation(e); }
TypePtr ExpressionTypeChecker::walk_difference(Node* e) const { return set_operation(e); }

// ---- Effects and temporal structure ----

TypePtr ExpressionTypeChecker::effect(Node* e, const char* first_text) const {
  // The first child is the target and the second the value, judged by the strict rules. Assigning
  // 11 to a target of range [0, 10] is refused, while a value of range [5, 20] is accepted with a
  // warning.
  if (!compatible_operands(type_of_child(e, 0), type_of_child(e, 1), false)) {
    throw TypeCheckingError(std::string(first_text) + "non-compatible operands: ")
        << print_expression(e);
  }
  return void_type_;
}

TypePtr ExpressionTypeChecker::walk_assign(Node* e) const {
  return effect(e, "Found an assign having ");
}
TypePtr ExpressionTypeChecker::walk_increase(Node* e) const {
  return effect(e, "Found an increase having ");
}
TypePtr ExpressionTypeChecker::walk_decrease(Node* e) const {
  return effect(e, "Found an decrease having ");
}

// The target has to be rational, as the types given by walk_duration, walk_start and walk_end are;
// an integer target is refused.
TypePtr ExpressionTypeChecker::walk_in_assign(Node* e) const {
  if (!type_of_child(e, 0)->is_rational() || !type_of_child(e, 1)->is_interval()) {
    throw TypeCheckingError("Found an :in assign having non-compatible operands: ")
        << print_expression(e);
  }
  return void_type_;
}

// All intervals share one type, so the ranges of the bounds are checked for kind and then lost.
TypePtr ExpressionTypeChecker::walk_interval(Node* e) const {
  for (Node* c : *e) {
    if (!is_numeric(memoized_value(c))) {
      throw TypeCheckingError("Found an interval having a non-numeric bound: ")
          << print_expression(e);
    }
  }
  return interval_type_;
}

TypePtr ExpressionTypeChecker::walk_temporal_expression(Node* e) const {
  if (!type_of_child(e, 0)->is_interval()) {
    throw TypeCheckingError("Found a temporal expression having a non-interval as first operand: ")
        << print_expression(e);
  }
  TypePtr t1 = type_of_child(e, 1);
  if (!t1->is_void() && !t1->is_boolean()) {
    throw TypeCheckingError(
        "Found a temporal expression having a non-boolean and non-void as second operand: ")
        << print_expression(e);
  }
  // The body's type passes through: void for an effect, Boolean for a condition. A temporal
  // condition can therefore stand under a connective, while a temporal effect cannot.
  return t1;
}

TypePtr ExpressionTypeChecker::walk_contains(Node* e) const {
  if (!type_of_child(e, 0)->is_interval()) {
    throw TypeCheckingError(
        "Found a containment expression having a non-interval as first operand: ")
        << print_expression(e);
  }
  // The second operand is optional and is examined only if present.
  if (e->num_children > 1 && !is_numeric(type_of_child(e, 1))) {
    throw TypeCheckingError(
        "Found a containment expression having a non-numeric as second operand: ")
        << print_expression(e);
  }
  // The result is typed as an interval and not as Boolean, so it can stand where an interval is
  // demanded, such as the first operand of a temporal expression or of another containment.
  return interval_type_;
}

// ---- Leaves ----

TypePtr ExpressionTypeChecker::walk_start(Node*) const {
  // Time points and durations are rationals without bounds, so range checks against them raise
  // neither refusals nor warnings when they are the target.
  return env_.model_factory->make_rational_type();
}
TypePtr ExpressionTypeChecker::walk_end(Node*) const {
  return env_.model_factory->make_rational_type();
}
TypePtr ExpressionTypeChecker::walk_duration(Node*) const {
  return env_.model_factory->make_rational_type();
}
TypePtr ExpressionTypeChecker::walk_time(Node*) const {
  return env_.model_factory->make_rational_type();
}
TypePtr ExpressionTypeChecker::walk_label_reference(Node*) const {
  return env_.model_factory->make_rational_type();
}

TypePtr ExpressionTypeChecker::walk_true(Node*) const {
  return env_.model_factory->make_boolean_type();
}
TypePtr ExpressionTypeChecker::walk_false(Node*) const {
  return env_.model_factory->make_boolean_type();
}
TypePtr ExpressionTypeChecker::walk_action_status_is(Node*) const {
  return env_.model_factory->make_boolean_type();
}

// The value serves as both bounds: 5 is typed integer [5, 5]. This lets compatible_operands refuse
// a constant outside a declared range and lets arithmetic divide by a known number.
TypePtr ExpressionTypeChecker::walk_integer_constant(Node* e) const {
  const integer& v = env_.expression_factory.get_integer_constant(e);
  return env_.model_factory->make_integer_type(v, v);
}

TypePtr ExpressionTypeChecker::walk_rational_constant(Node* e) const {
  const rational& v = env_.expression_factory.get_rational_constant(e);
  return env_.model_factory->make_rational_type(v, v);
}

// The second operand alone gives the type; nothing is demanded of the first.
TypePtr ExpressionTypeChecker::walk_dot(Node* e) const { return type_of_child(e, 1); }

// The body is typed as children all the same; the quantifier itself is void.
TypePtr ExpressionTypeChecker::walk_forall(Node*) const { return void_type_; }

TypePtr ExpressionTypeChecker::walk_parameter_reference(Node* e) const {
  return env_.expression_factory.get_parameter_from_reference(e)->type();
}

TypePtr ExpressionTypeChecker::walk_instance_reference(Node* e) const {
  return env_.expression_factory.get_instance_from_reference(e)->type();
}

// Has no normal return: the symbol '*' raises an InternalError, and any other name an error meant
// for the user.
TypePtr ExpressionTypeChecker::walk_unresolved_symbol(Node* e) const {
  if (env_.expression_factory.get_name_from_unresolved_symbol(e) == "*") {
    throw InternalError("Symbol '*' used in a not allowed position");
  }
  // Name resolution leaves a symbol unresolved when nothing in scope has its
  // name: almost always a typo or a construct the reader does not take, so it
  // is the user's mistake, named as the resolver names the names it misses.
  const std::string& name = env_.expression_factory.get_name_from_unresolved_symbol(e);
  throw UnresolvedSymbolError(name)
      << " in expression " << print_expression(e) << ": nothing in scope is named '" << name
      << "' (no fluent, constant, parameter or object, nor an operator the reader knows)";
}

TypePtr ExpressionTypeChecker::reference_arguments(
    Node* e, const std::vector<std::shared_ptr<ParameterImpl>>& params, const TypePtr& result,
    const char* first_text) const {
  // The count is checked before any child is read by its parameter's index.
  if (params.size() != e->num_children) {
    throw TypeCheckingError(std::string(first_text) + "wrong number of parameters");
  }
  for (std::size_t i = 0; i < params.size(); ++i) {
    TypePtr expected = params[i]->type();
    const TypePtr& given = type_of_child(e, i);
    // The parameter is the target, so an integer argument fits a rational parameter but a rational
    // one does not fit an integer parameter.
    if (!compatible_operands(expected, given, false)) {
      // The error is a named object here because a further explanation may be appended before it
      // is thrown.
      TypeCheckingError error(std::string(first_text) + "non-compatible children: ");
      error << print_expression(e) << " type of parameter " << (i + 1) << " is "
            << given->reference_name() << " while it should be " << expected->reference_name();
      // Types are compared by identity: a subtype's instance is no argument
      // for its base type, which a user writing typed PDDL expects it to be.
      auto user = std::dynamic_pointer_cast<const UserTypeImpl>(given);
      if (user && user->is_derived_from(expected, true))
        error << ": " << given->reference_name() << " is a subtype of "
              << expected->reference_name()
              << ", and an argument must have exactly its parameter's type";
      throw error;
    }
  }
  // The declared type is returned unchanged; the arguments never narrow it.
  return result;
}

TypePtr ExpressionTypeChecker::walk_fluent_reference(Node* e) const {
  std::shared_ptr<FluentImpl> fluent = env_.expression_factory.get_fluent_from_reference(e);
  return reference_arguments(e, fluent->parameters(), fluent->type(),
                             "Found a fluent reference having ");
}

TypePtr ExpressionTypeChecker::walk_constant_reference(Node* e) const {
  std::shared_ptr<ConstantImpl> constant = env_.expression_factory.get_constant_from_reference(e);
  return reference_arguments(e, constant->parameters(), constant->type(),
                             "Found a constant reference having ");
}

}  // namespace ruvex::model
