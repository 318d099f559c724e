#include "planner/classical/to_dnf.hpp"

#include <iterator>
#include <utility>

#include "planner/foundation/environment.hpp"
#include "planner/expressions/expression_factory.hpp"

namespace ruvex::model {

namespace {

[[noreturn]] void unsupported_in_dnf() { throw InternalError("Not supported!"); }

}  // namespace

ToDNF::~ToDNF() = default;

const DnfList& ToDNF::operator()(Node* root) const {
  if (is_memoized(root)) return memoized_value(root);
  // Count the operand places of every node the walk will convert.
  auto& f = env_.expression_factory;
  const std::uint64_t walk = ++walk_;
  std::vector<Node*> todo{root};
  while (!todo.empty()) {
    Node* n = todo.back();
    todo.pop_back();
    const bool disjunction = f.is_or(n);
    for (Node* c : *n) {
      if (is_memoized(c)) continue;
      Places& p = *places_.try_emplace(c).first;
      const bool first = p.walk != walk;
      if (first) p = Places{walk, 0, 0, true};
      ++p.places;
      ++p.left;
      p.in_disjunctions = p.in_disjunctions && disjunction;
      if (first) todo.push_back(c);
    }
  }
  return UniformWalker::operator()(root);
}

const DnfList& ToDNF::memoized_value(Node* e) const {
  if (const auto* entry = lists_.find(e); entry != nullptr && entry->has_value()) return **entry;
  return UniformWalker::memoized_value(e);  // refused as never walked
}

bool ToDNF::is_memoized(Node* e) const {
  const auto* entry = lists_.find(e);
  return entry != nullptr && entry->has_value();
}

void ToDNF::do_memoize_value(Node* e, DnfList value) const {
  if (gathered(e)) return;
  auto [entry, fresh] = lists_.try_emplace(e, std::move(value));
  if (!fresh && !entry->has_value()) *entry = std::move(value);
}

void ToDNF::clear_memoization() {
  lists_.clear();
  places_.clear();
}

bool ToDNF::gathered(Node* e) const {
  const Places* p = places_.find(e);
  return p != nullptr && p->walk == walk_ && p->places == 1 && p->in_disjunctions &&
         env_.expression_factory.is_or(e);
}

DnfList ToDNF::operand(Node* c) const {
  Places* p = places_.find(c);
  if (p == nullptr || p->walk != walk_ || --p->left != 0) return memoized_value(c);
  std::optional<DnfList>& entry = *lists_.find(c);
  DnfList list = std::move(*entry);
  entry.reset();
  return list;
}

DnfList ToDNF::walk_and(Node* e) const {
  // A conjunction without operands is true: one conjunction holding the
  // constant, so that no conjunction is ever empty.
  if (e->num_children == 0) return literal(env_.expression_factory.make_boolean_constant(true));
  DnfList result = operand(e->children[0]);
  for (std::uint64_t i = 1; i < e->num_children; ++i) {
    const DnfList& next = memoized_value(e->children[i]);
    // One conjunction joins every conjunction in place: a long conjunction
    // of literals (a relaxed goal of thousands) stays linear.
    if (next.size() == 1) {
      for (NodeSet& p : result) p.insert(next[0].begin(), next[0].end());
      continue;
    }
    DnfList previous;
    previous.swap(result);
    result.reserve(previous.size() * next.size());
    for (const NodeSet& p : previous) {
      for (const NodeSet& q : next) {
        NodeSet joined = p;
        joined.insert(q.begin(), q.end());
        result.push_back(std::move(joined));
      }
    }
  }
  return result;
}

DnfList ToDNF::walk_or(Node* e) const {
  if (gathered(e)) return {};
  // The operands left to right, descending into the disjunctions gathered
  // here: the concatenation the nested disjunctions would make.
  DnfList result;
  std::vector<std::pair<Node*, std::uint64_t>> open{{e, 0}};
  while (!open.empty()) {
    auto& [n, next] = open.back();
    if (next == n->num_children) {
      open.pop_back();
      continue;
    }
    Node* c = n->children[next++];
    if (gathered(c)) {
      open.emplace_back(c, 0);
      continue;
    }
    DnfList l = operand(c);
    if (result.empty())
      result = std::move(l);
    else
      result.insert(result.end(), std::make_move_iterator(l.begin()),
                    std::make_move_iterator(l.end()));
  }
  return result;
}

DnfList ToDNF::walk_equals(Node* e) const { return literal(equality_literal(e)); }

Node* ToDNF::equality_literal(Node* e) const {
  auto& f = env_.expression_factory;
  Node* lhs = e->children[0];
  Node* rhs = e->children[1];
  if (f.is_fluent_reference(rhs) && f.is_instance_reference(lhs)) return f.make_equals(rhs, lhs);
  return e;
}

namespace {

// A value leaf (a constant, an instance or a constant's or parameter's
// reference), or a fluent reference over such leaves: the walk gives each of
// its nodes its own literal and refuses none.
bool value_leaf(const ExpressionFactory& f, Node* e) {
  return e->num_children == 0 &&
         (f.is_constant(e) || f.is_instance_reference(e) || f.is_constant_reference(e) ||
          f.is_parameter_reference(e));
}
bool shallow_operand(const ExpressionFactory& f, Node* e) {
  if (value_leaf(f, e)) return true;
  if (!f.is_fluent_reference(e)) return false;
  for (Node* c : *e)
    if (!value_leaf(f, c)) return false;
  return true;
}

}  // namespace

Node* ToDNF::shallow_literal(Node* e) const {
  auto& f = env_.expression_factory;
  if (f.is_fluent_reference(e)) return shallow_operand(f, e) ? e : nullptr;
  if (f.is_not(e)) return shallow_operand(f, e->children[0]) ? e : nullptr;
  if (f.is_equals(e)) {
    if (!shallow_operand(f, e->children[0]) || !shallow_operand(f, e->children[1])) return nullptr;
    return equality_literal(e);
  }
  return nullptr;
}

DnfList ToDNF::convert(Node* e) const {
  if (Node* l = shallow_literal(e)) return literal(l);
  if (!env_.expression_factory.is_and(e) || e->num_children == 0) return (*this)(e);
  std::vector<Node*> literals;
  literals.reserve(e->num_children);
  for (Node* c : *e) {
    Node* l = shallow_literal(c);
    if (l == nullptr) return (*this)(e);
    literals.push_back(l);
  }
  // As walk_and builds it: the first operand's conjunction, joined by the
  // others one at a time (the set's layout, and so its order, is the walk's).
  DnfList result = literal(literals[0]);
  for (std::size_t i = 1; i < literals.size(); ++i) result[0].insert(literals[i]);
  return result;
}

DnfList ToDNF::walk_imply(Node*) const { unsupported_in_dnf(); }
DnfList ToDNF::walk_iff(Node*) const { unsupported_in_dnf(); }
DnfList ToDNF::walk_assign(Node*) const { unsupported_in_dnf(); }
DnfList ToDNF::walk_increase(Node*) const { unsupported_in_dnf(); }
DnfList ToDNF::walk_decrease(Node*) const { unsupported_in_dnf(); }
DnfList ToDNF::walk_in_assign(Node*) const { unsupported_in_dnf(); }
DnfList ToDNF::walk_interval(Node*) const { unsupported_in_dnf(); }
DnfList ToDNF::walk_temporal_expression(Node*) const { unsupported_in_dnf(); }
DnfList ToDNF::walk_forall(Node*) const { unsupported_in_dnf(); }
DnfList ToDNF::walk_contains(Node*) const { unsupported_in_dnf(); }

}  // namespace ruvex::model
