#include "planner/compilers/to_nnf.hpp"

#include <unordered_map>
#include <vector>

#include "planner/capi/environment.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/fluent.hpp"
#include "planner/model/types.hpp"

namespace ruvex::model {

namespace {

// One conversion: the factory and the memo of (node, polarity) results.
class Conversion {
 public:
  explicit Conversion(ExpressionFactory& ef) : ef_(ef) {}

  Node* convert(Node* e, bool p) {
    auto& memo = memo_[p ? 1 : 0];
    if (auto it = memo.find(e); it != memo.end()) return it->second;
    Node* result = compute(e, p);
    memo.emplace(e, result);
    return result;
  }

 private:
  // Only the first operand decides whether an equality is an equivalence.
  bool boolean_first_operand(const Node* e) const {
    const Node* a = e->children[0];
    if (ef_.is_boolean_constant(a)) return true;
    if (ef_.is_fluent_reference(a)) return ef_.get_fluent_from_reference(a)->type()->is_boolean();
    if (ef_.is_constant_reference(a)) return ef_.get_constant_from_reference(a)->type()->is_boolean();
    return false;
  }

  Node* list(Node* e, bool p, bool conjunction) {
    std::vector<Node*> ops;
    ops.reserve(e->num_children);
    for (Node* c : *e) ops.push_back(convert(c, p));
    return conjunction ? ef_.make_and(ops) : ef_.make_or(ops);
  }

  Node* equivalence(Node* a, Node* b, bool p) {
    Node* first = ef_.make_and(convert(a, true), convert(b, p));
    Node* second = ef_.make_and(convert(a, false), convert(b, !p));
    return ef_.make_or(first, second);
  }

  Node* compute(Node* e, bool p) {
    if (ef_.is_not(e)) return convert(e->children[0], !p);
    if (ef_.is_and(e)) return list(e, p, p);
    if (ef_.is_or(e)) return list(e, p, !p);
    if (ef_.is_imply(e)) {
      Node* a = e->children[0];
      Node* b = e->children[1];
      return p ? ef_.make_or(convert(a, false), convert(b, true))
               : ef_.make_and(convert(a, true), convert(b, false));
    }
    if (ef_.is_iff(e) || (ef_.is_equals(e) && boolean_first_operand(e)))
      return equivalence(e->children[0], e->children[1], p);
    return p ? e : ef_.make_not(e);
  }

  ExpressionFactory& ef_;
  std::unordered_map<Node*, Node*> memo_[2];
};

}  // namespace

Node* ToNNF::recursive_conversion(Node* e, bool polarity) const {
  Conversion conversion(env_.expression_factory);
  return conversion.convert(e, polarity);
}

}  // namespace ruvex::model
