#pragma once
// The planning problem.
//
// A problem is the top-level type scope (actions, user types, fluents,
// constants, set types) and expression scope (initial values, goals,
// constraints), and in addition holds the instances, the labels with their
// orderings and the plan-quality metrics (action costs live in the cost
// metric). Problems are assembled and interned by the model factory and are
// read-only afterwards; the only state that changes is the per-type instance
// cache, filled once per type on first request.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "planner/expressions/expression_kinds.hpp"
#include "planner/model/metric.hpp"
#include "planner/model/problem_parts.hpp"
#include "planner/model/type_scope.hpp"
#include "planner/model/user_type.hpp"

namespace ruvex::model {

struct NodePairHash {
  std::uint64_t operator()(const std::pair<Node*, Node*>& p) const;
};

class ProblemInstanceImpl : public TypeScope,
                            public ExpressionScope,
                            public std::enable_shared_from_this<ProblemInstanceImpl> {
 public:
  using InstanceMap = InstanceTable;
  using LabelMap = std::map<std::string, Node*>;
  using OrderingSet = std::unordered_set<std::pair<Node*, Node*>, NodePairHash>;
  using MetricList = std::vector<std::shared_ptr<PlanQualityMetric>>;
  // Each ground fluent once, by fluent name and then argument tuple (the
  // first argument varying fastest), so walks over it follow the input.
  using GroundFluentList = std::vector<Node*>;

  explicit ProblemInstanceImpl(Environment& env);
  ~ProblemInstanceImpl() override;

  void add_instance(std::shared_ptr<InstanceImpl> instance);
  // Takes `table` as the instances of this problem, which has none yet, with
  // the name checks of add_instance in name order; the table is shared, not
  // copied (a later add_instance copies it first).
  void share_instances(std::shared_ptr<const InstanceMap> table);
  void add_label(const std::string& name, Node* node);
  void add_labels_ordering(Node* first, Node* second);
  void add_metric(std::shared_ptr<PlanQualityMetric> metric);
  void add_action_cost(std::shared_ptr<ActionImpl> action, Node* cost);
  void set_shared() { shared_ = true; }
  // Takes a share in the types that the instances and the parameters of the
  // fluents, constants and actions name. Those hold their type weakly (a
  // user type's own members name it), so a type the problem does not list
  // among its user types would otherwise go with the caller's last handle.
  void keep_named_types();

  bool is_flat() const;
  bool has_instance(const std::string& name) const { return instances_->count(name) != 0; }
  bool has_label(const std::string& name) const { return labels_.count(name) != 0; }
  bool has_name(const std::string& name) const override;

  // The instances of the type and of its subtypes, by name; computed once per type.
  const InstanceMap& instances(std::shared_ptr<TypeBase> type) const;
  GroundFluentList all_ground_fluents(bool only_boolean);
  bool has_contains() const;
  bool has_forall() const;
  bool has_continuous_change() const;

  const InstanceMap& get_instances() const { return *instances_; }
  // The instance table itself, for a problem made from the same instances.
  std::shared_ptr<const InstanceMap> instance_table() const { return instances_; }
  const LabelMap& get_labels() const { return labels_; }
  const OrderingSet& get_labels_orderings() const { return labels_orderings_; }
  const MetricList& get_metrics() const { return metrics_; }

 private:
  struct TypeIdentityLt {
    bool operator()(const std::shared_ptr<TypeBase>& a, const std::shared_ptr<TypeBase>& b) const {
      return a.get() < b.get();
    }
  };

  bool expressions_contain(ExpressionKind kind) const;
  // Whether `kind` stands in the problem's or any action's expressions.
  bool any_expression_contains(ExpressionKind kind, std::size_t scan_nodes) const;
  // Whether the name is taken by anything but an instance.
  bool has_name_but_instance(const std::string& name) const;

  std::weak_ptr<ModelFactory> factory_;
  bool shared_ = false;
  // Never null; shared with the problems made from the same instances, and
  // never changed while shared.
  std::shared_ptr<InstanceMap> instances_;
  LabelMap labels_;
  OrderingSet labels_orderings_;
  mutable std::map<std::shared_ptr<TypeBase>, InstanceMap, TypeIdentityLt> instances_cache_;
  MetricList metrics_;
  // Owned only; never walked for an output.
  std::vector<std::shared_ptr<TypeBase>> named_types_;
};

// Registry functors. Besides names, objects and expressions they take the
// metrics and the label orderings into account, so that interning never hands
// back a live problem whose metrics or orderings differ from the request.
struct ProblemInstanceHash {
  std::uint64_t operator()(const ProblemInstanceImpl* p) const;
};
struct ProblemInstanceEquality {
  bool operator()(const ProblemInstanceImpl* a, const ProblemInstanceImpl* b) const;
};

}  // namespace ruvex::model
