// The memoising post-order walker over planning expressions.
//
// ExpressionWalker<T> computes one T per node, bottom-up, with the walk
// operation of the node's kind, and keeps every result in its memo: a shared
// subexpression is computed once, a repeated walk costs one lookup, and a walk
// operation reads its children's results from the memo (memoized_value)
// instead of recursing. Every analysis and rewrite of planning expressions
// derives from it and supplies the 45 walk operations.
//
// The traversal is iterative (depth is bounded by memory, not by the call
// stack) and finishes the children of a node from the last to the first, each
// child's whole subtree before the next. The memo is the walker's only state;
// it accumulates over calls until clear_memoization. A walk operation may call
// operator() of its own walker (a nested walk); both share the memo. An error
// raised by a walk operation propagates at once; entries stored before it stay.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "planner/capi/env_object.hpp"
#include "planner/expressions/errors.hpp"
#include "planner/expressions/expression_payload.hpp"
#include "planner/expressions/expression_printer.hpp"
#include "planner/expressions/node.hpp"
#include "planner/expressions/node_map.hpp"

namespace ruvex::model {

template <typename T>
class ExpressionWalker : public EnvObject {
 public:
  explicit ExpressionWalker(Environment& env) : EnvObject(env) {}
  ExpressionWalker(const ExpressionWalker&) = delete;
  ExpressionWalker& operator=(const ExpressionWalker&) = delete;
  virtual ~ExpressionWalker() = default;

  // Walks the DAG under `root` and returns the root's memo entry (valid until
  // the memo is cleared or the walker destroyed).
  virtual const T& operator()(Node* root) const;

  // Removes every memo entry and releases the values.
  virtual void clear_memoization() { memo_.clear(); }

  virtual T walk_and(Node* e) const = 0;
  virtual T walk_or(Node* e) const = 0;
  virtual T walk_not(Node* e) const = 0;
  virtual T walk_imply(Node* e) const = 0;
  virtual T walk_iff(Node* e) const = 0;
  virtual T walk_equals(Node* e) const = 0;
  virtual T walk_lt(Node* e) const = 0;
  virtual T walk_le(Node* e) const = 0;
  virtual T walk_gt(Node* e) const = 0;
  virtual T walk_ge(Node* e) const = 0;
  virtual T walk_times(Node* e) const = 0;
  virtual T walk_plus(Node* e) const = 0;
  virtual T walk_div(Node* e) const = 0;
  virtual T walk_minus(Node* e) const = 0;
  virtual T walk_sqrt(Node* e) const = 0;
  virtual T walk_in(Node* e) const = 0;
  virtual T walk_subset(Node* e) const = 0;
  virtual T walk_union(Node* e) const = 0;
  virtual T walk_intersection(Node* e) const = 0;
  virtual T walk_difference(Node* e) const = 0;
  virtual T walk_assign(Node* e) const = 0;
  virtual T walk_increase(Node* e) const = 0;
  virtual T walk_decrease(Node* e) const = 0;
  virtual T walk_in_assign(Node* e) const = 0;
  virtual T walk_interval(Node* e) const = 0;
  virtual T walk_temporal_expression(Node* e) const = 0;
  virtual T walk_start(Node* e) const = 0;
  virtual T walk_end(Node* e) const = 0;
  virtual T walk_duration(Node* e) const = 0;
  virtual T walk_time(Node* e) const = 0;
  virtual T walk_true(Node* e) const = 0;
  virtual T walk_false(Node* e) const = 0;
  virtual T walk_rational_constant(Node* e) const = 0;
  virtual T walk_set_constant(Node* e) const = 0;
  virtual T walk_integer_constant(Node* e) const = 0;
  virtual T walk_dot(Node* e) const = 0;
  virtual T walk_forall(Node* e) const = 0;
  virtual T walk_unresolved_symbol(Node* e) const = 0;
  virtual T walk_fluent_reference(Node* e) const = 0;
  virtual T walk_constant_reference(Node* e) const = 0;
  virtual T walk_parameter_reference(Node* e) const = 0;
  virtual T walk_instance_reference(Node* e) const = 0;
  virtual T walk_label_reference(Node* e) const = 0;
  virtual T walk_contains(Node* e) const = 0;
  virtual T walk_action_status_is(Node* e) const = 0;

