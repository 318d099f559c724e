#include "planner/compilers/to_nnf.hpp"

#include <unordered_map>
#include <vector>

#include "planner/foundation/environment.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/fluent.hpp"

namespace ruvex::model {

namespace {

// The conversion runs on an explicit stack of (node, polarity) tasks, so the
// depth of an expression is bounded by memory, not by the call stack. A task
// is met twice: first it pushes the conversions its result needs (first
// operand on top, so operands are converted in their order), then, with all
// of them in the memo, it builds its result.
class Converter {
 public:
  explicit Converter(ExpressionFactory& f) : f_(f) {}

  // Whether e under positive polarity is its own negation normal form
  // without a walk: a literal (an atom or a negated atom), or a conjunction
  // or disjunction of literals, the usual shape of an action's condition.
  // Every operand converts to itself and the factory's unique nodes rebuild
  // e from them, so the walk would return e.
  bool already_normal(Node* e) const {
    if (f_.is_and(e) || f_.is_or(e)) {
      for (Node* c : *e)
        if (!literal(c)) return false;
      return true;
    }
    return literal(e);
  }

  Node* convert(Node* root, bool p) {
    if (Node* done = memoized(root, p)) return done;
    tasks_.push_back({root, p, false});
    while (!tasks_.empty()) {
      Task task = tasks_.back();
      if (memoized(task.e, task.p) != nullptr) {
        tasks_.pop_back();
        continue;
      }
      if (!task.expanded) {
        tasks_.back().expanded = true;
        push_needs(task.e, task.p);
        continue;
      }
      tasks_.pop_back();
      (task.p ? positive_ : negative_).emplace(task.e, build(task.e, task.p));
    }
    return memoized(root, p);
  }

 private:
  struct Task {
    Node* e;
    bool p;
    bool expanded;
  };

  Node* memoized(Node* e, bool p) const {
    const auto& memo = p ? positive_ : negative_;
    auto it = memo.find(e);
    return it == memo.end() ? nullptr : it->second;
  }
  // The memo entry of a conversion that build() needs (pushed before).
  Node* done(Node* e, bool p) const { return memoized(e, p); }

  // Equalities over a Boolean first operand are equivalences.
  bool boolean_first_operand(Node* e) const {
    Node* a = e->children[0];
    if (f_.is_fluent_reference(a)) return f_.get_fluent_from_reference(a)->type()->is_boolean();
    if (f_.is_constant_reference(a)) return f_.get_constant_from_reference(a)->type()->is_boolean();
    return f_.is_boolean_constant(a);
  }
  bool is_equivalence(Node* e) const {
    return f_.is_iff(e) || (f_.is_equals(e) && boolean_first_operand(e));
  }
  // Not entered by the conversion: returned as is under positive polarity.
  bool atom(Node* e) const {
    return !f_.is_not(e) && !f_.is_and(e) && !f_.is_or(e) && !f_.is_imply(e) && !is_equivalence(e);
  }
  bool literal(Node* e) const { return atom(e) || (f_.is_not(e) && atom(e->children[0])); }

  // Pushes the conversions that e's result under p is built from, the last
  // first, so that they are done in order.
  void push_needs(Node* e, bool p) {
    auto need = [&](Node* c, bool q) {
      if (memoized(c, q) == nullptr) tasks_.push_back({c, q, false});
    };
    if (f_.is_not(e)) {
      need(e->children[0], !p);
    } else if (f_.is_and(e) || f_.is_or(e)) {
      for (std::size_t i = e->num_children; i-- > 0;) need(e->children[i], p);
    } else if (f_.is_imply(e)) {
      need(e->children[1], p);
      need(e->children[0], !p);
    } else if (is_equivalence(e)) {
      need(e->children[1], false);
      need(e->children[0], false);
      need(e->children[1], true);
      need(e->children[0], true);
    }
  }

  Node* build(Node* e, bool p) {
    if (f_.is_not(e)) return done(e->children[0], !p);
    if (f_.is_and(e) || f_.is_or(e)) {
      std::vector<Node*> operands;
      operands.reserve(e->num_children);
      for (Node* c : *e) operands.push_back(done(c, p));
      return f_.is_and(e) == p ? f_.make_and(operands) : f_.make_or(operands);
    }
    if (f_.is_imply(e)) {
      Node* a = done(e->children[0], !p);
      Node* b = done(e->children[1], p);
      return p ? f_.make_or(a, b) : f_.make_and(a, b);
    }
    if (is_equivalence(e)) {
      Node* a = e->children[0];
      Node* b = e->children[1];
      Node* first = f_.make_and(done(a, true), done(b, p));
      Node* second = f_.make_and(done(a, false), done(b, !p));
      return f_.make_or(first, second);
    }
    return p ? e : f_.make_not(e);
  }

  ExpressionFactory& f_;
  std::vector<Task> tasks_;
  std::unordered_map<Node*, Node*> positive_;
  std::unordered_map<Node*, Node*> negative_;
};

}  // namespace

ToNNF::~ToNNF() = default;

Node* ToNNF::recursive_conversion(Node* e, bool polarity) const {
  Converter converter(env_.expression_factory);
  if (polarity && converter.already_normal(e)) return e;
  return converter.convert(e, polarity);
}

}  // namespace ruvex::model
