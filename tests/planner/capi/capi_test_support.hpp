#pragma once
// What the C interface tests share.

#include <string>

#include "ruvex.h"

namespace ruvex::test {

// The last error message of the C interface, or "<none>".
inline std::string last_error() {
  const char* m = ruvex_get_last_error_message();
  return m == nullptr ? std::string("<none>") : std::string(m);
}

}  // namespace ruvex::test
