// The environment's C functions: creation, destruction, warnings, and the
// option setters that reach its configuration.
#include <cstdint>
#include <memory>

#include "planner/capi/capi_internal.hpp"
#include "planner/foundation/configuration.hpp"
#include "planner/foundation/environment.hpp"
#include "planner/expressions/warning_manager.hpp"

using namespace ruvex::capi;
using ruvex::Environment;

extern "C" {

ruvex_env ruvex_env_new(void) {
  return guarded(null_handle<ruvex_env>(), [] {
    auto env = std::make_shared<Environment>();
    Environment* address = env.get();
    const ruvex_env handle = environment_handle(*address);
    address->handle_reference = std::move(env);
    return handle;
  });
}

int ruvex_env_destroy(ruvex_env env) {
  return guarded(-1, [&] {
    // Drops the handle's reference; the environment goes with the last handle
    // made in it. Moved out first, so that the environment is not freed while
    // one of its own members is being reset.
    if (env.repr != nullptr) {
      // A second destroy is refused before anything is read through the
      // handle: the environment may be gone.
      Environment& e = environment_handle_destroyed(env.repr);
      std::shared_ptr<Environment> reference = std::move(e.handle_reference);
    }
    return 0;
  });
}

int ruvex_env_get_warnings_num(ruvex_env env) {
  return guarded(-1,
                 [&] { return static_cast<int>(TO_CXX_PTR(env, "env").warning_manager.size()); });
}

const char* ruvex_env_get_warning(ruvex_env env, unsigned int i) {
  return guarded<const char*>(nullptr, [&] {
    const auto& warnings = TO_CXX_PTR(env, "env").warning_manager.warnings();
    if (i >= warnings.size()) {
      throw ruvex::InvalidParameterError("Warning index ")
          << i << " is out of range for an environment with " << warnings.size() << " warnings";
    }
    return warnings[i].c_str();
  });
}

int ruvex_env_set_boolean_option(ruvex_env env, const char* name, int value) {
  return guarded(-1, [&] {
    Environment& e = TO_CXX_PTR(env, "env");
    const std::string option = copy_string(name, "name");
    e.configuration.set_value(option, value != 0);
    return 0;
  });
}

int ruvex_env_set_integer_option(ruvex_env env, const char* name, int value) {
  return guarded(-1, [&] {
    Environment& e = TO_CXX_PTR(env, "env");
    const std::string option = copy_string(name, "name");
    e.configuration.set_value(option, static_cast<std::int64_t>(value));
    return 0;
  });
}

int ruvex_env_set_float_option(ruvex_env env, const char* name, float value) {
  return guarded(-1, [&] {
    Environment& e = TO_CXX_PTR(env, "env");
    const std::string option = copy_string(name, "name");
    e.configuration.set_value(option, static_cast<double>(value));
    return 0;
  });
}

int ruvex_env_set_string_option(ruvex_env env, const char* name, const char* value) {
  return guarded(-1, [&] {
    Environment& e = TO_CXX_PTR(env, "env");
    const std::string text = copy_string(value, "value");
    const std::string option = copy_string(name, "name");
    e.configuration.check_user_value(option, text);
    e.configuration.set_value(option, text);
    return 0;
  });
}

int ruvex_env_set_vector_string_option(ruvex_env env, const char* name, const char** values,
                                       int count) {
  return guarded(-1, [&] {
    const std::vector<std::string> texts = convert_strings(values, count, "values");
    Environment& e = TO_CXX_PTR(env, "env");
    const std::string option = copy_string(name, "name");
    e.configuration.check_user_value(option, texts);
    e.configuration.set_value(option, texts);
    return 0;
  });
}

}  // extern "C"
