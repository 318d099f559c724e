// The base of every object that belongs to a planner environment: it keeps a
// reference to the environment it was made in and reaches the environment's
// members (factories, warnings, ...) directly through it.
#pragma once

namespace ruvex {

class Environment;

class EnvObject {
 public:
  explicit EnvObject(Environment& env) : env_(env) {}

 protected:
  Environment& env_;
};

}  // namespace ruvex
