/*
 * Rewrites an expression tree from the operands up, giving each node either a plain expression or
 * a table of membership conditions. The walk methods fetch a child through operand() when they
 * need its plain expression and through value() when they need its table or must first find out
 * which of the two it is. The set operators combine two tables entry by entry and simplify each
 * new condition, so formulas stay small as they nest. Elements are matched by node pointer, so
 * equal elements must be the same node in both tables. Quantifiers must be gone beforehand,
 * because walk_forall throws.
 */
#include "planner/compilers/expression_set_compiler.hpp"

#include "planner/foundation/environment.hpp"
#include "planner/foundation/errors.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/expression_printer.hpp"
#include "planner/model/domain.hpp"
#include "planner/model/fluent.hpp"
#include "planner/model/user_type.hpp"

namespace ruvex::model {

namespace {

// Returns the error instead of throwing it, so the throw stays visible at the call site. The
// printed node tells the user which expression was refused.
InternalError unable_to_handle(Node* e) {
  return std::move(InternalError("Set compiler is not able to handle this expression: ")
                   << print_expression(e));
}

}  // namespace

ExpressionSetCompiler::ExpressionSetCompiler(Environment& env, const FluentTable& set_fluents,
                                             const ConstantTable& set_constants,
                                             const InstanceTable& problem_instances)
    : ExpressionWalker<ExpressionForSet>(env),
      simplifier_(env),
      set_fluents_(set_fluents),
      set_constants_(set_constants),
      problem_instances_(problem_instances) {}

ExpressionSetCompiler::~ExpressionSetCompiler() = default;

// A non-null expression is what marks a result as not being a set, so e must not be null:
// walk_equals and walk_assign would take such a result for an empty set.
ExpressionForSet ExpressionSetCompiler::plain(Node* e) const {
  ExpressionForSet v;
  v.expression = e;
  return v;
}

// These kinds come back as the very same node without a look at any operand, so nothing beneath
// them is rewritten.
#define RUVEX_KEEP(kind) \
  ExpressionForSet ExpressionSetCompiler::walk_##kind(Node* e) const { return plain(e); }
RUVEX_KEEP(true)
RUVEX_KEEP(false)
RUVEX_KEEP(integer_constant)
RUVEX_KEEP(rational_constant)
RUVEX_KEEP(unresolved_symbol)
RUVEX_KEEP(parameter_reference)
RUVEX_KEEP(instance_reference)
RUVEX_KEEP(label_reference)
RUVEX_KEEP(action_status_is)
RUVEX_KEEP(start)
RUVEX_KEEP(end)
RUVEX_KEEP(duration)
RUVEX_KEEP(time)
#undef RUVEX_KEEP

#define RUVEX_BINARY(kind, builder)                                              \
  ExpressionForSet ExpressionSetCompiler::walk_##kind(Node* e) const {           \
    return plain(env_.expression_factory.builder(operand(e, 0), operand(e, 1))); \
  }
RUVEX_BINARY(imply, make_imply)
RUVEX_BINARY(iff, make_iff)
RUVEX_BINARY(lt, make_lt)
RUVEX_BINARY(le, make_le)
RUVEX_BINARY(gt, make_gt)
RUVEX_BINARY(ge, make_ge)
RUVEX_BINARY(minus, make_minus)
RUVEX_BINARY(div, make_div)
RUVEX_BINARY(sqrt, make_sqrt)
RUVEX_BINARY(temporal_expression, make_temporal_expression)
RUVEX_BINARY(in_assign, make_in_assign)
RUVEX_BINARY(dot, make_scoping)
#undef RUVEX_BINARY

ExpressionForSet ExpressionSetCompiler::walk_not(Node* e) const {
  return plain(env_.expression_factory.make_not(operand(e, 0)));
}

