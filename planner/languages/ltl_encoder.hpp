// Encoding a planning problem as a symbolic transition system with an LTL
// property, and writing it as an SMV model.
//
// The encoder grounds and simplifies its own copy of the problem (flattening,
// forall, uncertain durations, grounding, sets) and creates the state
// variables: one per fluent, an activity flag with a start and a duration
// variable per action, a clock and an end-of-time variable. The encode
// operations build LTL formulas over them: the run's domain (clock, action
// semantics, conditions and effects), the frame condition (a fluent changes
// only at a time one of its causes fixes, and no two causes at once), the
// initial values with the timed initial literals, and the goals. The SMV
// model declares the variables and states the negation of the conjunction of
// the three parts, so a run that satisfies them all is a counterexample.
//
// Every table is ordered by name (actions, fluents) or by node identifier
// (expressions), so the same problem always gives the same text.
#pragma once

#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "planner/foundation/errors.hpp"
#include "planner/languages/anml_to_ltl.hpp"
#include "planner/languages/ltl_expression_factory.hpp"

namespace ruvex {

namespace model {
class ExpressionFactory;
class InstanceImpl;
class ProblemInstanceImpl;
}  // namespace model

// A construct the LTL encoding does not cover.
RUVEX_ERROR_CLASS(LtlEncoderError);

namespace ltl {

// The base name itself, or base + "_" + 0, 1, ... : the first one not in
// `used`, which is then added to it.
std::string get_fresh_variable_name(std::string base, std::unordered_set<std::string>& used);

class LtlEncoder {
 public:
  LtlEncoder(Environment& env, std::shared_ptr<model::ProblemInstanceImpl> problem);
  LtlEncoder(const LtlEncoder&) = delete;
  LtlEncoder& operator=(const LtlEncoder&) = delete;
  ~LtlEncoder();

  LtlExpressionFactory& ltl_factory() { return ltl_; }
  // The problem the encoding describes (the transformed one when any step ran).
  const std::shared_ptr<model::ProblemInstanceImpl>& problem() const { return problem_; }

  Node* encode_domain();
  Node* encode_frame_condition(bool leave_out_problem_effects);
  Node* encode_tils();
  Node* encode_goals();
  // (tils & goals)
  Node* encode_problem();

  // The SMV model: module main, the variables, the LTL property.
  void print_smv_planning_model(std::ostream& out);

  // The tables the walkers read; InternalError for what the encoding lacks.
  Node* start_variable(const model::ActionImpl& action) const;
  Node* duration_variable(const model::ActionImpl& action) const;
  Node* fluent_variable(const std::string& fluent_name) const;
  Node* instance_constant(const model::InstanceImpl* instance) const;
  Node* time_variable() const { return time_; }
  Node* end_of_time_variable() const { return end_of_time_; }

 private:
  using ActionEffect = std::pair<std::shared_ptr<model::ActionImpl>, Node*>;

  // A new variable with a fresh name based on `base`; returns its reference.
  Node* new_variable(const std::string& base, std::shared_ptr<model::TypeBase> type);
  // Whether e is an assignment to a fluent, or one at a time point.
  bool is_effect(Node* e) const;
  AnmlToLtl& walker(const model::ActionImpl& action) const;

  Environment& env_;
  std::shared_ptr<model::ProblemInstanceImpl> problem_;
  model::ExpressionFactory* ef_;
  LtlExpressionFactory ltl_;
  AnmlToLtl problem_walker_;
  std::unordered_map<const model::ActionImpl*, std::unique_ptr<AnmlToLtl>> action_walkers_;
  std::unordered_set<std::string> used_names_;
  // Keyed by action name; every table of actions iterates in name order.
  std::map<std::string, std::shared_ptr<model::ActionImpl>> actions_by_name_;
  std::map<std::string, Node*> action_variables_;
  std::unordered_map<const model::InstanceImpl*, Node*> instance_constants_;
  std::map<std::string, Node*> start_variables_;
  std::map<std::string, Node*> duration_variables_;
  std::map<std::string, Node*> fluent_variables_;
  std::vector<Node*> bound_constraints_;
  // Keyed by fluent name, in collection order within each fluent.
  std::map<std::string, std::vector<Node*>> problem_effects_;
  std::map<std::string, std::vector<ActionEffect>> action_effects_;
  Node* time_ = nullptr;
  Node* end_of_time_ = nullptr;
};

}  // namespace ltl
}  // namespace ruvex
