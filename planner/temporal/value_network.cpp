/*
 * Loads a small feed-forward network from a JSON model file and evaluates it to one float. The
 * constructor parses the file, puts the layers in order from input to output, checks each size
 * against the width of the layer before it, copies weights and biases into Eigen matrices, and
 * then runs the tests stored in the file through predict(). Faults found while loading go through
 * one reader that raises the model error with the file's path, so a constructed object has
 * consistent sizes. Predictions write into two buffers shared by all calls on one object, so calls
 * on the same object must not overlap.
 */
#include "planner/temporal/value_network.hpp"

#include <Eigen/Core>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <unordered_map>
#include <vector>

#include "planner/foundation/log.hpp"

namespace ruvex::tp {

namespace {

using nlohmann::json;

// Raises the model error of a file.
class ModelReader {
 public:
  // Keeps a reference, not a copy, so the path string must outlive the reader.
  explicit ModelReader(const std::string& path) : path_(path) {}

  // Marked noreturn so that functions which end in a refusal, such as inbound_name() and
  // activation_of(), need no return value after it.
  [[noreturn]] void fail(const std::string& fault) const {
    throw ModelFileError(path_) << ": " << fault;
  }

  // Returns a reference into the parsed document, which must stay alive and unchanged while the
  // result is used. `where` names the enclosing object in the error text.
  const json& member(const json& object, const char* key, const std::string& where) const {
    if (!object.is_object()) fail(where + " is not an object");
    auto it = object.find(key);
    if (it == object.end()) fail(where + " has no \"" + key + "\"");
    return *it;
  }

  std::string text(const json& value, const std::string& what) const {
    if (!value.is_string()) fail(what + " is not a text");
    return value.get<std::string>();
  }

  // A list of floats: JSON numbers, or base64 chunks of little-endian
  // 32-bit floats.
  std::vector<float> floats(const json& value, const std::string& what) const {
    if (!value.is_array()) fail(what + " is not a list of floats");
    std::vector<float> out;
    if (value.empty()) return out;
    // The first element decides the form of the whole list: a text means that every element must
    // be base64, a number that every element must be a number. A mixed list is refused either way.
    if (value.front().is_string()) {
      std::vector<unsigned char> bytes;
      for (const json& chunk : value) {
        if (!chunk.is_string()) fail(what + " mixes base64 text with other values");
        decode_base64(chunk.get_ref<const std::string&>(), bytes, what);
      }
      // Checked on the joined bytes, not per chunk, so a float may straddle two chunks.
      if (bytes.size() % 4 != 0) fail(what + " holds a partial float");
      out.resize(bytes.size() / 4);
      for (std::size_t i = 0; i < out.size(); ++i) {
        // Assembling the bits by shifts gives the same value on hosts of either byte order. For
        // example, "AACAPw==" decodes to the bytes 00 00 80 3f, which form 0x3f800000, the float
        // 1.0.
        std::uint32_t bits = static_cast<std::uint32_t>(bytes[4 * i]) |
                             static_cast<std::uint32_t>(bytes[4 * i + 1]) << 8 |
                             static_cast<std::uint32_t>(bytes[4 * i + 2]) << 16 |
                             static_cast<std::uint32_t>(bytes[4 * i + 3]) << 24;
        std::memcpy(&out[i], &bits, sizeof(float));
      }
      return out;
    }
    out.reserve(value.size());
    for (const json& v : value) {
      if (!v.is_number()) fail(what + " holds a value that is not a number");
      out.push_back(v.get<float>());
    }
    return out;
  }

 private:
  // Appends the bytes of one chunk to `out`. The bit buffer starts empty for each chunk, so bits
  // left over at the end of one chunk are dropped and never run into the next.
  void decode_base64(const std::string& chunk, std::vector<unsigned char>& out,
                     const std::string& what) const {
    std::uint32_t buffer = 0;
    int bits = 0;
    std::size_t padding = 0;
    for (char c : chunk) {
      int v;
      if (c >= 'A' && c <= 'Z') {
        v = c - 'A';
      } else if (c >= 'a' && c <= 'z') {
        v = c - 'a' + 26;
      } else if (c >= '0' && c <= '9') {
        v = c - '0' + 52;
      } else if (c == '+') {
        v = 62;
      } else if (c == '/') {
        v = 63;
      } else if (c == '=') {
        ++padding;
        continue;
      } else {
        fail(what + " is not valid base64 text");
      }
      // Once a '=' has been seen, only further '=' may follow in the chunk.
      if (padding != 0) fail(what + " is not valid base64 text");
      // Old bits shifted out at the top do no harm: at most 6 unread bits remain before a
      // character is added, so only the low 12 matter. After two characters bits is 12, one byte
      // is taken from the top 8, and 4 bits stay for the next.
      buffer = buffer << 6 | static_cast<std::uint32_t>(v);
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        out.push_back(static_cast<unsigned char>(buffer >> bits & 0xff));
      }
    }
  }