ExpressionForSet ExpressionSetCompiler::walk_and(Node* e) const {
  std::vector<Node*> ops;
  for (std::size_t i = 0; i < e->num_children; ++i) ops.push_back(operand(e, i));
  return plain(env_.expression_factory.make_and(ops));
}

ExpressionForSet ExpressionSetCompiler::walk_or(Node* e) const {
  std::vector<Node*> ops;
  for (std::size_t i = 0; i < e->num_children; ++i) ops.push_back(operand(e, i));
  return plain(env_.expression_factory.make_or(ops));
}

// Folds from the left with the two-operand builder, so a, b, c becomes (a + b) + c and a single
// operand comes back as itself.
ExpressionForSet ExpressionSetCompiler::walk_plus(Node* e) const {
  auto& f = env_.expression_factory;
  // An empty sum has no first operand to start the fold from, so it goes to the list builder.
  if (e->num_children == 0) return plain(f.make_plus(std::vector<Node*>{}));
  Node* r = operand(e, 0);
  for (std::size_t i = 1; i < e->num_children; ++i) r = f.make_plus(r, operand(e, i));
  return plain(r);
}

// The same left fold as in walk_plus, with the empty product again split off before operand 0 is
// read.
ExpressionForSet ExpressionSetCompiler::walk_times(Node* e) const {
  auto& f = env_.expression_factory;
  if (e->num_children == 0) return plain(f.make_times(std::vector<Node*>{}));
  Node* r = operand(e, 0);
  for (std::size_t i = 1; i < e->num_children; ++i) r = f.make_times(r, operand(e, i));
  return plain(r);
}

ExpressionForSet ExpressionSetCompiler::walk_interval(Node* e) const {
  auto& f = env_.expression_factory;
  // A point interval has one child, so it must leave before the second operand is read below.
  if (e->num_children == 1) return plain(f.make_point_interval(operand(e, 0)));
  const auto* p = static_cast<const IntervalPayload*>(e->payload);
  Node* lower = operand(e, 0);
  Node* upper = operand(e, 1);
  if (p->lower_included && p->upper_included) return plain(f.make_closed_interval(lower, upper));
  // The closed case has already returned, so here the upper bound is excluded and the result is
  // [lower, upper).
  if (p->lower_included) return plain(f.make_right_open_interval(lower, upper));
  if (p->upper_included) return plain(f.make_left_open_interval(lower, upper));
  return plain(f.make_open_interval(lower, upper));
}

ExpressionForSet ExpressionSetCompiler::walk_contains(Node* e) const {
  auto& f = env_.expression_factory;
  // The duration is an optional second child, and null stands for its absence. The label is not an
  // operand, so it is copied from the original node.
  Node* duration = e->num_children > 1 ? operand(e, 1) : nullptr;
  return plain(f.make_contains(operand(e, 0), duration, f.get_label_from_contains(e)));
}

ExpressionForSet ExpressionSetCompiler::walk_increase(Node* e) const {
  // A null expression means the target is a set, which has no single node that could be increased.
  if (!value(e, 0).expression) throw InternalError("");
  return plain(env_.expression_factory.make_increase(operand(e, 0), operand(e, 1)));
}

ExpressionForSet ExpressionSetCompiler::walk_decrease(Node* e) const {
  // As in walk_increase, a set-valued target is refused before its null expression can reach the
  // builder.
  if (!value(e, 0).expression) throw InternalError("");
  return plain(env_.expression_factory.make_decrease(operand(e, 0), operand(e, 1)));
}

// Quantifiers are compiled away before sets are.
ExpressionForSet ExpressionSetCompiler::walk_forall(Node*) const { throw InternalError(""); }

