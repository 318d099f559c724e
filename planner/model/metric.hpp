#pragma once
// Plan-quality metrics: plain records told apart by their kind code.
//
// Metrics are made as shared objects of their own record type and held as
// shared references to the base, which releases each with its own destructor.

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace ruvex {
struct Node;
}

namespace ruvex::model {

class ActionImpl;

enum MetricKind : std::int32_t {
  MINIMIZE_MAKESPAN = 0,
  MINIMIZE_ACTION_COST = 1,
  MINIMIZE_EXPRESSION_ON_FINAL_VALUE = 2,
  MAXIMIZE_EXPRESSION_ON_FINAL_VALUE = 3,
};

class PlanQualityMetric {
 public:
  MetricKind kind() const { return kind_; }

 protected:
  explicit PlanQualityMetric(MetricKind kind) : kind_(kind) {}
  ~PlanQualityMetric() = default;

  MetricKind kind_;
};

class MinimizeMakespan : public PlanQualityMetric {
 public:
  MinimizeMakespan() : PlanQualityMetric(MINIMIZE_MAKESPAN) {}
};

class MinimizeActionCost : public PlanQualityMetric {
 public:
  using CostMap = std::unordered_map<std::shared_ptr<ActionImpl>, Node*>;

  MinimizeActionCost() : PlanQualityMetric(MINIMIZE_ACTION_COST) {}
  explicit MinimizeActionCost(CostMap costs)
      : PlanQualityMetric(MINIMIZE_ACTION_COST), costs_(std::move(costs)) {}

  // The first cost recorded for an action stays.
  void add_cost(std::shared_ptr<ActionImpl> action, Node* cost) {
    costs_.emplace(std::move(action), cost);
  }
  const CostMap& costs() const { return costs_; }

 private:
  CostMap costs_;
};

class MinimizeExpressionOnFinalValue : public PlanQualityMetric {
 public:
  explicit MinimizeExpressionOnFinalValue(Node* expression)
      : PlanQualityMetric(MINIMIZE_EXPRESSION_ON_FINAL_VALUE), expression_(expression) {}
  Node* expression() const { return expression_; }

 private:
  Node* expression_;
};

class MaximizeExpressionOnFinalValue : public PlanQualityMetric {
 public:
  explicit MaximizeExpressionOnFinalValue(Node* expression)
      : PlanQualityMetric(MAXIMIZE_EXPRESSION_ON_FINAL_VALUE), expression_(expression) {}
  Node* expression() const { return expression_; }

 private:
  Node* expression_;
};

}  // namespace ruvex::model
