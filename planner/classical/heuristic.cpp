/*
 * Anchors the heuristic classes' destructors in one translation unit and fetches the search weight
 * from the environment.
 */
#include "planner/classical/heuristic.hpp"

#include "planner/foundation/environment.hpp"

namespace ruvex {

Heuristic::~Heuristic() = default;

double Heuristic::weight() const { return env_.configuration.options().weight; }

HCustom::~HCustom() = default;

}  // namespace ruvex
