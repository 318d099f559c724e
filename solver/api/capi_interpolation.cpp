// The C functions of interpolation groups and interpolants.
#include <vector>

#include "solver/api/capi_internal.hpp"

using namespace zelk;
using namespace zelk::capi;

extern "C" {

// As with the other two functions here, a call from inside a callback is refused, and the name
// passed along serves that refusal.
int zelk_create_itp_group(zelk_env env) {
  return with_env_alone(env, -1, "zelk_create_itp_group", [&](EnvRecord& record) {
    return record.environment->new_interpolation_group();
  });
}

int zelk_set_itp_group(zelk_env env, int group) {
  return with_env_alone(env, -1, "zelk_set_itp_group", [&](EnvRecord& record) {
    record.environment->set_interpolation_group(group);
    // Success is 0, distinct from the error value -1.
    return 0;
  });
}

zelk_term zelk_get_interpolant(zelk_env env, const int* groups_of_a, size_t n) {
  return with_env_alone(env, zelk_term{nullptr}, "zelk_get_interpolant", [&](EnvRecord& record) {
    // Checked before the pointer range is formed: null with n = 0 gives an empty list, null with n
    // = 2 is refused.
    if (groups_of_a == nullptr && n != 0) throw capi::error("null array of interpolation groups");
    std::vector<int> groups(groups_of_a, groups_of_a + n);
    return term_handle(record.environment->get_interpolant(groups));
  });
}

}  // extern "C"
