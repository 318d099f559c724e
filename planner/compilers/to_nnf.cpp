#include "planner/compilers/to_nnf.hpp"

#include <unordered_map>
#include <vector>

#include "planner/capi/environment.hpp"
#include "planner/model/fluent.hpp"

namespace ruvex::model {

namespace {

class Converter {
 public:
  explicit Converter(ExpressionFactory& f) : f_(f) {}

  Node* convert(Node* e, bool p) {
    auto& memo = p ? positive_ : negative_;
    if (auto it = memo.find(e); it != memo.end()) return it->second;
    Node* result = compute(e, p);
    memo.emplace(e, result);
    return result;
  }

 private:
  // Equalities over a Boolean first operand are equivalences.
  bool boolean_first_operand(Node* e) const {
    Node* a = e->children[0];
    if (f_.is_fluent_reference(a)) return f_.get_fluent_from_reference(a)->type()->is_boolean();
    if (f_.is_constant_reference(a)) return f_.get_constant_from_reference(a)->type()->is_boolean();
    return f_.is_boolean_constant(a);
  }

  Node* equivalence(Node* a, Node* b, bool p) {
    if (p) {
      return f_.make_or(f_.make_and(convert(a, true), convert(b, true)),
                        f_.make_and(convert(a, false), convert(b, false)));
    }
    return f_.make_or(f_.make_and(convert(a, true), convert(b, false)),
                      f_.make_and(convert(a, false), convert(b, true)));
  }

  Node* compute(Node* e, bool p) {
    if (f_.is_not(e)) return convert(e->children[0], !p);
    if (f_.is_and(e) || f_.is_or(e)) {
      std::vector<Node*> operands;
      operands.reserve(e->num_children);
      for (Node* c : *e) operands.push_back(convert(c, p));
      return f_.is_and(e) == p ? f_.make_and(operands) : f_.make_or(operands);
    }
    if (f_.is_imply(e)) {
      if (p) return f_.make_or(convert(e->children[0], false), convert(e->children[1], true));
      return f_.make_and(convert(e->children[0], true), convert(e->children[1], false));
    }
    if (f_.is_iff(e) || (f_.is_equals(e) && boolean_first_operand(e))) {
      return equivalence(e->children[0], e->children[1], p);
    }
    return p ? e : f_.make_not(e);
  }

  ExpressionFactory& f_;
  std::unordered_map<Node*, Node*> positive_;
  std::unordered_map<Node*, Node*> negative_;
};

}  // namespace

ToNNF::~ToNNF() = default;

Node* ToNNF::recursive_conversion(Node* e, bool polarity) const {
  Converter converter(env_.expression_factory);
  return converter.convert(e, polarity);
}

}  // namespace ruvex::model