// Turns one set-valued reference into one Boolean reference per domain value. For a domain e0, e1,
// e2 and an argument r, the table maps e0 to G(e0, r), e1 to G(e1, r) and e2 to G(e2, r). An empty
// domain gives an empty table, which still counts as a set because the expression stays null.
template <typename Object, typename Make>
ExpressionForSet ExpressionSetCompiler::element_references(
    const std::shared_ptr<Object>& replacement, const std::vector<Node*>& args, Make make) const {
  // The replacement's first parameter is the element; its type is the domain.
  const auto& element_parameter = replacement->parameters().front();
  auto type = element_parameter->type();
  ExpressionForSet v;
  for (std::uint64_t i = 0; i < domain_size(problem_instances_, element_parameter); ++i) {
    Node* element = domain_item(env_.expression_factory, problem_instances_, type, i);
    // The element must come before the original arguments, since it fills the replacement's first
    // parameter and the others follow in their old order.
    std::vector<Node*> full{element};
    full.insert(full.end(), args.begin(), args.end());
    v.elements.set(element, make(replacement, full));
  }
  return v;
}

ExpressionForSet ExpressionSetCompiler::walk_fluent_reference(Node* e) const {
  auto& f = env_.expression_factory;
  std::vector<Node*> args;
  for (std::size_t i = 0; i < e->num_children; ++i) args.push_back(operand(e, i));
  auto fluent = f.get_fluent_from_reference(e);
  auto it = set_fluents_.find(fluent);
  // A fluent without a replacement is not a set here, but it is still rebuilt because its
  // arguments may have been rewritten.
  if (it == set_fluents_.end()) return plain(f.make_fluent_reference(fluent, args));
  return element_references(it->second, args, [&](const auto& g, const std::vector<Node*>& a) {
    return f.make_fluent_reference(g, a);
  });
}

// Works like walk_fluent_reference, with set_constants_ deciding whether the result is a table or
// a plain reference.
ExpressionForSet ExpressionSetCompiler::walk_constant_reference(Node* e) const {
  auto& f = env_.expression_factory;
  std::vector<Node*> args;
  for (std::size_t i = 0; i < e->num_children; ++i) args.push_back(operand(e, i));
  auto constant = f.get_constant_from_reference(e);
  auto it = set_constants_.find(constant);
  if (it == set_constants_.end()) return plain(f.make_constant_reference(constant, args));
  return element_references(it->second, args, [&](const auto& g, const std::vector<Node*>& a) {
    return f.make_constant_reference(g, a);
  });
}

ExpressionForSet ExpressionSetCompiler::walk_set_constant(Node* e) const {
  auto& f = env_.expression_factory;
  ExpressionForSet v;
  for (Node* x : *e) {
    // Tables are looked up by node, so an element whose value is not fixed could never be matched
    // reliably against the entries of another table.
    if (!f.is_constant(x) && !f.is_instance_reference(x)) throw unable_to_handle(e);
    // A repeated element overwrites its own entry with the same condition, so duplicates collapse.
    // A constant with no elements leaves the table empty.
    v.elements.set(x, f.make_boolean_constant(true));
  }
  return v;
}

namespace {

// Lets the set operators treat two tables as if both covered the same elements, whichever of them
// lacks an entry.
Node* entry_or_false(ExpressionFactory& f, const ElementTable& t, Node* element) {
  Node* c = t.find(element);
  return c ? c : f.make_boolean_constant(false);
}

}  // namespace

ExpressionForSet ExpressionSetCompiler::walk_union(Node* e) const {
  auto& f = env_.expression_factory;
  const ElementTable& a = value(e, 0).elements;
  const ElementTable& b = value(e, 1).elements;
  ExpressionForSet v;
  v.elements = a;
  // Entries found only in a keep their condition node untouched, which walk_assign relies on to
  // skip unchanged elements. An element in both gets the disjunction in its old position, and one
  // found only in b is appended.
  for (const auto& [x, bx] : b) v.elements.set(x, simplify(f.make_or(bx, entry_or_false(f, a, x))));
  return v;
}

