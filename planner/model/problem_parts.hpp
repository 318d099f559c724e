#pragma once
// The parts a problem is assembled from.
//
// A problem is only ever made by the model factory, from one ProblemParts
// record: its user types, instances, fluents, constants and actions, its
// expressions (initial values, goals, constraints), its plan-quality metrics
// and its label orderings. Every transformation and compiler builds its new
// problem the same way: it takes the parts of its input problem
// (ProblemParts::of), replaces the lists it changes, rewrites the expressions,
// orderings and metrics it has to, and hands the record to
// ModelFactory::make_problem_instance. Readers and the C interface fill a
// record of their own.
//
// The lists keep the order they are given in: `of` lists the model objects by
// name, the expressions in the problem's expression order, the metrics as the
// problem lists them and the orderings in the order of its ordering set. The
// rewriting helpers call the rewrite once per expression, in list order, so a
// transformation decides through the order of its calls in which order new
// nodes are made.
//
// `of` also hands over the problem's instance table itself: a problem made
// from parts whose instances are still exactly those of the table shares it
// instead of building a table of its own (a read or a chain of
// transformations makes several problems over the same objects).

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "planner/expressions/node.hpp"
#include "planner/model/metric.hpp"

namespace ruvex::model {

class ActionImpl;
class ConstantImpl;
class FluentImpl;
class InstanceImpl;
class ProblemInstanceImpl;
class UserTypeImpl;

// A problem's instances by name.
using InstanceTable = std::map<std::string, std::shared_ptr<InstanceImpl>>;

struct ProblemParts {
  using Rewrite = std::function<Node*(Node*)>;

  std::vector<std::shared_ptr<UserTypeImpl>> user_types;
  std::vector<std::shared_ptr<InstanceImpl>> instances;
  std::vector<std::shared_ptr<FluentImpl>> fluents;
  std::vector<std::shared_ptr<ConstantImpl>> constants;
  std::vector<std::shared_ptr<ActionImpl>> actions;
  std::vector<Node*> expressions;
  std::vector<std::shared_ptr<PlanQualityMetric>> metrics;
  std::vector<std::pair<Node*, Node*>> orderings;
  // The table `instances` was listed from, if any; used only while
  // `instances` still lists exactly its instances in its order.
  std::shared_ptr<const InstanceTable> instance_table;

  // The parts of an existing problem.
  static ProblemParts of(const ProblemInstanceImpl& problem);

  // Each expression replaced by its rewrite.
  void rewrite_expressions(const Rewrite& rewrite);
  // Each ordering's two expressions replaced by their rewrites.
  void rewrite_orderings(const Rewrite& rewrite);
  // The metrics rebuilt in order: a final-value metric over the rewrite of
  // its expression (the metric itself when `rewrite` is empty), the action
  // cost metric over `costs` in its place or, when `costs` is null, left out
  // (a compiler that rebuilds the actions adds it after them with
  // add_cost_metric), any other metric as it is.
  void rewrite_metrics(const Rewrite& rewrite, const MinimizeActionCost::CostMap* costs);
  // A new action cost metric over `costs`, after the other metrics.
  void add_cost_metric(MinimizeActionCost::CostMap costs);
};

}  // namespace ruvex::model
