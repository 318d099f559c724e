/*
 * Builds the fixed data an objective search reads. Bit-vector and floating-point objectives copy
 * their limits, format and goal value on construction; terms are held as plain pointers that the
 * destructors do not release.
 */
#include "solver/objectives/objective.hpp"

namespace zelk::opt {

Objective::~Objective() = default;
LaObjective::~LaObjective() = default;

BvObjective::BvObjective(goal g, const Term_* term, const Term_* cost, const Term_* definition,
                         bool is_signed, std::uint64_t width, const QNumber& lower_limit,
                         const QNumber& upper_limit, const QNumber& goal_value)
    : Objective(g, term, cost, definition),
      signed_(is_signed),
      width_(width),
      lower_limit_(lower_limit),
      upper_limit_(upper_limit),
      goal_value_(goal_value) {}

BvObjective::~BvObjective() = default;

FpObjective::FpObjective(goal g, const Term_* term, const Term_* cost, const Term_* definition,
                         IEEEFloat::format format, const QNumber& goal_value)
    : Objective(g, term, cost, definition),
      format_(format),
      lower_(format, IEEEFloat::ROUND_NEAREST_EVEN),
      upper_(format, IEEEFloat::ROUND_NEAREST_EVEN),
      goal_value_(goal_value) {
  // The flag is the sign: true makes the lower end negative, false the upper end positive.
  // Swapped, the interval would start out empty.
  lower_.self_inf(true);
  upper_.self_inf(false);
}

FpObjective::~FpObjective() = default;

}  // namespace zelk::opt
