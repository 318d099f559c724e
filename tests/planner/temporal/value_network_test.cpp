/*
 * Writes small JSON model files, loads them with tp::ValueNetwork and checks predictions, error
 * texts and progress messages. The helpers one_layer and base64 produce file text, write() stores
 * it and returns the path that the constructor takes. Parsing, building and running the stored
 * tests all happen in the constructor, so an unusable file shows up there as a ModelFileError,
 * which load_error turns into text. Expected predictions are worked out separately in the tests
 * from the same weights.
 */
#include "planner/temporal/value_network.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace ruvex {
namespace {

namespace fs = std::filesystem;

// Model files written by hand into a fresh folder.
class ValueNetworkTest : public ::testing::Test {
 protected:
  // The test's name is part of the folder name, which keeps the files of different tests apart.
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("ruvex_value_network_" +
            std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  // Runs after a failed expectation too, and takes the folder with everything written into it.
  void TearDown() override { fs::remove_all(dir_); }

  std::string write(const std::string& name, const std::string& text) {
    const fs::path p = dir_ / name;
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the file, so the caller can load it as soon as the path is returned. A file of the same name
    // is overwritten.
    std::ofstream(p) << text;
    return p.string();
  }

  // The text of the error the load raises.
  static std::string load_error(const std::string& path) {
    // No stream is passed, so the progress messages go to standard output; the test of the loading
    // messages relies on this. Only ModelFileError is caught, and an exception of another type
    // would fail the calling test.
    try {
      tp::ValueNetwork net(path);
    } catch (const ModelFileError& e) {
      return e.what();
    }
    return "(no error)";
  }

  fs::path dir_;
};

// Base64 of the floats' little-endian bytes.
std::string base64(const std::vector<float>& values) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<unsigned char> bytes;
  for (float v : values) {
    // Copying the bits and shifting them out from the low end gives little-endian bytes whatever
    // the byte order of the host. For example, 1.0f is 0x3F800000 and becomes 00 00 80 3F.
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(bits >> (8 * i)));
  }
  std::string out;
  std::size_t i = 0;
  // Three bytes make 24 bits, written as four characters of 6 bits each, highest first. The test
  // is i + 2 < size rather than i < size - 2, because the unsigned subtraction would wrap around
  // for an empty list.
  for (; i + 2 < bytes.size(); i += 3) {
    std::uint32_t n = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    for (int k = 3; k >= 0; --k) out += alphabet[n >> (6 * k) & 63];
  }
  // Each float adds four bytes, so one float leaves one byte over and two floats leave two, while
  // three fill their groups exactly. The padding brings the last group to four characters: 1.0f
  // alone becomes AACAPw==.
  if (i + 1 == bytes.size()) {
    std::uint32_t n = bytes[i] << 16;
    out += alphabet[n >> 18 & 63];
    out += alphabet[n >> 12 & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    std::uint32_t n = bytes[i] << 16 | bytes[i + 1] << 8;
    out += alphabet[n >> 18 & 63];
    out += alphabet[n >> 12 & 63];
    out += alphabet[n >> 6 & 63];
    out += '=';
  }
  return out;
}

// A functional model input(n) -> dense(1, linear) in the Keras 2 spelling,
// with one stored test.
std::string one_layer(int n, const std::string& weights, const std::string& bias,
                      const std::string& test) {
  // The arguments are pasted in as raw JSON and not checked against n, which lets a caller build a
  // file with too few weights. The test text may be empty, giving an empty list, or hold several
  // objects joined by commas.
  return R"({"architecture": {"class_name": "Functional", "config": {"name": "m",
  "layers": [
   {"class_name": "InputLayer", "config": {"batch_input_shape": [null, )" +
         std::to_string(n) +
         R"(], "dtype": "float32", "name": "in"}, "name": "in", "inbound_nodes": []},
   {"class_name": "Dense", "config": {"name": "out", "units": 1, "activation": "linear", "use_bias": true},
    "name": "out", "inbound_nodes": [[["in", 0, 0, {}]]]}],
  "input_layers": [["in", 0, 0]], "output_layers": [["out", 0, 0]]}},
 "trainable_params": {"out": {"weights": )" +
         weights + R"(, "bias": )" + bias + R"(}},
 "tests": [)" +
         test + R"(], "hash": "ignored"})";
}

TEST_F(ValueNetworkTest, OneDenseLayerIsAWeightedSumAndItsStoredTestPasses) {
  // The stored test holds exactly: 1 - 2 + 0.5 * 2 + 0.25 = 0.25. Were it wrong, the constructor
  // would throw before any prediction is made.
  const std::string path =
      write("one.json", one_layer(3, "[1.0, -2.0, 0.5]", "[0.25]",
                                  R"({"inputs": [{"shape": [3], "values": [1, 1, 2]}],
                                "outputs": [{"shape": [1], "values": [0.25]}]})"));
  tp::ValueNetwork net(path);
  EXPECT_EQ(net.input_size(), 3u);
  // The input layer is not counted in the depth.
  EXPECT_EQ(net.depth(), 1u);
  const std::vector<float> x{2.0f, 0.5f, 4.0f};
  EXPECT_FLOAT_EQ(net.predict(x), 2.0f - 1.0f + 2.0f + 0.25f);
  // The same network again: the scratch vectors keep no state.
  EXPECT_FLOAT_EQ(net.predict(x), 3.25f);
}

TEST_F(ValueNetworkTest, SequentialChainWithBase64ParametersAndEachActivation) {
  // in(2) -> dense(3, relu) -> dense(2, tanh) -> dense(1, sigmoid, no bias)
  const std::vector<float> k1{1, -1, 0.5f, 2, 1, -3};  // 2 x 3, row per input
  const std::vector<float> b1{0.1f, 0.2f, -0.3f};
  // Stored row by row, one row per input, so the weight from input i to unit j is at i * 2 + j.
  // The loops that compute the expected value index it in the same way.
  const std::vector<float> k2{0.5f, -0.5f, 1, 1, -1, 0.25f};  // 3 x 2
  const std::vector<float> b2{0, 0.1f};
  const std::vector<float> k3{2, -1};  // 2 x 1
  auto dense = [](const std::string& name, int units, const std::string& act, bool bias) {
    return R"({"class_name": "Dense", "config": {"name": ")" + name + R"(", "units": )" +
           std::to_string(units) + R"(, "activation": ")" + act + R"(", "use_bias": )" +
           (bias ? "true" : "false") + "}}";
  };
  // Parameters come as lists of base64 strings. The kernel of layer b is split over two strings,
  // so the pieces must be joined in order to give its six weights. Layer c is declared without a
  // bias and accordingly has no bias entry.
  const std::string text =
      R"({"architecture": {"class_name": "Sequential", "config": {"name": "s", "layers": [
         {"class_name": "InputLayer", "config": {"batch_shape": [null, 2], "name": "in"}},)" +
      dense("a", 3, "relu", true) + "," + dense("b", 2, "tanh", true) + "," +
      dense("c", 1, "sigmoid", false) + R"(]}},
       "trainable_params": {
         "a": {"weights": [")" +
      base64(k1) + R"("], "bias": [")" + base64(b1) + R"("]},
         "b": {"weights": [")" +
      base64({k2.begin(), k2.begin() + 3}) + R"(", ")" + base64({k2.begin() + 3, k2.end()}) +
      R"("], "bias": [")" + base64(b2) + R"("]},
         "c": {"weights": [")" +
      base64(k3) + R"("]}}})";
  tp::ValueNetwork net(write("chain.json", text));
  EXPECT_EQ(net.depth(), 3u);

  const float x0 = 0.5f, x1 = 1.5f;
  float h1[3];
  // The three sums are 3.6, 1.2 and -4.55, so the last unit is cut to 0 and the relu really takes
  // effect.
  for (int j = 0; j < 3; ++j) h1[j] = std::max(0.0f, x0 * k1[j] + x1 * k1[3 + j] + b1[j]);
  float h2[2];
  for (int j = 0; j < 2; ++j)
    h2[j] = std::tanh(h1[0] * k2[j] + h1[1] * k2[2 + j] + h1[2] * k2[4 + j] + b2[j]);
  // The tanh layer receives 3.0 and -0.5 and gives about 0.995 and -0.462. The final sum is then
  // about 2.452, and the sigmoid turns it into about 0.921.
  const float expected = 1.0f / (1.0f + std::exp(-(h2[0] * k3[0] + h2[1] * k3[1])));
  // A small tolerance is used because float sums may round differently when the terms are added in
  // another order.
  EXPECT_NEAR(net.predict(std::vector<float>{x0, x1}), expected, 1e-6);
}

