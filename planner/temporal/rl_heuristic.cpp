/*
 * Scores search states with a trained network. The constructor checks gamma and the model's input
 * width once, so a call only encodes the state, predicts and converts. The encoding goes into one
 * member buffer that the next call overwrites.
 */
#include "planner/temporal/rl_heuristic.hpp"

#include <algorithm>
#include <cmath>

#include "planner/foundation/configuration.hpp"
#include "planner/foundation/environment.hpp"
#include "planner/temporal/rl_simulator.hpp"
#include "planner/temporal/value_network.hpp"

namespace ruvex::tp {

RLHeuristic::RLHeuristic(Environment& env, ftp::RLSimulator& simulator,
                         const std::string& model_path, bool value_mode)
    : Heuristic(env),
      simulator_(simulator),
      state_size_(simulator.get_state_size()),
      gamma_(env.configuration.options().rlftp_gamma),
      value_mode_(value_mode) {
  // Written as a negation so that a NaN gamma is refused too; at 1 the later division by log gamma
  // would be by zero.
  if (!value_mode && !(gamma_ > 0.0 && gamma_ < 1.0))
    throw ModelFileError(model_path)
        << ": distance mode needs \"rlftp-gamma\" strictly between 0 and 1, not " << gamma_;
  model_ = std::make_unique<ValueNetwork>(model_path);
  if (model_->input_size() != state_size_)
    throw ModelFileError(model_path) << ": the input has " << model_->input_size()
                                     << " values, the simulator's state " << state_size_;
  vector_.reserve(state_size_);
}

// Defined here because deleting the model needs the complete ValueNetwork, which the header only
// declares.
RLHeuristic::~RLHeuristic() = default;

double RLHeuristic::operator()(const ruvex::SearchState& state) {
  simulator_.get_state_as_float_vec(static_cast<const ftp::SearchState&>(state), vector_);
  const float p = model_->predict(vector_);
  return value_of(p, value_mode_, gamma_, static_cast<double>(simulator_.max_plan_size()));
}

double RLHeuristic::value_of(float prediction, bool value_mode, double gamma, double m) {
  const double p = prediction;
  if (value_mode) return 2.0 - p;
  if (p == 0.0) return m;
  if (p < 0.0) {
    // With gamma 0.5 and m 10, -0.25 gives 20 - 2 = 18, and -1 or less gives 20.
    const double x = p > -1.0 ? -p : 1.0;
    return 2.0 * m - std::min(std::log(x) / std::log(gamma), m);
  }
  const double x = p < 1.0 ? p : 1.0;
  return std::min(std::log(x) / std::log(gamma), m);
}

double RLHeuristic::weight() const { return value_mode_ ? 1.0 : Heuristic::weight(); }

}  // namespace ruvex::tp
