// The memoising post-order walker over planning expressions.
//
// ExpressionWalker<T> computes one T per node, bottom-up, with the walk
// operation of the node's kind, and keeps every result in its memo: a shared
// subexpression is computed once, a repeated walk costs one lookup, and a walk
// operation reads its children's results from the memo (memoized_value)
// instead of recursing. Every analysis and rewrite of planning expressions
// derives from it and supplies the 45 walk operations, one per kind of the
// list in expression_kinds.hpp: a walker that defines them all declares them
// with RUVEX_WALK_OVERRIDES, one that treats most kinds alike derives from
// UniformWalker and defines only the exceptions.
//
// The traversal is iterative (depth is bounded by memory, not by the call
// stack) and finishes the children of a node from the last to the first, each
// child's whole subtree before the next. Its stack is kept between walks, so a
// walk allocates nothing once the stack has grown; a nested walk works on top
// of its caller's part of the stack. Memo and stack draw their blocks from the
// environment's scratch pool and give them back when the walker dies, so a new
// walker starts on memory an earlier one warmed. The memo is the walker's only
// lasting state; it accumulates over calls until clear_memoization. A walk
// operation may call operator() of its own walker (a nested walk); both share
// the memo. An error raised by a walk operation propagates at once; entries
// stored before it stay.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "planner/foundation/env_object.hpp"
#include "planner/foundation/environment.hpp"
#include "planner/foundation/errors.hpp"
#include "planner/expressions/expression_payload.hpp"
#include "planner/expressions/node.hpp"
#include "planner/expressions/node_map.hpp"
#include "planner/expressions/scratch_pool.hpp"

namespace ruvex::model {

template <typename T>
class ExpressionWalker : public EnvObject {
 public:
  explicit ExpressionWalker(Environment& env)
      : EnvObject(env),
        scratch_(scratch_pool_of(env)),
        memo_(scratch_.get()),
        stack_(scratch_.get()) {}
  ExpressionWalker(const ExpressionWalker&) = delete;
  ExpressionWalker& operator=(const ExpressionWalker&) = delete;
  virtual ~ExpressionWalker() = default;

  // What the walk computes per node.
  using Value = T;

  // Walks the DAG under `root` and returns the root's memo entry (valid until
  // the memo is cleared or the walker destroyed).
  virtual const T& operator()(Node* root) const;

  // Removes every memo entry and releases the values.
  virtual void clear_memoization() { memo_.clear(); }

  // One walk operation per kind of the list in expression_kinds.hpp.
#define RUVEX_WALK_DECLARE(kind, code, walk) virtual T walk(Node* e) const = 0;
  RUVEX_EXPRESSION_KINDS(RUVEX_WALK_DECLARE)
#undef RUVEX_WALK_DECLARE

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

  // The environment's working memory, which memo and stack draw on (held
  // here so that a walker outliving its environment still gives back).
  std::shared_ptr<ScratchPool> scratch_;
  mutable NodeMap<T> memo_;
  // Nodes waiting to be finished; the low bit of an entry marks a node whose
  // children have been pushed (nodes are at least 8-byte aligned).
  mutable ScratchStack stack_;
};

template <typename T>
const T& ExpressionWalker<T>::operator()(Node* root) const {
  if (const T* done = memo_.find(root)) return *done;
  // This walk's part of the stack starts at `base`; an error leaves it empty
  // again. Children are pushed first to last, so the last child is finished
  // first.
  struct Release {
    ScratchStack& stack;
    const std::size_t base;
    ~Release() { stack.shrink_to(base); }
  } release{stack_, stack_.size()};
  stack_.push_back(reinterpret_cast<std::uintptr_t>(root));
  while (stack_.size() > release.base) {
    const std::uintptr_t top = stack_.back();
    Node* n = reinterpret_cast<Node*>(top & ~std::uintptr_t{1});
    if (is_memoized(n)) {
      stack_.pop_back();
    } else if ((top & 1) == 0 && n->num_children > 0) {
      stack_.back() = top | 1;
      // A child repeated right after itself (x + x) is pushed once: its
      // second entry would only be popped as already done.
      const Node* previous = nullptr;
      for (std::uint64_t i = 0; i < n->num_children; ++i) {
        if (n->children[i] == previous) continue;
        previous = n->children[i];
        stack_.push_back(reinterpret_cast<std::uintptr_t>(previous));
      }
    } else {
      // A nested walk leaves the stack as it found it.
      evaluate_and_cache_expression(n);
      stack_.pop_back();
    }
  }
  return memoized_value(root);
}

template <typename T>
const T& ExpressionWalker<T>::memoized_value(Node* e) const {
  if (const T* v = memo_.find(e)) return *v;
  throw InternalError("Unexplored expression queried to 'memoized_value': ")
      << quoted_expression(env_, e);
}

template <typename T>
void ExpressionWalker<T>::evaluate_and_cache_expression(Node* e) const {
  do_memoize_value(e, dispatch(e));
}

template <typename T>
T ExpressionWalker<T>::dispatch(Node* e) const {
  switch (kind_of(e)) {
#define RUVEX_WALK_DISPATCH(kind, code, walk) \
  case ExpressionKind::kind: return walk(e);
    RUVEX_EXPRESSION_KINDS(RUVEX_WALK_DISPATCH)
#undef RUVEX_WALK_DISPATCH
    default:
      throw InternalError(
          "Unknown node type encountered in walking (bug in expression_walker.template)");
  }
}

// Declares, inside a walker class, an override of every walk operation
// (each returning the walker's Value).
#define RUVEX_WALK_OVERRIDE(kind, code, walk) Value walk(Node* e) const override;
#define RUVEX_WALK_OVERRIDES RUVEX_EXPRESSION_KINDS(RUVEX_WALK_OVERRIDE)

// A walker that treats most kinds alike: every walk operation computes
// `Derived::walk_default(e)` unless Derived overrides it. The call is bound
// statically, so the common case costs no second virtual call.
template <typename T, typename Derived>
class UniformWalker : public ExpressionWalker<T> {
 public:
  using ExpressionWalker<T>::ExpressionWalker;

#define RUVEX_WALK_UNIFORM(kind, code, walk) \
  T walk(Node* e) const override { return static_cast<const Derived*>(this)->walk_default(e); }
  RUVEX_EXPRESSION_KINDS(RUVEX_WALK_UNIFORM)
#undef RUVEX_WALK_UNIFORM
};

}  // namespace ruvex::model
