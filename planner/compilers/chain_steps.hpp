// The rows that planning chains are made of.
//
// Each TransformationStep below is one row for a table of a
// TransformationChain (transformation_chain.hpp): when the step applies to
// the current problem and which transformer it builds. The planners and the
// plan validator list their tables from these rows, in their own order, so a
// condition or a transformer's settings are written once for all of them.
// The two steps that a caller's own heuristic cannot follow (flattening and
// the set compiler) carry the error raised in their place.
#pragma once

#include <memory>

#include "planner/transformations/transformation_chain.hpp"

namespace ruvex::model::steps {

bool needs_flattening(const ProblemInstanceImpl& problem);
bool has_forall(const ProblemInstanceImpl& problem);
bool has_temporal_uncertainty(const ProblemInstanceImpl& problem);
// Some action has a condition or an effect timed strictly inside it.
bool has_intermediate_effects(const ProblemInstanceImpl& problem);
bool has_lifted_actions(const ProblemInstanceImpl& problem);
// Some action has parameters, or assigns one fluent twice at one time point
// (which grounding with pruning leaves out: no execution of it is valid).
bool needs_action_grounding(const ProblemInstanceImpl& problem);
// Some action, fluent or constant has parameters.
bool has_lifted_parts(const ProblemInstanceImpl& problem);
// Some action reads a fluent of which the initial state leaves a reference
// unset (counted over objects of exactly the parameters' types).
bool reads_unset_values(const ProblemInstanceImpl& problem);
// Some action's duration constraint reads a fluent.
bool duration_reads_fluents(const ProblemInstanceImpl& problem);
// Grounding judges which instances can apply and fixes the durations given
// by values no plan changes (also when grounding is needed as above).
bool has_lifted_actions_or_unset_reads(const ProblemInstanceImpl& problem);
// A fluent or a constant of a set type, or a set constant or a set operator
// in any expression of the problem or of an action.
bool has_sets(const ProblemInstanceImpl& problem);
bool has_sets_and_lifted_actions(const ProblemInstanceImpl& problem);
bool has_continuous_change(const ProblemInstanceImpl& problem);
bool has_processes(const ProblemInstanceImpl& problem);
// A contains node inside a top-level expression of the problem, or one that
// qualifies a condition of an action.
bool has_contains(const ProblemInstanceImpl& problem);
// An increase or a decrease inside an expression of the problem or of one of
// its actions.
bool has_increase_or_decrease(const ProblemInstanceImpl& problem);

std::shared_ptr<BasicTransformer> flattener(std::shared_ptr<ProblemInstanceImpl> problem);
std::shared_ptr<BasicTransformer> forall_compiler(std::shared_ptr<ProblemInstanceImpl> problem);
std::shared_ptr<BasicTransformer> free_var_params_compiler(
    std::shared_ptr<ProblemInstanceImpl> problem);
std::shared_ptr<BasicTransformer> temporal_uncertainty_compiler(
    std::shared_ptr<ProblemInstanceImpl> problem);
// Its epsilon is the problem's "plan-epsilon" option at the time of the call.
std::shared_ptr<BasicTransformer> intermediate_effects_compiler(
    std::shared_ptr<ProblemInstanceImpl> problem);
// Grounds the actions only (not the fluents and constants), pruning actions.
std::shared_ptr<BasicTransformer> action_grounder(std::shared_ptr<ProblemInstanceImpl> problem);
// Grounds the actions only, pruning actions and, for the planners that drop
// the instances that can never apply, building only those a relaxed
// exploration of the lifted task reaches (see LiftedReachability).
std::shared_ptr<BasicTransformer> reachable_action_grounder(
    std::shared_ptr<ProblemInstanceImpl> problem);
// Grounds the actions only, pruning actions and the instances that read a
// value no state holds (see Grounder); for a planner that has no grounding
// of its own.
std::shared_ptr<BasicTransformer> defined_reads_grounder(
    std::shared_ptr<ProblemInstanceImpl> problem);
// Grounds actions, fluents and constants, pruning actions.
std::shared_ptr<BasicTransformer> full_grounder(std::shared_ptr<ProblemInstanceImpl> problem);
std::shared_ptr<BasicTransformer> set_compiler(std::shared_ptr<ProblemInstanceImpl> problem);
std::shared_ptr<BasicTransformer> contains_compiler(std::shared_ptr<ProblemInstanceImpl> problem);
std::shared_ptr<BasicTransformer> empty_conditions_compiler(
    std::shared_ptr<ProblemInstanceImpl> problem);
std::shared_ptr<BasicTransformer> partial_order_compiler(
    std::shared_ptr<ProblemInstanceImpl> problem);
// Grounds the actions only, pruning actions unless the problem's option
// "disable-prune-actions" is set (pruning then also drops instances with a
// condition on a never-changed fact that is false initially); raises when an
// action keeps parameters.
std::shared_ptr<BasicTransformer> checked_action_grounder(
    std::shared_ptr<ProblemInstanceImpl> problem);

// clang-format off
// When some user type declares a user type, a fluent or an action of its own
// (constants alone do not count).
inline constexpr TransformationStep kFlatten{
    &needs_flattening, &flattener, "Custom heuristic is not supported in non-flat problems!"};
inline constexpr TransformationStep kForall{&has_forall, &forall_compiler, nullptr};
inline constexpr TransformationStep kFreeVarParams{nullptr, &free_var_params_compiler, nullptr};
inline constexpr TransformationStep kTemporalUncertainty{
    &has_temporal_uncertainty, &temporal_uncertainty_compiler, nullptr};
inline constexpr TransformationStep kIntermediateEffects{
    &has_intermediate_effects, &intermediate_effects_compiler, nullptr};
// When some action has parameters.
inline constexpr TransformationStep kGroundActions{&has_lifted_actions, &action_grounder, nullptr};
// The same, for the classical searches; also when some action assigns one
// fluent twice at one time, reads a value the initial state leaves unset or
// has a duration read from a fluent, so the instances are judged.
inline constexpr TransformationStep kGroundReachableActions{
    &has_lifted_actions_or_unset_reads, &reachable_action_grounder, nullptr};
// When some action reads a value the initial state leaves unset.
inline constexpr TransformationStep kDefinedReads{
    &reads_unset_values, &defined_reads_grounder, nullptr};
// When some action, fluent or constant has parameters.
inline constexpr TransformationStep kGroundAll{&has_lifted_parts, &full_grounder, nullptr};
inline constexpr TransformationStep kSets{
    &has_sets, &set_compiler, "Custom heuristic is not supported in problems with sets!"};
inline constexpr TransformationStep kContains{&has_contains, &contains_compiler, nullptr};
inline constexpr TransformationStep kEmptyConditions{nullptr, &empty_conditions_compiler, nullptr};
inline constexpr TransformationStep kPartialOrder{nullptr, &partial_order_compiler, nullptr};

// When some action has parameters, assigns one fluent twice at one time,
// reads a value the initial state leaves unset or has a duration read from a
// fluent; the forward temporal planners' grounding.
inline constexpr TransformationStep kGroundActionsChecked{
    &has_lifted_actions_or_unset_reads, &checked_action_grounder, nullptr};

inline constexpr ProblemRefusal kNoContinuousChange{
    &has_continuous_change, "Continuous change is not supported!"};
inline constexpr ProblemRefusal kNoProcesses{&has_processes, "Processes are not supported!"};
inline constexpr ProblemRefusal kNoIncreaseDecrease{
    &has_increase_or_decrease, "Increase and decrease effects are not supported!"};
// clang-format on

// What the planners that search over ground states refuse in a final problem.
inline constexpr ProblemRefusal kSearchRefusals[] = {kNoContinuousChange, kNoProcesses};
// What the classical searches (RUzidoz and IW) refuse in a final problem:
// they apply every effect as an assignment, so an increase or a decrease is
// refused by name rather than failing deep inside the search's set-up.
inline constexpr ProblemRefusal kClassicalRefusals[] = {kNoContinuousChange, kNoProcesses,
                                                        kNoIncreaseDecrease};

}  // namespace ruvex::model::steps