// Two files bracket the tolerance of stored tests: the network predicts 1 + 1 = 2 in both, and an
// expected 2.001 is refused while 2.00009 passes.
TEST_F(ValueNetworkTest, EachUnusableFileIsRefusedNamingItsFault) {
  const std::string test_ok = R"({"inputs": [{"values": [1, 1]}], "outputs": [{"values": [1]}]})";
  struct Case {
    // Also serves as the file name, so it must be unique within the table and usable in a path.
    const char* name;
    std::string text;
    // Only the beginning of the message after the path, so that details such as the JSON parser's
    // own wording need not be repeated here.
    std::string fault;
  };
  // The layers and parameters are left empty, yet the fault expected is the number of inputs, so
  // that must be reported before anything about the missing layers.
  const std::string functional_two_inputs =
      R"({"architecture": {"class_name": "Functional", "config": {"layers": [],
          "input_layers": [["a", 0, 0], ["b", 0, 0]], "output_layers": [["c", 0, 0]]}},
          "trainable_params": {}})";
  // Both arguments are raw JSON: layers is a comma-separated run of layer objects, and params is a
  // complete object.
  auto sequential = [](const std::string& layers, const std::string& params) {
    return R"({"architecture": {"class_name": "Sequential", "config": {"layers": [)" + layers +
           R"(]}}, "trainable_params": )" + params + "}";
  };
  // Two inputs feeding the single unit of dense1 call for two weights; the short_weights case
  // supplies one.
  const std::string input2 =
      R"({"class_name": "InputLayer", "config": {"batch_input_shape": [null, 2], "name": "in"}})";
  const std::string dense1 =
      R"({"class_name": "Dense", "config": {"name": "d", "units": 1, "activation": "linear"}})";
  // clang-format off
  const std::vector<Case> cases = {
    {"malformed", "{\"architecture\": [1, 2", "malformed JSON: "},
    {"no_architecture", R"({"trainable_params": {}})", "the model has no \"architecture\""},
    {"dropout", sequential(input2 + R"(, {"class_name": "Dropout", "config": {"name": "drop"}})", "{}"),
     "unsupported layer 'Dropout' (drop)"},
    {"softmax", sequential(input2 + R"(, {"class_name": "Dense", "config": {"name": "d", "units": 1, "activation": "softmax"}})",
                           R"({"d": {"weights": [1, 1], "bias": [0]}})"),
     "layer 'd': unsupported activation 'softmax'"},
    {"two_outputs", sequential(input2 + R"(, {"class_name": "Dense", "config": {"name": "d", "units": 2}})",
                               R"({"d": {"weights": [1, 1, 1, 1], "bias": [0, 0]}})"),
     "the output has 2 values; one is expected"},
    {"image_input", sequential(R"({"class_name": "InputLayer", "config": {"batch_input_shape": [null, 2, 3], "name": "img"}},)" + dense1, "{}"),
     "input layer 'img' of shape [null,2,3] is not a flat vector"},
    {"short_weights", sequential(input2 + "," + dense1, R"({"d": {"weights": [1], "bias": [0]}})"),
     "layer 'd' has 1 weights, 2 expected"},
    {"no_params", sequential(input2 + "," + dense1, "{}"), "no trained parameters for layer 'd'"},
    {"two_inputs", functional_two_inputs, "several inputs; one is expected"},
    {"other_class", R"({"architecture": {"class_name": "Subclassed", "config": {"layers": []}}, "trainable_params": {}})",
     "unsupported model class 'Subclassed'"},
    {"bad_base64", sequential(input2 + "," + dense1, R"({"d": {"weights": ["AA*A"], "bias": [0]}})"),
     "the weights of layer 'd' is not valid base64 text"},
    {"failed_test", one_layer(2, "[1, 1]", "[0]", R"({"inputs": [{"values": [1, 1]}], "outputs": [{"values": [2.001]}]})"),
     "stored test 1 fails: expected 2.001, predicted 2"},
    {"test_width", one_layer(2, "[1, 1]", "[0]", R"({"inputs": [{"values": [1]}], "outputs": [{"values": [1]}]})"),
     "stored test 1 has an input of 1 values, 2 expected"},
    {"units_text", sequential(input2 + R"(, {"class_name": "Dense", "config": {"name": "d", "units": "one"}})", "{}"),
     "layer 'd' has no positive number of units"},
  };
  // clang-format on
  for (const Case& c : cases) {
    const std::string path = write(std::string(c.name) + ".json", c.text);
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test. The second load_error call runs only when the check fails, to show the text
    // actually raised.
    EXPECT_EQ(load_error(path).rfind("ModelFileError: " + path + ": " + c.fault, 0), 0u)
        << c.name << ": " << load_error(path);
  }
  // A stored test within the tolerance passes.
  EXPECT_EQ(load_error(write("close.json", one_layer(2, "[1, 1]", "[0]",
                                                     test_ok.substr(0, 0) +
                                                         R"({"inputs": [{"values": [1, 1]}],
                                                             "outputs": [{"values": [2.00009]}]})"))),
            "(no error)");
  // This file is never written. The message is compared in full here, since it has no variable
  // ending.
  const std::string missing = (dir_ / "missing.json").string();
  EXPECT_EQ(load_error(missing), "ModelFileError: " + missing + ": cannot be opened");
}

