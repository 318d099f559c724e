/*
 * Builds an action's parameter list, answers questions about its timing and content by scanning
 * its expressions, and supplies the hash and equality that let equal actions be found. The queries
 * store no results: each call walks the expressions inherited from the scope again, so an answer
 * follows later additions. An action marked as shared also reports its own destruction to the
 * model factory. Name, path, parameters, expressions, process flag and simulated effects feed both
 * hash and equality, so changing one of them while the action is a key in a hashed container would
 * break lookups.
 */
#include "planner/model/action.hpp"

#include <functional>

#include "planner/foundation/environment.hpp"
#include "planner/expressions/analysis_walkers.hpp"
#include "planner/foundation/errors.hpp"
#include "planner/expressions/expression_payload.hpp"
#include "planner/expressions/hash.hpp"
#include "planner/model/model_factory.hpp"

namespace ruvex::model {

namespace {

inline bool is_kind(const Node* n, ExpressionKind k) { return kind_of(n) == k; }

inline bool is_start_or_end(const Node* n) {
  return is_kind(n, ExpressionKind::START_ANCHOR) || is_kind(n, ExpressionKind::END_ANCHOR);
}

// Whether a timing's points (its first child, and its second when it has
// two) are all start or end; a containment timing never is.
inline bool timing_at_start_or_end(const Node* timing) {
  if (timing->num_children == 0 || !is_start_or_end(timing->children[0])) return false;
  // The count is tested first, so a single-point timing is accepted without reading a second
  // child. Children START_ANCHOR and END_ANCHOR give true; START_ANCHOR and any other kind give
  // false.
  return timing->num_children < 2 || is_start_or_end(timing->children[1]);
}

}  // namespace

ActionImpl::ActionImpl(Environment& env, const std::string& name, std::vector<std::string> path,
                       bool process)
    : EnvObject(env),
      ExpressionScope(env),
      factory_(env.model_factory->get_shared_ptr()),
      name_(name),
      path_(std::move(path)),
      process_(process) {}

ActionImpl::~ActionImpl() {
  if (shared_) {
    // The factory is held weakly, so it may already be gone, and then there is nothing to
    // unregister from. This body runs before the members are destroyed, so name, parameters and
    // expressions are still readable during the call.
    if (auto factory = factory_.lock()) factory->remove_action(this);
  }
}

void ActionImpl::add_parameter(std::shared_ptr<ParameterImpl> parameter) {
  for (const auto& p : parameters_) {
    if (p->name() == parameter->name())
      throw RedefinitionError("Parameter '" + parameter->name() +
                              "' already defined for this action");
  }
  // Reached only when no name matched, so a rejected duplicate leaves the list as it was.
  parameters_.push_back(std::move(parameter));
}

bool ActionImpl::is_temporally_uncertain(bool non_degenerate_only) const {
  for (Node* e : expressions_) {
    Node* in_assign = nullptr;
    if (is_kind(e, ExpressionKind::IN_ASSIGN)) {
      in_assign = e;
    } else if (is_kind(e, ExpressionKind::TEMPORAL_EXPRESSION) && e->num_children == 2 &&
               is_kind(e->children[1], ExpressionKind::IN_ASSIGN)) {
      in_assign = e->children[1];
    }
    if (in_assign == nullptr) continue;
    if (!non_degenerate_only) return true;
    // A point interval has one time point, which is both of its bounds.
    const Node* interval = in_assign->children[1];
    const Node* lower = interval->children[0];
    const Node* upper = interval->num_children > 1 ? interval->children[1] : lower;
    return lower != upper;
  }
  return false;
}

bool ActionImpl::has_intermediate_effects() const {
  for (Node* e : expressions_) {
    if (!is_kind(e, ExpressionKind::TEMPORAL_EXPRESSION)) continue;
    if (!timing_at_start_or_end(e->children[0])) return true;
  }
  return false;
}

ActionImpl::NodeSet ActionImpl::intermediate_expressions() const {
  NodeSet result;
  for (Node* e : expressions_) {
    if (!is_kind(e, ExpressionKind::TEMPORAL_EXPRESSION)) continue;
    const Node* timing = e->children[0];
    bool intermediate;
    // An assignment is judged by its first timing point alone, other expressions by both. With
    // children START_ANCHOR and some inner point, an assignment is left out while a condition is
    // inserted.
    if (is_kind(e->children[1], ExpressionKind::ASSIGN))
      intermediate = timing->num_children == 0 || !is_start_or_end(timing->children[0]);
    else
      intermediate = !timing_at_start_or_end(timing);
    if (intermediate) result.insert(e);
  }
  return result;
}

bool ActionImpl::contains_kind(ExpressionKind kind) const {
  CheckContainsWalker walker(env_, kind);
  for (Node* e : expressions_)
    if (walker(e)) return true;
  return false;
}

bool ActionImpl::has_continuous_change() const {
  return contains_kind(ExpressionKind::TIME_ANCHOR);
}

bool ActionImpl::has_forall() const { return contains_kind(ExpressionKind::FORALL); }

std::uint64_t ActionHash::operator()(const ActionImpl* a) const {
  std::uint64_t h = signature_hash(a->name(), a->path(), a->parameters());
  for (Node* n : a->get_expressions()) h = hash_combine(h, NodePtrHash()(n));
  h = hash_combine(h, a->is_process() ? 1 : 0);
  // Only the number of simulated effects is hashed: two otherwise equal actions with one different
  // effect each get the same hash, and equality tells them apart.
  return hash_combine(h, a->simulated_effects().size());
}

bool ActionEquality::operator()(const ActionImpl* a, const ActionImpl* b) const {
  if (a->name() != b->name() || a->path() != b->path()) return false;
  if (a->parameters() != b->parameters()) return false;  // same objects, in order
  if (a->get_expressions().size() != b->get_expressions().size()) return false;
  auto x = a->get_expressions().begin();
  // Only y is checked against its end; the size comparison above keeps x in range. Nodes are
  // compared by pointer, position by position.
  for (auto y = b->get_expressions().begin(); y != b->get_expressions().end(); ++x, ++y)
    if (*x != *y) return false;
  return a->is_process() == b->is_process() &&
         a->simulated_effects() == b->simulated_effects();  // same effect objects, in order
}

}  // namespace ruvex::model
