// The rewriting walker with which name resolution binds the names of one
// scope: an expression substituter whose head renaming table is the scope's
// substitution map (bare name to fluent, constant, instance or parameter
// reference), plus member access (obj.m looks m up among the members of obj's
// user type) and universal quantification (the quantified variables are bound
// inside the body after the scope's own names, their types written by name
// looked up in the caller's user-type table, which is kept by reference).
//
// The substitution map is read in place, not copied: name resolution builds
// one substituter per scope and uses it only while that scope's bindings
// stand, so a copy would hold the same entries and cost a pass over every
// visible name for each action.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "planner/expressions/expression_substituter.hpp"

namespace ruvex {

namespace model {
class TypeBase;
}

class NameResolverExpressionSubstituter : public model::ExpressionSubstituter {
 public:
  using TypeTable = std::unordered_map<std::string, std::shared_ptr<model::TypeBase>>;

  // Both tables are kept by reference and must outlive the substituter
  // unchanged.
  NameResolverExpressionSubstituter(Environment& env, const Substitution& substitution,
                                    const TypeTable& user_types);
  ~NameResolverExpressionSubstituter() override;

  Node* walk_unresolved_symbol(Node* e) const override;
  Node* walk_dot(Node* e) const override;
  Node* walk_forall(Node* e) const override;

 private:
  const Substitution& names_;
  const TypeTable& user_types_;
};

}  // namespace ruvex
