// The user-type-fluents compiler.
//
// A fluent whose value is an object of a user type becomes a Boolean fluent
// with one more parameter, "ut", of that type: it is true for exactly the
// object that is the fluent's value. An equality between such a fluent and
// an instance becomes the conjunction of one Boolean test per instance of the
// instance's type, an assignment of an instance one Boolean assignment per
// such instance. The compiler needs ground actions. Plans map back step by
// step, including the state a planner attaches to a step: f(b) = true becomes
// f = b and f(a) = false is dropped.
#pragma once

#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "planner/expressions/expression_identity.hpp"
#include "planner/transformations/basic_transformer.hpp"
#include "planner/transformations/plan_mapping.hpp"

namespace ruvex::model {

class FluentImpl;

// Rewrites equalities with and assignments of instances over the compiled
// fluents; every fluent reference must have constant arguments. A compiled
// fluent used in any other way is left without its "ut" argument, which the
// compiler refuses.
class UserTypeFluentsSubstituter : public ExpressionIdentity {
 public:
  using Renaming = std::unordered_map<std::shared_ptr<FluentImpl>, std::shared_ptr<FluentImpl>>;

  UserTypeFluentsSubstituter(Environment& env, Renaming renaming,
                             std::vector<std::shared_ptr<InstanceImpl>> instances);
  ~UserTypeFluentsSubstituter() override;

  Node* walk_equals(Node* e) const override;
  Node* walk_assign(Node* e) const override;
  Node* walk_fluent_reference(Node* e) const override;

 private:
  // The conjunction over the instances of v's own type of g(args, p) related
  // to true for p = v and to false otherwise, by `relate` (equality or
  // assignment).
  Node* expand(Node* reference, Node* instance, bool assignment) const;

  Renaming renaming_;
  std::unordered_set<const FluentImpl*> compiled_;
  std::vector<std::shared_ptr<InstanceImpl>> instances_;
};

class UserTypeFluentsCompiler : public BasicTransformer {
 public:
  explicit UserTypeFluentsCompiler(std::shared_ptr<ProblemInstanceImpl> problem);
  ~UserTypeFluentsCompiler() override;

  RUVEX_TRANSFORMER_OVERRIDES

 private:
  ActionMap back_;
  // New Boolean fluent -> the input fluent it replaces.
  std::unordered_map<std::shared_ptr<FluentImpl>, std::shared_ptr<FluentImpl>> fluent_table_;
};

}  // namespace ruvex::model
