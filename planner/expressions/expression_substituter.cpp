/*
 * Rewrites an expression bottom-up, rebuilding nodes through the environment's expression factory.
 * The inherited walk finishes the children first; the three walk operations here then rename
 * heads, other kinds keep the inherited rebuilding, and do_memoize_value has the last word by
 * swapping in a whole-expression replacement. Parents are rebuilt from what was memoised, so a
 * replacement deep inside shows in each enclosing node. Both tables are searched by node address,
 * so a match depends on the factory returning the same node for the same content.
 */
#include "planner/expressions/expression_substituter.hpp"

#include "planner/foundation/environment.hpp"
#include "planner/expressions/expression_factory.hpp"

namespace ruvex::model {

// Both tables are copied into members, so later changes to the caller's maps have no effect on
// this substituter.
ExpressionSubstituter::ExpressionSubstituter(Environment& env,
                                             const Substitution& expression_substitutions,
                                             const Substitution& symbol_substitutions,
                                             bool match_input)
    : ExpressionIdentity(env),
      expression_substitutions(expression_substitutions),
      symbol_substitutions(symbol_substitutions),
      match_input(match_input) {}

ExpressionSubstituter::~ExpressionSubstituter() = default;

// The argument must be a head without arguments, as the table's keys are. A null result means the
// head keeps its name.
Node* ExpressionSubstituter::renamed_head(Node* bare) const {
  auto it = symbol_substitutions.find(bare);
  return it == symbol_substitutions.end() ? nullptr : it->second;
}

// The arguments are taken in rewritten form, then the symbol is remade without arguments to serve
// as lookup key. If the table maps s to fluent f and x was rewritten to y, s(x) becomes f(y).
Node* ExpressionSubstituter::walk_unresolved_symbol(Node* e) const {
  auto& f = env_.expression_factory;
  std::vector<Node*> args = walked_children(e);
  Node* target = renamed_head(f.remake_unresolved_symbol(e));
  if (target == nullptr) return f.remake_unresolved_symbol(e, args);
  switch (kind_of(target)) {
    case ExpressionKind::UNRESOLVED_SYMBOL:
      return f.make_unresolved_symbol(f.get_name_from_unresolved_symbol(target), args);
    case ExpressionKind::FLUENT_REFERENCE:
      return f.make_fluent_reference(f.get_fluent_from_reference(target), args);
    case ExpressionKind::CONSTANT_REFERENCE:
      return f.make_constant_reference(f.get_constant_from_reference(target), args);
    // Instance and parameter references are built without an argument list, so args does not enter
    // the result.
    case ExpressionKind::INSTANCE_REFERENCE:
      return f.make_instance_reference(f.get_instance_from_reference(target));
    case ExpressionKind::PARAMETER_REFERENCE:
      return f.make_parameter_reference(f.get_parameter_from_reference(target));
    default: throw InternalError("");
  }
}

namespace {

// A fluent or constant reference rebuilt with a renamed head: only symbol,
// fluent and constant heads can take arguments.
Node* rebuild_reference(ExpressionFactory& f, Node* target, const std::vector<Node*>& args) {
  switch (kind_of(target)) {
    case ExpressionKind::UNRESOLVED_SYMBOL:
      return f.make_unresolved_symbol(f.get_name_from_unresolved_symbol(target), args);
    case ExpressionKind::FLUENT_REFERENCE:
      return f.make_fluent_reference(f.get_fluent_from_reference(target), args);
    case ExpressionKind::CONSTANT_REFERENCE:
      return f.make_constant_reference(f.get_constant_from_reference(target), args);
    // Instance and parameter targets end here too, even when args is empty; only an unresolved
    // symbol may be renamed to those.
    default: throw InternalError("");
  }
}

}  // namespace

// The lookup key is a fresh reference to the same fluent without arguments, so one table entry
// covers each use of the fluent.
Node* ExpressionSubstituter::walk_fluent_reference(Node* e) const {
  auto& f = env_.expression_factory;
  auto fluent = f.get_fluent_from_reference(e);
  std::vector<Node*> args = walked_children(e);
  Node* target = renamed_head(f.make_fluent_reference(fluent));
  if (target == nullptr) return f.make_fluent_reference(fluent, args);
  return rebuild_reference(f, target, args);
}

// Works like the fluent case; the target may be of another kind, so a constant can turn into a
// fluent reference or a symbol.
Node* ExpressionSubstituter::walk_constant_reference(Node* e) const {
  auto& f = env_.expression_factory;
  auto constant = f.get_constant_from_reference(e);
  std::vector<Node*> args = walked_children(e);
  Node* target = renamed_head(f.make_constant_reference(constant));
  if (target == nullptr) return f.make_constant_reference(constant, args);
  return rebuild_reference(f, target, args);
}

// Suppose x was rewritten to y and the table maps f(y) to z. For input f(x), the rebuilt node f(y)
// is looked up and z is stored; with match_input the key is f(x), which is not in the table, so
// f(y) is stored. The node has been walked by then in both modes, so an error raised while
// rewriting its children surfaces even if the node itself would be replaced.
void ExpressionSubstituter::do_memoize_value(Node* e, Node* value) const {
  auto it = expression_substitutions.find(match_input ? e : value);
  ExpressionIdentity::do_memoize_value(e,
                                       it == expression_substitutions.end() ? value : it->second);
}

}  // namespace ruvex::model