  const std::string& path_;
};

// Prefers the name inside "config" to the layer's own, and gives an empty text when neither is
// there. The same name is the key for links between layers and for the trained parameters.
std::string layer_name(const json& layer) {
  if (layer.is_object()) {
    auto config = layer.find("config");
    if (config != layer.end() && config->is_object()) {
      auto name = config->find("name");
      if (name != config->end() && name->is_string()) return name->get<std::string>();
    }
    auto name = layer.find("name");
    if (name != layer.end() && name->is_string()) return name->get<std::string>();
  }
  return "";
}

// The one layer feeding a layer of a functional model (Keras 2 and Keras 3
// spellings of the inbound nodes); empty for a layer fed by none.
std::string inbound_name(const ModelReader& r, const json& layer, const std::string& name) {
  auto it = layer.find("inbound_nodes");
  if (it == layer.end() || (it->is_array() && it->empty())) return "";
  const json& nodes = *it;
  // One entry is one call of the layer. A layer applied at several places has several, which a
  // single chain cannot express.
  if (!nodes.is_array() || nodes.size() != 1)
    r.fail("layer '" + name + "' is called more than once");
  const json& node = nodes.front();
  if (node.is_array()) {  // [[name, node index, tensor index, keyword arguments]]
    if (node.size() != 1) r.fail("layer '" + name + "' has several inputs");
    const json& entry = node.front();
    if (!entry.is_array() || entry.empty() || !entry.front().is_string())
      r.fail("layer '" + name + "' has an unreadable input");
    return entry.front().get<std::string>();
  }
  if (node.is_object()) {  // {"args": [{"config": {"keras_history": [name, ...]}}]}
    auto args = node.find("args");
    if (args == node.end() || !args->is_array() || args->size() != 1)
      r.fail("layer '" + name + "' has several inputs");
    const json& tensor = args->front();
    if (tensor.is_object()) {
      auto config = tensor.find("config");
      if (config != tensor.end() && config->is_object()) {
        auto history = config->find("keras_history");
        if (history != config->end() && history->is_array() && !history->empty() &&
            history->front().is_string())
          return history->front().get<std::string>();
      }
    }
  }
  r.fail("layer '" + name + "' has an unreadable input");
}

// The input width from a batch input shape [null, n].
std::size_t flat_input(const ModelReader& r, const json& config, const std::string& name,
                       bool required) {
  // Tries both spellings of the shape. Only the second entry is used as the width: [null, 24]
  // gives 24. Any other rank is refused, since the first weight matrix needs one fixed number of
  // columns.
  auto it = config.find("batch_input_shape");
  if (it == config.end()) it = config.find("batch_shape");
  if (it == config.end()) {
    if (required) r.fail("input layer '" + name + "' has no shape");
    return 0;
  }
  const json& shape = *it;
  if (!shape.is_array() || shape.size() != 2 || !shape[1].is_number_integer() ||
      shape[1].get<long long>() <= 0)
    r.fail("input layer '" + name + "' of shape " + shape.dump() + " is not a flat vector");
  return static_cast<std::size_t>(shape[1].get<long long>());
}

// One stage of a load on the message stream: its line is opened when the
// stage starts and closed by done(), or by "failed." when the stage is left
// by a refusal.
class LoadStage {
 public:
  // Flushes so that the line is visible before the work of the stage begins.
  LoadStage(std::ostream& out, const std::string& what) : out_(out) {
    out_ << what << " ... " << std::flush;
  }
  // Runs during unwinding too, so a refusal thrown inside a stage closes the open line before the
  // error leaves the constructor.
  ~LoadStage() {
    if (!finished_) out_ << "failed." << std::endl;
  }
  // A copy would close the same line a second time.
  LoadStage(const LoadStage&) = delete;
  LoadStage& operator=(const LoadStage&) = delete;
  void done() {
    out_ << "done." << std::endl;
    finished_ = true;
  }

 private:
  std::ostream& out_;
  bool finished_ = false;
};

}  // namespace

// Another activation needs both a name in activation_of() and a case in the switch of predict().
enum class Activation { linear, relu, tanh, sigmoid };

