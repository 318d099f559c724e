#pragma once
// Small temporal problems read from ANML text, and simulators over them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "planner/foundation/configuration.hpp"
#include "planner/foundation/environment.hpp"
#include "planner/foundation/errors.hpp"
#include "planner/languages/anml_reader.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/temporal/rl_simulator.hpp"

namespace ruvex {

// Two durative actions: `heat` makes the oven hot at its start and sets the
// level at its end, keeping the oven hot over (start + 1, end]; `bake` needs
// the oven hot at its start and ends the job. Goals: done and level 3.
inline const char* kOvenProblem = R"(
type tray;
instance tray t1, t2, t3, t4;
fluent boolean hot;
fluent boolean done;
fluent integer [0, 4] level;
fluent tray holder;
action heat() {
  duration := 3;
  [start] hot := true;
  [start + 1, end] hot;
  [end] level := 3;
};
action bake() {
  duration := 2;
  [start] hot;
  [end] done := true;
};
action broken() {
  duration := 1;
  [start] false;
};
[start] { hot := false; done := false; level := 0; holder := t3; };
[end] done == true;
[end] level == 3;
)";

class RLTest : public ::testing::Test {
 protected:
  std::unique_ptr<Environment> env_ = std::make_unique<Environment>();

  std::shared_ptr<model::ProblemInstanceImpl> read(const std::string& text) {
    AnmlParser parser(*env_);
    std::istringstream in(text);
    return parser.parse(in);
  }

  using Sections = tp::ftp::RLSimulator::Sections;
  static Sections all_on() {
    Sections s;
    s.heuristic = s.makespan = true;
    return s;
  }
  static Sections all_off() {
    return Sections{false, false, false, false, false, false, false, false, false, false};
  }

  std::unique_ptr<tp::ftp::RLSimulator> simulator(const std::string& text, const Sections& s,
                                                  std::uint64_t max_plan_size = 100,
                                                  std::uint64_t cache = 100) {
    return std::make_unique<tp::ftp::RLSimulator>(*env_, read(text), max_plan_size, s, cache);
  }

  std::size_t action_index(const tp::ftp::RLSimulator& sim, const std::string& name) {
    const auto& actions = sim.simulator_actions();
    for (std::size_t i = 0; i < actions.size(); ++i)
      if (actions[i]->name() == name) return i;
    ADD_FAILURE() << "no action " << name;
    return 0;
  }

  template <typename F>
  static std::string error_text(F&& f) {
    try {
      f();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "(no error)";
  }
};

// Writes model files into a fresh folder, removed with the fixture.
class ModelFiles {
 public:
  ModelFiles() {
    dir_ = std::filesystem::temp_directory_path() /
           ("ruvex_rl_" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  ~ModelFiles() { std::filesystem::remove_all(dir_); }
  std::string write(const std::string& name, const std::string& text) {
    const auto p = dir_ / name;
    std::ofstream(p) << text;
    return p.string();
  }
  // input(n) -> dense(1, linear): the first input times `w0` plus `bias`.
  std::string linear(const std::string& name, std::size_t n, double w0, double bias) {
    std::ostringstream weights;
    weights << "[" << w0;
    for (std::size_t i = 1; i < n; ++i) weights << ", 0";
    weights << "]";
    return write(name, R"({"architecture": {"class_name": "Sequential", "config": {"layers": [
      {"class_name": "InputLayer", "config": {"batch_input_shape": [null, )" +
                           std::to_string(n) + R"(], "name": "in"}},
      {"class_name": "Dense", "config": {"name": "v", "units": 1, "activation": "linear"}}]}},
      "trainable_params": {"v": {"weights": )" +
                           weights.str() + R"(, "bias": [)" + std::to_string(bias) + "]}}}");
  }

 private:
  std::filesystem::path dir_;
};

}  // namespace ruvex