  // The memo entry of a walked node; InternalError for a node never walked.
  virtual const T& memoized_value(Node* e) const;

  // Dispatches the node to its walk operation and memoises the result.
  virtual void evaluate_and_cache_expression(Node* e) const;

  // Stores the value unless the node already has an entry. Subclasses may
  // store something else; what is stored is what parents and callers see.
  virtual void do_memoize_value(Node* e, T value) const { memo_.try_emplace(e, std::move(value)); }

  virtual bool is_memoized(Node* e) const { return memo_.contains(e); }

 private:
  T dispatch(Node* e) const;

  mutable NodeMap<T> memo_;
};

template <typename T>
const T& ExpressionWalker<T>::operator()(Node* root) const {
  if (const T* done = memo_.find(root)) return *done;
  // One stack of nodes; the low bit of an entry marks a node whose children
  // have been pushed (nodes are at least 8-byte aligned). Children are pushed
  // first to last, so the last child is finished first.
  std::vector<std::uintptr_t> stack;
  stack.reserve(64);
  stack.push_back(reinterpret_cast<std::uintptr_t>(root));
  while (!stack.empty()) {
    const std::uintptr_t top = stack.back();
    Node* n = reinterpret_cast<Node*>(top & ~std::uintptr_t{1});
    if (is_memoized(n)) {
      stack.pop_back();
    } else if ((top & 1) == 0 && n->num_children > 0) {
      stack.back() = top | 1;
      for (std::uint64_t i = 0; i < n->num_children; ++i) {
        stack.push_back(reinterpret_cast<std::uintptr_t>(n->children[i]));
      }
    } else {
      evaluate_and_cache_expression(n);
      stack.pop_back();
    }
  }
  return memoized_value(root);
}

template <typename T>
const T& ExpressionWalker<T>::memoized_value(Node* e) const {
  if (const T* v = memo_.find(e)) return *v;
  throw InternalError("Unexplored expression queried to 'memoized_value': ") << print_expression(e);
}

template <typename T>
void ExpressionWalker<T>::evaluate_and_cache_expression(Node* e) const {
  do_memoize_value(e, dispatch(e));
}

template <typename T>
T ExpressionWalker<T>::dispatch(Node* e) const {
  switch (static_cast<std::uint32_t>(kind_of(e))) {
    case 0: return walk_and(e);
    case 1: return walk_or(e);
    case 2: return walk_not(e);
    case 3: return walk_imply(e);
    case 4: return walk_equals(e);
    case 5: return walk_iff(e);
    case 6: return walk_lt(e);
    case 7: return walk_le(e);
    case 8: return walk_gt(e);
    case 9: return walk_ge(e);
    case 10: return walk_times(e);
    case 11: return walk_plus(e);
    case 12: return walk_div(e);
    case 13: return walk_minus(e);
    case 14: return walk_sqrt(e);
    case 15: return walk_assign(e);
    case 16: return walk_increase(e);
    case 17: return walk_decrease(e);
    case 18: return walk_in_assign(e);
    case 19: return walk_interval(e);
    case 20: return walk_temporal_expression(e);
    case 21: return walk_start(e);
    case 22: return walk_end(e);
    case 23: return walk_duration(e);
    case 24: return walk_time(e);
    case 25: return walk_dot(e);
    case 26: return walk_true(e);
    case 27: return walk_false(e);
    case 28: return walk_rational_constant(e);
    case 29: return walk_integer_constant(e);
    case 30: return walk_unresolved_symbol(e);
    case 31: return walk_fluent_reference(e);
    case 32: return walk_constant_reference(e);
    case 33: return walk_parameter_reference(e);
    case 34: return walk_instance_reference(e);
    case 35: return walk_label_reference(e);
    case 36: return walk_action_status_is(e);
    case 37: return walk_contains(e);
    case 38: return walk_in(e);
    case 39: return walk_subset(e);
    case 40: return walk_union(e);
    case 41: return walk_intersection(e);
    case 42: return walk_difference(e);
    case 43: return walk_set_constant(e);
    case 44: return walk_forall(e);
    default:
      throw InternalError(
          "Unknown node type encountered in walking (bug in expression_walker.template)");
  }
}

}  // namespace ruvex::model