// The evaluated form of the model. The columns of each weight matrix equal the rows of the one
// before it, or `input` for the first; the constructor establishes this and predict() relies on it
// without checking again.
struct ValueNetwork::Layers {
  struct Dense {
    Eigen::MatrixXf weights;  // units x inputs
    Eigen::VectorXf bias;     // empty without a bias
    Activation activation = Activation::linear;
  };
  std::size_t input = 0;
  std::vector<Dense> dense;
  // The activations of two consecutive layers, sized for the widest one.
  mutable Eigen::VectorXf scratch[2];
};

namespace {

using LayerChain = std::vector<const json*>;

// The layers from the input to the output, in order.
LayerChain chain_of(const ModelReader& r, const json& architecture) {
  // The result points into `architecture`, so the JSON document must outlive it. "config" may be
  // the bare list of layers or an object that holds the list under "layers".
  const json& config = r.member(architecture, "config", "the architecture");
  const std::string kind = r.text(r.member(architecture, "class_name", "the architecture"),
                                  "the architecture's class name");
  const json& layers = config.is_array() ? config : r.member(config, "layers", "the architecture");
  if (!layers.is_array()) r.fail("the architecture's layers are not a list");
  LayerChain chain;
  // A sequential model is stored in evaluation order, so no links are followed.
  if (kind == "Sequential") {
    for (const json& layer : layers) chain.push_back(&layer);
    return chain;
  }
  if (kind != "Functional" && kind != "Model") r.fail("unsupported model class '" + kind + "'");
  for (const char* key : {"input_layers", "output_layers"}) {
    const json& ends = r.member(config, key, "the architecture");
    if (!ends.is_array() || ends.size() != 1)
      r.fail(
          std::string(key == std::string("input_layers") ? "several inputs" : "several outputs") +
          "; one is expected");
  }
  auto end_name = [&](const char* key) {
    // The loop above has shown that the key exists with exactly one entry; operator[] on a const
    // JSON object requires an existing key.
    const json& end = config[key].front();
    if (!end.is_array() || end.empty() || !end.front().is_string())
      r.fail(std::string("unreadable ") + key);
    return end.front().get<std::string>();
  };
  const std::string input = end_name("input_layers");
  std::unordered_map<std::string, const json*> by_name;
  // With a repeated name the first layer is kept. The other can never be reached, so the length
  // check after the walk refuses the model.
  for (const json& layer : layers) by_name.emplace(layer_name(layer), &layer);
  std::string name = end_name("output_layers");
  // Walks backwards, because each layer names the layer that feeds it. With layers a -> b -> c the
  // chain grows as c, b, a and is reversed at the end.
  while (true) {
    auto it = by_name.find(name);
    if (it == by_name.end()) r.fail("no layer '" + name + "'");
    chain.push_back(it->second);
    // A path longer than the list must have visited some layer twice; without this test a cycle
    // would never end.
    if (chain.size() > layers.size()) r.fail("the layers form a cycle");
    if (name == input) break;
    const std::string from = inbound_name(r, *it->second, name);
    if (from.empty()) r.fail("layer '" + name + "' has no input");
    name = from;
  }
  // A shorter chain means that some layer lies off the path from input to output, such as a side
  // branch.
  if (chain.size() != layers.size()) r.fail("the layers do not form one chain from the input");
  std::reverse(chain.begin(), chain.end());
  return chain;
}

// A layer without an "activation" entry is linear; a name outside the four supported ones is
// refused rather than ignored.
Activation activation_of(const ModelReader& r, const json& config, const std::string& name) {
  auto it = config.find("activation");
  if (it == config.end()) return Activation::linear;
  const std::string a = r.text(*it, "the activation of layer '" + name + "'");
  if (a == "linear") return Activation::linear;
  if (a == "relu") return Activation::relu;
  if (a == "tanh") return Activation::tanh;
  if (a == "sigmoid") return Activation::sigmoid;
  r.fail("layer '" + name + "': unsupported activation '" + a + "'");
}

}  // namespace

ValueNetwork::ValueNetwork(const std::string& path) : ValueNetwork(path, std::cout) {}

