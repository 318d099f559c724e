// A learned value function: a small feed-forward network read from a model
// file, evaluated on the simulator's state vectors.
//
// The model file is a JSON document holding the network's architecture (a
// Keras model description under "architecture"), its trained parameters
// (under "trainable_params", one record per layer name with "weights" and
// "bias") and test cases (under "tests", each with "inputs" and "outputs"
// tensors of "shape" and "values"). Floats are given either as JSON numbers
// or as base64 text of little-endian 32-bit floats (one or more chunks).
//
// What a value network over a flat vector needs, and nothing else, is read:
// - one input layer ("InputLayer", or the batch input shape of the first
//   layer of a sequential model) taking a vector of n floats;
// - a chain of "Dense" layers, each with the activation "linear", "relu",
//   "tanh" or "sigmoid" and with or without a bias;
// - one output of a single value.
// Anything else (another layer class or activation, several inputs or
// outputs, a branching graph, a tensor of higher rank, a missing parameter
// or one of the wrong size) is refused at load with a ModelFileError that
// names the file and the fault. Every stored test is run at load and must
// match its output within 0.0001.
//
// Loading reports its stages, one line each, on a message stream (standard
// output unless another is given): reading the file, building the network,
// each stored test; a stage ends its line with "done." or, when the load
// is refused there, "failed."; a last line sums up the loaded network.
//
// Evaluation allocates nothing: weights are column-major matrices (one row
// per unit) and the activations flow through two scratch vectors sized once.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>

#include "planner/foundation/errors.hpp"

namespace ruvex {

// A model file that cannot be read or used; the message starts with the
// file's path.
RUVEX_ERROR_CLASS(ModelFileError);

namespace tp {

class ValueNetwork {
 public:
  // Reads, checks and tests the model, reporting on standard output;
  // raises ModelFileError.
  explicit ValueNetwork(const std::string& path);
  // The same, reporting on `messages`.
  ValueNetwork(const std::string& path, std::ostream& messages);
  ~ValueNetwork();
  ValueNetwork(const ValueNetwork&) = delete;
  ValueNetwork& operator=(const ValueNetwork&) = delete;

  const std::string& path() const { return path_; }
  // The number of floats the network takes.
  std::size_t input_size() const;
  // The number of dense layers.
  std::size_t depth() const;

  // One forward pass over exactly input_size() floats (a vector of another
  // length raises InternalError).
  float predict(std::span<const float> input) const;

  // The tolerance of the stored tests.
  static constexpr float kTestTolerance = 0.0001f;

 private:
  struct Layers;
  std::string path_;
  std::unique_ptr<Layers> layers_;
};

}  // namespace tp
}  // namespace ruvex
