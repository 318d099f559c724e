// The expression substituter: rewrites expressions by two node-to-node tables.
//
// `symbol_substitutions` renames heads: its keys are bare heads (an
// unresolved symbol, fluent reference or constant reference without
// arguments) and each occurrence of that head, whatever its arguments, is
// rebuilt with the target's head and the rewritten arguments.
// `expression_substitutions` replaces whole expressions: after a node is
// rebuilt, the table's value for it (looked up with the rebuilt node, or with
// the input node when `match_input` is set) is memoised in its place.
// Replacement values are final: they are neither walked nor looked up again.
// The memo persists across calls, so one substituter serves a whole batch of
// expressions that share the same tables.
#pragma once

#include <unordered_map>

#include "planner/expressions/expression_identity.hpp"

namespace ruvex::model {

class ExpressionSubstituter : public ExpressionIdentity {
 public:
  using Substitution = std::unordered_map<Node*, Node*>;

  ExpressionSubstituter(Environment& env, const Substitution& expression_substitutions,
                        const Substitution& symbol_substitutions, bool match_input);
  ~ExpressionSubstituter() override;

  Node* walk_unresolved_symbol(Node* e) const override;
  Node* walk_fluent_reference(Node* e) const override;
  Node* walk_constant_reference(Node* e) const override;
  void do_memoize_value(Node* e, Node* value) const override;

 protected:
  Substitution expression_substitutions;
  Substitution symbol_substitutions;
  bool match_input;

 private:
  // The head renaming target of a bare head, or null.
  Node* renamed_head(Node* bare) const;
};

}  // namespace ruvex::model