ValueNetwork::ValueNetwork(const std::string& path, std::ostream& messages)
    : path_(path), layers_(std::make_unique<Layers>()) {
  const ModelReader r(path_);
  // Declared outside the reading block because the chain built later holds pointers into it.
  json root;
  {
    LoadStage reading(messages, "Reading model file " + path_);
    std::ifstream in(path_, std::ios::binary);
    if (!in) r.fail("cannot be opened");
    std::stringstream content;
    content << in.rdbuf();
    if (in.bad()) r.fail("cannot be read");
    try {
      root = json::parse(content.str());
    } catch (const json::exception& e) {
      r.fail(std::string("malformed JSON: ") + e.what());
    }
    reading.done();
  }
  std::size_t tests_run = 0;
  // Turns errors of the JSON library, such as a failed conversion, into the model error that the
  // explicit checks raise.
  try {
    LoadStage building(messages, "Building the network");
    const LayerChain chain = chain_of(r, r.member(root, "architecture", "the model"));
    if (chain.empty()) r.fail("the model has no layers");
    const json& params = r.member(root, "trainable_params", "the model");
    // The number of values leaving the layer before the current one. With 4 inputs and dense
    // layers of 8 and 1 units it goes 4, 8, 1, and the layers need 32 and 8 weights.
    std::size_t width = 0;
    for (std::size_t k = 0; k < chain.size(); ++k) {
      const json& layer = *chain[k];
      const std::string name = layer_name(layer);
      const std::string kind = r.text(r.member(layer, "class_name", "layer '" + name + "'"),
                                      "the class of layer '" + name + "'");
      const json& config = r.member(layer, "config", "layer '" + name + "'");
      if (kind == "InputLayer") {
        if (k != 0) r.fail("input layer '" + name + "' is not the first layer");
        layers_->input = flat_input(r, config, name, true);
        width = layers_->input;
        continue;
      }
      if (kind != "Dense") r.fail("unsupported layer '" + kind + "' (" + name + ")");
      // Without a separate input layer, the first dense layer must carry the input shape itself.
      if (k == 0) {
        layers_->input = flat_input(r, config, name, true);
        width = layers_->input;
      }
      const json& units_value = r.member(config, "units", "layer '" + name + "'");
      if (!units_value.is_number_integer() || units_value.get<long long>() <= 0)
        r.fail("layer '" + name + "' has no positive number of units");
      const auto units = static_cast<std::size_t>(units_value.get<long long>());
      bool bias = true;
      if (auto b = config.find("use_bias"); b != config.end()) {
        if (!b->is_boolean()) r.fail("layer '" + name + "': \"use_bias\" is not a Boolean");
        bias = b->get<bool>();
      }
      Layers::Dense dense;
      dense.activation = activation_of(r, config, name);
      auto p = params.find(name);
      if (p == params.end()) r.fail("no trained parameters for layer '" + name + "'");
      const std::vector<float> w =
          r.floats(r.member(*p, "weights", "the parameters of layer '" + name + "'"),
                   "the weights of layer '" + name + "'");
      // Must come before the mapping below, which reads width * units floats without a check. With
      // 2 inputs and 3 units, w[1] links input 0 to unit 1 and lands in row 1, column 0; w[3]
      // links input 1 to unit 0.
      if (w.size() != width * units)
        r.fail("layer '" + name + "' has " + std::to_string(w.size()) + " weights, " +
               std::to_string(width * units) + " expected");
      // The stored kernel is inputs x units in row order: read column-major,
      // it is the units x inputs matrix that multiplies an input vector.
      dense.weights = Eigen::Map<const Eigen::MatrixXf>(w.data(), static_cast<Eigen::Index>(units),
                                                        static_cast<Eigen::Index>(width));
      // Without a bias the vector stays empty, which is how predict() knows to skip the addition.
      if (bias) {
        const std::vector<float> b =
            r.floats(r.member(*p, "bias", "the parameters of layer '" + name + "'"),
                     "the bias of layer '" + name + "'");
        if (b.size() != units)
          r.fail("layer '" + name + "' has " + std::to_string(b.size()) + " biases, " +
                 std::to_string(units) + " expected");
        dense.bias = Eigen::Map<const Eigen::VectorXf>(b.data(), static_cast<Eigen::Index>(units));
      }
      layers_->dense.push_back(std::move(dense));
      width = units;
    }
    if (layers_->dense.empty()) r.fail("the model has no dense layer");
    if (width != 1) r.fail("the output has " + std::to_string(width) + " values; one is expected");
    // Either buffer can receive any layer's output, so both get the largest number of units. Units
    // of 8, 16 and 1 give two buffers of 16. The input width does not count, as predict() reads
    // the input in place.
    Eigen::Index widest = 1;
    for (const auto& d : layers_->dense) widest = std::max(widest, d.weights.rows());
    for (auto& s : layers_->scratch) s.resize(widest);
    auto tests = root.find("tests");
    if (tests != root.end() && !tests->is_array()) r.fail("the tests are not a list");
    building.done();

    // The tests are optional. They can run here because the layers and buffers that predict() uses
    // are complete by now.
    if (tests != root.end()) {
      const std::string of = " of " + std::to_string(tests->size());
      for (const json& test : *tests) {
        const std::string which = "stored test " + std::to_string(++tests_run);
        LoadStage running(messages, "Running " + which + of);
        const json& inputs = r.member(test, "inputs", which);
        const json& outputs = r.member(test, "outputs", which);
        if (!inputs.is_array() || inputs.size() != 1) r.fail(which + " has not one input");
        if (!outputs.is_array() || outputs.size() != 1) r.fail(which + " has not one output");
        const std::vector<float> x =
            r.floats(r.member(inputs.front(), "values", which), which + "'s input");
        const std::vector<float> y =
            r.floats(r.member(outputs.front(), "values", which), which + "'s output");
        // Checked before predict(), which would raise an internal error instead of one that names
        // the file and the test.
        if (x.size() != layers_->input)
          r.fail(which + " has an input of " + std::to_string(x.size()) + " values, " +
                 std::to_string(layers_->input) + " expected");
        if (y.size() != 1)
          r.fail(which + " has an output of " + std::to_string(y.size()) + " values, one expected");
        const float got = predict(x);
        // Written as a negated "<=" so that a NaN prediction or expectation fails the test; a
        // plain ">" would let it pass.
        if (!(std::fabs(got - y.front()) <= kTestTolerance)) {
          std::ostringstream fault;
          fault << which << " fails: expected " << y.front() << ", predicted " << got;
          r.fail(fault.str());
        }
        running.done();
      }
    }
  } catch (const json::exception& e) {
    r.fail(std::string("malformed model: ") + e.what());
  }
  messages << "Model " << path_ << " loaded: " << layers_->input << " inputs, "
           << layers_->dense.size() << " dense layers, " << tests_run << " stored tests passed"
           << std::endl;
  if (static_cast<int>(LogLevel::DEBUG) <= Log::reporting_level_) {
    Log line(LogLevel::DEBUG);
    line.stream() << "Loaded the value network " << path_ << " (" << layers_->input << " inputs, "
                  << layers_->dense.size() << " dense layers)";
  }
}

