// The learned heuristic: a value network evaluated on the simulator's state
// vector.
//
// In value mode ("rlvalue") the network predicts how good a state is and the
// heuristic value is 2 minus the prediction. In distance mode ("rldistance")
// the prediction is read as a value discounted by gamma (option
// "rlftp-gamma") per step and turned back into a number of steps, capped at
// the simulator's maximal plan size M: a prediction p in (0, 1) gives
// log p / log gamma, 1 or more gives 0, exactly 0 gives M, and a negative
// one lies between M and 2M, so it never ranks before a positive one.
//
// The model is loaded when the heuristic is made (the simulator makes it
// each time it sets up its heuristics); a file that cannot serve, an input
// width other than the simulator's state size, or (in distance mode) a gamma
// outside (0, 1) is refused then, naming the file. An evaluation builds one
// state vector in storage it reuses and runs one forward pass; it never
// reports a dead end.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "planner/classical/heuristic.hpp"

namespace ruvex::tp {

class ValueNetwork;

namespace ftp {
class RLSimulator;
}

class RLHeuristic : public Heuristic {
 public:
  RLHeuristic(Environment& env, ftp::RLSimulator& simulator, const std::string& model_path,
              bool value_mode);
  ~RLHeuristic() override;

  // The state must be the plain part of an FTP search state.
  double operator()(const ruvex::SearchState& state) override;
  // 1 in value mode; the option "weight" in distance mode.
  double weight() const override;

  // The heuristic value of a prediction.
  static double value_of(float prediction, bool value_mode, double gamma, double max_plan_size);

  bool value_mode() const { return value_mode_; }
  double gamma() const { return gamma_; }

 private:
  ftp::RLSimulator& simulator_;
  std::size_t state_size_;
  double gamma_;
  std::unique_ptr<ValueNetwork> model_;
  bool value_mode_;
  std::vector<float> vector_;
};

}  // namespace ruvex::tp
