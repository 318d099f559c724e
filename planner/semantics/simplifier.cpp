#include "planner/semantics/simplifier.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "planner/foundation/environment.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/fluent.hpp"

namespace ruvex::model {

namespace {

// A constant operand of a comparison or of a mixed-number fold, read exactly
// as a rational. Anything but a rational constant is read as an integer
// constant, so a Boolean or set operand raises "An integer constant was
// expected".
rational as_rational(const ExpressionFactory& f, const Node* n) {
  if (f.is_rational_constant(n)) return f.get_rational_constant(n);
  return rational(f.get_integer_constant(n));
}

// The value a constant stands for, independent of how it is written: integer
// and rational constants of one value share a key, and a set constant's key is
// the sorted list of its distinct element keys, so that element order and
// repetitions do not matter.
struct ValueKey {
  int cls = 0;  // 0 number, 1 Boolean, 2 set
  rational number;
  std::vector<ValueKey> elements;

  friend bool operator<(const ValueKey& a, const ValueKey& b) {
    if (a.cls != b.cls) return a.cls < b.cls;
    if (a.cls != 2) return a.number < b.number;
    return std::lexicographical_compare(a.elements.begin(), a.elements.end(), b.elements.begin(),
                                        b.elements.end());
  }
  friend bool operator==(const ValueKey& a, const ValueKey& b) { return !(a < b) && !(b < a); }
};

// The key of a constant, or nothing when the value is not known from the
// node alone (a set with a non-constant element).
std::optional<ValueKey> value_key(const ExpressionFactory& f, const Node* n) {
  ValueKey k;
  if (f.is_integer_constant(n) || f.is_rational_constant(n)) {
    k.cls = 0;
    k.number = as_rational(f, n);
  } else if (f.is_boolean_constant(n)) {
    k.cls = 1;
    k.number = rational(f.get_boolean_constant(n) ? 1 : 0);
  } else if (f.is_set_constant(n)) {
    k.cls = 2;
    k.elements.reserve(n->num_children);
    for (const Node* c : *n) {
      std::optional<ValueKey> ck = value_key(f, c);
      if (!ck) return std::nullopt;
      k.elements.push_back(std::move(*ck));
    }
    std::sort(k.elements.begin(), k.elements.end());
    k.elements.erase(std::unique(k.elements.begin(), k.elements.end()), k.elements.end());
  } else {
    return std::nullopt;
  }
  return k;
}

}  // namespace

ExpressionSimplifier::ExpressionSimplifier(Environment& env) : ExpressionIdentity(env) {}

ExpressionSimplifier::~ExpressionSimplifier() = default;

Node* ExpressionSimplifier::walk_not(Node* e) const {
  ExpressionFactory& f = env_.expression_factory;
  Node* a = child(e, 0);
  if (f.is_boolean_constant(a)) return f.make_boolean_constant(!f.get_boolean_constant(a));
  return f.make_not(a);
}

// and: false decides, true drops out; or mirrors it.
Node* ExpressionSimplifier::fold_connective(Node* e, bool is_and) const {
  ExpressionFactory& f = env_.expression_factory;
  std::vector<Node*> kept;
  for (Node* c : *e) {
    Node* r = memoized_value(c);
    if (f.is_boolean_constant(r)) {
      if (f.get_boolean_constant(r) != is_and) return f.make_boolean_constant(!is_and);
      continue;
    }
    kept.push_back(r);
  }
  if (kept.empty()) return f.make_boolean_constant(is_and);
  if (kept.size() == 1) return kept.front();
  return is_and ? f.make_and(kept) : f.make_or(kept);
}

Node* ExpressionSimplifier::walk_and(Node* e) const { return fold_connective(e, true); }
Node* ExpressionSimplifier::walk_or(Node* e) const { return fold_connective(e, false); }

Node* ExpressionSimplifier::walk_imply(Node* e) const {
  ExpressionFactory& f = env_.expression_factory;
  Node* a = child(e, 0);
  Node* b = child(e, 1);
  if (f.is_boolean_constant(a))
    return f.get_boolean_constant(a) ? b : f.make_boolean_constant(true);
  if (f.is_boolean_constant(b)) return f.get_boolean_constant(b) ? b : f.make_not(a);
  return f.make_imply(a, b);
}

Node* ExpressionSimplifier::walk_iff(Node* e) const {
  ExpressionFactory& f = env_.expression_factory;
  Node* a = child(e, 0);
  Node* b = child(e, 1);
  Node* constant_side;
  Node* other;
  if (f.is_boolean_constant(a)) {
    constant_side = a;
    other = b;
  } else if (f.is_boolean_constant(b)) {
    constant_side = b;
    other = a;
  } else {
    return f.make_iff(a, b);
  }
  if (f.get_boolean_constant(constant_side)) return other;
  // Walking the new negation folds a constant other side and gives the
  // negation its own memo entry.
  return (*this)(f.make_not(other));
}

Node* ExpressionSimplifier::walk_equals(Node* e) const {
  ExpressionFactory& f = env_.expression_factory;
  Node* a = child(e, 0);
  Node* b = child(e, 1);
  if (a == b) return f.make_boolean_constant(true);
  if (f.is_constant(a) && f.is_constant(b)) {
    if ((f.is_integer_constant(a) && f.is_rational_constant(b)) ||
        (f.is_rational_constant(a) && f.is_integer_constant(b))) {
      return f.make_boolean_constant(as_rational(f, a) == as_rational(f, b));
    }
    if (f.is_set_constant(a) && f.is_set_constant(b)) {
      // Two set constants are equal when they hold the same values, whatever
      // the order and repetition of their elements; a set with an element
      // that is not a constant is left for later.
      std::optional<ValueKey> ka = value_key(f, a);
      std::optional<ValueKey> kb = ka ? value_key(f, b) : std::nullopt;
      if (!ka || !kb) return f.make_equals(a, b);
      return f.make_boolean_constant(*ka == *kb);
    }
    return f.make_boolean_constant(false);
  }
  // Distinct instances are distinct objects.
  if (f.is_instance_reference(a) && f.is_instance_reference(b))
    return f.make_boolean_constant(false);
  return f.make_equals(a, b);
}

Node* ExpressionSimplifier::fold_comparison(Node* e, Comparison op) const {
  ExpressionFactory& f = env_.expression_factory;
  Node* a = child(e, 0);
  Node* b = child(e, 1);
  if (f.is_constant(a) && f.is_constant(b)) {
    int cmp;
    if (f.is_integer_constant(a) && f.is_integer_constant(b)) {
      const integer& x = f.get_integer_constant(a);
      const integer& y = f.get_integer_constant(b);
      cmp = x < y ? -1 : (y < x ? 1 : 0);
    } else {
      rational x = as_rational(f, a);
      rational y = as_rational(f, b);
      cmp = x < y ? -1 : (y < x ? 1 : 0);
    }
    bool result = false;
    switch (op) {
      case Comparison::lt: result = cmp < 0; break;
      case Comparison::le: result = cmp <= 0; break;
      case Comparison::gt: result = cmp > 0; break;
      case Comparison::ge: result = cmp >= 0; break;
    }
    return f.make_boolean_constant(result);
  }
  switch (op) {
    case Comparison::lt: return f.make_lt(a, b);
    case Comparison::le: return f.make_le(a, b);
    case Comparison::gt: return f.make_gt(a, b);
    default: return f.make_ge(a, b);
  }
}

Node* ExpressionSimplifier::walk_lt(Node* e) const { return fold_comparison(e, Comparison::lt); }
Node* ExpressionSimplifier::walk_le(Node* e) const { return fold_comparison(e, Comparison::le); }
Node* ExpressionSimplifier::walk_gt(Node* e) const { return fold_comparison(e, Comparison::gt); }
Node* ExpressionSimplifier::walk_ge(Node* e) const { return fold_comparison(e, Comparison::ge); }

Node* ExpressionSimplifier::walk_minus(Node* e) const {
  ExpressionFactory& f = env_.expression_factory;
  Node* a = child(e, 0);
  Node* b = child(e, 1);
  if (!f.is_constant(a) || !f.is_constant(b)) return f.make_minus(a, b);
  if (f.is_integer_constant(a) && f.is_integer_constant(b)) {
    return f.make_integer_constant(f.get_integer_constant(a) - f.get_integer_constant(b));
  }
  return f.make_rational_constant(as_rational(f, a) - as_rational(f, b));
}

Node* ExpressionSimplifier::walk_div(Node* e) const {
  ExpressionFactory& f = env_.expression_factory;
  Node* a = child(e, 0);
  Node* b = child(e, 1);
  if (!f.is_constant(a) || !f.is_constant(b)) return f.make_div(a, b);
  if (f.is_integer_constant(a) && f.is_integer_constant(b)) {
    // Integer division truncates toward zero.
    return f.make_integer_constant(f.get_integer_constant(a) / f.get_integer_constant(b));
  }
  return f.make_rational_constant(as_rational(f, a) / as_rational(f, b));
}

// One pass over the operands: rational constants fold into p, other constants
// (read as integers) into q, the rest is kept in order. The folded constant
// goes last. The neutral element is 1 for products and 0 for sums.
Node* ExpressionSimplifier::fold_sum_or_product(Node* e, bool is_product) const {
  ExpressionFactory& f = env_.expression_factory;
  const int neutral = is_product ? 1 : 0;
  rational p(neutral);
  integer q(neutral);
  std::vector<Node*> kept;
  for (Node* c : *e) {
    Node* r = memoized_value(c);
    if (f.is_rational_constant(r)) {
      if (is_product)
        p *= f.get_rational_constant(r);
      else
        p += f.get_rational_constant(r);
    } else if (f.is_constant(r)) {
      if (is_product)
        q *= f.get_integer_constant(r);
      else
        q += f.get_integer_constant(r);
    } else {
      kept.push_back(r);
    }
  }
  Node* folded = nullptr;
  if (p != rational(neutral)) {
    folded = f.make_rational_constant(is_product ? p * rational(q) : p + rational(q));
  } else if (q != integer(neutral)) {
    folded = f.make_integer_constant(q);
  }
  if (folded == nullptr) {
    if (kept.empty()) return f.make_integer_constant(integer(neutral));
  } else {
    if (kept.empty()) return folded;
    kept.push_back(folded);
  }
  return is_product ? f.make_times(kept) : f.make_plus(kept);
}

Node* ExpressionSimplifier::walk_times(Node* e) const { return fold_sum_or_product(e, true); }
Node* ExpressionSimplifier::walk_plus(Node* e) const { return fold_sum_or_product(e, false); }

Node* ExpressionSimplifier::walk_sqrt(Node* e) const {
  ExpressionFactory& f = env_.expression_factory;
  // The precision is read from the input: it is a number of decimal places,
  // never an expression to fold.
  Node* precision_node = e->children[1];
  const integer& precision = f.get_integer_constant(precision_node);
  Node* a = child(e, 0);
  if (f.is_rational_constant(a) || f.is_integer_constant(a)) {
    double x = f.is_rational_constant(a) ? static_cast<double>(f.get_rational_constant(a))
                                         : static_cast<double>(f.get_integer_constant(a));
    auto digits = static_cast<unsigned long>(precision);
    return f.make_rational_constant(ruvex::round(rational(std::sqrt(x)), digits));
  }
  return f.make_sqrt(a, precision_node);
}

Node* ExpressionSimplifier::walk_constant_reference(Node* e) const {
  ExpressionFactory& f = env_.expression_factory;
  std::shared_ptr<ConstantImpl> constant = f.get_constant_from_reference(e);
  std::vector<Node*> args = walked_children(e);
  std::shared_ptr<const FunctionValueImpl> table = std::as_const(*constant).value();
  if (table) {
    if (Node* v = table->assignment(args)) return v;
  }
  return f.make_constant_reference(constant, args);
}

}  // namespace ruvex::model