// Defined here, where Layers is a complete type, as the owning pointer needs for deleting it.
ValueNetwork::~ValueNetwork() = default;

std::size_t ValueNetwork::input_size() const { return layers_->input; }
// Counts dense layers only; an input layer has no entry.
std::size_t ValueNetwork::depth() const { return layers_->dense.size(); }

// Const for the caller, yet it overwrites the mutable scratch buffers. With weights 3 and -4, bias
// 1 and input (1, 2), one unit gives 3 - 8 + 1 = -4, which relu turns into 0.
float ValueNetwork::predict(std::span<const float> input) const {
  if (input.size() != layers_->input)
    throw InternalError("The value network takes ")
        << layers_->input << " values, not " << input.size();
  // A view of the caller's memory without a copy.
  const Eigen::Map<const Eigen::VectorXf> x(input.data(), static_cast<Eigen::Index>(input.size()));
  Eigen::VectorXf* in = &layers_->scratch[0];
  Eigen::VectorXf* out = &layers_->scratch[1];
  Eigen::Index width = x.size();
  for (std::size_t k = 0; k < layers_->dense.size(); ++k) {
    const Layers::Dense& d = layers_->dense[k];
    const Eigen::Index units = d.weights.rows();
    // A view into the output buffer, so every assignment to v below writes the buffer itself. Only
    // the first `units` entries belong to this layer; the rest may be left from wider ones.
    auto v = out->head(units);
    // noalias() skips Eigen's temporary. That is correct only because source and target never
    // share memory: the first layer reads the caller's input, later ones the other buffer.
    if (k == 0)
      v.noalias() = d.weights * x;
    else
      v.noalias() = d.weights * in->head(width);
    if (d.bias.size() != 0) v += d.bias;
    switch (d.activation) {
      case Activation::linear: break;
      case Activation::relu: v = v.cwiseMax(0.0f); break;
      case Activation::tanh: v = v.array().tanh().matrix(); break;
      case Activation::sigmoid: v = (1.0f + (-v.array()).exp()).inverse().matrix(); break;
    }
    // The values just written become the next layer's input, and after the last layer `in` points
    // at the result.
    std::swap(in, out);
    width = units;
  }
  // The constructor refuses a last layer with more than one unit, so this entry is the whole
  // output.
  return (*in)(0);
}

}  // namespace ruvex::tp
