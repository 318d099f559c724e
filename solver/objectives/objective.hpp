// Objectives: the fixed description of one optimisation goal. The factory
// makes one per goal and hands it to the search over it, which owns it from
// then on and only reads it. The goal says the direction; the objective term
// is what the user asked to optimise; the cost term stands for it inside the
// solver (its model value is the objective's value, and it labels the
// objective in logs); the definition is the formula asserted with the
// objective (the factory's extra constraint and cost = objective term).
#pragma once

#include <cstdint>

#include "solver/base/ieee_float.hpp"
#include "solver/base/qnumber.hpp"

namespace zelk {

class Term_;

namespace opt {

class Objective {
 public:
  enum goal : std::int32_t { minimize = 0, maximize = 1 };

  Objective(goal g, const Term_* term, const Term_* cost, const Term_* definition)
      : goal_(g), term_(term), cost_(cost), definition_(definition) {}
  virtual ~Objective();
  Objective(const Objective&) = delete;
  Objective& operator=(const Objective&) = delete;

  goal get_goal() const { return goal_; }
  bool minimizing() const { return goal_ == minimize; }
  bool maximizing() const { return goal_ == maximize; }
  const Term_* get_term() const { return term_; }
  const Term_* get_cost() const { return cost_; }
  const Term_* get_definition() const { return definition_; }

 private:
  goal goal_;
  const Term_* term_;
  const Term_* cost_;
  const Term_* definition_;
};

// An Int or Real objective.
class LaObjective : public Objective {
 public:
  using Objective::Objective;
  ~LaObjective() override;
};

// A bit-vector objective, compared as a signed or an unsigned number. The
// limits lie one outside the representable range; the goal value is the bit
// pattern of the best representable value.
class BvObjective : public Objective {
 public:
  BvObjective(goal g, const Term_* term, const Term_* cost, const Term_* definition, bool is_signed,
              std::uint64_t width, const QNumber& lower_limit, const QNumber& upper_limit,
              const QNumber& goal_value);
  ~BvObjective() override;

  bool is_signed() const { return signed_; }
  std::uint64_t get_width() const { return width_; }
  const QNumber& get_lower_limit() const { return lower_limit_; }
  const QNumber& get_upper_limit() const { return upper_limit_; }
  const QNumber& get_goal_value() const { return goal_value_; }

 private:
  bool signed_;
  std::uint64_t width_;
  QNumber lower_limit_;
  QNumber upper_limit_;
  QNumber goal_value_;
};

// A floating-point objective: the interval starts at the two infinities of
// the objective's own format whatever the goal.
class FpObjective : public Objective {
 public:
  FpObjective(goal g, const Term_* term, const Term_* cost, const Term_* definition,
              IEEEFloat::format format, const QNumber& goal_value);
  ~FpObjective() override;

  const IEEEFloat::format& get_format() const { return format_; }
  const IEEEFloat& get_initial_lower() const { return lower_; }
  const IEEEFloat& get_initial_upper() const { return upper_; }
  const QNumber& get_goal_value() const { return goal_value_; }

 private:
  IEEEFloat::format format_;
  IEEEFloat lower_;
  IEEEFloat upper_;
  QNumber goal_value_;
};

}  // namespace opt
}  // namespace zelk
