// Rewriting of expressions over finite sets into Boolean expressions.
//
// A set-valued subexpression is represented element by element: one Boolean
// expression per value that may belong to the set, holding exactly when the
// value belongs (a value without an entry does not belong). Set constants,
// references to set-typed fluents and constants (through their Boolean
// replacements, whose first parameter is the element), union, intersection and
// difference build such element tables; subset, equality, membership and
// assignment turn them back into ordinary conditions and effects. Everything
// else is rebuilt from its rewritten operands.
//
// The rewriter is a memoising walker: one instance serves a whole compilation,
// so a node shared by many actions, goals or metrics is rewritten once. Its
// simplifier (also memoised) folds the Boolean expressions the set operators
// build. Element tables iterate in the order their entries were made.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "planner/expressions/expression_walker.hpp"
#include "planner/semantics/simplifier.hpp"

namespace ruvex::model {

class ConstantImpl;
class FluentImpl;
class InstanceImpl;

// Element node -> membership condition, in insertion order.
class ElementTable {
 public:
  Node* find(Node* element) const {
    auto it = index_.find(element);
    return it == index_.end() ? nullptr : entries_[it->second].second;
  }
  void set(Node* element, Node* condition) {
    auto [it, fresh] = index_.emplace(element, entries_.size());
    if (fresh)
      entries_.emplace_back(element, condition);
    else
      entries_[it->second].second = condition;
  }
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  std::vector<std::pair<Node*, Node*>> entries_;
  std::unordered_map<Node*, std::size_t> index_;
};

// The value of one rewritten node: a plain expression, or (expression null)
// a set given by its element table.
struct ExpressionForSet {
  Node* expression = nullptr;
  ElementTable elements;
};

class ExpressionSetCompiler : public ExpressionWalker<ExpressionForSet> {
 public:
  using FluentTable = std::unordered_map<std::shared_ptr<FluentImpl>, std::shared_ptr<FluentImpl>>;
  using ConstantTable =
      std::unordered_map<std::shared_ptr<ConstantImpl>, std::shared_ptr<ConstantImpl>>;
  using InstanceTable = std::map<std::string, std::shared_ptr<InstanceImpl>>;

  // The tables must be complete before the first rewriting and outlive the
  // rewriter.
  ExpressionSetCompiler(Environment& env, const FluentTable& set_fluents,
                        const ConstantTable& set_constants, const InstanceTable& problem_instances);
  ~ExpressionSetCompiler() override;

  RUVEX_WALK_OVERRIDES

 private:
  Node* operand(Node* e, std::size_t i) const { return memoized_value(e->children[i]).expression; }
  const ExpressionForSet& value(Node* e, std::size_t i) const {
    return memoized_value(e->children[i]);
  }
  ExpressionForSet plain(Node* e) const;
  // The element table of a reference to a set replacement G with arguments.
  template <typename Object, typename Make>
  ExpressionForSet element_references(const std::shared_ptr<Object>& replacement,
                                      const std::vector<Node*>& args, Make make) const;
  Node* simplify(Node* e) const { return simplifier_(e); }

  ExpressionSimplifier simplifier_;
  const FluentTable& set_fluents_;
  const ConstantTable& set_constants_;
  const InstanceTable& problem_instances_;
};

}  // namespace ruvex::model
