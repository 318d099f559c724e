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
bool has_lifted_actions(const ProblemInstanceImpl& problem);
// Some action, fluent or constant has parameters.
bool has_lifted_parts(const ProblemInstanceImpl& problem);
bool has_sets(const ProblemInstanceImpl& problem);
bool has_sets_and_lifted_actions(const ProblemInstanceImpl& problem);
bool has_continuous_change(const ProblemInstanceImpl& problem);
bool has_processes(const ProblemInstanceImpl& problem);

std::shared_ptr<BasicTransformer> flattener(std::shared_ptr<ProblemInstanceImpl> problem);
std::shared_ptr<BasicTransformer> forall_compiler(std::shared_ptr<ProblemInstanceImpl> problem);
std::shared_ptr<BasicTransformer> free_var_params_compiler(
    std::shared_ptr<ProblemInstanceImpl> problem);
std::shared_ptr<BasicTransformer> temporal_uncertainty_compiler(
    std::shared_ptr<ProblemInstanceImpl> problem);
// Grounds the actions only (not the fluents and constants), pruning actions.
std::shared_ptr<BasicTransformer> action_grounder(std::shared_ptr<ProblemInstanceImpl> problem);
// Grounds actions, fluents and constants, pruning actions.
std::shared_ptr<BasicTransformer> full_grounder(std::shared_ptr<ProblemInstanceImpl> problem);
std::shared_ptr<BasicTransformer> set_compiler(std::shared_ptr<ProblemInstanceImpl> problem);

// clang-format off
// When some user type declares a user type, a fluent or an action of its own
// (constants alone do not count).
inline constexpr TransformationStep kFlatten{
    &needs_flattening, &flattener, "Custom heuristic is not supported in non-flat problems!"};
inline constexpr TransformationStep kForall{&has_forall, &forall_compiler, nullptr};
inline constexpr TransformationStep kFreeVarParams{nullptr, &free_var_params_compiler, nullptr};
inline constexpr TransformationStep kTemporalUncertainty{
    &has_temporal_uncertainty, &temporal_uncertainty_compiler, nullptr};
// When some action has parameters.
inline constexpr TransformationStep kGroundActions{&has_lifted_actions, &action_grounder, nullptr};
// When some action, fluent or constant has parameters.
inline constexpr TransformationStep kGroundAll{&has_lifted_parts, &full_grounder, nullptr};
inline constexpr TransformationStep kSets{
    &has_sets, &set_compiler, "Custom heuristic is not supported in problems with sets!"};

inline constexpr ProblemRefusal kNoContinuousChange{
    &has_continuous_change, "Continuous change is not supported!"};
inline constexpr ProblemRefusal kNoProcesses{&has_processes, "Processes are not supported!"};
// clang-format on

// What the planners that search over ground states refuse in a final problem.
inline constexpr ProblemRefusal kSearchRefusals[] = {kNoContinuousChange, kNoProcesses};

}  // namespace ruvex::model::steps
