// Pieces shared by the grounder, the flattener and the bounder: the checks and
// look-ups that every transformation makes in the same way and with the same
// texts.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "planner/expressions/node.hpp"

namespace ruvex::model {

class ActionImpl;
class MinimizeActionCost;
class ProblemInstanceImpl;

// The problem's one MINIMIZE_ACTION_COST metric, or null; a second one raises
// InternalError "Multiple MINIMIZE_ACTION_COST metrics".
std::shared_ptr<MinimizeActionCost> find_cost_metric(const ProblemInstanceImpl& problem);

// The cost of the action in the metric; InternalError "The following action
// does not have a cost: " and the action's name when it has none.
Node* action_cost(const MinimizeActionCost& metric, const std::shared_ptr<ActionImpl>& action);

// InternalError with the message when a top-level user type declares user
// types, fluents or actions of its own (member constants do not count).
void require_flat(const ProblemInstanceImpl& problem, const char* message);

// Every name the problem declares (fluents, constants, actions, user types,
// instances, and the members of its user types): fresh names are checked
// against these so that they never clash with an input name.
std::vector<std::string> problem_names(const ProblemInstanceImpl& problem);

// Orders shared references by the address of the object.
struct AddressLess {
  template <typename T>
  bool operator()(const std::shared_ptr<T>& a, const std::shared_ptr<T>& b) const {
    return a.get() < b.get();
  }
};

}  // namespace ruvex::model
