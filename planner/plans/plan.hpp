// The plan interface shared by every planner result.
//
// A plan is one of exactly two kinds: a time-triggered plan (steps with
// absolute start times, time_triggered_plan.hpp) or a partial-order temporal
// plan (steps with delays and precedences, pot_plan.hpp). Plans are held by
// shared reference; code that receives a Plan finds its kind by a checked
// down-cast. A plan belongs to the environment it was made in, whose
// configuration decides how its text is written.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "planner/foundation/env_object.hpp"

namespace ruvex {

class Plan : public EnvObject {
 public:
  explicit Plan(Environment& env) : EnvObject(env) {}
  virtual ~Plan() = default;

  // The number of steps.
  virtual std::uint64_t size() const = 0;
  // The name of the plan kind.
  virtual std::string kind() const = 0;
  // Writes the plan's text; returns the same stream.
  virtual std::ostream& print(std::ostream& out) const = 0;

  // Keeps `object` alive as long as the plan: a planner's plan refers to the
  // actions and instances of its problem, which the caller may drop first.
  void keep_alive(std::shared_ptr<const void> object) { kept_alive_.push_back(std::move(object)); }
  // Keeps alive what `other` keeps alive (a plan converted from another).
  void keep_alive_as(const Plan& other) {
    kept_alive_.insert(kept_alive_.end(), other.kept_alive_.begin(), other.kept_alive_.end());
  }

 private:
  std::vector<std::shared_ptr<const void>> kept_alive_;
};

}  // namespace ruvex
