// State evaluators of the search planners.
//
// A heuristic maps a search state to an estimate of the remaining cost: a
// value of 0 or more is an estimate, -1 marks a dead end (the classical
// planner drops every state with a negative value, the temporal planner every
// state valued exactly -1). The planners order a state by (1 - w) g + w h,
// where w is the heuristic's weight(), read live from the planner option
// "weight" at every call, so a change of the option is seen at once.
//
// HCustom is the caller's heuristic: a callable given the state and the
// heuristic's own copy of the interpretation (the same object for every call
// of one planner run, never the planner's own map).
#pragma once

#include <functional>

#include "planner/foundation/env_object.hpp"
#include "planner/plans/search_state.hpp"

namespace ruvex {

class Heuristic : public EnvObject {
 public:
  explicit Heuristic(Environment& env) : EnvObject(env) {}
  virtual ~Heuristic();

  virtual double operator()(const SearchState& state) = 0;
  // The current value of the option "weight".
  virtual double weight() const;
};

class HCustom : public Heuristic {
 public:
  using Function = std::function<double(const SearchState*, const Interpretation&)>;

  HCustom(Environment& env, const Interpretation& interpretation, Function function)
      : Heuristic(env), interpretation(interpretation), function(std::move(function)) {}
  ~HCustom() override;

  // The callable's value, unchanged; an empty callable raises the standard
  // bad-function-call error, and whatever the callable raises propagates.
  double operator()(const SearchState& state) override { return function(&state, interpretation); }

 private:
  Interpretation interpretation;
  Function function;
};

}  // namespace ruvex