ExpressionForSet ExpressionSetCompiler::walk_intersection(Node* e) const {
  auto& f = env_.expression_factory;
  const ElementTable& a = value(e, 0).elements;
  const ElementTable& b = value(e, 1).elements;
  ExpressionForSet v;
  // Walking a alone is enough, since an element without an entry there cannot be in the result.
  // One missing from b stays in the table with a false condition.
  for (const auto& [x, ax] : a)
    v.elements.set(x, simplify(f.make_and(ax, entry_or_false(f, b, x))));
  return v;
}

ExpressionForSet ExpressionSetCompiler::walk_difference(Node* e) const {
  auto& f = env_.expression_factory;
  const ElementTable& a = value(e, 0).elements;
  const ElementTable& b = value(e, 1).elements;
  ExpressionForSet v;
  // An element missing from b is conjoined with not false, so its condition from a carries over.
  // Elements found only in b cannot appear in the result.
  for (const auto& [x, ax] : a)
    v.elements.set(x, simplify(f.make_and(ax, f.make_not(entry_or_false(f, b, x)))));
  return v;
}

ExpressionForSet ExpressionSetCompiler::walk_subset(Node* e) const {
  auto& f = env_.expression_factory;
  const ElementTable& a = value(e, 0).elements;
  const ElementTable& b = value(e, 1).elements;
  std::vector<Node*> conjuncts;
  // Elements found only in b put no demand on a subset, so they add no conjunct.
  for (const auto& [x, ax] : a)
    conjuncts.push_back(simplify(f.make_imply(ax, entry_or_false(f, b, x))));
  return plain(f.make_and(conjuncts));
}

ExpressionForSet ExpressionSetCompiler::walk_equals(Node* e) const {
  auto& f = env_.expression_factory;
  const ExpressionForSet& left = value(e, 0);
  // The left operand alone decides whether this is an ordinary equality or a comparison of sets.
  if (left.expression) return plain(f.make_equals(left.expression, operand(e, 1)));
  const ElementTable& a = left.elements;
  const ElementTable& b = value(e, 1).elements;
  Node* no = f.make_boolean_constant(false);
  std::vector<Node*> conjuncts;
  for (const auto& [x, ax] : a)
    conjuncts.push_back(simplify(f.make_iff(ax, entry_or_false(f, b, x))));
  // The first loop never visits elements that only b has, and these must be absent for the sets to
  // be equal. For {a} = s over the domain a, b it gives s(a) iff true, and this loop adds not
  // s(b). The pointer test relies on the factory returning one shared node for false.
  for (const auto& [x, bx] : b)
    if (entry_or_false(f, a, x) == no) conjuncts.push_back(f.make_not(bx));
  return plain(f.make_and(conjuncts));
}

ExpressionForSet ExpressionSetCompiler::walk_in(Node* e) const {
  auto& f = env_.expression_factory;
  // The element is read as written, not rewritten, because it serves as the lookup key. With the
  // set {a, b}, a gives true and c gives false.
  Node* x = e->children[0];
  if (!f.is_constant(x) && !f.is_instance_reference(x)) throw unable_to_handle(e);
  return plain(entry_or_false(f, value(e, 1).elements, x));
}

ExpressionForSet ExpressionSetCompiler::walk_assign(Node* e) const {
  auto& f = env_.expression_factory;
  const ExpressionForSet& target = value(e, 0);
  if (target.expression) return plain(f.make_assign(target.expression, operand(e, 1)));
  const ElementTable& values = value(e, 1).elements;
  std::vector<Node*> effects;
  // Each element of the target gets its own assignment. Values missing from the right side are set
  // to false, which removes them from the set.
  for (const auto& [x, t] : target.elements) {
    Node* v = entry_or_false(f, values, x);
    // Assigning a reference to itself would be a needless effect. For s := s union {a}, the other
    // elements still carry their own reference as condition, so only the entry for a is assigned.
    if (v != t) effects.push_back(f.make_assign(t, v));
  }
  return plain(f.make_and(effects));
}

}  // namespace ruvex::model
