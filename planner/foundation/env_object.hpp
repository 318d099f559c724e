// The base of every object that belongs to a planner environment: it keeps a
// reference to the environment it was made in and reaches the environment's
// members (factories, warnings, ...) directly through it.
#pragma once

namespace ruvex {

class Environment;

class EnvObject {
 public:
  explicit EnvObject(Environment& env) : env_(env) {}

  // The environment the object belongs to (readers and converters bind what
  // they make to it).
  Environment& environment() const { return env_; }

 protected:
  Environment& env_;
};

}  // namespace ruvex