// Loading reports its stages, each line closed by "done." or, where the
// load is refused, "failed."; standard output unless a stream is given.
TEST_F(ValueNetworkTest, LoadingReportsEachStageAndWhereARefusalStops) {
  // Builds one stored test from JSON arrays given as text. Starting with a std::string is what
  // allows the plain character pointers to be appended with +.
  auto test = [](const char* in, const char* out) {
    return std::string(R"({"inputs": [{"values": )") + in + R"(}], "outputs": [{"values": )" + out +
           "}]}";
  };
  // With weights of 1 and no bias the network adds its inputs, so 1 + 1 = 2 and 1 + 2 = 3 both
  // pass. The failing case below asks for 4 in the second test instead of 3.
  const std::string two_tests = test("[1, 1]", "[2]") + ", " + test("[1, 2]", "[3]");
  struct Case {
    const char* name;
    std::string text;
    std::string messages;  // "P" stands for the file's path
  };
  // The replacement below affects every capital P, so no message in this table may contain that
  // letter other than as the placeholder.
  const std::string reading = "Reading model file P ... ";
  const std::string building = "Building the network ... ";
  // clang-format off
  const std::vector<Case> cases = {
    {"two_tests", one_layer(2, "[1, 1]", "[0]", two_tests),
     reading + "done.\n" + building + "done.\n"
     "Running stored test 1 of 2 ... done.\nRunning stored test 2 of 2 ... done.\n"
     "Model P loaded: 2 inputs, 1 dense layers, 2 stored tests passed\n"},
    {"no_test", one_layer(3, "[1, 1, 1]", "[0]", ""),
     reading + "done.\n" + building + "done.\nModel P loaded: 3 inputs, 1 dense layers, 0 stored tests passed\n"},
    {"malformed", "{\"architecture\": [1, 2", reading + "failed.\n"},
    {"layer", one_layer(2, "[1]", "[0]", ""), reading + "done.\n" + building + "failed.\n"},
    {"second_test_fails", one_layer(2, "[1, 1]", "[0]", test("[1, 1]", "[2]") + ", " + test("[1, 2]", "[4]")),
     reading + "done.\n" + building + "done.\n"
     "Running stored test 1 of 2 ... done.\nRunning stored test 2 of 2 ... failed.\n"},
  };
  // clang-format on
  auto with_path = [](std::string text, const std::string& path) {
    // The search goes on behind the inserted path. Otherwise a capital P inside the path would
    // itself be replaced, again and again without end.
    for (std::size_t at = text.find('P'); at != std::string::npos; at = text.find('P', at + path.size()))
      text.replace(at, 1, path);
    return text;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = write(std::string(c.name) + ".json", c.text);
    std::ostringstream given;
    // Some cases are meant to be refused, so the error is dropped here; what counts is the
    // messages written up to that point.
    try {
      tp::ValueNetwork net(path, given);
    } catch (const ModelFileError&) {
    }
    EXPECT_EQ(given.str(), with_path(c.messages, path));
    // The same file is loaded again without a stream, and standard output must receive exactly
    // what the given stream did. GoogleTest allows one capture at a time, so each one has to be
    // collected before the next begins.
    testing::internal::CaptureStdout();
    load_error(path);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), given.str());
  }
  const std::string missing = (dir_ / "missing.json").string();
  std::ostringstream given;
  EXPECT_THROW(tp::ValueNetwork(missing, given), ModelFileError);
  // Opening the file belongs to the reading stage, so its line is already started when the failure
  // closes it.
  EXPECT_EQ(given.str(), "Reading model file " + missing + " ... failed.\n");
}

TEST_F(ValueNetworkTest, AnInputOfAnotherWidthIsRefused) {
  tp::ValueNetwork net(write("w.json", one_layer(2, "[1, 1]", "[0]", "")));
  // The file itself loads without trouble, as it has no stored tests; the mistake lies in the
  // call, and the error is an InternalError rather than a ModelFileError.
  EXPECT_THROW(net.predict(std::vector<float>{1.0f}), InternalError);
}

}  // namespace
}  // namespace ruvex
